/*
 * Translates key codes to display labels and shortcut words to key codes, and holds the
 * process-wide key convention flag. The two directions use separate tables: keyLabel indexes
 * kLabels by the numeric key value, while keyByName searches kNames, where several words may give
 * the same key. Both tables rely on the numbering of Key, so renumbering a key means changing them
 * too.
 */
#include "zelk/input/key.hpp"

#include <array>
#include <atomic>
#include <string_view>

namespace zelk::input {
namespace {

// Indexed by key value; letters and digits are filled in below.
constexpr std::array<std::string_view, 78> kLabels = [] {
  // Slot 0 stays empty; keyLabel turns that value away before it reads the table.
  std::array<std::string_view, 78> l{};
  l[1] = "←";
  l[2] = "→";
  l[3] = "↑";
  l[4] = "↓";
  l[5] = "Home";
  l[6] = "End";
  l[7] = "⌫";
  l[8] = "⌦";
  l[9] = "↵";
  l[10] = "⇥";
  // The letters must stand in the enum's order, since position decides the slot: V is at index 2,
  // so it lands in 11 + 2 = 13, Key::V. The views point into string literals and so outlive this
  // function.
  constexpr std::string_view letters1 = "ACVXZSFH";
  for (size_t i = 0; i < letters1.size(); i++) l[11 + i] = letters1.substr(i, 1);
  l[19] = "Esc";
  l[20] = "Space";
  constexpr std::string_view letters2 = "BDEGIJKLMNOPQRTUWY";
  // Eighteen letters fill slots 21 to 38, right up to the first digit at 39.
  for (size_t i = 0; i < letters2.size(); i++) l[21 + i] = letters2.substr(i, 1);
  constexpr std::string_view digits = "0123456789";
  for (size_t i = 0; i < digits.size(); i++) l[39 + i] = digits.substr(i, 1);
  constexpr std::array<std::string_view, 12> fkeys = {"F1", "F2", "F3", "F4",  "F5",  "F6",
                                                      "F7", "F8", "F9", "F10", "F11", "F12"};
  for (size_t i = 0; i < fkeys.size(); i++) l[49 + i] = fkeys[i];
  l[61] = ",";
  l[62] = ".";
  l[63] = "/";
  l[64] = "-";
  l[65] = "=";
  l[66] = "[";
  l[67] = "]";
  l[68] = "`";
  l[69] = ";";
  l[70] = "'";
  l[71] = "\\";
  l[72] = "PgUp";
  l[73] = "PgDn";
  l[74] = "Ins";
  l[75] = "Middle Click";
  l[76] = "Mouse Back";
  l[77] = "Mouse Forward";
  return l;
}();

struct KeyName {
  std::string_view name;
  Key key;
};

// Names must be in lower case, because the search compares bytes exactly. F2 to F11 have no
// enumerators, so their values are written as numbers: Fn is 49 + n - 1, which makes f5 53.
constexpr KeyName kNames[] = {
    {"left", Key::Left},
    {"arrowleft", Key::Left},
    {"right", Key::Right},
    {"arrowright", Key::Right},
    {"up", Key::Up},
    {"arrowup", Key::Up},
    {"down", Key::Down},
    {"arrowdown", Key::Down},
    {"home", Key::Home},
    {"end", Key::End},
    {"bksp", Key::Backspace},
    {"backspace", Key::Backspace},
    {"del", Key::Delete},
    {"delete", Key::Delete},
    {"enter", Key::Enter},
    {"return", Key::Enter},
    {"↵", Key::Enter},
    {"tab", Key::Tab},
    {"esc", Key::Escape},
    {"escape", Key::Escape},
    {"space", Key::Space},
    {"f1", Key::F1},
    {"f2", static_cast<Key>(50)},
    {"f3", static_cast<Key>(51)},
    {"f4", static_cast<Key>(52)},
    {"f5", static_cast<Key>(53)},
    {"f6", static_cast<Key>(54)},
    {"f7", static_cast<Key>(55)},
    {"f8", static_cast<Key>(56)},
    {"f9", static_cast<Key>(57)},
    {"f10", static_cast<Key>(58)},
    {"f11", static_cast<Key>(59)},
    {"f12", Key::F12},
    {"comma", Key::Comma},
    {",", Key::Comma},
    {"period", Key::Period},
    {"dot", Key::Period},
    {".", Key::Period},
    {"slash", Key::Slash},
    {"/", Key::Slash},
    {"minus", Key::Minus},
    {"dash", Key::Minus},
    {"-", Key::Minus},
    {"equal", Key::Equal},
    {"equals", Key::Equal},
    {"=", Key::Equal},
    {"leftbracket", Key::LeftBracket},
    {"[", Key::LeftBracket},
    {"rightbracket", Key::RightBracket},
    {"]", Key::RightBracket},
    {"grave", Key::GraveAccent},
    {"backtick", Key::GraveAccent},
    {"`", Key::GraveAccent},
    {"semicolon", Key::Semicolon},
    {";", Key::Semicolon},
    {"quote", Key::Apostrophe},
    {"apostrophe", Key::Apostrophe},
    {"'", Key::Apostrophe},
    {"backslash", Key::Backslash},
    {"\\", Key::Backslash},
    {"pgup", Key::PageUp},
    {"pageup", Key::PageUp},
    {"pgdn", Key::PageDown},
    {"pagedown", Key::PageDown},
    {"ins", Key::Insert},
    {"insert", Key::Insert},
    {"mouse3", Key::MouseMiddle},
    {"middleclick", Key::MouseMiddle},
    {"mousemiddle", Key::MouseMiddle},
    {"mouse4", Key::MouseBack},
    {"mouseback", Key::MouseBack},
    {"mouse5", Key::MouseForward},
    {"mouseforward", Key::MouseForward},
};

// Atomic so that any thread may read it; relaxed order is enough for a lone flag, but it publishes
// no other data along with it.
std::atomic<bool> macKeys{false};

}  // namespace

bool MacKeyConvention() { return macKeys.load(std::memory_order_relaxed); }
void SetMacKeyConvention(bool on) { macKeys.store(on, std::memory_order_relaxed); }

Key keyByName(std::string_view lowerName) {
  // A linear scan in which the first match wins, so a name entered twice would only ever give its
  // first key. The empty string matches no entry.
  for (const KeyName& n : kNames) {
    if (n.name == lowerName) return n.key;
  }
  return Key::None;
}

std::string keyLabel(Key k) {
  const auto v = static_cast<int64_t>(k);
  // The range is checked while the value is still signed: -1 cast to size_t would become a huge
  // index.
  if (v <= 0 || v >= static_cast<int64_t>(kLabels.size())) return "?";
  return std::string(kLabels[static_cast<size_t>(v)]);
}

}  // namespace zelk::input
