// The environments, test cases and spaces pages in the real window's frame, painted through the
// real text engine and renderer under Xvfb: screenshots/tavlen-pages-*.png in the build folder.

#include <gtest/gtest.h>

#include "ui/app.hpp"
#include "ui/testkit/testkit.hpp"
#include "zelk/uitest/driver.hpp"
#include "zelk/uitest/gallery_gui.hpp"

namespace tavlen::ui {
namespace {

// The fixture's window, the Driver's frame and the pointer position below share this size, so the
// three stay in step when it changes.
constexpr int kWidth = 1200;
constexpr int kHeight = 800;

class SidePagesFlowGui : public zelk::uitest::GalleryGui {
 protected:
  SidePagesFlowGui() : GalleryGui(kWidth, kHeight) {}
};

TEST_F(SidePagesFlowGui, EnvironmentsTestCasesAndSpaces) {
  testkit::TestApp t;
  t.programEditors = true;
  App& app = t.Build();
  ASSERT_FALSE(app.initErr);
  zelk::uitest::Driver d(app, kWidth, kHeight, engine.get());
  d.Ctx().SetIcons(sheet.get());

  for (const char* name : {"Staging", "Production", "Local"}) {
    domain::Environment env = domain::NewEnvironment(name);
    ASSERT_TRUE(app.repo->CreateEnvironment(env));
  }
  ASSERT_TRUE(app.catalog->Load());
  app.rebuildTrees();
  app.navIndex = navEnvironments;
  for (const auto& env : app.catalog->AllEnvironments()) {
    if (env->MetaData.Name != "Staging") continue;
    // Edits go to a copy, so the catalog's own object keeps its empty values until the next Load.
    domain::Environment filled = *env;
    filled.SetKey("base", "https://staging.example.test");
    filled.SetKey("user", "ada");
    ASSERT_TRUE(app.repo->UpdateEnvironment(filled));
  }
  // UpdateEnvironment went to the repository, so the catalog is loaded again before the tree and
  // tabs take environments from it.
  ASSERT_TRUE(app.catalog->Load());
  app.envs->Rebuild();
  // Staging is opened last wherever it is listed; if it is also first, OpenEnv gets it twice.
  app.ws->OpenEnv(app.catalog->AllEnvironments().at(0));
  for (const auto& env : app.catalog->AllEnvironments()) {
    if (env->MetaData.Name == "Staging") app.ws->OpenEnv(env);
  }
  d.Repaint();
  d.RunUntilIdle();
  d.Repaint();
  Shoot(d, "tavlen-pages-environments");

  app.navIndex = navTests;
  d.Repaint();
  Shoot(d, "tavlen-pages-tests-empty");
  app.tests->Create();
  app.tests->Create();
  d.Repaint();
  d.RunUntilIdle();
  d.Repaint();
  Shoot(d, "tavlen-pages-tests");

  app.ws->CloseAll();
  app.spaces->create("Payments");
  app.spaces->create("search team");
  app.navIndex = navWorkspaces;
  d.Repaint();
  d.RunUntilIdle();
  d.Repaint();
  Shoot(d, "tavlen-pages-spaces");
  // No space created here has "xyz" in its name; the query must be cleared again before the long
  // list is shot.
  app.spaces->query = "xyz";
  d.Repaint();
  Shoot(d, "tavlen-pages-spaces-nomatch");

  // Many spaces, scrolled into the middle of the list.
  app.spaces->query.clear();
  // Names run from "team 100" to "team 179": starting at 100 keeps three digits, so text order
  // matches number order.
  for (int i = 0; i < 80; ++i) app.spaces->create("team " + std::to_string(100 + i));
  d.Repaint();
  // The wheel acts where the pointer is, here (600, 400); twelve turns of -5 add up to -60.
  d.Move(kWidth / 2.0f, kHeight / 2.0f);
  for (int i = 0; i < 12; ++i) d.Wheel(-5);
  d.Repaint();
  Shoot(d, "tavlen-pages-spaces-scrolled");
}

}  // namespace
}  // namespace tavlen::ui
