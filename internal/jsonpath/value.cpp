#include "internal/jsonpath/value.hpp"

#include <cmath>

#include "base/format.hpp"
#include "base/strconv.hpp"

namespace tavlen::jsonpath::detail {

namespace {

std::string Dump(const Json& v) {
  // Replace keeps texts with broken UTF-8 (possible in values handed to Query) from throwing.
  return v.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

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

std::string_view TypeName(Json::value_t type) {
  switch (type) {
    case Json::value_t::null:
    case Json::value_t::discarded:
      return "null";
    case Json::value_t::boolean:
      return "a boolean";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
      return "a number";
    case Json::value_t::string:
      return "a string";
    case Json::value_t::array:
      return "an array";
    case Json::value_t::object:
      return "an object";
    case Json::value_t::binary:
      return "binary data";
  }
  return "an unknown value";
}

std::string NumberText(double v) {
  // Integral values print without an exponent up to 15 digits, so that indexes and ids used as
  // keys read naturally ("1000000", not "1e+06").
  if (std::isfinite(v) && v == std::trunc(v) && std::fabs(v) < 1e15) {
    return std::to_string(static_cast<int64_t>(v));
  }
  return base::FormatFloat(v, 'g', -1);
}

std::string TextForm(const Json& v) {
  if (v.is_string()) return v.get_ref<const std::string&>();
  double d;
  if (AsNumber(v, &d)) return NumberText(d);
  return Dump(v);
}

bool AsNumber(const Json& v, double* out) {
  switch (v.type()) {
    case Json::value_t::number_float:
      *out = v.get<double>();
      return true;
    case Json::value_t::number_integer:
      *out = static_cast<double>(v.get<int64_t>());
      return true;
    case Json::value_t::number_unsigned:
      *out = static_cast<double>(v.get<uint64_t>());
      return true;
    default:
      return false;
  }
}

bool AsIndex(const Json& v, int64_t* out) {
  constexpr double kLimit = 9007199254740992.0;  // 2^53
  double d;
  if (!AsNumber(v, &d) || !std::isfinite(d) || d != std::trunc(d) || std::fabs(d) > kLimit) {
    return false;
  }
  *out = static_cast<int64_t>(d);
  return true;
}

bool Truthy(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded:
      return false;
    case Json::value_t::boolean:
      return v.get<bool>();
    case Json::value_t::string:
      return !v.get_ref<const std::string&>().empty();
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float: {
      double d = 0;
      AsNumber(v, &d);
      return d != 0 && !std::isnan(d);
    }
    default:
      return true;
  }
}

Eval<bool> CountCopy(const Json& v, Budget* budget) {
  auto limit = [] {
    return Failure(Fault{Fault::Code::kLimit,
                         base::Sprintf("query result holds more than %d values; narrow the path",
                                       kMaxCopiedValues)});
  };
  if (!v.is_structured() || v.empty()) {
    if (++budget->copied > kMaxCopiedValues) return limit();
    return true;
  }
  // Without recursion: a subtree may be as deep as the document.
  uint64_t count = 0;
  std::vector<const Json*> stack{&v};
  while (!stack.empty()) {
    const Json* j = stack.back();
    stack.pop_back();
    if (++budget->copied > kMaxCopiedValues) return limit();
    ++count;
    if (j->is_structured()) {
      for (const Json& child : *j) stack.push_back(&child);
    }
  }
  if (!budget->Spend(count)) return Failure(StepLimitFault());
  return true;
}

}  // namespace tavlen::jsonpath::detail
