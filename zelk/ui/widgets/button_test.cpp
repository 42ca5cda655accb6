/*
 * Puts push buttons and icon buttons into a uitest Driver, sends them pointer and key input, and
 * checks the result against the current theme. Each fixture hands the Driver a builder closure and
 * runs one frame, because an element has no rectangle to aim at before it is laid out. Input then
 * goes in at points taken from that rectangle, and the tests read back the widget state by id, the
 * drawn texts, the painted shapes and the click counters. Expected sizes are sums of theme
 * spacings and a text width of 20 for two-character labels.
 */
#include "zelk/ui/widgets/button.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "zelk/icons/builtin.hpp"
#include "zelk/render/atlas.hpp"
#include "zelk/render/spritesheet.hpp"
#include "zelk/theme/theme.hpp"
#include "zelk/ui/core/spec.hpp"
#include "zelk/ui/widgets/text.hpp"
#include "zelk/uitest/driver.hpp"

namespace zelk::ui {
namespace {

using uitest::Driver;

// Looks the theme up at each call, so one must be current; expected colours and sizes follow it
// instead of being written as literals.
const theme::Theme& th() { return *theme::Current(); }

// The element of the node laid out at the top left of the window.
struct Placed {
  // The closure keeps `make` and calls it at each build, so a test that captures its variables by
  // reference can count clicks through the nodes.
  explicit Placed(std::function<NodePtr()> make, float w = 800, float h = 600)
      : d([make = std::move(make)](Ctx&) -> ViewPtr { return Row(make()); }, w, h) {
    // The first frame creates the elements that frame() and the pointer positions depend on.
    d.Frame();
  }
  render::Rect frame() const { return d.Root()->Children[0]->Frame; }
  Driver d;
};

// A subtree laid out under an inherited control height.
struct WithControlHeight : View {
  // Stands between a parent and the child, so that a height can be inherited without setting it on
  // the button itself.
  WithControlHeight(float h, ViewPtr child) : h(h), child(std::move(child)) {}
  layout::ElementPtr Layout(Ctx& ctx) override {
    Env e;
    e.controlHeight = h;
    // The height comes with its own flag, so both are set together.
    e.hasControlHeight = true;
    // The child must be laid out between the push and the pop; restoring the saved environment
    // keeps the height from reaching later siblings.
    const Env saved = ctx.pushEnv(e);
    layout::ElementPtr el = child->Layout(ctx);
    ctx.popEnv(saved);
    return el;
  }
  float h;
  ViewPtr child;
};

// Covers the three orders of press, leave and release: a click depends on where the press began
// and where the release lands, not on the path between them.
TEST(Button, ClickNeedsPressAndReleaseInside) {
  int clicks = 0;
  Placed p([&] { return Button("b", "Save")->OnClick([&] { clicks++; }); });
  const render::Rect f = p.frame();
  const float cx = f.X + f.W / 2, cy = f.Y + f.H / 2;
  // Out and back in before the release: one click.
  p.d.Move(cx, cy);
  p.d.Press();
  // The button sits at the top left of an 800 by 600 window, so 500 right and 300 down of its
  // centre is well outside it.
  p.d.Move(cx + 500, cy + 300);
  p.d.Move(cx, cy);
  p.d.Release();
  EXPECT_EQ(clicks, 1);
  // Released outside: none, and the press flag is cleared.
  p.d.Move(cx, cy);
  p.d.Press();
  p.d.Move(cx + 500, cy + 300);
  p.d.Release();
  EXPECT_EQ(clicks, 1);
  // A flag left set here would keep the pressed look after the pointer has gone.
  EXPECT_FALSE(p.d.State<buttonState>("b")->pressed);
  // A press begun elsewhere that ends over the button does not click.
  p.d.Move(cx + 500, cy + 300);
  p.d.Press();
  p.d.Move(cx, cy);
  p.d.Release();
  EXPECT_EQ(clicks, 1);
}

// Disabling takes away hover, cursor, click and variant colours, but Tab still reaches the button
// and its state still takes focus.
TEST(Button, DisabledNeverClicksButStaysATabStop) {
  int clicks = 0;
  Placed p(
      [&] { return Button("b", "Save")->OnClick([&] { clicks++; })->Disabled(true)->Primary(); });
  const render::Rect f = p.frame();
  p.d.Move(f.X + 5, f.Y + 5);
  EXPECT_FALSE(p.d.State<buttonState>("b")->hovered);
  EXPECT_EQ(p.d.Cursor(), input::Cursor::Arrow);
  p.d.Click(f.X + 5, f.Y + 5);
  EXPECT_EQ(clicks, 0);
  const uitest::DrawnText* t = p.d.FindText("Save");
  ASSERT_NE(t, nullptr);
  // The node is also Primary, so this shows that the disabled text colour wins over the variant's.
  EXPECT_EQ(t->colour, th().ForegroundDisabled);
  for (const uitest::Shape& s : p.d.Shapes()) {
    EXPECT_NE(s.colour, th().AccentHover);  // no hover look
  }
  p.d.Key(input::Key::Tab);
  EXPECT_EQ(p.d.Focused(), p.d.State<buttonState>("b"));
  p.d.Key(input::Key::Enter);
  p.d.Key(input::Key::Space);
  p.d.Type(" ");
  EXPECT_EQ(clicks, 0);
}

// Enter and Space are sent as key events and the space once more as typed text, since the two
// reach a widget by different routes.
TEST(Button, KeysDoNothingOnAFocusedButton) {
  int clicks = 0;
  Placed p([&] { return Button("b", "Go")->OnClick([&] { clicks++; }); });
  p.d.Key(input::Key::Tab);
  ASSERT_EQ(p.d.Focused(), p.d.State<buttonState>("b"));
  p.d.Key(input::Key::Enter);
  p.d.Key(input::Key::Space);
  p.d.Type(" ");
  EXPECT_EQ(clicks, 0);
  // The focus ring shows after keyboard input.
  EXPECT_TRUE(p.d.HasShape(th().FocusRing));
}

// Returns the first shape painted in exactly this colour, or an empty rectangle if there is none,
// so a width above 0 tells that the fill was painted.
render::Rect fillOf(const Driver& d, render::Color c) {
  for (const uitest::Shape& s : d.Shapes()) {
    if (s.colour == c) return s.bounds;
  }
  return {};
}

// A pressed button shrinks about its centre to 0.96 of its size: a frame 100 wide would paint 96
// wide, 2 in from each side. With reduced motion the factor is 1. The label keeps its place and
// size in both cases, so the text does not shift under the pointer.
TEST(Button, PressedPrimaryPaintsScaledExceptTheLabel) {
  for (bool reduced : {false, true}) {
    SetReducedMotionProbe([reduced] { return reduced; });
    Placed p([] { return Button("b", "Send")->Primary()->Hint("^E"); });
    const render::Rect f = p.frame();
    p.d.Move(f.X + f.W / 2, f.Y + f.H / 2);
    // Copied by value before the press, because the label is drawn again by the time the two are
    // compared.
    const uitest::DrawnText label = *p.d.FindText("Send");
    p.d.Press();
    const render::Rect fill = fillOf(p.d, th().AccentPressed);
    const float s = reduced ? 1.0f : 0.96f;
    EXPECT_NEAR(fill.W, f.W * s, 0.01) << reduced;
    EXPECT_NEAR(fill.H, f.H * s, 0.01) << reduced;
    EXPECT_NEAR(fill.X + fill.W / 2, f.X + f.W / 2, 0.01);
    EXPECT_NEAR(fill.Y + fill.H / 2, f.Y + f.H / 2, 0.01);
    const uitest::DrawnText* pressed = p.d.FindText("Send");
    ASSERT_NE(pressed, nullptr);
    EXPECT_EQ(pressed->x, label.x);
    EXPECT_EQ(pressed->top, label.top);
    EXPECT_EQ(pressed->size, label.size);
    // The hint chip moves with the scaled frame.
    const uitest::DrawnText* hint = p.d.FindText("^E");
    ASSERT_NE(hint, nullptr);
    const float padX = th().Spacing.M;
    // The two-character hint counts as 20 wide and the chip adds MNudge in all, half on each side,
    // which is why the text starts MNudge / 2 inside the chip.
    const float chipW = 20 + th().Spacing.MNudge;
    EXPECT_NEAR(hint->x, fill.X + fill.W - padX - chipW + th().Spacing.MNudge / 2, 0.01);
    p.d.Release();
  }
  // Takes the probe away so that it does not stay in force for the tests that follow.
  SetReducedMotionProbe(nullptr);
}

TEST(Button, HintWidensTheButtonAndSitsAtThePadding) {
  Placed plain([] { return Button("a", "Run"); });
  Placed hinted([] { return Button("a", "Run")->Hint("^R"); });
  // The hint's text, the gap before the chip and the chip's own padding; the label and outer
  // padding are equal in both buttons and cancel out.
  const float extra = 20 + th().Spacing.S + th().Spacing.MNudge;
  EXPECT_FLOAT_EQ(hinted.frame().W, plain.frame().W + extra);
  const render::Rect f = hinted.frame();
  // The chip is the foreground colour at 0.16 alpha, and fillOf compares alpha too, so the
  // expected colour is built the same way.
  render::Color chip = th().Foreground;
  chip.A = 0.16f;
  const render::Rect c = fillOf(hinted.d, chip);
  EXPECT_FLOAT_EQ(c.X + c.W, f.X + f.W - th().Spacing.M);
  EXPECT_FLOAT_EQ(c.W, 20 + th().Spacing.MNudge);
}

// Each case gives a height and a side padding; the width must then be 20 for "Ab" plus twice the
// padding. A plain ghost has no padding, so it is exactly 20 wide and one text line high.
TEST(Button, MetricsByVariantAndEnvironment) {
  const theme::Theme& t = th();
  struct Case {
    std::string name;
    std::function<NodePtr()> make;
    float height;
    float padX;
  };
  const std::vector<Case> cases = {
      {"secondary", [] { return Button("a", "Ab"); }, t.Metrics.ControlHeight, t.Spacing.M},
      {"ghost", [] { return Button("a", "Ab")->Ghost(); }, t.Typography.Body.LineHeight, 0},
      {"ghost hover", [] { return Button("a", "Ab")->Ghost()->HoverFill(); },
       2 * t.Spacing.XXS + t.Typography.Body.LineHeight, t.Spacing.XS},
      {"title bar",
       [] { return ViewOf(std::make_shared<WithControlHeight>(26, Button("a", "Ab"))); }, 26,
       t.Spacing.S},
  };
  for (const Case& c : cases) {
    Placed p(c.make);
    EXPECT_FLOAT_EQ(p.frame().H, c.height) << c.name;
    EXPECT_FLOAT_EQ(p.frame().W, 20 + 2 * c.padX) << c.name;
    EXPECT_FLOAT_EQ(p.d.FindText("Ab")->x, p.frame().X + c.padX) << c.name;
  }
  // The icon takes the fixed gap and the small icon size on the left.
  Placed icon([] { return Button("a", "Ab")->IconStart(icons::Check); });
  // Label 20, padding on both sides, the gap of 8 and the icon; the label moves right by the gap
  // and icon alone.
  EXPECT_FLOAT_EQ(icon.frame().W, 20 + 2 * t.Spacing.M + 8 + t.Metrics.IconSizeSM);
  EXPECT_FLOAT_EQ(icon.d.FindText("Ab")->x,
                  icon.frame().X + t.Spacing.M + 8 + t.Metrics.IconSizeSM);
  // The node's sizing wins over the computed layout; the label stays at the left padding.
  Placed wide([] { return Button("a", "Ab")->Width(300); });
  EXPECT_FLOAT_EQ(wide.frame().W, 300);
  EXPECT_FLOAT_EQ(wide.d.FindText("Ab")->x, wide.frame().X + t.Spacing.M);
}

// The text brightens on hover for either ghost, while the background needs HoverFill as well.
TEST(Button, GhostHoverFillsOnlyWithHoverFill) {
  for (bool fill : {false, true}) {
    Placed p([fill] {
      NodePtr b = Button("a", "Ab")->Ghost();
      if (fill) b->HoverFill();
      return b;
    });
    EXPECT_EQ(p.d.FindText("Ab")->colour, th().ForegroundMuted);
    p.d.Move(p.frame().X + 2, p.frame().Y + 2);
    EXPECT_EQ(p.d.FindText("Ab")->colour, th().Foreground);
    EXPECT_EQ(fillOf(p.d, th().ListHover).W > 0, fill);
    EXPECT_EQ(p.d.Cursor(), input::Cursor::Hand);
  }
}

// Holds an icon button with a click handler, a tooltip and a two-row menu. The spacer in the 800
// wide row pushes it to the right edge, and it is child 1 because the spacer is child 0. The
// closures capture `this`, so a fixture must stay where it was built.
struct IconFixture {
  IconFixture(std::function<void(Node&)> setup, bool named = true)
      : d(
            [this, setup = std::move(setup), named](Ctx&) -> ViewPtr {
              NodePtr b = IconButton(named ? "more" : "", icons::Check)
                              ->OnClick([this] { clicks++; })
                              ->Tooltip("More");
              b->Menu({MenuItem{"First", [this] { chosen++; }}, MenuItem{"Second"}});
              // Runs after the defaults, so a test can override any of them, such as switching the
              // menu off.
              setup(*b);
              return Row(Spacer(), b)->Width(800)->PaddingTop(10);
            },
            800, 600) {
    d.Frame();
  }
  render::Rect frame() const { return d.Root()->Children[1]->Frame; }
  // The menu lives in a dropdown state stored under the button's id plus "-menu"; null means that
  // no such state exists yet.
  MenuPtr menu() const {
    auto dd = d.State<dropdownState>("more-menu");
    return dd ? dd->menu : nullptr;
  }
  int clicks = 0;
  int chosen = 0;
  // Declared last, so the counters its closures write to are initialised before it and destroyed
  // after it.
  Driver d;
};

// Uses the same menu object through several openings, which shows that opening again does not
// replace it.
TEST(IconButton, MenuTogglesRightAlignedBelow) {
  IconFixture f([](Node&) {});
  const render::Rect b = f.frame();
  f.d.Click(b.X + 4, b.Y + 4);
  EXPECT_EQ(f.clicks, 0);  // the menu replaces onClick
  MenuPtr m = f.menu();
  ASSERT_TRUE(m && m->Open);
  EXPECT_FLOAT_EQ(m->host->Frame.X + m->host->Frame.W, b.X + b.W);
  EXPECT_FLOAT_EQ(m->host->Frame.Y, b.Y + b.H);
  EXPECT_GE(m->host->Frame.W, 180);
  // While open the button keeps its hover fill, even with the pointer away.
  f.d.Move(10, 500);
  const render::Rect hot = fillOf(f.d, th().ListHover);
  EXPECT_FLOAT_EQ(hot.W, b.W);
  // A second click closes.
  f.d.Click(b.X + 4, b.Y + 4);
  EXPECT_FALSE(m->Open);
  EXPECT_EQ(f.clicks, 0);
  // Escape closes and is left for later stages.
  f.d.Click(b.X + 4, b.Y + 4);
  ASSERT_TRUE(m->Open);
  f.d.Key(input::Key::Escape);
  EXPECT_FALSE(m->Open);
  // A row choice runs and closes.
  f.d.Click(b.X + 4, b.Y + 4);
  // Ten right and five down of the card's corner falls in the first row, whose action counts in
  // `chosen`.
  f.d.Click(m->host->Frame.X + 10, m->host->Frame.Y + 5);
  EXPECT_EQ(f.chosen, 1);
  EXPECT_FALSE(m->Open);
}

TEST(IconButton, TooltipHeldBackWhileItsMenuIsOpen) {
  IconFixture f([](Node&) {});
  const render::Rect b = f.frame();
  f.d.Click(b.X + 4, b.Y + 4);
  ASSERT_TRUE(f.menu()->Open);
  f.d.Move(b.X + 5, b.Y + 5);
  // Lets a full second pass with the pointer at rest, then moves again, so both waiting and moving
  // get a chance to bring up the tooltip.
  f.d.Advance(std::chrono::milliseconds(1000));
  f.d.Move(b.X + 6, b.Y + 6);
  auto tip = f.d.State<tooltipState>("more#tip");
  // A missing state passes too, since the tooltip may not have been created at all.
  EXPECT_TRUE(!tip || !tip->visible);
}

// A button that is not revealed paints nothing and ignores hover and clicks, until its menu is
// open.
TEST(IconButton, RevealFalseHidesUnlessTheMenuIsOpen) {
  IconFixture f([](Node& n) { n.Reveal(false); });
  const render::Rect b = f.frame();
  EXPECT_TRUE(f.d.Shapes().empty());
  f.d.Move(b.X + 4, b.Y + 4);
  EXPECT_TRUE(f.d.Shapes().empty());
  f.d.Click(b.X + 4, b.Y + 4);
  EXPECT_FALSE(f.menu()->Open);
  EXPECT_FALSE(f.d.State<iconButtonState>("more")->hovered);
  // Opened from elsewhere (an owner's key), it shows while the menu is open.
  f.menu()->OpenAt(0, 100);
  // The menu was opened directly and not by input, so the test asks for the repaint itself.
  f.d.Ctx().MarkNeedsPaint();
  f.d.Frame();
  f.d.Move(b.X + 5, b.Y + 5);
  EXPECT_GT(fillOf(f.d, th().ListHover).W, 0);
}

TEST(IconButton, WithoutAMenuClicksAndDisabledDoesNot) {
  bool disabled = false;
  IconFixture f([&](Node& n) {
    // Without its menu the button falls back to onClick, which the menu otherwise replaces.
    n.hasMenu = false;
    n.Disabled(disabled);
  });
  const render::Rect b = f.frame();
  f.d.Click(b.X + 4, b.Y + 4);
  EXPECT_EQ(f.clicks, 1);
  EXPECT_EQ(f.d.Focused(), nullptr);  // never a Tab stop
  disabled = true;
  // The setup closure reads `disabled` again when the tree is rebuilt, so the change takes effect
  // from this frame.
  f.d.Frame();
  f.d.Click(b.X + 4, b.Y + 4);
  EXPECT_EQ(f.clicks, 1);
}

TEST(IconButton, SideAndIconBox) {
  render::FontAtlas atlas(1);
  render::SpriteSheet sheet(&atlas);
  Driver d([](Ctx&) -> ViewPtr { return Row(IconButton("i", icons::Check)->Size(28)); });
  d.Ctx().SetIcons(&sheet);
  d.Frame();
  const render::Rect f = d.Root()->Children[0]->Frame;
  EXPECT_EQ(f.W, 28);
  EXPECT_EQ(f.H, 28);
  render::DrawList want;
  // For a side of 28 the inset is 6.16 on each side, which leaves 28 - 12.32 = 15.68 for the
  // glyph.
  const float inset = 0.22f * 28;
  EXPECT_NEAR(28 - 2 * inset, 15.68f, 1e-4);
  sheet.Draw(want, icons::Check, f.X + inset, f.Y + inset, 28 - 2 * inset, 28 - 2 * inset,
             th().Foreground);
  // Equal vertex counts also prove that an idle icon button paints its glyph and nothing else.
  ASSERT_EQ(d.DrawList().Vertices.size(), want.Vertices.size());
  for (size_t i = 0; i < want.Vertices.size(); i++) {
    EXPECT_EQ(d.DrawList().Vertices[i].Pos, want.Vertices[i].Pos) << i;
  }
  // The environment's control height sets the side when nothing else does.
  Driver env([](Ctx&) -> ViewPtr {
    return Row(ViewOf(std::make_shared<WithControlHeight>(26, IconButton("i", icons::Check))));
  });
  env.Frame();
  EXPECT_EQ(env.Root()->Children[0]->Frame.W, 26);
}

}  // namespace
}  // namespace zelk::ui
