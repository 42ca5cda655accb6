#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "zelk/icons/icon.hpp"
#include "zelk/render/color.hpp"
#include "zelk/render/rect.hpp"
#include "zelk/ui/core/node.hpp"

namespace zelk::shape {
class TextEngine;
}

namespace zelk::ui {

// One entry of a navigation bar; a choice reports its ID.
struct NavItem {
  std::string ID;
  std::string Label;
  icons::Icon Icon;
};

// 0 a column of entries stretched to the bar's width; anything else a row.
using NavOrientation = int64_t;
inline constexpr NavOrientation NavVertical = 0;
inline constexpr NavOrientation NavHorizontal = 1;

// 0 (and unknown values) icon then label, 1 label then icon, 2 icon above label, 3 label above
// icon; 2 and 3 are stacked and use the caption size.
using NavItemLayout = int64_t;
inline constexpr NavItemLayout NavIconLabel = 0;
inline constexpr NavItemLayout NavLabelIcon = 1;
inline constexpr NavItemLayout NavIconAbove = 2;
inline constexpr NavItemLayout NavLabelAbove = 3;

struct navData {
  NavOrientation orient = NavVertical;
  NavItemLayout layout = NavIconLabel;
  std::vector<NavItem> items;
  std::optional<render::Color> bg;
};

// Only the hovered entry outlives a frame.
struct navState {
  int64_t hover = -1;
};

// A column or row of navigation entries (kind 26). A left release over an entry calls
// OnSelectItem(index, ID); no keys, not focusable.
NodePtr Nav(std::string id, NavOrientation orient, NavItemLayout layout,
            std::vector<NavItem> items);
layout::ElementPtr layoutNav(Node& n, Ctx& ctx);

bool navStacked(NavItemLayout layout);
float navItemHeight(NavItemLayout layout, shape::TextEngine* engine);
float navItemWidth(NavItemLayout layout, const NavItem& item, shape::TextEngine* engine);
// The width a vertical bar needs to show every entry's label whole, the chosen entry's heavier
// weight included, at the current theme's sizes.
float NavWidth(NavItemLayout layout, const std::vector<NavItem>& items, shape::TextEngine* engine);

// Where an entry's icon square and label go in the entry box.
struct navItemGeom {
  float iconX = 0, iconY = 0;
  float labelX = 0, labelY = 0;
  float labelW = 0, lineH = 0;
};
navItemGeom navItemGeomOf(NavItemLayout layout, const NavItem& item, shape::TextEngine* engine,
                          const render::Rect& box);

}  // namespace zelk::ui
