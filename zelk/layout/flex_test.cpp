/*
 * Builds small element trees, runs Calculate on the outer container with a given size and compares
 * the children's Frame with sizes and positions worked out by hand. Most tests walk a table of
 * cases and build fresh elements for each, so one case's layout can't leak into the next. The last
 * ones go below the tree and call the detail helpers directly, for the measured size of a wrapping
 * row and for the arithmetic that shares out free space.
 */
#include <gtest/gtest.h>

#include <vector>

#include "zelk/layout/element.hpp"
#include "zelk/layout/internal.hpp"

namespace zelk::layout {
namespace {

// A bare Box() stacks its children downwards, so row tests have to set the direction.
Style Row() { return Box().Direction(FlexDirection::Row); }

// x1 and x2 are the expected left edges of a child 100 wide and of the child 50 wide after it.
struct JustifyCase {
  Justify justify;
  float x1;
  float x2;
};

// Free space is 300 - 100 - 50 - 10 = 140. Center starts at half of it, 70, and puts the second
// child at 70 + 100 + 10 = 180. SpaceAround gives each child 70, half on either side, so the first
// is at 35 and the second at 35 + 100 + 70 + 10 = 215. SpaceEvenly cuts the 140 into three equal
// parts.
TEST(FlexLayout, JustifyModesInARowOf300WithGap10) {
  const std::vector<JustifyCase> cases = {
      {Justify::Start, 0, 110},          {Justify::Center, 70, 180},
      {Justify::End, 140, 250},          {Justify::SpaceBetween, 0, 250},  // the gap does not count
      {Justify::SpaceAround, 35, 215},   {Justify::SpaceEvenly, 140.f / 3, 140.f / 3 * 2 + 110},
      {static_cast<Justify>(9), 0, 110},  // unknown values act as start
  };
  for (const JustifyCase& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.justify));
    ElementPtr a = New(Box().W(100));
    ElementPtr b = New(Box().W(50));
    ElementPtr row = New(Row().JustifyContent(c.justify).Gap(10), {a, b});
    row->Calculate(300, 40);
    EXPECT_NEAR(a->Frame.X, c.x1, 1e-3);
    EXPECT_NEAR(b->Frame.X, c.x2, 1e-3);
    EXPECT_FLOAT_EQ(a->Frame.W, 100);
    EXPECT_FLOAT_EQ(b->Frame.W, 50);
  }
}

TEST(FlexLayout, SpaceBetweenAndEvenlyPlaceOuterBoxes) {
  // Three items of 30 in 100: outer boxes at 0, 35, 70; a gap that leaves them room plays no part.
  std::vector<ElementPtr> three = {New(Box().W(30)), New(Box().W(30)), New(Box().W(30))};
  // The items leave 10 free, 5 between neighbours, which is more than the gap of 4.
  ElementPtr row = New(Row().JustifyContent(Justify::SpaceBetween).Gap(4), three);
  row->Calculate(100, 10);
  EXPECT_FLOAT_EQ(three[0]->Frame.X, 0);
  EXPECT_FLOAT_EQ(three[1]->Frame.X, 35);
  EXPECT_FLOAT_EQ(three[2]->Frame.X, 70);

  // One item sits at the start, after its leading margin.
  ElementPtr only = New(Box().W(30));
  only->MarginLeft(4);
  // The row is a temporary that ends with this statement; the test keeps its own pointer to the
  // child to read Frame afterwards.
  New(Row().JustifyContent(Justify::SpaceBetween), {only})->Calculate(100, 10);
  EXPECT_FLOAT_EQ(only->Frame.X, 4);

  // The 60 points left make three equal spaces of 20: the first item is at 20, the second at 20 +
  // 20 + 20 = 60.
  std::vector<ElementPtr> two = {New(Box().W(20)), New(Box().W(20))};
  New(Row().JustifyContent(Justify::SpaceEvenly), two)->Calculate(100, 10);
  EXPECT_FLOAT_EQ(two[0]->Frame.X, 20);
  EXPECT_FLOAT_EQ(two[1]->Frame.X, 60);
}

struct GrowCase {
  const char* name;
  Style first;
  Style second;
  float w1;
  float w2;
};

// An item that would pass its maximum is fixed there and the rest is shared again. With the first
// capped at 10, its share of 25 is cut and the second takes 90 instead of 75. With the second
// capped at 30, the first gets 70. In the last two cases nothing able to grow is left, so part of
// the row stays empty.
TEST(FlexLayout, GrowSharesFreeSpaceAndFreezesAtMaximum) {
  const std::vector<GrowCase> cases = {
      {"1 and 3", Box().FlexBasis(0).FlexGrow(1), Box().FlexBasis(0).FlexGrow(3), 25, 75},
      {"first capped at 10", Box().FlexBasis(0).FlexGrow(1).Max(10, kUnset),
       Box().FlexBasis(0).FlexGrow(3), 10, 90},
      {"second capped at 30", Box().FlexBasis(0).FlexGrow(1),
       Box().FlexBasis(0).FlexGrow(3).Max(30, kUnset), 70, 30},
      // The maximum already lowers the basis, and growing never passes it.
      {"max below basis", Box().FlexBasis(60).FlexGrow(1).Max(40, kUnset), Box().W(10), 40, 10},
      {"no grow", Box().W(20), Box().W(30), 20, 30},
  };
  for (const GrowCase& c : cases) {
    SCOPED_TRACE(c.name);
    ElementPtr a = New(c.first);
    ElementPtr b = New(c.second);
    New(Row(), {a, b})->Calculate(100, 10);
    EXPECT_NEAR(a->Frame.W, c.w1, 1e-4);
    EXPECT_NEAR(b->Frame.W, c.w2, 1e-4);
    // Without a gap or margins the second child has to start exactly where the first ends.
    EXPECT_NEAR(b->Frame.X, c.w1, 1e-4);
  }
}

// With equal shrink factors the bases 100 and 50 split the 30 points two to one, 20 and 10, giving
// 80 and 40. A factor of 0 takes the second child out, so the first gives all 30 and ends at 70.
TEST(FlexLayout, ShrinkIsWeightedByBasis) {
  struct Case {
    float shrink2;
    float w1;
    float w2;
  };
  // Bases 100 and 50 overflowing 120 by 30.
  for (const Case& c : {Case{1, 80, 40}, Case{0, 70, 50}}) {
    SCOPED_TRACE(c.shrink2);
    ElementPtr a = New(Box().W(100));
    ElementPtr b = New(Box().W(50).FlexShrink(c.shrink2));
    New(Row(), {a, b})->Calculate(120, 10);
    EXPECT_FLOAT_EQ(a->Frame.W, c.w1);
    EXPECT_FLOAT_EQ(b->Frame.W, c.w2);
    EXPECT_FLOAT_EQ(b->Frame.X, c.w1);
  }
}

// A child shrinks no further than its minimum: its neighbour gives the rest, and nothing is laid
// over anything else.
TEST(FlexLayout, ShrunkChildStopsAtItsMinimumAndItsNeighbourGives) {
  // By weight the first child would give 20 and end at 80, below its minimum. It stops at 90 after
  // giving 10, and the second gives the other 20: 50 - 20 = 30.
  ElementPtr a = New(Box().W(100).Min(90, kUnset));
  ElementPtr b = New(Box().W(50));
  New(Row(), {a, b})->Calculate(120, 10);
  EXPECT_FLOAT_EQ(a->Frame.W, 90);
  EXPECT_FLOAT_EQ(b->Frame.X, 90);
  EXPECT_FLOAT_EQ(b->Frame.W, 30);
}

// Padding of 10 leaves a content box 80 high that starts at y 10, and Frame.Y includes that
// padding. Centring a child of 20 gives 10 + (80 - 20) / 2 = 40, and the end gives 10 + 60 = 70.
TEST(FlexLayout, CrossAlignment) {
  struct Case {
    const char* name;
    Align containerAlign;
    // None here leaves the choice to the container; another value wins over it.
    Align self;
    Style child;
    float y;
    float h;
  };
  const std::vector<Case> cases = {
      // Stretch: content height less vertical margins, capped at MaxHeight.
      {"stretch", Align::Stretch, Align::None,
       [] {
         // The first and third values are the top and bottom margins, hence y 10 + 5 and height 80
         // - 10.
         Style s = Box().W(10);
         s.Margin = Edges{5, 0, 5, 0};
         return s;
       }(),
       15, 70},
      {"stretch capped", Align::Stretch, Align::None, Box().W(10).Max(kUnset, 30), 10, 30},
      {"centre", Align::Center, Align::None, Box().Size(10, 20), 40, 20},
      {"end", Align::End, Align::None, Box().Size(10, 20), 70, 20},
      {"start", Align::Start, Align::None, Box().Size(10, 20), 10, 20},
      {"none on container places at start", Align::None, Align::None, Box().Size(10, 20), 10, 20},
      {"self overrides container", Align::Start, Align::End, Box().Size(10, 20), 70, 20},
      {"explicit height is not stretched", Align::Stretch, Align::None, Box().Size(10, 20), 10, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ElementPtr child = New(c.child.AlignSelf(c.self));
    ElementPtr row = New(Row().AlignItems(c.containerAlign).PaddingAll(10), {child});
    row->Calculate(200, 100);
    EXPECT_FLOAT_EQ(child->Frame.Y, c.y);
    EXPECT_FLOAT_EQ(child->Frame.H, c.h);
  }
}

// The children and the gap take 55 of 100, so End starts the first at 45 and the second at 45 + 30
// + 5 = 80. The second has its own width and centring, so it sits at (100 - 40) / 2 = 30.
TEST(FlexLayout, ColumnsMirrorRows) {
  ElementPtr a = New(Box().H(30));
  ElementPtr b = New(Box().H(20).AlignSelf(Align::Center).W(40));
  ElementPtr col = New(Box().Gap(5).JustifyContent(Justify::End), {a, b});
  col->Calculate(100, 100);
  EXPECT_FLOAT_EQ(a->Frame.Y, 45);
  EXPECT_FLOAT_EQ(a->Frame.W, 100);  // stretched across
  EXPECT_FLOAT_EQ(b->Frame.Y, 80);
  EXPECT_FLOAT_EQ(b->Frame.X, 30);
}

TEST(FlexLayout, ReversedDirectionsPlaceFromTheEnd) {
  ElementPtr child = New(Box().W(50));
  child->MarginLeft(10).MarginRight(5);
  New(Row().Direction(FlexDirection::RowReverse), {child})->Calculate(200, 20);
  EXPECT_FLOAT_EQ(child->Frame.X, 135);

  // The first child ends at the bottom edge, 100 - 10 = 90, and the second goes above it, 90 - 20
  // = 70.
  ElementPtr first = New(Box().H(10));
  ElementPtr second = New(Box().H(20));
  New(Box().Direction(FlexDirection::ColumnReverse), {first, second})->Calculate(50, 100);
  EXPECT_FLOAT_EQ(first->Frame.Y, 90);
  EXPECT_FLOAT_EQ(second->Frame.Y, 70);
}

// Padding is added on top of the basis: 40 + 5 + 5 = 50.
TEST(FlexLayout, BasisCountsContentOnly) {
  ElementPtr a = New(Box().FlexBasis(40).PaddingXY(5, 0));
  ElementPtr b = New(Box());  // a leaf without size measures as its padding: 0
  New(Row(), {a, b})->Calculate(300, 10);
  EXPECT_FLOAT_EQ(a->Frame.W, 50);
  EXPECT_FLOAT_EQ(b->Frame.W, 0);
  EXPECT_FLOAT_EQ(b->Frame.X, 50);
}

TEST(FlexLayout, AutoSizedContainersMeasureTheirContent) {
  // A row without width inside a centring column measures its children, gaps and padding.
  ElementPtr row = New(Row().Gap(4).PaddingXY(3, 2),
                       {New(Box().Size(20, 10)), New(Box().Size(30, 16).MarginAll(1))});
  // Centring keeps the row from being stretched to 200, so its frame shows the measured size.
  // Margins count in that measure: the second child is 32 wide and 18 high from outside.
  ElementPtr col = New(Box().AlignItems(Align::Center), {row});
  col->Calculate(200, 100);
  EXPECT_FLOAT_EQ(row->Frame.W, 3 + 20 + 4 + 32 + 3);
  EXPECT_FLOAT_EQ(row->Frame.H, 2 + 18 + 2);
  EXPECT_FLOAT_EQ(row->Frame.X, (200 - 62) / 2.f);
}

// Two items and a gap fill 60 + 10 + 60 = 130 exactly, so the third starts a new line at 20 + 10 =
// 30. At 189.99 the three need 190, which is more than the width plus the tolerance of 0.001, so
// the last one wraps.
TEST(FlexLayout, WrapPacksLinesWithTolerance) {
  struct Case {
    float width;
    float gap;
    std::vector<float> xs;
    std::vector<float> ys;
  };
  const std::vector<Case> cases = {
      {130, 10, {0, 70, 0}, {0, 0, 30}},
      {200, 10, {0, 70, 140}, {0, 0, 0}},
      {190, 5, {0, 65, 130}, {0, 0, 0}},  // exactly full: 190 is not above 190.001
      {189.99f, 5, {0, 65, 0}, {0, 0, 25}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    std::vector<ElementPtr> items = {New(Box().Size(60, 20)), New(Box().Size(60, 20)),
                                     New(Box().Size(60, 20))};
    New(Row().FlexWrap(Wrap::Lines).Gap(c.gap), items)->Calculate(c.width, 100);
    for (size_t i = 0; i < items.size(); ++i) {
      EXPECT_FLOAT_EQ(items[i]->Frame.X, c.xs[i]) << i;
      EXPECT_FLOAT_EQ(items[i]->Frame.Y, c.ys[i]) << i;
    }
  }
}

TEST(FlexLayout, WrapCountsGrowingItemsAtTheirMinimum) {
  // Basis 80 would not fit beside 60 in 130; its minimum of 40 does, and it then grows.
  ElementPtr fixed = New(Box().Size(60, 20).FlexShrink(0));
  ElementPtr growing = New(Box().FlexBasis(80).FlexGrow(1).Min(40, kUnset).H(20));
  New(Row().FlexWrap(Wrap::Lines).Gap(10), {fixed, growing})->Calculate(130, 100);
  EXPECT_FLOAT_EQ(growing->Frame.Y, 0);
  EXPECT_FLOAT_EQ(growing->Frame.X, 70);
  EXPECT_FLOAT_EQ(growing->Frame.W, 60);  // shrunk from 80 to what the line has left
}

// Padding leaves a content box of 130 by 80, which holds two items and the gap per line. The first
// line takes the full 80, so the second starts below the row's own bottom edge.
TEST(FlexLayout, WrapStretchedItemsMakeLinesAsTallAsTheContentBox) {
  std::vector<ElementPtr> items = {New(Box().W(60)), New(Box().W(60)), New(Box().W(60))};
  New(Row().FlexWrap(Wrap::Lines).Gap(10).PaddingAll(5), items)->Calculate(140, 90);
  EXPECT_FLOAT_EQ(items[0]->Frame.H, 80);
  EXPECT_FLOAT_EQ(items[2]->Frame.Y, 5 + 80 + 10);
}

// The first line is 40 high, as its tallest item, so the item of 10 is centred at 15. The second
// line starts at 40 + 5 = 45 and is only as high as its single item, which therefore doesn't move.
TEST(FlexLayout, WrapLinesAlignWithinTheirOwnCrossSize) {
  std::vector<ElementPtr> items = {New(Box().Size(60, 40)), New(Box().Size(60, 10)),
                                   New(Box().Size(60, 10))};
  New(Row().FlexWrap(Wrap::Lines).AlignItems(Align::Center).GapXY(0, 5), items)
      ->Calculate(120, 200);
  EXPECT_FLOAT_EQ(items[0]->Frame.Y, 0);
  EXPECT_FLOAT_EQ(items[1]->Frame.Y, 15);
  EXPECT_FLOAT_EQ(items[2]->Frame.Y, 45);
}

TEST(FlexLayout, WrappedRowMeasuresItsLines) {
  // Measured height of a wrapping row for the width it is given: two lines of 20 and a gap.
  ElementPtr wrap =
      New(Row().FlexWrap(Wrap::Lines).Gap(10).AlignItems(Align::Start),
          {New(Box().Size(60, 20)), New(Box().Size(60, 20)), New(Box().Size(60, 20))});
  // The second argument is the width that decides where lines break.
  EXPECT_FLOAT_EQ(detail::intrinsicHeight(*wrap, 130), 50);
  EXPECT_FLOAT_EQ(detail::intrinsicHeight(*wrap, 200), 20);
  EXPECT_FLOAT_EQ(detail::intrinsicWidth(*wrap, 0), 200);  // all on one line
}

TEST(FlexLayout, DistributeFlex) {
  // The vectors run in parallel, one entry per item. A positive freeSpace is handed out by grow, a
  // negative one is taken back by shrink and basis.
  struct Case {
    const char* name;
    std::vector<float> grow, shrink, bases;
    float freeSpace;
    std::vector<float> maxes, want;
  };
  const float u = kUnset;
  std::vector<Case> cases = {
      {"grow 1 and 3", {1, 3}, {1, 1}, {0, 0}, 100, {u, u}, {25, 75}},
      {"no grow", {0, 0}, {1, 1}, {5, 6}, 100, {u, u}, {5, 6}},
      {"no free space", {1, 1}, {1, 1}, {5, 6}, 0, {u, u}, {5, 6}},
      {"no shrink", {1, 1}, {0, 0}, {5, 6}, -4, {u, u}, {5, 6}},
      // A maximum below the basis keeps the basis; the frozen item takes no free space.
      {"max below basis", {1, 1}, {1, 1}, {60, 0}, 50, {40, u}, {60, 50}},
      {"shrink floors at 0", {0, 0}, {1, 1}, {10, 10}, -50, {u, u}, {0, 0}},
  };
  // A minimum stops an item's shrinking; the others give what it cannot.
  struct MinCase {
    const char* name;
    std::vector<float> bases, mins;
    float freeSpace;
    std::vector<float> want;
  };
  // In the second case each item would give 10 and end at 90; the first stops at 95, so the other
  // gives 15. With both at 95 only 10 of the 20 can be taken and the rest stays as overflow. In
  // the last case freeSpace is counted from the raised sizes: 80 + 100 - 30 = 150.
  const MinCase minCases[] = {
      {"no minimum reached", {100, 100}, {10, 10}, -20, {90, 90}},
      {"one at its minimum", {100, 100}, {95, u}, -20, {95, 85}},
      {"both at their minimums", {100, 100}, {95, 95}, -20, {95, 95}},
      {"minimum above the basis", {50, 100}, {80, u}, -30, {80, 70}},
  };
  for (const MinCase& c : minCases) {
    SCOPED_TRACE(c.name);
    const std::vector<float> ones(c.bases.size(), 1), zeros(c.bases.size(), 0),
        unset(c.bases.size(), u);
    std::vector<float> sizes = c.bases;
    // The sizes passed in start at the larger of basis and minimum, while the bases used as shrink
    // weights stay unraised.
    for (size_t i = 0; i < sizes.size(); ++i) {
      if (!detail::isUnset(c.mins[i])) sizes[i] = std::max(sizes[i], c.mins[i]);
    }
    detail::distributeFlex(zeros, ones, c.bases, c.freeSpace, sizes, unset, c.mins);
    for (size_t i = 0; i < sizes.size(); ++i) EXPECT_NEAR(sizes[i], c.want[i], 1e-3) << i;
  }
  // Many items: the first is capped and the rest share what it left.
  Case many{"many items",
            std::vector<float>(100, 1),
            std::vector<float>(100, 1),
            std::vector<float>(100, 0),
            1000,
            std::vector<float>(100, u),
            std::vector<float>(100, 0)};
  // An equal share would be 10. The cap of 1 leaves 999 for the other 99 items, about 10.09 each.
  many.maxes[0] = 1;
  many.want.assign(100, 10.f);
  many.want[0] = 1;
  for (size_t i = 1; i < 100; ++i) many.want[i] = 999.f / 99;
  cases.push_back(many);

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // distributeFlex changes sizes in place, so it starts as a copy of the bases. No minimums are
    // passed here, which leaves 0 as the floor.
    std::vector<float> sizes = c.bases;
    detail::distributeFlex(c.grow, c.shrink, c.bases, c.freeSpace, sizes, c.maxes);
    ASSERT_EQ(sizes.size(), c.want.size());
    for (size_t i = 0; i < sizes.size(); ++i) EXPECT_NEAR(sizes[i], c.want[i], 1e-3) << i;
  }
}

}  // namespace
}  // namespace zelk::layout
