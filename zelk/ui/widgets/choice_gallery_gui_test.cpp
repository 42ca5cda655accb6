// Tab strips (plain with busy, modified, badged and status tabs and an overflow; attached), an
// open select, a segmented control and navigation bars in both orientations, rendered through the
// real renderer and saved as screenshots/choice_gallery.png in the build folder.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zelk/icons/builtin.hpp"
#include "zelk/theme/theme.hpp"
#include "zelk/ui/core/styles.hpp"
#include "zelk/ui/widgets/navbar.hpp"
#include "zelk/ui/widgets/segmented.hpp"
#include "zelk/ui/widgets/select.hpp"
#include "zelk/ui/widgets/tabs.hpp"
#include "zelk/ui/widgets/text.hpp"
#include "zelk/uitest/gallery_gui.hpp"

namespace zelk::ui {
namespace {

// Wide enough for the navigation bar of 92, the strips of 600 and the column's padding of 16 on
// both sides, 724 in all.
constexpr int kWidth = 760;
constexpr int kHeight = 480;

// The surface gets the same size as the Driver's window below, so an element's frame can be used
// directly as pixel coordinates.
class ChoiceGalleryGui : public uitest::GalleryGui {
 protected:
  ChoiceGalleryGui() : GalleryGui(kWidth, kHeight) {}
};

// Seven tabs, together too wide for the strip of 600. The list is built afresh on each call, by
// the view and again by the geometry check, so both work from equal data. The status colours come
// from the theme that is current at the call, so the theme must be chosen first.
std::vector<TabModel> documentTabs() {
  const theme::Theme& th = *theme::Current();
  std::vector<TabModel> tabs(7);
  tabs[0].Title = "Get users";
  tabs[0].Icon = icons::Globe;
  tabs[1].Title = "Create order";
  tabs[1].Busy = true;
  // Long enough to be cut, and on the tab that is selected, so the picture shows a cut title with
  // the modified mark.
  tabs[2].Title = "Update profile with a very long name that gets cut";
  tabs[2].Modified = true;
  tabs[3].Title = "Stream";
  tabs[3].Badge = "12";
  tabs[3].Status = th.Success;
  tabs[4].Title = "Health check";
  tabs[4].Status = th.Error;
  tabs[5].Title = "Search";
  tabs[6].Title = "Login";
  return tabs;
}

TEST_F(ChoiceGalleryGui, Gallery) {
  widgetStartup();
  ASSERT_TRUE(theme::Use("zelk-dark"));
  const theme::Theme& th = *theme::Current();
  const std::vector<NavItem> places = {{"req", "Requests", icons::Send},
                                       {"env", "Envs", icons::Boxes},
                                       {"hist", "History", icons::Clock},
                                       {"set", "Settings", icons::Settings}};
  // The Driver gets the fixture's text engine, the same one that the geometry check uses later, so
  // both measure titles alike.
  uitest::Driver d(
      [&](Ctx&) -> ViewPtr {
        std::vector<TabModel> pane = {{"Body"}, {"Headers"}, {"Tests"}};
        pane[1].Badge = "3";
        return Row(Nav("side", NavVertical, NavIconAbove, places)->Width(92)->Selected(0),
                   Column(Tabs("docs", documentTabs())->Selected(2)->Width(600),
                          Tabs("pane", pane)->Attached()->Closable(false)->Selected(0)->Width(600),
                          Row(Select("method", {{"GET", "get"},
                                                {"POST", "post"},
                                                {"DELETE", "delete"},
                                                {"A longer option", "long"}})
                                  ->OptionColor("get", th.Success)
                                  ->Selected(0),
                              Segmented("level", {{icons::Info, "Info", "info"},
                                                  {{}, "Warnings", "warn"},
                                                  {icons::CircleX, "", "err"}})
                                  ->Selected(1))
                              ->Gap(24),
                          Nav("actions", NavHorizontal, NavIconLabel,
                              {{"p", "Params", icons::Code},
                               {"a", "Auth", icons::Lock},
                               {"s", "Scripts", icons::Terminal}})
                              ->Selected(1))
                       ->Gap(20)
                       ->Padding(16))
            ->Grow(1);
      },
      kWidth, kHeight, engine.get());
  // Set before the first frame so that the icons are there from the start.
  d.Ctx().SetIcons(sheet.get());
  // Needed before the states are looked up, because building the widgets creates them along with
  // the elements whose frames are used for aiming.
  d.Frame();
  // Hover a tab, then open the select.
  auto docs = d.State<tabsState>("docs");
  ASSERT_TRUE(docs);
  d.Move(docs->el->Frame.X + 40, docs->el->Frame.Y + 10);
  auto sel = d.State<selectState>("method");
  ASSERT_TRUE(sel);
  // A copy, so the click position does not depend on the element after further builds.
  const render::Rect box = sel->el->Frame;
  d.Click(box.X + 10, box.Y + 10);
  ASSERT_TRUE(sel->menu->Open);
  // Taken while the select is open, so its menu is in the picture over the other widgets.
  Shoot(d, "choice_gallery");

  // The strip overflows: the active (cut, modified) tab is revealed and tabs hide on the right.
  const tabGeom g = tabGeometry(*docs->el, documentTabs(), true, docs->scrollX, engine.get());
  ASSERT_TRUE(g.overflows());
  // Index 2 is the selected tab; had the strip not scrolled for it, the wide titles before it
  // could have pushed it out of view.
  EXPECT_FALSE(g.hidden(2));
  // The open menu's card is the overlay colour.
  const render::Rect m = sel->menu->host->Frame;
  // Samples 6 in from the right and 4 up from the bottom, a spot inside the border and clear of
  // the row labels. Theme channels run from 0 to 1, hence the factor 255, and the tolerance of 3
  // absorbs rounding.
  const render::RGBA q =
      surface->At(static_cast<int>(m.X + m.W - 6), static_cast<int>(m.Y + m.H - 4));
  EXPECT_NEAR(q.r, th.Overlay.R * 255, 3);
  EXPECT_NEAR(q.g, th.Overlay.G * 255, 3);
  EXPECT_NEAR(q.b, th.Overlay.B * 255, 3);
}

}  // namespace
}  // namespace zelk::ui
