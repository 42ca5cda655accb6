// The editor driven by keys alone: in the harness, and as the application's own editor in a
// document tab.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "ui/app.hpp"
#include "ui/container/testcase/editor.hpp"
#include "ui/container/testcase/editor_fixture.hpp"
#include "ui/doc_tabs.hpp"
#include "ui/testkit/testkit.hpp"
#include "zelk/input/key.hpp"
#include "zelk/ui/text_input/text_input.hpp"
#include "zelk/ui/widgets/tabs.hpp"
#include "zelk/ui/widgets/toggles.hpp"
#include "zelk/uitest/dialogs.hpp"
#include "zelk/uitest/driver.hpp"
#include "zelk/uitest/fakes.hpp"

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

// The pane and the export by keys, as far as the toolkit's keys go: Tab reaches the pane's tab
// strip and arrows switch tabs; Tab and typing fill the Settings; in the export dialog Tab reaches
// the switch and Space turns it on. Push buttons (the export's actions) and selects take no keys,
// and the export opens from an icon button, so those steps stay the pointer's.
TEST_F(TestCaseEditorKeys, PaneTabsSettingsAndExportSwitch) {
  domain::Environment env = domain::NewEnvironment("Dev");
  env.Spec.Values = {{.Key = "base", .Value = "http://x", .Enable = true}};
  ASSERT_TRUE(files->CreateEnvironment(env));
  env.Spec.Values.push_back({.Key = "token", .Value = "t0ps3cret", .Enable = true, .Secret = true});
  domain::TestCase tc = domain::NewTestCase("smoke");
  tc.Spec.Steps = {Step("ping", "Ping")};
  OpenCase(tc);
  // The catalog holds secrets unsealed in memory.
  catalog->ReplaceEnvironment(env);
  activeEnv = catalog->EnvironmentByID(env.MetaData.ID);
  zelk::uitest::Driver d([this](zelk::ui::Ctx& ctx) { return editor->Layout(ctx); }, 1200, 800);
  zelk::uitest::RecordingFileDialog fileDialog;
  editor->deps.Dialogs = [&d]() -> zelk::ui::DialogHost* { return d.Ctx().Dialogs(); };
  editor->deps.Files = [&fileDialog]() -> zelk::ui::FileDialog* { return &fileDialog; };
  d.RunUntilIdle();
  auto focusedIs = [&](const auto& state) {
    return state && d.Focused() == std::static_pointer_cast<zelk::ui::Focusable>(state);
  };

  auto strip = d.State<zelk::ui::tabsState>("tc-edit-tabs-" + editor->ID());
  ASSERT_TRUE(strip);
  for (int i = 0; i < 10 && !focusedIs(strip); ++i) d.Key(Key::Tab);
  ASSERT_TRUE(focusedIs(strip)) << "Tab reaches the pane's tabs";
  d.Key(Key::Right);
  EXPECT_EQ(editor->tab, kTabVariables);
  d.Key(Key::Right);
  d.Key(Key::Right);
  EXPECT_EQ(editor->tab, kTabYAML);
  d.Key(Key::Left);
  EXPECT_EQ(editor->tab, kTabSettings);
  EXPECT_FALSE(editor->Dirty()) << "switching tabs edits nothing";

  // Settings: description, timeout, the first switch and a tag, each reached by Tab.
  d.Key(Key::Tab);
  EXPECT_TRUE(focusedIs(d.State<zelk::ui::TextInput>("tc-desc-" + editor->ID())));
  d.Type("Checks the ping");
  d.Key(Key::Tab);
  EXPECT_TRUE(focusedIs(d.State<zelk::ui::TextInput>("tc-timeout-" + editor->ID())));
  d.Type("45s");
  d.Key(Key::Tab);
  EXPECT_TRUE(focusedIs(d.State<zelk::ui::switchState>("tc-continue-" + editor->ID())));
  d.Type(" ");
  d.Key(Key::Tab);
  d.Key(Key::Tab);
  EXPECT_TRUE(focusedIs(d.State<zelk::ui::TextInput>("tc-tags-" + editor->ID() + "-in")));
  d.Type("smoke");
  d.Key(Key::Enter);
  d.RunUntilIdle();
  const auto& spec = editor->tc.Spec;
  EXPECT_EQ(spec.Description, "Checks the ping");
  EXPECT_EQ(spec.Options.Timeout, 45s);
  EXPECT_TRUE(spec.Options.ContinueOnFailure);
  EXPECT_FALSE(spec.Options.PersistEnv);
  EXPECT_EQ(spec.Tags, std::vector<std::string>{"smoke"});
  EXPECT_TRUE(editor->Dirty());

  // The export: the active environment is chosen; Tab passes the select to the switch.
  editor->Export();
  d.RunUntilIdle();
  ASSERT_EQ(zelk::uitest::DialogTitle(d), "Export test case");
  auto secrets = d.State<zelk::ui::switchState>("tc-export-secrets");
  ASSERT_TRUE(secrets);
  for (int i = 0; i < 4 && !focusedIs(secrets); ++i) d.Key(Key::Tab);
  ASSERT_TRUE(focusedIs(secrets)) << "Tab reaches the switch";
  d.Type(" ");
  d.RunUntilIdle();
  EXPECT_NE(d.FindText("Secret values will be written to the file in plain text."), nullptr);
  ASSERT_TRUE(zelk::uitest::ClickDialogAction(d, "Export"));
  ASSERT_EQ(fileDialog.shows.size(), 1u);
  std::string path = base::JoinPath(tmp->path(), "keys.yaml");
  fileDialog.shows.back().OnConfirm({path});
  auto text = base::ReadFile(path);
  ASSERT_TRUE(text);
  EXPECT_NE(text->find("t0ps3cret"), std::string::npos) << "the switch set by key reached the file";
  EXPECT_NE(text->find("Checks the ping"), std::string::npos) << "the case as edited";
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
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
