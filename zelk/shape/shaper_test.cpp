/*
 * Shapes short and very long texts with embedded and named fonts and checks the resulting lines:
 * glyph choice, geometry, byte offsets, tab stops, text direction and cutting into pieces. The
 * fixture builds a font system and a shaper on it, and a test that changes the configuration goes
 * on using the same shaper. Expected advances and outlines are taken from the embedded fonts
 * through FreeType, so the shaper is not measured against itself there. Cluster offsets count the
 * line's re-encoded text, which differs from the input where bytes are invalid. The last test
 * needs no fonts and checks run ordering on bare embedding levels.
 */
#include "zelk/shape/shaper.hpp"

#include <gtest/gtest.h>
#include <hb.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "base/utf8.hpp"
#include "zelk/shape/embedded_fonts.hpp"
#include "zelk/shape/font_truth_test_support.hpp"
// After ft2build.h, which the line above brings.
#include FT_BBOX_H
#include FT_OUTLINE_H
#include "zelk/shape/segmenter.hpp"

namespace zelk::shape {
namespace {

using truth::FixedTolerance;
using truth::FontTruth;

// Glyphs are stored left to right as displayed, so for right-to-left text the returned offsets
// fall instead of rising.
std::vector<int64_t> ClusterBytes(const Line& line) {
  std::vector<int64_t> out;
  for (const Glyph& g : line.Glyphs) out.push_back(g.ClusterByte);
  return out;
}

// Pen positions follow each other without gaps, and the width is where the pen ends.
void ExpectContiguous(const Line& line) {
  float pen = 0;
  for (const Glyph& g : line.Glyphs) {
    // The pen repeats the additions from the left in float, and EXPECT_FLOAT_EQ allows four units
    // in the last place, so the order of summing may differ slightly but a real gap fails.
    EXPECT_FLOAT_EQ(g.X, pen);
    pen += g.Advance;
  }
  EXPECT_FLOAT_EQ(line.Width, pen);
}

class ShaperTest : public ::testing::Test {
 protected:
  void SetUp() override { Make(1); }
  void Make(float scale) {
    auto fs = NewFontSystem(true, scale);
    // A failed ASSERT returns from Make only. When SetUp made the call, GoogleTest then skips the
    // test body, so no test starts with a null fs_.
    ASSERT_TRUE(fs) << fs.error().Message();
    fs_ = std::move(*fs);
    shaper_ = NewShaper(*fs_);
  }
  // The ID is looked up in the current fs_. A line shaped before Make replaced the font system
  // must not be passed here afterwards.
  FontFace* FaceOf(const Glyph& g) const { return fs_->Face(g.FaceID); }

  FontTruth inter_{EmbeddedFont::InterRegular};
  FontTruth mono_{EmbeddedFont::JetBrainsMonoRegular};
  // Declared before shaper_, so it is destroyed after it: the shaper is built on a reference to
  // this object.
  std::unique_ptr<FontSystem> fs_;
  std::unique_ptr<Shaper> shaper_;
};

TEST_F(ShaperTest, EmptyTextKeepsWhatWasAsked) {
  // With no glyphs to carry them, the weight, size and face kind can come only from the request,
  // so the line itself has to record them.
  Line line = shaper_->ShapeLineAtWeight("", 600, 12);
  EXPECT_TRUE(line.Glyphs.empty());
  EXPECT_TRUE(line.Runes.empty());
  EXPECT_EQ(line.Width, 0);
  EXPECT_EQ(line.Weight, 600);
  EXPECT_EQ(line.LogicalSize, 12);
  EXPECT_FALSE(line.Mono);
  EXPECT_TRUE(shaper_->ShapeLineMono("").Mono);
}

TEST_F(ShaperTest, AbcGlyphsAndHitTesting) {
  Line line = shaper_->ShapeLine("abc");
  ASSERT_EQ(line.Glyphs.size(), 3u);
  EXPECT_EQ(line.Runes.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    const Glyph& g = line.Glyphs[i];
    EXPECT_EQ(g.GID, inter_.Glyph(U'a' + i));
    EXPECT_EQ(g.FaceID, 0u);
    EXPECT_EQ(g.ClusterByte, i);
    EXPECT_EQ(g.ClusterLen, 1);
    EXPECT_FALSE(g.Blank);
  }
  ExpectContiguous(line);

  const Glyph& b = line.Glyphs[1];
  EXPECT_EQ(line.XForByte(0), 0);
  EXPECT_EQ(line.XForByte(1), b.X);
  EXPECT_EQ(line.XForByte(3), line.Width);
  float middle = b.X + b.Advance / 2;
  // A position maps to the nearer edge of the glyph under it. Left of the middle of "b" gives its
  // start, 1; the exact middle already counts as the far side and gives 2.
  EXPECT_EQ(line.ByteForX(middle - 0.01f), 1);
  EXPECT_EQ(line.ByteForX(middle), 2);
  EXPECT_EQ(line.ByteForX(middle + 0.01f), 2);
  // Positions outside the line clamp to its ends: past the width gives 3, the text's length, and a
  // negative x gives 0.
  EXPECT_EQ(line.ByteForX(line.Width + 5), 3);
  EXPECT_EQ(line.ByteForX(-1), 0);
  EXPECT_EQ(line.PrevCluster(2), 1);
  EXPECT_EQ(line.PrevCluster(1), 0);
  EXPECT_EQ(line.PrevCluster(3), 2);
  EXPECT_EQ(line.NextCluster(1, 99), 2);
  // The second argument is the answer when no cluster follows. Byte 3 is the end of "abc", so 99
  // comes back, while from byte 1 the next cluster is found at 2 and 99 is ignored.
  EXPECT_EQ(line.NextCluster(3, 99), 99);
  auto rects = line.SelectionRects(0, 1, 5, 20);
  ASSERT_EQ(rects.size(), 1u);
  EXPECT_EQ(rects[0], (SelectionRect{0, 5, line.Glyphs[0].Advance, 20}));
}

TEST_F(ShaperTest, TwoByteCharacterHitTesting) {
  Line line = shaper_->ShapeLine("é");
  ASSERT_EQ(line.Glyphs.size(), 1u);
  const Glyph& g = line.Glyphs[0];
  EXPECT_EQ(g.GID, inter_.Glyph(U'é'));
  EXPECT_EQ(g.ClusterByte, 0);
  EXPECT_EQ(g.ClusterLen, 2);
  // An offset inside a cluster is placed by its share of the bytes: byte 1 of 2 lies half of W to
  // the right of X. The end of the cluster, byte 2, is the line's width instead.
  EXPECT_FLOAT_EQ(line.XForByte(1), g.X + g.W / 2);
  EXPECT_EQ(line.XForByte(2), line.Width);
  EXPECT_EQ(line.NextCluster(0, 99), 2);
  EXPECT_EQ(line.PrevCluster(2), 0);
  EXPECT_EQ(line.ByteForX(line.Width), 2);
}

TEST_F(ShaperTest, GlyphGeometryFollowsTheFont) {
  FT_Face ft = inter_.face();
  // FT_LOAD_NO_SCALE keeps the outline in font units, the same units as Advance, so Points can
  // convert both. It returns 0 on success.
  ASSERT_EQ(FT_Load_Glyph(ft, inter_.Glyph(U'A'), FT_LOAD_NO_SCALE), 0);
  FT_BBox box;
  // This gives the exact extent of the curves. The cheaper control box could be larger, because
  // control points may lie outside the ink.
  FT_Outline_Get_BBox(&ft->glyph->outline, &box);
  // Doubled because a width or height is the difference of two edges, and each edge may carry its
  // own rounding.
  const double tolerance = 2 * FixedTolerance(1);

  Line line = shaper_->ShapeLine("A ");
  ASSERT_EQ(line.Glyphs.size(), 2u);
  Metrics m = fs_->Metrics();
  const Glyph& a = line.Glyphs[0];
  EXPECT_NEAR(a.Advance, inter_.Points(inter_.Advance(U'A'), 14, 1), tolerance);
  EXPECT_EQ(a.Baseline, m.Ascent);
  EXPECT_NEAR(a.W, inter_.Points(box.xMax - box.xMin, 14, 1), tolerance);
  EXPECT_NEAR(a.H, inter_.Points(box.yMax - box.yMin, 14, 1), tolerance);
  EXPECT_NEAR(a.BearingX, inter_.Points(box.xMin, 14, 1), tolerance);
  // Font coordinates grow upwards and line coordinates grow downwards from the top of the line, so
  // the ink's top is the ascent minus yMax.
  EXPECT_NEAR(a.Y, m.Ascent - inter_.Points(box.yMax, 14, 1), tolerance);
  // A glyph without ink is as wide as its advance and as tall as the line.
  const Glyph& space = line.Glyphs[1];
  EXPECT_EQ(space.W, space.Advance);
  EXPECT_EQ(space.H, m.Ascent + m.Descent);
}

TEST_F(ShaperTest, AdvancesScaleWithSizeAndDeviceScale) {
  const int m = inter_.Advance(U'm');
  const double tolerance = FixedTolerance(1);
  EXPECT_NEAR(shaper_->Width("m"), inter_.Points(m, 14, 1), tolerance);
  Line big = shaper_->ShapeLineAt("m", 28);
  EXPECT_EQ(big.LogicalSize, 28);
  EXPECT_NEAR(big.Width, inter_.Points(m, 28, 1), tolerance);
  // The line keeps the 0 that stands for the default size; it is not replaced by the 14 points
  // actually used.
  EXPECT_EQ(shaper_->ShapeLine("m").LogicalSize, 0);

  Make(2);
  // Points takes the device size and the scale. At scale 2 the default 14 points become 28 device
  // pixels and 13 become 26, and the result is divided back, so widths stay in logical points.
  EXPECT_NEAR(shaper_->Width("m"), inter_.Points(m, 28, 2), FixedTolerance(2));
  EXPECT_NEAR(shaper_->ShapeLineAt("m", 13).Width, inter_.Points(m, 26, 2), FixedTolerance(2));
}

TEST_F(ShaperTest, WeightsPickTheirFaces) {
  struct Case {
    int64_t weight;
    FontFace* face;
  } cases[] = {{400, fs_->Primary()},       {450, fs_->Primary()},
               {500, fs_->PrimaryMedium()}, {599, fs_->PrimaryMedium()},
               {600, fs_->PrimaryStrong()}, {900, fs_->PrimaryStrong()}};
  // The cases sit on both sides of the thresholds at 500 and 600. Weights are not rounded to the
  // nearest face: 599 still gets the medium one. The line reports the weight asked for, such as
  // 450, not that of the face chosen.
  for (const Case& c : cases) {
    Line line = shaper_->ShapeLineAtWeight("a", c.weight, 0);
    ASSERT_EQ(line.Glyphs.size(), 1u);
    EXPECT_EQ(FaceOf(line.Glyphs[0]), c.face) << c.weight;
    EXPECT_EQ(line.Weight, c.weight);
  }
  Line mono = shaper_->ShapeLineFace("a", true);
  EXPECT_EQ(FaceOf(mono.Glyphs[0]), fs_->Mono());
  EXPECT_TRUE(mono.Mono);
  EXPECT_EQ(mono.Weight, 400);
}

TEST_F(ShaperTest, MeasuringUsesTheKindsLineHeights) {
  TextSize ui = shaper_->Measure("abc");
  // Compared exactly, without a tolerance: measuring a text and shaping it must agree on the width
  // to the bit.
  EXPECT_EQ(ui.Width, shaper_->ShapeLine("abc").Width);
  EXPECT_EQ(ui.Height, fs_->Metrics().LineHeight);
  TextSize mono = shaper_->MeasureMono("abc");
  EXPECT_EQ(mono.Width, shaper_->ShapeLineMono("abc").Width);
  EXPECT_EQ(mono.Height, fs_->MonoMetrics().LineHeight);
  // Strong text is measured with the regular face's line height at the size.
  TextSize strong = shaper_->MeasureAtWeight("abc", 600, 20);
  EXPECT_EQ(strong.Width, shaper_->ShapeLineAtWeight("abc", 600, 20).Width);
  EXPECT_EQ(strong.Height, fs_->MetricsAt(20).LineHeight);
  EXPECT_EQ(shaper_->MeasureAt("abc", 20).Height, fs_->MetricsAt(20).LineHeight);
  TextSize monoAt = shaper_->MeasureMonoAt("abc", 20);
  EXPECT_EQ(monoAt.Width, shaper_->ShapeLineMonoAt("abc", 20).Width);
  EXPECT_EQ(monoAt.Height, fs_->MonoMetricsAt(20).LineHeight);
}

// Tab stops in cells of the letter "m" of the line's face.
TEST_F(ShaperTest, TabsGoToTheNextStop) {
  for (bool mono : {false, true}) {
    SCOPED_TRACE(mono ? "mono" : "ui");
    Line lone = shaper_->ShapeLineFace("\t", mono);
    ASSERT_EQ(lone.Glyphs.size(), 1u);
    const Glyph& filler = lone.Glyphs[0];
    // A lone tab runs from 0 to the first stop, four cells away by default, so a quarter of the
    // width is one cell. Dividing by 4 and multiplying by 4 or 8 is exact in binary floating
    // point, which allows EXPECT_EQ below.
    const float cell = lone.Width / 4;
    const FontTruth& font = mono ? mono_ : inter_;
    EXPECT_NEAR(cell, font.Points(font.Advance(U'm'), 14, 1), FixedTolerance(1));
    // Blank tells the tab's filler apart from a missing character, which in OpenType fonts also
    // has glyph ID 0.
    EXPECT_TRUE(filler.Blank);
    EXPECT_EQ(filler.FaceID, 0u);
    EXPECT_EQ(filler.GID, 0u);
    EXPECT_EQ(filler.X, 0);
    EXPECT_EQ(filler.W, 4 * cell);
    EXPECT_EQ(filler.Advance, 4 * cell);
    EXPECT_EQ(filler.ClusterByte, 0);
    EXPECT_EQ(filler.ClusterLen, 1);

    Line abTabC = shaper_->ShapeLineFace("ab\tc", mono);
    ASSERT_EQ(abTabC.Glyphs.size(), 4u);
    // Holds the case to its premise: "ab" must end before the first stop. If it were wider than
    // four cells, the tab would rightly go to eight and the check on "c" would mean nothing.
    ASSERT_LT(abTabC.Glyphs[2].X, 4 * cell);
    EXPECT_EQ(abTabC.Glyphs[2].ClusterByte, 2);
    EXPECT_EQ(abTabC.Glyphs[3].X, 4 * cell);
    EXPECT_EQ(abTabC.Glyphs[3].ClusterByte, 3);
    ExpectContiguous(abTabC);

    Line two = shaper_->ShapeLineFace("\t\t", mono);
    // The second tab starts exactly on the stop at 4 cells. It must advance to 8 and not stay
    // where it is with no width.
    EXPECT_EQ(two.Width, 8 * cell);
    EXPECT_EQ(two.Glyphs[1].X, 4 * cell);
    EXPECT_EQ(two.Glyphs[1].W, 4 * cell);
  }
  // Four monospaced cells end exactly on the stop: the tab then goes a whole stop further.
  Line full = shaper_->ShapeLineMono("mmmm\tx");
  const float cell = shaper_->ShapeLineMono("\t").Width / 4;
  ASSERT_EQ(full.Glyphs[4].X, 4 * cell);
  EXPECT_EQ(full.Glyphs[5].X, 8 * cell);
}

TEST_F(ShaperTest, TabColumnsComeFromTheCallOrTheConfiguration) {
  const float cell = shaper_->ShapeLineMono("\t").Width / 4;
  EXPECT_EQ(shaper_->ShapeLineMonoTabs("\t", 2).Width, 2 * cell);
  // Zero and negative column counts both fall back to the configured tab width, which is 4 until
  // SetFont changes it below.
  EXPECT_EQ(shaper_->ShapeLineMonoTabs("\t", 0).Width, 4 * cell);
  EXPECT_EQ(shaper_->ShapeLineMonoTabs("\t", -3).Width, 4 * cell);
  // "abc" fills three cells, so the tab covers the remaining five and "x", glyph 4, starts at cell
  // 8.
  EXPECT_EQ(shaper_->ShapeLineMonoTabs("abc\tx", 8).Glyphs[4].X, 8 * cell);

  FontConfig config;
  config.TabWidth = 8;
  ASSERT_TRUE(fs_->SetFont(config));
  // The same shaper must pick up the new width, so a lone tab now spans eight cells. The size of a
  // cell itself stays as it was, which the next check confirms.
  const float uiCell = shaper_->ShapeLine("\t").Width / 8;
  EXPECT_NEAR(uiCell, inter_.Points(inter_.Advance(U'm'), 14, 1), FixedTolerance(1));
  EXPECT_EQ(shaper_->ShapeLineMono("\t").Width, 8 * cell);
  EXPECT_EQ(shaper_->ShapeLineMonoTabs("\t", 0).Width, 8 * cell);
  EXPECT_EQ(shaper_->ShapeLineMonoTabs("\t", 4).Width, 4 * cell);
}

TEST_F(ShaperTest, LetterSpacingWidensEveryGlyphAndTheCell) {
  // Both reference lines are shaped before SetFont; afterwards the shaper gives only spaced ones.
  Line plain = shaper_->ShapeLine("abc");
  Line plainMono = shaper_->ShapeLineMono("\t");
  FontConfig config;
  config.UI.LetterSpacing = 2;
  config.Mono.LetterSpacing = 1;
  ASSERT_TRUE(fs_->SetFont(config));
  Line spaced = shaper_->ShapeLine("abc");
  ASSERT_EQ(spaced.Glyphs.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    // The last glyph gets the spacing too, so "abc" grows by 6 in total and not by 4.
    EXPECT_FLOAT_EQ(spaced.Glyphs[i].Advance, plain.Glyphs[i].Advance + 2);
  }
  ExpectContiguous(spaced);
  // Spacing of 1 widens the monospaced cell by 1, and the tab covers four cells, hence 4 more.
  EXPECT_FLOAT_EQ(shaper_->ShapeLineMono("\t").Width, plainMono.Width + 4);

  // Spacing that cancels the cell leaves no stops; the tab takes no room.
  config.Mono.LetterSpacing = -plainMono.Width / 4;
  ASSERT_TRUE(fs_->SetFont(config));
  // With a cell of zero width, finding the next stop by division would give infinity or NaN, and
  // that would spread to the positions after the tab. The finite width shows it does not.
  Line none = shaper_->ShapeLineMono("\tx");
  EXPECT_EQ(none.Glyphs[0].Advance, 0);
  EXPECT_TRUE(std::isfinite(none.Width));
}

// Code ligatures of the monospaced face are contextual alternates; with them off, "->" keeps the
// glyphs of its two characters.
TEST_F(ShaperTest, MonospacedArrowStaysTwoPlainGlyphs) {
  Line arrow = shaper_->ShapeLineMono("->");
  ASSERT_EQ(arrow.Glyphs.size(), 2u);
  EXPECT_EQ(arrow.Glyphs[0].GID, mono_.Glyph(U'-'));
  EXPECT_EQ(arrow.Glyphs[1].GID, mono_.Glyph(U'>'));
  EXPECT_EQ(arrow.Glyphs[1].ClusterByte, 1);
  EXPECT_FLOAT_EQ(arrow.Glyphs[0].Advance, arrow.Glyphs[1].Advance);

  // The face does change them when shaped with its default features.
  auto bytes = EmbeddedFontBytes(EmbeddedFont::JetBrainsMonoRegular);
  // The blob borrows the font bytes without copying them and has no destroy callback, so bytes
  // must outlive it and the face made from it.
  hb_blob_t* blob = hb_blob_create(reinterpret_cast<const char*>(bytes.data()),
                                   static_cast<unsigned>(bytes.size()), HB_MEMORY_MODE_READONLY,
                                   nullptr, nullptr);
  hb_face_t* face = hb_face_create(blob, 0);
  hb_font_t* font = hb_font_create(face);
  hb_buffer_t* buffer = hb_buffer_create();
  hb_buffer_add_utf8(buffer, "->", -1, 0, -1);
  // hb_shape needs a direction on the buffer; this call fills in direction, script and language
  // from the text.
  hb_buffer_guess_segment_properties(buffer);
  // Passing no feature list leaves HarfBuzz's defaults in force, contextual alternates among them.
  hb_shape(font, buffer, nullptr, 0);
  unsigned count = 0;
  hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer, &count);
  std::vector<uint32_t> withDefaults;
  // After shaping, codepoint holds a glyph ID, no longer a character. The IDs are copied out
  // because infos points into the buffer, which is destroyed next.
  for (unsigned i = 0; i < count; ++i) withDefaults.push_back(infos[i].codepoint);
  hb_buffer_destroy(buffer);
  hb_font_destroy(font);
  hb_face_destroy(face);
  hb_blob_destroy(blob);
  // Without this check the test could pass on a font that has no such ligature, and would then say
  // nothing about the feature being switched off.
  EXPECT_NE(withDefaults, (std::vector<uint32_t>{mono_.Glyph(U'-'), mono_.Glyph(U'>')}));
}

TEST_F(ShaperTest, HebrewAfterLatinComesInVisualOrderFromAFallbackFace) {
  Line line = shaper_->ShapeLine("abcאבג");
  ASSERT_EQ(line.Glyphs.size(), 6u);
  // The Hebrew letters take two bytes each and start at 3, 5 and 7. Read from right to left, the
  // last one is displayed first, hence 7, 5, 3.
  EXPECT_EQ(ClusterBytes(line), (std::vector<int64_t>{0, 1, 2, 7, 5, 3}));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(FaceOf(line.Glyphs[i]), fs_->Primary());
  FontFace* hebrew = FaceOf(line.Glyphs[3]);
  ASSERT_NE(hebrew, nullptr);
  EXPECT_NE(hebrew, fs_->Primary());
  EXPECT_TRUE(hebrew->HasGlyph(U'א'));
  for (int i = 3; i < 6; ++i) {
    EXPECT_EQ(FaceOf(line.Glyphs[i]), hebrew);
    EXPECT_EQ(line.Glyphs[i].ClusterLen, 2);
    EXPECT_GT(line.Glyphs[i].X, line.Glyphs[i - 1].X);
  }
  // The rightmost glyph is the first letter of the Hebrew part.
  EXPECT_EQ(line.Glyphs[5].GID, hebrew->GlyphIndex(U'א'));
  ExpectContiguous(line);
}

TEST_F(ShaperTest, BidirectionalRunsFollowEmbeddingLevels) {
  struct Case {
    const char* text;
    std::vector<int64_t> bytes;
  } cases[] = {
      // Latin, space, Hebrew reversed, space, Latin.
      {"abc אבג def", {0, 1, 2, 3, 8, 6, 4, 10, 11, 12, 13}},
      // A number inside Hebrew keeps its place in the right-to-left reading and its own order.
      {"אב 12 גד", {10, 8, 7, 5, 6, 4, 2, 0}},
  };
  // In the second text the digits are at bytes 5 and 6. They keep that order while the letters and
  // spaces around them run backwards from 10 to 0.
  for (const Case& c : cases) {
    Line line = shaper_->ShapeLine(c.text);
    EXPECT_EQ(ClusterBytes(line), c.bytes) << c.text;
    ExpectContiguous(line);
  }
}

TEST_F(ShaperTest, InvalidBytesCountAsReplacementCharacters) {
  // The literal is split because a hex escape takes as many hex digits as follow, and "b" is one.
  Line line = shaper_->ShapeLine(
      "a\xff"
      "b");
  ASSERT_EQ(line.Runes.size(), 3u);
  EXPECT_EQ(line.Runes[1], U'\uFFFD');
  ASSERT_EQ(line.Glyphs.size(), 3u);
  EXPECT_EQ(line.Glyphs[1].ClusterByte, 1);
  // The bad byte is counted as U+FFFD, three bytes in UTF-8. So "b" is at offset 4 in the line
  // although it is at 2 in the input, and offsets must be converted before they index the original
  // text.
  EXPECT_EQ(line.Glyphs[1].ClusterLen, 3);
  EXPECT_EQ(line.Glyphs[2].ClusterByte, 4);
  EXPECT_EQ(line.XForByte(4), line.Glyphs[2].X);
}

// Mark-to-mark positioning raises a second mark above the first (and lowers a second mark below
// the first below the letter): the shaper's y offsets point up, lines grow down.
TEST_F(ShaperTest, StackedMarksGoOutwards) {
  FontConfig config;
  config.UI.Family = "Noto Sans";
  ASSERT_TRUE(fs_->SetFont(config));
  // Stops the test if another family was chosen, since the marks' positions below depend on this
  // font's own data.
  ASSERT_EQ(fs_->Primary()->Family(), "Noto Sans");

  Line above = shaper_->ShapeLine("x\u0302\u0301");
  ASSERT_EQ(above.Glyphs.size(), 3u);
  const Glyph& circumflex = above.Glyphs[1];
  const Glyph& acute = above.Glyphs[2];
  EXPECT_NE(acute.Baseline, fs_->Metrics().Ascent);  // the font moved it
  // Y grows downwards, so Y + H is the bottom of the acute. It must not reach below the top of the
  // circumflex by more than half a point.
  EXPECT_LE(acute.Y + acute.H, circumflex.Y + 0.5f);
  EXPECT_LT(acute.Baseline, circumflex.Baseline);

  Line below = shaper_->ShapeLine("q\u0323\u0323");
  ASSERT_EQ(below.Glyphs.size(), 3u);
  EXPECT_GE(below.Glyphs[2].Y, below.Glyphs[1].Y + below.Glyphs[1].H - 0.5f);
}

TEST_F(ShaperTest, ConfiguredUIFaceDrawsRegularText) {
  FontConfig config;
  config.UI.Family = "DejaVu Sans";
  ASSERT_TRUE(fs_->SetFont(config));
  Line line = shaper_->ShapeLine("abc");
  for (const Glyph& g : line.Glyphs) EXPECT_EQ(FaceOf(g), fs_->Primary());
  // The loop alone would also pass if SetFont had left the old primary face in place; the family
  // name rules that out.
  EXPECT_EQ(fs_->Primary()->Family(), "DejaVu Sans");
}

// Whatever the text, glyphs point into it, follow each other and the width stays finite.
TEST_F(ShaperTest, ArbitraryTextKeepsTheLineConsistent) {
  // Mixes what tends to upset shaping: control characters, combining marks, bidirectional controls
  // and isolates, joiners, a variation selector, private use characters and several scripts.
  const char32_t pool[] = {U'a',   U'Z',   U' ',   U'\t',    U'\r',  0x00,   0x7F,   U'é',  0x0301,
                           0x0302, U'א',   U'ב',   0x05B8,   U'ش',   0x064E, U'١',   U'7',  U'(',
                           U')',   0x200F, 0x202E, 0x2066,   0x2069, U'ก',   0x0E48, U'中', 0x1F600,
                           0xFE0F, 0x200D, 0xE000, 0x10FFFD, U'→',   U'─',   0xFFFD};
  // A fixed seed gives the same texts on each run, so a failing round can be repeated.
  uint32_t state = 12345;
  auto next = [&state] {
    state = state * 1664525u + 1013904223u;
    // The low bits of a generator modulo a power of two repeat after short periods, so they are
    // dropped before the remainders are taken.
    return state >> 8;
  };
  for (int round = 0; round < 300; ++round) {
    std::string text;
    size_t length = next() % 24;
    for (size_t i = 0; i < length; ++i) {
      if (next() % 16 == 0) {
        text.push_back(static_cast<char>(0x80 + next() % 0x80));  // a stray byte
      } else {
        base::utf8::Append(text, pool[next() % std::size(pool)]);
      }
    }
    int kind = round % 3;
    Line line = kind == 0   ? shaper_->ShapeLine(text)
                : kind == 1 ? shaper_->ShapeLineMono(text)
                            : shaper_->ShapeLineAtWeight(text, 600, 11);
    // The bound is the length of the line's code points encoded again, not text.size(): a lone bad
    // byte adds three to it.
    int64_t bytes = 0;
    for (char32_t r : line.Runes) {
      std::string encoded;
      base::utf8::Append(encoded, r);
      bytes += static_cast<int64_t>(encoded.size());
    }
    SCOPED_TRACE(::testing::PrintToString(text));
    for (const Glyph& g : line.Glyphs) {
      EXPECT_GE(g.ClusterByte, 0);
      EXPECT_LE(g.ClusterByte + g.ClusterLen, bytes);
      EXPECT_NE(fs_->Face(g.FaceID), nullptr);
    }
    EXPECT_TRUE(std::isfinite(line.Width));
    ExpectContiguous(line);
    EXPECT_LE(line.ByteForX(line.Width / 2), bytes);
  }
}

// The whole line's clusters at the text's own bytes: its glyphs' advances summed by cluster.
std::vector<ClusterAdvance> WholeLineClusters(Shaper& shaper, std::string_view text) {
  const Line line = shaper.ShapeLineAtWeight(text, 400, 13);
  std::vector<int64_t> lineAt;  // the line's offset of each code point
  std::vector<size_t> bytes;    // the text's
  // Walks the input and the re-encoded text together, one code point at a time. For "a", a bad
  // byte and "b", lineAt becomes 0, 1, 4 and bytes becomes 0, 1, 2.
  for (size_t at = 0, l = 0; at < text.size();) {
    size_t w = 0;
    const char32_t r = base::utf8::Decode(text.substr(at), &w);
    lineAt.push_back(static_cast<int64_t>(l));
    bytes.push_back(at);
    std::string enc;
    base::utf8::Append(enc, r);
    l += enc.size();
    at += w;
  }
  std::vector<float> advance(bytes.size(), 0);
  // Kept apart from the advances so that a cluster whose advance is zero is still reported, while
  // code points inside a cluster are not.
  std::vector<bool> starts(bytes.size(), false);
  for (const Glyph& g : line.Glyphs) {
    // Glyphs come in display order, so each is looked up by its offset instead of being walked
    // alongside the text. With offsets 0, 1, 4, a glyph at 4 finds index 2, the third code point.
    const auto i = static_cast<size_t>(
        std::lower_bound(lineAt.begin(), lineAt.end(), g.ClusterByte) - lineAt.begin());
    advance[i] += g.Advance;
    starts[i] = true;
  }
  std::vector<ClusterAdvance> out;
  for (size_t i = 0; i < bytes.size(); i++) {
    // Going by code point puts the clusters in byte order, whatever the direction of the text.
    if (starts[i]) out.push_back({bytes[i], advance[i]});
  }
  return out;
}

// Where the shaped-in-pieces clusters first differ from the whole line's, or "" when they agree
// to the bit.
std::string FirstDifference(const std::vector<ClusterAdvance>& got,
                            const std::vector<ClusterAdvance>& want) {
  for (size_t i = 0; i < std::min(got.size(), want.size()); i++) {
    if (got[i].Byte != want[i].Byte || got[i].Advance != want[i].Advance) {
      // std::to_string prints six decimals, so advances that differ only in their last bits can
      // look equal in this message.
      return "cluster " + std::to_string(i) + ": byte " + std::to_string(got[i].Byte) +
             " advance " + std::to_string(got[i].Advance) + ", want byte " +
             std::to_string(want[i].Byte) + " advance " + std::to_string(want[i].Advance);
    }
  }
  // Checked after the common part, so a differing cluster is reported by its place before a mere
  // difference in count.
  if (got.size() != want.size()) {
    return std::to_string(got.size()) + " clusters, want " + std::to_string(want.size());
  }
  return "";
}

std::string Repeat(std::string_view unit, size_t bytes) {
  // Whole units are appended, so the result may exceed bytes by less than one unit and never ends
  // inside a sequence. The unit must not be empty, or the loop would not end.
  std::string s;
  while (s.size() < bytes) s += unit;
  return s;
}

// Base64-like text with no white space.
std::string Token(size_t n) {
  // 64 characters and a terminator; the mask with 63 below stays within the characters. The seed
  // is fixed, so a shorter token is the beginning of a longer one.
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string s(n, 'A');
  uint32_t x = 12345;
  for (char& c : s) {
    x = x * 1664525 + 1013904223;
    c = kAlphabet[(x >> 24) & 63];
  }
  return s;
}

// A long word is shaped piece by piece, cut only where the shaper marks cutting safe: marks stay
// on their bases, joiners in their sequences, letters keep their joining forms and kerning, so
// every cluster and advance is the whole line's, whatever the size of the pieces.
TEST_F(ShaperTest, ClustersShapedInPiecesAreTheWholeLines) {
  struct Case {
    const char* name;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"token", Token(5000)},
      {"kerning pairs", Repeat("AVATAR.To.W,Ty'Yo", 3000)},
      {"combining marks", Repeat("e\u0301a\u0308\u0323o\u0302\u0303\u0345", 3000)},
      {"emoji sequences", Repeat("👩‍👩‍👧‍👦👍🏽🇩🇪❤️‍🔥", 3000)},
      {"arabic", Repeat("مرحبابالعالمٱلسلام", 4000)},
      {"hebrew with points", Repeat("שָׁלוֹםעוֹלָם", 3000)},
      {"cjk", Repeat("漢字かなカナ한국어", 3000)},
      {"mixed directions", Repeat("abcمرحبا123שלום(x)", 3000)},
      {"invalid bytes", Repeat("ab\xff\xfe"
                               "c\xe2\x82"
                               "d\xc3\x80\xc3",
                               3000)},
      {"tabs", Repeat("a\tbc\t", 300)},
  };
  for (const Case& c : cases) {
    const std::vector<ClusterAdvance> whole = WholeLineClusters(*shaper_, c.text);
    // Two empty lists would compare as equal, so an empty reference must fail here.
    ASSERT_FALSE(whole.empty()) << c.name;
    for (size_t chunk : {size_t{1}, size_t{7}, size_t{100}, Shaper::kClusterChunk}) {
      std::vector<ClusterAdvance> pieces;
      // Weight and size must be the ones WholeLineClusters uses, or the advances could not match.
      // The list is new on each pass, so results of different piece sizes do not mix.
      shaper_->ShapeClusters(c.text, 400, 13, &pieces, chunk);
      EXPECT_EQ(FirstDifference(pieces, whole), "") << c.name << ", pieces of " << chunk;
    }
  }
}

// A megabyte without a break shapes in bounded pieces to the same clusters.
TEST_F(ShaperTest, MegabyteWordInPiecesIsTheWholeLine) {
  const std::string word = Token(1 << 20);
  const std::vector<ClusterAdvance> whole = WholeLineClusters(*shaper_, word);
  // The token is plain ASCII, so one cluster per byte is expected; fewer would mean that letters
  // had been merged.
  ASSERT_EQ(whole.size(), word.size());
  std::vector<ClusterAdvance> pieces;
  shaper_->ShapeClusters(word, 400, 13, &pieces);
  EXPECT_EQ(FirstDifference(pieces, whole), "");
}

TEST(BidiOrderingTest, ReversesByLevel) {
  struct Case {
    std::vector<int> levels;
    std::vector<int> visual;  // display place of each run
  } cases[] = {
      {{0}, {0}},
      {{0, 1, 1, 0}, {0, 2, 1, 3}},
      {{1, 2, 1}, {2, 1, 0}},
      {{0, 1, 0, 1}, {0, 1, 2, 3}},
      {{1, 1, 1}, {2, 1, 0}},
      {{0, 1, 2, 2, 1, 0}, {0, 4, 2, 3, 1, 5}},
  };
  // For levels 0, 1, 2, 2, 1, 0 the two runs at level 2 swap first, then the four runs from level
  // 1 up are reversed. The inner pair is thereby turned back, and the places are 0, 4, 2, 3, 1, 5.
  for (const Case& c : cases) {
    std::vector<TextRun> runs;
    for (int level : c.levels) {
      TextRun r;
      r.level = level;
      // Odd embedding levels run right to left, even ones left to right.
      r.rtl = (level & 1) != 0;
      runs.push_back(r);
    }
    computeBidiOrdering(runs);
    std::vector<int> visual;
    // Places are read in the order the runs were added, so the call must fill in visual and leave
    // the runs themselves where they are.
    for (const TextRun& r : runs) visual.push_back(r.visual);
    EXPECT_EQ(visual, c.visual) << ::testing::PrintToString(c.levels);
  }
}

}  // namespace
}  // namespace zelk::shape
