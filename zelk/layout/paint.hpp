#pragma once

#include <optional>

#include "zelk/layout/element.hpp"
#include "zelk/render/border.hpp"
#include "zelk/render/color.hpp"
#include "zelk/render/rect.hpp"

namespace zelk::input {
struct Mouse;
}
namespace zelk::render {
class DrawList;
}
namespace zelk::shape {
class TextEngine;
}

namespace zelk::layout {

// Paints the laid-out tree: the base tree first, then every overlay root (an element with Overlay
// set reached through elements without it) in tree order, each free of its ancestors' clips. The
// text engine may be absent; it is handed to the paint functions.
void Paint(const Element& root, render::DrawList& dl, shape::TextEngine* text);

// Offers the frame's mouse to the handlers: overlay roots front to back first, then the base tree;
// within a container the last child's subtree first and the container itself last. The first
// handler that sets Consumed ends the walk. Handlers test the pointer against their own frame.
// Children of a clipping element the pointer is outside see a copy of the record moved far away
// (no press, no scroll), so they can drop hover state; nothing they do reaches the real record.
void Dispatch(Element& root, input::Mouse* mouse);

namespace detail {
// The arguments of the PaintBox call that decorates an element, or nothing when it draws no
// background, no visible border and no rounded corner.
struct BoxPaint {
  render::Rect Box;
  render::Corners Radii;
  render::BorderEdges Widths;
  render::Color Fill;
  render::Color Border;
  render::BorderStyle Style = render::BorderStyle::Solid;
};
std::optional<BoxPaint> Decoration(const Element& e);
}  // namespace detail

}  // namespace zelk::layout
