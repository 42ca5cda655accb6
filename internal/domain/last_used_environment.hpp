/*
 * Holds an environment's id and name and maps them to the YAML keys "id" and "name" and back; the
 * functions are inline so several sources can include them.
 */
#pragma once

#include <string>

#include "base/yaml.hpp"

namespace tavlen::domain {

// The environment last used with a request.
struct LastUsedEnvironment {
  std::string ID;
  std::string Name;

  bool operator==(const LastUsedEnvironment&) const = default;
};

inline base::yaml::Node LastUsedEnvironmentToYaml(const LastUsedEnvironment& e) {
  return base::yaml::MapBuilder().Text("id", e.ID).Text("name", e.Name).Build();
}

inline void ReadLastUsedEnvironment(const base::yaml::Reader& r, LastUsedEnvironment& e) {
  r["id"] >> e.ID;
  r["name"] >> e.Name;
}

}  // namespace tavlen::domain
