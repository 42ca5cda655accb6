// The command palette over a demo window, painted through the real text engine and renderer,
// saved as screenshots/palette.png in the build folder; and a scope opened from the bottom of a
// long palette, as screenshots/palette_scope_1200x800.png and palette_scope_900x600.png.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "zelk/input/key.hpp"
#include "zelk/theme/theme.hpp"
#include "zelk/ui/overlay/commands.hpp"
#include "zelk/ui/panes/scroll_view.hpp"
#include "zelk/ui/widgets/display_widgets.hpp"
#include "zelk/ui/widgets/text.hpp"
#include "zelk/ui/widgets/text_field.hpp"
#include "zelk/uitest/driver.hpp"
#include "zelk/uitest/gallery_gui.hpp"

namespace zelk::ui {
namespace {

// Shared by the fixture and the driver, so the window laid out is as large as the surface it is
// painted on.
constexpr int kWidth = 760;
constexpr int kHeight = 520;

class PaletteGui : public uitest::GalleryGui {
 protected:
  PaletteGui() : GalleryGui(kWidth, kHeight) {}
};

// Opens the palette with Ctrl+K, filters it by "go" and moves down once, so the picture shows bold
// matches, a selected row and the footer. The table mixes rows with a detail, with a group and
// with neither, plus a disabled one.
TEST_F(PaletteGui, OverADemoWindow) {
  ASSERT_TRUE(theme::Use("zelk-dark"));
  const theme::Theme& th = *theme::Current();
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
  d.Frame();
  auto host = std::dynamic_pointer_cast<commandsHost>(d.Ctx().CommandsPtr());
  ASSERT_NE(host, nullptr);
  host->HintFooter(true);
  d.Key(input::Key::K, input::kModCtrl);
  ASSERT_TRUE(host->Open);
  d.Type("go");
  d.Key(input::Key::Down);
  d.Frame();

  Shoot(d, "palette");

  // The card is the overlay colour, the window behind it dimmed.
  const render::Rect card = host->panel->Frame;
  // A window of 760 has room for the full width, so the 560 cap decides and not the margins.
  EXPECT_FLOAT_EQ(card.W, 560);
  // Sampled 6 pixels in from the bottom right corner, inside the border; the tolerance of 4
  // absorbs rounding in the blend.
  const render::RGBA in =
      surface->At(static_cast<int>(card.X + card.W - 6), static_cast<int>(card.Y + card.H - 6));
  EXPECT_NEAR(in.r, th.Overlay.R * 255, 4);
  // The bottom left corner of the window lies outside the centred card, so it shows the surface
  // through the scrim. The three channels are summed, and the extra 1 makes up for the truncating
  // cast.
  const render::RGBA out = surface->At(4, kHeight - 4);
  EXPECT_LT(out.r + out.g + out.b,
            static_cast<int>((th.Surface.R + th.Surface.G + th.Surface.B) * 255) + 1);
}

// "Go to Tab…" run from the bottom of a long palette opens the tab list at its top, the cursor's
// row in view.
class PaletteScopeGui : public uitest::GalleryGui {
 protected:
  using GalleryGui::GalleryGui;
  // Scrolls to the end of the 121 main commands, runs the last one and checks that the scope's
  // list starts afresh. The list widget is retained across the switch, so its old offset would
  // otherwise carry over to the 60 tabs.
  void ScopeFromTheBottom() {
    ASSERT_TRUE(theme::Use("zelk-dark"));
    std::vector<CommandPtr> table;
    // The command below captures this variable by reference, so it can be built before the host
    // exists. It is filled in after the first frame and read when Enter runs the command.
    commandsHost* host = nullptr;
    for (int i = 0; i < 120; ++i) {
      table.push_back(Item("c" + std::to_string(i), "Command " + std::to_string(i))->Run([] {}));
    }
    table.push_back(Item("tab.goto", "Go to Tab…")->Run([&host] {
      host->ShowScope("tabs", "Go to tab…");
    }));
    for (int i = 0; i < 60; ++i) {
      table.push_back(Item("tab." + std::to_string(i), "Tab " + std::to_string(i))
                          ->Detail("Request")
                          ->Scope("tabs")
                          ->Run([] {}));
    }
    uitest::Driver d(
        [&](Ctx& ctx) {
          ctx.Commands()->Register(table);
          return Column(Title("Requests"), TextField("url", "https://example.test"))
              ->Padding(24)
              ->Gap(8)
              ->Background(TokenSurface);
        },
        static_cast<float>(width), static_cast<float>(height), engine.get());
    d.Ctx().SetIcons(sheet.get());
    d.Frame();
    host = dynamic_cast<commandsHost*>(d.Ctx().Commands());
    ASSERT_NE(host, nullptr);
    d.Key(input::Key::K, input::kModCtrl);
    d.Key(input::Key::End);
    // Looks the widget up at each use, so a check sees the current state and not a pointer kept
    // from before the switch.
    auto list = [&] { return d.State<ScrollView>("__commands-list"); };
    ASSERT_TRUE(list());
    // Makes sure the list really was scrolled; without that the final check for 0 would prove
    // nothing.
    ASSERT_GT(list()->scrollY, 0);
    d.Key(input::Key::Enter);
    d.Frame();
    d.Repaint();
    ASSERT_TRUE(host->Open);
    EXPECT_EQ(host->scope, "tabs");
    EXPECT_EQ(host->cursor, 0);
    EXPECT_EQ(list()->scrollY, 0);
    Shoot(d, "palette_scope_" + std::to_string(width) + "x" + std::to_string(height));
  }
};

// GoogleTest builds a fixture without arguments, so each window size needs a class of its own to
// pass it on. The test body is shared through the base class.
class PaletteScopeLargeGui : public PaletteScopeGui {
 protected:
  PaletteScopeLargeGui() : PaletteScopeGui(1200, 800) {}
};
class PaletteScopeSmallGui : public PaletteScopeGui {
 protected:
  PaletteScopeSmallGui() : PaletteScopeGui(900, 600) {}
};

TEST_F(PaletteScopeLargeGui, ScopeFromTheBottomOpensAtItsTop) { ScopeFromTheBottom(); }
TEST_F(PaletteScopeSmallGui, ScopeFromTheBottomOpensAtItsTop) { ScopeFromTheBottom(); }

}  // namespace
}  // namespace zelk::ui
