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

template <class T>
std::vector<std::shared_ptr<const T>> share(std::vector<T>&& items) {
  std::vector<std::shared_ptr<const T>> out;
  out.reserve(items.size());
  for (T& item : items) out.push_back(std::make_shared<const T>(std::move(item)));
  return out;
}

}  // namespace

Catalog::Catalog(repository::RepositoryV2* r, prefs::Manager* p) : repo(r), prefs(p) {}

bool Catalog::noteSkipped(const std::optional<base::Error>& err) {
  if (!err) return true;
  std::vector<repository::SkippedFile> files = repository::SkippedFiles(*err);
  if (files.empty()) return false;
  for (repository::SkippedFile& f : files) {
    std::string key = f.Path;
    key.push_back('\0');
    key += f.Err.Message();
    if (told.insert(std::move(key)).second) skipped.push_back(std::move(f));
  }
  return true;
}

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

base::Status Catalog::Load() {
  std::lock_guard lk(mu);
  auto cols = repo->LoadCollections();
  if (!noteSkipped(cols.error)) return base::Fail(*cols.error);
  auto reqs = repo->LoadRequests();
  if (!noteSkipped(reqs.error)) return base::Fail(*reqs.error);
  auto envs = repo->LoadEnvironments();
  if (!noteSkipped(envs.error)) return base::Fail(*envs.error);
  auto protos = repo->LoadProtoFiles();
  if (!noteSkipped(protos.error)) return base::Fail(*protos.error);
  auto wss = repo->LoadWorkspaces();
  if (!noteSkipped(wss.error)) return base::Fail(*wss.error);
  auto tcs = repo->LoadTestCases();
  if (!noteSkipped(tcs.error)) return base::Fail(*tcs.error);

  // Compare keys made once rather than lower-casing inside the comparison.
  std::vector<std::pair<std::string, domain::TestCase>> keyed;
  keyed.reserve(tcs.items.size());
  for (domain::TestCase& tc : tcs.items) {
    keyed.emplace_back(base::unicode::FoldString(tc.MetaData.Name), std::move(tc));
  }
  std::sort(keyed.begin(), keyed.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });

  migrateProtoImportPaths(cols.items, reqs.items, protos.items);

  // Collection requests learn their collection here, once, before anyone can read them:
  // lookups never write to shared items.
  std::vector<CollectionPtr> newCols;
  std::vector<RequestPtr> newColReqs;
  newCols.reserve(cols.items.size());
  for (domain::Collection& c : cols.items) {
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
  requests = share(std::move(reqs.items));
  environments = share(std::move(envs.items));
  workspaces = share(std::move(wss.items));
  testCases.clear();
  testCases.reserve(keyed.size());
  for (auto& [key, tc] : keyed)
    testCases.push_back(std::make_shared<const domain::TestCase>(std::move(tc)));
  // After the swap: a reader that saw the new number reads the new lists.
  ++generation;

  const domain::AppState state = prefs->GetAppState();
  if (state.Spec.ActiveWorkspace) {
    ActiveWorkspaceID = state.Spec.ActiveWorkspace->ID;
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

bool Catalog::hasWorkspace(std::string_view id) const {
  return findByID(workspaces, id) != nullptr;
}

std::vector<repository::SkippedFile> Catalog::DrainSkipped() {
  std::lock_guard lk(mu);
  return std::exchange(skipped, {});
}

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

std::optional<uint64_t> Catalog::Generation() const { return generation.load(); }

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
  // Our own copy: the caller may go on editing its record.
  auto copy = std::make_shared<const domain::Environment>(env);
  std::lock_guard lk(mu);
  for (EnvironmentPtr& e : environments) {
    if (e && e->MetaData.ID == copy->MetaData.ID) {
      e = std::move(copy);
      ++generation;
      return;
    }
  }
}

EnvironmentPtr Catalog::ActiveEnvironment() const {
  if (ActiveEnvID.empty()) return nullptr;
  return EnvironmentByID(ActiveEnvID);
}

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

base::Status Catalog::SetActiveWorkspace(const domain::Workspace& ws) {
  ActiveWorkspaceID = ws.MetaData.ID;
  repo->SetActiveWorkspace(ws.MetaData.Name);
  domain::AppState state = prefs->GetAppState();
  state.Spec.ActiveWorkspace = domain::ActiveWorkspace{ws.MetaData.ID, ws.MetaData.Name};
  return prefs->UpdateAppState(state);
}

}  // namespace tavlen::ui
