/*
 * Checks the style pipeline from token lookup through merging and state rules to the values
 * written on layout styles and elements. Expected colours are read from the current theme instead
 * of being spelled out, so the tests hold for whichever theme is active. Two things outlive a
 * single test, the active theme and the reduced motion probe; the test or fixture that changes one
 * also puts it back.
 */
#include "zelk/ui/core/spec.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "zelk/layout/element.hpp"
#include "zelk/theme/theme.hpp"
#include "zelk/ui/core/token.hpp"

namespace zelk::ui {
namespace {

TEST(Token, ResolveFollowsTheFixedNumbering) {
  const theme::Theme* t = theme::Current();
  struct Case {
    Token token;
    render::Color want;
  };
  const std::vector<Case> cases = {
      {TokenSurface, t->Surface},
      {TokenForegroundDisabled, t->ForegroundDisabled},
      {TokenInfo, t->Info},
      {TokenBorderControl, t->BorderControl},
      {TokenLink, t->Link},
      {TokenOverlay, t->Overlay},
      {TokenSelected, t->Selected},
      {TokenTransparent, {}},
      {41, {}},
      {-1, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Resolve(c.token, t), c.want) << c.token;
  }
  // Raw numbers pin the numbering itself: if the constants and Resolve were renumbered together,
  // the named cases above would still pass and these would fail.
  EXPECT_EQ(Resolve(25, t), t->BorderControl);
  EXPECT_EQ(Resolve(39, t), t->Overlay);
  EXPECT_EQ(Resolve(40, t), t->Selected);
}

// The active theme is global and other tests read it through theme::Current(), so its name is
// saved first and set again at the end. The check needs two themes whose surface colours differ.
TEST(Token, WithoutAThemeFollowsTheCurrentOne) {
  const std::string before = theme::ActiveName();
  ASSERT_TRUE(theme::Use("zelk-dark"));
  const render::Color dark = Resolve(TokenSurface);
  ASSERT_TRUE(theme::Use("zelk-light"));
  const render::Color light = Resolve(TokenSurface);
  EXPECT_NE(dark, light);
  EXPECT_EQ(light, theme::Get("zelk-light")->Surface);
  theme::Use(before);
}

TEST(Spec, MergeLaysSetPartsOver) {
  const Spec m = merge(Spec{}.Border(TokenBorder, 1), Spec{}.BorderTop(TokenAccent, 2));
  EXPECT_EQ(m.borderW, (layout::Edges{2, 1, 1, 1}));
  EXPECT_EQ(m.borderSet, 15);
  // A border has a single colour, so the top side's accent now covers all four sides.
  EXPECT_EQ(m.border.token, TokenAccent);

  // The explicit 0 must win over 4, which shows that corners merge by their mask bits and not by
  // being non-zero.
  const Spec corners =
      merge(Spec{}.Radius(4), Spec{}.RadiusTopLeft(0).RadiusBottomRight(8).Padding(3));
  EXPECT_EQ(corners.radii, (layout::Corners{0, 4, 8, 4}));
  EXPECT_EQ(corners.radiusSet, 15);
  EXPECT_TRUE(corners.hasPad);

  // Unset parts of over leave base alone; builders never change the `Spec` they start from.
  const Spec base = Background(TokenChrome).TextColor(TokenForeground).Gap(4);
  const Spec kept = merge(base, Spec{}.FontWeight(600));
  EXPECT_EQ(kept.bg, base.bg);
  EXPECT_EQ(kept.fg, base.fg);
  EXPECT_TRUE(kept.hasGap);
  EXPECT_FALSE(base.hasFontWeight);

  // The wrap flag is not merged.
  Spec wrapping;
  wrapping.wrap = wrapping.hasWrap = true;
  EXPECT_FALSE(merge(Spec{}, wrapping).hasWrap);
}

TEST(Spec, RuleListsAreNeverSharedOnAppend) {
  const Spec a = Spec{}.When(CondHovered, Background(TokenAccent));
  const Spec b = a.When(CondPressed, Background(TokenError));
  EXPECT_EQ(a.rules().size(), 1u);
  EXPECT_EQ(b.rules().size(), 2u);
  // A merge over a spec without rules keeps base's list, with rules builds a new one.
  const Spec plain = merge(a, Spec{}.Gap(1));
  // Compares the shared pointers, so an equal but separate copy of the list would fail.
  EXPECT_EQ(plain.when, a.when);
  const Spec both = merge(a, b);
  // One rule from a plus two from b: the repeated hovered rule is kept, since merge does not
  // remove duplicates.
  EXPECT_EQ(both.rules().size(), 3u);
  EXPECT_EQ(a.rules().size(), 1u);
}

// The shared spec holds two hovered rules, to show that the last one wins, and a rule with
// condition 7, which lies outside the known range and must never show its error background.
class ResolveTest : public ::testing::Test {
 protected:
  // Runs after failed assertions too, so a probe installed by one test cannot switch off scaling
  // in the next.
  ~ResolveTest() override { SetReducedMotionProbe(nullptr); }
  const theme::Theme* t = theme::Current();
  const Spec spec = Background(TokenChrome)
                        .TextColor(TokenForeground)
                        .When(CondHovered, Background(TokenListHover))
                        .When(CondHovered, Background(TokenAccentHover))
                        .When(CondPressed, Background(TokenAccentPressed).Scale(0.96f, 0.96f))
                        .When(CondFocused, Spec{}.Border(TokenFocusRing, 1))
                        .When(CondDisabled, Spec{}.TextColor(TokenForegroundDisabled))
                        .When(7, Background(TokenError));
};

// In the last case the hovered and pressed patches are both skipped, so the background falls back
// to the base chrome and the scale to 1, while the disabled patch changes only the text colour.
TEST_F(ResolveTest, StatesApplyInOrderAndDisabledWins) {
  struct Case {
    const char* name;
    bool hovered, pressed, focused, disabled;
    render::Color bg, fg;
    float scale;
    bool border;
  };
  const std::vector<Case> cases = {
      {"rest", false, false, false, false, t->Chrome, t->Foreground, 1, false},
      {"last hovered rule", true, false, false, false, t->AccentHover, t->Foreground, 1, false},
      {"pressed over hovered", true, true, false, false, t->AccentPressed, t->Foreground, 0.96f,
       false},
      {"focused", false, false, true, false, t->Chrome, t->Foreground, 1, true},
      {"disabled, hovered and pressed", true, true, false, true, t->Chrome, t->ForegroundDisabled,
       1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const resolvedSpec r = resolve(spec, t, c.hovered, c.pressed, c.focused, c.disabled, false);
    EXPECT_EQ(r.bg, c.bg);
    EXPECT_EQ(r.fg, c.fg);
    // Exact comparison works because the scale is copied through, not calculated.
    EXPECT_EQ(r.scaleX, c.scale);
    EXPECT_EQ(r.scaleY, c.scale);
    EXPECT_EQ(r.hasBorder, c.border);
    if (c.border) EXPECT_EQ(r.borderW, (layout::Edges{1, 1, 1, 1}));
  }
}

TEST_F(ResolveTest, ScaleOnlyWithoutReducedMotion) {
  SetReducedMotionProbe([] { return true; });
  const resolvedSpec r = resolve(spec, t, false, true, false, false, false);
  // The pressed patch still applies as a whole; reduced motion holds back only its scale.
  EXPECT_EQ(r.bg, t->AccentPressed);
  EXPECT_EQ(r.scaleX, 1);
  EXPECT_EQ(r.scaleY, 1);
}

TEST_F(ResolveTest, ColourReferences) {
  EXPECT_EQ(resolve(colorRef{}, t), std::make_pair(false, render::Color{}));
  EXPECT_EQ(resolve(Background(TokenTransparent).bg, t), std::make_pair(true, render::Color{}));
  EXPECT_EQ(resolve(BackgroundColor({1, 0, 0, 1}).bg, t),
            std::make_pair(true, render::Color{1, 0, 0, 1}));
  // A literal cleared by a later token builder.
  EXPECT_EQ(resolve(Spec{}.TextColorLit({1, 0, 0, 1}).TextColor(TokenAccent).fg, t),
            std::make_pair(true, t->Accent));
}

TEST_F(ResolveTest, VisualSpecOnTheElement) {
  const render::Color keep{0.1f, 0.2f, 0.3f, 1};
  layout::Element e(layout::Box().Background(keep).CornerRadius(2));
  applyVisualSpec(e, t, false, false, false, false, false, Spec{}.Radius(4));
  EXPECT_EQ(e.Style.BgColor, keep);  // no background set: untouched
  EXPECT_EQ(e.Style.Radius, 4);
  EXPECT_EQ(e.Style.Radii, (layout::Corners{4, 4, 4, 4}));

  layout::Element f(layout::Box().CornerRadius(2));
  applyVisualSpec(f, t, false, false, false, false, false,
                  Background(TokenTransparent).Radius(4).RadiusTopRight(0).RadiusBottomLeft(0));
  // Corners 4, 0, 4, 0 are not uniform, so Radius keeps the 2 the box was built with.
  EXPECT_EQ(f.Style.Radius, 2);
  EXPECT_EQ(f.Style.Radii, (layout::Corners{4, 0, 4, 0}));
  EXPECT_EQ(f.Style.BgColor, render::Color{});

  // A border colour without widths gives widths 0; mixed widths leave BorderWidth 0.
  Spec colourOnly;
  // Takes only the colour reference, leaving borderSet at 0, a state the border builders do not
  // produce by themselves.
  colourOnly.border = Spec{}.Border(TokenBorder, 1).border;
  layout::Element g(layout::Box().Border({1, 1, 1, 1}, 3, 0));
  applyVisualSpec(g, t, false, false, false, false, false, colourOnly);
  EXPECT_EQ(g.Style.BorderColor, t->Border);
  EXPECT_EQ(g.Style.BorderWidths, layout::Edges{});
  EXPECT_EQ(g.Style.BorderWidth, 0);
  applyVisualSpec(g, t, false, false, false, false, false,
                  Spec{}.Border(TokenBorder, 2).BorderStyle(render::BorderStyle::Dashed));
  EXPECT_EQ(g.Style.BorderWidth, 2);
  EXPECT_EQ(g.Style.BorderStyle, render::BorderStyle::Dashed);
  // The same element is used again, so the earlier uniform width of 2 has to be replaced: the
  // widths become 0, 0, 1, 0 and the single value 0.
  applyVisualSpec(g, t, false, false, false, false, false, Spec{}.BorderBottom(TokenBorder, 1));
  EXPECT_EQ(g.Style.BorderWidths, (layout::Edges{0, 0, 1, 0}));
  EXPECT_EQ(g.Style.BorderWidth, 0);
}

TEST(Spec, LayoutSpecOnTheStyle) {
  Spec s = Spec{}.Gap(6).PaddingXY(8, 4).PaddingLeft(2);
  s.hasW = true;
  s.width = 120;
  s.hasMinH = true;
  s.minH = 30;
  s.hasAlign = true;
  s.align = layout::Align::Center;
  s.hasWrap = true;
  // Set but false: the style's own NoWrap must survive, which the check on st.Wrap confirms.
  s.wrap = false;
  const layout::Style st = applyLayoutSpec(layout::Box().FlexWrap(layout::Wrap::NoWrap), s);
  EXPECT_EQ(st.RowGap, 6);
  EXPECT_EQ(st.ColGap, 6);
  // PaddingXY(8, 4) gives 4, 8, 4, 8 in the order top, right, bottom, left; PaddingLeft(2) then
  // changes the last.
  EXPECT_EQ(st.Padding, (layout::Edges{4, 8, 4, 2}));
  EXPECT_EQ(st.Width, 120);
  EXPECT_EQ(st.MinHeight, 30);
  // No minimum width was set, so the box's unset marker must remain and not become 0.
  EXPECT_TRUE(layout::IsUnset(st.MinWidth));
  EXPECT_EQ(st.Align, layout::Align::Center);
  EXPECT_EQ(st.Wrap, layout::Wrap::NoWrap);
  s.wrap = true;
  EXPECT_EQ(applyLayoutSpec(layout::Box(), s).Wrap, layout::Wrap::Lines);
  // Decoration is not touched.
  EXPECT_EQ(applyLayoutSpec(layout::Box(), Background(TokenAccent).Radius(3)).Radius, 0);
}

TEST(Spec, ScaledFrameShrinksAboutTheCentre) {
  resolvedSpec r;
  r.scaleX = 0.5f;
  r.scaleY = 1;
  // Half of 100 is lost, so x moves by 25 and the centre stays at 50; the y axis has scale 1 and
  // does not move.
  EXPECT_EQ(scaledFrame(r, 0, 0, 100, 20), (FrameBox{25, 0, 50, 20}));
  r.scaleX = r.scaleY = 0;
  EXPECT_EQ(scaledFrame(r, 1, 2, 100, 20), (FrameBox{1, 2, 100, 20}));
}

}  // namespace
}  // namespace zelk::ui
