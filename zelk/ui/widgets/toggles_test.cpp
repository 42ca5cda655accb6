/*
 * Drives checkboxes, radios and switches through the test driver and checks when they report a
 * toggle and what they paint; sizes are checked on elements laid out directly, without a driver.
 * Each driver body reads the test's local variables when it is built, so a test changes a local,
 * runs a frame and then looks at the reports or the drawn shapes. Toggle handlers receive the
 * wanted value, and the widget shows it only if the test passes it back through Check.
 */
#include "zelk/ui/widgets/toggles.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zelk/theme/theme.hpp"
#include "zelk/ui/core/styles.hpp"
#include "zelk/uitest/driver.hpp"

namespace zelk::ui {
namespace {

using uitest::Driver;

// Restores the current theme after a test changed its colours. The widget start-up runs first:
// it makes the current theme afresh once, which would undo a change made before it.
class ThemeGuard {
 public:
  ThemeGuard() {
    widgetStartup();
    saved = *theme::Current();
  }
  ~ThemeGuard() { *theme::Current() = saved; }
  theme::Theme saved;
};

// With a null text engine the label width is an estimate of half the body size per letter. Three
// letters give 1.5 times the size: 8 of spacing, 16 of icon and 1.5 × 14 = 21 make the 45 expected
// below.
TEST(Toggles, SizesWithoutATextEngine) {
  widgetStartup();
  auto ctx = Ctx::New(nullptr, nullptr, nullptr);
  ctx->BeginFrame(nullptr, nullptr, 800, 600);
  const theme::Theme& t = *theme::Current();
  layout::ElementPtr cb = Checkbox("c", "abc")->Layout(*ctx);
  cb->Calculate(800, 600);
  EXPECT_EQ(cb->Frame.W, t.Spacing.S + t.Metrics.IconSizeSM + 1.5f * t.Typography.Body.Size);
  EXPECT_EQ(cb->Frame.W, 45);
  EXPECT_EQ(cb->Frame.H, 20);
  layout::ElementPtr sw = Switch("s")->Layout(*ctx);
  sw->Calculate(800, 600);
  EXPECT_EQ(sw->Frame.W, 36);
  EXPECT_EQ(sw->Frame.H, 20);
}

TEST(Toggles, ReleaseOverTheCheckboxActs) {
  bool checked = false;
  std::vector<bool> got;
  Driver d([&](Ctx&) {
    return Column(Checkbox("cb", "abc")->Check(checked)->OnToggle([&](bool v) {
      got.push_back(v);
      // Storing the report is what lets the next build show it, so the last click of this test
      // starts from true and reports false.
      checked = v;
    }))->Padding(10);
  });
  d.Frame();
  // Checkbox at (10, 10), 16 + 8 + 30 wide with the fake engine, 16 high.
  d.Move(300, 300);
  // The pointer is far outside the checkbox here, so only the release happens over it.
  d.Press();
  d.Move(20, 18);
  d.Release();
  EXPECT_EQ(got, std::vector<bool>{true}) << "a press begun elsewhere, released over it";
  EXPECT_TRUE(checked);
  d.Move(20, 18);
  d.Press();
  d.Move(300, 300);
  d.Release();
  EXPECT_EQ(got.size(), 1u) << "a press inside released outside does nothing";
  d.Click(20, 18);
  EXPECT_EQ(got, (std::vector<bool>{true, false}));
}

TEST(Toggles, ReleaseIgnoredWhileAnotherWidgetHoldsThePointer) {
  int toggles = 0;
  Driver d([&](Ctx& ctx) {
    layout::ElementPtr grab = layout::New(layout::Box().W(100).H(30));
    // The capture is taken under an id that is not the checkbox's. It still stands when the button
    // comes up over the checkbox, which must then leave the release alone.
    grab->OnMouse = [c = &ctx](layout::Element& el, input::Mouse& m) {
      if (m.Pressed && el.Frame.Contains(m.X, m.Y)) c->CapturePointer("grab");
    };
    return Column(Checkbox("cb", "abc")->OnToggle([&](bool) { toggles++; }), Raw(grab));
  });
  d.Frame();
  d.Move(10, 20);  // over the grabbing element
  d.Press();
  d.Move(5, 8);  // over the checkbox
  d.Release();
  EXPECT_EQ(toggles, 0);
}

TEST(Toggles, SpaceThroughTypedTextAndDisabled) {
  std::vector<bool> got;
  bool disabled = false;
  bool checked = false;
  Driver d([&](Ctx&) {
    // These handlers record the value but do not change checked, so both spaces below start from
    // false and both report true.
    return Column(Checkbox("cb", "abc")
                      ->Check(checked)
                      ->Disabled(disabled)
                      ->OnToggle([&](bool v) { got.push_back(v); }),
                  Switch("sw")->Disabled(disabled)->OnToggle([&](bool v) { got.push_back(v); }));
  });
  d.Frame();
  d.Key(input::Key::Tab);
  ASSERT_EQ(d.Focused(), d.State<checkboxState>("cb"));
  // Both spaces are queued before one frame, so this also shows that two key events in a single
  // pass are not merged into one.
  d.Type("  ");
  EXPECT_EQ(got, (std::vector<bool>{true, true})) << "one report per space, same value";
  d.Key(input::Key::Enter);
  d.Type("\n");
  EXPECT_EQ(got.size(), 2u) << "Enter does nothing";

  got.clear();
  disabled = true;
  checked = true;
  d.Frame();
  d.Click(5, 8);
  d.Click(10, 24);  // the switch
  EXPECT_TRUE(got.empty());
  EXPECT_FALSE(d.State<checkboxState>("cb")->hovered);
  // Still Tab stops, but Space does nothing.
  d.Key(input::Key::Tab);
  d.Key(input::Key::Tab);
  EXPECT_NE(d.Focused(), nullptr);
  d.Type(" ");
  EXPECT_TRUE(got.empty());
}

TEST(Toggles, CheckboxAndRadioPaint) {
  // Made before t is read, because its constructor runs the start-up that makes the current theme
  // afresh.
  ThemeGuard g;
  const theme::Theme& t = *theme::Current();
  bool disabled = true;
  Driver d([&](Ctx&) {
    return Column(Checkbox("cb", "abc")->Check(true)->Disabled(disabled),
                  Radio("r", "abc")->Check(true)->Disabled(disabled),
                  Checkbox("m", "struck")->LabelMuted(true)->LabelStrike(true));
  });
  d.Frame();
  // Disabled: labels in the disabled colour; the radio shows no dot.
  ASSERT_NE(d.FindText("abc"), nullptr);
  // Both the checkbox and the radio are labelled abc, and the search returns the first one drawn,
  // so only that label's colour is checked.
  EXPECT_EQ(d.FindText("abc")->colour, t.ForegroundDisabled);
  EXPECT_FALSE(d.HasShape(t.Accent)) << "no dot or accent fill while disabled";
  const uitest::DrawnText* struck = d.FindText("struck");
  ASSERT_NE(struck, nullptr);
  EXPECT_EQ(struck->colour, t.ForegroundMuted);
  bool bar = false;
  for (const uitest::Shape& s : d.Shapes()) {
    // The fake engine gives 10 to each character, so the six letters of the label make a bar 60
    // wide.
    if (s.colour == t.ForegroundMuted && s.bounds.W == 60 && s.bounds.H == t.Stroke.Thin) {
      bar = true;
    }
  }
  EXPECT_TRUE(bar) << "strike bar as wide as the label";

  disabled = false;
  d.Frame();
  EXPECT_TRUE(d.HasShape(t.Accent));
  // Keyboard focus on the selected radio: its ring stays the accent.
  d.Key(input::Key::Tab);
  d.Key(input::Key::Tab);
  ASSERT_EQ(d.Focused(), d.State<radioState>("r"));
  d.Frame();
  EXPECT_FALSE(d.HasShape(t.FocusRingOn(t.Chrome)));
}

TEST(Toggles, SwitchKnobAndHover) {
  ThemeGuard g;
  // A reference to the live theme, not a copy: the colours assigned below are the ones the next
  // paint uses, and the guard puts the old ones back.
  theme::Theme& t = *theme::Current();
  bool on = false;
  Driver d([&](Ctx&) { return Column(Switch("sw")->Check(on))->Padding(10); });
  d.Frame();
  // Finds the knob by its colour and its width of 16. The rectangle of -1 values equals no
  // expected position, so a missing knob fails the comparison.
  auto knobAt = [&](render::Color c) {
    for (const uitest::Shape& s : d.Shapes()) {
      if (s.colour == c && s.bounds.W == 16) return s.bounds;
    }
    return render::Rect{-1, -1, -1, -1};
  };
  // The padding of 10 and an inset of 2 put the knob at 12. When on, it sits 2 from the right end
  // of the 36 wide track: 10 + 36 - 2 - 16 = 28.
  EXPECT_EQ(knobAt(t.SwitchKnobOff), (render::Rect{12, 12, 16, 16}));
  on = true;
  // Changing a local is no input, so the loop has to be told that there is something to paint.
  d.Ctx().MarkNeedsPaint();
  d.Frame();
  EXPECT_EQ(knobAt(t.SwitchKnobOn), (render::Rect{28, 12, 16, 16}));

  // Hovered while on: the accent hover only when the on-track is the accent itself.
  t.SwitchTrackOn = t.Accent;
  d.Move(20, 20);
  EXPECT_TRUE(d.HasShape(t.AccentHover));
  t.SwitchTrackOn = render::Color{0.1f, 0.9f, 0.2f, 1};
  // The pointer stays over the switch, so no hover change asks for this paint.
  d.Ctx().MarkNeedsPaint();
  d.Frame();
  EXPECT_FALSE(d.HasShape(t.AccentHover));
  EXPECT_TRUE(d.HasShape(t.SwitchTrackOn));
}

}  // namespace
}  // namespace zelk::ui
