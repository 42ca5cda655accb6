/*
 * Finds word and rune boundaries in UTF-8 text by byte offset. The word motions decode one rune at
 * a time outwards from the offset, through runeBefore or runeAt, and compare the classes classOf
 * gives. Nothing is kept between calls, and an offset outside the text is clamped before a byte is
 * read.
 */
#include "zelk/ui/text_input/words.hpp"

#include "base/unicode.hpp"
#include "base/utf8.hpp"

namespace zelk::ui {
namespace {

bool isBreak(char32_t r) { return r == '\n' || r == '\r'; }

// The offset must lie within 0 and the text's size, as substr throws beyond it; callers clamp
// first.
char32_t runeAt(std::string_view s, int64_t i, int64_t* width) {
  size_t w = 0;
  const char32_t r = base::utf8::Decode(s.substr(static_cast<size_t>(i)), &w);
  *width = static_cast<int64_t>(w);
  return r;
}

char32_t runeBefore(std::string_view s, int64_t i, int64_t* width) {
  size_t w = 0;
  const char32_t r = base::utf8::DecodeLast(s.substr(0, static_cast<size_t>(i)), &w);
  *width = static_cast<int64_t>(w);
  return r;
}

}  // namespace

int classOf(char32_t r) {
  if (base::utf8::IsSpace(r)) return 0;
  if (r == '_' || base::unicode::IsLetter(r) || base::unicode::IsDigit(r)) return 1;
  return 2;
}

int64_t wordLeftIn(std::string_view buf, int64_t i) {
  const auto n = static_cast<int64_t>(buf.size());
  if (i > n) i = n;
  if (i < 1) return 0;
  if (buf[static_cast<size_t>(i - 1)] == '\n') {
    return i > 1 && buf[static_cast<size_t>(i - 2)] == '\r' ? i - 2 : i - 1;
  }
  int64_t w = 0;
  while (i > 0) {
    const char32_t r = runeBefore(buf, i, &w);
    // A break is class 0 as well, so it needs its own test to stop the skipping of blanks.
    if (isBreak(r) || classOf(r) != 0) break;
    i -= w;
  }
  if (i == 0) return 0;
  const char32_t first = runeBefore(buf, i, &w);
  if (isBreak(first)) return i;
  const int cls = classOf(first);
  while (i > 0) {
    const char32_t r = runeBefore(buf, i, &w);
    if (isBreak(r) || classOf(r) != cls) break;
    i -= w;
  }
  return i;
}

int64_t wordRightIn(std::string_view buf, int64_t i) {
  const auto n = static_cast<int64_t>(buf.size());
  if (i < 0) i = 0;
  if (i >= n) return n;
  if (buf[static_cast<size_t>(i)] == '\n') return i + 1;
  if (buf[static_cast<size_t>(i)] == '\r' && i + 1 < n && buf[static_cast<size_t>(i + 1)] == '\n') {
    return i + 2;
  }
  int64_t w = 0;
  while (i < n) {
    const char32_t r = runeAt(buf, i, &w);
    if (isBreak(r) || classOf(r) != 0) break;
    i += w;
  }
  if (i >= n) return n;
  const char32_t first = runeAt(buf, i, &w);
  if (isBreak(first)) return i;
  // From 3 in "foo.bar" the class is that of ".", so the run ends at "b" and the result is 4.
  const int cls = classOf(first);
  while (i < n) {
    const char32_t r = runeAt(buf, i, &w);
    if (isBreak(r) || classOf(r) != cls) break;
    i += w;
  }
  return i;
}

int64_t nextRuneOff(std::string_view s, int64_t i) {
  const auto n = static_cast<int64_t>(s.size());
  if (i >= n) return n;
  if (i < 0) return 0;
  int64_t w = 0;
  runeAt(s, i, &w);
  // A width of zero still moves one byte, so a loop stepping through the text ends.
  return i + (w > 0 ? w : 1);
}

int64_t prevRuneOff(std::string_view s, int64_t i) {
  const auto n = static_cast<int64_t>(s.size());
  if (i > n) i = n;
  if (i <= 0) return 0;
  int64_t w = 0;
  runeBefore(s, i, &w);
  return i - (w > 0 ? w : 1);
}

}  // namespace zelk::ui
