#include <benchmark/benchmark.h>

#include <memory>
#include <optional>
#include <string>

#include "base/file.hpp"
#include "base/format.hpp"
#include "internal/domain/collection.hpp"
#include "internal/domain/request.hpp"
#include "internal/domain/test_case.hpp"
#include "internal/prefs/manager.hpp"
#include "internal/repository/filesystem.hpp"
#include "internal/testrun/validate.hpp"
#include "ui/catalog.hpp"
#include "ui/container/testcase/editor.hpp"
#include "zelk/uitest/driver.hpp"

namespace {

namespace tc = tavlen::testcase;
namespace domain = tavlen::domain;

constexpr int kCollections = 50;
constexpr int kRequestsPerCollection = 40;
constexpr int kSteps = 200;

struct fixture {
  std::optional<base::TempDir> dir;
  std::unique_ptr<tavlen::repository::FilesystemV2> repo;
  std::optional<tavlen::prefs::Manager> prefs;
  std::optional<tavlen::ui::Catalog> catalog;
  domain::TestCase testCase;
  bool ok = false;
};

// A workspace of 2,000 requests and a stored case of 200 steps, each with two assertions, a
// capture and a header override, referring to requests by name.
fixture& Fixture() {
  static fixture f;
  if (f.dir) return f;
  auto made = base::TempDir::Make("tavlen-bench-testcase");
  if (!made) return f;
  f.dir.emplace(std::move(*made));
  auto repo = tavlen::repository::NewFilesystemV2(base::JoinPath(f.dir->path(), "data"), "Bench");
  if (!repo) return f;
  f.repo = std::move(*repo);
  int n = 0;
  for (int c = 0; c < kCollections; ++c) {
    auto col = domain::NewCollection(base::Sprintf("Collection %d", c));
    if (!f.repo->CreateCollection(col)) return f;
    for (int r = 0; r < kRequestsPerCollection; ++r, ++n) {
      auto req = domain::NewHTTPRequest(base::Sprintf("Request %d", n));
      req.Spec.HTTP->URL = base::Sprintf("{{base}}/v1/orders/%d", n);
      if (!f.repo->CreateRequest(req, &col)) return f;
    }
  }
  f.testCase = domain::NewTestCase("Big");
  for (int s = 0; s < kSteps; ++s) {
    domain::TestStep step;
    step.ID = base::Sprintf("step-%d", s + 1);
    int r = (s * 37) % (kCollections * kRequestsPerCollection);
    step.Request.Ref = base::Sprintf("Collection %d/Request %d", r / kRequestsPerCollection, r);
    step.Timeout = std::chrono::seconds(5);
    step.Assert.push_back({.Target = "status", .Op = "eq", .Value = base::yaml::Node::Int(200)});
    step.Assert.push_back(
        {.Target = "body", .Path = "$.id", .Op = "gte", .Value = base::yaml::Node::Int(1)});
    step.Capture.push_back({.Var = base::Sprintf("id%d", s), .From = "body", .Path = "$.id"});
    step.With = domain::TestStepOverrides{.Headers = {{"X-Step", step.ID}}};
    f.testCase.Spec.Steps.push_back(std::move(step));
  }
  if (!f.repo->CreateTestCase(f.testCase)) return f;
  f.prefs.emplace(tavlen::prefs::Folders{base::JoinPath(f.dir->path(), "share"),
                                         base::JoinPath(f.dir->path(), "legacy")});
  if (!f.prefs->Load()) return f;
  f.catalog.emplace(f.repo.get(), &*f.prefs);
  f.ok = static_cast<bool>(f.catalog->Load());
  return f;
}

tavlen::ui::container::Deps deps(fixture& f) {
  tavlen::ui::container::Deps d;
  d.Repo = f.repo.get();
  d.Catalog = &*f.catalog;
  return d;
}

void BM_OpenAndFirstLayout(benchmark::State& state) {
  fixture& f = Fixture();
  if (!f.ok) {
    state.SkipWithError("fixture");
    return;
  }
  for (auto _ : state) {
    auto editor = tc::Open(f.testCase, deps(f));
    editor->stackedSplit = [] { return false; };
    zelk::uitest::Driver d([&](zelk::ui::Ctx& ctx) { return editor->Layout(ctx); }, 1400, 900);
    d.Frame();
    benchmark::DoNotOptimize(editor->problems.size());
    editor->Close();
  }
}
BENCHMARK(BM_OpenAndFirstLayout)->Unit(benchmark::kMillisecond);

void BM_CheckAfterOneEdit(benchmark::State& state) {
  fixture& f = Fixture();
  if (!f.ok) {
    state.SkipWithError("fixture");
    return;
  }
  auto editor = tc::Open(f.testCase, deps(f));
  editor->check();
  for (auto _ : state) {
    editor->steps("steps")[7]->timeout = "6s";
    editor->markDirty();
    editor->check();
    benchmark::DoNotOptimize(editor->problems.size());
  }
  editor->Close();
}
BENCHMARK(BM_CheckAfterOneEdit)->Unit(benchmark::kMillisecond);

void BM_ValidateAlone(benchmark::State& state) {
  fixture& f = Fixture();
  if (!f.ok) {
    state.SkipWithError("fixture");
    return;
  }
  auto editor = tc::Open(f.testCase, deps(f));
  for (auto _ : state) {
    auto problems = editor->validate(f.testCase);
    benchmark::DoNotOptimize(problems.size());
  }
  editor->Close();
}
BENCHMARK(BM_ValidateAlone)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
