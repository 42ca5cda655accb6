#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "zelk/icons/icon.hpp"
#include "zelk/layout/element.hpp"
#include "zelk/render/color.hpp"
#include "zelk/render/rect.hpp"
#include "zelk/ui/core/ctx.hpp"
#include "zelk/ui/core/focus.hpp"
#include "zelk/ui/core/node.hpp"
#include "zelk/ui/core/scrollbar.hpp"
#include "zelk/ui/core/view.hpp"
#include "zelk/ui/text_input/text_input.hpp"

namespace zelk::input {
struct Mouse;
}

namespace zelk::ui {

// How a column's cells are drawn, hit and edited.
using TableColumnKind = int64_t;
inline constexpr TableColumnKind ColumnText = 0;
inline constexpr TableColumnKind ColumnEditable = 1;
inline constexpr TableColumnKind ColumnCheckbox = 2;
inline constexpr TableColumnKind ColumnActions = 3;
inline constexpr TableColumnKind ColumnToggle = 4;
inline constexpr TableColumnKind ColumnSecret = 5;
inline constexpr TableColumnKind ColumnBadges = 6;

// Text kinds filter, shrink when space is short and can be resized.
bool textKind(TableColumnKind k);

struct TableRow;

struct TableColumn {
  std::string ID;
  std::string Label;
  TableColumnKind Kind = ColumnText;
  // 0 is flexible; also the reference that tells whether the user resized the column.
  float Width = 0;
  bool Sortable = false;
  // Never sorted, resized or shrunk; also keeps the column to its left from being resized.
  bool Locked = false;
  icons::Icon IconOn;
  icons::Icon IconOff;
  std::string TooltipOn;
  std::string TooltipOff;
  // Which rows of a secret column are secret; null means all.
  std::function<bool(const TableRow&)> SecretWhen;
  // The key the column sorts by, compared as bytes; null sorts by the case-folded cell text.
  // Lets a column of sizes or dates sort by value rather than by how the value reads.
  std::function<std::string(const TableRow&)> SortKey;
};

// A row's texts by column ID. Shared: the table's copy of a row and the caller's hold the same
// map, so an edit the table writes shows in both.
using TableCells = std::map<std::string, std::string>;
using TableCellsPtr = std::shared_ptr<TableCells>;

struct TableRow {
  std::string ID;
  TableCellsPtr Cells;  // null reads as empty; made before the first write
  bool Selected = false;
  icons::Icon Icon;  // before the text of the first ColumnText column

  // The cell's text; empty when absent.
  const std::string& cell(const std::string& colID) const;
  TableCells& cells();
};

struct TableAction {
  icons::Icon Icon;
  std::string Tooltip;
  std::function<void(const std::string& rowID)> OnClick;  // null: the row is removed
  std::function<bool(const std::string& rowID)> Visible;
  std::function<icons::Icon(const std::string& rowID)> IconFor;
  std::function<std::string(const std::string& rowID)> TooltipFor;

  bool visible(const std::string& rowID) const { return !Visible || Visible(rowID); }
  icons::Icon iconFor(const std::string& rowID) const { return IconFor ? IconFor(rowID) : Icon; }
  std::string tooltipFor(const std::string& rowID) const {
    return TooltipFor ? TooltipFor(rowID) : Tooltip;
  }
};

// The smallest width a user or a shortage leaves a text column, and the width a flexible column
// asks for before fixed columns give way.
inline constexpr float kTableMinColumn = 48;
inline constexpr float kTableFlexAsk = 96;

// The retained data grid: rows in fixed columns with a filter, one sort column, row selection,
// row actions, secret cells revealed one by one and inline editing of text cells. The
// application makes it once (NewTable), sets its public fields, feeds rows and hears of changes
// through the callbacks; every frame it is placed with ViewOf. UI thread only.
//
// Cell maps are shared with the caller's rows. SetRows (and removing the edited row) cancels an
// edit in progress without writing it: callers that refresh rows while the user may be typing
// in a cell lose that typing, so commit first (CommitCellEdit) when it must be kept.
class Table : public View, public Focusable, public std::enable_shared_from_this<Table> {
 public:
  Table();
  Table(const Table&) = delete;
  Table& operator=(const Table&) = delete;

  // --- Public fields, the application's to set after NewTable.
  std::vector<TableColumn> Columns;
  std::vector<TableRow> Rows;
  std::vector<TableAction> Actions;
  std::string Filter;
  std::function<void(const std::string& rowID, const std::string& colID, const std::string& value)>
      OnCellChange;
  std::function<void()> OnSelectionChange;
  std::function<void(const std::string& rowID)> OnDelete;
  std::function<void(const std::string& colID, bool ascending)> OnSortChange;
  std::function<void(const std::string& rowID)> OnRowClick;
  std::function<void(const std::string& rowID)> OnRowActivate;
  bool Selectable = false;
  bool MultiSelect = false;
  bool HighlightSelected = true;
  bool Editable = true;
  bool ActionsOnHover = false;
  std::function<bool(const std::string& rowID, const std::string& colID)> Masked;
  std::function<std::vector<TextSpan>(const std::string& rowID, const std::string& colID,
                                      const std::string& text)>
      CellHighlight;
  std::function<std::tuple<std::vector<Suggestion>, int64_t, int64_t>(
      const std::string& rowID, const std::string& colID, const std::string& text, int64_t caret)>
      CellSuggest;
  std::function<std::optional<HoverCard>(const std::string& rowID, const std::string& colID,
                                         const std::string& text, int64_t pos)>
      CellHoverInfo;
  std::function<ViewPtr(const TableRow&, const TableColumn&)> CellView;
  std::optional<render::Color> Background;
  std::optional<render::Color> HeaderBackground;
  float MinHeight = 200;
  bool CollapseEmpty = false;

  // --- Operations.
  void SetRows(std::vector<TableRow> rows);
  int64_t AddRow(std::string id, TableCellsPtr cells, bool selected, icons::Icon icon);
  bool RemoveRow(const std::string& id);
  bool SetCell(const std::string& rowID, const std::string& colID, std::string value);
  void SetFilter(std::string text);
  void SortBy(const std::string& colID);
  const std::string& SortColumn() const { return sortColID; }
  bool SortAscending() const { return sortAsc; }
  void SetColumnWidth(const std::string& colID, float width);
  float ColumnWidth(const std::string& colID) const;
  void SelectAll(bool on);
  std::vector<std::string> SelectedIDs() const;
  void SetScrollbars(ScrollbarMode mode);
  void ToggleReveal(const std::string& rowID, const std::string& colID);
  // Edits the cell with the keyboard's focus on the table, scrolled into view.
  void StartCellEdit(const std::string& rowID, const std::string& colID);
  void CommitCellEdit() { commitEdit(); }

  // --- View.
  layout::ElementPtr Layout(Ctx& ctx) override;
  void Update(input::Mouse* m);

  // --- Focusable.
  void Blur() override;
  // While a cell is edited Tab walks the cells; otherwise it leaves the table.
  bool CapturesTab() override { return editing(); }
  void Focus() override;
  layout::ElementPtr FocusEl() override { return host; }
  bool FocusOnClick() override { return true; }
  bool Focused() override;
  void HandleKeys(const std::vector<input::KeyEvent>& keys) override;
  void HandleText(const std::vector<char32_t>& text) override;
  // Ends a cell's edit keeping what was typed (commitEdit).
  void CommitEdit() override { commitEdit(); }

  // --- Model internals.
  void rebuildVisible();
  bool rowMatches(const TableRow& row, const std::string& foldedFilter) const;
  void sortVisible();
  bool secretCell(const TableRow& row, const TableColumn& col) const;
  bool maskedCell(const TableRow& row, const TableColumn& col) const;
  bool cellMasked(const std::string& rowID, const std::string& colID) const;
  bool revealedCell(const std::string& rowID, const std::string& colID) const;
  int64_t rowIndex(const std::string& id) const;
  int64_t columnIndex(const std::string& id) const;
  int64_t visiblePos(const std::string& id) const;

  // --- Layout and geometry.
  struct columns {
    std::vector<float> widths;
    std::vector<float> offsets;
  };
  void syncMetrics();
  void applyHostSize();
  columns columnLayout(float available) const;
  columns currentColumns() const;
  bool overflows() const;
  bool overlayBar() const;
  float gutter() const;
  render::Rect bodyViewport() const;
  void clampScroll();
  void syncScrollbarLayout();
  float padX() const;
  float slotSize() const;
  render::Rect cellRect(const columns& c, int64_t pos, size_t col) const;
  render::Rect eyeRect(const render::Rect& cell) const;
  render::Rect toggleSlotRect(const render::Rect& cell) const;
  render::Rect actionSlot(const render::Rect& cell, size_t k) const;
  bool colShrinkable(size_t j) const;
  bool colResizable(size_t j) const;
  bool sortable(size_t j) const;
  int64_t firstVisibleRow() const;
  void layoutCellViews(Ctx& ctx);
  void layoutActionTooltip(Ctx& ctx);
  void positionEditField(const columns& c);
  void hideEditField();

  // --- Painting.
  void paint(render::DrawList& dl, shape::TextEngine* text);
  void paintHeader(render::DrawList& dl, shape::TextEngine* text, const columns& c);
  void paintTextCell(render::DrawList& dl, shape::TextEngine* text, const TableRow& row, size_t j,
                     int64_t pos, const render::Rect& cell);
  void paintCheckbox(render::DrawList& dl, const render::Rect& cell, bool ticked,
                     bool hovered) const;
  void paintBadges(render::DrawList& dl, shape::TextEngine* text, const render::Rect& cell,
                   const std::string& value) const;
  bool allVisibleSelected() const;
  bool actionsShown(int64_t pos, const TableRow& row) const;

  // --- Input.
  void onMouse(layout::Element& el, input::Mouse& m);
  void handleHeaderMouse(layout::Element& el, input::Mouse& m, const columns& c);
  void applyRowClick(const std::string& rowID, int64_t pos, input::Mod mods);
  void toggleCell(size_t row, const std::string& colID);
  void fireAction(const std::string& rowID, const TableAction& action);
  void startEdit(const std::string& rowID, const std::string& colID);
  // Commits the edit and edits the next editable cell in reading order (back: the previous);
  // past the last one the table is left without an edit.
  void editNextCell(bool back);
  // Scrolls the least that shows the visible row at pos whole.
  void scrollToRow(int64_t pos);
  void commitEdit();
  void cancelEdit();
  bool editing() const { return !editingRowID.empty() || !editingColID.empty(); }
  bool overScrollbar(const input::Mouse& m) const;
  // Takes the press for one part of the table (a header cell, a row, a cell's slot) and tells
  // whether this frame's release acts on it: not when another part, a column resize or another
  // widget's drag (a text selection, a splitter, a scrollbar) holds the pointer. With an area,
  // a holder whose press landed inside it counts as the part.
  bool releaseHere(const input::Mouse& m, const std::string& part,
                   const render::Rect* area = nullptr);

  // --- Private state (open to the table's files and tests).
  layout::ElementPtr host;
  Scrollbar vbar;
  layout::ElementPtr cellLayer;
  std::set<std::string> cellViews;
  std::unique_ptr<std::set<std::string>> revealed;
  int64_t hoverEye = -1;
  std::function<void()> markPaint;
  float scrollY = 0;
  float contentH = 0;
  std::vector<size_t> visible;
  float rowH = 0;
  float headerH = 0;
  int64_t hoverRow = -1;
  int64_t hoverAction = -1;
  int64_t hoverToggleCol = -1;
  bool headerCheckHover = false;
  std::string editingRowID;
  std::string editingColID;
  TextInputPtr editField;
  std::string editOriginal;
  bool focused = false;
  std::vector<float> colWidths;
  std::string sortColID;
  bool sortAsc = true;
  int64_t hoverResizeCol = -1;
  bool resizeDragging = false;
  int64_t resizeCol = -1;
  float resizeStartX = 0;
  float resizeStartW = 0;
  std::string anchorRowID;
  std::string lastClickRow;
  TimePoint lastClickAt{};
  int64_t tipKey = -1;
  TimePoint tipAt{};
  bool tipVisible = false;
  render::Rect tipAnchor;
  // Rows the last paint drew (for benchmarks).
  int64_t paintedRows = 0;

 private:
  void repaint() const {
    if (markPaint) markPaint();
  }
  Ctx* ctx_ = nullptr;
  std::string captureID_;
};
using TablePtr = std::shared_ptr<Table>;

// A table over the columns and actions; no actions give one "Delete" action that removes the
// row and reports it through OnDelete.
TablePtr NewTable(std::vector<TableColumn> columns, std::vector<TableAction> actions);

// A cell's key in the revealed and cell-view sets: row ID, NUL, column ID.
std::string cellKey(const std::string& rowID, const std::string& colID);
// A badges cell's items: split at commas, trimmed, empty items dropped.
std::vector<std::string> tableBadges(const std::string& text);
// One "•" per code point.
std::string maskText(const std::string& text);

}  // namespace zelk::ui
