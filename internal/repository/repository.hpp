#pragma once

#include <concepts>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "internal/domain/collection.hpp"
#include "internal/domain/environment.hpp"
#include "internal/domain/proto_file.hpp"
#include "internal/domain/request.hpp"
#include "internal/domain/test_case.hpp"
#include "internal/domain/workspace.hpp"
#include "internal/repository/skipped_files.hpp"

namespace tavlen::repository {

// The workspace opened when the application state names none.
inline constexpr std::string_view kDefaultWorkspaceName = "Default Workspace";
inline constexpr std::string_view kDefaultWorkspaceID = "default";

// What the repository writes: a document with a kind, a name, an id and a YAML form.
template <class T>
concept Entity = requires(T& e, const T& c, std::string name) {
  { c.GetKind() } -> std::convertible_to<std::string>;
  { c.GetName() } -> std::convertible_to<std::string>;
  { c.ID() } -> std::convertible_to<std::string>;
  { c.MarshalYaml() } -> std::same_as<base::Result<std::string>>;
  e.SetName(std::move(name));
};

// The documents a load gave and its error: none; a SkippedFilesError beside the documents that
// did load (callers keep them and note the skipped files); or a failure that gave no documents.
template <class T>
struct LoadResult {
  std::vector<T> items;
  std::optional<base::Error> error;
};

// An environment as stored after ChangeEnvironment, and whether the change wrote it.
struct EnvironmentChange {
  domain::Environment env;
  bool written = false;
  // The KnownDigest of the file this write left, taken under the same lock as the write.
  std::optional<std::string> digest;
};

// The operations on the documents of the active workspace and on the list of workspaces.
// Records are passed by reference and may be changed (a unique name chosen, an id given). A
// request's collection is a collection record, or null for a standalone request.
class RepositoryV2 {
 public:
  virtual ~RepositoryV2() = default;

  virtual base::Status CreateCollection(domain::Collection& col) = 0;
  virtual base::Status CreateEnvironment(domain::Environment& env) = 0;
  virtual base::Status CreateProtoFile(domain::ProtoFile& pf) = 0;
  virtual base::Status CreateRequest(domain::Request& req, const domain::Collection* col) = 0;
  virtual base::Status CreateTestCase(domain::TestCase& tc) = 0;
  virtual base::Status CreateWorkspace(domain::Workspace& ws) = 0;
  virtual base::Status DeleteCollection(const domain::Collection& col) = 0;
  virtual base::Status DeleteEnvironment(const domain::Environment& env) = 0;
  virtual base::Status DeleteProtoFile(const domain::ProtoFile& pf) = 0;
  virtual base::Status DeleteRequest(const domain::Request& req, const domain::Collection* col) = 0;
  virtual base::Status DeleteTestCase(const domain::TestCase& tc) = 0;
  virtual base::Status DeleteWorkspace(const domain::Workspace& ws) = 0;
  virtual LoadResult<domain::Collection> LoadCollections() = 0;
  virtual LoadResult<domain::Environment> LoadEnvironments() = 0;
  virtual LoadResult<domain::ProtoFile> LoadProtoFiles() = 0;
  virtual LoadResult<domain::Request> LoadRequests() = 0;
  virtual LoadResult<domain::TestCase> LoadTestCases() = 0;
  virtual LoadResult<domain::Workspace> LoadWorkspaces() = 0;
  virtual base::Status MoveRequest(domain::Request& req, const domain::Collection* from,
                                   const domain::Collection* to) = 0;
  virtual void SetActiveWorkspace(std::string name) = 0;
  // Makes the listed workspace the active one, in its own folder. This default takes the folder
  // named after it.
  virtual base::Status OpenWorkspace(const domain::Workspace& ws) {
    SetActiveWorkspace(ws.GetName());
    return base::Ok();
  }
  virtual base::Status UpdateCollection(domain::Collection& col) = 0;
  virtual base::Status UpdateEnvironment(domain::Environment& env) = 0;
  virtual base::Status UpdateProtoFile(domain::ProtoFile& pf) = 0;
  virtual base::Status UpdateRequest(domain::Request& req, const domain::Collection* col) = 0;
  virtual base::Status UpdateTestCase(domain::TestCase& tc) = 0;
  virtual base::Status UpdateWorkspace(domain::Workspace& ws) = 0;

  // What the file of the document with the id held when this repository last read or wrote it,
  // as a ContentDigest text; none when it knows no file for the id (nor can check one).
  virtual std::optional<std::string> KnownDigest(std::string_view id) {
    (void)id;
    return std::nullopt;
  }
  // The same of the bytes in that file now, read again; empty when the file is gone or unreadable.
  virtual std::optional<std::string> StoredDigest(std::string_view id) {
    (void)id;
    return std::nullopt;
  }

  // Reads the stored environment with the id, lets change edit it and writes it back only when
  // it differs. A writer working from an older copy keeps what others saved meanwhile (values,
  // a new name). This default is not atomic; a repository shared by threads overrides it.
  virtual base::Result<EnvironmentChange> ChangeEnvironment(
      std::string_view id, const std::function<void(domain::Environment&)>& change);
};

}  // namespace tavlen::repository
