/*
 * Implements the chaining builders of Element, which write straight into its Style, Children and
 * callbacks, and the entry points to layout. Nothing is computed while a tree is being built;
 * Calculate hands the root to the built-in engine. As each builder overwrites what it sets, the
 * order of calls in a chain matters where two touch the same field.
 */
#include "zelk/layout/element.hpp"

#include "zelk/layout/internal.hpp"

namespace zelk::layout {

ElementPtr New(Style style) { return std::make_shared<Element>(std::move(style)); }

ElementPtr New(Style style, std::vector<ElementPtr> children) {
  ElementPtr e = std::make_shared<Element>(std::move(style));
  e->Add(children);
  return e;
}

Element& Element::Add(ElementPtr child) {
  // Dropping null here lets callers pass an optional child without a test of their own.
  if (child) Children.push_back(std::move(child));
  return *this;
}

Element& Element::Add(std::initializer_list<ElementPtr> children) {
  for (const ElementPtr& c : children) Add(c);
  return *this;
}

Element& Element::Add(const std::vector<ElementPtr>& children) {
  // An upper bound, since null entries are skipped below.
  Children.reserve(Children.size() + children.size());
  for (const ElementPtr& c : children) Add(c);
  return *this;
}

Element& Element::Grow(float factor) {
  Style.Grow = factor;
  return *this;
}

Element& Element::FlexGrow(float factor) { return Grow(factor); }

Element& Element::Shrink(float factor) {
  Style.Shrink = factor;
  return *this;
}

Element& Element::FlexShrink(float factor) { return Shrink(factor); }

Element& Element::Width(float w) {
  Style.Width = w;
  return *this;
}

Element& Element::Height(float h) {
  Style.Height = h;
  return *this;
}

Element& Element::Size(float w, float h) {
  Style.Width = w;
  Style.Height = h;
  return *this;
}

Element& Element::Padding(float p) {
  Style.Padding = Edges{p, p, p, p};
  return *this;
}

Element& Element::PaddingXY(float x, float y) {
  // The vertical value comes first: PaddingXY(8, 4) stores {4, 8, 4, 8}.
  Style.Padding = Edges{y, x, y, x};
  return *this;
}

Element& Element::PaddingLeft(float p) {
  // Changes one side only, so it must follow Padding in a chain: Padding(8) called afterwards
  // would set the left side back to 8.
  Style.Padding.Left = p;
  return *this;
}

Element& Element::PaddingRight(float p) {
  Style.Padding.Right = p;
  return *this;
}

Element& Element::PaddingTop(float p) {
  Style.Padding.Top = p;
  return *this;
}

Element& Element::PaddingBottom(float p) {
  Style.Padding.Bottom = p;
  return *this;
}

Element& Element::Margin(float m) {
  Style.Margin = Edges{m, m, m, m};
  return *this;
}

Element& Element::MarginXY(float x, float y) {
  Style.Margin = Edges{y, x, y, x};
  return *this;
}

Element& Element::MarginLeft(float m) {
  Style.Margin.Left = m;
  return *this;
}

Element& Element::MarginRight(float m) {
  Style.Margin.Right = m;
  return *this;
}

Element& Element::MarginTop(float m) {
  Style.Margin.Top = m;
  return *this;
}

Element& Element::MarginBottom(float m) {
  Style.Margin.Bottom = m;
  return *this;
}

Element& Element::Gap(float g) {
  Style.RowGap = g;
  Style.ColGap = g;
  return *this;
}

Element& Element::Justify(layout::Justify j) {
  Style.Justify = j;
  return *this;
}

Element& Element::Align(layout::Align a) {
  Style.Align = a;
  return *this;
}

Element& Element::Bg(render::Color c) {
  Style.BgColor = c;
  return *this;
}

Element& Element::Radius(float r) {
  Style.Radius = r;
  // The single radius and the four corner radii are set together so that they agree.
  Style.Radii = Corners{r, r, r, r};
  return *this;
}

Element& Element::Border(render::Color c, float width, float radius) {
  // Style.Border returns a complete style, which replaces the element's current one.
  Style = Style.Border(c, width, radius);
  return *this;
}

Element& Element::WithPaint(PaintFunc f) {
  Paint = std::move(f);
  return *this;
}

Element& Element::WithMouse(MouseFunc f) {
  OnMouse = std::move(f);
  return *this;
}

Element& Element::WithBackground(render::Color c) {
  // The colour is copied but Frame is read at paint time, so the rectangle follows later layouts.
  // The capture is a plain this; an owning pointer stored in the element's own Paint would keep it
  // alive forever. Any earlier Paint is replaced.
  Paint = [this, c](render::DrawList& dl, shape::TextEngine*) {
    dl.AddRect(Frame.X, Frame.Y, Frame.W, Frame.H, c);
  };
  return *this;
}

Element& Element::WithBackgroundPtr(const render::Color* c) {
  Paint = [this, c](render::DrawList& dl, shape::TextEngine*) {
    if (c != nullptr) dl.AddRect(Frame.X, Frame.Y, Frame.W, Frame.H, *c);
  };
  return *this;
}

Element& Element::BgPtr(const render::Color* c) { return WithBackgroundPtr(c); }

void Element::Calculate(float width, float height) {
  builtInEngine().Compute(*this, width, height);
}

void Element::MarkDirty() {
  // Only the computed box is reset; Frame keeps its last rectangle until the next layout writes
  // it.
  computed = detail::ComputedBox{};
  for (const ElementPtr& c : Children) {
    // Children is public and can be filled without Add, so null entries are possible here.
    if (c) c->MarkDirty();
  }
}

}  // namespace zelk::layout
