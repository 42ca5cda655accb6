#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "zelk/ui/focus.hpp"
#include "zelk/ui/node.hpp"

namespace zelk::ui {

// Two-state controls. The application owns the value: it passes it with Check every frame and
// hears of a change through OnToggle (checkbox, switch) or OnClick (radio).
NodePtr Checkbox(std::string id, std::string label);
NodePtr Radio(std::string id, std::string label);
// A bare track and knob; the caller places its label.
NodePtr Switch(std::string id);

// What a checkbox, radio or switch keeps under its id: hover, focus and the action of the frame
// that built it (toggle or select). A typed space runs the action once per space while focused.
struct toggleState : Focusable {
  bool hovered = false;
  bool focused = false;
  layout::ElementPtr el;
  std::function<void()> action;
  Ctx* ctx = nullptr;

  void Blur() override { focused = false; }
  bool CapturesTab() override { return false; }
  void Focus() override { focused = true; }
  layout::ElementPtr FocusEl() override { return el; }
  bool FocusOnClick() override { return true; }
  bool Focused() override { return focused; }
  void HandleKeys(const std::vector<input::KeyEvent>&) override {}
  void HandleText(const std::vector<char32_t>& text) override;
};
using checkboxState = toggleState;
using radioState = toggleState;
using switchState = toggleState;

layout::ElementPtr layoutCheckbox(Node& n, Ctx& ctx);
layout::ElementPtr layoutRadio(Node& n, Ctx& ctx);
layout::ElementPtr layoutSwitch(Node& n, Ctx& ctx);

}  // namespace zelk::ui
