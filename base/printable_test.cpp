/*
 * Checks the escaping of single rows and the splitting into lines, each with a table of inputs and
 * exact results. The expected texts double their backslashes, since the escapes must appear as
 * visible characters and not as the controls they name.
 */
#include "base/printable.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace base {
namespace {

// Text from outside stays on its row: nothing in it breaks the row, moves it or hides part of it,
// and bytes that are not UTF-8 show as escapes.
TEST(PrintableTest, KeepsTextOnOneRowAndShowsWhatHidesItself) {
  struct Case {
    // Goes into the failure trace, because the inputs themselves are mostly invisible or would
    // disturb the terminal.
    const char* name;
    std::string text;
    std::string shown;
  };
  const std::vector<Case> cases = {
      {"line feed", "a\nb", "a\\nb"},
      {"carriage return and CR LF", "a\rb\r\nc", "a\\rb\\r\\nc"},
      {"next line and the Unicode separators", "a\u0085b\u2028c\u2029d", "a\\x85b\\u2028c\\u2029d"},
      {"a terminal's escape, a bell, a form feed", "\x1b[2Ka\x07\f", "\\x1b[2Ka\\x07\\x0c"},
      {"bidi override and isolate", "\u202eab\u2066", "\\u202eab\\u2066"},
      {"Arabic letter mark", "a\u061Cb", "a\\u061cb"},
      {"Mongolian vowel separator", "a\u180Eb", "a\\u180eb"},
      {"zero width joiner and word joiner", "a\u200Db\u2060", "a\\u200db\\u2060"},
      {"prepended concatenation marks", "\u0600\u06DD\u070F\u08E2", "\\u0600\\u06dd\\u070f\\u08e2"},
      {"Hangul fillers", "\u3164\uFFA0\u115F\u1160", "\\u3164\\uffa0\\u115f\\u1160"},
      {"blank braille and the grapheme joiner", "a\u2800b\u034Fc", "a\\u2800b\\u034fc"},
      {"tags", "a\U000E0001\U000E0041\U000E007F\U000E0000",
       "a\\U000e0001\\U000e0041\\U000e007f\\U000e0000"},
      {"astral format characters", "\U0001D173\U000110BD", "\\U0001d173\\U000110bd"},
      {"a lone bad byte",
       "a\xff"
       "b",
       "a\\xffb"},
      {"a sequence cut short", "a\xe2\x80", "a\\xe2\\x80"},
      {"an overlong slash", "\xc0\xaf", "\\xc0\\xaf"},
      {"an encoded surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80"},
      {"printable text and a tab stay", "caf\u00e9\t\u2713 \u6f22\u5b57 \U0001F600 \\n",
       "caf\u00e9\t\u2713 \u6f22\u5b57 \U0001F600 \\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Printable(c.text), c.shown);
    // Output is made of printable runes and tabs, and a backslash is copied as it is, so a second
    // pass must change nothing. Escaping backslashes would break this.
    EXPECT_EQ(Printable(Printable(c.text)), c.shown) << "escaped twice";
  }
}

TEST(PrintableTest, LinesSplitAtEveryBreakAndEscapeEachLine) {
  struct Case {
    std::string text;
    std::vector<std::string> lines;
  };
  // Empty text still gives one empty line, and "a\n\n" gives two because only the last break
  // starts no line. A carriage return splits, so "fake" gets a line of its own instead of
  // overwriting the one before; U+2028 does not split and shows as an escape.
  const std::vector<Case> cases = {
      {"", {""}},
      {"one", {"one"}},
      {"a\nb", {"a", "b"}},
      {"a\r\nb\rc", {"a", "b", "c"}},
      {"a\n", {"a"}},
      {"a\n\n", {"a", ""}},
      {"\n", {""}},
      {"a\n\nb", {"a", "", "b"}},
      {"\x1b[2K\rfake\u3164", {"\\x1b[2K", "fake\\u3164"}},
      {"a\u2028b\xff", {"a\\u2028b\\xff"}},
  };
  // The message shows the input through Printable, so that a failing case puts no raw control
  // characters in the log.
  for (const Case& c : cases) EXPECT_EQ(PrintableLines(c.text), c.lines) << Printable(c.text);
}

}  // namespace
}  // namespace base
