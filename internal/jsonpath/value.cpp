/*
 * Turns nodes and faults into text, reads nodes as numbers, indexes or truth values, and charges
 * copies to an evaluation's budget. TextForm returns strings unchanged, sends numbers through
 * NumberText and leaves the rest to Dump. AsIndex builds on AsNumber, so the number kinds are all
 * judged as doubles. CountCopy adds to counters shared by the whole evaluation, so it has to run
 * before the copy it pays for.
 */
#include "internal/jsonpath/value.hpp"

#include <cmath>

#include "base/format.hpp"
#include "base/strconv.hpp"

namespace tavlen::jsonpath::detail {

std::string Dump(const Node& v) {
  return ToJson(v).dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string DumpText(std::string_view s) {
  return Json(std::string(s)).dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string Fault::Message() const {
  switch (code) {
    case Code::kUnknownKey:
      return base::Sprintf("unknown key %s", text);
    case Code::kIndexOutOfBounds:
      return base::Sprintf("index %d out of bounds", index);
    case Code::kInvalidKey:
      return base::Sprintf("could not select value, invalid key: %s", text);
    case Code::kNotContainer:
      if (by_index) return base::Sprintf("cannot select index %d from %s", index, TypeName(type));
      return base::Sprintf("cannot select key %s from %s", text, TypeName(type));
    case Code::kMessage:
    case Code::kLimit:
      return text;
  }
  return text;
}

Fault StepLimitFault() {
  return Fault{Fault::Code::kLimit,
               base::Sprintf("query needs more than %d steps; narrow the path", kMaxSteps)};
}

Fault ByteLimitFault() {
  return Fault{Fault::Code::kLimit,
               base::Sprintf("query builds more than %d MiB; narrow the path", kMaxBytes >> 20)};
}

std::string_view TypeName(Node::Kind type) {
  switch (type) {
    case Node::Kind::kNull:
      return "null";
    case Node::Kind::kBool:
      return "a boolean";
    case Node::Kind::kNumber:
    case Node::Kind::kInteger:
    case Node::Kind::kUnsigned:
      return "a number";
    case Node::Kind::kString:
      return "a string";
    case Node::Kind::kArray:
      return "an array";
    case Node::Kind::kObject:
      return "an object";
  }
  return "an unknown value";
}

std::string NumberText(double v) {
  // Integral values print without an exponent up to 15 digits, so that indexes and ids used as
  // keys read naturally ("1000000", not "1e+06").
  if (std::isfinite(v) && v == std::trunc(v) && std::fabs(v) < 1e15) {
    // The bound keeps the cast within int64_t. 2.0 gives "2" and -0.0 gives "0", while 0.5 and
    // 1e15 fall through to the general format.
    return std::to_string(static_cast<int64_t>(v));
  }
  return base::FormatFloat(v, 'g', -1);
}

std::string TextForm(const Node& v) {
  if (v.is_string()) return std::string(v.string());
  double d;
  // Going through double gives the integer 2 and the double 2.0 the same text, "2", so both name
  // the same object key.
  if (AsNumber(v, &d)) return NumberText(d);
  return Dump(v);
}

bool AsNumber(const Node& v, double* out) {
  if (!v.is_number()) return false;
  *out = v.number();
  return true;
}

bool AsIndex(const Node& v, int64_t* out) {
  constexpr double kLimit = 9007199254740992.0;  // 2^53
  double d;
  // These tests must come before the cast, which is undefined for a double outside int64_t. 3.0
  // gives 3; 2.5, infinity and 1e16 are refused, and the string "3" already fails in AsNumber.
  // *out is left unwritten on failure.
  if (!AsNumber(v, &d) || !std::isfinite(d) || d != std::trunc(d) || std::fabs(d) > kLimit) {
    return false;
  }
  *out = static_cast<int64_t>(d);
  return true;
}

bool Truthy(const Node& v) {
  switch (v.kind()) {
    case Node::Kind::kNull:
      return false;
    case Node::Kind::kBool:
      return v.boolean();
    case Node::Kind::kString:
      return !v.string().empty();
    case Node::Kind::kNumber:
    case Node::Kind::kInteger:
    case Node::Kind::kUnsigned: {
      double d = v.number();
      // NaN compares unequal to 0, so it needs its own test to count as false.
      return d != 0 && !std::isnan(d);
    }
    // Arrays and objects land here, so [] and {} are true even though "" is false.
    default:
      return true;
  }
}

Eval<bool> CountCopy(const Node& v, Budget* budget) {
  auto limit = [] {
    return Failure(Fault{Fault::Code::kLimit,
                         base::Sprintf("query result holds more than %d values; narrow the path",
                                       kMaxCopiedValues)});
  };
  // A copied value costs its node and its text, a member also its key.
  auto bytes = [](const Node& n) { return sizeof(Node) + (n.is_string() ? n.string().size() : 0); };
  // Shortcut for a value without children: no stack is allocated and no steps are spent.
  if (v.size() == 0) {
    if (++budget->copied > kMaxCopiedValues) return limit();
    if (!budget->Hold(bytes(v))) return Failure(ByteLimitFault());
    return true;
  }
  // Without recursion: a subtree may be as deep as the document.
  uint64_t count = 0;
  std::vector<const Node*> stack{&v};
  while (!stack.empty()) {
    const Node* j = stack.back();
    stack.pop_back();
    // Checked per node, so a huge subtree stops the walk at the limit. For [1, "ab"] the walk adds
    // 3 to copied, three nodes plus 2 text bytes to bytes, and 3 to steps at the end.
    if (++budget->copied > kMaxCopiedValues) return limit();
    if (!budget->Hold(bytes(*j))) return Failure(ByteLimitFault());
    ++count;
    for (const Node& child : j->items()) stack.push_back(&child);
    for (const Member& m : j->members()) {
      if (!budget->Hold(bytes(m.key))) return Failure(ByteLimitFault());
      stack.push_back(&m.value);
    }
  }
  if (!budget->Spend(count)) return Failure(StepLimitFault());
  return true;
}

}  // namespace tavlen::jsonpath::detail
