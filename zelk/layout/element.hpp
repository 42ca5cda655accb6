#pragma once

#include <functional>
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

#include "zelk/layout/style.hpp"
#include "zelk/render/draw_list.hpp"

namespace zelk::input {
struct Mouse;
}
namespace zelk::shape {
class TextEngine;
}

namespace zelk::layout {

class Element;
using ElementPtr = std::shared_ptr<Element>;

// Paints the element's own content; the element's geometry is read from its Frame. The text
// engine may be absent.
using PaintFunc = std::function<void(render::DrawList&, shape::TextEngine*)>;
using MouseFunc = std::function<void(Element&, input::Mouse&)>;
// Runs after each layout pass; returning true asks for one more pass (at most two in all).
using AfterLayoutFunc = std::function<bool(Element&)>;

namespace detail {
// The box a layout pass computes: position relative to the parent's content box, border-box size.
struct ComputedBox {
  float cx = 0;
  float cy = 0;
  float cw = 0;
  float ch = 0;
};
ComputedBox& box(Element& e);
const ComputedBox& box(const Element& e);
}  // namespace detail

// A laid-out box. An element knows its children only. Paint functions and handlers that capture
// the element refer to it by address, so an element is neither copied nor moved: it lives behind
// an ElementPtr, which a retained widget may keep across frames.
class Element {
 public:
  layout::Style Style;
  // Later children are painted over earlier ones and receive the mouse first.
  std::vector<ElementPtr> Children;
  // Absolute rectangle in window points, written at the end of each layout.
  render::Rect Frame{};
  PaintFunc Paint;
  MouseFunc OnMouse;
  layout::AfterLayoutFunc AfterLayout;
  // Takes no part in the parent's flow layout; painted and offered the mouse as a layer of its own.
  bool Overlay = false;
  // Subtracted from the y of every child's frame.
  float ScrollOffset = 0;
  bool Clip = false;

  Element() = default;
  explicit Element(layout::Style style) : Style(std::move(style)) {}
  Element(const Element&) = delete;
  Element& operator=(const Element&) = delete;

  // Builders: change the element in place and return it so that calls chain. Absent (null)
  // children are left out.
  Element& Add(ElementPtr child);
  Element& Add(std::initializer_list<ElementPtr> children);
  Element& Add(const std::vector<ElementPtr>& children);
  Element& Grow(float factor);
  Element& FlexGrow(float factor);
  Element& Shrink(float factor);
  Element& FlexShrink(float factor);
  Element& Width(float w);
  Element& Height(float h);
  Element& Size(float w, float h);
  Element& Padding(float p);
  Element& PaddingXY(float x, float y);
  Element& PaddingLeft(float p);
  Element& PaddingRight(float p);
  Element& PaddingTop(float p);
  Element& PaddingBottom(float p);
  Element& Margin(float m);
  Element& MarginXY(float x, float y);
  Element& MarginLeft(float m);
  Element& MarginRight(float m);
  Element& MarginTop(float m);
  Element& MarginBottom(float m);
  Element& Gap(float g);
  Element& Justify(layout::Justify j);
  Element& Align(layout::Align a);
  Element& Bg(render::Color c);
  Element& Radius(float r);
  Element& Border(render::Color c, float width, float radius);
  Element& WithPaint(PaintFunc f);
  Element& WithMouse(MouseFunc f);
  // Paint becomes one flat rectangle of the colour over the element's Frame.
  Element& WithBackground(render::Color c);
  // The same, reading the colour through the pointer at every paint, so a later change of the
  // colour shows without a rebuild. The colour must outlive the element; null paints nothing.
  Element& WithBackgroundPtr(const render::Color* c);
  Element& BgPtr(const render::Color* c);

  // Lays the tree rooted here out for the given size; every Frame is written afterwards.
  void Calculate(float width, float height);
  // The computed border-box size (valid from the first layout pass on, also in AfterLayout hooks).
  std::pair<float, float> LayoutSize() const { return {computed.cw, computed.ch}; }
  // Zeroes the computed box of this element and of every descendant.
  void MarkDirty();
  // Styles are applied when they are set; nothing is left to re-apply.
  void ReapplyStyle() {}

 private:
  friend detail::ComputedBox& detail::box(Element& e);
  friend const detail::ComputedBox& detail::box(const Element& e);
  detail::ComputedBox computed;
};

inline detail::ComputedBox& detail::box(Element& e) { return e.computed; }
inline const detail::ComputedBox& detail::box(const Element& e) { return e.computed; }

// A new element with the style and children; no callbacks, no overlay, no scroll, no clip.
ElementPtr New(Style style);
ElementPtr New(Style style, std::vector<ElementPtr> children);

// The layout engine's interface; Calculate uses the built-in one, which keeps no state.
class Engine {
 public:
  virtual ~Engine() = default;
  virtual void Compute(Element& root, float width, float height) = 0;
};

}  // namespace zelk::layout
