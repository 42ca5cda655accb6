/*
 * Converts between text and values in the manner of Go's strconv: quoting and unquoting, parsing
 * booleans, integers and floats, and formatting numbers, plus a test for text that YAML readers
 * take as a number. Both quoting functions share one loop that decodes a rune and escapes it.
 * ParseInt strips the sign, leaves the digits to ParseUint and then applies the signed range.
 * Digit values and the underscore rule sit in helpers that the parsers share. No state is kept
 * between calls, and parse failures come back as Result errors.
 */
#include "base/strconv.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "base/format.hpp"
#include "base/utf8.hpp"

namespace base {
namespace {

constexpr char kHex[] = "0123456789abcdef";

// raw starts at the rune and runs to the end of the text, so only its first width bytes belong to
// r. The order of the tests matters: a quote and a backslash are printable, so they must be
// escaped before the printable test copies them.
void AppendQuotedRune(std::string& out, char32_t r, size_t width, std::string_view raw,
                      bool ascii_only) {
  // A broken byte and a real U+FFFD both decode to kRuneError, and the width tells them apart, as
  // U+FFFD takes three bytes. Writing the broken byte 0xFF as \xff keeps its value.
  if (width == 1 && r == utf8::kRuneError) {
    out += "\\x";
    out += kHex[static_cast<unsigned char>(raw[0]) >> 4];
    out += kHex[static_cast<unsigned char>(raw[0]) & 0xF];
    return;
  }
  if (r == '"' || r == '\\') {
    out += '\\';
    out += static_cast<char>(r);
    return;
  }
  if (ascii_only ? (r < 0x80 && utf8::IsPrint(r)) : utf8::IsPrint(r)) {
    out.append(raw.substr(0, width));
    return;
  }
  switch (r) {
    case '\a': out += "\\a"; return;
    case '\b': out += "\\b"; return;
    case '\f': out += "\\f"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    case '\v': out += "\\v"; return;
    default: break;
  }
  if (r < ' ' || r == 0x7F) {
    out += "\\x";
    out += kHex[(r >> 4) & 0xF];
    out += kHex[r & 0xF];
  } else if (r < 0x10000) {
    out += "\\u";
    for (int s = 12; s >= 0; s -= 4) out += kHex[(r >> s) & 0xF];
  } else {
    out += "\\U";
    for (int s = 28; s >= 0; s -= 4) out += kHex[(r >> s) & 0xF];
  }
}

std::string QuoteWith(std::string_view s, bool ascii_only) {
  std::string out;
  out.reserve(s.size() + 2);
  out += '"';
  while (!s.empty()) {
    size_t w;
    char32_t r = utf8::Decode(s, &w);
    AppendQuotedRune(out, r, w, s, ascii_only);
    s.remove_prefix(w);
  }
  out += '"';
  return out;
}

Error SyntaxError(std::string_view fn, std::string_view s) {
  return Error(Sprintf("strconv.%s: parsing %s: invalid syntax", fn, Quote(s)));
}
// ParseInt recognises a range error from ParseUint by the closing words of this text, so the two
// have to change together.
Error RangeError(std::string_view fn, std::string_view s) {
  return Error(Sprintf("strconv.%s: parsing %s: value out of range", fn, Quote(s)));
}

// The 99 lies above the highest base, 36, so the caller's comparison with its base also rejects
// characters that are no digit at all.
int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return 99;
}

// Go's rule for underscores in base-prefixed literals: only between digits, or after the prefix.
bool UnderscoreOK(std::string_view s) {
  // saw holds the kind of the last character: ^ at the start, 0 for a digit or the prefix, _ for
  // an underscore, ! for anything else. So "1_000" and "0x_1" pass, while "_1", "1__0", "1_.5" and
  // "1_" fail.
  char saw = '^';
  size_t i = 0;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) s.remove_prefix(1);
  bool hex = false;
  if (s.size() >= 2 && s[0] == '0') {
    char c = static_cast<char>(s[1] | 0x20);
    if (c == 'b' || c == 'o' || c == 'x') {
      hex = c == 'x';
      i = 2;
      saw = '0';
    }
  }
  for (; i < s.size(); ++i) {
    char c = s[i];
    if ((c >= '0' && c <= '9') || (hex && DigitValue(c) < 16)) {
      saw = '0';
      continue;
    }
    if (c == '_') {
      if (saw != '0') return false;
      saw = '_';
      continue;
    }
    if (saw == '_') return false;
    saw = '!';
  }
  return saw != '_';
}

}  // namespace

std::string Quote(std::string_view s) { return QuoteWith(s, false); }
std::string QuoteToASCII(std::string_view s) { return QuoteWith(s, true); }

Result<std::string> Unquote(std::string_view s) {
  auto bad = [] { return Fail(Error("invalid syntax")); };
  if (s.size() < 2) return bad();
  char q = s.front();
  if (q != s.back()) return bad();
  s = s.substr(1, s.size() - 2);
  if (q == '`') {
    if (s.find('`') != std::string_view::npos) return bad();
    std::string out;
    for (char c : s) {
      if (c != '\r') out += c;
    }
    return out;
  }
  if (q != '"' && q != '\'') return bad();
  std::string out;
  size_t runes = 0;
  for (size_t i = 0; i < s.size();) {
    char c = s[i];
    if (c == q || c == '\n') return bad();
    ++runes;
    if (c != '\\') {
      size_t w;
      utf8::Decode(s.substr(i), &w);
      out.append(s.substr(i, w));
      i += w;
      continue;
    }
    // The closing quote is already cut off, so a backslash in last place, as in "abc\", had
    // escaped that quote and left the text unclosed.
    if (i + 1 >= s.size()) return bad();
    char e = s[i + 1];
    i += 2;
    switch (e) {
      case 'a': out += '\a'; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'v': out += '\v'; break;
      case '\\': out += '\\'; break;
      case '\'':
      case '"':
        // Only the quote that delimits the text may be escaped: \' is refused between double
        // quotes and \" between single ones.
        if (e != q) return bad();
        out += e;
        break;
      case 'x':
      case 'u':
      case 'U': {
        size_t n = e == 'x' ? 2 : e == 'u' ? 4 : 8;
        if (i + n > s.size()) return bad();
        uint32_t v = 0;
        for (size_t k = 0; k < n; ++k) {
          int d = DigitValue(s[i + k]);
          if (d >= 16) return bad();
          v = v * 16 + d;
        }
        i += n;
        if (e == 'x') {
          out += static_cast<char>(v);
        } else {
          if (v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return bad();
          utf8::Append(out, v);
        }
        break;
      }
      default:
        if (e >= '0' && e <= '7') {
          if (i + 2 > s.size()) return bad();
          uint32_t v = e - '0';
          for (size_t k = 0; k < 2; ++k) {
            char d = s[i + k];
            if (d < '0' || d > '7') return bad();
            v = v * 8 + (d - '0');
          }
          // Three octal digits reach 511, but the result is one byte: \377 is the highest
          // accepted, and \400 is refused.
          if (v > 255) return bad();
          i += 2;
          out += static_cast<char>(v);
          break;
        }
        return bad();
    }
  }
  // runes counts characters and escapes, not bytes, so 'é' passes, while '' and 'ab' fail.
  if (q == '\'' && runes != 1) return bad();
  return out;
}

Result<bool> ParseBool(std::string_view s) {
  if (s == "1" || s == "t" || s == "T" || s == "TRUE" || s == "true" || s == "True") return true;
  if (s == "0" || s == "f" || s == "F" || s == "FALSE" || s == "false" || s == "False")
    return false;
  return Fail(SyntaxError("ParseBool", s));
}

Result<uint64_t> ParseUint(std::string_view s, int base, int bit_size) {
  const std::string_view fn = "ParseUint";
  std::string_view orig = s;
  if (s.empty()) return Fail(SyntaxError(fn, orig));
  bool base0 = base == 0;
  if (base == 0) {
    base = 10;
    // The size checks want something after the prefix. "0x" alone drops to the octal branch and
    // fails on the x, "0" leaves nothing to read and gives 0, and "010" gives 8.
    if (s[0] == '0') {
      if (s.size() >= 3 && (s[1] | 0x20) == 'b') {
        base = 2, s.remove_prefix(2);
      } else if (s.size() >= 3 && (s[1] | 0x20) == 'o') {
        base = 8, s.remove_prefix(2);
      } else if (s.size() >= 3 && (s[1] | 0x20) == 'x') {
        base = 16, s.remove_prefix(2);
      } else {
        base = 8, s.remove_prefix(1);
      }
    }
  }
  if (base < 2 || base > 36) return Fail(Error(Sprintf("strconv.%s: parsing %s: invalid base %d", fn, Quote(orig), base)));
  uint64_t max = bit_size >= 64 ? std::numeric_limits<uint64_t>::max() : (uint64_t{1} << bit_size) - 1;
  uint64_t n = 0;
  bool underscores = false;
  bool overflow = false;
  for (char c : s) {
    if (c == '_' && base0) {
      underscores = true;
      continue;
    }
    int d = DigitValue(c);
    if (d >= base) return Fail(SyntaxError(fn, orig));
    // Tests whether n * base + d exceeds max without forming the product, which could wrap. With
    // bit_size 8 and base 10, n = 25 admits d = 5, since 250 / 10 is 25, but not d = 6, since 249
    // / 10 is 24.
    if (n > (max - d) / base) {
      // Reading goes on after an overflow, so a bad character further along still makes it a
      // syntax error.
      overflow = true;
      continue;
    }
    n = n * base + d;
  }
  if (underscores && !UnderscoreOK(orig)) return Fail(SyntaxError(fn, orig));
  if (overflow) return Fail(RangeError(fn, orig));
  return n;
}

Result<int64_t> ParseInt(std::string_view s, int base, int bit_size) {
  const std::string_view fn = "ParseInt";
  if (s.empty()) return Fail(SyntaxError(fn, s));
  std::string_view digits = s;
  bool neg = false;
  if (digits[0] == '+' || digits[0] == '-') {
    neg = digits[0] == '-';
    digits.remove_prefix(1);
  }
  auto u = ParseUint(digits, base, 64);
  if (!u) {
    // ParseUint's error names that function and quotes the digits without their sign, so it is
    // rebuilt with this name and the whole input.
    bool range = u.error().Message().ends_with("value out of range");
    return Fail(range ? RangeError(fn, s) : SyntaxError(fn, s));
  }
  // The negative side reaches one further: with bit_size 8 the cutoff is 128, so 127 and -128 fit,
  // while 128 and -129 do not.
  uint64_t cutoff = uint64_t{1} << (bit_size - 1);
  if (!neg && *u >= cutoff) return Fail(RangeError(fn, s));
  if (neg && *u > cutoff) return Fail(RangeError(fn, s));
  // The subtraction is done unsigned because negating the lowest int64_t as a signed value would
  // overflow.
  return neg ? static_cast<int64_t>(0 - *u) : static_cast<int64_t>(*u);
}

Result<double> ParseFloat(std::string_view s) {
  const std::string_view fn = "ParseFloat";
  std::string_view body = s;
  bool neg = false;
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
    neg = body[0] == '-';
    body.remove_prefix(1);
  }
  auto lower_eq = [](std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
      if ((a[i] | 0x20) != b[i]) return false;
    }
    return true;
  };
  if (lower_eq(body, "inf") || lower_eq(body, "infinity")) {
    return neg ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  }
  // Equal sizes mean that no sign was removed: "nan" is accepted, "-nan" is not.
  if (lower_eq(body, "nan") && body.size() == s.size()) return std::numeric_limits<double>::quiet_NaN();
  if (body.empty()) return Fail(SyntaxError(fn, s));
  std::string clean;
  clean.reserve(body.size());
  bool hex = body.size() > 2 && body[0] == '0' && (body[1] | 0x20) == 'x';
  for (char c : body) {
    if (c == '_') continue;
    clean += c;
  }
  if (clean.size() != body.size() && !UnderscoreOK(body)) return Fail(SyntaxError(fn, s));
  double v = 0;
  const char* first = clean.data();
  const char* last = clean.data() + clean.size();
  std::from_chars_result r;
  if (hex) {
    // from_chars wants the digits without 0x; clean keeps the prefix for the strtod call below.
    first += 2;
    r = std::from_chars(first, last, v, std::chars_format::hex);
    // Go requires the p exponent in hexadecimal floats.
    if (clean.find_first_of("pP") == std::string::npos) return Fail(SyntaxError(fn, s));
  } else {
    // from_chars also takes "inf" and "nan" forms; they were handled above.
    for (char c : clean) {
      if (!((c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-'))
        return Fail(SyntaxError(fn, s));
    }
    r = std::from_chars(first, last, v, std::chars_format::general);
  }
  if (r.ptr != last) {
    if (r.ec == std::errc::result_out_of_range) {
      return Fail(RangeError(fn, s));
    }
    return Fail(SyntaxError(fn, s));
  }
  if (r.ec == std::errc::result_out_of_range) {
    // Underflow reads as zero in Go; overflow is an error.
    double probe = std::strtod(clean.c_str(), nullptr);
    // from_chars reports too large and too small alike and leaves v untouched, so the strtod value
    // decides: 1e400 reads as infinity and fails, 1e-400 reads as 0 and is returned.
    if (std::isinf(probe)) return Fail(RangeError(fn, s));
    v = probe;
  } else if (r.ec != std::errc()) {
    return Fail(SyntaxError(fn, s));
  }
  return neg ? -v : v;
}

std::string FormatInt(int64_t v, int base) {
  char buf[72];
  auto r = std::to_chars(buf, buf + sizeof buf, v, base);
  return std::string(buf, r.ptr);
}

std::string FormatFloat(double v, char fmt, int precision, int bit_size) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
  char buf[400];
  if (precision >= 0) {
    char f[8];
    std::snprintf(f, sizeof f, "%%.*%c", fmt);
    int n = std::snprintf(buf, sizeof buf, f, precision, v);
    // snprintf returns the length needed even when it cuts the text. A large value with many
    // decimals can pass 400, and is then printed again into a string of that length plus the
    // terminator.
    if (n < 0 || n >= static_cast<int>(sizeof buf)) {
      std::string big(static_cast<size_t>(std::max(n, 0)) + 1, '\0');
      std::snprintf(big.data(), big.size(), f, precision, v);
      big.pop_back();
      return big;
    }
    return std::string(buf, n);
  }
  // Shortest digits that read back as the same value.
  std::to_chars_result r = bit_size == 32
                               ? std::to_chars(buf, buf + sizeof buf, static_cast<float>(v),
                                               std::chars_format::scientific)
                               : std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string_view sci(buf, r.ptr);
  bool neg = !sci.empty() && sci[0] == '-';
  if (neg) sci.remove_prefix(1);
  size_t epos = sci.find('e');
  // The value is now rebuilt from its digits and dp, the place of the point: 1500 is "1.5e+03", so
  // "15" with dp 4, and 0.05 is "5e-02", so "5" with dp -1.
  std::string digits;
  for (char c : sci.substr(0, epos)) {
    if (c != '.') digits += c;
  }
  int exp10 = 0;
  std::from_chars(sci.data() + epos + 1 + (sci[epos + 1] == '+' ? 1 : 0), sci.data() + sci.size(), exp10);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  bool zero = digits == "0";
  int nd = static_cast<int>(digits.size());
  int dp = zero ? 0 : exp10 + 1;  // position of the decimal point relative to the digits

  auto fmt_e = [&](char e) {
    std::string out = neg ? "-" : "";
    out += digits[0];
    if (nd > 1) {
      out += '.';
      out.append(digits, 1, std::string::npos);
    }
    out += e;
    int x = zero ? 0 : dp - 1;
    out += x < 0 ? '-' : '+';
    if (x < 0) x = -x;
    if (x < 10) out += '0';
    out += std::to_string(x);
    return out;
  };
  // Places outside the digits become zeros, so "15" with dp 4 gives 1500, and "5" with dp -1 gives
  // 0.05.
  auto fmt_f = [&]() {
    std::string out = neg ? "-" : "";
    if (dp > 0) {
      for (int i = 0; i < dp; ++i) out += i < nd ? digits[i] : '0';
    } else {
      out += '0';
    }
    if (nd > dp) {
      out += '.';
      for (int i = dp; i < nd; ++i) out += i < 0 ? '0' : digits[i];
    }
    return out;
  };
  // Zero becomes one digit before the point, so the fixed form prints "0" and the exponent
  // computed for 'g' is 0.
  if (zero) {
    nd = 1;
    dp = 1;
  }
  switch (fmt) {
    case 'e':
    case 'E':
      return fmt_e(fmt);
    case 'f':
      return fmt_f();
    case 'g':
    case 'G': {
      // With the shortest digits Go switches to the exponent form from 1e+06 on.
      int exp = dp - 1;
      if (exp < -4 || exp >= 6) {
        if (zero) return neg ? "-0" : "0";
        return fmt_e(fmt == 'g' ? 'e' : 'E');
      }
      return fmt_f();
    }
    default:
      return fmt_f();
  }
}

bool ReadsAsNumber(std::string_view s) {
  // Runs for every text the YAML writer emits, so it allocates nothing.
  if (s.empty()) return false;
  std::string_view t = s;
  if (t[0] == '+' || t[0] == '-') t.remove_prefix(1);
  if (t.empty()) return false;
  // Infinity is compared without its sign and .nan with it, so "-.inf" counts as a number and
  // "-.nan" does not.
  if (t == ".inf" || t == ".Inf" || t == ".INF" || s == ".nan" || s == ".NaN" || s == ".NAN") return true;
  auto digits_in = [](std::string_view d, int base) {
    bool any = false;
    for (char c : d) {
      if (c == '_') continue;
      if (DigitValue(c) >= base) return false;
      any = true;
    }
    return any;
  };
  if (t.size() > 2 && t[0] == '0') {
    switch (t[1] | 0x20) {
      case 'x': return digits_in(t.substr(2), 16);
      case 'o': return digits_in(t.substr(2), 8);
      case 'b': return digits_in(t.substr(2), 2);
      default: break;
    }
  }
  // Decimal integers and floats: digits with at most one point and an optional exponent
  // (".5", "5.", "1e3"), underscores allowed as YAML 1.1 does.
  size_t i = 0;
  bool mantissa_digit = false;
  while (i < t.size() && ((t[i] >= '0' && t[i] <= '9') || t[i] == '_')) mantissa_digit |= t[i++] != '_';
  if (i < t.size() && t[i] == '.') {
    ++i;
    while (i < t.size() && ((t[i] >= '0' && t[i] <= '9') || t[i] == '_')) mantissa_digit |= t[i++] != '_';
  }
  if (!mantissa_digit) return false;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    size_t start = i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
    if (i == start) return false;
  }
  if (i == t.size()) return true;
  // YAML 1.1 sexagesimal numbers ("1:30") read as numbers by some readers.
  bool colon = false;
  for (char c : t) {
    if (c == ':') {
      colon = true;
    } else if (!((c >= '0' && c <= '9') || c == '.' || c == '_')) {
      return false;
    }
  }
  // The loop also lets plain digits and points through, so a colon is required: "1.2.3" has none
  // and stays text, as does "12:" with nothing after it.
  return colon && t[0] != ':' && t.back() != ':';
}

}  // namespace base
