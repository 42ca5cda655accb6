/*
 * Tests the box, focus-ring and shadow painters by drawing each shape twice: once through the
 * function under test, once by a direct DrawList call with the arguments it should arrive at. The
 * two lists must then match in vertices, indices and order, so the tests pin down geometry and
 * colour without a renderer. Where both lists could be empty and still match, some cases also
 * require output. The radius and border-width lookups are compared with plain numbers.
 */
#include "zelk/ui/core/decoration.hpp"

#include <gtest/gtest.h>

#include <cstring>

#include "zelk/render/draw_list.hpp"
#include "zelk/theme/theme.hpp"

namespace zelk::ui {
namespace {

using render::BorderEdges;
using render::BorderStyle;
using render::Color;
using render::Corners;
using render::DrawList;

// Two lists hold the same geometry in the same order.
void expectSame(const DrawList& got, const DrawList& want) {
  // Sizes are asserted, not just expected, because the loops index both lists by the size of got;
  // a failure here leaves the helper before any read past the end.
  ASSERT_EQ(got.Vertices.size(), want.Vertices.size());
  ASSERT_EQ(got.Indices.size(), want.Indices.size());
  for (size_t i = 0; i < got.Vertices.size(); i++) {
    EXPECT_EQ(0, std::memcmp(&got.Vertices[i], &want.Vertices[i], sizeof(got.Vertices[i])))
        << "vertex " << i;
  }
  for (size_t i = 0; i < got.Indices.size(); i++) EXPECT_EQ(got.Indices[i], want.Indices[i]);
}

TEST(Decoration, ResolvedBoxPaintsWhatTheSpecSets) {
  const Color blue{0, 0, 1, 1};
  const Color red{1, 0, 0, 1};
  {
    DrawList dl;
    // A default spec sets neither fill nor border, so the radius of 4 alone must produce nothing.
    paintResolvedBox(dl, 0, 0, 50, 20, 4, resolvedSpec{});
    EXPECT_TRUE(dl.Vertices.empty());
  }
  {
    resolvedSpec r;
    r.bg = blue;
    r.hasBg = true;
    DrawList got, want;
    paintResolvedBox(got, 1, 2, 50, 20, 4, r);
    want.PaintBox(1, 2, 50, 20, {4, 4, 4, 4}, {}, blue, {}, BorderStyle::Solid);
    EXPECT_FALSE(got.Vertices.empty());
    expectSame(got, want);
  }
  // An invisible border, by alpha or by width, must paint exactly like no border.
  struct Case {
    const char* name;
    Color border;
    layout::Edges widths;
    bool drawn;
  };
  const Case cases[] = {
      {"visible border", red, {1, 2, 1, 2}, true},
      {"alpha 0", {1, 0, 0, 0}, {1, 1, 1, 1}, false},
      {"widths 0", red, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    resolvedSpec r;
    r.bg = blue;
    r.hasBg = true;
    r.border = c.border;
    r.hasBorder = true;
    r.borderW = c.widths;
    r.radii = {0, 6, 6, 0};
    r.hasRadii = true;
    r.borderStyle = BorderStyle::Dashed;
    r.hasBorderStyle = true;
    DrawList got, want;
    paintResolvedBox(got, 0, 0, 60, 30, 4, r);
    if (c.drawn) {
      want.PaintBox(0, 0, 60, 30, {0, 6, 6, 0}, {1, 2, 1, 2}, blue, red, BorderStyle::Dashed);
    } else {
      want.PaintBox(0, 0, 60, 30, {0, 6, 6, 0}, {}, blue, {}, BorderStyle::Dashed);
    }
    expectSame(got, want);
  }
}

TEST(Decoration, ChromeBoxKeepsOnlyTheLineStyle) {
  // The spec's flagged radii of 9 must lose to the argument 3, while its Dotted style gets
  // through.
  resolvedSpec r;
  r.radii = {9, 9, 9, 9};
  r.hasRadii = true;
  r.borderStyle = BorderStyle::Dotted;
  r.hasBorderStyle = true;
  DrawList got, want;
  paintChromeBox(got, 0, 0, 40, 20, {0, 1, 0, 1}, {1, 0, 0, 1}, 1, 3, r);
  want.PaintBox(0, 0, 40, 20, {3, 3, 3, 3}, {1, 1, 1, 1}, {0, 1, 0, 1}, {1, 0, 0, 1},
                BorderStyle::Dotted);
  expectSame(got, want);
}

TEST(Decoration, UniformRadiusAndWidth) {
  resolvedSpec r;
  EXPECT_EQ(uniformRadius(r, 5), 5);
  r.hasRadii = true;
  // The flag alone is not enough: radii of zero still give the fallback.
  EXPECT_EQ(uniformRadius(r, 5), 5);
  r.radii = {0, 6, 6, 0};
  EXPECT_EQ(uniformRadius(r, 5), 6);
  EXPECT_EQ(uniformBorderWidth(r, 1), 1);
  r.borderW = {0, 0, 2, 3};
  EXPECT_EQ(uniformBorderWidth(r, 1), 2);
}

TEST(Decoration, FocusRings) {
  theme::Theme t = *theme::Current();
  // Thin is 1 and Thick is 2, so the ring grows the box by 3 on each side: 10 - 3 = 7, 100 + 6 =
  // 106, 30 + 6 = 36, radius 6 + 3 = 9.
  t.Stroke = {1, 2, 3};
  {
    DrawList got, want;
    paintFocusRing(got, t, 10, 10, 100, 30, 6);
    want.AddRoundedRectStroke(7, 7, 106, 36, {9, 9, 9, 9}, {2, 2, 2, 2}, t.FocusRing,
                              BorderStyle::Solid);
    EXPECT_FALSE(got.Vertices.empty());
    expectSame(got, want);
  }
  {
    // On a background of the focus-ring colour itself the ring needs another colour.
    const Color bg = t.FocusRing;
    const Color ring = t.FocusRingOn(bg);
    // Without this the case could pass for a painter that ignores the background.
    ASSERT_NE(ring, t.FocusRing);
    DrawList got, want;
    paintFocusRingInset(got, t, 0, 0, 80, 24, 4, bg);
    want.AddRoundedRectStroke(0, 0, 80, 24, {4, 4, 4, 4}, {2, 2, 2, 2}, ring, BorderStyle::Solid);
    expectSame(got, want);
  }
  {
    DrawList got, want;
    const theme::Shadow s = t.Elevation.ShadowMd;
    drawElevationShadow(got, 0, 0, 100, 50, 6, s);
    want.AddElevationShadow(0, 0, 100, 50, 6, {s.OffsetX, s.OffsetY, s.Blur, s.Color});
    expectSame(got, want);
  }
}

}  // namespace
}  // namespace zelk::ui
