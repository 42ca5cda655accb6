/*
 * Runs scroll containers inside a headless driver and checks the offsets, frames and bar that one
 * full frame leaves behind. Each test builds a tree, runs a frame and then fetches the kept
 * ScrollView from the widget store by its id, so the same object can be read and changed between
 * frames. Content blocks and Frame boxes have fixed heights, which makes each expected offset
 * plain arithmetic: the largest offset is the content height less the viewport height. The State
 * call has to follow a frame, since layout is what puts the view in the store.
 */
#include "zelk/ui/panes/scroll_view.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "zelk/theme/theme.hpp"
#include "zelk/ui/core/node.hpp"
#include "zelk/uitest/driver.hpp"

namespace zelk::ui {
namespace {

// A fixed-height box around one child that counts the wheel that reaches it.
struct Frame final : View {
  Frame(float h_, ViewPtr c) : h(h_), child(std::move(c)) {}
  layout::ElementPtr Layout(Ctx& ctx) override {
    layout::ElementPtr e = layout::New(layout::Box().H(h), {child->Layout(ctx)});
    // Counts a wheel only when the pointer is over the box and the event still carries a wheel
    // delta, so the count tells whether the view inside left the wheel alone.
    e->OnMouse = [this](layout::Element& el, input::Mouse& m) {
      if (el.Frame.Contains(m.X, m.Y) && m.ScrollY != 0) wheels++;
    };
    return e;
  }
  float h;
  ViewPtr child;
  int wheels = 0;
};

// An empty column of a set height: in a box of 300, block(500) gives a scroll range of 200.
NodePtr block(float h) { return Column()->Height(h); }

class ScrollViewTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(theme::Use("zelk-dark")); }
  // The scrollbar mode is global to the theme, so an overlay mode set by one test would take the
  // gutter away in the next.
  void TearDown() override { theme::UseScrollbarMode(std::nullopt); }
};

TEST_F(ScrollViewTest, ShortContentHasNoBarAndLeavesTheWheel) {
  // Made outside the builder so that its wheel count outlives the frame.
  auto box = std::make_shared<Frame>(300, Scroll("s", block(100)));
  uitest::Driver d([&](Ctx&) { return Column(box); });
  d.Frame();
  auto sv = d.State<ScrollView>("s");
  ASSERT_TRUE(sv);
  EXPECT_EQ(sv->contentH, 100);
  EXPECT_EQ(sv->host->Frame.H, 300);
  EXPECT_EQ(sv->viewEl->Style.Margin.Right, 0);
  EXPECT_EQ(sv->Content->Frame.W, 800);
  d.Move(100, 100);
  d.Wheel(-1);
  EXPECT_EQ(sv->scrollY, 0);
  EXPECT_EQ(box->wheels, 1);
  for (const uitest::Shape& s : d.Shapes()) {
    EXPECT_FALSE(s.colour == theme::Current()->ScrollTrack);
  }
}

TEST_F(ScrollViewTest, WheelScrollsAndClampsClassicGutter) {
  uitest::Driver d([&](Ctx&) { return Column(std::make_shared<Frame>(300, Scroll("s", block(500)))); });
  d.Frame();
  auto sv = d.State<ScrollView>("s");
  ASSERT_TRUE(sv);
  const float bar = theme::Current()->Metrics.ScrollbarSize;
  // Overflowing: the viewport gives the bar its gutter, laid out in the same frame.
  EXPECT_EQ(sv->viewEl->Style.Margin.Right, bar);
  EXPECT_EQ(sv->Content->Frame.W, 800 - bar);
  EXPECT_EQ(sv->vbar.Box()->Frame.X, 800 - bar);
  EXPECT_EQ(sv->viewport().W, 800 - bar);
  d.Move(100, 100);
  d.Wheel(-1);
  EXPECT_EQ(sv->scrollY, 42);
  EXPECT_EQ(sv->Content->Frame.Y, -42);
  // Far more than the range: the offset stops at 500 - 300 = 200, and on the way back at 0.
  d.Wheel(-100);
  EXPECT_EQ(sv->scrollY, 200);
  d.Wheel(100);
  EXPECT_EQ(sv->scrollY, 0);
}

TEST_F(ScrollViewTest, OverlayKeepsTheFullWidth) {
  // Overlay mode can come from the node or from the theme; the second round sets nothing on the
  // node.
  for (bool global : {false, true}) {
    SCOPED_TRACE(global ? "theme mode" : "node mode");
    if (global) theme::UseScrollbarMode(theme::kScrollbarsOverlay);
    uitest::Driver d([&](Ctx&) {
      NodePtr s = Scroll("s", block(500));
      if (!global) s->Scrollbars(theme::kScrollbarsOverlay);
      return Column(std::make_shared<Frame>(300, s));
    });
    d.Frame();
    auto sv = d.State<ScrollView>("s");
    ASSERT_TRUE(sv);
    EXPECT_EQ(sv->viewEl->Style.Margin.Right, 0);
    EXPECT_EQ(sv->Content->Frame.W, 800);
    EXPECT_EQ(sv->vbar.Box()->Frame.W, 14);  // strip: overlay size 6 + 8
    EXPECT_TRUE(sv->vbar.scrollable());
  }
}

TEST_F(ScrollViewTest, FollowSticksToTheBottomUntilScrolledUp) {
  float h = 500;
  uitest::Driver d([&](Ctx&) {
    return Column(std::make_shared<Frame>(300, Scroll("log", block(h))->Follow(true)));
  });
  d.Frame();
  auto sv = d.State<ScrollView>("log");
  ASSERT_TRUE(sv);
  EXPECT_EQ(sv->scrollY, 200);  // a new following view starts at the bottom
  h = 600;
  d.Frame();
  EXPECT_EQ(sv->scrollY, 300);  // the same frame
  EXPECT_EQ(sv->Content->Frame.Y, -300);
  sv->scrollY -= 0.5f;  // within a point still follows
  h = 700;
  d.Frame();
  EXPECT_EQ(sv->scrollY, 400);
  sv->scrollY -= 5;
  h = 800;
  d.Frame();
  EXPECT_EQ(sv->scrollY, 395);
  // Back at the bottom it follows again.
  sv->scrollY = 500;
  d.Frame();
  h = 900;
  d.Frame();
  EXPECT_EQ(sv->scrollY, 600);
}

TEST_F(ScrollViewTest, FitTakesTheContentHeightUntilTheParentIsShorter) {
  float parent = 400;
  uitest::Driver d([&](Ctx&) {
    return Column(std::make_shared<Frame>(parent, Scroll("fit", block(120))->FitContent()));
  });
  d.Frame();
  auto sv = d.State<ScrollView>("fit");
  ASSERT_TRUE(sv);
  EXPECT_EQ(sv->host->Frame.H, 120);
  EXPECT_FALSE(sv->vbar.scrollable());
  EXPECT_EQ(sv->viewEl->Style.Margin.Right, 0);
  parent = 80;
  d.Frame();
  d.Frame();
  EXPECT_EQ(sv->host->Frame.H, 80);
  EXPECT_TRUE(sv->vbar.scrollable());
  d.Move(10, 10);
  d.Wheel(-1);
  // The whole range: 120 of content in 80 of height leaves 40.
  EXPECT_EQ(sv->scrollY, 40);
  // Options on other kinds change nothing.
  NodePtr col = Column()->FitContent()->Follow(true)->Scrollbars(1);
  EXPECT_FALSE(col->extra.has_value());
}

TEST_F(ScrollViewTest, AnIdKeepsTheOffsetWhenTheListAroundChanges) {
  int before = 2;
  uitest::Driver d([&](Ctx&) {
    std::vector<ViewPtr> rows;
    for (int i = 0; i < before; i++) rows.push_back(Scroll("", block(10))->Height(20));
    rows.push_back(std::make_shared<Frame>(100, Scroll("", block(400))));
    rows.push_back(std::make_shared<Frame>(100, Scroll("kept", block(400))));
    return Column(rows);
  });
  d.Frame();
  // With two short views in front, the unnamed one in the Frame is the third, "scroll-3". Dropping
  // one row makes it "scroll-2", an id that belonged to a short view with offset 0, so the 50
  // stays behind.
  const std::string positional = "scroll-" + std::to_string(before + 1);
  auto anon = d.State<ScrollView>(positional);
  auto kept = d.State<ScrollView>("kept");
  ASSERT_TRUE(anon && kept);
  anon->scrollY = 50;
  kept->scrollY = 50;
  d.Frame();
  before = 1;
  d.Frame();
  EXPECT_EQ(d.State<ScrollView>("kept")->scrollY, 50);
  auto moved = d.State<ScrollView>("scroll-2");
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->scrollY, 0);  // the positional id now names another view
}

TEST_F(ScrollViewTest, DraggingTheThumbScrollsTheContent) {
  uitest::Driver d([&](Ctx&) {
    return Column(std::make_shared<Frame>(300, Scroll("s", block(600))->Background(TokenChrome)));
  });
  d.Frame();
  auto sv = d.State<ScrollView>("s");
  ASSERT_TRUE(sv);
  EXPECT_TRUE(sv->hasBg);
  EXPECT_EQ(sv->bg, theme::Current()->Chrome);
  d.Drag(795, 10, 795, 85);  // thumb 150 on a 300 track: 75 points = 150 of offset
  EXPECT_EQ(sv->scrollY, 150);
  EXPECT_EQ(sv->Content->Frame.Y, -150);
}

}  // namespace
}  // namespace zelk::ui
