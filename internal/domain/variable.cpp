/*
 * Turns extraction rules into a YAML sequence of mappings and reads them back. Writer and reader
 * share the key names only by spelling them alike, so a key renamed on one side must be renamed on
 * the other, or that field is lost between saving and loading.
 */
#include "internal/domain/variable.hpp"

namespace tavlen::domain {

using base::yaml::MapBuilder;
using base::yaml::Node;
using base::yaml::Reader;

Node VariablesToYaml(const std::vector<Variable>& vars) {
  Node list = Node::Sequence();
  list.items().reserve(vars.size());
  for (const Variable& v : vars) {
    // The target key is written with a capital first letter; stored files rely on it.
    list.items().push_back(MapBuilder()
                               .Text("id", v.ID)
                               .Text("TargetEnvVariable", v.TargetEnvVariable)
                               .Text("from", v.From)
                               .Text("sourceKey", v.SourceKey)
                               .Int("onStatusCode", v.OnStatusCode)
                               .Text("jsonPath", v.JsonPath)
                               .Bool("enable", v.Enable)
                               .Build());
  }
  return list;
}

void ReadVariable(const Reader& r, Variable& v) {
  r["id"] >> v.ID;
  r["TargetEnvVariable"] >> v.TargetEnvVariable;
  r["from"] >> v.From;
  r["sourceKey"] >> v.SourceKey;
  r["onStatusCode"] >> v.OnStatusCode;
  r["jsonPath"] >> v.JsonPath;
  r["enable"] >> v.Enable;
}

// ReadVariable serves as the callback for one element, so a single rule and a rule in a list are
// decoded alike.
void ReadVariables(const Reader& r, std::vector<Variable>& vars) { r.ReadList(vars, ReadVariable); }

}  // namespace tavlen::domain
