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

// A range highlighter that records what it is told and never colours anything.
struct RecordingHighlighter : highlight::RangeHighlighter {
  void Close() override { closes++; }
  std::optional<highlight::Tokens> Poll() override {
    auto r = std::move(next);
    next.reset();
    return r;
  }
  void Update(std::string_view) override { updates++; }
  void UpdateEdit(std::string_view, const highlight::Edit& e) override { edits.push_back(e); }
  void SetRange(int64_t lo, int64_t hi) override { ranges.emplace_back(lo, hi); }

  std::vector<std::pair<int64_t, int64_t>> ranges;
  std::vector<highlight::Edit> edits;
  std::optional<highlight::Tokens> next;
  int updates = 0;
  int closes = 0;
};

std::string lines(int n, std::string_view each = "line") {
  std::string s;
  for (int i = 0; i < n; i++) {
    if (i > 0) s += '\n';
    s += each;
  }
  return s;
}

// An editor filling a driver's window; the fake engine makes a cell 10 wide and a row 16 high.
struct Fixture {
  explicit Fixture(EditorPtr editor, float w = 800, float h = 600)
      : e(std::move(editor)), d([this](Ctx&) -> ViewPtr { return e; }, w, h) {
    d.Frame();
  }
  // Types text at the caret as one typing edit, at the driver's current time.
  void type(std::string_view s) {
    d.Frame();
    e->replaceSelection(s, editorMerge::Typing);
  }
  EditorPtr e;
  uitest::Driver d;
};

EditorPtr plain(std::string_view text, std::vector<EditorOption> opts = {}) {
  return NewEditor(text, highlight::NewNoop(), std::move(opts));
}

TEST(EditorCoreState, EmptyDocumentAndNoOpSetters) {
  Fixture f(plain(""));
  Editor& e = *f.e;
  EXPECT_EQ(e.pt.LineCount(), 1);
  EXPECT_EQ(e.Caret(), 0);
  EXPECT_FALSE(e.HasSelection());
  EXPECT_FALSE(e.Modified());
  EXPECT_EQ(e.cellW, uitest::FakeText::kAdvance);
  EXPECT_EQ(e.lineH, uitest::FakeText::kLineHeight);

  e.SetText("abc");
  const uint64_t rev = e.Revision();
  e.SetText("abc");
  EXPECT_EQ(e.Revision(), rev);
  e.ApplyText("abc");
  EXPECT_EQ(e.Revision(), rev);

  Fixture ro(plain("keep", {WithReadOnly()}));
  ro.e->SetText("other");
  ro.e->ApplyText("kept");
  ro.e->Replace(0, 4, "x");
  ro.e->applyEdit(0, 1, "y", editorMerge::Typing);
  EXPECT_EQ(ro.e->Bytes(), "keep");
  EXPECT_EQ(ro.e->Revision(), 0u);
  EXPECT_FALSE(ro.e->CanUndo());
}

TEST(EditorCoreState, SetTextKeepsTheCaretOnACharacterStart) {
  Fixture f(plain("0123456789"));
  f.e->SetSelection(9, 9);
  f.e->SetText("abc");
  EXPECT_EQ(f.e->Caret(), 3);
  f.e->SetSelection(2, 2);
  f.e->SetText("a\xC3\xA9z");  // the old caret falls inside é
  EXPECT_EQ(f.e->Caret(), 1);
  // Offsets from outside are clamped and snapped.
  f.e->SetSelection(-5, 2);
  EXPECT_EQ(f.e->Selection(), (std::pair<int64_t, int64_t>{0, 1}));
  f.e->SetSelection(99, 99);
  EXPECT_EQ(f.e->Caret(), 4);
  EXPECT_FALSE(f.e->HasSelection());
}

TEST(EditorCoreState, GutterWidth) {
  const float fold = 16;
  struct Case {
    int lineCount;
    std::optional<GutterSpec> spec;
    std::vector<EditorOption> opts;
    float want;  // in cells plus points
  };
  const float c = uitest::FakeText::kAdvance;
  const Case cases[] = {
      {99, GutterSpec{2, 4}, {}, 2 * c + 8 + fold},
      {100, GutterSpec{2, 4}, {}, 3 * c + 8 + fold},
      {5, GutterSpec{4, 1}, {}, 4 * c + 2 + fold},
      {5, std::nullopt, {}, 52 + fold},
      {5, GutterSpec{2, 4}, {WithoutGutter()}, 0},
  };
  for (const Case& k : cases) {
    Fixture f(plain(lines(k.lineCount), k.opts));
    if (k.spec) f.e->SetGutter(*k.spec);
    EXPECT_EQ(f.e->gutterW, k.want) << k.lineCount;
  }
  // The line-number default reaches live editors on the next frame.
  Fixture f(plain("x"));
  DefaultLineNumbers = false;
  f.d.Frame();
  EXPECT_EQ(f.e->gutterW, 0);
  DefaultLineNumbers = true;
  f.d.Frame();
  EXPECT_EQ(f.e->gutterW, 52 + fold);
}

TEST(EditorCoreUndo, TypingRunsMergeByWordAndTime) {
  Fixture f(plain(""));
  Editor& e = *f.e;
  f.type("a");
  f.d.Advance(milliseconds(300));
  f.type("b");
  f.d.Advance(milliseconds(300));
  f.type("c");
  ASSERT_EQ(e.undo.size(), 1u);
  EXPECT_EQ(e.undo[0].inserted, "abc");
  e.Undo();
  EXPECT_EQ(e.Bytes(), "");
  EXPECT_EQ(e.Caret(), 0);
  e.Redo();
  EXPECT_EQ(e.Bytes(), "abc");
  EXPECT_EQ(e.Caret(), 3);

  Fixture w(plain(""));
  for (char ch : std::string("foo bar")) w.type(std::string(1, ch));
  ASSERT_EQ(w.e->undo.size(), 2u);
  EXPECT_EQ(w.e->undo[0].inserted, "foo ");
  EXPECT_EQ(w.e->undo[1].inserted, "bar");

  // A pause of exactly one second still merges; a longer one does not.
  Fixture p(plain(""));
  p.type("a");
  p.d.Advance(milliseconds(1000));
  p.type("b");
  EXPECT_EQ(p.e->undo.size(), 1u);
  p.d.Advance(milliseconds(1001));
  p.type("c");
  EXPECT_EQ(p.e->undo.size(), 2u);

  // A line break never merges; neither do different kinds.
  Fixture n(plain(""));
  n.type("a");
  n.type("\n");
  n.type("b");
  EXPECT_EQ(n.e->undo.size(), 3u);
}

TEST(EditorCoreUndo, BackspaceAndDeleteRuns) {
  Fixture f(plain("abc"));
  Editor& e = *f.e;
  e.SetSelection(3, 3);
  for (int i = 0; i < 3; i++) {
    f.d.Frame();
    e.applyEdit(e.Caret() - 1, 1, "", editorMerge::Backspace);
  }
  ASSERT_EQ(e.undo.size(), 1u);
  EXPECT_EQ(e.undo[0].pos, 0);
  EXPECT_EQ(e.undo[0].deleted, "abc");
  e.Undo();
  EXPECT_EQ(e.Bytes(), "abc");

  Fixture g(plain("abc"));
  for (int i = 0; i < 3; i++) g.e->applyEdit(0, 1, "", editorMerge::Delete);
  ASSERT_EQ(g.e->undo.size(), 1u);
  EXPECT_EQ(g.e->undo[0].deleted, "abc");
}

TEST(EditorCoreUndo, TrimmingKeepsTheNewestRecord) {
  Fixture f(plain(""));
  Editor& e = *f.e;
  e.undoMaxSteps = 3;
  for (int i = 0; i < 4; i++) e.applyEdit(e.Caret(), 0, "x", editorMerge::None);
  ASSERT_EQ(e.undo.size(), 3u);
  EXPECT_EQ(e.undoBytes, 3);

  Fixture b(plain(""));
  b.e->undoMaxBytes = 10;
  b.e->applyEdit(0, 0, "abc", editorMerge::None);
  b.e->applyEdit(3, 0, std::string(50, 'p'), editorMerge::None);
  ASSERT_EQ(b.e->undo.size(), 1u);
  EXPECT_EQ(b.e->undo[0].inserted.size(), 50u);
  EXPECT_EQ(b.e->undoBytes, 50);
  // Saved with an empty history, then the first change dropped: undoing what is left does not
  // bring back the saved text, so the editor stays modified.
  b.e->Undo();
  EXPECT_EQ(b.e->Bytes(), "abc");
  EXPECT_TRUE(b.e->Modified());
}

TEST(EditorCoreUndo, SavedStateAndRedo) {
  Fixture f(plain(""));
  Editor& e = *f.e;
  f.type("a");
  e.MarkSaved();
  EXPECT_FALSE(e.Modified());
  // Typed at once after the save: still a step of its own, so undo reaches the saved text.
  f.type("b");
  EXPECT_TRUE(e.Modified());
  EXPECT_EQ(e.undo.size(), 2u);
  e.Undo();
  EXPECT_EQ(e.Bytes(), "a");
  EXPECT_FALSE(e.Modified());
  e.Redo();
  EXPECT_TRUE(e.Modified());
  e.Undo();
  // Any edit empties the redo history.
  f.type("z");
  EXPECT_FALSE(e.CanRedo());
  e.Undo();
  e.Undo();
  EXPECT_EQ(e.Bytes(), "");
  EXPECT_TRUE(e.Modified());
}

TEST(EditorCoreUndo, GroupsRestoreCursors) {
  Fixture f(plain("aa bb aa"));
  Editor& e = *f.e;
  e.SetSelection(0, 2);
  const uint64_t rev = e.Revision();
  e.UndoGroup([&] {
    e.applyEdit(6, 2, "cc", editorMerge::Typing);
    e.UndoGroup([&] { e.applyEdit(0, 2, "cc", editorMerge::Typing); });
  });
  EXPECT_EQ(e.Bytes(), "cc bb cc");
  ASSERT_EQ(e.undo.size(), 2u);
  EXPECT_TRUE(e.undo[0].selBefore.has_value());
  EXPECT_FALSE(e.undo[1].selBefore.has_value());  // the nested group stamped nothing
  EXPECT_TRUE(e.undo[1].selAfter.has_value());
  e.Undo();
  EXPECT_EQ(e.Bytes(), "aa bb aa");
  EXPECT_EQ(e.Selection(), (std::pair<int64_t, int64_t>{0, 2}));
  e.Redo();
  EXPECT_EQ(e.Bytes(), "cc bb cc");
  EXPECT_EQ(e.Revision(), rev + 6);  // two edits, two undone, two redone
  // A group without edits stamps nothing.
  e.UndoGroup([] {});
  EXPECT_EQ(e.undo.size(), 2u);
}

TEST(EditorCoreUndo, EditsReachTheHighlighterWithPoints) {
  auto h = std::make_unique<RecordingHighlighter>();
  RecordingHighlighter* rec = h.get();
  Fixture f(NewEditor("ab\ncd", std::move(h)));
  f.e->Replace(4, 5, "X\nY");
  ASSERT_EQ(rec->edits.size(), 1u);
  const highlight::Edit& ed = rec->edits[0];
  EXPECT_EQ(ed.StartByte, 4);
  EXPECT_EQ(ed.OldEndByte, 5);
  EXPECT_EQ(ed.NewEndByte, 7);
  EXPECT_EQ(ed.Start, (highlight::Pt{1, 1}));
  EXPECT_EQ(ed.OldEnd, (highlight::Pt{1, 2}));
  EXPECT_EQ(ed.NewEnd, (highlight::Pt{2, 1}));
  // Out-of-range offsets are clamped.
  f.e->Replace(-4, 999, "");
  EXPECT_EQ(f.e->Bytes(), "");
}

TEST(EditorCoreWrap, RowsAtTenCells) {
  Fixture f(plain(""));
  Editor& e = *f.e;
  using R = std::vector<wrapRow>;
  e.WrapWords = true;
  EXPECT_EQ(e.wrapLineRows("hello world abcd", 10), (R{{0, 6, 0}, {6, 16, 0}}));
  EXPECT_EQ(e.wrapLineRows(std::string(12, ' ') + "text", 10), (R{{0, 12, 0}, {12, 16, 0}}));
  EXPECT_EQ(e.wrapLineRows("", 10), (R{{0, 0, 0}}));
  // A tab that does not fit moves on; one wider than the row gets a row of its own.
  EXPECT_EQ(e.wrapLineRows("abcdefgh\tx", 10), (R{{0, 8, 0}, {8, 10, 0}}));
  EXPECT_EQ(e.wrapLineRows("\tab", 2), (R{{0, 1, 0}, {1, 3, 0}}));
  // A character straddling the limit moves whole; one wider than a row is taken whole.
  EXPECT_EQ(e.wrapLineRows("abcdefghi\xC3\xA9", 10), (R{{0, 9, 0}, {9, 11, 0}}));
  EXPECT_EQ(e.wrapLineRows("\xE2\x82\xAC\xE2\x82\xAC", 2), (R{{0, 3, 0}, {3, 6, 0}}));
  e.WrapWords = false;
  EXPECT_EQ(e.wrapLineRows(std::string(25, 'x'), 10), (R{{0, 10, 0}, {10, 20, 0}, {20, 25, 0}}));
  // Continuation indents, never more than half the row.
  e.WrapWords = false;
  e.WrapIndent = WrapIndentSame;
  EXPECT_EQ(e.wrapLineRows("    abcdefghij", 10), (R{{0, 10, 0}, {10, 14, 4}}));
  e.WrapIndent = WrapIndentDeeper;
  EXPECT_EQ(e.wrapLineRows("    abcdefghijklmnop", 20), (R{{0, 20, 0}}));
  EXPECT_EQ(e.wrapLineRows("    abcdefghijklmnopqrstuvw", 20),
            (R{{0, 20, 0}, {20, 27, 8}}));
  EXPECT_EQ(e.wrapLineRows("        abcdefghij", 10), (R{{0, 10, 0}, {10, 15, 5}, {15, 18, 5}}));
}

TEST(EditorCoreWrap, RowQueriesFollowTheViewport) {
  // Text area 10 cells: 52 + 16 gutter, 8 pad, 14 bar room.
  const float w = 52 + 16 + 8 + 10 * uitest::FakeText::kAdvance;
  Fixture f(plain("hello world abcd\nxy", {WithSoftWrap(true)}), w, 400);
  Editor& e = *f.e;
  f.d.Frame();
  EXPECT_EQ(e.wrapCols, 10);
  EXPECT_EQ(e.VisualRowCount(), 3);
  EXPECT_EQ(e.rowOfByte(5), 0);
  EXPECT_EQ(e.rowOfByte(6), 1);  // a wrap point belongs to the row that starts there
  EXPECT_EQ(e.rowOfByte(17), 2);
  EXPECT_EQ(e.rowStartByte(1), 6);
  EXPECT_EQ(e.xInRow(8), 2 * e.cellW);
  const auto r = e.wrapRowAbs(2);
  EXPECT_EQ(r.line, 1);
  EXPECT_EQ(r.start, 17);
  EXPECT_EQ(r.end, 19);
  // An edit inside one line rewraps just that line.
  e.Replace(0, 0, "hello ");
  f.d.Frame();
  EXPECT_EQ(e.VisualRowCount(), 4);
  // A viewport narrower than 8 cells wraps at 80.
  f.d.Resize(52 + 16 + 8 + 7 * uitest::FakeText::kAdvance, 400);
  f.d.Frame();
  EXPECT_EQ(e.wrapCols, 80);
  // Turning wrap off resets the horizontal scroll.
  e.ScrollX = 30;
  e.SetSoftWrap(false);
  EXPECT_EQ(e.ScrollX, 0);
  EXPECT_TRUE(e.rowPrefix.empty());
}

TEST(EditorCoreWrap, CellHitTestAndLongLineWindow) {
  Fixture f(plain(""));
  Editor& e = *f.e;
  const float c = e.cellW;
  EXPECT_EQ(e.monoByteForX("abcdef", 0), 0);
  EXPECT_EQ(e.monoByteForX("abcdef", 1.4f * c), 1);
  EXPECT_EQ(e.monoByteForX("abcdef", 1.6f * c), 2);
  EXPECT_EQ(e.monoByteForX("abcdef", 99 * c), 6);
  EXPECT_EQ(e.monoByteForX("\tx", 1 * c), 0);  // in the tab's first half
  EXPECT_EQ(e.monoByteForX("\tx", 3 * c), 1);
  EXPECT_EQ(e.monoByteForX("a\xC3\xA9z", 2 * c), 1);  // never inside a character
  const std::string big(20000, 'x');
  auto [lo, hi] = e.visibleWindow(big);
  EXPECT_EQ(lo, 0);
  EXPECT_EQ(hi, static_cast<int64_t>(e.textClientW() / c) + 128);
  e.ScrollX = 1000 * c;
  std::tie(lo, hi) = e.visibleWindow(big);
  EXPECT_EQ(lo, 1000 - 64);
}

TEST(EditorCoreScroll, BarsAndClamping) {
  const float W = 400;
  const float H = 160;  // ten rows
  // Fits across, too tall: the vertical bar only.
  Fixture f(plain(lines(30, "short")), W, H);
  auto n = f.e->scrollMetrics();
  EXPECT_TRUE(n.needV);
  EXPECT_FALSE(n.needH);
  EXPECT_EQ(n.viewW, W - 14);
  EXPECT_EQ(f.e->ContentHeight, 30 * f.e->lineH);
  // The vertical bar's room makes a line just too wide: both bars.
  const float textW = W - f.e->gutterW - f.e->textPad;
  const std::string edge(static_cast<size_t>(textW / f.e->cellW), 'x');
  Fixture g(plain(edge + "\n" + lines(30, "s")), W, H);
  n = g.e->scrollMetrics();
  EXPECT_TRUE(n.needV);
  EXPECT_TRUE(n.needH);
  EXPECT_EQ(n.viewH, H - 14);
  // Short content: no bars.
  Fixture s(plain("a"), W, H);
  n = s.e->scrollMetrics();
  EXPECT_FALSE(n.needV || n.needH);
  // Overlay bars take no room.
  f.e->SetScrollbars(theme::kScrollbarsOverlay);
  EXPECT_EQ(f.e->scrollMetrics().viewW, W);
  // Offsets stay inside the content.
  f.e->ScrollPx = 1e6f;
  f.e->ScrollX = -5;
  f.d.Frame();
  EXPECT_EQ(f.e->ScrollPx, f.e->ContentHeight - H);
  EXPECT_EQ(f.e->ScrollX, 0);
}

TEST(EditorCoreScroll, WheelAndBarPlacement) {
  Fixture f(plain(lines(100)), 400, 160);
  Editor& e = *f.e;
  f.d.Move(200, 50);
  f.d.Wheel(-2);
  EXPECT_EQ(e.ScrollPx, 2 * 42);
  f.d.Wheel(10);
  EXPECT_EQ(e.ScrollPx, 0);
  // Only the vertical bar is needed: along the right edge, the full height.
  const render::Rect vb = e.vbar->Box()->Frame;
  EXPECT_EQ(vb.X, 400 - 14);
  EXPECT_EQ(vb.W, 14);
  EXPECT_EQ(vb.H, 160);
  // A press on the bar is the bar's: the caret stays.
  e.SetSelection(5, 5);
  f.d.Click(400 - 7, 80);
  EXPECT_EQ(e.Caret(), 5);
  // Both bars: each leaves the corner to the other.
  Fixture g(plain(std::string(100, 'x') + "\n" + lines(100)), 400, 160);
  EXPECT_EQ(g.e->vbar->Box()->Frame.H, 160 - 14);
  EXPECT_EQ(g.e->hbar->Box()->Frame.W, 400 - 14);
  EXPECT_EQ(g.e->hbar->Box()->Frame.Y, 160 - 14);
}

TEST(EditorCoreScroll, SoftWrapNeedsNoHorizontalBar) {
  Fixture f(plain(std::string(500, 'w') + "\nshort", {WithSoftWrap(true)}), 400, 160);
  f.d.Frame();
  const auto n = f.e->scrollMetrics();
  EXPECT_FALSE(n.needH) << f.e->ContentWidth << " " << n.viewW << " " << f.e->wrapCols;
  EXPECT_LE(f.e->ContentWidth, n.viewW);
  EXPECT_FALSE(f.e->hbar->scrollable());
}

TEST(EditorCoreScroll, CaretRevealAndCentre) {
  Fixture f(plain(lines(100)), 400, 20 * 16);
  Editor& e = *f.e;
  e.SetSelection(e.pt.LineStart(50), e.pt.LineStart(50));
  f.d.Frame();
  EXPECT_EQ(e.ScrollPx, 51 * e.lineH - 20 * e.lineH);
  e.CenterCaret();
  EXPECT_EQ(e.ScrollPx, 50 * e.lineH + e.lineH / 2 - 10 * e.lineH);
  e.SetSelection(0, 0);
  EXPECT_EQ(e.ScrollPx, 0);
  // Horizontal reveal without wrap.
  Fixture h(plain(std::string(200, 'x')), 400, 200);
  h.e->SetSelection(150, 150);
  EXPECT_EQ(h.e->ScrollX, 150 * h.e->cellW + 2 - h.e->textClientW());
}

TEST(EditorCoreScroll, WrapIndentChangeKeepsTheCaretRowOnScreen) {
  std::string text;
  for (int i = 0; i < 40; i++) text += "        " + std::string(30, 'a' + i % 26) + "\n";
  const float w = 52 + 16 + 8 + 20 * uitest::FakeText::kAdvance + 14;
  Fixture f(plain(text, {WithSoftWrap(true)}), w, 10 * 16);
  Editor& e = *f.e;
  f.d.Frame();
  const int64_t off = e.pt.LineStart(20) + 30;
  e.SetSelection(off, off);
  f.d.Frame();
  const float before = static_cast<float>(e.rowOfByte(off)) * e.lineH - e.ScrollPx;
  const int64_t rowsBefore = e.VisualRowCount();
  e.SetWrapIndent(WrapIndentDeeper);
  f.d.Frame();
  EXPECT_NE(e.VisualRowCount(), rowsBefore);
  EXPECT_EQ(static_cast<float>(e.rowOfByte(off)) * e.lineH - e.ScrollPx, before);
}

TEST(EditorCoreState, ApplyTextKeepsViewCaretAndSelection) {
  std::string text = lines(200, "alpha beta gamma");
  Fixture f(plain(text), 400, 160);
  Editor& e = *f.e;
  const int64_t l100 = e.pt.LineStart(100);
  e.SetSelection(l100 + 11, l100 + 16);  // "gamma" on line 100, caret at its end
  f.d.Frame();
  e.ScrollPx = 1200;
  std::string next = text;
  next.replace(static_cast<size_t>(e.pt.LineStart(150) + 6), 4, "BETAS");
  e.ApplyText(next);
  f.d.Frame();
  EXPECT_EQ(e.Bytes(), next);
  EXPECT_EQ(e.ScrollPx, 1200);
  EXPECT_EQ(e.Selection(), (std::pair<int64_t, int64_t>{l100 + 11, l100 + 16}));
  // A caret inside the changed word ends after the new word.
  const int64_t w = e.pt.LineStart(150) + 6;
  e.SetSelection(w + 2, w + 2);
  std::string third = next;
  third.replace(static_cast<size_t>(w), 5, "b");
  e.ApplyText(third);
  EXPECT_EQ(e.Caret(), w + 1);
  ASSERT_FALSE(e.undo.empty());
  EXPECT_EQ(e.undo.back().deleted, "BETAS");
  EXPECT_EQ(e.undo.back().inserted, "b");
  // Old and new differ inside one character: the whole character is replaced.
  Fixture m(plain("x\xC3\xA9y"));
  m.e->ApplyText("x\xC3\xA8y");
  EXPECT_EQ(m.e->undo.back().pos, 1);
  EXPECT_EQ(m.e->undo.back().deleted, "\xC3\xA9");
  EXPECT_EQ(m.e->undo.back().inserted, "\xC3\xA8");
}

TEST(EditorCoreState, HighlightRangeAndWakeUps) {
  auto h = std::make_unique<RecordingHighlighter>();
  RecordingHighlighter* rec = h.get();
  const std::string text = lines(2000, "abcdefgh");
  Fixture f(NewEditor(text, std::move(h)), 400, 160);
  Editor& e = *f.e;
  ASSERT_FALSE(rec->ranges.empty());
  EXPECT_EQ(rec->ranges[0], (std::pair<int64_t, int64_t>{0, e.pt.LineStart(400) + 8}));
  EXPECT_EQ(rec->ranges.size(), 1u);  // the first frames stay inside it
  e.ScrollPx = 300 * e.lineH;
  f.d.Frame();
  EXPECT_EQ(rec->ranges.size(), 1u);
  e.ScrollPx = 1000 * e.lineH;
  f.d.Frame();
  ASSERT_EQ(rec->ranges.size(), 2u);
  EXPECT_LE(rec->ranges[1].first, e.pt.LineStart(1000));
  EXPECT_GE(rec->ranges[1].second, e.pt.LineStart(1010));

  // A parse is pending after the change of range: a wake within 100 ms.
  auto [d, wanted] = e.AnimationWait();
  EXPECT_TRUE(wanted);
  EXPECT_LE(d, milliseconds(100));
  EXPECT_GE(d, milliseconds(16));
  rec->next = highlight::Tokens{{0, 3, highlight::ClassKeyword}};
  f.d.Frame();
  EXPECT_EQ(e.tokens.size(), 1u);
  std::tie(d, wanted) = e.AnimationWait();
  EXPECT_FALSE(wanted);  // unfocused, nothing pending
  e.Focus();
  std::tie(d, wanted) = e.AnimationWait();
  EXPECT_TRUE(wanted);
  EXPECT_EQ(d, milliseconds(500));
  f.d.Advance(milliseconds(495));
  f.d.Frame();
  std::tie(d, wanted) = e.AnimationWait();
  EXPECT_EQ(d, milliseconds(16));  // raised to the floor
  e.dragging = true;
  std::tie(d, wanted) = e.AnimationWait();
  EXPECT_EQ(d, milliseconds(5));
}

// The find bar's debounced search due in 1 ms still waits a frame, focused or not.
TEST(EditorCoreState, FindWakeKeepsTheFrameFloor) {
  Fixture f(plain("foo"));
  Editor& e = *f.e;
  e.OpenFind(false);
  for (bool focused : {true, false}) {
    SCOPED_TRACE(focused);
    if (focused) {
      e.Focus();
    } else {
      e.Blur();
    }
    e.search.pending = true;
    e.search.due = f.d.Now() + milliseconds(1);
    ASSERT_EQ(e.findWake(), std::make_pair(base::Duration(milliseconds(1)), true));
    EXPECT_EQ(e.AnimationWait(), std::make_pair(base::Duration(milliseconds(16)), true));
  }
  e.dragging = true;
  EXPECT_EQ(e.AnimationWait().first, milliseconds(1));
}

TEST(EditorCoreState, RepathSwapsTheHighlighter) {
  auto h = std::make_unique<RecordingHighlighter>();
  RecordingHighlighter* rec = h.get();
  Fixture f(NewEditor("package main\n", std::move(h)));
  Editor& e = *f.e;
  e.Path = "a.txt";
  e.tokens = {{0, 7, highlight::ClassKeyword}};
  e.Repath("a.txt");
  EXPECT_EQ(dynamic_cast<RecordingHighlighter*>(e.hl.get()), rec);
  EXPECT_EQ(e.tokens.size(), 1u);
  e.Repath("main.go");
  EXPECT_EQ(dynamic_cast<RecordingHighlighter*>(e.hl.get()), nullptr);
  EXPECT_TRUE(e.tokens.empty());
  EXPECT_EQ(e.Path, "main.go");
  EXPECT_FALSE(e.HighlightOversize());
  e.Close();
}

}  // namespace
}  // namespace zelk::ui
