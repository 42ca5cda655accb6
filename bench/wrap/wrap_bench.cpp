// A message holding one long token, wrapped with the real text engine and no window: the word
// cut into lines at a notification's width, every line measured, never seen by the engine before
// and seen before at another width; the same fresh word as far as a window shows it (target:
// under 5 ms for 32 KB); and one frame of a window showing a notification card, or a toast, with
// that message (target: under 1 ms).

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "bench/support/text_engine.hpp"
#include "zelk/ui/core/ctx.hpp"
#include "zelk/ui/core/hosts.hpp"
#include "zelk/ui/core/node.hpp"
#include "zelk/ui/core/util.hpp"
#include "zelk/uitest/driver.hpp"

namespace {

namespace ui = zelk::ui;

zelk::shape::Engine& engine() { return tavlen::bench::textEngine(); }

// Base64-like text with no white space.
std::string token(size_t n) {
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string s(n, 'A');
  uint32_t x = 12345;
  for (char& c : s) {
    x = x * 1664525 + 1013904223;
    c = kAlphabet[(x >> 24) & 63];
  }
  return s;
}

void BM_WrapLongWord(benchmark::State& state) {
  std::string word = token(static_cast<size_t>(state.range(0)));
  size_t lines = 0;
  int i = 0;
  for (auto _ : state) {
    // A fresh word each run, every part of it, so that no measure comes from the engine's line
    // cache.
    const std::string mark = std::to_string(i++);
    for (size_t at = 0; at + mark.size() <= word.size(); at += 512) {
      word.replace(at, mark.size(), mark);
    }
    lines = ui::wrapTextWeight(&engine(), word, 400, 13, 328).size();
  }
  state.counters["lines"] = static_cast<double>(lines);
}
BENCHMARK(BM_WrapLongWord)
    ->Arg(2 << 10)
    ->Arg(8 << 10)
    ->Arg(32 << 10)
    ->Unit(benchmark::kMillisecond);

// The same fresh word as a notice or toast shows it: wrapped, and the lines a window shows
// (kShownLines) shaped as they are drawn.
void BM_WrapLongWordShown(benchmark::State& state) {
  constexpr size_t kShownLines = 40;
  std::string word = token(static_cast<size_t>(state.range(0)));
  size_t lines = 0;
  int i = 0;
  for (auto _ : state) {
    const std::string mark = std::to_string(i++);
    for (size_t at = 0; at + mark.size() <= word.size(); at += 512) {
      word.replace(at, mark.size(), mark);
    }
    ui::WrappedLines wrapped(&engine(), word, 400, 13, 328);
    for (size_t l = 0; l < wrapped.size() && l < kShownLines; l++) {
      benchmark::DoNotOptimize(engine().MeasureAtWeight(wrapped.Line(l), 400, 13));
    }
    lines = wrapped.size();
  }
  state.counters["lines"] = static_cast<double>(lines);
}
BENCHMARK(BM_WrapLongWordShown)
    ->Arg(2 << 10)
    ->Arg(8 << 10)
    ->Arg(32 << 10)
    ->Unit(benchmark::kMillisecond);

// The same token again at another width (a resized window): the engine has shaped it before.
void BM_WrapSeenWordNewWidth(benchmark::State& state) {
  const std::string word = token(32 << 10);
  int i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(ui::wrapTextWeight(&engine(), word, 400, 13, 300 + i++ % 50));
  }
}
BENCHMARK(BM_WrapSeenWordNewWidth)->Unit(benchmark::kMillisecond);

void BM_NotificationFrame(benchmark::State& state) {
  zelk::uitest::Driver d([](ui::Ctx&) { return ui::Column(); }, 1200, 800, &engine());
  d.Frame();
  d.Ctx().Toasts()->Notify(ui::ToastOpts{.Title = "Request failed",
                                         .Message = "Token: " + token(32 << 10),
                                         .Variant = ui::ToastVariant::Error});
  d.Frame();
  for (auto _ : state) {
    d.Ctx().MarkNeedsPaint();
    d.Frame();
  }
}
BENCHMARK(BM_NotificationFrame)->Unit(benchmark::kMillisecond);

// A frame of the window with a toast showing that message (its first lines).
void BM_ToastFrame(benchmark::State& state) {
  zelk::uitest::Driver d([](ui::Ctx&) { return ui::Column(); }, 1200, 800, &engine());
  d.Frame();
  d.Ctx().Toasts()->Show("Token: " + token(32 << 10), ui::ToastVariant::Error,
                         std::chrono::hours(1));
  d.Frame();
  for (auto _ : state) {
    d.Ctx().MarkNeedsPaint();
    d.Frame();
  }
}
BENCHMARK(BM_ToastFrame)->Unit(benchmark::kMillisecond);

}  // namespace
