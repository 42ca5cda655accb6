// The environments, test cases and spaces pages inside the whole application with the program's
// own editors: environments made, imported, duplicated and deleted through the side panel and its
// menu; a test case imported, run against the HTTP test server and exported from its menu; spaces
// created, renamed, switched to and deleted from their cards, and one cloned with git from a local
// bare repository; and the pages reached and used from the keyboard.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/file.hpp"
#include "internal/domain/request.hpp"
#include "internal/domain/test_case.hpp"
#include "internal/domain/workspace.hpp"
#include "internal/repository/yaml_file.hpp"
#include "tests/support/test_servers.hpp"
#include "ui/app.hpp"
#include "ui/container/testcase/editor.hpp"
#include "ui/git_window_test.hpp"
#include "ui/pages/side_pages.hpp"
#include "ui/testkit/testkit.hpp"
#include "zelk/input/key.hpp"
#include "zelk/ui/file_dialog/file_dialog.hpp"
#include "zelk/ui/text_input/text_input.hpp"
#include "zelk/ui/widgets/button.hpp"
#include "zelk/uitest/dialogs.hpp"
#include "zelk/uitest/driver.hpp"

namespace tavlen::ui {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
namespace zui = zelk::ui;
using zelk::uitest::Driver;

class SidePagesFlow : public ::testing::Test {
 protected:
  void SetUp() override {
    t.programEditors = true;
    App& app = t.Build();
    ASSERT_FALSE(app.initErr);
    d = std::make_unique<Driver>(app, 1400, 900);
    d->Repaint();
  }
  void TearDown() override {
    if (d) {
      t.app().Close();
      d.reset();
    }
  }
  App& app() { return t.app(); }
  std::string workspaceDir() { return app().repo->WorkspaceDir().value_or(""); }

  void clickAt(const zelk::render::Rect& r) {
    d->Click(r.X + r.W / 2, r.Y + r.H / 2);
    d->Repaint();
  }
  void clickButton(const std::string& id) {
    d->Repaint();
    auto st = d->State<zui::buttonState>(id);
    ASSERT_TRUE(st && st->el) << "no button " << id;
    clickAt(st->el->Frame);
  }
  void clickIcon(const std::string& id) {
    d->Repaint();
    auto st = d->State<zui::iconButtonState>(id);
    ASSERT_TRUE(st && st->el) << "no icon button " << id;
    clickAt(st->el->Frame);
  }
  // The last drawn text equal to s: a menu or dialog drawn over the page comes last.
  const zelk::uitest::DrawnText* lastText(const std::string& s) {
    const zelk::uitest::DrawnText* found = nullptr;
    for (const auto& txt : d->Texts()) {
      if (txt.text == s) found = &txt;
    }
    return found;
  }
  void clickText(const std::string& s) {
    d->Repaint();
    const auto* txt = lastText(s);
    ASSERT_NE(txt, nullptr) << s << " is not drawn";
    d->Click(txt->x + 2, txt->top + 2);
    d->Repaint();
  }
  // Opens the context menu of the tree row with the label and picks the item.
  void rowMenu(const zui::Tree& tree, const std::string& row, const std::string& item) {
    d->Repaint();
    ASSERT_TRUE(tree.host);
    const zelk::render::Rect f = tree.host->Frame;
    const zelk::uitest::DrawnText* at = nullptr;
    for (const auto& txt : d->Texts()) {
      if (txt.text == row && txt.x >= f.X && txt.x < f.X + f.W && txt.top >= f.Y &&
          txt.top < f.Y + f.H) {
        at = &txt;
      }
    }
    ASSERT_NE(at, nullptr) << "no row " << row;
    d->Move(at->x + 2, at->top + 2);
    d->Press(1);
    d->Release(1);
    d->Repaint();
    clickText(item);
  }
  std::vector<std::string> rows(const zui::Tree& tree) {
    std::vector<std::string> out;
    for (const auto& n : tree.Rows()) out.push_back(n->Label);
    return out;
  }
  // Picks the file in the open dialog of the window.
  void pickFile(const std::string& path) {
    d->Repaint();
    auto* fd = dynamic_cast<zui::fileDialog*>(d->Ctx().Files());
    ASSERT_TRUE(fd && fd->Open()) << "no file dialog";
    fd->setDir(fs::path(path).parent_path().string());
    fd->reload();
    fd->activateRow(path);
    d->Repaint();
  }
  std::string write(const std::string& name, const std::string& content) {
    fs::create_directories(t.root() + "/in");
    std::string path = t.root() + "/in/" + name;
    std::ofstream(path) << content;
    return path;
  }
  std::string dialogTitle() { return zelk::uitest::DialogTitle(*d); }
  bool clickDialog(const std::string& label) {
    return zelk::uitest::ClickDialogAction(*d, label);
  }

  testkit::TestApp t;
  std::unique_ptr<Driver> d;
};

TEST_F(SidePagesFlow, EnvironmentsCreatedImportedDuplicatedAndDeleted) {
  app().navIndex = navEnvironments;
  pages::Environments& page = *app().envs;
  std::string envs = workspaceDir() + "/envs";

  clickButton("env-new");
  clickButton("env-new");
  EXPECT_EQ(rows(*page.tree), (std::vector<std::string>{"New Environment", "New Environment_1"}));
  EXPECT_TRUE(fs::exists(envs + "/New Environment.yaml"));
  EXPECT_TRUE(fs::exists(envs + "/New Environment_1.yaml"));
  EXPECT_EQ(app().ws->count(), 2);

  std::string staging = write("staging.postman_environment.json", R"({
    "id": "5e1f",
    "name": "Staging",
    "values": [
      {"key": "base", "value": "https://staging.example.test", "enabled": true},
      {"key": "token", "value": "s3cret", "enabled": true}
    ],
    "_postman_variable_scope": "environment"})");
  clickButton("env-import");
  pickFile(staging);
  ASSERT_TRUE(fs::exists(envs + "/Staging.yaml"));
  auto stored = repository::LoadFromYaml<domain::Environment>(envs + "/Staging.yaml");
  ASSERT_TRUE(stored) << stored.error().Message();
  auto values = stored->GetKeyValues();
  ASSERT_TRUE(values);
  EXPECT_EQ(values->at("base"), "https://staging.example.test");
  EXPECT_NE(rows(*page.tree).end(),
            std::find(rows(*page.tree).begin(), rows(*page.tree).end(), "Staging"));

  // Duplicate from the row's menu: a file of its own with the same values, opened in a tab.
  rowMenu(*page.tree, "Staging", "Duplicate");
  ASSERT_TRUE(fs::exists(envs + "/Staging (copy).yaml"));
  auto copy = repository::LoadFromYaml<domain::Environment>(envs + "/Staging (copy).yaml");
  ASSERT_TRUE(copy);
  EXPECT_NE(copy->MetaData.ID, stored->MetaData.ID);
  EXPECT_EQ(copy->GetKeyValues(), values);
  EXPECT_EQ(app().ws->count(), 3);
  EXPECT_EQ(app().ws->ActiveTitle(), "Staging (copy)");

  // Delete asks nothing: the file and its tab go.
  rowMenu(*page.tree, "Staging (copy)", "Delete");
  EXPECT_EQ(dialogTitle(), "");
  EXPECT_FALSE(fs::exists(envs + "/Staging (copy).yaml"));
  EXPECT_TRUE(fs::exists(envs + "/Staging.yaml"));
  EXPECT_EQ(app().ws->count(), 2);
  EXPECT_EQ(rows(*page.tree),
            (std::vector<std::string>{"New Environment", "New Environment_1", "Staging"}));

  // A file that is not JSON: the error is shown and nothing is created.
  size_t before = std::distance(fs::directory_iterator(envs), fs::directory_iterator());
  clickButton("env-import");
  pickFile(write("broken.json", "{ not json"));
  EXPECT_EQ(dialogTitle(), "Error");
  bool said = false;
  std::string all;
  for (const auto& txt : d->Texts()) {
    said |= txt.text.rfind("error parsing JSON:", 0) == 0;
    all += "[" + txt.text + "]";
  }
  EXPECT_TRUE(said) << all;
  clickDialog("OK");
  EXPECT_EQ(std::distance(fs::directory_iterator(envs), fs::directory_iterator()),
            static_cast<std::ptrdiff_t>(before));
}

TEST_F(SidePagesFlow, TestCaseImportedRunAndExportedFromItsMenu) {
  auto port = testsupport::ServerPort("http_server", "http");
  if (!port) GTEST_SKIP() << "run through ctest: needs the http_server fixture";
  domain::Request ping = domain::NewHTTPRequest("Ping");
  ping.Spec.HTTP->URL = testsupport::ServerURL("http", *port, "/echo?from=test-case");
  ASSERT_TRUE(app().repo->CreateRequest(ping, nullptr));
  ASSERT_TRUE(app().catalog->Load());

  domain::TestCase smoke = domain::NewTestCase("Smoke");
  smoke.Spec.Steps.clear();
  domain::TestStep step;
  step.ID = "ping";
  step.Request.Ref = "Ping";
  step.Assert.push_back({.Target = "status", .Op = "eq", .Value = base::yaml::Node::Int(200)});
  smoke.Spec.Steps.push_back(step);
  auto yaml = smoke.MarshalYaml();
  ASSERT_TRUE(yaml) << yaml.error().Message();
  std::string file = write("smoke.yaml", *yaml);

  app().navIndex = navTests;
  d->Repaint();
  EXPECT_NE(d->FindText("No test cases"), nullptr);
  clickButton("tests-import");
  pickFile(file);
  pages::TestCases& page = *app().tests;
  ASSERT_EQ(rows(*page.tree), (std::vector<std::string>{"Smoke"}));
  EXPECT_EQ(d->FindText("No test cases"), nullptr);
  EXPECT_TRUE(fs::exists(workspaceDir() + "/testcases/Smoke.yaml"));

  // "Run" on the closed test case opens its tab, then runs it.
  app().ws->CloseAll();
  rowMenu(*page.tree, "Smoke", "Run");
  ASSERT_EQ(app().ws->count(), 1);
  auto* editor = dynamic_cast<testcase::Container*>(app().ws->Active());
  ASSERT_NE(editor, nullptr);
  for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
       (editor->running || !editor->run) && std::chrono::steady_clock::now() < end;) {
    std::this_thread::sleep_for(20ms);
    d->Repaint();
  }
  ASSERT_TRUE(editor->run) << "the run never finished";
  EXPECT_EQ(editor->run->Status, testrun::kPassed) << editor->run->Message;
  ASSERT_EQ(editor->run->Steps.size(), 1u);

  // "Export" opens the bundle dialog; the bundle holds the request the step sends.
  rowMenu(*page.tree, "Smoke", "Export");
  ASSERT_EQ(dialogTitle(), "Export test case");
  ASSERT_TRUE(clickDialog("Export"));
  auto* fd = dynamic_cast<zui::fileDialog*>(d->Ctx().Files());
  ASSERT_TRUE(fd && fd->Open());
  fd->setDir(t.root());
  fd->setSaveName("smoke-bundle");
  fd->confirm();
  d->Repaint();
  auto bundle = base::ReadFile(t.root() + "/smoke-bundle.yaml");
  ASSERT_TRUE(bundle) << bundle.error().Message();
  EXPECT_NE(bundle->find("/echo?from=test-case"), std::string::npos) << *bundle;
  EXPECT_NE(bundle->find("Smoke"), std::string::npos);
}

TEST_F(SidePagesFlow, SpacesCreatedRenamedSwitchedDeletedAndCloned) {
  ASSERT_TRUE(t.SeedShop());
  ASSERT_TRUE(app().catalog->Load());
  app().rebuildTrees();
  std::string home = app().catalog->ActiveWorkspaceID;
  app().openItem("Environment", app().catalog->AllEnvironments().at(0)->MetaData.ID);
  ASSERT_EQ(app().ws->count(), 1);
  ASSERT_FALSE(app().requests->tree->Root()->Children.empty());
  app().navIndex = navWorkspaces;
  d->Repaint();
  std::string data = t.dataDir();
  auto byName = [&](const std::string& name) -> ui::container::WorkspacePtr {
    for (const auto& w : app().catalog->Workspaces()) {
      if (w->MetaData.Name == name) return w;
    }
    return nullptr;
  };

  // Created from "New Space": a folder of its own, and no switch.
  clickButton("ws-new");
  ASSERT_EQ(dialogTitle(), "New space");
  d->Type("Payments");
  d->Key(zelk::input::Key::Enter);
  d->Repaint();
  auto payments = byName("Payments");
  ASSERT_TRUE(payments);
  EXPECT_TRUE(fs::exists(data + "/Payments/_workspace.yaml"));
  EXPECT_EQ(app().catalog->ActiveWorkspaceID, home);
  EXPECT_NE(d->FindText("Payments"), nullptr);
  std::string id = payments->MetaData.ID;

  // Renamed from its pencil: the folder follows the name.
  clickIcon("ws-edit-" + id);
  ASSERT_EQ(dialogTitle(), "Rename space");
  d->Type("Billing");
  d->Key(zelk::input::Key::Enter);
  d->Repaint();
  EXPECT_TRUE(fs::exists(data + "/Billing/_workspace.yaml"));
  EXPECT_FALSE(fs::exists(data + "/Payments"));
  EXPECT_NE(d->FindText("Billing"), nullptr);
  EXPECT_EQ(d->FindText("Payments"), nullptr);

  // "Switch": the tabs close and the trees show the empty space.
  clickButton("ws-use-" + id);
  EXPECT_EQ(app().catalog->ActiveWorkspaceID, id);
  EXPECT_EQ(app().ws->count(), 0);
  EXPECT_TRUE(app().requests->tree->Root()->Children.empty());
  EXPECT_TRUE(app().envs->tree->Rows().empty());
  EXPECT_NE(d->FindText("0 collections \u00b7 0 requests \u00b7 0 environments"), nullptr);

  // A space shared through git: cloned from a bare repository into the data folder, it shows as
  // a card after a reload and can be switched to.
  gitx::testing::TempRepo work;
  gitx::testing::Write(work.path, "_workspace.yaml",
                       "apiVersion: v1\nkind: Workspace\nmetadata:\n  id: team-space\n  name: Team\n");
  gitx::testing::Write(work.path, "envs/Shared.yaml",
                       "apiVersion: v1\nkind: Environment\nmetadata:\n  id: shared-env\n"
                       "  name: Shared\nspec:\n  values:\n    - key: base\n"
                       "      value: https://team.example.test\n      enabled: true\n");
  gittest::git(work.path, {"add", "-A"});
  gittest::git(work.path, {"commit", "--quiet", "-m", "Share the team space"});
  auto bare = base::TempDir::Make("side-pages-bare");
  ASSERT_TRUE(bare);
  std::string remote = bare->path() + "/team.git";
  gittest::git(bare->path(), {"clone", "--quiet", "--bare", work.path, remote});
  gittest::git(data, {"clone", "--quiet", remote, "Team"});
  ASSERT_TRUE(fs::exists(data + "/Team/_workspace.yaml"));
  d->Repaint();
  EXPECT_EQ(d->FindText("Team"), nullptr);
  app().spaces->reload();
  d->Repaint();
  EXPECT_NE(d->FindText("Team"), nullptr);
  clickButton("ws-use-team-space");
  EXPECT_EQ(app().catalog->ActiveWorkspaceID, "team-space");
  EXPECT_EQ(rows(*app().envs->tree), (std::vector<std::string>{"Shared"}));
  EXPECT_NE(d->FindText("0 collections \u00b7 0 requests \u00b7 1 environment"), nullptr);
  // Every card but the active one has "Switch".
  int switches = 0;
  for (const auto& txt : d->Texts()) switches += txt.text == "Switch" ? 1 : 0;
  EXPECT_EQ(switches, static_cast<int>(app().spaces->visible().size()) - 1);

  // The space left behind is deleted after "Delete space?", its folder with it.
  clickIcon("ws-del-" + id);
  ASSERT_EQ(dialogTitle(), "Delete space?");
  ASSERT_TRUE(clickDialog("Yes"));
  EXPECT_FALSE(fs::exists(data + "/Billing"));
  EXPECT_FALSE(byName("Billing"));
  EXPECT_EQ(d->FindText("Billing"), nullptr);
  EXPECT_TRUE(fs::exists(data + "/Team/envs/Shared.yaml"));
  EXPECT_EQ(app().catalog->ActiveWorkspaceID, "team-space");

  // The space the first start made is still listed, and switching back finds its requests.
  ASSERT_TRUE(byName("Default Workspace"));
  EXPECT_EQ(byName("Default Workspace")->MetaData.ID, home);
  clickButton("ws-use-" + home);
  EXPECT_EQ(app().catalog->ActiveWorkspaceID, home);
  EXPECT_FALSE(app().requests->tree->Root()->Children.empty());
}

// From the keyboard alone: the palette goes to a page, Tab reaches the search, the cards'
// buttons and the environments tree, arrows move in the tree and Enter opens the row.
TEST_F(SidePagesFlow, KeyboardOnly) {
  ASSERT_TRUE(t.SeedShop());
  for (const char* name : {"Alpha", "Beta"}) {
    domain::Environment env = domain::NewEnvironment(name);
    ASSERT_TRUE(app().repo->CreateEnvironment(env));
  }
  ASSERT_TRUE(app().catalog->Load());
  app().rebuildTrees();
  app().spaces->create("Payments");
  auto palette = [&](const std::string& command) {
    d->Key(zelk::input::Key::K, zelk::input::kModCtrl);
    d->RunUntilIdle();
    d->Type(command);
    d->Key(zelk::input::Key::Enter);
    d->Repaint();
  };
  // Tab until the focus is on the thing; false when forty stops never reach it.
  auto tabTo = [&](const std::function<bool()>& there) {
    for (int i = 0; i < 40; ++i) {
      d->Key(zelk::input::Key::Tab);
      d->Repaint();
      if (there()) return true;
    }
    return false;
  };

  palette("Go to Workspaces");
  ASSERT_EQ(app().navIndex, navWorkspaces);
  ASSERT_TRUE(tabTo([&] {
    auto search = d->State<zui::TextInput>("ws-search");
    return search && d->Focused().get() == search.get();
  }));
  d->Type("  PAY");
  d->Repaint();
  EXPECT_EQ(app().spaces->query, "  PAY");
  ASSERT_EQ(app().spaces->visible().size(), 1u);
  std::string payments = app().spaces->visible()[0]->MetaData.ID;
  EXPECT_TRUE(tabTo([&] {
    auto use = d->State<zui::buttonState>("ws-use-" + payments);
    return use && d->Focused().get() == use.get();
  })) << "Tab never reaches the card's Switch";

  palette("Go to Environments");
  ASSERT_EQ(app().navIndex, navEnvironments);
  pages::Environments& envs = *app().envs;
  std::vector<std::string> listed = rows(*envs.tree);
  std::sort(listed.begin(), listed.end());
  ASSERT_EQ(listed, (std::vector<std::string>{"Alpha", "Beta", "Dev"}));
  ASSERT_TRUE(tabTo([&] { return d->Focused().get() == envs.tree.get(); }));
  d->Key(zelk::input::Key::Down);
  d->Key(zelk::input::Key::Down);
  d->Repaint();
  ASSERT_NE(envs.tree->Selected(), nullptr);
  std::string chosen = envs.tree->Selected()->Label;
  d->Key(zelk::input::Key::Enter);
  d->Repaint();
  ASSERT_EQ(app().ws->count(), 1);
  EXPECT_EQ(app().ws->ActiveTitle(), chosen);
}

}  // namespace
}  // namespace tavlen::ui
