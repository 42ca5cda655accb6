#pragma once

#include <cstdint>
#include <string_view>

#include "base/result.hpp"
#include "zelk/render/image.hpp"

namespace zelk::render {

// Limits checked against a picture's declared size before any pixel memory is taken, so a
// broken or hostile file cannot exhaust memory.
struct DecodeLimits {
  int64_t MaxSide = 16384;
  int64_t MaxPixels = int64_t{64} << 20;
};

// The encoded picture's format by its leading bytes.
enum class ImageFormat { Unknown, PNG, JPEG, GIF, TIFF };
ImageFormat SniffImage(std::string_view bytes);

// PNG, JPEG, GIF (its first frame) or TIFF (its first page) bytes as a premultiplied RGBA
// image. Fails on another format, damaged data, or a declared size over the limits.
base::Result<RGBAImage> DecodeImage(std::string_view bytes, const DecodeLimits& limits = {});
// The first page of a TIFF; libtiff gives its colours premultiplied already.
base::Result<RGBAImage> DecodeTIFF(std::string_view bytes, const DecodeLimits& limits = {});

}  // namespace zelk::render
