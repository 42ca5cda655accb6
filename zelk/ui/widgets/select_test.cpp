/*
 * Drives selects and dropdowns through a simulated window, with real frames, clicks and keys, and
 * checks their geometry, callbacks, colours and menu contents. The builder lambdas capture local
 * variables by reference, so a test changes a variable, runs a frame and then looks at the new
 * result. State is fetched by id and stays the same object across frames, while its element is
 * replaced on each layout.
 */
#include "zelk/ui/widgets/select.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zelk/theme/theme.hpp"
#include "zelk/ui/core/input_group.hpp"
#include "zelk/ui/core/styles.hpp"
#include "zelk/ui/widgets/menu_button.hpp"
#include "zelk/uitest/driver.hpp"

namespace zelk::ui {
namespace {

using uitest::Driver;

const theme::Theme& th() { return *theme::Current(); }

std::vector<SelectOption> options() {
  return {{"Alpha", "a"}, {"Beta gamma", "b"}, {"Pi", "p"}};
}

// The y of the middle of a menu row.
float rowY(const Menu& m, int64_t row) {
  // Scans downwards a pixel at a time for a y where the row is hit both there and 4 below, and
  // returns the point 2 below it, clear of the row's upper edge. The result is -1 if the row is
  // not found, so callers can assert on it before clicking.
  const render::Rect f = m.host->Frame;
  for (float y = f.Y; y < f.Y + f.H; y += 1) {
    if (m.itemAt(y) == row && m.itemAt(y + 4) == row) return y + 2;
  }
  return -1;
}

// Quads exactly 2 wide in the colour: the select's colour bar.
bool hasBar(const Driver& d, render::Color c) {
  for (const uitest::Shape& q : d.Quads()) {
    if (q.colour == c && q.bounds.W == 2) return true;
  }
  return false;
}

// Covers the default, fixed and fitted widths, plus a select with no options, which has to lay out
// and paint without an option to index.
TEST(Select, ShownLabelAndWidths) {
  widgetStartup();
  int64_t sel = -1;
  bool fit = false;
  Driver d([&](Ctx&) {
    NodePtr s = Select("s", options())->Selected(sel);
    if (fit) s->FitContent();
    return Column(Row(s), Row(Select("w", options())->Width(50)), Row(Select("e", {})));
  });
  const float chrome = 2 * th().Spacing.MNudge + th().Spacing.S + th().Metrics.IconSizeSM;
  // One index below the range and one just past its end, as there are three options.
  for (int64_t i : {int64_t{-1}, int64_t{3}}) {
    sel = i;
    d.Ctx().Invalidate();
    d.Frame();
    ASSERT_NE(d.FindText("Alpha"), nullptr) << "index " << i << " shows the first option";
  }
  const layout::ElementPtr box = d.State<selectState>("s")->el;
  EXPECT_EQ(box->Frame.W, 160);
  EXPECT_EQ(box->Frame.H, th().Metrics.ControlHeight);
  EXPECT_EQ(d.State<selectState>("w")->el->Frame.W, 50);

  fit = true;
  d.Frame();
  // The element fetched before the frame keeps its old width, so the state's element has to be
  // read again after each layout.
  EXPECT_EQ(box->Frame.W, 160) << "last frame's element";
  // The driver's engine measures 10 for each character here: "Alpha" is 50 wide and "Beta gamma"
  // is 100.
  EXPECT_EQ(d.State<selectState>("s")->el->Frame.W, 50 + chrome);
  sel = 1;
  d.Frame();
  EXPECT_EQ(d.State<selectState>("s")->el->Frame.W, 100 + chrome);
  EXPECT_EQ(selectFitWidth({}, 0, &d.Text()), chrome) << "no options: an empty label";
  // Index 3 falls back to "Alpha", whose five bytes each count for half the body size.
  EXPECT_EQ(selectFitWidth(options(), 3, nullptr), 5 * 0.5f * th().Typography.Body.Size + chrome)
      << "half the body size a byte without an engine";

  // The narrow select's menu is still wide enough for its longest label.
  const layout::ElementPtr w = d.State<selectState>("w")->el;
  d.Click(w->Frame.X + 10, w->Frame.Y + 10);
  const MenuPtr menu = d.State<selectState>("w")->menu;
  ASSERT_TRUE(menu->Open);
  EXPECT_GE(menu->host->Frame.W, selectMenuWidth(options(), &d.Text()));
  // The widest label decides, not the chosen one: 100 for "Beta gamma" although "Alpha" is shown.
  EXPECT_EQ(selectMenuWidth(options(), &d.Text()),
            100 + 2 * th().Spacing.MNudge + 2 * th().Stroke.Thin + th().Spacing.S);
  EXPECT_EQ(menu->host->Frame.X, w->Frame.X);
  EXPECT_EQ(menu->host->Frame.Y, w->Frame.Y + w->Frame.H);
}

// Follows a press and a release separately, since the menu must open on the second, and records
// callbacks in one list so that their order can be compared.
TEST(Select, OpensOnReleaseAndPicksInOrder) {
  widgetStartup();
  std::vector<std::string> calls;
  Driver d([&](Ctx&) {
    return Column(Select("s", options())
                      ->OnSelectItem([&](int64_t i, const std::string& v) {
                        calls.push_back("select " + std::to_string(i) + " " + v);
                      })
                      ->OnChange([&](const std::string& v) { calls.push_back("change " + v); }));
  });
  d.Frame();
  auto st = d.State<selectState>("s");
  d.Move(20, 10);
  d.Press();
  EXPECT_FALSE(st->menu->Open) << "not on the press";
  EXPECT_TRUE(st->pressed);
  d.Release();
  ASSERT_TRUE(st->menu->Open);
  EXPECT_EQ(d.Focused(), st) << "a click focuses the select";

  // A press on the box while open closes it through the menu; the release does not reopen it.
  d.Press();
  EXPECT_FALSE(st->menu->Open);
  d.Release();
  EXPECT_FALSE(st->menu->Open);

  d.Click(20, 10);
  ASSERT_TRUE(st->menu->Open);
  const float y = rowY(*st->menu, 1);
  ASSERT_GT(y, 0);
  d.Click(st->menu->host->Frame.X + 10, y);
  // The index callback comes first, then the change callback, once each for a single pick.
  EXPECT_EQ(calls, (std::vector<std::string>{"select 1 b", "change b"}));
  EXPECT_FALSE(st->menu->Open);
}

// Rows and the menu width are made while the menu opens or is open, from that frame's options:
// options changed while closed show on the next opening, and a new list of the same length with
// other labels is measured again.
TEST(Select, MenuFollowsTheOptionsOfTheFrameItOpensIn) {
  widgetStartup();
  auto shared = std::make_shared<const std::vector<SelectOption>>(options());
  SelectOptions list = shared;
  std::string picked;
  Driver d([&](Ctx&) {
    // The box is only 40 wide so that the labels decide the menu's width; at the default 160 the
    // box itself could hide a wrong measurement.
    return Column(Select("s", list)->Width(40)->OnChange([&](const std::string& v) { picked = v; }),
                  Select("t", list));
  });
  d.Frame();
  auto st = d.State<selectState>("s");
  EXPECT_TRUE(st->menu->items.empty()) << "a closed select builds no rows";
  std::vector<float> widths;
  // An empty next keeps the shared list as it is. The other two cases replace it with lists that
  // also have three entries, so comparing sizes alone could not tell that the labels changed.
  struct Case {
    std::vector<SelectOption> next;
    std::vector<std::string> labels;
  } cases[] = {
      {{}, {"Alpha", "Beta gamma", "Pi"}},
      {{{"A", "a"}, {"B", "b"}, {"C", "c"}}, {"A", "B", "C"}},
      {{{"A much longer label", "a"}, {"B", "b"}, {"C", "c"}}, {"A much longer label", "B", "C"}},
  };
  for (const Case& c : cases) {
    if (!c.next.empty()) list = c.next;
    d.Ctx().Invalidate();
    d.Frame();
    d.Click(20, 10);
    ASSERT_TRUE(st->menu->Open);
    std::vector<std::string> labels;
    for (const MenuItem& it : st->menu->items) labels.push_back(it.Label);
    EXPECT_EQ(labels, c.labels);
    EXPECT_EQ(st->menu->width, selectMenuWidth(list.list(), &d.Text()));
    widths.push_back(st->menu->width);
    // A second frame with the menu open goes through the refill in layoutSelect rather than the
    // mouse handler, and has to arrive at the same rows and width.
    d.Frame();
    EXPECT_EQ(st->menu->items.size(), c.labels.size()) << "refilled while open";
    EXPECT_EQ(st->menu->width, widths.back());
    d.Click(st->menu->host->Frame.X + 10, rowY(*st->menu, 2));
    EXPECT_FALSE(st->menu->Open);
    EXPECT_EQ(picked, list[2].Value);
    // The pick closes the menu, but the rows are dropped by the next layout, hence the extra frame
    // before checking.
    d.Frame();
    EXPECT_TRUE(st->menu->items.empty()) << "closed again: the rows are dropped";
  }
  // The longest labels have 10, 1 and 19 characters in turn, so the second menu must be narrower
  // than the first and the third wider. A stale cached width would fail one of these.
  EXPECT_LT(widths[1], widths[0]);
  EXPECT_GT(widths[2], widths[0]);
}

// Checks keys with the menu closed and then open: focus from Tab gives the select no way to open,
// pick or close by keyboard.
TEST(Select, NoKeysOfItsOwn) {
  widgetStartup();
  int calls = 0;
  Driver d([&](Ctx&) {
    return Column(Select("s", options())->OnChange([&](const std::string&) { calls++; }));
  });
  d.Frame();
  d.Key(input::Key::Tab);
  auto st = d.State<selectState>("s");
  ASSERT_EQ(d.Focused(), st);
  for (input::Key k : {input::Key::Enter, input::Key::Down, input::Key::Up, input::Key::Space}) {
    d.Key(k);
    EXPECT_FALSE(st->menu->Open);
  }
  d.Click(20, 10);
  ASSERT_TRUE(st->menu->Open);
  for (input::Key k : {input::Key::Down, input::Key::Enter, input::Key::Escape}) {
    d.Key(k);
    EXPECT_TRUE(st->menu->Open);
  }
  EXPECT_EQ(calls, 0);
}

TEST(Select, DisabledIgnoresTheMouseAndClosesItsMenu) {
  widgetStartup();
  bool disabled = false;
  Driver d([&](Ctx&) { return Column(Select("s", options())->Disabled(disabled)); });
  d.Frame();
  d.Click(20, 10);
  auto st = d.State<selectState>("s");
  ASSERT_TRUE(st->menu->Open);
  EXPECT_TRUE(st->hovered);
  // Disabled while open, hovered and focused, so one frame has to undo all three without any mouse
  // event.
  disabled = true;
  d.Frame();
  EXPECT_FALSE(st->menu->Open);
  EXPECT_FALSE(st->hovered);
  EXPECT_FALSE(st->focused);
  d.Click(20, 10);
  EXPECT_FALSE(st->menu->Open);
  EXPECT_FALSE(st->hovered);
  EXPECT_EQ(d.FindText("Alpha")->colour, th().ForegroundDisabled);
}

TEST(Select, OptionColours) {
  widgetStartup();
  const render::Color red{0.9f, 0.1f, 0.1f, 1};
  // Mode 0 sets a colour by value, mode 1 uses a colour function, and mode 2 sets it by value
  // inside an input group.
  int mode = 0;
  Driver d([&](Ctx&) -> ViewPtr {
    NodePtr s = Select("s", options());
    if (mode == 0) s->OptionColor("a", red);
    if (mode == 1) {
      s->OptionColors([&](const SelectOption& o) {
        return o.Value == "a" ? red : render::Color{};
      });
    }
    if (mode == 2) {
      s->OptionColor("a", red);
      return Column(InputGroup("g", {s, Select("t", options())}));
    }
    return Column(s);
  });
  d.Frame();
  EXPECT_EQ(d.FindText("Alpha")->colour, red);
  EXPECT_TRUE(hasBar(d, red)) << "a colour set by value draws the bar";
  mode = 1;
  d.Ctx().Invalidate();
  d.Frame();
  EXPECT_EQ(d.FindText("Alpha")->colour, red);
  EXPECT_FALSE(hasBar(d, red)) << "a colour function only tints";
  mode = 2;
  d.Ctx().Invalidate();
  d.Frame();
  EXPECT_FALSE(hasBar(d, red)) << "no bar inside an input group";
  mode = 0;
  d.Frame();
  // Opening the menu shows that the rows take the same colours: the first is red, and the others
  // keep alpha 0, which means no colour of their own.
  d.Click(20, 10);
  const MenuPtr menu = d.State<selectState>("s")->menu;
  ASSERT_EQ(menu->items.size(), 3u);
  EXPECT_EQ(menu->items[0].Color, red);
  EXPECT_EQ(menu->items[1].Color.A, 0);
}

// Compares a short button, where the minimum of 160 applies, with one wider than that, where the
// menu has to grow to the button.
TEST(Select, DropdownMenuWidth) {
  widgetStartup();
  int picked = 0;
  std::vector<MenuItem> items(2);
  items[0].Label = "One";
  items[0].OnSelect = [&] { picked = 1; };
  items[1].Label = "Two";
  Driver d([&](Ctx&) {
    return Column(Dropdown("dd", "Short", items),
                  Dropdown("wide", "A much longer label than the rest of them", items));
  });
  d.Frame();
  const layout::ElementPtr a = d.Root()->Children.at(0);
  d.Click(a->Frame.X + 5, a->Frame.Y + 5);
  // The menu's state is found under the id with its suffix, not under the button's own id.
  auto st = d.State<dropdownState>("dd-menu");
  ASSERT_TRUE(st && st->menu->Open);
  EXPECT_GE(st->menu->host->Frame.W, 160);
  EXPECT_EQ(st->menu->host->Frame.X, a->Frame.X);
  EXPECT_EQ(st->menu->host->Frame.Y, a->Frame.Y + a->Frame.H);
  const float y = rowY(*st->menu, 0);
  d.Click(st->menu->host->Frame.X + 10, y);
  EXPECT_EQ(picked, 1);
  EXPECT_FALSE(st->menu->Open);

  const layout::ElementPtr b = d.Root()->Children.at(1);
  // Guards the width check below: with a button of 160 or less, the minimum alone would satisfy
  // it.
  ASSERT_GT(b->Frame.W, 160);
  d.Click(b->Frame.X + 5, b->Frame.Y + 5);
  auto wide = d.State<dropdownState>("wide-menu");
  ASSERT_TRUE(wide->menu->Open);
  EXPECT_GE(wide->menu->host->Frame.W, b->Frame.W);
  // A second click on the trigger has to leave the menu closed, not close and reopen it.
  d.Click(b->Frame.X + 5, b->Frame.Y + 5);
  EXPECT_FALSE(wide->menu->Open);
}

}  // namespace
}  // namespace zelk::ui
