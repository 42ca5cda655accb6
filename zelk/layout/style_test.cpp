/*
 * Pins down the default style, the unset marker, the clamping order, the copying setters and the
 * shorthand rules for borders and corners. Each test builds its own values, so they share no state
 * and run in any order.
 */
#include "zelk/layout/style.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>

#include "zelk/layout/internal.hpp"

namespace zelk::layout {
namespace {

TEST(Style, BoxIsAStretchingColumnWithEverythingAutomatic) {
  const Style s = Box();
  EXPECT_EQ(s.Disp, Display::Flex);
  EXPECT_EQ(s.Dir, FlexDirection::Column);
  EXPECT_EQ(s.Justify, Justify::Start);
  EXPECT_EQ(s.Align, Align::Stretch);
  EXPECT_EQ(s.SelfAlign, Align::None);
  EXPECT_EQ(s.Wrap, Wrap::NoWrap);
  EXPECT_EQ(s.Pos, Position::Flow);
  EXPECT_EQ(s.Grow, 0);
  EXPECT_EQ(s.Shrink, 1);
  for (float v : {s.Basis, s.Width, s.Height, s.MinWidth, s.MinHeight, s.MaxWidth, s.MaxHeight,
                  s.Left, s.Top, s.Right, s.Bottom}) {
    // NaN compares unequal even to itself, so EXPECT_EQ with kUnset would fail here.
    EXPECT_TRUE(IsUnset(v));
  }
  // The outer parentheses keep the comma inside the braces from splitting the macro's arguments.
  EXPECT_EQ(s.AutoRows, (Track{TrackKind::Fraction, 1}));
  EXPECT_EQ(s.StackJustify, Justify::Center);
  EXPECT_EQ(s.StackAlign, Align::Center);
  EXPECT_EQ(s.Margin, Edges{});
  EXPECT_EQ(s.BgColor, render::Color{});
  EXPECT_TRUE(s.Cols.empty());
}

TEST(Style, UnsetIsOneQuietNaNAndAnyNaNCounts) {
  EXPECT_EQ(std::bit_cast<uint32_t>(kUnset), 0x7FC00000u);
  // Neither the payload nor the sign of a NaN matters, only that it is one.
  EXPECT_TRUE(IsUnset(std::numeric_limits<float>::signaling_NaN()));
  EXPECT_TRUE(IsUnset(-std::numeric_limits<float>::quiet_NaN()));
  EXPECT_FALSE(IsUnset(std::numeric_limits<float>::infinity()));
  EXPECT_FALSE(IsUnset(0));
}

TEST(Style, ClampDimRaisesThenLowersSoTheMaximumWins) {
  struct Case {
    float v, min, max, want;
  };
  // The first case has a minimum above its maximum: 75 is raised to 100, then lowered to 50.
  // Clamping in the other order would give 100. An unset bound leaves its side open.
  for (const Case& c : {Case{75, 100, 50, 50}, Case{10, 20, kUnset, 20}, Case{90, kUnset, 60, 60},
                        Case{30, 20, 60, 30}, Case{30, kUnset, kUnset, 30}}) {
    EXPECT_EQ(detail::clampDim(c.v, c.min, c.max), c.want) << c.v << " " << c.min << " " << c.max;
  }
}

TEST(Style, OperationsReturnAChangedCopy) {
  const Style base = Box();
  const Style changed = base.Display(Display::Grid)
                            .Direction(FlexDirection::Row)
                            .GapXY(3, 4)
                            .PaddingXY(5, 6)
                            .GridArea(2, 3, 4, 5)
                            .AbsRight(7)
                            .Border(render::Color{1, 0, 0, 1}, 2, 3);
  // The base must still hold its defaults after the chain, which shows that the setters worked on
  // copies.
  EXPECT_EQ(base.Disp, Display::Flex);
  EXPECT_EQ(base.Pos, Position::Flow);
  EXPECT_EQ(changed.Disp, Display::Grid);
  EXPECT_EQ(changed.Dir, FlexDirection::Row);
  EXPECT_EQ(changed.ColGap, 3);
  EXPECT_EQ(changed.RowGap, 4);
  EXPECT_EQ(changed.Padding, (Edges{6, 5, 6, 5}));
  EXPECT_EQ(changed.ColStart, 2);
  EXPECT_EQ(changed.ColSpan, 3);
  EXPECT_EQ(changed.RowStart, 4);
  EXPECT_EQ(changed.RowSpan, 5);
  EXPECT_EQ(changed.Pos, Position::Absolute);
  EXPECT_EQ(changed.Right, 7);
  // AbsRight makes the element absolute but fills in one offset only.
  EXPECT_TRUE(IsUnset(changed.Left));
  EXPECT_EQ(changed.BorderWidth, 2);
  EXPECT_EQ(changed.BorderWidths, (Edges{2, 2, 2, 2}));
  EXPECT_EQ(changed.Radii, (Corners{3, 3, 3, 3}));
}

TEST(Style, EffectiveBorderWidthsAndRadii) {
  Style s = Box();
  s.Radius = 6;
  EXPECT_EQ(s.EffectiveRadii(), (Corners{6, 6, 6, 6}));
  // A single non-zero corner overrides Radius entirely, so the other three become 0 and not 6.
  s.Radii = Corners{0, 4, 0, 0};
  EXPECT_EQ(s.EffectiveRadii(), (Corners{0, 4, 0, 0}));

  s.BorderWidth = 2;
  EXPECT_EQ(s.EffectiveBorderWidths(), (Edges{2, 2, 2, 2}));
  s.BorderWidths.Left = 1;
  EXPECT_EQ(s.EffectiveBorderWidths(), (Edges{0, 0, 0, 1}));
  s.BorderWidths = Edges{};
  // With the edges back at 0 the shorthand is consulted again, but -1 is not above 0, so no edge
  // gets a width.
  s.BorderWidth = -1;
  EXPECT_EQ(s.EffectiveBorderWidths(), Edges{});
  EXPECT_FALSE(s.EffectiveBorderWidths().AnyPositive());
  EXPECT_TRUE((Corners{0, 0, 0.5f, 0}).AnyPositive());
}

}  // namespace
}  // namespace zelk::layout
