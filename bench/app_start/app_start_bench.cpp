/*
 * Times the application in process over a generated workspace: building it up to a first frame or
 * up to a loaded one, reading its catalog, repainting, and filtering the command palette. The
 * benchmarks share one data folder, held in a function-local static, and build their own App over
 * it. The two start benchmarks build a new App in each iteration, while the others build one
 * before the loop through builtApp, so that only the repeated step is timed.
 */
#include <benchmark/benchmark.h>

#include <memory>
#include <optional>
#include <string>

#include "base/file.hpp"
#include "base/format.hpp"
#include "bench/support/bench_app.hpp"
#include "bench/support/text_engine.hpp"
#include "internal/domain/collection.hpp"
#include "internal/domain/environment.hpp"
#include "internal/domain/request.hpp"
#include "internal/domain/test_case.hpp"
#include "internal/prefs/manager.hpp"
#include "internal/repository/filesystem.hpp"
#include "ui/app.hpp"
#include "zelk/ui/overlay/commands.hpp"
#include "zelk/uitest/driver.hpp"

namespace {

using tavlen::ui::App;

// Together these give 50 * 40 = 2000 requests. Timings compare only between runs with the same
// sizes.
constexpr int kCollections = 50;
constexpr int kRequestsPerCollection = 40;
constexpr int kEnvironments = 20;
constexpr int kTestCases = 200;

using fixture = tavlen::bench::AppFolder;

// The default workspace of a fresh data folder, written once per process.
fixture& Fixture() {
  static fixture f;
  f.Make("tavlen-bench-app", [](tavlen::repository::FilesystemV2& repo) {
    int n = 0;
    for (int c = 0; c < kCollections; ++c) {
      auto col = tavlen::domain::NewCollection(base::Sprintf("Collection %d", c));
      if (!repo.CreateCollection(col)) return false;
      // n runs on across collections, so request names stay unique: collection 1 starts at
      // "Request 40" and the last one is "Request 1999".
      for (int r = 0; r < kRequestsPerCollection; ++r, ++n) {
        auto req = tavlen::domain::NewHTTPRequest(base::Sprintf("Request %d", n));
        req.Spec.HTTP->URL = base::Sprintf("{{base}}/v1/orders/%d", n);
        if (!repo.CreateRequest(req, &col)) return false;
      }
    }
    for (int e = 0; e < kEnvironments; ++e) {
      auto env = tavlen::domain::NewEnvironment(base::Sprintf("Environment %d", e));
      if (!repo.CreateEnvironment(env)) return false;
    }
    for (int t = 0; t < kTestCases; ++t) {
      auto tc = tavlen::domain::NewTestCase(base::Sprintf("Case %d", t));
      if (!repo.CreateTestCase(tc)) return false;
    }
    return true;
  });
  // Returned even when a create call failed and the callback gave false, so callers check ok
  // before they build an App.
  return f;
}

tavlen::ui::AppOptions options(fixture& f) { return f.Options(); }

// The application over the shared workspace, built once for a benchmark; null (the benchmark
// skipped) when the workspace could not be made.
std::unique_ptr<App> builtApp(benchmark::State& state) {
  fixture& f = Fixture();
  if (!f.ok) {
    state.SkipWithError("no workspace");
    return nullptr;
  }
  std::unique_ptr<App> app = tavlen::ui::BuildApp(options(f));
  // Waits for the workspace read, so that it does not run on into the timed loop.
  app->finishLoad();
  return app;
}

// Leaves out finishLoad, so the time ends at the first frame whether or not the lists have been
// read by then.
void BM_BuildAppAndFirstFrame(benchmark::State& state) {
  fixture& f = Fixture();
  if (!f.ok) {
    state.SkipWithError("no workspace");
    return;
  }
  for (auto _ : state) {
    std::unique_ptr<App> app = tavlen::ui::BuildApp(options(f));
    zelk::uitest::Driver d(*app, 1200, 800, &tavlen::bench::textEngine());
    d.Frame();
    state.PauseTiming();
    // Closing joins the search-path repair, which is not part of the start.
    app->Close();
    app.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_BuildAppAndFirstFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

// Until the frame that shows the workspace's lists: the read runs beside the first frame.
void BM_BuildAppToLoadedFrame(benchmark::State& state) {
  fixture& f = Fixture();
  if (!f.ok) {
    state.SkipWithError("no workspace");
    return;
  }
  for (auto _ : state) {
    std::unique_ptr<App> app = tavlen::ui::BuildApp(options(f));
    zelk::uitest::Driver d(*app, 1200, 800, &tavlen::bench::textEngine());
    d.Frame();
    app->finishLoad();
    // The first frame may predate the end of the read; this second one is drawn with the lists in
    // place.
    d.Repaint();
    state.PauseTiming();
    app->Close();
    app.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_BuildAppToLoadedFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

// The catalog's share of the start, in the same run.
void BM_CatalogLoad(benchmark::State& state) {
  std::unique_ptr<App> app = builtApp(state);
  if (!app) return;
  // The App has loaded once already, so this times a repeated load, not the first.
  for (auto _ : state) benchmark::DoNotOptimize(app->catalog->Load());
  app->Close();
}
BENCHMARK(BM_CatalogLoad)->Unit(benchmark::kMillisecond);

void BM_SteadyFrame(benchmark::State& state) {
  std::unique_ptr<App> app = builtApp(state);
  if (!app) return;
  zelk::uitest::Driver d(*app, 1200, 800, &tavlen::bench::textEngine());
  // Drawn before the loop to keep the one-off work of a first frame out of the steady figure.
  d.Frame();
  for (auto _ : state) {
    d.Ctx().MarkNeedsPaint();
    d.Frame();
  }
  state.counters["commands"] = static_cast<double>(app->commandTable(d.Ctx()).size());
  app->Close();
}
BENCHMARK(BM_SteadyFrame)->Unit(benchmark::kMillisecond);

void BM_PaletteKeystroke(benchmark::State& state) {
  std::unique_ptr<App> app = builtApp(state);
  if (!app) return;
  zelk::uitest::Driver d(*app, 1200, 800, &tavlen::bench::textEngine());
  d.Frame();
  auto host = std::dynamic_pointer_cast<zelk::ui::commandsHost>(d.Ctx().CommandsPtr());
  if (!host) {
    state.SkipWithError("no palette");
    return;
  }
  // Opening the palette and its first frame stay untimed; the loop measures typing alone.
  host->Show();
  d.Frame();
  // Starts false, so the first iteration sets "Request 12", the second "Request 1", and so on; the
  // query differs from the previous one each time.
  bool longer = false;
  for (auto _ : state) {
    // One letter more, then one less: each frame filters every command again.
    host->query = longer ? "Request 1" : "Request 12";
    longer = !longer;
    d.Ctx().MarkNeedsPaint();
    d.Frame();
  }
  // Counts the rows of the last query only: "Request 12" after an odd number of iterations,
  // "Request 1" after an even one.
  state.counters["rows"] = static_cast<double>(host->filtered.size());
  app->Close();
}
BENCHMARK(BM_PaletteKeystroke)->Unit(benchmark::kMillisecond);

}  // namespace

