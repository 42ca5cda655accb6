#include "zelk/ui/panes/titlebar.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "zelk/input/mouse.hpp"
#include "zelk/theme/theme.hpp"
#include "zelk/ui/core/node.hpp"
#include "zelk/ui/widgets/button.hpp"
#include "zelk/uitest/driver.hpp"

namespace zelk::ui {
namespace {

using std::chrono::milliseconds;

// A control inside the bar that takes presses (as a button does) and remembers the control
// height it was laid out with.
struct Probe final : View {
  layout::ElementPtr Layout(Ctx& ctx) override {
    height = ctx.controlHeight();
    layout::ElementPtr e = layout::New(layout::Box().Size(60, height));
    e->OnMouse = [this](layout::Element& el, input::Mouse& m) {
      if (m.Pressed && el.Frame.Contains(m.X, m.Y)) {
        presses++;
        m.Consumed = true;
      }
    };
    el = e;
    return e;
  }
  float height = 0;
  int presses = 0;
  layout::ElementPtr el;
};

class TitleBarTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(theme::Use("zelk-dark")); }
};

TEST_F(TitleBarTest, EmptyBarSpaceMovesAndTwoPressesMaximise) {
  auto probe = std::make_shared<Probe>();
  int runs = 0;
  uitest::Driver d([&](Ctx&) {
    return Column(TitleBar(probe, Button("tb-run", "Run")->OnClick([&] { runs++; }), Spacer()),
                  Spacer());
  });
  d.Frame();
  const theme::Theme& t = *theme::Current();
  EXPECT_EQ(probe->height, t.Metrics.TitleBarControlHeight);
  EXPECT_EQ(d.Root()->Children[0]->Frame.H, t.Metrics.TitleBarHeight);
  auto& host = d.Host();
  // A press alone hands nothing to the window: only a drag moves it.
  d.Click(400, 18);  // 0 ms
  EXPECT_EQ(host.moves, 0);
  d.Advance(milliseconds(300));
  d.Click(400, 18);  // 300 ms
  EXPECT_EQ(host.toggles, 1);
  d.Advance(milliseconds(100));
  d.Click(400, 18);  // 400 ms: the pair was used up
  EXPECT_EQ(host.toggles, 1);
  // Presses 400 ms apart are two single presses.
  d.Advance(milliseconds(400));
  d.Click(400, 18);
  EXPECT_EQ(host.toggles, 1);
  EXPECT_EQ(host.moves, 0);

  // A drag from empty bar space moves the window once, as it leaves the press point; a press
  // that stays within a few points of it is no move.
  d.Advance(milliseconds(1000));
  d.Drag(400, 18, 403, 21);
  EXPECT_EQ(host.moves, 0);
  d.Advance(milliseconds(1000));
  d.Drag(400, 18, 500, 200, 8);
  EXPECT_EQ(host.moves, 1);
  EXPECT_EQ(host.toggles, 1);

  // A press taken by a control in the bar does not move the window.
  const render::Rect f = probe->el->Frame;
  d.Advance(milliseconds(1000));
  d.Drag(f.X + 5, f.Y + 5, f.X + 100, f.Y + 100);
  EXPECT_EQ(probe->presses, 1);
  EXPECT_EQ(host.moves, 1);
  // Nor does a click or a drag on a button in the bar; the button acts on a click.
  const render::Rect b = d.Root()->Children[0]->Children[0]->Children[1]->Frame;
  EXPECT_EQ(b.H, t.Metrics.TitleBarControlHeight);
  d.Click(b.X + b.W / 2, b.Y + b.H / 2);
  EXPECT_EQ(runs, 1);
  d.Drag(b.X + b.W / 2, b.Y + b.H / 2, b.X + b.W / 2 + 100, b.Y + 100);
  EXPECT_EQ(host.moves, 1);
  EXPECT_EQ(host.toggles, 1);
  // Below the bar nothing happens.
  d.Drag(400, 300, 500, 400);
  EXPECT_EQ(host.moves, 1);
}

// Two quick presses where the window runs a frame between the first's press and its release:
// no move starts, so nothing but the bar takes the second press.
TEST_F(TitleBarTest, AHeldFirstPressOfAPairStartsNoMove) {
  uitest::Driver d([&](Ctx&) { return Column(TitleBar(Spacer()), Spacer()); });
  d.Frame();
  d.Move(400, 18);
  d.Press();
  d.Frame();
  d.Release();
  d.Advance(milliseconds(120));
  d.Click(400, 18);
  EXPECT_EQ(d.Host().moves, 0);
  EXPECT_EQ(d.Host().toggles, 1);
}

// A pair is timed by when its presses came, not by when frames got to them: a loaded machine
// may run a press's frame long after it, or two presses' frames close together.
TEST_F(TitleBarTest, APairIsTimedByItsPressesNotItsFrames) {
  struct Case {
    const char* name;
    milliseconds pressGap, frameGap;
    int toggles;
  };
  const Case cases[] = {
      {"close presses, frames far apart", milliseconds(150), milliseconds(900), 1},
      {"far presses, frames close together", milliseconds(600), milliseconds(0), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    uitest::Driver d([&](Ctx&) { return Column(TitleBar(Spacer()), Spacer()); });
    d.Frame();
    const TimePoint first = d.Now();
    auto press = [&d](TimePoint at) {
      d.Mouse().SetPos(400, 18);
      d.Mouse().SetButton(true);
      d.Mouse().PressedAt = at;
      d.Frame();
      d.Release();
    };
    press(first);
    d.Advance(c.frameGap);
    press(first + c.pressGap);
    EXPECT_EQ(d.Host().toggles, c.toggles);
    EXPECT_EQ(d.Host().moves, 0);
  }
}

// A clock standing at zero is a time like any other: the first press there still pairs.
TEST_F(TitleBarTest, TwoPressesMaximiseWithTheClockAtZero) {
  uitest::Driver d([&](Ctx&) { return Column(TitleBar(Spacer()), Spacer()); });
  d.SetNow(TimePoint());
  d.Frame();
  d.Click(400, 18);
  d.Advance(milliseconds(300));
  d.Click(400, 18);
  EXPECT_EQ(d.Host().toggles, 1);
}

TEST_F(TitleBarTest, NativeControlsLeaveRoomAndDrawNoButtons) {
  auto probe = std::make_shared<Probe>();
  uitest::Driver d([&](Ctx&) { return Column(TitleBar(probe), Spacer()); });
  d.Host().nativeControls = true;
  d.Host().controlsInset = 78;
  d.Frame();
  const theme::Theme& t = *theme::Current();
  EXPECT_EQ(probe->el->Frame.X, t.Spacing.M + 78 + t.Spacing.S);
  EXPECT_EQ(probe->el->Frame.X, 98);
  EXPECT_FALSE(d.State<winCtrlState>("zelk-win-close"));

  // Without a custom title bar and without native controls: no room, no buttons.
  d.Host().nativeControls = false;
  d.Host().controlsInset = 0;
  d.Host().customTitleBar = false;
  d.Frame();
  EXPECT_EQ(probe->el->Frame.X, t.Spacing.M);
  EXPECT_FALSE(d.State<winCtrlState>("zelk-win-close"));
}

TEST_F(TitleBarTest, WindowButtonsActOnAReleaseOverThem) {
  uitest::Driver d([&](Ctx&) { return Column(TitleBar(Spacer()), Spacer()); });
  d.Frame();
  const theme::Theme& t = *theme::Current();
  const float h = t.Metrics.TitleBarHeight;
  const float w = 1.35f * h;
  // The three buttons end at the bar's right padding: close, then maximise, then minimise.
  const float closeX = 800 - t.Spacing.M - w / 2;
  const float maxX = closeX - w;
  const float minX = maxX - w;
  auto& host = d.Host();
  d.Click(minX, h / 2);
  EXPECT_EQ(host.minimizes, 1);
  d.Click(maxX, h / 2);
  EXPECT_EQ(host.toggles, 1);
  EXPECT_EQ(host.moves, 0);  // a press on a button is not a move
  // Pressed, then released outside: nothing runs and the button is neither pressed nor hovered.
  d.Move(closeX, h / 2);
  EXPECT_TRUE(d.State<winCtrlState>("zelk-win-close")->hovered);
  EXPECT_EQ(d.Cursor(), input::Cursor::Hand);
  d.Press();
  EXPECT_TRUE(d.State<winCtrlState>("zelk-win-close")->pressed);
  d.Move(closeX, 300);
  d.Release();
  EXPECT_EQ(host.closes, 0);
  EXPECT_FALSE(d.State<winCtrlState>("zelk-win-close")->pressed);
  EXPECT_FALSE(d.State<winCtrlState>("zelk-win-close")->hovered);
  d.Click(closeX, h / 2);
  EXPECT_EQ(host.closes, 1);

  // The close button hovered fills with the error colour at 0.85.
  d.Move(closeX, h / 2);
  bool red = false;
  for (const uitest::Shape& s : d.Shapes()) {
    if (s.colour.R == t.Error.R && s.colour.G == t.Error.G && s.colour.A == 0.85f) red = true;
  }
  EXPECT_TRUE(red);
}

TEST_F(TitleBarTest, MaximiseButtonIconFollowsTheWindow) {
  uitest::Driver d([&](Ctx&) { return Column(TitleBar(), Spacer()); });
  d.Frame();
  auto buttons = windowControlButtons(d.Ctx(), 36);
  ASSERT_EQ(buttons.size(), 3u);
  EXPECT_EQ(buttons[0]->id, "zelk-win-min");
  EXPECT_EQ(buttons[0]->icon.Name, "minus");
  EXPECT_EQ(buttons[1]->icon.Name, "maximize");
  EXPECT_EQ(buttons[2]->icon.Name, "x");
  EXPECT_TRUE(buttons[2]->closeBtn);
  EXPECT_FLOAT_EQ(buttons[0]->w, 48.6f);
  EXPECT_EQ(windowControlButtons(d.Ctx(), 20)[0]->w, 40);
  d.Host().maximized = true;
  EXPECT_EQ(windowControlButtons(d.Ctx(), 36)[1]->icon.Name, "minimize-2");
}

// In a window too narrow for the bar's children the window's buttons stay whole inside it: a
// shrinking child gives way first, and what still does not fit is cut before the buttons.
TEST_F(TitleBarTest, NarrowWindowKeepsTheWindowButtonsInside) {
  for (const float width : {900.f, 520.f, 300.f}) {
    SCOPED_TRACE(width);
    uitest::Driver d(
        [&](Ctx&) {
          return Column(TitleBar(Button("tb-cmd", "Commands")->Width(300)->Shrink(1),
                                 Column()->Width(200)),
                        Spacer());
        },
        width, 400);
    d.Frame();
    const render::Rect cmd = d.State<buttonState>("tb-cmd")->el->Frame;
    for (const char* id : {"zelk-win-min", "zelk-win-max", "zelk-win-close"}) {
      ASSERT_TRUE(d.State<winCtrlState>(id)) << id;
    }
    const layout::Element& bar = *d.Root()->Children[0];
    const layout::Element& controls = *bar.Children[1];
    EXPECT_GE(controls.Frame.X, 0);
    EXPECT_LE(controls.Frame.X + controls.Frame.W, width);
    EXPECT_EQ(controls.Children.size(), 3u);
    // The command button shrinks before anything is cut, and never under the buttons.
    if (width < 900) EXPECT_LT(cmd.W, 300);
    EXPECT_LE(bar.Children[0]->Frame.X + bar.Children[0]->Frame.W, controls.Frame.X);
    EXPECT_TRUE(bar.Children[0]->Clip);
  }
}

TEST_F(TitleBarTest, CentreViewSitsInTheMiddleOfTheFullWidth) {
  auto probe = std::make_shared<Probe>();
  uitest::Driver d(
      [&](Ctx&) { return Column(TitleBar(Column()->Width(200))->Center(probe), Spacer()); });
  d.Frame();
  EXPECT_EQ(probe->el->Frame.X, (800 - 60) / 2);
  EXPECT_EQ(probe->height, theme::Current()->Metrics.TitleBarControlHeight);
  // Empty space beside the centred view still moves the window.
  d.Drag(600, 10, 700, 100);
  EXPECT_EQ(d.Host().moves, 1);
}

}  // namespace
}  // namespace zelk::ui
