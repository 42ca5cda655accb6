#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "zelk/ui/core/spec.hpp"

namespace re2 {
class RE2;
}

namespace zelk::ui {

class Editor;

// Shared values the widgets read, made once on first use and never replaced.

// A dangerous action's button: the error background in every state, and the press scale.
const Spec& dangerButtonSpec();
// '(' → ')', '{' → '}', '[' → ']', and the reverse.
const std::map<char32_t, char32_t>& bracketPairs();
const std::map<char32_t, char32_t>& bracketOpeners();
// "\$(\d+)": a dollar sign and digits in a replacement text, the digits captured.
const re2::RE2& replaceGroupRef();
// Every "$N" of a replacement text written as "${N}", so that a letter after it cannot extend
// the group's name.
std::string bracedGroupRefs(std::string_view replacement);

// Editor commands by action name; the code editor fills it at its start-up. Main thread only.
using EditorCommand = std::function<bool(Editor&)>;
std::map<std::string, EditorCommand, std::less<>>& editorActions();

}  // namespace zelk::ui
