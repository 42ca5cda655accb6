#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "zelk/render/color.hpp"
#include "zelk/ui/focus.hpp"
#include "zelk/ui/menu.hpp"
#include "zelk/ui/node.hpp"

namespace zelk::shape {
class TextEngine;
}

namespace zelk::ui {

struct SelectOption {
  std::string Label;
  std::string Value;
};

struct selectData {
  std::vector<SelectOption> options;
  // Colours set one by one, by option value.
  std::map<std::string, render::Color> colors;
  // A colour per option; alpha 0 or below means none.
  std::function<render::Color(const SelectOption&)> colorFn;
  // The box is as wide as the chosen label instead of a fixed width.
  bool fit = false;

  std::optional<render::Color> optionColor(const SelectOption& o) const;
};

// What a select keeps under its id: a Tab stop that a click focuses, with no keys of its own,
// so its menu closes by a pick or a press outside it.
struct selectState : focusFlag {
  bool hovered = false;
  bool pressed = false;
  MenuPtr menu;
};

// A box showing the chosen option's label that opens a menu of all options below itself (kind
// 23). A pick calls OnSelectItem(index, value), then OnChange(value). An index outside the
// options shows the first.
NodePtr Select(std::string id, std::vector<SelectOption> options);
layout::ElementPtr layoutSelect(Node& n, Ctx& ctx);

// A push button with a label that opens a menu of the items (kind 24); its menu is kept under
// id + "-menu".
NodePtr Dropdown(std::string id, std::string label, std::vector<MenuItem> items);
layout::ElementPtr layoutDropdown(Node& n, Ctx& ctx);

// The widest label with the menu's spacing; the fitted box width for the chosen option.
float selectMenuWidth(const std::vector<SelectOption>& options, shape::TextEngine* engine);
float selectFitWidth(const std::vector<SelectOption>& options, int64_t selected,
                     shape::TextEngine* engine);
// The option shown: index replaced by 0 when outside the list.
int64_t selectShownIndex(int64_t selected, size_t count);
// FitContent on a select node.
void selectFitContent(Node& n);

}  // namespace zelk::ui
