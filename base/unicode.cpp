#include "base/unicode.hpp"

#include <unicode/uchar.h>

#include "base/utf8.hpp"

namespace base::unicode {
namespace {

template <class F>
std::string mapRunes(std::string_view s, F f) {
  std::string out;
  out.reserve(s.size());
  while (!s.empty()) {
    size_t w = 0;
    const char32_t r = utf8::Decode(s, &w);
    utf8::Append(out, f(r));
    s.remove_prefix(w == 0 ? 1 : w);
  }
  return out;
}

}  // namespace

char32_t ToUpper(char32_t r) { return static_cast<char32_t>(u_toupper(static_cast<UChar32>(r))); }
char32_t ToLower(char32_t r) { return static_cast<char32_t>(u_tolower(static_cast<UChar32>(r))); }
char32_t SimpleFold(char32_t r) {
  return static_cast<char32_t>(u_foldCase(static_cast<UChar32>(r), U_FOLD_CASE_DEFAULT));
}
bool EqualFold(std::string_view a, std::string_view b) {
  while (!a.empty() && !b.empty()) {
    size_t wa = 0;
    size_t wb = 0;
    const char32_t ra = utf8::Decode(a, &wa);
    const char32_t rb = utf8::Decode(b, &wb);
    if (ra != rb && SimpleFold(ra) != SimpleFold(rb)) return false;
    a.remove_prefix(wa == 0 ? 1 : wa);
    b.remove_prefix(wb == 0 ? 1 : wb);
  }
  return a.empty() && b.empty();
}
bool IsLetter(char32_t r) { return u_isalpha(static_cast<UChar32>(r)) != 0; }
bool IsDigit(char32_t r) { return u_isdigit(static_cast<UChar32>(r)) != 0; }

std::string ToUpperString(std::string_view s) { return mapRunes(s, ToUpper); }
std::string ToLowerString(std::string_view s) { return mapRunes(s, ToLower); }

}  // namespace base::unicode
