// The code editor's find bar painted through the real text engine and renderer: one editor with
// the replace row, matches, an active toggle and the tooltip of the next button, one whose query
// finds nothing (error colours); saved as screenshots/find_bar.png in the build folder.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "zelk/theme/theme.hpp"
#include "zelk/ui/editor/editor.hpp"
#include "zelk/uitest/driver.hpp"
#include "zelk/uitest/gallery_gui.hpp"

namespace zelk::ui {
namespace {

constexpr int kWidth = 1200;
constexpr int kHeight = 300;

class FindBarGui : public uitest::GalleryGui {
 protected:
  FindBarGui() : GalleryGui(kWidth, kHeight) {}
};

const char* kText =
    "func Sum(values []int) int {\n"
    "\ttotal := 0\n"
    "\tfor _, v := range values {\n"
    "\t\ttotal += v\n"
    "\t}\n"
    "\treturn total\n"
    "}\n";

TEST_F(FindBarGui, ReplaceRowMatchesTooltipAndError) {
  ASSERT_TRUE(theme::Use("zelk-dark"));
  auto side = std::make_shared<uitest::SideBySide<Editor>>();
  auto found = NewEditor(kText, highlight::NewNoop());
  auto none = NewEditor(kText, highlight::NewNoop());
  side->items = {found, none};
  uitest::Driver d([&](Ctx&) -> ViewPtr { return side; }, kWidth, kHeight, engine.get());
  d.Frame();
  d.Focus().Focus(found);
  d.Frame();

  found->OpenFind(true);
  found->search.repl->load("sum");
  found->search.query->load("total");
  found->search.wholeWord = true;
  found->searchStep(1);
  none->OpenFind(false);
  none->search.query->load("missing");
  none->search.focused = false;
  d.Frame();
  const findGeom g = found->findGeometry();
  const render::Rect next = g.r[kFindNext];
  d.Move(next.X + next.W / 2, next.Y + next.H / 2);
  d.Advance(std::chrono::milliseconds(500));
  d.Ctx().MarkNeedsPaint();
  d.Frame();
  EXPECT_EQ(found->FindMatches(), (std::pair<int64_t, int64_t>{2, 3}));

  Shoot(d, "find_bar");

  // The query field that finds nothing is filled with the error surface.
  const theme::Theme& th = *theme::Current();
  const render::Rect q = none->findGeometry().r[kFindQuery];
  const render::RGBA p = surface->At(static_cast<int>(q.X + q.W - 4 * th.Metrics.ControlHeight),
                                     static_cast<int>(q.Y + 3));
  EXPECT_NEAR(p.r, th.ErrorSurface.R * 255 * th.ErrorSurface.A +
                       th.Overlay.R * 255 * (1 - th.ErrorSurface.A), 4);
  for (auto& e : side->items) e->Close();
}

}  // namespace
}  // namespace zelk::ui
