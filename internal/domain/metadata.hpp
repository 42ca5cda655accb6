#pragma once

#include <string>

#include "base/yaml.hpp"

namespace tavlen::domain {

// The identity every document but a request carries under "metadata".
struct MetaData {
  std::string ID;
  std::string Name;

  bool operator==(const MetaData&) const = default;
};

base::yaml::Node MetaDataToYaml(const MetaData& m);
void ReadMetaData(const base::yaml::Reader& r, MetaData& m);

}  // namespace tavlen::domain
