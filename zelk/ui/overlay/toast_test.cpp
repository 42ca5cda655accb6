#include "zelk/ui/overlay/toast.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "zelk/theme/theme.hpp"
#include "zelk/ui/widgets/button.hpp"
#include "zelk/ui/widgets/text.hpp"
#include "zelk/uitest/driver.hpp"
#include "zelk/uitest/fakes.hpp"

namespace zelk::ui {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using uitest::Driver;

const theme::Theme& th() { return *theme::Current(); }

struct ToastFixture {
  explicit ToastFixture(float vw = 800, float vh = 600)
      : d([](Ctx&) -> ViewPtr { return Text("page"); }, vw, vh) {
    host = dynamic_cast<toastHost*>(d.Ctx().Toasts());
    d.Frame();
  }
  // The notice cards of the last frame, newest first.
  std::vector<render::Rect> cards() const {
    std::vector<render::Rect> out;
    for (size_t i = host->notices.size(); i-- > 0;) {
      if (host->notices[i].el) out.push_back(host->notices[i].el->Frame);
    }
    return out;
  }
  Driver d;
  toastHost* host = nullptr;
};

TEST(Toast, SimpleToastsLastAndExpireWithoutInput) {
  ToastFixture f;
  ASSERT_NE(f.host, nullptr);
  f.host->Show("Saved", ToastVariant::Success, std::chrono::nanoseconds(0));
  f.host->Show("Again", ToastVariant::Info, -seconds(1));
  f.host->Show("Long", ToastVariant::Info, seconds(10));
  f.d.Frame();
  ASSERT_NE(f.d.FindText("Saved"), nullptr);
  // The frame asks to be woken at the next expiry.
  ASSERT_TRUE(f.d.Wake());
  EXPECT_EQ(*f.d.Wake(), seconds(3));
  f.d.Advance(milliseconds(2999));
  f.d.Frame();
  EXPECT_EQ(f.host->toasts.size(), 3u);
  f.d.Advance(milliseconds(1));
  f.d.Frame();
  EXPECT_EQ(f.host->toasts.size(), 1u);
  EXPECT_EQ(f.d.FindText("Saved"), nullptr);
  ASSERT_NE(f.d.FindText("Long"), nullptr);
  // Newest lowest: the one toast sits at the bottom-right margin.
  const float h = 2 * th().Spacing.S + th().Typography.Body.LineHeight;
  EXPECT_FLOAT_EQ(f.d.FindText("Long")->x, 800 - 16 - 280 + th().Spacing.S);
  EXPECT_FLOAT_EQ(f.d.FindText("Long")->top, 600 - 16 - h + (h - 16) / 2);
  EXPECT_EQ(*f.d.Wake(), seconds(7));
  f.d.Advance(seconds(7));
  f.d.Frame();
  EXPECT_TRUE(f.host->toasts.empty());
  EXPECT_FALSE(f.d.Wake());
}

// A toast holding a long message: it is broken into lines once, not on every frame, and only the
// lines a toast shows are drawn; a new toast width breaks it again.
TEST(Toast, LongToastWrappedOnceDrawsWhatShows) {
  struct countingText : uitest::FakeText {
    std::shared_ptr<const std::vector<shape::ClusterAdvance>> ClusterAdvances(
        std::string_view t, int64_t w, float s) override {
      measured++;
      return FakeText::ClusterAdvances(t, w, s);
    }
    int measured = 0;
  } text;  // records what it draws itself, as the driver's own fake does
  Driver d([](Ctx&) -> ViewPtr { return Text("page"); }, 800, 600, &text);
  auto* host = dynamic_cast<toastHost*>(d.Ctx().Toasts());
  d.Frame();
  host->Show("Token: " + std::string(30000, 'x'), ToastVariant::Error, seconds(10));
  auto lines = [&] {
    std::vector<const uitest::DrawnText*> out;
    for (const uitest::DrawnText& t : text.drawn) {
      if (t.text.starts_with("Token:") || t.text.starts_with("x")) out.push_back(&t);
    }
    return out;
  };
  auto frame = [&] {
    text.drawn.clear();
    d.Ctx().MarkNeedsPaint();
    d.Frame();
  };
  for (int i = 0; i < 3; i++) {
    frame();
    const auto shown = lines();
    ASSERT_EQ(shown.size(), kToastMaxLines) << i;
    EXPECT_TRUE(shown.front()->text.starts_with("Token:")) << i;
    EXPECT_TRUE(shown.back()->text.ends_with("\u2026")) << i;
    EXPECT_EQ(shown.front()->colour, th().Foreground);
  }
  const int once = text.measured;
  frame();
  EXPECT_EQ(text.measured, once) << "broken into lines again on a frame";
  host->width = 400;
  frame();
  EXPECT_GT(text.measured, once);
  EXPECT_EQ(lines().size(), kToastMaxLines);
}

TEST(Toast, NotifyReplacesByIDAndStaysWhenSticky) {
  ToastFixture f;
  ToastOpts a;
  a.ID = "sync";
  a.Title = "Syncing";
  f.host->Notify(a);
  ToastOpts other;
  other.Title = "Other";
  f.host->Notify(other);
  f.host->Notify(other);  // an empty ID always adds a card
  EXPECT_EQ(f.host->notices.size(), 3u);
  const std::string key = f.host->notices[0].key;
  ToastOpts b = a;
  b.Title = "Synced";
  b.Duration = seconds(5);
  f.host->Notify(b);
  ASSERT_EQ(f.host->notices.size(), 3u);
  EXPECT_EQ(f.host->notices[0].key, key);
  EXPECT_EQ(f.host->notices[0].opts.Title, "Synced");
  f.d.Frame();
  EXPECT_NE(f.d.FindText("Synced"), nullptr);
  EXPECT_EQ(f.d.FindText("Syncing"), nullptr);
  // Sticky notices stay; the replaced one goes at its expiry.
  f.d.Advance(seconds(60));
  f.d.Frame();
  EXPECT_FALSE(f.host->Showing("sync"));
  EXPECT_EQ(f.host->notices.size(), 2u);
}

TEST(Toast, CloseButtonRunsOnDismissDismissDoesNot) {
  ToastFixture f;
  int dismissed = 0;
  ToastOpts a;
  a.ID = "n";
  a.Title = "First";
  a.OnDismiss = [&] { dismissed++; };
  f.host->Notify(a);
  a.Title = "Second";
  f.host->Notify(a);  // replaced: its close button still works
  f.d.Frame();
  EXPECT_TRUE(f.host->Showing("n"));
  auto close = f.d.State<iconButtonState>(f.host->notices[0].key + "-close");
  ASSERT_TRUE(close && close->el);
  const render::Rect c = close->el->Frame;
  f.d.Click(c.X + c.W / 2, c.Y + c.H / 2);
  EXPECT_FALSE(f.host->Showing("n"));
  EXPECT_EQ(dismissed, 1);
  f.host->Notify(a);
  f.host->Dismiss("n");
  f.host->Dismiss("none");
  EXPECT_FALSE(f.host->Showing("n"));
  EXPECT_EQ(dismissed, 1);
}

TEST(Toast, ActionsCloseUnlessKeepOpen) {
  ToastFixture f;
  int runs = 0;
  ToastOpts a;
  a.ID = "n";
  a.Title = "Update";
  a.Message = "A new version is ready";
  a.Actions = {ToastAction{"Later", false, [&] { runs++; }, true},
               ToastAction{"Restart", true, [&] { runs += 10; }, false}};
  f.host->Notify(a);
  f.d.Frame();
  const std::string key = f.host->notices[0].key;
  auto later = f.d.State<buttonState>(key + "-act-0");
  ASSERT_TRUE(later);
  f.d.Click(later->el->Frame.X + 3, later->el->Frame.Y + 3);
  EXPECT_EQ(runs, 1);
  EXPECT_TRUE(f.host->Showing("n"));
  auto restart = f.d.State<buttonState>(key + "-act-1");
  f.d.Click(restart->el->Frame.X + 3, restart->el->Frame.Y + 3);
  EXPECT_EQ(runs, 11);
  EXPECT_FALSE(f.host->Showing("n"));
}

TEST(Toast, NoticesStackAboveTheToasts) {
  ToastFixture f;
  f.host->Show("one", ToastVariant::Info, seconds(30));
  f.host->Show("two", ToastVariant::Error, seconds(30));
  ToastOpts a;
  a.Title = "Old";
  f.host->Notify(a);
  a.Title = "New";
  a.Message = "two lines of message text that wrap somewhere in the card";
  f.host->Notify(a);
  f.d.Frame();
  const std::vector<render::Rect> cards = f.cards();
  ASSERT_EQ(cards.size(), 2u);
  const float toastRow = 2 * th().Spacing.S + th().Typography.Body.LineHeight + th().Spacing.S;
  EXPECT_FLOAT_EQ(cards[0].Y + cards[0].H, 600 - 16 - 2 * toastRow);
  EXPECT_FLOAT_EQ(cards[1].Y + cards[1].H, cards[0].Y - th().Spacing.S);
  EXPECT_FLOAT_EQ(cards[0].W, 380);
  EXPECT_FLOAT_EQ(cards[0].X, 800 - 16 - 380);
  // The header, the message and the paddings.
  const float ch = th().Metrics.ControlHeight, m = th().Spacing.M;
  EXPECT_FLOAT_EQ(cards[1].H, ch + 2 * m);
  EXPECT_GT(cards[0].H, ch + 2 * m + th().Typography.Body.LineHeight);
  // Narrow windows: notices are the window less the margins.
  ToastFixture narrow(300, 600);
  narrow.host->Notify(a);
  narrow.d.Frame();
  EXPECT_FLOAT_EQ(narrow.cards()[0].W, 300 - 32);
}

// What is shown before the first frame (a start-up error, a file that could not be read) is timed
// on the context's clock, whatever it reads when the window opens; frameNow, which widgets made
// outside a frame read, answers the same.
TEST(Toast, BeforeTheFirstFrameTheContextClockCounts) {
  for (const std::chrono::hours start : {std::chrono::hours(0), std::chrono::hours(10)}) {
    SCOPED_TRACE(::testing::Message() << "clock at " << start.count() << " h");
    Driver d([](Ctx&) -> ViewPtr { return Text("page"); });
    d.SetNow(TimePoint() + start);
    EXPECT_EQ(frameNow(), d.Now());
    ToastHost* host = d.Ctx().Toasts();
    ToastOpts n;
    n.ID = "n";
    n.Title = "Notice";
    n.Duration = seconds(15);
    host->Notify(n);
    host->Show("Toast", ToastVariant::Info, seconds(3));
    d.Frame();
    EXPECT_NE(d.FindText("Notice"), nullptr);
    EXPECT_NE(d.FindText("Toast"), nullptr);
    ASSERT_TRUE(d.Wake());
    EXPECT_EQ(*d.Wake(), seconds(3));
    d.Advance(milliseconds(14999));
    d.Frame();
    EXPECT_TRUE(host->Showing("n"));
    EXPECT_EQ(d.FindText("Toast"), nullptr);
    d.Advance(milliseconds(1));
    d.Frame();
    EXPECT_FALSE(host->Showing("n"));
    EXPECT_FALSE(d.Wake());
  }
}

// A message holding a long token wraps to about a hundred lines, more than the window holds: the
// card keeps inside the window, and its first lines are drawn, in order and as muted text, and no
// others.
TEST(Toast, LongMessageDrawsOnlyTheLinesInView) {
  ToastFixture f;
  ToastOpts a;
  a.Title = "Failed";
  a.Message = "token " + std::string(3400, 'x') + " end";  // about 100 lines
  f.host->Notify(a);
  f.d.Frame();
  f.d.Repaint();
  std::vector<const uitest::DrawnText*> lines;
  for (const uitest::DrawnText& t : f.d.Texts()) {
    if (t.text == "token" || t.text.starts_with("xx") || t.text.ends_with("end")) {
      lines.push_back(&t);
    }
  }
  ASSERT_FALSE(lines.empty());
  EXPECT_LT(lines.size(), 600u / uitest::FakeText::kLineHeight + 2);
  EXPECT_EQ(lines[0]->text, "token") << "the message shows from its start";
  EXPECT_EQ(f.d.FindText("end"), nullptr);
  for (size_t i = 0; i < lines.size(); i++) {
    EXPECT_GT(lines[i]->top + uitest::FakeText::kLineHeight, 0) << i;
    EXPECT_LT(lines[i]->top, 600) << i;
    EXPECT_EQ(lines[i]->colour, th().ForegroundMuted) << i;
    if (i > 0) EXPECT_EQ(lines[i]->top - lines[i - 1]->top, uitest::FakeText::kLineHeight) << i;
  }
}

// A notice taller than the room it has stays in the window: its title and close button inside,
// the message cut to the whole lines that fit, the last one ending in an ellipsis inside the
// card, the card ending where its text (or its buttons) does. A message that fits is untouched.
TEST(Toast, NoticesKeepInsideTheWindow) {
  std::string error;
  for (int i = 0; i < 200; i++) error += "line " + std::to_string(i) + " of the trace\n";
  const struct {
    const char* name;
    std::string message;
    bool actions;
    bool toastBelow;
    float vw, vh;
    bool cut;
  } cases[] = {
      {"token", "Bearer " + std::string(32768, 'k'), false, false, 800, 600, true},
      {"error text", error, false, false, 800, 600, true},
      {"error text, narrow", error, false, false, 300, 400, true},
      {"with actions", error, true, false, 800, 600, true},
      {"over a toast", error, false, true, 800, 600, true},
      {"room for the header alone", error, false, false, 800, 102, true},
      {"fits", "connection refused", true, true, 800, 600, false},
  };
  const float ch = th().Metrics.ControlHeight, s = th().Spacing.S, m = th().Spacing.M;
  const float lh = uitest::FakeText::kLineHeight;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ToastFixture f(c.vw, c.vh);
    if (c.toastBelow) f.host->Show("Saved", ToastVariant::Success, seconds(30));
    ToastOpts a;
    a.Title = "Request failed";
    a.Message = c.message;
    if (c.actions) a.Actions = {ToastAction{"Retry", true, nullptr, false}};
    f.host->Notify(a);
    f.d.Frame();
    f.d.Repaint();
    const std::vector<render::Rect> cards = f.cards();
    ASSERT_EQ(cards.size(), 1u);
    const render::Rect card = cards[0];
    EXPECT_GE(card.Y, f.host->margin) << card.Y;
    EXPECT_LE(card.Y + card.H, c.vh - f.host->margin);
    ASSERT_NE(f.d.FindText("Request failed"), nullptr);
    EXPECT_GE(f.d.FindText("Request failed")->top, card.Y);
    auto close = f.d.State<iconButtonState>(f.host->notices[0].key + "-close");
    ASSERT_TRUE(close && close->el);
    const render::Rect b = close->el->Frame;
    EXPECT_TRUE(b.Y >= card.Y && b.Y + b.H <= card.Y + card.H && b.X + b.W <= card.X + card.W);

    std::vector<const uitest::DrawnText*> lines;
    for (const uitest::DrawnText& t : f.d.Texts()) {
      if (t.colour == th().ForegroundMuted) lines.push_back(&t);
    }
    const float actions = c.actions ? ch + s : 0;
    if (c.vh - 2 * f.host->margin < ch + 2 * m + s + lh) {
      EXPECT_TRUE(lines.empty());
      EXPECT_FLOAT_EQ(card.H, ch + 2 * m + actions) << "the header alone";
    } else {
      ASSERT_FALSE(lines.empty());
      const uitest::DrawnText& last = *lines.back();
      EXPECT_EQ(last.text.ends_with("\u2026"), c.cut) << last.text;
      EXPECT_LE(last.x + f.d.Text().MeasureAtWeight(last.text, 400, 14).Width,
                card.X + card.W - m)
          << last.text;
      EXPECT_FLOAT_EQ(last.top + lh + actions + m, card.Y + card.H) << "no band under the text";
      EXPECT_FLOAT_EQ(card.H, ch + 2 * m + s + static_cast<float>(lines.size()) * lh + actions);
      if (c.cut) EXPECT_LT(card.Y - f.host->margin, lh) << "room for one more line";
    }

    f.d.Click(b.X + b.W / 2, b.Y + b.H / 2);
    EXPECT_TRUE(f.host->notices.empty());
  }
}

TEST(Toast, CardsSwallowThePointer) {
  int clicks = 0;
  Driver d([&](Ctx&) -> ViewPtr {
    return Button("under", "Under")->OnClick([&] { clicks++; })->Width(800)->Height(600);
  });
  auto* host = dynamic_cast<toastHost*>(d.Ctx().Toasts());
  ToastOpts a;
  a.Title = "Over";
  host->Notify(a);
  d.Frame();
  const render::Rect c = host->notices[0].el->Frame;
  d.Click(c.X + 40, c.Y + c.H - 4);
  EXPECT_EQ(clicks, 0);
  d.Click(10, 10);
  EXPECT_EQ(clicks, 1);
}

}  // namespace
}  // namespace zelk::ui
