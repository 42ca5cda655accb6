#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/result.hpp"
#include "internal/domain/collection.hpp"
#include "internal/domain/environment.hpp"
#include "internal/domain/proto_file.hpp"
#include "internal/domain/request.hpp"
#include "internal/domain/test_case.hpp"
#include "internal/domain/workspace.hpp"
#include "internal/repository/repository.hpp"
#include "ui/container/container.hpp"

namespace tavlen::prefs {
class Manager;
}

namespace tavlen::ui {

// Items are shared and read-only: a load builds new ones and swaps the lists, so an item a
// reader holds stays valid and unchanged. A request inside a collection shares its collection's
// lifetime.
using container::CollectionPtr;
using container::EnvironmentPtr;
using container::EnvironmentWrite;
using container::RequestPtr;
using container::TestCasePtr;
using container::WorkspacePtr;

// The in-memory index of the active workspace, reloaded from the repository after every change.
// The lookups and lists may be called from any thread; Load, SetActiveEnv, SetActiveWorkspace,
// ActiveEnvironment and the two active ids belong to the UI thread.
class Catalog : public container::Catalog {
 public:
  // Neither is owned; both outlive the catalog.
  Catalog(repository::RepositoryV2* repo, prefs::Manager* prefs);
  Catalog(const Catalog&) = delete;
  Catalog& operator=(const Catalog&) = delete;

  // What one read of the workspace found, not yet shown.
  struct Snapshot {
    uint64_t seq = 0;                  // order of the reads' starts
    std::optional<base::Error> err;    // a failure other than skipped files
    std::vector<repository::SkippedFile> skipped;
    std::vector<domain::Collection> collections;
    std::vector<domain::Request> requests;
    std::vector<domain::Environment> environments;
    std::vector<domain::ProtoFile> protoFiles;
    std::vector<domain::Workspace> workspaces;
    std::vector<domain::TestCase> testCases;  // sorted by lower-cased name
  };
  // The steps of a read, for a progress line.
  static constexpr int kReadSteps = 6;

  // Reads the whole workspace again: collections, requests, environments, proto files,
  // workspaces, test cases. A read failing with anything but skipped files returns that error
  // and leaves every list as the last successful load gave it.
  base::Status Load() override;
  // Any thread: the reading half of Load, which changes no list. A stop ends it between steps
  // (with an error); step is told the steps done so far.
  Snapshot Read(std::stop_token stop = {}, const std::function<void(int)>& step = nullptr) const;
  // UI thread: the other half. A read that began before a later one was shown, or before a
  // switch of workspace, is dropped unseen (Ok, nothing changed): its lists may be older or of
  // the other workspace.
  base::Status Apply(Snapshot snap);
  // UI thread: whether Apply would drop the read.
  bool Stale(const Snapshot& snap) const;
  // The unreadable files noted since the last call; each (path, message) only once per run.
  std::vector<repository::SkippedFile> DrainSkipped();

  // Standalone requests first, then each collection's requests; a collection request carries
  // its collection's id and name.
  RequestPtr RequestByID(std::string_view id) const override;
  std::vector<RequestPtr> AllRequests() const override;
  std::vector<RequestPtr> StandaloneRequests() const override;
  std::vector<CollectionPtr> AllCollections() const override;
  // Bumped after every successful Load and every replaced environment.
  std::optional<uint64_t> Generation() const override;
  std::vector<EnvironmentPtr> AllEnvironments() const override;
  // Sorted by lower-cased name.
  std::vector<TestCasePtr> AllTestCases() const;
  std::vector<WorkspacePtr> Workspaces() const;
  CollectionPtr CollectionByID(std::string_view id) const override;
  EnvironmentPtr EnvironmentByID(std::string_view id) const override;
  WorkspacePtr WorkspaceByID(std::string_view id) const;
  TestCasePtr TestCaseByID(std::string_view id) const override;

  // Puts a copy of the environment in place of the listed one with its id; an unknown id
  // changes nothing.
  void ReplaceEnvironment(const domain::Environment& env) override;
  // The same with the digest the write left, taken where the write happened: another write
  // between it and this call cannot be mistaken for it.
  void ReplaceEnvironment(const domain::Environment& env, std::optional<std::string> digest);
  EnvironmentWrite LastWrite(std::string_view id) const override;

  // UI thread.
  EnvironmentPtr ActiveEnvironment() const;
  base::Status SetActiveEnv(std::string_view id);
  // Opens the workspace in the repository and records it as the active one; when it can't be
  // opened nothing changes.
  base::Status SetActiveWorkspace(const domain::Workspace& ws);
  // Reads the list of workspaces again, for folders added or removed meanwhile; the other lists
  // stay as they are.
  base::Status LoadWorkspaces();

  // UI thread only.
  std::string ActiveEnvID;
  std::string ActiveWorkspaceID;

 private:
  // Under mu: notes the files a read skipped, each once per run.
  void noteSkipped(std::vector<repository::SkippedFile> files);
  // Under mu.
  void migrateProtoImportPaths(std::vector<domain::Collection>& collections,
                               std::vector<domain::Request>& requests,
                               const std::vector<domain::ProtoFile>& protoFiles);
  bool hasWorkspace(std::string_view id) const;

  mutable std::mutex mu;
  repository::RepositoryV2* repo;
  // Each read takes the next number when it starts; a switch makes every number taken so far
  // stale, and a shown read every lower one.
  mutable std::atomic<uint64_t> nextSeq{1};
  std::atomic<uint64_t> staleBelow{0};
  uint64_t shownSeq = 0;  // UI thread
  prefs::Manager* prefs;
  std::vector<CollectionPtr> collections;
  std::vector<RequestPtr> requests;
  std::vector<RequestPtr> collectionRequests;  // every collection's requests, in order
  std::vector<EnvironmentPtr> environments;
  std::vector<WorkspacePtr> workspaces;
  std::vector<TestCasePtr> testCases;
  std::vector<repository::SkippedFile> skipped;
  std::unordered_set<std::string> told;
  std::atomic<uint64_t> generation{0};
  // Under mu: the program's last write of each environment, by id.
  std::unordered_map<std::string, EnvironmentWrite> writes;
  uint64_t writeSeq = 0;
};

// The folders a gRPC request searches for imports: each registered import path, or the folder
// of each registered file, cleaned, in order of first appearance.
std::vector<std::string> protoImportRoots(const std::vector<domain::ProtoFile>& protoFiles);
// Gives a gRPC request with proto files and no import paths a copy of the roots; true when it
// changed the request.
bool seedImportPaths(domain::Request& req, const std::vector<std::string>& roots);

}  // namespace tavlen::ui
