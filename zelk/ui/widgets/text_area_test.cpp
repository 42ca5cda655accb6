#include "zelk/ui/widgets/text_area.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "zelk/theme/theme.hpp"
#include "zelk/ui/core/styles.hpp"
#include "zelk/uitest/driver.hpp"

namespace zelk::ui {
namespace {

using namespace std::chrono_literals;
using uitest::Driver;

// A text area 120 wide at the window's top left: with the fake engine (10 points a rune, rows
// 16 high) its text box holds 10 runes a row; rows start 8 below the top.
struct areaRig {
  std::string value;
  std::string submitted;
  bool submit = false;
  int64_t minRows = 3, maxRows = 10;
  Driver d{[this](Ctx&) {
    NodePtr n = TextArea("ta", value)
                    ->Width(120)
                    ->Rows(minRows, maxRows)
                    ->OnChange([this](const std::string& v) { value = v; });
    n->placeholder = "Notes";
    if (submit) n->OnSubmit([this](const std::string& v) { submitted = v; });
    return Column(n);
  }};
  explicit areaRig(std::string v) : value(std::move(v)) {
    widgetStartup();
    d.RunUntilIdle(4);
  }
  std::shared_ptr<TextInput> in() { return d.State<TextInput>("ta"); }
  void focus() {
    d.Click(15, 12);
    ASSERT_EQ(d.Focused(), in());
  }
  float rowY(int row) { return 8 + 16.0f * static_cast<float>(row) + 4; }
};

TEST(TextAreaTest, RowsWrapAndTheCaretAtAWrap) {
  areaRig r("aaaa bbbbc");
  r.focus();
  EXPECT_EQ(r.in()->lines().size(), 1u);
  r.in()->moveTo(10, false);
  r.d.Type(" dd");
  ASSERT_EQ(r.value, "aaaa bbbbc dd");
  const std::vector<textSpan> rows = r.in()->lines();
  ASSERT_EQ(rows.size(), 2u) << "typing at the end of a full row wraps it";
  EXPECT_EQ(rows[0], (textSpan{0, 11}));
  EXPECT_EQ(rows[1], (textSpan{11, 13}));
  // The caret at the wrap point shows at the start of the lower row; Home stays on that row.
  r.in()->moveTo(11, false);
  const auto [x, y] = r.in()->caretPos(11);
  EXPECT_EQ(x, 10);
  EXPECT_EQ(y, 8 + 16);
  r.in()->moveTo(12, false);
  r.d.Key(input::Key::Home);
  EXPECT_EQ(r.in()->Caret(), 11);
}

TEST(TextAreaTest, ClicksRightOfRows) {
  areaRig r("aaaa bbbbc dd\nxy\nz");
  r.focus();
  // Rows: "aaaa bbbbc " (soft wrap), "dd", "xy", "z". Clicks half a second apart stay single.
  // Right of the soft-wrapped first row: before its last rune, on that row.
  r.d.Advance(500ms);
  r.d.Click(118, r.rowY(0));
  EXPECT_EQ(r.in()->Caret(), 10);
  // Right of a row that ends in a line break: at the row's end.
  r.d.Advance(500ms);
  r.d.Click(118, r.rowY(1));
  EXPECT_EQ(r.in()->Caret(), 13);
  r.d.Advance(500ms);
  r.d.Click(118, r.rowY(2));
  EXPECT_EQ(r.in()->Caret(), 16);
  // Below every row: the last row.
  r.d.Advance(500ms);
  r.d.Click(12, 75);
  EXPECT_EQ(r.in()->Caret(), 17);
}

TEST(TextAreaTest, UpAndDownKeepTheColumn) {
  areaRig r("abcdefgh\nab\nabcdefgh");
  r.focus();
  r.in()->moveTo(6, false);  // column 6 of the first row
  r.d.Key(input::Key::Up);
  EXPECT_EQ(r.in()->Caret(), 0) << "up from the first row";
  r.in()->moveTo(18, false);  // column 6 of the last row
  r.d.Key(input::Key::Up);
  EXPECT_EQ(r.in()->Caret(), 11) << "the short row's end";
  r.d.Key(input::Key::Up);
  EXPECT_EQ(r.in()->Caret(), 6);
  r.d.Key(input::Key::Down);
  EXPECT_EQ(r.in()->Caret(), 11);
  r.d.Key(input::Key::Down);
  EXPECT_EQ(r.in()->Caret(), 18) << "the column of the first Up";
  r.in()->moveTo(14, false);
  r.d.Key(input::Key::Down);
  EXPECT_EQ(r.in()->Caret(), 20) << "down from the last row: the end";
  r.d.Key(input::Key::Up, input::kModShift);
  EXPECT_EQ(r.in()->Anchor(), 20);
}

TEST(TextAreaTest, SelectionOverTwoRows) {
  const theme::Theme& t = *theme::Current();
  areaRig r("abcd\nefgh");
  r.focus();
  r.in()->SetSelection(2, 7);
  r.d.Ctx().Invalidate();
  r.d.Frame();
  std::vector<render::Rect> sel;
  for (const uitest::Shape& s : r.d.Shapes()) {
    if (s.colour == t.Selection) sel.push_back(s.bounds);
  }
  ASSERT_EQ(sel.size(), 1u) << "two rectangles of one colour, one under the other";
  // First row from column 2 to its end plus 2 × Stroke.Thick; the second from its start to 2.
  EXPECT_EQ(sel[0].X, 10);
  EXPECT_EQ(sel[0].Y, 8);
  EXPECT_EQ(sel[0].W, 40 + 2 * t.Stroke.Thick);
  EXPECT_EQ(sel[0].H, 32);
}

TEST(TextAreaTest, GrowsToMaxRowsThenScrolls) {
  std::string fifteen;
  for (int i = 0; i < 15; i++) fifteen += "row" + std::to_string(i) + (i < 14 ? "\n" : "");
  areaRig r(fifteen);
  r.d.RunUntilIdle(4);
  EXPECT_EQ(r.in()->host->Frame.H, 2 * 8 + 10 * 16) << "ten rows high";
  r.focus();
  r.in()->moveTo(0, false);
  r.d.Frame();
  r.d.Wheel(-3);  // towards the end
  EXPECT_EQ(r.in()->scrollY, 80) << "15 rows less the 10 shown, in points";
  r.d.Type("x");
  EXPECT_EQ(r.in()->scrollY, 0) << "typing shows the caret's row again";

  areaRig small("one\ntwo");
  EXPECT_EQ(small.in()->host->Frame.H, 2 * 8 + 3 * 16) << "three rows at least";
  small.d.Wheel(-1);
  EXPECT_EQ(small.in()->scrollY, 0);
}

TEST(TextAreaTest, PlaceholderCaretAndEnter) {
  const theme::Theme& t = *theme::Current();
  areaRig r("");
  r.focus();
  r.d.Ctx().Invalidate();
  r.d.Frame();
  const uitest::DrawnText* ph = r.d.FindText("Notes");
  ASSERT_NE(ph, nullptr) << "the placeholder shows while focused";
  EXPECT_EQ(ph->colour, t.ForegroundMuted);
  bool caret = false;
  for (const uitest::Shape& s : r.d.Shapes()) {
    caret = caret || (s.colour == t.Accent && s.bounds.Y == 8 && s.bounds.H == 16);
  }
  EXPECT_TRUE(caret) << "a caret on the first row";

  r.d.Type("a");
  r.d.Key(input::Key::Enter);
  EXPECT_EQ(r.value, "a\n") << "without OnSubmit Enter inserts";
  r.submit = true;
  r.d.Frame();
  r.d.Key(input::Key::Enter);
  EXPECT_EQ(r.submitted, "a\n");
  r.d.Key(input::Key::Enter, input::kModShift);
  EXPECT_EQ(r.value, "a\n\n");
}

TEST(TextAreaTest, RowIndexGuards) {
  areaRig r("abc\ndef");
  r.focus();
  EXPECT_EQ(r.in()->offsetAt(10, std::nanf("")), 0);
  EXPECT_EQ(r.in()->offsetAt(10, -1e30f), 0);
  EXPECT_EQ(r.in()->offsetAt(10, 1e30f), 4);
  EXPECT_EQ(r.in()->offsetAt(10, std::numeric_limits<float>::infinity()), 4);
  EXPECT_EQ(r.in()->offsetAt(std::nanf(""), 12), 0);
}

}  // namespace
}  // namespace zelk::ui
