#include <gtest/gtest.h>

#include <string>

#include "zelk/render/atlas.hpp"
#include "zelk/shape/font_face.hpp"
#include "zelk/shape/font_system.hpp"

namespace zelk::render {
namespace {

class AtlasFontTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto fs = shape::NewFontSystem(false, 1);
    ASSERT_TRUE(fs) << fs.error().Message();
    fonts = std::move(*fs);
  }

  // The bitmap row of the glyph that holds the most ink.
  static int inkIn(const FontAtlas& a, const GlyphEntry& e, int row) {
    int ink = 0;
    for (int x = 0; x < e.physW; ++x) {
      ink += a.MonoPixels()[static_cast<size_t>(e.physY + row) * a.MonoSize().W + e.physX + x];
    }
    return ink;
  }

  std::unique_ptr<shape::FontSystem> fonts;
};

TEST_F(AtlasFontTest, InterGlyphsSitOnTheBaselineWithTwoPixelMargins) {
  for (float scale : {1.0f, 2.0f}) {
    FontAtlas a(scale);
    shape::FontFace& face = *fonts->Primary();
    uint32_t id = fonts->FaceID(fonts->Primary());
    GlyphEntry h = a.EnsureGlyph(id, face, fonts->Primary()->GlyphIndex(U'H'), 28);
    GlyphEntry g = a.EnsureGlyph(id, face, fonts->Primary()->GlyphIndex(U'g'), 28);
    EXPECT_EQ(fonts->Primary()->PixelSizeX(), 28);
    for (const GlyphEntry* e : {&h, &g}) {
      EXPECT_TRUE(e->Origin);
      EXPECT_EQ(e->Page, Page::Mono);
      EXPECT_EQ(inkIn(a, *e, 0), 0);  // margins are empty
      EXPECT_EQ(inkIn(a, *e, 1), 0);
      EXPECT_EQ(inkIn(a, *e, e->physH - 1), 0);
      EXPECT_GT(inkIn(a, *e, e->physH / 2), 0);
    }
    // 'H' stands on the baseline: its box ends two margin pixels below it, and the row just
    // above the baseline is inked by both stems and the bar's absence.
    int hTop = static_cast<int>(h.OffY * scale);
    EXPECT_EQ(hTop + h.physH, 2) << scale;
    EXPECT_GT(inkIn(a, h, h.physH - 3), 2 * 255);
    EXPECT_LT(hTop, -18);  // a cap height of roughly three quarters of 28 pixels
    // 'g' descends below it.
    int gTop = static_cast<int>(g.OffY * scale);
    EXPECT_GT(gTop + g.physH, 6) << scale;
  }
}

TEST_F(AtlasFontTest, QuarterPixelPhasesShiftTheInk) {
  FontAtlas a(1);
  shape::FontFace& face = *fonts->Primary();
  uint32_t gid = fonts->Primary()->GlyphIndex(U'l');
  // The left edge of the stem, from the coverage of its first inked pixel, moves right by a
  // quarter pixel per phase.
  double previous = 0;
  for (uint8_t phase = 0; phase < 4; ++phase) {
    GlyphEntry e = a.EnsureGlyphSubpixel(0, face, gid, 40, phase);
    int row = e.physH / 2;
    const uint8_t* pix = &a.MonoPixels()[static_cast<size_t>(e.physY + row) * 512 + e.physX];
    int first = 0;
    while (first < e.physW && pix[first] == 0) ++first;
    ASSERT_LT(first + 1, e.physW);
    ASSERT_EQ(pix[first + 1], 255) << "a stem wider than a pixel";
    double edge = e.OffX + first + 1 - pix[first] / 255.0;
    if (phase > 0) {
      EXPECT_NEAR(edge - previous, 0.25, 0.02) << int(phase);
    }
    previous = edge;
  }
}

}  // namespace
}  // namespace zelk::render
