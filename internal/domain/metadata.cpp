/*
 * Maps the id and name of a document to the YAML keys "id" and "name" and back.
 */
#include "internal/domain/metadata.hpp"

namespace tavlen::domain {

base::yaml::Node MetaDataToYaml(const MetaData& m) {
  return base::yaml::MapBuilder().Text("id", m.ID).Text("name", m.Name).Build();
}

void ReadMetaData(const base::yaml::Reader& r, MetaData& m) {
  r["id"] >> m.ID;
  r["name"] >> m.Name;
}

}  // namespace tavlen::domain
