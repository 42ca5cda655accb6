#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "base/yaml.hpp"
#include "internal/domain/metadata.hpp"

namespace tavlen::domain {

struct ProtoFileSpec {
  // A .proto file, or a folder searched for imports when IsImportPath holds.
  std::string Path;
  bool IsImportPath = false;
  std::string Package;
  std::vector<std::string> Services;

  bool operator==(const ProtoFileSpec&) const = default;
};

// A .proto file or import folder registered for gRPC requests.
struct ProtoFile {
  std::string ApiVersion;
  std::string Kind;
  domain::MetaData MetaData;
  ProtoFileSpec Spec;

  const std::string& ID() const { return MetaData.ID; }
  const std::string& GetKind() const { return Kind; }
  const std::string& GetName() const { return MetaData.Name; }
  void SetName(std::string name) { MetaData.Name = std::move(name); }
  base::Result<std::string> MarshalYaml() const;
  static base::Result<ProtoFile> UnmarshalYaml(std::string_view text);

  bool operator==(const ProtoFile&) const = default;
};

base::yaml::Node ProtoFileToYaml(const ProtoFile& pf);
void ReadProtoFile(const base::yaml::Reader& r, ProtoFile& pf);

}  // namespace tavlen::domain
