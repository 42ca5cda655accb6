#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <fstream>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/file.hpp"
#include "bench/support/generated_file.hpp"
#include "zelk/input/keyboard.hpp"
#include "zelk/input/mouse.hpp"
#include "zelk/layout/element.hpp"
#include "zelk/lsp/manager.hpp"
#include "zelk/render/draw_list.hpp"
#include "zelk/shape/engine.hpp"
#include "zelk/theme/theme.hpp"
#include "zelk/ui/core/ctx.hpp"
#include "zelk/ui/editor/editor.hpp"

namespace {

// Go functions of nine lines (29 bytes a line on average) up to about the given size.
std::string goText(size_t size) {
  std::string text = "package main\n\n";
  text.reserve(size + 1000);
  for (int i = 0; text.size() < size; ++i) {
    const std::string n = std::to_string(i);
    text += "// f" + n + " computes the weighted sum of its arguments.\nfunc f" + n +
            "(values []int, scale int) (int, error) {\n\ttotal := 0\n\tfor _, v := range "
            "values {\n\t\ttotal += v*scale + " +
            n + "\n\t}\n\treturn total, nil\n}\n\n";
  }
  return text;
}

// About 100 MB of that Go.
const std::string& sourceFile() {
  static const std::string path =
      tavlen::bench::GeneratedFile("tavlen-bench-editor-100mb.go", 95'000'000, 110'000'000, [] {
        return goText(100'000'000);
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

// An editor laid out in a frame of its own, as a window would.
struct Host {
  zelk::shape::Engine* te = engine();
  std::unique_ptr<zelk::ui::Ctx> ctx = zelk::ui::Ctx::New(te, nullptr, nullptr);
  zelk::input::Mouse mouse;
  zelk::input::Keyboard kb;
  zelk::render::DrawList dl;
  zelk::ui::EditorPtr e;
  float w = 1600, h = 1000;

  void frame() {
    ctx->BeginFrame(&mouse, &kb, w, h);
    auto root = e->Layout(*ctx);
    root->Calculate(w, h);
  }
  void paint() {
    dl.Reset();
    e->paint(dl, te);
  }
  // Frames until the highlighter delivered colours (at most about two seconds).
  void waitForColours() {
    for (int i = 0; i < 400 && e->tokens.empty(); i++) {
      frame();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
};

// Paint of a full 1600 x 1000 editor of coloured Go text with warm caches: the CPU time to fill
// the draw list. Argument: soft wrap off (0) or on (1).
void BM_PaintGo1600x1000(benchmark::State& state) {
  Host h;
  if (h.te == nullptr) {
    state.SkipWithError("no text engine");
    return;
  }
  h.e = zelk::ui::NewEditorFor("main.go", goText(200'000),
                               {zelk::ui::WithSoftWrap(state.range(0) != 0)});
  h.e->Focus();
  h.waitForColours();
  if (h.e->tokens.empty()) state.SkipWithError("no colours");
  h.e->SetSelection(2000, 2600);
  h.e->ScrollPx = 4000;
  h.frame();
  h.frame();
  h.paint();
  for (auto _ : state) {
    h.paint();
    benchmark::DoNotOptimize(h.dl.Vertices.size());
  }
  state.counters["rows"] = static_cast<double>(h.e->paintedRows().size());
  h.e->Close();
}
BENCHMARK(BM_PaintGo1600x1000)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Median, 99th percentile and maximum of per-frame times in milliseconds.
void reportFrames(benchmark::State& state, std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  if (ms.empty()) return;
  state.counters["median_ms"] = ms[ms.size() / 2];
  state.counters["p99_ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
  state.counters["max_ms"] = ms.back();
}

// One typed character through HandleText, the frame's update and layout, and paint: median and
// 99th percentile over the run.
void typing(benchmark::State& state, std::shared_ptr<const std::string> text, int perRun) {
  Host h;
  if (h.te == nullptr) {
    state.SkipWithError("no text engine");
    return;
  }
  h.e = zelk::ui::NewEditorFor("main.go", std::move(text), {zelk::ui::WithSharedContent()});
  h.e->Focus();
  h.frame();
  h.frame();
  const int64_t mid = h.e->pt.LineStart(h.e->pt.LineCount() / 2);
  h.e->SetSelection(mid, mid);
  h.frame();
  h.paint();
  std::vector<double> ms;
  for (auto _ : state) {
    for (int i = 0; i < perRun; i++) {
      const auto t0 = std::chrono::steady_clock::now();
      h.e->HandleText({U'x'});
      h.frame();
      h.paint();
      ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                       .count());
    }
  }
  reportFrames(state, std::move(ms));
  h.e->Close();
}

void BM_Typing50kLines(benchmark::State& state) {
  static const auto text = [] {
    std::string t = goText(1'600'000);
    size_t at = 0;
    for (int i = 0; i < 50'000 && at != std::string::npos; i++) at = t.find('\n', at + 1);
    if (at != std::string::npos) t.resize(at + 1);
    return std::make_shared<const std::string>(std::move(t));
  }();
  typing(state, text, 200);
}
BENCHMARK(BM_Typing50kLines)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_Typing100MB(benchmark::State& state) { typing(state, sourceText(), 20); }
BENCHMARK(BM_Typing100MB)->Unit(benchmark::kMillisecond)->Iterations(1);

// A 10,000-line Go file with its highlighter: every occurrence of "nil" (about 1,100) selected,
// then one typed character (the keystroke and the next frame painted), then one undo the same
// way. Targets: both under 30 ms.
void BM_MultiCursorTypeAndUndo(benchmark::State& state) {
  Host h;
  if (h.te == nullptr) {
    state.SkipWithError("no text engine");
    return;
  }
  std::string text = goText(400'000);
  size_t at = 0;
  for (int i = 0; i < 10'000 && at != std::string::npos; i++) at = text.find('\n', at + 1);
  if (at != std::string::npos) text.resize(at + 1);
  h.e = zelk::ui::NewEditorFor("main.go", text);
  h.e->Focus();
  h.waitForColours();
  std::vector<double> typeMs, undoMs;
  auto timed = [&](std::vector<double>& out, auto&& step) {
    const auto t0 = std::chrono::steady_clock::now();
    step();
    h.frame();
    h.paint();
    out.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  };
  for (auto _ : state) {
    const int64_t first = static_cast<int64_t>(h.e->Bytes().find("nil"));
    h.e->SetSelection(first, first + 3);
    h.e->SelectAllOccurrences();
    h.frame();
    h.paint();
    state.counters["cursors"] = static_cast<double>(h.e->Cursors());
    timed(typeMs, [&] { h.e->HandleText({U'x'}); });
    timed(undoMs, [&] { h.e->Undo(); });
  }
  std::sort(typeMs.begin(), typeMs.end());
  std::sort(undoMs.begin(), undoMs.end());
  if (!typeMs.empty()) {
    state.counters["type_ms"] = typeMs[typeMs.size() / 2];
    state.counters["undo_ms"] = undoMs[undoMs.size() / 2];
  }
  h.e->Close();
}
BENCHMARK(BM_MultiCursorTypeAndUndo)->Unit(benchmark::kMillisecond)->Iterations(5);

// Caret motion and hit testing on one line of 1 MB of minified JSON with the caret in its
// middle; each iteration does two operations. The line is never shaped: all on the cell model.
void BM_Input1MBLine(benchmark::State& state) {
  Host h;
  if (h.te == nullptr) {
    state.SkipWithError("no text engine");
    return;
  }
  std::string json = "[";
  for (int i = 0; json.size() < 1'000'000; i++) {
    json += "{\"id\":" + std::to_string(i) + ",\"name\":\"item_" + std::to_string(i) +
            "\",\"tags\":[\"a\",\"b\"]},";
  }
  json.back() = ']';
  h.e = zelk::ui::NewEditor(json, zelk::highlight::NewNoop());
  h.frame();
  h.frame();
  const int64_t mid = static_cast<int64_t>(json.size() / 2);
  h.e->SetSelection(mid, mid);
  h.frame();
  const int op = static_cast<int>(state.range(0));
  for (auto _ : state) {
    switch (op) {
      case 0:
        h.e->Run("cursor.wordRight");
        h.e->Run("cursor.wordLeft");
        break;
      case 1:
        h.e->moveCluster(1, false);
        h.e->moveCluster(-1, false);
        break;
      case 2:
        h.e->moveVertical(1, false);
        h.e->moveVertical(-1, false);
        break;
      default:
        benchmark::DoNotOptimize(h.e->offsetAtPoint(900, 8));
        benchmark::DoNotOptimize(h.e->offsetAtPoint(700, 8));
        break;
    }
  }
  static const char* const names[] = {"word right+left", "right+left", "down+up", "two clicks"};
  state.SetLabel(names[op]);
}
BENCHMARK(BM_Input1MBLine)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

// FoldAll over a 50,000-line Go file of nested braces (target: under 200 ms).
void BM_FoldAll50kLines(benchmark::State& state) {
  std::string text = goText(1'600'000);
  size_t at = 0;
  for (int i = 0; i < 50'000 && at != std::string::npos; i++) at = text.find('\n', at + 1);
  if (at != std::string::npos) text.resize(at + 1);
  auto e = zelk::ui::NewEditor(text, zelk::highlight::NewNoop());
  e->SetLineComment("//", "/*", "*/");
  for (auto _ : state) {
    e->UnfoldAll();
    e->revision++;  // a cold range cache, as after an edit
    e->FoldAll();
    benchmark::DoNotOptimize(e->Folds().size());
  }
  state.counters["folds"] = static_cast<double>(e->Folds().size());
}
BENCHMARK(BM_FoldAll50kLines)->Unit(benchmark::kMillisecond);

// Paint of a 1600 x 1000 editor with 1,000 folds active (target: under 2 ms), and of the
// minimap of a 100,000-line document (target: under 1 ms a frame). Argument: 0 folds, 1 minimap.
void BM_PaintFoldsAndMinimap(benchmark::State& state) {
  Host h;
  if (h.te == nullptr) {
    state.SkipWithError("no text engine");
    return;
  }
  const bool minimap = state.range(0) == 1;
  std::string text = goText(minimap ? 2'200'000 : 400'000);
  h.e = zelk::ui::NewEditorFor("main.go", text);
  h.e->Focus();
  h.waitForColours();
  if (minimap) {
    h.e->SetMinimap(true);
  } else {
    for (int64_t l = 0, n = h.e->pt.LineCount(); l < n && h.e->Folds().size() < 1000; l++) {
      if (h.e->lineView(l).starts_with("func ")) h.e->Fold(l);
    }
  }
  h.frame();
  h.frame();
  h.paint();
  const zelk::theme::Theme* theme = zelk::theme::Current();
  for (auto _ : state) {
    if (minimap) {
      h.dl.Reset();
      h.e->paintMinimap(h.dl, *theme);
    } else {
      h.paint();
    }
    benchmark::DoNotOptimize(h.dl.Vertices.size());
  }
  state.counters["folds"] = static_cast<double>(h.e->Folds().size());
  state.counters["lines"] = static_cast<double>(h.e->pt.LineCount());
  h.e->Close();
}
BENCHMARK(BM_PaintFoldsAndMinimap)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Python functions of six lines up to the given count of lines.
std::string pythonText(int lines) {
  std::string text = "import os\n\n";
  for (int i = 0; i < lines - 2; i += 6) {
    const std::string n = std::to_string(i);
    text += "def f" + n +
            "(values, scale):\n    total = 0\n    for v in values:\n        total += v * scale + " +
            n + "\n    return total\n\n";
  }
  return text;
}

// Typing into a 50,000-line Python file with pylsp attached and the completion popup open: each
// keystroke ("p" after "os.", then an untimed undo) with the frame's update, layout and paint
// on this thread. Replies come on the session's own threads, so the server's time is not in
// the figure; applying them to the popup is.
void BM_TypingPylspCompletionOpen(benchmark::State& state) {
  if (!base::LookPath("pylsp")) {
    state.SkipWithError("pylsp is not installed");
    return;
  }
  Host h;
  if (h.te == nullptr) {
    state.SkipWithError("no text engine");
    return;
  }
  auto dir = base::TempDir::Make("bench-pylsp").value();
  std::ofstream(dir.path() + "/setup.py") << "";
  zelk::lsp::ServerConfig cfg;
  cfg.LanguageID = "python";
  cfg.Command = "pylsp";
  cfg.RootMarkers = {"setup.py"};
  zelk::lsp::Register(".py", cfg);
  const std::string path = dir.path() + "/big.py";
  const std::string text = pythonText(50'000);
  std::ofstream(path) << text;
  h.e = zelk::ui::NewEditorFor(path, text);
  h.e->Focus();
  auto until = [&](auto ok) {
    for (int i = 0; i < 6000 && !ok(); i++) {
      h.frame();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return ok();
  };
  if (!until([&] { return h.e->lsp != nullptr; })) {
    state.SkipWithError("pylsp did not attach");
    zelk::lsp::Unregister(".py");
    return;
  }
  const int64_t mid = h.e->pt.LineStart(h.e->pt.LineCount() / 2);
  h.e->SetSelection(mid, mid);
  h.e->HandleText({U'o', U's', U'\n'});
  h.e->SetSelection(mid + 2, mid + 2);
  h.e->HandleText({U'.'});
  if (!until([&] { return h.e->completionOpen(); })) {
    state.SkipWithError("no completion popup");
    h.e->Close();
    zelk::lsp::Unregister(".py");
    return;
  }
  std::vector<double> ms;
  int open = 0;
  for (auto _ : state) {
    for (int i = 0; i < 100; i++) {
      const auto t0 = std::chrono::steady_clock::now();
      h.e->HandleText({U'p'});
      h.frame();
      h.paint();
      ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                       .count());
      open += h.e->completionOpen() ? 1 : 0;
      h.e->Undo();
      h.frame();
      // About one keystroke per two frames of a 60 Hz display.
      std::this_thread::sleep_for(std::chrono::milliseconds(16));
    }
  }
  state.counters["popup_open_pct"] =
      ms.empty() ? 0 : 100.0 * open / static_cast<double>(ms.size());
  reportFrames(state, std::move(ms));
  h.e->Close();
  zelk::lsp::Unregister(".py");
}
BENCHMARK(BM_TypingPylspCompletionOpen)->Unit(benchmark::kMillisecond)->Iterations(1);

// 5,000 diagnostics (one every tenth line of a 50,000-line file, some over three lines) turned
// into spans, then a frame of the 1600 x 1000 editor painted with the visible squiggles.
void BM_Diagnostics5000SpansAndPaint(benchmark::State& state) {
  Host h;
  if (h.te == nullptr) {
    state.SkipWithError("no text engine");
    return;
  }
  h.e = zelk::ui::NewEditorFor("main.py", pythonText(50'000));
  h.e->Focus();
  h.waitForColours();
  std::vector<zelk::lsp::Diagnostic> diags;
  for (int64_t i = 0; i < 5000; i++) {
    zelk::lsp::Diagnostic d;
    const int64_t l = i * 10;
    d.range = {{l, 4}, {i % 7 == 0 ? l + 2 : l, 12}};
    d.severity = 1 + i % 4;
    d.message = "problem " + std::to_string(i);
    diags.push_back(std::move(d));
  }
  h.e->ScrollPx = h.e->lineH * 25'000;
  h.frame();
  h.frame();
  h.paint();
  std::vector<double> ms;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    h.e->SetDiagnostics(diags);
    h.frame();
    h.paint();
    ms.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  reportFrames(state, std::move(ms));
  state.counters["spans"] = static_cast<double>(h.e->lspUI.diagSpans.size());
  h.e->Close();
}
BENCHMARK(BM_Diagnostics5000SpansAndPaint)->Unit(benchmark::kMicrosecond);

}  // namespace
