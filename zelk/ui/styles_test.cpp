/*
 * Pins the style records that widgets draw with: the default table, how its radii follow a theme's
 * scale, and how rules combine once states are resolved. The later tests cover where a context
 * gets its record: from the theme's slot when start-up filled it, else built anew on each call.
 * They change the active theme, which the other tests here read too, so the name in use is saved
 * first and put back at the end. The last test checks the danger button and the bracket and
 * group-reference helpers.
 */
#include "zelk/ui/core/styles.hpp"

#include <gtest/gtest.h>

#include <any>
#include <memory>
#include <string>
#include <vector>

#include "zelk/theme/theme.hpp"
#include "zelk/ui/core/ctx.hpp"
#include "zelk/ui/core/startup.hpp"

namespace zelk::ui {
namespace {

// Keeps rule order, so comparing two results checks the order of the rules as well as which ones
// exist.
std::vector<Condition> conditions(const Spec& s) {
  std::vector<Condition> out;
  for (const whenRule& r : s.rules()) out.push_back(r.cond);
  return out;
}

TEST(Styles, DefaultsAndTheTable) {
  const ComponentStyles d = DefaultStyles();
  const ComponentStyles none = StylesFor(nullptr);
  EXPECT_EQ(none.ButtonPrimary.radii, d.ButtonPrimary.radii);
  EXPECT_EQ(conditions(none.Switch), conditions(d.Switch));

  const Spec& p = d.ButtonPrimary;
  EXPECT_EQ(p.radii, (layout::Corners{4, 4, 4, 4}));
  EXPECT_EQ(p.radiusSet, 15);
  EXPECT_EQ(p.bg.token, TokenAccent);
  EXPECT_EQ(p.cursor, input::Cursor::Hand);
  // Index 1 is the pressed rule because the hovered one comes first; the next line confirms it
  // before the patch is trusted.
  const Spec& pressed = p.rules()[1].patch;
  EXPECT_EQ(p.rules()[1].cond, CondPressed);
  EXPECT_EQ(pressed.bg.token, TokenAccentPressed);
  EXPECT_TRUE(pressed.hasScale);
  EXPECT_FLOAT_EQ(pressed.scaleX, 0.96f);

  const std::vector<Condition> hpd = {CondHovered, CondPressed, CondDisabled};
  EXPECT_EQ(conditions(d.TextField), (std::vector<Condition>{CondFocused, CondDisabled}));
  EXPECT_EQ(conditions(d.Select),
            (std::vector<Condition>{CondHovered, CondFocusVisible, CondDisabled}));
  for (const Spec* s : {&d.ButtonPrimary, &d.ButtonSecondary, &d.ButtonSubtle, &d.ButtonGhost,
                        &d.ButtonGhostHover, &d.Checkbox, &d.Switch}) {
    EXPECT_EQ(conditions(*s), hpd);
  }
  EXPECT_FALSE(d.ButtonGhost.bg.on);
  EXPECT_EQ(d.ButtonGhost.radiusSet, 0);
  EXPECT_FALSE(d.Switch.fg.on);
  EXPECT_EQ(d.ButtonSecondary.borderW, (layout::Edges{1, 1, 1, 1}));
}

TEST(Styles, FollowTheThemesScales) {
  // A copy, so the edited radii stay out of the active theme.
  theme::Theme t = *theme::Current();
  t.Radius.Medium = 0;
  // Three different values show which step each component takes: Medium for buttons and fields,
  // Small for the checkbox, Large for the switch.
  t.Radius.Small = 3;
  t.Radius.Large = 7;
  const ComponentStyles s = StylesFor(&t);
  for (const Spec* square : {&s.ButtonPrimary, &s.ButtonSecondary, &s.TextField, &s.Select}) {
    EXPECT_EQ(square->radii, layout::Corners{});
  }
  EXPECT_EQ(s.Checkbox.radii.TopLeft, 3);
  EXPECT_EQ(s.Switch.radii.TopLeft, 7);
}

TEST(Styles, DisabledPrimaryButtonIgnoresHoverAndPress) {
  const theme::Theme* t = theme::Current();
  const resolvedSpec r = resolve(DefaultStyles().ButtonPrimary, t, true, true, false, true, false);
  EXPECT_EQ(r.bg, t->ChromeMuted);
  EXPECT_EQ(r.fg, t->ForegroundDisabled);
  // Pressed alone would scale to 0.96; with disabled on as well the scale stays 1.
  EXPECT_EQ(r.scaleX, 1);
  EXPECT_EQ(r.scaleY, 1);
}

TEST(Styles, ContextStylesUseTheRecordInTheSlot) {
  auto ctx = Ctx::New(nullptr, nullptr, nullptr);  // runs the start-up
  ctx->BeginFrame(nullptr, nullptr, 100, 100);
  std::shared_ptr<const ComponentStyles> stored = ThemeStyles(*theme::Current());
  ASSERT_NE(stored, nullptr);
  // Compares pointers: the context hands out the stored record itself, not an equal copy.
  EXPECT_EQ(ctx->styles(), stored);
  EXPECT_EQ(ThemeStyles(*theme::Get("zelk-light")) != nullptr, true);

  // A theme registered after start-up has an empty slot: a record is built on every call.
  const std::string before = theme::ActiveName();
  theme::Theme late = *theme::Get("zelk-dark");
  late.Name = "late-theme";
  // The copy brings along whatever zelk-dark's slot holds, so it is emptied here.
  late.Styles = std::any();
  late.Radius.Medium = 11;
  theme::Register(late);
  ASSERT_TRUE(theme::Use("late-theme"));
  ctx->BeginFrame(nullptr, nullptr, 100, 100);
  auto a = ctx->styles();
  auto b = ctx->styles();
  // Both pointers are still held, so two records cannot share an address and the inequality proves
  // two builds.
  EXPECT_NE(a, b);
  EXPECT_EQ(a->ButtonPrimary.radii.TopLeft, 11);

  // A slot holding anything else counts as empty.
  late.Styles = std::string("not styles");
  EXPECT_EQ(ThemeStyles(late), nullptr);
  theme::Use(before);
}

TEST(StartupValues, DangerButtonBracketsAndGroupRefs) {
  const Spec& d = dangerButtonSpec();
  EXPECT_EQ(d.bg.token, TokenError);
  // ASSERT, as the lines below index both rules.
  ASSERT_EQ(conditions(d), (std::vector<Condition>{CondHovered, CondPressed}));
  EXPECT_EQ(d.rules()[0].patch.bg.token, TokenError);
  EXPECT_EQ(d.rules()[1].patch.bg.token, TokenError);
  EXPECT_FLOAT_EQ(d.rules()[1].patch.scaleY, 0.96f);

  // The whole run of digits is one reference: $12 becomes ${12}, not ${1}2.
  EXPECT_EQ(bracedGroupRefs("use $1 and $12"), "use ${1} and ${12}");
  EXPECT_EQ(bracedGroupRefs("cost $ and ${2}"), "cost $ and ${2}");
  for (const auto& [open, close] : bracketPairs()) {
    // The openers map is the inverse of the pairs; at() throws if a closer is missing.
    EXPECT_EQ(bracketOpeners().at(close), open);
  }
  EXPECT_EQ(bracketPairs().at(U'{'), U'}');
  EXPECT_EQ(bracketPairs().size(), 3u);
}

}  // namespace
}  // namespace zelk::ui
