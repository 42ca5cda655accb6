/*
 * Times a tree widget in three situations: a wheel-scrolled frame, a one-letter filter and the
 * opening of a folder with 1,000 leaves. Each benchmark builds its nodes before its loop, so that
 * the loop pays for the operation alone. One text engine serves all three; the first draws through
 * a Driver that is given it, while the other two hand it over with SetFrameResources and call the
 * tree directly.
 */
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "zelk/shape/engine.hpp"
#include "zelk/ui/core/ctx.hpp"
#include "zelk/ui/core/node.hpp"
#include "zelk/ui/tree/tree.hpp"
#include "zelk/uitest/driver.hpp"

namespace {

namespace ui = zelk::ui;

ui::TreeNodePtr makeNode(std::string label, bool leaf) {
  auto n = std::make_shared<ui::TreeNode>();
  n->Label = std::move(label);
  n->Leaf = leaf;
  return n;
}

// folders × leaves, every folder expanded.
ui::TreePtr makeTree(int folders, int leaves) {
  auto root = makeNode("root", false);
  for (int f = 0; f < folders; f++) {
    auto folder = makeNode("folder " + std::to_string(f), false);
    for (int l = 0; l < leaves; l++) {
      folder->AddChild(makeNode("request " + std::to_string(f) + "-" + std::to_string(l), true));
    }
    folder->expanded = true;
    root->AddChild(folder);
  }
  return ui::NewTree(root);
}

// A failed NewEngine is kept as a null pointer and not tried again, since the static is
// initialised once.
std::unique_ptr<zelk::shape::Engine>& engine() {
  static std::unique_ptr<zelk::shape::Engine> e = [] {
    auto made = zelk::shape::NewEngine(false, 1);
    return made ? std::move(*made) : nullptr;
  }();
  return e;
}

// One frame per iteration: a wheel unit down (back up at the end), layout, dispatch and paint.
void BM_TreeWheelFrame(benchmark::State& state) {
  if (!engine()) {
    state.SkipWithError("no text engine");
    return;
  }
  const int folders = static_cast<int>(state.range(0));
  const int leaves = static_cast<int>(state.range(1));
  ui::TreePtr tree = makeTree(folders, leaves);
  zelk::uitest::Driver d([tree](ui::Ctx&) { return ui::Column(ui::ViewPtr(tree)); }, 300, 800,
                         engine().get());
  d.Frame();
  d.Move(150, 400);
  float dir = -1;
  for (auto _ : state) {
    d.Wheel(dir);
    // Turns round at both ends; 800 is the Driver's height. When the content fits the window both
    // tests hold, and the second one decides.
    if (tree->ScrollY() <= 0) dir = -1;
    if (tree->ScrollY() >= tree->ContentHeight() - 800) dir = 1;
  }
  state.counters["rows"] = static_cast<double>(tree->Rows().size());
}
// 100 folders of 100 leaves make 10,100 nodes below the root, 10 folders of 9 make 100.
BENCHMARK(BM_TreeWheelFrame)->Args({100, 100})->Args({10, 9})->Unit(benchmark::kMillisecond);

// The rows' content width is measured with the real engine, as in a frame.
void BM_TreeFilterOneLetter(benchmark::State& state) {
  ui::SetFrameResources(engine().get(), nullptr, nullptr);
  ui::TreePtr tree = makeTree(100, 100);
  for (auto _ : state) {
    // Both "folder" and "request" contain an "e", so each label below the root matches.
    tree->SetFilter("e");
    benchmark::DoNotOptimize(tree->Rows().size());
    state.PauseTiming();
    tree->SetFilter("");
    state.ResumeTiming();
  }
}
BENCHMARK(BM_TreeFilterOneLetter)->Unit(benchmark::kMillisecond);

void BM_TreeExpandLoadedFolder(benchmark::State& state) {
  ui::SetFrameResources(engine().get(), nullptr, nullptr);
  ui::TreePtr tree = makeTree(0, 0);
  auto big = makeNode("big", false);
  for (int i = 0; i < 1000; i++) big->AddChild(makeNode("child " + std::to_string(i), true));
  tree->AddChild(nullptr, big);
  // Starts closed, so that the first timed call has a folder to open.
  tree->SetExpanded(big, false);
  for (auto _ : state) {
    tree->SetExpanded(big, true);
    state.PauseTiming();
    tree->SetExpanded(big, false);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_TreeExpandLoadedFolder)->Unit(benchmark::kMillisecond);

}  // namespace
