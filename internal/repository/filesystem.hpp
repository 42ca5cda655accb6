#pragma once

#include <atomic>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_set>

#include "base/result.hpp"
#include "internal/domain/legacy_config.hpp"
#include "internal/repository/file_owners.hpp"
#include "internal/repository/repository.hpp"
#include "internal/repository/secret_cipher.hpp"
#include "internal/repository/yaml_file.hpp"
#include "internal/safemap/safemap.hpp"

namespace tavlen::repository {

// The repository over the workspace folders of one data folder:
//   <data>/config.yaml                        legacy configuration
//   <data>/<workspace>/_workspace.yaml
//   <data>/<workspace>/requests/<name>.yaml
//   <data>/<workspace>/collections/<name>/_collection.yaml and the collection's requests
//   <data>/<workspace>/envs, protofiles, testcases: <name>.yaml
// It keeps no document, only the name each id is stored under and the file it was read from or
// written to: a document is written back into that file whatever it is named, and a change of
// name becomes a rename of it. Every document is written whole through a temporary file and a
// rename.
//
// Operations may run on several threads. Each one holds switchMu_ shared for its whole run and
// reads the active workspace once, so a switch of workspace waits for the operations under way
// and none of them straddles two workspaces; writes are further serialised by writeMu_, so that
// choosing a free name and taking it is one step.
class FilesystemV2 final : public RepositoryV2 {
 public:
  FilesystemV2(const FilesystemV2&) = delete;
  FilesystemV2& operator=(const FilesystemV2&) = delete;

  base::Status CreateCollection(domain::Collection& col) override;
  base::Status CreateEnvironment(domain::Environment& env) override;
  base::Status CreateProtoFile(domain::ProtoFile& pf) override;
  // A request without an id gets one, so that it can be updated later.
  base::Status CreateRequest(domain::Request& req, const domain::Collection* col) override;
  base::Status CreateTestCase(domain::TestCase& tc) override;
  base::Status CreateWorkspace(domain::Workspace& ws) override;
  base::Status DeleteCollection(const domain::Collection& col) override;
  base::Status DeleteEnvironment(const domain::Environment& env) override;
  base::Status DeleteProtoFile(const domain::ProtoFile& pf) override;
  base::Status DeleteRequest(const domain::Request& req, const domain::Collection* col) override;
  base::Status DeleteTestCase(const domain::TestCase& tc) override;
  base::Status DeleteWorkspace(const domain::Workspace& ws) override;
  LoadResult<domain::Collection> LoadCollections() override;
  LoadResult<domain::Environment> LoadEnvironments() override;
  LoadResult<domain::ProtoFile> LoadProtoFiles() override;
  // Of files of one kind that hold one id, the file git tracks keeps it, else the one made first
  // (by birth time where the file system keeps one, else by change times), else the first by
  // name; the others are listed under ids of their own and by their files' names.
  // Standalone requests come back as they were read, except that one without an id gets a new
  // one (as the requests of a collection do), so that two of them never share the empty id.
  LoadResult<domain::Request> LoadRequests() override;
  LoadResult<domain::TestCase> LoadTestCases() override;
  // Every folder with a workspace record, each under an id of its own. Where folders share an
  // id (one was copied beside the other), one keeps it: the folder listed with it before, else
  // the active folder, else the folder made first (by birth time where the file system keeps one,
  // else by the record's change times), else the one named as its record is, else the first by
  // name. The others
  // get a fresh id in memory, the same at every load, and are noted as listed files of the kind
  // kCopiedWorkspace.
  LoadResult<domain::Workspace> LoadWorkspaces() override;
  // The target is written before the source is removed; when removing the source fails the
  // target is removed again and the record is left as it was.
  base::Status MoveRequest(domain::Request& req, const domain::Collection* from,
                           const domain::Collection* to) override;
  // A different name forgets the stored names of the previous workspace's documents; the list of
  // workspaces is kept.
  void SetActiveWorkspace(std::string name) override;
  // The folder the workspace was listed from, else the one named after it. A workspace listed
  // under a fresh id has that id written into its record first, so that it is told apart from
  // its original from then on; when that fails the active workspace stays as it was.
  base::Status OpenWorkspace(const domain::Workspace& ws) override;
  base::Status UpdateCollection(domain::Collection& col) override;
  base::Status UpdateEnvironment(domain::Environment& env) override;
  base::Status UpdateProtoFile(domain::ProtoFile& pf) override;
  base::Status UpdateRequest(domain::Request& req, const domain::Collection* col) override;
  base::Status UpdateTestCase(domain::TestCase& tc) override;
  base::Status UpdateWorkspace(domain::Workspace& ws) override;
  // Reads and writes under the write lock, so no other write falls between.
  base::Result<EnvironmentChange> ChangeEnvironment(
      std::string_view id, const std::function<void(domain::Environment&)>& change) override;

  std::optional<std::string> KnownDigest(std::string_view id) override;
  std::optional<std::string> StoredDigest(std::string_view id) override;

  // The cipher for secret environment values; may be null.
  void SetSecrets(std::shared_ptr<SecretCipher> cipher);
  // The largest document file a load reads; a larger one is skipped as unreadable, without
  // being read. Any thread; loads under way finish with the limit they began with or this one.
  void SetMaxDocumentBytes(size_t bytes) { maxDocumentBytes_ = bytes; }
  // The folder of the data folder the workspace with the id was last listed from or written to;
  // none for an id never seen. Any thread.
  std::optional<std::string> WorkspaceFolder(std::string_view id) const {
    if (id.empty()) return std::nullopt;
    return workspaces_.Get(id);
  }
  // <data>/<active workspace>, not created; fails when the active name is not one path element.
  base::Result<std::string> WorkspaceDir() const;
  // The folder of a kind ("Request", "Collection", "Environment", "ProtoFile", "TestCase") in the
  // active workspace, created when missing; any other kind gives the data folder.
  base::Result<std::string> EntityPath(std::string_view kind) const;
  // "config.yaml" of the data folder, written with the defaults first when it is missing.
  base::Result<domain::Config> GetLegacyConfig();
  // "preferences/preferences.yaml" of the active workspace; a missing file is an error.
  base::Result<domain::Preferences> ReadLegacyPreferences();

 private:
  friend base::Result<std::unique_ptr<FilesystemV2>> NewFilesystemV2(std::string data_dir,
                                                                     std::string workspace_name);
  friend base::Result<std::unique_ptr<FilesystemV2>> OpenLegacyData(std::string data_dir,
                                                                    std::string workspace_name);
  FilesystemV2(std::string data_dir, std::string workspace_name);

  // The unlocked halves of the public operations; callers hold switchMu_.
  base::Result<std::string> workspaceDir() const;
  base::Result<std::string> entityPath(std::string_view kind) const;
  // Fails when a link on the way to the path leads out of the active workspace's folder.
  base::Status checkInWorkspace(const std::string& path) const;
  // The folder of the collection, or "requests" for none. A collection is where its file was
  // last read or written, which may differ from its name; one whose folder is gone fails.
  base::Result<std::string> requestFolder(const domain::Collection* col) const;
  // The name of the folder under collections (the folder given) that the collection with the id
  // was last read from or written to; none when no file of it is known there.
  std::optional<std::string> collectionDir(const std::string& id,
                                           const std::string& collections) const;
  void remember(const std::string& id, const std::string& name);
  // Takes a loaded document's id, or gives it a fresh one (in memory only) when it has none and
  // fresh_when_empty, or when another file of this load (seen) or a file read earlier that still
  // holds it has the same id; then records its stored name, file and digest. Gives the file that
  // keeps the id when this one got a fresh id for sharing it, else none.
  std::optional<std::string> adopt(std::string& id, const std::string& name,
                                   const std::string& path, const std::string& digest,
                                   std::unordered_set<std::string>& seen, bool fresh_when_empty);
  // A document listed under an id of its own because another file keeps its id goes by its
  // file's name (a collection: its folder's) until it is saved, so that its row and tab are told
  // apart from the original's.
  // A request still named as its original (originalID) is marked as the copy.
  template <class T>
  void nameAfterFile(T& doc, const std::string& path, const std::string& originalID);
  // The name, without ".yaml", of the document file in folder that the id was last read from or
  // written to; none when no such file of it is known there.
  std::optional<std::string> storedStem(const std::string& id, const std::string& folder) const;
  // The file in folder that holds the document: the one it was read from or written to, else the
  // one named after it, unless that one is known to hold another document.
  base::Result<std::string> documentFile(const std::string& folder, const std::string& id,
                                         const std::string& name) const;
  // The record's name and the name its id is stored under, checked before any folder is made.
  base::Status checkUpdateNames(const std::string& id, const std::string& name) const;
  template <class T>
  base::Status updateDocument(std::string_view label, const std::string& folder, T& entity);
  // An update writes <folder>/<stem>.yaml when given a stem, else the file of the record's name.
  base::Status writeEnvironmentFile(const std::string& folder, domain::Environment& env,
                                    bool update,
                                    const std::optional<std::string>& stem = std::nullopt);
  // Writes the collection's file into <folder>/<dir>, making that folder when missing.
  base::Status writeCollection(const std::string& folder, const std::string& dir,
                               const domain::Collection& col);
  base::Status writeWorkspace(const domain::Workspace& ws);

  // Environment secrets: the copy written in place of the environment (a secret value without an
  // id gets one in env too), and the opening of the values of a loaded one.
  base::Result<domain::Environment> sealEnvironment(domain::Environment& env) const;
  // The active workspace's secrets file of the environment; any failure gives an empty map.
  std::map<std::string, std::string> readLocalSecrets(std::string_view environment_id) const;
  void openEnvironment(domain::Environment& env) const;

  const std::string dataDir_;
  std::string workspaceName_;              // guarded by switchMu_
  std::shared_ptr<SecretCipher> secrets_;  // guarded by switchMu_
  // Id -> stored name of the active workspace's documents (ids are unique across kinds).
  safemap::Map<std::string> entities_;
  // The document each file read or written holds, so that no update replaces another's file.
  FileOwners files_;
  // The same for the workspace files of the data folder; outlives a switch.
  FileOwners workspaceFiles_;
  // Id -> folder name of the workspaces of the data folder; outlives a switch.
  safemap::Map<std::string> workspaces_;
  std::atomic<size_t> maxDocumentBytes_{kMaxDocumentBytes};
  mutable std::shared_mutex switchMu_;
  std::mutex writeMu_;
};

// The folder of the data folder that holds the workspace with the id, for a start that knows the
// workspace by id and name: the folder of that name when its record holds the id or it has none,
// else a folder whose record holds the id (one named as its record first, else the one made
// first), else the name.
std::string FindWorkspaceFolder(const std::string& data_dir, const std::string& id,
                                const std::string& name);

// Opens the repository over the data folder with the named workspace active, creating both
// folders when missing (0755).
base::Result<std::unique_ptr<FilesystemV2>> NewFilesystemV2(std::string data_dir,
                                                            std::string workspace_name);
// The repository over the data folder for reading the files an older version kept there; it
// makes the data folder when missing but no workspace folder: a first start that finds one
// takes it for a folder that was there before, not one of its own.
base::Result<std::unique_ptr<FilesystemV2>> OpenLegacyData(std::string data_dir,
                                                           std::string workspace_name);

}  // namespace tavlen::repository
