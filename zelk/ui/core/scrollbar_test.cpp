#include "zelk/ui/core/scrollbar.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <memory>

#include "zelk/theme/theme.hpp"
#include "zelk/ui/core/node.hpp"
#include "zelk/uitest/driver.hpp"

namespace zelk::ui {
namespace {

using std::chrono::milliseconds;

// A retained owner as the scrolling widgets are: a 200 × 300 box at the top left with the bar
// along its right (or bottom) edge, calling Update and tick while laying out and ApplyWheel from
// its mouse handler before its own handling (which counts what reached it).
struct Owner {
  explicit Owner(Axis axis = AxisVertical, float content_ = 600)
      : content(content_), bar(NewScrollbarAxis(axis, &off, &content, 12)) {
    el = layout::New(layout::Box().Size(200, 300), {bar.Box()});
    el->OnMouse = [this](layout::Element& e, input::Mouse& m) {
      const render::Rect& f = e.Frame;
      bar.ApplyWheel(&m, f.X, f.Y, f.W, f.H);
      off = std::clamp(off, 0.0f, bar.maxOffset());
      if (!f.Contains(m.X, m.Y)) return;
      if (m.Pressed) presses++;
      if (m.ScrollY != 0 || m.ScrollX != 0) wheels++;
    };
  }
  ViewPtr view(Ctx& ctx) {
    const render::Rect& f = el->Frame;
    bar.Update(ctx.Mouse(), f);
    if (ticks) bar.tick(&ctx, f.X, f.Y, f.W, f.H);
    return Raw(el);
  }

  float off = 0;
  float content;
  Scrollbar bar;
  layout::ElementPtr el;
  int presses = 0;
  int wheels = 0;
  bool ticks = true;
};

// Acts on a release over itself unless another widget holds the pointer (as a checkbox does).
struct ReleaseToggle {
  int toggles = 0;
  layout::ElementPtr el;
  ReleaseToggle() {
    el = layout::New(layout::Box().Size(100, 100));
    el->OnMouse = [this](layout::Element& self, input::Mouse& m) {
      if (m.Released && self.Frame.Contains(m.X, m.Y) && ctx->ReleaseMine("toggle")) toggles++;
    };
  }
  Ctx* ctx = nullptr;
};

class ScrollbarTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(theme::Use("zelk-dark")); }
  std::unique_ptr<uitest::Driver> drive(Owner& o, ReleaseToggle* t = nullptr) {
    return std::make_unique<uitest::Driver>([&o, t](Ctx& ctx) -> ViewPtr {
      if (t == nullptr) return Column(o.view(ctx));
      t->ctx = &ctx;
      return Row(o.view(ctx), Raw(t->el))->Align(layout::Align::Start);
    });
  }
  static int countColour(const uitest::Driver& d, render::Color c) {
    int n = 0;
    for (const uitest::Shape& s : d.Shapes()) n += s.colour == c ? 1 : 0;
    return n;
  }
};

TEST_F(ScrollbarTest, ContentFillingTheTrackIsInert) {
  Owner o(AxisVertical, 300);
  auto d = drive(o);
  d->Frame();
  EXPECT_FALSE(o.bar.scrollable());
  EXPECT_EQ(countColour(*d, theme::Current()->ScrollTrack), 0);
  // Press and wheel on the strip reach the owner untouched.
  d->Move(195, 100);
  d->Press();
  d->Release();
  d->Wheel(-1);
  EXPECT_EQ(o.presses, 1);
  EXPECT_EQ(o.wheels, 1);
  EXPECT_EQ(o.off, 0);
  EXPECT_FALSE(o.bar.hit(195, 100) && o.bar.scrollable());
}

TEST_F(ScrollbarTest, ThumbGeometry) {
  Owner o(AxisVertical, 600);
  auto d = drive(o);
  d->Frame();
  const render::Rect strip = o.bar.Box()->Frame;
  EXPECT_EQ(strip.X, 188);
  EXPECT_EQ(strip.H, 300);
  EXPECT_EQ(o.bar.thumb().H, 150);  // twice the track: half of it
  o.off = o.bar.maxOffset();
  EXPECT_EQ(o.bar.thumb().Y + o.bar.thumb().H, 300);
  const float inset = theme::Current()->Metrics.ScrollbarThumbInset;
  EXPECT_EQ(o.bar.thumbVisual().X, 188 + inset);
  EXPECT_EQ(o.bar.thumbVisual().W, 12 - 2 * inset);

  // Very long content never gives a thumb shorter than the minimum.
  o.content = 1e7f;
  EXPECT_EQ(o.bar.thumb().H, theme::Current()->Metrics.ScrollbarMinThumb);
  // Offsets and lengths that are not numbers give a thumb inside the track.
  for (float bad : {std::numeric_limits<float>::quiet_NaN(),
                    std::numeric_limits<float>::infinity()}) {
    o.off = bad;
    const render::Rect t = o.bar.thumb();
    EXPECT_TRUE(std::isfinite(t.Y) && t.Y >= 0 && t.Y + t.H <= 300) << bad;
    o.content = bad;
    EXPECT_FALSE(o.bar.scrollable());
    EXPECT_EQ(o.bar.thumb().H, 300);
    o.content = 1e7f;
  }
  o.off = 0;
  o.content = 600;
  d->Frame();
  // Classic: track and thumb painted, the thumb inset on the cross axis.
  EXPECT_EQ(countColour(*d, theme::Current()->ScrollTrack), 1);
  EXPECT_EQ(countColour(*d, theme::Current()->ScrollThumb), 1);
}

TEST_F(ScrollbarTest, TrackPressCentresTheThumbWithoutDragging) {
  Owner o(AxisVertical, 600);
  auto d = drive(o);
  d->Frame();
  d->Move(194, 200);
  d->Press();
  // grab = half the thumb (75): 300 × (200 − 75) / 150.
  EXPECT_EQ(o.off, 250);
  EXPECT_FALSE(o.bar.dragging);
  EXPECT_EQ(o.presses, 0);  // the press was the bar's
  d->Move(194, 100);
  EXPECT_EQ(o.off, 250);  // no drag
  d->Release();
  // Near the end the offset stops at the maximum.
  d->Move(194, 290);
  d->Press();
  d->Release();
  EXPECT_EQ(o.off, 300);
  // Near the start at 0.
  d->Move(194, 2);
  d->Press();
  d->Release();
  EXPECT_EQ(o.off, 0);
}

TEST_F(ScrollbarTest, DragOutsideTheStripKeepsScrollingAndOwnsTheRelease) {
  Owner o(AxisVertical, 600);
  ReleaseToggle t;
  auto d = drive(o, &t);
  d->Frame();
  d->Move(194, 10);
  d->Press();
  EXPECT_TRUE(o.bar.dragging);
  // Far outside the strip and the owner, over the toggle: 300 × (110 − 10) / 150.
  d->Move(250, 110);
  EXPECT_EQ(o.off, 200);
  d->Move(260, 60);
  EXPECT_EQ(o.off, 100);
  d->Release();
  EXPECT_FALSE(o.bar.dragging);
  EXPECT_EQ(t.toggles, 0);  // the drag's release is not the toggle's
  d->Move(250, 200);
  EXPECT_EQ(o.off, 100);
  // A click of its own still toggles.
  d->Click(250, 50);
  EXPECT_EQ(t.toggles, 1);
}

TEST_F(ScrollbarTest, WheelMoves42PointsAUnitOnlyWhenScrollable) {
  Owner o(AxisVertical, 600);
  auto d = drive(o);
  d->Frame();
  o.off = 100;
  d->Move(50, 50);
  d->Wheel(1);
  EXPECT_EQ(o.off, 58);
  EXPECT_EQ(o.wheels, 0);  // consumed
  d->Wheel(-10);
  EXPECT_EQ(o.off, 300);  // the owner clamps
  // Outside the owner's rectangle the wheel is not taken.
  d->Move(400, 50);
  d->Wheel(1);
  EXPECT_EQ(o.off, 300);

  // A horizontal bar takes the horizontal wheel only.
  Owner h(AxisHorizontal, 400);
  auto dh = drive(h);
  dh->Frame();
  EXPECT_EQ(h.bar.Box()->Frame.Y, 288);
  EXPECT_EQ(h.bar.thumb().W, 100);
  dh->Move(50, 50);
  dh->Wheel(-1);
  EXPECT_EQ(h.off, 0);
  EXPECT_EQ(h.wheels, 1);
  dh->Wheel(0, -1);
  EXPECT_EQ(h.off, 42);
}

// Never active means hidden, also when the clock reads zero at the first frame.
TEST_F(ScrollbarTest, OverlayStartsHiddenWithTheClockAtZero) {
  Owner o(AxisVertical, 600);
  o.bar.SetMode(theme::kScrollbarsOverlay);
  auto d = drive(o);
  d->SetNow(TimePoint());
  d->Frame();
  EXPECT_EQ(o.bar.alpha, 0);
  EXPECT_FALSE(d->Wake().has_value());
}

TEST_F(ScrollbarTest, OverlayFadesAndWakesOnlyWhileShowing) {
  Owner o(AxisVertical, 600);
  o.bar.SetMode(theme::kScrollbarsOverlay);
  auto d = drive(o);
  d->Move(50, 50);
  d->Frame();
  EXPECT_EQ(o.bar.gutter(12), 0);
  EXPECT_EQ(o.bar.strip(12), 14);
  // Idle from the start: hidden, no wake-up.
  d->Advance(milliseconds(2000));
  d->Frame();
  EXPECT_EQ(o.bar.alpha, 0);
  EXPECT_FALSE(d->Wake().has_value());
  // A press on the hidden strip is not the bar's (the owner stops ticking, so that arriving
  // there does not show the bar first).
  o.ticks = false;
  d->Move(195, 100);
  ASSERT_EQ(o.bar.alpha, 0);
  EXPECT_FALSE(o.bar.hit(195, 100));
  d->Press();
  d->Release();
  EXPECT_EQ(o.presses, 1);
  EXPECT_EQ(o.off, 0);
  o.ticks = true;

  d->Move(50, 50);
  d->Advance(milliseconds(2000));
  d->Frame();
  d->Wheel(-1);  // activity at t0
  EXPECT_EQ(o.off, 42);
  d->Advance(milliseconds(500));
  d->Frame();
  EXPECT_EQ(o.bar.alpha, 1);
  ASSERT_TRUE(d->Wake().has_value());
  EXPECT_EQ(*d->Wake(), milliseconds(300));
  d->Advance(milliseconds(400));  // 900 ms
  d->Frame();
  EXPECT_FLOAT_EQ(o.bar.alpha, 0.5f);
  ASSERT_TRUE(d->Wake().has_value());
  EXPECT_LE(*d->Wake(), milliseconds(16));
  d->Advance(milliseconds(100));  // 1000 ms
  d->Frame();
  EXPECT_EQ(o.bar.alpha, 0);
  EXPECT_FALSE(d->Wake().has_value());
  // The thumb under the pointer holds it shown, and without wake-ups.
  d->Move(195, 40);
  EXPECT_EQ(o.bar.alpha, 1);
  d->Advance(milliseconds(5000));
  d->Frame();
  EXPECT_TRUE(o.bar.hovered);
  EXPECT_EQ(o.bar.alpha, 1);
  EXPECT_FALSE(d->Wake().has_value());
  // A 6-point pill (10 under the pointer) 2 points from the outer edge.
  bool pill = false;
  for (const uitest::Shape& s : d->Shapes()) {
    if (s.colour.R == theme::Current()->ScrollThumb.R && std::abs(s.bounds.W - 10) < 0.6f) {
      EXPECT_NEAR(s.bounds.X + s.bounds.W, 200 - 2, 0.6f);
      pill = true;
    }
  }
  EXPECT_TRUE(pill);
}

}  // namespace
}  // namespace zelk::ui
