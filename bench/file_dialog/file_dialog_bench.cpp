// The file dialog over a temporary folder of 10,000 files with the real text engine and no
// window: Show plus the first frame, one frame while open (places and table), one letter typed in
// the search, and beside them `ls -l` of the same folder, one process per run.

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>

#include "base/file.hpp"
#include "base/process.hpp"
#include "bench/support/text_engine.hpp"
#include "zelk/ui/core/node.hpp"
#include "zelk/ui/file_dialog/file_dialog.hpp"
#include "zelk/uitest/driver.hpp"

namespace {

namespace ui = zelk::ui;

const std::string& folder() {
  static base::TempDir* dir = [] {
    auto t = base::TempDir::Make("fdbench");
    if (!t) std::abort();
    auto* d = new base::TempDir(std::move(*t));
    const char* exts[] = {".json", ".yaml", ".txt", ".md", ".proto"};
    for (int i = 0; i < 10000; ++i) {
      std::string name = d->path() + "/request-" + std::to_string(i) + exts[i % 5];
      if (!base::WriteFileAtomic(name, std::string(static_cast<size_t>(i % 4096), 'x'))) {
        std::abort();
      }
    }
    return d;
  }();
  return dir->path();
}

std::unique_ptr<zelk::uitest::Driver> driver() {
  folder();  // made once, outside every timing
  return std::make_unique<zelk::uitest::Driver>([](ui::Ctx&) { return ui::Column(); }, 1200, 800,
                                                &tavlen::bench::textEngine());
}

ui::FileDialogOpts opts() {
  ui::FileDialogOpts o;
  o.Dir = folder();
  o.Multiple = true;
  o.Filters = {{"All", {}}};
  return o;
}

void BM_ShowAndFirstFrame(benchmark::State& state) {
  auto d = driver();
  auto fd = std::dynamic_pointer_cast<ui::fileDialog>(d->Ctx().FilesPtr());
  for (auto _ : state) {
    fd->Show(opts());
    d->Frame();
  }
  state.counters["rows"] = static_cast<double>(fd->table->Rows.size());
}
BENCHMARK(BM_ShowAndFirstFrame)->Unit(benchmark::kMillisecond);

void BM_FrameWhileOpen(benchmark::State& state) {
  auto d = driver();
  auto fd = std::dynamic_pointer_cast<ui::fileDialog>(d->Ctx().FilesPtr());
  fd->Show(opts());
  d->Frame();
  for (auto _ : state) {
    d->Ctx().MarkNeedsPaint();
    d->Frame();
  }
}
BENCHMARK(BM_FrameWhileOpen)->Unit(benchmark::kMillisecond);

void BM_SearchOneLetter(benchmark::State& state) {
  auto d = driver();
  auto fd = std::dynamic_pointer_cast<ui::fileDialog>(d->Ctx().FilesPtr());
  fd->Show(opts());
  d->Frame();
  bool flip = false;
  for (auto _ : state) {
    fd->setQuery(flip ? "7" : "9");
    flip = !flip;
    d->Frame();
  }
  state.counters["shown"] = static_cast<double>(fd->table->visible.size());
}
BENCHMARK(BM_SearchOneLetter)->Unit(benchmark::kMillisecond);

// The peer: ls -l of the same folder.
void BM_LsPeer(benchmark::State& state) {
  for (auto _ : state) {
    base::Command c("ls", {"-l", folder()});
    auto r = base::RunWithTimeout(c, std::chrono::seconds(30));
    if (!r) {
      state.SkipWithError("ls failed");
      return;
    }
    benchmark::DoNotOptimize(r->out.size());
  }
}
BENCHMARK(BM_LsPeer)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
