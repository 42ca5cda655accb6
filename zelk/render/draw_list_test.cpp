/*
 * Records primitives into fresh draw lists on the CPU and reads the public arrays back, so no GL
 * context is needed. Expected counts follow from the tessellation: a plain quad gives 4 vertices
 * and 6 indices, a rounded rectangle 116 and 126. Several tests also index vertices by fixed
 * position, which ties them to the order in which quads and corner fans are appended. A change to
 * that order or to the number of fan segments therefore breaks them even when the picture stays
 * the same. Clip behaviour is checked through the recorded commands and the current clip.
 */
#include "zelk/render/draw_list.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace zelk::render {
namespace {

using ::testing::ElementsAre;

constexpr Color kRed{1, 0, 0, 1};

// Exact comparison is enough here, since the expected clips are whole numbers that floats hold
// without rounding.
bool SameRect(const Rect& a, const Rect& b) {
  return a.X == b.X && a.Y == b.Y && a.W == b.W && a.H == b.H;
}

TEST(DrawListTest, VertexIsTheGpuLayout) {
  EXPECT_EQ(sizeof(Vertex), 36u);
  EXPECT_EQ(offsetof(Vertex, Col), 16u);
  EXPECT_EQ(offsetof(Vertex, Page), 32u);
}

TEST(DrawListTest, RGBA8DividesBy255) {
  const Color c = RGBA8(197, 0, 255, 51);
  EXPECT_FLOAT_EQ(c.R, 0.77254903f);
  EXPECT_EQ(c.G, 0.0f);
  EXPECT_EQ(c.B, 1.0f);
  EXPECT_FLOAT_EQ(c.A, 0.2f);
}

// The edges are 10 + 30 = 40 and 20 + 40 = 60. A NaN in the point or the size makes comparisons
// false, so the answer must come out as outside.
TEST(DrawListTest, ContainsCountsBothEdgesAndRejectsNaN) {
  const Rect r{10, 20, 30, 40};
  EXPECT_TRUE(r.Contains(10, 20));
  EXPECT_TRUE(r.Contains(40, 60));  // right and bottom edges are inside
  EXPECT_FALSE(r.Contains(40.001f, 30));
  EXPECT_FALSE(r.Contains(std::nanf(""), 30));
  EXPECT_FALSE((Rect{0, 0, std::nanf(""), 10}).Contains(0, 0));
}

TEST(DrawListTest, TwoRectsShareOneCommandUnderNoClip) {
  DrawList dl;
  dl.AddRect(0, 0, 10, 10, kRed);
  dl.AddRect(5, 5, 10, 10, kRed);
  ASSERT_EQ(dl.Commands.size(), 1u);
  EXPECT_TRUE(SameRect(dl.Commands[0].Clip, Rect{0, 0, -1, -1}));
  EXPECT_EQ(dl.Commands[0].IndexStart, 0);
  EXPECT_EQ(dl.Commands[0].IndexCount, 12);
  // Indices are absolute positions in the vertex array, so the second quad starts at 4. Each quad
  // is split along its top-left to bottom-right diagonal.
  EXPECT_THAT(dl.Indices, ElementsAre(0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7));
  ASSERT_EQ(dl.Vertices.size(), 8u);
  // Corners go top-left, top-right, bottom-right, bottom-left; flat vertices have UV (-1, -1).
  const float want[4][2] = {{5, 5}, {15, 5}, {15, 15}, {5, 15}};
  // Reads the second rectangle, vertices 4 to 7, so that an error in the base offset would show.
  for (int i = 0; i < 4; i++) {
    const Vertex& v = dl.Vertices[4 + i];
    EXPECT_EQ(v.Pos[0], want[i][0]);
    EXPECT_EQ(v.Pos[1], want[i][1]);
    EXPECT_EQ(v.UV[0], -1);
    EXPECT_EQ(v.UV[1], -1);
    EXPECT_EQ(v.Page, 0);
    EXPECT_EQ(v.Col, kRed);
  }
}

TEST(DrawListTest, TexturedQuadsCarryTheirPageAndUVs) {
  DrawList dl;
  dl.AddTexQuad(0, 0, 8, 4, 0.25f, 0.5f, 0.125f, 0.0625f, kRed);
  dl.AddGlyphQuad(0, 0, 8, 4, 0, 0, 1, 1, Page::Color, kRed);
  ASSERT_EQ(dl.Vertices.size(), 8u);
  EXPECT_EQ(dl.Vertices[0].Page, 1);
  // Vertex 2 is the bottom-right corner: U is 0.25 + 0.125 and V is 0.5 + 0.0625. These fractions
  // are exact in binary, so no tolerance is needed.
  EXPECT_EQ(dl.Vertices[2].UV[0], 0.375f);
  EXPECT_EQ(dl.Vertices[2].UV[1], 0.5625f);
  EXPECT_EQ(dl.Vertices[3].UV[0], 0.25f);
  EXPECT_EQ(dl.Vertices[3].UV[1], 0.5625f);
  EXPECT_EQ(dl.Vertices[5].Page, 2);
  EXPECT_EQ(dl.Commands.size(), 1u);  // the page plays no part in choosing the command
}

// One clip script: each step pushes a clip, pops one, or adds a rectangle.
struct ClipStep {
  enum Op { Push, Pop, Add } op;
  // Read for Push alone; Pop and Add leave it at its default.
  Rect r{};
};

// The wanted values describe the list after the last step, so a clip left pushed by the script is
// the expected top clip.
struct ClipCase {
  const char* name;
  std::vector<ClipStep> steps;
  size_t wantCommands;
  size_t wantVertices;
  Rect wantTopClip;
};

TEST(DrawListTest, ClipScripts) {
  const Rect a{10, 10, 50, 50};
  const ClipStep add{ClipStep::Add}, pop{ClipStep::Pop};
  auto push = [](Rect r) { return ClipStep{ClipStep::Push, r}; };
  // A command is reused only if it is the latest one and its clip matches. Returning to an earlier
  // clip after drawing under another opens a new command, as in the case with three, because
  // merging would change the painting order. In the intersecting case x runs from 50 to 100 and y
  // from 60 to 100, which gives {50, 60, 50, 40}.
  const std::vector<ClipCase> cases = {
      {"the same clip values share a command", {push(a), add, pop, push(a), add}, 1, 8, a},
      {"nested disjoint clips cull",
       {push({0, 0, 100, 100}), push({200, 200, 10, 10}), add},
       0,
       0,
       {200, 200, 0, 0}},
      {"a zero-width first clip culls", {push({0, 0, 0, 50}), add, add}, 0, 0, {0, 0, 0, 50}},
      {"pop on an empty stack is harmless", {pop, add, pop, add}, 1, 8, kNoClip},
      {"nested clips intersect",
       {push({0, 0, 100, 100}), push({50, 60, 100, 100}), add},
       1,
       4,
       {50, 60, 50, 40}},
      {"a clip change opens a command", {add, push(a), add, pop, add}, 3, 12, kNoClip},
      {"pushing alone opens no command", {push(a), push({0, 0, 5, 5}), pop, pop}, 0, 0, kNoClip},
  };
  for (const ClipCase& tc : cases) {
    SCOPED_TRACE(tc.name);
    DrawList dl;
    for (const ClipStep& step : tc.steps) {
      switch (step.op) {
        case ClipStep::Push:
          dl.PushClip(step.r);
          break;
        case ClipStep::Pop:
          dl.PopClip();
          break;
        case ClipStep::Add:
          // This rectangle ends at (4, 6), outside the clip that starts at (10, 10), yet it is
          // still recorded there. Culling looks at whether the clip is empty, not at where the
          // primitive lies.
          dl.AddRect(1, 2, 3, 4, kRed);
          break;
      }
    }
    EXPECT_EQ(dl.Commands.size(), tc.wantCommands);
    EXPECT_EQ(dl.Vertices.size(), tc.wantVertices);
    // Dividing first gives the number of quads, then six indices for each.
    EXPECT_EQ(dl.Indices.size(), tc.wantVertices / 4 * 6);
    EXPECT_TRUE(SameRect(dl.curClip(), tc.wantTopClip));
  }
}

TEST(DrawListTest, CommandsCoverTheIndicesWithoutGaps) {
  DrawList dl;
  dl.AddRect(0, 0, 1, 1, kRed);
  dl.PushClip({0, 0, 10, 10});
  dl.AddRoundedRect(0, 0, 10, 10, 2, kRed);
  dl.PopClip();
  dl.AddRect(0, 0, 1, 1, kRed);
  ASSERT_EQ(dl.Commands.size(), 3u);
  // Each command must start where the previous one ended: here at 0, 6 and 132, with 138 indices
  // in all.
  int32_t next = 0;
  for (const DrawCmd& cmd : dl.Commands) {
    EXPECT_EQ(cmd.IndexStart, next);
    next += cmd.IndexCount;
  }
  EXPECT_EQ(next, static_cast<int32_t>(dl.Indices.size()));
  // Five quads of 6 indices plus four corner fans of 24.
  EXPECT_EQ(dl.Commands[1].IndexCount, 126);
}

TEST(DrawListTest, CulledClipUntilPopThenDrawsAgain) {
  DrawList dl;
  dl.PushClip({0, 0, 0, 50});
  dl.AddRect(0, 0, 10, 10, kRed);
  dl.AddRoundedRect(0, 0, 10, 10, 3, kRed);
  // Blur and offset are both set, so the empty clip is what keeps the shadow from being recorded.
  dl.AddElevationShadow(0, 0, 10, 10, 3, Shadow{0, 2, 4, kRed});
  EXPECT_TRUE(dl.Vertices.empty());
  EXPECT_TRUE(dl.Commands.empty());
  dl.PopClip();
  dl.AddRect(0, 0, 10, 10, kRed);
  ASSERT_EQ(dl.Commands.size(), 1u);
  EXPECT_TRUE(SameRect(dl.Commands[0].Clip, kNoClip));
}

TEST(DrawListTest, ResetKeepsStorageAndDropsClips) {
  DrawList dl;
  dl.PushClip({0, 0, 0, 0});
  dl.PopClip();
  // Left on the stack on purpose: Reset has to drop it, or the next frame would start clipped.
  dl.PushClip({0, 0, 5, 5});
  for (int i = 0; i < 100; i++) dl.AddRect(0, 0, 1, 1, kRed);
  const size_t cap = dl.Vertices.capacity();
  dl.Reset();
  EXPECT_TRUE(dl.Vertices.empty());
  EXPECT_TRUE(dl.Indices.empty());
  EXPECT_TRUE(dl.Commands.empty());
  EXPECT_EQ(dl.Vertices.capacity(), cap);
  EXPECT_TRUE(SameRect(dl.curClip(), kNoClip));
}

// Without a positive radius the shape falls back to a plain quad instead of five quads and four
// fans.
TEST(DrawListTest, RoundedRectRadiusZeroOrNegativeIsOneQuad) {
  for (float radius : {0.0f, -3.0f}) {
    DrawList dl;
    dl.AddRoundedRect(0, 0, 40, 20, radius, kRed);
    EXPECT_EQ(dl.Vertices.size(), 4u);
    EXPECT_EQ(dl.Indices.size(), 6u);
  }
}

TEST(DrawListTest, RoundedRectClampsRadiusToHalfTheShorterSide) {
  DrawList dl;
  // Half the shorter side is 10, so the radius of 50 becomes 10. The centre and side quads then
  // have no height but are still emitted, which keeps the count at 116.
  dl.AddRoundedRect(0, 0, 40, 20, 50, kRed);
  ASSERT_EQ(dl.Vertices.size(), 116u);
  EXPECT_EQ(dl.Indices.size(), 126u);
  // Five quads: centre, top, bottom, left, right, with the radius 10.
  const Rect want[5] = {
      {10, 10, 20, 0}, {10, 0, 20, 10}, {10, 10, 20, 10}, {0, 10, 10, 0}, {30, 10, 10, 0}};
  for (int q = 0; q < 5; q++) {
    SCOPED_TRACE(q);
    const Vertex& tl = dl.Vertices[q * 4];
    const Vertex& br = dl.Vertices[q * 4 + 2];
    EXPECT_EQ(tl.Pos[0], want[q].X);
    EXPECT_EQ(tl.Pos[1], want[q].Y);
    EXPECT_EQ(br.Pos[0] - tl.Pos[0], want[q].W);
    EXPECT_EQ(br.Pos[1] - tl.Pos[1], want[q].H);
  }
  // The top-left fan is centred on (10, 10) and sweeps from the left point up to the top point.
  const Vertex* fan = &dl.Vertices[20];
  EXPECT_EQ(fan[0].Pos[0], 10);
  EXPECT_EQ(fan[0].Pos[1], 10);
  EXPECT_NEAR(fan[1].Pos[0], 0, 1e-5);
  EXPECT_NEAR(fan[1].Pos[1], 10, 1e-5);
  // A fan is eight separate triangles of three vertices, so 23 is the last rim point. The
  // tolerance covers rounding in the computed rim points.
  EXPECT_NEAR(fan[23].Pos[0], 10, 1e-5);
  EXPECT_NEAR(fan[23].Pos[1], 0, 1e-5);
  // Every fan point lies on the circle of radius 10.
  for (int f = 0; f < 4; f++) {
    // The fans follow the 20 vertices of the five quads, 24 vertices apiece.
    const Vertex* tri = &dl.Vertices[20 + f * 24];
    for (int i = 0; i < 24; i++) {
      // Each triangle begins with the fan's centre, which is not on the circle.
      if (i % 3 == 0) continue;
      EXPECT_NEAR(std::hypot(tri[i].Pos[0] - tri[0].Pos[0], tri[i].Pos[1] - tri[0].Pos[1]), 10,
                  1e-4);
    }
  }
}

TEST(DrawListTest, RoundedRectBorderCases) {
  const Color border{0, 0, 1, 1};
  {
    SCOPED_TRACE("no border width draws the fill alone");
    DrawList dl;
    dl.AddRoundedRectBorder(0, 0, 40, 20, 6, 0, kRed, border);
    EXPECT_EQ(dl.Vertices.size(), 116u);
    EXPECT_EQ(dl.Vertices[0].Col, kRed);
  }
  {
    SCOPED_TRACE("a border of half the height leaves only the border shape");
    DrawList dl;
    // Insetting by 10 on both sides uses up the height of 20, so there is no room for a fill.
    dl.AddRoundedRectBorder(0, 0, 40, 20, 6, 10, kRed, border);
    EXPECT_EQ(dl.Vertices.size(), 116u);
    EXPECT_EQ(dl.Vertices[0].Col, border);
  }
  {
    SCOPED_TRACE("the fill is inset by the width with the radius reduced by it");
    DrawList dl;
    // The border shape is a full rounded rectangle recorded first, with the fill drawn over it.
    // Vertex 115 is thus the last of the border and 116 the first of the fill.
    dl.AddRoundedRectBorder(0, 0, 40, 20, 6, 2, kRed, border);
    ASSERT_EQ(dl.Vertices.size(), 232u);
    EXPECT_EQ(dl.Vertices[115].Col, border);
    EXPECT_EQ(dl.Vertices[116].Col, kRed);
    // The inner centre quad starts at inset + inner radius (2 + 4).
    EXPECT_EQ(dl.Vertices[116].Pos[0], 6);
    EXPECT_EQ(dl.Vertices[116].Pos[1], 6);
  }
}

struct ShadowLayer {
  float x, y, w, h, radius, alpha;
};

// The layers' boxes, read back from the top band of each rounded rectangle.
std::vector<ShadowLayer> ShadowLayers(const DrawList& dl) {
  std::vector<ShadowLayer> out;
  // Works only for layers with a positive radius, since the stride assumes the 116-vertex form.
  for (size_t base = 0; base + 116 <= dl.Vertices.size(); base += 116) {
    const Vertex& top = dl.Vertices[base + 4];  // top band: (x + r, y, w - 2r, r)
    const Vertex& topRight = dl.Vertices[base + 5];
    const Vertex& topBottom = dl.Vertices[base + 7];
    const float r = topBottom.Pos[1] - top.Pos[1];
    // The top band is inset by the radius on both sides, so the radius is taken off x and added
    // twice to the width. The band does not reveal the box's height, so h is set to 0.
    out.push_back(
        {top.Pos[0] - r, top.Pos[1], topRight.Pos[0] - top.Pos[0] + 2 * r, 0, r, top.Col.A});
  }
  return out;
}

TEST(DrawListTest, ElevationShadowLayers) {
  const Color black{0, 0, 0, 0.5f};
  {
    SCOPED_TRACE("no blur and no offset draws nothing");
    DrawList dl;
    dl.AddElevationShadow(0, 0, 100, 50, 4, Shadow{0, 0, 0, black});
    EXPECT_TRUE(dl.Vertices.empty());
  }
  {
    SCOPED_TRACE("blur 0 with an offset spreads each layer by 0.5");
    DrawList dl;
    // The spread of 0.5 moves the box to x = 0 - 0.5 and y = 0 + 2 - 0.5, widens it by 1 and adds
    // a quarter of the spread, 0.125, to the radius.
    dl.AddElevationShadow(0, 0, 100, 50, 4, Shadow{0, 2, 0, black});
    const auto layers = ShadowLayers(dl);
    ASSERT_EQ(layers.size(), 3u);
    for (const auto& l : layers) {
      EXPECT_FLOAT_EQ(l.x, -0.5f);
      EXPECT_FLOAT_EQ(l.y, 1.5f);
      EXPECT_FLOAT_EQ(l.w, 101);
      EXPECT_FLOAT_EQ(l.radius, 4.125f);
    }
  }
  {
    SCOPED_TRACE("blur 24 spreads by 8.4, 14.4, 21.6");
    DrawList dl;
    dl.AddElevationShadow(10, 20, 100, 80, 4, Shadow{0, 4, 24, black});
    const auto layers = ShadowLayers(dl);
    ASSERT_EQ(layers.size(), 3u);
    // These are 0.35, 0.6 and 0.9 times the blur of 24. For the first layer y is 20 + 4 - 8.4 =
    // 15.6 and the width 100 + 16.8 = 116.8.
    const float spreads[3] = {8.4f, 14.4f, 21.6f};
    // The shadow's alpha of 0.5 times 0.1, 0.07 and 0.05: the tightest layer is the strongest.
    const float alphas[3] = {0.05f, 0.035f, 0.025f};
    for (int i = 0; i < 3; i++) {
      SCOPED_TRACE(i);
      EXPECT_NEAR(layers[i].x, 10 - spreads[i], 1e-4);
      EXPECT_NEAR(layers[i].y, 24 - spreads[i], 1e-4);
      EXPECT_NEAR(layers[i].w, 100 + 2 * spreads[i], 1e-4);
      EXPECT_NEAR(layers[i].radius, 4 + 0.25f * spreads[i], 1e-4);  // +2.1, +3.6, +5.4
      EXPECT_FLOAT_EQ(layers[i].alpha, alphas[i]);
    }
  }
}

TEST(DrawListTest, ScalePageUVYTouchesOnlyTexturedVerticesOfThatPage) {
  DrawList dl;
  dl.AddTexQuad(0, 0, 1, 1, 0.5f, 0.5f, 0.25f, 0.25f, kRed);
  dl.AddGlyphQuad(0, 0, 1, 1, 0.5f, 0.5f, 0.25f, 0.25f, Page::Color, kRed);
  dl.AddRect(0, 0, 1, 1, kRed);
  // A vertex on the mono page with a negative U counts as flat.
  dl.AddGlyphQuad(0, 0, 1, 1, -1, 0.5f, 0, 0, Page::Mono, kRed);

  // A copy, because scaling changes the vertices in place.
  const std::vector<Vertex> before(dl.Vertices.begin(), dl.Vertices.end());
  // A factor of 1, zero or below must leave the coordinates as they are.
  dl.ScalePageUVY(Page::Mono, 1);
  dl.ScalePageUVY(Page::Mono, 0);
  dl.ScalePageUVY(Page::Mono, -2);
  for (size_t i = 0; i < before.size(); i++) EXPECT_EQ(dl.Vertices[i].UV[1], before[i].UV[1]);

  // Half is the factor for a page whose height has doubled: a texel at V 0.5 of the old height
  // sits at 0.25 of the new one.
  dl.ScalePageUVY(Page::Mono, 0.5f);
  EXPECT_EQ(dl.Vertices[0].UV[1], 0.25f);
  EXPECT_EQ(dl.Vertices[2].UV[1], 0.375f);
  EXPECT_EQ(dl.Vertices[2].UV[0], 0.75f);  // U never changes
  EXPECT_EQ(dl.Vertices[4].UV[1], 0.5f);   // colour page untouched
  EXPECT_EQ(dl.Vertices[8].UV[1], -1);     // flat untouched
  // On the mono page, but its U of -1 marks it as flat, so V keeps its value.
  EXPECT_EQ(dl.Vertices[12].UV[1], 0.5f);
}

}  // namespace
}  // namespace zelk::render
