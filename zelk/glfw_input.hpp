#pragma once

// What the window's GLFW callbacks do with key and mouse-button events, apart from the window so
// that the mapping can be checked without one. Arguments are GLFW's own codes.

#include "zelk/input/key.hpp"
#include "zelk/input/keyboard.hpp"
#include "zelk/input/mod.hpp"
#include "zelk/input/mouse.hpp"

namespace zelk {

// The toolkit's key for a GLFW key code; Key::None for keys without one (keypad keys other than
// Enter, modifiers, F13 and above, ...), whose typed characters still arrive as text.
input::Key mapKey(int glfwKey);

// The low four bits of GLFW's modifier mask: Shift, Ctrl, Alt, Super.
input::Mod mapMods(int glfwMods);

// Key callback: a press or repeat of a mapped key appends one event; releases append nothing.
void feedKey(input::Keyboard& keyboard, int glfwKey, int action, int glfwMods);

// Mouse-button callback: Mods follow every event; the left and right buttons drive their records;
// the middle, back and forward buttons append key events 75 to 77 on press only.
void feedMouseButton(input::Mouse& mouse, input::Keyboard& keyboard, int button, int action,
                     int glfwMods);

}  // namespace zelk
