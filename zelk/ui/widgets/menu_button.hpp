#pragma once

#include <memory>
#include <string>
#include <vector>

#include "zelk/ui/core/menu.hpp"
#include "zelk/ui/core/node.hpp"
#include "zelk/ui/core/overlay.hpp"

namespace zelk::ui {

// A menu button's (and the dropdown's) data: the rows, where the menu opens (PlaceAbove above
// the button, anything else below), no chevron, and caption-size text.
struct dropdownData {
  std::vector<MenuItem> items;
  ui::Placement placement = PlaceBelow;
  bool noChevron = false;
  bool caption = false;
};

// A button that opens a menu below it (kind 25). With a click handler it is a split button: the
// label runs the handler and the chevron part opens the menu.
NodePtr MenuButton(std::string label, std::vector<MenuItem> items);
layout::ElementPtr layoutMenuButton(Node& n, Ctx& ctx);

// The smallest menu a menu button opens.
inline constexpr float kMenuButtonMinMenuWidth = 160;

}  // namespace zelk::ui
