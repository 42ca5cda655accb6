/*
 * Checks the steps of grid layout one at a time, then whole grids and stacks. The track, measure,
 * placement and cell tests call the detail helpers directly with hand-made input, so a failure
 * there points at one step. The others build a tree, run Calculate and read Frame, which also
 * takes in the container's padding and the children's own layout. Stacks are covered at the end,
 * as they place children by the container's alignment where a grid uses the child's.
 */
#include <gtest/gtest.h>

#include <vector>

#include "zelk/layout/element.hpp"
#include "zelk/layout/internal.hpp"

namespace zelk::layout {
namespace {

Track Fixed(float v) { return Track{TrackKind::Fixed, v}; }
Track Fr(float v) { return Track{TrackKind::Fraction, v}; }
// The value of a content track isn't used in sizing; its size comes from the measure.
Track Content() { return Track{TrackKind::Content, 0}; }

Style Grid() { return Box().Display(Display::Grid); }

// No columns means one column, so the cursor moves down a row after each child. The three implicit
// rows are equal fractions of 300, and the children stretch to 100.
TEST(GridLayout, WithoutColumnsEachChildTakesARowOfEqualShare) {
  std::vector<ElementPtr> kids = {New(Box().W(30)), New(Box().W(20)), New(Box().W(10))};
  ElementPtr grid = New(Grid(), kids);
  grid->Calculate(90, 300);
  for (size_t i = 0; i < kids.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_FLOAT_EQ(kids[i]->Frame.X, 0);
    EXPECT_FLOAT_EQ(kids[i]->Frame.Y, 100 * static_cast<float>(i));
    EXPECT_FLOAT_EQ(kids[i]->Frame.H, 100);
  }
}

// The fixed column and two gaps leave 400 - 100 - 20 = 280 for three fraction parts of 93.33. The
// last column starts at 110 + 93.33 + 10 = 213.33.
TEST(GridLayout, FixedAndFractionColumnsWithGap) {
  std::vector<ElementPtr> kids = {New(Box()), New(Box()), New(Box())};
  ElementPtr grid = New(Grid().GridCols({Fixed(100), Fr(1), Fr(2)}).GapXY(10, 0), kids);
  grid->Calculate(400, 50);
  const float xs[] = {0, 110, 213.3333f};
  const float ws[] = {100, 93.3333f, 186.6667f};
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(kids[i]->Frame.X, xs[i], 1e-3);
    EXPECT_NEAR(kids[i]->Frame.W, ws[i], 1e-3);
    EXPECT_FLOAT_EQ(kids[i]->Frame.H, 50);
  }
}

// measures holds one entry per track, but only those of content tracks may show in the result. The
// 9s beside the unknown and the fixed track are there to prove that.
TEST(GridLayout, ResolveTracks) {
  struct Case {
    const char* name;
    std::vector<Track> tracks;
    std::vector<float> measures;
    float avail;
    float gap;
    std::vector<float> want;
  };
  const std::vector<Case> cases = {
      {"content scaled down", {Content(), Content()}, {200, 100}, 150, 0, {100, 50}},
      {"content fits", {Content(), Content()}, {20, 10}, 150, 0, {20, 10}},
      {"fraction 0 and 1", {Fr(0), Fr(1)}, {0, 0}, 200, 0, {0, 100}},
      {"fraction shares what content left",
       {Content(), Fr(1), Fr(1)},
       {40, 0, 0},
       150,
       5,
       {40, 50, 50}},
      {"fixed overflows", {Fixed(80), Fixed(80), Fr(1)}, {0, 0, 0}, 100, 0, {80, 80, 0}},
      {"unknown kind is 0",
       {Track{static_cast<TrackKind>(7), 5}, Fixed(10)},
       {9, 9},
       100,
       0,
       {0, 10}},
      {"none", {}, {}, 100, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The callback stands in for measuring children, so the arithmetic is tested without elements.
    const std::vector<float> got = detail::resolveTracks(
        c.tracks, [&](int64_t i) { return c.measures[static_cast<size_t>(i)]; }, c.avail, c.gap);
    // A wrong length has to stop the test here, or the loop could read past the end of want.
    ASSERT_EQ(got.size(), c.want.size());
    for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], c.want[i], 1e-4) << i;
  }
}

// The placements are written as child, column, row, column span, row span. The child of 80 covers
// all three columns, so both content columns become 80 and the fixed one stays 0.
TEST(GridLayout, ContentMeasureCountsASpanningChildInEveryTrackItCovers) {
  ElementPtr narrow = New(Box().W(30));
  ElementPtr spanning = New(Box().W(80).Col(1, 3));
  ElementPtr padded = New(Box().PaddingXY(5, 0).Col(3, 1));  // measured: its padding
  const std::vector<detail::gridPlacement> placements = {
      {narrow.get(), 1, 1, 1, 1}, {spanning.get(), 1, 2, 3, 1}, {padded.get(), 3, 3, 1, 1}};
  EXPECT_EQ(detail::maxItemCross(placements, {Content(), Fixed(50), Content()}, true),
            (std::vector<float>{80, 0, 80}));
  // Along the rows no child has a height or vertical padding, so the content rows measure 0 too.
  EXPECT_EQ(detail::maxItemCross(placements, {Content(), Fixed(50), Content()}, false),
            (std::vector<float>{0, 0, 0}));
  // Alone, the padded child shows its own measure, 5 + 5 = 10, which the wider child hid before.
  EXPECT_EQ(detail::maxItemCross({{padded.get(), 3, 1, 1, 1}}, {Fr(1), Fr(1), Content()}, true),
            (std::vector<float>{0, 0, 10}));
}

// A fixed track of 0 points acts as a content track, so the first column is 70 wide and the second
// starts there.
TEST(GridLayout, ZeroPointColumnIsSizedToContent) {
  ElementPtr wide = New(Box().W(70));
  ElementPtr next = New(Box());
  New(Grid().GridCols({Fixed(0), Fixed(50)}), {wide, next})->Calculate(300, 40);
  EXPECT_FLOAT_EQ(next->Frame.X, 70);
  EXPECT_FLOAT_EQ(next->Frame.W, 50);
}

// The second child goes to column 3 of the first row although it needs two columns; only the third
// child starts row 2. Two implicit rows share 100, hence y 50.
TEST(GridLayout, AutoPlacementWithSpans) {
  // Three columns of 100; spans 2, 2, 1.
  std::vector<ElementPtr> kids = {New(Box().Col(0, 2)), New(Box().Col(0, 2)), New(Box())};
  New(Grid().GridCols({Fr(1), Fr(1), Fr(1)}), kids)->Calculate(300, 100);
  EXPECT_FLOAT_EQ(kids[0]->Frame.X, 0);
  EXPECT_FLOAT_EQ(kids[0]->Frame.W, 200);
  EXPECT_FLOAT_EQ(kids[1]->Frame.X, 200);  // overflows the last column, so cut to it
  EXPECT_FLOAT_EQ(kids[1]->Frame.W, 100);
  EXPECT_FLOAT_EQ(kids[1]->Frame.Y, 0);
  EXPECT_FLOAT_EQ(kids[2]->Frame.X, 0);
  EXPECT_FLOAT_EQ(kids[2]->Frame.Y, 50);
}

struct PlacementCase {
  const char* name;
  std::vector<Style> children;
  int64_t cols;
  std::vector<std::vector<int64_t>> want;  // col, row per child
  // The rows the plan should have, counting those reached only by a child's start or span.
  int64_t rowCount;
};

// The arguments of GridArea are column, column span, row, row span. In the second case the child
// fixed to column 3 moves the cursor from 2 to 3, so the next automatic child lands in the same
// cell: placement doesn't look for a free one.
TEST(GridLayout, Placements) {
  const Style three = Grid().GridCols({Fr(1), Fr(1), Fr(1)});
  const std::vector<PlacementCase> cases = {
      {"explicit cell does not move the cursor",
       {Box().GridArea(2, 1, 3, 1), Box(), Box()},
       3,
       {{2, 3}, {1, 1}, {2, 1}},
       3},
      {"column start alone takes the cursor's row and advances from the cursor",
       {Box(), Box().Col(3, 1), Box()},
       3,
       {{1, 1}, {3, 1}, {3, 1}},
       1},
      {"span 3 from the last column", {Box().Col(3, 3)}, 3, {{3, 1}}, 1},
      // A start past the last column has no track: it is moved into the last column.
      {"column start beyond the count is clamped",
       {Box().Col(5, 1), Box()},
       3,
       {{3, 1}, {2, 1}},
       1},
      {"clamped with an explicit row", {Box().GridArea(9, 2, 2, 1)}, 3, {{3, 2}}, 2},
  };
  for (const PlacementCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<ElementPtr> kids;
    for (const Style& s : c.children) kids.push_back(New(s));
    ElementPtr grid = New(three, kids);
    // Placement depends on the styles alone, so no Calculate is needed first.
    const detail::gridPlan plan = detail::gridPlacements(*grid);
    EXPECT_EQ(plan.cols, c.cols);
    EXPECT_EQ(plan.rows, c.rowCount);
    ASSERT_EQ(plan.placements.size(), c.want.size());
    for (size_t i = 0; i < c.want.size(); ++i) {
      EXPECT_EQ(plan.placements[i].col, c.want[i][0]) << i;
      EXPECT_EQ(plan.placements[i].row, c.want[i][1]) << i;
    }
  }

  // Nothing to place and no tracks: no columns, no rows.
  const detail::gridPlan empty = detail::gridPlacements(*New(Grid()));
  EXPECT_EQ(empty.cols, 0);
  EXPECT_EQ(empty.rows, 0);
}

// Column 7 and column 4 both become column 3, at 2 * (50 + 10) = 120 plus the padding of 4. The
// span of 2 is cut to the one column left, so the width is 50.
TEST(GridLayout, ColumnStartBeyondTheCountLaysOutInTheLastColumn) {
  // Three 50-point columns with gap 10: the last one starts at 120.
  ElementPtr far = New(Box().GridArea(7, 2, 2, 1));
  ElementPtr autoPlaced = New(Box().Col(4, 1));
  ElementPtr grid = New(Grid().GridCols({Fixed(50), Fixed(50), Fixed(50)}).Gap(10).PaddingAll(4),
                        {autoPlaced, far});
  grid->Calculate(300, 200);
  EXPECT_FLOAT_EQ(far->Frame.X, 4 + 120);
  EXPECT_FLOAT_EQ(far->Frame.W, 50);
  EXPECT_FLOAT_EQ(autoPlaced->Frame.X, 4 + 120);
  EXPECT_FLOAT_EQ(autoPlaced->Frame.Y, 4);

  // Without Cols the count is 1, and the measures see the clamped column too.
  ElementPtr lone = New(Box().Col(3, 1).W(25));
  ElementPtr single = New(Grid(), {lone});
  // A start left at 3 would cover no track of this one-column grid and the width would come out as
  // 0.
  EXPECT_FLOAT_EQ(detail::gridIntrinsicWidth(*single), 25);
  single->Calculate(100, 100);
  EXPECT_FLOAT_EQ(lone->Frame.X, 0);
}

// The child has no parent here; the cell is handed to alignCell directly. With limits, the size is
// cut to 30 by 20 first and the free space follows from that: (100 - 30) / 2 = 35 and (50 - 20) /
// 2 = 15.
TEST(GridLayout, CellAlignment) {
  struct Case {
    const char* name;
    Style child;
    render::Rect want;  // relative to the cell at (0, 0), 100 x 50
  };
  const std::vector<Case> cases = {
      {"stretch fills less margins", Box().MarginAll(5), {5, 5, 90, 40}},
      {"centred both ways",
       Box().Size(20, 10).AlignSelf(Align::Center).JustifyContent(Justify::Center),
       {40, 20, 20, 10}},
      {"end both ways",
       Box().Size(20, 10).AlignSelf(Align::End).JustifyContent(Justify::End),
       {80, 40, 20, 10}},
      {"stretch keeps a set width and justifies it",
       Box().W(20).JustifyContent(Justify::End),
       {80, 0, 20, 50}},
      {"start with unset sizes takes the cell less margins",
       Box().AlignSelf(Align::Start).MarginAll(2),
       {2, 2, 96, 46}},
      {"limits apply",
       Box().AlignSelf(Align::Center).Max(30, 20).JustifyContent(Justify::Center),
       {35, 15, 30, 20}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ElementPtr child = New(c.child);
    detail::alignCell(*child, 0, 0, 100, 50);
    // Read from the computed box, as alignCell writes the position there.
    const detail::ComputedBox& b = detail::box(*child);
    EXPECT_FLOAT_EQ(b.cx, c.want.X);
    EXPECT_FLOAT_EQ(b.cy, c.want.Y);
    EXPECT_FLOAT_EQ(b.cw, c.want.W);
    EXPECT_FLOAT_EQ(b.ch, c.want.H);
  }
}

// The third child wraps to row 2 of the first column, where 40 stays the widest. The rows are 25
// and 5 high, so the grid is 112 by 42 with gap and padding.
TEST(GridLayout, IntrinsicSizeTreatsFractionsAsContent) {
  ElementPtr grid = New(Grid().GridCols({Fr(1), Fr(2)}).Gap(10).PaddingAll(1),
                        {New(Box().Size(40, 15)), New(Box().Size(60, 25)), New(Box().Size(5, 5))});
  EXPECT_FLOAT_EQ(detail::intrinsicWidth(*grid, 0), 1 + 40 + 10 + 60 + 1);
  EXPECT_FLOAT_EQ(detail::intrinsicHeight(*grid, 0), 1 + 25 + 10 + 5 + 1);

  // Inside a column that does not stretch, the grid takes that measured size.
  ElementPtr holder = New(Box().AlignItems(Align::Start), {grid});
  holder->Calculate(500, 500);
  EXPECT_FLOAT_EQ(grid->Frame.W, 112);
  EXPECT_FLOAT_EQ(grid->Frame.H, 42);
}

// A child of 50 by 20 leaves 150 by 80 free, which gives 75, 40 for the centre and 150, 80 for the
// end. A left margin of 20 cuts the free width to 130, so the centred child sits at 20 + 65 = 85.
// The last case sets the child's own alignment, which would move it in a grid cell but has no
// effect in a stack.
TEST(StackLayout, PlacesEveryChildByTheStackAlignment) {
  struct Case {
    const char* name;
    Justify justify;
    Align align;
    Style child;
    render::Rect want;
  };
  const std::vector<Case> cases = {
      {"default centre", Justify::Center, Align::Center, Box().Size(50, 20), {75, 40, 50, 20}},
      {"end", Justify::End, Align::End, Box().Size(50, 20), {150, 80, 50, 20}},
      {"start", Justify::Start, Align::Start, Box().Size(50, 20), {0, 0, 50, 20}},
      {"unknown values start",
       static_cast<Justify>(8),
       static_cast<Align>(9),
       Box().Size(50, 20),
       {0, 0, 50, 20}},
      {"stretch ignores justify",
       Justify::End,
       Align::Stretch,
       Box().MarginAll(5),
       {5, 5, 190, 90}},
      {"margins count in the free space",
       Justify::Center,
       Align::Center,
       [] {
         Style s = Box().Size(50, 20);
         s.Margin.Left = 20;
         return s;
       }(),
       {85, 40, 50, 20}},
      {"own alignment plays no part",
       Justify::Start,
       Align::Start,
       Box().Size(50, 20).AlignSelf(Align::End).JustifyContent(Justify::End),
       {0, 0, 50, 20}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ElementPtr child = New(c.child);
    New(Box().Display(Display::Stack).StackPosition(c.justify, c.align), {child})
        ->Calculate(200, 100);
    EXPECT_FLOAT_EQ(child->Frame.X, c.want.X);
    EXPECT_FLOAT_EQ(child->Frame.Y, c.want.Y);
    EXPECT_FLOAT_EQ(child->Frame.W, c.want.W);
    EXPECT_FLOAT_EQ(child->Frame.H, c.want.H);
  }
}

// The badge measures 30 + 6 by 10 + 6. Both children are centred by default and separately, at
// (100 - 36) / 2 = 32 and (100 - 80) / 2 = 10, so they overlap.
TEST(StackLayout, UnsizedChildrenTakeTheirContentSizeAndOverlap) {
  ElementPtr badge = New(Box().PaddingAll(3), {New(Box().Size(30, 10))});
  ElementPtr under = New(Box().Size(80, 80));
  ElementPtr stack = New(Box().Display(Display::Stack), {under, badge});
  stack->Calculate(100, 100);
  EXPECT_EQ(badge->Frame, (render::Rect{32, 42, 36, 16}));
  EXPECT_EQ(under->Frame, (render::Rect{10, 10, 80, 80}));
  // Its measure is the largest outer child.
  EXPECT_FLOAT_EQ(detail::intrinsicWidth(*stack, 0), 80);
}

}  // namespace
}  // namespace zelk::layout
