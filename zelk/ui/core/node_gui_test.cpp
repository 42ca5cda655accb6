// A small node tree (columns, rows, a grid, icons, rules, decorations) built, laid out, painted
// and rendered through the real renderer, saved as screenshots/node_tree.png in the build folder.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "zelk/icons/builtin.hpp"
#include "zelk/theme/theme.hpp"
#include "zelk/ui/core/build.hpp"
#include "zelk/ui/core/node.hpp"
#include "zelk/ui/core/styles.hpp"
#include "zelk/uitest/gallery_gui.hpp"

namespace zelk::ui {
namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 400;

class NodeTreeGui : public uitest::GalleryGui {
 protected:
  NodeTreeGui() : GalleryGui(kWidth, kHeight) {}
};

NodePtr swatch(Token t) { return Column()->Frame(40, 24)->Background(t)->Radius(4); }

TEST_F(NodeTreeGui, TreeScreenshot) {
  ASSERT_TRUE(theme::Use("zelk-dark"));
  const theme::Theme& th = *theme::Current();
  HandFrames h = Frames();

  const icons::Icon icons[] = {icons::Activity, icons::AppWindow, icons::ArrowDown,
                               icons::ArrowRightLeft};
  std::vector<ViewPtr> iconRow;
  for (const icons::Icon& i : icons) {
    iconRow.push_back(Icon(i, 0, th.Foreground)->Padding(4)->Background(TokenChromeMuted));
  }
  std::vector<ViewPtr> cells;
  for (Token t : {TokenAccent, TokenSuccess, TokenWarning, TokenError, TokenInfo, TokenLink,
                  TokenSelected, TokenBorderStrong}) {
    cells.push_back(swatch(t));
  }
  ViewPtr body = Column(
      Row(Icon(icons::AppWindow, 20, th.Accent), Spacer(), Row(iconRow)->Gap(6))
          ->Padding(10)
          ->Background(TokenChrome)
          ->BorderBottom(TokenBorder, 1),
      Row(Column(Column()->Height(28)->Background(TokenListHover)->Radius(4), Column()->Height(28),
                 HLine(th.Stroke.Thin, th.Border), Column()->Height(28))
              ->Width(180)
              ->Padding(8)
              ->Gap(4)
              ->Background(TokenChromeMuted),
          VLine(th.Stroke.Thin, th.Border),
          Column(Grid(4, cells)->Gap(8)->Padding(12)->Border(TokenBorderControl, 1)->Radius(6),
                 Row(Column()->Frame(120, 32)->Style(DefaultStyles().ButtonPrimary),
                     Column()->Frame(120, 32)->Style(DefaultStyles().ButtonSecondary),
                     Column()
                         ->Frame(120, 32)
                         ->Border(TokenAccent, 2)
                         ->BorderStyle(render::BorderStyle::Dashed)
                         ->Radius(8))
                     ->Gap(12))
              ->Padding(16)
              ->Gap(16)
              ->Grow(1))
          ->Align(layout::Align::Stretch)
          ->Grow(1));

  layout::ElementPtr root = h.Build([&](Ctx&) { return body; });
  Shoot(*root, "node_tree");
  h.ctx->EndFrame();

  // The first swatch of the grid shows the accent.
  layout::Element* grid = root->Children[1]->Children[2]->Children[0].get();
  const render::Rect s = grid->Children[0]->Frame;
  const render::RGBA p = surface->At(static_cast<int>(s.X + s.W / 2), static_cast<int>(s.Y + 12));
  EXPECT_NEAR(p.r, th.Accent.R * 255, 2);
  EXPECT_NEAR(p.g, th.Accent.G * 255, 2);
  EXPECT_NEAR(p.b, th.Accent.B * 255, 2);
}

}  // namespace
}  // namespace zelk::ui
