#pragma once

// Small float helpers shared by the draw list's sources; not part of the package's interface.

#include <numbers>

namespace zelk::render::detail {

inline float f32minr(float a, float b) { return a < b ? a : b; }
inline float f32maxr(float a, float b) { return a > b ? a : b; }

// Quarter-circle bounds as 32-bit floats; corner fans and arcs compare them exactly.
inline constexpr float kPi = static_cast<float>(std::numbers::pi);
inline constexpr float kHalfPi = static_cast<float>(std::numbers::pi / 2);
inline constexpr float kThreeHalfPi = static_cast<float>(3 * std::numbers::pi / 2);
inline constexpr float kTwoPi = static_cast<float>(2 * std::numbers::pi);

}  // namespace zelk::render::detail
