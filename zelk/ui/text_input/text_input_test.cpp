/*
 * Drives one text field through a scripted UI driver and checks value, caret, anchor and undo
 * history after keys, clicks, pastes and direct calls. Field plays the application: OnChange
 * stores the new text, and body() hands that stored text back to the widget when the tree is
 * built, so an edit shows in f.value once it has been reported. Tests reach the live TextInput
 * through in() and mix driver events with calls on it. Offsets are bytes, and an anchor of -1
 * means no selection. A flag changed on Field reaches the widget with the next frame. Key tests
 * fix the modifier convention first, because it is shared state.
 */
#include "zelk/ui/text_input/text_input.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "zelk/icons/builtin.hpp"
#include "zelk/input/key.hpp"
#include "zelk/theme/theme.hpp"
#include "zelk/ui/widgets/text_field.hpp"
#include "zelk/uitest/driver.hpp"

namespace zelk::ui {
namespace {

using namespace std::chrono_literals;
using input::Key;
using input::kModAlt;
using input::kModCtrl;
using input::kModShift;
using input::kModSuper;

// The key convention for one test, restored afterwards.
struct Convention {
  // The member initialiser reads the old setting before the body overwrites it; the destructor
  // then restores it even when a failed ASSERT leaves the test early.
  explicit Convention(bool on) : was(input::MacKeyConvention()) { input::SetMacKeyConvention(on); }
  ~Convention() { input::SetMacKeyConvention(was); }
  bool was;
};

// One text field at (10, 10), 200 wide, whose value the application stores from OnChange. With
// the fake engine every rune is 10 points and the text starts at x = 20.
struct Field {
  // body() passes this to the widget, so assigning it directly imitates a change made by the
  // application.
  std::string value;
  // Holds one entry per OnChange call, which tells an edit that reported nothing from one that
  // reported the same text again.
  std::vector<std::string> changes;
  std::vector<std::string> submits;
  bool submit = false;
  bool password = false;
  bool disabled = false;
  std::string placeholder;
  // Last hook on the node before it goes into the column, for settings without a flag of their own
  // here, such as an icon.
  std::function<void(NodePtr&)> extra;
  // Declared last, so it is built after the members that body() reads and destroyed before them.
  uitest::Driver d;

  // The first frame runs here so that the field exists before a test clicks it. The lambda holds
  // this, so a Field must stay where it was built.
  explicit Field(std::string v = "") : value(std::move(v)), d([this](Ctx&) { return body(); }) {
    d.Frame();
  }
  ViewPtr body() {
    NodePtr f = TextField("f", value)
                    ->OnChange([this](const std::string& v) {
                      value = v;
                      changes.push_back(v);
                    })
                    ->Width(200)
                    ->Password(password)
                    ->Disabled(disabled)
                    ->Placeholder(placeholder);
    // The handler is attached on request, because Enter behaves differently with and without one.
    if (submit) f->OnSubmit([this](const std::string& v) { submits.push_back(v); });
    if (extra) extra(f);
    return Column(f)->Padding(10);
  }
  // The key has to match the one given to TextField in body().
  std::shared_ptr<TextInput> in() { return d.State<TextInput>("f"); }
  // x of the byte offset k of plain ASCII text, a little right of the boundary.
  static float xAt(int k) { return 20.0f + 10.0f * static_cast<float>(k) + 2; }
  // Clicks at x = 172, which is 152 into the text. The 15th rune has its middle at 145 and a 16th
  // would have it at 155, so for values of up to 15 runes the caret lands at the end.
  void focus() { d.Click(xAt(0) + 150, 26); }
  // Sends one byte at a time, so s must be ASCII. The clock moves 100 ms after each byte, the last
  // one too, and tests that count pauses must add that.
  void type(std::string_view s) {
    for (size_t i = 0; i < s.size(); ++i) {
      d.Type(s.substr(i, 1));
      d.Advance(100ms);
    }
  }
};

TEST(TextInputTest, TypingInOneBurstGivesAnUndoStepPerWord) {
  Field f;
  f.focus();
  // Eleven keys 100 ms apart leave no pause to break the run, so the split into "hello " and
  // "world" comes from the word boundary alone.
  f.type("hello world");
  EXPECT_EQ(f.value, "hello world");
  auto in = f.in();
  in->Undo();
  EXPECT_EQ(f.value, "hello ");
  EXPECT_EQ(in->Caret(), 6);
  EXPECT_EQ(in->Anchor(), -1);
  in->Undo();
  EXPECT_EQ(f.value, "");
  // With the history empty a further undo must not call OnChange either, which the value alone
  // would not show.
  const size_t before = f.changes.size();
  in->Undo();
  EXPECT_EQ(f.value, "");
  EXPECT_EQ(f.changes.size(), before);
}

TEST(TextInputTest, MergeRunsBreakOnPausesKindsAndPlacement) {
  Field f;
  f.focus();
  f.type("ab");
  // Together with the 100 ms left over from type() the gap is 1101 ms.
  f.d.Advance(1001ms);
  f.type("cd");  // after more than a second: a new step
  auto in = f.in();
  EXPECT_EQ(in->undoDepth(), 2u);
  // 900 ms plus the 100 ms after "d" is exactly 1000 ms, so the limit itself still belongs to the
  // run.
  f.d.Advance(900ms);
  f.type("e");  // exactly one second after the last edit still merges
  EXPECT_EQ(in->undoDepth(), 2u);
  // This comes 100 ms after "e", well inside the time limit: the change from typing to deleting is
  // what starts the new step.
  f.d.Key(Key::Backspace);
  f.d.Advance(200ms);
  f.d.Key(Key::Backspace);
  f.d.Advance(200ms);
  f.d.Key(Key::Backspace);
  EXPECT_EQ(f.value, "ab");
  EXPECT_EQ(in->undoDepth(), 3u);  // three backspaces in a row are one step
  f.d.Key(Key::Left);              // a caret move ends the run
  f.d.Key(Key::Backspace);
  EXPECT_EQ(in->undoDepth(), 4u);
  // The value is "b" here. The first undo gives "ab", the second takes back all three earlier
  // backspaces at once.
  in->Undo();
  in->Undo();
  EXPECT_EQ(f.value, "abcde");
}

TEST(TextInputTest, HistoryKeepsAHundredStepsAndRedoRestoresExactly) {
  Field f;
  f.focus();
  f.d.Clipboard().text = "x";
  // Pastes do not merge, so this asks for 150 steps. The oldest 50 fall out of the history, and
  // undoing stops at 50 characters.
  for (int i = 0; i < 150; ++i) f.d.Key(Key::V, kModCtrl);
  EXPECT_EQ(f.value.size(), 150u);
  auto in = f.in();
  int undone = 0;
  for (int i = 0; i < 200; ++i) {
    const std::string before = f.value;
    in->Undo();
    // Counts undos that changed something, so the loop can run past the end of the history.
    if (f.value != before) ++undone;
  }
  EXPECT_EQ(undone, 100);
  EXPECT_EQ(f.value.size(), 50u);

  // Redo restores value, caret and anchor exactly.
  Field g("hello world");
  g.focus();
  auto gi = g.in();
  // The anchor comes first, then the caret: bytes 6 to 11 are "world".
  gi->SetSelection(6, 11);
  g.d.Key(Key::Backspace);
  EXPECT_EQ(g.value, "hello ");
  // Moves the selection after the edit. Undo has to save this state for redo, which must return to
  // caret 2 and anchor 0, not to caret 6 where the deletion left it.
  gi->SetSelection(0, 2);
  gi->Undo();
  EXPECT_EQ(g.value, "hello world");
  EXPECT_EQ(gi->Caret(), 11);
  EXPECT_EQ(gi->Anchor(), 6);
  gi->Redo();
  EXPECT_EQ(g.value, "hello ");
  EXPECT_EQ(gi->Caret(), 2);
  EXPECT_EQ(gi->Anchor(), 0);
  gi->Undo();
  EXPECT_TRUE(gi->CanRedo());
  // A new edit drops the redo steps, since they would no longer follow from the current value.
  g.d.Type("!");
  EXPECT_FALSE(gi->CanRedo());
}

TEST(TextInputTest, PasteCopyAndCut) {
  Field f;
  f.focus();
  auto in = f.in();
  f.d.Clipboard().text = "first\nsecond";
  f.d.Key(Key::V, kModCtrl);
  // A single-line field takes the pasted text up to the first line break.
  EXPECT_EQ(f.value, "first");
  EXPECT_EQ(in->Caret(), 5);

  // An empty paste records nothing, keeps the merge run and reports no change.
  f.type("ab");
  const size_t depth = in->undoDepth();
  const size_t changes = f.changes.size();
  f.d.Clipboard().text = "";
  f.d.Key(Key::V, kModCtrl);
  EXPECT_EQ(f.changes.size(), changes);
  EXPECT_EQ(in->undoDepth(), depth);
  f.type("c");
  EXPECT_EQ(in->undoDepth(), depth);  // still the same typing run

  // Copy without a selection copies everything; an empty value copies nothing.
  f.d.Clipboard().text = "";
  // The clipboard was emptied just before, so its old content cannot satisfy the check below.
  EXPECT_TRUE(in->Copy());
  EXPECT_EQ(f.d.Clipboard().text, "firstabc");
  in->SetSelection(1, 3);
  EXPECT_TRUE(in->Copy());
  EXPECT_EQ(f.d.Clipboard().text, "ir");
  // Cuts bytes 1 and 2, "ir", out of "firstabc" and leaves the caret where they began.
  f.d.Key(Key::X, kModCtrl);
  EXPECT_EQ(f.value, "fstabc");
  EXPECT_EQ(in->Caret(), 1);
  f.d.Key(Key::X, kModSuper);  // no selection: the whole value
  EXPECT_EQ(f.value, "");
  EXPECT_EQ(f.d.Clipboard().text, "fstabc");
  EXPECT_FALSE(in->Copy());
  // Cutting the whole value is one step, so one undo brings it all back.
  in->Undo();
  EXPECT_EQ(f.value, "fstabc");

  // No clipboard: nothing happens.
  f.d.RemoveClipboard();
  EXPECT_FALSE(in->Copy());
  in->Paste();
  EXPECT_EQ(f.value, "fstabc");
}

TEST(TextInputTest, PasswordFieldsRefuseCopyAndCutUnlessCopyMasked) {
  Field f("sécret");
  f.password = true;
  // The flag was set after the constructor's frame, so the widget needs another one to become
  // masked.
  f.d.Frame();
  f.focus();
  auto in = f.in();
  f.d.Clipboard().text = "kept";
  in->SelectAll();
  EXPECT_FALSE(in->Copy());
  // A refused cut must keep the value as well, or the text would be gone without being on the
  // clipboard.
  in->Cut();
  EXPECT_EQ(f.value, "sécret");
  EXPECT_EQ(f.d.Clipboard().text, "kept");
  // Set on the live state and used before another frame runs. The copy holds the real text, not
  // the bullets.
  in->cfg.CopyMasked = true;
  EXPECT_TRUE(in->Copy());
  EXPECT_EQ(f.d.Clipboard().text, "sécret");
}

// One key press with the state before and after it. The anchor may lie on either side of the
// caret; -1 stands for none.
struct KeyCase {
  const char* name;
  std::string value;
  int64_t caret;
  int64_t anchor;
  Key key;
  input::Mod mods;
  std::string want;
  int64_t wantCaret;
  int64_t wantAnchor;
};

void runKeyCases(bool convention, const std::vector<KeyCase>& cases) {
  Convention c(convention);
  for (const KeyCase& k : cases) {
    SCOPED_TRACE(k.name);
    // A fresh field per case keeps history, merge run and selection from leaking into the next
    // one.
    Field f(k.value);
    f.focus();
    auto in = f.in();
    // Without an anchor both ends go to the caret, and the next line clears the anchor so that the
    // case starts with no selection at all.
    in->SetSelection(k.anchor < 0 ? k.caret : k.anchor, k.caret);
    if (k.anchor < 0) in->selAnchor = -1;
    f.d.Key(k.key, k.mods);
    EXPECT_EQ(f.value, k.want);
    EXPECT_EQ(in->Caret(), k.wantCaret);
    EXPECT_EQ(in->Anchor(), k.wantAnchor);
  }
}

// Here Cmd and Ctrl reach to the ends of the line and Alt works by words. A selection takes
// precedence: deleting removes just the selection whatever the modifier. Word deletion skips
// blanks first, so from byte 9 of "foo bar  " it goes back over both blanks and "bar" to byte 4.
TEST(TextInputTest, KeysWithTheMacConvention) {
  runKeyCases(
      true,
      {
          {"cmd+backspace deletes to the start", "foo bar baz", 8, -1, Key::Backspace, kModSuper,
           "baz", 0, -1},
          {"ctrl+backspace too", "foo bar", 4, -1, Key::Backspace, kModCtrl, "bar", 0, -1},
          {"alt+backspace to the word start", "foo bar baz", 9, -1, Key::Backspace, kModAlt,
           "foo bar az", 8, -1},
          {"alt+backspace after blanks", "foo bar  ", 9, -1, Key::Backspace, kModAlt, "foo ", 4,
           -1},
          {"cmd+backspace with a selection", "foo bar baz", 8, 4, Key::Backspace, kModSuper,
           "foo baz", 4, -1},
          {"alt+backspace with a selection", "foo bar baz", 5, 6, Key::Backspace, kModAlt,
           "foo br baz", 5, -1},
          {"alt+delete to the word end", "foo bar", 3, -1, Key::Delete, kModAlt, "foo", 3, -1},
          {"cmd+delete to the end", "foo bar", 1, -1, Key::Delete, kModSuper, "f", 1, -1},
          {"alt+left by words", "foo bar", 7, -1, Key::Left, kModAlt, "foo bar", 4, -1},
          {"alt+shift+right extends", "foo bar", 0, -1, Key::Right, kModAlt | kModShift, "foo bar",
           3, 0},
          {"cmd+left to the start", "foo bar", 5, -1, Key::Left, kModSuper, "foo bar", 0, -1},
          {"ctrl+shift+right to the end", "foo bar", 2, -1, Key::Right, kModCtrl | kModShift,
           "foo bar", 7, 2},
          {"cmd+alt+left is neither", "foo bar", 5, -1, Key::Left, kModSuper | kModAlt, "foo bar",
           5, -1},
          {"cmd+shift+z with nothing to redo", "abc", 1, -1, Key::Z, kModSuper | kModShift, "abc",
           1, -1},
          {"ctrl+home", "abc", 2, -1, Key::Home, kModCtrl, "abc", 0, -1},
          {"cmd+shift+end", "abc", 1, -1, Key::End, kModSuper | kModShift, "abc", 3, 1},
          {"cmd+a", "abc", 1, -1, Key::A, kModSuper, "abc", 3, 0},
          {"left with a selection collapses", "abcdef", 4, 1, Key::Left, {}, "abcdef", 1, -1},
          {"right with a selection collapses", "abcdef", 1, 4, Key::Right, {}, "abcdef", 4, -1},
          {"shift+left extends", "abcdef", 4, -1, Key::Left, kModShift, "abcdef", 3, 4},
          {"home", "abcdef", 4, -1, Key::Home, {}, "abcdef", 0, -1},
          {"shift+end", "abcdef", 2, -1, Key::End, kModShift, "abcdef", 6, 2},
          {"up does nothing in one line", "abcdef", 2, -1, Key::Up, {}, "abcdef", 2, -1},
          {"delete", "abcdef", 2, -1, Key::Delete, {}, "abdef", 2, -1},
          {"delete at the end", "abc", 3, -1, Key::Delete, {}, "abc", 3, -1},
          {"backspace at 0", "abc", 0, -1, Key::Backspace, {}, "abc", 0, -1},
          {"backspace over a two-byte rune", "aéb", 3, -1, Key::Backspace, {}, "ab", 1, -1},
          {"escape does nothing", "abc", 1, -1, Key::Escape, {}, "abc", 1, -1},
      });
}

// Ctrl now works by words: Ctrl+Delete at byte 3 of "foo bar" takes the blank and "bar". Alt adds
// nothing to an arrow key, and Super+Left leaves the caret alone.
TEST(TextInputTest, KeysWithoutTheMacConvention) {
  runKeyCases(
      false,
      {
          {"ctrl+left by words", "foo bar", 7, -1, Key::Left, kModCtrl, "foo bar", 4, -1},
          {"ctrl+right by words", "foo bar", 0, -1, Key::Right, kModCtrl, "foo bar", 3, -1},
          {"ctrl+backspace by words", "foo bar", 7, -1, Key::Backspace, kModCtrl, "foo ", 4, -1},
          {"ctrl+delete by words", "foo bar", 3, -1, Key::Delete, kModCtrl, "foo", 3, -1},
          {"alt+left moves one rune", "foo bar", 7, -1, Key::Left, kModAlt, "foo bar", 6, -1},
          {"super+left is no line motion", "foo bar", 5, -1, Key::Left, kModSuper, "foo bar", 5,
           -1},
          {"home goes to the start", "foo bar", 5, -1, Key::Home, {}, "foo bar", 0, -1},
      });
}

TEST(TextInputTest, PasswordWordMotionsJumpToTheEnds) {
  Convention c(true);
  Field f("pass word");
  f.password = true;
  f.d.Frame();
  f.focus();
  auto in = f.in();
  // Byte 6 is inside "word". In plain text Alt+Left would stop at byte 5, which would give away
  // where the blank is; masked, it goes to 0.
  in->moveTo(6, false);
  f.d.Key(Key::Left, kModAlt);
  EXPECT_EQ(in->Caret(), 0);
  f.d.Key(Key::Right, kModAlt);
  EXPECT_EQ(in->Caret(), 9);
}

TEST(TextInputTest, UndoRedoShortcuts) {
  Convention c(true);
  Field f;
  f.focus();
  f.type("abc");
  // The three letters were typed as one run, so a single undo empties the field.
  f.d.Key(Key::Z, kModCtrl);
  EXPECT_EQ(f.value, "");
  f.d.Key(Key::Z, kModSuper | kModShift);
  EXPECT_EQ(f.value, "abc");
  f.d.Key(Key::Z, kModSuper);
  EXPECT_EQ(f.value, "");
  f.d.Key(Key::Y, kModSuper);
  EXPECT_EQ(f.value, "abc");
}

TEST(TextInputTest, EnterSubmitsOnlyWithOnSubmit) {
  Field f("abc");
  f.focus();
  f.d.Key(Key::Enter);
  EXPECT_EQ(f.value, "abc");
  EXPECT_TRUE(f.changes.empty());
  f.submit = true;
  // body() reads submit, so the handler is in place only after this frame.
  f.d.Frame();
  f.d.Key(Key::Enter, kModShift);
  ASSERT_EQ(f.submits.size(), 1u);
  EXPECT_EQ(f.submits[0], "abc");
  f.d.Key(Key::Enter, kModCtrl);  // a shortcut, not a submit
  EXPECT_EQ(f.submits.size(), 1u);
}

TEST(TextInputTest, InvalidBytesAreOneRuneEach) {
  Field f(
      "a\xff"
      "b");
  f.focus();
  auto in = f.in();
  // 0xff cannot occur in UTF-8 and counts as a rune of one byte, which makes three runes in three
  // bytes.
  EXPECT_EQ(in->Caret(), 3);
  f.d.Key(Key::Left);
  EXPECT_EQ(in->Caret(), 2);
  f.d.Key(Key::Left);
  EXPECT_EQ(in->Caret(), 1);
  f.d.Key(Key::Right);
  // The caret is back at 2, so this removes the byte 0xff and nothing else.
  f.d.Key(Key::Backspace);
  EXPECT_EQ(f.value, "ab");
  EXPECT_EQ(in->Caret(), 1);
  // A value ending in a cut-off rune steps back one byte at a time.
  Field g("x\xe2\x82");
  g.focus();
  // E2 82 begins a three-byte sequence that never ends, so the two bytes are separate runes and
  // just 82 goes.
  g.d.Key(Key::Backspace);
  EXPECT_EQ(g.value, "x\xe2");
  // The shown text has one U+FFFD per invalid byte.
  EXPECT_EQ(g.in()->displayText(), "x\xef\xbf\xbd");
}

TEST(TextInputTest, ApplicationLineBreaksSurviveUnrelatedEdits) {
  Field f("a\nb");
  f.focus();  // the caret lands at the end
  // The line break came from the application. Cutting at breaks applies to inserted text, so
  // typing elsewhere must leave it in place.
  f.type("x");
  ASSERT_FALSE(f.changes.empty());
  EXPECT_EQ(f.changes.back(), "a\nbx");
  EXPECT_EQ(f.in()->displayText(), "a bx");  // drawn as a space, one byte
  // Typed or pasted line breaks are still cut.
  f.d.Clipboard().text = "y\nz";
  f.d.Key(Key::V, kModCtrl);
  EXPECT_EQ(f.value, "a\nbxy");
  // Four bytes of "a\nbx" plus the pasted "y".
  EXPECT_EQ(f.in()->Caret(), 5);
}

TEST(TextInputTest, CaretAndAnchorStayInsideTheValue) {
  Field f("hello");
  f.focus();
  auto in = f.in();
  in->SetSelection(-4, 99);
  EXPECT_EQ(in->Anchor(), 0);
  EXPECT_EQ(in->Caret(), 5);
  in->moveTo(42, false);
  EXPECT_EQ(in->Caret(), 5);
  // A value shortened from outside clamps the caret and drops an anchor past the end.
  in->SetSelection(5, 4);
  // "hi" has two bytes. Caret 4 moves to 2, while anchor 5 is dropped, not moved, so no selection
  // remains.
  f.value = "hi";
  f.d.Frame();
  EXPECT_EQ(in->Caret(), 2);
  EXPECT_EQ(in->Anchor(), -1);
  EXPECT_FALSE(in->CanUndo());
  // A restored snapshot past the end is clamped.
  in->undo.push_back(textSnap{"abc", 9, 7});
  in->Undo();
  EXPECT_EQ(in->Caret(), 3);
  EXPECT_EQ(in->Anchor(), -1);
}

TEST(TextInputTest, DisabledInputIgnoresEverything) {
  Field f("abc");
  f.focus();
  // Leaves a real undo step behind, so CanUndo() returning false below is due to the disabled
  // state, not to an empty history.
  f.type("x");
  f.disabled = true;
  f.d.Frame();
  auto in = f.in();
  EXPECT_FALSE(in->Focused());
  EXPECT_FALSE(in->CanUndo());
  in->Undo();
  in->SelectAll();
  EXPECT_FALSE(in->HasSelection());
  EXPECT_FALSE(in->Copy());
  f.d.Clipboard().text = "zz";
  in->Paste();
  EXPECT_EQ(f.value, "abcx");
  EXPECT_FALSE(in->FocusOnClick());
}

// A placeholder is drawn whole when it fits the text area, else as its longest prefix that fits
// with "…" after it; once the field holds a value or has the focus, no placeholder shows.
TEST(TextInputTest, APlaceholderThatDoesNotFitEndsInAnEllipsis) {
  struct Case {
    const char* placeholder;
    bool icon;
    // A null here means the exact text is not spelled out, and the general checks on width and
    // prefix below decide.
    const char* drawn;
  };
  // 10 points a rune; the text area is 180 wide, less the icon's room with one.
  for (const Case& c : {
           // 180 points hold 18 runes. "Filter" fits whole, while the long text keeps 17 runes,
           // "Filter URL, metho", and spends the 18th on the ellipsis.
           Case{"Filter", false, "Filter"},
           Case{"Filter URL, method, status, app", false, "Filter URL, metho\u2026"},
           Case{"Filter URL, method, status, app", true, nullptr},
           Case{"Filter apps and domains", true, nullptr},
       }) {
    SCOPED_TRACE(std::string(c.placeholder) + (c.icon ? " with an icon" : ""));
    Field f;
    f.placeholder = c.placeholder;
    if (c.icon) f.extra = [](NodePtr& n) { n->IconStart(icons::Search); };
    // The field is left without focus on purpose, since a focused one shows no placeholder.
    f.d.Repaint();
    auto in = f.in();
    const float width = in->textRight() - in->textLeft();
    const uitest::DrawnText* shown = nullptr;
    for (const auto& t : f.d.Texts()) {
      // Takes the last non-empty text at or right of the text edge; half a point allows for
      // rounding.
      if (!t.text.empty() && t.x >= in->textLeft() - 0.5f) shown = &t;
    }
    ASSERT_NE(shown, nullptr);
    if (c.drawn != nullptr) EXPECT_EQ(shown->text, c.drawn);
    EXPECT_LE(shown->width, width + 0.5f) << shown->text;
    if (shown->text != c.placeholder) {
      ASSERT_TRUE(shown->text.ends_with("\u2026")) << shown->text;
      // The ellipsis is one rune but three bytes in UTF-8.
      const std::string kept = shown->text.substr(0, shown->text.size() - 3);
      EXPECT_TRUE(std::string(c.placeholder).starts_with(kept)) << shown->text;
      // The longest that fits: one rune more would not.
      EXPECT_GT(shown->width + 10, width) << shown->text;
    }
  }

  Field f("abc");
  f.placeholder = "Filter URL, method, status, app";
  // Again no focus, so it is the value that hides the placeholder here.
  f.d.Repaint();
  EXPECT_EQ(f.d.FindText("Filter URL, metho\u2026"), nullptr);
  EXPECT_NE(f.d.FindText("abc"), nullptr);
}

TEST(TextInputTest, Spans) {
  const std::vector<TextSpan> got =
      clampSpans({{3, 8, {}}, {0, 5, {}}, {8, 10, {}}, {-1, 2, {}}, {4, 4, {}}}, 9);
  // Just {0, 5} survives. {-1, 2} and {8, 10} leave the range 0 to 9 and are dropped whole, not
  // trimmed; {4, 4} is empty; {3, 8} overlaps the span kept before it.
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].Start, 0);
  EXPECT_EQ(got[0].End, 5);
  EXPECT_TRUE(clampSpans({}, 3).empty());
  const auto two = clampSpans({{5, 7, {}}, {0, 2, {}}, {2, 5, {}}}, 7);
  // Spans that merely touch are all kept, an end equal to the length is allowed, and the result is
  // ordered by start.
  ASSERT_EQ(two.size(), 3u);
  EXPECT_EQ(two[1].Start, 2);
}

}  // namespace
}  // namespace zelk::ui
