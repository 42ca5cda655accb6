/*
 * Clicks real menu buttons in a fake 800 wide window and compares the menu's frame, its open flag
 * and the callbacks with the button's frame. A fixture builds one button with id "mb", lays out a
 * frame and reads the button and menu state back by id. Click points are offsets from the button's
 * frame: near the left edge for the label, 3 from the right edge for the chevron.
 */
#include "zelk/ui/widgets/menu_button.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "zelk/theme/theme.hpp"
#include "zelk/ui/widgets/button.hpp"
#include "zelk/uitest/driver.hpp"

namespace zelk::ui {
namespace {

using uitest::Driver;

const theme::Theme& th() { return *theme::Current(); }

// The actions write through the pointer, so the int has to outlive the menu.
std::vector<MenuItem> items(int* chosen) {
  return {MenuItem{"One", [chosen] { *chosen = 1; }}, MenuItem{"Two", [chosen] { *chosen = 2; }}};
}

// The view lambda captures this and runs setup again whenever the view is built, so anything setup
// refers to must live as long as the fixture. chosen is declared before d and so is ready when the
// driver starts.
struct MBFixture {
  explicit MBFixture(std::function<void(Node&)> setup, float vh = 600, bool atBottom = false)
      : d(
            [this, setup = std::move(setup), atBottom](Ctx&) -> ViewPtr {
              NodePtr b = MenuButton("Pick", items(&chosen));
              b->id = "mb";
              setup(*b);
              // The spacer takes the free height, which pushes the button to the bottom and leaves
              // room above it for a menu.
              if (atBottom) return Column(Spacer(), Row(b)->Padding(20));
              return Column(Row(b)->Padding(20), Spacer());
            },
            800, vh) {
    d.Frame();
  }
  render::Rect frame() const { return d.State<buttonState>("mb")->el->Frame; }
  // The menu is created during layout, not on the first click, so this is usable right after
  // construction.
  MenuPtr menu() const { return d.State<dropdownState>("mb-menu")->menu; }
  int chosen = 0;
  Driver d;
};

TEST(MenuButton, MenuWidthAtLeast160AndTheButton) {
  MBFixture narrow([](Node&) {});
  const render::Rect b = narrow.frame();
  ASSERT_LT(b.W, 160);
  narrow.d.Click(b.X + 5, b.Y + 5);
  ASSERT_TRUE(narrow.menu()->Open);
  EXPECT_EQ(narrow.menu()->host->Frame.W, 160);
  EXPECT_EQ(narrow.menu()->host->Frame.X, b.X);
  EXPECT_EQ(narrow.menu()->host->Frame.Y, b.Y + b.H);  // flush under the button
  MBFixture wide([](Node& n) { n.Width(300); });
  wide.d.Click(wide.frame().X + 5, wide.frame().Y + 5);
  EXPECT_GE(wide.menu()->host->Frame.W, 300);
  // A choice runs and closes; a second click on the button closes too.
  const render::Rect m = narrow.menu()->host->Frame;
  // Ten in and five down from the menu's corner falls on the first row, "One".
  narrow.d.Click(m.X + 10, m.Y + 5);
  EXPECT_EQ(narrow.chosen, 1);
  EXPECT_FALSE(narrow.menu()->Open);
  // The first click opens the menu again and the second must close it, not reopen it.
  narrow.d.Click(b.X + 5, b.Y + 5);
  narrow.d.Click(b.X + 5, b.Y + 5);
  EXPECT_FALSE(narrow.menu()->Open);
}

TEST(MenuButton, SplitButtonLabelRunsChevronToggles) {
  int clicks = 0;
  MBFixture f([&](Node& n) { n.OnClick([&] { clicks++; }); });
  MBFixture plain([](Node&) {});
  const render::Rect b = f.frame();
  EXPECT_EQ(b.W, plain.frame().W + th().Stroke.Thin);  // the divider's room
  f.d.Click(b.X + 5, b.Y + 5);
  EXPECT_EQ(clicks, 1);
  EXPECT_FALSE(f.menu()->Open);
  f.d.Click(b.X + b.W - 3, b.Y + 5);
  EXPECT_EQ(clicks, 1);
  EXPECT_TRUE(f.menu()->Open);
  // NoChevron has no effect on a split button.
  MBFixture nc([&](Node& n) { n.OnClick([&] { clicks++; })->NoChevron(); });
  // Had NoChevron been obeyed, the button would be narrower by the chevron's part.
  EXPECT_EQ(nc.frame().W, b.W);
}

TEST(MenuButton, NoChevronOpensFromAnywhere) {
  MBFixture f([](Node& n) { n.NoChevron(); });
  const render::Rect b = f.frame();
  // The four letters of "Pick" measure 40 in the fake text engine.
  EXPECT_FLOAT_EQ(b.W, 40 + 2 * th().Spacing.M);  // label and padding only
  f.d.Click(b.X + 3, b.Y + 5);
  EXPECT_TRUE(f.menu()->Open);
}

TEST(MenuButton, PlacementAboveAtTheBottom) {
  MBFixture f([](Node& n) { n.Placement(PlaceAbove); }, 600, true);
  const render::Rect b = f.frame();
  f.d.Click(b.X + 5, b.Y + 5);
  const render::Rect m = f.menu()->host->Frame;
  // Above, a gap of XXS separates menu and button; below, the menu is flush.
  EXPECT_FLOAT_EQ(m.Y + m.H, b.Y - th().Spacing.XXS);
  // Escape leaves a menu button's menu open.
  f.d.Key(input::Key::Escape);
  EXPECT_TRUE(f.menu()->Open);
}

// Asked to open above a button at the top of the window, the menu opens below it, whole.
TEST(MenuButton, PlacementAboveWithoutRoomOpensBelow) {
  // The button sits at the top with a padding of 20, too little for two rows above it.
  MBFixture f([](Node& n) { n.Placement(PlaceAbove); });
  const render::Rect b = f.frame();
  f.d.Click(b.X + b.W - 3, b.Y + 5);
  ASSERT_TRUE(f.menu()->Open);
  const render::Rect m = f.menu()->host->Frame;
  EXPECT_GE(m.Y, b.Y + b.H);
  // Equal heights show that the menu was not cut down to fit.
  EXPECT_FLOAT_EQ(m.H, f.menu()->contentHeight());
}

TEST(MenuButton, CaptionAndDisabled) {
  MBFixture f([](Node& n) { n.CaptionText()->Disabled(true); });
  EXPECT_EQ(f.d.FindText("Pick")->size, th().Typography.Caption.Size);
  EXPECT_EQ(f.menu()->TextSize, th().Typography.Caption.Size);
  const render::Rect b = f.frame();
  f.d.Click(b.X + 5, b.Y + 5);
  EXPECT_FALSE(f.menu()->Open);
  // A disabled button ignores the pointer altogether, so even hover stays off.
  EXPECT_FALSE(f.d.State<buttonState>("mb")->hovered);
}

}  // namespace
}  // namespace zelk::ui
