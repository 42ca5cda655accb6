#include "zelk/ui/widgets/paragraph.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "zelk/theme/theme.hpp"
#include "zelk/ui/core/styles.hpp"
#include "zelk/uitest/driver.hpp"

namespace zelk::ui {
namespace {

using namespace std::chrono_literals;
using uitest::Driver;

// The fake engine, counting what it measures.
class countingText : public uitest::FakeText {
 public:
  shape::TextSize MeasureAtWeight(std::string_view text, int64_t weight, float size) override {
    measures++;
    return FakeText::MeasureAtWeight(text, weight, size);
  }
  float DrawStringTopAtWeight(render::DrawList& dl, std::string_view text, float x, float top,
                              render::Color c, int64_t weight, float size) override {
    drawnAt.push_back({std::string(text), x});
    return FakeText::DrawStringTopAtWeight(dl, text, x, top, c, weight, size);
  }
  int measures = 0;
  std::vector<std::pair<std::string, float>> drawnAt;
};

TEST(ParagraphWrap, Spans) {
  uitest::FakeText t;  // 10 points a rune
  struct Case {
    const char* text;
    float width;
    std::vector<textSpan> want;
  };
  const std::vector<Case> cases = {
      {"aaa bbb ccc", 70, {{0, 8}, {8, 11}}},
      {"a   b", 30, {{0, 4}, {4, 5}}},  // the line keeps its blanks; the fit test does not count them
      {"abcdefgh", 35, {{0, 3}, {3, 6}, {6, 8}}},
      {"abc", 5, {{0, 1}, {1, 2}, {2, 3}}},  // never less than a rune, and no empty line after
      {"ab cdefgh", 35, {{0, 3}, {3, 6}, {6, 9}}},
      {"ab\n", 100, {{0, 2}, {3, 3}}},
      {"", 100, {{0, 0}}},
      {"é è", 20, {{0, 3}, {3, 5}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(wrapSpans(&t, c.text, 400, 14, c.width), c.want) << c.text << " at " << c.width;
  }
  EXPECT_EQ(wrapSpans(nullptr, "a b\nc", 400, 14, 1), (std::vector<textSpan>{{0, 3}, {4, 5}}));
}

TEST(ParagraphTest, WrapsOnceAndRepaintsWithoutMeasuring) {
  countingText text;
  float width = 100;
  Driver d([&](Ctx&) { return Column(Paragraph("one two three four five")->Width(width)); },
           800, 600, &text);
  d.RunUntilIdle();
  d.Frame();
  const uitest::DrawnText* first = nullptr;
  (void)first;
  ASSERT_FALSE(text.drawnAt.empty());
  EXPECT_EQ(text.drawnAt.front().first, "one two");
  const int settled = text.measures;
  text.drawnAt.clear();
  d.Ctx().Invalidate();
  d.Frame();
  EXPECT_FALSE(text.drawnAt.empty()) << "painted again";
  EXPECT_EQ(text.measures, settled) << "an unchanged paragraph measures nothing";

  width = 200;
  d.Ctx().Invalidate();
  d.RunUntilIdle();
  const int after = text.measures;
  EXPECT_GT(after, settled);
  d.Ctx().Invalidate();
  d.Frame();
  EXPECT_EQ(text.measures, after);
  // Four lines of 16 at width 100, two at 200: the height follows.
  EXPECT_EQ(text.drawnAt.back().first, "five");
}

TEST(ParagraphTest, HeightFollowsTheWrap) {
  Driver d([&](Ctx&) {
    return Column(Paragraph("aa bb cc dd")->Width(50), Paragraph("x")->Width(50));
  });
  d.RunUntilIdle();
  d.Ctx().Invalidate();
  d.Frame();
  const uitest::DrawnText* x = d.FindText("x");
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(x->top, 32) << "the first paragraph is two lines of 16";
}

TEST(ParagraphTest, SpacingAndAlignment) {
  countingText text;
  Driver d([&](Ctx&) {
    return Column(Paragraph("a   b")->Width(200), Paragraph("c   d")->Width(200)->Selectable("s"),
                  Paragraph("aa bbbb")->Width(50)->TextAlign(layout::Align::Center),
                  Paragraph("ee ffff")->Width(50)->TextAlign(layout::Align::End),
                  Paragraph("gg hhhh")->Width(50)->TextAlign(layout::Align::Center)->Selectable("t"));
  },
           800, 600, &text);
  d.RunUntilIdle();
  text.drawnAt.clear();
  d.Ctx().Invalidate();
  d.Frame();
  std::map<std::string, float> at;
  for (const auto& [s, x] : text.drawnAt) at[s] = x;
  EXPECT_TRUE(at.count("a b")) << "a plain paragraph collapses runs of spaces";
  EXPECT_TRUE(at.count("c   d")) << "a selectable one keeps them";
  EXPECT_EQ(at["aa"], 15);
  EXPECT_EQ(at["bbbb"], 5);
  EXPECT_EQ(at["ee"], 30);
  EXPECT_EQ(at["ffff"], 10);
  EXPECT_EQ(at["gg "], 10) << "the trailing blank counts for centring";
}

// A selectable paragraph of two hard lines at the window's top left: "alpha beta" and "gamma".
struct selRig {
  std::string text = "alpha beta\ngamma";
  Driver d{[this](Ctx&) { return Column(Paragraph(text)->Width(300)->Selectable("p")); }};
  selRig() { d.RunUntilIdle(); }
  std::shared_ptr<paragraphSelection> sel() {
    auto st = d.State<paragraphState>("p");
    return st ? st->sel : nullptr;
  }
  std::pair<int64_t, int64_t> range() { return sel()->selRange(); }
};

TEST(ParagraphSelectTest, ClicksAndDrag) {
  selRig r;
  ASSERT_NE(r.sel(), nullptr);
  r.d.Click(24, 8);  // between "al" and "pha"
  EXPECT_EQ(r.sel()->caret, 2);
  EXPECT_TRUE(r.d.Focused() == r.sel());
  r.d.Advance(100ms);
  r.d.Click(24, 8);
  EXPECT_EQ(r.range(), (std::pair<int64_t, int64_t>{0, 5})) << "double click: the word";
  r.d.Advance(100ms);
  r.d.Click(24, 8);
  EXPECT_EQ(r.range(), (std::pair<int64_t, int64_t>{0, 10})) << "triple click: the hard line";

  // On the space just after a word: that word.
  r.d.Advance(1s);
  r.d.Click(52, 8);
  r.d.Advance(100ms);
  r.d.Click(52, 8);
  EXPECT_EQ(r.range(), (std::pair<int64_t, int64_t>{0, 5}));

  // 300 ms apart but 5 points away: two single clicks.
  r.d.Advance(1s);
  r.d.Click(24, 8);
  r.d.Advance(300ms);
  r.d.Click(29, 8);
  EXPECT_EQ(r.range().first, r.range().second);

  // Dragging above the first line goes toward 0, below the last to the end.
  r.d.Advance(1s);
  r.d.Drag(44, 24, 44, -50);
  EXPECT_EQ(r.range(), (std::pair<int64_t, int64_t>{0, 15}));
  r.d.Advance(1s);
  r.d.Drag(14, 8, 14, 500);
  EXPECT_EQ(r.range(), (std::pair<int64_t, int64_t>{1, 16}));
}

TEST(ParagraphSelectTest, KeysCopyHighlightAndTextChange) {
  widgetStartup();
  const theme::Theme& t = *theme::Current();
  selRig r;
  r.d.Click(5, 8);
  r.d.Key(input::Key::A, input::kModCtrl);
  EXPECT_EQ(r.range(), (std::pair<int64_t, int64_t>{0, 16}));
  r.d.Key(input::Key::C, input::kModSuper);
  EXPECT_EQ(r.d.Clipboard().text, "alpha beta\ngamma");
  // The first line with its newline: the highlight runs one space past the line's end.
  r.sel()->caret = 11;
  r.d.Ctx().Invalidate();
  r.d.Frame();
  bool wide = false;
  for (const uitest::Shape& s : r.d.Shapes()) {
    if (s.colour == t.Selection && s.bounds == render::Rect{0, 0, 110, 16}) wide = true;
  }
  EXPECT_TRUE(wide);

  // Focus elsewhere: no highlight, the selection kept.
  r.sel()->Blur();
  r.d.Ctx().Invalidate();
  r.d.Frame();
  for (const uitest::Shape& s : r.d.Shapes()) EXPECT_NE(s.colour, t.Selection);
  EXPECT_EQ(r.range(), (std::pair<int64_t, int64_t>{0, 11}));

  // No clipboard: Copy reports false.
  r.d.RemoveClipboard();
  EXPECT_FALSE(r.sel()->Copy());

  r.text = "other";
  r.d.Ctx().Invalidate();
  r.d.Frame();
  EXPECT_EQ(r.range(), (std::pair<int64_t, int64_t>{0, 0})) << "a new text clears the selection";
}

TEST(ParagraphSelectTest, HitTestGuards) {
  paragraphSelection s;
  s.text = "abc";
  s.spans = {{0, 3}};
  s.lineH = 16;
  uitest::FakeText t;
  EXPECT_EQ(s.offsetAt(&t, 14, 4), 1);
  EXPECT_EQ(s.offsetAt(&t, 100, 4), 3);
  EXPECT_EQ(s.offsetAt(&t, 5, 40), 3) << "below the last line: the end";
  EXPECT_EQ(s.offsetAt(&t, 5, std::nanf("")), 0);
  s.lineH = std::nanf("");
  EXPECT_EQ(s.offsetAt(&t, 5, 4), 0);
  s.lineH = 16;
  s.top = 10;
  EXPECT_EQ(s.offsetAt(&t, 25, 5), 0) << "above the first line";
}

}  // namespace
}  // namespace zelk::ui

namespace zelk::ui {
namespace {

TEST(ParagraphSelectTest, ContextMenu) {
  selRig r;
  r.d.Click(5, 8);
  r.sel()->anchor = 0;
  r.sel()->caret = 5;
  // Inside the selection: kept, Copy enabled.
  r.d.Move(24, 8);
  r.d.Press(1);
  r.d.Release(1);
  EXPECT_EQ(r.range(), (std::pair<int64_t, int64_t>{0, 5}));
  ASSERT_TRUE(r.sel()->menu.isOpen());
  const std::vector<MenuItem>& items = r.sel()->menu.menu->items;
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].Label, "Copy");
  EXPECT_FALSE(items[0].Disabled);
  EXPECT_EQ(items[2].Label, "Select All");
  // Losing focus closes it and keeps the selection.
  r.sel()->Blur();
  EXPECT_FALSE(r.sel()->menu.isOpen());
  EXPECT_EQ(r.range(), (std::pair<int64_t, int64_t>{0, 5}));
  // Elsewhere: collapsed there, Copy disabled.
  r.d.Move(84, 8);
  r.d.Press(1);
  r.d.Release(1);
  EXPECT_EQ(r.range(), (std::pair<int64_t, int64_t>{8, 8}));
  ASSERT_TRUE(r.sel()->menu.isOpen());
  EXPECT_TRUE(r.sel()->menu.menu->items[0].Disabled);
}

}  // namespace
}  // namespace zelk::ui

namespace zelk::ui {
namespace {

TEST(ParagraphTest, DrawsOnlyTheLinesThatShow) {
  std::string text;
  for (int i = 0; i < 100; i++) text += "line" + std::to_string(i) + "\n";
  Driver d([&](Ctx&) { return Column(Paragraph(text)->Width(200)); }, 400, 160);
  d.RunUntilIdle(4);
  d.Ctx().Invalidate();
  d.Frame();
  // 160 points of window hold ten lines of 16.
  EXPECT_EQ(d.Texts().size(), 10u);
  EXPECT_NE(d.FindText("line9"), nullptr);
  EXPECT_EQ(d.FindText("line10"), nullptr);
}

}  // namespace
}  // namespace zelk::ui
