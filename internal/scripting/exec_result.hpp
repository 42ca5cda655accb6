#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "internal/domain/environment.hpp"
#include "internal/egress/response.hpp"
#include "internal/scripting/script_data.hpp"

namespace tavlen::scripting {

using TestResult = egress::TestResult;

// A script that failed, as the executor reports it.
struct ScriptError {
  std::string Type;
  std::string Message;
  // 0: unknown.
  int64_t Line = 0;
  std::string Traceback;

  // "line 3: ValueError: bad input"; the type alone when there is no message and no line.
  std::string Error() const;
  // An error value with this text that carries the record (see ScriptErrorDetail).
  base::Error AsError() const;

  bool operator==(const ScriptError&) const = default;
};

// Attached to the error of AsError, for callers that want the traceback or the line.
class ScriptErrorDetail : public base::ErrorDetail {
 public:
  explicit ScriptErrorDetail(ScriptError value) : Value(std::move(value)) {}
  ScriptError Value;
};

// What one script run gave back.
struct ExecResult {
  // Edits of the request; only the pre phase applies them.
  std::optional<RequestChanges> Request;
  // Environment keys to set, to any JSON value.
  std::map<std::string, nlohmann::json> EnvSet;
  // Environment keys to remove, in order.
  std::vector<std::string> EnvUnset;
  std::vector<std::string> Prints;
  std::vector<TestResult> Tests;
  bool Skip = false;
  std::string SkipReason;
  std::optional<ScriptError> Error;

  // Sets every key of EnvSet (each counts as a change, even with the same value), then removes
  // the first row of each EnvUnset name. Whether anything changed; a null environment: false.
  bool ApplyEnv(domain::Environment* env) const;
  // One line per test ("✓ name", "✗ name: error"), then one per print, joined with "\n".
  std::string Summary() const;
  // How many tests did not pass.
  int64_t FailedTests() const;
};

// The text that stands for a JSON value in an environment: "" for null, a string without its
// quotes, anything else as compact JSON with sorted keys. Whole numbers that the reader kept as
// integers stay exact; other numbers take the shortest form that reads back as the same double.
std::string EnvText(const nlohmann::json& value);

}  // namespace tavlen::scripting
