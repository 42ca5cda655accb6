#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zelk::input {

// The toolkit's key codes. 0 is no key; 1 to 74 come from keyboard keys and 75 to 77 from extra
// mouse buttons. The letters are not in alphabetical order: A, C, V, X, Z, S, F and H come first.
enum class Key : int64_t {
  None = 0,
  Left = 1,
  Right = 2,
  Up = 3,
  Down = 4,
  Home = 5,
  End = 6,
  Backspace = 7,
  Delete = 8,
  Enter = 9,
  Tab = 10,
  A = 11,
  C = 12,
  V = 13,
  X = 14,
  Z = 15,
  S = 16,
  F = 17,
  H = 18,
  Escape = 19,
  Space = 20,
  B = 21,
  D = 22,
  E = 23,
  G = 24,
  I = 25,
  J = 26,
  K = 27,
  L = 28,
  M = 29,
  N = 30,
  O = 31,
  P = 32,
  Q = 33,
  R = 34,
  T = 35,
  U = 36,
  W = 37,
  Y = 38,
  Digit0 = 39,  // Digit0 + n is the digit n
  Digit9 = 48,
  F1 = 49,  // F1 + n - 1 is Fn
  F12 = 60,
  Comma = 61,
  Period = 62,
  Slash = 63,
  Minus = 64,
  Equal = 65,
  LeftBracket = 66,
  RightBracket = 67,
  GraveAccent = 68,
  Semicolon = 69,
  Apostrophe = 70,
  Backslash = 71,
  PageUp = 72,
  PageDown = 73,
  Insert = 74,
  MouseMiddle = 75,
  MouseBack = 76,
  MouseForward = 77,
};

// The text that shortcut hints and menus show for a key; "?" for a value outside the table.
std::string keyLabel(Key k);

// The key that a word or character of shortcut text names ("enter", "pgdn", "f5", ",",
// "mouse4"), given in lower case; Key::None when it names none. Letters and digits are not
// looked up here: a single character is read by the shortcut parser itself.
Key keyByName(std::string_view lowerName);

// The toolkit-wide key convention. On, Alt moves by words, Cmd or Ctrl moves to line ends and
// shortcuts are labelled with glyphs (⌘⇧Z); off (this platform's default), shortcuts read
// "Ctrl+Shift+Z". Set once at start-up, before any window.
bool MacKeyConvention();
void SetMacKeyConvention(bool on);

}  // namespace zelk::input
