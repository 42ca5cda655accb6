#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "base/yaml.hpp"
#include "internal/domain/test_case.hpp"
#include "internal/egress/response.hpp"
#include "internal/testrun/scope.hpp"

// Reading values out of a response by target, the assertion operators, and the one form that
// values of YAML, JSON and responses are compared in.
namespace tavlen::testrun {

inline constexpr std::string_view kSourceAssert = "assert";
inline constexpr std::string_view kSourceScript = "script";

struct AssertionResult {
  std::string Source;
  std::string Target;
  std::string Key;
  std::string Path;
  std::string Op;
  // Null: none.
  nlohmann::json Expected;
  nlohmann::json Actual;
  bool Passed = false;
  std::string Message;

  bool operator==(const AssertionResult&) const = default;
};
void to_json(nlohmann::json& j, const AssertionResult& r);

struct CaptureResult {
  std::string Var;
  std::string Value;
  std::string Error;

  bool operator==(const CaptureResult&) const = default;
};
void to_json(nlohmann::json& j, const CaptureResult& r);

// The selector a target needs.
enum class Selector { None, Key, Path };
// The selector of a known target; none for a target the table does not hold.
std::optional<Selector> TargetSelector(std::string_view target);

// One result per assertion, in order; expected values have their placeholders expanded from the
// run's scope when one is given. The response may be null.
std::vector<AssertionResult> Evaluate(const egress::Response* response,
                                      const std::vector<domain::TestAssertion>& assertions,
                                      const scope* run = nullptr);
// One result per capture, in order, and the texts of those that found something.
std::pair<std::vector<CaptureResult>, StringMap> Capture(
    const egress::Response* response, const std::vector<domain::TestCapture>& captures);

// What a plain (unquoted) YAML scalar stands for by the YAML 1.2 core schema; the one reading of
// expected values, shared by the runner and the test case editor.
struct PlainValue {
  enum class Kind { Null, Bool, Int, Float, Text };
  Kind kind = Kind::Text;
  bool flag = false;
  int64_t integer = 0;
  double number = 0;
};
PlainValue ResolvePlain(std::string_view s);

// A YAML value as JSON: quoted scalars are texts, plain ones resolve by the YAML 1.2 core schema.
nlohmann::json FromYaml(const base::yaml::Node& node);
// Numbers become doubles, lists and maps recursively.
nlohmann::json normalize(const nlohmann::json& v);
// (passed, message) of the operator for the actual value (when found) and the expected one.
std::pair<bool, std::string> apply(std::string_view op, const nlohmann::json& actual, bool found,
                                   const nlohmann::json& expected);
bool equal(const nlohmann::json& a, const nlohmann::json& b);
// A number, or a text that reads as one once surrounding white space is removed.
std::optional<double> number(const nlohmann::json& v);
// "null", "boolean", "number", "object", "array" or "string".
std::string typeName(const nlohmann::json& v);
// A text as it is, anything else as JSON text.
std::string text(const nlohmann::json& v);
// A text quoted with escapes, anything else as its text form.
std::string show(const nlohmann::json& v);

}  // namespace tavlen::testrun
