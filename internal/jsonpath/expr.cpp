#include "internal/jsonpath/expr.hpp"

#include <algorithm>
#include <cmath>

#include "base/format.hpp"
#include "base/time.hpp"
#include "base/utf8.hpp"

namespace tavlen::jsonpath::detail {

namespace {

// Names the kinds of both operands, whichever of them was at fault.
Fault OperandFault(BinaryOp op, std::string_view expected, const Node& a, const Node& b) {
  return Fault::Msg(base::Sprintf("operator %s expects %s, got %s and %s", OperatorText(op),
                                  expected, TypeName(a.kind()), TypeName(b.kind())));
}

Eval<Value> Arithmetic(BinaryOp op, const Node& a, const Node& b, Arena& arena) {
  double x, y;
  // If a is not a number, y is never set; both are read only once numbers is true.
  bool numbers = AsNumber(a, &x) && AsNumber(b, &y);
  if (op == BinaryOp::kAdd && !numbers) {
    // Text joins with any scalar; the scalar reads as its text form.
    bool a_text = a.is_string(), b_text = b.is_string();
    // One side must be text and the other not an array or object, so null joins with a string but
    // a list does not.
    if ((a_text && !b.is_structured()) || (b_text && !a.is_structured())) {
      return Value::Text(arena, TextForm(a) + TextForm(b));
    }
    return Failure(OperandFault(op, "numbers or strings", a, b));
  }
  if (!numbers) return Failure(OperandFault(op, "numbers", a, b));
  switch (op) {
    case BinaryOp::kAdd:
      return Value::Own(x + y);
    case BinaryOp::kSubtract:
      return Value::Own(x - y);
    case BinaryOp::kMultiply:
      return Value::Own(x * y);
    case BinaryOp::kDivide:
      // Dividing by zero is no fault: the result is an infinity, or NaN for 0 / 0.
      return Value::Own(x / y);
    case BinaryOp::kModulo:
      // Works on fractions and takes the sign of the left operand: -7 % 3 is -1 and 5.5 % 2 is
      // 1.5.
      return Value::Own(std::fmod(x, y));
    case BinaryOp::kPower:
      return Value::Own(std::pow(x, y));
    default:
      break;
  }
  return Failure(Fault::Msg("unknown arithmetic operator"));
}

Eval<Value> Ordering(BinaryOp op, const Node& a, const Node& b) {
  int c;
  double x, y;
  if (AsNumber(a, &x) && AsNumber(b, &y)) {
    // NaN compares false both ways, as it does in arithmetic.
    if (std::isnan(x) || std::isnan(y)) return Value::Own(false);
    c = x < y ? -1 : (x > y ? 1 : 0);
  } else if (a.is_string() && b.is_string()) {
    // Strings order by their bytes, so "Z" comes before "a".
    c = a.string().compare(b.string());
  } else {
    return Failure(OperandFault(op, "two numbers or two strings", a, b));
  }
  switch (op) {
    case BinaryOp::kLess:
      return Value::Own(c < 0);
    case BinaryOp::kLessEqual:
      return Value::Own(c <= 0);
    case BinaryOp::kGreater:
      return Value::Own(c > 0);
    // Stands for >=; Binary::Evaluate passes only the four ordering operators.
    default:
      return Value::Own(c >= 0);
  }
}

Eval<Value> Contains(const Node& needle, const Node& haystack) {
  if (haystack.is_array()) {
    for (const Node& item : haystack.items()) {
      // Uses the same equality as ==, so 1 is found in [1.0].
      if (Equal(item, needle)) return Value::Own(true);
    }
    return Value::Own(false);
  }
  if (haystack.is_object()) {
    // Keys are strings, so any other needle is simply absent and not a fault. Only keys are looked
    // at, not the member values.
    if (!needle.is_string()) return Value::Own(false);
    return Value::Own(haystack.Find(needle.string()) != nullptr);
  }
  if (haystack.is_string() && needle.is_string()) {
    // A substring test; the empty string is found in every string.
    return Value::Own(haystack.string().find(needle.string()) != std::string_view::npos);
  }
  return Failure(Fault::Msg(
      base::Sprintf("operator in expects an array, an object or a string on its right, got %s",
                    TypeName(haystack.kind()))));
}

// Seconds since 1970 of an RFC 3339 time or a plain date (taken as midnight UTC).
Eval<Value> DateValue(const Node& v) {
  if (!v.is_string()) {
    return Failure(Fault::Msg(base::Sprintf("date expects a string, got %s", TypeName(v.kind()))));
  }
  std::string_view text = v.string();
  std::string full(text);
  // Ten bytes is the length of a plain date: "2024-01-02" becomes "2024-01-02T00:00:00Z". Whether
  // the ten bytes really are a date is left to the parser.
  if (text.size() == 10) full += "T00:00:00Z";
  auto t = base::ParseRFC3339(full);
  if (!t) return Failure(Fault::Msg(base::Sprintf("date: %v", t.error())));
  auto ns = t->time_since_epoch().count();
  // The count is taken as nanoseconds and fractions are kept: 1500000000 becomes 1.5.
  return Value::Own(static_cast<double>(ns) / 1e9);
}

}  // namespace

// An absent expression counts as height 0.
int HeightOf(const ExprPtr& e) { return e ? e->height() : 0; }

std::string_view OperatorText(BinaryOp op) {
  switch (op) {
    case BinaryOp::kAdd:
      return "+";
    case BinaryOp::kSubtract:
      return "-";
    case BinaryOp::kMultiply:
      return "*";
    case BinaryOp::kDivide:
      return "/";
    case BinaryOp::kModulo:
      return "%";
    case BinaryOp::kPower:
      return "**";
    case BinaryOp::kEqual:
      return "==";
    case BinaryOp::kNotEqual:
      return "!=";
    case BinaryOp::kLess:
      return "<";
    case BinaryOp::kLessEqual:
      return "<=";
    case BinaryOp::kGreater:
      return ">";
    case BinaryOp::kGreaterEqual:
      return ">=";
    case BinaryOp::kAnd:
      return "&&";
    case BinaryOp::kOr:
      return "||";
    case BinaryOp::kCoalesce:
      return "??";
    case BinaryOp::kIn:
      return "in";
    case BinaryOp::kMatch:
      return "=~";
    case BinaryOp::kNotMatch:
      return "!~";
  }
  return "?";
}

ArrayLiteral::ArrayLiteral(std::vector<ExprPtr> items)
    : Expr([&] {
        // Runs for the base class, before items is moved into items_, so the list is still full
        // here. An empty literal has height 1.
        int h = 0;
        for (const auto& i : items) h = std::max(h, i->height());
        return h + 1;
      }()),
      items_(std::move(items)) {}

Eval<Value> ArrayLiteral::Evaluate(const Scope& scope) const {
  std::vector<Node> out;
  out.reserve(items_.size());
  for (const auto& item : items_) {
    auto v = item->Evaluate(scope);
    // One failing item fails the whole array; a missing value is not turned into null.
    if (!v) return Failure(std::move(v.error()));
    // Copies only the node itself; an item that is an array or object still shares its children.
    out.push_back(v->get());
  }
  // The vector ends with this call, so its nodes are copied to the arena first.
  return Value::Own(
      Node::Array(scope.arena->Copy(out.data(), out.size()), static_cast<uint32_t>(out.size())));
}

Eval<Value> Unary::Evaluate(const Scope& scope) const {
  auto v = operand_->Evaluate(scope);
  // Comes before the test for !, so negating a missing value passes the fault on and does not give
  // true.
  if (!v) return v;
  if (op_ == UnaryOp::kNot) return Value::Own(!Truthy(v->get()));
  double d;
  if (!AsNumber(v->get(), &d)) {
    return Failure(Fault::Msg(
        base::Sprintf("operator - expects a number, got %s", TypeName(v->get().kind()))));
  }
  return Value::Own(-d);
}

Eval<Value> Binary::Evaluate(const Scope& scope) const {
  auto a = left_->Evaluate(scope);
  switch (op_) {
    case BinaryOp::kAnd:
    case BinaryOp::kOr: {
      if (!a) return a;
      bool left = Truthy(a->get());
      // The right side is not evaluated when the left decides, so a fault there goes unseen. The
      // result is a boolean, not the deciding operand.
      if (op_ == BinaryOp::kAnd ? !left : left) return Value::Own(left);
      auto b = right_->Evaluate(scope);
      if (!b) return b;
      return Value::Own(Truthy(b->get()));
    }
    case BinaryOp::kCoalesce:
      // A missing value falls back as a null one does.
      if (a && !a->get().is_null()) return a;
      // Only faults that are not fatal fall back to the right side.
      if (!a && a.error().Fatal()) return a;
      return right_->Evaluate(scope);
    default:
      break;
  }
  if (!a) return a;
  // Goes ahead of evaluating the right side, which Match does itself and only when there is no
  // compiled pattern.
  if (op_ == BinaryOp::kMatch || op_ == BinaryOp::kNotMatch) return Match(a->get(), scope);
  auto b = right_->Evaluate(scope);
  if (!b) return b;
  const Node& x = a->get();
  const Node& y = b->get();
  switch (op_) {
    case BinaryOp::kEqual:
      return Value::Own(Equal(x, y));
    case BinaryOp::kNotEqual:
      // The exact opposite of ==, so NaN != NaN is true.
      return Value::Own(!Equal(x, y));
    case BinaryOp::kLess:
    case BinaryOp::kLessEqual:
    case BinaryOp::kGreater:
    case BinaryOp::kGreaterEqual:
      return Ordering(op_, x, y);
    case BinaryOp::kIn:
      return Contains(x, y);
    default:
      return Arithmetic(op_, x, y, *scope.arena);
  }
}

Eval<Value> Binary::Match(const Node& text, const Scope& scope) const {
  bool want = op_ == BinaryOp::kMatch;
  // Owns a pattern compiled for this one evaluation; re may point into it, so it has to last until
  // the match is done.
  std::unique_ptr<RE2> dynamic;
  const RE2* re = pattern_.get();
  if (!re) {
    auto p = right_->Evaluate(scope);
    if (!p) return p;
    if (!p->get().is_string()) {
      return Failure(Fault::Msg(base::Sprintf("operator %s expects a string pattern, got %s",
                                              OperatorText(op_), TypeName(p->get().kind()))));
    }
    RE2::Options options;
    // A bad pattern is reported through the fault below, so RE2 need not log it as well.
    options.set_log_errors(false);
    std::string_view pattern = p->get().string();
    dynamic = std::make_unique<RE2>(re2::StringPiece(pattern.data(), pattern.size()), options);
    if (!dynamic->ok()) {
      return Failure(Fault::Msg(base::Sprintf("invalid regular expression %q: %s",
                                              dynamic->pattern(), dynamic->error())));
    }
    re = dynamic.get();
  }
  // Checked after the pattern, so a bad pattern is reported first. The fault applies to !~ too: a
  // number does not count as not matching.
  if (!text.is_string()) {
    return Failure(Fault::Msg(base::Sprintf("operator %s expects a string, got %s",
                                            OperatorText(op_), TypeName(text.kind()))));
  }
  std::string_view subject = text.string();
  // The match may lie anywhere in the subject: "b" matches "abc". Comparing with want turns the
  // result round for !~, where no match gives false == false, hence true.
  return Value::Own(RE2::PartialMatch(re2::StringPiece(subject.data(), subject.size()), *re) ==
                    want);
}

Eval<Value> Conditional::Evaluate(const Scope& scope) const {
  auto c = condition_->Evaluate(scope);
  if (!c) return c;
  // Only the chosen branch is evaluated, so a fault in the other one does not surface.
  return Truthy(c->get()) ? then_->Evaluate(scope) : otherwise_->Evaluate(scope);
}

Call::Call(Function function, ExprPtr argument)
    : Expr(argument->height() + 1), function_(function), argument_(std::move(argument)) {
  // For len over a path that is not plain, the number of matches is wanted, not the length of one
  // value. The pointer kept is not owned; it stays valid because argument_ holds the path.
  if (auto* path = dynamic_cast<const PathExpr*>(argument_.get());
      path && function_ == Function::kLen && !path->Plain()) {
    counted_path_ = path;
  }
}

Eval<Value> Call::Evaluate(const Scope& scope) const {
  if (counted_path_) {
    auto matches = counted_path_->Matches(scope, false);
    if (!matches) return Failure(std::move(matches.error()));
    return Value::Own(static_cast<double>(matches->size()));
  }
  auto v = argument_->Evaluate(scope);
  if (!v) return v;
  const Node& x = v->get();
  switch (function_) {
    case Function::kLen:
      // Counts runes, not bytes: "é" takes two bytes in UTF-8 and counts as 1.
      if (x.is_string()) return Value::Own(static_cast<double>(base::utf8::RuneCount(x.string())));
      if (x.is_structured()) return Value::Own(static_cast<double>(x.size()));
      return Failure(Fault::Msg(base::Sprintf("len expects a string, an array or an object, got %s",
                                              TypeName(x.kind()))));
    case Function::kDate:
      return DateValue(x);
  }
  return Failure(Fault::Msg("unknown function"));
}

Eval<Value> Placeholder::Evaluate(const Scope& scope) const {
  // In this code, ObjectBuilder sets the keys, and only while it evaluates the key of an expanding
  // entry.
  if (!scope.placeholders) {
    return Failure(Fault::Msg("placeholders are only available in the key of an object entry"));
  }
  const std::vector<Node>& keys = *scope.placeholders;
  // A negative index stands for all keys joined by spaces: "a" and "b" give "a b".
  if (index_ < 0) {
    std::string all;
    for (size_t i = 0; i < keys.size(); ++i) {
      std::string piece = TextForm(keys[i]);
      // Charged before the text grows; the extra byte covers the separator, and is counted for the
      // first piece too.
      if (!scope.budget->Hold(piece.size() + 1)) return Failure(ByteLimitFault());
      if (i) all += ' ';
      all += piece;
    }
    return Value::Text(*scope.arena, all);
  }
  // The index is not negative here, so the cast keeps its value. Indexes start at 0: with two
  // keys, 2 is already out of range.
  if (static_cast<uint64_t>(index_) >= keys.size()) {
    return Failure(Fault::Msg(base::Sprintf("placeholder #%d is not available", index_)));
  }
  return Value::Ref(keys[static_cast<size_t>(index_)]);
}

ObjectBuilder::ObjectBuilder(std::vector<Entry> entries)
    : Expr([&] {
        int h = 0;
        // Reads both key and value of every entry, so neither may be null, even in an expanding
        // entry.
        for (const auto& e : entries) h = std::max({h, e.key->height(), e.value->height()});
        return h + 1;
      }()),
      entries_(std::move(entries)) {}

Eval<Value> ObjectBuilder::Evaluate(const Scope& scope) const {
  std::vector<Member> out;
  // Turns the key into text and appends the member. Returns false, with nothing appended, when the
  // budget refuses the bytes.
  auto add = [&](const Node& key, const Node& value) {
    std::string text = TextForm(key);
    if (!scope.budget->Hold(text.size() + sizeof(Member))) return false;
    out.push_back({Value::Text(*scope.arena, text).get(), value});
    return true;
  };
  for (const Entry& e : entries_) {
    if (!e.expanding) {
      // The value is evaluated before the key, so when both would fail the value's fault is the
      // one returned.
      auto v = e.value->Evaluate(scope);
      if (!v) return v;
      auto k = e.key->Evaluate(scope);
      if (!k) return k;
      if (!add(k->get(), v->get())) return Failure(ByteLimitFault());
      continue;
    }
    auto matches = e.expanding->Matches(scope, true);
    if (!matches) return Failure(std::move(matches.error()));
    // All matched values are charged before the first key is made, so a result that is too large
    // stops early.
    for (const Match& m : *matches) {
      auto counted = CountCopy(*m.node, scope.budget);
      if (!counted) return Failure(std::move(counted.error()));
    }
    std::vector<Node> keys;
    Scope inner = scope;
    // The copy points at the vector that is refilled for each match, so it need not be rebuilt in
    // the loop. The outer scope keeps its own placeholders.
    inner.placeholders = &keys;
    for (const Match& m : *matches) {
      auto made = KeysOf(m.keys, scope, &keys);
      if (!made) return Failure(std::move(made.error()));
      auto k = e.key->Evaluate(inner);
      if (!k) return k;
      // The matched node itself is the value; e.value is not evaluated for an expanding entry.
      if (!add(k->get(), *m.node)) return Failure(ByteLimitFault());
    }
  }
  // A later entry with the same key replaces an earlier one.
  return Value::Own(MakeObject(*scope.arena, out));
}

}  // namespace tavlen::jsonpath::detail
