/*
 * Drives a drawer with simulated time, mouse and keys, and checks its animation, resizing,
 * swiping, modal behaviour and grip. In most tests the fixture plays the application: each frame
 * builds a new view from its open flag, input comes back as a request that changes the flag, and
 * the next frame shows the result. What lasts between frames is the state kept under the id "dr",
 * which the tests read for progress, size and frames. Tests without animation install the reduced
 * motion probe before the fixture, because its constructor already runs a frame.
 */
#include "zelk/ui/overlay/drawer.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

#include "zelk/theme/theme.hpp"
#include "zelk/ui/core/node.hpp"
#include "zelk/ui/core/spec.hpp"
#include "zelk/ui/widgets/button.hpp"
#include "zelk/ui/widgets/text.hpp"
#include "zelk/uitest/driver.hpp"

namespace zelk::ui {
namespace {

using std::chrono::milliseconds;
using uitest::Driver;

// An application owning the open flag; the drawer fills the window.
struct DrawerFixture {
  // The builder captures this, so a fixture must stay where it was constructed. With answer false
  // no onOpenChange is set by the fixture.
  DrawerFixture(std::function<void(drawerView&)> setup, bool startOpen = false, bool answer = true)
      : open(startOpen),
        d(
            [this, setup = std::move(setup), answer](Ctx&) -> ViewPtr {
              auto v =
                  Drawer("dr", Button("inpanel", "In panel")->OnClick([this] { panelClicks++; }),
                         Button("page", "Page")
                             ->OnClick([this] { pageClicks++; })
                             ->Width(800)
                             ->Height(600))
                      ->Open(open);
              if (answer) {
                v->OnOpenChange([this](bool o) {
                  requests.push_back(o);
                  open = o;
                });
              }
              // Runs last and on every frame, so a test can override any default set above.
              setup(*v);
              return ViewOf(v)->Width(800)->Height(600);
            },
            800, 600) {
    // The first frame creates the drawer's state, so st() can be read as soon as the fixture
    // exists.
    d.Frame();
  }
  std::shared_ptr<drawerState> st() const { return d.State<drawerState>("dr"); }
  bool open;
  std::vector<bool> requests;
  int pageClicks = 0;
  int panelClicks = 0;
  // Declared last: built after the members its builder uses, and destroyed before them.
  Driver d;
};

// Clears the probe on leaving the scope, even when a failed ASSERT returns early, so that later
// tests animate again.
struct ReducedMotion {
  ReducedMotion() {
    SetReducedMotionProbe([] { return true; });
  }
  ~ReducedMotion() { SetReducedMotionProbe(nullptr); }
};

TEST(Drawer, ReducedMotionOpensAndClosesInOneFrame) {
  ReducedMotion rm;
  DrawerFixture f([](drawerView&) {});
  EXPECT_EQ(f.st()->progress, 0);
  f.open = true;
  f.d.Frame();
  EXPECT_EQ(f.st()->progress, 1);
  EXPECT_FALSE(f.st()->animating);
  f.open = false;
  f.d.Frame();
  EXPECT_EQ(f.st()->progress, 0);
}

TEST(Drawer, CreatedOpenSlidesIn) {
  DrawerFixture f([](drawerView&) {}, true);
  EXPECT_LT(f.st()->progress, 1);
  EXPECT_TRUE(f.st()->animating);
  // A running animation has to ask for its next frame, or an idle application would leave the
  // panel half open.
  ASSERT_TRUE(f.d.Wake());
  const float before = f.st()->progress;
  f.d.Advance(milliseconds(50));
  f.d.Frame();
  EXPECT_GT(f.st()->progress, before);
  f.d.RunUntilIdle();
  EXPECT_EQ(f.st()->progress, 1);
  // Overlay: the panel touches the right edge.
  const render::Rect p = f.st()->panelEl->Frame;
  EXPECT_FLOAT_EQ(p.X + p.W, 800);
  EXPECT_FLOAT_EQ(p.W, 320);
}

TEST(Drawer, ResizingARightDrawerStaysInItsLimits) {
  ReducedMotion rm;
  DrawerFixture f([](drawerView& v) { v.MinSize(200); }, true);
  f.d.Frame();
  render::Rect p = f.st()->panelEl->Frame;
  const float hx = p.X + 4;  // the handle sits first, on the inner edge
  // Dragging a right panel's handle left widens it: 320 - (-100) = 420.
  f.d.Drag(hx, 300, hx - 100, 300);
  EXPECT_FLOAT_EQ(f.st()->size, 420);
  // Far left: at most 80 % of the 800-wide host.
  f.d.Frame();
  p = f.st()->panelEl->Frame;
  // The panel now starts at 380, so the drag from 384 to 5 asks for 420 + 379 = 799 and is cut to
  // 640.
  f.d.Drag(p.X + 4, 300, 5, 300);
  EXPECT_FLOAT_EQ(f.st()->size, 640);
  // Far right: the minimum.
  f.d.Frame();
  p = f.st()->panelEl->Frame;
  // From 164 to 799 asks for 640 - 635 = 5, which is raised to 200.
  f.d.Drag(p.X + 4, 300, 799, 300);
  EXPECT_FLOAT_EQ(f.st()->size, 200);
  EXPECT_TRUE(f.requests.empty());
  // An explicit maximum; one below the minimum loses to it.
  DrawerFixture g([](drawerView& v) { v.MinSize(300)->MaxSize(250); }, true);
  g.d.Frame();
  p = g.st()->panelEl->Frame;
  g.d.Drag(p.X + 4, 300, 10, 300);
  EXPECT_FLOAT_EQ(g.st()->size, 300);
}

TEST(Drawer, BottomPushShrinksThePage) {
  // A page that takes whatever room it is given.
  Driver d([](Ctx&) -> ViewPtr {
    auto v = Drawer("dr", Text("log"), Column(Text("page")))->Edge(EdgeBottom)->Push()->Size(180);
    v->Open(true);
    return ViewOf(v)->Width(800)->Height(600);
  });
  d.Frame();
  auto st = d.State<drawerState>("dr");
  bool sawPanel = false;
  for (int i = 0; i < 8; i++) {
    const float pr = st->progress;
    // The page gives up room in step with the slide: at progress 0.5 it is 600 - 90 = 510 high,
    // and the panel starts at y 510.
    EXPECT_NEAR(st->pageEl->Frame.H, 600 - 180 * pr, 0.01) << pr;
    if (st->panelEl) {
      sawPanel = true;
      EXPECT_GE(st->panelEl->Frame.H + 0.01f, std::min(180 * pr, 80.0f)) << pr;
      EXPECT_FLOAT_EQ(st->panelEl->Frame.Y, st->pageEl->Frame.H);
    }
    d.Advance(milliseconds(40));
    d.Frame();
  }
  // The checks above are skipped in frames without a panel element, so this makes sure they ran at
  // least once.
  EXPECT_TRUE(sawPanel);
  EXPECT_EQ(st->progress, 1);
}

TEST(Drawer, SwipeFortyPercentRule) {
  ReducedMotion rm;
  for (float share : {0.39f, 0.40f}) {
    DrawerFixture f([](drawerView& v) { v.Swipe(true)->Resizable(false); });
    // From the right edge band leftwards: a right drawer of 320 opens by the distance.
    const float x0 = 795;
    f.d.Move(x0, 300);
    f.d.Press();
    // Passes the dead zone of 8 to start the swipe. Progress still counts from the press: a share
    // of 0.40 ends 128 points away, and 128 / 320 = 0.4.
    f.d.Move(x0 - 50, 300);
    f.d.Move(x0 - 320 * share, 300);
    EXPECT_NEAR(f.st()->progress, share, 1e-4);
    f.d.Release();
    // Releasing sends one request either way, so 0.39 asks for false although the drawer was never
    // open.
    ASSERT_EQ(f.requests.size(), 1u) << share;
    EXPECT_EQ(f.requests[0], share >= 0.4f) << share;
    EXPECT_EQ(f.pageClicks, 0);
  }
}

TEST(Drawer, ShortDragIsNoSwipe) {
  DrawerFixture f([](drawerView& v) { v.Swipe(true); });
  f.d.Move(795, 300);
  f.d.Press();
  f.d.Move(788, 300);  // 7 points
  f.d.Release();
  EXPECT_TRUE(f.requests.empty());
  EXPECT_EQ(f.st()->progress, 0);
  EXPECT_EQ(f.pageClicks, 1);  // the press and release reached the page
}

TEST(Drawer, ModalScrimAsksToCloseAndSwallowsPresses) {
  ReducedMotion rm;
  DrawerFixture f([](drawerView& v) { v.Modal(true); }, true);
  f.d.Frame();
  // A press on the panel that its content does not take is not a press on the scrim.
  const render::Rect p = f.st()->panelEl->Frame;
  f.d.Click(p.X + p.W - 5, p.Y + p.H - 5);
  EXPECT_TRUE(f.requests.empty());
  EXPECT_EQ(f.pageClicks, 0);
  // Left of the panel, which starts at 480, so this press lands on the scrim.
  f.d.Click(100, 100);
  EXPECT_EQ(f.requests, std::vector<bool>{false});
  EXPECT_EQ(f.pageClicks, 0);
  // Moves over the scrim still reach the page.
  f.open = true;
  f.d.Frame();
  f.d.Move(120, 120);
  EXPECT_TRUE(f.d.State<buttonState>("page")->hovered);
}

TEST(Drawer, NonModalPanelPressReachesThePage) {
  ReducedMotion rm;
  DrawerFixture f([](drawerView&) {}, true);
  f.d.Frame();
  const render::Rect p = f.st()->panelEl->Frame;
  f.d.Click(p.X + p.W - 5, p.Y + p.H - 5);
  // The page's button fills the window and so lies under the panel too; without modal, a press the
  // panel's content leaves alone falls through to it.
  EXPECT_EQ(f.pageClicks, 1);
  EXPECT_TRUE(f.requests.empty());
}

TEST(Drawer, EscapeOnlyThroughTheModalHost) {
  ReducedMotion rm;
  DrawerFixture f([](drawerView& v) { v.Modal(true); }, true);
  f.d.Frame();
  // A click never focuses the modal host.
  f.d.Click(f.st()->panelEl->Frame.X + 20, 300);
  f.d.Key(input::Key::Escape);
  EXPECT_TRUE(f.requests.empty());
  // Keyboard navigation reaches it.
  for (int i = 0; i < 5 && f.d.Focused() != f.st()->modalHost; i++) f.d.Key(input::Key::Tab);
  ASSERT_EQ(f.d.Focused(), f.st()->modalHost);
  f.d.Key(input::Key::Escape);
  EXPECT_EQ(f.requests, std::vector<bool>{false});
  // A push drawer ignores Escape.
  DrawerFixture push([](drawerView& v) { v.Modal(true)->Push(); }, true);
  push.d.Frame();
  // Handing the key straight to the host takes focus out of the question, so only the push mode
  // can be what stops the request.
  push.st()->modalHost->HandleKeys({input::KeyEvent{input::Key::Escape, {}}});
  EXPECT_TRUE(push.requests.empty());
}

TEST(Drawer, GripPaintsInTheAccentWhileActive) {
  for (bool active : {false, true}) {
    render::DrawList dl;
    paintResizeGrip(dl, EdgeRight, render::Rect{100, 0, 8, 100}, active);
    const theme::Theme& th = *theme::Current();
    ASSERT_EQ(dl.Vertices.size(), 16u);  // the line and three bars
    EXPECT_EQ(dl.Vertices[0].Col, active ? th.Accent : th.Border);
    // Each quad has four vertices and the line is drawn first, so vertex 4 begins the first bar.
    EXPECT_EQ(dl.Vertices[4].Col, active ? th.Accent : th.ForegroundMuted);
    EXPECT_FLOAT_EQ(dl.Vertices[0].Pos[0], 100);  // facing the page
  }
}

}  // namespace
}  // namespace zelk::ui
