#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "zelk/render/draw_list.hpp"
#include "zelk/shape/engine.hpp"

namespace {

using zelk::render::Color;
using zelk::render::DrawList;
using zelk::shape::Engine;

constexpr int kLines = 2000;

// What a busy window shows: table cells, tree rows, labels, headers and short values, each line
// distinct. One line in five is monospaced, one in six medium or strong.
std::vector<std::string> ShortLines() {
  const char* const methods[] = {"GET", "POST", "PUT", "DELETE", "PATCH"};
  const char* const words[] = {"users",  "orders",   "items",  "health", "sessions",
                               "tokens", "invoices", "search", "events", "teams"};
  const char* const labels[] = {"Content-Type", "Authorization", "Accept", "X-Request-Id",
                                "Cache-Control"};
  std::vector<std::string> lines;
  lines.reserve(kLines);
  char buf[96];
  for (int i = 0; i < kLines; ++i) {
    switch (i % 4) {
      case 0:
        std::snprintf(buf, sizeof buf, "%s /api/v1/%s/%d", methods[i % 5], words[i % 10], i);
        break;
      case 1:
        std::snprintf(buf, sizeof buf, "%s: %d", labels[i % 5], i * 7919 % 100000);
        break;
      case 2:
        std::snprintf(buf, sizeof buf, "%s request %d", words[(i / 3) % 10], i);
        break;
      default:
        std::snprintf(buf, sizeof buf, "200 OK · %d ms · %d.%d KB", i % 900, i % 64, i % 10);
        break;
    }
    lines.emplace_back(buf);
  }
  return lines;
}

struct Frame {
  std::unique_ptr<Engine> engine;
  std::vector<std::string> lines;
  DrawList dl;

  // One painted frame: 2,000 lines in columns of 40 rows, at pen positions that land on every
  // quarter pixel.
  int64_t Paint() {
    dl.Reset();
    const Color text{0.9f, 0.9f, 0.92f, 1};
    for (int i = 0; i < kLines; ++i) {
      const float x = 8 + static_cast<float>(i / 40) * 37.25f;
      const float y = 4 + static_cast<float>(i % 40) * 20;
      const std::string& s = lines[static_cast<size_t>(i)];
      if (i % 5 == 4) {
        engine->DrawStringTopMono(dl, s, x, y, text);
      } else if (i % 6 == 5) {
        engine->DrawStringTopAtWeight(dl, s, x, y, text, i % 12 == 11 ? 600 : 500, 0);
      } else {
        engine->DrawStringTop(dl, s, x, y, text);
      }
    }
    return static_cast<int64_t>(dl.Vertices.size() / 4);
  }
};

void BM_FrameOf2000ShortLines(benchmark::State& state) {
  Frame f;
  auto made = zelk::shape::NewEngine(false, static_cast<float>(state.range(0)));
  if (!made) {
    state.SkipWithError(made.error().Message().c_str());
    return;
  }
  f.engine = std::move(*made);
  f.lines = ShortLines();
  // Warm: every line shaped and cached, every glyph baked at every phase it lands on.
  f.engine->Atlas().BindDrawList(&f.dl);
  f.Paint();
  f.Paint();
  f.engine->Atlas().BindDrawList(nullptr);
  f.engine->Atlas().ClearDirty();
  f.engine->Atlas().ClearFullRebuild();

  int64_t quads = 0;
  for (auto _ : state) {
    quads = f.Paint();
    benchmark::DoNotOptimize(f.dl.Vertices.data());
  }
  state.counters["lines"] = kLines;
  state.counters["quads"] = static_cast<double>(quads);
  state.counters["cached_lines"] = static_cast<double>(f.engine->Cache().Len());
  state.counters["new_atlas_rects"] = static_cast<double>(f.engine->Atlas().DirtyRects().size());
}
BENCHMARK(BM_FrameOf2000ShortLines)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

}  // namespace
