#pragma once

#include <png.h>

#include <csetjmp>
#include <cstdint>
#include <functional>
#include <string>

#include "base/file.hpp"

namespace tavlen::testsupport {

// Writes a picture a test leaves for people to look at (a screenshot, a contact sheet) as an
// 8-bit PNG; channels 1 is grey, 3 RGB, 4 RGBA, and row(y) gives the bytes of row y from the top.
// Copies of a test binary that run at once write the same picture: it is written whole and
// renamed into place, so the picture is always one copy's whole file.
inline bool WritePNGFile(const std::string& path, int width, int height, int channels,
                         const std::function<const uint8_t*(int)>& row) {
  std::string bytes;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(
      png, &bytes,
      [](png_structp p, png_bytep data, png_size_t n) {
        static_cast<std::string*>(png_get_io_ptr(p))->append(reinterpret_cast<const char*>(data), n);
      },
      nullptr);
  const int type = channels == 1   ? PNG_COLOR_TYPE_GRAY
                   : channels == 3 ? PNG_COLOR_TYPE_RGB
                                   : PNG_COLOR_TYPE_RGBA;
  png_set_IHDR(png, info, width, height, 8, type, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < height; ++y) png_write_row(png, const_cast<png_bytep>(row(y)));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return static_cast<bool>(::base::WriteFileAtomic(path, bytes));
}

}  // namespace tavlen::testsupport
