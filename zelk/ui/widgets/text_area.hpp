#pragma once

#include <cstdint>
#include <string>

#include "zelk/ui/core/node.hpp"
#include "zelk/ui/text_input/text_input.hpp"

namespace zelk::ui {

// The row limits of a text area node.
struct textAreaData {
  int64_t minRows = 3;
  int64_t maxRows = 10;
};

// A text area node (kind 10): a multi-line TextInput under its id that wraps its value into rows,
// grows from 3 to 10 rows (Rows changes the limits) and scrolls beyond. Shift+Enter inserts a line
// break; Enter submits when OnSubmit is set, else inserts one too.
NodePtr TextArea(std::string id, std::string value);

layout::ElementPtr layoutTextArea(Node& node, Ctx& ctx);

}  // namespace zelk::ui
