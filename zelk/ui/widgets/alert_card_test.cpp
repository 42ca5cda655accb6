/*
 * Checks alerts and cards by what reaches the screen: the colours, bounds and texts a driver
 * reports after a frame, and the cursor and callbacks after pointer input. Builders read captured
 * locals, so a test changes a flag and calls Repaint to get a different widget in the same driver.
 * Keeping the driver lets a test see whether widget state survives or is dropped between builds.
 */
#include "zelk/ui/widgets/alert_card.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zelk/theme/theme.hpp"
#include "zelk/ui/core/styles.hpp"
#include "zelk/ui/widgets/button.hpp"
#include "zelk/ui/widgets/text.hpp"
#include "zelk/uitest/driver.hpp"

namespace zelk::ui {
namespace {

using uitest::Driver;

// Compares colours exactly, so it suits fills painted straight from the theme and not blended ones
// such as an alert's border.
bool hasColour(const Driver& d, render::Color c) {
  for (const uitest::Shape& s : d.Shapes()) {
    if (s.colour == c) return true;
  }
  return false;
}

// Shapes reaching outside the rectangle: what a shadow adds.
int outside(const Driver& d, const render::Rect& r) {
  // Half a point of slack ignores rounding: for a frame starting at x 20, a shape at 19.4 counts
  // and one at 19.6 does not. A shape is counted once however many sides it crosses.
  int n = 0;
  for (const uitest::Shape& s : d.Shapes()) {
    const render::Rect& b = s.bounds;
    if (b.X < r.X - 0.5f || b.Y < r.Y - 0.5f || b.X + b.W > r.X + r.W + 0.5f ||
        b.Y + b.H > r.Y + r.H + 0.5f) {
      n++;
    }
  }
  return n;
}

TEST(AlertCard, AlertVariantsAndOneLine) {
  widgetStartup();
  const theme::Theme& t = *theme::Current();
  struct Case {
    AlertVariant v;
    render::Color fill;
  };
  // 7 and -1 lie on either side of the known variants and must both fall back to the information
  // look.
  for (const Case& c : std::vector<Case>{{AlertInfo, t.InfoSurface},
                                         {AlertWarning, t.WarningSurface},
                                         {AlertError, t.ErrorSurface},
                                         {AlertSuccess, t.SuccessSurface},
                                         {7, t.InfoSurface},
                                         {-1, t.InfoSurface}}) {
    Driver d([&](Ctx&) { return Column(Alert("Saved", c.v)); });
    d.Frame();
    EXPECT_TRUE(hasColour(d, c.fill)) << "variant " << c.v;
  }

  // A long message sets the minimum width of one line: it never wraps.
  const std::string msg(120, 'm');
  // The message needs 1200 points, twice the 600 given to the driver, so the alert's minimum width
  // has to win over the window.
  Driver d([&](Ctx&) { return Row(Alert(msg, AlertWarning)); }, 600, 200);
  d.Frame();
  const render::Rect f = d.Root()->Children[0]->Frame;
  // The alert is not dismissable, so the sum has one icon and one gap and no room for a close
  // mark.
  const float want = 2 * t.Spacing.M + 1200 + t.Metrics.IconSizeSM + t.Spacing.S;
  EXPECT_FLOAT_EQ(f.W, want);
  EXPECT_FLOAT_EQ(f.H, 2 * t.Spacing.S + std::max(16.0f, t.Metrics.IconSizeSM));
  ASSERT_NE(d.FindText(msg), nullptr);
  EXPECT_EQ(d.Texts().size(), 1u);
}

TEST(AlertCard, DismissOnReleaseAnywhere) {
  widgetStartup();
  int dismissed = 0;
  bool dismissable = true;
  Driver d([&](Ctx&) {
    NodePtr a = Alert("Gone soon", AlertError);
    if (dismissable) a->Dismissable([&] { dismissed++; });
    return Column(a, Text("below"))->Padding(10);
  });
  d.Frame();
  // The alert has no id of its own, so its state is found under the generated one.
  EXPECT_NE(d.State<alertState>("alert-1"), nullptr);
  // A press that began elsewhere and a release over the message, far from the close mark.
  d.Move(400, 200);
  d.Press();
  d.Move(30, 20);
  EXPECT_EQ(d.Cursor(), input::Cursor::Hand);
  d.Release();
  EXPECT_EQ(dismissed, 1);
  // Not dismissable: no state, no reaction.
  dismissable = false;
  // The rebuilt alert no longer asks for its state, and the driver finds none under the old id
  // below.
  d.Repaint();
  d.Click(30, 20);
  EXPECT_EQ(dismissed, 1);
  EXPECT_EQ(d.State<alertState>("alert-1"), nullptr);
  EXPECT_EQ(d.Cursor(), input::Cursor::Arrow);
}

TEST(AlertCard, ReleaseOfAnotherWidgetsDragDoesNotDismiss) {
  widgetStartup();
  int dismissed = 0;
  Driver d([&](Ctx& c) {
    return Column(uitest::CapturingBox(c, "grab", 100, 30),
                  Alert("Gone soon", AlertInfo)->Dismissable([&] { dismissed++; }));
  });
  d.Frame();
  d.Move(10, 10);
  d.Press();
  // The box is 30 points high, so y 45 lies on the alert under it. The release still belongs to
  // the box that captured the press.
  d.Move(30, 45);
  d.Release();
  EXPECT_EQ(dismissed, 0);
  // A complete click at the same point works, so the refusal above came from the capture and not
  // from the position.
  d.Click(30, 45);
  EXPECT_EQ(dismissed, 1);
}

TEST(AlertCard, CardTitleLineActionsAndFrame) {
  widgetStartup();
  const theme::Theme& t = *theme::Current();
  bool flat = false;
  bool selected = false;
  Driver d([&](Ctx&) {
    NodePtr c = Card("", "", Text("body"))->Actions({Button("act", "Act")});
    if (flat) c->Flat();
    c->CardSelected(selected);
    return Column(c)->Padding(20);
  });
  d.Frame();
  const layout::ElementPtr& card = d.Root()->Children[0];
  // The card's first child is the line holding the actions, and the button is the last item in it.
  const layout::ElementPtr& line = card->Children[0];
  const render::Rect btn = line->Children.back()->Frame;
  EXPECT_FLOAT_EQ(btn.X + btn.W, card->Frame.X + card->Frame.W - t.Spacing.L)
      << "the action sits at the end of the title line";
  EXPECT_GT(outside(d, card->Frame), 0) << "the standard card has a shadow";
  EXPECT_FALSE(hasColour(d, t.Accent));

  flat = true;
  selected = true;
  d.Repaint();
  // Looks the card up from the root again, because the repaint has run the builder since the
  // references above were taken.
  EXPECT_EQ(outside(d, d.Root()->Children[0]->Frame), 0) << "a flat card has none";
  EXPECT_TRUE(hasColour(d, t.Accent));
}

TEST(AlertCard, CardPointerNeedsAnId) {
  widgetStartup();
  const theme::Theme& t = *theme::Current();
  int clicks = 0;
  std::string id;
  bool withClick = false;
  Driver d([&](Ctx&) {
    NodePtr c = Card("Title", "sub", nullptr)->Flat();
    c->id = id;
    if (withClick) c->OnClick([&] { clicks++; });
    return Column(c)->Padding(20);
  });
  d.Frame();
  d.Move(60, 40);
  EXPECT_FALSE(hasColour(d, t.ListHover)) << "no id, no highlight";

  id = "card";
  d.Repaint();
  // Each move shifts the pointer by one point, which gives the newly built card a mouse event to
  // update its hover from.
  d.Move(61, 40);
  EXPECT_TRUE(hasColour(d, t.ListHover));
  EXPECT_EQ(d.Cursor(), input::Cursor::Arrow) << "no click callback, no hand";

  withClick = true;
  d.Repaint();
  d.Move(62, 40);
  EXPECT_EQ(d.Cursor(), input::Cursor::Hand);
  // Press, leave, release outside: no click.
  d.Press();
  d.Move(700, 500);
  d.Release();
  EXPECT_EQ(clicks, 0);
  d.Click(62, 40);
  EXPECT_EQ(clicks, 1);
}

}  // namespace
}  // namespace zelk::ui
