/*
 * Turns a styled element tree into absolute frames. Compute sizes the root, and layoutNode then
 * recurses through the grid, stack or flex code, which calls layoutNode again for children,
 * storing boxes relative to the parent's content area. After-layout hooks run on those boxes and
 * may cause one more pass, and flatten finally converts boxes to frames. The intrinsic functions
 * answer how large an element wants to be when a parent has not fixed its size.
 */
#include <algorithm>

#include "zelk/layout/internal.hpp"

namespace zelk::layout {
namespace detail {

namespace {

void placeFlow(Element& e, float contentW, float contentH) {
  switch (e.Style.Disp) {
    case Display::Grid:
      layoutGrid(e, contentW, contentH);
      break;
    case Display::Stack:
      layoutStack(e, contentW, contentH);
      break;
    default:
      if (e.Style.Wrap == Wrap::Lines) {
        layoutFlexWrap(e, contentW, contentH);
      } else {
        layoutFlex(e, contentW, contentH);
      }
  }
}

}  // namespace

// Needs cw and ch in the element's box to be set already. The content size is floored at 0, so
// padding of 8 + 8 in a box 10 wide gives 0, not -6.
void layoutContainerChildren(Element& e) {
  const ComputedBox& b = box(e);
  const Edges& pad = e.Style.Padding;
  const float contentW = floorZero(b.cw - pad.Left - pad.Right);
  const float contentH = floorZero(b.ch - pad.Top - pad.Bottom);
  placeFlow(e, contentW, contentH);
  for (const ElementPtr& c : e.Children) {
    if (c && c->Style.Pos == Position::Absolute) layoutAbsoluteChild(*c, contentW, contentH);
  }
}

// For a child, the caller has already stored cx and cy and resolved the size, so Width and Height
// are read here only for the root. The limits apply to both, and this is where a stretched cross
// size first meets the child's minimum.
void layoutNode(Element& e, bool isRoot, float width, float height) {
  const Style& s = e.Style;
  ComputedBox& b = box(e);
  if (isRoot) {
    b.cx = 0;
    b.cy = 0;
    if (!isUnset(s.Width)) width = s.Width;
    if (!isUnset(s.Height)) height = s.Height;
  }
  b.cw = clampDim(width, s.MinWidth, s.MaxWidth);
  b.ch = clampDim(height, s.MinHeight, s.MaxHeight);
  layoutContainerChildren(e);
  // Overlays are laid out by whoever shows them; here they only get an empty box.
  for (const ElementPtr& c : e.Children) {
    // Clearing keeps flatten from using a box left by an earlier layout. An absolute overlay is
    // skipped because it has just received its box from its insets.
    if (c && c->Overlay && c->Style.Pos != Position::Absolute) box(*c) = ComputedBox{};
  }
}

void layoutAbsoluteChild(Element& e, float contentW, float contentH) {
  const Style& s = e.Style;
  const float left = isUnset(s.Left) ? 0 : s.Left;
  const float top = isUnset(s.Top) ? 0 : s.Top;
  const float right = isUnset(s.Right) ? 0 : s.Right;
  const float bottom = isUnset(s.Bottom) ? 0 : s.Bottom;

  float w;
  if (!isUnset(s.Left) && !isUnset(s.Right)) {
    w = floorZero(contentW - left - right);
  } else if (!isUnset(s.Width)) {
    w = s.Width;
  } else {
    w = intrinsicWidth(e, contentW);
  }
  float h;
  if (!isUnset(s.Top) && !isUnset(s.Bottom)) {
    h = floorZero(contentH - top - bottom);
  } else if (!isUnset(s.Height)) {
    h = s.Height;
  } else {
    h = intrinsicHeight(e, contentH);
  }
  // Limits come before the position because a box anchored on its far side needs its final size:
  // content 300, right 20 and width 50 give x = 230. With both insets set the near one fixes the
  // position, so left 10, right 20 and maximum 100 keep x = 10.
  w = clampDim(w, s.MinWidth, s.MaxWidth);
  h = clampDim(h, s.MinHeight, s.MaxHeight);

  float x = left;
  if (isUnset(s.Left) && !isUnset(s.Right)) x = contentW - right - w;
  float y = top;
  if (isUnset(s.Top) && !isUnset(s.Bottom)) y = contentH - bottom - h;

  // The box must be stored before the children are laid out, since their content size is read from
  // it.
  box(e) = ComputedBox{x, y, w, h};
  layoutContainerChildren(e);
}

float intrinsicWidth(const Element& e, float other) {
  const Style& s = e.Style;
  if (!isUnset(s.Width)) return clampDim(s.Width, s.MinWidth, s.MaxWidth);
  const float pad = s.Padding.Left + s.Padding.Right;
  // A leaf measures as its padding; its limits apply only when a parent lays it out.
  if (e.Children.empty()) return pad;
  float content = 0;
  switch (s.Disp) {
    case Display::Grid:
      content = gridIntrinsicWidth(e);
      break;
    case Display::Stack:
      for (const ElementPtr& c : e.Children) {
        if (isFlowChild(c.get())) content = std::max(content, childOuterWidth(*c, other));
      }
      break;
    default:
      // The flag passed on is the container's main axis: a row's width adds up its children, a
      // column's width is that of its widest child or, when wrapping, the sum of its lines.
      if (horizontalMain(s.Dir)) {
        content = s.Wrap == Wrap::Lines ? flexIntrinsicWrappedMain(e, true)
                                        : flexIntrinsicMain(e, true, other);
      } else {
        content = s.Wrap == Wrap::Lines ? flexIntrinsicWrappedCross(e, false, other)
                                        : flexIntrinsicCross(e, false, other);
      }
  }
  // A container whose children are all out of the flow has content 0 but still gets its limits:
  // padding 3 + 3 with minimum 100 measures 100 here, and 6 as a leaf.
  return clampDim(content + pad, s.MinWidth, s.MaxWidth);
}

float intrinsicHeight(const Element& e, float other) {
  const Style& s = e.Style;
  if (!isUnset(s.Height)) return clampDim(s.Height, s.MinHeight, s.MaxHeight);
  const float pad = s.Padding.Top + s.Padding.Bottom;
  if (e.Children.empty()) return pad;
  float content = 0;
  switch (s.Disp) {
    case Display::Grid:
      content = gridIntrinsicHeight(e);
      break;
    case Display::Stack:
      for (const ElementPtr& c : e.Children) {
        if (isFlowChild(c.get())) content = std::max(content, childOuterHeight(*c, other));
      }
      break;
    default:
      if (!horizontalMain(s.Dir)) {
        content = s.Wrap == Wrap::Lines ? flexIntrinsicWrappedMain(e, false)
                                        : flexIntrinsicMain(e, false, other);
      } else {
        content = s.Wrap == Wrap::Lines ? flexIntrinsicWrappedCross(e, true, other)
                                        : flexIntrinsicCross(e, true, other);
      }
  }
  return clampDim(content + pad, s.MinHeight, s.MaxHeight);
}

// Here horizontal names the axis being measured, not the container's main axis, so the flex code
// passes its own flag negated. Margins are left out for the caller to add.
float resolveCrossSize(const Element& e, bool horizontal, float other) {
  const Style& s = e.Style;
  if (horizontal) {
    if (!isUnset(s.Width)) return clampDim(s.Width, s.MinWidth, s.MaxWidth);
    return intrinsicWidth(e, other);
  }
  if (!isUnset(s.Height)) return clampDim(s.Height, s.MinHeight, s.MaxHeight);
  return intrinsicHeight(e, other);
}

float childOuterWidth(const Element& e, float other) {
  return resolveCrossSize(e, true, other) + e.Style.Margin.Left + e.Style.Margin.Right;
}

float childOuterHeight(const Element& e, float other) {
  return resolveCrossSize(e, false, other) + e.Style.Margin.Top + e.Style.Margin.Bottom;
}

bool runAfterLayout(Element& e) {
  bool again = false;
  for (const ElementPtr& c : e.Children) {
    // Children run before their parent, so a parent's hook sees what theirs changed. The walk does
    // not stop at the first request.
    if (c && runAfterLayout(*c)) again = true;
  }
  if (e.AfterLayout && e.AfterLayout(e)) again = true;
  return again;
}

// Boxes are relative to the parent's content area, so a parent's frame must be written before its
// children's. The scroll offset enters only the children's origin and leaves the element's own
// frame alone.
void flatten(Element& e, float x, float y) {
  const ComputedBox& b = box(e);
  e.Frame = render::Rect{x + b.cx, y + b.cy, b.cw, b.ch};
  const float originX = e.Frame.X + e.Style.Padding.Left;
  const float originY = e.Frame.Y + e.Style.Padding.Top - e.ScrollOffset;
  for (const ElementPtr& c : e.Children) {
    if (c) flatten(*c, originX, originY);
  }
}

namespace {

class customEngine final : public Engine {
 public:
  void Compute(Element& root, float width, float height) override {
    layoutNode(root, true, width, height);
    // A hook may change styles and ask for one more pass; a second request is ignored.
    if (runAfterLayout(root)) {
      layoutNode(root, true, width, height);
      // Style changes made in this call are not laid out until the next Compute, though flatten
      // already reads the current padding and scroll offset.
      runAfterLayout(root);
    }
    flatten(root, 0, 0);
  }
};

}  // namespace
}  // namespace detail

Engine& builtInEngine() {
  // One shared instance, built on first use. The engine has no fields; what a layout computes is
  // kept with the elements.
  static detail::customEngine engine;
  return engine;
}

}  // namespace zelk::layout
