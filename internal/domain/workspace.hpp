/*
 * Holds a workspace's record as a value type that converts itself to and from YAML text, with its
 * ID and name kept in the nested metadata.
 */
#pragma once

#include <string>
#include <string_view>

#include "base/result.hpp"
#include "base/yaml.hpp"
#include "internal/domain/metadata.hpp"

namespace tavlen::domain {

// The "_workspace.yaml" record of a workspace folder.
struct Workspace {
  std::string ApiVersion;
  std::string Kind;
  domain::MetaData MetaData;

  // These getters return references into the object: they must not outlive it, and SetName changes
  // the text an earlier GetName reference shows.
  const std::string& ID() const { return MetaData.ID; }
  const std::string& GetKind() const { return Kind; }
  const std::string& GetName() const { return MetaData.Name; }
  void SetName(std::string name) { MetaData.Name = std::move(name); }
  base::Result<std::string> MarshalYaml() const;
  static base::Result<Workspace> UnmarshalYaml(std::string_view text);

  bool operator==(const Workspace&) const = default;
};

Workspace NewWorkspace(std::string name);

base::yaml::Node WorkspaceToYaml(const Workspace& ws);
void ReadWorkspace(const base::yaml::Reader& r, Workspace& ws);

}  // namespace tavlen::domain
