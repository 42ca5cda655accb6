/*
 * Sizes and places each in-flow child against the same content box, independently of its siblings,
 * so children may overlap.
 */
#include "zelk/layout/internal.hpp"

namespace zelk::layout::detail {

void layoutStack(Element& e, float contentW, float contentH) {
  const Style& s = e.Style;
  for (const ElementPtr& c : e.Children) {
    if (!isFlowChild(c.get())) continue;
    const Style& cs = c->Style;
    const Edges& m = cs.Margin;
    // A set size wins over stretching, and StackAlign decides the stretch on both axes.
    float width;
    if (!isUnset(cs.Width)) {
      width = cs.Width;
    } else if (s.StackAlign == Align::Stretch) {
      width = contentW - m.Left - m.Right;
    } else {
      width = intrinsicWidth(*c, contentW);
    }
    float height;
    if (!isUnset(cs.Height)) {
      height = cs.Height;
    } else if (s.StackAlign == Align::Stretch) {
      height = contentH - m.Top - m.Bottom;
    } else {
      height = intrinsicHeight(*c, contentH);
    }
    width = clampDim(width, cs.MinWidth, cs.MaxWidth);
    height = clampDim(height, cs.MinHeight, cs.MaxHeight);

    // Computed from the clamped size, so a child held back by its maximum is still aligned by the
    // size it gets. Negative when the child is too large: centred, 120 in 100 without margins
    // starts at -10.
    const float freeX = contentW - width - m.Left - m.Right;
    const float freeY = contentH - height - m.Top - m.Bottom;
    float shareX = 0;
    if (s.StackJustify == Justify::Center) {
      shareX = freeX / 2;
    } else if (s.StackJustify == Justify::End) {
      shareX = freeX;
    }
    float shareY = 0;
    if (s.StackAlign == Align::Center) {
      shareY = freeY / 2;
    } else if (s.StackAlign == Align::End) {
      shareY = freeY;
    }
    ComputedBox& b = box(*c);
    b.cx = m.Left + shareX;
    b.cy = m.Top + shareY;
    layoutNode(*c, false, width, height);
  }
}

}  // namespace zelk::layout::detail
