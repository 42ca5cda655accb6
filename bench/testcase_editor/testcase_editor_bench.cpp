/*
 * Times the test-case editor on a generated workspace: opening, checking, building request
 * choices, and painting during a run or with results. The workspace is built once in a temporary
 * directory and shared; each benchmark first calls Ready, which skips it if that build failed,
 * then opens its own editor and closes it at the end. Runs and results are imitated by writing the
 * editor's fields directly, so no request is sent. Frames come from a headless driver whose
 * callback lays out the editor.
 */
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

// Member order matters: the catalog holds pointers to the repository and the preferences, and
// these use folders under dir, so reverse destruction takes the catalog first and the directory
// last. ok stays false until the last build step has succeeded.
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
  // Once the directory exists the build is not repeated, even if a later step failed; ok then
  // tells callers. Only a failure to make the directory itself is tried again on the next call.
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
    // n runs on across collections, so request names are unique in the workspace: collection 3
    // holds Request 120 to Request 159.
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
    // 37 shares no factor with 2,000, so the 200 steps refer to 200 different requests spread over
    // the collections. For s = 60, 2220 % 2000 = 220 and 220 / 40 = 5, giving "Collection
    // 5/Request 220", which matches the numbering above.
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
  // Both folders lie inside the temporary directory, so the preferences are read from there and
  // not from the user's own folders.
  f.prefs.emplace(tavlen::prefs::Folders{base::JoinPath(f.dir->path(), "share"),
                                         base::JoinPath(f.dir->path(), "legacy")});
  if (!f.prefs->Load()) return f;
  // The catalog is loaded last, after all collections, requests and the test case have been
  // stored.
  f.catalog.emplace(f.repo.get(), &*f.prefs);
  f.ok = static_cast<bool>(f.catalog->Load());
  return f;
}

// The fixture, or none after marking the run skipped.
fixture* Ready(benchmark::State& state) {
  fixture& f = Fixture();
  if (f.ok) return &f;
  state.SkipWithError("fixture");
  return nullptr;
}

// Lends out pointers that the fixture keeps owning. Call it only after Ready has returned a
// fixture, because dereferencing an empty catalog is undefined.
tavlen::ui::container::Deps deps(fixture& f) {
  tavlen::ui::container::Deps d;
  d.Repo = f.repo.get();
  d.Catalog = &*f.catalog;
  return d;
}

// Each iteration pays for a new editor, a new driver and the first frame, since nothing is kept
// from the one before.
void BM_OpenAndFirstLayout(benchmark::State& state) {
  fixture* ready = Ready(state);
  if (ready == nullptr) return;
  fixture& f = *ready;
  for (auto _ : state) {
    auto editor = tc::Open(f.testCase, deps(f));
    // Fixed to false before the first frame, here and in the other benchmarks that lay out the
    // editor, so that they all use the same answer.
    editor->stackedSplit = [] { return false; };
    zelk::uitest::Driver d([&](zelk::ui::Ctx& ctx) { return editor->Layout(ctx); }, 1400, 900);
    d.Frame();
    benchmark::DoNotOptimize(editor->problems.size());
    editor->Close();
  }
}
BENCHMARK(BM_OpenAndFirstLayout)->Unit(benchmark::kMillisecond);

void BM_CheckAfterOneEdit(benchmark::State& state) {
  fixture* ready = Ready(state);
  if (ready == nullptr) return;
  fixture& f = *ready;
  auto editor = tc::Open(f.testCase, deps(f));
  // The first check is made outside the timing, so the loop measures only checks that follow an
  // edit.
  editor->check();
  for (auto _ : state) {
    // The field is written directly, not through its widget, so markDirty has to report the edit
    // before check runs. The stored timeout is five seconds; after the first iteration the same
    // text is written again.
    editor->steps("steps")[7]->timeout = "6s";
    editor->markDirty();
    editor->check();
    benchmark::DoNotOptimize(editor->problems.size());
  }
  editor->Close();
}
BENCHMARK(BM_CheckAfterOneEdit)->Unit(benchmark::kMillisecond);

// Calls validate on the stored case, with no edit, dirty mark or layout around it.
void BM_ValidateAlone(benchmark::State& state) {
  fixture* ready = Ready(state);
  if (ready == nullptr) return;
  fixture& f = *ready;
  auto editor = tc::Open(f.testCase, deps(f));
  for (auto _ : state) {
    auto problems = editor->validate(f.testCase);
    benchmark::DoNotOptimize(problems.size());
  }
  editor->Close();
}
BENCHMARK(BM_ValidateAlone)->Unit(benchmark::kMillisecond);

// A frame of the editor during a run: 200 cards, 20 of them open, a frame every 50 ms. With
// kept:0 the request choices are dropped before each frame, as when they were built every frame.
void BM_FrameDuringRun(benchmark::State& state) {
  fixture* ready = Ready(state);
  if (ready == nullptr) return;
  fixture& f = *ready;
  auto editor = tc::Open(f.testCase, deps(f));
  editor->stackedSplit = [] { return false; };
  auto& steps = editor->steps("steps");
  // Opens cards 0, 10, 20 and so on up to 190, before the first frame, so that opening them is not
  // timed.
  for (size_t i = 0; i < steps.size(); i += 10) steps[i]->open = true;
  // The running state is set by hand; no runner is started.
  editor->running = true;
  editor->run = tavlen::testrun::Run{};
  editor->run->Status = "running";
  zelk::uitest::Driver d([&](zelk::ui::Ctx& ctx) { return editor->Layout(ctx); }, 1600, 1000);
  d.Frame();
  // Taken after the first frame, so the choices built for that one are left out of the counter.
  int64_t built = editor->choicesBuilt;
  const bool kept = state.range(0) != 0;
  for (auto _ : state) {
    if (!kept) editor->keptChoices.reset();
    // Moves the driver's clock on before the repaint, so that anything depending on time sees 50
    // ms pass per frame.
    d.Advance(std::chrono::milliseconds(50));
    d.Repaint();
  }
  // Averaged over the iterations: 1 means the choices were built once per frame, 0 that the kept
  // ones served every frame.
  state.counters["choices_built"] = benchmark::Counter(
      static_cast<double>(editor->choicesBuilt - built), benchmark::Counter::kAvgIterations);
  // Put back before closing, since it was only set by hand.
  editor->running = false;
  editor->Close();
}
BENCHMARK(BM_FrameDuringRun)->Arg(1)->Arg(0)->ArgNames({"kept"})->Unit(benchmark::kMillisecond);

// The request choices as built once per frame, against once per card as before (200 cards).
void BM_ChoicesOncePerFrame(benchmark::State& state) {
  fixture* ready = Ready(state);
  if (ready == nullptr) return;
  fixture& f = *ready;
  auto editor = tc::Open(f.testCase, deps(f));
  const bool perCard = state.range(0) != 0;
  for (auto _ : state) {
    // Per card this is 200 builds in one iteration, otherwise one.
    size_t n = perCard ? editor->steps("steps").size() : 1;
    for (size_t i = 0; i < n; ++i) {
      auto choices = editor->requestOptions();
      benchmark::DoNotOptimize(choices.options.size());
    }
  }
  editor->Close();
}
BENCHMARK(BM_ChoicesOncePerFrame)->Arg(0)->Arg(1)->ArgNames({"per_card"})->Unit(
    benchmark::kMillisecond);

// The request choices as a frame gets them now: kept until the catalog changes.
void BM_ChoicesKeptPerFrame(benchmark::State& state) {
  fixture* ready = Ready(state);
  if (ready == nullptr) return;
  fixture& f = *ready;
  auto editor = tc::Open(f.testCase, deps(f));
  for (auto _ : state) {
    // Nothing in the loop changes the catalog, so at most the first call has to build the choices.
    auto choices = editor->frameChoices();
    benchmark::DoNotOptimize(choices->options.size());
  }
  editor->Close();
}
BENCHMARK(BM_ChoicesKeptPerFrame)->Unit(benchmark::kMillisecond);

// Makes up a finished run without sending anything; steps is the number of results, and bigBody
// chooses between an empty JSON array and one of about 64 kB.
tavlen::testrun::Run resultsRun(int steps, bool bigBody) {
  tavlen::testrun::Run run;
  run.Status = "failed";
  run.EnvName = "Dev";
  std::string body = "[";
  while (bigBody && body.size() < 64000) {
    body += R"({"id":9007199254740993,"name":"item","price":12.50,"tags":["a","b"]},)";
  }
  // Each item ends in a comma, and the last one must go for the array to be valid JSON. Without
  // items the body is just "[", which has to stay, and the result is "[]".
  if (body.size() > 1) body.pop_back();
  body += "]";
  for (int i = 0; i < steps; ++i) {
    tavlen::testrun::StepResult r;
    r.Section = "steps";
    r.StepID = base::Sprintf("step-%d", i);
    r.Name = base::Sprintf("Step %d", i);
    // Results 3, 10, 17 and so on fail, so a run of 10 has one failure.
    r.Status = i % 7 == 3 ? "failed" : "passed";
    r.Attempts = 1;
    r.Duration = std::chrono::milliseconds(100 + i % 50);
    r.Response = tavlen::testrun::ResponseSummary{.Status = 200, .Size = 512, .Body = body};
    run.Steps.push_back(std::move(r));
  }
  return run;
}

// A frame of the results pane with the given number of results (1,000 or 10).
void BM_ResultsFrame(benchmark::State& state) {
  fixture* ready = Ready(state);
  if (ready == nullptr) return;
  fixture& f = *ready;
  // The case has no steps, so the number of results is what varies between the two arguments.
  auto editor = tc::Open(domain::NewTestCase("Small"), deps(f));
  editor->stackedSplit = [] { return false; };
  editor->run = resultsRun(static_cast<int>(state.range(0)), false);
  // Also the index of the first result that resultsRun marks as failed.
  editor->selected = 3;
  zelk::uitest::Driver d([&](zelk::ui::Ctx& ctx) { return editor->Layout(ctx); }, 1600, 1000);
  d.Frame();
  for (auto _ : state) d.Repaint();
  editor->Close();
}
BENCHMARK(BM_ResultsFrame)->Arg(10)->Arg(1000)->Unit(benchmark::kMillisecond);

// The frame that rebuilds the body viewer for a 64 kB JSON body.
void BM_ResultsBodyRebuild(benchmark::State& state) {
  fixture* ready = Ready(state);
  if (ready == nullptr) return;
  fixture& f = *ready;
  auto editor = tc::Open(domain::NewTestCase("Small"), deps(f));
  editor->stackedSplit = [] { return false; };
  editor->run = resultsRun(static_cast<int>(state.range(0)), true);
  editor->detailTab = 1;
  zelk::uitest::Driver d([&](zelk::ui::Ctx& ctx) { return editor->Layout(ctx); }, 1600, 1000);
  d.Frame();
  int64_t pick = 0;
  for (auto _ : state) {
    // Alternates between results 0 and 1, so each iteration after the first selects a different
    // result than the frame before. Repainting one selection would not force the rebuild that is
    // measured here.
    editor->selected = pick;
    pick = (pick + 1) % 2;
    d.Repaint();
  }
  editor->Close();
}
BENCHMARK(BM_ResultsBodyRebuild)->Arg(10)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace

// Defines main, so it may appear only once in the program.
BENCHMARK_MAIN();
