#include "base/utf8.hpp"

#include <iterator>

namespace base::utf8 {

char32_t Decode(std::string_view s, size_t* width) {
  if (s.empty()) {
    *width = 0;
    return kRuneError;
  }
  auto b0 = static_cast<unsigned char>(s[0]);
  if (b0 < 0x80) {
    *width = 1;
    return b0;
  }
  int need;
  char32_t r;
  char32_t min;
  if ((b0 & 0xE0) == 0xC0) {
    need = 1, r = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    need = 2, r = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    need = 3, r = b0 & 0x07, min = 0x10000;
  } else {
    *width = 1;
    return kRuneError;
  }
  if (s.size() < static_cast<size_t>(need) + 1) {
    *width = 1;
    return kRuneError;
  }
  for (int i = 1; i <= need; ++i) {
    auto b = static_cast<unsigned char>(s[i]);
    if ((b & 0xC0) != 0x80) {
      *width = 1;
      return kRuneError;
    }
    r = (r << 6) | (b & 0x3F);
  }
  if (r < min || r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) {
    *width = 1;
    return kRuneError;
  }
  *width = need + 1;
  return r;
}

char32_t DecodeLast(std::string_view s, size_t* width) {
  if (s.empty()) {
    *width = 0;
    return kRuneError;
  }
  const size_t end = s.size();
  // A lead byte is never taken as a continuation, so forward decoding starts a rune at the
  // nearest one; the last rune is that lead's sequence only when it reaches exactly the end.
  size_t start = end - 1;
  const size_t limit = end >= 4 ? end - 4 : 0;
  while (start > limit && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
  size_t w = 0;
  const char32_t r = Decode(s.substr(start), &w);
  if (start + w == end) {
    *width = w;
    return r;
  }
  *width = 1;
  const auto last = static_cast<unsigned char>(s[end - 1]);
  return last < 0x80 ? last : kRuneError;
}

void Append(std::string& out, char32_t r) {
  if (r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) r = kRuneError;
  if (r < 0x80) {
    out += static_cast<char>(r);
  } else if (r < 0x800) {
    out += static_cast<char>(0xC0 | (r >> 6));
    out += static_cast<char>(0x80 | (r & 0x3F));
  } else if (r < 0x10000) {
    out += static_cast<char>(0xE0 | (r >> 12));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (r & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (r >> 18));
    out += static_cast<char>(0x80 | ((r >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (r & 0x3F));
  }
}

bool Valid(std::string_view s) {
  while (!s.empty()) {
    size_t w;
    char32_t r = Decode(s, &w);
    if (r == kRuneError && w == 1) return false;
    s.remove_prefix(w);
  }
  return true;
}

size_t RuneCount(std::string_view s) {
  size_t n = 0;
  while (!s.empty()) {
    size_t w;
    Decode(s, &w);
    s.remove_prefix(w);
    ++n;
  }
  return n;
}

namespace {

struct runeRange {
  char32_t lo;
  char32_t hi;
};

// Unicode's format characters (category Cf), and the tag block whole: the unassigned tags are
// as invisible as the assigned ones.
constexpr runeRange kFormat[] = {
    {0x00AD, 0x00AD},   {0x0600, 0x0605},   {0x061C, 0x061C},   {0x06DD, 0x06DD},
    {0x070F, 0x070F},   {0x0890, 0x0891},   {0x08E2, 0x08E2},   {0x180E, 0x180E},
    {0x200B, 0x200F},   {0x202A, 0x202E},   {0x2060, 0x2064},   {0x2066, 0x206F},
    {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD}, {0x110CD, 0x110CD},
    {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0000, 0xE007F},
};

// Letters and marks that draw nothing at all: a line made of them looks empty or shorter than
// it is.
constexpr char32_t kBlank[] = {0x034F, 0x115F, 0x1160, 0x2800, 0x3164, 0xFFA0};

}  // namespace

bool IsFormat(char32_t r) {
  size_t lo = 0;
  size_t hi = std::size(kFormat);
  while (lo < hi) {
    const size_t mid = (lo + hi) / 2;
    if (r > kFormat[mid].hi) {
      lo = mid + 1;
    } else if (r < kFormat[mid].lo) {
      hi = mid;
    } else {
      return true;
    }
  }
  return false;
}

bool IsPrint(char32_t r) {
  if (r < 0x20 || (r >= 0x7F && r < 0xA0)) return false;
  if (IsFormat(r)) return false;
  for (char32_t b : kBlank) {
    if (r == b) return false;
  }
  // Spaces other than ASCII's, line and paragraph separators, invisible operators.
  if (r == 0xA0 || r == 0x1680 || (r >= 0x2000 && r <= 0x200A)) return false;
  if (r == 0x2028 || r == 0x2029 || r == 0x202F || (r >= 0x205F && r <= 0x206F)) return false;
  if (r >= 0xD800 && r <= 0xDFFF) return false;
  if ((r & 0xFFFE) == 0xFFFE) return false;  // non-characters
  if (r >= 0xFDD0 && r <= 0xFDEF) return false;
  if (r >= 0xE000 && r <= 0xF8FF) return false;  // private use
  if (r >= 0xF0000) return false;
  if (r == 0x3000) return false;  // ideographic space: Go prints it escaped
  return r <= 0x10FFFF;
}

bool IsSpace(char32_t r) {
  switch (r) {
    case '\t': case '\n': case '\v': case '\f': case '\r': case ' ': case 0x85: case 0xA0:
    case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return r >= 0x2000 && r <= 0x200A;
  }
}

}  // namespace base::utf8
