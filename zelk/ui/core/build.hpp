#pragma once

#include <functional>
#include <vector>

#include "zelk/layout/element.hpp"
#include "zelk/ui/core/view.hpp"

namespace zelk::input {
struct Mouse;
struct Keyboard;
}  // namespace zelk::input

namespace zelk::ui {

class Ctx;

using BodyFunc = std::function<ViewPtr(Ctx&)>;

// One build of the frame: begins the frame on the context, lays out the application's view, then
// the window-level hosts (dialog, file dialog, palette, toasts), repairs the focus, puts the
// overlays beside the tree and computes the layout at the size. The tree stays valid until the
// next build.
layout::ElementPtr BuildFrame(Ctx& ctx, const BodyFunc& body, input::Mouse* mouse,
                              input::Keyboard* keyboard, float width, float height);

// The element itself when there are no overlays, else a growing box holding the element and then
// every overlay in the order added.
layout::ElementPtr compose(layout::ElementPtr root,
                           const std::vector<layout::ElementPtr>& overlays);

}  // namespace zelk::ui
