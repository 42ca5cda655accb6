#pragma once

#include <string>

#include "zelk/ui/core/node.hpp"
#include "zelk/ui/text_input/text_input.hpp"

namespace zelk::ui {

// A text field node (kind 9): the application passes its value every frame and hears of edits
// through OnChange; the field keeps caret, selection, scroll and history in a TextInput stored
// under its id (an automatic "textfield-N" id is positional).
NodePtr TextField(std::string id, std::string value);

// The field's element for this frame (registered for kind 9).
layout::ElementPtr layoutTextField(Node& node, Ctx& ctx);
// The steps the text field and text area nodes share: the node's value, callbacks, assists,
// state and style onto the input; then its layout, popup, focus requests and sizing.
void bindTextInput(Node& node, Ctx& ctx, TextInput& in);
layout::ElementPtr finishTextInput(Node& node, Ctx& ctx, TextInput& in);

}  // namespace zelk::ui
