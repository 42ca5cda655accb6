#include <benchmark/benchmark.h>

#include "zelk/theme/internal.hpp"
#include "zelk/theme/theme.hpp"

namespace {

using namespace zelk::theme;

// What start-up does: build the list, complete and register every theme.
void BM_RegisterBuiltins(benchmark::State& state) {
  for (auto _ : state) {
    for (Theme& t : detail::builtins()) Register(std::move(t));
  }
}
BENCHMARK(BM_RegisterBuiltins)->Unit(benchmark::kMillisecond);

// A hovered row on a background other than Chrome: the layer search runs in full.
void BM_HoverOnOffChrome(benchmark::State& state) {
  const Theme t = *Get("zelk-dark");
  Color bg = t.Surface;
  for (auto _ : state) {
    benchmark::DoNotOptimize(t.HoverOn(bg));
    bg.B = bg.B == t.Surface.B ? t.Surface.B + 0.001f : t.Surface.B;
  }
}
BENCHMARK(BM_HoverOnOffChrome)->Unit(benchmark::kMicrosecond);

}  // namespace
