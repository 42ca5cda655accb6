#include "zelk/icons/builtin.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "tests/support/png_file.hpp"

namespace zelk::icons {
namespace {

TEST(BuiltinIconsTest, DeclaredInTheOrderOfTheNamesList) {
  std::ifstream in(TAVLEN_SOURCE_DIR "/zelk/icons/names.txt");
  ASSERT_TRUE(in);
  std::vector<std::string> names;
  for (std::string line; std::getline(in, line);) names.push_back(line);
  ASSERT_EQ(names.size(), static_cast<size_t>(kBuiltinCount));

  const auto& all = BuiltinIcons();
  std::set<std::string> seen;
  for (int i = 0; i < kBuiltinCount; ++i) {
    EXPECT_EQ(all[i]->Name, names[i]) << i;
    EXPECT_TRUE(seen.insert(all[i]->Name).second) << all[i]->Name;
  }
  EXPECT_EQ(Activity.Name, "activity");
  EXPECT_EQ(SquareArrowOutUpRight.Name, "square-arrow-out-up-right");
  EXPECT_EQ(X.Name, "x");
}

TEST(BuiltinIconsTest, EveryMaskGunzipsTo1600BytesWithInk) {
  for (const Icon* icon : BuiltinIcons()) {
    ASSERT_FALSE(icon->Empty());
    auto m = icon->Alpha(0);
    ASSERT_TRUE(m) << icon->Name << ": " << m.error().Message();
    ASSERT_EQ(m->Pix.size(), 1600u) << icon->Name;
    int inked = 0, solid = 0;
    for (uint8_t a : m->Pix) {
      inked += a > 0;
      solid += a == 255;
    }
    // A line drawing: some solid stroke pixels, anti-aliased edges, and mostly empty space.
    EXPECT_GT(solid, 20) << icon->Name;
    EXPECT_GT(inked, solid) << icon->Name;
    EXPECT_LT(inked, 1200) << icon->Name;
  }
}

// Writes a contact sheet of every built-in icon for a person to look at: each cell shows the mask
// at 40 px and, to its right, scaled to 20 px and 16 px; ink is dark on a light ground.
TEST(BuiltinIconsTest, ContactSheet) {
  constexpr int cols = 10, cellW = 92, cellH = 48;
  int rows = (kBuiltinCount + cols - 1) / cols;
  int w = cols * cellW, h = rows * cellH;
  std::vector<uint8_t> sheet(static_cast<size_t>(w) * h, 255);
  auto blit = [&](const AlphaMask& m, int ox, int oy) {
    for (int y = 0; y < m.H; ++y) {
      for (int x = 0; x < m.W; ++x) {
        sheet[static_cast<size_t>(oy + y) * w + ox + x] = 255 - m.Pix[y * m.W + x];
      }
    }
  };
  for (int i = 0; i < kBuiltinCount; ++i) {
    const Icon* icon = BuiltinIcons()[i];
    int ox = (i % cols) * cellW, oy = (i / cols) * cellH;
    auto big = icon->Alpha(40), mid = icon->Alpha(20), small = icon->Alpha(16);
    ASSERT_TRUE(big && mid && small) << icon->Name;
    blit(*big, ox + 4, oy + 4);
    blit(*mid, ox + 48, oy + 4);
    blit(*small, ox + 72, oy + 4);
  }
  std::string path = TAVLEN_BINARY_DIR "/icons-contact-sheet.png";
  ASSERT_TRUE(tavlen::testsupport::WritePNGFile(
      path, w, h, 1, [&](int y) { return sheet.data() + static_cast<size_t>(y) * w; }))
      << path;
}

}  // namespace
}  // namespace zelk::icons
