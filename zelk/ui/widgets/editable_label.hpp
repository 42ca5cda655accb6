#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "zelk/ui/core/node.hpp"
#include "zelk/ui/text_input/text_input.hpp"

namespace zelk::ui {

// A label that turns into a single-line input in place (a click, Enter or Space). Enter saves
// through OnSave; Escape or losing focus cancels. The caller owns the text.
NodePtr EditableLabel(std::string id, std::string text);

struct editableLabelState : Focusable {
  bool editing = false;
  bool hovered = false;
  bool focused = false;
  std::string draft;
  layout::ElementPtr el;
  TextInputPtr field;
  std::function<void(const std::string&)> onSave;
  bool disabled = false;
  std::string placeholder;

  void Blur() override;
  bool CapturesTab() override { return false; }
  void Focus() override;
  layout::ElementPtr FocusEl() override { return el; }
  bool FocusOnClick() override { return true; }
  bool Focused() override { return focused; }
  void HandleKeys(const std::vector<input::KeyEvent>& keys) override;
  void HandleText(const std::vector<char32_t>& text) override;

  void startEdit(const std::string& text);
  void saveEdit();
  void cancelEdit();

 private:
  // Saving and cancelling share this: leaves the input, which keeps the value it had.
  std::string stopEdit();
};

layout::ElementPtr layoutEditableLabel(Node& n, Ctx& ctx);

}  // namespace zelk::ui
