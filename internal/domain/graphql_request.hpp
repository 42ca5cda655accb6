#pragma once

#include <string>
#include <vector>

#include "base/yaml.hpp"
#include "internal/domain/auth.hpp"
#include "internal/domain/key_value.hpp"
#include "internal/domain/last_used_environment.hpp"
#include "internal/domain/post_request.hpp"
#include "internal/domain/pre_request.hpp"
#include "internal/domain/variable.hpp"

namespace tavlen::domain {

struct GraphQLRequestSpec {
  std::string URL;
  std::string Query;
  // The variables as JSON text.
  std::string Variables;
  std::vector<KeyValue> Headers;
  domain::Auth Auth;
  domain::LastUsedEnvironment LastUsedEnvironment;
  // Extraction rules ("variables" is taken by the query's variables).
  std::vector<Variable> VariablesList;
  domain::PreRequest PreRequest;
  domain::PostRequest PostRequest;

  // New lists; the pre-request record's tunnel and trigger parts stay shared.
  GraphQLRequestSpec Clone() const { return *this; }
  domain::PreRequest GetPreRequest() const { return PreRequest; }
  domain::PostRequest GetPostRequest() const { return PostRequest; }

  bool operator==(const GraphQLRequestSpec&) const = default;
};

base::yaml::Node GraphQLRequestSpecToYaml(const GraphQLRequestSpec& spec);
void ReadGraphQLRequestSpec(const base::yaml::Reader& r, GraphQLRequestSpec& spec);

}  // namespace tavlen::domain
