#include "zelk/ui/text_input/words.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zelk::ui {
namespace {

TEST(Words, ClassOf) {
  EXPECT_EQ(classOf(' '), 0);
  EXPECT_EQ(classOf('\t'), 0);
  EXPECT_EQ(classOf('\n'), 0);
  EXPECT_EQ(classOf(0x3000), 0);  // ideographic space
  EXPECT_EQ(classOf('a'), 1);
  EXPECT_EQ(classOf('7'), 1);
  EXPECT_EQ(classOf('_'), 1);
  EXPECT_EQ(classOf(U'é'), 1);
  EXPECT_EQ(classOf(U'ж'), 1);
  EXPECT_EQ(classOf(U'٣'), 1);  // Arabic-Indic digit
  EXPECT_EQ(classOf('.'), 2);
  EXPECT_EQ(classOf('-'), 2);
  EXPECT_EQ(classOf(0xFFFD), 2);
}

TEST(Words, WordMotions) {
  struct Case {
    std::string text;
    int64_t at;
    int64_t left;
    int64_t right;
  };
  const std::vector<Case> cases = {
      {"", 0, 0, 0},
      {"foo.bar", 7, 4, 7},
      {"foo.bar", 4, 3, 7},
      {"foo.bar", 3, 0, 4},
      {"foo.bar", 0, 0, 3},
      {"x = 1   ", 8, 4, 8},  // spaces skipped with the digit
      {"x = 1   ", 1, 0, 3},  // right: blanks then "="
      {"a\r\nb", 3, 1, 4},    // right after "\r\n": left steps over both
      {"a\r\nb", 1, 0, 3},    // at "\r\n": right steps over both
      {"a\nb", 2, 1, 3},
      {"ab\rcd", 3, 3, 5},            // a lone "\r" before: left stays
      {"ab\rcd", 2, 0, 2},            // a lone "\r" after: right stays
      {"x\n    foo", 4, 2, 9},        // never onto the previous line
      {"foo   \nx", 3, 0, 6},         // stops before the break
      {"héllo_wörld ==>", 0, 0, 13},  // 13 bytes of one word
      {"héllo_wörld ==>", 17, 14, 17},
      {"a->b", 1, 0, 3},  // punctuation runs are words
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text + " at " + std::to_string(c.at));
    EXPECT_EQ(wordLeftIn(c.text, c.at), c.left);
    EXPECT_EQ(wordRightIn(c.text, c.at), c.right);
  }
}

TEST(Words, InvalidBytesAreOneRuneEach) {
  const std::string s =
      "a\xff\xe2\x82"
      "b\xe2\x82\xac";  // "a", two invalid bytes, "b", "€"
  EXPECT_EQ(nextRuneOff(s, 0), 1);
  EXPECT_EQ(nextRuneOff(s, 1), 2);
  EXPECT_EQ(nextRuneOff(s, 2), 3);
  EXPECT_EQ(nextRuneOff(s, 3), 4);
  EXPECT_EQ(nextRuneOff(s, 5), 8);
  EXPECT_EQ(nextRuneOff(s, 8), 8);
  EXPECT_EQ(prevRuneOff(s, 8), 5);
  EXPECT_EQ(prevRuneOff(s, 5), 4);
  EXPECT_EQ(prevRuneOff(s, 4), 3);
  EXPECT_EQ(prevRuneOff(s, 3), 2);
  EXPECT_EQ(prevRuneOff(s, 2), 1);
  EXPECT_EQ(prevRuneOff(s, 0), 0);
  // Word motions land on the same boundaries.
  for (int64_t i = 0; i <= static_cast<int64_t>(s.size()); i = nextRuneOff(s, i)) {
    const int64_t l = wordLeftIn(s, i);
    const int64_t r = wordRightIn(s, i);
    EXPECT_TRUE(l == 0 || l == 1 || l == 2 || l == 3 || l == 4 || l == 5) << i;
    EXPECT_TRUE(r == 1 || r == 2 || r == 3 || r == 4 || r == 5 || r == 8) << i;
    if (i == static_cast<int64_t>(s.size())) break;
  }
}

}  // namespace
}  // namespace zelk::ui
