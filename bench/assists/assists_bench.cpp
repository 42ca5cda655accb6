/*
 * Times the help given for {{name}} templates at three levels: colouring a long URL, suggesting
 * names after an opening "{{", and typing into a table cell that has that help attached. The first
 * two call a variable source directly, while the third sends clicks and keys through a test
 * driver, so its time includes the frames. All three use a source of 500 variables, built before
 * the timed loop.
 */
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "bench/support/text_engine.hpp"
#include "ui/container/assist.hpp"
#include "ui/container/kv_table.hpp"
#include "ui/vars/vars.hpp"
#include "zelk/ui/core/styles.hpp"
#include "zelk/uitest/driver.hpp"

namespace {

namespace container = tavlen::ui::container;
namespace domain = tavlen::domain;
namespace ui = zelk::ui;

std::shared_ptr<domain::Environment> environment(int rows) {
  auto env = std::make_shared<domain::Environment>();
  for (int i = 0; i < rows; i++) {
    domain::KeyValue kv;
    kv.ID = "id" + std::to_string(i);
    kv.Key = "var" + std::to_string(i);
    kv.Value = "value-" + std::to_string(i);
    kv.Enable = true;
    // Rows 0, 10, 20 and so on are secret, which makes 50 of 500.
    kv.Secret = i % 10 == 0;
    env->Spec.Values.push_back(std::move(kv));
  }
  return env;
}

tavlen::ui::vars::Source source(int rows) {
  tavlen::ui::vars::Source src;
  // The environment is built once, when the lambda is created, and each call returns the same
  // shared pointer. Building the rows therefore never falls inside a measured loop.
  src.Env = [env = environment(rows)] { return env; };
  return src;
}

// About 2 KB: 50 templates, every other one known, with path parameters between them.
std::string longURL() {
  std::string url = "https://api.example.com";
  for (int i = 0; i < 50; i++) {
    // Even steps give var0, var18 up to var432, all of which exist in a 500-row source; odd steps
    // give missing9, missing27 and so on, which never do. A source of fewer than 433 rows would
    // turn some known names into unknown ones.
    url += "/{{" + std::string(i % 2 ? "missing" : "var") + std::to_string(i * 9) + "}}/{p" +
           std::to_string(i) + "}/segment-" + std::to_string(i);
  }
  url += "?q=1";
  while (url.size() < 2048) url += "&pad=xxxxxxxx";
  return url;
}

void BM_HighlightURL(benchmark::State& state) {
  const auto src = source(500);
  const std::string url = longURL();
  for (auto _ : state) benchmark::DoNotOptimize(src.HighlightURL(url));
  state.counters["bytes"] = static_cast<double>(url.size());
}
BENCHMARK(BM_HighlightURL)->Unit(benchmark::kMicrosecond);

void BM_SuggestAfterBraces(benchmark::State& state) {
  const auto src = source(500);
  // The text ends in an unclosed "{{" and the cursor is passed as its byte length, so the request
  // for suggestions comes right after the braces.
  const std::string url = longURL() + "&x={{";
  size_t offered = 0;
  for (auto _ : state) {
    auto got = src.Suggest(url, static_cast<int64_t>(url.size()));
    offered = std::get<0>(got).size();
    benchmark::DoNotOptimize(got);
  }
  state.counters["offered"] = static_cast<double>(offered);
}
BENCHMARK(BM_SuggestAfterBraces)->Unit(benchmark::kMicrosecond);

// One character typed into (then taken out of) a value cell per iteration: one full frame each.
void BM_TypeInValueCell(benchmark::State& state) {
  ui::widgetStartup();
  ui::TablePtr t = container::NewKVTable("bench", [] {});
  std::vector<domain::KeyValue> rows;
  for (int i = 0; i < 200; i++) {
    domain::KeyValue kv;
    kv.ID = "r" + std::to_string(i);
    kv.Key = "Header-" + std::to_string(i);
    // Each cell holds one name the source knows, since 200 rows stay below its 500 variables, and
    // one it doesn't.
    kv.Value = "{{var" + std::to_string(i) + "}}/path/{{missing}}";
    kv.Enable = true;
    rows.push_back(std::move(kv));
  }
  container::LoadKV(*t, rows);
  container::AssistKV(t, source(500));
  t->MinHeight = 600;
  zelk::uitest::Driver d([t](ui::Ctx&) { return ui::Column(ui::ViewOf(t)); }, 1000, 700,
                         &tavlen::bench::textEngine());
  // The cell's rectangle is read only after a first frame has run with the table in it.
  d.Frame();
  const auto cell =
      t->cellRect(t->currentColumns(), 3, static_cast<size_t>(t->columnIndex("value")));
  d.Click(cell.X + cell.W - 4, cell.Y + cell.H / 2);
  // Without an open edit the keys would go elsewhere and the loop would time something else, so
  // the run is skipped.
  if (t->editingRowID.empty()) {
    state.SkipWithError("no cell edit");
    return;
  }
  // Typing and deleting alternate, so the value is never more than one character longer than at
  // the start, however many iterations run.
  bool typed = false;
  for (auto _ : state) {
    if (typed) {
      d.Key(zelk::input::Key::Backspace);
    } else {
      d.Type("x");
    }
    typed = !typed;
  }
}
BENCHMARK(BM_TypeInValueCell)->Unit(benchmark::kMicrosecond);

}  // namespace
