#include "zelk/ui/widgets/navbar.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zelk/icons/builtin.hpp"
#include "zelk/theme/theme.hpp"
#include "zelk/ui/core/styles.hpp"
#include "zelk/uitest/driver.hpp"

namespace zelk::ui {
namespace {

using uitest::Driver;

std::vector<NavItem> entries() {
  return {{"home", "Home", icons::Plus}, {"docs", "Docs", icons::X}, {"bare", "Bare", {}}};
}

TEST(NavBar, EntrySizes) {
  widgetStartup();
  const theme::Theme& t = *theme::Current();
  Driver d([](Ctx&) {
    return Row(Nav("v", NavVertical, NavIconAbove, entries())->Width(200),
               Nav("h", NavHorizontal, NavIconLabel, entries()));
  });
  d.Frame();
  const layout::ElementPtr& v = d.Root()->Children.at(0);
  ASSERT_EQ(v->Children.size(), 3u);
  const float stackedH = 2 * t.Spacing.M + t.Metrics.IconSizeSM + t.Spacing.S + 16;
  for (const layout::ElementPtr& e : v->Children) {
    EXPECT_EQ(e->Frame.H, stackedH);
    EXPECT_EQ(e->Frame.W, 200 - 2 * t.Spacing.S);
  }
  EXPECT_EQ(v->Children[1]->Frame.Y - v->Children[0]->Frame.Y, stackedH + t.Spacing.XS);
  EXPECT_EQ(navItemHeight(NavIconAbove, nullptr),
            2 * t.Spacing.M + t.Metrics.IconSizeSM + t.Spacing.S + t.Typography.Caption.LineHeight);

  const layout::ElementPtr& h = d.Root()->Children.at(1);
  ASSERT_EQ(h->Children.size(), 3u);
  EXPECT_EQ(h->Children[0]->Frame.W, 40 + 2 * t.Spacing.M + t.Spacing.S + t.Metrics.IconSizeSM);
  EXPECT_EQ(h->Children[2]->Frame.W, 40 + 2 * t.Spacing.M) << "no icon";
  EXPECT_EQ(h->Children[0]->Frame.H, t.Metrics.ControlHeight);
  EXPECT_EQ(navItemWidth(NavIconAbove, entries()[0], &d.Text()), 2 * t.Spacing.M + 40);
}

TEST(NavBar, ItemGeometryOfTheFourLayouts) {
  widgetStartup();
  const theme::Theme& t = *theme::Current();
  uitest::FakeText ft;
  const float is = t.Metrics.IconSizeSM;
  const float m = t.Spacing.M;
  const render::Rect b{100, 50, 120, 80};
  const NavItem icon{"i", "Label", icons::Plus};  // label 50 wide, 16 high
  const NavItem bare{"b", "Label", {}};
  struct Case {
    NavItemLayout layout;
    const NavItem* item;
    navItemGeom want;
  };
  const float xs = t.Spacing.XS;
  const float s = t.Spacing.S;
  const float top = 50 + (80 - (16 + xs + is)) / 2;
  const Case cases[] = {
      {NavIconLabel, &icon, {100 + m, 50 + (80 - is) / 2, 100 + m + is + s, 50 + 32, 50, 16}},
      {NavIconLabel, &bare, {100 + m, 50 + (80 - is) / 2, 100 + m, 50 + 32, 50, 16}},
      {NavLabelIcon, &icon, {100 + m + 50 + s, 50 + (80 - is) / 2, 100 + m, 50 + 32, 50, 16}},
      {NavIconAbove, &icon, {100 + (120 - is) / 2, top, 135, top + is + xs, 50, 16}},
      {NavIconAbove, &bare, {100 + (120 - is) / 2, 50 + 32, 135, 50 + 32, 50, 16}},
      {NavLabelAbove, &icon, {100 + (120 - is) / 2, top + 16 + xs, 135, top, 50, 16}},
      {7, &icon, {100 + m, 50 + (80 - is) / 2, 100 + m + is + s, 50 + 32, 50, 16}},
  };
  for (const Case& c : cases) {
    const navItemGeom g = navItemGeomOf(c.layout, *c.item, &ft, b);
    SCOPED_TRACE(::testing::Message() << "layout " << c.layout << " icon " << !c.item->Icon.Empty());
    EXPECT_FLOAT_EQ(g.iconX, c.want.iconX);
    EXPECT_FLOAT_EQ(g.iconY, c.want.iconY);
    EXPECT_FLOAT_EQ(g.labelX, c.want.labelX);
    EXPECT_FLOAT_EQ(g.labelY, c.want.labelY);
    EXPECT_FLOAT_EQ(g.labelW, 50);
  }
}

TEST(NavBar, HoverReleaseAndWeights) {
  widgetStartup();
  const theme::Theme& t = *theme::Current();
  std::vector<std::string> got;
  int64_t sel = 0;
  Driver d([&](Ctx&) {
    return Column(Nav("nav", NavVertical, NavIconLabel, entries())
                      ->Width(200)
                      ->Selected(sel)
                      ->OnSelectItem([&](int64_t i, const std::string& id) {
                        got.push_back(std::to_string(i) + id);
                        sel = i;
                      }));
  });
  d.Frame();
  const layout::ElementPtr& bar = d.Root()->Children.at(0);
  const render::Rect e0 = bar->Children[0]->Frame;
  const render::Rect e1 = bar->Children[1]->Frame;
  d.Move(e1.X + 5, e1.Y + 5);
  auto st = d.State<navState>("nav");
  EXPECT_EQ(st->hover, 1);
  EXPECT_EQ(d.Cursor(), input::Cursor::Hand);
  d.Move(e1.X + 5, e1.Y + e1.H + t.Spacing.XS / 2);
  EXPECT_EQ(st->hover, 1) << "the gap between entries keeps the hover";
  d.Move(1, e1.Y + 5);
  EXPECT_EQ(st->hover, 1) << "so does the padding";
  d.Move(500, 500);
  EXPECT_EQ(st->hover, -1) << "leaving the bar clears it";

  d.Move(e0.X + 5, e0.Y + 5);
  d.Press();
  EXPECT_TRUE(got.empty()) << "a press does nothing";
  d.Move(e1.X + 5, e1.Y + 5);
  d.Release();
  EXPECT_EQ(got, (std::vector<std::string>{"1docs"})) << "the release over an entry reports";
  d.Click(e1.X + 5, e1.Y + 5);
  EXPECT_EQ(got.size(), 2u) << "the selected entry reports again";

  ASSERT_NE(d.FindText("Docs"), nullptr);
  EXPECT_GE(d.FindText("Docs")->weight, t.Typography.Label.Weight);
  EXPECT_GE(d.FindText("Docs")->weight, t.Typography.Body.Weight);
  EXPECT_EQ(d.FindText("Home")->weight, t.Typography.Body.Weight);
  EXPECT_EQ(d.FindText("Home")->colour, t.Foreground);
  // The indicator of the selected entry in the link colour, half its height, centred.
  bool indicator = false;
  for (const uitest::Shape& s : d.Shapes()) {
    if (s.colour == t.Link && s.bounds.Y == e1.Y + e1.H / 4 && s.bounds.H == e1.H / 2) {
      indicator = true;
    }
  }
  EXPECT_TRUE(indicator);
}

TEST(NavBar, SquareFillsWithRadiusZero) {
  widgetStartup();
  const theme::Theme& t = *theme::Current();
  Driver d([&](Ctx&) {
    return Column(
        Nav("nav", NavVertical, NavIconLabel, entries())->Width(200)->Selected(0)->Radius(0));
  });
  d.Frame();
  const render::Rect e0 = d.Root()->Children.at(0)->Children[0]->Frame;
  bool square = false;
  for (const uitest::Shape& q : d.Quads()) {
    if (q.colour == t.Selected && q.bounds == e0) square = true;
  }
  EXPECT_TRUE(square) << "one flat quad over the entry";
}

TEST(NavBar, DragCapturedElsewhereDoesNotSwitch) {
  int calls = 0;
  Driver d([&](Ctx& ctx) {
    layout::ElementPtr grab = layout::New(layout::Box().W(100).H(30));
    grab->OnMouse = [c = &ctx](layout::Element& el, input::Mouse& m) {
      if (m.Pressed && el.Frame.Contains(m.X, m.Y)) c->CapturePointer("splitter");
    };
    return Column(Raw(grab), Nav("nav", NavVertical, NavIconLabel, entries())
                                 ->Width(200)
                                 ->OnSelectItem([&](int64_t, const std::string&) { calls++; }));
  });
  d.Frame();
  const render::Rect e1 = d.Root()->Children.at(1)->Children[1]->Frame;
  d.Move(10, 10);
  d.Press();
  d.Move(e1.X + 5, e1.Y + 5);
  d.Release();
  EXPECT_EQ(calls, 0);
  d.Click(e1.X + 5, e1.Y + 5);
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace zelk::ui
