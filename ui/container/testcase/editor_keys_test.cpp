// The editor driven by keys alone: in the harness, and as the application's own editor in a
// document tab.

#include <gtest/gtest.h>

#include "ui/app.hpp"
#include "ui/container/testcase/editor.hpp"
#include "ui/container/testcase/editor_fixture.hpp"
#include "ui/doc_tabs.hpp"
#include "ui/testkit/testkit.hpp"
#include "zelk/input/key.hpp"
#include "zelk/uitest/driver.hpp"

namespace tavlen::testcase {
namespace {

using namespace std::chrono_literals;
using testing::EditorFixture;
using testing::Step;
using zelk::input::Key;
using zelk::input::kModCtrl;

class TestCaseEditorKeys : public EditorFixture {};

TEST_F(TestCaseEditorKeys, TheTitleRenamesWithEnter) {
  OpenCase(domain::NewTestCase("Slow"));
  zelk::uitest::Driver d([this](zelk::ui::Ctx& ctx) { return editor->Layout(ctx); }, 1200, 800);
  d.RunUntilIdle();
  // The title label first: Enter edits, typing replaces the selected name, Enter saves.
  d.Key(Key::Tab);
  d.Key(Key::Enter);
  d.Key(Key::A, kModCtrl);
  d.Type("Renamed");
  d.Key(Key::Enter);
  d.RunUntilIdle();
  EXPECT_EQ(editor->Title(), "Renamed");
  EXPECT_EQ(titles.back(), "Renamed");

  EXPECT_TRUE(editor->Dirty());
}

TEST(TestCaseEditorApp, OpensInATabRunsWithCtrlEnterAndSavesWithCtrlS) {
  auto port = testsupport::ServerPort("http_server", "http");
  if (!port) GTEST_SKIP() << "needs the http_server fixture";
  ui::testkit::TestApp t;
  t.programEditors = true;
  ui::App& app = t.Build();
  ASSERT_FALSE(app.initErr);
  domain::Request ping = domain::NewHTTPRequest("Ping");
  ping.Spec.HTTP->URL = testsupport::ServerURL("http", *port, "/echo");
  ASSERT_TRUE(app.repo->CreateRequest(ping, nullptr));
  domain::TestCase tc = domain::NewTestCase("Seeded");
  tc.Spec.Steps = {Step("ping", "Ping")};
  tc.Spec.Steps[0].Assert = {testing::StatusIs(200)};
  ASSERT_TRUE(app.repo->CreateTestCase(tc));
  ASSERT_TRUE(app.catalog->Load());
  ASSERT_TRUE(app.openItem("TestCase", tc.MetaData.ID));
  zelk::uitest::Driver d(app, 1200, 800);
  d.RunUntilIdle();
  auto* ed = dynamic_cast<Container*>(app.ws->Active());
  ASSERT_NE(ed, nullptr);
  EXPECT_EQ(app.ws->ActiveTitle(), "Seeded");

  d.Key(Key::Enter, kModCtrl);
  d.Frame();
  EXPECT_TRUE(ed->running || ed->run);
  auto until = std::chrono::steady_clock::now() + 10s;
  while (ed->running && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(5ms);
    d.Frame();
  }
  ASSERT_TRUE(ed->run);
  EXPECT_EQ(ed->run->Status, "passed");

  ed->rename("Seeded again");
  d.Frame();
  EXPECT_TRUE(ed->Dirty());
  d.Key(Key::S, kModCtrl);
  d.RunUntilIdle();
  EXPECT_FALSE(ed->Dirty());
  EXPECT_EQ(app.catalog->TestCaseByID(tc.MetaData.ID)->MetaData.Name, "Seeded again");
}

}  // namespace
}  // namespace tavlen::testcase
