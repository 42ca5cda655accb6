/*
 * Drives Catalog over a real filesystem repository in a temporary folder. The fixture writes
 * documents straight to that repository, so the catalog learns of them only at its next Load or
 * Read; the catalog's own calls go through a wrapper that logs each load by name and can turn one
 * of them into an error. Tests therefore follow one path: put files on disk, load, then compare
 * the lists, ids, generation and stored preferences with what was written. The later tests also
 * hold items across reloads and run lookups on several threads while the lists are swapped.
 */
#include "ui/catalog.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "base/file.hpp"
#include "internal/prefs/manager.hpp"
#include "internal/repository/filesystem.hpp"

namespace tavlen::ui {
namespace {

using domain::Collection;
using domain::Environment;
using domain::ProtoFile;
using domain::Request;
using domain::TestCase;
using domain::Workspace;

// The real repository behind a wrapper that records the reads and fails a chosen one.
class recordingRepo : public repository::RepositoryV2 {
 public:
  // Borrows the repository, which has to outlive the wrapper; the fixture keeps it in files,
  // declared before repo.
  explicit recordingRepo(repository::RepositoryV2& r) : inner(r) {}

  // Grows across loads in call order, so a test that checks a second load clears it first.
  std::vector<std::string> reads;
  // Stays in force until a test changes it, so every later load of that name fails too.
  std::string failRead;  // the read that fails
  // A plain error makes the whole Load fail. Put a skipped-files error here instead and the same
  // Load succeeds and reports the files.
  base::Error failWith{"disk gone"};
  // Counts UpdateRequest calls made through the wrapper. The fixture's own writes go to the inner
  // repository and leave it alone, so a count above zero means the catalog wrote a request.
  int updates = 0;

  // The inner load has already run when this is entered, since its result is the argument. A
  // chosen failure throws that result away and returns no items with failWith.
  template <class T>
  repository::LoadResult<T> read(const std::string& name, repository::LoadResult<T> r) {
    // Logged before the failure check, so a failing read is still the last name in the list.
    reads.push_back(name);
    if (name == failRead) return {{}, failWith};
    return r;
  }
  // Writes and deletes pass straight through with the caller's object, so whatever the inner
  // repository fills in reaches the caller.
  base::Status CreateCollection(Collection& c) override { return inner.CreateCollection(c); }
  base::Status CreateEnvironment(Environment& e) override { return inner.CreateEnvironment(e); }
  base::Status CreateProtoFile(ProtoFile& p) override { return inner.CreateProtoFile(p); }
  base::Status CreateRequest(Request& r, const Collection* c) override {
    return inner.CreateRequest(r, c);
  }
  base::Status CreateTestCase(TestCase& t) override { return inner.CreateTestCase(t); }
  base::Status CreateWorkspace(Workspace& w) override { return inner.CreateWorkspace(w); }
  base::Status DeleteCollection(const Collection& c) override { return inner.DeleteCollection(c); }
  base::Status DeleteEnvironment(const Environment& e) override {
    return inner.DeleteEnvironment(e);
  }
  base::Status DeleteProtoFile(const ProtoFile& p) override { return inner.DeleteProtoFile(p); }
  base::Status DeleteRequest(const Request& r, const Collection* c) override {
    return inner.DeleteRequest(r, c);
  }
  base::Status DeleteTestCase(const TestCase& t) override { return inner.DeleteTestCase(t); }
  base::Status DeleteWorkspace(const Workspace& w) override { return inner.DeleteWorkspace(w); }
  // The loads are the calls that go through read; the names given here are the ones failRead and
  // the expected orders use.
  repository::LoadResult<Collection> LoadCollections() override {
    return read("collections", inner.LoadCollections());
  }
  repository::LoadResult<Environment> LoadEnvironments() override {
    return read("environments", inner.LoadEnvironments());
  }
  repository::LoadResult<ProtoFile> LoadProtoFiles() override {
    return read("protofiles", inner.LoadProtoFiles());
  }
  repository::LoadResult<Request> LoadRequests() override {
    return read("requests", inner.LoadRequests());
  }
  repository::LoadResult<TestCase> LoadTestCases() override {
    return read("testcases", inner.LoadTestCases());
  }
  repository::LoadResult<Workspace> LoadWorkspaces() override {
    return read("workspaces", inner.LoadWorkspaces());
  }
  base::Status MoveRequest(Request& r, const Collection* f, const Collection* t) override {
    return inner.MoveRequest(r, f, t);
  }
  void SetActiveWorkspace(std::string name) override { inner.SetActiveWorkspace(name); }
  base::Status OpenWorkspace(const Workspace& w) override { return inner.OpenWorkspace(w); }
  base::Status UpdateCollection(Collection& c) override { return inner.UpdateCollection(c); }
  base::Status UpdateEnvironment(Environment& e) override { return inner.UpdateEnvironment(e); }
  base::Status UpdateProtoFile(ProtoFile& p) override { return inner.UpdateProtoFile(p); }
  base::Status UpdateRequest(Request& r, const Collection* c) override {
    updates++;
    return inner.UpdateRequest(r, c);
  }
  base::Status UpdateTestCase(TestCase& t) override { return inner.UpdateTestCase(t); }
  base::Status UpdateWorkspace(Workspace& w) override { return inner.UpdateWorkspace(w); }

 private:
  repository::RepositoryV2& inner;
};

// Holds one temporary folder with a repository, preferences and a catalog for each test. The
// helpers write through files rather than repo, which keeps their work out of the recorded reads
// and updates.
class CatalogTest : public ::testing::Test {
 protected:
  // Builds from the folder upwards, each step needing the one before. A failed ASSERT here ends
  // the setup, and GoogleTest then skips the test body, so no test runs with an empty optional.
  void SetUp() override {
    auto t = base::TempDir::Make("catalog");
    ASSERT_TRUE(t);
    tmp.emplace(std::move(*t));
    data = base::JoinPath(tmp->path(), "data");
    auto fs = repository::NewFilesystemV2(data, "Work");
    ASSERT_TRUE(fs) << fs.error().Message();
    files = std::move(*fs);
    repo.emplace(*files);
    // The preferences get folders of their own inside the temporary one, so stored selections
    // start fresh for each test.
    prefsStore.emplace(prefs::Folders{base::JoinPath(tmp->path(), "share"),
                                      base::JoinPath(tmp->path(), "legacy")});
    ASSERT_TRUE(prefsStore->Load());
    // The catalog keeps these two addresses without owning them. They stay good because neither
    // optional is filled again after this.
    catalog.emplace(&*repo, &*prefsStore);
  }
  // Gives the path of a file in the workspace "Work": "requests/bad.yaml" becomes
  // <data>/Work/requests/bad.yaml.
  std::string WorkPath(const std::string& rel) const {
    return base::JoinPath(base::JoinPath(data, "Work"), rel);
  }
  // Creates the collection first, because each request is then created inside it. The returned
  // copy lists the requests in the order given, so a test can take an id by position. EXPECT is
  // used as ASSERT can't be in a function that returns a value.
  Collection AddCollection(const std::string& name, std::vector<std::string> requests) {
    Collection c = domain::NewCollection(name);
    EXPECT_TRUE(files->CreateCollection(c));
    for (const std::string& r : requests) {
      Request req = domain::NewHTTPRequest(r);
      EXPECT_TRUE(files->CreateRequest(req, &c));
      // Added after CreateRequest, which takes the request by reference, so the copy holds the
      // request as creation left it.
      c.Spec.Requests.push_back(req);
    }
    return c;
  }
  // Takes a copy and returns it after creation, so the caller should use the result rather than
  // what it passed in.
  Request AddRequest(Request r) {
    EXPECT_TRUE(files->CreateRequest(r, nullptr));
    return r;
  }
  Environment AddEnv(const std::string& name) {
    Environment e = domain::NewEnvironment(name);
    EXPECT_TRUE(files->CreateEnvironment(e));
    return e;
  }

  // The order of these members matters: they are destroyed from the last to the first, so the
  // catalog goes before the preferences and repositories it points at, and the folder goes last.
  std::optional<base::TempDir> tmp;
  std::string data;
  std::unique_ptr<repository::FilesystemV2> files;
  std::optional<recordingRepo> repo;
  std::optional<prefs::Manager> prefsStore;
  std::optional<Catalog> catalog;
};

TEST_F(CatalogTest, LoadReadsInOrderAndAFailureKeepsThePreviousLists) {
  AddCollection("Shop", {"list"});
  ASSERT_TRUE(catalog->Load());
  EXPECT_EQ(repo->reads, (std::vector<std::string>{"collections", "requests", "environments",
                                                   "protofiles", "workspaces", "testcases"}));
  ASSERT_EQ(catalog->AllCollections().size(), 1u);

  // Kept to compare after the failed load: an unchanged generation tells readers that what they
  // built from the lists still holds.
  auto loaded = catalog->Generation();
  ASSERT_TRUE(loaded);

  // On disk but never shown: collections are read before environments, so this one had already
  // been found when the load failed, and the list must still have just "Shop".
  AddCollection("Second", {});
  repo->reads.clear();
  repo->failRead = "environments";
  auto st = catalog->Load();
  ASSERT_FALSE(st);
  EXPECT_EQ(catalog->Generation(), loaded) << "the lists did not change";
  EXPECT_EQ(st.error().Message(), "disk gone");
  // The load stops at the failure: three of the six reads, with proto files, workspaces and test
  // cases never asked for.
  EXPECT_EQ(repo->reads, (std::vector<std::string>{"collections", "requests", "environments"}));
  ASSERT_EQ(catalog->AllCollections().size(), 1u);
  EXPECT_EQ(catalog->AllCollections()[0]->MetaData.Name, "Shop");
}

TEST_F(CatalogTest, UnreadableFileIsToldOncePerMessage) {
  AddRequest(domain::NewHTTPRequest("good"));
  const std::string bad = WorkPath("requests/bad.yaml");
  // The bracket is never closed, so the file is not valid YAML. The load still succeeds and lists
  // the good request.
  ASSERT_TRUE(base::WriteFileAtomic(bad, "metadata: [not, a, mapping\n"));
  ASSERT_TRUE(catalog->Load());
  EXPECT_EQ(catalog->StandaloneRequests().size(), 1u);
  auto drained = catalog->DrainSkipped();
  ASSERT_EQ(drained.size(), 1u);
  EXPECT_EQ(drained[0].Path, bad);
  // A copy, since drained is assigned again below and the first message is needed for the
  // comparison.
  const repository::SkippedFile first = drained[0];
  // Draining empties the list, so a second call without a load between has nothing to give.
  EXPECT_TRUE(catalog->DrainSkipped().empty());

  ASSERT_TRUE(catalog->Load());
  EXPECT_TRUE(catalog->DrainSkipped().empty()) << "same file, same message";

  // Valid YAML this time, but a list where a request is a mapping. The path is the same and the
  // message differs, which makes it a new (path, message) pair.
  ASSERT_TRUE(base::WriteFileAtomic(bad, "- a list\n- is no request\n"));
  ASSERT_TRUE(catalog->Load());
  drained = catalog->DrainSkipped();
  ASSERT_EQ(drained.size(), 1u) << "a new message is told again";
  EXPECT_NE(drained[0].Err.Message(), first.Err.Message());
  EXPECT_EQ(drained[0].Path, bad);

  // A skipped-files error wrapped by a layer between counts as skipped files too.
  repo->failRead = "testcases";
  repo->failWith =
      base::Wrap(repository::SkippedFilesError::Make({{"/x/t.yaml", base::Error("bad test case")}}),
                 "loading test cases");
  // bad.yaml is skipped again in this load, but its message was already told, so only the test
  // case's file is drained.
  ASSERT_TRUE(catalog->Load());
  drained = catalog->DrainSkipped();
  ASSERT_EQ(drained.size(), 1u);
  EXPECT_EQ(drained[0].Path, "/x/t.yaml");
}

// A read shown late would bring back older lists, or those of the workspace left.
TEST_F(CatalogTest, ReadsOvertakenOrOfTheWorkspaceLeftAreNeverShown) {
  AddCollection("First", {"a"});
  // Starts before "Second" exists and before the read inside Load, so it has the lower number and
  // becomes stale once that load is shown.
  Catalog::Snapshot early = catalog->Read();
  AddCollection("Second", {"b"});
  ASSERT_TRUE(catalog->Load());
  ASSERT_EQ(catalog->AllCollections().size(), 2u);
  uint64_t generation = *catalog->Generation();
  EXPECT_TRUE(catalog->Stale(early));
  // Dropping a stale read is not a failure: Apply returns Ok, and the two collections and the
  // generation stay as they were.
  ASSERT_TRUE(catalog->Apply(std::move(early)));
  EXPECT_EQ(catalog->AllCollections().size(), 2u);
  EXPECT_EQ(*catalog->Generation(), generation);

  // Begun before a switch: dropped even when nothing newer was shown.
  Catalog::Snapshot before = catalog->Read();
  ASSERT_TRUE(catalog->SetActiveWorkspace(domain::NewWorkspace("Elsewhere")));
  EXPECT_TRUE(catalog->Stale(before));
  ASSERT_TRUE(catalog->Apply(std::move(before)));
  // Still the two collections of the workspace left: switching alone doesn't touch the lists,
  // which change when a read begun after the switch is applied.
  EXPECT_EQ(catalog->AllCollections().size(), 2u);
  Catalog::Snapshot after = catalog->Read();
  EXPECT_FALSE(catalog->Stale(after));
  ASSERT_TRUE(catalog->Apply(std::move(after)));
  EXPECT_TRUE(catalog->AllCollections().empty());

  // A stop ends the read with an error that Apply returns, lists untouched.
  std::stop_source stop;
  // Stopped before the read even starts, yet one step is reported below: the first step runs and
  // the stop is noticed after it.
  stop.request_stop();
  std::vector<int> steps;
  Catalog::Snapshot stopped = catalog->Read(stop.get_token(), [&](int n) { steps.push_back(n); });
  EXPECT_EQ(steps, std::vector<int>{1});
  EXPECT_TRUE(stopped.err);
  // This read is the latest, so it is not dropped as stale; Apply gets as far as its error and
  // returns it.
  EXPECT_FALSE(catalog->Apply(std::move(stopped)));
}

TEST_F(CatalogTest, TestCasesSortByLowerCasedName) {
  for (const char* name : {"beta", "Alpha", "gamma"}) {
    TestCase tc = domain::NewTestCase(name);
    ASSERT_TRUE(files->CreateTestCase(tc));
  }
  ASSERT_TRUE(catalog->Load());
  std::vector<std::string> names;
  // Created as beta, Alpha, gamma and expected back in the catalog's sorted order.
  for (const auto& tc : catalog->AllTestCases()) names.push_back(tc->MetaData.Name);
  EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "beta", "gamma"}));
  EXPECT_EQ(catalog->TestCaseByID(catalog->AllTestCases()[1]->MetaData.ID)->MetaData.Name, "beta");
}

TEST_F(CatalogTest, ActiveWorkspaceFromTheStoredStateByIdThenName) {
  Workspace other = domain::NewWorkspace("Other");
  ASSERT_TRUE(files->CreateWorkspace(other));
  domain::AppState state = prefsStore->GetAppState();
  // The id matches no workspace but the name does, so the load falls back to the name and
  // ActiveWorkspaceID becomes the real id of "Other".
  state.Spec.ActiveWorkspace = domain::ActiveWorkspace{"stale-id", "Other"};
  ASSERT_TRUE(prefsStore->UpdateAppState(state));
  ASSERT_TRUE(catalog->Load());
  EXPECT_EQ(catalog->ActiveWorkspaceID, other.MetaData.ID);
  ASSERT_TRUE(catalog->WorkspaceByID(other.MetaData.ID));

  state.Spec.ActiveWorkspace = domain::ActiveWorkspace{"stale-id", "Nowhere"};
  ASSERT_TRUE(prefsStore->UpdateAppState(state));
  ASSERT_TRUE(catalog->Load());
  // Neither id nor name matches: the stored id is taken as it is, and looking it up gives null. A
  // caller can't assume that the active id names a listed workspace.
  EXPECT_EQ(catalog->ActiveWorkspaceID, "stale-id");
  EXPECT_FALSE(catalog->WorkspaceByID("stale-id"));

  // Setting a workspace points the repository at it and stores it.
  ASSERT_TRUE(catalog->SetActiveWorkspace(other));
  EXPECT_EQ(catalog->ActiveWorkspaceID, other.MetaData.ID);
  EXPECT_EQ(prefsStore->GetAppState().Spec.ActiveWorkspace,
            (domain::ActiveWorkspace{other.MetaData.ID, "Other"}));
}

TEST_F(CatalogTest, ActiveEnvironmentSelection) {
  Environment dev = AddEnv("Dev");
  ASSERT_TRUE(catalog->Load());
  // Takes effect in the catalog and in the stored state at once, without another load.
  ASSERT_TRUE(catalog->SetActiveEnv(dev.MetaData.ID));
  EXPECT_EQ(catalog->ActiveEnvironment()->MetaData.Name, "Dev");

  // An unknown id: the stored selection stays, the id is taken.
  ASSERT_TRUE(catalog->SetActiveEnv("nope"));
  EXPECT_EQ(catalog->ActiveEnvID, "nope");
  EXPECT_EQ(prefsStore->GetAppState().Spec.SelectedEnvironment,
            (domain::SelectedEnvironment{dev.MetaData.ID, "Dev"}));
  // ActiveEnvID holds "nope", which no listed environment has, so the lookup gives null.
  EXPECT_FALSE(catalog->ActiveEnvironment());

  // Empty: a present selection with empty id and name; a load then gives none.
  ASSERT_TRUE(catalog->SetActiveEnv(""));
  auto stored = prefsStore->GetAppState().Spec.SelectedEnvironment;
  // Choosing no environment is stored as a selection that is present but blank, not as a missing
  // one.
  ASSERT_TRUE(stored);
  EXPECT_EQ(*stored, domain::SelectedEnvironment{});
  // Written straight to the field, past SetActiveEnv, so the stored state still says none. The
  // load has to overwrite it from there.
  catalog->ActiveEnvID = "left over";
  ASSERT_TRUE(catalog->Load());
  EXPECT_EQ(catalog->ActiveEnvID, "");
  EXPECT_FALSE(catalog->ActiveEnvironment());
}

// Builds a gRPC request in memory only; AddRequest puts it on disk. Proto files with no import
// paths is the combination that gets seeded.
Request GRPCRequest(const std::string& name, std::vector<std::string> protoFiles,
                    std::vector<std::string> importPaths) {
  Request r = domain::NewGRPCRequest(name);
  r.Spec.GRPC->ServerInfo.ProtoFiles = std::move(protoFiles);
  r.Spec.GRPC->ServerInfo.ImportPaths = std::move(importPaths);
  return r;
}

TEST_F(CatalogTest, ProtoImportRoots) {
  auto pf = [](std::string path, bool importPath) {
    ProtoFile p;
    p.Spec.Path = std::move(path);
    p.Spec.IsImportPath = importPath;
    return p;
  };
  // Case one: the file's folder and the import path are both /a, so it appears once. Case two:
  // "/a/" is cleaned to /a, the empty import path is left out, and /b//c/../y.proto cleans to
  // /b/y.proto, whose folder is /b. Case three: a bare file name gives ".", and the empty path
  // adds nothing to it.
  const struct {
    std::vector<ProtoFile> in;
    std::vector<std::string> want;
  } cases[] = {
      {{pf("/a/x.proto", false), pf("/a", true)}, {"/a"}},
      {{pf("/a/", true), pf("", true), pf("/b//c/../y.proto", false)}, {"/a", "/b"}},
      {{pf("x.proto", false), pf("", false)}, {"."}},
      {{}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(protoImportRoots(c.in), c.want);
}

TEST_F(CatalogTest, MigrationSeedsImportPathsOnlyWhereMissing) {
  Request seeded = AddRequest(GRPCRequest("seeded", {"x.proto"}, {}));
  Request kept = AddRequest(GRPCRequest("kept", {"x.proto"}, {"/own"}));
  const std::string keptPath = WorkPath("requests/kept.yaml");
  // The file's exact text, to show later that a request with its own import paths is not even
  // rewritten.
  auto keptBefore = base::ReadFile(keptPath);
  ASSERT_TRUE(keptBefore);

  ASSERT_TRUE(catalog->Load());
  EXPECT_EQ(repo->updates, 0) << "no proto entries, nothing written";

  // The file /a/x.proto and the import path /a lead to the same root, so the seeded request gets a
  // single entry.
  for (auto [path, importPath] : {std::pair{"/a/x.proto", false}, std::pair{"/a", true}}) {
    ProtoFile p;
    p.MetaData.Name = importPath ? "folder" : "file";
    p.Spec.Path = path;
    p.Spec.IsImportPath = importPath;
    ASSERT_TRUE(files->CreateProtoFile(p));
  }
  ASSERT_TRUE(catalog->Load());
  // One write for two gRPC requests: "kept" already has /own and is passed over.
  EXPECT_EQ(repo->updates, 1);
  // The load that seeds the request also shows it seeded; no second load is needed.
  EXPECT_EQ(catalog->RequestByID(seeded.MetaData.ID)->Spec.GRPC->ServerInfo.ImportPaths,
            (std::vector<std::string>{"/a"}));
  EXPECT_EQ(*base::ReadFile(keptPath), *keptBefore);
  // Saved: a fresh repository read has it.
  auto fresh = files->LoadRequests();
  for (const Request& r : fresh.items) {
    if (r.MetaData.ID == seeded.MetaData.ID) {
      EXPECT_EQ(r.Spec.GRPC->ServerInfo.ImportPaths, (std::vector<std::string>{"/a"}));
    }
  }
  ASSERT_TRUE(catalog->Load());
  // The saved request now has an import path, so it no longer qualifies and the count stays at 1.
  EXPECT_EQ(repo->updates, 1) << "seeded once";
}

TEST_F(CatalogTest, LookupsAndEnvironmentReplacement) {
  Collection shop = AddCollection("Shop", {"list", "buy"});
  Request alone = AddRequest(domain::NewHTTPRequest("alone"));
  Environment dev = AddEnv("Dev");
  ASSERT_TRUE(catalog->Load());

  RequestPtr buy = catalog->RequestByID(shop.Spec.Requests[1].MetaData.ID);
  ASSERT_TRUE(buy);
  EXPECT_EQ(buy->CollectionID, shop.MetaData.ID);
  EXPECT_EQ(buy->CollectionName, "Shop");
  EXPECT_TRUE(catalog->RequestByID(alone.MetaData.ID)->CollectionID.empty());
  for (const RequestPtr& r : catalog->StandaloneRequests()) {
    EXPECT_NE(r->MetaData.ID, buy->MetaData.ID);
  }
  auto all = catalog->AllRequests();
  ASSERT_EQ(all.size(), 3u);
  // Standalone requests come first, so "alone" is at 0 and the collection's "list" and "buy" are
  // at 1 and 2.
  EXPECT_EQ(all[0]->MetaData.ID, alone.MetaData.ID);
  // A reference into the collection the catalog lists now. It is used only up to the next Load,
  // which swaps that collection for a new one.
  const auto& held = catalog->CollectionByID(shop.MetaData.ID)->Spec.Requests;
  ASSERT_EQ(held.size(), 2u);
  // Compares addresses, not ids: the request pointer leads into the collection's own vector, with
  // no second copy that could differ from it.
  EXPECT_EQ(all[1].get(), &held[0]) << "collection requests in the collection's order";
  EXPECT_EQ(all[2].get(), &held[1]);
  EXPECT_FALSE(catalog->RequestByID("missing"));
  EXPECT_FALSE(catalog->CollectionByID("missing"));

  // A held item outlives a reload unchanged, with its collection.
  auto before = catalog->Generation();
  ASSERT_TRUE(catalog->Load());
  EXPECT_NE(catalog->Generation(), before) << "a reload may change any list";
  EXPECT_EQ(buy->CollectionName, "Shop");
  // Same id, different object: the reload built new items, so pointer equality can't be used to
  // recognise an item across loads.
  EXPECT_NE(catalog->RequestByID(buy->MetaData.ID), buy);

  Environment unknown = domain::NewEnvironment("Ghost");
  unknown.MetaData.ID = "ghost";
  auto reloaded = catalog->Generation();
  // No listed environment has this id, so nothing is added and the generation stays still.
  catalog->ReplaceEnvironment(unknown);
  EXPECT_EQ(catalog->Generation(), reloaded);
  ASSERT_EQ(catalog->AllEnvironments().size(), 1u);
  EXPECT_EQ(catalog->AllEnvironments()[0]->MetaData.Name, "Dev");

  Environment edited = dev;
  edited.Spec.Values.push_back({});
  catalog->ReplaceEnvironment(edited);
  EXPECT_NE(catalog->Generation(), reloaded);
  // Changed after the replacement to show that the catalog took a copy: it still has the name
  // "Dev" and the one value pushed before the call.
  edited.MetaData.Name = "still editing";
  edited.Spec.Values.clear();
  EnvironmentPtr got = catalog->EnvironmentByID(dev.MetaData.ID);
  EXPECT_EQ(got->MetaData.Name, "Dev");
  EXPECT_EQ(got->Spec.Values.size(), 1u);
}

// This thread plays the UI thread and loads 200 times while four others look up, list and replace
// an environment. Each lookup must find the request with its collection's name, whichever load's
// lists it meets.
TEST_F(CatalogTest, ReadersRaceReloads) {
  Collection shop = AddCollection("Shop", {"list", "buy"});
  Environment dev = AddEnv("Dev");
  const std::string id = shop.Spec.Requests[0].MetaData.ID;
  ASSERT_TRUE(catalog->Load());
  std::atomic<bool> stop{false};
  // Atomic because all four readers add to it. They count here, and the one check comes after they
  // have ended.
  std::atomic<int> misses{0};
  {
    std::vector<std::jthread> readers;
    for (int i = 0; i < 4; i++) {
      readers.emplace_back([&] {
        while (!stop) {
          RequestPtr r = catalog->RequestByID(id);
          if (!r || r->CollectionName != "Shop") misses++;
          for (const RequestPtr& each : catalog->AllRequests()) {
            // Reads a string of every request, so each one in the returned list is really used
            // while the lists are being swapped.
            if (each->CollectionID.size() > 1000) misses++;
          }
          // Replacing is a write, so the loads compete with changes to the environment list as
          // well as with readers.
          catalog->ReplaceEnvironment(dev);
        }
      });
    }
    for (int i = 0; i < 200; i++) ASSERT_TRUE(catalog->Load());
    // Has to be set before the block ends: destroying the jthreads joins them, and their loops
    // leave only on this flag. After the join, misses is final.
    stop = true;
  }
  EXPECT_EQ(misses, 0);
}

}  // namespace
}  // namespace tavlen::ui
