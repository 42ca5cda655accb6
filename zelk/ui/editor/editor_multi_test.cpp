/*
 * Checks editing with several cursors and the line commands by placing cursors in a short text,
 * running one command and comparing the text and the selections. The cases built on Ed send keys,
 * clicks and named actions through a test window, while the others call an Editor directly. A
 * cursor is written as caret then anchor, with -1 for no selection, and the first in a list is the
 * primary. Selections() sorts by position and loses direction, so tests that care about the
 * primary look at caret and selAnchor as well. Most edits are followed by an undo, since one
 * command over many cursors must come back in one step.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "zelk/input/key.hpp"
#include "zelk/ui/editor/editor.hpp"
#include "zelk/ui/editor/editor_testing.hpp"
#include "zelk/uitest/driver.hpp"

namespace zelk::ui {
namespace {

using input::Key;
using input::kModAlt;
using input::kModShift;
using P = std::pair<int64_t, int64_t>;
using Sels = std::vector<P>;

// Adds a shorthand for running an action by name. ASSERT_TRUE needs a function that returns void,
// and on failure it leaves only run, so the test goes on with its next line.
struct Ed : EditorFixture {
  using EditorFixture::EditorFixture;
  void run(std::string_view action) { ASSERT_TRUE(e->Run(action)) << action; }
};

// Feeds setCursors lists that are unsorted, overlapping or out of range, and checks both the
// merged ranges and which cursor ends up as the primary.
TEST(MultiCursor, NormaliseMergesOverlapsOnly) {
  struct Case {
    const char* name;
    std::vector<cursor> in;
    Sels want;
    cursor primary;
  };
  // The text is ten bytes long, so a caret at 99 is clamped to 10. A merged range always has its
  // caret at the end: {2, 6} runs backwards from 6 to 2, and after merging with 5 to 8 the caret
  // is at 8 and the anchor at 2.
  const std::vector<Case> cases = {
      {"touching stay apart", {{5, 2}, {8, 5}}, {{2, 5}, {5, 8}}, {5, 2}},
      {"overlap merges, caret at end", {{6, 2}, {8, 5}}, {{2, 8}}, {8, 2}},
      {"backwards overlap ends at its end", {{2, 6}, {5, 8}}, {{2, 8}}, {8, 2}},
      {"same offset merges into the primary", {{3, -1}, {3, -1}, {7, -1}}, {{3, 3}, {7, 7}},
       {3, -1}},
      {"primary later in the text keeps primacy", {{8, 5}, {6, 2}}, {{2, 8}}, {8, 2}},
      {"empty cursor at a selection's start is absorbed", {{1, -1}, {1, 4}}, {{1, 4}}, {4, 1}},
      {"clamped into the text", {{99, -1}, {2, -1}}, {{2, 2}, {10, 10}}, {10, -1}},
  };
  for (const Case& c : cases) {
    Ed f("0123456789");
    f.e->setCursors(c.in);
    EXPECT_EQ(f.e->Selections(), c.want) << c.name;
    EXPECT_EQ((cursor{f.e->caret, f.e->selAnchor}), c.primary) << c.name;
  }
}

TEST(MultiCursor, BackspaceAtEverySelection) {
  Ed f("ab ab ab");
  f.e->setCursors({{2, 0}, {5, 3}, {8, 6}});
  f.d.Key(Key::Backspace);
  EXPECT_EQ(f.text(), "  ");
  // Each deletion pulls back the carets after it: 6 drops to 4 and then 2, 3 drops to 1, and 0
  // stays, which leaves one caret around each of the two spaces.
  EXPECT_EQ(f.e->Selections(), (Sels{{0, 0}, {1, 1}, {2, 2}}));
  f.run("editor.undo");
  EXPECT_EQ(f.text(), "ab ab ab");
  // Undo has to restore the selections as well as the text, or the next key would act on bare
  // carets.
  EXPECT_EQ(f.e->Selections(), (Sels{{0, 2}, {3, 5}, {6, 8}}));
}

TEST(MultiCursor, TypingAtThreeLinesIsOneUndoStep) {
  Ed f("a\nbb\nccc");
  f.e->setCursors({{1, -1}, {4, -1}, {8, -1}});
  f.d.Type("x");
  EXPECT_EQ(f.text(), "ax\nbbx\ncccx");
  EXPECT_EQ(f.e->Selections(), (Sels{{2, 2}, {6, 6}, {11, 11}}));
  // A second typed character makes a step of its own, so the first undo below removes only the "y"
  // on all three lines.
  f.d.Type("y");
  EXPECT_EQ(f.text(), "axy\nbbxy\ncccxy");
  f.run("editor.undo");
  EXPECT_EQ(f.text(), "ax\nbbx\ncccx");
  f.run("editor.undo");
  EXPECT_EQ(f.text(), "a\nbb\nccc");
  EXPECT_EQ(f.e->Cursors(), 3);
  // These are the carets from before the first edit; redo then gives the ones from after it.
  EXPECT_EQ(f.e->Selections(), (Sels{{1, 1}, {4, 4}, {8, 8}}));
  f.run("editor.redo");
  EXPECT_EQ(f.text(), "ax\nbbx\ncccx");
  EXPECT_EQ(f.e->Selections(), (Sels{{2, 2}, {6, 6}, {11, 11}}));
}

TEST(MultiCursor, KeysAndMotionsAtEveryCursor) {
  Ed f("abc def\nghi jkl");
  f.e->setCursors({{0, -1}, {8, -1}});
  f.d.Key(Key::Right);
  EXPECT_EQ(f.e->Selections(), (Sels{{1, 1}, {9, 9}}));
  f.run("cursor.wordRight");
  EXPECT_EQ(f.e->Selections(), (Sels{{3, 3}, {11, 11}}));
  // From 3 and 11 the carets go back to 0 and 8 while the anchors stay, which selects the first
  // word of each line.
  f.run("cursor.lineStartSelect");
  EXPECT_EQ(f.e->Selections(), (Sels{{0, 3}, {8, 11}}));
  f.run("editor.deleteWordLeft");  // deletes both selections in one step
  EXPECT_EQ(f.text(), " def\n jkl");
  f.run("editor.undo");
  EXPECT_EQ(f.text(), "abc def\nghi jkl");
  // Two cursors reaching one offset merge.
  f.e->setCursors({{1, -1}, {2, -1}});
  // Both carets are in the first word and go to offset 0, where normalising leaves one cursor.
  f.run("cursor.wordLeft");
  EXPECT_EQ(f.e->Cursors(), 1);
  // Escape drops the extra cursors and keeps the primary's selection; the next Escape, with
  // one cursor, is the built-in one that drops the selection.
  f.e->setCursors({{1, 0}, {9, -1}});
  f.d.Key(Key::Escape);
  EXPECT_EQ(f.e->Cursors(), 1);
  EXPECT_EQ(f.e->Selections(), (Sels{{0, 1}}));
  f.d.Key(Key::Escape);
  EXPECT_EQ(f.e->Selections(), (Sels{{1, 1}}));
}

TEST(MultiCursor, Occurrences) {
  Ed f("foo bar foo foo");
  f.e->SetSelection(0, 3);
  f.run("editor.addNextOccurrence");
  EXPECT_EQ(f.e->Selections(), (Sels{{0, 3}, {8, 11}}));
  f.run("editor.addNextOccurrence");
  EXPECT_EQ(f.e->Selections(), (Sels{{0, 3}, {8, 11}, {12, 15}}));
  // All three occurrences have a cursor by now, so the call changes nothing.
  f.run("editor.addNextOccurrence");
  EXPECT_EQ(f.e->Cursors(), 3);

  // Without a selection: only the word at the caret.
  f.e->SetSelection(5, 5);
  // Offset 5 is inside "bar", so the word from 4 to 7 is selected and no cursor is added.
  f.run("editor.addNextOccurrence");
  EXPECT_EQ(f.e->Selections(), (Sels{{4, 7}}));
  EXPECT_EQ(f.e->Cursors(), 1);

  // From the last occurrence it wraps to a free earlier one.
  f.e->SetSelection(12, 15);
  // Nothing follows offset 15, so the search starts again at the top and finds the free occurrence
  // at 0.
  f.run("editor.addNextOccurrence");
  EXPECT_EQ(f.e->Selections(), (Sels{{0, 3}, {12, 15}}));
  EXPECT_EQ(f.e->Caret(), 3);  // the newest cursor is the primary

  Ed g("aaaa");
  g.e->SetSelection(0, 2);
  g.run("editor.selectAllOccurrences");
  // The match at 1 overlaps the selected one and must not appear.
  EXPECT_EQ(g.e->Selections(), (Sels{{0, 2}, {2, 4}}));

  Ed h("foo foofoo");
  h.e->SetSelection(0, 0);
  h.run("editor.selectAllOccurrences");  // takes the word at the caret first
  // The two halves of "foofoo" both count, because matching ignores word boundaries.
  EXPECT_EQ(h.e->Selections(), (Sels{{0, 3}, {4, 7}, {7, 10}}));
  // The word taken first remains the primary, so the caret does not jump to the last match.
  EXPECT_EQ((P{h.e->selAnchor, h.e->caret}), (P{0, 3}));
}

TEST(MultiCursor, ClipboardOverCursors) {
  Ed f("a b");
  f.e->setCursors({{1, 0}, {3, 2}});
  EXPECT_TRUE(f.e->Copy());
  EXPECT_EQ(f.d.Clipboard().Get(), "a\nb");

  struct Case {
    const char* name;
    std::string text;
    std::vector<cursor> cursors;
    std::string clip;
    std::string want;
  };
  // In the case with three cursors and two lines, each cursor gets the whole clipboard. In the CR
  // LF case the second caret is at 4, since the break takes two bytes, and the pasted text must
  // not bring in a bare line feed.
  const std::vector<Case> cases = {
      {"one line per cursor", "1\n2", {{1, -1}, {3, -1}}, "a\nb", "1a\n2b"},
      {"count differs: all at each", "1\n2\n3", {{1, -1}, {3, -1}, {5, -1}}, "a\nb",
       "1a\nb\n2a\nb\n3a\nb"},
      {"trailing break dropped before counting", "1\n2", {{1, -1}, {3, -1}}, "x\ny\n",
       "1x\n2y"},
      {"line endings of the text", "1\r\n2", {{1, -1}, {4, -1}}, "x\ny\n", "1x\r\n2y"},
      {"replaces selections", "ab\ncd", {{2, 0}, {5, 3}}, "x\ny", "x\ny"},
  };
  for (const Case& c : cases) {
    Ed g(c.text);
    g.e->setCursors(c.cursors);
    g.d.Clipboard().Set(c.clip);
    g.e->Paste();
    EXPECT_EQ(g.text(), c.want) << c.name;
    g.run("editor.undo");
    EXPECT_EQ(g.text(), c.text) << c.name << ": one undo step";
  }

  Ed n("abc");
  n.e->setCursors({{1, -1}, {2, -1}});
  n.d.Clipboard().Set("old");
  EXPECT_TRUE(n.e->Copy());
  // Carets without a selection contribute no text, and the clipboard is still set, so the old
  // content gives way to an empty string.
  EXPECT_EQ(n.d.Clipboard().Get(), "");

  Ed c("one two");
  c.e->setCursors({{3, 0}, {7, 4}});
  c.e->Cut();
  EXPECT_EQ(c.d.Clipboard().Get(), "one\ntwo");
  EXPECT_EQ(c.text(), " ");
  EXPECT_EQ(c.e->Cursors(), 2);
}

TEST(MultiCursor, AddCursorsByKeyAndClick) {
  Ed f("0123456789\nab\n0123456789");
  f.e->SetSelection(10, 10);
  f.run("editor.addCursorBelow");
  f.run("editor.addCursorBelow");
  // The middle line has only two characters, so its caret sits at its end, 13; the third is back
  // at column 10, which is 14 + 10 = 24.
  EXPECT_EQ(f.e->Selections(), (Sels{{10, 10}, {13, 13}, {24, 24}}));
  f.run("editor.addCursorBelow");  // at the last row: nothing
  EXPECT_EQ(f.e->Cursors(), 3);
  f.run("editor.addCursorAbove");  // above the topmost: nothing
  EXPECT_EQ(f.e->Cursors(), 3);

  f.e->SetSelection(17, 17);
  f.run("editor.addCursorAbove");
  // Offset 17 is column 3 of the last line; the line above ends at column 2, so the new caret
  // stops at 13.
  EXPECT_EQ(f.e->Selections(), (Sels{{13, 13}, {17, 17}}));

  // Alt-click adds a cursor; a plain click drops the extra ones.
  f.e->SetSelection(2, 2);
  f.d.Mouse().Mods = input::Mod(kModAlt);
  f.d.Click(f.x(5), f.y(2));
  // The last line starts at 14, so a click at column 5 gives 19.
  EXPECT_EQ(f.e->Selections(), (Sels{{2, 2}, {19, 19}}));
  EXPECT_EQ(f.e->Caret(), 19);
  f.d.Mouse().Mods = {};
  f.d.Advance(std::chrono::milliseconds(500));
  f.d.Click(f.x(1), f.y(0));
  EXPECT_EQ(f.e->Cursors(), 1);
}

// The lines start at 0, 11, 22 and 25, and the box covers columns 2 to 5, which gives the offsets
// expected below.
TEST(MultiCursor, BoxDrag) {
  Ed f("0123456789\n0123456789\n01\n0123456789");
  f.d.Mouse().Mods = input::Mod(kModAlt | kModShift);
  f.d.Move(f.x(2), f.y(0));
  f.d.Press();
  f.d.Move(f.x(4), f.y(2));
  f.d.Move(f.x(5), f.y(3));
  // Line 2 ends left of the box: an empty cursor at its end.
  EXPECT_EQ(f.e->Selections(), (Sels{{2, 5}, {13, 16}, {24, 24}, {27, 30}}));
  // The pointer's line holds the primary, with the anchor on the side where the drag began.
  EXPECT_EQ((P{f.e->selAnchor, f.e->caret}), (P{27, 30}));
  f.d.Move(f.x(5), f.y(1));
  EXPECT_EQ(f.e->Selections(), (Sels{{2, 5}, {13, 16}}));
  EXPECT_EQ(f.e->caret, 16);
  f.d.Release();
  f.d.Mouse().Mods = {};
  EXPECT_FALSE(f.e->box.on);
  // Once the button is up, moving the pointer must not resize the box.
  f.d.Move(f.x(8), f.y(3));
  EXPECT_EQ(f.e->Cursors(), 2);
}

// Typing, duplicating and commenting must leave a read-only text alone, and must not drop its
// cursors either.
TEST(MultiCursor, ReadOnlyTakesNoEdits) {
  auto e = NewEditor("ab\ncd", highlight::NewNoop(), {WithReadOnly()});
  e->setCursors({{1, -1}, {4, -1}});
  e->HandleText({U'x'});
  e->DuplicateLines(1);
  e->ToggleComment();
  EXPECT_EQ(e->Bytes(), "ab\ncd");
  EXPECT_EQ(e->Cursors(), 2);
}

// --- Line commands.

TEST(LineOps, DuplicateMoveDelete) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<cursor> cursors;
    std::function<void(Editor&)> cmd;
    std::string want;
    Sels sels;
  };
  // dup and mv return a command with the direction stored by value, so a table entry can hold it
  // after the helper returns.
  auto dup = [](int64_t d) { return [d](Editor& e) { e.DuplicateLines(d); }; };
  auto mv = [](int64_t d) { return [d](Editor& e) { e.MoveLines(d); }; };
  auto del = [](Editor& e) { e.DeleteLines(); };
  // A selection that ends at a line start does not include that line: 2 to 6 in "a\nb\nc\nd"
  // covers only b and c. Duplicating down puts the selection on the copy, 6 to 10, while
  // duplicating up leaves the caret on the upper one. After a delete the caret keeps its column as
  // far as the new line allows: column 3 of "abc" becomes column 1 of "x".
  const std::vector<Case> cases = {
      {"duplicate down", "a\nb", {{3, -1}}, dup(1), "a\nb\nb", {{5, 5}}},
      {"duplicate up", "a\nb", {{3, -1}}, dup(-1), "a\nb\nb", {{3, 3}}},
      {"duplicate keeps CR LF", "a\r\nb", {{4, -1}}, dup(1), "a\r\nb\r\nb", {{7, 7}}},
      {"duplicate in an empty text", "", {{0, -1}}, dup(1), "\n", {{1, 1}}},
      {"selection to a line start", "a\nb\nc\nd", {{6, 2}}, dup(1), "a\nb\nc\nb\nc\nd",
       {{6, 10}}},
      {"neighbours duplicate apart", "a\nb", {{0, -1}, {2, -1}}, dup(1), "a\na\nb\nb",
       {{2, 2}, {6, 6}}},
      {"move last line up", "a\nb\nc", {{5, -1}}, mv(-1), "a\nc\nb", {{3, 3}}},
      {"move down past the last line", "a\nb\nc", {{2, -1}}, mv(1), "a\nc\nb", {{4, 4}}},
      {"neighbours move together", "a\nb\nc", {{0, -1}, {2, -1}}, mv(1), "c\na\nb",
       {{2, 2}, {4, 4}}},
      {"selection to a line start moves its lines", "a\nb\nc\nd", {{6, 2}}, mv(-1),
       "b\nc\na\nd", {{0, 4}}},
      {"delete the only line", "abc", {{1, -1}}, del, "", {{0, 0}}},
      {"delete the last line", "a\nbcd", {{5, -1}}, del, "a", {{1, 1}}},
      {"delete the first line", "abc\nx", {{3, -1}}, del, "x", {{1, 1}}},
      {"delete a selection to a line start", "a\nb\nc\nd", {{6, 2}}, del, "a\nd", {{2, 2}}},
  };
  for (const Case& c : cases) {
    auto e = NewEditor(c.text, highlight::NewNoop());
    e->setCursors(c.cursors);
    c.cmd(*e);
    EXPECT_EQ(e->Bytes(), c.want) << c.name;
    EXPECT_EQ(e->Selections(), c.sels) << c.name;
    // One Undo has to be enough for each command, including those run at two cursors.
    e->Undo();
    EXPECT_EQ(e->Bytes(), c.text) << c.name << ": undone";
  }
}

TEST(LineOps, MovesAtTheEdgeRecordNothing) {
  auto e = NewEditor("a\nb", highlight::NewNoop());
  e->setCursors({{0, -1}});
  e->MoveLines(-1);
  e->setCursors({{3, -1}});
  e->MoveLines(1);
  EXPECT_EQ(e->Bytes(), "a\nb");
  // A move that cannot happen must not leave an empty step in the undo history.
  EXPECT_FALSE(e->CanUndo());
}

TEST(LineOps, ToggleComment) {
  struct Case {
    const char* name;
    highlight::Comment syntax;
    std::string text;
    std::vector<cursor> cursors;
    std::string want;
    Sels sels;
  };
  // The fields are the line marker, then the opening and closing block markers; each syntax here
  // fills in only one kind.
  const highlight::Comment slashes{"//", "", ""};
  const highlight::Comment block{"", "/*", "*/"};
  // Markers go in at the smallest indent of the lines, so indents of 4 and 2 both get theirs at
  // column 2. An insertion pushes a position at the same offset: a marker at 0 moves a selection
  // start from 0 to 3, while one at column 2 leaves it at 0. The markers are removed only if every
  // line with text has one. A caret inside a removed marker goes to where the marker stood.
  const std::vector<Case> cases = {
      {"smallest indent", slashes, "    foo\n  bar", {{13, 0}}, "  //   foo\n  // bar",
       {{0, 19}}},
      {"blank lines untouched", slashes, "a\n  \nb", {{6, 0}}, "// a\n  \n// b", {{3, 12}}},
      {"mixed lines all get a marker", slashes, "// a\nb", {{6, 0}}, "// // a\n// b",
       {{3, 12}}},
      {"block syntax", block, "a", {{1, -1}}, "/* a */", {{4, 4}}},
      {"uncomment block", block, "/* a */  ", {{4, -1}}, "a  ", {{1, 1}}},
      {"caret inside the marker", slashes, "// x", {{1, -1}}, "x", {{0, 0}}},
      {"caret after the marker", slashes, "  // x", {{6, -1}}, "  x", {{3, 3}}},
      {"only blank lines", slashes, "  \n", {{0, -1}}, "  \n", {{0, 0}}},
  };
  for (const Case& c : cases) {
    auto e = NewEditor(c.text, highlight::NewNoop());
    e->SetLineComment(c.syntax.Line, c.syntax.Open, c.syntax.Close);
    e->setCursors(c.cursors);
    e->ToggleComment();
    EXPECT_EQ(e->Bytes(), c.want) << c.name;
    EXPECT_EQ(e->Selections(), c.sels) << c.name;
  }
  // Toggling twice restores the lines exactly.
  for (const std::string text : {"    foo\n  bar", "\tx\n\n\t\ty  ", "a"}) {
    for (const highlight::Comment& syn : {slashes, block}) {
      auto e = NewEditor(text, highlight::NewNoop());
      e->SetLineComment(syn.Line, syn.Open, syn.Close);
      e->SelectAll();
      e->ToggleComment();
      // Without this check, a toggle that did nothing would pass the comparison after the second
      // one.
      EXPECT_NE(e->Bytes(), text);
      e->SelectAll();
      e->ToggleComment();
      EXPECT_EQ(e->Bytes(), text) << syn.Open << syn.Line;
    }
  }
  // The path's syntax, or none.
  auto goFile = NewEditorFor("main.go", "x");
  goFile->ToggleComment();
  EXPECT_EQ(goFile->Bytes(), "// x");
  auto plain = NewEditor("x", highlight::NewNoop());
  plain->Path = "notes.zzunknown";
  plain->ToggleComment();
  // No comment syntax is known for this path, so the command leaves the text as it was.
  EXPECT_EQ(plain->Bytes(), "x");
}

TEST(LineOps, OneUndoAcrossThreeCursors) {
  const std::string text = "a1\nb2\nc3\nd4";
  // The carets are on the lines a1, b2 and d4. Moving up has no room for the first two, but d4 can
  // still swap with c3, so each command changes the text.
  const std::vector<cursor> cs = {{1, -1}, {4, -1}, {10, -1}};
  const std::vector<std::pair<const char*, std::function<void(Editor&)>>> cmds = {
      {"toggle", [](Editor& e) { e.ToggleComment(); }},
      {"duplicate", [](Editor& e) { e.DuplicateLines(1); }},
      {"move", [](Editor& e) { e.MoveLines(-1); }},
      {"delete", [](Editor& e) { e.DeleteLines(); }},
  };
  for (const auto& [name, cmd] : cmds) {
    Ed f(text);
    f.e->SetLineComment("#", "", "");
    f.e->setCursors(cs);
    cmd(*f.e);
    EXPECT_NE(f.text(), text) << name;
    f.run("editor.undo");
    EXPECT_EQ(f.text(), text) << name;
    EXPECT_EQ(f.e->Selections(), (Sels{{1, 1}, {4, 4}, {10, 10}})) << name;
  }
  // Through the key map's actions.
  Ed g("x\ny");
  // The caret follows its line through the steps: "x" moves to the second line, is duplicated
  // there, one copy is deleted, and the comment marker lands on the one that remains.
  g.e->SetSelection(0, 0);
  g.run("editor.moveLinesDown");
  EXPECT_EQ(g.text(), "y\nx");
  g.run("editor.duplicateLinesUp");
  EXPECT_EQ(g.text(), "y\nx\nx");
  g.run("editor.deleteLines");
  EXPECT_EQ(g.text(), "y\nx");
  g.e->SetLineComment("#", "", "");
  g.run("editor.toggleComment");
  EXPECT_EQ(g.text(), "y\n# x");
}

}  // namespace
}  // namespace zelk::ui
