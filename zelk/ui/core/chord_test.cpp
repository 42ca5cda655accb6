/*
 * Checks chord parsing, error texts, sequences, labels and matching, mostly through tables whose
 * rows pair an input with the expected result. A row's text is put in the trace, so a failure
 * names the row. Labels depend on a process-wide setting, and the tests outside the guard below
 * count on it being false.
 */
#include "zelk/ui/core/chord.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zelk::ui {
namespace {

using input::Key;
using input::Mod;

// These values must agree with the bits Chord keeps and masks, so that kCtrl | kCmd is 10 and
// stands for both keys held.
constexpr Mod kNone{0};
constexpr Mod kShift{1};
constexpr Mod kCtrl{2};
constexpr Mod kAlt{4};
constexpr Mod kCmd{8};

// Labels follow the process-wide convention; each test states the one it reads.
struct Convention {
  explicit Convention(bool mac) { input::SetMacKeyConvention(mac); }
  // Sets false rather than the earlier value, so nested guards would not restore an outer true.
  ~Convention() { input::SetMacKeyConvention(false); }
};

TEST(Chord, ParsesTokensInEveryForm) {
  struct Case {
    const char* text;
    Key key;
    Mod mods;
  };
  // Ctrl, Cmd and Mod all expect kCmd, even "Control+Command+S", because parsing folds them into
  // one bit. "Mod+5" expects 39 + 5 = 44.
  const std::vector<Case> cases = {
      {"Mod+K", Key::K, kCmd},
      {"  Mod + Shift + K  ", Key::K, kCmd | kShift},
      {"Ctrl+S", Key::S, kCmd},
      {"cmd+s", Key::S, kCmd},
      {"Control+Command+S", Key::S, kCmd},
      {"Opt+Shift+Left", Key::Left, kAlt | kShift},
      {"⌘⇧P", Key::P, kCmd | kShift},
      {"⌘+P", Key::P, kCmd},
      {"⌘Enter", Key::Enter, kCmd},
      {"⌃⌥↵", Key::Enter, kCmd | kAlt},
      {"Mod+a", Key::A, kCmd},
      {"Mod+5", static_cast<Key>(44), kCmd},
      {"F5", static_cast<Key>(53), kNone},
      {"Shift+PgDn", Key::PageDown, kShift},
      {"Mod+,", Key::Comma, kCmd},
      {"Mod+\\", Key::Backslash, kCmd},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    base::Result<Chord> got = ParseChord(c.text);
    // ASSERT rather than EXPECT: a failed result must end the test before the lines below
    // dereference it.
    ASSERT_TRUE(got.has_value()) << got.error().Message();
    EXPECT_EQ(got->Key, c.key);
    EXPECT_EQ(got->Mods, c.mods);
  }
  // Equality also compares the private primary flag, so these pairs show that different spellings
  // give the same chord in full, not just the same key and bits.
  EXPECT_EQ(*ParseChord("Mod+a"), *ParseChord("Mod+A"));
  EXPECT_EQ(*ParseChord("Ctrl+S"), *ParseChord("Cmd+S"));
  EXPECT_EQ(*ParseChord("⌘⇧P"), *ParseChord("Mod+Shift+P"));
  // A parsed chord names the primary modifier; one built from an event does not.
  EXPECT_FALSE(*ParseChord("Mod+K") == Chord(Key::K, kCmd));
}

TEST(Chord, ErrorsNameTheTokenAsWritten) {
  struct Case {
    const char* text;
    const char* want;
  };
  // Some rows blame a modifier as the key: "Mod+" loses its empty tail, and "⌘⇧" has no text after
  // its glyphs. Trimming works only at the ends of a token, so the tab inside the last row
  // survives and appears escaped in the message.
  const std::vector<Case> cases = {
      {"", "empty chord"},
      {"   ", "empty chord"},
      {"++", "empty chord"},
      {"Hyper+K", "unknown modifier \"Hyper\""},
      {"Mod+Foo", "unknown key \"Foo\""},
      {"Mod+", "unknown key \"Mod\""},
      {"⌘⇧", "unknown key \"Shift\""},
      {"Mod+é", "unknown key \"é\""},
      {"Mod+Tab\tX", "unknown key \"Tab\\tX\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    base::Result<Chord> got = ParseChord(c.text);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().Message(), c.want);
  }
}

TEST(Chord, SequencesOfOneOrTwoChords) {
  base::Result<KeySeq> one = ParseKeySeq("Mod + K");
  ASSERT_TRUE(one.has_value());
  EXPECT_EQ(one->First, *ParseChord("Mod+K"));
  EXPECT_FALSE(one->Then.Valid());
  // A space on one side of the plus is enough to join the pieces into a single chord.
  EXPECT_EQ(ParseKeySeq("Mod+ K")->First, *ParseChord("Mod+K"));

  base::Result<KeySeq> two = ParseKeySeq("Mod+K  Mod+J");
  ASSERT_TRUE(two.has_value());
  EXPECT_EQ(two->Then, *ParseChord("Mod+J"));

  struct Case {
    const char* text;
    const char* want;
  };
  // In the last row both chords are bad and the first one's error is expected, since parsing stops
  // there.
  const std::vector<Case> errors = {
      {"", "empty shortcut"},
      {" \t ", "empty shortcut"},
      {"Mod+K Mod+J Mod+L", "a shortcut has at most two chords: \"Mod+K Mod+J Mod+L\""},
      {"Mod+K Hyper+J", "unknown modifier \"Hyper\""},
      {"Mod+Foo Hyper+J", "unknown key \"Foo\""},
  };
  for (const Case& c : errors) {
    SCOPED_TRACE(c.text);
    base::Result<KeySeq> got = ParseKeySeq(c.text);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().Message(), c.want);
  }
}

TEST(Chord, LabelsInBothConventions) {
  struct Case {
    Chord chord;
    const char* mac;
    const char* other;
  };
  // The rows built with Chord(...) take the event path, where Ctrl and Cmd stay apart in the word
  // form: the same K reads "Ctrl+K", "Win+K" or "Ctrl+Win+K". The empty chord gives empty text in
  // both forms.
  const std::vector<Case> cases = {
      {*ParseChord("Mod+Shift+Z"), "⌘⇧Z", "Ctrl+Shift+Z"},
      {*ParseChord("Alt+Shift+Left"), "⌥⇧←", "Alt+Shift+Left"},
      {*ParseChord("Ctrl+Alt+Up"), "⌘⌥↑", "Ctrl+Alt+Up"},
      {*ParseChord("Shift+Enter"), "⇧↵", "Shift+Enter"},
      {*ParseChord("Mod+Backspace"), "⌘⌫", "Ctrl+⌫"},
      {*ParseChord("F5"), "F5", "F5"},
      {Chord(Key::K, kCtrl | kCmd), "⌃⌘K", "Ctrl+Win+K"},
      {Chord(Key::K, kCmd), "⌘K", "Win+K"},
      {Chord(Key::K, kCtrl), "⌘K", "Ctrl+K"},
      {Chord(), "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.other);
    EXPECT_EQ(labelMac(c.chord), c.mac);
    EXPECT_EQ(labelOther(c.chord), c.other);
  }
  EXPECT_EQ(ParseKeySeq("Mod+K Mod+J")->Label(), "Ctrl+K Ctrl+J");
  {
    Convention mac(true);
    EXPECT_EQ(ParseChord("Mod+Shift+Z")->Label(), "⌘⇧Z");
    EXPECT_EQ(ParseKeySeq("Mod+K Mod+J")->Label(), "⌘K ⌘J");
  }
  // The guard has ended, so words are back: the convention is looked up when Label is called and
  // is not stored in the chord.
  EXPECT_EQ(ParseChord("Mod+Shift+Z")->Label(), "Ctrl+Shift+Z");
}

TEST(Chord, MatchingTreatsCtrlAndCmdAsOne) {
  struct Case {
    const char* chord;
    Key key;
    Mod mods;
    bool want;
  };
  // Ctrl and Cmd can replace each other but not be left out or added: "Mod+K" fails with no
  // modifier, and "K" fails with Ctrl. An extra Shift or Alt also fails.
  const std::vector<Case> cases = {
      {"Mod+K", Key::K, kCtrl, true},
      {"Mod+K", Key::K, kCmd, true},
      {"Mod+K", Key::K, kCmd | kCtrl, true},
      {"Mod+K", Key::K, kNone, false},
      {"Mod+K", Key::K, kCmd | kShift, false},
      {"Mod+K", Key::K, kCmd | kAlt, false},
      {"Mod+K", Key::J, kCtrl, false},
      {"Shift+Enter", Key::Enter, kShift, true},
      {"Shift+Enter", Key::Enter, kCmd | kShift, false},
      {"K", Key::K, kNone, true},
      {"K", Key::K, kCtrl, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.chord) + " mods " + std::to_string(c.mods.Bits));
    EXPECT_EQ(ParseChord(c.chord)->Matches(c.key, c.mods), c.want);
  }
  // A chord made from an event with Ctrl held is matched by either key too.
  EXPECT_TRUE(Chord(Key::K, kCtrl).Matches(Key::K, kCmd));
  // Key and modifiers are equal here, so it is the validity check alone that refuses the match.
  Chord none;
  EXPECT_FALSE(none.Valid());
  EXPECT_FALSE(none.Matches(Key::None, kNone));
}

TEST(ChordDeathTest, MustParseStopsOnABadFixedText) {
  EXPECT_EQ(MustParseChord("Mod+K"), *ParseChord("Mod+K"));
  // The statement runs in a child process, and the pattern has to be found in what that process
  // writes to stderr, so the message must be printed before the abort.
  EXPECT_DEATH(MustParseChord("Mod+Foo"), "unknown key \"Foo\"");
}

}  // namespace
}  // namespace zelk::ui
