#pragma once

#include <string>
#include <vector>

#include "zelk/icons/icon.hpp"
#include "zelk/ui/core/focus.hpp"
#include "zelk/ui/core/node.hpp"

namespace zelk::ui {

// A push button's (and a menu button's) state under its id. It is a Tab stop that takes focus
// on a click and handles no keys.
struct buttonState : focusFlag {
  bool hovered = false;
  bool pressed = false;
};

// The button's spec resolved for its state as it stands (hover and press show without a
// rebuild); shared with the menu button.
resolvedSpec resolveButton(const Spec& spec, const theme::Theme* theme, const buttonState& s,
                           bool disabled);

// An icon button's state; it never takes focus.
struct iconButtonState {
  bool hovered = false;
  bool pressed = false;
  layout::ElementPtr el;
};

// A secondary push button (kind 8) whose child is a text node with the label.
NodePtr Button(std::string id, std::string label);
// An icon-only button (kind 12).
NodePtr IconButton(std::string id, icons::Icon icon);

// The component style of the node's variant with the node's own spec merged over it.
Spec buttonSpec(const Node& n, Ctx& ctx);

// Horizontal and vertical padding, icon gap and height of a button.
struct buttonSizes {
  float padX = 0;
  float padY = 0;
  float gap = 0;
  float height = 0;
};
buttonSizes buttonMetrics(const Node& n, Ctx& ctx);

layout::ElementPtr layoutButton(Node& n, Ctx& ctx);
layout::ElementPtr layoutIconButton(Node& n, Ctx& ctx);

// The fraction of an icon button's side left clear around its glyph, on each side.
inline constexpr float kIconButtonInset = 0.22f;

}  // namespace zelk::ui
