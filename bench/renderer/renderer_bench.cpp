// Rendering one frame of 20,000 quads under 200 clips into a 1200×800 window.
//
// Needs a display and runs on Mesa's software rasteriser there:
//   LIBGL_ALWAYS_SOFTWARE=1 xvfb-run -a build/bench/renderer/renderer_bench
// It opens its own window; each iteration uploads the list, draws it and swaps.
#include <benchmark/benchmark.h>

#include <memory>

#include "zelk/render/draw_list.hpp"
#include "zelk/window.hpp"

namespace {

using zelk::render::DrawList;
using zelk::render::RGBA8;

DrawList QuadList(int quads, int clips) {
  DrawList dl;
  const int perClip = quads / clips;
  float tileX = 0, tileY = 0;
  for (int i = 0; i < quads; i++) {
    if (i % perClip == 0) {
      if (i > 0) dl.PopClip();
      // 200 tiles of 120 × 40 points cover the 1200 × 800 window.
      const int c = i / perClip;
      tileX = static_cast<float>(c % 10) * 120;
      tileY = static_cast<float>(c / 10) * 40;
      dl.PushClip({tileX, tileY, 120, 40});
    }
    // Each quad lies in its tile, some reaching past its edge into the scissor.
    const float x = tileX + static_cast<float>((i * 7) % 115);
    const float y = tileY + static_cast<float>((i * 13) % 35);
    dl.AddRect(x, y, 10, 10, RGBA8(static_cast<uint8_t>(i), 120, 200, 200));
  }
  dl.PopClip();
  return dl;
}

zelk::Window* BenchWindow() {
  static std::unique_ptr<zelk::Window> window = [] {
    auto made = zelk::New(zelk::Config{"renderer bench", 1200, 800, false});
    return made ? std::move(*made) : nullptr;
  }();
  return window.get();
}

void RenderFrames(benchmark::State& state) {
  zelk::Window* window = BenchWindow();
  if (window == nullptr) {
    state.SkipWithError("no window: run under xvfb-run");
    return;
  }
  const DrawList dl = QuadList(20000, 200);
  if (!window->Present(dl)) {  // first frame creates the buffers
    state.SkipWithError("render failed");
    return;
  }
  for (auto _ : state) {
    if (!window->Present(dl)) {
      state.SkipWithError("render failed");
      break;
    }
  }
  state.counters["commands"] = static_cast<double>(dl.Commands.size());
  state.counters["vertices"] = static_cast<double>(dl.Vertices.size());
}

// CPU time of the calling thread: upload, state and draw calls, and the swap.
BENCHMARK(RenderFrames)
    ->Name("Render/20000quads/200clips/thread_cpu")
    ->Unit(benchmark::kMillisecond);
// CPU time of the whole process, the software rasteriser's worker threads included.
BENCHMARK(RenderFrames)
    ->Name("Render/20000quads/200clips/process_cpu")
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
