#pragma once

#include <cstdint>
#include <vector>

namespace zelk::render {

// An 8-bit RGBA image, row-major with no row padding, colour premultiplied by alpha.
struct RGBAImage {
  int32_t W = 0;
  int32_t H = 0;
  std::vector<uint8_t> Pix;  // W × H × 4 bytes
};

}  // namespace zelk::render
