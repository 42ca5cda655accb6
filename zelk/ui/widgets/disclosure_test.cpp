/*
 * Checks that a disclosure asks and the caller decides. The builders read local variables by
 * reference; a test changes them, repaints, and compares the drawn texts and child counts with the
 * new values. Callbacks only record what was asked for, so a request that changed the display by
 * itself would show up at once.
 */
#include "zelk/ui/widgets/disclosure.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "zelk/theme/theme.hpp"
#include "zelk/ui/core/styles.hpp"
#include "zelk/ui/widgets/text.hpp"
#include "zelk/uitest/driver.hpp"

namespace zelk::ui {
namespace {

using uitest::Driver;

TEST(Disclosure, ControlledOpenState) {
  widgetStartup();
  const theme::Theme& t = *theme::Current();
  bool open = false;
  // Together with `open` and `withCallback`, read again at each build, so one Driver can go
  // through all the combinations while the state under "d" is kept.
  bool withBody = true;
  bool withCallback = true;
  std::vector<bool> asked;
  Driver d([&](Ctx&) {
    NodePtr n = Disclosure("d", "Advanced", withBody ? Text("inside") : nullptr)->Open(open);
    if (withCallback) n->OnToggle([&](bool v) { asked.push_back(v); });
    return Column(n, Text("after"));
  });
  d.Frame();
  const layout::ElementPtr& col = d.Root()->Children[0];
  EXPECT_EQ(col->Children.size(), 1u) << "closed: the title line only";
  EXPECT_FLOAT_EQ(col->Children[0]->Frame.H, t.Metrics.ControlHeight);
  EXPECT_EQ(d.FindText("inside"), nullptr);

  // A release over the title asks for open; nothing changes until the caller passes it.
  d.Click(50, t.Metrics.ControlHeight / 2);
  EXPECT_EQ(asked, std::vector<bool>{true});
  EXPECT_EQ(d.FindText("inside"), nullptr);
  open = true;
  // The new value reaches the widget only through a rebuild, which this forces.
  d.Repaint();
  ASSERT_NE(d.FindText("inside"), nullptr);
  EXPECT_EQ(d.Root()->Children[0]->Children.size(), 2u);
  d.Click(50, t.Metrics.ControlHeight / 2);
  EXPECT_EQ(asked, (std::vector<bool>{true, false}));

  // Open with no body: the title line only.
  withBody = false;
  d.Repaint();
  EXPECT_EQ(d.Root()->Children[0]->Children.size(), 1u);

  // With focus, Enter does nothing and a typed space asks once per space.
  asked.clear();
  open = false;
  d.Repaint();
  // Focus is left over from the clicks above and survives the rebuilds, because the state is found
  // again by its id.
  ASSERT_EQ(d.Focused(), d.State<disclosureState>("d"));
  d.Key(input::Key::Enter);
  EXPECT_TRUE(asked.empty());
  d.Type("  ");
  EXPECT_EQ(asked, (std::vector<bool>{true, true})) << "both ask for this frame's opposite";

  // No callback: hover still shows, clicks and spaces do nothing.
  withCallback = false;
  asked.clear();
  d.Repaint();
  // This click also leaves the pointer over the title, which the hover check below relies on.
  d.Click(50, t.Metrics.ControlHeight / 2);
  d.Type(" ");
  EXPECT_TRUE(asked.empty());
  bool hover = false;
  for (const uitest::Shape& s : d.Shapes()) hover = hover || s.colour == t.ListHover;
  EXPECT_TRUE(hover);
}

// The press lands in a box 30 high that captures the drag, and the release at y 40 falls on the
// title just below it. The plain click at the same point then proves that the spot does toggle.
TEST(Disclosure, ReleaseOfAnotherWidgetsDragDoesNotToggle) {
  widgetStartup();
  int asked = 0;
  Driver d([&](Ctx& c) {
    return Column(uitest::CapturingBox(c, "grab", 100, 30),
                  Disclosure("d", "Title", nullptr)->OnToggle([&](bool) { asked++; }));
  });
  d.Frame();
  d.Move(10, 10);
  d.Press();
  d.Move(50, 40);
  d.Release();
  EXPECT_EQ(asked, 0);
  d.Click(50, 40);
  EXPECT_EQ(asked, 1);
}

TEST(Disclosure, AccordionShowsWhatOpenIDsSays) {
  widgetStartup();
  const theme::Theme& t = *theme::Current();
  std::vector<std::string> openIDs;
  bool setOpen = false;
  std::vector<std::pair<std::string, bool>> heard;
  Driver d([&](Ctx&) {
    NodePtr a = Accordion("acc", {{"one", "One", Text("body one")},
                                  {"two", "Two", Text("body two")},
                                  {"three", "Three", Text("body three")}})
                    ->Exclusive()
                    ->OnAccordionToggle([&](const std::string& id, bool v) {
                      heard.emplace_back(id, v);
                    });
    // Two calls in a row, so sections one and three would show if the lists were added together.
    if (setOpen) a->OpenIDs({"one", "three"})->OpenIDs(openIDs);
    return Column(a);
  });
  d.Frame();
  EXPECT_EQ(d.FindText("body one"), nullptr);
  EXPECT_EQ(d.FindText("body two"), nullptr);
  // A closed section still has its state, since its title line is laid out either way.
  EXPECT_NE(d.State<disclosureState>("acc-two"), nullptr);

  setOpen = true;
  openIDs = {"two"};
  d.Repaint();
  EXPECT_EQ(d.FindText("body one"), nullptr) << "the second list replaces the first";
  EXPECT_EQ(d.FindText("body three"), nullptr);
  EXPECT_NE(d.FindText("body two"), nullptr);

  // Exclusive reports exactly what the section asks for; the caller decides.
  d.Click(40, t.Metrics.ControlHeight / 2);
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0], (std::pair<std::string, bool>{"one", true}));
  EXPECT_NE(d.FindText("body two"), nullptr);
}

}  // namespace
}  // namespace zelk::ui
