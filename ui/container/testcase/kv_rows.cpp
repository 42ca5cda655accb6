/*
 * Turns domain key/value entries into an editable table and back. The table is built empty, filled
 * by a load and read back by a dump; a row's ID carries the entry's ID and its selection carries
 * the enabled flag. The secret mark travels in a cell that no column shows, so that a dump can
 * restore it.
 */
#include "ui/container/testcase/kv_rows.hpp"

#include <memory>

#include "base/encoding.hpp"
#include "zelk/icons/icon.hpp"

namespace tavlen::testcase {

zelk::ui::TablePtr kvTable(std::function<void()> onChange) {
  using namespace zelk::ui;
  auto column = [](std::string id, std::string label, TableColumnKind kind, float width) {
    TableColumn c;
    c.ID = std::move(id);
    c.Label = std::move(label);
    c.Kind = kind;
    c.Width = width;
    c.Locked = kind == ColumnActions;
    return c;
  };
  TableColumn en = column("en", "", ColumnCheckbox, 36);
  TableColumn key = column("key", "Key", ColumnEditable, 0);
  TableColumn value = column("value", "Value", ColumnEditable, 0);
  TableColumn act = column("act", "", ColumnActions, 40);
  auto t = NewTable({en, key, value, act}, {});
  t->OnDelete = [onChange](const std::string&) {
    if (onChange) onChange();
  };
  t->OnCellChange = [onChange](const std::string&, const std::string&, const std::string&) {
    if (onChange) onChange();
  };
  // Selection stands for the enabled flag, so ticking a row has to report a change just as an edit
  // does.
  t->OnSelectionChange = [onChange] {
    if (onChange) onChange();
  };
  t->Selectable = true;
  t->MultiSelect = true;
  t->HighlightSelected = false;
  return t;
}

void kvLoad(const zelk::ui::TablePtr& t, const std::vector<domain::KeyValue>& rows) {
  std::vector<zelk::ui::TableRow> out;
  for (const auto& kv : rows) {
    auto cells = std::make_shared<zelk::ui::TableCells>();
    (*cells)["key"] = kv.Key;
    (*cells)["value"] = kv.Value;
    if (kv.Secret) (*cells)["sec"] = "1";
    // An entry with an empty ID gets a new one here, and a later dump returns that new ID.
    out.push_back({.ID = kv.ID.empty() ? base::NewUUID() : kv.ID, .Cells = cells,
                   .Selected = kv.Enable});
  }
  t->SetRows(std::move(out));
}

std::vector<domain::KeyValue> kvDump(const zelk::ui::TablePtr& t) {
  std::vector<domain::KeyValue> out;
  for (const auto& row : t->Rows) {
    out.push_back({.ID = row.ID, .Key = row.cell("key"), .Value = row.cell("value"),
                   .Enable = row.Selected, .Secret = row.cell("sec").starts_with("1")});
  }
  return out;
}

void kvAdd(const zelk::ui::TablePtr& t, const std::function<void()>& then) {
  auto cells = std::make_shared<zelk::ui::TableCells>();
  (*cells)["key"] = "";
  (*cells)["value"] = "";
  // The row gets its own ID at once, so it can be dumped before anything is typed.
  t->AddRow(base::NewUUID(), cells, true, {});
  if (then) then();
}

}  // namespace tavlen::testcase
