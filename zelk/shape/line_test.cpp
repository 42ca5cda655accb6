#include "zelk/shape/line.hpp"

#include <gtest/gtest.h>

namespace zelk::shape {
namespace {

struct Spec {
  int64_t byte;
  int64_t len;
  float x;
  float advance;
};

// A line of hand-placed glyphs: ink as wide as the advance.
Line MakeLine(std::vector<Spec> specs) {
  std::vector<Glyph> glyphs;
  Line line;
  for (const Spec& s : specs) {
    Glyph g;
    g.ClusterByte = s.byte;
    g.ClusterLen = s.len;
    g.X = s.x;
    g.Advance = s.advance;
    g.W = s.advance;
    glyphs.push_back(g);
    line.Width = s.x + s.advance;
  }
  line.Glyphs = SharedList<Glyph>(std::move(glyphs));
  return line;
}

TEST(LineTest, EmptyLineAnswersTheStart) {
  Line line;
  for (int64_t b : {-1, 0, 3}) {
    EXPECT_EQ(line.XForByte(b), 0) << b;
    EXPECT_EQ(line.PrevCluster(b), 0) << b;
    EXPECT_EQ(line.NextCluster(b, 42), 42) << b;
  }
  EXPECT_EQ(line.ByteForX(10), 0);
  EXPECT_TRUE(line.SelectionRects(0, 5, 0, 10).empty());
}

TEST(LineTest, LigatureCoversItsSecondCharacter) {
  // "fix" where "fi" became one glyph carrying the first character's cluster.
  Line fix = MakeLine({{0, 1, 0, 10}, {2, 1, 10, 6}});
  EXPECT_EQ(fix.XForByte(1), 10);  // the glyph after the ligature
  EXPECT_EQ(fix.XForByte(2), 10);
  EXPECT_EQ(fix.XForByte(3), 16);
  EXPECT_TRUE(fix.SelectionRects(1, 2, 0, 10).empty());
  EXPECT_EQ(fix.NextCluster(0, -1), 1);
  EXPECT_EQ(fix.NextCluster(1, -1), 3);
  EXPECT_EQ(fix.PrevCluster(2), 0);

  // At the end of the line the second character maps to the line's width.
  Line xfi = MakeLine({{0, 1, 0, 6}, {1, 1, 6, 10}});
  EXPECT_EQ(xfi.XForByte(2), 16);
}

TEST(LineTest, OffsetsInsideACharacterLandInTheGlyphMiddle) {
  // "é" then "z": two bytes, then one.
  Line line = MakeLine({{0, 2, 0, 8}, {2, 1, 8, 6}});
  EXPECT_EQ(line.XForByte(1), 4);
  EXPECT_EQ(line.XForByte(2), 8);
  EXPECT_EQ(line.NextCluster(0, -1), 2);
  EXPECT_EQ(line.NextCluster(1, -1), 2);
  EXPECT_EQ(line.PrevCluster(3), 2);
  EXPECT_EQ(line.ByteForX(3.9f), 0);
  EXPECT_EQ(line.ByteForX(4), 2);  // exactly on the middle: the offset after
  EXPECT_EQ(line.ByteForX(100), 3);
}

TEST(LineTest, SelectionRectsFollowGlyphsUnmerged) {
  Line ab = MakeLine({{0, 1, 0, 7}, {1, 1, 7, 9}});
  EXPECT_TRUE(ab.SelectionRects(2, 2, 0, 10).empty());
  EXPECT_TRUE(ab.SelectionRects(2, 1, 0, 10).empty());
  auto one = ab.SelectionRects(0, 1, 5, 20);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0], (SelectionRect{0, 5, 7, 20}));
  auto both = ab.SelectionRects(0, 2, 5, 20);
  ASSERT_EQ(both.size(), 2u);
  EXPECT_EQ(both[1], (SelectionRect{7, 5, 9, 20}));
}

TEST(LineTest, RightToLeftRunsTakeTheFirstMatchInVisualOrder) {
  // Three two-byte letters shown right to left: list order is byte order reversed.
  Line rtl = MakeLine({{4, 2, 0, 5}, {2, 2, 5, 5}, {0, 2, 10, 5}});
  EXPECT_EQ(rtl.XForByte(2), 0);
  EXPECT_EQ(rtl.PrevCluster(4), 0);
  EXPECT_EQ(rtl.NextCluster(0, -1), 6);
}

TEST(LineTest, CopiesShareTheirLists) {
  Line a = MakeLine({{0, 1, 0, 7}});
  Line b = a;
  EXPECT_TRUE(a.Glyphs.SameAs(b.Glyphs));
  EXPECT_EQ(&a.Glyphs[0], &b.Glyphs[0]);
}

}  // namespace
}  // namespace zelk::shape
