/*
 * Drives splits through whole frames with a simulated mouse and checks pane lengths, kept sizes
 * and handle shapes. Most windows are 1001 points wide, so that a 1-point handle leaves an even
 * 1000 for two panes. The kept splitState is fetched by id after a first frame, and drags start at
 * the middle of the handle, half a point past the end of the first pane. Lengths come from the
 * pane frames, while the state's own lists show which panes are fixed or flexible.
 */
#include "zelk/ui/panes/splitter.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "zelk/theme/theme.hpp"
#include "zelk/ui/core/node.hpp"
#include "zelk/uitest/driver.hpp"

namespace zelk::ui {
namespace {

// Painting a handle reads the current theme, so one is chosen before each test.
class SplitterTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(theme::Use("zelk-dark")); }
};

// Pane widths (or heights) of the last layout.
std::vector<float> mains(const splitState& st) {
  std::vector<float> out;
  for (const layout::ElementPtr& p : st.panes) {
    out.push_back(st.axis == AxisHorizontal ? p->Frame.W : p->Frame.H);
  }
  return out;
}

TEST_F(SplitterTest, PixelSizesAndDragLimits) {
  uitest::Driver d(
      [](Ctx&) { return Column(Splitter("sp", AxisHorizontal, Column(), Column())->Sizes(250, 0)); },
      1001, 600);
  d.Frame();
  auto st = d.State<splitState>("sp");
  ASSERT_TRUE(st);
  EXPECT_EQ(mains(*st), (std::vector<float>{250, 750}));
  d.Move(254, 100);  // within 4.5 points of the 1-point handle
  EXPECT_EQ(d.Cursor(), input::Cursor::HResize);
  EXPECT_TRUE(st->hover[0]);
  // The handle at 250 to 251 is grabbed up to 255.5, so 256 is just outside.
  d.Move(256, 100);
  EXPECT_FALSE(st->hover[0]);

  d.Drag(250.5f, 100, 280.5f, 100);
  EXPECT_EQ(mains(*st), (std::vector<float>{280, 720}));
  EXPECT_FALSE(st->dragging);
  // Far right stops at 1001 − 1 − the second pane's default minimum of 80; far left at 80.
  d.Drag(280.5f, 100, 3000, 100);
  EXPECT_EQ(mains(*st)[0], 920);
  d.Drag(920.5f, 100, -500, 100);
  EXPECT_EQ(mains(*st)[0], 80);
  EXPECT_EQ(mains(*st)[1], 920);
}

TEST_F(SplitterTest, WhichPaneAHandleResizes) {
  // A flexible first pane before a fixed one: the fixed one is resized.
  uitest::Driver d(
      [](Ctx&) { return Column(Splitter("sp", AxisHorizontal, Column(), Column())->Sizes(0, 300)); },
      1001, 600);
  d.Frame();
  auto st = d.State<splitState>("sp");
  ASSERT_TRUE(st);
  EXPECT_EQ(mains(*st), (std::vector<float>{700, 300}));
  d.Drag(700.5f, 100, 650.5f, 100);
  EXPECT_EQ(mains(*st), (std::vector<float>{650, 350}));
  // Only the dragged pane's entry changes; the 0 shows that the first pane is still flexible.
  EXPECT_EQ(st->sizes, (std::vector<float>{0, 350}));

  // Two flexible panes: the first drag fixes the first at its laid-out size.
  uitest::Driver f(
      [](Ctx&) { return Column(Splitter("sp", AxisHorizontal, Column(), Column())); }, 1001, 600);
  f.Frame();
  auto fs = f.State<splitState>("sp");
  ASSERT_TRUE(fs);
  EXPECT_EQ(mains(*fs), (std::vector<float>{500, 500}));
  f.Drag(500.5f, 100, 510.5f, 100);
  EXPECT_EQ(fs->sizes, (std::vector<float>{510, 0}));
  EXPECT_EQ(mains(*fs), (std::vector<float>{510, 490}));
}

TEST_F(SplitterTest, PercentShares) {
  struct Case {
    std::vector<float> in, want;
  };
  // In order: unset panes share the rest, a sum over 100 is kept as it is, nothing is left for the
  // unset pane, and all panes unset split evenly.
  for (const Case& c : std::vector<Case>{{{30, 0, 0}, {30, 35, 35}},
                                         {{70, 50}, {70, 50}},
                                         {{80, 40, 0}, {80, 40, 0}},
                                         {{0, 0}, {50, 50}}}) {
    EXPECT_EQ(percentGrows(c.in), c.want);
  }

  // 30 and 70 of 1000 available points; a drag of 100 gives 40 and 60.
  uitest::Driver d(
      [](Ctx&) {
        return Column(Splitter("sp", AxisHorizontal, Column(), Column())->Percents(30, 70));
      },
      1001, 600);
  d.Frame();
  auto st = d.State<splitState>("sp");
  ASSERT_TRUE(st);
  EXPECT_EQ(mains(*st), (std::vector<float>{300, 700}));
  // 100 points are 10 percent of 1000, moved from the second pane to the first.
  d.Drag(300.5f, 100, 400.5f, 100);
  EXPECT_NEAR(st->percents[0], 40, 1e-3);
  EXPECT_NEAR(st->percents[1], 60, 1e-3);
  EXPECT_NEAR(mains(*st)[0], 400, 1e-3);
}

TEST_F(SplitterTest, PercentLimitsHoldInTheSameFrame) {
  uitest::Driver d(
      [](Ctx&) {
        return Column(Splitter("sp", AxisHorizontal, Column(), Column())
                          ->Percents(30, 70)
                          ->MinSizes(200));
      },
      401, 600);
  d.Frame();
  auto st = d.State<splitState>("sp");
  ASSERT_TRUE(st);
  // By shares alone the panes would be 120 and 280 of 400. The single value of MinSizes reaches
  // only the first pane, which is held at 200.
  EXPECT_EQ(mains(*st), (std::vector<float>{200, 200}));

  uitest::Driver m(
      [](Ctx&) {
        return Column(Splitter("sp", AxisHorizontal, Column(), Column())
                          ->Percents(30, 70)
                          ->MaxSizes(0, 500));
      },
      1001, 600);
  m.Frame();
  auto ms = m.State<splitState>("sp");
  ASSERT_TRUE(ms);
  // The second pane's 700 is cut to its maximum of 500 and the first takes up the rest. The 0 in
  // MaxSizes leaves the first pane without a maximum.
  EXPECT_EQ(mains(*ms), (std::vector<float>{500, 500}));
}

TEST_F(SplitterTest, DraggedSizesOutliveTheBuilderUntilThePanesChange) {
  float first = 250;
  int panes = 2;
  uitest::Driver d(
      [&](Ctx&) {
        std::vector<ViewPtr> v;
        for (int i = 0; i < panes; i++) v.push_back(Column());
        // With two panes the third value is dropped; it counts once there are three.
        return Column(Splitter("sp", AxisHorizontal, v)->Sizes(first, 0, 100));
      },
      1001, 600);
  d.Frame();
  d.Drag(250.5f, 100, 280.5f, 100);
  auto st = d.State<splitState>("sp");
  ASSERT_TRUE(st);
  // A new value from the builder does not replace the dragged 280 while the number of panes stays
  // the same.
  first = 300;
  d.Frame();
  EXPECT_EQ(mains(*st)[0], 280);
  panes = 3;
  d.Frame();
  EXPECT_EQ(st->sizes, (std::vector<float>{300, 0, 100}));
  // Two handles now: 1001 - 2 - 300 - 100 = 599 for the flexible pane.
  EXPECT_EQ(mains(*st), (std::vector<float>{300, 599, 100}));
  EXPECT_EQ(st->hover.size(), 2u);
}

TEST_F(SplitterTest, HandleOnHoverPaintsOnlyNearOrWhileDragging) {
  for (bool onHover : {false, true}) {
    SCOPED_TRACE(onHover);
    uitest::Driver d(
        [&](Ctx&) {
          SplitPtr s = Splitter("sp", AxisHorizontal, Column(), Column())->Sizes(250, 0);
          if (onHover) s->HandleOnHover();
          return Column(s);
        },
        1001, 600);
    const theme::Theme& t = *theme::Current();
    auto handles = [&](render::Color c) {
      std::vector<render::Rect> out;
      for (const uitest::Shape& s : d.Shapes()) {
        if (s.colour == c) out.push_back(s.bounds);
      }
      return out;
    };
    // The grab strip of the handle at 250 ends at 255.5, so 260 is outside it and 255 inside.
    d.Move(260, 100);
    EXPECT_TRUE(handles(t.Accent).empty());
    EXPECT_EQ(handles(t.Border).size(), onHover ? 0u : 1u);
    d.Move(255, 100);
    ASSERT_EQ(handles(t.Accent).size(), 1u);
    EXPECT_EQ(handles(t.Accent)[0].X, 249);
    EXPECT_EQ(handles(t.Accent)[0].W, 3);
    // Dragging keeps it lit wherever the pointer is.
    d.Press();
    d.Move(500, 300);
    EXPECT_EQ(handles(t.Accent).size(), 1u);
    d.Release();
    // The drag from 255 to 500 put the handle at 495, so the pointer still hovers it after the
    // release and has to leave before the accent goes.
    d.Move(700, 300);
    EXPECT_TRUE(handles(t.Accent).empty());
  }
}

TEST_F(SplitterTest, ReleaseEndsTheDragAndBelongsToIt) {
  int toggles = 0;
  uitest::Driver d(
      [&](Ctx& ctx) {
        layout::ElementPtr toggle = layout::New(layout::Box().Size(200, 200));
        // Acts on a release over itself only if ReleaseMine grants it, which is how the pointer
        // captured by a drag keeps it from toggling.
        toggle->OnMouse = [&toggles, c = &ctx](layout::Element& self, input::Mouse& m) {
          if (m.Released && self.Frame.Contains(m.X, m.Y) && c->ReleaseMine("toggle")) toggles++;
        };
        return Column(
            Splitter("sp", AxisHorizontal, Column(), Column(Raw(toggle)))->Sizes(250, 0));
      },
      1001, 600);
  d.Frame();
  auto st = d.State<splitState>("sp");
  ASSERT_TRUE(st);
  d.Move(250.5f, 100);
  d.Press();
  d.Move(300.5f, 100);
  EXPECT_EQ(mains(*st)[0], 300);
  // The release comes with the pointer elsewhere: the drag ends where the pointer last was.
  d.Mouse().SetPos(351, 50);
  // Position and button are set on the mouse directly so that both reach the split in one frame; a
  // separate move with the button held would first resize the pane to 350.
  d.Mouse().SetButton(false);
  d.Frame();
  EXPECT_FALSE(st->dragging);
  EXPECT_EQ(mains(*st)[0], 300);
  EXPECT_EQ(toggles, 0);  // over the toggle, but the release was the drag's
  // Once the drag has ended, moving the pointer no longer resizes.
  d.Move(400, 100);
  EXPECT_EQ(mains(*st)[0], 300);
  // The same toggle does react to a plain click, so the 0 above was due to the drag and not to a
  // dead handler.
  d.Click(360, 50);
  EXPECT_EQ(toggles, 1);
}

TEST_F(SplitterTest, VerticalAxisAndTooFewPanes) {
  uitest::Driver d(
      [](Ctx&) {
        return Column(Splitter("v", AxisVertical, Column(), Column())->Sizes(0, 200));
      },
      800, 600);
  d.Frame();
  auto st = d.State<splitState>("v");
  ASSERT_TRUE(st);
  // 600 - 1 - 200 = 399. The lower pane is the fixed one, so dragging the handle up by 100 grows
  // it to 300.
  EXPECT_EQ(mains(*st), (std::vector<float>{399, 200}));
  d.Move(100, 399.5f);
  EXPECT_EQ(d.Cursor(), input::Cursor::VResize);
  d.Drag(100, 399.5f, 100, 299.5f);
  EXPECT_EQ(mains(*st), (std::vector<float>{299, 300}));

  // One pane grows alone; none gives nothing; neither stops the program.
  uitest::Driver one(
      [](Ctx&) {
        return Column(Splitter("one", AxisHorizontal, Column()),
                      Splitter("none", AxisHorizontal, std::vector<ViewPtr>{}));
      },
      800, 600);
  one.Frame();
  auto os = one.State<splitState>("one");
  ASSERT_TRUE(os);
  ASSERT_EQ(os->panes.size(), 1u);
  EXPECT_EQ(os->panes[0]->Frame.W, 800);
  // Layout returns before it touches the widget store when there are no panes, so no state is
  // made, and the column ends up with one child.
  EXPECT_FALSE(one.State<splitState>("none"));
  EXPECT_EQ(one.Root()->Children.size(), 1u);
}

}  // namespace
}  // namespace zelk::ui
