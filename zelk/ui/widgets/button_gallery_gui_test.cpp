// Buttons in their variants and states, icon buttons, an input group, an open menu with check,
// icon and shortcut columns and a tooltip, rendered through the real renderer and saved as
// screenshots/button_gallery.png in the build folder.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "zelk/icons/builtin.hpp"
#include "zelk/theme/theme.hpp"
#include "zelk/ui/core/build.hpp"
#include "zelk/ui/core/input_group.hpp"
#include "zelk/ui/core/menu.hpp"
#include "zelk/ui/core/tooltip.hpp"
#include "zelk/ui/widgets/button.hpp"
#include "zelk/ui/widgets/text.hpp"
#include "zelk/uitest/gallery_gui.hpp"

namespace zelk::ui {
namespace {

constexpr int kWidth = 720;
constexpr int kHeight = 440;

class ButtonGalleryGui : public uitest::GalleryGui {
 protected:
  ButtonGalleryGui() : GalleryGui(kWidth, kHeight) {}
};

TEST_F(ButtonGalleryGui, Gallery) {
  ASSERT_TRUE(theme::Use("zelk-dark"));
  const theme::Theme& th = *theme::Current();
  HandFrames h = Frames();

  MenuItem checked{"Word wrap"};
  checked.Checked = true;
  checked.Shortcut = "Alt+Z";
  MenuItem withIcon{"Copy"};
  withIcon.Icon = icons::Check;
  withIcon.Shortcut = "Ctrl+C";
  MenuItem sep;
  sep.Separator = true;
  MenuItem disabled{"Paste"};
  disabled.Disabled = true;
  disabled.Shortcut = "Ctrl+V";
  MenuItem danger{"Delete"};
  danger.Danger = true;
  MenuPtr menu = NewMenu({checked, withIcon, sep, disabled, danger}, 200);

  auto body = [&](Ctx& c) -> ViewPtr {
    menu->overlay(c);
    showTooltipAt(c, "Sends the request", render::Rect{24, 24, 90, 32});
    return Column(
               Row(Button("send", "Send")->Primary()->Hint("Ctrl+↵"),
                   Button("save", "Save")->IconStart(icons::Check),
                   Button("sub", "Subtle")->Subtle(), Button("ghost", "Ghost")->Ghost(),
                   Button("gh", "Hovered")->Ghost()->HoverFill(),
                   Button("off", "Disabled")->Disabled(true))
                   ->Gap(12),
               Row(IconButton("i1", icons::Check), IconButton("i2", icons::ChevronDown)->Size(28),
                   IconButton("i3", icons::Activity)->Disabled(true),
                   InputGroup("grp", {Button("m", "GET"), Button("u", "https://example.test/items"),
                                      Button("go", "Send")->Primary()}))
                   ->Gap(12))
        ->Gap(64)
        ->Padding(24);
  };
  // Hover the ghost button with a fill, so that its hover look shows.
  layout::ElementPtr root = h.Build(body);
  const render::Rect hovered = root->Children[0]->Children[0]->Children[4]->Frame;
  h.mouse.SetPos(hovered.X + 4, hovered.Y + 4);
  layout::Dispatch(*root, &h.mouse);
  h.mouse.EndFrame();
  h.ctx->EndFrame();
  menu->OpenAt(420, 190);
  root = h.Build(body);
  Shoot(*root, "button_gallery");
  h.ctx->EndFrame();

  // The primary button's fill is the accent, away from its label.
  const render::Rect send = root->Children[0]->Children[0]->Children[0]->Frame;
  const render::RGBA p =
      surface->At(static_cast<int>(send.X + send.W - 3), static_cast<int>(send.Y + 3));
  EXPECT_NEAR(p.r, th.Accent.R * 255, 3);
  EXPECT_NEAR(p.g, th.Accent.G * 255, 3);
  EXPECT_NEAR(p.b, th.Accent.B * 255, 3);
  // The menu's card is the overlay colour inside its border.
  const render::Rect m = menu->host->Frame;
  const render::RGBA q =
      surface->At(static_cast<int>(m.X + m.W - 6), static_cast<int>(m.Y + m.H - 4));
  EXPECT_NEAR(q.r, th.Overlay.R * 255, 3);
  EXPECT_NEAR(q.g, th.Overlay.G * 255, 3);
  EXPECT_NEAR(q.b, th.Overlay.B * 255, 3);
}

}  // namespace
}  // namespace zelk::ui
