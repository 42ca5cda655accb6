/*
 * Turns an icon's gzip-compressed mask into alpha pixels at a requested size. Icon::Alpha() passes
 * the bytes through gunzip(), checks the decompressed length, and calls scaleAlpha() only for a
 * size other than 40. Nothing is cached, so each call decompresses again. Decompression failures
 * come back as base::Result errors, while scaleAlpha() has no error path and answers unusable
 * sizes with zeros.
 */
#include "zelk/icons/icon.hpp"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "base/format.hpp"

namespace zelk::icons {

namespace {

constexpr size_t kMaskBytes = static_cast<size_t>(kMaskSize) * kMaskSize;

// Owns a zlib inflate stream so that every way out ends it.
class Inflater {
 public:
  Inflater() = default;
  ~Inflater() {
    if (open) inflateEnd(&z);
  }
  // A copy would make two destructors end the same zlib state.
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;

  int Init() {
    // 16 + MAX_WBITS: gzip framing only, never raw or zlib data.
    int rc = inflateInit2(&z, 16 + MAX_WBITS);
    open = rc == Z_OK;
    return rc;
  }

  // Zeroed because inflateInit2 reads the allocator fields; null selects zlib's defaults.
  z_stream z{};
  // Set only when Init() succeeds, so the destructor never ends a stream that was not started.
  bool open = false;
};

base::Error zlibError(const z_stream& z, int rc) {
  if (z.msg != nullptr) return base::Error(base::Sprintf("gzip: %s", z.msg));
  if (rc == Z_BUF_ERROR) return base::Error("gzip: unexpected EOF");
  return base::Error(base::Sprintf("gzip: error %d", rc));
}

}  // namespace

// Inflates through a 4096-byte stack buffer, appending to the result until it holds keep bytes but
// counting everything in *total. With keep = 1601 and data that expands to 10000 bytes, the result
// has 1601 bytes and *total is 10000.
base::Result<std::vector<uint8_t>> gunzip(std::span<const uint8_t> data, size_t keep,
                                          size_t* total) {
  *total = 0;
  if (data.empty()) return base::Fail("gzip: unexpected EOF");
  Inflater inf;
  if (int rc = inf.Init(); rc != Z_OK) return base::Fail(zlibError(inf.z, rc));

  std::vector<uint8_t> out;
  std::array<uint8_t, 4096> chunk;
  inf.z.next_in = const_cast<Bytef*>(data.data());
  inf.z.avail_in = static_cast<uInt>(data.size());
  for (;;) {
    inf.z.next_out = chunk.data();
    inf.z.avail_out = static_cast<uInt>(chunk.size());
    int rc = inflate(&inf.z, Z_NO_FLUSH);
    size_t got = chunk.size() - inf.z.avail_out;
    if (out.size() < keep) {
      out.insert(out.end(), chunk.begin(), chunk.begin() + std::min(got, keep - out.size()));
    }
    *total += got;
    if (rc == Z_STREAM_END) {
      if (inf.z.avail_in == 0) break;
      // Another member follows: gzip allows concatenation.
      if (int r = inflateReset(&inf.z); r != Z_OK) return base::Fail(zlibError(inf.z, r));
      continue;
    }
    if (rc == Z_OK) continue;
    // Truncated data ends here: with the input used up, inflate can make no progress and returns
    // Z_BUF_ERROR.
    if (rc == Z_BUF_ERROR && inf.z.avail_in == 0) return base::Fail("gzip: unexpected EOF");
    return base::Fail(zlibError(inf.z, rc));
  }
  return out;
}

base::Result<AlphaMask> Icon::Alpha(int px) const {
  if (Empty()) return base::Fail("icons: empty icon");
  size_t total = 0;
  auto raw = gunzip(pix, kMaskBytes + 1, &total);
  if (!raw) return base::Fail(base::Errorf("icons: %s: %w", Name, raw.error()));
  // Tests total, not raw->size(), which stops at 1601 however long the data is.
  if (total != kMaskBytes) {
    return base::Fail(base::Sprintf("icons: %s: want %d bytes, got %d", Name,
                                    static_cast<int>(kMaskBytes), total));
  }
  AlphaMask m;
  if (px > 0 && px != kMaskSize) {
    m.W = px;
    m.H = px;
    m.Pix = scaleAlpha(*raw, kMaskSize, kMaskSize, px, px);
  } else {
    m.W = kMaskSize;
    m.H = kMaskSize;
    m.Pix = std::move(*raw);
  }
  return m;
}

std::vector<uint8_t> scaleAlpha(std::span<const uint8_t> src, int sw, int sh, int dw, int dh) {
  if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0 ||
      src.size() < static_cast<size_t>(sw) * static_cast<size_t>(sh)) {
    return std::vector<uint8_t>(static_cast<size_t>(std::max(dw, 0)) * std::max(dh, 0), 0);
  }
  if (dw == sw && dh == sh) return {src.begin(), src.begin() + static_cast<ptrdiff_t>(sw) * sh};

  std::vector<uint8_t> dst(static_cast<size_t>(dw) * dh);
  auto at = [&](int x, int y) -> double { return src[static_cast<size_t>(y) * sw + x]; };

  if (dw >= sw && dh >= sh) {
    for (int y = 0; y < dh; ++y) {
      // Maps pixel centres, not corners. Going from 40 to 80 rows, y = 0 gives fy = -0.25, so both
      // neighbours clamp to row 0 and the edge is repeated.
      double fy = ((y + 0.5) * sh) / dh - 0.5;
      double y0f = std::floor(fy);
      double ty = fy - y0f;
      int y0 = std::clamp(static_cast<int>(y0f), 0, sh - 1);
      int y1 = std::clamp(static_cast<int>(y0f) + 1, 0, sh - 1);
      for (int x = 0; x < dw; ++x) {
        double fx = ((x + 0.5) * sw) / dw - 0.5;
        double x0f = std::floor(fx);
        double tx = fx - x0f;
        int x0 = std::clamp(static_cast<int>(x0f), 0, sw - 1);
        int x1 = std::clamp(static_cast<int>(x0f) + 1, 0, sw - 1);
        double top = at(x1, y0) * tx + at(x0, y0) * (1 - tx);
        double bottom = at(x1, y1) * tx + at(x0, y1) * (1 - tx);
        dst[static_cast<size_t>(y) * dw + x] =
            static_cast<uint8_t>(static_cast<int>(bottom * ty + top * (1 - ty) + 0.5));
      }
    }
    return dst;
  }

  double rx = static_cast<double>(sw) / dw;
  double ry = static_cast<double>(sh) / dh;
  for (int y = 0; y < dh; ++y) {
    double sy0 = ry * y;
    double sy1 = ry * (y + 1);
    for (int x = 0; x < dw; ++x) {
      double sx0 = rx * x;
      double sx1 = rx * (x + 1);
      double sum = 0;
      double weight = 0;
      // Weights each source pixel by its overlap with the target pixel. From 40 to 16 the ratio is
      // 2.5, so target 1 spans 2.5 to 5: half of source pixel 2, then all of 3 and 4.
      for (int k = static_cast<int>(sy0); k < sh && k < sy1; ++k) {
        double wy = std::min(sy1, k + 1.0) - std::max(sy0, static_cast<double>(k));
        for (int l = static_cast<int>(sx0); l < sw && l < sx1; ++l) {
          double w = wy * (std::min(sx1, l + 1.0) - std::max(sx0, static_cast<double>(l)));
          sum += w * at(l, k);
          weight += w;
        }
      }
      // Dividing by the weight actually gathered keeps the average right when the span is cut off
      // at the source's edge.
      if (weight > 0) {
        dst[static_cast<size_t>(y) * dw + x] =
            static_cast<uint8_t>(static_cast<int>(sum / weight + 0.5));
      }
    }
  }
  return dst;
}

}  // namespace zelk::icons
