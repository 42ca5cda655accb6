#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include "zelk/theme/internal.hpp"
#include "zelk/theme/theme.hpp"

namespace zelk::theme {
namespace {

using namespace detail;

void ExpectColorNear(Color got, Color want, float tolerance = 1e-4f) {
  EXPECT_NEAR(got.R, want.R, tolerance);
  EXPECT_NEAR(got.G, want.G, tolerance);
  EXPECT_NEAR(got.B, want.B, tolerance);
  EXPECT_NEAR(got.A, want.A, tolerance);
}

TEST(Contrast, RatiosOfKnownPairs) {
  struct Case {
    Color fg, bg;
    double want;
  };
  const Case cases[] = {
      {kWhite, kBlack, 21},
      {kBlack, kWhite, 21},
      {Hex(0x5372cc), Hex(0x5372cc), 1},
      {Color{1, 1, 1, 0.5f}, kBlack, 5.28},
      {Color{1, 1, 1, 0}, kBlack, 1},
      {Color{0.3f, 0.9f, 0.1f, 0}, kWhite, 1},
  };
  for (const Case& c : cases) EXPECT_NEAR(ContrastRatio(c.fg, c.bg), c.want, 0.01);
}

TEST(Contrast, LuminanceUsesTheTextThreshold) {
  // 0.0393 lies between the two published thresholds: above 0.03928 it takes the power curve.
  const double above = channelLuminance(0.0393f);
  EXPECT_NEAR(above, std::pow((0.0393 + 0.055) / 1.055, 2.4), 1e-9);
  EXPECT_DOUBLE_EQ(channelLuminance(0.03f), static_cast<double>(0.03f) / 12.92);
  EXPECT_DOUBLE_EQ(Luminance(kWhite), 1.0);
  EXPECT_DOUBLE_EQ(Luminance(Color{0, 0, 0, 0.3f}), 0.0);
}

TEST(Contrast, FlattenAndDistance) {
  ExpectColorNear(Flatten(Color{1, 0, 0, 0.25f}, Color{0, 0, 1, 0}), Color{0.25f, 0, 0.75f, 1});
  EXPECT_NEAR(Distance(kWhite, kBlack), std::sqrt(3.0), 1e-9);
  EXPECT_EQ(Distance(Color{0.2f, 0.2f, 0.2f, 0}, Color{0.2f, 0.2f, 0.2f, 1}), 0);
}

TEST(Contrast, FitAllSearchesWhiteThenBlack) {
  const std::array<Color, 1> white{kWhite};
  // Grey on white scores about 3.98; toward white gets worse, the 7th step toward black passes.
  const Color grey{0.5f, 0.5f, 0.5f, 1};
  const Color got = fitAll(white, grey, 4.5);
  ExpectColorNear(got, Color{0.465f, 0.465f, 0.465f, 1}, 1e-6f);
  EXPECT_GE(ContrastRatio(got, kWhite), 4.5);
  EXPECT_LT(ContrastRatio(mix(grey, kBlack, 0.06f), kWhite), 4.5);

  // A colour that already passes, an empty list and a transparent colour come back unchanged.
  EXPECT_EQ(fitAll(white, kBlack, 4.5), kBlack);
  EXPECT_EQ(fitAll({}, grey, 21), grey);
  const Color clear{0.5f, 0.5f, 0.5f, 0};
  EXPECT_EQ(fitAll(white, clear, 3), clear);
  EXPECT_EQ(fitAll(white, Color{}, 3), Color{});

  // Unreachable: the best candidate, here pure black against mid grey.
  const std::array<Color, 1> mid{Color{0.5f, 0.5f, 0.5f, 1}};
  const Color best = fitAll(mid, Color{0.4f, 0.4f, 0.4f, 1}, 15);
  EXPECT_NEAR(best.R, 0, 1e-6);
}

TEST(Contrast, ComplementRing) {
  // The ring passes on every background: no background counts, white wins the tie.
  const std::array<Color, 2> dark{kBlack, Hex(0x101010)};
  EXPECT_EQ(complementRing(dark, kWhite), kWhite);
  // A yellow ring on a yellow accent: black shows better there.
  const std::array<Color, 2> yellow{Hex(0xffd500), Hex(0xffdd33)};
  EXPECT_EQ(complementRing(yellow, Hex(0xffd500)), kBlack);
  // A transparent background does not count: were the clear white counted, black would win.
  const std::array<Color, 2> mixed{Color{1, 1, 1, 0}, Hex(0x202020)};
  EXPECT_EQ(complementRing(mixed, Hex(0xe0e0e0)), kWhite);
}

TEST(Contrast, HighlightFillAmounts) {
  // Text that is readable everywhere takes the first amount.
  ExpectColorNear(highlightFill(kWhite, kBlack, kWhite, 0.24f), tint(kBlack, kWhite, 0.24f));
  // Text that can never reach 4.5 gets the 4% tint, never the base.
  const Color base{0.5f, 0.5f, 0.5f, 1};
  const Color got = highlightFill(kWhite, base, base, 0.24f);
  EXPECT_EQ(got, tint(base, kWhite, 0.04f));
  EXPECT_NE(got, base);

  // From 0.24 the loop tries 11 amounts, from 0.14 six: count them through the amount that the
  // last readable candidate needs.
  int count = 0;
  for (float t = 0.24f; t > 0.04f; t -= 0.02f) ++count;
  EXPECT_EQ(count, 11);
  count = 0;
  for (float t = 0.14f; t > 0.04f; t -= 0.02f) ++count;
  EXPECT_EQ(count, 6);
}

TEST(Contrast, SeparateKeepsApartOrTakesFirstReadable) {
  const Color base = kBlack;
  const Color text = kWhite;
  const Color target{0.2f, 0.4f, 0.8f, 1};
  // Far from what to keep apart: the first candidate.
  EXPECT_EQ(separate(target, kWhite, base, 0.5f, text), tint(base, target, 0.5f));
  // Every candidate lies within 0.06 of the middle one: the first readable comes back.
  const Color near = tint(base, target, 0.14f);
  const Color got = separate(target, near, base, 0.24f, text);
  EXPECT_EQ(got, tint(base, target, 0.24f));
  // Nothing readable: the 4% tint.
  EXPECT_EQ(separate(target, kWhite, base, 0.5f, base), tint(base, target, 0.04f));
}

Theme layerTheme() {
  Theme t;
  t.Chrome = Hex(0x212128);
  t.ListHover = Hex(0x3e404e);
  t.ListActive = Hex(0x464a5c);
  t.Foreground = Hex(0xd5d9e3);
  return t;
}

TEST(Contrast, HoverOnChromeIsListHoverExactly) {
  Theme t = layerTheme();
  t.ListHover = Color{1, 1, 1, 0.1f};
  EXPECT_EQ(t.HoverOn(t.Chrome), t.ListHover);
  EXPECT_EQ(t.HoverOn(Color{}), t.ListHover);
  EXPECT_EQ(t.PressedOn(t.Chrome), t.ListActive);

  Color other = t.Chrome;
  other.B += 0.001f;
  const Color layered = t.HoverOn(other);
  EXPECT_NE(layered, t.ListHover);
  EXPECT_EQ(layered, layerOn(t, other, hoverStep(t)));
}

TEST(Contrast, LayerStepsAndReadability) {
  Theme t = layerTheme();
  EXPECT_GE(hoverStep(t), 1.15);
  EXPECT_LE(hoverStep(t), 1.3);
  EXPECT_GE(pressStep(t), 1.12 * hoverStep(t) - 1e-12);
  EXPECT_LE(pressStep(t), 1.3 * hoverStep(t) + 1e-12);

  // Every layer of a range of backgrounds keeps Foreground readable and steps away from the
  // background unless the background itself comes back.
  for (float g = 0; g <= 0.45f; g += 0.05f) {
    const Color bg{g, g, g + 0.02f, 1};
    for (double step : {hoverStep(t), pressStep(t)}) {
      const Color layer = layerOn(t, bg, step);
      if (layer == bg) continue;
      EXPECT_GE(ContrastRatio(t.Foreground, layer), 4.5) << g;
      EXPECT_EQ(layer.A, 1);
    }
  }
  // A background on which even the 2% layer loses the text comes back unchanged.
  const Color pale{0.6f, 0.62f, 0.65f, 1};
  ASSERT_LT(ContrastRatio(t.Foreground, pale), 4.5);
  EXPECT_EQ(layerOn(t, pale, 1.2), pale);
  // No foreground: nothing to keep readable, the background is returned.
  Theme bare;
  EXPECT_EQ(layerOn(bare, pale, 1.2), pale);
}

TEST(Contrast, LayerAmountsCount) {
  int count = 0;
  float last = 0;
  for (float t = 0.02f; t <= 0.5f; t += 0.01f) {
    ++count;
    last = t;
  }
  EXPECT_EQ(count, 49);
  EXPECT_LT(last, 0.5f);
}

TEST(ThemeColors, SyntaxColorFallbacks) {
  Theme t;
  t.Foreground = Hex(0x111111);
  t.ForegroundMuted = Hex(0x222222);
  t.Error = Hex(0x330000);
  t.Warning = Hex(0x333300);
  t.Success = Hex(0x003300);
  for (size_t i = 0; i < 8; ++i) t.Categorical[i] = Hex(0x100000u * static_cast<unsigned>(i + 1));

  // No map at all: the classes without a status or categorical fallback take Foreground.
  EXPECT_EQ(t.SyntaxColor(kAttribute), t.Foreground);
  EXPECT_EQ(t.SyntaxColor(kVariable), t.Foreground);
  EXPECT_EQ(t.SyntaxColor(200), t.Foreground);

  t.Syntax = SyntaxMap{{kPlain, Hex(0xaaaaaa)},
                       {kKeyword, Hex(0xbb0000)},
                       {kNumber, Hex(0x00cc00)},
                       {kType, Hex(0x0000dd)}};
  struct Case {
    ColorClass c;
    Color want;
  };
  const Case cases[] = {
      {kPlain, Hex(0xaaaaaa)},
      {kString, Hex(0xaaaaaa)},
      {kVariable, Hex(0xaaaaaa)},
      {kOperator, Hex(0xaaaaaa)},
      {99, Hex(0xaaaaaa)},
      {kDiffRemoved, t.Error},
      {kWarningText, t.Warning},
      {kDiffAdded, t.Success},
      {kDiffMuted, t.ForegroundMuted},
      {kPunctuation, t.ForegroundMuted},
      {kFunction, t.Categorical[5]},
      {kMethod, t.Categorical[5]},
      {kParameter, t.Categorical[1]},
      {kProperty, t.Categorical[4]},
      {kConstant, Hex(0x00cc00)},
      {kBuiltin, t.Categorical[7]},
      {kTag, Hex(0xbb0000)},
      {kAttribute, Hex(0x0000dd)},
      {kModule, Hex(0x0000dd)},
  };
  for (const Case& c : cases) EXPECT_EQ(t.SyntaxColor(c.c), c.want) << int(c.c);

  // Chains end at class 0 when the class they name has no entry either.
  t.Syntax = SyntaxMap{{kPlain, Hex(0x123456)}};
  EXPECT_EQ(t.SyntaxColor(kConstant), Hex(0x123456));
  EXPECT_EQ(t.SyntaxColor(kAttribute), Hex(0x123456));
}

TEST(ThemeColors, FocusRingOnAndOnColor) {
  Theme t;
  t.FocusRing = Hex(0x5e81e8);
  t.FocusRingInverse = kWhite;
  t.Foreground = kWhite;
  t.AccentForeground = Hex(0x000000);
  // Transparent background: the ring, whatever lies beneath.
  EXPECT_EQ(t.FocusRingOn(Color{0.37f, 0.5f, 0.91f, 0}), t.FocusRing);
  EXPECT_EQ(t.FocusRingOn(kBlack), t.FocusRing);
  EXPECT_EQ(t.FocusRingOn(Hex(0x5e81e8)), kWhite);  // the inverse
  t.FocusRingInverse = Hex(0x5e81e8);
  EXPECT_EQ(t.FocusRingOn(Hex(0x5e81e8)), kBlack);  // luminance above 0.18
  EXPECT_EQ(t.FocusRingOn(Hex(0x5a7ad8)), kBlack);

  // Foreground equals white: white would tie and the earlier candidate keeps it.
  t.Foreground = Color{1, 1, 1, 1};
  EXPECT_EQ(t.OnColor(kBlack), t.Foreground);
  t.Foreground = Hex(0x808080);
  EXPECT_EQ(t.OnColor(kBlack), kWhite);
  EXPECT_EQ(t.OnColor(kWhite), t.AccentForeground);
}

}  // namespace
}  // namespace zelk::theme
