#pragma once

#include <vector>

#include "zelk/input/key.hpp"
#include "zelk/input/mod.hpp"

namespace zelk::input {

// One press or auto-repeat of one key with the modifiers held at that moment.
struct KeyEvent {
  input::Key Key = Key::None;
  Mod Mods;

  friend constexpr bool operator==(const KeyEvent&, const KeyEvent&) = default;
};

// The keyboard input of one frame: typed text and key events, in arrival order. A routing stage
// that handles key events removes them from Keys, keeping the order of the rest.
struct Keyboard {
  std::vector<char32_t> Chars;
  std::vector<KeyEvent> Keys;

  void TypeRune(char32_t r) { Chars.push_back(r); }
  void PressKey(Key k, Mod m) { Keys.push_back(KeyEvent{k, m}); }
  // Empties both lists, keeping their storage for the next frame.
  void EndFrame() {
    Chars.clear();
    Keys.clear();
  }
};

}  // namespace zelk::input
