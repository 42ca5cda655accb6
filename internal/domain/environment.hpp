#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "base/yaml.hpp"
#include "internal/domain/graphql_request.hpp"
#include "internal/domain/grpc_request.hpp"
#include "internal/domain/http_request.hpp"
#include "internal/domain/key_value.hpp"
#include "internal/domain/metadata.hpp"
#include "internal/domain/websocket_request.hpp"

namespace tavlen::domain {

struct EnvSpec {
  // In the user's order, which decides substitution. Keys may repeat; they compare exactly.
  std::vector<KeyValue> Values;

  // The same rows with fresh ids, run-time flags included.
  EnvSpec Clone() const;
  // The same rows, ids included.
  EnvSpec Copy() const { return *this; }

  bool operator==(const EnvSpec&) const = default;
};

// A named list of variables whose usable rows replace "{{key}}" placeholders in requests.
struct Environment {
  std::string ApiVersion;
  std::string Kind;
  domain::MetaData MetaData;
  EnvSpec Spec;

  const std::string& ID() const { return MetaData.ID; }
  const std::string& GetKind() const { return Kind; }
  const std::string& GetName() const { return MetaData.Name; }
  void SetName(std::string name) { MetaData.Name = std::move(name); }
  base::Result<std::string> MarshalYaml() const;
  static base::Result<Environment> UnmarshalYaml(std::string_view text);

  // Same name, fresh id, values through EnvSpec::Clone.
  Environment Clone() const;

  // The first row with the key gets the value and is enabled; a secret stays secret and is no
  // longer locked or unset, since its value is now known. Without such a row, an enabled row is
  // appended.
  void SetKey(std::string_view key, std::string_view value);
  // Removes the first row with the key; false when there is none.
  bool UnsetKey(std::string_view key);
  // Key to value of every usable row, a later row winning; none when there are no rows.
  std::optional<std::map<std::string, std::string>> GetKeyValues() const;

  // Substitution in place, usable row by usable row in list order, each row applied to every
  // field before the next: a value may bring in a later row's placeholder, not an earlier one's,
  // and of two rows with one key the first wins. A null part is left alone.
  void ApplyToHTTPRequest(HTTPRequestSpec* spec) const;
  void ApplyToGRPCRequest(GRPCRequestSpec* spec) const;
  void ApplyToGraphQLRequest(GraphQLRequestSpec* spec) const;
  void ApplyToWebSocketRequest(WebSocketRequestSpec* spec) const;
  std::string ApplyToString(std::string_view text) const;

  bool operator==(const Environment&) const = default;
};

Environment NewEnvironment(std::string name);

base::yaml::Node EnvironmentToYaml(const Environment& env);
void ReadEnvironment(const base::yaml::Reader& r, Environment& env);
// The values, decoded while the document is read, for ReadEnvironment to take.
void AddEnvironmentLists(base::yaml::ListDecoders& lists);

}  // namespace tavlen::domain
