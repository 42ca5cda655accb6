#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "bench/support/text_engine.hpp"
#include "internal/domain/global_config.hpp"
#include "internal/logger/logger.hpp"
#include "ui/console.hpp"
#include "ui/theme.hpp"
#include "zelk/shape/engine.hpp"
#include "zelk/ui/core/node.hpp"
#include "zelk/ui/core/styles.hpp"
#include "zelk/ui/widgets/text.hpp"
#include "zelk/uitest/driver.hpp"
#include "zelk/window.hpp"

namespace {

namespace zui = zelk::ui;
namespace logger = tavlen::logger;
using Clock = std::chrono::steady_clock;

// One entry of a busy session: mostly sends, some warnings and errors, script output.
logger::Log entry(int i) {
  static constexpr const char* kLevels[] = {"info", "info", "info", "warn", "print", "info", "error"};
  logger::Log e = logger::NewLog(kLevels[i % 7], "");
  e.Message = "GET https://api.example.test/v1/customers/" + std::to_string(i) +
              "/orders?page=2 answered 200 OK in " + std::to_string(20 + i % 180) + " ms";
  return e;
}

void fillLog() {
  logger::Clear();
  for (int i = 0; i < static_cast<int>(logger::kMaxEntries); i++) {
    logger::Default().AddLog(entry(i));
  }
}

// The console drawer open over a page, as the window wraps every page, timing the console's own
// part of each frame (its layout, with the log read and the editor check).
struct Fixture {
  Fixture() {
    zui::widgetStartup();
    tavlen::ui::applyTavlenTheme("dark");
    fillLog();
    panel.Show();
  }
  ~Fixture() { logger::Clear(); }

  zui::ViewPtr body(zui::Ctx& ctx) {
    const auto t0 = Clock::now();
    zui::ViewPtr v = panel.Wrap(ctx, zui::Column(zui::Text("page"))->Grow(1));
    console += Clock::now() - t0;
    return v;
  }

  // The window over the body with the drawer slid fully open and the timing reset; false when
  // the console shows no editor.
  bool open() {
    d.emplace([this](zui::Ctx& c) { return body(c); }, 1200, 800, &tavlen::bench::textEngine());
    d->Frame();
    d->RunUntilIdle();
    d->Repaint();
    console = {};
    return panel.ed != nullptr;
  }

  tavlen::ui::ConsolePanel panel;
  Clock::duration console{};
  std::optional<zelk::uitest::Driver> d;
};

void report(benchmark::State& state, Clock::duration console, Clock::duration frame) {
  const double n = static_cast<double>(state.iterations());
  state.counters["console_ms"] = std::chrono::duration<double, std::milli>(console).count() / n;
  state.counters["frame_ms"] = std::chrono::duration<double, std::milli>(frame).count() / n;
}

// A frame with no new entry: the console's time is the measured time; the whole frame's (the
// editor's lines drawn) is the frame_ms counter.
void BM_ConsoleFrameNoNewEntry(benchmark::State& state) {
  Fixture f;
  if (!f.open()) return state.SkipWithError("no console editor");
  const int64_t builds = f.panel.builds;
  Clock::duration frame{};
  for (auto _ : state) {
    const Clock::duration before = f.console;
    const auto t0 = Clock::now();
    f.d->Repaint();
    frame += Clock::now() - t0;
    state.SetIterationTime(std::chrono::duration<double>(f.console - before).count());
  }
  if (f.panel.builds != builds) state.SkipWithError("the editor was rebuilt without a new entry");
  report(state, f.console, frame);
}
BENCHMARK(BM_ConsoleFrameNoNewEntry)->UseManualTime()->Unit(benchmark::kMicrosecond);

// One entry logged, then the frame that shows it: text, tokens and editor rebuilt, the new
// editor laid out and drawn.
void BM_ConsoleFrameNewEntry(benchmark::State& state) {
  Fixture f;
  if (!f.open()) return state.SkipWithError("no console editor");
  const int64_t builds = f.panel.builds;
  Clock::duration frame{};
  int i = static_cast<int>(logger::kMaxEntries);
  for (auto _ : state) {
    state.PauseTiming();
    logger::Default().AddLog(entry(i++));
    state.ResumeTiming();
    const auto t0 = Clock::now();
    f.d->Repaint();
    frame += Clock::now() - t0;
  }
  if (f.panel.builds - builds != state.iterations()) {
    state.SkipWithError("a new entry did not rebuild the editor exactly once");
  }
  report(state, f.console, frame);
}
BENCHMARK(BM_ConsoleFrameNewEntry)->Unit(benchmark::kMillisecond);

// A settings preview flipping between two appearances, the faces going to a text engine that
// looks up installed fonts as the window's does. Argument 1: the fonts differ between the two
// (each call loads faces); 0: only the theme, density and editor switches do.
void BM_ApplyTavlenAppearance(benchmark::State& state) {
  auto made = zelk::shape::NewEngine(true, 1);
  if (!made) return state.SkipWithError("no text engine");
  std::unique_ptr<zelk::shape::Engine> engine = std::move(*made);
  zelk::SetResources(engine.get(), nullptr, nullptr);
  struct Unset {
    ~Unset() { zelk::SetResources(nullptr, nullptr, nullptr); }
  } unset;
  const tavlen::domain::GlobalConfig defaults = tavlen::domain::GetDefaultGlobalConfig();
  tavlen::domain::GeneralConfig general[2] = {defaults.Spec.General, defaults.Spec.General};
  tavlen::domain::EditorConfig editor[2] = {defaults.Spec.Editor, defaults.Spec.Editor};
  general[1].Theme = "dark";
  general[1].Density = "compact";
  editor[1].WrapLines = !editor[0].WrapLines;
  if (state.range(0) != 0) {
    general[1].UIFontSize = 16;
    editor[1].FontSize = 14;
    editor[1].TabWidth = 2;
  }
  if (!zelk::SetFont(tavlen::ui::tavlenFontConfig(general[1], editor[1]))) {
    return state.SkipWithError("the text engine refused the faces");
  }
  tavlen::ui::applyTavlenAppearance(general[0], editor[0]);
  const uint64_t gen = engine->FontGen();
  int k = 0;
  for (auto _ : state) {
    k ^= 1;
    tavlen::ui::applyTavlenAppearance(general[k], editor[k]);
  }
  state.counters["font_loads"] = static_cast<double>(engine->FontGen() - gen);
}
BENCHMARK(BM_ApplyTavlenAppearance)->ArgName("fonts_change")->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

}  // namespace
