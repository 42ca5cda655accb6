/*
 * Turns the text of a JSONPath-like expression into a tree of ExprPtr nodes by recursive descent.
 * Control runs from Expression through Binary and Operand to Primary, which picks a literal,
 * array, object, path or call by its first character; brackets, call arguments and object entries
 * lead back to Expression. The methods share one cursor, pos_, and those that consume text advance
 * it. A result holds either a node or an error, and the first error is handed straight up with no
 * recovery. Object swaps a shared pointer around each key to control where # may appear.
 */
#include "internal/jsonpath/parser.hpp"

#include <charconv>
#include <optional>

#include "base/format.hpp"
#include "base/utf8.hpp"

namespace tavlen::jsonpath::detail {

namespace {

using R = base::Result<ExprPtr>;

bool IsIdentStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
// Also decides where the word operator "in" ends, so widening this set changes which texts read as
// an operator.
bool IsIdentChar(char c) { return IsIdentStart(c) || (c >= '0' && c <= '9'); }
// Keys written after a dot may hold digits first and any non-ASCII letter.
bool IsNameChar(char c) { return IsIdentChar(c) || static_cast<unsigned char>(c) >= 0x80; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

struct OperatorInfo {
  BinaryOp op;
  int precedence;
  size_t length;
};

class Parser {
 public:
  explicit Parser(std::string_view text) : s_(text) {}

  // UTF-8 is checked first because Unexpected and Expected later decode a whole character at pos_.
  // Text left over after a complete expression is an error: "1 2" parses the 1, then fails at
  // position 3.
  R Run() {
    if (!base::utf8::Valid(s_)) return base::Fail("invalid expression: not valid UTF-8");
    SkipSpace();
    if (AtEnd()) return base::Fail("invalid expression: empty");
    auto e = Expression();
    if (!e) return e;
    SkipSpace();
    if (!AtEnd()) return Unexpected();
    return e;
  }

 private:
  // Each recursion of the grammar passes through Operand, so counting there bounds the stack.
  class DepthGuard {
   public:
    // The count rises before Operand compares it with the limit, and the destructor lowers it on
    // each way out, the failing one included.
    explicit DepthGuard(int* depth) : depth_(depth) { ++*depth_; }
    ~DepthGuard() { --*depth_; }
    // A copy would lower the shared counter twice for one increment.
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;

   private:
    int* depth_;
  };

  bool AtEnd() const { return pos_ >= s_.size(); }
  // Gives '\0' past the end, so lookahead needs no bounds check. A NUL byte in the text looks the
  // same, which is why callers that must tell them apart also ask AtEnd.
  char Peek(size_t ahead = 0) const { return pos_ + ahead < s_.size() ? s_[pos_ + ahead] : '\0'; }
  void SkipSpace() {
    while (!AtEnd() &&
           (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\n' || s_[pos_] == '\r')) {
      ++pos_;
    }
  }
  // Skips spaces even when it then returns false, so a following Expected reports the offending
  // character and not the blank before it. Not for use inside a path, where a space ends the path.
  bool Eat(char c) {
    SkipSpace();
    if (Peek() != c || AtEnd()) return false;
    ++pos_;
    return true;
  }

  // Takes a zero-based byte offset and reports it one-based. Bytes are counted, not characters: an
  // error right after a two-byte letter at the start is at position 3.
  base::Error ErrorAt(size_t pos, std::string_view what) const {
    return base::Error(base::Sprintf("invalid expression: %s at position %d", what, pos + 1));
  }
  tl::unexpected<base::Error> Fail(std::string_view what) const {
    return base::Fail(ErrorAt(pos_, what));
  }
  // Quotes the full character at pos_, which may span several bytes; width receives its length.
  tl::unexpected<base::Error> Unexpected() const {
    if (AtEnd()) return Fail("unexpected end");
    size_t width = 0;
    base::utf8::Decode(s_.substr(pos_), &width);
    return Fail(base::Sprintf("unexpected %q", s_.substr(pos_, width)));
  }
  tl::unexpected<base::Error> Expected(std::string_view what) const {
    if (AtEnd()) return Fail(base::Sprintf("unexpected end, expected %s", what));
    size_t width = 0;
    base::utf8::Decode(s_.substr(pos_), &width);
    return Fail(base::Sprintf("unexpected %q, expected %s", s_.substr(pos_, width), what));
  }

  // Complements the depth_ count in Operand. A chain such as 1+1+1 grows a left-leaning tree in
  // Binary's loop without raising depth_, so only the height shows it; nested parentheses raise
  // depth_ but add no node.
  R Checked(ExprPtr e) const {
    if (e->height() > kMaxNesting) {
      return Fail(base::Sprintf("expression nested deeper than %d levels", kMaxNesting));
    }
    return e;
  }

  // expression := binary ("?" expression ":" expression)?
  R Expression() {
    // Level 1 admits all binary operators, so the condition is everything before the "?". Both
    // branches are full expressions, which makes the conditional group to the right: a ? 1 : b ? 2
    // : 3 reads as a ? 1 : (b ? 2 : 3).
    auto cond = Binary(1);
    if (!cond) return cond;
    SkipSpace();
    if (Peek() != '?' || Peek(1) == '?') return cond;
    ++pos_;
    auto then = Expression();
    if (!then) return then;
    if (!Eat(':')) return Expected("\":\" of the conditional");
    auto otherwise = Expression();
    if (!otherwise) return otherwise;
    return Checked(
        std::make_unique<Conditional>(std::move(*cond), std::move(*then), std::move(*otherwise)));
  }

  // Moves pos_ past spaces but not past the operator; Binary adds the length itself, or restores
  // pos_ if it declines the operator. A lone "=", "|" or "&" yields nothing and is left for the
  // caller to reject.
  std::optional<OperatorInfo> PeekOperator() {
    SkipSpace();
    char a = Peek(), b = Peek(1);
    if (AtEnd()) return std::nullopt;
    switch (a) {
      case '?':
        if (b == '?') return OperatorInfo{BinaryOp::kCoalesce, 1, 2};
        return std::nullopt;
      case '|':
        if (b == '|') return OperatorInfo{BinaryOp::kOr, 2, 2};
        return std::nullopt;
      case '&':
        if (b == '&') return OperatorInfo{BinaryOp::kAnd, 3, 2};
        return std::nullopt;
      case '=':
        if (b == '=') return OperatorInfo{BinaryOp::kEqual, 4, 2};
        if (b == '~') return OperatorInfo{BinaryOp::kMatch, 4, 2};
        return std::nullopt;
      case '!':
        if (b == '=') return OperatorInfo{BinaryOp::kNotEqual, 4, 2};
        if (b == '~') return OperatorInfo{BinaryOp::kNotMatch, 4, 2};
        return std::nullopt;
      case 'i':
        // The third character must not continue an identifier, so "in [1]" is the operator while
        // "index" is not.
        if (b == 'n' && !IsIdentChar(Peek(2))) return OperatorInfo{BinaryOp::kIn, 4, 2};
        return std::nullopt;
      case '<':
        // The two-character form is tried first; otherwise "<=" would be taken as "<" and the "="
        // would fail as an operand.
        if (b == '=') return OperatorInfo{BinaryOp::kLessEqual, 5, 2};
        return OperatorInfo{BinaryOp::kLess, 5, 1};
      case '>':
        if (b == '=') return OperatorInfo{BinaryOp::kGreaterEqual, 5, 2};
        return OperatorInfo{BinaryOp::kGreater, 5, 1};
      case '+':
        return OperatorInfo{BinaryOp::kAdd, 6, 1};
      case '-':
        return OperatorInfo{BinaryOp::kSubtract, 6, 1};
      case '*':
        // Power is handled in Operand, so its first star must not pass for a multiplication.
        if (b == '*') return std::nullopt;
        return OperatorInfo{BinaryOp::kMultiply, 7, 1};
      case '/':
        return OperatorInfo{BinaryOp::kDivide, 7, 1};
      case '%':
        return OperatorInfo{BinaryOp::kModulo, 7, 1};
      default:
        return std::nullopt;
    }
  }

  // Takes the operator's offset in at because pos_ is already beyond the right operand when an
  // error is found here.
  R MakeBinary(BinaryOp op, ExprPtr left, ExprPtr right, size_t at) {
    std::unique_ptr<RE2> pattern;
    if (op == BinaryOp::kMatch || op == BinaryOp::kNotMatch) {
      // A constant pattern is compiled once, now, so a bad one fails the parse. If the right side
      // is not constant, the node gets a null pattern.
      if (const Json* p = right->Constant()) {
        if (!p->is_string()) {
          return base::Fail(
              ErrorAt(at, base::Sprintf("operator %s expects a string pattern", OperatorText(op))));
        }
        RE2::Options options;
        // RE2 would otherwise log a bad pattern; here its message goes into the returned error.
        options.set_log_errors(false);
        pattern = std::make_unique<RE2>(p->get_ref<const std::string&>(), options);
        if (!pattern->ok()) {
          return base::Fail(ErrorAt(at, base::Sprintf("invalid regular expression %q: %s",
                                                      pattern->pattern(), pattern->error())));
        }
      }
    }
    return Checked(std::make_unique<detail::Binary>(op, std::move(left), std::move(right),
                                                    std::move(pattern)));
  }

  // Precedence climbing; all binary operators but ** are left-associative.
  R Binary(int min_precedence) {
    // The right side is read one level higher than its operator, so an equal operator ends it and
    // comes back to this loop: 1 - 2 - 3 becomes (1 - 2) - 3. In 1 + 2 * 3 the right side is read
    // at level 7, which still accepts "*", giving 1 + (2 * 3).
    auto left = Operand();
    if (!left) return left;
    for (;;) {
      size_t save = pos_;
      auto op = PeekOperator();
      if (!op || op->precedence < min_precedence) {
        // Undoes the space skipping of PeekOperator too, so a declined operator leaves no trace
        // for the outer level that will look at it again.
        pos_ = save;
        return left;
      }
      size_t at = pos_;
      pos_ += op->length;
      auto right = Binary(op->precedence + 1);
      if (!right) return right;
      left = MakeBinary(op->op, std::move(*left), std::move(*right), at);
      if (!left) return left;
    }
  }

  // operand := ("!" | "-") operand | primary ("**" operand)?
  R Operand() {
    DepthGuard guard(&depth_);
    if (depth_ > kMaxNesting) {
      return Fail(base::Sprintf("expression nested deeper than %d levels", kMaxNesting));
    }
    SkipSpace();
    char c = Peek();
    // "!=" and "!~" are binary operators, so at the start of an operand they fall through to
    // Primary and fail as a missing value.
    if (c == '!' && Peek(1) != '=' && Peek(1) != '~') {
      ++pos_;
      auto e = Operand();
      if (!e) return e;
      return Checked(std::make_unique<Unary>(UnaryOp::kNot, std::move(*e)));
    }
    // The sign applies to a whole operand, power included, so -2 ** 2 is read as -(2 ** 2).
    if (c == '-') {
      ++pos_;
      auto e = Operand();
      if (!e) return e;
      // Folded so that "[-1]" stays a constant key.
      if (const Json* k = (*e)->Constant(); k && k->is_number()) {
        return std::make_unique<Literal>(Json(-k->get<double>()));
      }
      return Checked(std::make_unique<Unary>(UnaryOp::kNegate, std::move(*e)));
    }
    auto base = Primary();
    if (!base) return base;
    SkipSpace();
    if (Peek() == '*' && Peek(1) == '*') {
      size_t at = pos_;
      pos_ += 2;
      // Recursing into Operand makes power group to the right, 2 ** 3 ** 2 as 2 ** (3 ** 2), and
      // lets the exponent carry a sign, as in 2 ** -1.
      auto exponent = Operand();
      if (!exponent) return exponent;
      return MakeBinary(BinaryOp::kPower, std::move(*base), std::move(*exponent), at);
    }
    return base;
  }

  R Primary() {
    SkipSpace();
    if (AtEnd()) return Expected("a value");
    char c = Peek();
    if (IsDigit(c)) return NumberLiteral();
    if (c == '"' || c == '\'') return QuotedString(c);
    if (c == '`') return RawString();
    // Parentheses leave no node; they only restart the grammar at its lowest precedence.
    if (c == '(') {
      ++pos_;
      auto e = Expression();
      if (!e) return e;
      if (!Eat(')')) return Expected("\")\"");
      return e;
    }
    if (c == '[') return ArrayLiteralExpr();
    if (c == '{') return Object();
    if (c == '$' || c == '@') {
      ++pos_;
      auto p = PathTail(c == '$' ? PathExpr::Start::kRoot : PathExpr::Start::kCurrent, {});
      // PathTail returns a different result type from R, so the error has to be moved out and
      // wrapped again.
      if (!p) return base::Fail(std::move(p.error()));
      return Checked(std::move(*p));
    }
    if (c == '#') return PlaceholderExpr();
    if (IsIdentStart(c)) return NameOrCall();
    return Expected("a value");
  }

  R NumberLiteral() {
    size_t start = pos_;
    while (IsDigit(Peek())) ++pos_;
    // A dot or an "e" counts as part of the number only if digits follow. "1.x" therefore stops
    // after 1 and leaves ".x" for the caller to reject.
    if (Peek() == '.' && IsDigit(Peek(1))) {
      ++pos_;
      while (IsDigit(Peek())) ++pos_;
    }
    if ((Peek() == 'e' || Peek() == 'E') &&
        (IsDigit(Peek(1)) || ((Peek(1) == '+' || Peek(1) == '-') && IsDigit(Peek(2))))) {
      // Skips the "e" plus one character, either the sign or the first digit; the loop takes the
      // remaining digits.
      pos_ += 2;
      while (IsDigit(Peek())) ++pos_;
    }
    double v = 0;
    // Every number becomes a double, so integers beyond 2^53 may be rounded: 9007199254740993 is
    // stored as 9007199254740992. A value such as 1e999 fails as out of range.
    auto [end, ec] = std::from_chars(s_.data() + start, s_.data() + pos_, v);
    if (ec != std::errc() || end != s_.data() + pos_) {
      return base::Fail(ErrorAt(start, "number out of range"));
    }
    return std::make_unique<Literal>(Json(v));
  }

  base::Result<uint32_t> Hex4() {
    if (pos_ + 4 > s_.size()) return Fail("invalid \\u escape");
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
      char c = s_[pos_++];
      v <<= 4;
      if (IsDigit(c)) {
        v |= static_cast<uint32_t>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        v |= static_cast<uint32_t>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        v |= static_cast<uint32_t>(c - 'A' + 10);
      } else {
        // Steps back so the reported position is that of the bad digit.
        --pos_;
        return Fail("invalid \\u escape");
      }
    }
    return v;
  }

  // '...' and "..." with JSON escapes (and \' in both).
  R QuotedString(char quote) {
    size_t start = pos_++;
    std::string out;
    for (;;) {
      if (AtEnd()) return base::Fail(ErrorAt(start, "unterminated string"));
      char c = s_[pos_++];
      if (c == quote) break;
      if (c != '\\') {
        // Copying byte by byte keeps multi-byte characters whole, since no byte of theirs can
        // equal a quote or a backslash in UTF-8.
        out += c;
        continue;
      }
      if (AtEnd()) return base::Fail(ErrorAt(start, "unterminated string"));
      char e = s_[pos_++];
      switch (e) {
        case '"':
        case '\'':
        case '\\':
        case '/':
          out += e;
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u': {
          auto hi = Hex4();
          if (!hi) return base::Fail(std::move(hi.error()));
          char32_t r = *hi;
          if (r >= 0xDC00 && r <= 0xDFFF) return Fail("invalid \\u escape (lone surrogate)");
          if (r >= 0xD800 && r <= 0xDBFF) {
            if (Peek() != '\\' || Peek(1) != 'u')
              return Fail("invalid \\u escape (lone surrogate)");
            pos_ += 2;
            auto lo = Hex4();
            if (!lo) return base::Fail(std::move(lo.error()));
            if (*lo < 0xDC00 || *lo > 0xDFFF) return Fail("invalid \\u escape (lone surrogate)");
            r = 0x10000 + ((r - 0xD800) << 10) + (*lo - 0xDC00);
          }
          base::utf8::Append(out, r);
          break;
        }
        default:
          --pos_;
          return Fail(base::Sprintf("invalid escape \\%c", e));
      }
    }
    return std::make_unique<Literal>(Json(std::move(out)));
  }

  // `...` takes its text as it stands, which suits regular expressions.
  R RawString() {
    size_t start = pos_++;
    // The next backtick ends the text whatever precedes it, so a raw string cannot contain one.
    size_t end = s_.find('`', pos_);
    if (end == std::string_view::npos) return base::Fail(ErrorAt(start, "unterminated string"));
    std::string text(s_.substr(pos_, end - pos_));
    pos_ = end + 1;
    return std::make_unique<Literal>(Json(std::move(text)));
  }

  R ArrayLiteralExpr() {
    ++pos_;
    std::vector<ExprPtr> items;
    // Only an immediate "]" makes an empty array. After a comma another expression is required, so
    // "[1,]" is rejected.
    if (Eat(']')) return std::make_unique<ArrayLiteral>(std::move(items));
    for (;;) {
      auto e = Expression();
      if (!e) return e;
      items.push_back(std::move(*e));
      if (Eat(',')) continue;
      if (Eat(']')) break;
      return Expected("\",\" or \"]\"");
    }
    return Checked(std::make_unique<ArrayLiteral>(std::move(items)));
  }

  R Object() {
    ++pos_;
    std::vector<ObjectBuilder::Entry> entries;
    // An object may itself stand inside another object's key, so the outer pointer is kept and put
    // back on every way out.
    bool* outer = placeholders_seen_;
    if (!Eat('}')) {
      for (;;) {
        bool seen = false;
        placeholders_seen_ = &seen;
        auto key = Expression();
        // Cleared right after the key, so that # is refused in the value and the pointer does not
        // outlive seen.
        placeholders_seen_ = nullptr;
        if (!key) {
          placeholders_seen_ = outer;
          return key;
        }
        if (!Eat(':')) {
          placeholders_seen_ = outer;
          return Expected("\":\" after the key");
        }
        ObjectBuilder::Entry entry;
        entry.key = std::move(*key);
        // A key with placeholders demands a bare path as its value, so PathTail is called
        // directly. An operator after it, as in $.a + 1, fails where "," or "}" is expected.
        if (seen) {
          SkipSpace();
          if (Peek() != '$' && Peek() != '@') {
            placeholders_seen_ = outer;
            return Expected("a path starting with $ or @ (the key uses placeholders)");
          }
          char start = s_[pos_++];
          auto path =
              PathTail(start == '$' ? PathExpr::Start::kRoot : PathExpr::Start::kCurrent, {});
          if (!path) {
            placeholders_seen_ = outer;
            return base::Fail(std::move(path.error()));
          }
          // A non-owning pointer, taken before the move. It stays valid because moving the
          // unique_ptr into value does not relocate the path itself.
          entry.expanding = path->get();
          entry.value = std::move(*path);
        } else {
          auto value = Expression();
          if (!value) {
            placeholders_seen_ = outer;
            return value;
          }
          entry.value = std::move(*value);
        }
        entries.push_back(std::move(entry));
        if (Eat(',')) continue;
        if (Eat('}')) break;
        placeholders_seen_ = outer;
        return Expected("\",\" or \"}\"");
      }
    }
    placeholders_seen_ = outer;
    return Checked(std::make_unique<ObjectBuilder>(std::move(entries)));
  }

  R PlaceholderExpr() {
    if (!placeholders_seen_) {
      return Fail("placeholder # is only allowed in the key of an object entry");
    }
    *placeholders_seen_ = true;
    ++pos_;
    // A bare # is stored as -1, which keeps it distinct from #0.
    if (!IsDigit(Peek())) return std::make_unique<Placeholder>(-1);
    size_t start = pos_;
    int64_t index = 0;
    while (IsDigit(Peek())) {
      // Nine digits are allowed, so the largest index is 999999999; a tenth digit fails.
      if (pos_ - start >= 9) return Fail("placeholder number too large");
      index = index * 10 + (s_[pos_++] - '0');
    }
    return std::make_unique<Placeholder>(index);
  }

  R NameOrCall() {
    size_t start = pos_;
    while (IsIdentChar(Peek())) ++pos_;
    std::string name(s_.substr(start, pos_ - start));
    // These words are literals only as bare names. After a dot they are ordinary keys, because
    // PathTail reads them with Name.
    if (name == "true") return std::make_unique<Literal>(Json(true));
    if (name == "false") return std::make_unique<Literal>(Json(false));
    if (name == "null") return std::make_unique<Literal>(Json(nullptr));
    size_t after = pos_;
    SkipSpace();
    if (Peek() == '(') return CallExpr(name, start);
    // Spaces may precede the "(" of a call but not a path selector. Without this reset "data .id"
    // would be accepted as data.id.
    pos_ = after;
    // A bare name is a key of the root, so "data.id" reads as "$.data.id".
    std::vector<Selector> first(1);
    first[0].key = std::make_unique<Literal>(Json(name));
    first[0].dotted = true;
    auto p = PathTail(PathExpr::Start::kRoot, std::move(first));
    if (!p) return base::Fail(std::move(p.error()));
    return Checked(std::move(*p));
  }

  // Checks the name before any argument is read, and the argument count only after the closing
  // parenthesis; both errors point at the name.
  R CallExpr(const std::string& name, size_t at) {
    Function f;
    if (name == "len") {
      f = Function::kLen;
    } else if (name == "date") {
      f = Function::kDate;
    } else {
      return base::Fail(ErrorAt(at, base::Sprintf("unknown function %s", name)));
    }
    ++pos_;
    std::vector<ExprPtr> args;
    if (!Eat(')')) {
      for (;;) {
        auto e = Expression();
        if (!e) return e;
        args.push_back(std::move(*e));
        if (Eat(',')) continue;
        if (Eat(')')) break;
        return Expected("\",\" or \")\"");
      }
    }
    if (args.size() != 1) {
      return base::Fail(
          ErrorAt(at, base::Sprintf("%s takes 1 argument, got %d", name, args.size())));
    }
    return Checked(std::make_unique<Call>(f, std::move(args[0])));
  }

  std::string Name() {
    // Stops at a hyphen, so $.a-b is the path $.a minus the bare name b; such a key has to be
    // written $["a-b"].
    size_t start = pos_;
    while (IsNameChar(Peek())) ++pos_;
    return std::string(s_.substr(start, pos_ - start));
  }

  Selector KeySelector(std::string name) {
    Selector s;
    s.kind = Selector::Kind::kKey;
    s.key = std::make_unique<Literal>(Json(std::move(name)));
    s.dotted = true;
    return s;
  }

  // The selectors after $, @ or a bare name. No space is allowed inside a path, so "$.a [0]"
  // is not one.
  base::Result<std::unique_ptr<PathExpr>> PathTail(PathExpr::Start start,
                                                   std::vector<Selector> selectors) {
    for (;;) {
      // The double dot must be tested before the single one. It wraps the selector that follows
      // it: $..a gives one kDescent selector whose inner selector is the key a.
      if (Peek() == '.' && Peek(1) == '.') {
        pos_ += 2;
        Selector inner;
        if (Peek() == '*') {
          ++pos_;
          inner.kind = Selector::Kind::kWildcard;
        } else if (Peek() == '[') {
          auto b = Bracket();
          if (!b) return base::Fail(std::move(b.error()));
          inner = std::move(*b);
        } else if (IsNameChar(Peek())) {
          inner = KeySelector(Name());
        } else {
          return Expected("a key, \"*\" or \"[\" after \"..\"");
        }
        Selector d;
        d.kind = Selector::Kind::kDescent;
        d.inner = std::make_unique<Selector>(std::move(inner));
        selectors.push_back(std::move(d));
      } else if (Peek() == '.') {
        ++pos_;
        if (Peek() == '*') {
          ++pos_;
          Selector w;
          w.kind = Selector::Kind::kWildcard;
          selectors.push_back(std::move(w));
        } else if (IsNameChar(Peek())) {
          selectors.push_back(KeySelector(Name()));
        } else {
          return Expected("a key or \"*\" after \".\"");
        }
      } else if (Peek() == '[') {
        auto b = Bracket();
        if (!b) return base::Fail(std::move(b.error()));
        selectors.push_back(std::move(*b));
      } else {
        break;
      }
    }
    return std::make_unique<PathExpr>(start, std::move(selectors));
  }

  // [*], [?filter], [key], [a, b, ...], [start:end:step] and unions of keys and slices.
  base::Result<Selector> Bracket() {
    // Spaces are allowed inside the brackets, though not before them. A bare name inside is an
    // expression like any other, so $[a] takes its key from the path $.a, while $["a"] names the
    // key directly.
    size_t open = pos_++;
    Selector s;
    SkipSpace();
    if (Peek() == '*') {
      ++pos_;
      if (!Eat(']')) return Expected("\"]\" after \"*\"");
      s.kind = Selector::Kind::kWildcard;
      return s;
    }
    if (Peek() == '?') {
      ++pos_;
      auto f = Expression();
      if (!f) return base::Fail(std::move(f.error()));
      if (!Eat(']')) return Expected("\"]\" after the filter");
      s.kind = Selector::Kind::kFilter;
      s.filter = std::move(*f);
      return s;
    }
    // Reported at the opening bracket, not at the "]" where pos_ stands.
    if (Peek() == ']') return base::Fail(ErrorAt(open, "empty brackets"));
    for (;;) {
      auto item = Item();
      if (!item) return base::Fail(std::move(item.error()));
      s.items.push_back(std::move(*item));
      if (Eat(',')) continue;
      if (Eat(']')) break;
      return Expected("\",\" or \"]\"");
    }
    // A single key such as [0] becomes kKey, with the expression moved out before items is
    // cleared. A lone slice such as [1:3] still becomes a kUnion of one item.
    if (s.items.size() == 1 && !s.items[0].slice) {
      s.kind = Selector::Kind::kKey;
      s.key = std::move(s.items[0].key);
      s.items.clear();
    } else {
      s.kind = Selector::Kind::kUnion;
    }
    return s;
  }

  base::Result<BracketItem> Item() {
    BracketItem item;
    SkipSpace();
    ExprPtr first;
    // A leading ":" means the slice has no start, and first stays null. A conditional takes its
    // own colon first, so in [a ? 1 : 2 : 5] the start is the whole conditional and the end is 5.
    if (Peek() != ':') {
      auto e = Expression();
      if (!e) return base::Fail(std::move(e.error()));
      first = std::move(*e);
      SkipSpace();
      if (Peek() != ':') {
        item.key = std::move(first);
        return item;
      }
    }
    auto slice = std::make_unique<Slice>();
    slice->start = std::move(first);
    ++pos_;  // the first ':'
    auto bound = [&](ExprPtr* out) -> base::Status {
      SkipSpace();
      // An omitted bound leaves its pointer null and the delimiter unread. In [::2] the end bound
      // stops at the second ":", which is then consumed below, and the step becomes 2.
      if (Peek() == ':' || Peek() == ']' || Peek() == ',') return base::Ok();
      auto e = Expression();
      if (!e) return base::Fail(std::move(e.error()));
      *out = std::move(*e);
      return base::Ok();
    };
    TAVLEN_TRY(bound(&slice->end));
    SkipSpace();
    if (Peek() == ':') {
      ++pos_;
      TAVLEN_TRY(bound(&slice->step));
    }
    item.slice = std::move(slice);
    return item;
  }

  std::string_view s_;
  // Byte offset of the next unread character. It is never reset, so a Parser serves a single Run.
  size_t pos_ = 0;
  int depth_ = 0;
  // Set while an object key is read: placeholders may appear there and are reported here.
  bool* placeholders_seen_ = nullptr;
};

}  // namespace

// Names and strings are copied out of the text on their way into nodes, so the tree holds no views
// into it.
base::Result<ExprPtr> Parse(std::string_view text) { return Parser(text).Run(); }

}  // namespace tavlen::jsonpath::detail
