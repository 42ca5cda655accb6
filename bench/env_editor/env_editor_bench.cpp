/*
 * Times the environment editor on 500 generated variables, driven through a test driver at 1200 by
 * 800. One benchmark opens and closes a new editor in each iteration; the other keeps a single
 * editor open and types into one of its cells.
 */
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "bench/support/text_engine.hpp"
#include "ui/container/env/editor.hpp"
#include "zelk/ui/core/styles.hpp"
#include "zelk/uitest/driver.hpp"

namespace {

namespace domain = tavlen::domain;

domain::Environment environment(int rows) {
  domain::Environment env = domain::NewEnvironment("Bench");
  for (int i = 0; i < rows; i++) {
    domain::KeyValue kv;
    kv.ID = "r" + std::to_string(i);
    kv.Key = "var" + std::to_string(i);
    // Row 3 gets "{{var4}}/path" and row 4 gets "value-4". A reference always points at a row with
    // a plain value, so references never chain; with 500 rows the last one, in row 498, names the
    // existing var499.
    kv.Value =
        i % 3 == 0 ? "{{var" + std::to_string(i + 1) + "}}/path" : "value-" + std::to_string(i);
    kv.Enable = i % 7 != 0;
    kv.Secret = i % 10 == 0;
    env.Spec.Values.push_back(std::move(kv));
  }
  return env;
}

void BM_OpenAndFirstFrame(benchmark::State& state) {
  zelk::ui::widgetStartup();
  const domain::Environment env = environment(500);
  for (auto _ : state) {
    auto ed = tavlen::env::Open(env, tavlen::env::Deps{});
    // The driver's callback holds this raw pointer, so ed must outlive d; declaring d later makes
    // it go first.
    tavlen::ui::container::Container* c = ed.get();
    zelk::uitest::Driver d([c](zelk::ui::Ctx& ctx) { return c->Layout(ctx); }, 1200, 800,
                           &tavlen::bench::textEngine());
    d.Frame();
    ed->Close();
  }
}
BENCHMARK(BM_OpenAndFirstFrame)->Unit(benchmark::kMillisecond);

// One character typed into (then taken out of) a value cell per iteration: one full frame each.
void BM_TypeInValueCell(benchmark::State& state) {
  zelk::ui::widgetStartup();
  auto ed = tavlen::env::Open(environment(500), tavlen::env::Deps{});
  auto* c = static_cast<tavlen::env::Container*>(ed.get());
  zelk::uitest::Driver d([c](zelk::ui::Ctx& ctx) { return c->Layout(ctx); }, 1200, 800,
                         &tavlen::bench::textEngine());
  d.Frame();
  zelk::ui::Table& t = *c->table;
  const auto cell = t.cellRect(t.currentColumns(), 1, static_cast<size_t>(t.columnIndex("value")));
  d.Click(cell.X + cell.W - 4, cell.Y + cell.H / 2);
  // Without an open cell edit the loop would time keystrokes that change no value.
  if (t.editingRowID.empty()) {
    state.SkipWithError("no cell edit");
    return;
  }
  bool typed = false;
  for (auto _ : state) {
    // Alternating keeps the cell at most one character longer than at the start, however many
    // iterations run; the figure averages insertion and deletion.
    if (typed) {
      d.Key(zelk::input::Key::Backspace);
    } else {
      d.Type("x");
    }
    typed = !typed;
  }
  ed->Close();
}
BENCHMARK(BM_TypeInValueCell)->Unit(benchmark::kMicrosecond);

}  // namespace
