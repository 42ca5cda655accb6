/*
 * Lays out, scrolls and paints a tree as a flat list of the nodes in visible, one row each, all
 * rowH high, so row i sits at i * rowH - scrollY below the top of the frame. Layout first runs
 * Update, which refreshes sizes, bars and scroll offsets, and then builds the optional leading and
 * trailing views for the rows on screen. The paint callback runs later and reads the same offsets
 * and the frames of those views. The host's frame comes from the previous layout pass while
 * building, so AfterLayout checks the result against the new size.
 */
#include <algorithm>
#include <atomic>
#include <cmath>

#include "zelk/icons/builtin.hpp"
#include "zelk/render/draw_list.hpp"
#include "zelk/render/spritesheet.hpp"
#include "zelk/shape/text_engine.hpp"
#include "zelk/theme/theme.hpp"
#include "zelk/ui/core/node.hpp"
#include "zelk/ui/tree/tree.hpp"
#include "zelk/ui/widgets/text.hpp"

namespace zelk::ui {
namespace {

const theme::Theme& th() { return *theme::Current(); }
float barSize() { return th().Metrics.ScrollbarSize; }
float padX() { return th().Spacing.S; }
float indent() { return th().Metrics.TreeIndent; }
float chevW() { return th().Metrics.TreeChevronSize; }
float iconW() { return th().Metrics.TreeIconSize; }
float labelGap() { return th().Spacing.SNudge; }
float bodySize() { return th().Typography.Body.Size; }

// The counter is shared by all trees and atomic, so trees built on different threads still get
// different IDs: tree#1, tree#2 and so on.
std::string nextCaptureID() {
  static std::atomic<uint64_t> seq{0};
  return "tree#" + std::to_string(++seq);
}

// A row index from a division, or -1 when it is not a number (a zero row height included).
int64_t rowIndex(float v) {
  if (!std::isfinite(v)) return -1;
  // Casting a float outside the int64 range is undefined, so huge values are capped first. Half
  // the maximum leaves callers room to add to the result without overflow.
  if (v >= 9e15f) return INT64_MAX / 2;
  return static_cast<int64_t>(std::floor(v));
}

// Two NaN fields count as equal here. With a plain == they would differ from themselves, and
// syncScrollbarLayout would report a change on every pass.
bool sameStyle(const layout::Style& a, const layout::Style& b) {
  auto eq = [](float x, float y) { return x == y || (std::isnan(x) && std::isnan(y)); };
  return eq(a.Width, b.Width) && eq(a.Height, b.Height) && eq(a.Left, b.Left) &&
         eq(a.Right, b.Right) && eq(a.Top, b.Top) && eq(a.Bottom, b.Bottom) && a.Pos == b.Pos;
}

}  // namespace

// A positive theme value wins; otherwise the height follows the body text. A line height of 20
// with a spacing of 8 gives rows of 28.
float treeRowHeight() {
  const theme::Theme& t = th();
  if (t.Metrics.TreeRowHeight > 0) return t.Metrics.TreeRowHeight;
  return t.Typography.Body.LineHeight + t.Spacing.S;
}

// The bars hold pointers to this object's scroll offsets and content sizes, and the host's
// callbacks capture this. The tree must therefore stay at one address and outlive any use of those
// callbacks.
Tree::Tree()
    : vbar(AxisVertical, &scrollY, &contentH, barSize()),
      hbar(AxisHorizontal, &scrollX, &contentW, barSize()),
      captureID_(nextCaptureID()) {
  rowH = treeRowHeight();
  ChevronOpen = icons::ChevronDown;
  ChevronClosed = icons::ChevronRight;
  menu = NewMenu({}, 180);
  slotLayer = layout::New(layout::Box().Absolute(0, 0));
  slotLayer->Clip = true;
  host = layout::New(layout::Box().FlexGrow(1), {slotLayer, vbar.Box(), hbar.Box()});
  host->Clip = true;
  host->Paint = [this](render::DrawList& dl, shape::TextEngine* text) { paint(dl, text); };
  host->OnMouse = [this](layout::Element& el, input::Mouse& m) { onMouse(el, m); };
  // The bars are placed from the last frame's size while building; once this pass knows the
  // size they are placed again, and a change lays out once more, so no frame shows stale bars.
  host->AfterLayout = [this](layout::Element& e) {
    auto [w, h] = e.LayoutSize();
    const metrics m = scrollMetrics(w, h);
    // The slots were placed for a viewport of slotVW_ by slotVH_. If the finished pass gives
    // another size, one more frame is requested so that layoutSlots can place them again. Trees
    // without slot callbacks skip this.
    if ((Leading || Trailing) && ctx_ != nullptr && (m.w != slotVW_ || m.h != slotVH_)) {
      ctx_->Invalidate();
    }
    return syncScrollbarLayout(m);
  };
}

void Tree::SetScrollbars(ScrollbarMode mode) {
  vbar.SetMode(mode);
  hbar.SetMode(mode);
}

// The limits come from the content size and frame known at the time of the call, so an offset set
// before the tree has been laid out can be cut back.
void Tree::SetScroll(float x, float y) {
  scrollX = x;
  scrollY = y;
  clampScroll();
}

// The width is cached in the node, even though this method is const. The cache holds only for the
// same engine, font size and label text, so a renamed node is measured again without being told. A
// negative labelW means there is no width yet.
float Tree::labelWidth(TreeNode& node, shape::TextEngine* text) const {
  if (text == nullptr) return 0;
  const float size = bodySize();
  if (node.labelW >= 0 && node.labelWEngine == text && node.labelWSize == size &&
      node.labelWFor == node.Label) {
    return node.labelW;
  }
  node.labelW = text->MeasureAtWeight(node.Label, 400, size).Width;
  node.labelWFor = node.Label;
  node.labelWEngine = text;
  node.labelWSize = size;
  // The shortened text was made from the old label, size or engine, so it is dropped along with
  // the old width.
  node.labelCutRoom = -1;
  return node.labelW;
}

// The call to labelWidth must come before the look at labelCutRoom, because it is what discards a
// cut made from an old label. After that the cut is redone only when the room changes.
std::string Tree::shownLabel(TreeNode& node, shape::TextEngine* text, float room) const {
  // A hair over is rounding: scrolled to the end, the widest label fits exactly.
  if (labelWidth(node, text) <= room + 0.01f) return node.Label;
  if (node.labelCutRoom != room) {
    node.labelCut = truncateToWidth(text, node.Label, 400, EllipsisEnd, bodySize(), room);
    node.labelCutRoom = room;
  }
  return node.labelCut;
}

// Measures every visible node, not just those on screen, since the horizontal range depends on the
// widest row. With an indent of 16, fixed parts of 60 and a label of 100, a node at depth 2 needs
// 192.
void Tree::computeContentSize() {
  contentH = static_cast<float>(visible.size()) * rowH;
  shape::TextEngine* text = frameText();
  float w = 0;
  const float fixed = 2 * padX() + chevW() + iconW() + labelGap();
  const float ind = indent();
  for (const TreeNodePtr& n : visible) {
    w = std::max(w, static_cast<float>(n->depth) * ind + fixed + labelWidth(*n, text));
  }
  contentW = w;
}

// Each bar takes room from the other axis, so the two decisions depend on each other. Take a 100
// by 100 frame, gutters of 10 and content 120 wide and 95 high: the height fits at first, the
// width does not, the horizontal bar leaves 90, and now the vertical bar is needed too. The result
// is 90 by 90.
Tree::metrics Tree::scrollMetrics(float W, float H) const {
  const float size = barSize();
  const float gv = vbar.gutter(size);
  const float gh = hbar.gutter(size);
  metrics m;
  m.vNeeded = contentH > H;
  m.w = m.vNeeded ? W - gv : W;
  m.hNeeded = contentW > m.w;
  m.h = m.hNeeded ? H - gh : H;
  // One second look is enough: a bar is only ever added here, and both can be present at most.
  if (contentH > m.h) {
    m.vNeeded = true;
    m.w = W - gv;
    m.hNeeded = contentW > m.w;
    if (m.hNeeded) m.h = H - gh;
  }
  // A frame smaller than a gutter would otherwise give a negative viewport.
  m.w = std::max(0.0f, m.w);
  m.h = std::max(0.0f, m.h);
  return m;
}

Tree::metrics Tree::scrollMetrics() const { return scrollMetrics(host->Frame.W, host->Frame.H); }

render::Rect Tree::contentViewport() const {
  const metrics m = scrollMetrics();
  return {host->Frame.X, host->Frame.Y, m.w, m.h};
}

// Each bar stops short of the other when both are needed, which leaves the corner free. A bar that
// is not needed keeps its old style. The result says whether a style really changed, and
// AfterLayout passes it on.
bool Tree::syncScrollbarLayout(const metrics& m) {
  const float size = barSize();
  bool changed = false;
  if (m.vNeeded) {
    const layout::Style s =
        layout::Box().W(vbar.strip(size)).AbsTop(0).AbsRight(0).AbsBottom(
            m.hNeeded ? hbar.strip(size) : 0);
    if (!sameStyle(s, vbar.host->Style)) changed = true;
    vbar.host->Style = s;
  }
  if (m.hNeeded) {
    const layout::Style s =
        layout::Box().H(hbar.strip(size)).AbsLeft(0).AbsBottom(0).AbsRight(
            m.vNeeded ? vbar.strip(size) : 0);
    if (!sameStyle(s, hbar.host->Style)) changed = true;
    hbar.host->Style = s;
  }
  return changed;
}

void Tree::clampScroll() {
  const metrics m = scrollMetrics();
  // This has to precede the clamp: std::clamp hands NaN back unchanged, and the offset would stay
  // broken. An infinite offset also goes to 0, not to the far end.
  if (!std::isfinite(scrollY)) scrollY = 0;
  if (!std::isfinite(scrollX)) scrollX = 0;
  // The inner max keeps the upper limit from falling below 0 when the content is smaller than the
  // viewport, as std::clamp requires ordered bounds.
  scrollY = std::clamp(scrollY, 0.0f, std::max(0.0f, contentH - m.h));
  scrollX = std::clamp(scrollX, 0.0f, std::max(0.0f, contentW - m.w));
}

// Scrolls by the least amount that shows the row. With rows of 20, a viewport of 100 and no
// scroll, row 7 spans 140 to 160, so scrollY becomes 60.
void Tree::ensureSelectedVisible() {
  if (selected < 0 || selected >= static_cast<int64_t>(visible.size())) return;
  const float top = static_cast<float>(selected) * rowH;
  const float vh = contentViewport().H;
  if (top < scrollY) {
    scrollY = top;
  } else if (top + rowH > scrollY + vh) {
    scrollY = top + rowH - vh;
  }
  clampScroll();
}

// An IconFor callback replaces the whole default choice, colour included. Otherwise a node's own
// icon is used where set, with a built-in one as the fallback.
TreeIcon Tree::iconFor(const TreeNode& node) const {
  if (IconFor) return IconFor(node, node.expanded);
  const theme::Theme& t = th();
  if (node.Leaf) return {node.Icon.Empty() ? icons::File : node.Icon, t.ForegroundMuted};
  if (node.expanded) return {node.OpenIcon.Empty() ? icons::FolderOpen : node.OpenIcon, t.Accent};
  return {node.ClosedIcon.Empty() ? icons::Folder : node.ClosedIcon, t.Accent};
}

// The result is not limited to existing rows: a point above the first row gives a negative index
// and one below the last gives an index past the end, so callers must check both. With the frame
// at 10, scrollY 30 and rows of 20, y = 25 gives 45 / 20, which is row 2.
int64_t Tree::rowAtY(float y) const {
  if (!(rowH > 0)) return -1;
  return rowIndex((y - host->Frame.Y + scrollY) / rowH);
}

// A row partly scrolled off still counts: scrollY 30 with rows of 20 gives row 1. The result is at
// least 0, so loops can index from it once they check the upper end.
int64_t Tree::firstRow() const {
  if (!(rowH > 0)) return 0;
  return std::max<int64_t>(0, rowIndex(scrollY / rowH));
}

// The order matters: content size needs the row height, and the metrics need the content size. The
// bars can move the offsets through their pointers, so the clamp comes last.
void Tree::Update(input::Mouse* m) {
  rowH = treeRowHeight();
  computeContentSize();
  const metrics mm = scrollMetrics();
  syncScrollbarLayout(mm);
  const render::Rect vp{host->Frame.X, host->Frame.Y, mm.w, mm.h};
  vbar.Update(m, vp);
  hbar.Update(m, vp);
  clampScroll();
}

layout::ElementPtr Tree::Layout(Ctx& ctx) {
  ctx_ = &ctx;
  if (FocusScope* f = ctx.Focus()) {
    // The lock yields null when no shared_ptr owns the tree, and then it is not registered for
    // focus.
    if (TreePtr self = weak_from_this().lock()) f->Add(self);
  }
  // Both this callback and ctx_ keep a raw pointer, so the context must still be alive whenever
  // they are used.
  markPaint = [c = &ctx] { c->MarkNeedsPaint(); };
  Update(ctx.Mouse());
  const render::Rect f = host->Frame;
  vbar.tick(&ctx, f.X, f.Y, f.W, f.H);
  hbar.tick(&ctx, f.X, f.Y, f.W, f.H);
  layoutSlots(ctx);
  if (menu && menu->Open) menu->overlay(ctx);
  return host;
}

// Adds one entry to leads and one to trails for each row from slotFirst on, null ones included.
// That keeps entry k matched to row slotFirst + k, which slotAt relies on.
void Tree::layoutSlots(Ctx& ctx) {
  slotLayer->Children.clear();
  leads.clear();
  trails.clear();
  if (!Leading && !Trailing) return;
  const metrics m = scrollMetrics();
  slotVW_ = m.w;
  slotVH_ = m.h;
  slotLayer->Style = layout::Box().Absolute(0, 0).Size(m.w, m.h);
  slotFirst = firstRow();
  const float pad = padX();
  for (int64_t i = slotFirst; i < static_cast<int64_t>(visible.size()); i++) {
    const float top = static_cast<float>(i) * rowH - scrollY;
    if (top >= m.h) break;
    const TreeNodePtr& node = visible[static_cast<size_t>(i)];
    // Wraps the view in a full-height row with a spacer that pushes it to one side, and returns
    // the view's own element, not the wrapper, because paint needs the view's frame. The child
    // count is checked since the index below assumes exactly two.
    auto place = [&](ViewPtr v, bool trailing, float left, float width) -> layout::ElementPtr {
      if (!v) return nullptr;
      NodePtr row = trailing ? Row(Spacer(), v) : Row(v, Spacer());
      layout::ElementPtr e = row->Layout(ctx);
      if (!e || e->Children.size() != 2) return nullptr;
      e->Style = e->Style.Absolute(left, top).Size(std::max(0.0f, width), rowH);
      slotLayer->Children.push_back(e);
      return e->Children[trailing ? 1 : 0];
    };
    layout::ElementPtr lead;
    if (Leading) {
      // Starts where the default icon would, after the chevron, and moves with the horizontal
      // scroll. The trailing view instead stays at the right edge of the viewport.
      const float left =
          static_cast<float>(node->depth) * indent() + pad + chevW() - scrollX;
      lead = place(Leading(node), false, left, m.w - left);
    }
    layout::ElementPtr trail;
    if (Trailing) trail = place(Trailing(node), true, 0, m.w - pad);
    leads.push_back(std::move(lead));
    trails.push_back(std::move(trail));
  }
}

// Null means the row has no view in that list, and paint then falls back to the icon or to the
// full label room.
layout::ElementPtr Tree::slotAt(const std::vector<layout::ElementPtr>& list, int64_t row) const {
  const int64_t k = row - slotFirst;
  if (k < 0 || k >= static_cast<int64_t>(list.size())) return nullptr;
  return list[static_cast<size_t>(k)];
}

void Tree::Focus() {
  focused = true;
  if (selected < 0 && !visible.empty()) selected = 0;
  ensureSelectedVisible();
}

void Tree::paint(render::DrawList& dl, shape::TextEngine* text) {
  const theme::Theme& t = th();
  const render::Rect f = host->Frame;
  if (Background) dl.AddRect(f.X, f.Y, f.W, f.H, *Background);
  const metrics m = scrollMetrics(f.W, f.H);
  const render::Rect vp{f.X, f.Y, m.w, m.h};
  dl.PushClip(vp);
  render::SpriteSheet* sheet = frameIcons();
  const float pad = padX(), ind = indent(), cw = chevW(), iw = iconW(), gap = labelGap();
  const float size = bodySize();
  const int64_t rows = static_cast<int64_t>(visible.size());
  for (int64_t i = firstRow(); i < rows; i++) {
    const float y = f.Y + static_cast<float>(i) * rowH - scrollY;
    if (y >= vp.Y + vp.H) break;
    const TreeNodePtr& node = visible[static_cast<size_t>(i)];
    std::optional<render::Color> fill;
    // The first match wins, so the order is a priority: the dragged row, the drop target, the
    // selection, the active node, then hover. A row that is both selected and hovered shows the
    // selected colour. Drops before or after a row are drawn by paintDropIndicator instead.
    if (dragging && node == dragNode) {
      fill = t.ListHover;
    } else if (dragging && dragValid && dragTargetIdx == i && dragPos == DropInto) {
      fill = t.ListActive;
    } else if (focused && i == selected) {
      fill = t.Selected;
    } else if (active && node == active) {
      fill = t.Selected;
    } else if (i == hover) {
      fill = t.ListHover;
    }
    if (fill) dl.AddRect(f.X, y, vp.W, rowH, *fill);
    const float x = f.X - scrollX + pad + static_cast<float>(node->depth) * ind;
    if (!node->Leaf && sheet != nullptr) {
      sheet->Draw(dl, node->expanded ? ChevronOpen : ChevronClosed, x, y + (rowH - cw) / 2, cw,
                  cw, t.ForegroundMuted);
    }
    float labelX = x + cw + iw + gap;
    // A leading view replaces the icon, and the label starts after its real right edge, however
    // wide it was laid out.
    if (layout::ElementPtr lead = slotAt(leads, i)) {
      labelX = lead->Frame.X + lead->Frame.W + gap;
    } else if (sheet != nullptr) {
      const TreeIcon ic = iconFor(*node);
      sheet->Draw(dl, ic.icon, x + cw, y + (rowH - iw) / 2, iw, iw, ic.color);
    }
    // Without a text engine the fills and icons are still drawn; only the rest of the row is
    // skipped.
    if (text == nullptr) continue;
    render::Color colour = t.Foreground;
    if (LabelColor) {
      auto [c, ok] = LabelColor(*node);
      if (ok) colour = c;
    }
    const float h = text->MeasureAtWeight(node->Label, 400, size).Height;
    const float top = y + (rowH - h) / 2;
    // A label running past what shows of its row ends in an ellipsis there, so a cut word never
    // reads as a whole one; scrolling sideways still shows the rest.
    layout::ElementPtr trail = slotAt(trails, i);
    // This edge stays put while labelX moves left with scrolling, so the room grows. With the edge
    // at 192 and labelX at 60 there is room for 132; scrolled by 30, for 162.
    const float end = trail ? trail->Frame.X - gap : vp.X + vp.W - pad;
    const std::string label = shownLabel(*node, text, end - labelX);
    if (label.empty()) continue;
    if (trail) {
      dl.PushClip({vp.X, y, std::max(0.0f, end - vp.X), rowH});
      text->DrawStringTopAtWeight(dl, label, labelX, top, colour, 400, size);
      dl.PopClip();
    } else {
      text->DrawStringTopAtWeight(dl, label, labelX, top, colour, 400, size);
    }
  }
  paintDropIndicator(dl);
  dl.PopClip();
  // Comes after the viewport clip is popped, so the image lies over the rows and is not cut at the
  // gutters.
  paintDragImage(dl, text);
}

void Tree::paintDropIndicator(render::DrawList& dl) const {
  if (!dragging || !dragValid) return;
  const render::Color c = th().Accent;
  const render::Rect vp = contentViewport();
  constexpr float k = 2;
  // A negative target stands for the tree as a whole, shown as a frame around the viewport.
  if (dragTargetIdx < 0) {
    dl.AddRect(vp.X, vp.Y, vp.W, k, c);
    dl.AddRect(vp.X, vp.Y + vp.H - k, vp.W, k, c);
    dl.AddRect(vp.X, vp.Y, k, vp.H, c);
    dl.AddRect(vp.X + vp.W - k, vp.Y, k, vp.H, c);
    return;
  }
  const float top = host->Frame.Y + static_cast<float>(dragTargetIdx) * rowH - scrollY;
  if (dragPos == DropBefore) dl.AddRect(vp.X, top, vp.W, k, c);
  // The line lies inside the row's bottom edge: with rows of 20 it covers 18 to 20.
  if (dragPos == DropAfter) dl.AddRect(vp.X, top + rowH - k, vp.W, k, c);
}

// The image sits 12 to the right of the drag point and is centred on it vertically. It keeps the
// empty chevron space, so icon and label are spaced as in a row.
void Tree::paintDragImage(render::DrawList& dl, shape::TextEngine* text) {
  if (!dragging || !dragNode) return;
  const theme::Theme& t = th();
  const float pad = padX(), cw = chevW(), iw = iconW(), gap = labelGap();
  const float x = dragX + 12;
  const float y = dragY - rowH / 2;
  const float w = pad + cw + iw + gap + labelWidth(*dragNode, text) + pad;
  dl.AddRect(x, y, w, rowH, t.ListActive);
  if (render::SpriteSheet* sheet = frameIcons()) {
    const TreeIcon ic = iconFor(*dragNode);
    sheet->Draw(dl, ic.icon, x + pad + cw, y + (rowH - iw) / 2, iw, iw, ic.color);
  }
  if (text == nullptr) return;
  const float size = bodySize();
  const float h = text->MeasureAtWeight(dragNode->Label, 400, size).Height;
  text->DrawStringTopAtWeight(dl, dragNode->Label, x + pad + cw + iw + gap, y + (rowH - h) / 2,
                              t.Foreground, 400, size);
}

}  // namespace zelk::ui
