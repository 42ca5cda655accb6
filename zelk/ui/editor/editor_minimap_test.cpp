#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "zelk/theme/theme.hpp"
#include "zelk/ui/editor/editor.hpp"
#include "zelk/ui/editor/editor_testing.hpp"
#include "zelk/uitest/driver.hpp"

namespace zelk::ui {
namespace {

std::string lines(int n, std::string_view each = "x") {
  std::string s;
  for (int i = 0; i < n; i++) {
    if (i > 0) s += '\n';
    s += each;
  }
  return s;
}

// An editor with the minimap on, filling a window of the given size.
struct Mini : EditorFixture {
  Mini(std::string_view text, float w, float h, std::vector<EditorOption> opts = {})
      : EditorFixture(text, std::move(opts), w, h) {
    e->SetMinimap(true);
    d.Frame();
  }
  // The bars painted inside the strip, left to right and top to bottom (band and rule left out).
  std::vector<uitest::Shape> bars() const {
    const auto g = e->minimapGeom();
    std::vector<uitest::Shape> out;
    for (const uitest::Shape& s : d.Quads()) {
      if (s.bounds.X >= g.x + 6 && s.bounds.X < g.x + g.w && s.bounds.H == 2) out.push_back(s);
    }
    return out;
  }
};

TEST(Minimap, WidthAndTextArea) {
  Mini narrow("a", 479, 300);
  EXPECT_EQ(narrow.e->minimapWidth(), 0);
  EXPECT_EQ(narrow.e->scrollMetrics().viewW, 479);
  EXPECT_TRUE(narrow.bars().empty());

  Mini wide("a", 480, 300);
  EXPECT_EQ(wide.e->minimapWidth(), 100);
  EXPECT_EQ(wide.e->scrollMetrics().viewW, 380);
  EXPECT_EQ(wide.e->minimapGeom().x, 380);

  Mini bare("a", 800, 300, {WithoutGutter()});
  EXPECT_FALSE(bare.e->Minimap());
  EXPECT_EQ(bare.e->minimapWidth(), 0);

  Mini off("a", 800, 300);
  off.e->SetMinimap(false);
  EXPECT_EQ(off.e->minimapWidth(), 0);
}

TEST(Minimap, OffsetFollowsTheScroll) {
  Mini m(lines(1000), 800, 600);
  const auto top = m.e->minimapGeom();
  ASSERT_EQ(top.h, 600);
  EXPECT_EQ(top.offset, 0);
  m.e->ScrollPx = m.e->ContentHeight - top.h;
  EXPECT_FLOAT_EQ(m.e->minimapGeom().offset, 2400);

  // A drag to the strip's middle scrolls to half the range; the release ends the drag.
  m.e->ScrollPx = 0;
  const auto g = m.e->minimapGeom();
  m.d.Move(g.x + 50, g.y + 10);
  m.d.Press();
  m.d.Move(g.x - 200, g.y + g.h / 2);  // outside the strip: the drag goes on
  EXPECT_FLOAT_EQ(m.e->ScrollPx, 0.5f * (m.e->ContentHeight - m.e->scrollMetrics().viewH));
  m.d.Release();
  EXPECT_FALSE(m.e->minimapDrag);
  EXPECT_EQ(m.e->Caret(), 0);  // the text never saw the press
}

TEST(Minimap, PressCentresALineWhenAllFits) {
  Mini m(lines(100), 800, 600);
  const auto g = m.e->minimapGeom();
  EXPECT_EQ(g.offset, 0);
  m.d.Click(g.x + 50, g.y + 150);
  const float vh = m.e->scrollMetrics().viewH;
  EXPECT_FLOAT_EQ(m.e->ScrollPx,
                  std::clamp(50 * m.e->lineH - vh / 2 + m.e->lineH / 2, 0.0f,
                             std::max(0.0f, m.e->ContentHeight - vh)));
  EXPECT_GT(m.e->ScrollPx, 0);
}

TEST(Minimap, BarsPerRun) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::pair<float, float>> want;  // column and width of each bar
  };
  const std::vector<Case> cases = {
      {"letter, two spaces, letter", "a  b", {{0, 1}, {3, 1}}},
      {"tab stops", "\ta\tb", {{4, 1}, {8, 1}}},
      {"a long line stops at the strip", std::string(300, 'x'), {{0, 94}}},
      {"wide characters are one column each", "\xC3\xA9\xC3\xA9 x", {{0, 2}, {3, 1}}},
  };
  for (const Case& c : cases) {
    Mini m(c.text, 800, 300);
    const auto g = m.e->minimapGeom();
    std::vector<std::pair<float, float>> got;
    for (const uitest::Shape& s : m.bars()) got.emplace_back(s.bounds.X - g.x - 6, s.bounds.W);
    EXPECT_EQ(got, c.want) << c.name;
  }

  // Runs of different classes touch, each in its class colour.
  Mini m("func(x)", 800, 300);
  m.e->tokens = {{0, 4, highlight::ClassKeyword}, {4, 5, highlight::ClassNone},
                 {5, 6, highlight::ClassString}};
  m.d.Repaint();
  const auto b = m.bars();
  ASSERT_EQ(b.size(), 4u);  // "func", "(", "x", ")"
  EXPECT_EQ(b[0].bounds.W, 4);
  EXPECT_EQ(b[1].bounds.X, b[0].bounds.X + 4);
  EXPECT_EQ(b[2].bounds.X, b[1].bounds.X + 1);
  EXPECT_EQ(b[3].bounds.X, b[2].bounds.X + 1);
  EXPECT_EQ(b[1].colour, b[3].colour);
  const theme::Theme* th = theme::Current();
  ASSERT_NE(th, nullptr);
  render::Color kw = th->SyntaxColor(highlight::ClassKeyword);
  kw.A *= 0.75f;
  EXPECT_EQ(b[0].colour, kw);
  EXPECT_NE(b[0].colour, b[1].colour);
}

}  // namespace
}  // namespace zelk::ui
