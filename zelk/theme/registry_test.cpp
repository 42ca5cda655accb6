/*
 * Exercises the public registry functions on the single process-wide registry, mostly by switching
 * themes and reading the result through Current(). The fixture resets the density, scrollbar
 * override and current theme after each test, but themes that a test registers stay, as the
 * interface has no call to remove them. Tests that alter a theme therefore register it under a new
 * name, which leaves the built-in entries intact for the others.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "zelk/theme/internal.hpp"
#include "zelk/theme/theme.hpp"

namespace zelk::theme {
namespace {

using namespace detail;

// The registry is one per process: every test leaves the current theme, density and scrollbar
// override as it found them.
class Registry : public ::testing::Test {
 protected:
  // Use alone would not be enough, because it applies the stored density and override to the theme
  // it makes current.
  void TearDown() override {
    UseDensity(0);
    UseScrollbarMode(std::nullopt);
    Use("zelk-dark");
  }
};

std::vector<float> spacingValues(const Spacing& s) {
  return {s.XXS, s.XS, s.SNudge, s.S, s.MNudge, s.M, s.L, s.XL, s.XXL, s.XXXL};
}

TEST_F(Registry, StartsWithZelkDarkCurrent) {
  ASSERT_NE(Current(), nullptr);
  EXPECT_EQ(Current()->Name, "zelk-dark");
  EXPECT_EQ(ActiveName(), "zelk-dark");
  EXPECT_EQ(Current()->Accent, Hex(0x5372cc));
}

TEST_F(Registry, DensityRescalesFromUnscaledSizes) {
  struct Case {
    Density density;
    float control, menu, treeRow;
    std::vector<float> spacing;
  };
  // Density 1 scales by 26 / 32 = 0.8125 and density 2 by 36 / 32 = 1.125, so the tree row base of
  // 28 gives 31.5 and rounds to 32. Density 3 scales rows by 1.375 (38.5 becomes 39) but spacing
  // by 1.25 (10 gives 12.5, then 13). The unknown density 7 must match 0.
  const Case cases[] = {
      {1, 26, 26, 23, {2, 3, 5, 7, 8, 10, 13, 16, 20, 26}},
      {2, 36, 36, 32, {2, 5, 7, 9, 11, 14, 18, 23, 27, 36}},
      {3, 44, 44, 39, {3, 5, 8, 10, 13, 15, 20, 25, 30, 40}},
      {0, 32, 32, 0, {2, 4, 6, 8, 10, 12, 16, 20, 24, 32}},
      {7, 32, 32, 0, {2, 4, 6, 8, 10, 12, 16, 20, 24, 32}},
  };
  // Fetched once and read after every change, including the switch of theme at the end, which
  // holds only while Use copies into the same instance.
  Theme* cur = Current();
  for (const Case& c : cases) {
    // Several calls in a row leave what one call leaves.
    for (int i = 0; i < 3; ++i) UseDensity(c.density);
    EXPECT_EQ(cur->Metrics.ControlHeight, c.control) << c.density;
    EXPECT_EQ(cur->Metrics.MenuItemHeight, c.menu) << c.density;
    EXPECT_EQ(cur->Metrics.TreeRowHeight, c.treeRow) << c.density;
    EXPECT_EQ(spacingValues(cur->Spacing), c.spacing) << c.density;
    // The title bar and the corner radii take no part in the scaling.
    EXPECT_EQ(cur->Metrics.TitleBarHeight, 36);
    EXPECT_EQ(cur->Radius, DefaultRadius());
  }
  // The density survives a switch of theme.
  UseDensity(2);
  ASSERT_TRUE(Use("zelk-light"));
  EXPECT_EQ(cur->Metrics.ControlHeight, 36);
  EXPECT_EQ(cur, Current());
}

TEST_F(Registry, DensitySnapsSmallValuesUpAndKeepsZero) {
  Theme t = *Get("zelk-dark");
  t.Name = "tiny";
  t.Spacing.XXS = 0;
  t.Spacing.XS = 0.4f;  // 0.4 × 0.8125 rounds to 0, which becomes 1
  // A given row height replaces the Body line height plus S as the base for scaling.
  t.Metrics.TreeRowHeight = 30;
  Register(t);
  ASSERT_TRUE(Use("tiny"));
  UseDensity(1);
  EXPECT_EQ(Current()->Spacing.XXS, 0);
  EXPECT_EQ(Current()->Spacing.XS, 1);
  EXPECT_EQ(Current()->Metrics.TreeRowHeight, 24);  // 30 × 0.8125 = 24.375
}

TEST_F(Registry, UnknownNameChangesNothing) {
  ASSERT_TRUE(Use("nord"));
  Theme* before = Current();
  // `before` is the address that Use writes into, so it cannot reveal changed contents; this copy
  // keeps the earlier colours for comparison.
  const Theme copy = *Current();
  EXPECT_FALSE(Use("no-such-theme"));
  EXPECT_EQ(Current(), before);
  EXPECT_EQ(Current()->Name, "nord");
  EXPECT_EQ(Current()->Surface, copy.Surface);
  EXPECT_EQ(ActiveName(), "nord");
  EXPECT_FALSE(Get("no-such-theme").has_value());
}

TEST_F(Registry, ReRegisteredCurrentThemeChangesAtNextUse) {
  Theme t = *Get("zelk-midnight");
  Theme mine = t;
  mine.Name = "mine";
  Register(mine);
  ASSERT_TRUE(Use("mine"));
  mine.Surface = Hex(0x010203);
  // An all-zero colour counts as unset, so registration sees Overlay as a token to fill instead of
  // one to keep.
  mine.Overlay = Color{};
  Register(mine);
  // The current theme is a copy made by the last Use, so replacing the registered entry does not
  // reach it.
  EXPECT_EQ(Current()->Surface, t.Surface);
  ASSERT_TRUE(Use("mine"));
  EXPECT_EQ(Current()->Surface, Hex(0x010203));
}

TEST_F(Registry, NamesInByteOrder) {
  Theme t;
  t.Name = "Zebra";  // capitals sort before lower case
  Register(t);
  Theme empty;
  Register(empty);  // stored under the empty name
  const std::vector<std::string> names = Names();
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
  EXPECT_EQ(names.front(), "");
  EXPECT_EQ(names[1], "Zebra");
  // Gives the position of a name, or the size of the list when it is missing, which makes the
  // comparison with std::ssize below a test of presence.
  auto at = [&](const char* n) { return std::find(names.begin(), names.end(), n) - names.begin(); };
  EXPECT_LT(at("catppuccin"), at("catppuccin-latte"));
  EXPECT_LT(at("catppuccin-latte"), at("dracula"));
  for (const Theme& t : builtins()) EXPECT_LT(at(t.Name.c_str()), std::ssize(names)) << t.Name;
}

TEST_F(Registry, GetReturnsIndependentCopies) {
  std::optional<Theme> a = Get("zelk-dark");
  ASSERT_TRUE(a.has_value());
  (*a->Syntax)[kPlain] = Hex(0x000001);
  // The optional holds the map by value, so writing to the clone must change neither `a` nor the
  // registered theme.
  Theme clone = a->Clone();
  (*clone.Syntax)[kKeyword] = Hex(0x000002);
  EXPECT_EQ(a->Syntax->at(kKeyword), Hex(0xc586c0));
  EXPECT_EQ(Get("zelk-dark")->Syntax->at(kPlain), Hex(0xd5d9e3));
}

TEST_F(Registry, StylesTravelWithTheTheme) {
  Theme t = *Get("zelk-light");
  t.Name = "styled";
  t.Styles = std::string("component styles");
  Register(t);
  ASSERT_TRUE(Use("styled"));
  ASSERT_TRUE(Current()->Styles.has_value());
  EXPECT_EQ(std::any_cast<std::string>(Current()->Styles), "component styles");
  // A switch by name replaces the whole theme, Styles included; only a switch made through
  // "system" carries the current Styles over.
  ASSERT_TRUE(Use("zelk-light"));
  EXPECT_FALSE(Current()->Styles.has_value());
}

TEST_F(Registry, ScrollbarOverrideSurvivesSwitchesUntilDropped) {
  Theme t = *Get("zelk-dark");
  t.Name = "overlay-bars";
  t.Metrics.ScrollbarMode = kScrollbarsOverlay;
  Register(t);
  ASSERT_TRUE(Use("overlay-bars"));
  EXPECT_EQ(Current()->Metrics.ScrollbarMode, kScrollbarsOverlay);  // the theme's own, until set
  ASSERT_TRUE(Use("zelk-dark"));
  EXPECT_EQ(Current()->Metrics.ScrollbarMode, kScrollbarsAlways);

  UseScrollbarMode(kScrollbarsOverlay);
  EXPECT_EQ(Current()->Metrics.ScrollbarMode, kScrollbarsOverlay);
  UseDensity(3);  // a rescale does not undo it
  EXPECT_EQ(Current()->Metrics.ScrollbarMode, kScrollbarsOverlay);
  // The list also holds themes registered by tests that ran earlier in the same process.
  for (const std::string& name : Names()) {
    ASSERT_TRUE(Use(name));
    EXPECT_EQ(Current()->Metrics.ScrollbarMode, kScrollbarsOverlay) << name;
  }

  // Dropped, every theme has its own again, the current one at once.
  ASSERT_TRUE(Use("zelk-dark"));
  UseScrollbarMode(std::nullopt);
  EXPECT_EQ(Current()->Metrics.ScrollbarMode, kScrollbarsAlways);
  // Density 3 was set above and has outlived every switch since, hence the control height of 44.
  EXPECT_EQ(Current()->Metrics.ControlHeight, 44) << "the density stays";
  // Another switch shows that the override itself is gone, not just its effect on the theme that
  // was current.
  ASSERT_TRUE(Use("overlay-bars"));
  EXPECT_EQ(Current()->Metrics.ScrollbarMode, kScrollbarsOverlay);
}

}  // namespace
}  // namespace zelk::theme
