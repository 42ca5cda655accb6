// The command palette over a demo window, painted through the real text engine and renderer,
// saved as screenshots/palette.png in the build folder.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "zelk/input/key.hpp"
#include "zelk/theme/theme.hpp"
#include "zelk/ui/commands.hpp"
#include "zelk/ui/display_widgets.hpp"
#include "zelk/ui/text.hpp"
#include "zelk/ui/text_field.hpp"
#include "zelk/uitest/driver.hpp"
#include "zelk/uitest/gallery_gui.hpp"

namespace zelk::ui {
namespace {

constexpr int kWidth = 760;
constexpr int kHeight = 520;

class PaletteGui : public uitest::GalleryGui {
 protected:
  PaletteGui() : GalleryGui(kWidth, kHeight) {}
};

TEST_F(PaletteGui, OverADemoWindow) {
  ASSERT_TRUE(theme::Use("zelk-dark"));
  const theme::Theme& th = *theme::Current();
  // Built once outside the page function, so each frame registers the same command objects instead
  // of new ones.
  std::vector<CommandPtr> table = {
      Section("Navigation"),
      Item("nav.requests", "Go to Requests")->Detail("Show the requests page")->Shortcut("Mod+1"),
      Item("nav.envs", "Go to Environments")
          ->Detail("Show the environments page")
          ->Shortcut("Mod+2"),
      Item("tab.goto", "Go to Tab…")->Detail("Pick one of the open tabs")->Shortcut("Mod+P"),
      Section("File"),
      Item("file.save", "Save")->Group("File")->Shortcut("Mod+S"),
      Item("file.send", "Send request")->Detail("Send the active document")->Shortcut("Mod+Enter"),
      Item("file.close", "Close tab")->Shortcut("Mod+W")->Enable(false),
  };
  // The page function holds table by reference, so table has to outlive the driver; declared
  // first, it is destroyed last.
  uitest::Driver d(
      [&](Ctx& ctx) {
        ctx.Commands()->Register(table);
        return Column(Title("Requests"), Text("GET https://example.test/items"),
                      Muted("Press Ctrl+K for commands"), TextField("url", "https://example.test"))
            ->Padding(24)
            ->Gap(8)
            ->Background(TokenSurface);
      },
      kWidth, kHeight, engine.get());
  d.Ctx().SetIcons(sheet.get());
  // This frame runs the page function and so registers the commands; it has to come before the key
  // press that opens the palette.
  d.Frame();
  auto host = std::dynamic_pointer_cast<commandsHost>(d.Ctx().CommandsPtr());
  ASSERT_NE(host, nullptr);
  host->HintFooter(true);
  d.Key(input::Key::K, input::kModCtrl);
  ASSERT_TRUE(host->Open);
  d.Type("go");
  d.Key(input::Key::Down);
  // Runs a frame after the typing and the Down key, before the palette is painted and its panel's
  // frame is read.
  d.Frame();

  Shoot(d, "palette");

  // The card is the overlay colour, the window behind it dimmed.
  const render::Rect card = host->panel->Frame;
  EXPECT_FLOAT_EQ(card.W, 560);
  // Reads 6 pixels in from the bottom-right corner: a card at X 100 with width 560 is read at x
  // 654.
  const render::RGBA in =
      surface->At(static_cast<int>(card.X + card.W - 6), static_cast<int>(card.Y + card.H - 6));
  EXPECT_NEAR(in.r, th.Overlay.R * 255, 4);
  // Pixel (4, 516), near the window's bottom-left corner, stands for the page behind: the card
  // covers only 560 of the 760 pixels of width.
  const render::RGBA out = surface->At(4, kHeight - 4);
  EXPECT_LT(out.r + out.g + out.b,
            static_cast<int>((th.Surface.R + th.Surface.G + th.Surface.B) * 255) + 1);
}

}  // namespace
}  // namespace zelk::ui
