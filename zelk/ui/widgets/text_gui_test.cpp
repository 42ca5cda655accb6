// The text presets and cut labels painted through the real text engine and renderer, saved as
// screenshots/text_gallery.png in the build folder.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "zelk/theme/theme.hpp"
#include "zelk/ui/widgets/text.hpp"
#include "zelk/uitest/driver.hpp"
#include "zelk/uitest/gallery_gui.hpp"

namespace zelk::ui {
namespace {

constexpr int kWidth = 520;
constexpr int kHeight = 420;

class TextNodeGui : public uitest::GalleryGui {
 protected:
  TextNodeGui() : GalleryGui(kWidth, kHeight) {}
};

TEST_F(TextNodeGui, PresetsAndCutLabels) {
  ASSERT_TRUE(theme::Use("zelk-dark"));
  const std::string long_ = "A label much too long for its narrow box";
  uitest::Driver d(
      [&](Ctx&) {
        return Column(
                   Headline("Headline"), Title("Title"), Subtitle("Subtitle"),
                   Strong("Strong body text"), Label("Label"), Text("Body text"),
                   Muted("Muted text"), Caption("Caption text"), Overline("recent files"),
                   Row(Text(long_)->Ellipsis(EllipsisEnd))->Width(200)->Border(TokenBorder, 1),
                   Row(Text(long_)->Ellipsis(EllipsisMiddle))->Width(200)->Border(TokenBorder, 1))
            ->Padding(16)
            ->Gap(6)
            ->Background(TokenSurface);
      },
      kWidth, kHeight, engine.get());
  d.Frame();

  Shoot(d, "text_gallery");

  // The cut labels end where their boxes end: no ink beyond x = 16 + 200.
  const render::Color bg = theme::Current()->Surface;
  const render::Rect cut = d.Root()->Children[9]->Frame;
  for (int x = static_cast<int>(cut.X + cut.W) + 2; x < kWidth; x++) {
    const render::RGBA p = surface->At(x, static_cast<int>(cut.Y + cut.H / 2));
    EXPECT_NEAR(p.r, bg.R * 255, 2) << "ink at x " << x;
  }
}

}  // namespace
}  // namespace zelk::ui
