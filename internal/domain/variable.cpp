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

void ReadVariables(const Reader& r, std::vector<Variable>& vars) {
  r.ReadList(vars, [](const Reader& p, Variable& v) {
    p["id"] >> v.ID;
    p["TargetEnvVariable"] >> v.TargetEnvVariable;
    p["from"] >> v.From;
    p["sourceKey"] >> v.SourceKey;
    p["onStatusCode"] >> v.OnStatusCode;
    p["jsonPath"] >> v.JsonPath;
    p["enable"] >> v.Enable;
  });
}

}  // namespace tavlen::domain
