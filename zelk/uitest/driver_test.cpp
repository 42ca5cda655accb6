/*
 * Tests the driver and its fakes themselves: clicks, painted shapes, wake times, text measures and
 * recorded window requests. Most tests pass a small body to a driver, run frames and compare what
 * the driver reports with numbers worked out by hand.
 */
#include "zelk/uitest/driver.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "zelk/input/mouse.hpp"
#include "zelk/ui/core/node.hpp"

namespace zelk::uitest {
namespace {

using namespace std::chrono_literals;

// A test element: a 100 x 40 box that counts clicks (press and release inside) and paints a
// red rectangle and a label.
struct Counter {
  // The press is remembered here and not in the element, because a new build between press and
  // release makes a new element. The object must outlive the driver, as the handlers keep its
  // address.
  int clicks = 0;
  bool pressed = false;
  ui::ViewPtr view() {
    return ui::Raw([this] {
      layout::ElementPtr e = layout::New(layout::Box().Size(100, 40));
      e->OnMouse = [this](layout::Element& self, input::Mouse& m) {
        const bool in = self.Frame.Contains(m.X, m.Y);
        if (in && m.Pressed) {
          pressed = true;
          m.Consumed = true;
        }
        // A release anywhere ends the press, so one begun inside and dropped outside cannot count
        // later.
        if (m.Released) {
          if (pressed && in) clicks++;
          pressed = false;
        }
        if (in) m.SetCursor(input::Cursor::Hand);
      };
      // Holds a plain pointer: a shared one stored in the element's own handler would keep the
      // element alive for ever.
      e->Paint = [self = e.get()](render::DrawList& dl, shape::TextEngine* t) {
        dl.AddRect(self->Frame.X, self->Frame.Y, self->Frame.W, self->Frame.H, {1, 0, 0, 1});
        t->DrawStringTopAtWeight(dl, "naïve", self->Frame.X + 5, self->Frame.Y + 2, {0, 0, 1, 1},
                                 600, 13);
      };
      return e;
    }());
  }
};

TEST(Driver, ClicksThroughRealPassesAndReadsThePaint) {
  Counter c;
  Driver d([&](ui::Ctx&) { return ui::Column(c.view())->Padding(10); });
  EXPECT_TRUE(d.Frame());  // the first frame paints
  d.Click(50, 30);
  EXPECT_EQ(c.clicks, 1);
  EXPECT_EQ(d.Cursor(), input::Cursor::Hand);
  // Press inside, release outside: no click.
  d.Move(50, 30);
  d.Press();
  d.Move(300, 300);
  d.Release();
  EXPECT_EQ(c.clicks, 1);
  EXPECT_EQ(d.Cursor(), input::Cursor::Arrow);

  const std::vector<Shape> shapes = d.Shapes();
  // The rectangle's two triangles merge into one shape, and the label is not counted.
  ASSERT_EQ(shapes.size(), 1u);
  EXPECT_EQ(shapes[0].bounds, (render::Rect{10, 10, 100, 40}));
  EXPECT_EQ(shapes[0].colour, (render::Color{1, 0, 0, 1}));
  const DrawnText* t = d.FindText("naïve");
  ASSERT_NE(t, nullptr);
  // The box starts at 10 and the label is drawn 5 to the right and 2 down, giving 15 and 12.
  EXPECT_EQ(t->x, 15);
  EXPECT_EQ(t->top, 12);
  EXPECT_EQ(t->weight, 600);
  EXPECT_EQ(t->size, 13);
}

TEST(Driver, WakeTimesFollowTheClock) {
  int builds = 0;
  Driver d([&](ui::Ctx& ctx) {
    builds++;
    // Animates for 100 ms after the first frame, asking every 16 ms.
    static ui::TimePoint start;
    // Being static, start keeps its value between builds; the first build sets it anew.
    if (builds == 1) start = ctx.Now();
    if (ctx.Now() - start < 100ms) ctx.Animate(16ms);
    return ui::Column();
  });
  d.Frame();
  ASSERT_TRUE(d.Wake());
  EXPECT_EQ(*d.Wake(), 16ms);
  const ui::TimePoint t0 = d.Now();
  const int frames = d.RunUntilIdle();
  EXPECT_FALSE(d.Wake());
  // In steps of 16 ms, 96 is the last multiple below 100 at which the body still asks for a wake.
  EXPECT_GE(d.Now() - t0, 96ms);
  EXPECT_LT(frames, 10);
}

TEST(FakeText, FixedAdvancesAndClustersOverMultiByteText) {
  FakeText t;
  // Four characters of 10 each, though they take seven bytes; weight and size play no part.
  EXPECT_EQ(t.MeasureAtWeight("añb…", 700, 30).Width, 40);
  EXPECT_EQ(t.MeasureAtWeight("", 400, 12).Height, FakeText::kLineHeight);
  const shape::Line line = t.LineAtWeight("añb", 400, 14);
  EXPECT_EQ(line.Width, 30);
  EXPECT_EQ(line.ByteForX(12), 1);  // inside ñ, which starts at byte 1
  EXPECT_EQ(line.ByteForX(25), 4);  // past the middle of b: after it
  // The letter b starts at byte 3, after two characters of 10. Stepping on from byte 1 likewise
  // lands on 3, past both bytes of ñ.
  EXPECT_EQ(line.XForByte(3), 20);
  EXPECT_EQ(line.NextCluster(1, -1), 3);
}

TEST(Driver, FakesRecordWhatWidgetsAskFor) {
  Driver d([](ui::Ctx& ctx) {
    // The check is needed because the test later removes the clipboard and runs the body again.
    if (ctx.Clipboard() != nullptr) ctx.Clipboard()->Set("copied");
    if (ctx.Window()) ctx.Window()->Minimize();
    ctx.SetWindowTitle("Title");
    return ui::Column();
  });
  d.Frame();
  EXPECT_EQ(d.Clipboard().text, "copied");
  // At least one, not exactly one, since a pass may build the body more than once.
  EXPECT_GE(d.Host().minimizes, 1);
  EXPECT_EQ(d.Host().title, "Title");
  d.RemoveClipboard();
  d.Clipboard().text.clear();
  d.Frame();
  EXPECT_EQ(d.Clipboard().text, "");
}

}  // namespace
}  // namespace zelk::uitest
