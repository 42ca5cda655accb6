#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "zelk/theme/theme.hpp"
#include "zelk/ui/editor/editor.hpp"
#include "zelk/uitest/driver.hpp"

namespace zelk::ui {
namespace {

using input::Key;
using std::chrono::milliseconds;

// A focused editor filling a driver's window (fake engine: cells 10 wide, rows 16 high).
struct Fixture {
  explicit Fixture(std::string_view text, std::vector<EditorOption> opts = {})
      : e(NewEditor(text, highlight::NewNoop(), std::move(opts))),
        d([this](Ctx&) -> ViewPtr { return e; }, 800, 600) {
    d.Frame();
    d.Focus().Focus(e);
    d.Frame();
  }
  void repaint() {
    d.Ctx().MarkNeedsPaint();
    d.Frame();
  }
  EditorPtr e;
  uitest::Driver d;
};

TEST(InlineSuggestion, StaleNeverComesBack) {
  Fixture f("0123456789abcdef");
  f.e->SetSelection(10, 10);
  f.e->SetInlineSuggestion("xyz");
  EXPECT_EQ(f.e->InlineSuggestion(), "xyz");
  f.d.Key(Key::Right);
  EXPECT_EQ(f.e->InlineSuggestion(), "");
  f.d.Key(Key::Left);
  EXPECT_EQ(f.e->Caret(), 10);
  EXPECT_EQ(f.e->InlineSuggestion(), "");

  Fixture ro("abc", {WithReadOnly()});
  ro.e->SetInlineSuggestion("x");
  EXPECT_EQ(ro.e->InlineSuggestion(), "");
}

TEST(InlineSuggestion, TypingThroughKeepsTheRest) {
  Fixture f("pr");
  f.e->SetSelection(2, 2);
  f.e->SetInlineSuggestion("intln");
  f.d.Type("i");
  EXPECT_EQ(f.e->InlineSuggestion(), "ntln");
  f.d.Type("n");
  EXPECT_EQ(f.e->InlineSuggestion(), "tln");
  f.d.Type("x");
  EXPECT_EQ(f.e->InlineSuggestion(), "");
  EXPECT_EQ(f.e->Bytes(), "prinx");
}

TEST(InlineSuggestion, TabAcceptsEscapeDismissesModifiedKeysPass) {
  Fixture f("pr");
  std::vector<std::string> accepted;
  f.e->OnInlineAccept = [&](std::string_view t) { accepted.emplace_back(t); };
  f.e->SetSelection(2, 2);
  f.e->SetInlineSuggestion("intln");
  f.d.Key(Key::Tab);
  EXPECT_EQ(f.e->Bytes(), "println");
  EXPECT_EQ(f.e->Caret(), 7);
  EXPECT_EQ(accepted, std::vector<std::string>{"intln"});
  f.e->Undo();
  EXPECT_EQ(f.e->Bytes(), "pr");

  // Shift+Tab is not the suggestion's: it goes on to the key map and the built-in keys.
  f.e->SetSelection(2, 2);
  f.e->SetInlineSuggestion("intln");
  EXPECT_FALSE(f.e->inlineKey(Key::Tab, input::kModShift));
  EXPECT_FALSE(f.e->inlineKey(Key::Tab, input::kModCtrl));
  EXPECT_EQ(f.e->InlineSuggestion(), "intln");

  // Escape only dismisses: the selection stays.
  f.e->SetSelection(0, 2);
  f.e->SetSelection(2, 2);
  f.e->SetInlineSuggestion("intln");
  f.d.Key(Key::Escape);
  EXPECT_EQ(f.e->InlineSuggestion(), "");
  EXPECT_EQ(f.e->Bytes(), "pr");
  EXPECT_EQ(accepted.size(), 1u);
  // Without a suggestion Escape goes on (it drops the selection).
  f.e->SetSelection(0, 2);
  f.d.Key(Key::Escape);
  EXPECT_FALSE(f.e->HasSelection());
}

TEST(InlineSuggestion, GhostLinesAndTheRestOfTheRow) {
  Fixture f("abcd\nline two\nline three\n");
  f.e->SetSelection(2, 2);
  f.e->SetInlineSuggestion("X1\nYY2\nZZZ3");
  f.repaint();
  const theme::Theme& th = *theme::Current();
  const float x0 = f.e->gutterW + f.e->textPad;
  const uitest::DrawnText* a = f.d.FindText("X1");
  const uitest::DrawnText* b = f.d.FindText("YY2");
  const uitest::DrawnText* c = f.d.FindText("ZZZ3");
  const uitest::DrawnText* cd = f.d.FindText("cd");
  ASSERT_TRUE(a && b && c && cd);
  EXPECT_EQ(a->x, x0 + 20);
  EXPECT_EQ(a->colour, th.ForegroundSubtle);
  EXPECT_EQ(b->x, x0);
  EXPECT_EQ(c->x, x0);
  EXPECT_EQ(b->top - a->top, f.e->lineH);
  EXPECT_EQ(c->top - a->top, 2 * f.e->lineH);
  // "cd" follows the third ghost line on its row.
  EXPECT_EQ(cd->x, x0 + 40);
  EXPECT_EQ(cd->top, c->top);
  // The two rows under the caret are covered.
  int covered = 0;
  for (const uitest::Shape& s : f.d.Quads()) {
    if (s.colour == th.Background && s.bounds.H == f.e->lineH) covered++;
  }
  EXPECT_EQ(covered, 2);

  // Unfocused: no ghost text, yet the suggestion stays live.
  f.e->Blur();
  f.repaint();
  EXPECT_EQ(f.d.FindText("X1"), nullptr);
  EXPECT_EQ(f.e->InlineSuggestion(), "X1\nYY2\nZZZ3");
}

// Marks on lines 1 and 3 of a five-line text.
struct Marks : Fixture {
  Marks() : Fixture("a\nb\nc\nd\ne\n") {
    e->SetLineMarks({{1, 1}, {3, 2}});
    e->OnLineMark = [this](int64_t l) { fired.push_back(l); };
    repaint();
  }
  float rowMid(int64_t line) const {
    for (const markRow& r : e->markedRows()) {
      if (r.line == line) return r.y + e->lineH / 2;
    }
    return -1;
  }
  std::vector<int64_t> fired;
};

TEST(LineMarks, ClicksTakeOnlyMarks) {
  Marks m;
  const float mx = m.e->markX();
  EXPECT_EQ(mx, m.e->gutterW - 16 - 3 - 1);
  // 5 px left of the column, and a line without a mark: not taken.
  m.d.Click(mx - 5, m.rowMid(1));
  EXPECT_TRUE(m.fired.empty());
  m.d.Click(mx + 1, m.rowMid(2));
  EXPECT_TRUE(m.fired.empty());
  // On a mark: once, and the rest that follows does not fire again.
  m.d.Click(mx + 1, m.rowMid(3));
  EXPECT_EQ(m.fired, std::vector<int64_t>{3});
  m.d.Advance(milliseconds(1000));
  m.d.Frame();
  EXPECT_EQ(m.fired, std::vector<int64_t>{3});
  bool found = false;
  float x = 0, y = 0, w = 0, h = 0;
  std::tie(found, x, y, w, h) = m.e->LineRect(3);
  EXPECT_TRUE(found);
  EXPECT_EQ(h, m.e->lineH);
  EXPECT_FALSE(std::get<0>(m.e->LineRect(99)));
}

TEST(LineMarks, RestFiresOnceAfter350ms) {
  Marks m;
  const float mx = m.e->markX() + 1;
  m.d.Move(mx, m.rowMid(1));
  auto wake = m.e->markWake();
  EXPECT_TRUE(wake.second);
  EXPECT_EQ(wake.first, std::chrono::milliseconds(350));
  m.d.Advance(milliseconds(349));
  m.d.Frame();
  EXPECT_TRUE(m.fired.empty());
  // Another mark restarts the wait.
  m.d.Move(mx, m.rowMid(3));
  m.d.Advance(milliseconds(349));
  m.d.Frame();
  EXPECT_TRUE(m.fired.empty());
  m.d.Advance(milliseconds(1));
  m.d.Frame();
  EXPECT_EQ(m.fired, std::vector<int64_t>{3});
  m.d.Advance(milliseconds(1000));
  m.d.Frame();
  EXPECT_EQ(m.fired, std::vector<int64_t>{3});
  EXPECT_FALSE(m.e->markWake().second);
}

TEST(LineMarks, FoldingOffMovesTheColumn) {
  Marks m;
  const float on = m.e->markX();
  m.e->fold.off = true;
  m.repaint();
  EXPECT_EQ(m.e->markX(), on + 16);
  EXPECT_EQ(m.e->markX(), m.e->gutterW - 4);
  m.d.Click(m.e->markX() + 1, m.rowMid(1));
  EXPECT_EQ(m.fired, std::vector<int64_t>{1});
}

}  // namespace
}  // namespace zelk::ui
