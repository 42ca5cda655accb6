/*
 * Turns text into rows that can be shown without raw line breaks or controls. appendEscaped walks
 * it rune by rune, copying tabs and printable runes and escaping the rest; PrintableLines cuts at
 * the breaks first and gives each piece to Printable.
 */
#include "base/printable.hpp"

#include "base/format.hpp"
#include "base/utf8.hpp"

namespace base {

namespace {

bool isBreak(char c) { return c == '\n' || c == '\r'; }

// Appends text with every rune that is not printable written as an escape.
void appendEscaped(std::string& out, std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    size_t width = 0;
    const char32_t r = utf8::Decode(text.substr(i), &width);
    if (r == utf8::kRuneError && width == 1) {
      out += Sprintf("\\x%02x", static_cast<unsigned char>(c));
    } else if (c == '\t' || utf8::IsPrint(r)) {
      out.append(text.substr(i, width));
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (r < 0x100) {
      // Written by code point, not by bytes: U+0085, two bytes in UTF-8, becomes "\x85".
      out += Sprintf("\\x%02x", static_cast<unsigned>(r));
    } else if (r < 0x10000) {
      out += Sprintf("\\u%04x", static_cast<unsigned>(r));
    } else {
      out += Sprintf("\\U%08x", static_cast<unsigned>(r));
    }
    i += width;
  }
}

}  // namespace

std::string Printable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  appendEscaped(out, text);
  return out;
}

std::vector<std::string> PrintableLines(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (true) {
    size_t end = start;
    while (end < text.size() && !isBreak(text[end])) ++end;
    lines.push_back(Printable(text.substr(start, end - start)));
    if (end == text.size()) break;
    // CR LF is one break: in "a\r\nb" end is 1 and the next line starts at 3, while a lone CR
    // moves on by one.
    start = end + (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1);
    if (start == text.size()) break;
  }
  return lines;
}

}  // namespace base
