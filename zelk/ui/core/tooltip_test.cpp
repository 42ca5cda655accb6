/*
 * Checks tooltip timing and placement, text wrapping and hover card sizes against exact numbers,
 * using a driver whose clock the tests advance and a fake engine with fixed character widths. The
 * hover tests move the pointer, advance the clock and then run a frame, since the frame is where
 * the caption appears. The wrapping and card tests call the functions directly and need no
 * pointer.
 */
#include "zelk/ui/core/tooltip.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "zelk/icons/builtin.hpp"
#include "zelk/theme/theme.hpp"
#include "zelk/ui/core/overlay.hpp"
#include "zelk/ui/widgets/button.hpp"
#include "zelk/ui/widgets/text.hpp"
#include "zelk/uitest/driver.hpp"

namespace zelk::ui {
namespace {

using std::chrono::milliseconds;
using uitest::Driver;

// Looked up on each call, so expected sizes come from the theme that is current at that moment.
const theme::Theme& th() { return *theme::Current(); }

// One button with a tooltip, set 200 points in from the left so that a short caption centred on it
// does not reach the viewport's edge. The view function copies the caption because it runs after
// the constructor's argument is gone.
struct TipFixture {
  explicit TipFixture(std::string tip = "Saves the file", float vw = 800)
      : d(
            [tip](Ctx&) -> ViewPtr {
              NodePtr b = Button("save", "Save")->Tooltip(tip);
              return Column(Row(b)->Padding(20)->PaddingLeft(200));
            },
            vw, 600) {
    // button() reads the element from the widget's state, so a frame has to run before it is
    // called.
    d.Frame();
  }
  render::Rect button() const { return d.State<buttonState>("save")->el->Frame; }
  Driver d;
};

TEST(OverlayTooltip, ShowsAfterTheDelayWithoutMovement) {
  TipFixture f;
  const render::Rect b = f.button();
  f.d.Move(b.X + 5, b.Y + 5);
  EXPECT_EQ(f.d.FindText("Saves the file"), nullptr);
  // A wake is asked for the end of the delay.
  ASSERT_TRUE(f.d.Wake());
  // The pointer has just entered, so the whole delay is left.
  EXPECT_EQ(*f.d.Wake(), milliseconds(400));
  f.d.Advance(milliseconds(250));
  f.d.Frame();
  ASSERT_TRUE(f.d.Wake());
  // 250 of the 400 ms have passed without a move; the wake shrinks to the rest instead of starting
  // over.
  EXPECT_EQ(*f.d.Wake(), milliseconds(150));
  f.d.Advance(milliseconds(150));
  f.d.Frame();
  const uitest::DrawnText* t = f.d.FindText("Saves the file");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->size, th().Typography.Caption.Size);
  // Centred below the button, 6 points down.
  const float w = 140 + 2 * th().Spacing.S;
  // The caption has 14 characters of 10 points, hence 140 plus the padding on both sides. The card
  // is centred on the button and the text starts one padding further in.
  EXPECT_FLOAT_EQ(t->x, b.X + (b.W - w) / 2 + th().Spacing.S);
  EXPECT_FLOAT_EQ(t->top, b.Y + b.H + kAnchorGap + th().Spacing.XS);
  // Shown: 50 ms wakes.
  ASSERT_TRUE(f.d.Wake());
  EXPECT_EQ(*f.d.Wake(), milliseconds(50));
  // Leaving hides it at once.
  f.d.Move(700, 500);
  EXPECT_EQ(f.d.FindText("Saves the file"), nullptr);
  // With neither hovered nor visible set, showNodeTooltip asks for no wake, so an idle window can
  // sleep.
  EXPECT_FALSE(f.d.Wake());
}

TEST(OverlayTooltip, WideTextClampedToTheLeftEdge) {
  // 100 characters take 1000 points, far more than the 300-point viewport, so centring would put
  // the card's left edge below zero.
  TipFixture f(std::string(100, 'w'), 300);
  const render::Rect b = f.button();
  f.d.Move(b.X + 5, b.Y + 5);
  f.d.Advance(milliseconds(400));
  f.d.Frame();
  const uitest::DrawnText* t = f.d.FindText(std::string(100, 'w'));
  ASSERT_NE(t, nullptr);
  // The card is held at x = 0, which leaves the text at just the padding.
  EXPECT_FLOAT_EQ(t->x, th().Spacing.S);
}

TEST(OverlayTooltip, WithoutAnEngineHalfTheSizePerByte) {
  Driver d([](Ctx&) -> ViewPtr { return nullptr; });
  d.Frame();
  Ctx& ctx = d.Ctx();
  // A context of its own without a text engine.
  auto bare = Ctx::New(nullptr, nullptr, nullptr);
  input::Mouse mouse;
  input::Keyboard kb;
  // The frame is begun by hand here, since no driver runs this context; it supplies the viewport
  // used for placement.
  bare->BeginFrame(&mouse, &kb, 800, 600);
  layout::ElementPtr e = buildTooltipOverlay(*bare, "abcd", 100, 100, 40, 20);
  const float fs = th().Typography.Caption.Size;
  // Four bytes at half the font size each, plus the padding on both sides.
  EXPECT_FLOAT_EQ(e->Frame.W, 4 * fs / 2 + 2 * th().Spacing.S);
  EXPECT_FLOAT_EQ(e->Frame.H, th().Typography.Caption.LineHeight + 2 * th().Spacing.XS);
  (void)ctx;
}

TEST(OverlayTooltip, IconButtonWithOpenMenuShowsNone) {
  Driver d([](Ctx&) -> ViewPtr {
    NodePtr b = IconButton("more", icons::Check)->Tooltip("More actions");
    b->Menu({MenuItem{"One"}});
    return Column(Row(b)->Padding(20));
  });
  d.Frame();
  const render::Rect b = d.State<iconButtonState>("more")->el->Frame;
  d.Move(b.X + 5, b.Y + 5);
  d.Advance(milliseconds(400));
  d.Frame();
  // The caption must be seen first, or its absence after the click would prove nothing.
  ASSERT_NE(d.FindText("More actions"), nullptr);
  d.Click(b.X + 5, b.Y + 5);  // opens the menu
  EXPECT_TRUE(d.State<dropdownState>("more-menu")->menu->Open);
  // Well past the 400 ms delay, so a missing caption below can't be put down to the wait.
  d.Advance(milliseconds(1000));
  d.Move(b.X + 6, b.Y + 6);
  EXPECT_EQ(d.FindText("More actions"), nullptr);
  auto tip = d.State<tooltipState>("more#tip");
  // Both outcomes are accepted: the state may have been dropped, or kept with visible cleared.
  EXPECT_TRUE(!tip || !tip->visible);
}

TEST(OverlayWrap, ByCharactersWithAnEllipsisOnTheFourthLine) {
  uitest::FakeText fake;  // 10 points a character
  EXPECT_TRUE(wrapToWidth(&fake, "", 14, 100).empty());
  EXPECT_EQ(wrapToWidth(nullptr, "abc def", 14, 10), std::vector<std::string>{"abc def"});
  // A width of zero turns wrapping off and returns the whole text, unlike the small positive width
  // below, which cuts it into single characters.
  EXPECT_EQ(wrapToWidth(&fake, "abc def", 14, 0), std::vector<std::string>{"abc def"});
  EXPECT_EQ(wrapToWidth(&fake, "abcdefgh", 14, 30), (std::vector<std::string>{"abc", "def", "gh"}));
  // Narrower than one character: one character a line all the same.
  EXPECT_EQ(wrapToWidth(&fake, "ab", 14, 5), (std::vector<std::string>{"a", "b"}));
  // Multi-byte characters are never split.
  EXPECT_EQ(wrapToWidth(&fake, "äöüß", 14, 20), (std::vector<std::string>{"äö", "üß"}));
  // More than four lines: the fourth keeps room for the ellipsis.
  EXPECT_EQ(wrapToWidth(&fake, std::string(20, 'x'), 14, 30),
            (std::vector<std::string>{"xxx", "xxx", "xxx", "xx…"}));
  // Exactly four lines need none.
  EXPECT_EQ(wrapToWidth(&fake, std::string(12, 'x'), 14, 30),
            (std::vector<std::string>{"xxx", "xxx", "xxx", "xxx"}));
}

TEST(OverlayHoverCard, SizeRowsAndFallbackSide) {
  // The view is empty because the cards are built directly; the driver is here for its context,
  // text engine and 800 by 600 viewport.
  Driver d([](Ctx&) -> ViewPtr { return nullptr; }, 800, 600);
  d.Frame();
  const float s = th().Spacing.S, xs = th().Spacing.XS;
  // A long body: 360 wide at most, four rows, the last ending in "…".
  layout::ElementPtr card =
      buildHoverCardOverlay(d.Ctx(), "", std::string(200, 'b'), 0, 5, 100, 100, 50, 20);
  EXPECT_FLOAT_EQ(card->Frame.W, 340 + 2 * s);  // 34 characters fit in 360 - 2 × S
  // An empty title takes no row, so the height is four body lines and the padding.
  EXPECT_FLOAT_EQ(card->Frame.H, 2 * xs + 4 * uitest::FakeText::kLineHeight);
  // A title adds a row.
  layout::ElementPtr titled =
      buildHoverCardOverlay(d.Ctx(), "func", "short", 0, 5, 100, 100, 50, 20);
  EXPECT_FLOAT_EQ(titled->Frame.H, 2 * xs + 2 * uitest::FakeText::kLineHeight);
  // The body's five characters (50) are wider than the title's four (40), so the body sets the
  // width.
  EXPECT_FLOAT_EQ(titled->Frame.W, 50 + 2 * s);
  // No room below the anchor: above it.
  layout::ElementPtr up = buildHoverCardOverlay(d.Ctx(), "t", "body", 0, 1, 100, 580, 50, 20);
  // The anchor spans 580 to 600, the very bottom of the viewport, so the card flips and its lower
  // edge stops one gap above 580.
  EXPECT_FLOAT_EQ(up->Frame.Y + up->Frame.H + kAnchorGap, 580);
}

}  // namespace
}  // namespace zelk::ui
