/*
 * Checks the SVG code against sizes and pixel values worked out by hand, covering icon masks,
 * coloured images, the size rules and the error paths. The markup is written inline, and many
 * tests share a square with an empty border, so a centre pixel and a corner pixel tell painted
 * from unpainted. The icon registry lasts for the whole process, so a name registered here stays
 * registered for the tests that follow. The tables spell out the 1024 cap as plain numbers and
 * must change along with it.
 */
#include "zelk/render/svg.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "base/format.hpp"
#include "zelk/render/atlas.hpp"

namespace zelk::render {
namespace {

// The view box stays 24 × 24 whatever the size, so the filled square spans a quarter to three
// quarters of each side: pixels 6 to 18 at 24, and 12 to 36 at 48.
std::string squareSVG(const std::string& fill, int size = 24) {
  std::string s = std::to_string(size);
  return "<svg xmlns='http://www.w3.org/2000/svg' width='" + s + "' height='" + s +
         "' viewBox='0 0 24 24'><rect x='6' y='6' width='12' height='12' fill='" + fill +
         "'/></svg>";
}

// Pixels are stored row by row, one byte each. There is no bounds check, so x and y must lie
// inside the mask.
uint8_t alphaAt(const icons::AlphaMask& m, int x, int y) { return m.Pix[y * m.W + x]; }

TEST(SVGTest, RegisteringKeepsACopyOfTheLatestMarkup) {
  EXPECT_FALSE(HasSVGOverride("svg-test-twice"));
  std::string first = squareSVG("currentColor");
  std::string second =
      "<svg xmlns='http://www.w3.org/2000/svg' width='24' height='24'>"
      "<rect width='24' height='24'/></svg>";
  RegisterIcon("svg-test-twice", first);
  RegisterIcon("svg-test-twice", second);
  // Overwrites the caller's string after registering. A registry that kept only a view would now
  // hold broken markup, and the rasterising below would fail.
  second.assign("not svg at all");
  EXPECT_TRUE(HasSVGOverride("svg-test-twice"));

  auto m = rasterizeOverrideSVG("svg-test-twice", 12);
  ASSERT_TRUE(m) << m.error().Message();
  ASSERT_TRUE(m->has_value());
  // The second markup fills the whole square; the first would leave the corner empty.
  EXPECT_EQ(alphaAt(**m, 0, 0), 255);

  // An unknown name is a successful result holding an empty optional, so both levels are checked.
  auto none = rasterizeOverrideSVG("svg-test-never-registered", 12);
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->has_value());
}

TEST(SVGTest, RasterizeKeepsCoverageOnly) {
  // Both keyword spellings, a hex colour and a named one must give the same mask, as only alpha
  // survives.
  for (const char* fill : {"currentColor", "currentcolor", "#3366cc", "red"}) {
    auto m = RasterizeSVG(squareSVG(fill), 24);
    ASSERT_TRUE(m) << fill << ": " << m.error().Message();
    EXPECT_EQ(m->W, 24);
    EXPECT_EQ(m->H, 24);
    EXPECT_EQ(alphaAt(*m, 12, 12), 255) << fill;
    EXPECT_EQ(alphaAt(*m, 2, 2), 0) << fill;
  }
  // At twice the size the square scales with the document.
  auto big = RasterizeSVG(squareSVG("currentColor"), 48);
  ASSERT_TRUE(big);
  // The square now starts at column 12, so column 13 is inside and column 10 outside.
  EXPECT_EQ(alphaAt(*big, 13, 24), 255);
  EXPECT_EQ(alphaAt(*big, 10, 24), 0);
}

TEST(SVGTest, RasterizeStretchesAWideDocumentToTheSquare) {
  // 48 × 24 with the left half filled: the left half of the square mask is covered.
  std::string wide =
      "<svg xmlns='http://www.w3.org/2000/svg' width='48' height='24'>"
      "<rect width='24' height='24' fill='black'/></svg>";
  // The raster is 20 × 10 with columns 0 to 9 filled, and each of its rows serves two mask rows.
  // Row 18 being covered shows that the stretch reaches the bottom.
  auto m = RasterizeSVG(wide, 20);
  ASSERT_TRUE(m) << m.error().Message();
  EXPECT_EQ(alphaAt(*m, 2, 2), 255);
  EXPECT_EQ(alphaAt(*m, 2, 18), 255);
  EXPECT_EQ(alphaAt(*m, 17, 10), 0);
}

TEST(SVGTest, RasterizeOfAZeroSizeDocumentIsEmpty) {
  std::string zero =
      "<svg xmlns='http://www.w3.org/2000/svg' width='0' height='10'><rect width='5' "
      "height='5'/></svg>";
  // The height of 10 does not help: one zero side is enough for an empty mask, still of the full
  // 16 * 16 = 256 bytes and without an error.
  auto m = RasterizeSVG(zero, 16);
  ASSERT_TRUE(m) << m.error().Message();
  EXPECT_EQ(m->W, 16);
  EXPECT_EQ(m->Pix.size(), 256u);
  EXPECT_TRUE(std::all_of(m->Pix.begin(), m->Pix.end(), [](uint8_t v) { return v == 0; }));
}

TEST(SVGTest, MalformedMarkupIsAnError) {
  for (std::string bad : {"", "<svg", "plain text",
                          "<svg xmlns='http://www.w3.org/2000/svg'>"
                          "<rect></svg>"}) {
    auto m = RasterizeSVG(bad, 16);
    EXPECT_FALSE(m) << bad;
    // EXPECT_FALSE does not stop the test, so the error is read only when there is one.
    if (!m) {
      EXPECT_FALSE(m.error().Message().empty());
    }
    auto d = ParseSVGDoc(bad, Color{1, 0, 0, 1});
    EXPECT_FALSE(d) << bad;
  }
}

// Channels below 0 or above 1 are clamped, so -1 gives 00 and 2 gives ff. In the last case 0.2 *
// 255 = 51, which is 33 in hex.
TEST(SVGTest, ColorHex) {
  struct Case {
    Color c;
    const char* want;
  } cases[] = {
      {{1, 0.5f, 0, 1}, "#ff8000"},
      {{-1, 2, 0.5f, 1}, "#00ff80"},
      {{0, 0, 0, 0}, "#000000"},
      {{1, 1, 1, 0}, "#ffffff"},  // alpha is never written
      {{0.2f, 0.4f, 0.6f, 0.5f}, "#336699"},
  };
  for (const auto& c : cases) EXPECT_EQ(colorHex(c.c), c.want);
}

TEST(SVGTest, RewriteReplacesBothSpellingsOfTheCurrentColour) {
  // The two keywords without a gap check that the search goes on directly behind a replacement and
  // skips nothing.
  EXPECT_EQ(
      rewriteSVGColorTo("a currentColor b currentcolor c currentColorcurrentColor", "#123456"),
      "a #123456 b #123456 c #123456#123456");
  EXPECT_EQ(rewriteSVGColorTo("none", "#000000"), "none");
}

TEST(SVGDocTest, ParseTakesTheColourAndTheCSSSize) {
  auto d = ParseSVGDoc(squareSVG("currentColor", 24), Color{1, 0, 0, 1});
  ASSERT_TRUE(d) << d.error().Message();
  EXPECT_EQ(d->Size(), (std::pair<float, float>{24, 24}));

  // With neither side given, the image takes the document's own 24 × 24.
  auto img = d->Rasterize(0, 0);
  ASSERT_TRUE(img) << img.error().Message();
  EXPECT_EQ(img->W, 24);
  EXPECT_EQ(img->H, 24);
  // Pixel (12, 12) is 12 rows of 24 pixels plus 12 more, at 4 bytes each: offset 1200.
  const uint8_t* centre = &img->Pix[(12 * 24 + 12) * 4];
  EXPECT_EQ(centre[0], 255);
  EXPECT_EQ(centre[1], 0);
  EXPECT_EQ(centre[2], 0);
  EXPECT_EQ(centre[3], 255);
  EXPECT_EQ(img->Pix[3], 0);  // the corner stays transparent

  // Units convert to CSS pixels at 96 per inch.
  auto mm = ParseSVGDoc(
      "<svg xmlns='http://www.w3.org/2000/svg' width='25.4mm' height='1in'></svg>", Color{});
  ASSERT_TRUE(mm);
  // Compared with a tolerance, as the unit conversion runs in floating point.
  EXPECT_NEAR(mm->Size().first, 96, 0.01);
  EXPECT_NEAR(mm->Size().second, 96, 0.01);
}

// The valid height of 30 is dropped as well, because the fallback replaces both sides.
TEST(SVGDocTest, ZeroSizedDocumentsCountAs24) {
  auto d =
      ParseSVGDoc("<svg xmlns='http://www.w3.org/2000/svg' width='0' height='30'></svg>", Color{});
  ASSERT_TRUE(d) << d.error().Message();
  EXPECT_EQ(d->Size(), (std::pair<float, float>{24, 24}));
  // The missing height follows the 24 × 24 fallback, hence 10 × 10. The image is transparent
  // because the document itself still has no width.
  auto img = d->Rasterize(10, 0);
  ASSERT_TRUE(img);
  EXPECT_EQ(img->W, 10);
  EXPECT_EQ(img->H, 10);
  EXPECT_TRUE(std::all_of(img->Pix.begin(), img->Pix.end(), [](uint8_t v) { return v == 0; }));
}

// Where both sides are asked for, the row count still comes from the final width and the
// document's proportions.
TEST(SVGDocTest, RasterizeWidthSetsTheScale) {
  auto d = ParseSVGDoc(squareSVG("black", 24), Color{});
  ASSERT_TRUE(d);
  struct Case {
    int w, h, wantW, wantH;
  } cases[] = {
      {0, 0, 24, 24},
      {48, 0, 48, 48},
      {0, 12, 12, 12},
      {4000, 1000, 1024, 1024},  // reduced to 1024 × 256; the height follows the document
  };
  for (const auto& c : cases) {
    auto img = d->Rasterize(c.w, c.h);
    ASSERT_TRUE(img) << c.w << "x" << c.h;
    EXPECT_EQ(img->W, c.wantW) << c.w << "x" << c.h;
    EXPECT_EQ(img->H, c.wantH) << c.w << "x" << c.h;
  }
}

// For 100 × 4000 the clamp turns 25.6 columns into 26. A scale of 0.26 would then give 1040 rows,
// so the height's ratio of 0.256 takes over and gives 1024.
TEST(SVGDocTest, RasterizeKeepsBothSidesWithinTheCap) {
  auto doc = [](int w, int h) {
    return ParseSVGDoc(base::Sprintf("<svg xmlns='http://www.w3.org/2000/svg' width='%d' "
                                     "height='%d'><rect width='%d' height='%d'/></svg>",
                                     w, h, w, h),
                       Color{});
  };
  struct Case {
    int docW, docH, w, h, wantW, wantH;
  } cases[] = {
      {2, 20000, 0, 0, 1, 1024},  // the width's ratio would give 10,000 rows
      {2, 20000, 1, 0, 1, 1024},   {2, 20000, 0, 5000, 1, 1024}, {20000, 2, 0, 0, 1024, 1},
      {100, 4000, 0, 0, 26, 1024}, {100, 200, 50, 0, 50, 100},  // within the cap the height still
                                                                // follows the document
      {100, 200, 50, 50, 50, 100},
  };
  for (const auto& c : cases) {
    auto d = doc(c.docW, c.docH);
    ASSERT_TRUE(d) << d.error().Message();
    auto img = d->Rasterize(c.w, c.h);
    ASSERT_TRUE(img) << img.error().Message();
    EXPECT_EQ(img->W, c.wantW) << c.docW << "x" << c.docH << " at " << c.w << "x" << c.h;
    EXPECT_EQ(img->H, c.wantH) << c.docW << "x" << c.docH << " at " << c.w << "x" << c.h;
    // States the bound apart from the table, so a wrong expected size above 1024 cannot slip
    // through.
    EXPECT_LE(std::max(img->W, img->H), 1024);
  }
}

TEST(SVGDocTest, AbsentDocument) {
  SVGDoc none;
  EXPECT_EQ(none.Size(), (std::pair<float, float>{0, 0}));
  auto img = none.Rasterize(10, 10);
  // Stops here if an image did come back, since the next line reads the error.
  ASSERT_FALSE(img);
  EXPECT_EQ(img.error().Message(), "nil svg");
}

// Zero and negative sides both mean "not given". In the last case the factor is 1024 / 3000, so
// 1000 becomes 341.3 and rounds to 341.
TEST(SVGDocTest, ClampSVGRaster) {
  struct Case {
    int w, h;
    float cssW, cssH;
    int wantW, wantH;
  } cases[] = {
      {30, 40, 24, 24, 30, 40},         // both given: unchanged
      {48, 0, 24, 12, 48, 24},          // height from the proportions
      {48, -1, 0, 12, 48, 48},          // no width to scale by: square
      {0, 30, 20, 10, 60, 30},          // width from the proportions
      {0, 30, 20, 0, 30, 30},           // no height to scale by: square
      {0, 0, 23.4f, 11.6f, 23, 12},     // the document's own size, rounded
      {0, 0, 0.2f, 0.2f, 1, 1},         // never below 1
      {4000, 1000, 24, 24, 1024, 256},  // longer side capped at 1024
      {3000, 1, 1, 1, 1024, 1},         // and the shorter kept at 1 at least
      {1000, 3000, 1, 1, 341, 1024},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(clampSVGRaster(c.w, c.h, c.cssW, c.cssH), (std::pair<int, int>{c.wantW, c.wantH}))
        << c.w << "x" << c.h << " css " << c.cssW << "x" << c.cssH;
  }
}

// A null atlas is a valid argument. Scale only forwards to the atlas, so raising 0.3 to 1 is the
// atlas's own doing.
TEST(SVGTest, ScaleOfAnAtlas) {
  EXPECT_EQ(Scale(nullptr), 1);
  FontAtlas two(2);
  EXPECT_EQ(Scale(&two), 2);
  FontAtlas low(0.3f);
  EXPECT_EQ(Scale(&low), 1);
}

}  // namespace
}  // namespace zelk::render
