#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "zelk/ui/core/focus.hpp"
#include "zelk/ui/core/node.hpp"

namespace zelk::ui {

// Two-state controls. The application owns the value: it passes it with Check every frame and
// hears of a change through OnToggle (checkbox, switch) or OnClick (radio).
NodePtr Checkbox(std::string id, std::string label);
NodePtr Radio(std::string id, std::string label);
// A bare track and knob; the caller places its label.
NodePtr Switch(std::string id);

// What a checkbox, radio or switch keeps under its id: hover, focus and the action of the frame
// that built it (toggle or select). A typed space runs the action once per space while focused.
struct toggleState : focusFlag {
  bool hovered = false;
  std::function<void()> action;
  Ctx* ctx = nullptr;

  void HandleText(const std::vector<char32_t>& text) override;
};
using checkboxState = toggleState;
using radioState = toggleState;
using switchState = toggleState;

layout::ElementPtr layoutCheckbox(Node& n, Ctx& ctx);
layout::ElementPtr layoutRadio(Node& n, Ctx& ctx);
layout::ElementPtr layoutSwitch(Node& n, Ctx& ctx);

}  // namespace zelk::ui
