/*
 * Turns mouse, key and text input into changes of the table: hover, selection, sorting, column
 * widths, cell toggles, row actions and inline edits. onMouse finds the header cell or row cell
 * under the pointer and acts on releases that releaseHere confirms, while Update moves the
 * scrollbar, a running column drag and the edit field. A single edit field serves the whole table,
 * and the editing IDs tell which cell it stands for. startEdit overwrites that state without
 * saving it, so its callers run commitEdit first. Application callbacks may change the rows in the
 * middle of a call, so IDs are copied beforehand and positions looked up again or dropped.
 */
#include <algorithm>
#include <chrono>
#include <cmath>

#include "zelk/input/keyboard.hpp"
#include "zelk/input/mouse.hpp"
#include "zelk/theme/theme.hpp"
#include "zelk/ui/core/ctx.hpp"
#include "zelk/ui/core/focus.hpp"
#include "zelk/ui/table/table.hpp"

namespace zelk::ui {
namespace {

constexpr auto kDoubleClick = std::chrono::milliseconds(400);

// Enter with a modifier does not count and goes to the edit field like other keys.
bool plainEnter(const input::KeyEvent& k) { return k.Key == input::Key::Enter && k.Mods.Bits == 0; }

}  // namespace

// --- Focus.

void Table::Focus() {
  focused = true;
  if (editing()) editField->Focus();
}

// Losing focus keeps what was typed. The field is blurred again afterwards because commitEdit
// returns early when no cell is being edited.
void Table::Blur() {
  focused = false;
  commitEdit();
  editField->Blur();
}

bool Table::Focused() { return focused || editField->Focused(); }

// --- Per frame.

void Table::Update(input::Mouse* m) {
  // Without a mouse only the scroll state is brought up to date; drags and the edit field wait for
  // a frame that has one.
  if (m == nullptr) {
    syncScrollbarLayout();
    clampScroll();
    return;
  }
  if (resizeDragging) {
    m->SetCursor(input::Cursor::HResize);
    if (m->Down) {
      // The start width plus the distance moved, held at the minimum: a column 120 wide grabbed at
      // X 300 and dragged to 200 would be 20, so it becomes 48.
      colWidths[static_cast<size_t>(resizeCol)] =
          std::max(kTableMinColumn, m->X - resizeStartX + resizeStartW);
    } else {
      // The drag ends here and not in onMouse, which returns early while a drag is on.
      resizeDragging = false;
      hoverResizeCol = -1;
    }
  }
  // Order matters: the bar is laid out, then moves the scroll offset, which is clamped before the
  // edit field is placed from it.
  syncScrollbarLayout();
  vbar.Update(m, bodyViewport());
  clampScroll();
  if (editing()) {
    positionEditField(currentColumns());
    editField->Update(m);
  }
}

// The press claims the pointer under the part's ID, and the release is checked against that claim.
// It therefore has to be called on the press frame too, not just on release. Without a context
// every release counts.
bool Table::releaseHere(const input::Mouse& m, const std::string& part, const render::Rect* area) {
  if (ctx_ == nullptr) return m.Released;
  const std::string id = captureID_ + "/" + part;
  if (m.Pressed) ctx_->CapturePointer(id);
  if (!m.Released) return false;
  return area != nullptr ? ctx_->ReleaseMineWithin(id, *area) : ctx_->ReleaseMine(id);
}

bool Table::overScrollbar(const input::Mouse& m) const {
  return overflows() && vbar.hit(m.X, m.Y);
}

// --- Mouse.

void Table::onMouse(layout::Element& e, input::Mouse& m) {
  syncMetrics();
  // A change of the hovered row, eye, action or toggle slot asks for a frame: the slots' hover
  // fills and their tooltip delay start from the next layout.
  struct repaintOnChange {
    Table* t;
    int64_t row, eye, action, toggle;
    // Runs on every return from onMouse and compares the final hover with the values saved before
    // the reset below, so a pointer resting on the same slot asks for no frame.
    ~repaintOnChange() {
      if (t->hoverRow != row || t->hoverEye != eye || t->hoverAction != action ||
          t->hoverToggleCol != toggle) {
        t->repaint();
      }
    }
  } guard{this, hoverRow, hoverEye, hoverAction, hoverToggleCol};
  hoverEye = -1;
  hoverRow = -1;
  hoverAction = -1;
  hoverToggleCol = -1;
  headerCheckHover = false;
  if (!resizeDragging) hoverResizeCol = -1;
  if (resizeDragging) {
    m.SetCursor(input::Cursor::HResize);
    if (m.Down) {
      colWidths[static_cast<size_t>(resizeCol)] =
          std::max(kTableMinColumn, m.X - resizeStartX + resizeStartW);
      m.Consumed = true;
    }
    return;
  }
  const render::Rect f = e.Frame;
  const bool inside = f.Contains(m.X, m.Y);
  if (inside && (m.ScrollX != 0 || m.ScrollY != 0)) {
    // The wheel is applied before the row lookup, so the hovered row is the one under the pointer
    // after scrolling.
    vbar.ApplyWheel(&m, f.X, f.Y, f.W, f.H);
    clampScroll();
  }
  if (!inside || overScrollbar(m)) return;
  const columns c = currentColumns();
  if (m.Y < f.Y + headerH) {
    handleHeaderMouse(e, m, c);
    return;
  }
  // The row by division; a zero row height or a non-finite offset gives no row at all.
  const double q = (static_cast<double>(m.Y) - f.Y - headerH + scrollY) / rowH;
  if (!std::isfinite(q)) return;
  // With a header 30 high at Y 100, rows of 28 and a scroll of 56, a pointer at Y 145 gives 71 /
  // 28 = 2.53, so row 2. Negative values are set to -1 because the cast would turn -0.5 into row
  // 0, and the cap keeps a huge quotient within int64_t.
  const int64_t L = q < 0 ? -1 : static_cast<int64_t>(std::min(q, 1e15));
  if (L < 0 || L >= static_cast<int64_t>(visible.size())) {
    // A click in the empty space below the rows ends an edit and keeps its text.
    if (releaseHere(m, "below")) commitEdit();
    return;
  }
  hoverRow = L;
  const size_t rowIdx = visible[static_cast<size_t>(L)];
  // A copy, since callbacks run below can remove the row or replace the whole vector.
  const std::string rowID = Rows[rowIdx].ID;
  bool handled = false;
  for (size_t j = 0; j < Columns.size(); j++) {
    const render::Rect cell = cellRect(c, L, j);
    if (!cell.Contains(m.X, m.Y)) continue;
    const TableColumn col = Columns[j];
    // Cells listed in cellViews are skipped here; a click on one can still count as a row click,
    // as handled stays false.
    if (cellViews.count(cellKey(rowID, col.ID)) > 0) continue;
    if (secretCell(Rows[rowIdx], col) && eyeRect(cell).Contains(m.X, m.Y)) {
      hoverEye = static_cast<int64_t>(j);
      // The edit field lies over the eye of the cell it edits and takes the press; a press on
      // the eye's spot still counts as the eye's.
      const render::Rect eye = eyeRect(cell);
      if (releaseHere(m, "eye/" + rowID + "/" + col.ID, &eye)) {
        ToggleReveal(rowID, col.ID);
        m.Consumed = true;
      }
      if (m.Pressed) m.Consumed = true;
      handled = true;
      continue;
    }
    // With editing off these cells fall through to the switch's default, and a click on them
    // selects the row.
    const bool editable = Editable && (col.Kind == ColumnEditable || col.Kind == ColumnSecret);
    if (editable) {
      // A right press opens the edit with the whole value selected, so the menu acts on all of it.
      if (m.RightPressed) {
        commitEdit();
        startEdit(rowID, col.ID);
        editField->SelectAll();
        if (editField->openContextMenu(m.X, m.Y)) m.Consumed = true;
      }
      const bool thisCell = editingRowID == rowID && editingColID == col.ID;
      // releaseHere stands first so that the press is claimed even on the cell being edited; that
      // cell's clicks are left to the field.
      if (releaseHere(m, "cell/" + rowID + "/" + col.ID) && !thisCell) {
        commitEdit();
        startEdit(rowID, col.ID);
        // The commit's callback may have removed the row, in which case no edit started. The field
        // must be in place before the pointer's X is turned into a caret offset.
        if (editing()) {
          positionEditField(c);
          editField->moveTo(editField->offsetAtX(m.X), false);
        }
        m.Consumed = true;
      }
      if (m.Pressed) m.Consumed = true;
      handled = true;
      continue;
    }
    switch (col.Kind) {
      case ColumnCheckbox:
        if (releaseHere(m, "check/" + rowID)) {
          // Flips this row alone, whatever MultiSelect says, and leaves the anchor for
          // Shift-clicks where it was.
          Rows[rowIdx].Selected = !Rows[rowIdx].Selected;
          if (OnSelectionChange) OnSelectionChange();
          m.Consumed = true;
        }
        if (m.Pressed) m.Consumed = true;
        handled = true;
        break;
      case ColumnActions:
        for (size_t k = 0; k < Actions.size(); k++) {
          if (!Actions[k].visible(rowID)) continue;
          const render::Rect s = actionSlot(cell, k);
          if (!s.Contains(m.X, m.Y)) continue;
          hoverAction = static_cast<int64_t>(k);
          tipAnchor = s;
          if (releaseHere(m, "action/" + rowID + "/" + std::to_string(k))) {
            // A copy, so a callback that changes Actions does not destroy the function while it
            // runs.
            const TableAction action = Actions[k];
            fireAction(rowID, action);
            m.Consumed = true;
          }
          if (m.Pressed) m.Consumed = true;
          handled = true;
          break;
        }
        break;
      case ColumnToggle: {
        const render::Rect s = toggleSlotRect(cell);
        if (s.Contains(m.X, m.Y)) {
          hoverToggleCol = static_cast<int64_t>(j);
          tipAnchor = s;
          if (releaseHere(m, "toggle/" + rowID + "/" + col.ID)) {
            toggleCell(rowIdx, col.ID);
            m.Consumed = true;
          }
          if (m.Pressed) m.Consumed = true;
        }
        // The whole toggle cell counts as handled, so a near miss beside the slot does not select
        // the row. In an actions column such a miss does reach the row click.
        handled = true;
        break;
      }
      default:
        break;
    }
    // An action may have removed rows: nothing below may read the old positions.
    if (rowIdx >= Rows.size() || Rows[rowIdx].ID != rowID) return;
  }
  if (handled || !Selectable) return;
  if (m.Pressed) m.Consumed = true;
  if (!releaseHere(m, "row/" + rowID)) return;
  applyRowClick(rowID, L, m.Mods);
  if (OnRowClick) OnRowClick(rowID);
  const TimePoint now = ctx_ != nullptr ? ctx_->Now() : frameNow();
  if (lastClickRow == rowID && now - lastClickAt <= kDoubleClick) {
    // Cleared so that a third click starts a new pair: releases at 0, 300 and 500 ms activate
    // once, at 300.
    lastClickRow.clear();
    if (OnRowActivate) OnRowActivate(rowID);
  } else {
    lastClickRow = rowID;
    lastClickAt = now;
  }
  m.Consumed = true;
}

void Table::handleHeaderMouse(layout::Element& e, input::Mouse& m, const columns& c) {
  headerCheckHover = false;
  hoverResizeCol = -1;
  const render::Rect& f = e.Frame;
  for (size_t j = 0; j < Columns.size(); j++) {
    if (!colResizable(j)) continue;
    const float x = f.X + c.offsets[j];
    // Resize handles are tried before the cells because they straddle the border: a column from
    // 100 to 180 is grabbed from 177 to 183, partly over its neighbour.
    const render::Rect handle{x + c.widths[j] - 3, f.Y, 6, rowH};
    if (!handle.Contains(m.X, m.Y)) continue;
    hoverResizeCol = static_cast<int64_t>(j);
    m.SetCursor(input::Cursor::HResize);
    if (m.Pressed) {
      resizeDragging = true;
      resizeCol = static_cast<int64_t>(j);
      resizeStartX = m.X;
      // A stored width of 0 means none was set, so the drag starts from the width on screen and
      // the column does not jump.
      resizeStartW = colWidths[j] > 0 ? colWidths[j] : c.widths[j];
      colWidths[j] = resizeStartW;
      m.Consumed = true;
      // Claimed under the bare ID, not a part's, so letting go over a header cell does not sort by
      // it.
      if (ctx_ != nullptr) ctx_->CapturePointer(captureID_);
    }
    repaint();
    return;
  }
  for (size_t j = 0; j < Columns.size(); j++) {
    const render::Rect cell{f.X + c.offsets[j], f.Y, c.widths[j], rowH};
    if (!cell.Contains(m.X, m.Y)) continue;
    if (Columns[j].Kind == ColumnCheckbox) {
      headerCheckHover = true;
      if (releaseHere(m, "header-check")) {
        SelectAll(!allVisibleSelected());
        m.Consumed = true;
      }
      if (m.Pressed) m.Consumed = true;
    } else if (sortable(j)) {
      if (releaseHere(m, "header/" + Columns[j].ID)) {
        SortBy(Columns[j].ID);
        m.Consumed = true;
      }
      if (m.Pressed) m.Consumed = true;
    }
  }
}

// Shift selects the range from the anchor and leaves the anchor in place: with it at position 2, a
// Shift-click on 5 selects 2 to 5, and a second one on 1 selects 1 to 2. The other two cases move
// the anchor to the clicked row.
void Table::applyRowClick(const std::string& rowID, int64_t pos, input::Mod mods) {
  const bool shift = (mods.Bits & 1) != 0;
  if (MultiSelect && shift && !anchorRowID.empty()) {
    int64_t a = visiblePos(anchorRowID);
    // An anchor no longer visible, for example filtered out, shrinks the range to the clicked row.
    if (a < 0) a = pos;
    for (TableRow& r : Rows) r.Selected = false;
    for (int64_t p = std::min(a, pos); p <= std::max(a, pos); p++) {
      Rows[visible[static_cast<size_t>(p)]].Selected = true;
    }
  } else if (MultiSelect && mods.Primary()) {
    const int64_t i = rowIndex(rowID);
    if (i >= 0) Rows[static_cast<size_t>(i)].Selected = !Rows[static_cast<size_t>(i)].Selected;
    anchorRowID = rowID;
  } else {
    for (TableRow& r : Rows) r.Selected = r.ID == rowID;
    anchorRowID = rowID;
  }
  if (OnSelectionChange) OnSelectionChange();
}

void Table::toggleCell(size_t row, const std::string& colID) {
  TableRow& r = Rows[row];
  std::string& v = r.cells()[colID];
  // Any text other than "1" counts as off and turns into "1".
  v = v == "1" ? "" : "1";
  const std::string value = v;
  if (OnCellChange) OnCellChange(r.ID, colID, value);
}

void Table::fireAction(const std::string& rowID, const TableAction& action) {
  if (action.OnClick) {
    action.OnClick(rowID);
    return;
  }
  // Without an OnClick the row is removed, and OnDelete hears of it only if a row was really
  // there.
  if (RemoveRow(rowID) && OnDelete) OnDelete(rowID);
}

// --- Inline editing.

void Table::StartCellEdit(const std::string& rowID, const std::string& colID) {
  // Must come first: startEdit reloads the shared field, and the previous cell's typing would be
  // lost.
  commitEdit();
  startEdit(rowID, colID);
  if (!editing()) return;
  scrollToRow(visiblePos(rowID));
  // The keys typed next go to the cell, also when a button of the page started the edit.
  if (auto self = weak_from_this().lock(); self && ctx_ != nullptr && ctx_->Focus() != nullptr) {
    // Skipped when no shared_ptr owns the table, as lock() then gives null.
    ctx_->Focus()->Focus(std::move(self));
  }
}

void Table::startEdit(const std::string& rowID, const std::string& colID) {
  if (!Editable) return;
  const int64_t i = rowIndex(rowID);
  if (i < 0) return;
  const std::string value = Rows[static_cast<size_t>(i)].cell(colID);
  editingRowID = rowID;
  editingColID = colID;
  editOriginal = value;
  editField->cfg.Password = cellMasked(rowID, colID);
  const int64_t j = columnIndex(colID);
  editField->cfg.CopyMasked = j >= 0 && Columns[static_cast<size_t>(j)].Kind == ColumnSecret;
  // The field still has the hooks of the cell edited before, so they are cleared and then set for
  // this one.
  editField->Highlight = nullptr;
  editField->Suggest = nullptr;
  editField->HoverInfo = nullptr;
  if (CellHighlight) {
    // The callback and both IDs are captured by value, so the hook keeps naming this cell whatever
    // happens to the table's fields.
    editField->Highlight = [f = CellHighlight, rowID, colID](const std::string& text) {
      return f(rowID, colID, text);
    };
  }
  if (CellSuggest) {
    editField->Suggest = [f = CellSuggest, rowID, colID](const std::string& text, int64_t caret) {
      return f(rowID, colID, text, caret);
    };
  }
  if (CellHoverInfo) {
    editField->HoverInfo = [f = CellHoverInfo, rowID, colID](const std::string& text,
                                                             int64_t pos) {
      return f(rowID, colID, text, pos);
    };
  }
  editField->load(value);
  editField->Focus();
  repaint();
}

void Table::commitEdit() {
  if (!editing()) return;
  const int64_t i = rowIndex(editingRowID);
  if (i < 0) {
    // The row is gone, so there is nowhere to write and the text is dropped.
    cancelEdit();
    return;
  }
  const std::string value = editField->value();
  Rows[static_cast<size_t>(i)].cells()[editingColID] = value;
  const std::string rowID = editingRowID;
  const std::string colID = editingColID;
  const std::string original = editOriginal;
  // The edit is closed before the callback runs, so a callback that commits, refreshes the rows or
  // starts another edit finds none open. The copies above are needed because this call clears the
  // originals.
  cancelEdit();
  if (value != original && OnCellChange) OnCellChange(rowID, colID, value);
}

void Table::cancelEdit() {
  const bool was = editing();
  editingRowID.clear();
  editingColID.clear();
  editOriginal.clear();
  editField->Blur();
  hideEditField();
  if (was) repaint();
}

// --- Keys.

void Table::editNextCell(bool back) {
  // Read before the commit, which clears both IDs.
  const int64_t pos = visiblePos(editingRowID);
  const int64_t col = columnIndex(editingColID);
  commitEdit();
  if (pos < 0 || col < 0) return;
  auto editable = [this](size_t j) {
    return Columns[j].Kind == ColumnEditable || Columns[j].Kind == ColumnSecret;
  };
  // The cells in reading order: along the row, then on to the next visible row.
  const int64_t cols = static_cast<int64_t>(Columns.size());
  const int64_t step = back ? -1 : 1;
  // Cells are numbered row by row: with 4 columns, row 1 column 3 is 7, so forward goes to 8,
  // which is row 2 column 0, and back to 6, row 1 column 2. The bound reads the visible rows after
  // the commit, whose callback may have changed them.
  for (int64_t i = pos * cols + col + step; i >= 0 && i < static_cast<int64_t>(visible.size()) * cols;
       i += step) {
    const size_t j = static_cast<size_t>(i % cols);
    if (!editable(j)) continue;
    const TableRow& row = Rows[visible[static_cast<size_t>(i / cols)]];
    startEdit(row.ID, Columns[j].ID);
    scrollToRow(i / cols);
    return;
  }
}

void Table::HandleKeys(const std::vector<input::KeyEvent>& keys) {
  if (editing() && !editField->SuggestOpen()) {
    // Tab moves the edit to the next cell (Shift+Tab the previous) and keeps what was typed.
    auto tab = std::find_if(keys.begin(), keys.end(), [](const input::KeyEvent& k) {
      return k.Key == input::Key::Tab && !k.Mods.Has(input::kModCtrl);
    });
    if (tab != keys.end()) {
      // Splits the frame's keys at the first Tab: those before it go to the current cell, those
      // after it to the next. Each part is shorter than the list, so the recursion ends.
      if (tab != keys.begin()) HandleKeys(std::vector<input::KeyEvent>(keys.begin(), tab));
      // An Enter before the Tab may already have committed the edit, and then the Tab moves
      // nothing.
      if (editing()) editNextCell(tab->Mods.Has(input::kModShift));
      if (tab + 1 != keys.end()) HandleKeys(std::vector<input::KeyEvent>(tab + 1, keys.end()));
      return;
    }
  }
  if (editing()) {
    auto enter = std::find_if(keys.begin(), keys.end(), plainEnter);
    // While suggestions are open the Enter belongs to the field, not to the commit.
    if (enter == keys.end() || editField->SuggestOpen()) {
      editField->HandleKeys(keys);
      return;
    }
    // Keys typed before the Enter (a Backspace in the same frame) reach the field first, so the
    // commit writes what the user saw.
    std::vector<input::KeyEvent> before(keys.begin(), enter);
    if (!before.empty()) editField->HandleKeys(before);
    // The keys just handled may have opened the suggestions, so the Enter is handed on to the
    // field after all.
    if (editField->SuggestOpen()) {
      editField->HandleKeys(std::vector<input::KeyEvent>(enter, keys.end()));
      return;
    }
    commitEdit();
    return;
  }
  if (!Selectable || !OnRowActivate) return;
  for (const input::KeyEvent& k : keys) {
    if (!plainEnter(k)) continue;
    // Walks Rows in stored order, so with several rows selected the first stored one is activated,
    // not the topmost on screen. Both loops stop right after the callback, which may have changed
    // Rows.
    for (const TableRow& r : Rows) {
      if (r.Selected) {
        OnRowActivate(r.ID);
        break;
      }
    }
    return;
  }
}

void Table::HandleText(const std::vector<char32_t>& text) {
  if (editing()) editField->HandleText(text);
}

}  // namespace zelk::ui
