/*
 * Applies ICU's case mappings to UTF-8 text. The single-rune functions wrap ICU's character calls,
 * and the string mappings run them over decoded text through one shared loop. EqualFold walks two
 * texts in step under simple folding and builds no string, whereas FoldString builds a
 * full-folding key by way of UTF-16, the form ICU's string functions take. The two can therefore
 * disagree: "ß" and "ss" differ for EqualFold but have the same FoldString key.
 */
#include "base/unicode.hpp"

#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <algorithm>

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
    // A reported width of zero still drops one byte, so the loop ends whatever the decoder
    // reports.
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

std::string FoldString(std::string_view s) {
  // Pure ASCII text needs no ICU call: its full folding is just A-Z to a-z.
  if (std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    std::string out(s);
    for (char& c : out) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
  }
  const std::string_view original = s;
  std::u16string in;
  in.reserve(s.size());
  while (!s.empty()) {
    size_t w = 0;
    const char32_t r = utf8::Decode(s, &w);
    if (r > 0xFFFF) {
      // A rune past 16 bits becomes a surrogate pair; 0xD7C0 is 0xD800 - (0x10000 >> 10). U+10400
      // gives 0xD7C0 + 0x41 = 0xD801, then 0xDC00.
      in.push_back(static_cast<char16_t>(0xD7C0 + (r >> 10)));
      in.push_back(static_cast<char16_t>(0xDC00 + (r & 0x3FF)));
    } else {
      in.push_back(static_cast<char16_t>(r));
    }
    s.remove_prefix(w == 0 ? 1 : w);
  }
  // Full folding can lengthen the text (ß is ss): the first pass tells how far.
  std::u16string folded(in.size() + 16, u'\0');
  for (int pass = 0; pass < 2; ++pass) {
    UErrorCode err = U_ZERO_ERROR;
    const int32_t n = u_strFoldCase(folded.data(), static_cast<int32_t>(folded.size()), in.data(),
                                    static_cast<int32_t>(in.size()), U_FOLD_CASE_DEFAULT, &err);
    if (err == U_BUFFER_OVERFLOW_ERROR) {
      // On overflow n is the full length needed, so the second pass fits: 2000 "ß" overflow the
      // 2016 units and report 4000.
      folded.assign(static_cast<size_t>(n), u'\0');
      continue;
    }
    // The decoding loop has consumed s, so the fallback needs the view kept before it.
    if (U_FAILURE(err)) return ToLowerString(original);
    folded.resize(static_cast<size_t>(n));
    break;
  }
  std::string out;
  out.reserve(folded.size());
  for (size_t i = 0; i < folded.size(); ++i) {
    char32_t r = folded[i];
    if (r >= 0xD800 && r < 0xDC00 && i + 1 < folded.size()) {
      r = 0x10000 + ((r - 0xD800) << 10) + (folded[i + 1] - 0xDC00);
      ++i;
    }
    utf8::Append(out, r);
  }
  return out;
}

}  // namespace base::unicode
