// Text widgets with the real text engine and no window: about 1 MB of text in 20,000 lines
// pasted into a text area (target: the paste frame under 300 ms), a character typed on a visible
// row of it (target: under 33 ms), and a 100 KB selectable paragraph repainted without a change
// (target: under 1 ms); each beside the same case at 10 KB.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "bench/support/text_engine.hpp"
#include "bench/text_field/paste.hpp"
#include "zelk/input/keyboard.hpp"
#include "zelk/shape/engine.hpp"
#include "zelk/ui/widgets/paragraph.hpp"
#include "zelk/ui/widgets/text_area.hpp"
#include "zelk/uitest/driver.hpp"

namespace {

namespace ui = zelk::ui;

// Lines of about 50 bytes of words, `bytes` in all.
std::string corpus(size_t bytes) {
  static const char* words[] = {"request", "header", "value", "token", "cookie", "response",
                                "status", "body", "query", "path", "environment", "script"};
  std::string out;
  size_t w = 0;
  while (out.size() < bytes) {
    std::string line;
    while (line.size() < 45) {
      if (!line.empty()) line += ' ';
      line += words[w++ % 12];
    }
    out += line;
    out += '\n';
  }
  out.resize(bytes);
  return out;
}

zelk::shape::Engine& engine() { return tavlen::bench::textEngine(); }

struct areaApp {
  std::string value;
  zelk::uitest::Driver d{[this](ui::Ctx&) {
                           return ui::Column(ui::TextArea("ta", value)
                                                 ->Width(600)
                                                 ->OnChange([this](const std::string& v) {
                                                   value = v;
                                                 }));
                         },
                         800, 600, &engine()};
  areaApp() {
    d.Frame();
    d.Click(20, 15);
  }
};

void BM_TextAreaPaste(benchmark::State& state) {
  tavlen::bench::timePasteFrame<areaApp>(state, corpus(static_cast<size_t>(state.range(0))));
}
BENCHMARK(BM_TextAreaPaste)->Arg(10 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

void BM_TextAreaTypeOnVisibleRow(benchmark::State& state) {
  areaApp app;
  app.d.Clipboard().text = corpus(static_cast<size_t>(state.range(0)));
  app.d.Key(zelk::input::Key::V, zelk::input::kModCtrl);
  app.d.Key(zelk::input::Key::Home, zelk::input::kModCtrl);  // back to the first rows
  for (auto _ : state) app.d.Type("x");
}
BENCHMARK(BM_TextAreaTypeOnVisibleRow)->Arg(10 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

void BM_SelectableParagraphRepaint(benchmark::State& state) {
  const std::string text = corpus(static_cast<size_t>(state.range(0)));
  zelk::uitest::Driver d(
      [&](ui::Ctx&) { return ui::Column(ui::Paragraph(text)->Width(700)->Selectable("p")); }, 800,
      600, &engine());
  d.RunUntilIdle(4);
  for (auto _ : state) {
    d.Ctx().Invalidate();
    d.Frame();
  }
}
BENCHMARK(BM_SelectableParagraphRepaint)->Arg(10 << 10)->Arg(100 << 10)->Unit(benchmark::kMicrosecond);

}  // namespace

