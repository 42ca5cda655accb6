/*
 * Checks completion from both ends: which tokens normalize fills from a few seeds, and which it
 * must leave alone. Most cases build a small Theme by hand, normalize it and compare exact
 * colours, since copied tokens must match bit for bit; fitted colours are checked by contrast
 * ratio instead. Two helpers walk the list from colorTokens, one collecting unset names and one
 * comparing whole themes. The built-in themes serve for the repeat pass and for the overlay
 * search.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "zelk/theme/internal.hpp"
#include "zelk/theme/theme.hpp"

namespace zelk::theme {
namespace {

using namespace detail;

// Takes a non-const reference because colorTokens hands out pointers into the theme it is given.
std::set<std::string> unsetTokens(Theme& t) {
  std::set<std::string> out;
  for (auto& [name, color] : colorTokens(t)) {
    if (IsUnset(*color)) out.insert(name);
  }
  return out;
}

// The parameters are copies so that colorTokens can point into them. The legacy aliases are
// compared by hand because they are not in that list. A differing token is reported by name before
// the function returns.
bool sameTheme(Theme a, Theme b) {
  auto ta = colorTokens(a);
  auto tb = colorTokens(b);
  for (size_t i = 0; i < ta.size(); ++i) {
    if (*ta[i].second != *tb[i].second) {
      ADD_FAILURE() << ta[i].first;
      return false;
    }
  }
  return a.Name == b.Name && a.Dark == b.Dark && a.LightSibling == b.LightSibling &&
         a.DarkSibling == b.DarkSibling && a.Spacing == b.Spacing && a.Radius == b.Radius &&
         a.Stroke == b.Stroke && a.Typography == b.Typography && a.Elevation == b.Elevation &&
         a.Metrics == b.Metrics && a.Motion == b.Motion && a.Syntax == b.Syntax &&
         a.Background == b.Background && a.Panel == b.Panel && a.PanelAlt == b.PanelAlt &&
         a.Text == b.Text && a.TextDim == b.TextDim && a.AccentText == b.AccentText &&
         a.Hover == b.Hover && a.Active == b.Active;
}

// The theme is dark and has three seeds. Comparing the full set catches both a token that loses
// its derivation and one that gains a fallback by accident.
TEST(Completion, MinimalThemeLeavesOnlyWhatHasNoSeed) {
  Theme t;
  t.Name = "minimal";
  t.Dark = true;
  t.Surface = Hex(0x202020);
  t.Foreground = Hex(0xe0e0e0);
  t.Accent = Hex(0x4080ff);
  normalize(t);

  // Chrome is listed although the derivation used Surface in its place. BorderControl and
  // SwitchKnobOff lack a seed because ForegroundMuted is unset, and SearchMatch waits for Warning,
  // BracketMatch for Success.
  std::set<std::string> want{"Chrome",
                             "ChromeMuted",
                             "ForegroundMuted",
                             "ForegroundSubtle",
                             "ForegroundDisabled",
                             "AccentPressed",
                             "AccentForeground",
                             "Border",
                             "BorderStrong",
                             "BorderControl",
                             "ListHover",
                             "ListActive",
                             "Selection",
                             "SelectionInactive",
                             "ScrollTrack",
                             "ScrollThumb",
                             "ScrollThumbHover",
                             "Error",
                             "Warning",
                             "Success",
                             "ErrorForeground",
                             "WarningForeground",
                             "SuccessForeground",
                             "ErrorSurface",
                             "WarningSurface",
                             "SuccessSurface",
                             "SwitchKnobOff",
                             "SwitchKnobOn",
                             "SearchMatch",
                             "SearchMatchActive",
                             "BracketMatch"};
  EXPECT_EQ(unsetTokens(t), want);

  EXPECT_EQ(t.Info, t.Accent);
  EXPECT_TRUE(IsSet(t.InfoSurface));
  EXPECT_GE(ContrastRatio(t.InfoForeground, t.Surface), 4.5);
  EXPECT_GE(ContrastRatio(t.InfoForeground, t.InfoSurface), 4.5);
  // Neither ForegroundSubtle nor ForegroundMuted is set, so only the alpha is written over zero
  // channels.
  EXPECT_EQ(t.IndentGuide, (Color{0, 0, 0, 0.35f}));
  // ChromeMuted and Chrome are both unset, so the track ends at Surface.
  EXPECT_EQ(t.SwitchTrackOff, t.Surface);
  EXPECT_EQ(t.SwitchTrackOn, t.Accent);
  EXPECT_EQ(t.CurrentLine, (Color{t.Foreground.R, t.Foreground.G, t.Foreground.B, 0.07f}));
  EXPECT_EQ(t.Scrim, (Color{0, 0, 0, 0.45f}));
  EXPECT_EQ(t.LightSibling, "minimal");
  EXPECT_EQ(t.DarkSibling, "minimal");
  EXPECT_GE(ContrastRatio(t.FocusRing, t.Surface), 3);
  EXPECT_GE(ContrastRatio(t.Link, t.Surface), 4.5);
  EXPECT_GE(ContrastRatio(t.Caret, t.Surface), 3);
}

TEST(Completion, LegacyAliasesSeedTheTokens) {
  Theme t;
  t.Background = Hex(0xfafafa);
  t.Text = Hex(0x202020);
  // The alpha below 1 shows that ForegroundDisabled scales the alpha it is given, 0.8 to 0.48, and
  // does not simply set 0.6.
  t.TextDim = Hex(0x606060, 0.8f);
  normalize(t);
  EXPECT_EQ(t.Surface, t.Background);
  EXPECT_EQ(t.Foreground, t.Text);
  EXPECT_EQ(t.ForegroundMuted, t.TextDim);
  EXPECT_EQ(t.ForegroundSubtle, t.TextDim);
  EXPECT_EQ(t.ForegroundDisabled, Hex(0x606060, 0.8f * 0.6f));
  // Background has gone to Surface and been written back from it, so the round trip must not
  // change it.
  EXPECT_EQ(t.Background, Hex(0xfafafa));
  EXPECT_EQ(t.Scrim, (Color{0, 0, 0, 0.35f}));
  // Overlay of a light theme: the lighter of surface and chrome (here chrome is the surface).
  EXPECT_EQ(t.Overlay, t.Surface);
}

// Active feeds two tokens, AccentPressed and ListActive, while AccentHover is computed from Accent
// alone.
TEST(Completion, AccentStatesAndAliasesFromAccentAndActive) {
  Theme t;
  t.Surface = Hex(0x101010);
  t.Accent = Color{0.2f, 0.4f, 0.6f, 1};
  t.Active = Hex(0x303030);
  t.Hover = Hex(0x282828);
  normalize(t);
  // Each channel moves 8% of its way to 1: 0.2 + 0.8 * 0.08 = 0.264.
  EXPECT_NEAR(t.AccentHover.R, 0.264f, 1e-6);
  EXPECT_NEAR(t.AccentHover.G, 0.448f, 1e-6);
  EXPECT_NEAR(t.AccentHover.B, 0.632f, 1e-6);
  EXPECT_EQ(t.AccentHover.A, 1);
  EXPECT_EQ(t.AccentPressed, Hex(0x303030));
  EXPECT_EQ(t.ListActive, Hex(0x303030));
  EXPECT_EQ(t.ListHover, Hex(0x282828));
}

TEST(Completion, SetColoursAreNeverReplaced) {
  Theme t;
  t.Surface = Hex(0x202020);
  t.Foreground = Hex(0xe0e0e0);
  t.Accent = Hex(0x4080ff);
  // Nearly invisible, far below the ratio of 3 a derived ring aims for, yet set and therefore
  // kept.
  t.FocusRing = Color{0, 0, 0, 0.01f};
  // Alpha 0 alone does not make a colour unset; the non-zero channels count.
  t.Link = Color{0.5f, 0.5f, 0.5f, 0};
  normalize(t);
  EXPECT_EQ(t.FocusRing, (Color{0, 0, 0, 0.01f}));
  EXPECT_EQ(t.Link, (Color{0.5f, 0.5f, 0.5f, 0}));
}

// Adds to the built-in themes one seeded by tokens, one seeded by aliases and an entirely empty
// one.
TEST(Completion, TwiceEqualsOnce) {
  std::vector<Theme> themes = builtins();
  Theme partial;
  partial.Name = "partial";
  partial.Surface = Hex(0x202020);
  partial.Foreground = Hex(0xe0e0e0);
  partial.Accent = Hex(0x4080ff);
  themes.push_back(partial);
  Theme legacy;
  legacy.Background = Hex(0xfafafa);
  legacy.Text = Hex(0x202020);
  legacy.TextDim = Hex(0x606060);
  themes.push_back(legacy);
  themes.push_back(Theme{});
  for (Theme& t : themes) {
    normalize(t);
    // The copy is taken after the first pass, so the comparison is between one pass and two.
    Theme again = t;
    normalize(again);
    EXPECT_TRUE(sameTheme(t, again)) << t.Name;
  }
}

TEST(Completion, OverlayOfDarkThemeLiftsTowardForeground) {
  Theme t = zelkDark();
  // Called directly with both surfaces, so the result does not depend on an Overlay the theme may
  // already hold.
  const Color overlay = deriveOverlay(t, t.Surface, t.Chrome);
  const Color base = t.Chrome;  // the lighter of the two
  EXPECT_NE(overlay, base);
  EXPECT_EQ(overlay.A, 1);
  EXPECT_GT(Luminance(overlay), Luminance(base));
  // The search starts at 6%, so no overlay lies further from the base than that tint; the slack
  // covers the case where 6% itself is chosen.
  EXPECT_LE(Distance(overlay, base), Distance(tint(base, t.Foreground, 0.06f), base) + 1e-6);
  // Nothing qualifies when the muted text cannot be read: the base itself.
  t.ForegroundMuted = t.Chrome;
  EXPECT_EQ(deriveOverlay(t, t.Surface, t.Chrome), base);
  // A light theme takes the lighter colour unchanged.
  Theme light = zelkLight();
  EXPECT_EQ(deriveOverlay(light, light.Surface, light.Chrome), light.Surface);
}

// Accent is set on purpose: it would seed FocusRing if deriveTokens did not return early without a
// Surface. AccentHover still appears because normalize fills it before that call.
TEST(Completion, WithoutSurfaceOnlySiblingsAliasesAndRecords) {
  Theme t;
  t.Name = "bare";
  t.Accent = Hex(0x4080ff);
  t.Typography.Title = {30, 40, 700};
  normalize(t);
  EXPECT_EQ(t.LightSibling, "bare");
  EXPECT_TRUE(IsUnset(t.FocusRing));
  EXPECT_TRUE(IsUnset(t.Overlay));
  EXPECT_TRUE(IsSet(t.AccentHover));
  EXPECT_EQ(t.Spacing, DefaultSpacing());
  EXPECT_EQ(t.Radius, DefaultRadius());
  EXPECT_EQ(t.Stroke, (Stroke{1, 2, 3}));
  EXPECT_EQ(t.Metrics, DefaultComponentMetrics());
  // Dark was never set, so the light elevations are the ones chosen.
  EXPECT_EQ(t.Elevation, DefaultElevationLight());
  EXPECT_EQ(t.Motion.Normal, std::chrono::milliseconds(180));
  // A partly set Typography keeps its own style and takes the nine others.
  Typography want = DefaultTypography();
  want.Title = {30, 40, 700};
  EXPECT_EQ(t.Typography, want);
}

// One field in each record is enough to keep the defaults out, so the neighbouring fields stay 0.
TEST(Completion, PartlySetRecordsStayAsTheyAre) {
  Theme t;
  t.Metrics.ControlHeight = 40;
  t.Spacing.S = 9;
  normalize(t);
  EXPECT_EQ(t.Metrics.MenuItemHeight, 0);
  EXPECT_EQ(t.Spacing.M, 0);
}

}  // namespace
}  // namespace zelk::theme
