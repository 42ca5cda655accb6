/*
 * Pins the key tables and the modifier bit tests to fixed numbers. Keys are written as plain
 * integers rather than enumerators, so renumbering the enum without updating the tables shows up
 * here, and values outside the enum can be tried as well.
 */
#include "zelk/input/key.hpp"

#include <gtest/gtest.h>

#include "zelk/input/mod.hpp"

namespace zelk::input {
namespace {

TEST(KeyTest, Labels) {
  struct Case {
    int64_t key;
    const char* want;
  };
  // Covers the first and last slot of each letter, digit and function key run (11 and 18, 21 and
  // 38, 39 and 48, 49 and 60), where a run shifted by one would show, and the values just outside
  // the table.
  const Case cases[] = {
      {0, "?"},
      {1, "←"},
      {7, "⌫"},
      {9, "↵"},
      {10, "⇥"},
      {11, "A"},
      {18, "H"},
      {19, "Esc"},
      {20, "Space"},
      {21, "B"},
      {38, "Y"},
      {39, "0"},
      {48, "9"},
      {49, "F1"},
      {60, "F12"},
      {62, "."},
      {68, "`"},
      {71, "\\"},
      {72, "PgUp"},
      {74, "Ins"},
      {75, "Middle Click"},
      {77, "Mouse Forward"},
      {78, "?"},
      {-1, "?"},
  };
  for (const Case& tc : cases) {
    EXPECT_EQ(keyLabel(static_cast<Key>(tc.key)), tc.want) << tc.key;
  }
}

TEST(KeyTest, NamesInShortcutText) {
  struct Case {
    const char* name;
    int64_t key;
  };
  const Case cases[] = {
      {"arrowleft", 1},
      {"down", 4},
      {"bksp", 7},
      {"return", 9},
      {"↵", 9},
      {"esc", 19},
      {"f2", 50},
      {"f12", 60},
      {"dot", 62},
      {"=", 65},
      {"backtick", 68},
      {"`", 68},
      {"'", 70},
      {"\\", 71},
      {"pgdn", 73},
      {"insert", 74},
      {"mouse3", 75},
      {"mouseforward", 77},
      // Single letters and digits, other cases and unknown words name nothing here.
      {"a", 0},
      {"5", 0},
      {"Enter", 0},
      {"f13", 0},
      {"", 0},
      {"+", 0},
  };
  for (const Case& tc : cases) {
    EXPECT_EQ(static_cast<int64_t>(keyByName(tc.name)), tc.key) << tc.name;
  }
}

TEST(KeyTest, ModHasAndPrimary) {
  const Mod ctrlShift = kModCtrl | kModShift;
  EXPECT_TRUE(Mod{}.Has(Mod{}));
  EXPECT_TRUE(ctrlShift.Has(Mod{}));
  EXPECT_TRUE(ctrlShift.Has(kModShift));
  EXPECT_TRUE(ctrlShift.Has(ctrlShift));
  // Has needs every bit: the held bits are 3 and the asked ones 5, and 3 & 5 is 1, not 5.
  EXPECT_FALSE(ctrlShift.Has(kModShift | kModAlt));
  EXPECT_TRUE(kModCtrl.Primary());
  EXPECT_TRUE(kModSuper.Primary());
  EXPECT_TRUE((kModCtrl | kModSuper).Primary());
  EXPECT_FALSE((kModAlt | kModShift).Primary());
}

}  // namespace
}  // namespace zelk::input
