#include "internal/scripting/exec_result.hpp"

#include <cmath>
#include <memory>

#include "base/format.hpp"
#include "base/strconv.hpp"

namespace tavlen::scripting {
namespace {

// The way JSON writers of the executor protocol spell a double: plain decimals between 1e-6 and
// 1e21, the exponent form outside, with no padded exponent digits.
std::string FloatText(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
  const double a = std::fabs(v);
  if (a != 0 && (a < 1e-6 || a >= 1e21)) {
    std::string s = base::FormatFloat(v, 'e', -1);
    // "1e-07" -> "1e-7"
    const size_t n = s.size();
    if (n >= 4 && s[n - 4] == 'e' && s[n - 2] == '0') s.erase(n - 2, 1);
    return s;
  }
  return base::FormatFloat(v, 'f', -1);
}

void WriteJSON(const nlohmann::json& v, std::string& out) {
  switch (v.type()) {
    case nlohmann::json::value_t::null:
    case nlohmann::json::value_t::discarded:
      out += "null";
      return;
    case nlohmann::json::value_t::number_float:
      out += FloatText(v.get<double>());
      return;
    case nlohmann::json::value_t::array: {
      out += '[';
      bool first = true;
      for (const nlohmann::json& item : v) {
        if (!first) out += ',';
        first = false;
        WriteJSON(item, out);
      }
      out += ']';
      return;
    }
    case nlohmann::json::value_t::object: {
      // nlohmann keeps object keys sorted.
      out += '{';
      bool first = true;
      for (const auto& [key, item] : v.items()) {
        if (!first) out += ',';
        first = false;
        out += nlohmann::json(key).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        out += ':';
        WriteJSON(item, out);
      }
      out += '}';
      return;
    }
    default:
      out += v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  }
}

}  // namespace

std::string ScriptError::Error() const {
  std::string text = Type;
  if (!Message.empty()) text += ": " + Message;
  if (Line > 0) text = base::Sprintf("line %d: ", Line) + text;
  return text;
}

base::Error ScriptError::AsError() const {
  return base::Error(Error()).WithDetail(std::make_shared<ScriptErrorDetail>(*this));
}

bool ExecResult::ApplyEnv(domain::Environment* env) const {
  if (!env) return false;
  bool changed = false;
  for (const auto& [name, value] : EnvSet) {
    env->SetKey(name, EnvText(value));
    changed = true;
  }
  for (const std::string& name : EnvUnset) {
    if (env->UnsetKey(name)) changed = true;
  }
  return changed;
}

std::string ExecResult::Summary() const {
  std::string out;
  auto line = [&out](std::string_view text) {
    if (!out.empty()) out += '\n';
    out += text;
  };
  for (const TestResult& t : Tests) {
    line(t.Passed ? "✓ " + t.Name : "✗ " + t.Name + ": " + t.Error);
  }
  for (const std::string& p : Prints) line(p);
  return out;
}

int64_t ExecResult::FailedTests() const {
  int64_t n = 0;
  for (const TestResult& t : Tests) n += t.Passed ? 0 : 1;
  return n;
}

std::string EnvText(const nlohmann::json& value) {
  if (value.is_null() || value.is_discarded()) return "";
  if (value.is_string()) return value.get<std::string>();
  std::string out;
  WriteJSON(value, out);
  return out;
}

}  // namespace tavlen::scripting
