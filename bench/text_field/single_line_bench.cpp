// Single-line text fields with the real text engine and no window: one character typed per frame
// into a field on a screen of about 1,000 widgets (target: frame under 3 ms), beside the same
// screen's frame without input; a 1 MB value without line breaks pasted into a field (target:
// the paste frame under 250 ms), later frames without edits (under 8 ms) and one character typed
// at its end (under 33 ms), each beside the same with 1 KB.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "bench/support/text_engine.hpp"
#include "bench/text_field/paste.hpp"
#include "zelk/input/key.hpp"
#include "zelk/ui/widgets/button.hpp"
#include "zelk/ui/widgets/text.hpp"
#include "zelk/ui/widgets/text_field.hpp"
#include "zelk/uitest/driver.hpp"

namespace {

namespace ui = zelk::ui;

zelk::shape::Engine& engine() { return tavlen::bench::textEngine(); }

// 200 rows of a label, a field, a button and a caption under a header: about 1,000 widgets.
struct screenApp {
  std::string value;
  zelk::uitest::Driver d{
      [this](ui::Ctx&) {
        std::vector<ui::ViewPtr> rows;
        rows.push_back(
            ui::TextField("typed", value)->Width(400)->OnChange([this](const std::string& v) {
              value = v;
            }));
        for (int i = 0; i < 200; ++i) {
          const std::string n = std::to_string(i);
          rows.push_back(ui::Row(ui::Text("Header " + n),
                                 ui::TextField("f" + n, "value " + n)->Width(160),
                                 ui::Button("b" + n, "Send"), ui::Caption("note " + n))
                             ->Gap(8));
        }
        return ui::Column(std::move(rows))->Gap(4)->Padding(8);
      },
      1200, 800, &engine()};
  screenApp() {
    d.Frame();
    d.Click(100, 24);
  }
};

void BM_TypingFrameOnABusyScreen(benchmark::State& state) {
  screenApp app;
  for (auto _ : state) {
    app.d.Type("a");
    if (app.value.size() > 40) {
      state.PauseTiming();
      app.value.clear();
      app.d.Frame();
      state.ResumeTiming();
    }
  }
}
BENCHMARK(BM_TypingFrameOnABusyScreen)->Unit(benchmark::kMillisecond);

void BM_FrameWithoutInputOnABusyScreen(benchmark::State& state) {
  screenApp app;
  for (auto _ : state) {
    app.d.Ctx().MarkNeedsPaint();
    app.d.Frame();
  }
}
BENCHMARK(BM_FrameWithoutInputOnABusyScreen)->Unit(benchmark::kMillisecond);

struct fieldApp {
  std::string value;
  zelk::uitest::Driver d{
      [this](ui::Ctx&) {
        return ui::Column(
            ui::TextField("f", value)->Width(600)->OnChange([this](const std::string& v) {
              value = v;
            }));
      },
      800, 600, &engine()};
  fieldApp() {
    d.Frame();
    d.Click(300, 16);
  }
};

std::string words(size_t bytes) {
  std::string s;
  while (s.size() < bytes) s += "token value ";
  s.resize(bytes);
  return s;
}

void BM_PasteFrame(benchmark::State& state) {
  tavlen::bench::timePasteFrame<fieldApp>(state, words(static_cast<size_t>(state.range(0))));
}
BENCHMARK(BM_PasteFrame)->Arg(1 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

void BM_LaterFrame(benchmark::State& state) {
  fieldApp app;
  app.d.Clipboard().text = words(static_cast<size_t>(state.range(0)));
  app.d.Key(zelk::input::Key::V, zelk::input::kModCtrl);
  for (auto _ : state) {
    app.d.Ctx().MarkNeedsPaint();
    app.d.Frame();
  }
}
BENCHMARK(BM_LaterFrame)->Arg(1 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

void BM_TypeAtTheEnd(benchmark::State& state) {
  fieldApp app;
  app.d.Clipboard().text = words(static_cast<size_t>(state.range(0)));
  app.d.Key(zelk::input::Key::V, zelk::input::kModCtrl);
  for (auto _ : state) app.d.Type("x");
}
BENCHMARK(BM_TypeAtTheEnd)->Arg(1 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

}  // namespace
