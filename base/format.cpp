/*
 * Formats text with Go-style verbs and builds errors from it. SprintfArgs scans the format once,
 * copies the literal text, reads flags, width and precision into a Spec and pairs each verb with
 * the next argument, whose stored type picks how it is rendered. A verb without an argument, or an
 * argument without a verb, leaves a marker beginning with %! in the result. ErrorfArgs formats
 * first and then walks the format again to collect the errors given to %w as causes.
 */
#include "base/format.hpp"

#include <cmath>

#include "base/duration.hpp"
#include "base/strconv.hpp"
#include "base/utf8.hpp"

namespace base {
namespace {

// Options of one verb as parsed. A width or precision of -1 means none was given, which differs
// from 0: %.0f asks for no decimals, while %f gets six.
struct Spec {
  bool minus = false, plus = false, sharp = false, space = false, zero = false;
  int width = -1;
  int precision = -1;
};

// Width counts code points, not bytes, so a two-byte é takes one place. The minus flag is tested
// first and therefore overrides zero padding.
std::string Pad(std::string s, const Spec& spec, bool numeric) {
  if (spec.width < 0) return s;
  size_t n = utf8::RuneCount(s);
  if (n >= static_cast<size_t>(spec.width)) return s;
  size_t fill = spec.width - n;
  if (spec.minus) return s + std::string(fill, ' ');
  // Zeros go between the sign and the digits: -42 at width 5 has two places to fill and becomes
  // -0042.
  if (spec.zero && numeric) {
    size_t sign = (!s.empty() && (s[0] == '-' || s[0] == '+' || s[0] == ' ')) ? 1 : 0;
    return s.substr(0, sign) + std::string(fill, '0') + s.substr(sign);
  }
  return std::string(fill, ' ') + s;
}

std::string IntText(char verb, const Spec& spec, int64_t iv, uint64_t uv, bool is_signed) {
  bool neg = is_signed && iv < 0;
  // The negation is done in unsigned arithmetic because negating the smallest int64_t as a signed
  // value overflows; here it yields 2^63.
  uint64_t mag = is_signed ? (neg ? 0 - static_cast<uint64_t>(iv) : static_cast<uint64_t>(iv)) : uv;
  std::string digits;
  int base = 10;
  bool upper = false;
  switch (verb) {
    case 'x': base = 16; break;
    case 'X': base = 16, upper = true; break;
    case 'o': case 'O': base = 8; break;
    case 'b': base = 2; break;
    default: break;
  }
  if (mag == 0) digits = "0";
  while (mag) {
    int d = static_cast<int>(mag % base);
    digits.insert(digits.begin(), static_cast<char>(d < 10 ? '0' + d : (upper ? 'A' : 'a') + d - 10));
    mag /= base;
  }
  // For integers the precision is a minimum number of digits: 42 with %.4d becomes 0042. This runs
  // before the prefix is added, so 0x does not count as digits.
  if (spec.precision >= 0 && digits.size() < static_cast<size_t>(spec.precision)) {
    digits.insert(0, spec.precision - digits.size(), '0');
  }
  if (spec.sharp || verb == 'O') {
    if (base == 16) digits.insert(0, upper ? "0X" : "0x");
    if (base == 8 && verb == 'O') digits.insert(0, "0o");
    if (base == 8 && verb == 'o' && digits[0] != '0') digits.insert(0, "0");
    if (base == 2) digits.insert(0, "0b");
  }
  if (neg) {
    digits.insert(0, "-");
  } else if (spec.plus) {
    digits.insert(0, "+");
  } else if (spec.space) {
    digits.insert(0, " ");
  }
  // An explicit precision switches off zero padding, so %08.3d prints 7 as five spaces and 007.
  return Pad(digits, spec, spec.precision < 0);
}

std::string FloatText(double v, bool f32, char verb, const Spec& spec) {
  std::string s;
  int bits = f32 ? 32 : 64;
  switch (verb) {
    case 'v':
    case 'g':
    case 'G':
      s = FormatFloat(v, verb == 'G' ? 'G' : 'g', spec.precision, bits);
      break;
    case 'e':
    case 'E':
      s = FormatFloat(v, verb, spec.precision < 0 ? 6 : spec.precision, bits);
      break;
    default:
      s = FormatFloat(v, 'f', spec.precision < 0 ? 6 : spec.precision, bits);
      break;
  }
  if (!s.empty() && s[0] != '-' && s[0] != '+') {
    if (spec.plus) {
      s.insert(0, "+");
    } else if (spec.space) {
      s.insert(0, " ");
    }
  }
  return Pad(s, spec, std::isfinite(v));
}

// The space flag separates the bytes and the sharp flag adds 0x, once in front or, with both
// flags, before each byte: hi gives 6869, 68 69, 0x6869 or 0x68 0x69.
std::string HexOfText(std::string_view t, bool upper, const Spec& spec) {
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < t.size(); ++i) {
    if (spec.space && i > 0) out += ' ';
    if (spec.sharp && (spec.space || i == 0)) out += upper ? "0X" : "0x";
    // Where char is signed, a byte above 0x7F would be negative, and its shifted value would index
    // before the start of digits.
    auto b = static_cast<unsigned char>(t[i]);
    out += digits[b >> 4];
    out += digits[b & 0xF];
  }
  return out;
}

const char* TypeName(const FormatArg& a) {
  switch (a.type()) {
    case FormatArg::Type::Text: return "string";
    case FormatArg::Type::Int: return "int";
    case FormatArg::Type::Uint: return "uint";
    case FormatArg::Type::Float: return "float64";
    case FormatArg::Type::Bool: return "bool";
    case FormatArg::Type::Err: return "error";
    case FormatArg::Type::List: return "[]";
  }
  return "?";
}

}  // namespace

FormatArg::FormatArg(const std::vector<std::string>& v) : type_(Type::List), list_(v) {}

std::string FormatArg::DurationText(int64_t nanoseconds) {
  return FormatDuration(std::chrono::nanoseconds(nanoseconds));
}

std::string FormatArg::Plain() const {
  switch (type_) {
    case Type::Text:
    case Type::Err:
      return text_;
    case Type::Int:
      return std::to_string(int_);
    case Type::Uint:
      return std::to_string(uint_);
    case Type::Float:
      // The value is stored as a double; the original width is passed along so that a float is
      // formatted as a 32-bit value.
      return FormatFloat(float_, 'g', -1, float32_ ? 32 : 64);
    case Type::Bool:
      return int_ ? "true" : "false";
    case Type::List: {
      std::string out = "[";
      for (size_t i = 0; i < list_.size(); ++i) {
        if (i) out += ' ';
        out += list_[i];
      }
      return out + "]";
    }
  }
  return {};
}

std::string SprintfArgs(std::string_view format, std::initializer_list<FormatArg> args) {
  std::string out;
  out.reserve(format.size() + 16 * args.size());
  auto next = args.begin();
  size_t i = 0;
  while (i < format.size()) {
    size_t pct = format.find('%', i);
    if (pct == std::string_view::npos) {
      out.append(format.substr(i));
      break;
    }
    out.append(format.substr(i, pct - i));
    i = pct + 1;
    if (i >= format.size()) {
      out += "%!(NOVERB)";
      break;
    }
    Spec spec;
    // A 0 in this loop is a flag, so %05d means zero padding at width 5. Flags may come in any
    // order, but a 0 after a minus has no effect.
    for (; i < format.size(); ++i) {
      char c = format[i];
      if (c == '-') spec.minus = true;
      else if (c == '+') spec.plus = true;
      else if (c == '#') spec.sharp = true;
      else if (c == ' ') spec.space = true;
      else if (c == '0') spec.zero = !spec.minus;
      else break;
    }
    while (i < format.size() && format[i] >= '0' && format[i] <= '9') {
      spec.width = (spec.width < 0 ? 0 : spec.width) * 10 + (format[i] - '0');
      ++i;
    }
    if (i < format.size() && format[i] == '.') {
      ++i;
      spec.precision = 0;
      while (i < format.size() && format[i] >= '0' && format[i] <= '9') {
        spec.precision = spec.precision * 10 + (format[i] - '0');
        ++i;
      }
    }
    if (i >= format.size()) {
      out += "%!(NOVERB)";
      break;
    }
    size_t vw;
    char32_t verb32 = utf8::Decode(format.substr(i), &vw);
    i += vw;
    if (verb32 == '%') {
      out += '%';
      continue;
    }
    char verb = verb32 < 0x80 ? static_cast<char>(verb32) : '?';
    if (next == args.end()) {
      out += "%!";
      utf8::Append(out, verb32);
      out += "(MISSING)";
      continue;
    }
    const FormatArg& a = *next++;
    std::string text;
    if (a.type() == FormatArg::Type::Int || a.type() == FormatArg::Type::Uint) {
      bool is_signed = a.type() == FormatArg::Type::Int;
      int64_t iv = a.int_value();
      uint64_t uv = a.uint_value();
      if (verb == 'c' || verb == 'q') {
        std::string r;
        utf8::Append(r, static_cast<char32_t>(is_signed ? iv : uv));
        if (verb == 'q') {
          // The outer double quotes from Quote are swapped for single ones: 97 becomes 'a'.
          std::string q = Quote(r);
          r = "'" + q.substr(1, q.size() - 2) + "'";
        }
        text = Pad(r, spec, false);
      } else if (verb == 'f' || verb == 'e' || verb == 'g' || verb == 's') {
        // A verb that does not fit an integer shows the mismatch in the text: 5 with %s gives
        // %!s(int=5).
        text = "%!" + std::string(1, verb) + "(" + TypeName(a) + "=" + a.Plain() + ")";
      } else {
        text = IntText(verb, spec, iv, uv, is_signed);
      }
    } else if (a.type() == FormatArg::Type::Float) {
      // Reformat from the stored value, not from its text.
      text = FloatText(a.float_value(), a.is_float32(), verb, spec);
    } else if (a.type() == FormatArg::Type::Bool) {
      text = Pad(a.Plain(), spec, false);
    } else if (a.type() == FormatArg::Type::Text || a.type() == FormatArg::Type::Err ||
               a.type() == FormatArg::Type::List) {
      std::string plain = a.Plain();
      switch (verb) {
        case 'q':
          if (a.type() == FormatArg::Type::List) {
            std::string l = "[";
            for (size_t k = 0; k < a.list().size(); ++k) {
              if (k) l += ' ';
              l += Quote(a.list()[k]);
            }
            text = l + "]";
          } else {
            text = spec.plus ? QuoteToASCII(plain) : Quote(plain);
          }
          text = Pad(text, spec, false);
          break;
        case 'x':
        case 'X':
          text = Pad(HexOfText(plain, verb == 'X', spec), spec, false);
          break;
        default:
          if (spec.precision >= 0) {
            // Precision truncates to that many code points.
            std::string_view rest = plain;
            size_t bytes = 0;
            // The loop also stops at the end of the text, so a precision beyond its length keeps
            // it whole. Advancing by decoded width keeps the cut from splitting a multi-byte
            // character.
            for (int k = 0; k < spec.precision && bytes < rest.size(); ++k) {
              size_t w;
              utf8::Decode(rest.substr(bytes), &w);
              bytes += w;
            }
            plain.resize(bytes);
          }
          text = Pad(plain, spec, false);
          break;
      }
    }
    out += text;
  }
  if (next != args.end()) {
    out += "%!(EXTRA ";
    for (bool first = true; next != args.end(); ++next, first = false) {
      if (!first) out += ", ";
      out += TypeName(*next);
      out += '=';
      out += next->Plain();
    }
    out += ')';
  }
  return out;
}

Error ErrorfArgs(std::string_view format, std::initializer_list<FormatArg> args) {
  std::string message = SprintfArgs(format, args);
  std::vector<Error> causes;
  // Match each %w to its argument by walking the verbs the same way Sprintf does.
  auto next = args.begin();
  for (size_t i = 0; i < format.size() && next != args.end(); ++i) {
    if (format[i] != '%') continue;
    ++i;
    while (i < format.size() && std::string_view("+-# 0123456789.").find(format[i]) != std::string_view::npos) ++i;
    if (i >= format.size()) break;
    // A doubled percent uses no argument, so next must stay put or later verbs would be matched to
    // the wrong ones.
    if (format[i] == '%') continue;
    // Only an argument built from an Error has a non-null error(); a %w given anything else adds
    // no cause. The Error is copied, since the argument merely points at the caller's object.
    if (format[i] == 'w' && next->error()) causes.push_back(*next->error());
    ++next;
  }
  // Without a cause the result carries only its text, so Is cannot reach the kind of an error
  // formatted with %v.
  if (causes.empty()) return Error(std::move(message));
  return Error::Wrapping(std::move(message), std::move(causes));
}

}  // namespace base
