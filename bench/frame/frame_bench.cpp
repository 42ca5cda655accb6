// The demo application's tree, repeated to about 2,000 nodes, through the main loop's own pass
// with warm caches: the real text engine and sprite sheet on a CPU atlas, no window and no GPU.

#include <benchmark/benchmark.h>

#include <memory>

#include "zelk/demo/demo.hpp"
#include "zelk/input/keyboard.hpp"
#include "zelk/input/mouse.hpp"
#include "zelk/layout/paint.hpp"
#include "zelk/render/draw_list.hpp"
#include "zelk/render/spritesheet.hpp"
#include "zelk/shape/engine.hpp"
#include "zelk/ui/core/ctx.hpp"
#include "zelk/ui/core/focus.hpp"
#include "zelk/ui/core/frame_loop.hpp"
#include "zelk/ui/core/node.hpp"

namespace {

namespace ui = zelk::ui;

// Paints into the reused draw list and flushes the atlas, as the window does before rendering.
struct CPUHost : ui::PassHost {
  std::pair<float, float> LogicalSize() override { return {1280, 4000}; }
  void Present(zelk::layout::Element& root) override {
    dl.Reset();
    engine->Atlas().BindDrawList(&dl);
    zelk::layout::Paint(root, dl, engine);
    engine->Atlas().BindDrawList(nullptr);
    (void)engine->FlushAtlas(nullptr);
    engine->Atlas().ClearDirty();
  }
  void ApplyCursor(zelk::input::Cursor) override {}
  zelk::shape::Engine* engine = nullptr;
  zelk::render::DrawList dl;
};

size_t countElements(const zelk::layout::Element& e) {
  size_t n = 1;
  for (const auto& c : e.Children) n += countElements(*c);
  return n;
}

struct Fixture {
  Fixture() {
    auto e = zelk::shape::NewEngine(false, 1);
    engine = std::move(*e);
    sprites = std::make_unique<zelk::render::SpriteSheet>(&engine->Atlas());
    host.engine = engine.get();
    ctx = ui::Ctx::New(engine.get(), scope, nullptr);
    ctx->SetIcons(sprites.get());
    loop = std::make_unique<ui::FrameLoop>(app, *ctx, *scope, mouse, keyboard, host);
    for (int i = 0; i < 3; i++) {  // warm the caches
      ctx->MarkNeedsPaint();
      loop->Pass();
    }
  }
  std::unique_ptr<zelk::shape::Engine> engine;
  std::unique_ptr<zelk::render::SpriteSheet> sprites;
  std::shared_ptr<ui::FocusScope> scope = ui::NewFocusScope();
  std::unique_ptr<ui::Ctx> ctx;
  zelk::demo::DemoApp app{40};
  zelk::input::Mouse mouse;
  zelk::input::Keyboard keyboard;
  CPUHost host;
  std::unique_ptr<ui::FrameLoop> loop;
};

void BM_PaintedPass(benchmark::State& state) {
  Fixture f;
  for (auto _ : state) {
    f.ctx->MarkNeedsPaint();
    f.loop->Pass();
  }
  state.counters["elements"] = static_cast<double>(countElements(*f.loop->Root()));
  state.counters["vertices"] = static_cast<double>(f.host.dl.Vertices.size());
}
BENCHMARK(BM_PaintedPass)->Unit(benchmark::kMicrosecond);

void BM_PointerMovePass(benchmark::State& state) {
  Fixture f;
  float x = 900;
  const uint64_t paints = f.loop->paints;
  for (auto _ : state) {
    x = x > 1200 ? 900 : x + 1;  // over the empty content, away from the hover rows
    f.mouse.SetPos(x, 3000);
    f.loop->Pass();
  }
  state.counters["paints"] = static_cast<double>(f.loop->paints - paints);
}
BENCHMARK(BM_PointerMovePass)->Unit(benchmark::kMicrosecond);

}  // namespace
