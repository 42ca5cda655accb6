/*
 * Measures a table widget filled with generated rows. The wheel benchmark drives whole frames
 * through a headless driver and needs the text engine; the filter, sort and row-replacement
 * benchmarks call the widget directly and read the size of its visible list. Every benchmark
 * builds its own table through makeTable before its timed loop, so only the engine is shared.
 */
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "zelk/shape/engine.hpp"
#include "zelk/ui/core/ctx.hpp"
#include "zelk/ui/core/node.hpp"
#include "zelk/ui/core/styles.hpp"
#include "zelk/ui/table/table.hpp"
#include "zelk/uitest/driver.hpp"

namespace {

namespace ui = zelk::ui;

// Hands out the owning pointer, not the engine, so that a caller can test it for null. The
// initializer runs once per process, so a failed creation stays null for later calls too.
std::unique_ptr<zelk::shape::Engine>& engine() {
  static std::unique_ptr<zelk::shape::Engine> e = [] {
    auto made = zelk::shape::NewEngine(false, 1);
    return made ? std::move(*made) : nullptr;
  }();
  return e;
}

ui::TableColumn column(std::string id, ui::TableColumnKind kind, float width) {
  ui::TableColumn c;
  // The ID has to be copied before the label takes the string by move.
  c.ID = id;
  c.Label = std::move(id);
  c.Kind = kind;
  c.Width = width;
  c.Sortable = true;
  return c;
}

std::vector<ui::TableRow> makeRows(int n) {
  std::vector<ui::TableRow> rows;
  rows.reserve(static_cast<size_t>(n));
  for (int i = 0; i < n; i++) {
    ui::TableRow r;
    r.ID = "r" + std::to_string(i);
    // 7919 shares no factor with the row counts used here (10, 100, 100000), so the names are a
    // shuffled set without duplicates: with n = 100, rows 0, 1 and 2 get header-0, header-19 and
    // header-38. The product is an int and overflows from about 271,000 rows on.
    r.Cells = std::make_shared<ui::TableCells>(ui::TableCells{
        {"name", "header-" + std::to_string((i * 7919) % n)},
        {"value", "value " + std::to_string(i)},
        {"secret", "token" + std::to_string(i)},
        {"tags", "alpha, beta"}});
    rows.push_back(std::move(r));
  }
  return rows;
}

// Rows carry cells for the first four columns; "act" has none.
ui::TablePtr makeTable(int n) {
  ui::widgetStartup();
  ui::TablePtr t = ui::NewTable({column("name", ui::ColumnText, 0),
                                 column("value", ui::ColumnEditable, 200),
                                 column("secret", ui::ColumnSecret, 160),
                                 column("tags", ui::ColumnBadges, 180),
                                 column("act", ui::ColumnActions, 60)},
                                {});
  // The same 640 is the driver's height and part of the scroll limit in BM_TableWheelFrame; change
  // them together.
  t->MinHeight = 640;
  t->SetRows(makeRows(n));
  return t;
}

// One frame per iteration: a wheel unit down (back up at the ends), layout, dispatch and paint.
void BM_TableWheelFrame(benchmark::State& state) {
  if (!engine()) {
    state.SkipWithError("no text engine");
    return;
  }
  const int n = static_cast<int>(state.range(0));
  ui::TablePtr t = makeTable(n);
  int64_t offered = 0;
  // Called per cell, so the counter below divides by 5, the number of columns in makeTable. A
  // column added there changes that divisor.
  t->CellView = [&offered](const ui::TableRow&, const ui::TableColumn&) -> ui::ViewPtr {
    offered++;
    return nullptr;
  };
  zelk::uitest::Driver d([t](ui::Ctx&) { return ui::Column(ui::ViewOf(t)); }, 900, 640,
                         engine().get());
  d.Frame();
  d.Move(450, 320);
  // Drops the calls made by the setup frame, so that only wheel frames are counted.
  offered = 0;
  float dir = -1;
  int64_t frames = 0;
  int64_t painted = 0;
  for (auto _ : state) {
    d.Wheel(dir);
    frames++;
    painted += t->paintedRows;
    if (t->scrollY <= 0) dir = -1;
    // The furthest scroll offset is the content height less the space under the header: with
    // content 3000 and header 30 it is 3000 - 610 = 2390.
    if (t->scrollY >= t->contentH - (640 - t->headerH)) dir = 1;
  }
  state.counters["rows"] = static_cast<double>(t->Rows.size());
  // Cells offered to CellView, as rows, per input frame (the harness lays a frame out again
  // after input changed state, so a wheel frame has two layout passes).
  state.counters["offered_rows_per_frame"] =
      frames > 0 ? static_cast<double>(offered) / 5.0 / static_cast<double>(frames) : 0;
  state.counters["painted_rows_per_frame"] =
      frames > 0 ? static_cast<double>(painted) / static_cast<double>(frames) : 0;
}
BENCHMARK(BM_TableWheelFrame)->Arg(100000)->Arg(100)->Unit(benchmark::kMillisecond);

// The second SetFilter runs with the timer stopped, so each timed call changes the filter instead
// of setting the one already in place.
void BM_TableFilterOneLetter(benchmark::State& state) {
  ui::TablePtr t = makeTable(100000);
  for (auto _ : state) {
    t->SetFilter("7");
    benchmark::DoNotOptimize(t->visible.size());
    state.PauseTiming();
    t->SetFilter("");
    state.ResumeTiming();
  }
}
BENCHMARK(BM_TableFilterOneLetter)->Unit(benchmark::kMillisecond);

// Nothing is reset between iterations: from the second on, a sort starts from the order the
// previous one left.
void BM_TableSortBy(benchmark::State& state) {
  ui::TablePtr t = makeTable(100000);
  for (auto _ : state) {
    t->SortBy("name");
    benchmark::DoNotOptimize(t->visible.size());
  }
}
BENCHMARK(BM_TableSortBy)->Unit(benchmark::kMillisecond);

// The rows are const, so no iteration can move them away and each gets the same input. Copying a
// row copies the pointer to its cells, not the cells.
void BM_TableSetRows(benchmark::State& state) {
  ui::TablePtr t = makeTable(10);
  const std::vector<ui::TableRow> rows = makeRows(100000);
  for (auto _ : state) {
    t->SetRows(rows);
    benchmark::DoNotOptimize(t->visible.size());
  }
}
BENCHMARK(BM_TableSetRows)->Unit(benchmark::kMillisecond);

}  // namespace
