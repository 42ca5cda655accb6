// The command palette with 5,000 registered commands (realistic titles, details and groups in
// eight sections) and a three-letter query: one frame's filter, scoring, sort and layout of the
// visible rows (target: under 2 ms), with the real text engine and no window; the filter alone;
// and beside them `fzf --filter` over the same 5,000 titles with the same query (skipped when
// fzf is missing).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "base/process.hpp"
#include "bench/support/text_engine.hpp"
#include "zelk/ui/core/node.hpp"
#include "zelk/ui/overlay/command_filter.hpp"
#include "zelk/ui/overlay/commands.hpp"
#include "zelk/uitest/driver.hpp"

namespace {

namespace ui = zelk::ui;

zelk::shape::Engine& engine() { return tavlen::bench::textEngine(); }

const std::vector<ui::CommandPtr>& table() {
  static const std::vector<ui::CommandPtr> t = [] {
    const char* sections[] = {"Navigation", "Requests", "Environments", "Test cases",
                              "Proxy",      "Git",      "Tabs",         "Settings"};
    const char* verbs[] = {"Go to",  "Open",   "Close",  "Send", "Duplicate", "Rename",
                           "Delete", "Export", "Import", "Show", "Toggle",    "Copy"};
    const char* things[] = {"request",    "collection", "environment", "test case",
                            "proto file", "workspace",  "branch",      "remote",
                            "cookie jar", "console",    "tab",         "history entry",
                            "variable",   "script",     "certificate"};
    std::vector<ui::CommandPtr> out;
    int n = 0;
    for (int s = 0; s < 8; ++s) {
      out.push_back(ui::Section(sections[s]));
      for (int k = 0; k < 625; ++k, ++n) {
        const std::string title =
            std::string(verbs[n % 12]) + " " + things[(n / 12) % 15] + " " + std::to_string(n);
        out.push_back(ui::Item("cmd." + std::to_string(n), title)
                          ->Detail("Acts on the " + std::string(things[(n / 3) % 15]) +
                                   " of the active workspace")
                          ->Group(sections[s])
                          ->Run([] {}));
      }
    }
    return out;
  }();
  return t;
}

constexpr const char* kQuery = "gto";

void BM_PaletteFrame(benchmark::State& state) {
  zelk::uitest::Driver d(
      [](ui::Ctx& ctx) {
        ctx.Commands()->Register(table());
        return ui::Column();
      },
      1200, 800, &engine());
  d.Frame();
  auto host = std::dynamic_pointer_cast<ui::commandsHost>(d.Ctx().CommandsPtr());
  host->Show();
  d.Frame();
  host->query = kQuery;
  d.Frame();
  for (auto _ : state) {
    d.Ctx().MarkNeedsPaint();
    d.Frame();
  }
  state.counters["rows"] = static_cast<double>(host->filtered.size());
}
BENCHMARK(BM_PaletteFrame)->Unit(benchmark::kMillisecond);

void BM_FilterScoreSort(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(ui::filterCommands(table(), kQuery));
}
BENCHMARK(BM_FilterScoreSort)->Unit(benchmark::kMillisecond);

// The peer: fzf's filter mode over the same titles, one process per run.
void BM_FzfFilterPeer(benchmark::State& state) {
  std::string titles;
  for (const ui::CommandPtr& c : table()) {
    if (!c->section) titles += c->title + "\n";
  }
  base::Command probe("fzf", {"--version"});
  if (!base::RunWithTimeout(probe, std::chrono::seconds(5))) {
    state.SkipWithError("fzf is not installed");
    return;
  }
  size_t rows = 0;
  for (auto _ : state) {
    base::Command c("fzf", {"--filter", kQuery});
    c.input = titles;
    auto r = base::RunWithTimeout(c, std::chrono::seconds(30));
    if (!r) {
      state.SkipWithError("fzf failed");
      return;
    }
    rows = static_cast<size_t>(std::count(r->out.begin(), r->out.end(), '\n'));
  }
  state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_FzfFilterPeer)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
