/*
 * Drives the activity widgets by stepping time by hand, then reads their kept state, the next wake
 * and the drawn shapes. The spinner's builder captures local variables by reference, so changing
 * one takes effect when a later frame runs the builder again. The ring painter is tested without a
 * driver, on a bare draw list.
 */
#include "zelk/ui/widgets/activity.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

#include "zelk/render/draw_list.hpp"
#include "zelk/theme/theme.hpp"
#include "zelk/ui/core/styles.hpp"
#include "zelk/uitest/driver.hpp"

namespace zelk::ui {
namespace {

using namespace std::chrono_literals;
using uitest::Driver;

// Quads of the colour in the list (every dot is one).
int quadsOf(const render::DrawList& dl, render::Color c) {
  // A quad has four vertices, so 48 dots give 192 matching vertices and a result of 48.
  int n = 0;
  for (const render::Vertex& v : dl.Vertices) n += v.Col == c ? 1 : 0;
  return n / 4;
}

TEST(Activity, SpinnerAdvancesByTimeAndStopsOffScreen) {
  float top = 0;
  bool askTen = false;
  Driver d([&](Ctx& ctx) {
    if (askTen) ctx.Animate(10ms);
    return Column(Spinner("sp", 16))->PaddingTop(top);
  });
  d.Frame();
  auto st = d.State<spinnerState>("sp");
  ASSERT_NE(st, nullptr);
  EXPECT_FLOAT_EQ(st->angle, 0.375f) << "0.05 s at 7.5 rad/s before the first paint";
  ASSERT_TRUE(d.Wake());
  EXPECT_EQ(*d.Wake(), 50ms);
  d.Advance(100ms);
  d.Frame();
  EXPECT_FLOAT_EQ(st->angle, 0.375f + 0.75f);
  askTen = true;
  d.Advance(20ms);
  d.Frame();
  EXPECT_EQ(*d.Wake(), 10ms) << "an earlier wake is kept";
  askTen = false;

  // Out of the viewport: painted there once, then it stops advancing and asking.
  top = 2000;
  d.Ctx().Invalidate();
  d.Frame();
  // Read after the frame that moved the spinner away: visibility is judged from the last painted
  // frame, which was still in view when that layout ran.
  const float parked = st->angle;
  d.Advance(500ms);
  d.Ctx().Invalidate();
  d.Frame();
  EXPECT_EQ(st->angle, parked);
  EXPECT_FALSE(d.Wake());
  // Back: the first advance after the return is the fixed 0.375, then real time again.
  top = 0;
  d.Ctx().Invalidate();
  d.Frame();
  // A full second would add 7.5 rad if it were measured, so the 0.375 expected below shows that
  // the time away is not caught up.
  d.Advance(1s);
  d.Ctx().Invalidate();
  d.Frame();
  EXPECT_FLOAT_EQ(st->angle, parked + 0.375f);
  d.Advance(40ms);
  d.Frame();
  EXPECT_FLOAT_EQ(st->angle, parked + 0.375f + 0.3f);
}

TEST(Activity, ProgressRingDots) {
  widgetStartup();
  const theme::Theme& t = *theme::Current();
  const render::Rect f{0, 0, 32, 32};
  struct Case {
    float value;
    bool indeterminate;
    int fill;
  };
  // Half of 48 dots is 24 and a value of 1.5 stops at 48. 0.001 comes to 0.048 of a dot, yet one
  // is filled.
  for (const Case& c : {Case{0.001f, false, 1}, Case{0, false, 0}, Case{0.5f, false, 24},
                        Case{1.5f, false, 48}, Case{0, true, 18}}) {
    render::DrawList dl;
    paintProgressRing(dl, f, t.ChromeMuted, t.Accent, c.value, c.indeterminate, 0.3f);
    // The track count stays at 48 for each case, so the fill adds dots over the track and replaces
    // none.
    EXPECT_EQ(quadsOf(dl, t.ChromeMuted), 48);
    EXPECT_EQ(quadsOf(dl, t.Accent), c.fill) << c.value << " " << c.indeterminate;
  }
}

TEST(Activity, ProgressBarsAndSkeletonSizes) {
  widgetStartup();
  const theme::Theme& t = *theme::Current();
  Driver d([&](Ctx&) {
    return Column(Progress("bar", 1.5), Progress("ring", 0.2, true), Skeleton(100, 10)->Circle(32),
                  Progress("sweep", 0)->Indeterminate());
  });
  d.Frame();
  const std::vector<uitest::Shape> shapes = d.Shapes();
  ASSERT_GE(shapes.size(), 2u);
  EXPECT_EQ(shapes[0].bounds, (render::Rect{0, 0, 200, 6}));
  EXPECT_EQ(shapes[1].bounds, (render::Rect{0, 0, 200, 6})) << "a value past 1 fills the bar";
  EXPECT_EQ(shapes[1].colour, t.Accent);
  bool ring = false, circle = false;
  for (const uitest::Shape& s : shapes) {
    // The column stacks the 6-point bar first and the 32-point ring next, so the ring's dots start
    // between y 6 and 38, and the circle follows at 38.
    if (s.colour == t.ChromeMuted && s.bounds.Y >= 6 && s.bounds.Y < 38) ring = true;
    if (s.bounds == render::Rect{0, 38, 32, 32}) circle = true;
  }
  EXPECT_TRUE(ring);
  EXPECT_TRUE(circle) << "Circle(32) is 32 x 32";

  // The sweep crosses the track once every 25 layouts.
  auto sweep = d.State<progressState>("sweep");
  ASSERT_NE(sweep, nullptr);
  const float first = sweep->phase;
  for (int i = 0; i < 25; i++) {
    d.Advance(16ms);
    d.Frame();
  }
  // The phase is back where it began after 25 steps; the tolerance absorbs float rounding.
  EXPECT_NEAR(sweep->phase, first, 1e-4);
  ASSERT_TRUE(d.Wake());
  EXPECT_EQ(*d.Wake(), 16ms);
}

}  // namespace
}  // namespace zelk::ui
