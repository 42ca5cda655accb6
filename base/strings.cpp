/*
 * Trims, splits, joins, folds and replaces text held in string views. The trimming functions and
 * Cut return views into the caller's text, which must outlive them, while the others that return
 * text build new strings. White space is recognised by decoding UTF-8 one code point at a time;
 * separators, cutsets and case folding work on single bytes or exact byte sequences.
 */
#include "base/strings.hpp"

#include "base/utf8.hpp"

namespace base {

std::string_view TrimSpace(std::string_view s) {
  while (!s.empty()) {
    size_t w;
    char32_t r = utf8::Decode(s, &w);
    if (!utf8::IsSpace(r)) break;
    s.remove_prefix(w);
  }
  while (!s.empty()) {
    // Find the start of the last code point.
    size_t start = s.size() - 1;
    // Steps back over continuation bytes (10xxxxxx) to the lead byte, looking at no more than the
    // last four bytes, the longest UTF-8 form. For "x\xc2\xa0" it moves from a0 to c2.
    while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80 && s.size() - start < 4)
      --start;
    size_t w;
    char32_t r = utf8::Decode(s.substr(start), &w);
    // The decoded code point must end exactly at the end of the text; otherwise the tail is
    // malformed and stays.
    if (start + w != s.size() || !utf8::IsSpace(r)) break;
    s.remove_suffix(w);
  }
  return s;
}

// The cutset is a set of bytes, so a multi-byte character in it matches by its separate bytes.
// Text made up wholly of cutset bytes gives an empty view.
std::string_view TrimLeft(std::string_view s, std::string_view cutset) {
  size_t i = s.find_first_not_of(cutset);
  return i == std::string_view::npos ? std::string_view() : s.substr(i);
}

std::string_view TrimRight(std::string_view s, std::string_view cutset) {
  size_t i = s.find_last_not_of(cutset);
  return i == std::string_view::npos ? std::string_view() : s.substr(0, i + 1);
}

std::string_view Trim(std::string_view s, std::string_view cutset) {
  return TrimRight(TrimLeft(s, cutset), cutset);
}

std::string ToLowerASCII(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
  }
  return out;
}

std::string ToUpperASCII(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - ('a' - 'A'));
  }
  return out;
}

bool EqualFoldASCII(std::string_view a, std::string_view b) {
  // Folding ASCII letters never changes the length, so different sizes cannot match.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

std::vector<std::string> SplitN(std::string_view s, std::string_view sep, int n) {
  std::vector<std::string> out;
  if (n == 0) return out;
  if (sep.empty()) {
    // Stops one piece short of n so that the remainder becomes the last piece. Empty text gives no
    // pieces here, unlike with a real separator.
    while (!s.empty() && (n < 0 || static_cast<int>(out.size()) < n - 1)) {
      size_t w;
      utf8::Decode(s, &w);
      out.emplace_back(s.substr(0, w));
      s.remove_prefix(w);
    }
    if (!s.empty()) out.emplace_back(s);
    return out;
  }
  // For "a=b=c" with n = 2 this runs once, taking "a" and leaving "b=c" for the final piece. With
  // n = 1 it does not run and the whole text is returned.
  while (n < 0 || static_cast<int>(out.size()) < n - 1) {
    size_t i = s.find(sep);
    if (i == std::string_view::npos) break;
    out.emplace_back(s.substr(0, i));
    s.remove_prefix(i + sep.size());
  }
  out.emplace_back(s);
  return out;
}

std::vector<std::string> Split(std::string_view s, std::string_view sep) { return SplitN(s, sep, -1); }

std::vector<std::string> Fields(std::string_view s) {
  std::vector<std::string> out;
  // npos means that no field is open; otherwise this is the offset where the current one began.
  size_t start = std::string_view::npos;
  size_t i = 0;
  while (i < s.size()) {
    size_t w;
    char32_t r = utf8::Decode(s.substr(i), &w);
    if (utf8::IsSpace(r)) {
      if (start != std::string_view::npos) {
        out.emplace_back(s.substr(start, i - start));
        start = std::string_view::npos;
      }
    } else if (start == std::string_view::npos) {
      start = i;
    }
    i += w;
  }
  // A field that runs to the end of the text has no white space after it to close it.
  if (start != std::string_view::npos) out.emplace_back(s.substr(start));
  return out;
}

std::string Join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += sep;
    out += parts[i];
  }
  return out;
}

std::string ReplaceAll(std::string_view s, std::string_view from, std::string_view to) {
  // An empty pattern would match at i without moving it, and the loop below would never end.
  if (from.empty()) return std::string(s);
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (true) {
    size_t j = s.find(from, i);
    if (j == std::string_view::npos) break;
    out.append(s.substr(i, j - i));
    out.append(to);
    // Continues after the match in s, so inserted text is not searched again: replacing "a" by
    // "aa" in "aa" gives "aaaa".
    i = j + from.size();
  }
  out.append(s.substr(i));
  return out;
}

bool Cut(std::string_view s, std::string_view sep, std::string_view* before, std::string_view* after) {
  size_t i = s.find(sep);
  if (i == std::string_view::npos) {
    // Either output pointer may be null. Without a separator the whole text counts as before.
    if (before) *before = s;
    if (after) *after = {};
    return false;
  }
  if (before) *before = s.substr(0, i);
  if (after) *after = s.substr(i + sep.size());
  return true;
}

}  // namespace base
