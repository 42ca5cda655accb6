// The requests page in the real window's frame, painted through the real text engine and
// renderer under Xvfb: screenshots/tavlen-requests-*.png in the build folder.

#include <gtest/gtest.h>

#include "ui/app.hpp"
#include "ui/testkit/testkit.hpp"
#include "zelk/theme/theme.hpp"
#include "zelk/ui/hosts.hpp"
#include "zelk/uitest/driver.hpp"
#include "zelk/uitest/gallery_gui.hpp"

namespace tavlen::ui {
namespace {

constexpr int kWidth = 1200;
constexpr int kHeight = 800;

class RequestsFlowGui : public zelk::uitest::GalleryGui {
 protected:
  RequestsFlowGui() : GalleryGui(kWidth, kHeight) {}
};

TEST_F(RequestsFlowGui, TreeSearchMenuAndCurlDialog) {
  testkit::TestApp t;
  App& app = t.Build();
  ASSERT_FALSE(app.initErr);
  auto shop = t.SeedShop();
  ASSERT_TRUE(shop);
  domain::Collection users = domain::NewCollection("Users");
  ASSERT_TRUE(app.repo->CreateCollection(users));
  for (auto r : {domain::NewHTTPRequest("List users"), domain::NewGRPCRequest("Get user"),
                 domain::NewGraphQLRequest("User query"), domain::NewWebSocketRequest("User feed")}) {
    ASSERT_TRUE(app.repo->CreateRequest(r, &users));
  }
  ASSERT_TRUE(app.catalog->Load());
  app.requests->Rebuild();
  for (const auto& n : app.requests->tree->Root()->Children) {
    if (!n->Leaf) app.requests->tree->SetExpanded(n, true);
  }
  zelk::uitest::Driver d(app, kWidth, kHeight, engine.get());
  d.Ctx().SetIcons(sheet.get());
  d.Repaint();
  d.RunUntilIdle();
  d.Repaint();
  Shoot(d, "tavlen-requests-tree");

  app.requests->query = "user";
  app.requests->Rebuild();
  d.Repaint();
  Shoot(d, "tavlen-requests-search");

  // The context menu of the first row.
  app.requests->query.clear();
  app.requests->Rebuild();
  d.Repaint();
  const auto& rows = app.requests->tree->Rows();
  ASSERT_FALSE(rows.empty());
  float y = app.requests->tree->host->Frame.Y + 8;
  d.Move(app.requests->tree->host->Frame.X + 40, y);
  d.Press(1);
  d.Release(1);
  d.Repaint();
  Shoot(d, "tavlen-requests-menu");
  d.Key(zelk::input::Key::Escape);
  d.Repaint();

  d.Clipboard().Set("curl -X POST https://api.example.test/v1/users -H 'Content-Type: application/json' -d '{\"name\":\"Ada\"}'");
  app.requests->importCurl("", "");
  d.Repaint();
  d.RunUntilIdle();
  d.Repaint();
  EXPECT_TRUE(d.Ctx().Dialogs()->Open());
  Shoot(d, "tavlen-requests-curl");
}

}  // namespace
}  // namespace tavlen::ui
