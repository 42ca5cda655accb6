/*
 * Checks the Info tab of the request pane through the UI harness: its form shows only when asked
 * for, and a rename typed there reaches the request, the dirty callback and the document title.
 */
#include "ui/container/request_send.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/domain/request_name.hpp"
#include "ui/container/title_row.hpp"
#include "zelk/theme/theme.hpp"
#include "zelk/ui/text_input/text_input.hpp"
#include "zelk/ui/widgets/text.hpp"
#include "zelk/uitest/driver.hpp"

namespace tavlen::ui::container {
namespace {

TEST(RequestPaneColumn, InfoTabRenameMarksDirtyAndRetitles) {
  domain::Request req;
  req.MetaData.ID = "r1";
  req.MetaData.Name = "Orders";
  auto desc = NewDescriptionEditor("");
  int dirty = 0;
  std::vector<std::string> titles;
  Deps deps;
  deps.Report.Title = [&](const std::string& t) { titles.push_back(t); };
  bool info = false;
  // Captures by reference, so setting info and repainting is enough to bring up the form.
  zelk::uitest::Driver d([&](zelk::ui::Ctx&) {
    return RequestPaneColumn(
        *zelk::theme::Current(), {zelk::ui::Text("tab strip")}, 0, info, &req, desc,
        [&] { dirty++; }, deps);
  });
  d.Frame();
  ASSERT_NE(d.FindText("tab strip"), nullptr);
  EXPECT_FALSE(d.State<zelk::ui::TextInput>("info-name-r1"));

  info = true;
  d.Repaint();
  ASSERT_NE(d.FindText("tab strip"), nullptr);
  ASSERT_TRUE(d.State<zelk::ui::TextInput>("info-name-r1"));
  const auto* shown = d.FindText("Orders");
  ASSERT_NE(shown, nullptr);
  d.Click(shown->x + 5, shown->top + 4);
  // Selects the old name, so that typing replaces "Orders" and does not add to it.
  d.Key(zelk::input::Key::A, zelk::input::kModCtrl);
  d.Type("Cart");
  EXPECT_EQ(req.MetaData.Name, "Cart");
  // The number of reports per typed word is left open; only the last title has to be the full
  // name.
  EXPECT_GE(dirty, 1);
  ASSERT_FALSE(titles.empty());
  EXPECT_EQ(titles.back(), domain::RequestDisplayName(&req));
  EXPECT_EQ(titles.back(), "Cart");
}

}  // namespace
}  // namespace tavlen::ui::container
