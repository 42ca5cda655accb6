#pragma once

// The frame of one Ctrl+V, timed on a fresh app each round. App holds a Driver `d` whose focused
// field keeps its value in `value`; a round whose paste did not arrive whole fails the benchmark.

#include <benchmark/benchmark.h>

#include <string>

#include "zelk/input/key.hpp"
#include "zelk/input/mod.hpp"

namespace tavlen::bench {

template <class App>
void timePasteFrame(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    state.PauseTiming();
    App app;
    app.d.Clipboard().text = text;
    state.ResumeTiming();
    app.d.Key(zelk::input::Key::V, zelk::input::kModCtrl);
    state.PauseTiming();
    if (app.value.size() != text.size()) state.SkipWithError("the paste did not arrive");
    state.ResumeTiming();
  }
}

}  // namespace tavlen::bench
