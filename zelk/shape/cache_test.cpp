#include "zelk/shape/cache.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "zelk/shape/font_system.hpp"
#include "zelk/shape/shaper.hpp"

namespace zelk::shape {
namespace {

class LineCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto fs = NewFontSystem(false, 1);
    ASSERT_TRUE(fs) << fs.error().Message();
    fonts = std::move(*fs);
    shaper = NewShaper(*fonts);
    cache = NewLineCache(*shaper);
  }

  std::unique_ptr<FontSystem> fonts;
  std::unique_ptr<Shaper> shaper;
  std::unique_ptr<LineCache> cache;
};

bool Same(const Line& a, const Line& b) { return a.Glyphs.SameAs(b.Glyphs); }

TEST_F(LineCacheTest, BudgetFallsBackToEightMebibytes) {
  EXPECT_EQ(cache->Budget(), 8388608);
  for (int64_t bytes : {0, -5}) {
    cache->SetBudget(1000);
    cache->SetBudget(bytes);
    EXPECT_EQ(cache->Budget(), 8388608) << bytes;
  }
}

TEST_F(LineCacheTest, LineSizeEstimate) {
  Line empty = cache->Get("");
  EXPECT_EQ(lineBytes(empty), 96);
  EXPECT_EQ(cache->Bytes(), 96);
  EXPECT_EQ(cache->Len(), 1u);
  Line abc = cache->Get("abc");
  ASSERT_EQ(abc.Glyphs.size(), 3u);
  EXPECT_EQ(lineBytes(abc), 300);
  EXPECT_EQ(cache->Bytes(), 396);
}

// Two generations: a swap moves the hot map to the cold one, re-use moves a line back, and lines
// left unused for a whole generation are dropped.
TEST_F(LineCacheTest, GenerationsSwapWhenTheBudgetIsPassed) {
  cache->SetBudget(1000);
  Line abc = cache->Get("abc");
  Line def = cache->Get("def");
  cache->Get("ghi");
  EXPECT_EQ(cache->Bytes(), 900);
  EXPECT_EQ(cache->Len(), 3u);

  cache->Get("jkl");  // 1,200 bytes: the hot map of four lines becomes the cold map
  EXPECT_EQ(cache->Bytes(), 0);
  EXPECT_EQ(cache->Len(), 4u);

  Line again = cache->Get("abc");  // found cold, moved hot
  EXPECT_TRUE(Same(again, abc));
  EXPECT_EQ(cache->Bytes(), 300);
  EXPECT_EQ(cache->Len(), 4u);
  EXPECT_TRUE(Same(cache->Get("abc"), abc));  // now a hot hit: nothing moves
  EXPECT_EQ(cache->Bytes(), 300);

  // Three new lines fill the hot map past the budget again: the cold generation ("def", "ghi",
  // "jkl", never used since) is dropped, "abc" survives in the new cold map.
  cache->Get("mno");
  cache->Get("pqr");
  cache->Get("stu");
  EXPECT_EQ(cache->Bytes(), 0);
  EXPECT_EQ(cache->Len(), 4u);
  EXPECT_TRUE(Same(cache->Get("abc"), abc));
  EXPECT_FALSE(Same(cache->Get("def"), def));
}

TEST_F(LineCacheTest, LinesOverFourThousandGlyphsAreNeverKept) {
  const std::string stored(4096, 'x');
  const std::string tooLong(4097, 'x');
  Line a = cache->GetMono(stored);
  ASSERT_EQ(a.Glyphs.size(), 4096u);
  EXPECT_EQ(cache->Len(), 1u);
  EXPECT_TRUE(Same(cache->GetMono(stored), a));

  Line b = cache->GetMono(tooLong);
  ASSERT_EQ(b.Glyphs.size(), 4097u);
  EXPECT_EQ(cache->Len(), 1u);
  EXPECT_FALSE(Same(cache->GetMono(tooLong), b));  // shaped again
  EXPECT_EQ(cache->Len(), 1u);
}

// Which calls share one entry: sizes within a thousandth, weights of one class, the default tab
// width; and which do not, even when the values mean the same to the shaper.
TEST_F(LineCacheTest, KeysShareByRoundedSizeAndWeightClass) {
  using Get = std::function<Line(LineCache&)>;
  struct Case {
    const char* name;
    Get first;
    Get second;
    bool shared;
  };
  const int64_t tabs = fonts->TabCols();
  const Case cases[] = {
      {"14 and 14.0004", [](LineCache& c) { return c.GetAt("Size", 14); },
       [](LineCache& c) { return c.GetAt("Size", 14.0004f); }, true},
      {"14 and 14.001", [](LineCache& c) { return c.GetAt("Size", 14); },
       [](LineCache& c) { return c.GetAt("Size", 14.001f); }, false},
      {"0 and the default 14", [](LineCache& c) { return c.GetAt("Size", 0); },
       [](LineCache& c) { return c.GetAt("Size", 14); }, false},
      {"400 and 450", [](LineCache& c) { return c.GetAtWeight("Wt", 400, 0); },
       [](LineCache& c) { return c.GetAtWeight("Wt", 450, 0); }, true},
      {"500 and 599", [](LineCache& c) { return c.GetAtWeight("Wt", 500, 0); },
       [](LineCache& c) { return c.GetAtWeight("Wt", 599, 0); }, true},
      {"600 and 900", [](LineCache& c) { return c.GetAtWeight("Wt", 600, 0); },
       [](LineCache& c) { return c.GetAtWeight("Wt", 900, 0); }, true},
      {"499 and 500", [](LineCache& c) { return c.GetAtWeight("Wt", 499, 0); },
       [](LineCache& c) { return c.GetAtWeight("Wt", 500, 0); }, false},
      {"599 and 600", [](LineCache& c) { return c.GetAtWeight("Wt", 599, 0); },
       [](LineCache& c) { return c.GetAtWeight("Wt", 600, 0); }, false},
      {"Get is weight 400 at size 0", [](LineCache& c) { return c.Get("Wt"); },
       [](LineCache& c) { return c.GetAtWeight("Wt", 400, 0); }, true},
      {"tabs 0 is GetMono", [](LineCache& c) { return c.GetMono("a\tb"); },
       [](LineCache& c) { return c.GetMonoTabs("a\tb", 0); }, true},
      {"the default tab width is GetMono", [](LineCache& c) { return c.GetMono("a\tb"); },
       [tabs](LineCache& c) { return c.GetMonoTabs("a\tb", tabs); }, true},
      {"another tab width", [](LineCache& c) { return c.GetMono("a\tb"); },
       [](LineCache& c) { return c.GetMonoTabs("a\tb", 8); }, false},
      {"UI and monospaced", [](LineCache& c) { return c.Get("Kind"); },
       [](LineCache& c) { return c.GetMono("Kind"); }, false},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    cache->Invalidate();
    Line a = tc.first(*cache);
    Line b = tc.second(*cache);
    EXPECT_EQ(Same(a, b), tc.shared);
    EXPECT_EQ(cache->Len(), tc.shared ? 1u : 2u);
  }
}

TEST_F(LineCacheTest, SharedLineKeepsTheSizeAndWeightItWasShapedWith) {
  cache->GetAt("Size", 14);
  EXPECT_EQ(cache->GetAt("Size", 14.0004f).LogicalSize, 14);
  cache->GetAtWeight("Wt", 650, 0);
  EXPECT_EQ(cache->GetAtWeight("Wt", 900, 0).Weight, 650);
}

// Keys of one kind of line could once be spelled by the text of another: the kind and its
// parameters were appended after the text, so a text ending in those bytes hit the other entry.
TEST_F(LineCacheTest, KindsNeverShareAKey) {
  using Get = std::function<Line(LineCache&)>;
  using namespace std::string_view_literals;
  struct Case {
    const char* name;
    Get first;
    Get second;
    bool secondMono;
  };
  const Case cases[] = {
      {"monospaced flag", [](LineCache& c) { return c.Get("ab\x01"sv); },
       [](LineCache& c) { return c.GetMono("ab"); }, true},
      {"strong weight", [](LineCache& c) { return c.Get("ab\x02"sv); },
       [](LineCache& c) { return c.GetAtWeight("ab", 600, 0); }, false},
      {"medium weight", [](LineCache& c) { return c.Get("ab\x04"sv); },
       [](LineCache& c) { return c.GetAtWeight("ab", 500, 0); }, false},
      {"size", [](LineCache& c) { return c.Get("ab\xB0\x36\x00\x00"sv); },
       [](LineCache& c) { return c.GetAt("ab", 14); }, false},
      {"tab columns", [](LineCache& c) { return c.Get("a\tb\x01\x03\x02\x00"sv); },
       [](LineCache& c) { return c.GetMonoTabs("a\tb", 2); }, true},
      {"tab columns past 16 bits", [](LineCache& c) { return c.GetMonoTabs("a\tb", 3); },
       [](LineCache& c) { return c.GetMonoTabs("a\tb", 3 + 65536); }, true},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    cache->Invalidate();
    Line a = tc.first(*cache);
    Line b = tc.second(*cache);
    EXPECT_FALSE(Same(a, b));
    EXPECT_EQ(b.Mono, tc.secondMono);
    EXPECT_EQ(cache->Len(), 2u);
  }
}

TEST_F(LineCacheTest, InvalidateShapesEverythingAgain) {
  Line a = cache->Get("abc");
  Line m = cache->GetMono("abc");
  EXPECT_EQ(cache->Len(), 2u);
  cache->Invalidate();
  EXPECT_EQ(cache->Len(), 0u);
  EXPECT_EQ(cache->Bytes(), 0);
  EXPECT_FALSE(Same(cache->Get("abc"), a));
  EXPECT_FALSE(Same(cache->GetMono("abc"), m));
  EXPECT_EQ(cache->Len(), 2u);
}

// A long token is cut again at every new width: its clusters are kept, by text, weight class
// and size, for the last few texts only, and go with the fonts.
TEST_F(LineCacheTest, ClustersKeptForTheLastFewTexts) {
  const auto a = cache->Clusters("token", 400, 13);
  ASSERT_EQ(a->size(), 5u);
  EXPECT_EQ(cache->Clusters("token", 450, 13), a) << "same weight class";
  EXPECT_NE(cache->Clusters("token", 600, 13), a);
  EXPECT_NE(cache->Clusters("token", 400, 14), a);
  EXPECT_EQ(cache->Clusters("token", 400, 13), a);
  EXPECT_EQ(cache->Len(), 0u) << "no line goes into the line cache";

  for (size_t i = 0; i < kClusterTexts; i++) cache->Clusters("other" + std::to_string(i), 400, 13);
  EXPECT_NE(cache->Clusters("token", 400, 13), a) << "only the last few texts are kept";

  // A text over the byte budget stays only while it is the newest.
  const std::string big(kClusterBytes / 16, 'x');
  const auto b = cache->Clusters(big, 400, 13);
  EXPECT_EQ(cache->Clusters(big, 400, 13), b);
  cache->Clusters("small", 400, 13);
  EXPECT_NE(cache->Clusters(big, 400, 13), b);

  const auto c = cache->Clusters("token", 400, 13);
  cache->Invalidate();
  EXPECT_NE(cache->Clusters("token", 400, 13), c);
}

TEST_F(LineCacheTest, SizesThatAreNotNumbersShareTheDefaultKey) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  EXPECT_EQ(hashLineAt("x", false, 400, nan), hashLineAt("x", false, 400, 0));
  EXPECT_EQ(hashLineAt("x", false, 400, inf), hashLineAt("x", false, 400, 3e9f));
  EXPECT_NE(hashLineAt("x", false, 400, -inf), hashLineAt("x", false, 400, inf));
  Line huge = cache->GetAt("x", 1e30f);
  EXPECT_EQ(huge.Glyphs.size(), 1u);
}

}  // namespace
}  // namespace zelk::shape
