#include "zelk/ui/core/menu.hpp"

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

std::vector<MenuItem> rows(int n, int* chosen = nullptr) {
  std::vector<MenuItem> out;
  for (int i = 0; i < n; i++) {
    MenuItem it;
    it.Label = "Row " + std::to_string(i);
    if (chosen != nullptr) it.OnSelect = [chosen, i] { *chosen = i; };
    out.push_back(it);
  }
  return out;
}

// A window whose body is one big button under the menu, so that what the menu lets through is
// seen.
struct MenuFixture {
  explicit MenuFixture(std::vector<MenuItem> items, float w = 800, float h = 600, float width = 200)
      : menu(NewMenu(std::move(items), width)),
        d(
            [this](Ctx& ctx) -> ViewPtr {
              menu->overlay(ctx);
              return Button("below", "Below")
                  ->OnClick([this] { belowClicks++; })
                  ->Width(2000)
                  ->Height(2000);
            },
            w, h) {
    d.Frame();
  }
  render::Rect frame() const { return menu->host->Frame; }
  MenuPtr menu;
  int belowClicks = 0;
  Driver d;
};

float itemH() {
  const theme::Theme* th = theme::Current();
  return th->Metrics.MenuItemHeight > 0 ? th->Metrics.MenuItemHeight : th->Metrics.ControlHeight;
}
float spaceS() { return theme::Current()->Spacing.S; }

TEST(MenuPlacement, NearTheBottomScrollsBelowOrMovesUp) {
  const float ih = itemH();
  const float s = spaceS();
  // Ten rows; the viewport is tall enough that the whole menu fits somewhere.
  MenuFixture f(rows(10), 800, 12 * ih + 4 * s);
  const float vh = 12 * ih + 4 * s;
  // Room for 8 rows and a bit below the point: stays, limited, and scrolls.
  const float y1 = vh - s - 9 * ih;
  f.menu->OpenAt(10, y1);
  EXPECT_EQ(f.frame().Y, y1);
  EXPECT_FLOAT_EQ(f.frame().H, 9 * ih);
  // Less than 8 rows of room: full height, moved up until it fits.
  f.menu->OpenAt(10, vh - s - 7 * ih);
  EXPECT_FLOAT_EQ(f.frame().H, 10 * ih);
  EXPECT_FLOAT_EQ(f.frame().Y, vh - 10 * ih);
  // A menu taller than the viewport: below the point when 8 rows fit there, else up to the
  // viewport less a margin.
  MenuFixture tall(rows(40), 800, 300);
  tall.menu->OpenAt(0, 0);
  EXPECT_FLOAT_EQ(tall.frame().H, 300 - s);
  tall.menu->OpenAt(0, 200);
  EXPECT_FLOAT_EQ(tall.frame().H, 300 - 2 * s);
  EXPECT_FLOAT_EQ(tall.frame().Y, 2 * s);
}

TEST(MenuPlacement, RightEdgeShiftsLeftAndTooWideStartsAtZero) {
  MenuFixture f(rows(3), 800, 600, 200);
  f.menu->OpenAt(700, 10);
  EXPECT_EQ(f.frame().X, 600);
  EXPECT_EQ(f.frame().W, 200);
  MenuFixture narrow(rows(3), 150, 600, 300);
  narrow.menu->OpenAt(40, 10);
  EXPECT_EQ(narrow.frame().X, 0);
  EXPECT_EQ(narrow.frame().W, 300);  // an asked-for width is never reduced
}

TEST(MenuPlacement, WidensToTheRowsUpToTheViewport) {
  std::vector<MenuItem> items = rows(2);
  items[0].Label = std::string(30, 'x');  // 300 points with the fake engine
  items[1].Shortcut = "Ctrl+K";
  MenuFixture f(items, 800, 600, 100);
  f.menu->OpenAt(0, 0);
  const theme::Theme* th = theme::Current();
  EXPECT_FLOAT_EQ(f.frame().W, 300 + 2 * th->Spacing.MNudge + 2 * th->Stroke.Thin);
  MenuFixture small(items, 200, 600, 100);
  small.menu->OpenAt(0, 0);
  EXPECT_FLOAT_EQ(small.frame().W, 200 - 2 * th->Spacing.S);
}

TEST(MenuPlacement, FirstCheckedRowOpensCentred) {
  std::vector<MenuItem> items = rows(30);
  items[20].Checked = true;
  items[25].Checked = true;
  MenuFixture f(items, 800, 300);
  f.menu->OpenAt(0, 0);
  const float h = f.frame().H;
  EXPECT_FLOAT_EQ(f.menu->scrollY, 20 * itemH() - (h - itemH()) / 2);
  // Near the end the scroll is clamped.
  items[20].Checked = false;
  items[29].Checked = true;
  items[25].Checked = false;
  f.menu->SetItems(items);
  f.menu->OpenAt(0, 0);
  EXPECT_FLOAT_EQ(f.menu->scrollY, 30 * itemH() - h);
}

TEST(MenuPlacement, OpenAboveEndsAtThePoint) {
  MenuFixture f(rows(3), 800, 600);
  f.menu->OpenAbove(10, 500);
  EXPECT_FLOAT_EQ(f.frame().Y + f.frame().H, 500);
  // Not enough room above: limited to what is there and scrolls.
  f.menu->OpenAbove(10, 2 * itemH());
  EXPECT_GE(f.frame().Y, 0);
  EXPECT_LE(f.frame().Y + f.frame().H, 2 * itemH());
}

// A menu beside an anchor: the whole menu on the side with room, the other side next, shifted
// over the anchor when neither side holds it, and scrolling only in a window too low for it.
TEST(MenuPlacement, AnchoredTakesTheSideWithRoomAndScrollsOnlyWhenTheWindowIsTooLow) {
  const float ih = itemH();
  const float s = spaceS();
  const float menuH = 6 * ih;
  struct Case {
    const char* name;
    Placement side;
    float vh;
    float anchorY;
    float wantY;  // negative: only inside the viewport
    float wantH;
  };
  const float gap = 4;
  const Case cases[] = {
      {"below with room", PlaceBelow, 600, 100, 100 + 30 + gap, menuH},
      {"below flips above", PlaceBelow, 600, 560, 560 - gap - menuH, menuH},
      {"above with room", PlaceAbove, 600, 500, 500 - gap - menuH, menuH},
      {"above flips below", PlaceAbove, 600, 40, 40 + 30 + gap, menuH},
      {"neither side: shifted, whole", PlaceBelow, menuH + 2 * s + 20, 10, -1, menuH},
      {"window too low: scrolls", PlaceAbove, 3 * ih, 20, -1, 3 * ih - 2 * s},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MenuFixture f(rows(6), 800, c.vh);
    f.menu->OpenAnchored(render::Rect{100, c.anchorY, 80, 30}, c.side, gap);
    const render::Rect m = f.frame();
    EXPECT_FLOAT_EQ(m.H, c.wantH);
    if (c.wantY >= 0) EXPECT_FLOAT_EQ(m.Y, c.wantY);
    EXPECT_GE(m.Y, 0);
    EXPECT_LE(m.Y + m.H, c.vh);
    EXPECT_EQ(m.X, 100);
    // Scrolling is left for a menu that no window position could show whole.
    EXPECT_EQ(f.menu->contentHeight() > m.H, c.wantH < menuH);
  }
  // At the right edge the menu ends at the window's edge; aligned to the anchor's end it ends
  // there.
  MenuFixture f(rows(3), 800, 600, 200);
  f.menu->OpenAnchored(render::Rect{700, 10, 80, 30}, PlaceBelow);
  EXPECT_EQ(f.frame().X, 600);
  f.menu->OpenAnchored(render::Rect{300, 10, 80, 30}, PlaceBelow, 0, true);
  EXPECT_EQ(f.frame().X + f.frame().W, 380);
  // A context menu at a point near the bottom opens above the point, not scrolled below it.
  MenuFixture ctxMenu(rows(12), 800, 800);
  ctxMenu.menu->OpenAnchored(render::Rect{50, 780 - 9 * ih, 0, 0}, PlaceBelow);
  EXPECT_FLOAT_EQ(ctxMenu.frame().H, 12 * ih);
  EXPECT_FLOAT_EQ(ctxMenu.frame().Y + ctxMenu.frame().H, 780 - 9 * ih);
}

TEST(MenuHover, MoveHoverSkipsWhatCannotBeChosen) {
  std::vector<MenuItem> items = rows(4);
  for (auto& it : items) it.Disabled = true;
  MenuPtr m = NewMenu(items, 100);
  m->MoveHover(1);
  EXPECT_EQ(m->HoverIndex(), -1);
  items[2].Disabled = false;
  m->SetItems(items);
  m->MoveHover(1);
  EXPECT_EQ(m->HoverIndex(), 2);
  m->MoveHover(-1);
  EXPECT_EQ(m->HoverIndex(), 2);
  m->MoveHover(3);
  EXPECT_EQ(m->HoverIndex(), 2);

  std::vector<MenuItem> mixed = rows(5);
  mixed[1].Separator = true;
  mixed[3].Disabled = true;
  m->SetItems(mixed);
  m->hover = -1;
  m->MoveHover(1);
  EXPECT_EQ(m->HoverIndex(), 0);
  m->MoveHover(1);
  EXPECT_EQ(m->HoverIndex(), 2);
  m->MoveHover(1);
  EXPECT_EQ(m->HoverIndex(), 4);
  m->MoveHover(1);
  EXPECT_EQ(m->HoverIndex(), 0);  // wraps
  m->MoveHover(-2);
  EXPECT_EQ(m->HoverIndex(), 2);
}

TEST(MenuHover, ActivateHoverClosesBeforeTheAction) {
  MenuFixture f(rows(3));
  f.menu->OpenAt(0, 0);
  EXPECT_FALSE(f.menu->ActivateHover());  // nothing hovered
  bool ran = false;
  std::vector<MenuItem> items = rows(3);
  items[1].OnSelect = [&] {
    ran = true;
    EXPECT_FALSE(f.menu->Open);
    f.menu->OpenAt(0, 0);  // an action that reopens the menu
  };
  f.menu->SetItems(items);
  f.menu->MoveHover(2);
  EXPECT_TRUE(f.menu->ActivateHover());
  EXPECT_TRUE(ran);
  EXPECT_TRUE(f.menu->Open);
}

TEST(MenuMouse, ReleaseChoosesEnabledRowsOnly) {
  int chosen = -1;
  std::vector<MenuItem> items = rows(4, &chosen);
  items[1].Disabled = true;
  items[2] = MenuItem{};
  items[2].Separator = true;
  MenuFixture f(items);
  f.menu->OpenAt(100, 100);
  f.d.Frame();
  const float ih = itemH();
  // A disabled row: hovered by the mouse but not chosen, the menu stays.
  f.d.Click(150, 100 + ih * 1.5f);
  EXPECT_EQ(chosen, -1);
  EXPECT_TRUE(f.menu->Open);
  // The separator likewise.
  f.d.Click(150, 100 + 2 * ih + 2);
  EXPECT_TRUE(f.menu->Open);
  EXPECT_EQ(f.belowClicks, 0);
  // An enabled row runs and closes.
  f.d.Click(150, 100 + 2 * ih + spaceS() + 1 + ih / 2);
  EXPECT_EQ(chosen, 3);
  EXPECT_FALSE(f.menu->Open);
  EXPECT_EQ(f.belowClicks, 0);
}

TEST(MenuMouse, PressesOutside) {
  MenuFixture f(rows(3));
  f.menu->OpenAt(100, 100);
  f.d.Frame();
  // A left press outside closes and is consumed: the button below sees no press.
  f.d.Click(600, 500);
  EXPECT_FALSE(f.menu->Open);
  EXPECT_EQ(f.belowClicks, 0);
  auto below = f.d.State<buttonState>("below");
  ASSERT_TRUE(below);
  EXPECT_FALSE(below->pressed);
  // A right press outside closes and passes on.
  f.menu->OpenAt(100, 100);
  f.d.Frame();
  f.d.Move(600, 500);
  f.d.Mouse().SetRightButton(true);
  f.d.Frame();
  EXPECT_FALSE(f.menu->Open);
  EXPECT_TRUE(f.d.Focused() == below);  // the press reached the widget below
  f.d.Release(1);
}

TEST(MenuMouse, WheelScrollsInsideAndHoverFollows) {
  MenuFixture f(rows(40), 800, 300);
  f.menu->OpenAt(0, 0);
  f.d.Move(50, 10);
  EXPECT_EQ(f.menu->HoverIndex(), 0);
  f.d.Wheel(-2);
  EXPECT_FLOAT_EQ(f.menu->scrollY, 84);
  f.d.Frame();
  EXPECT_EQ(f.menu->HoverIndex(), static_cast<int64_t>((10 + 84) / itemH()));
  f.d.Wheel(100);
  EXPECT_EQ(f.menu->scrollY, 0);
  f.d.Move(700, 10);
  EXPECT_EQ(f.menu->HoverIndex(), -1);
}

TEST(MenuPaint, ColumnsColoursAndHover) {
  std::vector<MenuItem> items = rows(4);
  items[0].Checked = true;
  items[1].Shortcut = "Ctrl+C";
  items[2].Danger = true;
  items[3].Disabled = true;
  items[3].Shortcut = "Ctrl+V";
  MenuFixture f(items);
  f.menu->OpenAt(100, 100);
  f.d.Move(150, 100 + itemH() * 1.5f);
  const theme::Theme* th = theme::Current();
  const float pad = th->Spacing.MNudge;
  const float t = pad + th->Spacing.S + th->Metrics.IconSizeSM;  // after the check column
  const uitest::DrawnText* r1 = f.d.FindText("Row 1");
  ASSERT_NE(r1, nullptr);
  EXPECT_FLOAT_EQ(r1->x, 100 + t);
  EXPECT_EQ(r1->colour, th->Foreground);
  EXPECT_EQ(f.d.FindText("Row 2")->colour, th->Error);
  EXPECT_EQ(f.d.FindText("Row 3")->colour, th->ForegroundDisabled);
  const uitest::DrawnText* sc = f.d.FindText("Ctrl+C");
  ASSERT_NE(sc, nullptr);
  EXPECT_FLOAT_EQ(sc->x + 60, f.frame().X + f.frame().W - pad);
  EXPECT_EQ(sc->colour, th->ForegroundMuted);
  EXPECT_EQ(f.d.FindText("Ctrl+V")->colour, th->ForegroundDisabled);
  bool hoverFill = false;
  for (const uitest::Shape& s : f.d.Shapes()) {
    if (s.colour == th->HoverOn(th->Overlay) && s.bounds.Y == 100 + itemH()) hoverFill = true;
  }
  EXPECT_TRUE(hoverFill);
  // A closed menu that is still appended draws nothing.
  f.menu->Close();
  f.d.Ctx().MarkNeedsPaint();
  f.d.Frame();
  EXPECT_EQ(f.d.FindText("Row 1"), nullptr);
}

TEST(MenuPaint, PaintsOnlyVisibleRows) {
  MenuFixture f(rows(200), 800, 300);
  f.menu->OpenAt(0, 0);
  f.d.Move(50, 50);
  int drawn = 0;
  for (const uitest::DrawnText& t : f.d.Texts()) {
    if (t.text.rfind("Row ", 0) == 0) drawn++;
  }
  EXPECT_LE(drawn, static_cast<int>(300 / itemH()) + 2);
}

}  // namespace
}  // namespace zelk::ui
