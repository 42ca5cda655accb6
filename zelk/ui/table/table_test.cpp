/*
 * Checks the table at four levels: the row model, the column widths, input played through a
 * Driver, and what gets painted. Model tests call the table directly and compare the IDs behind
 * `visible`; tests that need geometry, focus or drawn text show the table through a Driver and run
 * a frame before reading them. Where a test sets table fields by hand, such as scrollY, it
 * invalidates the context so that the next frame takes them up. Each test starts with
 * widgetStartup().
 */
#include "zelk/ui/table/table.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "base/utf8.hpp"
#include "zelk/icons/builtin.hpp"
#include "zelk/theme/theme.hpp"
#include "zelk/ui/core/styles.hpp"
#include "zelk/ui/overlay/command.hpp"
#include "zelk/ui/text_input/text_input.hpp"
#include "zelk/ui/widgets/button.hpp"
#include "zelk/ui/widgets/tabs.hpp"
#include "zelk/ui/widgets/text_field.hpp"
#include "zelk/uitest/driver.hpp"

namespace zelk::ui {
namespace {

using namespace std::chrono_literals;
using uitest::Driver;

const theme::Theme& th() { return *theme::Current(); }

// The named parameter is needed because make_shared can't deduce a braced list passed to it
// directly. Each call makes a new map, so rows share cells only where a test arranges it.
TableCellsPtr cells(std::initializer_list<std::pair<const std::string, std::string>> kv) {
  return std::make_shared<TableCells>(kv);
}

TableRow row(std::string id, TableCellsPtr c, bool selected = false) {
  TableRow r;
  r.ID = std::move(id);
  r.Cells = std::move(c);
  r.Selected = selected;
  return r;
}

// Translates the indices in `visible` to IDs in display order, so one comparison checks both which
// rows passed the filter and how they were sorted.
std::vector<std::string> visibleIDs(const Table& t) {
  std::vector<std::string> ids;
  for (size_t i : t.visible) ids.push_back(t.Rows[i].ID);
  return ids;
}

// The label repeats the ID. A width of 0 makes the column flexible, so it takes the space the
// fixed ones leave.
TableColumn col(std::string id, TableColumnKind kind, float width = 0, bool sortable = false) {
  TableColumn c;
  c.ID = std::move(id);
  c.Label = c.ID;
  c.Kind = kind;
  c.Width = width;
  c.Sortable = sortable;
  return c;
}

// --- Model.

TEST(TableModel, DefaultActionAndFilter) {
  widgetStartup();
  // One column of each of four kinds, so that the same word can sit in a searched column, in two
  // that the filter ignores, and in a masked one.
  TablePtr t = NewTable({col("name", ColumnText), col("chk", ColumnCheckbox),
                         col("tog", ColumnToggle), col("sec", ColumnSecret)},
                        {});
  ASSERT_EQ(t->Actions.size(), 1u);
  EXPECT_EQ(t->Actions[0].Tooltip, "Delete");
  EXPECT_EQ(t->Actions[0].Icon.Name, "trash-2");
  // The default action has no handler; clicking it then takes the built-in path, which removes the
  // row.
  EXPECT_FALSE(t->Actions[0].OnClick);

  t->SetRows({row("a", cells({{"name", "ALPHA one"}})), row("b", cells({{"chk", "alpha"}})),
              row("c", cells({{"tog", "alpha"}})), row("d", cells({{"sec", "Alpha"}}))});
  // The filter folds to "alp" and matches "ALPHA one" in row a. Rows b and c hold the word in
  // checkbox and toggle columns, and d holds it in a masked cell.
  t->SetFilter("aLp");
  EXPECT_EQ(visibleIDs(*t), (std::vector<std::string>{"a"}));
  t->ToggleReveal("d", "sec");
  EXPECT_EQ(visibleIDs(*t), (std::vector<std::string>{"a"})) << "only operations rebuild";
  // The same text again still forces a rebuild, and now d matches because its secret is revealed.
  t->SetFilter("aLp");
  EXPECT_EQ(visibleIDs(*t), (std::vector<std::string>{"a", "d"}));

  t->Masked = [](const std::string& r, const std::string& c) { return r == "d" && c == "sec"; };
  // The cell was revealed above, so this toggle hides it and the next reveals it again. Both work
  // on the revealed set although Masked now covers the cell.
  t->ToggleReveal("d", "sec");
  EXPECT_FALSE(t->revealedCell("d", "sec"));
  t->ToggleReveal("d", "sec");
  EXPECT_TRUE(t->revealedCell("d", "sec")) << "revealed changes";
  EXPECT_TRUE(t->cellMasked("d", "sec")) << "yet the cell stays masked";
  t->SetFilter("alp");
  EXPECT_EQ(visibleIDs(*t), (std::vector<std::string>{"a"}));
  EXPECT_FALSE(t->cellMasked("a", "name"));
  // The column is secret but there is no row "zz", so the lookup fails and the answer is false.
  EXPECT_FALSE(t->cellMasked("zz", "sec"));
}

TEST(TableModel, StableSortAndDirections) {
  widgetStartup();
  TableColumn locked = col("lk", ColumnText, 0, true);
  // Sortable is set too, so this column is refused by its lock alone.
  locked.Locked = true;
  TablePtr t = NewTable({col("k", ColumnText, 0, true), col("plain", ColumnText), locked}, {});
  std::vector<std::pair<std::string, bool>> calls;
  t->OnSortChange = [&](const std::string& c, bool asc) { calls.emplace_back(c, asc); };
  t->SetRows({row("r0", cells({{"k", "b"}})), row("r1", cells({{"k", "A"}})),
              row("r2", cells({{"k", "a"}}))});
  // The keys fold to "b", "a", "a". r1 and r2 tie, so they keep their row order ahead of r0.
  t->SortBy("k");
  EXPECT_EQ(visibleIDs(*t), (std::vector<std::string>{"r1", "r2", "r0"}));
  t->SortBy("k");
  // Simply reversing the ascending result would give r0, r2, r1; the tie must stay r1, r2.
  EXPECT_EQ(visibleIDs(*t), (std::vector<std::string>{"r0", "r1", "r2"}))
      << "equal keys keep order";
  EXPECT_FALSE(t->SortAscending());
  t->SortBy("k");
  EXPECT_EQ(visibleIDs(*t), (std::vector<std::string>{"r1", "r2", "r0"}));
  EXPECT_EQ(calls,
            (std::vector<std::pair<std::string, bool>>{{"k", true}, {"k", false}, {"k", true}}));
  // A column that isn't sortable, a locked one and an unknown one are each turned away before the
  // state changes, so the callback count stays at 3 and "k" remains the sort column.
  for (const char* c : {"plain", "lk", "missing"}) t->SortBy(c);
  EXPECT_EQ(calls.size(), 3u);
  EXPECT_EQ(t->SortColumn(), "k");
}

TEST(TableModel, ColumnSortKeyOrdersByValue) {
  widgetStartup();
  TableColumn size = col("size", ColumnText, 0, true);
  // Sizes by their byte count, zero-padded so that byte order is numeric order.
  std::map<std::string, std::string> bytes{
      {"big", "0000002097152"}, {"small", "0000000000900"}, {"mid", "0000000010240"}};
  // Sorted by their text the cells would come out as "10.0 KB", "2.0 MB", "900 B", that is mid,
  // big, small. The expected order appears only if the key is used. The lambda refers to the map,
  // which has to outlive the sorting.
  size.SortKey = [&](const TableRow& r) { return bytes.at(r.ID); };
  TablePtr t = NewTable({size}, {});
  t->SetRows({row("big", cells({{"size", "2.0 MB"}})), row("small", cells({{"size", "900 B"}})),
              row("mid", cells({{"size", "10.0 KB"}}))});
  t->SortBy("size");
  EXPECT_EQ(visibleIDs(*t), (std::vector<std::string>{"small", "mid", "big"}));
  t->SortBy("size");
  EXPECT_EQ(visibleIDs(*t), (std::vector<std::string>{"big", "mid", "small"}));
}

TEST(TableModel, MaskedCellsSortAsEqualKeys) {
  widgetStartup();
  TableColumn sec = col("s", ColumnSecret, 0, true);
  TablePtr t = NewTable({sec}, {});
  // Were the values used, ascending order would be r2, r0, r1. Masked cells all get an empty key,
  // so both directions leave the rows as they were added.
  t->SetRows({row("r0", cells({{"s", "mm"}})), row("r1", cells({{"s", "zz"}})),
              row("r2", cells({{"s", "aa"}}))});
  t->SortBy("s");
  EXPECT_EQ(visibleIDs(*t), (std::vector<std::string>{"r0", "r1", "r2"}))
      << "hidden values must not order the rows";
  t->SortBy("s");
  EXPECT_EQ(visibleIDs(*t), (std::vector<std::string>{"r0", "r1", "r2"}));
  for (const char* r : {"r0", "r1", "r2"}) t->ToggleReveal(r, "s");
  // The third call on the same column flips back to ascending, now with the real values: aa, mm,
  // zz.
  t->SortBy("s");
  EXPECT_EQ(visibleIDs(*t), (std::vector<std::string>{"r2", "r0", "r1"})) << "revealed ones sort";
}

TEST(TableModel, RowsSelectionAndWidths) {
  widgetStartup();
  TableColumn locked = col("lk", ColumnText, 80);
  locked.Locked = true;
  TablePtr t = NewTable({col("n", ColumnText), locked}, {});
  int changes = 0;
  t->OnSelectionChange = [&] { changes++; };
  t->SetRows({row("a", cells({{"n", "apple"}}), true), row("b", cells({{"n", "berry"}})),
              row("c", cells({{"n", "apricot"}}))});
  // Shows a (apple) and c (apricot) and hides b, so the bulk selection below has a row it must not
  // touch.
  t->SetFilter("ap");
  t->SelectAll(false);
  EXPECT_EQ(t->SelectedIDs(), std::vector<std::string>{});
  t->SetFilter("");
  // Setting the flag directly reports no change, which is why only the two SelectAll calls are
  // counted.
  t->Rows[1].Selected = true;
  t->SetFilter("ap");
  t->SelectAll(true);
  EXPECT_EQ(changes, 2);
  EXPECT_EQ(t->SelectedIDs(), (std::vector<std::string>{"a", "b", "c"}))
      << "a hidden row selected before is still reported";
  t->SetFilter("");
  t->Rows[1].Selected = false;
  t->SetFilter("ap");
  t->SelectAll(true);
  EXPECT_FALSE(t->Rows[1].Selected) << "a hidden row keeps its flag";

  // The filter is still "ap", so the new row without cells is not visible. The result is its index
  // in Rows all the same.
  EXPECT_EQ(t->AddRow("d", nullptr, false, {}), 3);
  EXPECT_EQ(t->Rows[3].cell("n"), "");
  EXPECT_TRUE(t->SetCell("d", "n", "apex"));
  EXPECT_EQ(t->Rows[3].cell("n"), "apex");
  EXPECT_FALSE(t->SetCell("zz", "n", "x"));
  // A second row with ID "a" makes five rows; the removal takes the one at the front and leaves
  // four.
  t->AddRow("a", cells({{"n", "second a"}}), false, {});
  EXPECT_TRUE(t->RemoveRow("a"));
  ASSERT_EQ(t->Rows.size(), 4u);
  EXPECT_EQ(t->Rows.back().cell("n"), "second a") << "only the first row with the ID goes";
  EXPECT_FALSE(t->RemoveRow("zz"));

  // The steps are 20 raised to the minimum of 48, then 0 kept as flexible, then -5 refused with
  // the 0 still in place. The locked column ignores 200 and stays at 80.
  t->SetColumnWidth("n", 20);
  EXPECT_EQ(t->colWidths[0], 48);
  t->SetColumnWidth("n", 0);
  EXPECT_EQ(t->colWidths[0], 0);
  t->SetColumnWidth("n", -5);
  EXPECT_EQ(t->colWidths[0], 0) << "a negative width is refused";
  t->SetColumnWidth("lk", 200);
  EXPECT_EQ(t->colWidths[1], 80);
}

// --- Layout.

TEST(TableLayout, ColumnWidths) {
  widgetStartup();
  TablePtr t = NewTable({col("f", ColumnText), col("t", ColumnText, 200)}, {});
  // The fixed 200 would leave the flexible column only 50 of 250. It gets 96 instead, and the text
  // column gives up 46 to end at 154.
  Table::columns c = t->columnLayout(250);
  EXPECT_FLOAT_EQ(c.widths[0], 96);
  EXPECT_FLOAT_EQ(c.widths[1], 154);
  EXPECT_FLOAT_EQ(c.offsets[1], 96);

  TablePtr r = NewTable({col("f", ColumnText), col("t", ColumnText, 150)}, {});
  // The column was declared 150 wide, so 200 is a width set afterwards. It isn't shrunk, and the
  // flexible column has to manage with 50.
  r->SetColumnWidth("t", 200);
  c = r->columnLayout(250);
  EXPECT_FLOAT_EQ(c.widths[0], 50) << "a column the user resized keeps its width";
  EXPECT_FLOAT_EQ(c.widths[1], 200);

  // The widths sum to 400 in 250 available, and with no flexible column to make room for they both
  // stay.
  TablePtr fixed = NewTable({col("a", ColumnText, 200), col("b", ColumnText, 200)}, {});
  c = fixed->columnLayout(250);
  EXPECT_EQ(c.widths, (std::vector<float>{200, 200})) << "nothing shrinks when all are fixed";

  TablePtr other = NewTable({col("f", ColumnText), col("c", ColumnCheckbox, 200)}, {});
  c = other->columnLayout(250);
  EXPECT_FLOAT_EQ(c.widths[1], 200) << "only text columns shrink";
  EXPECT_FLOAT_EQ(c.widths[0], 50);
}

// Row i has ID "ri" with "row i" under "f" and "vi" under "e". A table without an "e" column
// simply ignores that cell.
std::vector<TableRow> manyRows(int n) {
  std::vector<TableRow> rows;
  for (int i = 0; i < n; i++) {
    rows.push_back(row("r" + std::to_string(i),
                       cells({{"f", "row " + std::to_string(i)}, {"e", "v" + std::to_string(i)}})));
  }
  return rows;
}

TEST(TableLayout, HeightGutterAndEditFieldPlacement) {
  widgetStartup();
  TablePtr t = NewTable({col("f", ColumnText), col("e", ColumnEditable, 200)}, {});
  // Matters only at the end of this test, where the filter leaves no rows and the height falls to
  // that of the header.
  t->CollapseEmpty = true;
  t->SetRows(manyRows(30));
  Driver d([&](Ctx&) { return Column(ViewOf(t)); }, 600, 400);
  d.Frame();
  EXPECT_GE(t->host->Frame.H, 200);
  t->SetScrollbars(theme::kScrollbarsOverlay);
  d.Frame();
  EXPECT_EQ(t->ColumnWidth("f") + t->ColumnWidth("e"), 600) << "an overlay bar takes no width";
  t->SetScrollbars(theme::kScrollbarsAlways);
  d.Ctx().Invalidate();
  d.Frame();
  // The permanent bar takes its width from the flexible column; the fixed one keeps its 200.
  EXPECT_EQ(t->ColumnWidth("f"), 600 - 200 - th().Metrics.ScrollbarSize);

  // The edited row scrolled partly out of the body hides the field but keeps the edit.
  t->StartCellEdit("r1", "e");
  d.Ctx().Invalidate();
  d.Frame();
  const float xs = th().Spacing.XS;
  const float ex = t->currentColumns().offsets[1];
  // r1 is the second row, so its top is at 32 for the header plus 32 for row r0. The field is
  // inset by XS on each side.
  EXPECT_EQ(t->editField->host->Frame,
            (render::Rect{ex + xs, 32 + 32 + xs, 200 - 2 * xs, 32 - 2 * xs}));
  // Moves the top of r1 to 32 + 32 - 40 = 24, above the body's start at 32. The field is then
  // parked at X -10000 and the edit stays open.
  t->scrollY = 40;
  d.Ctx().Invalidate();
  d.Frame();
  EXPECT_EQ(t->editField->host->Frame.X, -10000);
  EXPECT_EQ(t->editingRowID, "r1");
  // With 32 the row starts exactly where the body does, which is enough for the field to come
  // back.
  t->scrollY = 32;
  d.Ctx().Invalidate();
  d.Frame();
  EXPECT_EQ(t->editField->host->Frame.Y, 32 + xs);

  // The edited row has no visible position now, so its field is parked as well, while the edit
  // itself survives until something commits or cancels it.
  t->SetFilter("nothing matches");
  EXPECT_EQ(t->editingRowID, "r1") << "a filter keeps the edit";
  d.Ctx().Invalidate();
  d.Frame();
  EXPECT_EQ(t->host->Frame.H, t->headerH) << "collapsed to the header";
  EXPECT_EQ(t->editField->host->Frame.X, -10000);
}

// --- Mouse, keys and editing.

struct fixture {
  // Must stay declared before the driver: members are built in this order, and the driver's view
  // function reads the table. That function and the callbacks capture `this`, so a fixture must
  // not be copied or moved.
  TablePtr t;
  std::vector<std::string> log;
  Driver d;

  explicit fixture(std::vector<TableColumn> cols, std::vector<TableAction> actions = {})
      : t(NewTable(std::move(cols), std::move(actions))),
        d([this](Ctx&) { return Column(ViewOf(t)); }, 800, 600) {
    // All four callbacks write to one log, so a test can check their order as well as their
    // arguments.
    t->OnCellChange = [this](const std::string& r, const std::string& c, const std::string& v) {
      log.push_back("change " + r + " " + c + " " + v);
    };
    t->OnDelete = [this](const std::string& r) { log.push_back("delete " + r); };
    t->OnRowActivate = [this](const std::string& r) { log.push_back("activate " + r); };
    t->OnRowClick = [this](const std::string& r) { log.push_back("click " + r); };
  }
  // Takes a position among the visible rows, not an index in Rows. The column must exist, because
  // the -1 for an unknown one would turn into a huge index. Run a frame first, so that the columns
  // are laid out.
  render::Rect cell(int64_t pos, const std::string& c) {
    return t->cellRect(t->currentColumns(), pos, static_cast<size_t>(t->columnIndex(c)));
  }
  void click(int64_t pos, const std::string& c, input::Mod mods = {}, float dx = 5) {
    const render::Rect r = cell(pos, c);
    // The modifiers are held for this one click and cleared after it, so the next click is a plain
    // one unless it says otherwise.
    d.Mouse().Mods = mods;
    d.Click(r.X + dx, r.Y + r.H / 2);
    d.Mouse().Mods = {};
  }
  std::vector<std::string> selected() { return t->SelectedIDs(); }
};

TEST(TableInput, ColumnResize) {
  widgetStartup();
  fixture f(
      {col("a", ColumnText, 0, true), col("b", ColumnText, 120, true), col("c", ColumnText, 100)});
  int sorts = 0;
  f.t->OnSortChange = [&](const std::string&, bool) { sorts++; };
  f.t->SetRows(manyRows(3));
  f.d.Frame();
  const float aw = f.t->ColumnWidth("a");
  // The boundary between "a" and "b" is the grip that resizes "a"; the cursor confirms the hit
  // before the press.
  f.d.Move(aw, 10);
  EXPECT_EQ(f.d.Cursor(), input::Cursor::HResize);
  // The press alone, without any movement, turns the stored 0 into the width on screen. From then
  // on the column no longer follows the space left over.
  f.d.Press();
  EXPECT_EQ(f.t->colWidths[0], aw) << "a flexible column is fixed at its width";
  f.d.Release();
  // The right edge of "b", whose width is still the declared 120.
  const float bx = f.t->currentColumns().offsets[1] + 120;
  f.d.Move(bx, 10);
  f.d.Press();
  // The two moves would leave 20 and then 19, both under the minimum, so the width stops at 48.
  f.d.Move(bx - 100, 10);
  f.d.Move(bx - 101, 10);
  EXPECT_EQ(f.t->colWidths[1], 48);
  f.d.Release();  // past the minimum, over the sortable header of "a"
  EXPECT_FALSE(f.t->resizeDragging);
  EXPECT_EQ(sorts, 0) << "the release ends the resize and sorts nothing";
  // An ordinary header click sorts once, which shows that the finished drag leaves no state that
  // swallows later clicks.
  f.d.Click(20, 10);
  EXPECT_EQ(sorts, 1);
}

TEST(TableInput, SelectionWithModifiers) {
  widgetStartup();
  fixture f({col("f", ColumnText)});
  f.t->Selectable = true;
  f.t->SetRows(manyRows(7));
  f.d.Frame();
  f.click(2, "f");
  // Without MultiSelect, shift and ctrl count for nothing: each click replaces the selection with
  // the clicked row.
  f.click(5, "f", input::kModShift);
  EXPECT_EQ(f.selected(), (std::vector<std::string>{"r5"})) << "no range without MultiSelect";
  f.click(3, "f", input::kModCtrl);
  EXPECT_EQ(f.selected(), (std::vector<std::string>{"r3"}));

  f.t->MultiSelect = true;
  f.click(2, "f");
  // The plain click made r2 the anchor, and shift selects everything from there to r5. The anchor
  // doesn't move.
  f.click(5, "f", input::kModShift);
  EXPECT_EQ(f.selected(), (std::vector<std::string>{"r2", "r3", "r4", "r5"}));
  EXPECT_EQ(f.t->anchorRowID, "r2");
  // The new range runs upwards from the same anchor and replaces the old one, so r3 to r5 lose
  // their selection.
  f.click(1, "f", input::kModShift);
  EXPECT_EQ(f.selected(), (std::vector<std::string>{"r1", "r2"}));
  // This modifier adds r4 to what is selected and makes it the anchor, where shift leaves the
  // anchor alone.
  f.click(4, "f", input::Mod{8});
  EXPECT_EQ(f.selected(), (std::vector<std::string>{"r1", "r2", "r4"}));
  EXPECT_EQ(f.t->anchorRowID, "r4");

  f.t->SetFilter("row 6");
  f.d.Frame();
  f.t->SetFilter("");  // r4, the anchor, comes back, so hide it another way
  // No row has this ID, so there is no start for a range, and the shift click selects just the
  // clicked row.
  f.t->anchorRowID = "gone";
  f.click(3, "f", input::kModShift);
  EXPECT_EQ(f.selected(), (std::vector<std::string>{"r3"}));
}

TEST(TableInput, DoubleClickWithin400ms) {
  widgetStartup();
  fixture f({col("f", ColumnText)});
  f.t->Selectable = true;
  f.t->SetRows(manyRows(3));
  f.d.Frame();
  // The limit is inclusive: a second click after exactly 400 ms still activates, one millisecond
  // later it doesn't.
  for (auto [gap, activates] : {std::pair{400ms, true}, std::pair{401ms, false}}) {
    f.log.clear();
    // Puts the first click well beyond the limit, so it can't pair with a click of the round
    // before.
    f.d.Advance(2s);
    f.click(1, "f");
    f.d.Advance(gap);
    f.click(1, "f");
    EXPECT_EQ(std::count(f.log.begin(), f.log.end(), "activate r1"), activates ? 1 : 0)
        << gap.count();
  }
  f.log.clear();
  f.d.Advance(2s);
  // Clicks one and two make the pair. If the third could pair with the second, the log would show
  // two activations; each click is still reported by itself.
  f.click(1, "f");
  f.click(1, "f");
  f.click(1, "f");
  EXPECT_EQ(std::count(f.log.begin(), f.log.end(), "activate r1"), 1)
      << "a third click starts anew";
  EXPECT_EQ(std::count(f.log.begin(), f.log.end(), "click r1"), 3);
}

// Tab walks the editable cells row by row and keeps what was typed; past the last cell the edit
// ends, and the next Tab leaves the table.
TEST(TableInput, TabWalksTheEditableCells) {
  widgetStartup();
  // Only "k" and "v" can be edited, so the walk has to step over the text column before them and
  // the actions column after them.
  TablePtr t = NewTable({col("f", ColumnText), col("k", ColumnEditable, 150),
                         col("v", ColumnSecret, 150), col("a", ColumnActions, 40)},
                        {});
  t->SetRows({row("r0", cells({})), row("r1", cells({}))});
  std::vector<std::string> log;
  t->OnCellChange = [&log](const std::string& r, const std::string& c, const std::string& v) {
    log.push_back(r + " " + c + " " + v);
  };
  Driver d([t](Ctx&) { return Column(ViewOf(t), TextField("after", "")); }, 800, 600);
  d.Frame();
  t->StartCellEdit("r0", "k");
  EXPECT_EQ(d.Focused(), t) << "the keys go to the cell";
  d.Type("host");
  // Writes "host" to r0.k and opens the next editable cell to the right.
  d.Key(input::Key::Tab);
  EXPECT_EQ(d.Focused(), t);
  EXPECT_EQ(t->editingRowID + "." + t->editingColID, "r0.v");
  d.Type("x.test");
  // "v" is the last editable column of its row, so the walk continues with "k" of the next row.
  d.Key(input::Key::Tab);
  EXPECT_EQ(t->editingRowID + "." + t->editingColID, "r1.k");
  // Steps back across the row boundary. Nothing was typed in r1.k, so leaving it adds no entry to
  // the log.
  d.Key(input::Key::Tab, input::kModShift);
  EXPECT_EQ(t->editingRowID + "." + t->editingColID, "r0.v");
  d.Key(input::Key::Tab);
  d.Type("port");
  d.Key(input::Key::Tab);
  EXPECT_EQ(t->editingRowID + "." + t->editingColID, "r1.v");
  d.Type("80");
  // No editable cell follows r1.v. The value is written and the edit closes, but the focus remains
  // on the table.
  d.Key(input::Key::Tab);
  EXPECT_FALSE(t->editing());
  EXPECT_EQ(d.Focused(), t);
  EXPECT_EQ(log, (std::vector<std::string>{"r0 k host", "r0 v x.test", "r1 k port", "r1 v 80"}));
  // With no edit open, Tab is ordinary focus movement and reaches the text field after the table.
  d.Key(input::Key::Tab);
  EXPECT_EQ(d.Focused(), d.State<TextInput>("after"));
}

TEST(TableInput, InlineEditing) {
  widgetStartup();
  fixture f({col("f", ColumnText), col("e", ColumnEditable, 200), col("s", ColumnSecret, 200)});
  f.t->Selectable = true;
  std::vector<TableRow> rows = manyRows(3);
  (*rows[0].Cells)["s"] = "pw";
  // Holds the same map as row 0, so the test can see whether an edit writes into the caller's data
  // or into a copy.
  TableCellsPtr shared = rows[0].Cells;
  f.t->SetRows(rows);
  // Offers one suggestion once the text contains "sug". The two numbers span the whole text, so
  // accepting it replaces everything: "sugv1" becomes "suggested".
  f.t->CellSuggest = [](const std::string&, const std::string&, const std::string& text,
                        int64_t) -> std::tuple<std::vector<Suggestion>, int64_t, int64_t> {
    if (text.find("sug") == std::string::npos) return {{}, 0, 0};
    return {{Suggestion{"suggested", "", ""}}, 0, static_cast<int64_t>(text.size())};
  };
  f.d.Frame();
  f.click(0, "e");
  EXPECT_EQ(f.t->editingRowID, "r0");
  EXPECT_EQ(f.t->editingColID, "e");
  EXPECT_TRUE(f.selected().empty()) << "an edit click selects nothing";
  EXPECT_EQ(f.d.Focused(), f.t);
  EXPECT_TRUE(f.t->Focused());

  f.d.Key(input::Key::Enter);
  EXPECT_FALSE(f.t->editing());
  EXPECT_TRUE(f.log.empty()) << "an unchanged value reports nothing";
  EXPECT_EQ((*shared)["e"], "v0");

  // Keys of the frame before Enter reach the field first.
  f.t->StartCellEdit("r0", "e");
  f.d.Type("xy");
  // Both keys are queued before a single frame. If Enter were handled ahead of Backspace, the
  // value written would be "xyv0".
  f.d.Keyboard().PressKey(input::Key::Backspace, {});
  f.d.Keyboard().PressKey(input::Key::Enter, {});
  f.d.Frame();
  // The caret starts at 0 after a load: "xy" typed, the Backspace of the Enter's frame applied.
  EXPECT_EQ(f.log, (std::vector<std::string>{"change r0 e xv0"}));
  EXPECT_EQ((*shared)["e"], "xv0") << "written through the caller's map";

  // Enter with the suggestion menu open goes to the menu.
  f.log.clear();
  f.t->StartCellEdit("r1", "e");
  f.d.Type("sug");
  ASSERT_TRUE(f.t->editField->SuggestOpen());
  // The first Enter accepts the suggestion and closes the menu; it takes the second to commit the
  // cell.
  f.d.Key(input::Key::Enter);
  EXPECT_TRUE(f.t->editing()) << "the menu took the Enter";
  EXPECT_EQ(f.t->editField->value(), "suggested");
  f.d.Key(input::Key::Enter);
  EXPECT_FALSE(f.t->editing());
  EXPECT_EQ(f.log, (std::vector<std::string>{"change r1 e suggested"}));

  // The eye reveals without editing and unmasks an open edit.
  const render::Rect sc = f.cell(0, "s");
  const render::Rect eye = f.t->eyeRect(sc);
  f.d.Click(eye.X + 2, eye.Y + 2);
  EXPECT_FALSE(f.t->editing());
  EXPECT_TRUE(f.t->revealedCell("r0", "s"));
  // Hides the value again, so that the edit opened next starts with a password field.
  f.d.Click(eye.X + 2, eye.Y + 2);
  f.click(0, "s");
  ASSERT_TRUE(f.t->editing());
  EXPECT_TRUE(f.t->editField->cfg.Password);
  f.d.Click(eye.X + 2, eye.Y + 2);
  EXPECT_TRUE(f.t->editing());
  EXPECT_FALSE(f.t->editField->cfg.Password) << "the field unmasks with the cell";

  // SetRows cancels without writing; a click below the last row commits.
  f.d.Type("zz");
  // The rows passed in still share their cell maps with the old ones, so had "zz" been written it
  // would show up in the check below.
  f.t->SetRows(f.t->Rows);
  EXPECT_FALSE(f.t->editing());
  EXPECT_EQ(f.t->Rows[0].cell("s"), "pw");
  f.click(1, "e");
  f.d.Type("!");
  const render::Rect host = f.t->host->Frame;
  // A header and three rows of 32 end at 128. This makes sure that the click lands under the last
  // row and not on it.
  ASSERT_GT(host.Y + host.H - 5, 32 + 3 * 32);
  f.d.Click(100, host.Y + host.H - 5);  // below the last row
  EXPECT_FALSE(f.t->editing());
  EXPECT_EQ(f.t->Rows[1].cell("e"), "!suggested");
}

// Whatever acts while a cell is being typed into sees what was typed, and the edit ends with it
// written: a command's shortcut, a button whose press and release come in one frame, a tab's
// close box, a press on an empty part of the window, the window's close.
TEST(TableInput, AnEditInProgressIsWrittenBeforeAnythingActs) {
  widgetStartup();
  enum class act { command, quickButton, button, tabClose, emptyPress, windowClose };
  // `sees` marks the acts that read the table themselves. For the other two, the log must hold
  // nothing but the change.
  const struct {
    const char* name;
    act how;
    bool sees;  // the act itself reads the rows
  } cases[] = {
      {"a command's shortcut", act::command, true},
      {"a button clicked within one frame", act::quickButton, true},
      {"a button", act::button, true},
      {"a tab's close box", act::tabClose, true},
      {"a press on an empty part", act::emptyPress, false},
      {"the window's close", act::windowClose, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TablePtr t = NewTable({col("k", ColumnEditable, 150), col("v", ColumnEditable, 150)}, {});
    t->SetRows({row("r0", cells({{"k", "a"}, {"v", ""}}))});
    std::vector<std::string> log;
    t->OnCellChange = [&](const std::string& r, const std::string& cl, const std::string& v) {
      log.push_back("change " + r + " " + cl + " " + v);
    };
    // Reads the cell at the moment the act runs, so an act that came before the commit would log
    // an empty value instead of "typed".
    auto seen = [&](const std::string& who) {
      log.push_back(who + " sees " + t->Rows[0].cell("v"));
    };
    std::vector<CommandPtr> commands = {
        Item("save", "Save")->Shortcut("Mod+S")->Run([&] { seen("save"); })};
    std::vector<TabModel> tabs(2);
    tabs[0].Title = "One";
    tabs[1].Title = "Two";
    Driver d(
        [&](Ctx& ctx) {
          ctx.Commands()->Register(commands);
          return Column(
              Tabs("tabs", tabs)->Closable(true)->OnTabClose([&](int64_t) { seen("close"); }),
              Row(Button("act", "Act")->OnClick([&] { seen("button"); })), ViewOf(t), Spacer());
        },
        800, 600);
    d.Frame();
    t->StartCellEdit("r0", "v");
    d.Type("typed");
    ASSERT_TRUE(t->editing());
    ASSERT_TRUE(log.empty());
    const auto button = d.State<buttonState>("act");
    // ASSERT rather than EXPECT, since the next line dereferences the element.
    ASSERT_TRUE(button && button->el);
    const render::Rect b = button->el->Frame;
    switch (c.how) {
      case act::command:
        d.Key(input::Key::S, input::kModCtrl);
        break;
      case act::quickButton:
        d.QuickClick(b.X + b.W / 2, b.Y + b.H / 2);
        break;
      case act::button:
        d.Click(b.X + b.W / 2, b.Y + b.H / 2);
        break;
      case act::tabClose: {
        const auto st = d.State<tabsState>("tabs");
        ASSERT_TRUE(st && st->el);
        // Computes the tab positions from the current element and scroll offset; index 1 is the
        // second tab, whose close box is clicked.
        const tabGeom g = tabGeometry(*st->el, tabs, true, st->scrollX, d.Ctx().Text());
        const render::Rect x = g.extents[1].close;
        d.Click(x.X + x.W / 2, x.Y + x.H / 2);
        break;
      }
      case act::emptyPress:
        // Proves that the point is outside the table, so the press can't be taken for one on the
        // empty area below its rows.
        ASSERT_FALSE(t->host->Frame.Contains(400, 600 - 10));
        d.Click(400, 600 - 10);
        break;
      case act::windowClose:
        d.Ctx().Window()->Close();
        d.Frame();
        // The open edit is written without holding up the close.
        EXPECT_EQ(d.ClosesAllowed(), 1);
        break;
    }
    // The change comes first in every case, and comparing the whole log makes the order part of
    // the check.
    std::vector<std::string> want = {"change r0 v typed"};
    if (c.sees) {
      want.push_back(std::string(c.how == act::command    ? "save"
                                 : c.how == act::tabClose ? "close"
                                                          : "button") +
                     " sees typed");
    }
    EXPECT_EQ(log, want);
    EXPECT_FALSE(t->editing()) << "the edit ended";
    if (c.how == act::command || c.how == act::emptyPress) {
      EXPECT_EQ(d.Focused(), t) << "the focus stays";
    }
  }
}

TEST(TableInput, CheckboxToggleActionsAndEnter) {
  widgetStartup();
  TableColumn tog = col("t", ColumnToggle, 60);
  tog.TooltipOn = "On";
  tog.TooltipOff = "Off";
  fixture f({col("f", ColumnText), col("c", ColumnCheckbox, 60), tog, col("a", ColumnActions, 80)});
  f.t->Selectable = true;
  f.t->MultiSelect = true;
  std::vector<TableRow> rows = manyRows(4);
  (*rows[1].Cells)["t"] = "1";
  f.t->SetRows(rows);
  f.d.Frame();
  // Selects r0 and makes it the anchor, which the checkbox click on r2 must then leave alone.
  f.click(0, "f");
  ASSERT_EQ(f.t->anchorRowID, "r0");
  f.log.clear();
  const render::Rect cb = f.cell(2, "c");
  // Two pixels from the corner is enough because the whole cell acts as the checkbox. It adds r2
  // without dropping r0.
  f.d.Click(cb.X + 2, cb.Y + 2);  // far from the box itself
  EXPECT_EQ(f.selected(), (std::vector<std::string>{"r0", "r2"}));
  EXPECT_EQ(f.t->anchorRowID, "r0") << "the checkbox leaves the anchor";

  const render::Rect ts = f.t->toggleSlotRect(f.cell(1, "t"));
  // A toggle stores "1" for on and an empty string for off. r1 starts with "1" and goes to empty,
  // while r0 has no value and goes to "1".
  f.d.Click(ts.X + 2, ts.Y + 2);
  f.d.Click(f.cell(0, "t").X + 1, f.cell(0, "t").Y + 1);  // outside the slot: nothing
  const render::Rect ts0 = f.t->toggleSlotRect(f.cell(0, "t"));
  f.d.Click(ts0.X + 2, ts0.Y + 2);
  EXPECT_EQ(f.log, (std::vector<std::string>{"change r1 t ", "change r0 t 1"}));
  EXPECT_EQ(f.selected(), (std::vector<std::string>{"r0", "r2"})) << "toggle cells never select";

  // The toggle's tooltip after 400 ms of rest.
  f.d.Move(ts0.X + 3, ts0.Y + 3);
  // Exactly the 400 ms of rest are let pass. r0 was just switched on, so the text is the one for
  // the on state.
  f.d.Advance(400ms);
  f.d.Ctx().Invalidate();
  f.d.Frame();
  EXPECT_NE(f.d.FindText("On"), nullptr);

  // Enter activates the first selected row in row order, even a hidden one.
  f.log.clear();
  // Leaves r2, selected by its checkbox earlier, and r3. The filter shows only r3, yet r2 comes
  // first in Rows and is the one activated.
  f.t->Rows[0].Selected = false;
  f.t->Rows[3].Selected = true;
  f.t->SetFilter("row 3");
  f.d.Key(input::Key::Enter);
  EXPECT_EQ(f.log, (std::vector<std::string>{"activate r2"}));
  f.t->SetFilter("");

  // The default action removes the row, then reports it.
  f.log.clear();
  // The slot belongs to the second visible row. Once r1 is removed, r2 moves up into that place,
  // so the same coordinates hit r2 in the next click.
  const render::Rect slot = f.t->actionSlot(f.cell(1, "a"), 0);
  f.d.Click(slot.X + 3, slot.Y + 3);
  EXPECT_EQ(f.log, (std::vector<std::string>{"delete r1"}));
  EXPECT_EQ(f.t->rowIndex("r1"), -1);
  // A handler replaces the built-in removal: the click is logged, and r2 is still at index 1.
  f.t->Actions[0].OnClick = [&](const std::string& r) { f.log.push_back("action " + r); };
  f.d.Click(slot.X + 3, slot.Y + 3);
  EXPECT_EQ(f.log.back(), "action r2");
  EXPECT_EQ(f.t->rowIndex("r2"), 1);
}

// --- Painting.

TEST(TablePaint, CellsOfEveryKind) {
  widgetStartup();
  TableColumn badges = col("b", ColumnBadges, 200);
  fixture f({col("f", ColumnText), col("e", ColumnText, 120), col("s", ColumnSecret, 150), badges,
             col("c", ColumnCheckbox, 40)});
  std::vector<TableRow> rows = manyRows(3);
  (*rows[0].Cells)["s"] = "aé1";
  (*rows[0].Cells)["b"] = " ,get, , post ,";
  (*rows[1].Cells)["b"] = "hidden,items";
  rows[2].Icon = icons::File;
  (*rows[2].Cells)["e"] = "second";
  rows[0].Selected = true;
  f.t->SetRows(rows);
  // Masks a badges cell, a kind that isn't secret by itself, to show that the callback covers
  // other kinds too.
  f.t->Masked = [](const std::string& r, const std::string& c) { return r == "r1" && c == "b"; };
  f.d.Frame();
  // The accented letter takes two bytes in UTF-8, so counting bytes would give four bullets for
  // this three-character value.
  ASSERT_NE(f.d.FindText("•••"), nullptr) << "one bullet per code point";
  // Pieces are split at commas and trimmed, and those left empty are dropped: five pieces give two
  // badges.
  EXPECT_EQ(tableBadges(" ,get, , post ,"), (std::vector<std::string>{"get", "post"}));
  ASSERT_NE(f.d.FindText("get"), nullptr);
  ASSERT_NE(f.d.FindText("post"), nullptr);
  EXPECT_EQ(f.d.FindText("get")->size, th().Typography.Caption.Size);
  EXPECT_EQ(f.d.FindText("hidden"), nullptr) << "a masked badges cell shows no pills";
  // "hidden,items" has 12 characters including the comma, and is drawn as 12 bullets instead of
  // two pills.
  EXPECT_NE(f.d.FindText("••••••••••••"), nullptr);

  // A value or a label wider than its column ends in an ellipsis inside the column.
  (*rows[1].Cells)["e"] = "a value far wider than its column";
  f.t->Columns[1].Label = "A long heading";
  f.t->SetRows(rows);
  f.d.Ctx().Invalidate();
  f.d.Frame();
  EXPECT_EQ(f.d.FindText("a value far wider than its column"), nullptr);
  EXPECT_EQ(f.d.FindText("A long heading"), nullptr);
  for (const uitest::DrawnText& t : f.d.Texts()) {
    // Picks out the shortened value and heading by their beginnings, since the full texts are no
    // longer drawn.
    if (t.text.rfind("a value", 0) != 0 && t.text.rfind("A long", 0) != 0) continue;
    EXPECT_TRUE(t.text.ends_with("\u2026")) << t.text;
    // Counts code points because the ellipsis alone is three bytes. With the fake font's fixed
    // advance this gives the text's right edge.
    EXPECT_LE(t.x + uitest::FakeText::kAdvance * static_cast<float>(base::utf8::RuneCount(t.text)),
              f.cell(1, "e").X + f.cell(1, "e").W)
        << t.text;
  }

  // The row icon shifts only the first text column.
  const float pad = th().Spacing.MNudge;
  // The text starts after the padding, the icon and a small gap; the second column of the same row
  // starts after the padding alone.
  EXPECT_EQ(f.d.FindText("row 2")->x,
            f.cell(2, "f").X + pad + th().Metrics.IconSizeSM + th().Spacing.SNudge);
  EXPECT_EQ(f.d.FindText("second")->x, f.cell(2, "e").X + pad);

  // Returns the colour of the first quad that starts at the row's left edge with the row's top and
  // height. Its width isn't compared. With no such quad, the result is a default colour, which
  // fails the comparisons.
  auto fillOf = [&](int64_t pos) {
    const render::Rect r = f.cell(pos, "f");
    for (const uitest::Shape& s : f.d.Quads()) {
      if (s.bounds.Y == r.Y && s.bounds.H == r.H && s.bounds.X == r.X) return s.colour;
    }
    return render::Color{};
  };
  EXPECT_EQ(fillOf(0), th().Selected);
  f.d.Move(f.cell(0, "f").X + 5, f.cell(0, "f").Y + 5);
  EXPECT_EQ(fillOf(0), th().Selected) << "selected wins over hover";
  // The pointer hasn't moved, so with the selection highlight off the hover colour underneath
  // comes through.
  f.t->HighlightSelected = false;
  f.d.Ctx().Invalidate();
  f.d.Frame();
  EXPECT_EQ(fillOf(0), th().ListHover);

  // The header box is unticked without visible rows.
  f.t->SetFilter("nothing");
  // No row is visible, so this selects nothing. An empty list must not count as "all selected", or
  // the header box would be ticked and paint the accent colour.
  f.t->SelectAll(true);
  f.d.Ctx().Invalidate();
  f.d.Frame();
  EXPECT_FALSE(f.t->allVisibleSelected());
  for (const uitest::Shape& s : f.d.Shapes()) EXPECT_NE(s.colour, th().Accent);
}

TEST(TablePaint, ZeroRowHeightFindsNoRow) {
  widgetStartup();
  // The current theme is shared by all tests in the process, so it is copied here and put back at
  // the end.
  const theme::Theme saved = *theme::Current();
  theme::Current()->Metrics.ControlHeight = 0;  // every row index by division is infinite or NaN
  {
    // The inner block ends the fixture's life before the theme is restored, so the table meets
    // only the zero height.
    fixture f({col("f", ColumnText), col("e", ColumnEditable, 100)});
    f.t->Selectable = true;
    f.t->SetRows(manyRows(5));
    f.d.Frame();
    f.d.Click(50, 50);
    f.d.Click(50, 0);
    // Adds an enormous offset to the zero height. Converting such a quotient to an integer is
    // undefined in C++, so the row lookup has to catch it beforehand.
    f.t->scrollY = 1e30f;
    f.d.Ctx().Invalidate();
    f.d.Frame();
    EXPECT_EQ(f.t->hoverRow, -1);
    EXPECT_TRUE(f.t->SelectedIDs().empty());
    EXPECT_EQ(f.t->firstVisibleRow(), 0);
  }
  *theme::Current() = saved;
}

TEST(TablePaint, ActionsOnHoverShowFor) {
  widgetStartup();
  TablePtr t = NewTable({col("f", ColumnText), col("a", ColumnActions, 40)}, {});
  // r0 is selected and r1 isn't, which separates the two ways actions can appear: by hover and by
  // focus on a selected row.
  t->SetRows({row("r0", cells({}), true), row("r1", cells({}))});
  EXPECT_TRUE(t->actionsShown(1, t->Rows[1])) << "always without ActionsOnHover";
  t->ActionsOnHover = true;
  EXPECT_FALSE(t->actionsShown(0, t->Rows[0])) << "selected, but the table is not focused";
  EXPECT_FALSE(t->actionsShown(1, t->Rows[1]));
  // No driver runs here, so the hover is set by hand.
  t->hoverRow = 1;
  EXPECT_TRUE(t->actionsShown(1, t->Rows[1]));
  t->Focus();
  EXPECT_TRUE(t->actionsShown(0, t->Rows[0]));
  // Position 2 differs from the hovered 1, so hover can't supply the answer and the unselected row
  // has only the focus to rely on.
  EXPECT_FALSE(t->actionsShown(2, t->Rows[1])) << "focus shows only selected rows";
}

}  // namespace
}  // namespace zelk::ui
