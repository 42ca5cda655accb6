/*
 * Drives a popover through simulated frames, clicks and keys and checks what it asks of its
 * application and where its panel lands. The fixture plays the application: its view is built from
 * the open flag, and its handler records each request and writes the answer back. A test that sets
 * the flag by hand must run a frame before the panel reflects it.
 */
#include "zelk/ui/overlay/popover.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "zelk/theme/theme.hpp"
#include "zelk/ui/widgets/button.hpp"
#include "zelk/ui/widgets/text.hpp"
#include "zelk/uitest/driver.hpp"

namespace zelk::ui {
namespace {

using uitest::Driver;

// An application that owns the open flag and answers the popover's requests.
struct PopFixture {
  // With answer false no handler is installed, so requests stays empty and open changes only when
  // a test sets it. The constructor ends with a frame, so the trigger's frame is recorded before a
  // test reads it.
  explicit PopFixture(bool answer, float triggerTop = 20, int64_t placement = PlaceBelow)
      : d(
            [this, answer, triggerTop, placement](Ctx&) -> ViewPtr {
              NodePtr p =
                  Popover(Text("Trigger"), Text("Inside"))->Open(open)->Placement(placement);
              p->id = "pop";
              if (answer) {
                p->OnOpenChange([this](bool v) {
                  requests.push_back(v);
                  open = v;
                });
              }
              return Column(Row(p)->PaddingLeft(100)->PaddingTop(triggerTop),
                            Button("under", "Under")->OnClick([this] { underClicks++; }));
            },
            800, 600) {
    d.Frame();
  }
  render::Rect trigger() const { return d.State<popoverState>("pop")->triggerFrame; }
  render::Rect under() const { return d.State<buttonState>("under")->el->Frame; }
  layout::ElementPtr panel() {
    const auto& ov = d.Ctx().Overlays();
    return ov.empty() ? nullptr : ov.back();
  }
  // These stand before d because members are initialised in declaration order, and the driver's
  // view callback reads open and writes the others.
  bool open = false;
  std::vector<bool> requests;
  int underClicks = 0;
  Driver d;
};

TEST(OverlayPopover, TriggerTogglesAndPanelSitsBelow) {
  PopFixture f(true);
  const render::Rect t = f.trigger();
  f.d.Click(t.X + 2, t.Y + 2);
  EXPECT_EQ(f.requests, std::vector<bool>{true});
  f.d.Frame();  // placed against the frame its trigger painted
  ASSERT_NE(f.panel(), nullptr);
  const render::Rect p = f.panel()->Frame;
  EXPECT_EQ(p.X, t.X);  // start-aligned
  EXPECT_EQ(p.Y, t.Y + t.H + kAnchorGap);
  EXPECT_EQ(p.W, kPopoverWidth);
  EXPECT_EQ(p.H, kPopoverHeight);
  EXPECT_NE(f.d.FindText("Inside"), nullptr);
  // A press on the trigger while open is not an outside press: one request to close.
  f.d.Click(t.X + 2, t.Y + 2);
  EXPECT_EQ(f.requests, (std::vector<bool>{true, false}));
}

TEST(OverlayPopover, EscapeAndOutsidePressAskToClose) {
  PopFixture f(true);
  f.open = true;
  f.d.Frame();
  f.d.Key(input::Key::Escape);
  EXPECT_EQ(f.requests, std::vector<bool>{false});
  // The handler answered Escape by clearing the flag, so it is set again for the second way of
  // closing.
  f.open = true;
  f.d.Frame();
  const render::Rect under = f.under();
  f.d.Click(under.X + 3, under.Y + 3);
  EXPECT_EQ(f.requests, (std::vector<bool>{false, false}));
  EXPECT_EQ(f.underClicks, 0);  // swallowed
}

// Without a handler the trigger, Escape and an outside press all leave the panel up, yet the
// outside press is still kept from the button below.
TEST(OverlayPopover, WithoutAHandlerStaysAsSet) {
  PopFixture f(false);
  f.open = true;
  f.d.Frame();
  f.d.Frame();
  const render::Rect t = f.trigger();
  f.d.Click(t.X + 2, t.Y + 2);
  f.d.Key(input::Key::Escape);
  const render::Rect under = f.under();
  f.d.Click(under.X + 3, under.Y + 3);
  EXPECT_EQ(f.underClicks, 0);
  ASSERT_NE(f.panel(), nullptr);
  // A click inside the panel is taken by it.
  const render::Rect p = f.panel()->Frame;
  f.d.Click(p.X + 5, p.Y + 5);
  EXPECT_EQ(f.underClicks, 0);
}

// In a window 600 high a trigger at 500 has less than 100 below it, too little for the panel's
// 160, so the panel flips above. In the second case a trigger at 20 has no room for 160 above, and
// the preference for above gives way.
TEST(OverlayPopover, AtTheBottomOpensAbove) {
  PopFixture f(true, 500);
  f.open = true;
  f.d.Frame();
  f.d.Frame();
  const render::Rect t = f.trigger();
  const render::Rect p = f.panel()->Frame;
  EXPECT_EQ(p.Y + p.H + kAnchorGap, t.Y);
  // Preferring above with no room anywhere but below.
  PopFixture g(true, 20, PlaceAbove);
  g.open = true;
  g.d.Frame();
  g.d.Frame();
  EXPECT_EQ(g.panel()->Frame.Y, g.trigger().Y + g.trigger().H + kAnchorGap);
}

}  // namespace
}  // namespace zelk::ui
