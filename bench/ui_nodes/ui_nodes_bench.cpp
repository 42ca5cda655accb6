// A tree of about 2,000 nodes as an application page builds it every frame: a header row, a
// sidebar of 200 rows with icons and tooltips, and a grid of cards with rules and decorations.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "zelk/icons/builtin.hpp"
#include "zelk/input/keyboard.hpp"
#include "zelk/input/mouse.hpp"
#include "zelk/shape/engine.hpp"
#include "zelk/ui/core/build.hpp"
#include "zelk/ui/core/ctx.hpp"
#include "zelk/ui/core/focus.hpp"
#include "zelk/ui/core/node.hpp"
#include "zelk/ui/core/util.hpp"

namespace {

namespace ui = zelk::ui;
namespace icons = zelk::icons;

// A node can hold views in its list and in its single child, so both are followed. A view that is
// not a ui::Node counts as one, as its content can't be reached from here; a null pointer counts
// as one too.
int countNodes(const ui::ViewPtr& v) {
  auto* n = dynamic_cast<ui::Node*>(v.get());
  if (n == nullptr) return 1;
  int c = 1;
  for (const ui::ViewPtr& k : n->children) c += countNodes(k);
  if (n->child) c += countNodes(n->child);
  return c;
}

// The calls here make 2,216 views: 5 for each of the 200 rows, 10 for each of the 120 cards, and
// 16 for the header, the sidebar, the rule, the grid and the containers round them.
ui::ViewPtr page() {
  std::vector<ui::ViewPtr> header;
  for (int i = 0; i < 10; i++) {
    header.push_back(ui::Icon(icons::Activity, 16, {1, 1, 1, 1})->Padding(4));
  }
  std::vector<ui::ViewPtr> rows;
  for (int i = 0; i < 200; i++) {
    rows.push_back(ui::Row(ui::Icon(icons::ArrowDown, 14, {1, 1, 1, 1}),
                           ui::Column()->Frame(120, 14), ui::Spacer(),
                           ui::Column()->Frame(20, 14)->Radius(7)->Background(ui::TokenAccent))
                       ->Height(26)
                       ->PaddingXY(8, 0)
                       ->Gap(6)
                       ->Tooltip("row " + std::to_string(i)));
  }
  std::vector<ui::ViewPtr> cards;
  for (int i = 0; i < 120; i++) {
    cards.push_back(
        ui::Column(
            ui::Row(ui::Icon(icons::AppWindow, 16, {1, 1, 1, 1}), ui::Column()->Frame(80, 14))
                ->Gap(6),
            ui::HLine(1, {0.3f, 0.3f, 0.3f, 1}), ui::Column()->Frame(140, 12),
            ui::Column()->Frame(100, 12),
            ui::Row(ui::Column()->Frame(30, 12)->Radius(6), ui::Column()->Frame(30, 12)->Radius(6))
                ->Gap(4))
            ->Padding(10)
            ->Gap(6)
            ->Background(ui::TokenChrome)
            ->Border(ui::TokenBorder, 1)
            ->Radius(6));
  }
  return ui::Column(ui::Row(header)->Padding(6)->Gap(4)->Background(ui::TokenChrome),
                    ui::Row(ui::Column(rows)->Width(240), ui::VLine(1, {0.3f, 0.3f, 0.3f, 1}),
                            ui::Grid(4, cards)->Gap(8)->Padding(12)->Grow(1))
                        ->Align(zelk::layout::Align::Stretch)
                        ->Grow(1));
}

void BM_BuildAndLayOutNodes(benchmark::State& state) {
  auto ctx = ui::Ctx::New(nullptr, ui::NewFocusScope(), nullptr);
  zelk::input::Mouse mouse;
  zelk::input::Keyboard keyboard;
  int nodes = 0;
  // Builds a new page on each call, so the cost of making the nodes is timed along with their
  // layout.
  ui::BodyFunc body = [&](ui::Ctx&) {
    ui::ViewPtr p = page();
    return p;
  };
  // Counted on a page of its own before the loop, which keeps the walk out of the time; BuildFrame
  // returns layout elements, not these nodes.
  nodes = countNodes(page());
  for (auto _ : state) {
    auto root = ui::BuildFrame(*ctx, body, &mouse, &keyboard, 1280, 4000);
    // The mouse and keyboard get no input in this benchmark, so the context's frame is the one
    // that needs closing before the next build.
    ctx->EndFrame();
    benchmark::DoNotOptimize(root);
  }
  state.counters["nodes"] = nodes;
}
BENCHMARK(BM_BuildAndLayOutNodes)->Unit(benchmark::kMicrosecond);

void BM_WrapParagraph(benchmark::State& state) {
  auto engine = zelk::shape::NewEngine(false, 1);
  if (!engine) {
    state.SkipWithError(engine.error().Message().c_str());
    return;
  }
  std::string text;
  for (int i = 0; i < 1000; i++) {
    if (i > 0) text += ' ';
    // 7 and 97 share no factor, so the text runs through 97 different words before one comes back:
    // word0, word7, up to word91 at i = 13, then word1 at i = 14 (98 % 97).
    text += "word" + std::to_string((i * 7) % 97);
  }
  // The arguments must stay the same as in the timed calls: then the line count holds for them,
  // and the cache has what they ask for.
  size_t lines = ui::wrapText(engine->get(), text, 14, 400).size();  // warms the line cache
  for (auto _ : state) {
    auto out = ui::wrapText(engine->get(), text, 14, 400);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["lines"] = static_cast<double>(lines);
}
BENCHMARK(BM_WrapParagraph)->Unit(benchmark::kMicrosecond);

}  // namespace
