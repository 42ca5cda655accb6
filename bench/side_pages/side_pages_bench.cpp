#include <benchmark/benchmark.h>

#include <memory>
#include <optional>
#include <string>

#include "base/file.hpp"
#include "base/format.hpp"
#include "bench/support/text_engine.hpp"
#include "internal/domain/environment.hpp"
#include "internal/domain/workspace.hpp"
#include "internal/keychain/keychain.hpp"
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

struct fixture {
  std::optional<base::TempDir> dir;
  std::optional<tavlen::prefs::Manager> prefs;
  bool ok = false;
};

// A data folder of 200 spaces beside the default one, whose 500 environments the environments
// page lists; written once per process.
fixture& Fixture() {
  static fixture f;
  if (f.dir) return f;
  auto made = base::TempDir::Make("tavlen-bench-side-pages");
  if (!made) return f;
  f.dir.emplace(std::move(*made));
  std::string data = base::JoinPath(f.dir->path(), "data");
  auto repo = tavlen::repository::NewFilesystemV2(data, "Default Workspace");
  if (!repo) return f;
  for (int e = 0; e < kEnvironments; ++e) {
    auto env = tavlen::domain::NewEnvironment(base::Sprintf("Environment %d", e));
    env.SetKey("base", base::Sprintf("https://e%d.example.test", e));
    if (!(*repo)->CreateEnvironment(env)) return f;
  }
  for (int s = 0; s < kSpaces; ++s) {
    tavlen::domain::Workspace w;
    w.ApiVersion = "v1";
    w.Kind = "Workspace";
    w.MetaData.ID = base::Sprintf("space-%d", s);
    // Mixed case, so the sort by lower-cased name has work to do.
    w.MetaData.Name = base::Sprintf(s % 2 == 0 ? "team %03d" : "Team %03d", (s * 71) % kSpaces);
    if (!(*repo)->CreateWorkspace(w)) return f;
  }
  f.prefs.emplace(tavlen::prefs::Folders{base::JoinPath(f.dir->path(), "config"), data});
  if (!f.prefs->Load()) return f;
  auto c = f.prefs->GetGlobalConfig();
  c.Spec.Scripting.Enabled = false;
  c.Spec.General.CheckForUpdates = false;
  f.ok = static_cast<bool>(f.prefs->UpdateGlobalConfig(c));
  return f;
}

tavlen::ui::AppOptions options(fixture& f) {
  tavlen::ui::AppOptions o;
  o.prefs = &*f.prefs;
  o.lspDir = base::JoinPath(f.dir->path(), "lsp-workspace");
  o.executorDir = base::JoinPath(f.dir->path(), "executor");
  o.keychain = tavlen::keychain::NewMemory();
  std::string config = base::JoinPath(f.dir->path(), "config");
  o.configDir = [config]() -> base::Result<std::string> { return config; };
  o.openURL = [](const std::string&) { return base::Ok(); };
  return o;
}

// The application over the shared data folder showing the given page, its first frame drawn;
// null (the benchmark skipped) when something is missing.
std::unique_ptr<App> builtApp(benchmark::State& state, int page) {
  fixture& f = Fixture();
  if (!f.ok) {
    state.SkipWithError("no data folder");
    return nullptr;
  }
  std::unique_ptr<App> app = tavlen::ui::BuildApp(options(f));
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

// A frame of the window showing the workspaces page: every card laid out and painted.
void BM_WorkspacesWindowFrame(benchmark::State& state) {
  std::unique_ptr<App> app = builtApp(state, tavlen::ui::navWorkspaces);
  if (!app) return;
  zelk::uitest::Driver d(*app, kWidth, kHeight, &tavlen::bench::textEngine());
  d.Frame();
  for (auto _ : state) {
    d.Ctx().MarkNeedsPaint();
    d.Frame();
  }
  state.counters["cards"] = static_cast<double>(app->spaces->visible().size());
  app->Close();
}
BENCHMARK(BM_WorkspacesWindowFrame)->Unit(benchmark::kMillisecond);

// The page alone, without the window around it.
void BM_WorkspacesPageFrame(benchmark::State& state) {
  std::unique_ptr<App> app = builtApp(state, tavlen::ui::navWorkspaces);
  if (!app) return;
  tavlen::pages::Workspaces& page = *app->spaces;
  zelk::uitest::Driver d([&](zelk::ui::Ctx& c) { return page.Layout(c); }, kWidth, kHeight,
                         &tavlen::bench::textEngine());
  d.Frame();
  for (auto _ : state) {
    d.Ctx().MarkNeedsPaint();
    d.Frame();
  }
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
  std::unique_ptr<App> app = builtApp(state, tavlen::ui::navEnvironments);
  if (!app) return;
  zelk::uitest::Driver d(*app, kWidth, kHeight, &tavlen::bench::textEngine());
  d.Frame();
  for (auto _ : state) {
    d.Ctx().MarkNeedsPaint();
    d.Frame();
  }
  app->Close();
}
BENCHMARK(BM_EnvironmentsFrame)->Unit(benchmark::kMillisecond);

}  // namespace
