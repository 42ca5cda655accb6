#include <benchmark/benchmark.h>

#include <memory>
#include <optional>
#include <string>

#include "base/file.hpp"
#include "base/format.hpp"
#include "bench/support/bench_app.hpp"
#include "bench/support/text_engine.hpp"
#include "internal/domain/environment.hpp"
#include "internal/domain/workspace.hpp"
#include "internal/prefs/manager.hpp"
#include "internal/repository/filesystem.hpp"
#include "ui/app.hpp"
#include "ui/pages/side_pages.hpp"
#include "zelk/uitest/driver.hpp"

namespace {

using tavlen::ui::App;

constexpr int kSpaces = 200;
constexpr int kEnvironments = 500;
constexpr float kWidth = 1200;
constexpr float kHeight = 800;

using fixture = tavlen::bench::AppFolder;

// A data folder of 200 spaces beside the default one, whose 500 environments the environments
// page lists; written once per process.
fixture& Fixture() {
  static fixture f;
  f.Make("tavlen-bench-side-pages", [](tavlen::repository::FilesystemV2& repo) {
    for (int e = 0; e < kEnvironments; ++e) {
      auto env = tavlen::domain::NewEnvironment(base::Sprintf("Environment %d", e));
      env.SetKey("base", base::Sprintf("https://e%d.example.test", e));
      if (!repo.CreateEnvironment(env)) return false;
    }
    for (int s = 0; s < kSpaces; ++s) {
      tavlen::domain::Workspace w;
      w.ApiVersion = "v1";
      w.Kind = "Workspace";
      w.MetaData.ID = base::Sprintf("space-%d", s);
      // Mixed case, so the sort by lower-cased name has work to do.
      w.MetaData.Name = base::Sprintf(s % 2 == 0 ? "team %03d" : "Team %03d", (s * 71) % kSpaces);
      if (!repo.CreateWorkspace(w)) return false;
    }
    return true;
  });
  return f;
}

tavlen::ui::AppOptions options(fixture& f) { return f.Options(); }

// The application over the shared data folder showing the given page, its first frame drawn;
// null (the benchmark skipped) when something is missing.
std::unique_ptr<App> builtApp(benchmark::State& state, int page) {
  fixture& f = Fixture();
  if (!f.ok) {
    state.SkipWithError("no data folder");
    return nullptr;
  }
  std::unique_ptr<App> app = tavlen::ui::BuildApp(options(f));
  app->finishLoad();
  if (app->initErr || app->catalog->Workspaces().size() != kSpaces ||
      app->catalog->AllEnvironments().size() != kEnvironments) {
    std::string why = base::Sprintf("the application loaded %d spaces and %d environments",
                                    app->catalog->Workspaces().size(),
                                    app->catalog->AllEnvironments().size());
    state.SkipWithError(why.c_str());
    app->Close();
    return nullptr;
  }
  app->navIndex = page;
  return app;
}

// Frames that paint, one per iteration, the first one drawn before.
void paintedFrames(benchmark::State& state, zelk::uitest::Driver& d) {
  d.Frame();
  for (auto _ : state) {
    d.Ctx().MarkNeedsPaint();
    d.Frame();
  }
}

// A frame of the window showing the page.
void windowFrames(benchmark::State& state, int page) {
  std::unique_ptr<App> app = builtApp(state, page);
  if (!app) return;
  zelk::uitest::Driver d(*app, kWidth, kHeight, &tavlen::bench::textEngine());
  paintedFrames(state, d);
  app->Close();
}

// The window on the workspaces page: the cards of all 200 spaces in its scroll range.
void BM_WorkspacesWindowFrame(benchmark::State& state) {
  windowFrames(state, tavlen::ui::navWorkspaces);
}
BENCHMARK(BM_WorkspacesWindowFrame)->Unit(benchmark::kMillisecond);

// The page alone, without the window around it.
void BM_WorkspacesPageFrame(benchmark::State& state) {
  std::unique_ptr<App> app = builtApp(state, tavlen::ui::navWorkspaces);
  if (!app) return;
  tavlen::pages::Workspaces& page = *app->spaces;
  zelk::uitest::Driver d([&](zelk::ui::Ctx& c) { return page.Layout(c); }, kWidth, kHeight,
                         &tavlen::bench::textEngine());
  paintedFrames(state, d);
  state.counters["spaces"] = static_cast<double>(page.visible().size());
  app->Close();
}
BENCHMARK(BM_WorkspacesPageFrame)->Unit(benchmark::kMillisecond);

// Rebuild of the environments list, then the window's first frame after it with the list shown
// beside the (empty) tabs.
void BM_EnvironmentsRebuildAndFrame(benchmark::State& state) {
  std::unique_ptr<App> app = builtApp(state, tavlen::ui::navEnvironments);
  if (!app) return;
  zelk::uitest::Driver d(*app, kWidth, kHeight, &tavlen::bench::textEngine());
  d.Frame();
  if (!app->envs->SideOpen) {
    state.SkipWithError("the environments list is not shown");
    app->Close();
    return;
  }
  for (auto _ : state) {
    app->envs->Rebuild();
    d.Ctx().MarkNeedsPaint();
    d.Frame();
  }
  state.counters["rows"] = static_cast<double>(app->envs->tree->Rows().size());
  app->Close();
}
BENCHMARK(BM_EnvironmentsRebuildAndFrame)->Unit(benchmark::kMillisecond);

// The same frame without the Rebuild, for its share.
void BM_EnvironmentsFrame(benchmark::State& state) {
  windowFrames(state, tavlen::ui::navEnvironments);
}
BENCHMARK(BM_EnvironmentsFrame)->Unit(benchmark::kMillisecond);

}  // namespace
