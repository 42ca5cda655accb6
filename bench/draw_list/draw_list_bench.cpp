// Building one frame's draw list: 10,000 rounded, bordered boxes with 500 clip changes, into a list
// whose storage is reused across frames as the window does.
#include <benchmark/benchmark.h>

#include "zelk/render/draw_list.hpp"

namespace {

using zelk::render::BorderEdges;
using zelk::render::BorderStyle;
using zelk::render::Corners;
using zelk::render::DrawList;
using zelk::render::RGBA8;

void BuildBoxes(DrawList& dl, int boxes, int clipChanges) {
  const int perClip = boxes / clipChanges;
  const auto fill = RGBA8(40, 44, 52, 255);
  const auto border = RGBA8(90, 96, 110, 255);
  dl.Reset();
  for (int i = 0; i < boxes; i++) {
    if (i % perClip == 0) {
      if (i > 0) dl.PopClip();
      const float cy = static_cast<float>((i / perClip) % 40) * 20;
      dl.PushClip({0, cy, 1200, 400});
    }
    const float x = static_cast<float>(i % 50) * 24;
    const float y = static_cast<float>((i / 50) % 40) * 20;
    dl.PaintBox(x, y, 22, 18, Corners{6, 6, 6, 6}, BorderEdges{1, 1, 1, 1}, fill, border,
                BorderStyle::Solid);
  }
  dl.PopClip();
}

void BM_RoundedBorderedBoxes(benchmark::State& state) {
  const int boxes = static_cast<int>(state.range(0));
  DrawList dl;
  BuildBoxes(dl, boxes, 500);  // warm the storage, as a steady window frame finds it
  for (auto _ : state) {
    BuildBoxes(dl, boxes, 500);
    benchmark::DoNotOptimize(dl.Vertices.data());
    benchmark::ClobberMemory();
  }
  state.counters["vertices"] = static_cast<double>(dl.Vertices.size());
  state.counters["commands"] = static_cast<double>(dl.Commands.size());
  state.counters["boxes/s"] =
      benchmark::Counter(static_cast<double>(boxes), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_RoundedBorderedBoxes)->Arg(10000)->Unit(benchmark::kMillisecond);

// The same boxes with square corners: the cost of the rounded tessellation shows as the difference.
void BM_SquareBorderedBoxes(benchmark::State& state) {
  DrawList dl;
  auto build = [&dl] {
    dl.Reset();
    for (int i = 0; i < 10000; i++) {
      if (i % 20 == 0) {
        if (i > 0) dl.PopClip();
        dl.PushClip({0, static_cast<float>(i % 800), 1200, 400});
      }
      dl.PaintBox(static_cast<float>(i % 50) * 24, 0, 22, 18, Corners{}, BorderEdges{1, 1, 1, 1},
                  RGBA8(40, 44, 52, 255), RGBA8(90, 96, 110, 255), BorderStyle::Solid);
    }
    dl.PopClip();
  };
  build();
  for (auto _ : state) {
    build();
    benchmark::DoNotOptimize(dl.Vertices.data());
  }
  state.counters["vertices"] = static_cast<double>(dl.Vertices.size());
}
BENCHMARK(BM_SquareBorderedBoxes)->Unit(benchmark::kMillisecond);

}  // namespace
