/*
 * Checks the built-in sans and monospace faces of a font system made at scale 1 without installed
 * fonts. The expected glyph numbers, em size and bounding box come from the font data through
 * FontTruth, so the tests compare the face with its font instead of with fixed tables. Outlines
 * are reduced to counts and one box check before they are judged.
 */
#include "zelk/shape/font_face.hpp"

#include <gtest/gtest.h>

#include "zelk/shape/font_system.hpp"
#include "zelk/shape/font_truth_test_support.hpp"

namespace zelk::shape {
namespace {

using truth::FontTruth;

struct OutlineSummary {
  size_t moves = 0, lines = 0, quads = 0, cubes = 0;
  bool inBox = true;
};

OutlineSummary Summarize(const GlyphData& d, FT_BBox box) {
  OutlineSummary s;
  for (const Segment& seg : d.Segments) {
    // Moves and lines carry one point, quadratic curves two and cubic curves three. Only that many
    // entries of Args belong to the segment, so the box check below stops there.
    int points = 1;
    switch (seg.Op) {
      case SegmentOp::MoveTo:
        ++s.moves;
        break;
      case SegmentOp::LineTo:
        ++s.lines;
        break;
      case SegmentOp::QuadTo:
        ++s.quads;
        points = 2;
        break;
      case SegmentOp::CubeTo:
        ++s.cubes;
        points = 3;
        break;
    }
    for (int i = 0; i < points; ++i) {
      const OutlinePoint& p = seg.Args[i];
      if (p.X < box.xMin || p.X > box.xMax || p.Y < box.yMin || p.Y > box.yMax) s.inBox = false;
    }
  }
  return s;
}

class FontFaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto fs = NewFontSystem(false, 1);
    // A fatal failure here makes gtest skip the test body, so the tests can use fs_ without a null
    // check.
    ASSERT_TRUE(fs) << fs.error().Message();
    fs_ = std::move(*fs);
  }
  std::unique_ptr<FontSystem> fs_;
};

TEST_F(FontFaceTest, CharacterMapAgreesWithTheFont) {
  struct Case {
    FontFace* face;
    EmbeddedFont font;
  } faces[] = {{fs_->Primary(), EmbeddedFont::InterRegular},
               {fs_->Mono(), EmbeddedFont::JetBrainsMonoRegular}};
  for (const Case& f : faces) {
    FontTruth font(f.font);
    EXPECT_EQ(f.face->UnitsPerEm(), font.UnitsPerEm());
    for (char32_t c : {U'A', U'g', U' ', U'é', U'ß', U'€', U'→', U'א', U'\t', char32_t{0x10FFFD}}) {
      EXPECT_EQ(f.face->GlyphIndex(c), font.Glyph(c))
          << f.face->Family() << " U+" << std::hex << static_cast<uint32_t>(c);
      // A character the font lacks needs no special case: both lookups give 0 and HasGlyph must be
      // false.
      EXPECT_EQ(f.face->HasGlyph(c), font.Glyph(c) != 0);
    }
  }
}

TEST_F(FontFaceTest, OutlinesAreInFontUnits) {
  // Inter is a CFF font (cubic curves), JetBrains Mono a TrueType font (quadratic curves).
  struct Case {
    FontFace* face;
    EmbeddedFont font;
    bool cubic;
  } cases[] = {{fs_->Primary(), EmbeddedFont::InterRegular, true},
               {fs_->Mono(), EmbeddedFont::JetBrainsMonoRegular, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.face->Family());
    FontTruth font(c.font);
    size_t quads = 0, cubes = 0;
    for (char32_t ch : {U'A', U'g', U'@'}) {
      GlyphData d = c.face->LoadGlyph(c.face->GlyphIndex(ch));
      ASSERT_EQ(d.Kind, GlyphKind::Outline);
      // This has to be fatal, because front() on an empty list is undefined.
      ASSERT_FALSE(d.Segments.empty());
      EXPECT_EQ(d.Segments.front().Op, SegmentOp::MoveTo);
      OutlineSummary s = Summarize(d, font.face()->bbox);
      EXPECT_TRUE(s.inBox);
      quads += s.quads;
      cubes += s.cubes;
    }
    // Together with the next check this demands one kind of curve and forbids the other. Counts
    // are summed over the three glyphs, since a letter such as "A" may consist of straight lines
    // only.
    EXPECT_EQ(cubes > 0, c.cubic);
    EXPECT_EQ(quads > 0, !c.cubic);
    // "@" has an outer and an inner contour.
    EXPECT_GE(Summarize(c.face->LoadGlyph(c.face->GlyphIndex(U'@')), font.face()->bbox).moves, 2u);
  }
}

TEST_F(FontFaceTest, SpaceHasAnEmptyOutlineAndUnknownGlyphsHaveNothing) {
  GlyphData space = fs_->Primary()->LoadGlyph(fs_->Primary()->GlyphIndex(U' '));
  EXPECT_EQ(space.Kind, GlyphKind::Outline);
  EXPECT_TRUE(space.Segments.empty());
  // OpenType glyph numbers fit in 16 bits, so 1000000 lies beyond the end of any such font.
  GlyphData none = fs_->Primary()->LoadGlyph(1000000);
  EXPECT_EQ(none.Kind, GlyphKind::None);
}

TEST_F(FontFaceTest, PixelSizeIsAtLeastOne) {
  FontFace* face = fs_->Primary();
  face->SetPixelSize(0, 0);
  EXPECT_EQ(face->PixelSizeX(), 1);
  EXPECT_EQ(face->PixelSizeY(), 1);
  // Different values per axis show that the two sizes are not mixed up.
  face->SetPixelSize(30, 20);
  EXPECT_EQ(face->PixelSizeX(), 30);
  EXPECT_EQ(face->PixelSizeY(), 20);
}

}  // namespace
}  // namespace zelk::shape
