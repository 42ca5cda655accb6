#include "zelk/ui/widgets/range_controls.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "zelk/theme/theme.hpp"
#include "zelk/ui/core/styles.hpp"
#include "zelk/uitest/driver.hpp"

namespace zelk::ui {
namespace {

using uitest::Driver;

TEST(RangeControls, ClampSnapFormat) {
  EXPECT_EQ(clampFloat(-1, 0, 10), 0);
  EXPECT_EQ(clampFloat(11, 0, 10), 10);
  EXPECT_EQ(snapFloat(10, 0, 4), 12) << "round(2.5) goes away from zero";
  EXPECT_EQ(snapFloat(-10, 0, 4), -12);
  EXPECT_EQ(snapFloat(7, 1, 0), 7);
  struct Case {
    double x;
    const char* want;
  };
  for (const Case& c : std::vector<Case>{{3.0, "3"},
                                         {2.5, "2.5"},
                                         {0.1, "0.1"},
                                         {-4, "-4"},
                                         {1e21, "1e+21"},
                                         {1.5e-7, "1.5e-07"},
                                         {std::numeric_limits<double>::quiet_NaN(), "NaN"}}) {
    EXPECT_EQ(formatStepper(c.x), c.want) << c.x;
  }
}

// A slider alone at the window's top left: 200 wide, the track from x 8 to 192.
struct sliderRig {
  double value = 0;
  double min = 0, max = 10, step = 1;
  bool disabled = false;
  std::vector<double> got;
  Driver d{[this](Ctx&) {
    return Column(Slider("s", value)
                      ->Min(min)
                      ->Max(max)
                      ->Step(step)
                      ->Disabled(disabled)
                      ->OnFloatChange([this](double v) {
                        got.push_back(v);
                        value = v;
                      }));
  }};
  void focus() {
    d.Frame();
    d.Key(input::Key::Tab);
    ASSERT_EQ(d.Focused(), d.State<sliderState>("s"));
  }
};

TEST(RangeControls, SliderNeverReportsPastItsEnds) {
  // Step 4 snaps 10 to 12, clamped back to 10; step 3 snaps it to 9.
  for (auto [step, top] : std::vector<std::pair<double, double>>{{5, 10}, {4, 10}, {3, 9}}) {
    sliderRig r;
    r.step = step;
    r.focus();
    r.d.Key(input::Key::End);
    ASSERT_FALSE(r.got.empty());
    EXPECT_EQ(r.got.back(), top) << "step " << step;
    // Dragging far beyond either end pins the value.
    r.d.Drag(100, 10, 900, 10);
    EXPECT_EQ(r.got.back(), top);
    r.d.Drag(100, 10, -500, 10);
    EXPECT_EQ(r.got.back(), 0);
  }
}

TEST(RangeControls, SliderKeys) {
  sliderRig r;
  r.value = 5;
  r.focus();
  r.d.Keyboard().PressKey(input::Key::Right, {});
  r.d.Keyboard().PressKey(input::Key::Right, {});
  r.d.Frame();
  EXPECT_EQ(r.got, (std::vector<double>{6, 7})) << "two keys in one frame add up";
  r.d.Key(input::Key::Right, input::kModShift);
  EXPECT_EQ(r.got.size(), 2u);
  r.d.Key(input::Key::Home);
  EXPECT_EQ(r.got.back(), 0);

  // Step 0: one percent of the range, unsnapped.
  sliderRig p;
  p.step = 0;
  p.value = 2;
  p.focus();
  p.d.Key(input::Key::Up);
  ASSERT_EQ(p.got.size(), 1u);
  EXPECT_DOUBLE_EQ(p.got[0], 2.1);

  // Min equal to max: the range is one wide.
  sliderRig m;
  m.min = m.max = 3;
  m.step = 0;
  m.focus();
  m.d.Key(input::Key::End);
  EXPECT_EQ(m.got.back(), 4);
  EXPECT_EQ(m.d.State<sliderState>("s")->max, 4);
}

TEST(RangeControls, SliderMouse) {
  sliderRig r;
  r.max = 100;
  r.d.Frame();
  r.d.Click(100, 10);  // off the knob at 0: jumps to the pointer
  ASSERT_FALSE(r.got.empty());
  EXPECT_EQ(r.got.back(), 50);
  EXPECT_FALSE(r.d.State<sliderState>("s")->dragging);
  // A drag keeps following outside the element until the release.
  r.d.Drag(100, 10, 146, 300);
  EXPECT_EQ(r.got.back(), 75);

  sliderRig off;
  off.disabled = true;
  off.d.Frame();
  off.d.Click(100, 10);
  off.d.Key(input::Key::Tab);
  off.d.Key(input::Key::End);
  EXPECT_TRUE(off.got.empty());
  const theme::Theme& t = *theme::Current();
  EXPECT_TRUE(off.d.HasShape(t.ForegroundDisabled)) << "a disabled knob is grey";
}

TEST(RangeControls, RangeBarSegments) {
  widgetStartup();
  const theme::Theme& t = *theme::Current();
  struct Case {
    float start, end, total;
    render::Rect want;  // the segment; W < 0 for none
  };
  const std::vector<Case> cases = {
      {50, 50, 100, {100, 0, 2, 6}},
      {100, 100, 100, {198, 0, 2, 6}},
      {25, 75, 100, {50, 0, 100, 6}},
      {75, 25, 100, {50, 0, 100, 6}},  // ends swapped
      {10, 20, 0, {0, 0, -1, 0}},      // no total: the track only
      {std::nanf(""), 100, 100, {198, 0, 2, 6}},
  };
  for (const Case& c : cases) {
    Driver d([&](Ctx&) { return Column(RangeBar("r", c.start, c.end, c.total)->Tone(ToneError)); });
    d.Frame();
    std::vector<uitest::Shape> shapes = d.Shapes();
    ASSERT_FALSE(shapes.empty());
    EXPECT_EQ(shapes[0].bounds, (render::Rect{0, 0, 200, 6}));
    EXPECT_EQ(shapes[0].colour, t.ChromeMuted);
    if (c.want.W < 0) {
      EXPECT_EQ(shapes.size(), 1u);
      continue;
    }
    ASSERT_EQ(shapes.size(), 2u) << c.start << ".." << c.end;
    EXPECT_EQ(shapes[1].bounds, c.want) << c.start << ".." << c.end;
    EXPECT_EQ(shapes[1].colour, t.Error);
  }
}

}  // namespace
}  // namespace zelk::ui

namespace zelk::ui {
namespace {

TEST(RangeControls, Stepper) {
  double value = 100, max = 100, step = 1;
  bool disabled = false;
  std::vector<double> got;
  uitest::Driver d([&](Ctx&) {
    return Column(NumberStepper("st", value)
                      ->Max(max)
                      ->Step(step)
                      ->Disabled(disabled)
                      ->OnFloatChange([&](double v) {
                        got.push_back(v);
                        value = v;
                      }));
  });
  d.Frame();
  // Minus at 0..32, the text (three runes) at 40..70, plus at 78..110.
  d.Click(94, 16);
  EXPECT_EQ(got, std::vector<double>{100}) << "plus at the maximum reports the maximum again";
  d.Click(16, 16);
  EXPECT_EQ(got.back(), 99);

  // A range that is not a whole number of steps: plus never passes the maximum.
  value = 8;
  max = 10;
  step = 4;
  d.Frame();
  d.Key(input::Key::Tab);
  ASSERT_EQ(d.Focused(), d.State<stepperState>("st"));
  d.Key(input::Key::Right);
  EXPECT_EQ(got.back(), 10);
  d.Key(input::Key::Down);
  EXPECT_EQ(got.back(), 8);
  const size_t n = got.size();
  d.Key(input::Key::Home);
  d.Key(input::Key::Right, input::kModShift);
  EXPECT_EQ(got.size(), n);

  value = 0.1;
  step = 0.1;
  d.Ctx().Invalidate();
  d.Frame();
  EXPECT_NE(d.FindText("0.1"), nullptr);

  disabled = true;
  d.Ctx().Invalidate();
  d.Frame();
  d.Click(16, 16);
  d.Key(input::Key::Right);
  EXPECT_EQ(got.size(), n);
  EXPECT_EQ(d.FindText("0.1")->colour, theme::Current()->ForegroundDisabled);
}

}  // namespace
}  // namespace zelk::ui
