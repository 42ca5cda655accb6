/*
 * Turns a GraphQL request record into a YAML mapping and reads one back, handing nested records to
 * their own converters. Writer and reader mirror each other key by key, so a key renamed or added
 * in one must be changed in the other, or the field is lost between save and load.
 */
#include "internal/domain/graphql_request.hpp"

namespace tavlen::domain {

using base::yaml::MapBuilder;
using base::yaml::Node;
using base::yaml::Reader;

Node GraphQLRequestSpecToYaml(const GraphQLRequestSpec& spec) {
  return MapBuilder()
      .Text("url", spec.URL)
      .Text("query", spec.Query)
      .Text("variables", spec.Variables)
      .Value("headers", KeyValuesToYaml(spec.Headers))
      .Value("auth", AuthToYaml(spec.Auth))
      .Value("lastUsedEnvironment", LastUsedEnvironmentToYaml(spec.LastUsedEnvironment))
      .Value("variablesList", VariablesToYaml(spec.VariablesList))
      .Value("preRequest", PreRequestToYaml(spec.PreRequest))
      .Value("postRequest", PostRequestToYaml(spec.PostRequest))
      .Build();
}

void ReadGraphQLRequestSpec(const Reader& r, GraphQLRequestSpec& spec) {
  r["url"] >> spec.URL;
  r["query"] >> spec.Query;
  // This is the query's JSON text; the extraction rules are under "variablesList".
  r["variables"] >> spec.Variables;
  ReadKeyValues(r["headers"], spec.Headers);
  ReadAuth(r["auth"], spec.Auth);
  ReadLastUsedEnvironment(r["lastUsedEnvironment"], spec.LastUsedEnvironment);
  ReadVariables(r["variablesList"], spec.VariablesList);
  ReadPreRequest(r["preRequest"], spec.PreRequest);
  ReadPostRequest(r["postRequest"], spec.PostRequest);
}

}  // namespace tavlen::domain
