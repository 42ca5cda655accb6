/*
 * Times the settings panel in four situations: prepared and drawn for the first time, opened as a
 * dialog, repainted on its language server page, and redrawn after a typed character. Each
 * benchmark builds its own Fixture, which holds the panel and what it depends on, and draws
 * through a uitest Driver. The text engine is shared by all of them. A Fixture replaces the PATH
 * of the whole process for its lifetime, so two must not overlap.
 */
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>

#include "base/file.hpp"
#include "base/process.hpp"
#include "internal/prefs/manager.hpp"
#include "ui/langsrv/langsrv.hpp"
#include "ui/settings/panel.hpp"
#include "zelk/shape/engine.hpp"
#include "zelk/ui/core/ctx.hpp"
#include "zelk/ui/core/hosts.hpp"
#include "zelk/ui/core/node.hpp"
#include "zelk/ui/core/styles.hpp"
#include "zelk/ui/text_input/text_input.hpp"
#include "zelk/uitest/driver.hpp"

namespace {

namespace zui = zelk::ui;
using tavlen::settings::Panel;

// Made on the first call and kept until the process ends. It holds null if creation failed, so
// callers test it before taking the raw pointer.
std::unique_ptr<zelk::shape::Engine>& engine() {
  static std::unique_ptr<zelk::shape::Engine> e = [] {
    auto made = zelk::shape::NewEngine(false, 1);
    return made ? std::move(*made) : nullptr;
  }();
  return e;
}

struct NoServers final : tavlen::langsrv::Servers {
  void Register(const std::string&, zelk::lsp::ServerConfig) override {}
  void Unregister(const std::string&) override {}
  void Restart(const std::string&) override {}
  std::vector<std::string> Running() override { return {}; }
  void OnError(std::function<void(const zelk::lsp::ServerError&)>) override {}
  void OnActivity(std::function<void()>) override {}
};

// Member order matters: prefs is built from root's path, and p, which holds a pointer to prefs, is
// declared last and so destroyed first.
struct Fixture {
  Fixture()
      : root(std::move(*base::TempDir::Make("settingsbench"))),
        prefs(tavlen::prefs::Folders{root.path() + "/config", root.path() + "/legacy"}),
        oldPath(base::GetPath()) {
    zui::widgetStartup();
    std::filesystem::create_directories(root.path() + "/config");
    (void)prefs.Load();
    // 39 empty folders before the system's: every look-up walks them all.
    std::string path;
    for (int i = 0; i < 39; i++) {
      const std::string dir = root.path() + "/path" + std::to_string(i);
      std::filesystem::create_directories(dir);
      path += dir + ":";
    }
    // Each folder was added with a trailing colon, so this gives 40 entries and no empty one. It
    // must precede PathReady below.
    base::SetPath(path + "/usr/bin");
    lang = tavlen::langsrv::Service::New(std::make_shared<NoServers>(), root.path() + "/docs",
                                         nullptr);
    lang->PathReady();
    p = Panel::New(lang, nullptr, [](const std::string&) {}, nullptr, &prefs);
  }
  // Runs before the members are destroyed, so PATH is already restored when the panel and service
  // go.
  ~Fixture() { base::SetPath(oldPath); }
  base::TempDir root;
  tavlen::prefs::Manager prefs;
  std::string oldPath;
  std::shared_ptr<tavlen::langsrv::Service> lang;
  std::unique_ptr<Panel> p;
};

void BM_SettingsPrepareAndFirstFrame(benchmark::State& state) {
  if (!engine()) return state.SkipWithError("no text engine");
  Fixture f;
  for (auto _ : state) {
    // A new driver per iteration makes each frame a first one; its construction is timed too,
    // while the panel carries over.
    zelk::uitest::Driver d([&f](zui::Ctx& c) { return f.p->Layout(c); }, 800, 600,
                           engine().get());
    f.p->Prepare();
    d.Frame();
  }
}
BENCHMARK(BM_SettingsPrepareAndFirstFrame)->Unit(benchmark::kMillisecond);

// What the window does on Ctrl+,: Prepare, then the dialog on the host and its first frame.
void BM_SettingsOpenDialog(benchmark::State& state) {
  if (!engine()) return state.SkipWithError("no text engine");
  Fixture f;
  zelk::uitest::Driver d([](zui::Ctx&) { return zui::Column(); }, 1200, 800, engine().get());
  d.Frame();
  for (auto _ : state) {
    f.p->Prepare();
    zui::DialogOpts o;
    o.Title = "Settings";
    o.Width = 800;
    o.Height = 600;
    // Holds f by reference; d is declared after f and so is destroyed before it.
    o.Body = [&f](zui::Ctx& c) { return f.p->Layout(c); };
    o.Actions = {{"Cancel", false, false, false, nullptr},
                 {"Defaults", false, false, false, nullptr},
                 {"Save", true, false, false, nullptr}};
    d.Ctx().Dialogs()->Show(std::move(o));
    d.Repaint();
  }
}
BENCHMARK(BM_SettingsOpenDialog)->Unit(benchmark::kMillisecond);

void BM_SettingsLanguageServersFrame(benchmark::State& state) {
  if (!engine()) return state.SkipWithError("no text engine");
  Fixture f;
  zelk::uitest::Driver d([&f](zui::Ctx& c) { return f.p->Layout(c); }, 800, 600, engine().get());
  f.p->Prepare();
  // Set before the untimed frame, so the loop measures only repeated repaints of this page.
  f.p->category = tavlen::settings::catLanguageServers;
  d.Frame();
  for (auto _ : state) d.Repaint();
}
BENCHMARK(BM_SettingsLanguageServersFrame)->Unit(benchmark::kMillisecond);

void BM_SettingsKeystrokeFrame(benchmark::State& state) {
  if (!engine()) return state.SkipWithError("no text engine");
  Fixture f;
  zelk::uitest::Driver d([&f](zui::Ctx& c) { return f.p->Layout(c); }, 800, 600, engine().get());
  f.p->Prepare();
  f.p->category = tavlen::settings::catEditor;
  d.Frame();
  auto in = d.State<zui::TextInput>("fontFamily");
  if (!in || !in->host) return state.SkipWithError("no font family row");
  // Five units in from the left edge at half height: a field at X 200, Y 100, H 30 is clicked at
  // (205, 115).
  d.Click(in->host->Frame.X + 5, in->host->Frame.Y + in->host->Frame.H / 2);
  int n = 0;
  // n is incremented first, so the characters run a, b, a, b; the field is not cleared between
  // iterations.
  for (auto _ : state) d.Type(++n % 2 ? "a" : "b");
}
BENCHMARK(BM_SettingsKeystrokeFrame)->Unit(benchmark::kMillisecond);

}  // namespace
