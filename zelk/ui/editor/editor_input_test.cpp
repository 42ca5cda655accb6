#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "zelk/input/key.hpp"
#include "zelk/ui/editor/editor.hpp"
#include "zelk/ui/editor/editor_testing.hpp"
#include "zelk/ui/overlay/commands.hpp"
#include "zelk/uitest/driver.hpp"

namespace zelk::ui {
namespace {

using input::Key;
using input::kModAlt;
using input::kModCtrl;
using input::kModShift;
using input::kModSuper;
using input::Mod;
using std::chrono::milliseconds;

using Fixture = EditorFixture;

using P = std::pair<int64_t, int64_t>;

TEST(EditorInput, ClusterAndVerticalMotion) {
  Fixture f("ab\r\ncd");
  f.e->SetSelection(2, 2);
  f.key(Key::Right);
  EXPECT_EQ(f.e->Caret(), 4);  // over CR LF in one step
  f.key(Key::Left);
  EXPECT_EQ(f.e->Caret(), 2);  // before the CR

  Fixture g("0123456789ab\nxyz\n01234567890123456789");
  g.e->SetSelection(10, 10);
  g.key(Key::Down);
  EXPECT_EQ(g.e->Caret(), g.e->pt.LineStart(1) + 3);
  g.key(Key::Down);
  EXPECT_EQ(g.e->Caret(), g.e->pt.LineStart(2) + 10);  // the goal column came back
  g.key(Key::Up);
  g.key(Key::Left);  // a sideways move resets the goal
  g.key(Key::Down);
  EXPECT_EQ(g.e->Caret(), g.e->pt.LineStart(2) + 2);
  g.key(Key::Up, kModShift);
  EXPECT_EQ(g.sel(), (P{g.e->pt.LineStart(1) + 2, g.e->pt.LineStart(2) + 2}));
}

TEST(EditorInput, OffsetsLinesAndColumns) {
  Fixture f("a\xC3\xA9z\nxy");
  EXPECT_EQ(f.e->LineCol(3), (P{0, 2}));
  EXPECT_EQ(f.e->Offset(0, 99), 4);
  EXPECT_EQ(f.e->Offset(1, -3), 5);
  EXPECT_EQ(f.e->Offset(9, 1), 6);
  f.e->SetSelection(5, 5);
  EXPECT_FALSE(f.e->HasSelection());
  f.e->SetSelection(0, 2);  // inside é: its start
  EXPECT_EQ(f.sel(), (P{0, 1}));
}

TEST(EditorInput, Clicks) {
  Fixture f("hello world\nsecond line\nthird");
  f.d.Click(f.x(2), f.y(0));
  EXPECT_EQ(f.e->Caret(), 2);
  f.d.Advance(milliseconds(100));
  f.d.Click(f.x(2), f.y(0));
  EXPECT_EQ(f.sel(), (P{0, 5}));  // the word
  f.d.Advance(milliseconds(100));
  f.d.Click(f.x(2), f.y(0));
  EXPECT_EQ(f.sel(), (P{0, 12}));  // the line with its ending
  f.d.Advance(milliseconds(100));
  f.d.Click(f.x(2), f.y(0));
  EXPECT_FALSE(f.e->HasSelection());  // a fourth starts over
  // Just after a word's last letter still selects the word.
  f.d.Advance(milliseconds(1000));
  f.d.DoubleClick(f.x(5), f.y(0));
  EXPECT_EQ(f.sel(), (P{0, 5}));
  // 400 ms apart, or 5 px apart: two single clicks.
  f.d.Advance(milliseconds(1000));
  f.d.DoubleClick(f.x(7), f.y(0), milliseconds(400));
  EXPECT_FALSE(f.e->HasSelection());
  f.d.Advance(milliseconds(1000));
  f.d.Click(f.x(7), f.y(0));
  f.d.Click(f.x(7) + 5, f.y(0));
  EXPECT_FALSE(f.e->HasSelection());
  // Shift-clicks keep the first anchor.
  f.d.Advance(milliseconds(1000));
  f.d.Click(f.x(1), f.y(1));
  f.d.Mouse().Mods = kModShift;
  f.d.Advance(milliseconds(1000));
  f.d.Click(f.x(3), f.y(2));
  f.d.Advance(milliseconds(1000));
  f.d.Click(f.x(1), f.y(0));
  EXPECT_EQ(f.sel(), (P{1, 13}));
  // A Ctrl-click hook: true takes the click, false leaves a plain click.
  f.d.Mouse().Mods = kModCtrl;
  int64_t hooked = -1;
  bool take = true;
  f.e->OnModClick = [&](int64_t o) {
    hooked = o;
    return take;
  };
  f.d.Advance(milliseconds(1000));
  f.d.Click(f.x(4), f.y(1));
  EXPECT_EQ(hooked, 16);
  EXPECT_EQ(f.e->Caret(), 16);
  EXPECT_FALSE(f.e->HasSelection());
  take = false;
  f.d.Advance(milliseconds(1000));
  f.d.DoubleClick(f.x(4), f.y(1));
  EXPECT_EQ(f.sel(), (P{12, 18}));  // acted as plain clicks
  f.d.Mouse().Mods = {};
  // Drag selects; a click past the last row lands on it.
  f.d.Advance(milliseconds(1000));
  f.d.Drag(f.x(1), f.y(0), f.x(3), f.y(1));
  EXPECT_EQ(f.sel(), (P{1, 15}));
  f.d.Advance(milliseconds(1000));
  f.d.Click(f.x(60), f.y(20));
  EXPECT_EQ(f.e->Caret(), f.e->pt.Len());
}

TEST(EditorInput, ContextMenu) {
  Fixture f("alpha beta");
  f.e->SetSelection(0, 5);
  f.d.Move(f.x(2), f.y(0));
  f.d.Press(1);
  f.d.Release(1);
  EXPECT_TRUE(f.e->menu.isOpen());
  EXPECT_EQ(f.sel(), (P{0, 5}));  // inside the selection: kept
  f.e->menu.close();
  std::vector<std::string> labels;
  f.e->ContextMenu = [&](std::vector<MenuItem> items) {
    for (const auto& it : items) labels.push_back(it.Label);
    MenuItem extra;
    extra.Label = "Extra";
    items.push_back(extra);
    return items;
  };
  f.d.Move(f.x(8), f.y(0));
  f.d.Press(1);
  f.d.Release(1);
  EXPECT_EQ(f.e->Caret(), 8);  // outside: the caret moves there
  EXPECT_FALSE(f.e->HasSelection());
  EXPECT_TRUE(f.e->menu.isOpen());
  ASSERT_FALSE(labels.empty());
  EXPECT_EQ(f.e->menu.menu->items.back().Label, "Extra");
  f.e->Blur();
  EXPECT_FALSE(f.e->menu.isOpen());
}

TEST(EditorInput, AutoClosedPairsAndQuotes) {
  Fixture f("");
  f.type("(");
  EXPECT_EQ(f.e->Bytes(), "()");
  EXPECT_EQ(f.e->Caret(), 1);
  f.type(")");
  EXPECT_EQ(f.e->Bytes(), "()");
  EXPECT_EQ(f.e->Caret(), 2);
  f.e->Undo();
  EXPECT_EQ(f.e->Bytes(), "");
  f.e->Redo();
  EXPECT_EQ(f.e->Caret(), 1);  // redo puts the caret back between the pair

  Fixture w("word");
  w.e->SetSelection(0, 4);
  w.type("[");
  EXPECT_EQ(w.e->Bytes(), "[word]");
  EXPECT_EQ(w.e->Caret(), 6);
  EXPECT_FALSE(w.e->HasSelection());

  DefaultAutoCloseBrackets = false;
  Fixture off("");
  off.type("(");
  off.type(")");
  EXPECT_EQ(off.e->Bytes(), "()");
  EXPECT_EQ(off.e->Caret(), 2);
  DefaultAutoCloseBrackets = true;

  DefaultAutoCloseQuotes = true;
  struct Case {
    std::string text;
    int64_t at;
    std::string want;
  };
  const Case cases[] = {
      {"x = ", 4, "x = \"\""},     // at a line end: a pair
      {"ab", 2, "ab\""},           // after a letter: alone
      {"f()", 2, "f(\"\")"},       // before ")": a pair
      {"a ,", 2, "a \"\","},       // before ",": a pair
      {"a b", 2, "a \"b"},         // before a letter: alone
      {"'", 1, "'\""},             // after a quote: alone
      {"\"x\"", 2, "\"x\""},       // before the same quote: steps over
  };
  for (const Case& c : cases) {
    Fixture q(c.text);
    q.e->SetSelection(c.at, c.at);
    q.type("\"");
    EXPECT_EQ(q.e->Bytes(), c.want) << c.text;
  }
  DefaultAutoCloseQuotes = false;
}

// The window hands over the keys of a frame together; how they were split over frames must not
// change what auto-closing makes of them ("{\"n\": 2}" once ended in a stray "\"}").
TEST(EditorInput, KeysBatchedInOneFrameTypeAsOneByOne) {
  DefaultAutoCloseQuotes = true;
  struct Case {
    std::string start;
    P sel;
    std::string keys;
    std::string want;  // typed one key per frame
  };
  const Case cases[] = {
      {"", {0, 0}, R"({"n": 2})", R"({"n": 2})"},
      {"", {0, 0}, R"({"n)", R"({"n"})"},
      {"", {0, 0}, R"(f(a, "b"))", R"(f(a, "b"))"},
      {"", {0, 0}, "[1, [2]]", "[1, [2]]"},
      {"x = ", {4, 4}, R"("it's")", R"(x = "it's")"},
      {"old", {0, 3}, "(a)", "(old)a)"},  // an opener wraps the selection, then typing goes on
      {"old", {0, 3}, "new", "new"},
  };
  for (const Case& c : cases) {
    for (size_t per : {size_t{1}, size_t{2}, size_t{3}, c.keys.size()}) {
      SCOPED_TRACE(c.keys + " in frames of " + std::to_string(per));
      Fixture f(c.start);
      f.e->SetSelection(c.sel.first, c.sel.second);
      for (size_t i = 0; i < c.keys.size(); i += per) f.d.Type(c.keys.substr(i, per));
      EXPECT_EQ(f.text(), c.want);
      EXPECT_FALSE(f.e->HasSelection());
    }
  }
  DefaultAutoCloseQuotes = false;
}

TEST(EditorInput, TabEnterBackspaceAndLineEndings) {
  Fixture t("abcdef\n");
  t.e->SetIndentSpaces(true);
  t.e->SetTabWidth(4);
  t.e->SetSelection(6, 6);
  t.key(Key::Tab);
  EXPECT_EQ(t.e->Bytes(), "abcdef  \n");
  t.key(Key::Tab);
  EXPECT_EQ(t.e->Bytes(), "abcdef      \n");

  Fixture k("\tfoo");
  k.e->SetAutoIndent(AutoIndentKeep);
  k.e->SetSelection(4, 4);
  k.key(Key::Enter);
  EXPECT_EQ(k.e->Bytes(), "\tfoo\n\t");

  Fixture s("if {}");
  s.e->SetAutoIndent(AutoIndentSmart);
  s.e->SetIndentSpaces(true);
  s.e->SetSelection(4, 4);
  s.key(Key::Enter);
  EXPECT_EQ(s.e->Bytes(), "if {\n    \n}");
  EXPECT_EQ(s.e->Caret(), 9);

  Fixture c("a\r\nb");
  c.e->SetSelection(4, 4);
  c.key(Key::Enter);
  EXPECT_EQ(c.e->Bytes(), "a\r\nb\r\n");
  c.key(Key::Backspace);
  EXPECT_EQ(c.e->Bytes(), "a\r\nb");  // both bytes at once

  c.d.Clipboard().text = "x\ny";
  c.key(Key::V, kModCtrl);
  EXPECT_EQ(c.e->Bytes(), "a\r\nbx\r\ny");
  Fixture l("a\nb");
  l.d.Clipboard().text = "x\r\ny";
  l.e->SetSelection(3, 3);
  l.key(Key::V, kModCtrl);
  EXPECT_EQ(l.e->Bytes(), "a\nbx\ny");
  // Copy and cut through the key map; no clipboard: nothing.
  l.e->SetSelection(0, 1);
  l.key(Key::X, kModCtrl);
  EXPECT_EQ(l.d.Clipboard().text, "a");
  EXPECT_EQ(l.e->Bytes(), "\nbx\ny");
  l.d.RemoveClipboard();
  l.e->SetSelection(0, 2);
  l.key(Key::X, kModCtrl);
  EXPECT_EQ(l.e->Bytes(), "\nbx\ny");
}

TEST(EditorInput, BracketMatchAndColours) {
  Fixture f("f(a[1])");
  f.e->SetSelection(2, 2);  // after "("
  auto m = f.e->bracketMatchOffset();
  EXPECT_TRUE(m.found);
  EXPECT_EQ(m.offset, 1);
  EXPECT_EQ(m.match, 6);
  f.e->SetSelection(3, 3);  // at "["
  m = f.e->bracketMatchOffset();
  EXPECT_EQ(m.offset, 3);
  EXPECT_EQ(m.match, 5);
  f.e->Blur();
  EXPECT_FALSE(f.e->bracketMatchOffset().found);

  Fixture far("(" + std::string(70000, 'x') + ")");
  far.e->SetSelection(1, 1);
  EXPECT_FALSE(far.e->bracketMatchOffset().found);

  f.e->tokens = {{0, 1, highlight::ClassFunction}, {3, 5, highlight::ClassNumber}};
  EXPECT_EQ(f.e->colorAtHint(0, 0).first, highlight::ClassFunction);
  EXPECT_EQ(f.e->colorAtHint(2, 0).first, highlight::ClassNone);  // between tokens
  EXPECT_EQ(f.e->colorAtHint(4, 0), (std::pair{highlight::ClassNumber, int64_t{1}}));
  EXPECT_EQ(f.e->colorAtHint(0, 2).first, highlight::ClassFunction);  // a hint past it
  EXPECT_EQ(f.e->colorAtHint(6, 1).first, highlight::ClassNone);
}

TEST(EditorInput, FiltersReadOnlyAndEscape) {
  Fixture f("abc");
  std::vector<Key> seen;
  f.e->KeyFilter = [&](const input::KeyEvent& ev) {
    seen.push_back(ev.Key);
    return ev.Key == Key::A;
  };
  f.e->SetSelection(0, 1);
  f.key(Key::A, kModCtrl);  // taken by the filter: no select-all
  EXPECT_EQ(f.sel(), (P{0, 1}));
  f.key(Key::Escape);
  EXPECT_FALSE(f.e->HasSelection());
  EXPECT_EQ(seen.size(), 2u);
  f.e->TextFilter = [](const std::vector<char32_t>& t) { return t[0] == 'q'; };
  f.type("q");
  EXPECT_EQ(f.e->Bytes(), "abc");

  Fixture r("abc", {WithReadOnly()});
  r.e->SetSelection(3, 3);
  r.type("x");
  r.key(Key::Backspace);
  r.key(Key::Enter);
  EXPECT_EQ(r.e->Bytes(), "abc");
  r.key(Key::Left);
  EXPECT_EQ(r.e->Caret(), 2);  // motions still work
}

TEST(EditorInputMotion, WordsLinesAndActions) {
  Fixture f("foo.bar");
  f.e->SetSelection(7, 7);
  int64_t at = 7;
  for (int64_t want : {4, 3, 0}) {
    at = f.e->wordLeft(at);
    EXPECT_EQ(at, want);
  }
  Fixture s("    foo");
  EXPECT_EQ(s.e->lineStartSmart(6), 4);
  EXPECT_EQ(s.e->lineStartSmart(4), 0);
  EXPECT_EQ(s.e->lineStartSmart(0), 4);
  Fixture blank(" \t ");
  EXPECT_EQ(blank.e->lineStartSmart(2), 0);
  Fixture c("ab\r\ncd");
  EXPECT_EQ(c.e->lineEndOf(1), 2);

  Fixture ro("foo bar", {WithReadOnly()});
  ro.e->SetSelection(7, 7);
  EXPECT_TRUE(ro.e->Run("editor.deleteWordLeft"));
  EXPECT_EQ(ro.e->Bytes(), "foo bar");
  EXPECT_TRUE(ro.e->Run("cursor.wordLeft"));
  EXPECT_EQ(ro.e->Caret(), 4);
  EXPECT_FALSE(ro.e->Run("no.such.action"));

  Fixture e("one two");
  e.e->SetSelection(2, 2);
  e.key(Key::End, kModCtrl | kModShift);
  e.key(Key::End, kModCtrl | kModShift);
  EXPECT_EQ(e.sel(), (P{2, 7}));
  e.key(Key::Backspace, kModCtrl);  // with a selection: exactly the selection
  EXPECT_EQ(e.e->Bytes(), "on");
  e.key(Key::Backspace, kModCtrl);
  EXPECT_EQ(e.e->Bytes(), "");
  EXPECT_EQ(e.e->undo.size(), 2u);  // each deletion its own step
}

TEST(EditorInputMotion, SmartHomeOnAContinuationRow) {
  // Ten cells of text: "    abcdefghijklmnop" wraps after ten bytes.
  uitest::Driver* dp = nullptr;
  EditorPtr e = NewEditor("    abcdefghijklmnop", highlight::NewNoop(), {WithSoftWrap(true)});
  e->SetWrapWords(false);
  uitest::Driver d([&](Ctx&) -> ViewPtr { return e; }, 52 + 16 + 8 + 10 * 10, 200);
  dp = &d;
  dp->Frame();
  dp->Frame();
  ASSERT_EQ(e->VisualRowCount(), 2);
  EXPECT_EQ(e->lineStartSmart(15), 10);
  EXPECT_EQ(e->lineStartSmart(10), 4);
  // Down moves one visual row within the line.
  e->SetSelection(2, 2);
  e->moveVertical(1, false);
  EXPECT_EQ(e->Caret(), 12);
}

TEST(KeymapParse, ChordsSequencesAndErrors) {
  auto c = parseEditorChord("Mod+Shift+Z");
  ASSERT_TRUE(c);
  EXPECT_TRUE(c->primary);
  EXPECT_EQ(c->mods, kModShift);
  EXPECT_EQ(c->key, Key::Z);
  EXPECT_EQ(parseEditorChord("  ").error().Message(), "empty chord");
  auto glyphs = parseEditorChord("⌃⇧K");
  ASSERT_TRUE(glyphs);
  EXPECT_EQ(glyphs->mods, kModCtrl | kModShift);
  struct Case {
    std::string text;
    std::string err;
  };
  const Case cases[] = {
      {"", "bad shortcut \"\""},
      {"Hyper+K", "unknown modifier \"Hyper\""},
      {"Ctrl+Nope", "unknown key \"Nope\""},
      {"Mod+K Mod+S Mod+X", "bad shortcut \"Mod+K Mod+S Mod+X\""},
  };
  for (const Case& k : cases) {
    auto s = parseEditorSeq(k.text);
    ASSERT_FALSE(s) << k.text;
    EXPECT_EQ(s.error().Message(), k.err);
  }
  auto seq = parseEditorSeq("Mod + K  Mod+0");
  ASSERT_TRUE(seq);
  EXPECT_TRUE(seq->seq);
  EXPECT_EQ(seq->then.key, Key::Digit0);
}

TEST(KeymapMatch, PrimaryAndExactModifiers) {
  const auto cmdLeft = *parseEditorChord("Cmd+Left");
  const auto modLeft = *parseEditorChord("Mod+Left");
  const auto altLeft = *parseEditorChord("Alt+Left");
  EXPECT_FALSE(cmdLeft.matches(Key::Left, kModCtrl));
  EXPECT_TRUE(cmdLeft.matches(Key::Left, kModSuper));
  for (Mod m : {kModCtrl, kModSuper, kModCtrl | kModSuper}) {
    EXPECT_TRUE(modLeft.matches(Key::Left, m));
  }
  EXPECT_FALSE(modLeft.matches(Key::Left, {}));
  EXPECT_FALSE(modLeft.matches(Key::Left, kModCtrl | kModShift));
  EXPECT_FALSE(altLeft.matches(Key::Left, kModAlt | kModCtrl));
}

TEST(KeymapTable, DefaultRowsAndLabels) {
  const auto rows = DefaultEditorKeymap();
  ASSERT_EQ(rows.size(), 58u);
  EXPECT_EQ(rows[40].Other, "Ctrl+Alt+Shift+[");
  // The window keeps Mod+K for its palette and Mod+Shift+[ and ] for the tabs: an editor row
  // starting with one of them could never be reached.
  for (const EditorBinding& b : rows) {
    for (const std::string& text : {b.Mac, b.Other}) {
      auto seq = parseEditorSeq(text);
      if (!seq) continue;
      const editorChord& c = seq->first;
      const bool ctrl = c.primary || c.mods.Has(kModCtrl) || c.mods.Has(kModSuper);
      const bool shift = c.mods.Has(kModShift), alt = c.mods.Has(kModAlt);
      const bool shiftOnly = shift && !alt;
      EXPECT_FALSE(ctrl && !shift && !alt && c.key == Key::K) << b.Action << " " << text;
      EXPECT_FALSE(ctrl && shiftOnly && (c.key == Key::LeftBracket || c.key == Key::RightBracket))
          << b.Action << " " << text;
    }
  }
  Fixture f("");
  input::SetMacKeyConvention(false);
  EXPECT_EQ(f.e->ShortcutLabel("find.next"), "Enter");
  EXPECT_EQ(f.e->ShortcutLabel("editor.replace"), "Ctrl+H");
  EXPECT_EQ(f.e->ShortcutLabel("editor.redo"), "Ctrl+Shift+Z");
  EXPECT_EQ(f.e->ShortcutLabel("editor.deleteWordLeft"), "Ctrl+⌫");
  EXPECT_EQ(f.e->ShortcutLabel("no.such"), "");
  EXPECT_EQ(parseEditorChord("Mod+Backspace")->label(false), "Ctrl+⌫");
  EXPECT_EQ(parseEditorChord("Cmd+Alt+Left")->label(false), "Win+Alt+Left");
  input::SetMacKeyConvention(true);
  EXPECT_EQ(f.e->ShortcutLabel("editor.redo"), "⇧⌘Z");
  EXPECT_EQ(f.e->ShortcutLabel("find.next"), "↵");
  EXPECT_EQ(f.e->ShortcutLabel("editor.replace"), "⌥⌘F");
  EXPECT_EQ(f.e->ShortcutLabel("editor.foldAll"), "⌥⇧⌘[");
  EXPECT_EQ(f.e->ShortcutLabel("editor.deleteToLineStart"), "⌘⌫");
  // The Mac column: Alt+Left moves by words there.
  f.e->SetText("foo bar");
  f.e->SetSelection(7, 7);
  f.key(Key::Left, kModAlt);
  EXPECT_EQ(f.e->Caret(), 4);
  input::SetMacKeyConvention(false);
}

TEST(KeymapEditor, PendingChordsOwnMapsAndSoftWrap) {
  Fixture f("abc");
  // The palette's default toggle (Mod+K) takes the key before any editor sees it; this test is
  // about the editor's own chords.
  if (auto h = std::dynamic_pointer_cast<commandsHost>(f.d.Ctx().CommandsPtr())) {
    h->ToggleChord("F1");
  }
  f.e->SetSelection(0, 0);
  f.e->SetKeymap(
      std::vector<EditorBinding>{{"editor.foldAll", "", "Ctrl+K Ctrl+0", EditorScope::Editor}});
  f.key(Key::K, kModCtrl);
  EXPECT_TRUE(f.e->KeyPending());
  f.key(Key::Right);  // swallowed: completes nothing
  EXPECT_FALSE(f.e->KeyPending());
  EXPECT_EQ(f.e->Caret(), 0);
  f.e->SetKeymap(std::nullopt);
  f.key(Key::W, kModCtrl | kModAlt);
  EXPECT_TRUE(f.e->SoftWrap);
  f.key(Key::W, kModCtrl | kModAlt);
  EXPECT_FALSE(f.e->SoftWrap);

  // A map of its own; one whose rows all fail lets every key through.
  f.e->SetKeymap(std::vector<EditorBinding>{{"cursor.fileEnd", "", "Ctrl+J", EditorScope::Editor}});
  f.key(Key::J, kModCtrl);
  EXPECT_EQ(f.e->Caret(), 3);
  f.e->SetKeymap(std::vector<EditorBinding>{{"cursor.fileStart", "", "Bogus+J", EditorScope::Editor}});
  f.key(Key::J, kModCtrl);
  EXPECT_EQ(f.e->Caret(), 3);
  f.key(Key::Left);
  EXPECT_EQ(f.e->Caret(), 2);
  f.e->SetKeymap(std::nullopt);
  EXPECT_EQ(f.e->Keymap().size(), 58u);
  // A two-chord binding of an own map completes.
  f.e->SetKeymap(std::vector<EditorBinding>{{"cursor.fileStart", "", "Ctrl+Q Ctrl+S", EditorScope::Editor}});
  f.key(Key::Q, kModCtrl);
  f.key(Key::S, kModCtrl);
  EXPECT_EQ(f.e->Caret(), 0);
}

}  // namespace
}  // namespace zelk::ui
