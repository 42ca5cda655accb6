#pragma once

#include <cstdint>

namespace zelk::input {

// Modifier keys held, as the bits GLFW reports them (Caps Lock and Num Lock are not kept).
struct Mod {
  uint8_t Bits = 0;

  // True when every one of m's bits is held; true for the empty set.
  constexpr bool Has(Mod m) const { return (Bits & m.Bits) == m.Bits; }
  // The primary shortcut modifier: Super or Ctrl, either or both.
  constexpr bool Primary() const { return (Bits & (8 | 2)) != 0; }

  friend constexpr Mod operator|(Mod a, Mod b) {
    return Mod{static_cast<uint8_t>(a.Bits | b.Bits)};
  }
  friend constexpr bool operator==(Mod, Mod) = default;
};

inline constexpr Mod kModShift{1};
inline constexpr Mod kModCtrl{2};
inline constexpr Mod kModAlt{4};    // Option
inline constexpr Mod kModSuper{8};  // Command

}  // namespace zelk::input
