/*
 * Holds the open workspace's items in memory as shared, read-only records and hands them out by
 * list or by id. Loading has two halves: Read collects the repository's lists into a numbered
 * Snapshot without touching what is shown, and Apply swaps that snapshot in under mu, unless a
 * newer load or a workspace switch has overtaken it. Records are replaced rather than edited, so a
 * pointer a caller already holds keeps its old contents. After SetActiveWorkspace the lists still
 * show the previous workspace until the next load is applied.
 */
#include "ui/catalog.hpp"

#include <algorithm>
#include <utility>

#include "base/unicode.hpp"
#include "base/file.hpp"
#include "base/strings.hpp"
#include "internal/prefs/manager.hpp"
#include "internal/repository/skipped_files.hpp"

namespace tavlen::ui {

namespace {

template <class T>
std::shared_ptr<const T> findByID(const std::vector<std::shared_ptr<const T>>& list,
                                  std::string_view id) {
  for (const auto& item : list) {
    if (item && item->MetaData.ID == id) return item;
  }
  return nullptr;
}

// Moves each item into its own const record, so the source vector is spent afterwards.
template <class T>
std::vector<std::shared_ptr<const T>> share(std::vector<T>&& items) {
  std::vector<std::shared_ptr<const T>> out;
  out.reserve(items.size());
  for (T& item : items) out.push_back(std::make_shared<const T>(std::move(item)));
  return out;
}

}  // namespace

Catalog::Catalog(repository::RepositoryV2* r, prefs::Manager* p) : repo(r), prefs(p) {}

// Queues a file for DrainSkipped only the first time its path and message are seen together; the
// same path with a different message is queued again. The zero byte keeps path and message from
// running together in the key. Callers hold mu.
void Catalog::noteSkipped(std::vector<repository::SkippedFile> files) {
  for (repository::SkippedFile& f : files) {
    std::string key = f.Path;
    key.push_back('\0');
    key += f.Err.Message();
    if (told.insert(std::move(key)).second) skipped.push_back(std::move(f));
  }
}

// Lists the import folders in the order first seen: an import path entry counts as itself, a file
// entry as its parent folder. Two files in one folder therefore give one root.
std::vector<std::string> protoImportRoots(const std::vector<domain::ProtoFile>& protoFiles) {
  std::vector<std::string> roots;
  for (const domain::ProtoFile& pf : protoFiles) {
    if (pf.Spec.Path.empty()) continue;
    std::string root = base::CleanPath(pf.Spec.IsImportPath ? std::string_view(pf.Spec.Path)
                                                            : base::DirName(pf.Spec.Path));
    if (std::find(roots.begin(), roots.end(), root) == roots.end()) roots.push_back(root);
  }
  return roots;
}

// Returns true only when the request changed, so the caller saves just those. Import paths already
// present are left alone, as are requests without proto files.
bool seedImportPaths(domain::Request& req, const std::vector<std::string>& roots) {
  if (!req.Spec.GRPC) return false;
  domain::ServerInfo& info = req.Spec.GRPC->ServerInfo;
  if (info.ProtoFiles.empty() || !info.ImportPaths.empty()) return false;
  info.ImportPaths = roots;
  return true;
}

void Catalog::migrateProtoImportPaths(std::vector<domain::Collection>& cols,
                                      std::vector<domain::Request>& reqs,
                                      const std::vector<domain::ProtoFile>& protoFiles) {
  const std::vector<std::string> roots = protoImportRoots(protoFiles);
  // Seeding from an empty list would leave ImportPaths empty, and the same requests would be saved
  // again on every load.
  if (roots.empty()) return;
  // A failed save keeps the seeded paths in memory; the next load tries again.
  for (domain::Request& r : reqs) {
    if (seedImportPaths(r, roots)) (void)repo->UpdateRequest(r, nullptr);
  }
  for (domain::Collection& c : cols) {
    for (domain::Request& r : c.Spec.Requests) {
      if (seedImportPaths(r, roots)) (void)repo->UpdateRequest(r, &c);
    }
  }
}

base::Status Catalog::Load() { return Apply(Read()); }

// Takes no lock and changes none of the shown lists. Failure and cancellation are reported through
// snap.err, which Apply turns into a failed status. The step callback gets 1 to 6, once after each
// list taken.
Catalog::Snapshot Catalog::Read(std::stop_token stop, const std::function<void(int)>& step) const {
  Snapshot snap;
  // Taken before the first read: a switch that follows makes this read stale.
  snap.seq = nextSeq.fetch_add(1);
  int done = 0;
  // False when the read must end: a list failed with more than skipped files, or stop.
  auto take = [&](auto&& loaded, auto& into) {
    // An error made up of skipped files still lets the readable items through; any other error
    // ends the whole read.
    if (loaded.error) {
      auto files = repository::SkippedFiles(*loaded.error);
      if (files.empty()) {
        snap.err = std::move(loaded.error);
        return false;
      }
      for (auto& f : files) snap.skipped.push_back(std::move(f));
    }
    into = std::move(loaded.items);
    if (step) step(++done);
    if (stop.stop_requested()) {
      snap.err = base::Error("the workspace load was cancelled");
      return false;
    }
    return true;
  };
  // The || chain stops at the first list that fails, so the later ones are not read.
  if (!take(repo->LoadCollections(), snap.collections) ||
      !take(repo->LoadRequests(), snap.requests) ||
      !take(repo->LoadEnvironments(), snap.environments) ||
      !take(repo->LoadProtoFiles(), snap.protoFiles) ||
      !take(repo->LoadWorkspaces(), snap.workspaces) ||
      !take(repo->LoadTestCases(), snap.testCases)) {
    return snap;
  }
  // Compare keys made once rather than lower-casing inside the comparison.
  std::vector<std::pair<std::string, domain::TestCase>> keyed;
  keyed.reserve(snap.testCases.size());
  for (domain::TestCase& tc : snap.testCases) {
    keyed.emplace_back(base::unicode::FoldString(tc.MetaData.Name), std::move(tc));
  }
  // Sorting on folded names puts "alpha" before "Zeta", which a plain byte comparison would
  // reverse.
  std::sort(keyed.begin(), keyed.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  snap.testCases.clear();
  for (auto& [key, tc] : keyed) snap.testCases.push_back(std::move(tc));
  return snap;
}

// Two ways to be overtaken. If a read took number 4 and a switch then set staleBelow to 5, number
// 4 is dropped and the next read, number 5, passes. If reads 5 and 6 overlap and 6 is applied
// first, 5 is dropped because shownSeq is already 6.
bool Catalog::Stale(const Snapshot& snap) const {
  return snap.seq < staleBelow.load() || snap.seq <= shownSeq;
}

// A stale snapshot is discarded and still counts as success. A failed one only adds its skipped
// files: the lists and shownSeq stay as they were.
base::Status Catalog::Apply(Snapshot snap) {
  if (Stale(snap)) return base::Ok();
  std::lock_guard lk(mu);
  noteSkipped(std::move(snap.skipped));
  if (snap.err) return base::Fail(*snap.err);
  shownSeq = snap.seq;

  // Here and not in Read: the seeded paths are written back, which only the shown workspace may
  // see.
  migrateProtoImportPaths(snap.collections, snap.requests, snap.protoFiles);

  // Collection requests learn their collection here, once, before anyone can read them:
  // lookups never write to shared items.
  std::vector<CollectionPtr> newCols;
  // Each entry points at a request inside its collection and shares ownership of that whole
  // collection, so a request held by a caller stays valid after a reload replaces the lists.
  std::vector<RequestPtr> newColReqs;
  newCols.reserve(snap.collections.size());
  for (domain::Collection& c : snap.collections) {
    // Must happen before the collection becomes const below.
    for (domain::Request& r : c.Spec.Requests) {
      r.CollectionID = c.MetaData.ID;
      r.CollectionName = c.MetaData.Name;
    }
    auto shared = std::make_shared<const domain::Collection>(std::move(c));
    for (const domain::Request& r : shared->Spec.Requests) newColReqs.emplace_back(shared, &r);
    newCols.push_back(std::move(shared));
  }
  collections = std::move(newCols);
  collectionRequests = std::move(newColReqs);
  requests = share(std::move(snap.requests));
  environments = share(std::move(snap.environments));
  workspaces = share(std::move(snap.workspaces));
  testCases = share(std::move(snap.testCases));
  // After the swap: a reader that saw the new number reads the new lists.
  ++generation;

  const domain::AppState state = prefs->GetAppState();
  if (state.Spec.ActiveWorkspace) {
    ActiveWorkspaceID = state.Spec.ActiveWorkspace->ID;
    // The saved id wins; the name is the fallback. With saved id "w1" and name "Second", a list
    // holding only "w2" named "Second" makes "w2" active. If neither matches, the saved id stays.
    if (!hasWorkspace(ActiveWorkspaceID)) {
      for (const WorkspacePtr& ws : workspaces) {
        if (ws->MetaData.Name == state.Spec.ActiveWorkspace->Name) {
          ActiveWorkspaceID = ws->MetaData.ID;
          break;
        }
      }
    }
  }
  if (state.Spec.SelectedEnvironment) ActiveEnvID = state.Spec.SelectedEnvironment->ID;
  return base::Ok();
}

// Takes no lock, unlike WorkspaceByID, because Apply calls it while holding mu.
bool Catalog::hasWorkspace(std::string_view id) const {
  return findByID(workspaces, id) != nullptr;
}

// Empties the queue but not the record of what was told, so a later load of the same broken file
// queues nothing.
std::vector<repository::SkippedFile> Catalog::DrainSkipped() {
  std::lock_guard lk(mu);
  return std::exchange(skipped, {});
}

// Standalone requests are searched before those in collections.
RequestPtr Catalog::RequestByID(std::string_view id) const {
  std::lock_guard lk(mu);
  if (auto r = findByID(requests, id)) return r;
  return findByID(collectionRequests, id);
}

std::vector<RequestPtr> Catalog::AllRequests() const {
  std::lock_guard lk(mu);
  std::vector<RequestPtr> out;
  out.reserve(requests.size() + collectionRequests.size());
  out.insert(out.end(), requests.begin(), requests.end());
  out.insert(out.end(), collectionRequests.begin(), collectionRequests.end());
  return out;
}

std::vector<RequestPtr> Catalog::StandaloneRequests() const {
  std::lock_guard lk(mu);
  return requests;
}

// Read without mu, so checking for a change never waits for an Apply in progress.
std::optional<uint64_t> Catalog::Generation() const { return generation.load(); }

// Returns a copy of the pointer list, which the caller can walk without the lock while a load
// swaps in new ones.
std::vector<CollectionPtr> Catalog::AllCollections() const {
  std::lock_guard lk(mu);
  return collections;
}

std::vector<EnvironmentPtr> Catalog::AllEnvironments() const {
  std::lock_guard lk(mu);
  return environments;
}

std::vector<TestCasePtr> Catalog::AllTestCases() const {
  std::lock_guard lk(mu);
  return testCases;
}

std::vector<WorkspacePtr> Catalog::Workspaces() const {
  std::lock_guard lk(mu);
  return workspaces;
}

CollectionPtr Catalog::CollectionByID(std::string_view id) const {
  std::lock_guard lk(mu);
  return findByID(collections, id);
}

EnvironmentPtr Catalog::EnvironmentByID(std::string_view id) const {
  std::lock_guard lk(mu);
  return findByID(environments, id);
}

WorkspacePtr Catalog::WorkspaceByID(std::string_view id) const {
  std::lock_guard lk(mu);
  return findByID(workspaces, id);
}

TestCasePtr Catalog::TestCaseByID(std::string_view id) const {
  std::lock_guard lk(mu);
  return findByID(testCases, id);
}

void Catalog::ReplaceEnvironment(const domain::Environment& env) {
  std::optional<std::string> digest;
  if (repo != nullptr) digest = repo->KnownDigest(env.MetaData.ID);
  ReplaceEnvironment(env, std::move(digest));
}

// An id not in the list changes nothing: no entry is added, no write recorded and the generation
// stays.
void Catalog::ReplaceEnvironment(const domain::Environment& env,
                                 std::optional<std::string> digest) {
  // Our own copy: the caller may go on editing its record.
  auto copy = std::make_shared<const domain::Environment>(env);
  std::lock_guard lk(mu);
  for (EnvironmentPtr& e : environments) {
    if (e && e->MetaData.ID == copy->MetaData.ID) {
      e = copy;
      ++generation;
      // Open editors take it from here: a later read of the file is no write of ours.
      writes[copy->MetaData.ID] = EnvironmentWrite{++writeSeq, copy, std::move(digest)};
      return;
    }
  }
}

// Gives a default EnvironmentWrite when no replacement was recorded for the id. The number in a
// recorded one grows with each replacement, which tells a newer write from an older one.
EnvironmentWrite Catalog::LastWrite(std::string_view id) const {
  std::lock_guard lk(mu);
  auto it = writes.find(std::string(id));
  return it == writes.end() ? EnvironmentWrite{} : it->second;
}

// Null both when nothing is selected and when the selected id is not in the loaded list.
EnvironmentPtr Catalog::ActiveEnvironment() const {
  if (ActiveEnvID.empty()) return nullptr;
  return EnvironmentByID(ActiveEnvID);
}

// The selection in memory changes first and holds even if saving the state fails. An empty id
// clears the saved selection.
base::Status Catalog::SetActiveEnv(std::string_view id) {
  ActiveEnvID = std::string(id);
  domain::AppState state = prefs->GetAppState();
  if (id.empty()) {
    state.Spec.SelectedEnvironment = domain::SelectedEnvironment{};
  } else if (EnvironmentPtr env = EnvironmentByID(id)) {
    state.Spec.SelectedEnvironment =
        domain::SelectedEnvironment{env->MetaData.ID, env->MetaData.Name};
  }
  return prefs->UpdateAppState(state);
}

base::Status Catalog::LoadWorkspaces() {
  repository::LoadResult<domain::Workspace> loaded = repo->LoadWorkspaces();
  std::vector<repository::SkippedFile> files = repository::SkippedFiles(loaded.error);
  // Skipped files alone are no failure; anything else returns here with the old list untouched.
  if (loaded.error && files.empty()) return base::Fail(*loaded.error);
  std::lock_guard lk(mu);
  noteSkipped(std::move(files));
  workspaces = share(std::move(loaded.items));
  return base::Ok();
}

// The order matters: if the repository cannot open the folder, nothing here has changed yet. A
// failure to save the state comes after the switch, so the caller still has to load the new
// workspace's items.
base::Status Catalog::SetActiveWorkspace(const domain::Workspace& ws) {
  // The workspace's own folder, which a copy of another does not share with its name.
  TAVLEN_TRY(repo->OpenWorkspace(ws));
  ActiveWorkspaceID = ws.MetaData.ID;
  // After the repository switched: a read numbered from here on sees only the new workspace.
  staleBelow = nextSeq.load();
  domain::AppState state = prefs->GetAppState();
  state.Spec.ActiveWorkspace = domain::ActiveWorkspace{ws.MetaData.ID, ws.MetaData.Name};
  return prefs->UpdateAppState(state);
}

}  // namespace tavlen::ui
