/*
 * Checks how a gzip-packed 40 × 40 alpha mask becomes pixels at a requested size. The Icon tests
 * pack a known mask with gzipBytes, let Alpha unpack and scale it, and compare the bytes or the
 * error text. The gunzip and scaleAlpha tests call those steps directly. Expected pixels are
 * mostly worked out here from the source mask, so a change of rounding, weighting or row order in
 * the scaler fails a test.
 */
#include "zelk/icons/icon.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <numeric>
#include <string>
#include <vector>

namespace zelk::icons {
namespace {

std::vector<uint8_t> gzipBytes(const std::vector<uint8_t>& in) {
  z_stream z{};
  // Adding 16 to the window bits makes zlib write a gzip header and trailer instead of its own
  // wrapper.
  EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
  std::vector<uint8_t> out(deflateBound(&z, in.size()) + 32);
  z.next_in = const_cast<Bytef*>(in.data());
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  // The stream must end in this single call, which is why the buffer is sized with deflateBound;
  // Z_OK here would mean that output was still pending.
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// A 40 × 40 mask with a distinct value per pixel, so that any reordering shows.
std::vector<uint8_t> patternMask() {
  std::vector<uint8_t> m(1600);
  // Neighbours in a row differ by 7 and vertical neighbours by 25 (mod 256): pixel 0 is 0, pixel 1
  // is 7 and pixel 40 is 281 % 256 = 25.
  for (int i = 0; i < 1600; ++i) m[i] = static_cast<uint8_t>((i * 7 + i / 40) % 256);
  return m;
}

TEST(IconTest, ZeroIconIsEmptyAndHasNoMask) {
  Icon zero;
  EXPECT_TRUE(zero.Empty());
  auto m = zero.Alpha(20);
  ASSERT_FALSE(m);
  EXPECT_EQ(m.error().Message(), "icons: empty icon");

  // A name alone is a valid icon (drawn from a registered SVG), not an empty one.
  EXPECT_FALSE(Icon("app-logo").Empty());
}

TEST(IconTest, AlphaKeepsTheMaskAtItsOwnSizeOrNoSize) {
  auto raw = patternMask();
  auto packed = gzipBytes(raw);
  Icon icon("pattern", packed);
  // Zero and negative sizes ask for the mask's own size and 40 equals it, so each must give the
  // bytes back unscaled.
  for (int px : {0, -5, 40}) {
    auto m = icon.Alpha(px);
    ASSERT_TRUE(m) << px << ": " << m.error().Message();
    EXPECT_EQ(m->W, 40);
    EXPECT_EQ(m->H, 40);
    EXPECT_EQ(m->Pix, raw) << px;
  }
}

TEST(IconTest, AlphaScalesDownByAreaAndUpByInterpolation) {
  auto raw = patternMask();
  auto packed = gzipBytes(raw);
  Icon icon("pattern", packed);

  auto half = icon.Alpha(20);
  ASSERT_TRUE(half);
  ASSERT_EQ(half->Pix.size(), 400u);
  for (int y = 0; y < 20; ++y) {
    for (int x = 0; x < 20; ++x) {
      int sum = raw[(2 * y) * 40 + 2 * x] + raw[(2 * y) * 40 + 2 * x + 1] +
                raw[(2 * y + 1) * 40 + 2 * x] + raw[(2 * y + 1) * 40 + 2 * x + 1];
      // Adding 0.5 before the cast rounds to nearest. For output (0, 0) the sources are 0, 7, 25
      // and 32: sum 64, average 16.
      ASSERT_EQ(half->Pix[y * 20 + x], static_cast<int>(sum / 4.0 + 0.5)) << x << "," << y;
    }
  }

  auto twice = icon.Alpha(80);
  ASSERT_TRUE(twice);
  EXPECT_EQ(twice->W, 80);
  ASSERT_EQ(twice->Pix.size(), 6400u);
  // Output (1, 0) sits a quarter of the way from source (0, 0) to (1, 0); row 0 is clamped.
  EXPECT_EQ(twice->Pix[1], static_cast<int>(raw[0] * 0.75 + raw[1] * 0.25 + 0.5));
}

TEST(IconTest, AlphaRefusesDamagedAndMisSizedMasks) {
  std::vector<uint8_t> notGzip{'n', 'o', 't', ' ', 'g', 'z', 'i', 'p'};
  // Both are valid gzip and miss 1600 by one byte, so only the length check can refuse them.
  auto tooShort = gzipBytes(std::vector<uint8_t>(1599, 9));
  auto tooLong = gzipBytes(std::vector<uint8_t>(1601, 9));
  auto full = gzipBytes(patternMask());
  std::vector<uint8_t> truncated(full.begin(),
                                 full.begin() + static_cast<ptrdiff_t>(full.size() / 2));

  struct Case {
    std::string name;
    std::vector<uint8_t> bytes;
    std::string want;
    // True where unpacking itself fails and the icon error wraps that failure; a wrong length has
    // no underlying error.
    bool wrapsCause;
  };
  std::vector<Case> cases{
      {"bad", notGzip, "icons: bad: gzip: incorrect header check", true},
      {"short", tooShort, "icons: short: want 1600 bytes, got 1599", false},
      {"long", tooLong, "icons: long: want 1600 bytes, got 1601", false},
      {"cut", truncated, "icons: cut: gzip: unexpected EOF", true},
  };
  for (const auto& c : cases) {
    Icon icon(c.name, c.bytes);
    auto m = icon.Alpha(20);
    ASSERT_FALSE(m) << c.name;
    EXPECT_EQ(m.error().Message(), c.want);
    EXPECT_EQ(!m.error().Causes().empty(), c.wrapsCause) << c.name;
  }
}

TEST(IconTest, GunzipReadsConcatenatedMembersAndCountsBeyondWhatItKeeps) {
  auto a = gzipBytes(std::vector<uint8_t>(1000, 1));
  auto b = gzipBytes(std::vector<uint8_t>(600, 2));
  std::vector<uint8_t> both = a;
  both.insert(both.end(), b.begin(), b.end());
  size_t total = 0;
  // The limit is one above the expected 1600 bytes, so it cuts nothing off here.
  auto out = gunzip(both, 1601, &total);
  ASSERT_TRUE(out) << out.error().Message();
  EXPECT_EQ(total, 1600u);
  EXPECT_EQ((*out)[999], 1);
  EXPECT_EQ((*out)[1000], 2);

  // A large expansion is counted but not kept.
  auto big = gzipBytes(std::vector<uint8_t>(1 << 20, 0));
  // total still holds 1600 from the first call, so this also checks that gunzip overwrites the
  // count rather than adding to it.
  out = gunzip(big, 16, &total);
  ASSERT_TRUE(out);
  EXPECT_EQ(total, 1u << 20);
  EXPECT_EQ(out->size(), 16u);
}

TEST(ScaleAlphaTest, EnlargingAnOpaqueMaskStaysOpaque) {
  std::vector<uint8_t> src(40 * 40, 255);
  // The last two sizes grow in one direction only. Weights that summed to slightly under 1 and
  // were then truncated would show as 254.
  for (auto [w, h] : {std::pair{41, 41}, {80, 80}, {97, 40}, {40, 53}}) {
    auto out = scaleAlpha(src, 40, 40, w, h);
    ASSERT_EQ(out.size(), static_cast<size_t>(w * h));
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint8_t v) { return v == 255; })) << w;
  }
}

TEST(ScaleAlphaTest, BilinearRowFollowsTheSourceCentres) {
  // Output centres fall at source x = -0.25, 0.25, 0.75 and 1.25. The outer two clamp to the edge
  // pixels; the inner two give 63.75 and 191.25, rounded to 64 and 191. Both source rows are
  // equal, so vertical blending changes nothing.
  std::vector<uint8_t> src{0, 255, 0, 255};
  auto out = scaleAlpha(src, 2, 2, 4, 4);
  std::vector<uint8_t> row(out.begin(), out.begin() + 4);
  EXPECT_EQ(row, (std::vector<uint8_t>{0, 64, 191, 255}));
}

TEST(ScaleAlphaTest, ShrinkingWeightsPartlyCoveredPixelsByOverlap) {
  // One opaque source pixel at column 3 of row 0. Shrinking 40 → 13 makes each output pixel cover
  // 40/13 ≈ 3.077 source pixels: column 3 lies 0.077 inside output column 0 and 0.923 inside
  // output column 1.
  std::vector<uint8_t> src(40 * 40, 0);
  src[3] = 255;
  auto out = scaleAlpha(src, 40, 40, 13, 13);
  ASSERT_EQ(out.size(), 169u);
  double area = (40.0 / 13) * (40.0 / 13);
  double over0 = 40.0 / 13 - 3;
  EXPECT_EQ(out[0], static_cast<int>(255 * over0 / area + 0.5));
  EXPECT_EQ(out[1], static_cast<int>(255 * (1 - over0) / area + 0.5));
  // The literals pin the formula: 19.6 / 9.47 ≈ 2.07 and 235.4 / 9.47 ≈ 24.86.
  EXPECT_EQ(out[0], 2);
  EXPECT_EQ(out[1], 25);
  EXPECT_EQ(std::accumulate(out.begin() + 2, out.end(), 0), 0);
}

TEST(ScaleAlphaTest, SameSizeIsACopyAndMixedDirectionsAverage) {
  auto raw = patternMask();
  EXPECT_EQ(scaleAlpha(raw, 40, 40, 40, 40), raw);
  // Wider but shorter: not an enlargement in both directions, so the box filter applies.
  std::vector<uint8_t> src{10, 20, 30, 40};
  // Each output pixel covers half a column over both rows: (10 + 30) / 2 = 20 and (20 + 40) / 2 =
  // 30.
  auto out = scaleAlpha(src, 2, 2, 4, 1);
  EXPECT_EQ(out, (std::vector<uint8_t>{20, 20, 30, 30}));
}

}  // namespace
}  // namespace zelk::icons
