#pragma once

#include <cstdint>

namespace zelk::render {

// A colour with straight (not premultiplied) alpha; each channel nominally 0 to 1.
struct Color {
  float R = 0;
  float G = 0;
  float B = 0;
  float A = 0;

  friend constexpr bool operator==(const Color&, const Color&) = default;
};

// A colour from four 8-bit channels, each divided by 255.
constexpr Color RGBA8(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  return Color{static_cast<float>(r) / 255.0f, static_cast<float>(g) / 255.0f,
               static_cast<float>(b) / 255.0f, static_cast<float>(a) / 255.0f};
}

}  // namespace zelk::render
