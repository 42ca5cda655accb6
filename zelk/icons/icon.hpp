#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace zelk::icons {

// Side of every built-in mask, in pixels.
inline constexpr int kMaskSize = 40;

// A single-channel image: one alpha byte per pixel, row-major.
struct AlphaMask {
  int32_t W = 0;
  int32_t H = 0;
  std::vector<uint8_t> Pix;
};

// A named icon. The built-ins carry a gzip-compressed 40 × 40 mask; an icon with a name and no
// bytes is drawn from the SVG registered under its name. The zero value stands for no icon.
class Icon {
 public:
  Icon() = default;
  // The bytes are not copied: they must outlive the icon (the built-ins point at static data).
  explicit Icon(std::string name, std::span<const uint8_t> pix = {})
      : Name(std::move(name)), pix(pix) {}

  std::string Name;

  bool Empty() const { return Name.empty() && pix.empty(); }

  // The mask at px × px pixels; 40 × 40 unscaled when px <= 0 or px = 40.
  base::Result<AlphaMask> Alpha(int px) const;

 private:
  std::span<const uint8_t> pix;
};

// Decompresses gzip data (concatenated members included). Only the first `keep` bytes are kept,
// so damaged or hostile input cannot make it allocate without bound; `total` receives the full
// decompressed length.
base::Result<std::vector<uint8_t>> gunzip(std::span<const uint8_t> data, size_t keep,
                                          size_t* total);

// Resamples a sw × sh mask to dw × dh: bilinear when enlarging in both directions, an area
// average when shrinking in either.
std::vector<uint8_t> scaleAlpha(std::span<const uint8_t> src, int sw, int sh, int dw, int dh);

}  // namespace zelk::icons
