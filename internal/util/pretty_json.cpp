#include "internal/util/pretty_json.hpp"

#include <cstdint>
#include <vector>

#include "base/format.hpp"
#include "base/strings.hpp"
#include "internal/util/body_format.hpp"

namespace tavlen::util {
namespace {

// Deeper nesting than any real document; beyond it the input is refused like any other invalid
// JSON, and the explicit stack below keeps even that from touching the call stack.
constexpr size_t kMaxDepth = 10000;

std::string QuoteChar(unsigned char c) {
  if (c == '\'') return "'\\''";
  if (c >= 0x20 && c < 0x7f) return std::string("'") + static_cast<char>(c) + "'";
  return base::Sprintf("'\\x%02x'", static_cast<unsigned>(c));
}

bool IsJSONSpace(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool IsHex(unsigned char c) {
  return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// What a scan does beside checking the text: nothing, add up the laid-out size, or write it.
enum class Mode { Check, Count, Write };

// Reads the JSON text once, front to back. Counting adds up the size of the indented form and
// stops once it passes the limit; writing writes it. The written text is only what was read plus
// layout, so nothing is ever reformatted.
template <Mode kMode>
class Scanner {
 public:
  static constexpr bool kWrite = kMode != Mode::Check;

  Scanner(std::string_view in, std::string* out, std::string_view unit = "    ", size_t limit = 0)
      : in_(in), out_(out), unit_(unit), limit_(limit) {}

  size_t counted() const { return counted_; }

  base::Status Run() {
    enum class Step { Value, Key, After };
    Step step = Step::Value;
    SkipSpace();
    while (true) {
      switch (step) {
        case Step::Value: {
          if (pos_ == in_.size()) return EndOfInput();
          unsigned char c = in_[pos_];
          if (c == '{' || c == '[') {
            bool object = c == '{';
            if (stack_.size() >= kMaxDepth) return base::Fail("exceeded max depth");
            ++pos_;
            SkipSpace();
            if (pos_ < in_.size() && in_[pos_] == (object ? '}' : ']')) {
              ++pos_;
              if constexpr (kWrite) Put(object ? "{}" : "[]");
              step = Step::After;
              break;
            }
            stack_.push_back(object);
            if constexpr (kWrite) {
              PutChar(static_cast<char>(c));
              TAVLEN_TRY(NewLine());
            }
            step = object ? Step::Key : Step::Value;
          } else if (c == '"') {
            TAVLEN_TRY(String());
            step = Step::After;
          } else if (c == '-' || IsDigit(c)) {
            TAVLEN_TRY(Number());
            step = Step::After;
          } else if (c == 't') {
            TAVLEN_TRY(Literal("true"));
            step = Step::After;
          } else if (c == 'f') {
            TAVLEN_TRY(Literal("false"));
            step = Step::After;
          } else if (c == 'n') {
            TAVLEN_TRY(Literal("null"));
            step = Step::After;
          } else {
            return Invalid(c, "looking for beginning of value");
          }
          break;
        }
        case Step::Key: {
          if (pos_ == in_.size()) return EndOfInput();
          if (in_[pos_] != '"')
            return Invalid(in_[pos_], "looking for beginning of object key string");
          TAVLEN_TRY(String());
          SkipSpace();
          if (pos_ == in_.size()) return EndOfInput();
          if (in_[pos_] != ':') return Invalid(in_[pos_], "after object key");
          ++pos_;
          if constexpr (kWrite) Put(": ");
          SkipSpace();
          step = Step::Value;
          break;
        }
        case Step::After: {
          SkipSpace();
          if (stack_.empty()) {
            if (pos_ != in_.size()) return Invalid(in_[pos_], "after top-level value");
            return base::Ok();
          }
          if (pos_ == in_.size()) return EndOfInput();
          unsigned char c = in_[pos_];
          bool object = stack_.back();
          if (c == ',') {
            ++pos_;
            if constexpr (kWrite) {
              PutChar(',');
              TAVLEN_TRY(NewLine());
            }
            SkipSpace();
            step = object ? Step::Key : Step::Value;
          } else if (c == (object ? '}' : ']')) {
            ++pos_;
            stack_.pop_back();
            if constexpr (kWrite) {
              TAVLEN_TRY(NewLine());
              PutChar(static_cast<char>(c));
            }
          } else {
            return Invalid(c, object ? "after object key:value pair" : "after array element");
          }
          break;
        }
      }
    }
  }

 private:
  void SkipSpace() {
    while (pos_ < in_.size() && IsJSONSpace(in_[pos_])) ++pos_;
  }

  void Put(std::string_view s) {
    if constexpr (kMode == Mode::Count) counted_ += s.size();
    if constexpr (kMode == Mode::Write) out_->append(s);
  }
  void PutChar(char c) {
    if constexpr (kMode == Mode::Count) ++counted_;
    if constexpr (kMode == Mode::Write) out_->push_back(c);
  }

  base::Status NewLine() {
    if constexpr (kMode == Mode::Count) {
      counted_ += 1 + stack_.size() * unit_.size();
      // Indentation grows with depth, so a small, deeply nested body could lay out to a text
      // that grows with the square of its size; past the limit the body is left as it is.
      if (counted_ > limit_) {
        return base::Fail(base::Sprintf("laid-out JSON would exceed %d bytes", limit_));
      }
    }
    if constexpr (kMode == Mode::Write) {
      out_->push_back('\n');
      // One append from a run of units that grows with the deepest level seen.
      const size_t width = stack_.size() * unit_.size();
      while (indent_.size() < width) indent_.append(unit_);
      out_->append(indent_.data(), width);
    }
    return base::Ok();
  }

  base::Status EndOfInput() const { return base::Fail("unexpected end of JSON input"); }

  base::Status Invalid(unsigned char c, std::string_view context) const {
    return base::Fail(base::Sprintf("invalid character %s %s", QuoteChar(c), context));
  }

  base::Status Literal(std::string_view word) {
    for (size_t i = 0; i < word.size(); ++i) {
      if (pos_ + i == in_.size()) return EndOfInput();
      if (in_[pos_ + i] != word[i]) {
        return Invalid(in_[pos_ + i],
                       base::Sprintf("in literal %s (expecting %s)", word, QuoteChar(word[i])));
      }
    }
    if constexpr (kWrite) Put(word);
    pos_ += word.size();
    return base::Ok();
  }

  base::Status String() {
    size_t start = pos_++;
    while (true) {
      // Plain bytes go by in one tight loop; only quotes, escapes and control bytes stop it.
      while (pos_ < in_.size()) {
        unsigned char c = in_[pos_];
        if (c == '"' || c == '\\' || c < 0x20) break;
        ++pos_;
      }
      if (pos_ == in_.size()) return EndOfInput();
      unsigned char c = in_[pos_];
      if (c == '"') {
        ++pos_;
        break;
      }
      if (c < 0x20) return Invalid(c, "in string literal");
      // A backslash.
      if (++pos_ == in_.size()) return EndOfInput();
      unsigned char e = in_[pos_];
      switch (e) {
        case '"':
        case '\\':
        case '/':
        case 'b':
        case 'f':
        case 'n':
        case 'r':
        case 't':
          ++pos_;
          break;
        case 'u':
          ++pos_;
          for (int i = 0; i < 4; ++i, ++pos_) {
            if (pos_ == in_.size()) return EndOfInput();
            if (!IsHex(in_[pos_])) return Invalid(in_[pos_], "in \\u hexadecimal character escape");
          }
          break;
        default:
          return Invalid(e, "in string escape code");
      }
    }
    if constexpr (kWrite) Put(in_.substr(start, pos_ - start));
    return base::Ok();
  }

  base::Status Number() {
    size_t start = pos_;
    if (in_[pos_] == '-') {
      if (++pos_ == in_.size()) return EndOfInput();
      if (!IsDigit(in_[pos_])) return Invalid(in_[pos_], "in numeric literal");
    }
    if (in_[pos_] == '0') {
      ++pos_;
    } else {
      while (pos_ < in_.size() && IsDigit(in_[pos_])) ++pos_;
    }
    if (pos_ < in_.size() && in_[pos_] == '.') {
      if (++pos_ == in_.size()) return EndOfInput();
      if (!IsDigit(in_[pos_])) return Invalid(in_[pos_], "after decimal point in numeric literal");
      while (pos_ < in_.size() && IsDigit(in_[pos_])) ++pos_;
    }
    if (pos_ < in_.size() && (in_[pos_] == 'e' || in_[pos_] == 'E')) {
      if (++pos_ == in_.size()) return EndOfInput();
      if (in_[pos_] == '+' || in_[pos_] == '-') {
        if (++pos_ == in_.size()) return EndOfInput();
      }
      if (!IsDigit(in_[pos_])) return Invalid(in_[pos_], "in exponent of numeric literal");
      while (pos_ < in_.size() && IsDigit(in_[pos_])) ++pos_;
    }
    if constexpr (kWrite) Put(in_.substr(start, pos_ - start));
    return base::Ok();
  }

  std::string_view in_;
  std::string* out_;
  std::string_view unit_;
  std::string indent_;
  size_t limit_;
  size_t counted_ = 0;
  size_t pos_ = 0;
  // true for an object, false for an array.
  std::vector<bool> stack_;
};

}  // namespace

base::Result<std::string> PrettyJSON(std::string_view body, size_t indent) {
  const std::string unit(indent, ' ');
  return PrettyJSON(body, std::string_view(unit));
}

base::Result<std::string> PrettyJSON(std::string_view body, std::string_view unit) {
  std::string_view trimmed = base::TrimSpace(body);
  // The first pass checks the text and adds up the laid-out size, giving up early on a layout
  // out of proportion to the body; the second writes into a buffer of exactly that size.
  Scanner<Mode::Count> counter(trimmed, nullptr, unit, LaidOutLimit(trimmed.size()));
  TAVLEN_TRY(counter.Run());
  std::string out;
  out.reserve(counter.counted());
  Scanner<Mode::Write> writer(trimmed, &out, unit);
  TAVLEN_TRY(writer.Run());
  return out;
}

bool IsJSONBytes(std::string_view body) {
  Scanner<Mode::Check> scanner(body, nullptr);
  return scanner.Run().has_value();
}

}  // namespace tavlen::util
