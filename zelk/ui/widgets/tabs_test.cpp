/*
 * Checks the tab strip in two ways: by calling the geometry, tooltip and menu helpers directly
 * with a fake text engine, and by driving a built strip through a Driver with simulated pointer,
 * keys and clock. The strip fixture plays the application: it holds the tabs and the selection,
 * hands them over at each build and records the callbacks. Tests change its fields, call repaint
 * so that the next frame picks them up, then look at the painted shapes or the tabsState kept
 * under the id "t". Expected widths rest on the fake engine's 10 points a rune.
 */
#include "zelk/ui/widgets/tabs.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "zelk/theme/theme.hpp"
#include "zelk/ui/core/styles.hpp"
#include "zelk/uitest/driver.hpp"
#include "zelk/uitest/fakes.hpp"

namespace zelk::ui {
namespace {

using namespace std::chrono_literals;
using uitest::Driver;

const theme::Theme& th() { return *theme::Current(); }

// Compares colours exactly, alpha included, and ignores position: a hit only says that something
// in this colour was painted. A test needs a colour that nothing else in its scene uses.
bool hasShape(const Driver& d, render::Color c) {
  for (const uitest::Shape& s : d.Shapes()) {
    if (s.colour == c) return true;
  }
  return false;
}

// n tabs titled "t0", "t1", ... padded to three runes: 30 points with the fake engine, so a
// closable tab is 2 x 12 + 30 + 18 = 72 wide.
std::vector<TabModel> named(int n) {
  std::vector<TabModel> tabs;
  for (int i = 0; i < n; i++) {
    TabModel t;
    t.Title = "t" + std::to_string(i);
    // "t0" becomes "t0_" while "t10" is already long enough, so widths stay equal up to 100 tabs;
    // "t100" would be a rune wider.
    if (t.Title.size() < 3) t.Title += "_";
    tabs.push_back(t);
  }
  return tabs;
}

// A strip of the given width at the top left, with the application's selection kept in sel.
struct strip {
  std::vector<TabModel> tabs;
  int64_t sel = 0;
  float width = 300;
  bool closable = true;
  std::vector<int64_t> selects;
  std::vector<int64_t> closes;
  std::function<std::vector<MenuItem>(int64_t)> menuFn;
  bool follow = true;  // the application takes every selection

  Driver::Body body() {
    // Captures this, so the strip has to outlive the Driver and stay where it is; the tests
    // declare it first. Fields are read at each build, not when body() is called, so later edits
    // count.
    return [this](Ctx&) -> ViewPtr {
      NodePtr t = Tabs("t", tabs)
                      ->Selected(sel)
                      ->Closable(closable)
                      ->Width(width)
                      ->OnSelectItem([this](int64_t i, const std::string& v) {
                        EXPECT_EQ(v, "");
                        selects.push_back(i);
                        if (follow) sel = i;
                      })
                      ->OnTabClose([this](int64_t i) { closes.push_back(i); });
      // Attached only when set, so a null menuFn means a strip with no menu function at all, which
      // behaves differently from a function that returns no rows.
      if (menuFn) t->OnTabContextMenu(menuFn);
      return Column(t);
    };
  }
};

// Recomputes the geometry from the element, count and scroll in the state. Titles come from
// named() and closable is fixed to true, so positions match the painted strip only as far as its
// tabs are the plain 72-point ones.
tabGeom geomOf(Driver& d) {
  auto st = d.State<tabsState>("t");
  return tabGeometry(*st->el, named(static_cast<int>(st->n)), true, st->scrollX, &d.Text());
}

// Edits to a strip's plain fields notify nobody, so the invalidation is what asks for a new build
// before the frame runs.
void repaint(Driver& d) {
  d.Ctx().Invalidate();
  d.Frame();
}

TEST(Tabs, OverflowNeedsTwoTabsAndMoreThanHalfAPoint) {
  widgetStartup();
  uitest::FakeText ft;
  layout::ElementPtr el = layout::New(layout::Box());
  // An x of 10 rather than 0 shows that extents and hit tests use absolute coordinates.
  el->Frame = render::Rect{10, 0, 100, 32};
  TabModel wide;
  wide.Title = std::string(40, 'w');  // cut to 180 points
  tabGeom g = tabGeometry(*el, {wide}, true, 50, &ft);
  EXPECT_FALSE(g.overflows()) << "one tab never overflows";
  EXPECT_EQ(g.scroll, 0);
  EXPECT_EQ(g.extents[0].w, 24 + 180 + 18);
  EXPECT_EQ(g.strip, (render::Rect{10, 0, 100, 32}));

  // The tabs need 108 points. At 107.6 they are 0.4 too wide, which is tolerated; at 107.4 the
  // excess is 0.6, past the half point, and the overflow button appears.
  for (auto [w, over] : {std::pair{108.0f, false}, std::pair{107.6f, false},
                         std::pair{107.4f, true}}) {
    el->Frame.W = w;
    g = tabGeometry(*el, named(2), false, 0, &ft);  // 54 + 54
    EXPECT_EQ(g.overflows(), over) << w;
  }
  g = tabGeometry(*el, named(10), true, 0, &ft);
  ASSERT_TRUE(g.overflows());
  EXPECT_EQ(g.overflowBtn.W, tabOverflowWidth(&ft, 10));
  EXPECT_EQ(tabOverflowWidth(&ft, 10), 2 * 8 + 16 + 30 + 4);
  EXPECT_EQ(tabOverflowWidth(nullptr, 10), 2 * 8 + 16);
  // The frame still has the 107.4 left by the loop's last round, so the order of those widths
  // matters here.
  EXPECT_EQ(g.strip.W, 107.4f - g.overflowBtn.W);
  el->Frame.W = 300;
  g = tabGeometry(*el, named(10), true, 0, &ft);
  EXPECT_EQ(g.tabAt(10, 5), 0);
  EXPECT_EQ(g.tabAt(82, 5), 0) << "edges included, the first extent wins";
  EXPECT_EQ(g.tabAt(83, 5), 1);
  EXPECT_EQ(g.tabAt(g.overflowBtn.X + 1, 5), -1) << "outside the strip";

  // Painted, the wide tab is clipped at the strip's right edge.
  Driver d([&](Ctx&) { return Column(Tabs("t", {wide})->Width(100)); });
  d.Frame();
  bool clipped = false;
  for (const uitest::Shape& s : d.Shapes()) {
    if (s.colour == th().ListActive) clipped = s.clip == render::Rect{0, 0, 100, 32};
  }
  EXPECT_TRUE(clipped);
}

TEST(Tabs, RevealTheActiveTabAndKeepAWheelScroll) {
  widgetStartup();
  strip s;
  s.tabs = named(10);
  Driver d(s.body());
  d.Frame();
  auto st = d.State<tabsState>("t");
  EXPECT_EQ(st->scrollX, 0);

  s.sel = 9;  // hidden on the right: its right edge meets the overflow button
  // Ten tabs take 720 points and the overflow button 66 of the 300, which leaves a strip of 234.
  // Tab 9 ends at 720, so the scroll becomes 720 - 234 = 486.
  repaint(d);
  tabGeom g = geomOf(d);
  EXPECT_FLOAT_EQ(g.extents[9].x + g.extents[9].w, g.overflowBtn.X);
  s.sel = 2;  // hidden on the left: its left edge meets the strip's
  repaint(d);
  g = geomOf(d);
  EXPECT_FLOAT_EQ(g.extents[2].x, g.strip.X);
  // This is 144, the left edge of tab 2 (2 x 72). The negative wheel step below moves on towards
  // the end, to 186.
  const float before = st->scrollX;

  d.Move(100, 10);
  d.Wheel(-1);
  EXPECT_FLOAT_EQ(st->scrollX, before + 42);
  repaint(d);
  repaint(d);
  EXPECT_FLOAT_EQ(st->scrollX, before + 42) << "the scroll stays while the active tab stays";
  d.Wheel(-100);
  // g was taken before the wheel moved, but its total and strip width do not depend on the scroll:
  // the limit is still 720 - 234 = 486.
  EXPECT_FLOAT_EQ(st->scrollX, g.total - g.strip.W) << "clamped to the end";
  s.sel = 0;
  repaint(d);
  EXPECT_EQ(st->scrollX, 0) << "a new active tab is revealed";
}

TEST(Tabs, KeysOnlyAfterTabFocus) {
  widgetStartup();
  strip s;
  s.tabs = named(3);
  s.sel = 1;
  // Selections are recorded but not taken, so the active index stays 1 and every expected index
  // below counts from there.
  s.follow = false;
  Driver d(s.body());
  d.Frame();
  auto st = d.State<tabsState>("t");
  d.Click(10, 10);
  EXPECT_EQ(s.selects, (std::vector<int64_t>{0})) << "the press selects";
  EXPECT_NE(d.Focused(), st) << "a click does not focus the strip";
  d.Key(input::Key::Left);
  EXPECT_EQ(s.selects.size(), 1u);

  d.Key(input::Key::Tab);
  ASSERT_EQ(d.Focused(), st);
  const render::Color ring = th().FocusRingOn(th().ListActive);
  EXPECT_TRUE(hasShape(d, ring)) << "keyboard modality shows the ring";
  s.selects.clear();
  // Both presses are queued before one frame, so no build comes between them to change the active
  // index: each goes from 1 to 0.
  d.Keyboard().PressKey(input::Key::Left, {});
  d.Keyboard().PressKey(input::Key::Left, {});
  d.Frame();
  EXPECT_EQ(s.selects, (std::vector<int64_t>{0, 0})) << "both from the active index of the build";
  s.selects.clear();
  d.Key(input::Key::Right);
  d.Key(input::Key::Enter);
  d.Key(input::Key::Left, input::kModShift);
  // Right gives 2, Enter selects the active 1 again, and Left with Shift adds nothing.
  EXPECT_EQ(s.selects, (std::vector<int64_t>{2, 1}));

  d.Move(200, 200);
  d.Press();
  d.Release();
  repaint(d);
  if (d.Focused() == st) EXPECT_FALSE(hasShape(d, ring)) << "no ring after pointer input";
}

TEST(Tabs, RightPressMenu) {
  widgetStartup();
  strip s;
  s.tabs = named(3);
  s.menuFn = [](int64_t i) {
    std::vector<MenuItem> items;
    if (i == 1) items.push_back(MenuItem{"Close others"});
    return items;
  };
  int under = 0;
  Driver d([&](Ctx& ctx) -> ViewPtr {
    // Lies beneath the strip at the same size and counts the right presses that the strip lets
    // through.
    layout::ElementPtr back = layout::New(layout::Box().W(300).H(32));
    back->OnMouse = [&](layout::Element&, input::Mouse& m) {
      if (m.RightPressed) under++;
    };
    return Stack({Raw(back), s.body()(ctx)});
  });
  d.Frame();
  auto st = d.State<tabsState>("t");
  const float fx = st->el->Frame.X;  // the stack centres the strip
  const float fy = st->el->Frame.Y;
  d.Move(fx + 10, fy + 10);
  d.Press(1);
  d.Release(1);
  EXPECT_FALSE(st->menu->Open) << "no rows, no menu";
  EXPECT_EQ(under, 0) << "the press is still consumed";
  EXPECT_TRUE(s.selects.empty());
  // 80 points in is past the 72 of tab 0, so this hits tab 1, the only one for which menuFn
  // returns a row.
  d.Move(fx + 80, fy + 12);
  d.Press(1);
  d.Release(1);
  ASSERT_TRUE(st->menu->Open);
  EXPECT_EQ(st->menu->items.size(), 1u);
  EXPECT_EQ(st->menu->host->Frame.X, fx + 80);
  EXPECT_EQ(st->menu->host->Frame.Y, fy + 12);
  d.Key(input::Key::Escape);
  EXPECT_FALSE(st->menu->Open) << "Escape closes it";

  s.menuFn = nullptr;
  d.Move(fx + 10, fy + 10);
  d.Press(1);
  d.Release(1);
  EXPECT_EQ(under, 1) << "without a menu function the press goes on";
}

TEST(Tabs, ModifiedDotUntilTheCloseBoxIsHovered) {
  widgetStartup();
  strip s;
  s.tabs = named(2);
  s.tabs[1].Modified = true;
  Driver d(s.body());
  d.Frame();
  EXPECT_TRUE(hasShape(d, th().Warning));
  const render::Rect box = geomOf(d).extents[1].close;
  EXPECT_EQ(box, (render::Rect{72 + 72 - 18, 7, 14, 14}));
  d.Move(box.X + 2, box.Y + 2);
  EXPECT_FALSE(hasShape(d, th().Warning));
  bool hot = false;
  for (const uitest::Shape& q : d.Quads()) {
    if (q.colour == th().ListHover && q.bounds == box) hot = true;
  }
  EXPECT_TRUE(hot);
  d.Press();
  d.Release();
  EXPECT_EQ(s.closes, (std::vector<int64_t>{1}));
  EXPECT_TRUE(s.selects.empty()) << "the close box does not select";

  s.closable = false;
  // Without close boxes the tabs shrink to 54 and end at 108, while the pointer rests at 128.
  // Hovering therefore cannot be what hides the dot.
  repaint(d);
  EXPECT_FALSE(hasShape(d, th().Warning)) << "no close box, no dot";
}

// A tab partly past the strip's end (left of the overflow button) ends its title in an ellipsis
// at the edge, or shows none where not even that fits; never a shorter word.
TEST(Tabs, ATabPastTheStripsEndEndsInAnEllipsis) {
  widgetStartup();
  bool ellipsis = false;
  // The widths span 80 points, more than one 72-point tab, so the strip's end falls at many places
  // within a tab, including ones too narrow for an ellipsis.
  for (float width = 280; width <= 360; width += 4) {
    SCOPED_TRACE(width);
    strip s;
    s.tabs = named(10);
    s.width = width;
    Driver d(s.body());
    d.Frame();
    // Drops the texts of the first frame so that only the repaint is judged.
    d.Text().drawn.clear();
    repaint(d);
    ASSERT_TRUE(geomOf(d).overflows());
    const std::vector<std::string> cut = uitest::CutTexts(d.Text().drawn);
    // The message is evaluated only on failure, when cut has an element, so front() is never
    // called on an empty vector.
    EXPECT_TRUE(cut.empty()) << cut.front();
    for (const uitest::DrawnText& t : d.Text().drawn) {
      // Gathered over all widths, since a single width may rightly show no ellipsis.
      ellipsis = ellipsis || (t.text.starts_with("t") && t.text.ends_with("\u2026"));
    }
  }
  EXPECT_TRUE(ellipsis) << "no width showed a title cut with an ellipsis";
}

TEST(Tabs, OverflowMenuGroupsHiddenTabs) {
  widgetStartup();
  strip s;
  s.tabs = named(10);
  s.tabs[1].Modified = true;
  s.tabs[7].Badge = "3";
  s.sel = 5;
  Driver d(s.body());
  d.Frame();
  repaint(d);
  auto st = d.State<tabsState>("t");
  // Tab 5 ends at 432, so revealing it scrolls by 432 - 234 = 198. Tab 2 then runs from -54 to 18:
  // a tab only partly out of view counts as hidden and gets a menu row.
  tabGeom g = geomOf(d);
  ASSERT_TRUE(g.overflows());
  d.Click(g.overflowBtn.X + 5, 10);
  ASSERT_TRUE(st->menu->Open);
  std::vector<std::string> labels;
  for (const MenuItem& it : st->menu->items) labels.push_back(it.Separator ? "-" : it.Label);
  EXPECT_EQ(labels, (std::vector<std::string>{"t0_", "t1_ •", "t2_", "-", "t6_", "t7_", "t8_",
                                              "t9_"}));
  // Row 5 is tab 7, as the separator takes row 3; the tab's badge goes into the shortcut column.
  EXPECT_EQ(st->menu->items[5].Shortcut, "3");
  EXPECT_EQ(st->menu->width, 160);
  EXPECT_EQ(st->menu->host->Frame.X + st->menu->host->Frame.W, g.overflowBtn.X + g.overflowBtn.W);
  // Nothing is hovered when the menu opens, so there is no row to activate until MoveHover reaches
  // the first.
  EXPECT_TRUE(st->menu->ActivateHover() == false);
  st->menu->MoveHover(1);
  ASSERT_TRUE(st->menu->ActivateHover());
  EXPECT_EQ(s.selects, (std::vector<int64_t>{0}));

  // One side only: no separator. Long labels cap the width.
  std::vector<TabModel> tabs = named(4);
  tabs[3].Title = std::string(60, 'x');
  layout::ElementPtr el = layout::New(layout::Box());
  el->Frame = render::Rect{0, 0, 200, 32};
  // With a scroll of 0 nothing is hidden on the left, so only the right-hand group remains.
  g = tabGeometry(*el, tabs, true, 0, &d.Text());
  const std::vector<MenuItem> items = tabOverflowItems(g, tabs, nullptr);
  for (const MenuItem& it : items) EXPECT_FALSE(it.Separator);
  EXPECT_FALSE(items.empty());
  // Sixty runes at 10 points make 600, which the cap brings down to 360; without an engine nothing
  // can be measured and the minimum stays.
  EXPECT_EQ(tabOverflowMenuWidth(items, &d.Text()), 360);
  EXPECT_EQ(tabOverflowMenuWidth(items, nullptr), 160);
}

TEST(Tabs, TooltipOfACutTitle) {
  widgetStartup();
  strip s;
  s.tabs = named(2);
  // 300 points against the limit of 180, so the strip draws it cut. Finding the full string among
  // the painted texts therefore means that the tooltip is showing.
  s.tabs[0].Title = std::string(30, 'L');
  s.width = 600;
  Driver d(s.body());
  d.Frame();
  EXPECT_EQ(tabTooltip(&d.Text(), s.tabs[0]), s.tabs[0].Title);
  EXPECT_EQ(tabTooltip(&d.Text(), s.tabs[1]), "");
  EXPECT_EQ(tabTooltip(nullptr, s.tabs[0]), "");
  const std::string& full = s.tabs[0].Title;

  d.Move(20, 10);
  ASSERT_TRUE(d.Wake().has_value());
  EXPECT_LE(*d.Wake(), 400ms);
  // One millisecond short of the delay, then exactly on it, to pin the boundary.
  d.Advance(399ms);
  repaint(d);
  EXPECT_EQ(d.FindText(full), nullptr);
  d.Advance(1ms);
  repaint(d);
  EXPECT_NE(d.FindText(full), nullptr) << "after 400 ms of rest";

  d.Press();
  d.Release();
  d.Advance(1s);
  repaint(d);
  EXPECT_EQ(d.FindText(full), nullptr) << "not again after a press";
  d.Move(500, 300);  // leaving the strip counts as a change
  d.Move(20, 10);
  d.Advance(400ms);
  repaint(d);
  EXPECT_NE(d.FindText(full), nullptr);

  auto st = d.State<tabsState>("t");
  // Fills and opens the strip's own menu through its state, as this strip has no menu function to
  // open it by a right press.
  st->menu->SetItems({MenuItem{"x"}});
  st->menu->OpenAt(300, 100);
  repaint(d);
  EXPECT_EQ(d.FindText(full), nullptr) << "not while the menu is open";
}

TEST(Tabs, EmptyStripAndBusyWakeUps) {
  widgetStartup();
  strip s;
  Driver d(s.body());
  d.Frame();
  d.Key(input::Key::Tab);
  auto st = d.State<tabsState>("t");
  ASSERT_EQ(d.Focused(), st);
  d.Key(input::Key::Enter);
  d.Key(input::Key::Right);
  EXPECT_TRUE(s.selects.empty());
  // The strip has keyboard focus here, yet with no tabs even the focus ring is left out: only the
  // background is painted.
  for (const uitest::Shape& sh : d.Shapes()) EXPECT_EQ(sh.colour, th().Chrome);
  EXPECT_FALSE(d.Wake().has_value());

  s.tabs = named(2);
  s.tabs[1].Busy = true;
  repaint(d);
  ASSERT_TRUE(d.Wake().has_value());
  EXPECT_LE(*d.Wake(), 50ms);
  // The colour is built by the same float multiplication the match relies on, because hasShape
  // accepts no rounding difference.
  EXPECT_TRUE(hasShape(d, [] {
    render::Color c = th().Accent;
    c.A *= 0.15f;
    return c;
  }())) << "the faintest spinner dot";
}

}  // namespace
}  // namespace zelk::ui
