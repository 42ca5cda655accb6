/*
 * Quotes text for JSON in a single pass. Bytes that need no change are only counted, as the run
 * from run to i, and are copied in one append when an escape or the end of the text forces a
 * flush.
 */
#include "base/json_text.hpp"

#include "base/utf8.hpp"

namespace base {

void AppendJSONString(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  // Grows only when even unescaped text would not fit: 80 bytes onto an empty string reserve 80 +
  // 10 + 2 = 92.
  if (out.capacity() < out.size() + s.size() + 2)
    out.reserve(out.size() + s.size() + s.size() / 8 + 2);
  out += '"';
  size_t run = 0;  // start of the bytes not yet copied
  size_t i = 0;
  auto flush = [&] { out.append(s.data() + run, i - run); };
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c != '"' && c != '\\' && c < 0x80) {
      ++i;
      continue;
    }
    if (c >= 0x80) {
      size_t width = 0;
      char32_t r = utf8::Decode(s.substr(i), &width);
      // A U+FFFD validly present in the text takes three bytes, so the width tells it from a bad
      // byte.
      if (r == utf8::kRuneError && width <= 1) {
        flush();
        out += "\\ufffd";
        run = ++i;
        continue;
      }
      if (r == 0x2028 || r == 0x2029) {
        flush();
        out += r == 0x2028 ? "\\u2028" : "\\u2029";
        run = i += width;
        continue;
      }
      i += width;
      continue;
    }
    flush();
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 15];
    }
    run = ++i;
  }
  flush();
  out += '"';
}

std::string JSONString(std::string_view s) {
  std::string out;
  AppendJSONString(out, s);
  return out;
}

}  // namespace base
