/*
 * Writes a sizeable workspace into a temporary folder, then times reading it back, once straight
 * from the repository and once through the catalog that sits on it. Both benchmarks share one
 * fixture, filled by whichever runs first. Any failed step leaves it marked as not ok, and the
 * benchmarks then skip instead of timing a partial workspace.
 */
#include <benchmark/benchmark.h>

#include <memory>
#include <optional>
#include <string>

#include "base/file.hpp"
#include "base/format.hpp"
#include "internal/domain/collection.hpp"
#include "internal/domain/environment.hpp"
#include "internal/domain/request.hpp"
#include "internal/domain/test_case.hpp"
#include "internal/prefs/manager.hpp"
#include "internal/repository/filesystem.hpp"
#include "ui/catalog.hpp"

namespace {

constexpr int kCollections = 50;
// Counted per collection: 50 collections of 40 make 2,000 requests.
constexpr int kRequestsPerCollection = 40;
constexpr int kEnvironments = 20;
constexpr int kTestCases = 200;
constexpr const char* kWorkspace = "Bench";

// Members are destroyed in reverse order, so the preferences and the repository go before the
// folder they were given. A set dir also marks that the setup has been tried.
struct fixture {
  std::optional<base::TempDir> dir;
  std::string data;
  std::unique_ptr<tavlen::repository::FilesystemV2> repo;
  std::optional<tavlen::prefs::Manager> prefs;
  bool ok = false;
};

// The workspace is written once per process through the repository.
fixture& Fixture() {
  static fixture f;
  // Once the folder exists, later calls return here even if the setup stopped halfway, with ok
  // still false. Only a failure to make the folder itself is tried again.
  if (f.dir) return f;
  auto made = base::TempDir::Make("tavlen-bench-catalog");
  if (!made) return f;
  f.dir.emplace(std::move(*made));
  f.data = base::JoinPath(f.dir->path(), "data");
  auto repo = tavlen::repository::NewFilesystemV2(f.data, kWorkspace);
  if (!repo) return f;
  f.repo = std::move(*repo);
  int n = 0;
  for (int c = 0; c < kCollections; ++c) {
    auto col = tavlen::domain::NewCollection(base::Sprintf("Collection %d", c));
    if (!f.repo->CreateCollection(col)) return f;
    // n runs on across collections, so no name or URL repeats: collection 1 starts at Request 40.
    for (int r = 0; r < kRequestsPerCollection; ++r, ++n) {
      auto req = tavlen::domain::NewHTTPRequest(base::Sprintf("Request %d", n));
      req.Spec.HTTP->URL = base::Sprintf("{{base}}/v1/orders/%d", n);
      if (!f.repo->CreateRequest(req, &col)) return f;
    }
  }
  for (int e = 0; e < kEnvironments; ++e) {
    auto env = tavlen::domain::NewEnvironment(base::Sprintf("Environment %d", e));
    for (int v = 0; v < 15; ++v) env.SetKey(base::Sprintf("key%d", v), "https://example.com");
    if (!f.repo->CreateEnvironment(env)) return f;
  }
  for (int t = 0; t < kTestCases; ++t) {
    // 7919 shares no factor with 200, so each number from 0 to 199 comes up once, in scattered
    // order: 0, 119, 38, 157. The names are thus not created already sorted.
    auto tc = tavlen::domain::NewTestCase(base::Sprintf("Case %d", (t * 7919) % kTestCases));
    if (!f.repo->CreateTestCase(tc)) return f;
  }
  // Both preference folders lie inside the temporary one, which keeps the user's own settings out
  // of the measurement.
  f.prefs.emplace(tavlen::prefs::Folders{base::JoinPath(f.dir->path(), "share"),
                                         base::JoinPath(f.dir->path(), "legacy")});
  f.ok = static_cast<bool>(f.prefs->Load());
  return f;
}

void BM_RepositoryReads(benchmark::State& state) {
  fixture& f = Fixture();
  if (!f.ok) {
    state.SkipWithError("no workspace");
    return;
  }
  for (auto _ : state) {
    auto cols = f.repo->LoadCollections();
    auto reqs = f.repo->LoadRequests();
    auto envs = f.repo->LoadEnvironments();
    auto protos = f.repo->LoadProtoFiles();
    auto wss = f.repo->LoadWorkspaces();
    auto tcs = f.repo->LoadTestCases();
    benchmark::DoNotOptimize(cols);
    benchmark::DoNotOptimize(tcs);
  }
}
BENCHMARK(BM_RepositoryReads)->Unit(benchmark::kMillisecond);

void BM_CatalogLoad(benchmark::State& state) {
  fixture& f = Fixture();
  if (!f.ok) {
    state.SkipWithError("no workspace");
    return;
  }
  // One catalog serves all iterations, so every load after the first replaces or refreshes a
  // catalog that is already filled. It gets plain pointers into the fixture, which is static and
  // outlives it.
  tavlen::ui::Catalog catalog(f.repo.get(), &*f.prefs);
  for (auto _ : state) {
    auto st = catalog.Load();
    if (!st) {
      state.SkipWithError(st.error().Message().c_str());
      return;
    }
  }
  // Read after the last load. As 2,000 requests and 200 test cases were written, a reload that
  // piled up entries would show here as larger counts.
  state.counters["requests"] = static_cast<double>(catalog.AllRequests().size());
  state.counters["testcases"] = static_cast<double>(catalog.AllTestCases().size());
}
BENCHMARK(BM_CatalogLoad)->Unit(benchmark::kMillisecond);

}  // namespace
