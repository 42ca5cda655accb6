#include "internal/testrun/assertions.hpp"

#include <re2/re2.h>

#include <chrono>
#include <cctype>
#include <cmath>

#include "base/format.hpp"
#include "base/strconv.hpp"
#include "base/strings.hpp"
#include "base/utf8.hpp"
#include "internal/jsonpath/decode.hpp"
#include "internal/jsonpath/jsonpath.hpp"
#include "internal/scripting/exec_result.hpp"

namespace tavlen::testrun {
namespace {

using json = nlohmann::json;

void PutIf(json& j, const char* key, const std::string& v) {
  if (!v.empty()) j[key] = v;
}

bool IsDigits(std::string_view s, std::string_view digits) {
  return !s.empty() && s.find_first_not_of(digits) == std::string_view::npos;
}

// Octal and hexadecimal digits of any length; past 64 bits the value is kept as a float.
PlainValue RadixValue(std::string_view digits, int radix) {
  PlainValue v;
  if (auto u = base::ParseUint(digits, radix); u && *u <= uint64_t(INT64_MAX)) {
    v.kind = PlainValue::Kind::Int;
    v.integer = static_cast<int64_t>(*u);
    return v;
  }
  double d = 0;
  for (char c : digits) {
    int n = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : (std::tolower(c) - 'a' + 10);
    d = d * radix + n;
  }
  v.kind = PlainValue::Kind::Float;
  v.number = d;
  return v;
}

}  // namespace

PlainValue ResolvePlain(std::string_view s) {
  PlainValue out;
  if (s.empty() || s == "~" || s == "null" || s == "Null" || s == "NULL") {
    out.kind = PlainValue::Kind::Null;
    return out;
  }
  if (s == "true" || s == "True" || s == "TRUE" || s == "false" || s == "False" || s == "FALSE") {
    out.kind = PlainValue::Kind::Bool;
    out.flag = s[0] == 't' || s[0] == 'T';
    return out;
  }
  std::string_view body = s;
  bool negative = false;
  if (!body.empty() && (body[0] == '-' || body[0] == '+')) {
    negative = body[0] == '-';
    body.remove_prefix(1);
  }
  if (IsDigits(body, "0123456789")) {
    if (auto i = base::ParseInt(s)) {
      out.kind = PlainValue::Kind::Int;
      out.integer = *i;
      return out;
    }
    if (auto f = base::ParseFloat(s)) {
      out.kind = PlainValue::Kind::Float;
      out.number = *f;
      return out;
    }
  }
  if (s.starts_with("0o") && IsDigits(s.substr(2), "01234567")) return RadixValue(s.substr(2), 8);
  if (s.starts_with("0x") && IsDigits(s.substr(2), "0123456789abcdefABCDEF")) {
    return RadixValue(s.substr(2), 16);
  }
  if (body == ".inf" || body == ".Inf" || body == ".INF") {
    out.kind = PlainValue::Kind::Float;
    out.number = negative ? -INFINITY : INFINITY;
    return out;
  }
  if (s == ".nan" || s == ".NaN" || s == ".NAN") {
    out.kind = PlainValue::Kind::Float;
    out.number = NAN;
    return out;
  }
  // [-+]?(\.[0-9]+|[0-9]+(\.[0-9]*)?)([eE][-+]?[0-9]+)?
  size_t i = 0;
  auto digits = [&] {
    size_t start = i;
    while (i < body.size() && std::isdigit(static_cast<unsigned char>(body[i]))) ++i;
    return i > start;
  };
  bool ok;
  if (i < body.size() && body[i] == '.') {
    ++i;
    ok = digits();
  } else {
    ok = digits();
    if (ok && i < body.size() && body[i] == '.') {
      ++i;
      digits();
    }
  }
  if (ok && i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
    ++i;
    if (i < body.size() && (body[i] == '+' || body[i] == '-')) ++i;
    ok = digits();
  }
  if (ok && i == body.size()) {
    if (auto f = base::ParseFloat(s)) {
      out.kind = PlainValue::Kind::Float;
      out.number = *f;
      return out;
    }
  }
  return out;
}

namespace {

// A plain scalar by the YAML 1.2 core schema.
json CoreScalar(const std::string& s) {
  PlainValue v = ResolvePlain(s);
  switch (v.kind) {
    case PlainValue::Kind::Null:
      return nullptr;
    case PlainValue::Kind::Bool:
      return v.flag;
    case PlainValue::Kind::Int:
      return static_cast<double>(v.integer);
    case PlainValue::Kind::Float:
      return v.number;
    case PlainValue::Kind::Text:
      break;
  }
  return s;
}

std::optional<int64_t> Length(const json& v) {
  if (v.is_string()) {
    return static_cast<int64_t>(base::utf8::RuneCount(v.get_ref<const std::string&>()));
  }
  if (v.is_array() || v.is_object()) return static_cast<int64_t>(v.size());
  return std::nullopt;
}

bool Contains(const json& actual, const json& expected) {
  if (actual.is_array()) {
    for (const json& e : actual) {
      if (equal(e, expected)) return true;
    }
    return false;
  }
  return actual.get_ref<const std::string&>().find(text(expected)) != std::string::npos;
}

// The response of one Evaluate or Capture call; the body is decoded at most once.
class Source {
 public:
  explicit Source(const egress::Response* r) : r_(r) {}

  // (value, found) or the lookup's error.
  base::Result<std::pair<json, bool>> lookup(std::string_view target, std::string_view key,
                                             std::string_view path) {
    if (!r_) return base::Fail("no response");
    using P = std::pair<json, bool>;
    if (target == "status") return P(static_cast<double>(r_->EffectiveStatusCode()), true);
    if (target == "time") {
      const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(r_->TimePassed);
      return P(static_cast<double>(ms.count()), true);
    }
    if (target == "size") {
      const int64_t size = r_->Size > 0 ? r_->Size : static_cast<int64_t>(r_->Body.size());
      return P(static_cast<double>(size), true);
    }
    if (target == "text") return P(r_->Body, true);
    if (target == "body") {
      if (!decoded_) {
        decoded_ = true;
        auto d = jsonpath::Decode(r_->Body);
        if (d) {
          body_ = std::move(*d);
        } else {
          bodyErr_ = d.error();
        }
      }
      if (bodyErr_) return base::Fail(base::Errorf("response body is not JSON: %w", *bodyErr_));
      auto found = jsonpath::Query(body_, path);
      if (!found) return base::Fail(base::Errorf("bad JSONPath %q: %w", path, found.error()));
      if (!*found) return P(nullptr, false);
      return P(normalize(**found), true);
    }
    if (target == "header") {
      for (const auto& [name, value] : r_->ResponseHeaders) {
        if (base::EqualFoldASCII(name, key)) return P(value, true);
      }
      return P(nullptr, false);
    }
    if (target == "cookie") {
      for (const auto& c : r_->Cookies) {
        if (c.Name == key) return P(c.Value, true);
      }
      return P(nullptr, false);
    }
    if (target == "trailer" || target == "metadata") {
      const auto& rows = target == "trailer" ? r_->Trailers : r_->ResponseMetadata;
      for (const auto& kv : rows) {
        if (base::EqualFoldASCII(kv.Key, key)) return P(kv.Value, true);
      }
      return P(nullptr, false);
    }
    return base::Fail(base::Sprintf("unknown target %q", target));
  }

 private:
  const egress::Response* r_;
  bool decoded_ = false;
  jsonpath::Document body_;
  std::optional<base::Error> bodyErr_;
};

}  // namespace

std::optional<double> number(const json& v) {
  if (v.is_number()) return v.get<double>();
  if (v.is_string()) {
    auto f = base::ParseFloat(base::TrimSpace(v.get_ref<const std::string&>()));
    if (f) return *f;
  }
  return std::nullopt;
}

void to_json(json& j, const AssertionResult& r) {
  j = json::object();
  j["source"] = r.Source;
  PutIf(j, "target", r.Target);
  PutIf(j, "key", r.Key);
  PutIf(j, "path", r.Path);
  PutIf(j, "op", r.Op);
  if (!r.Expected.is_null()) j["expected"] = r.Expected;
  if (!r.Actual.is_null()) j["actual"] = r.Actual;
  j["passed"] = r.Passed;
  PutIf(j, "message", r.Message);
}

void to_json(json& j, const CaptureResult& r) {
  j = json::object();
  j["var"] = r.Var;
  PutIf(j, "value", r.Value);
  PutIf(j, "error", r.Error);
}

std::optional<Selector> TargetSelector(std::string_view target) {
  if (target == "status" || target == "time" || target == "size" || target == "text") {
    return Selector::None;
  }
  if (target == "body") return Selector::Path;
  if (target == "header" || target == "cookie" || target == "trailer" || target == "metadata") {
    return Selector::Key;
  }
  return std::nullopt;
}

json FromYaml(const base::yaml::Node& node) {
  switch (node.type()) {
    case base::yaml::Node::Type::Null:
      return nullptr;
    case base::yaml::Node::Type::Scalar:
      if (node.style() == base::yaml::Node::Style::Text) return node.scalar();
      return CoreScalar(node.scalar());
    case base::yaml::Node::Type::Sequence: {
      json out = json::array();
      for (const auto& item : node.items()) out.push_back(FromYaml(item));
      return out;
    }
    case base::yaml::Node::Type::Mapping: {
      json out = json::object();
      for (const auto& [k, v] : node.members()) out[k] = FromYaml(v);
      return out;
    }
  }
  return nullptr;
}

json normalize(const json& v) {
  if (v.is_number()) return v.get<double>();
  if (v.is_array()) {
    json out = json::array();
    for (const json& e : v) out.push_back(normalize(e));
    return out;
  }
  if (v.is_object()) {
    json out = json::object();
    for (const auto& [k, e] : v.items()) out[k] = normalize(e);
    return out;
  }
  return v;
}

bool equal(const json& a, const json& b) {
  if (a.is_string() != b.is_string()) {
    const json& t = a.is_string() ? a : b;
    const json& other = a.is_string() ? b : a;
    const std::string_view s = t.get_ref<const std::string&>();
    if (other.is_boolean()) {
      auto parsed = base::ParseBool(base::TrimSpace(s));
      return parsed && *parsed == other.get<bool>();
    }
    if (other.is_number()) {
      auto n = number(t);
      return n && *n == other.get<double>();
    }
    return false;
  }
  if (a.is_number() && b.is_number()) return a.get<double>() == b.get<double>();
  if (a.type() != b.type()) return false;
  if (a.is_array()) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
      if (!equal(a[i], b[i])) return false;
    }
    return true;
  }
  if (a.is_object()) {
    if (a.size() != b.size()) return false;
    for (const auto& [k, v] : a.items()) {
      auto it = b.find(k);
      if (it == b.end() || !equal(v, *it)) return false;
    }
    return true;
  }
  return a == b;
}

std::string typeName(const json& v) {
  switch (v.type()) {
    case json::value_t::null:
      return "null";
    case json::value_t::boolean:
      return "boolean";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
    case json::value_t::number_float:
      return "number";
    case json::value_t::object:
      return "object";
    case json::value_t::array:
      return "array";
    case json::value_t::string:
      return "string";
    default:
      return "binary";
  }
}

std::string text(const json& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_null()) return "null";
  return scripting::EnvText(v);
}

std::string show(const json& v) {
  if (v.is_string()) return base::Quote(v.get_ref<const std::string&>());
  return text(v);
}

std::pair<bool, std::string> apply(std::string_view op, const json& actual, bool found,
                                   const json& expected) {
  using R = std::pair<bool, std::string>;
  if (op == "exists") return found ? R(true, "") : R(false, "not found");
  if (op == "notExists") return found ? R(false, "found " + show(actual)) : R(true, "");
  if (!found) return R(false, "not found");
  if (op == "eq") {
    if (equal(actual, expected)) return R(true, "");
    return R(false, base::Sprintf("got %s, want %s", show(actual), show(expected)));
  }
  if (op == "ne") {
    if (!equal(actual, expected)) return R(true, "");
    return R(false, base::Sprintf("got %s, want anything else", show(actual)));
  }
  if (op == "in") {
    if (!expected.is_array()) return R(false, "value must be a list");
    for (const json& e : expected) {
      if (equal(actual, e)) return R(true, "");
    }
    return R(false, base::Sprintf("got %s, want one of %s", show(actual), show(expected)));
  }
  if (op == "gt" || op == "gte" || op == "lt" || op == "lte") {
    auto a = number(actual);
    if (!a) return R(false, show(actual) + " is not a number");
    auto e = number(expected);
    if (!e) return R(false, show(expected) + " is not a number");
    const bool pass = op == "gt"    ? *a > *e
                      : op == "gte" ? *a >= *e
                      : op == "lt"  ? *a < *e
                                    : *a <= *e;
    if (pass) return R(true, "");
    return R(false, base::Sprintf("got %s, want %s %s", show(actual), op, show(expected)));
  }
  if (op == "type") {
    if (expected.is_string() && expected.get<std::string>() == typeName(actual)) return R(true, "");
    return R(false, base::Sprintf("got %s, want %s", typeName(actual), show(expected)));
  }
  if (op == "length") {
    auto n = Length(actual);
    if (!n) return R(false, typeName(actual) + " has no length");
    auto e = number(expected);
    if (!e) return R(false, show(expected) + " is not a number");
    if (static_cast<double>(*n) == *e) return R(true, "");
    return R(false, base::Sprintf("length is %d, want %s", *n, show(expected)));
  }
  if (op == "matches") {
    const std::string pattern = text(expected);
    RE2::Options options;
    options.set_log_errors(false);
    RE2 re(pattern, options);
    if (!re.ok()) return R(false, "bad regexp: " + re.error());
    if (RE2::PartialMatch(text(actual), re)) return R(true, "");
    return R(false, base::Sprintf("%s does not match %s", show(actual), pattern));
  }
  if (op == "contains" || op == "notContains") {
    if (!actual.is_string() && !actual.is_array()) {
      return R(false, "cannot look inside " + typeName(actual));
    }
    const bool has = Contains(actual, expected);
    if (op == "contains") {
      if (has) return R(true, "");
      return R(false, base::Sprintf("%s does not contain %s", show(actual), show(expected)));
    }
    if (!has) return R(true, "");
    return R(false, base::Sprintf("%s contains %s", show(actual), show(expected)));
  }
  return R(false, base::Sprintf("unknown op %q", op));
}

std::vector<AssertionResult> Evaluate(const egress::Response* response,
                                      const std::vector<domain::TestAssertion>& assertions,
                                      const scope* run) {
  Source src(response);
  std::vector<AssertionResult> out;
  for (const domain::TestAssertion& a : assertions) {
    json expected = a.Value ? FromYaml(*a.Value) : json();
    if (run) expected = run->expandValue(expected);
    AssertionResult r;
    r.Source = std::string(kSourceAssert);
    r.Target = a.Target;
    r.Key = a.Key;
    r.Path = a.Path;
    r.Op = a.Op;
    r.Expected = normalize(expected);
    auto found = src.lookup(a.Target, a.Key, a.Path);
    if (!found) {
      r.Message = found.error().Message();
    } else {
      if (found->second) r.Actual = found->first;
      auto [passed, message] = apply(a.Op, found->first, found->second, r.Expected);
      r.Passed = passed;
      r.Message = std::move(message);
    }
    out.push_back(std::move(r));
  }
  return out;
}

std::pair<std::vector<CaptureResult>, StringMap> Capture(
    const egress::Response* response, const std::vector<domain::TestCapture>& captures) {
  Source src(response);
  std::vector<CaptureResult> results;
  StringMap values;
  for (const domain::TestCapture& c : captures) {
    CaptureResult r;
    r.Var = c.Var;
    auto found = src.lookup(c.From, c.Key, c.Path);
    if (!found) {
      r.Error = found.error().Message();
    } else if (!found->second) {
      r.Error = "not found";
    } else {
      r.Value = scripting::EnvText(found->first);
      values[c.Var] = r.Value;
    }
    results.push_back(std::move(r));
  }
  return {std::move(results), std::move(values)};
}

}  // namespace tavlen::testrun
