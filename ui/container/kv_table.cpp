/*
 * Sets up the editable key-value tables and converts between their rows and domain::KeyValue. The
 * checkbox column is the row selection, which stands for the enabled flag, and the secret flag
 * lives in a cell named "sec". LoadKV fills a table, edits reach the owner through onChange, which
 * carries no data, and the owner reads the result back with DumpKV. Reveal and lock state stays
 * outside the table and is asked for through SecretsUI.
 */
#include "ui/container/kv_table.hpp"

#include <memory>

#include "base/encoding.hpp"
#include "zelk/icons/builtin.hpp"

namespace tavlen::ui::container {

namespace {

using zelk::ui::TableAction;
using zelk::ui::TableColumn;
using zelk::ui::TablePtr;

constexpr float kCheckWidth = 36;

// The delete action removes the row itself so that the change callback follows the removal.
TableAction deleteAction(const std::weak_ptr<zelk::ui::Table>& table, const ChangeFunc& onChange) {
  TableAction del;
  del.Icon = zelk::icons::Trash2;
  del.Tooltip = "Delete";
  del.OnClick = [table, onChange](const std::string& rowID) {
    // Comes before the callback so that an owner calling DumpKV from onChange no longer gets the
    // deleted row.
    if (TablePtr t = table.lock()) t->RemoveRow(rowID);
    if (onChange) onChange();
  };
  return del;
}

void finish(zelk::ui::Table& t, const ChangeFunc& onChange) {
  // A selected row is an enabled one, not a highlighted one.
  t.HighlightSelected = false;
  t.CollapseEmpty = true;
  // Ticking a row's checkbox changes the selection, not a cell, so without this handler enabling
  // or disabling a row would go unreported.
  t.OnSelectionChange = [onChange] {
    if (onChange) onChange();
  };
}

}  // namespace

TableColumn tableColumn(std::string id, std::string label, zelk::ui::TableColumnKind kind,
                        float width, bool locked) {
  TableColumn c;
  c.ID = std::move(id);
  c.Label = std::move(label);
  c.Kind = kind;
  c.Width = width;
  c.Locked = locked;
  return c;
}

TablePtr NewKVTable(const std::string& /*id*/, ChangeFunc onChange) {
  TablePtr t =
      zelk::ui::NewTable({tableColumn("en", "", zelk::ui::ColumnCheckbox, kCheckWidth, false),
                          tableColumn("key", "Key", zelk::ui::ColumnEditable, 0, false),
                          tableColumn("value", "Value", zelk::ui::ColumnEditable, 0, false),
                          tableColumn("act", "", zelk::ui::ColumnActions, 40, true)},
                         {});
  // Set after creation because the delete callback needs a pointer to the finished table.
  t->Actions = {deleteAction(t, onChange)};
  finish(*t, onChange);
  t->OnCellChange = [onChange](const std::string&, const std::string&, const std::string&) {
    if (onChange) onChange();
  };
  return t;
}

// Each callback holds its own copy of secrets, so whatever its functions refer to must live as
// long as the table.
TablePtr NewSecretKVTable(const std::string& /*id*/, ChangeFunc onChange, SecretsUI secrets) {
  TableColumn sec = tableColumn("sec", "", zelk::ui::ColumnToggle, 40, true);
  sec.IconOn = zelk::icons::Lock;
  sec.IconOff = zelk::icons::LockOpen;
  sec.TooltipOn = "Secret: encrypted when saved";
  sec.TooltipOff = "Mark as secret";
  TablePtr t = zelk::ui::NewTable(
      {tableColumn("en", "", zelk::ui::ColumnCheckbox, kCheckWidth, false),
       tableColumn("key", "Key", zelk::ui::ColumnEditable, 0, false),
       tableColumn("value", "Value", zelk::ui::ColumnEditable, 0, false), std::move(sec),
       tableColumn("act", "", zelk::ui::ColumnActions, 76, true)},
      {});
  // The table's callbacks see it through a weak pointer: it owns them.
  const std::weak_ptr<zelk::ui::Table> weak = t;
  TableAction reveal;
  reveal.Icon = zelk::icons::Eye;
  reveal.Tooltip = "Show value";
  // The eye shows for secret rows that are not locked. With the table gone the lock yields null
  // and the answer is false.
  reveal.Visible = [weak, secrets](const std::string& rowID) {
    const TablePtr tt = weak.lock();
    return tt && rowIsSecret(*tt, rowID) && !secrets.isLocked(rowID);
  };
  // Asked by row id at the time of drawing, so the icon follows the owner's reveal state without
  // the table being rebuilt.
  reveal.IconFor = [secrets](const std::string& rowID) {
    return secrets.revealed(rowID) ? zelk::icons::EyeOff : zelk::icons::Eye;
  };
  reveal.TooltipFor = [secrets](const std::string& rowID) {
    return std::string(secrets.revealed(rowID) ? "Hide value" : "Show value");
  };
  reveal.OnClick = [secrets](const std::string& rowID) {
    // Only passes the request on: the owner changes its state, and Masked and the icon pick that
    // up through revealed.
    if (secrets.ToggleReveal) secrets.ToggleReveal(rowID);
  };
  t->Actions = {std::move(reveal), deleteAction(t, onChange)};
  t->Masked = [weak, secrets](const std::string& rowID, const std::string& colID) {
    const TablePtr tt = weak.lock();
    // Limited to the value column; the key of a secret row stays readable.
    return colID == "value" && tt && rowIsSecret(*tt, rowID) && !secrets.revealed(rowID);
  };
  finish(*t, onChange);
  t->OnCellChange = [onChange, secrets](const std::string& rowID, const std::string& colID,
                                        const std::string& value) {
    // Fires when the toggle is switched on, not off, and before onChange, so the owner can react
    // to the new secret before it handles the change.
    if (colID == "sec" && value == "1" && secrets.OnMarkSecret) secrets.OnMarkSecret(rowID);
    if (onChange) onChange();
  };
  return t;
}

bool rowIsSecret(const zelk::ui::Table& table, const std::string& rowID) {
  // A negative index means the id is not in the table; it has to be ruled out before the cast to
  // size_t.
  const int64_t i = table.rowIndex(rowID);
  return i >= 0 && table.Rows[static_cast<size_t>(i)].cell("sec") == "1";
}

void LoadKV(zelk::ui::Table& table, const std::vector<domain::KeyValue>& rows) {
  std::vector<zelk::ui::TableRow> out;
  out.reserve(rows.size());
  for (const domain::KeyValue& kv : rows) {
    zelk::ui::TableRow r;
    // Callbacks find rows by id, so a row without one gets a new id here. DumpKV returns that id,
    // which is how it reaches the stored data.
    r.ID = kv.ID.empty() ? base::NewUUID() : kv.ID;
    // Cells are held by shared pointer, so each row needs its own map; one shared map would make
    // an edit show up in several rows.
    r.Cells = std::make_shared<zelk::ui::TableCells>();
    (*r.Cells)["key"] = kv.Key;
    (*r.Cells)["value"] = kv.Value;
    // Written whether or not the table has a "sec" column, so a secret row loaded into a plain
    // table still comes back as secret from DumpKV.
    if (kv.Secret) (*r.Cells)["sec"] = "1";
    r.Selected = kv.Enable;
    out.push_back(std::move(r));
  }
  table.SetRows(std::move(out));
}

// Rows come out in table order, disabled and empty ones included; leaving out blank rows is up to
// the caller.
std::vector<domain::KeyValue> DumpKV(const zelk::ui::Table& table) {
  std::vector<domain::KeyValue> out;
  out.reserve(table.Rows.size());
  for (const zelk::ui::TableRow& r : table.Rows) {
    domain::KeyValue kv;
    kv.ID = r.ID;
    kv.Key = r.cell("key");
    kv.Value = r.cell("value");
    kv.Enable = r.Selected;
    // Stored flags may carry more than the toggle writes; a leading "1" is what marks a secret.
    kv.Secret = r.cell("sec").starts_with('1');
    out.push_back(std::move(kv));
  }
  return out;
}

void AddKVRow(zelk::ui::Table& table, const ChangeFunc& onChange) {
  auto cells = std::make_shared<zelk::ui::TableCells>();
  (*cells)["key"] = "";
  (*cells)["value"] = "";
  // Kept in a variable because the row and the cell edit must name the same id.
  const std::string id = base::NewUUID();
  // The true makes the new row selected, which DumpKV reads as enabled. No "sec" cell is set, so
  // the row starts as not secret.
  table.AddRow(id, std::move(cells), true, zelk::icons::Icon());
  // The user types the key next.
  table.StartCellEdit(id, "key");
  // Runs last, when the row is already in the table, so a DumpKV from the callback includes it
  // with an empty key and value.
  if (onChange) onChange();
}

}  // namespace tavlen::ui::container
