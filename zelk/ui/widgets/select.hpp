#pragma once

#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "zelk/render/color.hpp"
#include "zelk/ui/core/focus.hpp"
#include "zelk/ui/core/menu.hpp"
#include "zelk/ui/core/node.hpp"

namespace zelk::shape {
class TextEngine;
}

namespace zelk::ui {

struct SelectOption {
  std::string Label;
  std::string Value;
};

// An option list that never changes once made, shared rather than copied: many selects showing the
// same long list (one per row of a table, say) hold one copy of it. Made from a vector, a braced
// list or a shared vector; reads like a const vector.
class SelectOptions {
 public:
  using List = std::vector<SelectOption>;
  SelectOptions() = default;
  SelectOptions(List options);  // NOLINT(google-explicit-constructor): a vector is an option list
  SelectOptions(std::initializer_list<SelectOption> options);
  SelectOptions(std::shared_ptr<const List> options);  // NOLINT(google-explicit-constructor)

  const List& list() const;
  List::const_iterator begin() const { return list().begin(); }
  List::const_iterator end() const { return list().end(); }
  size_t size() const { return list().size(); }
  bool empty() const { return list().empty(); }
  const SelectOption& operator[](size_t i) const { return list()[i]; }
  // Both hold the very same list.
  bool sameList(const SelectOptions& o) const { return p_ == o.p_; }

 private:
  std::shared_ptr<const List> p_;
};

struct selectData {
  SelectOptions options;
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
  // This frame's rows, built only while the menu opens or is open: a closed select with thousands
  // of options costs no row per option.
  std::function<std::vector<MenuItem>()> rows;
  // The widest label of the list last measured, by the engine at the size it was measured with, so
  // an open menu measures its options once rather than every frame.
  SelectOptions measured;
  shape::TextEngine* measuredBy = nullptr;
  float measuredSize = 0;
  float widestLabel = 0;
};

// A box showing the chosen option's label that opens a menu of all options below itself (kind
// 23). A pick calls OnSelectItem(index, value), then OnChange(value). An index outside the
// options shows the first.
NodePtr Select(std::string id, SelectOptions options);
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
