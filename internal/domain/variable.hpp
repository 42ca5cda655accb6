#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/yaml.hpp"

namespace tavlen::domain {

// Where an extraction rule takes its value from; the text is its own display form.
using VariableFrom = std::string;

inline constexpr std::string_view kVariableFromBody = "body";
inline constexpr std::string_view kVariableFromHeader = "header";
inline constexpr std::string_view kVariableFromCookies = "cookies";
inline constexpr std::string_view kVariableFromMetadata = "metadata";
inline constexpr std::string_view kVariableFromTrailers = "trailers";

// An extraction rule: after a response, a value of it goes into an environment key.
struct Variable {
  std::string ID;
  std::string TargetEnvVariable;
  VariableFrom From;
  std::string SourceKey;
  // 0 applies to every response.
  int64_t OnStatusCode = 0;
  std::string JsonPath;
  bool Enable = false;

  bool operator==(const Variable&) const = default;
};

base::yaml::Node VariablesToYaml(const std::vector<Variable>& vars);
void ReadVariable(const base::yaml::Reader& r, Variable& v);
void ReadVariables(const base::yaml::Reader& r, std::vector<Variable>& vars);

}  // namespace tavlen::domain
