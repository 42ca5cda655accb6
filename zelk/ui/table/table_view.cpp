/*
 * Lays out and paints a table with a fixed header, rows of one height and a vertical scrollbar.
 * Layout refreshes the metrics, passes the mouse to Update, ticks the scrollbar and builds
 * elements for cells that have a custom view; paint then draws the remaining cells directly. The
 * two passes are tied by cellViews, which Layout fills and paint reads to skip those cells, and by
 * columnLayout, which gives both the same column edges. Row positions index visible, whose entries
 * in turn index Rows. One edit field serves the whole table: paint places it over the edited cell
 * and Layout hands it to the overlay.
 */
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "zelk/icons/builtin.hpp"
#include "zelk/render/draw_list.hpp"
#include "zelk/render/spritesheet.hpp"
#include "zelk/shape/text_engine.hpp"
#include "zelk/theme/theme.hpp"
#include "zelk/ui/core/focus.hpp"
#include "zelk/ui/core/tooltip.hpp"
#include "zelk/ui/table/table.hpp"
#include "zelk/ui/widgets/text.hpp"

namespace zelk::ui {
namespace {

// Reads the current theme on each call, so a theme switch takes effect without a cached copy going
// stale. A current theme must exist before a table is built or drawn.
const theme::Theme& th() { return *theme::Current(); }

// The atomic counter keeps IDs distinct even when tables are built on several threads; the first
// one is "table#1".
std::string nextCaptureID() {
  static std::atomic<int64_t> seq{0};
  return "table#" + std::to_string(++seq);
}

void drawIcon(render::DrawList& dl, const icons::Icon& icon, float x, float y, float s,
              render::Color c) {
  if (icon.Empty()) return;
  if (render::SpriteSheet* sheet = frameIcons()) sheet->Draw(dl, icon, x, y, s, s, c);
}

}  // namespace

// The scrollbar gets pointers to scrollY and contentH, and the host callbacks capture this, so the
// table must stay at one address for as long as they are in use.
Table::Table()
    : vbar(AxisVertical, &scrollY, &contentH, theme::Current()->Metrics.ScrollbarSize),
      captureID_(nextCaptureID()) {
  const theme::Theme& t = th();
  rowH = t.Metrics.ControlHeight;
  headerH = t.Metrics.ControlHeight;
  TextFieldConfig cfg;
  cfg.BorderWidth = t.Stroke.Thin;
  cfg.Radius = t.Radius.Medium;
  cfg.Height = rowH - 2 * t.Spacing.XS;
  editField = NewTextInput(std::move(cfg));
  // The field is not a child of host; Layout passes it to the overlay, and its coordinates are
  // therefore absolute, not relative to the table.
  editField->host->Overlay = true;
  cellLayer = layout::New(layout::Box().Absolute(0, 0).AbsRight(0).AbsBottom(0));
  cellLayer->Clip = true;
  // The scrollbar box comes after the cell layer in the child list, and the two may overlap when
  // the bar is an overlay.
  host = layout::New(layout::Box(), {cellLayer, vbar.Box()});
  host->Clip = true;
  host->Paint = [this](render::DrawList& dl, shape::TextEngine* text) { paint(dl, text); };
  host->OnMouse = [this](layout::Element& el, input::Mouse& m) { onMouse(el, m); };
  hideEditField();
  applyHostSize();
}

// --- Metrics and geometry.

void Table::syncMetrics() {
  // Runs in both Layout and paint, so row geometry follows a theme change in whichever pass comes
  // first. The edit field is kept one XS gap smaller than the row at top and bottom, matching
  // positionEditField.
  const theme::Theme& t = th();
  rowH = t.Metrics.ControlHeight;
  headerH = t.Metrics.ControlHeight;
  editField->setHeight(rowH - 2 * t.Spacing.XS);
  editField->cfg.Radius = t.Radius.Medium;
}

// An empty table with CollapseEmpty shrinks to its header and stops growing; otherwise the height
// is MinHeight, or 200 if that is unset, and the host may grow beyond it.
void Table::applyHostSize() {
  float h = MinHeight > 0 ? MinHeight : 200;
  float grow = 1;
  if (CollapseEmpty && visible.empty()) {
    h = headerH;
    grow = 0;
  }
  host->Style = host->Style.FlexGrow(grow).FlexShrink(0).H(h);
  host->Style.MinHeight = h;
}

float Table::padX() const { return th().Spacing.MNudge; }

float Table::slotSize() const { return 2 * th().Spacing.XS + th().Metrics.IconSizeSM; }

// The header does not scroll, so content is compared with the height below it: with a frame of 232
// and a header of 32, content overflows above 200.
bool Table::overflows() const { return contentH > host->Frame.H - headerH; }

bool Table::overlayBar() const { return vbar.overlay(); }

// Only a bar that is not an overlay takes width from the columns. An overlay bar floats above the
// cells, so they keep the full width.
float Table::gutter() const {
  return overflows() && !overlayBar() ? th().Metrics.ScrollbarSize : 0;
}

render::Rect Table::bodyViewport() const {
  const render::Rect& f = host->Frame;
  return render::Rect{f.X, f.Y + headerH, f.W - gutter(), f.H - headerH};
}

void Table::clampScroll() {
  // The floor of 0 keeps the upper bound from dropping below the lower one when the content is
  // shorter than the body, which std::clamp requires.
  const float maxY = std::max(0.0f, contentH - (host->Frame.H - headerH));
  // std::clamp would pass a NaN through, and each row position computed from it would be NaN too.
  if (!std::isfinite(scrollY)) scrollY = 0;
  scrollY = std::clamp(scrollY, 0.0f, maxY);
}

// Scrolls by the least amount that brings the row into view. With rows of 32, a body of 100 and
// scrollY 0, row 4 spans 128 to 160, so scrollY becomes 160 - 100 = 60. A row already in full view
// leaves the offset alone. The height check skips the bottom rule while the host has no usable
// frame.
void Table::scrollToRow(int64_t pos) {
  if (rowH <= 0 || pos < 0) return;
  const float top = static_cast<float>(pos) * rowH;
  const float height = host->Frame.H - headerH;
  if (top < scrollY) scrollY = top;
  if (height > 0 && top + rowH > scrollY + height) scrollY = top + rowH - height;
  clampScroll();
  repaint();
}

void Table::syncScrollbarLayout() {
  const layout::ElementPtr& bar = vbar.Box();
  if (!overflows()) {
    // A bar with nothing to scroll stays in the tree at zero size, so the child list need not
    // change.
    bar->Style = layout::Box().Absolute(0, 0).Size(0, 0);
    return;
  }
  const theme::Theme& t = th();
  float w = t.Metrics.ScrollbarSize;
  if (overlayBar())
    w = (t.Metrics.ScrollbarOverlaySize > 0 ? t.Metrics.ScrollbarOverlaySize : 6) + 8;
  bar->Style = layout::Box().W(w).AbsTop(headerH).AbsRight(0).AbsBottom(0);
}

// Tells which fixed columns may give up width to flexible ones. A width that no longer equals the
// configured Width is kept as it is, as are locked and non-text columns.
bool Table::colShrinkable(size_t j) const {
  const float u = colWidths[j];
  return u > kTableMinColumn && !Columns[j].Locked && textKind(Columns[j].Kind) &&
         u == Columns[j].Width;
}

// The handle sits on the edge between two columns, so the last column has none, and a locked
// column on either side of the edge rules it out.
bool Table::colResizable(size_t j) const {
  return j + 1 < Columns.size() && !Columns[j].Locked && !Columns[j + 1].Locked &&
         textKind(Columns[j].Kind);
}

// Gives columns without a fixed width an equal share of what is left, shrinking fixed ones first
// if that share would be too small. Suppose the ask is 120, the minimum 40, the available width
// 350, and two shrinkable columns of 240 and 140 sit beside one flexible column. The excess is 120
// + 380 - 350 = 150 and the room 200 + 100 = 300, so the ratio is 0.5. The widths become 140 and
// 90, and the flexible column gets 350 - 230 = 120.
Table::columns Table::columnLayout(float available) const {
  const size_t n = Columns.size();
  columns out;
  out.widths.assign(n, 0);
  out.offsets.assign(n, 0);
  float fixed = 0;
  int64_t flex = 0;
  for (size_t j = 0; j < n; j++) {
    if (colWidths[j] > 0) {
      out.widths[j] = colWidths[j];
      fixed += colWidths[j];
    } else {
      flex++;
    }
  }
  // With no flexible column nothing is shrunk or stretched, so the fixed widths may end short of
  // the available width or run past it.
  if (flex > 0) {
    const float over = kTableFlexAsk * static_cast<float>(flex) + fixed - available;
    if (over > 0) {
      float room = 0;
      for (size_t j = 0; j < n; j++) {
        if (colShrinkable(j)) room += colWidths[j] - kTableMinColumn;
      }
      if (room > 0) {
        // Capping the ratio at 1 stops a column from going below kTableMinColumn, even when the
        // excess is larger than the room. Each column gives in proportion to its own slack.
        const float ratio = std::min(1.0f, over / room);
        for (size_t j = 0; j < n; j++) {
          if (!colShrinkable(j)) continue;
          const float cut = (colWidths[j] - kTableMinColumn) * ratio;
          out.widths[j] -= cut;
          fixed -= cut;
        }
      }
    }
  }
  // If the fixed columns still use up the whole width, flexible ones get 0 rather than a negative
  // width.
  const float share = flex >= 1 ? std::max(0.0f, available - fixed) / static_cast<float>(flex) : 0;
  float x = 0;
  for (size_t j = 0; j < n; j++) {
    if (colWidths[j] == 0) out.widths[j] = share;
    out.offsets[j] = x;
    x += out.widths[j];
  }
  return out;
}

Table::columns Table::currentColumns() const { return columnLayout(host->Frame.W - gutter()); }

// The result is in the same absolute coordinates as host->Frame, with scrolling applied, so a
// partly scrolled row starts above the body and relies on the caller's clip.
render::Rect Table::cellRect(const columns& c, int64_t pos, size_t col) const {
  const render::Rect& f = host->Frame;
  return render::Rect{f.X + c.offsets[col],
                      f.Y + headerH + static_cast<float>(pos) * rowH - scrollY, c.widths[col],
                      rowH};
}

render::Rect Table::eyeRect(const render::Rect& cell) const {
  const float s = slotSize();
  return render::Rect{cell.X + cell.W - s - th().Spacing.XS, cell.Y + (rowH - s) / 2, s, s};
}

render::Rect Table::toggleSlotRect(const render::Rect& cell) const {
  const float s = slotSize();
  return render::Rect{cell.X + (cell.W - s) / 2, cell.Y + (rowH - s) / 2, s, s};
}

// Slots are numbered by index in Actions, so a hidden action leaves a gap and the others stay put.
// Three slots of 24 in a cell of 100 start at (100 - 72) / 2 = 14, which puts slot 2 at 62. A cell
// narrower than the group starts at its left edge instead.
render::Rect Table::actionSlot(const render::Rect& cell, size_t k) const {
  const float s = slotSize();
  const float group = static_cast<float>(Actions.size()) * s;
  float gx = cell.X;
  if (cell.W > group) gx += (cell.W - group) / 2;
  return render::Rect{gx + static_cast<float>(k) * s, cell.Y + (rowH - s) / 2, s, s};
}

// With scrollY 70 and rows of 32 the quotient is 2.19, so row 2 comes first, partly scrolled out.
int64_t Table::firstVisibleRow() const {
  // The first row by division; a NaN or infinite quotient (a zero row height) means the top.
  const double q = static_cast<double>(scrollY) / static_cast<double>(rowH);
  if (!std::isfinite(q) || q <= 0) return 0;
  // Returning the row count makes the callers' loops end at once, and the check before the cast
  // keeps a huge quotient from overflowing the integer.
  if (q >= static_cast<double>(visible.size())) return static_cast<int64_t>(visible.size());
  return static_cast<int64_t>(q);
}

// --- Frame.

layout::ElementPtr Table::Layout(Ctx& ctx) {
  // Order matters here: metrics and host size are refreshed before Update and before the body
  // rectangle is computed, and the scrollbar is ticked with that rectangle.
  ctx_ = &ctx;
  syncMetrics();
  applyHostSize();
  if (FocusScope* f = ctx.Focus()) {
    // A table not owned by a shared_ptr yields null here and is not added to the focus scope.
    if (TablePtr self = weak_from_this().lock()) f->Add(self);
  }
  // The callback holds the context by raw pointer, so it may be called only while that context
  // lives; the next Layout replaces it.
  markPaint = [c = &ctx] { c->MarkNeedsPaint(); };
  editField->ctx = &ctx;
  Update(ctx.Mouse());
  const render::Rect body = bodyViewport();
  vbar.tick(&ctx, body.X, body.Y, body.W, body.H);
  layoutCellViews(ctx);
  if (editing() && editField->host) {
    ctx.Overlay(editField->host);
    editField->layoutEditMenu(ctx);
    editField->RegisterSuggest(ctx);
  } else {
    editField->closeEditMenu();
  }
  layoutActionTooltip(ctx);
  return host;
}

// Builds elements only for rows that meet the body, and records their keys so that paint leaves
// those cells alone. The old keys and children go first, even when CellView is unset, since a
// leftover key would leave its cell blank.
void Table::layoutCellViews(Ctx& ctx) {
  cellViews.clear();
  cellLayer->Children.clear();
  if (!CellView) return;
  cellLayer->Style.Top = headerH;
  const columns c = currentColumns();
  const float bodyH = host->Frame.H - headerH;
  for (int64_t i = firstVisibleRow(); i < static_cast<int64_t>(visible.size()); i++) {
    const float y = static_cast<float>(i) * rowH - scrollY;
    if (y >= bodyH) break;
    const TableRow& row = Rows[visible[static_cast<size_t>(i)]];
    for (size_t j = 0; j < Columns.size(); j++) {
      // The edited cell gets no view, and paintTextCell skips it as well, which leaves the space
      // free for the edit field.
      if (editing() && row.ID == editingRowID && Columns[j].ID == editingColID) continue;
      ViewPtr v = CellView(row, Columns[j]);
      // A null view is not recorded, so paint draws that cell in the ordinary way.
      if (!v) continue;
      layout::ElementPtr e =
          Row(v)->PaddingXY(padX(), 0)->Align(layout::Align::Center)->Layout(ctx);
      if (!e) continue;
      // These coordinates are relative to cellLayer, which already starts below the header, so
      // neither the header height nor the frame origin is added.
      e->Style = e->Style.Absolute(c.offsets[j], y).Size(c.widths[j], rowH);
      cellLayer->Children.push_back(e);
      cellViews.insert(cellKey(row.ID, Columns[j].ID));
    }
  }
}

// Picks the hovered toggle or, failing that, the hovered action, and shows its text once the
// pointer has stayed on it for kTooltipDelay. An empty text or no hovered row resets the wait.
void Table::layoutActionTooltip(Ctx& ctx) {
  std::string text;
  int64_t key = -1;
  const bool rowOK = hoverRow >= 0 && hoverRow < static_cast<int64_t>(visible.size());
  const std::string rowID = rowOK ? Rows[visible[static_cast<size_t>(hoverRow)]].ID : "";
  if (hoverToggleCol >= 0 && hoverToggleCol < static_cast<int64_t>(Columns.size())) {
    const TableColumn& col = Columns[static_cast<size_t>(hoverToggleCol)];
    const bool on = rowOK && Rows[visible[static_cast<size_t>(hoverRow)]].cell(col.ID) == "1";
    text = on ? col.TooltipOn : col.TooltipOff;
    // Toggle keys start after the last action index, so a toggle and an action in one row do not
    // share a key.
    key = static_cast<int64_t>(Actions.size()) + hoverToggleCol;
  } else if (hoverAction >= 0 && hoverAction < static_cast<int64_t>(Actions.size())) {
    text = Actions[static_cast<size_t>(hoverAction)].tooltipFor(rowID);
    key = hoverAction;
  }
  if (text.empty() || hoverRow < 0) {
    tipKey = -1;
    tipVisible = false;
    return;
  }
  // Joins row and target in one number: with 3 actions, the toggle in column 2 of row 4 gives 3 +
  // 2 + 4000 = 4005, while action 1 there gives 4001. Keys stay distinct as long as the target
  // part is below 1000.
  const int64_t k = key + hoverRow * 1000;
  // Moving to another target restarts the delay, even if a tooltip was already showing.
  if (k != tipKey) {
    tipKey = k;
    tipAt = ctx.Now();
    tipVisible = false;
  }
  if (!tipVisible) {
    const auto waited = ctx.Now() - tipAt;
    if (waited < kTooltipDelay) {
      // Only the rest of the delay is passed on; the tooltip appears in a later layout that finds
      // the full time elapsed.
      ctx.Animate(std::chrono::duration_cast<base::Duration>(kTooltipDelay - waited));
      return;
    }
    tipVisible = true;
  }
  showTooltipAt(ctx, text, tipAnchor);
}

// Sets the frame along with the style, so the field is out of the way at once and does not wait
// for another layout pass. MinHeight must be cleared too, as it would otherwise hold the height
// above 0.
void Table::hideEditField() {
  editField->host->Style = editField->host->Style.Absolute(-10000, -10000).Size(0, 0);
  editField->host->Style.MinHeight = 0;
  editField->host->Frame = render::Rect{-10000, -10000, 0, 0};
}

// Lays the field over the edited cell, inset by XS on each side.
void Table::positionEditField(const columns& c) {
  const int64_t j = columnIndex(editingColID);
  if (j < 0) return;
  const int64_t p = visiblePos(editingRowID);
  const render::Rect& f = host->Frame;
  const float bodyTop = f.Y + headerH;
  const float bodyBottom = f.Y + f.H;
  const float y = bodyTop + static_cast<float>(p) * rowH - scrollY;
  // The overlay is not clipped to the table body, so a row that is only partly in view hides the
  // field. Editing goes on: the field returns when a later paint finds the row fully visible. A
  // negative position means the row is not among the visible ones.
  if (p < 0 || y < bodyTop || y + rowH > bodyBottom) {
    hideEditField();
    return;
  }
  const float xs = th().Spacing.XS;
  const render::Rect r{f.X + c.offsets[static_cast<size_t>(j)] + xs, y + xs,
                       c.widths[static_cast<size_t>(j)] - 2 * xs, rowH - 2 * xs};
  editField->host->Style = editField->host->Style.Absolute(r.X, r.Y).Size(r.W, r.H);
  editField->host->Style.MinHeight = r.H;
  editField->host->Frame = r;
}

// --- Painting.

bool Table::allVisibleSelected() const {
  // std::all_of is true for an empty range, which would tick the header box of an empty table.
  if (visible.empty()) return false;
  return std::all_of(visible.begin(), visible.end(), [&](size_t r) { return Rows[r].Selected; });
}

bool Table::actionsShown(int64_t pos, const TableRow& row) const {
  return !ActionsOnHover || pos == hoverRow || (focused && row.Selected);
}

// Draws background, header and then the rows in view, top to bottom, stopping at the first row
// below the body.
void Table::paint(render::DrawList& dl, shape::TextEngine* text) {
  syncMetrics();
  const theme::Theme& t = th();
  const render::Rect f = host->Frame;
  if (Background) dl.AddRect(f.X, f.Y, f.W, f.H, *Background);
  const columns c = currentColumns();
  paintHeader(dl, text, c);
  const render::Rect body = bodyViewport();
  // The clip keeps a partly scrolled row from painting over the header or the scrollbar gutter.
  dl.PushClip(body);
  const float is = t.Metrics.IconSizeSM;
  paintedRows = 0;
  for (int64_t i = firstVisibleRow(); i < static_cast<int64_t>(visible.size()); i++) {
    const float y = f.Y + headerH + static_cast<float>(i) * rowH - scrollY;
    if (y >= body.Y + body.H) break;
    paintedRows++;
    const TableRow& row = Rows[visible[static_cast<size_t>(i)]];
    // Selection wins over hover. With HighlightSelected off, a selected row can still show the
    // hover fill.
    if (row.Selected && HighlightSelected) {
      dl.AddRect(f.X, y, body.W, rowH, t.Selected);
    } else if (i == hoverRow) {
      dl.AddRect(f.X, y, body.W, rowH, t.ListHover);
    }
    for (size_t j = 0; j < Columns.size(); j++) {
      const TableColumn& col = Columns[j];
      // These cells already have an element from layoutCellViews; painting them as well would draw
      // their content twice.
      if (cellViews.count(cellKey(row.ID, col.ID)) > 0) continue;
      const render::Rect cell = cellRect(c, i, j);
      switch (col.Kind) {
        case ColumnText:
        case ColumnEditable:
        case ColumnSecret:
          paintTextCell(dl, text, row, j, i, cell);
          break;
        case ColumnCheckbox:
          paintCheckbox(dl, cell, row.Selected, false);
          break;
        case ColumnActions: {
          if (!actionsShown(i, row)) break;
          for (size_t k = 0; k < Actions.size(); k++) {
            if (!Actions[k].visible(row.ID)) continue;
            const render::Rect s = actionSlot(cell, k);
            render::Color ic = t.ForegroundMuted;
            if (i == hoverRow && static_cast<int64_t>(k) == hoverAction) {
              dl.AddRoundedRect(s.X, s.Y, s.W, s.H, t.Radius.Small, t.ListHover);
              ic = t.Foreground;
            }
            drawIcon(dl, Actions[k].iconFor(row.ID), s.X + t.Spacing.XS, y + (rowH - is) / 2, is,
                     ic);
          }
          break;
        }
        case ColumnToggle: {
          const bool on = row.cell(col.ID) == "1";
          render::Color ic = on ? t.Accent : t.ForegroundMuted;
          const render::Rect s = toggleSlotRect(cell);
          if (i == hoverRow && static_cast<int64_t>(j) == hoverToggleCol) {
            dl.AddRoundedRect(s.X, s.Y, s.W, s.H, t.Radius.Small, t.ListHover);
            if (!on) ic = t.Foreground;
          }
          drawIcon(dl, on ? col.IconOn : col.IconOff, s.X + (s.W - is) / 2, s.Y + (s.H - is) / 2,
                   is, ic);
          break;
        }
        case ColumnBadges:
          // A masked badges cell never shows its items: bullets, as any masked text.
          if (maskedCell(row, col)) {
            paintTextCell(dl, text, row, j, i, cell);
          } else {
            paintBadges(dl, text, cell, row.cell(col.ID));
          }
          break;
        default:
          break;
      }
    }
  }
  dl.PopClip();
  // The field is placed with the same column layout the cells were painted with, so it follows
  // scrolling and resizing.
  if (editing()) positionEditField(c);
}

// Paints labels, the select-all box, the sort arrow and the resize handles, clipped to the header
// strip. The bottom border is drawn last, after the clip is removed, so it lies on top.
void Table::paintHeader(render::DrawList& dl, shape::TextEngine* text, const columns& c) {
  const theme::Theme& t = th();
  const render::Rect f = host->Frame;
  const render::Rect hr{f.X, f.Y, f.W, headerH};
  dl.AddRect(hr.X, hr.Y, hr.W, hr.H, HeaderBackground ? *HeaderBackground : t.ChromeMuted);
  dl.PushClip(hr);
  const float is = t.Metrics.IconSizeSM;
  for (size_t j = 0; j < Columns.size(); j++) {
    const TableColumn& col = Columns[j];
    const float x = f.X + c.offsets[j];
    const float w = c.widths[j];
    if (col.Kind == ColumnCheckbox) {
      paintCheckbox(dl, render::Rect{x, f.Y, w, rowH}, allVisibleSelected(), headerCheckHover);
    } else {
      float tx = x + padX();
      if (!col.Label.empty() && text != nullptr) {
        const theme::TypographyStyle& ts = t.Typography.BodyStrong;
        const shape::TextSize m = text->MeasureAtWeight(col.Label, ts.Weight, ts.Size);
        const float room = std::max(0.0f, x + w - tx - padX());
        dl.PushClip(render::Rect{tx, f.Y, room, rowH});
        // A narrow column shows that its label goes on.
        const std::string label =
            m.Width > room ? truncateToWidth(text, col.Label, ts.Weight, EllipsisEnd, ts.Size, room)
                           : col.Label;
        text->DrawStringTopAtWeight(dl, label, tx, f.Y + (headerH - m.Height) / 2, t.Foreground,
                                    ts.Weight, ts.Size);
        dl.PopClip();
        tx += m.Width + t.Spacing.XS;
      }
      if (sortable(j) && sortColID == col.ID) {
        drawIcon(dl, sortAsc ? icons::ChevronUp : icons::ChevronDown, tx, f.Y + (headerH - is) / 2,
                 is, t.Accent);
      }
    }
    if (colResizable(j)) {
      // The handle stays highlighted during a drag, even when the pointer has left the edge.
      const bool hot = hoverResizeCol == static_cast<int64_t>(j) ||
                       (resizeDragging && resizeCol == static_cast<int64_t>(j));
      dl.AddRect(x + w - 0.5f, f.Y + t.Spacing.XS, 1, rowH - 2 * t.Spacing.XS,
                 hot ? t.Accent : t.Border);
    }
  }
  dl.PopClip();
  dl.AddRect(f.X, f.Y + headerH - t.Stroke.Thin, f.W, t.Stroke.Thin, t.Border);
}

// The letters "aé" take three bytes in UTF-8 but give two bullets, because the second byte of "é"
// is a continuation byte.
std::string maskText(const std::string& text) {
  std::string out;
  for (unsigned char ch : text) {
    // One bullet per code point: count every byte that does not continue a sequence.
    if ((ch & 0xC0) != 0x80) out += "•";
  }
  return out;
}

// Draws one line of text with its optional eye button, row icon and highlights. The eye shows
// while the row is hovered or the value is revealed.
void Table::paintTextCell(render::DrawList& dl, shape::TextEngine* text, const TableRow& row,
                          size_t j, int64_t pos, const render::Rect& cell) {
  const theme::Theme& t = th();
  const TableColumn& col = Columns[j];
  if (editing() && row.ID == editingRowID && col.ID == editingColID) return;
  const std::string& value = row.cell(col.ID);
  float tw = cell.W;
  if (secretCell(row, col)) {
    const render::Rect eye = eyeRect(cell);
    const bool shown = revealedCell(row.ID, col.ID);
    if (pos == hoverRow || shown) {
      const bool hot = pos == hoverRow && static_cast<int64_t>(j) == hoverEye;
      if (hot) dl.AddRoundedRect(eye.X, eye.Y, eye.W, eye.H, t.Radius.Small, t.ListHover);
      drawIcon(dl, shown ? icons::EyeOff : icons::Eye, eye.X + t.Spacing.XS, eye.Y + t.Spacing.XS,
               t.Metrics.IconSizeSM, hot ? t.Foreground : t.ForegroundMuted);
    }
    // Room for the eye is kept back even while it is not drawn, so the text does not shift or get
    // cut differently when the pointer enters the row.
    tw = std::max(0.0f, eye.X - cell.X);
  }
  const bool masked = maskedCell(row, col);
  const std::string shownText = masked ? maskText(value) : value;
  float tx = cell.X + padX();
  if (!row.Icon.Empty()) {
    // The row icon belongs to the first ColumnText column only. Without such a column, first stays
    // at the column count, matches no j, and no icon is drawn.
    size_t first = Columns.size();
    for (size_t k = 0; k < Columns.size(); k++) {
      if (Columns[k].Kind == ColumnText) {
        first = k;
        break;
      }
    }
    if (first == j) {
      const float is = t.Metrics.IconSizeSM;
      drawIcon(dl, row.Icon, tx, cell.Y + (rowH - is) / 2, is, t.ForegroundMuted);
      tx += is + t.Spacing.SNudge;
    }
  }
  if (text == nullptr || shownText.empty()) return;
  const float size = t.Typography.Body.Size;
  const shape::TextSize m = text->MeasureAtWeight(shownText, 400, size);
  const float room = std::max(0.0f, cell.X + tw - tx - padX());
  dl.PushClip(render::Rect{tx, cell.Y, room, rowH});
  // A value wider than its column ends in an ellipsis, so a cut word never reads as a whole one.
  const std::string cut =
      m.Width > room ? truncateToWidth(text, shownText, 400, EllipsisEnd, size, room) : shownText;
  std::vector<TextSpan> spans;
  // Span offsets refer to bytes of the real value and would not fit the bullets of a masked one.
  if (CellHighlight && !masked) {
    // The cut keeps the value's bytes up to the ellipsis, so the spans hold for that part.
    const size_t ellipsis = std::string_view("\u2026").size();
    // The ellipsis takes 3 bytes in UTF-8: "configuration" cut to "conf…" is 7 bytes long, of
    // which 4 come from the value, so highlights must end at byte 4.
    const size_t kept = cut == shownText ? cut.size() : cut.size() - std::min(cut.size(), ellipsis);
    spans = clampSpans(CellHighlight(row.ID, col.ID, value), static_cast<int64_t>(kept));
  }
  const float top = cell.Y + (rowH - m.Height) / 2;
  if (!spans.empty()) {
    drawSpannedText(dl, text, cut, spans, tx, top, t.Foreground, size);
  } else {
    text->DrawStringTopAtWeight(dl, cut, tx, top, t.Foreground, 400, size);
  }
  dl.PopClip();
}

// The box is centred in the cell, and the tick is inset by the thick stroke on each side to stay
// clear of the border.
void Table::paintCheckbox(render::DrawList& dl, const render::Rect& cell, bool ticked,
                          bool hovered) const {
  const theme::Theme& t = th();
  const float s = t.Metrics.IconSizeSM;
  const float bx = cell.X + (cell.W - s) / 2;
  const float by = cell.Y + (cell.H - s) / 2;
  render::Color fill = t.Chrome;
  if (hovered) {
    fill = ticked ? t.AccentHover : t.ListHover;
  } else if (ticked) {
    fill = t.Accent;
  }
  dl.AddRoundedRectBorder(bx, by, s, s, t.Radius.Small, t.Stroke.Thin, fill,
                          ticked ? t.Accent : t.Border);
  if (ticked) {
    const float k = t.Stroke.Thick;
    drawIcon(dl, icons::Check, bx + k, by + k, s - 2 * k, t.AccentForeground);
  }
}

// Splits at commas, trims white space and drops empty items, so " a, ,b c," gives "a" and "b c".
std::vector<std::string> tableBadges(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(',', start);
    if (end == std::string::npos) end = text.size();
    size_t a = start;
    size_t b = end;
    while (a < b && std::isspace(static_cast<unsigned char>(text[a]))) a++;
    while (b > a && std::isspace(static_cast<unsigned char>(text[b - 1]))) b--;
    if (b > a) out.push_back(text.substr(a, b - a));
    // After the last item this moves start past text.size(), which ends the loop; an empty text
    // takes one pass and yields nothing.
    start = end + 1;
  }
  return out;
}

// Draws the items as pills from left to right. One that starts inside the right padding edge but
// runs over it is cut by the clip, and later ones are skipped.
void Table::paintBadges(render::DrawList& dl, shape::TextEngine* text, const render::Rect& cell,
                        const std::string& value) const {
  if (text == nullptr) return;
  const theme::Theme& t = th();
  const float size = t.Typography.Caption.Size;
  const float px = t.Spacing.S;
  const float py = t.Spacing.XXS;
  const float right = cell.X + cell.W - padX();
  dl.PushClip(render::Rect{cell.X, cell.Y, std::max(0.0f, right - cell.X), cell.H});
  float bx = cell.X + padX();
  for (const std::string& item : tableBadges(value)) {
    if (bx >= right) break;
    const shape::TextSize m = text->MeasureAtWeight(item, 400, size);
    const float pw = m.Width + 2 * px;
    const float ph = m.Height + 2 * py;
    // The pill is centred in the row with its padding counted in: a text height of 14 with padding
    // of 2 in a row of 32 starts 7 below the top.
    const float pyy = cell.Y + (rowH - m.Height - 2 * py) / 2;
    dl.AddRoundedRect(bx, pyy, pw, ph, t.Radius.Circular, t.ChromeMuted);
    text->DrawStringTopAtWeight(dl, item, bx + px, pyy + py, t.ForegroundMuted, 400, size);
    bx += pw + t.Spacing.XS;
  }
  dl.PopClip();
}

}  // namespace zelk::ui
