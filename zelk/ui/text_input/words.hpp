#pragma once

#include <cstdint>
#include <string_view>

namespace zelk::ui {

// The word rules every text widget shares (text inputs, selectable paragraphs, the code editor),
// so that words are the same everywhere. Offsets are byte offsets into UTF-8 text; an invalid
// byte is one rune of U+FFFD, as base::utf8 decodes it.

// Character class: 0 white space, 1 word (a letter, a digit or "_"), 2 any other rune.
int classOf(char32_t r);

// The start of the word left of i: a line break ("\r\n" counting as one) is one step by itself;
// otherwise blanks on the line are skipped, then a run of one class. Never crosses a line break.
int64_t wordLeftIn(std::string_view buf, int64_t i);
// The mirror of wordLeftIn to the right.
int64_t wordRightIn(std::string_view buf, int64_t i);

// The offset after the rune starting at i (the length at or past the end), and the offset of the
// rune ending at i (0 at or before the start).
int64_t nextRuneOff(std::string_view s, int64_t i);
int64_t prevRuneOff(std::string_view s, int64_t i);

}  // namespace zelk::ui
