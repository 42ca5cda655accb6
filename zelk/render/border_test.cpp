#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "zelk/render/draw_list.hpp"

namespace zelk::render {
namespace {

constexpr Color kFill{1, 1, 1, 1};
constexpr Color kBorder{0, 0, 1, 1};
constexpr Color kClear{1, 1, 1, 0};

// True when some triangle of the list covers the point (edges included).
bool Covers(const DrawList& dl, float px, float py) {
  for (size_t i = 0; i + 2 < dl.Indices.size(); i += 3) {
    const Vertex& a = dl.Vertices[dl.Indices[i]];
    const Vertex& b = dl.Vertices[dl.Indices[i + 1]];
    const Vertex& c = dl.Vertices[dl.Indices[i + 2]];
    auto side = [&](const Vertex& p, const Vertex& q) {
      return (q.Pos[0] - p.Pos[0]) * (py - p.Pos[1]) - (q.Pos[1] - p.Pos[1]) * (px - p.Pos[0]);
    };
    const float d0 = side(a, b), d1 = side(b, c), d2 = side(c, a);
    const bool hasNeg = d0 < -1e-4f || d1 < -1e-4f || d2 < -1e-4f;
    const bool hasPos = d0 > 1e-4f || d1 > 1e-4f || d2 > 1e-4f;
    if (!(hasNeg && hasPos)) return true;
  }
  return false;
}

// Inside the box rounded by c, by geometry rather than by tessellation.
bool InsideRounded(float w, float h, Corners c, float px, float py) {
  if (px < 0 || py < 0 || px > w || py > h) return false;
  struct Corner {
    float r, cx, cy;
    bool inCorner;
  };
  const Corner corners[4] = {
      {c.TopLeft, c.TopLeft, c.TopLeft, px < c.TopLeft && py < c.TopLeft},
      {c.TopRight, w - c.TopRight, c.TopRight, px > w - c.TopRight && py < c.TopRight},
      {c.BottomRight, w - c.BottomRight, h - c.BottomRight,
       px > w - c.BottomRight && py > h - c.BottomRight},
      {c.BottomLeft, c.BottomLeft, h - c.BottomLeft, px < c.BottomLeft && py > h - c.BottomLeft},
  };
  for (const Corner& k : corners) {
    if (k.r > 0 && k.inCorner && std::hypot(px - k.cx, py - k.cy) > k.r) return false;
  }
  return true;
}

TEST(BorderTest, RoundedCornersCoverExactlyTheShape) {
  struct Case {
    const char* name;
    Corners c;
  };
  const Case cases[] = {
      {"bottom only", {0, 0, 8, 8}},
      {"left only", {8, 0, 0, 8}},
      {"all different", {2, 12, 5, 0}},
      {"all equal", {6, 6, 6, 6}},
  };
  const float w = 60, h = 30;
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    DrawList dl;
    dl.AddRoundedRectCorners(0, 0, w, h, tc.c, kFill);
    // Sample on a grid away from the curved edges, where the chords of the fans deviate from the
    // true circle by less than the margin.
    for (float py = 0.25f; py < h; py += 0.5f) {
      for (float px = 0.25f; px < w; px += 0.5f) {
        const bool deepInside = InsideRounded(w, h, tc.c, px, py) &&
                                InsideRounded(w, h, tc.c, px - 0.15f, py - 0.15f) &&
                                InsideRounded(w, h, tc.c, px + 0.15f, py + 0.15f) &&
                                InsideRounded(w, h, tc.c, px - 0.15f, py + 0.15f) &&
                                InsideRounded(w, h, tc.c, px + 0.15f, py - 0.15f);
        const bool outside = !InsideRounded(w, h, tc.c, px, py);
        if (deepInside) {
          ASSERT_TRUE(Covers(dl, px, py)) << px << "," << py;
        } else if (outside) {
          ASSERT_FALSE(Covers(dl, px, py)) << px << "," << py;
        }
      }
    }
  }
}

TEST(BorderTest, RadiiAreClampedBeforeUse) {
  DrawList dl;
  dl.AddRoundedRectCorners(0, 0, 40, 20, {-5, 0, 0, 0}, kFill);
  EXPECT_EQ(dl.Vertices.size(), 4u) << "negative radii become 0: one quad";

  dl.Reset();
  dl.AddRoundedRectCorners(0, 0, 40, 20, {100, 100, 100, 100}, kFill);
  // Radius 10 leaves no centre and no side bands (their height is 0): the top and bottom bands
  // and four fans.
  ASSERT_EQ(dl.Vertices.size(), 2 * 4 + 4 * 24u);
  EXPECT_EQ(dl.Vertices[0].Pos[0], 10);
  EXPECT_EQ(dl.Vertices[1].Pos[0], 30);
  EXPECT_EQ(dl.Vertices[3].Pos[1], 10);
}

// PaintBox's decision table, read back as the primitives it appended.
TEST(BorderTest, PaintBoxChoosesTheTessellation) {
  struct Case {
    const char* name;
    Corners c;
    BorderEdges e;
    Color fill, border;
    BorderStyle style;
    size_t wantVertices;
    Color wantFirst;
  };
  const Corners square{};
  const Corners round8{8, 8, 8, 8};
  const BorderEdges ones{1, 1, 1, 1};
  const Color clearBorder{0, 0, 1, 0};
  const Case cases[] = {
      {"invisible border paints the fill alone", square, ones, kFill, clearBorder,
       BorderStyle::Solid, 4, kFill},
      {"no edge width paints the fill alone",
       round8,
       {},
       kFill,
       kBorder,
       BorderStyle::Solid,
       116,
       kFill},
      {"nothing visible paints nothing", round8, {}, kClear, kBorder, BorderStyle::Solid, 0, {}},
      {"uniform solid border: two filled shapes", square, ones, kFill, kBorder, BorderStyle::Solid,
       8, kBorder},
      {"uniform solid border, rounded: two rounded shapes", round8, ones, kFill, kBorder,
       BorderStyle::Solid, 232, kBorder},
      {"transparent fill strokes four lines", square, ones, kClear, kBorder, BorderStyle::Solid, 24,
       kBorder},
      // Four segments and four arcs of radius 7.5 (5 chords each), two triangles per line.
      {"transparent fill strokes four lines and four arcs", round8, ones, kClear, kBorder,
       BorderStyle::Solid, 24 + 4 * 5 * 6, kBorder},
      {"a single bottom edge: fill then one line",
       round8,
       {0, 0, 1, 0},
       kFill,
       kBorder,
       BorderStyle::Solid,
       116 + 6,
       kFill},
      {"non-uniform widths stroke",
       square,
       {1, 2, 1, 2},
       kFill,
       kBorder,
       BorderStyle::Solid,
       4 + 24,
       kFill},
      {"an unknown style is solid but still strokes", square, ones, kFill, kBorder,
       static_cast<BorderStyle>(7), 4 + 24, kFill},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    DrawList dl;
    dl.PaintBox(0, 0, 100, 40, tc.c, tc.e, tc.fill, tc.border, tc.style);
    EXPECT_EQ(dl.Vertices.size(), tc.wantVertices);
    if (!dl.Vertices.empty()) {
      EXPECT_EQ(dl.Vertices[0].Col, tc.wantFirst);
    }
  }
}

TEST(BorderTest, UniformSolidBorderInsetsTheFill) {
  DrawList dl;
  dl.PaintBox(10, 20, 100, 40, {8, 8, 8, 8}, {1, 1, 1, 1}, kFill, kBorder, BorderStyle::Solid);
  ASSERT_EQ(dl.Vertices.size(), 232u);
  // The fill's centre quad starts at the inset box's corner plus its radius 7.
  EXPECT_EQ(dl.Vertices[116].Pos[0], 10 + 1 + 7);
  EXPECT_EQ(dl.Vertices[116].Pos[1], 20 + 1 + 7);
  EXPECT_EQ(dl.Vertices[116].Col, kFill);
}

TEST(BorderTest, BottomEdgeAloneIsOneLineInsideTheBox) {
  DrawList dl;
  dl.PaintBox(0, 0, 100, 40, {0, 0, 6, 4}, {0, 0, 1, 0}, kClear, kBorder, BorderStyle::Solid);
  ASSERT_EQ(dl.Vertices.size(), 6u);
  // A line from x + bl to x + w - br centred at y + h - 0.5, one point thick.
  float minX = 1e9f, maxX = -1e9f, minY = 1e9f, maxY = -1e9f;
  for (const Vertex& v : dl.Vertices) {
    minX = std::min(minX, v.Pos[0]);
    maxX = std::max(maxX, v.Pos[0]);
    minY = std::min(minY, v.Pos[1]);
    maxY = std::max(maxY, v.Pos[1]);
  }
  EXPECT_FLOAT_EQ(minX, 4);
  EXPECT_FLOAT_EQ(maxX, 94);
  EXPECT_FLOAT_EQ(minY, 39);
  EXPECT_FLOAT_EQ(maxY, 40);
}

// Dot centres of a dotted line: the first vertex of each dot is its centre.
std::vector<float> DotCentresX(const DrawList& dl, float width) {
  std::vector<float> out;
  const size_t perDot = width / 2 > 0 ? 17 : 4;
  for (size_t i = 0; i < dl.Vertices.size(); i += perDot) out.push_back(dl.Vertices[i].Pos[0]);
  return out;
}

TEST(BorderTest, DottedEdgePlacesDotsFromTheStart) {
  {
    DrawList dl;
    dl.AddRoundedRectStroke(0, 0, 10, 5, {}, {1, 0, 0, 0}, kBorder, BorderStyle::Dotted);
    EXPECT_EQ(DotCentresX(dl, 1), (std::vector<float>{0, 2, 4, 6, 8, 10}));
    EXPECT_EQ(dl.Vertices[0].Pos[1], 0.5f);  // centred half the width inside the box
  }
  {
    DrawList dl;
    dl.AddRoundedRectStroke(0, 0, 10, 5, {}, {0.25f, 0, 0, 0}, kBorder, BorderStyle::Dotted);
    const auto xs = DotCentresX(dl, 0.25f);
    ASSERT_EQ(xs.size(), 11u);  // a minimum step of 1 point
    for (size_t i = 0; i < xs.size(); i++) EXPECT_FLOAT_EQ(xs[i], static_cast<float>(i));
  }
}

// A dot is a disc of the border's width around its centre, its rim shared by its triangles:
// a page's dotted cards draw thousands of them every frame.
TEST(BorderTest, DottedDotIsADiscOfTheBorderWidth) {
  DrawList dl;
  dl.AddRoundedRectStroke(0, 0, 1, 10, {}, {4, 0, 0, 0}, kBorder, BorderStyle::Dotted);
  ASSERT_EQ(dl.Vertices.size(), 17u);
  ASSERT_EQ(dl.Indices.size(), 48u);
  const Vertex& centre = dl.Vertices[0];
  EXPECT_FLOAT_EQ(centre.Pos[0], 0);
  EXPECT_FLOAT_EQ(centre.Pos[1], 2);
  for (size_t i = 1; i < dl.Vertices.size(); i++) {
    const float dx = dl.Vertices[i].Pos[0] - centre.Pos[0];
    const float dy = dl.Vertices[i].Pos[1] - centre.Pos[1];
    EXPECT_NEAR(std::hypot(dx, dy), 2, 1e-5) << i;
    EXPECT_EQ(dl.Vertices[i].Col, kBorder);
  }
  // Every triangle has the centre and two neighbouring rim points, so the disc has no hole.
  for (size_t t = 0; t < 16; t++) {
    EXPECT_EQ(dl.Indices[3 * t], 0u);
    EXPECT_EQ(dl.Indices[3 * t + 1], 1 + t);
    EXPECT_EQ(dl.Indices[3 * t + 2], 1 + (t + 1) % 16);
  }
}

// Dashes of a horizontal dashed line as (start, length) pairs.
std::vector<std::pair<float, float>> Dashes(const DrawList& dl) {
  std::vector<std::pair<float, float>> out;
  for (size_t i = 0; i + 5 < dl.Vertices.size(); i += 6) {
    // Triangles (A, B, C) and (A, C, D): A at the start, B at the end.
    out.emplace_back(dl.Vertices[i].Pos[0], dl.Vertices[i + 1].Pos[0] - dl.Vertices[i].Pos[0]);
  }
  return out;
}

TEST(BorderTest, DashedEdgeCutsTheLastDash) {
  using Dash = std::pair<float, float>;
  DrawList dl;
  dl.AddRoundedRectStroke(0, 0, 20, 5, {}, {1, 0, 0, 0}, kBorder, BorderStyle::Dashed);
  EXPECT_EQ(Dashes(dl), (std::vector<Dash>{{0, 3}, {5, 3}, {10, 3}, {15, 3}}));

  dl.Reset();
  dl.AddRoundedRectStroke(0, 0, 4, 5, {}, {1, 0, 0, 0}, kBorder, BorderStyle::Dashed);
  EXPECT_EQ(Dashes(dl), (std::vector<Dash>{{0, 3}}));

  dl.Reset();
  dl.AddRoundedRectStroke(0, 0, 7, 5, {}, {1, 0, 0, 0}, kBorder, BorderStyle::Dashed);
  EXPECT_EQ(Dashes(dl), (std::vector<Dash>{{0, 3}, {5, 2}}));
}

// Triangles of the top-left arc alone: a box whose only edges are top and left, minus the two
// straight lines (each two triangles when solid).
size_t ArcChords(float radius, float topWidth, BorderStyle style) {
  DrawList dl;
  const float side = 4 * radius + 40;
  dl.AddRoundedRectStroke(0, 0, side, side, {radius, 0, 0, 0}, {topWidth, 0, 0, topWidth}, kBorder,
                          BorderStyle::Solid);
  const size_t solidLines = 2;
  size_t tris = dl.Indices.size() / 3 - 2 * solidLines;
  if (style == BorderStyle::Solid) return tris / 2;
  // Dashed: count the arc alone by stroking it again in the dashed style and subtracting lines.
  DrawList dashed;
  dashed.AddRoundedRectStroke(0, 0, side, side, {radius, 0, 0, 0}, {topWidth, 0, 0, topWidth},
                              kBorder, BorderStyle::Dashed);
  DrawList linesOnly;
  linesOnly.AddRoundedRectStroke(0, 0, side, side, {radius, 0, 0, 0}, {topWidth, 0, 0, 0}, kBorder,
                                 BorderStyle::Dashed);
  DrawList leftOnly;
  leftOnly.AddRoundedRectStroke(0, 0, side, side, {radius, 0, 0, 0}, {0, 0, 0, topWidth}, kBorder,
                                BorderStyle::Dashed);
  tris = (dashed.Indices.size() - linesOnly.Indices.size() - leftOnly.Indices.size()) / 3;
  return tris / 2;
}

TEST(BorderTest, ArcChordCounts) {
  EXPECT_EQ(ArcChords(8, 1, BorderStyle::Solid), 5u);   // radius 7.5, length about 11.78
  EXPECT_EQ(ArcChords(8, 1, BorderStyle::Dashed), 4u);  // chord 3 left out
  EXPECT_EQ(ArcChords(100, 1, BorderStyle::Solid), 32u);
  EXPECT_EQ(ArcChords(100, 1, BorderStyle::Dashed), 22u);  // 32 minus chords 3, 6, ..., 30
  EXPECT_EQ(ArcChords(1, 1, BorderStyle::Solid), 4u);
  // An arc radius of 0 or less draws no arc at all.
  EXPECT_EQ(ArcChords(1, 2, BorderStyle::Solid), 0u);
  EXPECT_EQ(ArcChords(0.5f, 1, BorderStyle::Solid), 0u);
}

TEST(BorderTest, DottedBorderAlwaysStrokesEvenWithAnOpaqueFill) {
  DrawList dl;
  dl.PaintBox(0, 0, 20, 20, {}, {2, 2, 2, 2}, kFill, kBorder, BorderStyle::Dotted);
  ASSERT_GT(dl.Vertices.size(), 4u);
  EXPECT_EQ(dl.Vertices[0].Col, kFill);
  EXPECT_EQ(dl.Vertices[4].Col, kBorder);
  // Each of the four edges (length 20, step 4) has six dots of 17 vertices: a centre and a rim.
  EXPECT_EQ(dl.Vertices.size(), 4u + 4 * 6 * 17);
}

TEST(BorderTest, InfiniteEdgeDrawsNothingInsteadOfLoopingForever) {
  const float inf = std::numeric_limits<float>::infinity();
  for (BorderStyle style : {BorderStyle::Dotted, BorderStyle::Dashed}) {
    DrawList dl;
    dl.AddRoundedRectStroke(0, 0, inf, 10, {}, {1, 0, 0, 0}, kBorder, style);
    EXPECT_TRUE(dl.Vertices.empty());
  }
}

}  // namespace
}  // namespace zelk::render
