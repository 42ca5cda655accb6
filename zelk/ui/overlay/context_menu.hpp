#pragma once

#include <memory>
#include <vector>

#include "zelk/ui/core/menu.hpp"
#include "zelk/ui/core/node.hpp"

namespace zelk::ui {

struct contextMenuData {
  ViewPtr child;
  std::vector<MenuItem> items;
};

struct contextMenuState {
  MenuPtr menu;
};

// Wraps a view (kind 34) and opens a menu of the rows at the pointer on a right press inside it.
NodePtr ContextMenu(ViewPtr child, std::vector<MenuItem> items);
layout::ElementPtr layoutContextMenu(Node& n, Ctx& ctx);

}  // namespace zelk::ui
