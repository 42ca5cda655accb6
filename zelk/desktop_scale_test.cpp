/*
 * Checks the two pure functions behind the desktop's content scale against tables of inputs, one
 * with database texts and one with bare factors. No display is opened: the texts are handed over
 * directly, so the watch and its server round trip play no part here.
 */
#include "zelk/desktop_scale.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace zelk {
namespace {

TEST(DesktopScaleTest, ContentScaleOfResources) {
  struct Case {
    const char* name;
    // A std::string rather than a C string, so that a case can hold a NUL: its explicit length of
    // 26 is 13 bytes of the first entry, the NUL and 12 bytes of the second. If the second were
    // read, it would win and give 1 instead of 2.
    std::string resources;
    float want;
  };
  const std::string longLine(1 << 20, 'x');
  const Case cases[] = {
      {"no database", "", 1},
      {"no Xft.dpi", "Xft.antialias:\t1\nXcursor.size:\t48\n", 1},
      {"192 dpi", "Xft.dpi:\t192\n", 2},
      {"among others, no final line break", "Xft.antialias: 1\nXft.dpi: 144", 1.5f},
      {"the later entry wins", "Xft.dpi:\t96\nXft.dpi:\t192\n", 2},
      {"a wildcard entry matches", "*dpi:\t120\n", 1.25f},
      {"a comment sets nothing", "! Xft.dpi:\t192\n", 1},
      {"another program's dpi", "Emacs.dpi:\t192\n", 1},
      {"digits then letters", "Xft.dpi:\t192px\n", 2},
      {"fractional", "Xft.dpi:\t 108.5\n", 108.5f / 96},
      {"not a number", "Xft.dpi:\tlarge\n", 1},
      {"empty value", "Xft.dpi:\n", 1},
      {"zero", "Xft.dpi:\t0\n", 1},
      {"negative", "Xft.dpi:\t-192\n", 1},
      {"not a number by name", "Xft.dpi:\tnan\n", 1},
      {"infinite", "Xft.dpi:\tinf\n", 1},
      {"beyond a double", "Xft.dpi:\t1e999\n", 1},
      {"huge", "Xft.dpi:\t100000000\n", kMaxContentScale},
      {"tiny", "Xft.dpi:\t1\n", kMinContentScale},
      {"a NUL ends the database", std::string("Xft.dpi:\t192\n\0Xft.dpi:\t96\n", 26), 2},
      {"invalid UTF-8 around it", "\xff\xfe:\x80\nXft.dpi:\t192\n\xc3\n", 2},
      {"after a line of a megabyte", longLine + "\nXft.dpi:\t192\n", 2},
      {"a value of a megabyte of digits", "Xft.dpi:\t" + std::string(1 << 20, '9') + "\n", 1},
  };
  for (const Case& tc : cases) {
    // Compared within a few units in the last place, as the function divides in double and narrows
    // afterwards: 108.5 / 96 need not match a float division bit for bit.
    EXPECT_FLOAT_EQ(contentScaleOfResources(tc.resources), tc.want) << tc.name;
  }
}

TEST(DesktopScaleTest, SaneContentScale) {
  const float inf = std::numeric_limits<float>::infinity();
  // Infinity gives 1 and not the maximum, because finiteness is tested before the clamp; a finite
  // 100 does reach the clamp and gives 4.
  const struct {
    float in, want;
  } cases[] = {{1, 1},
               {2, 2},
               {1.25f, 1.25f},
               {0, 1},
               {-2, 1},
               {NAN, 1},
               {inf, 1},
               {-inf, 1},
               {0.1f, kMinContentScale},
               {100, kMaxContentScale}};
  for (const auto& tc : cases) EXPECT_FLOAT_EQ(saneContentScale(tc.in), tc.want) << tc.in;
}

}  // namespace
}  // namespace zelk
