/*
 * Translates GLFW's key, modifier and mouse-button codes into the toolkit's input records. The two
 * feed functions are the entry points: they pass codes through mapKey and mapMods and write the
 * result into the Keyboard or Mouse they are given. Nothing is kept between calls, so the order of
 * events in those records is the order of the calls.
 */
#include "zelk/glfw_input.hpp"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

namespace zelk {

using input::Key;

// Digits and function keys are mapped by their distance from the first of their range, the rest
// one by one. The arithmetic needs both enums to number these ranges without gaps: GLFW_KEY_5 lies
// 5 after GLFW_KEY_0 and becomes Digit0 + 5. A value inserted into Key between two digits or two
// function keys would shift the ones after it.
input::Key mapKey(int glfwKey) {
  if (glfwKey >= GLFW_KEY_0 && glfwKey <= GLFW_KEY_9) {
    return static_cast<Key>(static_cast<int64_t>(Key::Digit0) + (glfwKey - GLFW_KEY_0));
  }
  if (glfwKey >= GLFW_KEY_F1 && glfwKey <= GLFW_KEY_F12) {
    return static_cast<Key>(static_cast<int64_t>(Key::F1) + (glfwKey - GLFW_KEY_F1));
  }
  switch (glfwKey) {
    case GLFW_KEY_LEFT:
      return Key::Left;
    case GLFW_KEY_RIGHT:
      return Key::Right;
    case GLFW_KEY_UP:
      return Key::Up;
    case GLFW_KEY_DOWN:
      return Key::Down;
    case GLFW_KEY_HOME:
      return Key::Home;
    case GLFW_KEY_END:
      return Key::End;
    case GLFW_KEY_BACKSPACE:
      return Key::Backspace;
    case GLFW_KEY_DELETE:
      return Key::Delete;
    case GLFW_KEY_ENTER:
    // The keypad's Enter becomes the same key as the main one, so a receiver can't tell them
    // apart.
    case GLFW_KEY_KP_ENTER:
      return Key::Enter;
    case GLFW_KEY_TAB:
      return Key::Tab;
    case GLFW_KEY_A:
      return Key::A;
    case GLFW_KEY_C:
      return Key::C;
    case GLFW_KEY_V:
      return Key::V;
    case GLFW_KEY_X:
      return Key::X;
    case GLFW_KEY_Z:
      return Key::Z;
    case GLFW_KEY_S:
      return Key::S;
    case GLFW_KEY_F:
      return Key::F;
    case GLFW_KEY_H:
      return Key::H;
    case GLFW_KEY_ESCAPE:
      return Key::Escape;
    case GLFW_KEY_SPACE:
      return Key::Space;
    case GLFW_KEY_B:
      return Key::B;
    case GLFW_KEY_D:
      return Key::D;
    case GLFW_KEY_E:
      return Key::E;
    case GLFW_KEY_G:
      return Key::G;
    case GLFW_KEY_I:
      return Key::I;
    case GLFW_KEY_J:
      return Key::J;
    case GLFW_KEY_K:
      return Key::K;
    case GLFW_KEY_L:
      return Key::L;
    case GLFW_KEY_M:
      return Key::M;
    case GLFW_KEY_N:
      return Key::N;
    case GLFW_KEY_O:
      return Key::O;
    case GLFW_KEY_P:
      return Key::P;
    case GLFW_KEY_Q:
      return Key::Q;
    case GLFW_KEY_R:
      return Key::R;
    case GLFW_KEY_T:
      return Key::T;
    case GLFW_KEY_U:
      return Key::U;
    case GLFW_KEY_W:
      return Key::W;
    case GLFW_KEY_Y:
      return Key::Y;
    case GLFW_KEY_COMMA:
      return Key::Comma;
    case GLFW_KEY_PERIOD:
      return Key::Period;
    case GLFW_KEY_SLASH:
      return Key::Slash;
    case GLFW_KEY_MINUS:
      return Key::Minus;
    case GLFW_KEY_EQUAL:
      return Key::Equal;
    case GLFW_KEY_LEFT_BRACKET:
      return Key::LeftBracket;
    case GLFW_KEY_RIGHT_BRACKET:
      return Key::RightBracket;
    case GLFW_KEY_GRAVE_ACCENT:
      return Key::GraveAccent;
    case GLFW_KEY_SEMICOLON:
      return Key::Semicolon;
    case GLFW_KEY_APOSTROPHE:
      return Key::Apostrophe;
    case GLFW_KEY_BACKSLASH:
      return Key::Backslash;
    case GLFW_KEY_PAGE_UP:
      return Key::PageUp;
    case GLFW_KEY_PAGE_DOWN:
      return Key::PageDown;
    case GLFW_KEY_INSERT:
      return Key::Insert;
    // feedKey takes this result as the sign to append no event.
    default:
      return Key::None;
  }
}

// The mask drops the Caps Lock and Num Lock bits, which lie above the four kept: Shift with Caps
// Lock is 0x11 and becomes 0x01. Otherwise a comparison with exact modifiers would fail whenever a
// lock is on.
input::Mod mapMods(int glfwMods) { return input::Mod{static_cast<uint8_t>(glfwMods & 0x0f)}; }

void feedKey(input::Keyboard& keyboard, int glfwKey, int action, int glfwMods) {
  if (action != GLFW_PRESS && action != GLFW_REPEAT) return;
  const Key k = mapKey(glfwKey);
  if (k != Key::None) keyboard.PressKey(k, mapMods(glfwMods));
}

void feedMouseButton(input::Mouse& mouse, input::Keyboard& keyboard, int button, int action,
                     int glfwMods) {
  const input::Mod mods = mapMods(glfwMods);
  // Set before the button is looked at, so that a release, or a button the switch ignores, still
  // updates the modifiers.
  mouse.Mods = mods;
  const bool down = action == GLFW_PRESS;
  switch (button) {
    case GLFW_MOUSE_BUTTON_LEFT:
      mouse.SetButton(down);
      return;
    case GLFW_MOUSE_BUTTON_RIGHT:
      mouse.SetRightButton(down);
      return;
    case GLFW_MOUSE_BUTTON_3:
    case GLFW_MOUSE_BUTTON_4:
    case GLFW_MOUSE_BUTTON_5:
      if (down) {
        // Needs the three mouse keys to follow each other in Key as the buttons do in GLFW: button
        // 4 is one past button 3 and gives the key after MouseMiddle.
        keyboard.PressKey(static_cast<Key>(static_cast<int64_t>(Key::MouseMiddle) +
                                           (button - GLFW_MOUSE_BUTTON_3)),
                          mods);
      }
      return;
    default:
      return;
  }
}

}  // namespace zelk
