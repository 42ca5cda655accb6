/*
 * Checks what the editor paints by reading back the shapes and texts a fake-engine driver
 * recorded, so positions and colours are compared as exact numbers. Each test builds a Fixture,
 * changes the editor directly, asks for a repaint and then filters the recorded rectangles by
 * theme colour or looks up drawn text. A direct change shows up only after repaint() or another
 * painted frame. Expected positions are worked out from the editor's own gutter width, padding and
 * cell size.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "zelk/theme/theme.hpp"
#include "zelk/ui/editor/editor.hpp"
#include "zelk/uitest/driver.hpp"

namespace zelk::ui {
namespace {

using std::chrono::milliseconds;

// An editor filling a driver's window (fake engine: cells 10 wide, rows 16 high, glyphs 16 high).
struct Fixture {
  // Uses the no-op highlighter, so colours come only from tokens a test sets itself. The driver's
  // callback captures this, so a Fixture must stay where it was built.
  explicit Fixture(std::string_view text, std::vector<EditorOption> opts = {}, float w = 800,
                   float h = 600)
      : e(NewEditor(text, highlight::NewNoop(), std::move(opts))),
        d([this](Ctx&) -> ViewPtr { return e; }, w, h) {
    d.Frame();
    d.Frame();
  }
  // Direct changes of the editor's state are not input: ask for the paint.
  void repaint() {
    d.Ctx().MarkNeedsPaint();
    d.Frame();
  }
  // The current line and the carets are painted only for a focused editor, so tests that look for
  // them call this first.
  void focus() {
    d.Focus().Focus(e);
    d.Frame();
  }
  const theme::Theme& th() const { return *theme::Current(); }
  // The flat rectangles of the last paint in a colour.
  std::vector<render::Rect> quads(render::Color c) const {
    // Matches by exact colour and keeps the recorded order. Two theme roles that share a colour
    // cannot be told apart here, so some tests also filter by position.
    std::vector<render::Rect> out;
    for (const uitest::Shape& s : d.Quads()) {
      if (s.colour == c) out.push_back(s.bounds);
    }
    return out;
  }
  // Leaves out the frame's X, which is 0 because the editor fills the window.
  float textX0() const { return e->gutterW + e->textPad - e->ScrollX; }
  // Declared before d, so it is built first and outlives the driver, which is destroyed first.
  EditorPtr e;
  uitest::Driver d;
};

TEST(EditorPaint, EmptyDocumentFocusedAndNot) {
  Fixture f("");
  EXPECT_EQ(f.e->paintedRows().size(), 1u);
  ASSERT_EQ(f.quads(f.th().Background).size(), 1u);
  EXPECT_TRUE(f.quads(f.th().CurrentLine).empty());
  EXPECT_TRUE(f.quads(f.th().Accent).empty());
  const uitest::DrawnText* one = f.d.FindText("1");
  ASSERT_NE(one, nullptr);
  EXPECT_EQ(one->x + 10, f.e->gutterW - 16 - 8);  // right-aligned before the fold column
  EXPECT_EQ(one->colour, f.th().ForegroundSubtle);

  f.focus();
  const auto band = f.quads(f.th().CurrentLine);
  ASSERT_EQ(band.size(), 1u);
  EXPECT_EQ(band[0].H, f.e->lineH);
  const auto caret = f.quads(f.th().Accent);
  ASSERT_EQ(caret.size(), 1u);
  EXPECT_EQ(caret[0].X, f.textX0());
  EXPECT_EQ(caret[0].W, 2);
  // The blink hides it in the second half-second.
  f.d.Advance(milliseconds(600));
  f.repaint();
  EXPECT_TRUE(f.quads(f.th().Accent).empty());
  EXPECT_EQ(f.quads(f.th().CurrentLine).size(), 1u);
}

TEST(EditorPaint, SelectionCoversGlyphsOnly) {
  Fixture f("ab\n\ncd");
  // Bytes 1 to 5 hold "b", both line breaks and "c"; "d" at byte 5 is outside because the end is
  // exclusive.
  f.e->SetSelection(1, 5);
  f.repaint();
  const auto sel = f.quads(f.th().Selection);
  // "b" on the first line and "c" on the third; nothing for the empty line or the breaks.
  ASSERT_EQ(sel.size(), 2u);
  EXPECT_EQ(sel[0].X, f.textX0() + 10);
  EXPECT_EQ(sel[0].Y, 0);
  EXPECT_EQ(sel[1].X, f.textX0());
  EXPECT_EQ(sel[1].Y, 2 * f.e->lineH);
}

TEST(EditorPaint, IndentGuides) {
  struct Case {
    std::string text;
    std::vector<float> cols;
  };
  // A guide is drawn only left of the text, so 8 spaces give column 4 alone and a ninth space adds
  // column 8. Two tabs also reach depth 8.
  const Case cases[] = {
      {std::string(8, ' ') + "x", {4}},
      {std::string(9, ' ') + "x", {4, 8}},
      {"\t\tx", {4}},
      {"   x", {}},
  };
  for (const Case& c : cases) {
    Fixture f(c.text);
    const auto g = f.quads(f.th().IndentGuide);
    ASSERT_EQ(g.size(), c.cols.size()) << c.text;
    for (size_t i = 0; i < g.size(); i++) {
      EXPECT_EQ(g[i].X, f.textX0() + c.cols[i] * f.e->cellW);
      EXPECT_EQ(g[i].W, 1);
    }
  }
}

TEST(EditorPaint, CaretStyles) {
  struct Case {
    ui::CaretStyle style;
    std::string text;
    int64_t at;
    float x;  // in cells
    float w;
    float h;  // 0: the glyph height
  };
  // In "a\tb" the tab fills cells 1 to 3, so block and underline sit at cell 3 while the bar stays
  // at 1. The unknown style 9 is painted as a bar.
  const Case cases[] = {
      {CaretBlock, "a\tb", 1, 3, 10, 0},   // on the tab's last cell
      {CaretBlock, "ab\ncd", 2, 2, 10, 0},  // at a line end: one cell
      {CaretBlock, "ab", 2, 2, 10, 0},      // at the document end
      {CaretUnderline, "a\tb", 1, 3, 10, 2},
      {CaretBar, "a\tb", 1, 1, 2, 0},       // the bar does not move onto the tab
      {static_cast<ui::CaretStyle>(9), "ab", 1, 1, 2, 0},
  };
  for (const Case& c : cases) {
    Fixture f(c.text);
    f.e->CaretStyle = c.style;
    f.e->SetSelection(c.at, c.at);
    f.focus();
    render::Color want = f.th().Accent;
    // The block caret is translucent, so its colour is found only with the same alpha factor that
    // paint applies.
    if (c.style == CaretBlock) want.A *= 0.55f;
    const auto q = f.quads(want);
    ASSERT_EQ(q.size(), 1u) << c.text;
    EXPECT_EQ(q[0].X, f.textX0() + c.x * f.e->cellW) << c.text;
    EXPECT_EQ(q[0].W, c.w) << c.text;
    EXPECT_EQ(q[0].H, c.h > 0 ? c.h : 16) << c.text;
  }
}

TEST(EditorPaint, LongLineWindow) {
  // Well above the 8192-byte limit, so the line is painted through a window.
  std::string text(20000, 'x');
  for (size_t i = 0; i < text.size(); i += 100) text[i] = 'y';
  Fixture f(text);
  ASSERT_EQ(f.e->paintedRows().size(), 1u);
  const paintRow& row = f.e->paintedRows()[0];
  const auto [lo, hi] = f.e->visibleWindow(text);
  EXPECT_EQ(row.rowStart, lo);
  EXPECT_EQ(row.rowEnd, hi);
  auto drawnLine = [&]() -> const uitest::DrawnText* {
    for (const auto& t : f.d.Texts()) {
      // The line number is drawn text too, but carries no glyph list; the first entry with glyphs
      // is the line itself.
      if (!t.glyphs.empty()) return &t;
    }
    return nullptr;
  };
  const uitest::DrawnText* t = drawnLine();
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->text.size(), static_cast<size_t>(hi - lo));
  // Scrolled right: the window moves, and its first glyph sits where it would in the whole line.
  f.e->ScrollX = 5000 * f.e->cellW;
  f.repaint();
  const paintRow& moved = f.e->paintedRows()[0];
  // The window opens 64 bytes left of the scroll position; with one-byte cells, column 5000 gives
  // byte 4936.
  EXPECT_EQ(moved.rowStart, 5000 - 64);
  t = drawnLine();
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->glyphs.front().x, f.textX0() + static_cast<float>(moved.rowStart) * f.e->cellW);
  // The scrollable width must cover the whole line, although only a slice of it was shaped.
  EXPECT_EQ(f.e->ContentWidth, 20000 * f.e->cellW + f.e->textPad + f.e->gutterW);
}

TEST(EditorPaint, LineMarksOnWrappedRows) {
  // Leaves exactly ten cells for text, so 25 letters wrap into rows of 10, 10 and 5. With the
  // three short lines that makes 6 visual rows.
  const float w = 52 + 16 + 8 + 10 * 10;
  Fixture f(std::string(25, 'a') + "\nb\nc\nd", {WithSoftWrap(true)}, w, 300);
  f.repaint();
  ASSERT_EQ(f.e->VisualRowCount(), 6);
  // Same arithmetic as in paintGutter: left of the 16-wide chevron column by 4.
  const float mx = f.e->gutterW - 16 - 4;
  struct Case {
    int64_t kind;
    render::Color colour;
    size_t count;
  };
  // Kinds 1 and 2 mark each of the three wrapped rows, kind 3 only the first, and the unknown kind
  // 7 none.
  const Case cases[] = {
      {1, f.th().Success, 3}, {2, f.th().Accent, 3}, {3, f.th().Error, 1}, {7, f.th().Error, 0}};
  for (const Case& c : cases) {
    f.e->SetLineMarks({{0, c.kind}});
    f.repaint();
    std::vector<render::Rect> marks;
    for (const render::Rect& r : f.quads(c.colour)) {
      // Keeps only rectangles at the mark column; the tick of kind 3 starts 3 further left, hence
      // the range.
      if (r.X >= mx - 3 && r.X <= mx) marks.push_back(r);
    }
    EXPECT_EQ(marks.size(), c.count) << c.kind;
  }
  // The gutter rows: one per line.
  ASSERT_EQ(f.e->markedRows().size(), 4u);
  EXPECT_EQ(f.e->markedRows()[1].line, 1);
  EXPECT_EQ(f.e->markedRows()[1].y, 3 * f.e->lineH);
}

TEST(EditorPaint, GutterHiddenAndStyled) {
  Fixture f("a\nb", {WithoutGutter()});
  EXPECT_TRUE(f.quads(f.th().ChromeMuted).empty());
  EXPECT_TRUE(f.quads(f.th().Border).empty());
  EXPECT_EQ(f.d.FindText("1"), nullptr);
  EXPECT_TRUE(f.e->markedRows().empty());

  Fixture g("a\nb");
  // The 4 is the padding, which replaces the default 8 in the number position checked below.
  g.e->SetGutter({2, 4, TokenChrome, true});
  g.repaint();
  const auto fill = g.quads(g.th().Chrome);
  ASSERT_FALSE(fill.empty());
  EXPECT_EQ(fill[0].W, g.e->gutterW);
  const auto rule = g.quads(g.th().Border);
  ASSERT_EQ(rule.size(), 1u);
  EXPECT_EQ(rule[0].X, g.e->gutterW - 1);
  const uitest::DrawnText* two = g.d.FindText("2");
  ASSERT_NE(two, nullptr);
  // The digit is one cell of 10 wide, so x + 10 is its right edge.
  EXPECT_EQ(two->x + 10, g.e->gutterW - 16 - 4);
  EXPECT_EQ(two->top, g.e->lineH);
}

TEST(EditorPaint, TokenColoursByByte) {
  Fixture f("func x() {}\nvar");
  // Offsets count from the start of the document: the break is byte 11, so "var" is 12 to 15.
  // Bytes 4 and 6 to 11 belong to no token and must come out plain.
  f.e->tokens = {{0, 4, highlight::ClassKeyword}, {5, 6, highlight::ClassFunction},
                 {12, 15, highlight::ClassKeyword}};
  f.repaint();
  const render::Color kw = f.th().SyntaxColor(highlight::ClassKeyword);
  const render::Color fn = f.th().SyntaxColor(highlight::ClassFunction);
  const render::Color plain = f.th().SyntaxColor(highlight::ClassNone);
  std::vector<const uitest::DrawnText*> lines;
  for (const auto& t : f.d.Texts()) {
    if (!t.glyphs.empty()) lines.push_back(&t);
  }
  ASSERT_EQ(lines.size(), 2u);
  const auto& g = lines[0]->glyphs;
  ASSERT_EQ(g.size(), 11u);
  for (int i = 0; i < 4; i++) EXPECT_EQ(g[i].colour, kw) << i;
  EXPECT_EQ(g[4].colour, plain);  // the space between tokens
  EXPECT_EQ(g[5].colour, fn);
  for (int i = 6; i < 11; i++) EXPECT_EQ(g[i].colour, plain) << i;
  // The second row starts at byte 12, so this fails if colours are looked up by offset within the
  // row.
  for (const auto& gl : lines[1]->glyphs) EXPECT_EQ(gl.colour, kw);
}

}  // namespace
}  // namespace zelk::ui
