/*
 * Checks folding from the pure range search up to mouse clicks on a driven editor. Range cases
 * build a bare editor for each text and ask for one line's block. The other tests share a fixture
 * that owns the editor and a driver; they fold, then compare the fold list, row map and caret,
 * often in sequence, so a later expectation depends on the folds left by earlier steps. Animation
 * checks move the driver's clock forward instead of waiting.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "zelk/input/key.hpp"
#include "zelk/ui/core/spec.hpp"
#include "zelk/ui/editor/editor.hpp"
#include "zelk/ui/editor/editor_testing.hpp"
#include "zelk/uitest/driver.hpp"

namespace zelk::ui {
namespace {

using input::Key;
using Ranges = std::vector<std::pair<int64_t, int64_t>>;

// C-like comments unless the test sets others.
struct Fo : EditorFixture {
  explicit Fo(std::string_view text) : EditorFixture(text) {
    e->SetLineComment("//", "/*", "*/");
  }
};

std::string repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; i++) out += s;
  return out;
}

TEST(FoldRanges, Blocks) {
  struct Case {
    const char* name;
    std::string text;
    highlight::Comment syn;
    int64_t line;
    bool ok;
    int64_t end;
    std::string tail;
  };
  const highlight::Comment c{"//", "/*", "*/"};
  // The expected end is the last hidden line. An empty tail means the closer line stays visible or
  // the block has no closer at all.
  const std::vector<Case> cases = {
      {"closer line is the tail", "{\n  x\n}", c, 0, true, 2, "}"},
      {"closer opening again stays visible", "f() {\n  a\n} else {\n  b\n}", c, 0, true, 1, ""},
      {"long closer line stays visible", "f() {\n  a\n}   // a comment long enough to show\n", c,
       0, true, 1, ""},
      {"lone closer after the header", "f() {\n}", c, 0, true, 1, "}"},
      {"reopening closer right after the header", "f() {\n} else {\n  b\n}", c, 0, false, 0,
       ""},
      {"brackets in strings are ignored", "a(\"{\")\n  b\n}", c, 0, true, 1, ""},
      {"brackets in comments are ignored", "a() // {\n  b\n}", c, 0, true, 1, ""},
      {"an unclosed apostrophe hides nothing", "it's {\n  x\n}", c, 0, true, 2, "}"},
      {"block comment", "/* start\n a\n b\n c */\nx", c, 0, true, 3, "*/"},
      {"markup folds by indentation only", "f() {\n  x\n}", {"", "<!--", "-->"}, 0, true, 1,
       ""},
      {"indentation skips trailing blank lines", "def f():\n    a\n\n    b\n\nc", c, 0, true, 3,
       ""},
      {"tabs count to the next stop", "a\n\tb\n    c\nd", c, 0, true, 2, ""},
      {"blank line", "  \n    x", c, 0, false, 0, ""},
      {"no deeper lines", "a\nb", c, 0, false, 0, ""},
      {"outside the text", "a", c, 5, false, 0, ""},
      {"nested: the last unclosed opener", "a({\n  x\n})", c, 0, true, 2, "})"},
  };
  for (const Case& k : cases) {
    auto e = NewEditor(k.text, highlight::NewNoop());
    e->SetLineComment(k.syn.Line, k.syn.Open, k.syn.Close);
    const foldRange r = e->foldRangeAt(k.line);
    EXPECT_EQ(r.ok, k.ok) << k.name;
    // End and tail have no meaning without a range, so they are compared only when one is both
    // expected and found.
    if (!k.ok || !r.ok) continue;
    EXPECT_EQ(r.end, k.end) << k.name;
    EXPECT_EQ(r.tail, k.tail) << k.name;
  }
}

TEST(Fold, StateAndRowMap) {
  Fo f("a {\n  b\n  c\n}\nd");
  EXPECT_TRUE(f.e->Fold(0));
  EXPECT_FALSE(f.e->Fold(0));
  EXPECT_EQ(f.e->Folds(), (Ranges{{0, 3}}));
  EXPECT_TRUE(f.e->Folded(0));
  EXPECT_EQ(f.e->lineRowCount(), 2);
  EXPECT_EQ(f.e->rowLine(1), 4);
  EXPECT_EQ(f.e->lineRow(2), 0);
  EXPECT_EQ(f.e->lineRow(4), 1);
  EXPECT_TRUE(f.e->lineHidden(3));
  EXPECT_FALSE(f.e->lineHidden(4));
  // The range of a line can still be asked for while it is folded.
  EXPECT_EQ(f.e->FoldRange(0), (std::pair<int64_t, bool>{3, true}));
  f.d.Frame();
  EXPECT_FLOAT_EQ(f.e->ContentHeight - f.e->pastEndH, 2 * f.e->lineH);

  EXPECT_TRUE(f.e->Unfold(0));
  EXPECT_FALSE(f.e->Unfold(0));
  EXPECT_EQ(f.e->lineRowCount(), 5);
  EXPECT_TRUE(f.e->ToggleFold(0));
  EXPECT_TRUE(f.e->ToggleFold(0));
  EXPECT_TRUE(f.e->Folds().empty());
  EXPECT_FALSE(f.e->Fold(4));  // no block
}

TEST(Fold, CaretsEditsAndReveal) {
  Fo f("a {\n  b\n}\nd\ne {\n  f\n}");
  f.e->SetSelection(6, 6);  // inside the block
  ASSERT_TRUE(f.e->Fold(0));
  EXPECT_EQ(f.e->Caret(), 3);  // moved to the header's end

  // Down past the folded header skips the hidden lines.
  f.d.Key(Key::Down);
  EXPECT_EQ(f.e->LineCol(f.e->Caret()).first, 3);
  f.d.Key(Key::Up);
  EXPECT_EQ(f.e->LineCol(f.e->Caret()).first, 0);

  // Typing on the header keeps the fold; an edit above moves a fold; Enter on a header drops it.
  f.e->SetSelection(1, 1);
  f.d.Type("x");
  EXPECT_EQ(f.e->Folds(), (Ranges{{0, 2}}));
  ASSERT_TRUE(f.e->Fold(4));
  f.e->SetSelection(f.e->pt.LineStart(3), f.e->pt.LineStart(3));
  f.d.Key(Key::Enter);
  EXPECT_EQ(f.e->Folds(), (Ranges{{0, 2}, {5, 7}}));
  f.e->SetSelection(2, 2);
  f.d.Key(Key::Enter);
  EXPECT_EQ(f.e->Folds(), (Ranges{{6, 8}}));
  f.e->Undo();
  // Undo takes the added line out again, so the lower fold moves back from {6,8}. The fold dropped
  // by the Enter does not return.
  EXPECT_EQ(f.e->Folds(), (Ranges{{5, 7}}));

  // A selection inside a fold (a search match) opens it.
  Fo g("a {\n  needle\n}\nz");
  ASSERT_TRUE(g.e->Fold(0));
  g.e->SetSelection(6, 12);
  EXPECT_TRUE(g.e->Folds().empty());
  EXPECT_EQ(g.e->SelectedText(), "needle");

  // So does an extra cursor's: every occurrence selected is in view before anything is typed.
  Fo h("x {\n  x\n}\ny {\n  z\n}\nx");
  ASSERT_TRUE(h.e->Fold(0));
  ASSERT_TRUE(h.e->Fold(3));
  h.e->SetSelection(0, 1);
  h.e->SelectAllOccurrences();
  EXPECT_EQ(h.e->Folds(), (Ranges{{3, 5}}));
  EXPECT_EQ(h.e->Selections().size(), 3u);
  for (const auto& [lo, hi] : h.e->Selections()) EXPECT_FALSE(h.e->lineHidden(h.e->lineOf(lo)));
  h.d.Type("w");
  EXPECT_EQ(h.text(), "w {\n  w\n}\ny {\n  z\n}\nw");
  EXPECT_EQ(h.e->Folds(), (Ranges{{3, 5}}));
}

TEST(Fold, AllAndAnimation) {
  Fo f("a {\n  b {\n    c\n  }\n}\nd");
  f.e->FoldAll();
  EXPECT_EQ(f.e->Folds(), (Ranges{{0, 4}, {1, 3}}));
  EXPECT_FALSE(f.e->fold.anim.on);
  EXPECT_EQ(f.e->lineRowCount(), 2);
  f.e->UnfoldAll();
  EXPECT_TRUE(f.e->Folds().empty());
  EXPECT_EQ(f.e->lineRowCount(), 6);

  Fo plain("a\nb\nc");
  plain.e->FoldAll();
  EXPECT_TRUE(plain.e->Folds().empty());
  // With nothing hidden no row table is built at all.
  EXPECT_TRUE(plain.e->fold.rows.empty());

  // A fold animates with the frame clock and ends after the theme's normal duration.
  ASSERT_TRUE(f.e->Fold(0));
  EXPECT_TRUE(f.e->fold.anim.on);
  EXPECT_TRUE(f.e->foldAnimating());
  // Rows below the header start displaced downward, while the header in row 0 stays still.
  EXPECT_GT(f.e->foldDY(1), 0);
  EXPECT_EQ(f.e->foldDY(0), 0);
  EXPECT_TRUE(f.e->AnimationWait().second);
  f.d.Advance(std::chrono::seconds(2));
  f.d.Frame();
  EXPECT_FALSE(f.e->foldAnimating());
  EXPECT_EQ(f.e->foldDY(1), 0);
  ASSERT_TRUE(f.e->Unfold(0));
  EXPECT_TRUE(f.e->foldAnimating());
  // Opening reveals 4 rows below row 0, so row 5 is the first one that slides, starting above its
  // final place.
  EXPECT_LT(f.e->foldDY(5), 0);

  // 401 rows fold at once.
  Fo big("a {\n" + repeat("  x\n", 400) + "}\n");
  // The block hides 400 body lines and the closer line, one row over the animation limit, so the
  // fold is made without motion.
  ASSERT_TRUE(big.e->Fold(0));
  EXPECT_EQ(big.e->Folds(), (Ranges{{0, 401}}));
  EXPECT_FALSE(big.e->fold.anim.on);

  // And nothing animates under reduced motion.
  SetReducedMotionProbe([] { return true; });
  Fo calm("a {\n  b\n}");
  EXPECT_TRUE(calm.e->Fold(0));
  EXPECT_FALSE(calm.e->fold.anim.on);
  // Clears the probe so the reduced-motion setting does not carry over into later tests.
  SetReducedMotionProbe(nullptr);
}

TEST(Fold, ActionsAndMouse) {
  Fo f("a {\n  b {\n    c\n  }\n}");
  f.e->SetSelection(12, 12);  // line 2, inside both blocks; line 2 itself has no block
  ASSERT_TRUE(f.e->Run("editor.fold"));
  EXPECT_EQ(f.e->Folds(), (Ranges{{1, 3}}));
  ASSERT_TRUE(f.e->Run("editor.unfold"));
  EXPECT_TRUE(f.e->Folds().empty());
  ASSERT_TRUE(f.e->Run("editor.foldAll"));
  EXPECT_EQ(f.e->Folds().size(), 2u);
  ASSERT_TRUE(f.e->Run("editor.unfoldAll"));
  EXPECT_TRUE(f.e->Folds().empty());

  // A press in the fold column toggles; a press on the pill unfolds.
  const float colX = f.e->viewport->Frame.X + f.e->gutterW - 8;
  f.d.Click(colX, 0.5f * f.e->lineH);
  EXPECT_EQ(f.e->Folds(), (Ranges{{0, 4}}));
  // Pill rectangles are recorded while painting, so a repaint is needed before one can be read.
  f.d.Repaint();
  ASSERT_EQ(f.e->fold.pills.size(), 1u);
  const render::Rect p = f.e->fold.pills[0].r;
  f.d.Advance(std::chrono::seconds(1));
  f.d.Click(p.X + p.W / 2, p.Y + p.H / 2);
  EXPECT_TRUE(f.e->Folds().empty());
  EXPECT_EQ(f.e->Caret(), 3);  // left the hidden line for the header's end; the text saw no press
}

}  // namespace
}  // namespace zelk::ui
