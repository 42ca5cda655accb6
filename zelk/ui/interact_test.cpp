/*
 * Checks the hover, press, focus ring and pointer capture helpers, partly by direct calls and
 * partly through a uitest::Driver that builds a small view and feeds it pointer and key input. The
 * view functions make new elements on each build, so lasting state sits in the widget store or in
 * the test's own objects, which are declared before the driver because its callback refers to
 * them.
 */
#include "zelk/ui/interact.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "zelk/theme/theme.hpp"
#include "zelk/ui/node.hpp"
#include "zelk/ui/styles.hpp"
#include "zelk/uitest/driver.hpp"

namespace zelk::ui {
namespace {

// A test control keeping hover and press flags in the widget store, acting through the
// press-and-release protocol, and counting the repaints its flags asked for.
struct ButtonState {
  bool hovered = false;
  bool pressed = false;
};

struct Probe {
  int clicks = 0;
  bool disabled = false;
  // The flags live in the store under the id, so they outlast the element made here, and the mouse
  // handler shares ownership of them. Suppression happens while building, so setting disabled
  // takes effect at the next build and not at once.
  ViewPtr view(Ctx& ctx, const std::string& id) {
    auto st = ctx.Widget<ButtonState>(id, [] { return std::make_shared<ButtonState>(); });
    suppressHoverPressIfDisabled(disabled, &st->hovered, &st->pressed);
    layout::ElementPtr e = layout::New(layout::Box().Size(100, 30));
    e->OnMouse = [this, st, c = &ctx, id](layout::Element& self, input::Mouse& m) {
      pressAndRelease(c, id, self, m, st->hovered, st->pressed, disabled, [this] { clicks++; });
    };
    return Raw(e);
  }
};

// A control that acts on a release alone (as a checkbox does), honouring the pointer capture.
struct ReleaseToggle {
  int toggles = 0;
  ViewPtr view(Ctx& ctx) {
    layout::ElementPtr e = layout::New(layout::Box().Size(100, 30));
    e->OnMouse = [this, c = &ctx](layout::Element& self, input::Mouse& m) {
      if (m.Released && self.Frame.Contains(m.X, m.Y) && c->ReleaseMine("toggle")) toggles++;
    };
    return Raw(e);
  }
};

TEST(Interact, StateForDisabledAndFocusRings) {
  EXPECT_EQ(interactStateFor(true, true, true, true).disabled, true);
  // All four flags are passed as true, so disabled must win over each of the others.
  const interactState d = interactStateFor(true, true, true, true);
  EXPECT_FALSE(d.hovered || d.pressed || d.focused || d.focusVisible);

  // No focus scope: rings always show for a focused control.
  SetFrameResources(nullptr, nullptr, nullptr);
  EXPECT_TRUE(interactStateFor(false, false, true, false).focusVisible);
  EXPECT_FALSE(interactStateFor(false, false, false, false).focusVisible);

  // The disabled look only, whatever the stored flags say.
  const theme::Theme* th = theme::Current();
  const resolvedSpec r =
      resolveState(DefaultStyles().ButtonPrimary, th, interactStateFor(true, true, true, true));
  EXPECT_EQ(r.bg, th->ChromeMuted);
  EXPECT_EQ(r.fg, th->ForegroundDisabled);

  bool hovered = true, pressed = true;
  suppressHoverPressIfDisabled(false, &hovered, &pressed);
  EXPECT_TRUE(hovered && pressed);
  // Only the flags whose pointers are passed are cleared, so pressed stays true.
  suppressHoverPressIfDisabled(true, &hovered);
  EXPECT_FALSE(hovered);
  EXPECT_TRUE(pressed);
}

TEST(Interact, RingAfterKeyboardFocusNotAfterAClick) {
  // A minimal focusable control; its Focused answer stays false, since the checks pass the focused
  // flag to interactStateFor directly.
  struct Item : Focusable {
    void Blur() override {}
    bool CapturesTab() override { return false; }
    void Focus() override {}
    layout::ElementPtr FocusEl() override { return el; }
    bool FocusOnClick() override { return true; }
    bool Focused() override { return false; }
    void HandleKeys(const std::vector<input::KeyEvent>&) override {}
    void HandleText(const std::vector<char32_t>&) override {}
    layout::ElementPtr el;
  };
  auto f = std::make_shared<Item>();
  uitest::Driver d([&](Ctx& ctx) {
    // Made anew in each build and stored before Add, so FocusEl returns the element of the current
    // frame.
    f->el = layout::New(layout::Box().Size(100, 30));
    ctx.Focus()->Add(f);
    return Column(Raw(f->el));
  });
  d.Frame();
  d.Key(input::Key::Tab);
  EXPECT_EQ(d.Focused(), f);
  EXPECT_TRUE(interactStateFor(false, false, true, false).focusVisible);
  d.Click(10, 10);
  EXPECT_EQ(d.Focused(), f);
  EXPECT_FALSE(interactStateFor(false, false, true, false).focusVisible);
}

TEST(Interact, HoverRepaintsOnlyOnEntryAndExit) {
  Probe p;
  uitest::Driver d([&](Ctx& ctx) { return Column(p.view(ctx, "b")); });
  // Starts outside the 100 by 30 box, so the count taken next includes no hover entry.
  d.Move(500, 500);
  const uint64_t paints = d.Loop().paints;
  for (int i = 0; i < 20; i++) d.Move(10 + static_cast<float>(i), 10);
  d.Move(500, 500);
  // Twenty moves from x 10 to 29 stay inside the box: one repaint on entering, one on leaving.
  EXPECT_EQ(d.Loop().paints - paints, 2u);

  bool flag = false;
  trackHover(nullptr, flag, true);
  EXPECT_TRUE(flag);
}

TEST(Interact, PressDragOffReleaseOutsideDoesNotClick) {
  Probe p;
  uitest::Driver d([&](Ctx& ctx) { return Column(p.view(ctx, "b")); });
  d.Click(10, 10);
  EXPECT_EQ(p.clicks, 1);
  d.Drag(10, 10, 400, 400);
  EXPECT_EQ(p.clicks, 1);
  auto st = d.State<ButtonState>("b");
  ASSERT_NE(st, nullptr);
  EXPECT_FALSE(st->pressed);
  EXPECT_FALSE(st->hovered);

  // A disabled control keeps no hover or press look.
  d.Move(10, 10);
  EXPECT_TRUE(st->hovered);
  p.disabled = true;
  // The build in this frame clears the stored flag, although the pointer has not moved.
  d.Frame();
  EXPECT_FALSE(st->hovered);
}

TEST(Interact, ReleaseAfterADragBegunElsewhereDoesNotAct) {
  Probe drag;
  ReleaseToggle toggle;
  uitest::Driver d([&](Ctx& ctx) { return Column(drag.view(ctx, "b"), toggle.view(ctx)); });
  // The boxes are 30 high and stacked, so y 10 lands in the first and y 45 in the second.
  d.Drag(10, 10, 10, 45);  // begun on the button, ends over the toggle
  EXPECT_EQ(toggle.toggles, 0);
  d.Click(10, 45);
  EXPECT_EQ(toggle.toggles, 1);
  EXPECT_TRUE(d.Ctx().PointerCapture().empty());
}

}  // namespace
}  // namespace zelk::ui
