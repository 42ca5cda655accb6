/*
 * Creates workspace records and converts them between struct and YAML text. Reading goes through
 * DecodeDocument, which gets the expected kind and a callback that fills the record.
 */
#include "internal/domain/workspace.hpp"

#include "base/encoding.hpp"
#include "internal/domain/document.hpp"

namespace tavlen::domain {

// Draws a new UUID on each call, so two workspaces of the same name still differ in ID.
Workspace NewWorkspace(std::string name) {
  Workspace ws;
  ws.ApiVersion = kDocumentApiVersion;
  ws.Kind = kKindWorkspace;
  ws.MetaData.ID = base::NewUUID();
  ws.MetaData.Name = std::move(name);
  return ws;
}

base::yaml::Node WorkspaceToYaml(const Workspace& ws) {
  return base::yaml::MapBuilder()
      .Text("apiVersion", ws.ApiVersion)
      .Text("kind", ws.Kind)
      .Value("metadata", MetaDataToYaml(ws.MetaData))
      .Build();
}

void ReadWorkspace(const base::yaml::Reader& r, Workspace& ws) {
  r["apiVersion"] >> ws.ApiVersion;
  r["kind"] >> ws.Kind;
  ReadMetaData(r["metadata"], ws.MetaData);
}

base::Result<std::string> Workspace::MarshalYaml() const {
  return base::yaml::Emit(WorkspaceToYaml(*this));
}

base::Result<Workspace> Workspace::UnmarshalYaml(std::string_view text) {
  Workspace ws;
  auto status = DecodeDocument(text, kKindWorkspace,
                               [&ws](const base::yaml::Reader& r) { ReadWorkspace(r, ws); });
  // The partly filled record stays local on failure; the caller gets only the error.
  if (!status) return base::Fail(status.error());
  return ws;
}

}  // namespace tavlen::domain
