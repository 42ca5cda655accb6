/*
 * These tests run a whole text engine without a window: they shape strings, draw them into a plain
 * vertex list and compare the quads with the atlas, the font metrics and the line cache. The first
 * group calls the two position-rounding functions directly; the fixture tests start with a new
 * engine at scale 1 and replace it when they need another scale. Atlas, cache and fonts are shared
 * by all the calls within one test, so the order of draws and lookups matters: a lookup can itself
 * pack a glyph or add a line.
 */
#include "zelk/shape/engine.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace zelk::shape {
namespace {

constexpr render::Color kWhite{1, 1, 1, 1};

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override { Make(1); }

  // Replaces the engine, and with it the atlas and the cache. A failed ASSERT leaves only this
  // function, so the member then keeps its earlier value.
  void Make(float scale) {
    auto e = NewEngine(false, scale);
    ASSERT_TRUE(e) << e.error().Message();
    engine = std::move(*e);
  }

  // True when the atlas already held the glyph at that size and phase: asking for it again
  // packs nothing new.
  bool Baked(uint32_t faceID, uint32_t gid, uint16_t ppem, uint8_t quarter) {
    // The probe is not free of effects: a glyph that was missing is packed by this very call, so a
    // second probe with the same arguments would answer true. Ask once, and before anything else
    // requests the glyph.
    render::FontAtlas& atlas = engine->Atlas();
    const size_t before = atlas.DirtyRects().size();
    atlas.EnsureGlyphSubpixel(faceID, *engine->Fonts().Face(faceID), gid, ppem, quarter);
    return atlas.DirtyRects().size() == before;
  }

  std::unique_ptr<Engine> engine;
};

// The left edge of quad i of the list.
float QuadX(const render::DrawList& dl, size_t i) { return dl.Vertices[4 * i].Pos[0]; }
// The top edge of quad i. Four vertices in a row make a quad and the first one is its top-left
// corner, so quad 1 starts at vertex 4.
float QuadY(const render::DrawList& dl, size_t i) { return dl.Vertices[4 * i].Pos[1]; }

TEST(GlyphPhaseTest, QuarterPixelsRoundHalvesUp) {
  struct Case {
    float x;
    float scale;
    double whole;
    int quarter;
  };
  // The fraction times 4 is rounded with halves going up: 0.125 gives 0.5 and so quarter 1, while
  // 0.874 gives 3.496 and stays at 3. A result of 4 carries into the next pixel, as 10.9 does
  // (3.6, so 11 and 0). Negative positions count from the floor: -0.3 is -1 plus 0.7, which gives
  // quarter 3. At scale 2, 5.3 is first turned into 10.6 device pixels.
  const Case cases[] = {
      {10.125f, 1, 10, 1},
      {10.375f, 1, 10, 2},
      {10.625f, 1, 10, 3},
      {10.874f, 1, 10, 3},
      {10.9f, 1, 11, 0},
      {10, 1, 10, 0},
      {5.3f, 2, 10, 2},
      {-0.3f, 1, -1, 3},
      {-0.625f, 1, -1, 2},
      {-0.1f, 1, 0, 0},
      {1e20f, 1, static_cast<double>(1e20f), 0},
  };
  for (const Case& tc : cases) {
    glyphPhase p = quarterPhase(tc.x, tc.scale);
    EXPECT_EQ(p.whole, tc.whole) << tc.x << " at " << tc.scale;
    EXPECT_EQ(p.quarter, tc.quarter) << tc.x << " at " << tc.scale;
  }
  // NaN has no whole pixel to compare with, but its quarter must still be a valid phase.
  EXPECT_EQ(quarterPhase(std::nanf(""), 1).quarter, 0);
}

// The fast paths agree with the plain arithmetic over positions of every kind.
TEST(GlyphPhaseTest, FastPathsMatchTheLibraryRounding) {
  // The fixed seed repeats the same positions on each run, so a failure can be reproduced.
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> wide(-5000, 5000);
  // Up to 40000 eighths is 5000 device pixels, the same reach as the other distribution once
  // divided by the scale.
  std::uniform_int_distribution<int> eighths(-40000, 40000);
  for (float s : {1.0f, 1.25f, 1.5f, 2.0f, 3.0f}) {
    for (int i = 0; i < 20000; ++i) {
      // Half of the positions sit on eighths of a pixel, where the halves are.
      const float x = i % 2 == 0 ? wide(rng) : static_cast<float>(eighths(rng)) / 8 / s;
      // The product is rounded as a float before it is widened. Multiplying in double would give
      // slightly different values near the halves, and the exact comparisons below would fail.
      const auto p = static_cast<double>(x * s);
      double f = std::floor(p);
      double q = std::round((p - f) * 4);
      // Four quarters are a whole pixel, so the phase stays within 0 to 3.
      if (q == 4) {
        f += 1;
        q = 0;
      }
      const glyphPhase got = quarterPhase(x, s);
      ASSERT_EQ(got.whole, f) << x << " at " << s;
      ASSERT_EQ(got.quarter, q) << x << " at " << s;
      // Unlike the phase, snapping rounds halves away from zero, and the result goes back to
      // logical units.
      const float snapped = static_cast<float>(std::round(static_cast<double>(x * s))) / s;
      ASSERT_EQ(snapToPixel(x, s), snapped) << x << " at " << s;
    }
  }
}

// The sign matters at the halves: -10.5 goes to -11, not up to -10. At scale 2 the grid has
// half-point steps: 10.3 is 20.6 device pixels, rounds to 21 and comes back as 10.5.
TEST(GlyphPhaseTest, SnapRoundsToDevicePixels) {
  EXPECT_FLOAT_EQ(snapToPixel(10.4f, 1), 10);
  EXPECT_FLOAT_EQ(snapToPixel(10.5f, 1), 11);
  EXPECT_FLOAT_EQ(snapToPixel(-10.5f, 1), -11);
  EXPECT_FLOAT_EQ(snapToPixel(10.3f, 2), 10.5f);
}

// The phase table through the whole glyph step: the atlas gets the glyph at the phase of its
// position and the quad starts at the whole pixel plus the bitmap's offset.
TEST_F(EngineTest, GlyphsArePlacedAtQuarterPixels) {
  struct Case {
    float scale;
    float penX;
    double whole;
    uint8_t quarter;
  };
  const Case cases[] = {
      {1, 10.125f, 10, 1}, {1, 10.375f, 10, 2}, {1, 10.625f, 10, 3},
      {1, 10.874f, 10, 3}, {1, 10.9f, 11, 0},   {2, 5.3f, 10, 2},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(testing::Message() << tc.penX << " at scale " << tc.scale);
    Make(tc.scale);
    Line line = engine->LineAt("l", 20);
    ASSERT_EQ(line.Glyphs.size(), 1u);
    const Glyph& g = line.Glyphs[0];
    // With the glyph's own offset at zero, the pen position alone decides the phase, so the
    // table's numbers hold for it.
    ASSERT_EQ(g.X + g.OffsetX, 0);
    render::DrawList dl;
    engine->DrawLineGlyphs(
        dl, [](int64_t) { return kWhite; }, tc.penX, 0, line);
    const auto ppem = static_cast<uint16_t>(std::lround(20 * tc.scale));
    // This check has to come before the lookup below, which would pack the glyph itself and make
    // the answer true in any case.
    EXPECT_TRUE(Baked(g.FaceID, g.GID, ppem, tc.quarter));
    render::GlyphEntry e = engine->Atlas().EnsureGlyphSubpixel(
        g.FaceID, *engine->Fonts().Face(g.FaceID), g.GID, ppem, tc.quarter);
    ASSERT_TRUE(e.Origin);
    // The quarter is part of the bitmap and must not show up in the quad. For 5.3 at scale 2 the
    // quad starts at 10 / 2 = 5 plus the bitmap's offset, not at 5.25.
    EXPECT_FLOAT_EQ(QuadX(dl, 0), static_cast<float>(tc.whole) / tc.scale + e.OffX);
    // Vertically there are no phases: the baseline is snapped to a whole device pixel.
    EXPECT_FLOAT_EQ(QuadY(dl, 0), snapToPixel(g.Baseline, tc.scale) + e.OffY);
  }
}

TEST_F(EngineTest, GlyphSizeComesFromTheLineOrTheKindsDefault) {
  Make(2);
  FontConfig config;
  config.Mono.Size = 16;
  ASSERT_TRUE(engine->SetFont(config));
  struct Case {
    const char* name;
    Line line;
    uint16_t ppem;
  };
  // The expected pixel size is the size in points times the scale of 2. The UI size was left
  // unset, so its default of 14 gives 28, and the configured 16 for monospaced text gives 32. The
  // lines are made after SetFont because they carry the fonts of that moment.
  const Case cases[] = {
      {"13 points at scale 2", engine->LineAt("A", 13), 26},
      {"UI default", engine->Line("A"), 28},
      {"monospaced default", engine->LineMono("A"), 32},
      {"monospaced at 9", engine->Cache().GetMonoAt("A", 9), 18},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    render::DrawList dl;
    engine->DrawLineGlyphs(
        dl, [](int64_t) { return kWhite; }, 0, 0, tc.line);
    const Glyph& g = tc.line.Glyphs[0];
    EXPECT_TRUE(Baked(g.FaceID, g.GID, tc.ppem, 0));
  }
}

// Empty text has no advance and leaves the list untouched, with or without an explicit weight and
// size.
TEST_F(EngineTest, EmptyTextDrawsNothing) {
  render::DrawList dl;
  EXPECT_EQ(engine->DrawString(dl, "", 10, 20, kWhite), 0);
  EXPECT_EQ(engine->DrawStringTopAtWeight(dl, "", 10, 20, kWhite, 600, 18), 0);
  EXPECT_TRUE(dl.Vertices.empty());
}

void ExpectSameQuads(const render::DrawList& a, const render::DrawList& b) {
  ASSERT_EQ(a.Vertices.size(), b.Vertices.size());
  // Two empty lists would agree trivially, so at least one quad is required.
  ASSERT_FALSE(a.Vertices.empty());
  for (size_t i = 0; i < a.Vertices.size(); ++i) {
    // Positions get a small tolerance because the two sides may add the ascent in a different
    // order in float. Texture coordinates must match exactly, since both draws should use the same
    // atlas entries.
    EXPECT_NEAR(a.Vertices[i].Pos[0], b.Vertices[i].Pos[0], 1e-4) << i;
    EXPECT_NEAR(a.Vertices[i].Pos[1], b.Vertices[i].Pos[1], 1e-4) << i;
    EXPECT_EQ(a.Vertices[i].UV, b.Vertices[i].UV) << i;
  }
}

TEST_F(EngineTest, TopAndBaselineOperationsAgree) {
  const float top = 100;
  struct Case {
    const char* name;
    std::function<float(render::DrawList&)> atTop;
    std::function<float(render::DrawList&)> atBaseline;
  };
  Engine& e = *engine;
  // Each pair draws one string twice: once from the top of the line, once from a baseline the test
  // works out as top plus ascent. The strong case also adds the ascent of MetricsAt, which takes
  // no weight.
  const Case cases[] = {
      {"UI", [&](render::DrawList& dl) { return e.DrawStringTop(dl, "Top 1", 3, top, kWhite); },
       [&](render::DrawList& dl) {
         return e.DrawString(dl, "Top 1", 3, top + e.Metrics().Ascent, kWhite);
       }},
      {"monospaced",
       [&](render::DrawList& dl) { return e.DrawStringTopMono(dl, "Top 2", 3, top, kWhite); },
       [&](render::DrawList& dl) {
         return e.DrawStringMono(dl, "Top 2", 3, top + e.MetricsMono().Ascent, kWhite);
       }},
      {"strong at 12",
       [&](render::DrawList& dl) {
         return e.DrawStringTopAtWeight(dl, "Top 3", 3, top, kWhite, 600, 12);
       },
       [&](render::DrawList& dl) {
         return e.DrawStringAtWeight(dl, "Top 3", 3, top + e.Fonts().MetricsAt(12).Ascent, kWhite,
                                     600, 12);
       }},
      {"regular at 20",
       [&](render::DrawList& dl) { return e.DrawStringTopAt(dl, "Top 4", 3, top, kWhite, 20); },
       [&](render::DrawList& dl) {
         return e.DrawStringAt(dl, "Top 4", 3, top + e.Fonts().MetricsAt(20).Ascent, kWhite, 20);
       }},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    render::DrawList a, b;
    const float wa = tc.atTop(a);
    const float wb = tc.atBaseline(b);
    EXPECT_GT(wa, 0);
    EXPECT_EQ(wa, wb);
    ExpectSameQuads(a, b);
  }
}

// Strong text takes the strong face's glyphs but the regular face's ascent at its size, so
// weights mixed on one line share a baseline.
TEST_F(EngineTest, StrongTextSitsOnTheRegularBaseline) {
  render::DrawList dl;
  engine->DrawStringTopAtWeight(dl, "H", 0, 50, kWhite, 600, 12);
  Line line = engine->LineAtWeight("H", 600, 12);
  const Glyph& g = line.Glyphs[0];
  // Shows that the strong face is really in use; otherwise the baseline check below would prove
  // nothing about mixed weights.
  EXPECT_EQ(engine->Fonts().Face(g.FaceID), engine->Fonts().PrimaryStrong());
  render::GlyphEntry e =
      engine->Atlas().EnsureGlyph(g.FaceID, *engine->Fonts().Face(g.FaceID), g.GID, 12);
  EXPECT_FLOAT_EQ(QuadY(dl, 0), snapToPixel(g.Baseline + 50, 1) + e.OffY);
  EXPECT_FLOAT_EQ(g.Baseline, engine->Fonts().MetricsAt(12).Ascent);
}

// Glyphs drawn again after a page grew or the scale went and came back use the atlas's entries
// as they are now, not as they were when first drawn.
TEST_F(EngineTest, RedrawnGlyphsFollowAtlasGrowthAndScaleChanges) {
  // Draws at pen 0, hence at phase 0, and rebuilds the texture rectangle from vertices 0 and 2,
  // which are opposite corners of the quad.
  auto drawnUV = [&](float size) {
    render::DrawList dl;
    engine->DrawStringAt(dl, "A", 0, 50, kWhite, size);
    return render::Rect{dl.Vertices[0].UV[0], dl.Vertices[0].UV[1],
                        dl.Vertices[2].UV[0] - dl.Vertices[0].UV[0],
                        dl.Vertices[2].UV[1] - dl.Vertices[0].UV[1]};
  };
  // The entry the atlas gives for the same glyph now. It must use the same pixel size and phase 0,
  // or it would look up a different bitmap.
  auto atlasUV = [&](float size) {
    const Glyph& g = engine->LineAt("A", size).Glyphs[0];
    const auto ppem = static_cast<uint16_t>(engine->Fonts().ppem(size));
    return engine->Atlas()
        .EnsureGlyphSubpixel(g.FaceID, *engine->Fonts().Face(g.FaceID), g.GID, ppem, 0)
        .UV;
  };
  auto near = [](const render::Rect& a, const render::Rect& b) {
    return std::abs(a.X - b.X) < 1e-6f && std::abs(a.Y - b.Y) < 1e-6f &&
           std::abs(a.W - b.W) < 1e-6f && std::abs(a.H - b.H) < 1e-6f;
  };
  const render::Rect before = drawnUV(16);
  ASSERT_TRUE(near(before, atlasUV(16)));

  render::DrawList big;
  engine->DrawStringAt(big, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", 0, 200, kWhite,
                       120);
  // Large letters force the page to grow. Without growth the comparisons below would not test
  // stale coordinates.
  ASSERT_GT(engine->Atlas().MonoSize().H, render::kAtlasPageSize);
  EXPECT_FALSE(near(drawnUV(16), before));
  EXPECT_TRUE(near(drawnUV(16), atlasUV(16)));

  // There and back with nothing drawn between: the atlas was emptied all the same, and packs
  // another glyph first, in the place "A" had.
  ASSERT_TRUE(engine->SetScale(2));
  ASSERT_TRUE(engine->SetScale(1));
  render::DrawList other;
  engine->DrawStringAt(other, "Z", 0, 50, kWhite, 16);
  EXPECT_TRUE(near(drawnUV(16), atlasUV(16)));
}

TEST_F(EngineTest, TabsMoveTheNextGlyphWithoutAQuadOrATint) {
  Line line = engine->LineMono("a\tb");
  std::vector<int64_t> tinted;
  render::DrawList dl;
  engine->DrawLineGlyphs(
      dl,
      [&](int64_t b) {
        tinted.push_back(b);
        return kWhite;
      },
      0, 0, line);
  // The tab is byte 1 and is never offered to the tint function, and the two letters make the only
  // two quads.
  EXPECT_EQ(tinted, (std::vector<int64_t>{0, 2}));
  ASSERT_EQ(dl.Vertices.size(), 8u);
  // Without the tab stop "b" would start one cell after "a".
  const float cell = line.Glyphs[0].Advance;
  // The bound is one cell short of a full tab stop, which leaves room for the different left
  // bearings of the two letters. With 4 columns, "b" has to start more than 3 cells after "a".
  EXPECT_GT(QuadX(dl, 1) - QuadX(dl, 0), static_cast<float>(engine->TabWidth() - 1) * cell);
}

TEST_F(EngineTest, TintFollowsTheClusterByte) {
  render::DrawList dl;
  const render::Color red{1, 0, 0, 1}, blue{0, 0, 1, 1};
  // The tint gets the byte offset of each glyph's cluster. Bytes 0 and 1 are red, so quads 0 and 1
  // (vertices 0 and 4) are red and the quads from vertex 8 on are blue.
  engine->DrawLineGlyphs(
      dl, [&](int64_t b) { return b < 2 ? red : blue; }, 0, 0, engine->Line("abcd"));
  ASSERT_EQ(dl.Vertices.size(), 16u);
  EXPECT_EQ(dl.Vertices[0].Col, red);
  EXPECT_EQ(dl.Vertices[4].Col, red);
  EXPECT_EQ(dl.Vertices[8].Col, blue);
  EXPECT_EQ(dl.Vertices[12].Col, blue);
  EXPECT_EQ(dl.Vertices[0].Page, static_cast<float>(render::Page::Mono));

  // An empty tint function is a valid argument and means that nothing is drawn.
  render::DrawList none;
  engine->DrawLineGlyphs(none, TintFunc(), 0, 0, engine->Line("abcd"));
  EXPECT_TRUE(none.Vertices.empty());
}

TEST_F(EngineTest, MeasuringUsesTheCachedLineAndTheRegularLineHeight) {
  // Width follows the weight, but height comes from the regular metrics, so changing the weight
  // does not move the lines below.
  for (int64_t weight : {400, 500, 700}) {
    TextSize got = engine->MeasureAtWeight("Measure", weight, 18);
    EXPECT_EQ(got.Width, engine->LineAtWeight("Measure", weight, 18).Width) << weight;
    EXPECT_EQ(got.Height, engine->Fonts().MetricsAt(18).LineHeight) << weight;
  }
  EXPECT_EQ(engine->Measure("m").Height, engine->Metrics().LineHeight);
  EXPECT_EQ(engine->MeasureMono("m").Height, engine->MetricsMono().LineHeight);
  EXPECT_EQ(engine->MeasureMonoAt("m", 20).Height, engine->Fonts().MonoMetricsAt(20).LineHeight);
  EXPECT_EQ(engine->MeasureMonoAt("m", 20).Width, engine->Cache().GetMonoAt("m", 20).Width);
  EXPECT_EQ(engine->MeasureAt("m", 20).Width, engine->LineAt("m", 20).Width);
  // Two equal calls may add one entry only: the first misses because the size differs from the 18
  // used above, the second must find it.
  const size_t lines = engine->Cache().Len();
  engine->Measure("Measure");  // measured before at another size: a new entry
  engine->Measure("Measure");
  EXPECT_EQ(engine->Cache().Len(), lines + 1);
}

TEST_F(EngineTest, ScaleChangeEmptiesTheCacheAndRebuildsTheAtlas) {
  engine->Line("cached");
  const uint64_t gen = engine->FontGen();
  // SetScale returns whether the effective scale changed. Both calls come out at the current 1, so
  // the cached line survives and the atlas needs no rebuild.
  EXPECT_FALSE(engine->SetScale(1));
  EXPECT_FALSE(engine->SetScale(0.5f));  // below 1 counts as 1
  EXPECT_EQ(engine->Cache().Len(), 1u);
  EXPECT_FALSE(engine->Atlas().NeedsFullRebuild());

  EXPECT_TRUE(engine->SetScale(2));
  EXPECT_EQ(engine->Cache().Len(), 0u);
  EXPECT_TRUE(engine->Atlas().NeedsFullRebuild());
  EXPECT_EQ(engine->Atlas().Scale(), 2);
  EXPECT_GT(engine->FontGen(), gen);

  // The same lower limit seen from scale 2: 0.25 becomes 1, which is a change this time.
  EXPECT_TRUE(engine->SetScale(0.25f));
  EXPECT_EQ(engine->Atlas().Scale(), 1);
  EXPECT_EQ(engine->Fonts().Scale(), 1);
}

TEST_F(EngineTest, FontChangeKeepsEverythingOnError) {
  // The cached line is a witness: if the failed change had cleared the cache, the count below
  // would be 0.
  engine->Line("cached");
  const uint64_t gen = engine->FontGen();
  FontConfig bad;
  bad.UI.File = "/nonexistent/font.ttf";
  auto st = engine->SetFont(bad);
  ASSERT_FALSE(st);
  EXPECT_NE(st.error().Message().find("load font \"/nonexistent/font.ttf\""), std::string::npos)
      << st.error().Message();
  EXPECT_EQ(engine->Cache().Len(), 1u);
  EXPECT_EQ(engine->FontGen(), gen);

  FontConfig good;
  good.UI.Size = 16;
  good.TabWidth = 8;
  ASSERT_TRUE(engine->SetFont(good));
  EXPECT_EQ(engine->Cache().Len(), 0u);
  // Exactly one step from the first value, so the failed attempt used up no generation.
  EXPECT_EQ(engine->FontGen(), gen + 1);
  EXPECT_EQ(engine->TabWidth(), 8);
}

TEST_F(EngineTest, FlushWithoutARendererKeepsTheDirtyList) {
  render::DrawList dl;
  engine->DrawString(dl, "dirty", 0, 20, kWhite);
  const size_t dirty = engine->Atlas().DirtyRects().size();
  ASSERT_GT(dirty, 0u);
  // A null renderer counts as success, but the changed areas must stay listed, since nothing has
  // uploaded them.
  EXPECT_TRUE(engine->FlushAtlas(nullptr));
  EXPECT_EQ(engine->Atlas().DirtyRects().size(), dirty);
}

}  // namespace
}  // namespace zelk::shape
