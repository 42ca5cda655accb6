#pragma once

#include <functional>
#include <memory>

#include "zelk/render/rect.hpp"
#include "zelk/ui/core/node.hpp"
#include "zelk/ui/core/overlay.hpp"

namespace zelk::ui {

// A popover's data. The application owns open and answers onOpenChange with the new value.
struct popoverData {
  ViewPtr trigger;
  ViewPtr content;
  bool open = false;
  std::function<void(bool)> onOpenChange;
  ui::Placement placement = PlaceBelow;
};

// Where the trigger was last painted; zero until then.
struct popoverState {
  render::Rect triggerFrame;
};

// A trigger with a content panel beside it while open (kind 33).
NodePtr Popover(ViewPtr trigger, ViewPtr content);
layout::ElementPtr layoutPopover(Node& n, Ctx& ctx);

// The panel's size when the node's spec sets none.
inline constexpr float kPopoverWidth = 240;
inline constexpr float kPopoverHeight = 160;

}  // namespace zelk::ui
