/*
 * Pins down the layout rules by building small element trees, running Calculate on the root and
 * comparing the frames it writes. Expected positions are sums of padding, insets and offsets on
 * the way down from the root, so most cases can be checked by hand. Table cases run through one
 * loop, with SCOPED_TRACE naming the one that failed. Later tests cover after-layout hooks, dirty
 * marking, chained builders and background painting, which follows a layout because it draws the
 * element's frame.
 */
#include "zelk/layout/element.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "zelk/layout/internal.hpp"
#include "zelk/render/draw_list.hpp"

namespace zelk::layout {
namespace {

TEST(Engine, RootTakesItsOwnWidthAndLimits) {
  struct Case {
    const char* name;
    Style style;
    float w;
    float h;
    render::Rect want;
  };
  // The size given to Calculate counts only on an axis where the root has no size of its own. When
  // the limits conflict the maximum wins: with minimum 100 and maximum 50, a width of 80 ends at
  // 50.
  const std::vector<Case> cases = {
      {"given size", Box(), 640, 480, {0, 0, 640, 480}},
      {"own width wins", Box().Size(300, 200), 640, 480, {0, 0, 300, 200}},
      {"limits still apply to its own width",
       Box().W(300).Max(250, kUnset),
       640,
       480,
       {0, 0, 250, 480}},
      {"minimum above maximum gives the maximum",
       Box().Min(100, kUnset).Max(50, kUnset),
       80,
       10,
       {0, 0, 50, 10}},
      {"minimum raises", Box().Min(kUnset, 30), 80, 10, {0, 0, 80, 30}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ElementPtr root = New(c.style);
    root->Calculate(c.w, c.h);
    EXPECT_EQ(root->Frame, c.want);
    EXPECT_EQ(root->LayoutSize(), std::make_pair(c.want.W, c.want.H));
  }
}

TEST(Engine, AbsoluteChildrenFollowTheirInsets) {
  struct Case {
    const char* name;
    Style style;
    render::Rect want;  // within a 300 x 200 content box at (5, 5)
  };
  // Each x and y includes the 5 of root padding. Left and right together give 300 - 10 - 20 = 270;
  // right alone gives x = 300 - 20 - 50 = 230, so 235. Bottom alone works the same way: 200 - 30 -
  // 20 = 150, so 155. The zero heights come from leaves without padding, which measure 0.
  const std::vector<Case> cases = {
      {"left and right beat width", Box().AbsLeft(10).AbsRight(20).W(50), {15, 5, 270, 0}},
      {"right only", Box().AbsRight(20).Size(50, 10), {235, 5, 50, 10}},
      {"no insets", Box().Size(50, 10).Absolute(kUnset, kUnset), {5, 5, 50, 10}},
      {"margins do not move it", Box().Absolute(7, 9).Size(50, 10).MarginAll(30), {12, 14, 50, 10}},
      {"top and bottom", Box().AbsTop(10).AbsBottom(30).W(5), {5, 15, 5, 160}},
      {"bottom only", Box().AbsBottom(30).Size(5, 20), {5, 155, 5, 20}},
      {"insets wider than the box floor at 0", Box().AbsLeft(200).AbsRight(200), {205, 5, 0, 0}},
      {"limits after insets", Box().AbsLeft(10).AbsRight(20).Max(100, kUnset), {15, 5, 100, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ElementPtr child = New(c.style);
    ElementPtr root = New(Box().PaddingAll(5), {child});
    root->Calculate(310, 210);
    EXPECT_EQ(child->Frame, c.want);
  }
}

TEST(Engine, AbsoluteChildMeasuresAndLaysOutItsContent) {
  ElementPtr inner = New(Box().Size(40, 10));
  // With no size of its own it measures its content: 40 + 2 + 2 = 44 wide and 10 + 2 + 2 = 14
  // high. Insets of 0 on the far sides then put it at 100 - 44 = 56 and 100 - 14 = 86, with the
  // inner child 2 further in.
  ElementPtr abs = New(Box().AbsRight(0).AbsBottom(0).PaddingAll(2), {inner});
  ElementPtr flow = New(Box().H(20));
  ElementPtr root = New(Box(), {flow, abs});
  root->Calculate(100, 100);
  EXPECT_EQ(abs->Frame, (render::Rect{56, 86, 44, 14}));
  EXPECT_EQ(inner->Frame, (render::Rect{58, 88, 40, 10}));
  // The absolute child takes no part in the flow.
  EXPECT_EQ(flow->Frame, (render::Rect{0, 0, 100, 20}));
}

TEST(Engine, LeafMeasuresAsItsPaddingWithoutLimits) {
  ElementPtr leaf = New(Box().PaddingXY(3, 4).Min(100, 100));
  EXPECT_EQ(detail::intrinsicWidth(*leaf, 0), 6);
  EXPECT_EQ(detail::intrinsicHeight(*leaf, 0), 8);
  // A parent that lays it out applies them.
  New(Box().AlignItems(Align::Start), {leaf})->Calculate(500, 500);
  // Start alignment keeps the width from being stretched to 500, so the measured 6 reaches
  // layoutNode and is raised to 100 there. The height lies on the main axis and is already raised
  // when the flex item is built.
  EXPECT_EQ(leaf->Frame.W, 100);
  EXPECT_EQ(leaf->Frame.H, 100);
}

TEST(Engine, ScrollOffsetMovesEveryChildUp) {
  ElementPtr flow = New(Box().H(10));
  ElementPtr abs = New(Box().Absolute(0, 0).Size(5, 5));
  ElementPtr scroller = New(Box().PaddingAll(8), {flow, abs});
  // Only the origin of the children moves: 2 of root padding + 8 of its own - 40 = -30, written
  // below as 2 - 32. The scroller keeps its own frame, and x stays at 2 + 8 = 10.
  scroller->ScrollOffset = 40;
  ElementPtr root = New(Box().PaddingAll(2), {scroller});
  root->Calculate(100, 100);
  EXPECT_EQ(scroller->Frame.Y, 2);
  EXPECT_EQ(flow->Frame.Y, 2 - 32);
  EXPECT_EQ(abs->Frame.Y, 2 - 32);
  EXPECT_EQ(flow->Frame.X, 10);
}

TEST(Engine, OverlayChildrenTakeNoPartInTheFlow) {
  ElementPtr inside = New(Box().Size(30, 30));
  ElementPtr overlay = New(Box().Size(50, 50), {inside});
  overlay->Overlay = true;
  ElementPtr absOverlay = New(Box().Absolute(20, 30).Size(10, 10));
  absOverlay->Overlay = true;
  ElementPtr flow = New(Box().H(10));
  ElementPtr root =
      New(Box().PaddingAll(4).JustifyContent(Justify::End), {overlay, flow, absOverlay});
  root->Calculate(100, 100);
  // Its own size of 50 x 50 is ignored: an overlay in the flow position gets an empty box at the
  // content origin.
  EXPECT_EQ(overlay->Frame, (render::Rect{4, 4, 0, 0}));
  // Its subtree is left to whoever shows it.
  EXPECT_EQ(inside->LayoutSize(), std::make_pair(0.f, 0.f));
  // With End, the child sits at the bottom of the 92 high content area: 4 + 92 - 10 = 86. The
  // absolute overlay is still placed from its insets, at 4 + 20 and 4 + 30.
  EXPECT_EQ(flow->Frame, (render::Rect{4, 86, 92, 10}));
  EXPECT_EQ(absOverlay->Frame, (render::Rect{24, 34, 10, 10}));
}

TEST(Engine, UnknownDisplayAndDirectionValues) {
  // Display 3 lays out as flex; direction 7 has a vertical main axis.
  ElementPtr a = New(Box().H(10));
  ElementPtr b = New(Box().H(10));
  Style s = Box();
  s.Disp = static_cast<Display>(3);
  s.Dir = static_cast<FlexDirection>(7);
  New(s, {a, b})->Calculate(50, 50);
  // y = 10 also shows that direction 7 does not count as reversed, which would give 50 - 10 - 10 =
  // 30.
  EXPECT_EQ(b->Frame, (render::Rect{0, 10, 50, 10}));
}

TEST(Engine, AfterLayoutRunsAtMostTwoPasses) {
  struct Case {
    const char* name;
    int requests;  // passes in which the hook asks for another
    int wantPasses;
  };
  for (const Case& c : {Case{"never", 0, 1}, Case{"once", 1, 2}, Case{"always", 100, 2}}) {
    SCOPED_TRACE(c.name);
    int calls = 0;
    int siblingCalls = 0;
    ElementPtr asking = New(Box());
    // With requests at 1, the first call returns true and the second false. With 100, both calls
    // return true and the engine still stops after the second pass.
    asking->AfterLayout = [&](Element&) { return ++calls <= c.requests; };
    ElementPtr sibling = New(Box());
    sibling->AfterLayout = [&](Element&) {
      ++siblingCalls;
      return false;
    };
    New(Box(), {asking, sibling})->Calculate(10, 10);
    EXPECT_EQ(calls, c.wantPasses);
    EXPECT_EQ(siblingCalls, c.wantPasses);  // every hook runs, even after one asked
  }
}

TEST(Engine, AfterLayoutSeesThisPassAndCanChangeStyles) {
  ElementPtr content = New(Box().H(500).FlexGrow(1));
  ElementPtr view = New(Box().Direction(FlexDirection::Row), {content});
  std::vector<std::pair<float, float>> seenSizes;
  std::vector<render::Rect> seenFrames;
  // Reserves a gutter once it knows its content is taller than itself.
  view->AfterLayout = [&](Element& e) {
    seenSizes.push_back(e.LayoutSize());
    seenFrames.push_back(e.Frame);
    // The padding check makes the hook ask only once: in the second pass the gutter is there and
    // it returns false. The content box is 500 high, while the view was shrunk to the 100 its
    // parent has.
    if (e.Style.Padding.Right == 0 && detail::box(*content).ch > e.LayoutSize().second) {
      e.Style.Padding.Right = 12;
      return true;
    }
    return false;
  };
  ElementPtr root = New(Box(), {view});
  root->Calculate(200, 100);
  // LayoutSize reads the box of the current pass, but Frame is written only after the hooks are
  // done, so the two can differ inside a hook.
  ASSERT_EQ(seenSizes.size(), 2u);
  EXPECT_EQ(seenSizes[0], std::make_pair(200.f, 100.f));
  EXPECT_EQ(seenFrames[0], render::Rect{});  // never laid out before
  EXPECT_EQ(content->Frame.W, 200 - 12);

  // A second Calculate: hooks see the frame the previous layout wrote.
  seenFrames.clear();
  root->Calculate(200, 100);
  EXPECT_EQ(seenFrames[0], (render::Rect{0, 0, 200, 100}));
}

TEST(Element, MarkDirtyClearsComputedBoxes) {
  ElementPtr child = New(Box().H(10));
  ElementPtr root = New(Box(), {child});
  root->Calculate(30, 40);
  root->MarkDirty();
  EXPECT_EQ(root->LayoutSize(), std::make_pair(0.f, 0.f));
  EXPECT_EQ(child->LayoutSize(), std::make_pair(0.f, 0.f));
  EXPECT_EQ(detail::box(*child).cx, 0);
  EXPECT_EQ(root->Frame, (render::Rect{0, 0, 30, 40}));  // frames stay until the next layout
}

TEST(Element, BuildersChangeInPlaceAndChain) {
  ElementPtr child = New(Box());
  ElementPtr e = New(Box());
  // Later calls override earlier ones side by side: PaddingLeft(3) after PaddingXY(1, 2) leaves
  // top 2, right 1, bottom 2, left 3, the order in which Edges lists them. The null child is
  // dropped.
  Element& same = e->Add(child)
                      .Add(nullptr)
                      .Grow(2)
                      .Shrink(0)
                      .Size(10, 20)
                      .PaddingXY(1, 2)
                      .PaddingLeft(3)
                      .MarginXY(4, 5)
                      .MarginBottom(6)
                      .Gap(7)
                      .Justify(Justify::End)
                      .Align(Align::Center)
                      .Border(render::Color{0, 0, 1, 1}, 2, 8)
                      .Radius(9);
  EXPECT_EQ(&same, e.get());
  EXPECT_EQ(e->Children.size(), 1u);
  const Style& s = e->Style;
  EXPECT_EQ(s.Grow, 2);
  EXPECT_EQ(s.Shrink, 0);
  EXPECT_EQ(s.Width, 10);
  EXPECT_EQ(s.Height, 20);
  EXPECT_EQ(s.Padding, (Edges{2, 1, 2, 3}));
  EXPECT_EQ(s.Margin, (Edges{5, 4, 6, 4}));
  EXPECT_EQ(s.RowGap, 7);
  EXPECT_EQ(s.ColGap, 7);
  EXPECT_EQ(s.Justify, Justify::End);
  EXPECT_EQ(s.Align, Align::Center);
  EXPECT_EQ(s.BorderColor, (render::Color{0, 0, 1, 1}));
  EXPECT_EQ(s.BorderWidths, (Edges{2, 2, 2, 2}));
  EXPECT_EQ(s.Radius, 9);
  EXPECT_EQ(s.Radii, (Corners{9, 9, 9, 9}));
  EXPECT_EQ(New(Box(), {nullptr, child, nullptr})->Children.size(), 1u);
}

TEST(Element, BackgroundPaintsTheFrame) {
  render::Color colour{0.5f, 0.25f, 0, 1};
  ElementPtr fixed = New(Box().H(10));
  fixed->WithBackground(render::Color{1, 0, 0, 1});
  ElementPtr live = New(Box().H(10));
  // The colour is read through the pointer at paint time, so it must outlive the paints that use
  // it.
  live->BgPtr(&colour);
  New(Box().PaddingAll(3), {fixed, live})->Calculate(50, 50);

  render::DrawList dl;
  fixed->Paint(dl, nullptr);
  ASSERT_EQ(dl.Vertices.size(), 4u);
  EXPECT_EQ(dl.Vertices[0].Pos, (std::array<float, 2>{3, 3}));
  EXPECT_EQ(dl.Vertices[0].Col, (render::Color{1, 0, 0, 1}));

  // A change of the referenced colour shows at the next paint, without a rebuild.
  colour = render::Color{0, 1, 0, 1};
  // Without the reset, the four vertices of the first element would still be counted and
  // Vertices[0] would belong to it.
  dl.Reset();
  live->Paint(dl, nullptr);
  ASSERT_EQ(dl.Vertices.size(), 4u);
  EXPECT_EQ(dl.Vertices[0].Pos, (std::array<float, 2>{3, 13}));
  EXPECT_EQ(dl.Vertices[0].Col, colour);

  dl.Reset();
  live->WithBackgroundPtr(nullptr);
  live->Paint(dl, nullptr);
  EXPECT_TRUE(dl.Vertices.empty());
}

}  // namespace
}  // namespace zelk::layout
