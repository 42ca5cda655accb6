/*
 * Converts a proto file document to YAML text and back. MarshalYaml builds the node tree and emits
 * it; UnmarshalYaml passes the text to DecodeDocument with the expected kind and a callback that
 * fills the record. The tree builder and the reader must use the same keys and nesting.
 */
#include "internal/domain/proto_file.hpp"

#include "internal/domain/document.hpp"

namespace tavlen::domain {

using base::yaml::MapBuilder;
using base::yaml::Reader;

base::yaml::Node ProtoFileToYaml(const ProtoFile& pf) {
  return MapBuilder()
      .Text("apiVersion", pf.ApiVersion)
      .Text("kind", pf.Kind)
      .Value("metadata", MetaDataToYaml(pf.MetaData))
      .Value("spec", MapBuilder()
                         .Text("path", pf.Spec.Path)
                         .Bool("isImportPath", pf.Spec.IsImportPath)
                         .Text("package", pf.Spec.Package)
                         .Texts("services", pf.Spec.Services)
                         .Build())
      .Build();
}

void ReadProtoFile(const Reader& r, ProtoFile& pf) {
  r["apiVersion"] >> pf.ApiVersion;
  r["kind"] >> pf.Kind;
  ReadMetaData(r["metadata"], pf.MetaData);
  Reader spec = r["spec"];
  spec["path"] >> pf.Spec.Path;
  spec["isImportPath"] >> pf.Spec.IsImportPath;
  spec["package"] >> pf.Spec.Package;
  spec["services"] >> pf.Spec.Services;
}

base::Result<std::string> ProtoFile::MarshalYaml() const {
  return base::yaml::Emit(ProtoFileToYaml(*this));
}

base::Result<ProtoFile> ProtoFile::UnmarshalYaml(std::string_view text) {
  ProtoFile pf;
  // The callback fills the local pf. When the status is a failure that record is dropped, so the
  // caller gets an error instead of a half-read document.
  auto status =
      DecodeDocument(text, kKindProtoFile, [&pf](const Reader& r) { ReadProtoFile(r, pf); });
  if (!status) return base::Fail(status.error());
  return pf;
}

}  // namespace tavlen::domain
