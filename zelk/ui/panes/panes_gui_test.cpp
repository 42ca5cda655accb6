// Scrollbars in both modes, a three-pane splitter and the title bar with its window buttons
// hovered, painted through the real text engine, icons and renderer and saved as
// screenshots/panes_gallery.png in the build folder.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "zelk/icons/builtin.hpp"
#include "zelk/theme/theme.hpp"
#include "zelk/ui/panes/scroll_view.hpp"
#include "zelk/ui/panes/splitter.hpp"
#include "zelk/ui/panes/titlebar.hpp"
#include "zelk/ui/widgets/button.hpp"
#include "zelk/ui/widgets/text.hpp"
#include "zelk/uitest/driver.hpp"
#include "zelk/uitest/gallery_gui.hpp"

namespace zelk::ui {
namespace {

constexpr int kWidth = 720;
constexpr int kHeight = 420;

class PanesGalleryGui : public uitest::GalleryGui {
 protected:
  PanesGalleryGui() : GalleryGui(kWidth, kHeight) {}
};

ViewPtr lines(const std::string& what, int n) {
  std::vector<ViewPtr> rows;
  for (int i = 1; i <= n; i++) rows.push_back(Text(what + " line " + std::to_string(i)));
  return Column(rows)->Padding(10)->Gap(6);
}

TEST_F(PanesGalleryGui, BarsSplitterAndTitleBar) {
  ASSERT_TRUE(theme::Use("zelk-dark"));
  uitest::Driver d(
      [&](Ctx&) {
        return Column(
            TitleBar(Strong("Tavlen"), Button("gallery-send", "Send")->Primary(),
                     IconButton("gallery-search", icons::Search), Spacer()),
            Splitter("gallery", AxisHorizontal,
                     Scroll("classic", lines("Classic", 30))->Scrollbars(theme::kScrollbarsAlways),
                     Scroll("overlay", lines("Overlay", 30))
                         ->Scrollbars(theme::kScrollbarsOverlay)
                         ->Background(TokenChrome),
                     Column(Text("Third pane"), Muted("fixed at 180 points"))->Padding(10)->Gap(6))
                ->Sizes(0, 0, 180)
                ->Grow(1));
      },
      kWidth, kHeight, engine.get());
  d.Ctx().SetIcons(sheet.get());
  d.Frame();
  d.Frame();
  // Scroll both views a little; the overlay bar shows while active.
  d.Move(100, 200);
  d.Wheel(-2);
  d.Move(400, 200);
  d.Wheel(-3);
  // Hover the first handle (lit in the accent colour).
  auto split = d.State<splitState>("gallery");
  ASSERT_TRUE(split);
  const render::Rect h0 = split->panes[0]->Frame;
  d.Move(h0.X + h0.W + 3, 300);
  auto overlay = d.State<ScrollView>("overlay");
  ASSERT_TRUE(overlay);
  EXPECT_GT(overlay->vbar.alpha, 0);
  // Every window button drawn hovered.
  for (const char* id : {"zelk-win-min", "zelk-win-max", "zelk-win-close"}) {
    auto st = d.State<winCtrlState>(id);
    ASSERT_TRUE(st) << id;
    st->hovered = true;
  }

  Shoot(d, "panes_gallery");

  // The close button shows the error colour, the classic track its own.
  const theme::Theme& t = *theme::Current();
  const render::RGBA close = surface->At(kWidth - 12 - 5, 5);
  EXPECT_NEAR(close.r, t.Error.R * 255 * 0.85 + t.Chrome.R * 255 * 0.15, 6);
  auto classic = d.State<ScrollView>("classic");
  ASSERT_TRUE(classic);
  const render::Rect track = classic->vbar.Box()->Frame;
  const render::RGBA tr =
      surface->At(static_cast<int>(track.X + 1), static_cast<int>(track.Y + track.H - 3));
  EXPECT_NEAR(tr.g, t.ScrollTrack.G * 255, 6);
}

}  // namespace
}  // namespace zelk::ui
