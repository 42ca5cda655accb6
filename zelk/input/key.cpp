#include "zelk/input/key.hpp"

#include <array>
#include <string_view>

namespace zelk::input {
namespace {

// Indexed by key value; letters and digits are filled in below.
constexpr std::array<std::string_view, 78> kLabels = [] {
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
  constexpr std::string_view letters1 = "ACVXZSFH";
  for (size_t i = 0; i < letters1.size(); i++) l[11 + i] = letters1.substr(i, 1);
  l[19] = "Esc";
  l[20] = "Space";
  constexpr std::string_view letters2 = "BDEGIJKLMNOPQRTUWY";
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

}  // namespace

std::string keyLabel(Key k) {
  const auto v = static_cast<int64_t>(k);
  if (v <= 0 || v >= static_cast<int64_t>(kLabels.size())) return "?";
  return std::string(kLabels[static_cast<size_t>(v)]);
}

}  // namespace zelk::input
