/*
 * Keeps the table's data side: finding rows and columns by ID, deciding which cells are masked,
 * and maintaining `visible`, the indices into Rows that pass the filter, in display order.
 * Operations that change rows, cells, filter or sort call rebuildVisible(), which filters, sorts
 * and recomputes the content height. Code that changes Rows directly must trigger a rebuild before
 * relying on `visible`. Masking feeds the filter and the sort alike, so a hidden value influences
 * neither at the time of the rebuild.
 */
#include <algorithm>

#include "base/unicode.hpp"
#include "zelk/icons/builtin.hpp"
#include "zelk/theme/theme.hpp"
#include "zelk/ui/table/table.hpp"

namespace zelk::ui {

bool textKind(TableColumnKind k) {
  return k == ColumnText || k == ColumnEditable || k == ColumnSecret || k == ColumnBadges;
}

// A missing map or column yields a reference to one shared empty string, so callers can't tell an
// absent cell from an empty one.
const std::string& TableRow::cell(const std::string& colID) const {
  static const std::string empty;
  if (!Cells) return empty;
  auto it = Cells->find(colID);
  return it == Cells->end() ? empty : it->second;
}

// Creates the map on the first write. Cells is a shared pointer, so a write shows in every row or
// caller holding the same map.
TableCells& TableRow::cells() {
  if (!Cells) Cells = std::make_shared<TableCells>();
  return *Cells;
}

std::string cellKey(const std::string& rowID, const std::string& colID) {
  std::string k = rowID;
  // The NUL keeps the two parts apart: without it, row "r1" with column "2c" and row "r" with
  // column "12c" would both give "r12c".
  k.push_back('\0');
  k += colID;
  return k;
}

TablePtr NewTable(std::vector<TableColumn> columns, std::vector<TableAction> actions) {
  auto t = std::make_shared<Table>();
  t->Columns = std::move(columns);
  if (actions.empty()) {
    TableAction del;
    del.Icon = icons::Trash2;
    del.Tooltip = "Delete";
    actions.push_back(std::move(del));
  }
  t->Actions = std::move(actions);
  t->colWidths.clear();
  // colWidths runs parallel to Columns and holds the current widths; 0 marks a flexible column.
  for (const TableColumn& c : t->Columns) t->colWidths.push_back(c.Width);
  t->rebuildVisible();
  return t;
}

// --- Lookups.

int64_t Table::rowIndex(const std::string& id) const {
  // The first match wins, so of two rows sharing an ID the later one can't be reached by it.
  for (size_t i = 0; i < Rows.size(); i++) {
    if (Rows[i].ID == id) return static_cast<int64_t>(i);
  }
  return -1;
}

int64_t Table::columnIndex(const std::string& id) const {
  for (size_t j = 0; j < Columns.size(); j++) {
    if (Columns[j].ID == id) return static_cast<int64_t>(j);
  }
  return -1;
}

// Gives the position on display, not the index in Rows; -1 also covers a row that the filter
// hides.
int64_t Table::visiblePos(const std::string& id) const {
  for (size_t p = 0; p < visible.size(); p++) {
    if (Rows[visible[p]].ID == id) return static_cast<int64_t>(p);
  }
  return -1;
}

// --- Masking.

bool Table::secretCell(const TableRow& row, const TableColumn& col) const {
  return col.Kind == ColumnSecret && (!col.SecretWhen || col.SecretWhen(row));
}

bool Table::revealedCell(const std::string& rowID, const std::string& colID) const {
  return revealed && revealed->count(cellKey(rowID, colID)) > 0;
}

bool Table::maskedCell(const TableRow& row, const TableColumn& col) const {
  // The Masked callback outranks a reveal: a cell it names stays hidden even when the user has
  // revealed it.
  if (Masked && Masked(row.ID, col.ID)) return true;
  return secretCell(row, col) && !revealedCell(row.ID, col.ID);
}

bool Table::cellMasked(const std::string& rowID, const std::string& colID) const {
  // Runs before the lookups, so the callback may answer for IDs the table doesn't hold; otherwise
  // an unknown row or column is unmasked.
  if (Masked && Masked(rowID, colID)) return true;
  const int64_t j = columnIndex(colID);
  if (j < 0 || Columns[static_cast<size_t>(j)].Kind != ColumnSecret) return false;
  const int64_t r = rowIndex(rowID);
  if (r < 0) return false;
  return maskedCell(Rows[static_cast<size_t>(r)], Columns[static_cast<size_t>(j)]);
}

void Table::ToggleReveal(const std::string& rowID, const std::string& colID) {
  if (!revealed) revealed = std::make_unique<std::set<std::string>>();
  const std::string key = cellKey(rowID, colID);
  // erase() returns 0 when the key was absent, which makes this a toggle. The visible rows aren't
  // rebuilt here, so filter and sort pick up the new state at the next rebuild.
  if (revealed->erase(key) == 0) revealed->insert(key);
  if (editingRowID == rowID && editingColID == colID) {
    // Asks cellMasked() rather than the revealed set, because Masked can still hide the cell.
    editField->cfg.Password = cellMasked(rowID, colID);
  }
  repaint();
}

// --- Visible rows.

bool Table::rowMatches(const TableRow& row, const std::string& foldedFilter) const {
  if (foldedFilter.empty()) return true;
  for (const TableColumn& col : Columns) {
    // Skipping masked cells keeps a filter from confirming guesses about a hidden value.
    if (!textKind(col.Kind) || maskedCell(row, col)) continue;
    const std::string& text = row.cell(col.ID);
    if (text.empty()) continue;
    if (base::unicode::FoldString(text).find(foldedFilter) != std::string::npos) return true;
  }
  return false;
}

void Table::sortVisible() {
  if (sortColID.empty() || visible.size() < 2) return;
  const int64_t j = columnIndex(sortColID);
  if (j < 0) return;
  const TableColumn& col = Columns[static_cast<size_t>(j)];
  // Keys are made once; a masked cell sorts as an empty key, so the order never tells anything
  // about a hidden value and masked rows keep their order among themselves.
  std::vector<std::pair<std::string, size_t>> keyed;
  keyed.reserve(visible.size());
  for (size_t r : visible) {
    const TableRow& row = Rows[r];
    std::string key;
    if (!maskedCell(row, col)) {
      key = col.SortKey ? col.SortKey(row) : base::unicode::FoldString(row.cell(col.ID));
    }
    keyed.emplace_back(std::move(key), r);
  }
  std::stable_sort(keyed.begin(), keyed.end(), [asc = sortAsc](const auto& a, const auto& b) {
    // Descending swaps the operands instead of negating the result, so equal keys still compare as
    // equal and stay in Rows order both ways.
    return asc ? a.first < b.first : b.first < a.first;
  });
  for (size_t i = 0; i < keyed.size(); i++) visible[i] = keyed[i].second;
}

void Table::rebuildVisible() {
  visible.clear();
  const std::string lower = base::unicode::FoldString(Filter);
  for (size_t i = 0; i < Rows.size(); i++) {
    if (rowMatches(Rows[i], lower)) visible.push_back(i);
  }
  sortVisible();
  contentH = static_cast<float>(visible.size()) * rowH;
  if (host) applyHostSize();
}

// --- Operations.

void Table::SetRows(std::vector<TableRow> rows) {
  // The edit goes before the rows it refers to are replaced; its text is dropped.
  cancelEdit();
  Rows = std::move(rows);
  rebuildVisible();
  clampScroll();
}

int64_t Table::AddRow(std::string id, TableCellsPtr cells, bool selected, icons::Icon icon) {
  TableRow row;
  row.ID = std::move(id);
  row.Cells = cells ? std::move(cells) : std::make_shared<TableCells>();
  row.Selected = selected;
  row.Icon = std::move(icon);
  Rows.push_back(std::move(row));
  rebuildVisible();
  return static_cast<int64_t>(Rows.size()) - 1;
}

bool Table::RemoveRow(const std::string& id) {
  const int64_t i = rowIndex(id);
  if (i < 0) return false;
  if (editing() && editingRowID == id) cancelEdit();
  Rows.erase(Rows.begin() + i);
  rebuildVisible();
  clampScroll();
  return true;
}

bool Table::SetCell(const std::string& rowID, const std::string& colID, std::string value) {
  const int64_t i = rowIndex(rowID);
  if (i < 0) return false;
  Rows[static_cast<size_t>(i)].cells()[colID] = std::move(value);
  rebuildVisible();
  return true;
}

void Table::SetFilter(std::string text) {
  Filter = std::move(text);
  rebuildVisible();
  clampScroll();
}

bool Table::sortable(size_t j) const { return Columns[j].Sortable && !Columns[j].Locked; }

void Table::SortBy(const std::string& colID) {
  const int64_t j = columnIndex(colID);
  if (j < 0 || !sortable(static_cast<size_t>(j))) return;
  // Commits first, so a value being typed takes part in the new order.
  commitEdit();
  if (sortColID == colID) {
    sortAsc = !sortAsc;
  } else {
    sortColID = colID;
    sortAsc = true;
  }
  rebuildVisible();
  if (OnSortChange) OnSortChange(colID, sortAsc);
}

void Table::SetColumnWidth(const std::string& colID, float width) {
  const int64_t j = columnIndex(colID);
  if (j < 0 || Columns[static_cast<size_t>(j)].Locked) return;
  // A negative width would count as flexible in one step and get no share in another: refuse it.
  if (!(width >= 0)) return;
  // 0 passes through as flexible, while a width such as 20 is raised to the minimum. NaN has
  // already failed the test above.
  if (width > 0 && width < kTableMinColumn) width = kTableMinColumn;
  colWidths[static_cast<size_t>(j)] = width;
}

float Table::ColumnWidth(const std::string& colID) const {
  const int64_t j = columnIndex(colID);
  if (j < 0) return 0;
  // This is the laid-out width, which for a flexible column differs from the 0 stored in
  // colWidths.
  return currentColumns().widths[static_cast<size_t>(j)];
}

void Table::SelectAll(bool on) {
  // Rows hidden by the filter keep their flag, and SelectedIDs() still reports them.
  for (size_t r : visible) Rows[r].Selected = on;
  if (OnSelectionChange) OnSelectionChange();
}

std::vector<std::string> Table::SelectedIDs() const {
  std::vector<std::string> ids;
  for (const TableRow& r : Rows) {
    if (r.Selected) ids.push_back(r.ID);
  }
  return ids;
}

void Table::SetScrollbars(ScrollbarMode mode) { vbar.SetMode(mode); }

}  // namespace zelk::ui
