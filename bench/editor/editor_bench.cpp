#include <benchmark/benchmark.h>
#include <malloc.h>

#include <memory>
#include <string>

#include "bench/support/generated_file.hpp"
#include "zelk/input/keyboard.hpp"
#include "zelk/input/mouse.hpp"
#include "zelk/shape/engine.hpp"
#include "zelk/ui/ctx.hpp"
#include "zelk/ui/editor.hpp"

namespace {

// About 100 MB of Go, functions of nine lines (29 bytes a line on average).
const std::string& sourceFile() {
  static const std::string path =
      tavlen::bench::GeneratedFile("tavlen-bench-editor-100mb.go", 95'000'000, 110'000'000, [] {
        std::string text = "package main\n\n";
        text.reserve(101'000'000);
        for (int i = 0; text.size() < 100'000'000; ++i) {
          const std::string n = std::to_string(i);
          text += "// f" + n + " computes the weighted sum of its arguments.\nfunc f" + n +
                  "(values []int, scale int) (int, error) {\n\ttotal := 0\n\tfor _, v := range "
                  "values {\n\t\ttotal += v*scale + " +
                  n + "\n\t}\n\treturn total, nil\n}\n\n";
        }
        return text;
      });
  return path;
}

std::shared_ptr<const std::string> sourceText() {
  static const auto text =
      std::make_shared<const std::string>(tavlen::bench::ReadWholeFile(sourceFile()));
  return text;
}

zelk::shape::Engine* engine() {
  static std::unique_ptr<zelk::shape::Engine> e = [] {
    auto r = zelk::shape::NewEngine(false, 1);
    return r ? std::move(*r) : nullptr;
  }();
  return e.get();
}

int64_t heapInUse() {
  const struct mallinfo2 m = mallinfo2();
  return static_cast<int64_t>(m.uordblks + m.hblkhd);
}

void openAndLayOut(benchmark::State& state, bool shared) {
  const auto text = sourceText();
  zelk::shape::Engine* te = engine();
  if (te == nullptr) {
    state.SkipWithError("no text engine");
    return;
  }
  auto ctx = zelk::ui::Ctx::New(te, nullptr, nullptr);
  zelk::input::Mouse mouse;
  zelk::input::Keyboard kb;
  int64_t added = 0;
  for (auto _ : state) {
    ctx->BeginFrame(&mouse, &kb, 1600, 1000);
    const int64_t before = heapInUse();
    std::vector<zelk::ui::EditorOption> opts;
    if (shared) opts.push_back(zelk::ui::WithSharedContent());
    auto ed = shared ? zelk::ui::NewEditorFor("big.go", text, opts)
                     : zelk::ui::NewEditorFor("big.go", std::string_view(*text), opts);
    auto root = ed->Layout(*ctx);
    root->Calculate(1600, 1000);
    ed->Layout(*ctx);
    benchmark::DoNotOptimize(ed->ContentHeight);
    added = heapInUse() - before;
    state.PauseTiming();
    ed->Close();
    ed.reset();
    state.ResumeTiming();
  }
  state.counters["added_MB"] = static_cast<double>(added) / 1e6;
  state.counters["file_MB"] = static_cast<double>(text->size()) / 1e6;
  state.counters["added_x_file"] = static_cast<double>(added) / static_cast<double>(text->size());
}

void BM_NewEditorForAndLayout100MB(benchmark::State& state) { openAndLayOut(state, false); }
BENCHMARK(BM_NewEditorForAndLayout100MB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_NewEditorForSharedAndLayout100MB(benchmark::State& state) { openAndLayOut(state, true); }
BENCHMARK(BM_NewEditorForSharedAndLayout100MB)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

// The peer on the same file in the same run (process start included).
void BM_WcLines100MB(benchmark::State& state) { tavlen::bench::WcLines(state, sourceFile()); }
BENCHMARK(BM_WcLines100MB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
