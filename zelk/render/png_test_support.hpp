#pragma once

// PNG bytes made in memory for test fixtures. Test code only (it needs libpng).

#include <png.h>

#include <cstdint>
#include <string>
#include <vector>

namespace zelk::render {

// The w × h straight RGBA pixels as PNG bytes; empty when libpng refuses them.
inline std::string EncodeTestPNG(int w, int h, const std::vector<uint8_t>& rgba) {
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  img.width = static_cast<png_uint_32>(w);
  img.height = static_cast<png_uint_32>(h);
  img.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  if (!png_image_write_to_memory(&img, nullptr, &size, 0, rgba.data(), 0, nullptr)) return {};
  std::string out(size, '\0');
  if (!png_image_write_to_memory(&img, out.data(), &size, 0, rgba.data(), 0, nullptr)) return {};
  out.resize(size);
  return out;
}

}  // namespace zelk::render
