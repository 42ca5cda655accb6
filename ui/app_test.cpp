#include "ui/app.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include <filesystem>
#include <fstream>

#include "base/file.hpp"
#include "internal/domain/collection.hpp"
#include "internal/domain/environment.hpp"
#include "internal/domain/request.hpp"
#include "internal/domain/workspace.hpp"
#include "internal/gitx/fixture_test.hpp"
#include "internal/logger/logger.hpp"
#include "ui/testkit/testkit.hpp"
#include "zelk/uitest/driver.hpp"

namespace tavlen::ui {
namespace {

namespace fs = std::filesystem;
using testkit::TestApp;
using zelk::uitest::Driver;

// The drawn words in order: a wrapped message is drawn line by line.
std::string drawn(const Driver& d) {
  std::string all;
  for (const auto& t : d.Texts()) all += t.text + " ";
  return all;
}
container::RequestPtr request(const std::string& name) {
  auto r = std::make_shared<domain::Request>(domain::NewHTTPRequest(name));
  r->MetaData.ID = "id-" + name;
  return r;
}

bool shows(const Driver& d, const std::string& text) {
  std::string all = drawn(d);
  // Compare with single blanks, whatever the line breaks were.
  std::string squeezed;
  for (char c : all) {
    if (c == ' ' && !squeezed.empty() && squeezed.back() == ' ') continue;
    squeezed += c;
  }
  return squeezed.find(text) != std::string::npos;
}

TEST(AppWiringTest, NoActiveWorkspaceOpensTheDefaultOne) {
  TestApp t;
  App& app = t.Build();
  ASSERT_FALSE(app.initErr) << app.initErr->Message();
  ASSERT_TRUE(app.repo);
  ASSERT_TRUE(app.catalog);
  auto dir = app.repo->WorkspaceDir();
  ASSERT_TRUE(dir) << dir.error().Message();
  EXPECT_TRUE(fs::is_directory(*dir));
  EXPECT_EQ(dir->rfind(t.dataDir(), 0), 0u) << *dir;
  EXPECT_NE(dir->find("Default Workspace"), std::string::npos) << *dir;
}

TEST(AppWiringTest, UncreatableDataFolderShowsTheStartError) {
  TestApp t;
  // A file where the data folder's parent must be.
  std::ofstream(t.root() + "/blocker") << "x";
  domain::GlobalConfig c = t.prefs().GetGlobalConfig();
  c.Spec.Data.WorkspacePath = t.root() + "/blocker/data";
  ASSERT_TRUE(t.prefs().UpdateGlobalConfig(c));
  App& app = t.Build();
  ASSERT_TRUE(app.initErr);
  EXPECT_FALSE(app.catalog);

  Driver d(app, 1200, 800);
  d.Frame();
  EXPECT_NE(d.FindText("Tavlen failed to start"), nullptr);
  EXPECT_NE(d.FindText(app.initErr->Message()), nullptr) << app.initErr->Message();
  // Nothing of the interface is built.
  EXPECT_EQ(d.FindText("Commands"), nullptr);
  app.Close();
  EXPECT_TRUE(app.AllowClose());
  // The language servers' manager is gone with the window: no server outlives it.
  EXPECT_FALSE(app.lspManager);
}

TEST(AppWiringTest, NoConfigurationFolderLeavesSecretsUnavailable) {
  logger::Clear();
  TestApp t;
  t.configDirFn = [] { return base::Result<std::string>(base::Fail("$HOME is not defined")); };
  App& app = t.Build();
  ASSERT_FALSE(app.initErr);
  ASSERT_TRUE(app.secrets);
  EXPECT_FALSE(app.secrets->StoreAvailable());
  EXPECT_FALSE(fs::exists("secret-key.yaml"));
  Driver d(app, 1200, 800);
  d.Frame();
  d.Frame();
  EXPECT_TRUE(shows(d, "$HOME is not defined")) << drawn(d);
  // The proxy still exists, its authority under the current folder.
  ASSERT_TRUE(app.mitm);
  EXPECT_EQ(app.mitm->CADir(), "./proxy");
  EXPECT_TRUE(app.proxyPage);
  // The console says where the authority goes, and why.
  bool said = false;
  for (const logger::Log& l : logger::GetLogs()) {
    said = said || (l.Level == logger::kLevelWarn &&
                    l.Message == "the proxy keeps its certificate authority in the current "
                                 "folder: $HOME is not defined");
  }
  EXPECT_TRUE(said);

  TestApp normal;
  App& ok = normal.Build();
  ASSERT_TRUE(ok.secrets);
  EXPECT_TRUE(ok.secrets->StoreAvailable());
  ASSERT_TRUE(ok.mitm);
  EXPECT_EQ(ok.mitm->CADir(), normal.configDir() + "/proxy");
}

TEST(RootFrameTest, LaysOutBarsAndFollowsTheRail) {
  TestApp t;
  App& app = t.Build();
  Driver d(app, 1200, 800);
  d.Frame();
  for (const char* text : {"Commands", "Requests", "Envs", "Tests", "Proxy", "Git", "Spaces",
                           "Tavlen v0.14.1", "Split", "Console", "Notifications"}) {
    EXPECT_NE(d.FindText(text), nullptr) << text;
  }
  // The selects elide what is wider than they are (every rune is 10 points wide here).
  for (const std::string start : {"Default Wor", "No Enviro"}) {
    EXPECT_TRUE(std::any_of(d.Texts().begin(), d.Texts().end(),
                            [&](const auto& t) { return t.text.rfind(start, 0) == 0; }))
        << start;
  }
  const auto* spaces = d.FindText("Spaces");
  ASSERT_NE(spaces, nullptr);
  d.Click(spaces->x + 2, spaces->top + 2);
  d.Frame();
  EXPECT_EQ(app.navIndex, navWorkspaces);
  EXPECT_EQ(app.shownNav, navWorkspaces);

  // Without the rail the navigation still works through the index.
  app.hideNavbar = true;
  app.navIndex = navProxy;
  app.invalidate();
  d.Frame();
  EXPECT_EQ(d.FindText("Envs"), nullptr);
  EXPECT_NE(d.FindText("Proxy"), nullptr);
  // The pages with tabs show the document tabs, here without a tab: the tips.
  app.navIndex = navEnvironments;
  app.invalidate();
  d.Frame();
  EXPECT_TRUE(shows(d, "Show All Commands")) << drawn(d);
}

TEST(RootFrameTest, WindowTitle) {
  TestApp t;
  App& app = t.Build();
  app.ws->OpenRequest(request("Req"));
  testkit::FakeEditor& editor = *t.editors.Find("id-Req");
  struct Case {
    int nav;
    std::string title;
    std::string want;
  };
  const Case cases[] = {
      {navRequests, "Req", "Req \u2014 Tavlen"},  {navEnvironments, "Req", "Req \u2014 Tavlen"},
      {navTests, "Req", "Req \u2014 Tavlen"},     {navProxy, "Req", "Tavlen"},
      {navGit, "Req", "Tavlen"},                  {navWorkspaces, "Req", "Tavlen"},
      {navRequests, "", "Tavlen"},
  };
  Driver d(app, 1200, 800);
  for (const Case& c : cases) {
    app.navIndex = c.nav;
    editor.title = c.title;
    d.Frame();
    EXPECT_EQ(app.windowTitle(), c.want) << c.nav;
    EXPECT_EQ(d.Host().title, c.want) << c.nav;
  }
  editor.title = "Req";
  app.navIndex = navRequests;
  app.ws->CloseAll();
  EXPECT_EQ(app.windowTitle(), "Tavlen");
}

TEST(RootFrameTest, UserCloseWithUnsavedTabsAsks) {
  TestApp t;
  App& app = t.Build();
  app.ws->OpenRequest(request("A"));
  app.ws->OpenRequest(request("B"));
  t.editors.Find("id-A")->dirty = true;
  t.editors.Find("id-B")->dirty = true;
  Driver d(app, 1200, 800);
  d.Frame();

  // A close the user asked for waits for the answer.
  EXPECT_FALSE(app.AllowClose());
  d.Frame();
  EXPECT_NE(d.FindText("Unsaved changes"), nullptr);
  EXPECT_TRUE(shows(d, "2 tabs have unsaved changes. Close anyway?")) << drawn(d);
  const auto* no = d.FindText("No");
  ASSERT_NE(no, nullptr);
  d.Click(no->x + 2, no->top + 2);
  d.Frame();
  EXPECT_EQ(d.Host().closes, 0);
  EXPECT_FALSE(app.closing);

  t.editors.Find("id-B")->dirty = false;
  EXPECT_FALSE(app.AllowClose());
  d.Frame();
  EXPECT_TRUE(shows(d, "1 tab has unsaved changes. Close anyway?")) << drawn(d);
  const auto* yes = d.FindText("Yes");
  ASSERT_NE(yes, nullptr);
  d.Click(yes->x + 2, yes->top + 2);
  d.Frame();
  EXPECT_EQ(d.Host().closes, 1);
  // The close that follows the answer is the program's own and is not asked again.
  EXPECT_TRUE(app.AllowClose());
  // Closing drops the tabs, unsaved or not, once.
  app.Close();
  app.Close();
  EXPECT_EQ(t.editors.log->closed, (std::vector<std::string>{"id-A", "id-B"}));
  EXPECT_EQ(app.ws->count(), 0);

  TestApp clean;
  EXPECT_TRUE(clean.Build().AllowClose());
}

class WorkspaceSwitchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    App& app = t.Build();
    ASSERT_FALSE(app.initErr);
    second = domain::NewWorkspace("Second");
    ASSERT_TRUE(app.repo->CreateWorkspace(second));
    ASSERT_TRUE(app.catalog->Load());
  }

  // Puts an environment into the second workspace through its own repository.
  void seedSecond(const std::string& envName) {
    auto repo = repository::NewFilesystemV2(t.prefs().GetWorkspacePath(), "Second");
    ASSERT_TRUE(repo);
    domain::Environment env = domain::NewEnvironment(envName);
    ASSERT_TRUE((*repo)->CreateEnvironment(env));
  }

  TestApp t;
  domain::Workspace second;
};

TEST_F(WorkspaceSwitchTest, SwitchLoadsTheNewWorkspace) {
  seedSecond("Staging");
  App& app = t.app();
  app.ws->OpenRequest(request("A"));
  app.switchWorkspace(second.MetaData.ID);
  EXPECT_EQ(app.catalog->ActiveWorkspaceID, second.MetaData.ID);
  ASSERT_EQ(app.catalog->AllEnvironments().size(), 1u);
  EXPECT_EQ(app.catalog->AllEnvironments()[0]->MetaData.Name, "Staging");
  EXPECT_EQ(t.editors.log->closed, std::vector<std::string>{"id-A"});
  EXPECT_EQ(app.ws->count(), 0);
  ASSERT_TRUE(t.prefs().GetAppState().Spec.ActiveWorkspace);
  EXPECT_EQ(t.prefs().GetAppState().Spec.ActiveWorkspace->Name, "Second");

  // An unknown id changes nothing.
  app.switchWorkspace("no-such-id");
  EXPECT_EQ(app.catalog->ActiveWorkspaceID, second.MetaData.ID);
}

// What starts in a workspace belongs to it: its owner names the workspace's folder, and leaving
// the workspace ends what it started.
TEST_F(WorkspaceSwitchTest, LeavingAWorkspaceEndsWhatItStarted) {
  App& app = t.app();
  const sender::Owner first = app.sender->CurrentOwner();
  EXPECT_EQ(first.Workspace, *base::RealPath(t.dataDir() + "/Default Workspace"));
  EXPECT_FALSE(first.Context.Done());
  app.switchWorkspace(second.MetaData.ID);
  EXPECT_TRUE(first.Context.Done());
  const sender::Owner now = app.sender->CurrentOwner();
  EXPECT_EQ(now.Workspace, *base::RealPath(t.dataDir() + "/Second"));
  EXPECT_FALSE(now.Context.Done());
  app.switchWorkspace(second.MetaData.ID);
  EXPECT_FALSE(now.Context.Done()) << "opening the open workspace again leaves nothing";

  // A send the first workspace started goes no further.
  domain::Request r = domain::NewHTTPRequest("late");
  r.Spec.HTTP->URL = "http://127.0.0.1:9/";
  sender::SendResult res = app.sender->Send(&r, nullptr, first);
  ASSERT_TRUE(res.Err);
  EXPECT_TRUE(res.Err->Is(base::kCanceled)) << res.Err->Message();
}

TEST_F(WorkspaceSwitchTest, DirtyTabsAskAndNoKeepsEverything) {
  App& app = t.app();
  std::string before = app.catalog->ActiveWorkspaceID;
  app.ws->OpenRequest(request("A"));
  t.editors.Find("id-A")->dirty = true;
  Driver d(app, 1200, 800);
  d.Frame();
  app.switchWorkspace(second.MetaData.ID);
  d.Frame();
  EXPECT_NE(d.FindText("Switch workspace?"), nullptr);
  EXPECT_TRUE(shows(d, "Switching workspace will close unsaved tabs. Continue?")) << drawn(d);
  const auto* no = d.FindText("No");
  ASSERT_NE(no, nullptr);
  d.Click(no->x + 2, no->top + 2);
  d.Frame();
  EXPECT_EQ(app.catalog->ActiveWorkspaceID, before);
  EXPECT_EQ(app.ws->count(), 1);
  EXPECT_TRUE(t.editors.log->closed.empty());
}

// Files changed on disk (a pull that finished in the background) while a tab holds unsaved
// edits: the reload asks first; "No" keeps the tab and its edits, "Yes" reloads.
TEST_F(WorkspaceSwitchTest, ReloadWithUnsavedEditsAsksFirst) {
  App& app = t.app();
  app.ws->OpenRequest(request("A"));
  t.editors.Find("id-A")->dirty = true;
  Driver d(app, 1200, 800);
  d.Frame();
  for (const std::string answer : {"No", "Yes"}) {
    SCOPED_TRACE(answer);
    app.reloadFromDisk();
    d.Frame();
    EXPECT_NE(d.FindText("Reload the workspace?"), nullptr) << drawn(d);
    EXPECT_TRUE(t.editors.log->closed.empty());
    const auto* button = d.FindText(answer);
    ASSERT_NE(button, nullptr) << drawn(d);
    d.Click(button->x + 2, button->top + 2);
    d.Frame();
  }
  EXPECT_EQ(t.editors.log->closed, std::vector<std::string>{"id-A"});
  // Without unsaved edits nothing is asked.
  app.ws->OpenRequest(request("B"));
  app.reloadFromDisk();
  d.Frame();
  EXPECT_EQ(d.FindText("Reload the workspace?"), nullptr) << drawn(d);
  EXPECT_EQ(t.editors.log->closed, (std::vector<std::string>{"id-A", "id-B"}));
}

TEST_F(WorkspaceSwitchTest, FailedStateWriteFinishesTheSwitchThenShowsTheError) {
  seedSecond("Staging");
  App& app = t.app();
  domain::Environment production = domain::NewEnvironment("Production");
  ASSERT_TRUE(app.repo->CreateEnvironment(production));
  ASSERT_TRUE(app.catalog->Load());
  app.rebuildTrees();
  app.navIndex = navEnvironments;
  Driver d(app, 1200, 800);
  d.Frame();
  ASSERT_NE(d.FindText("Production"), nullptr) << drawn(d);
  // The application state cannot be written: a folder stands where its file goes.
  fs::remove(t.configDir() + "/app-state.yaml");
  fs::create_directories(t.configDir() + "/app-state.yaml");
  app.switchWorkspace(second.MetaData.ID);
  // The items shown are the new workspace's, where the repository now writes.
  ASSERT_EQ(app.catalog->AllEnvironments().size(), 1u);
  EXPECT_EQ(app.catalog->AllEnvironments()[0]->MetaData.Name, "Staging");
  auto dir = app.repo->WorkspaceDir();
  ASSERT_TRUE(dir);
  EXPECT_NE(dir->find("Second"), std::string::npos) << *dir;
  d.Frame();
  EXPECT_NE(d.FindText("Error"), nullptr);
  // The side tree lists the new workspace's items, not the old one's.
  EXPECT_NE(d.FindText("Staging"), nullptr) << drawn(d);
  EXPECT_EQ(d.FindText("Production"), nullptr) << drawn(d);
}

TEST_F(WorkspaceSwitchTest, OpenItemKindsAndSummary) {
  App& app = t.app();
  auto seeded = t.SeedShop();
  ASSERT_TRUE(seeded);
  auto& [col, loose, env] = *seeded;
  EXPECT_EQ(app.workspaceSummary(), "0 collections \u00b7 0 requests \u00b7 0 environments");
  ASSERT_TRUE(app.catalog->Load());
  EXPECT_EQ(app.workspaceSummary(), "1 collection \u00b7 3 requests \u00b7 1 environment");

  EXPECT_FALSE(app.openItem("Workspace", second.MetaData.ID));
  EXPECT_FALSE(app.openItem("Request", "no-such-id"));
  EXPECT_EQ(app.ws->count(), 0);
  EXPECT_TRUE(app.openItem("Environment", env.MetaData.ID));
  EXPECT_EQ(app.navIndex, navEnvironments);
  EXPECT_TRUE(app.openItem("Request", loose.MetaData.ID));
  EXPECT_EQ(app.navIndex, navRequests);
  EXPECT_TRUE(app.openItem("Collection", col.MetaData.ID));
  EXPECT_EQ(app.ws->count(), 3);

  // A reload reopens what is still there, in order, with the same tab active and page shown.
  app.ws->Activate(0);
  app.navIndex = navTests;
  ASSERT_TRUE(app.repo->DeleteRequest(loose, nullptr));
  app.reloadFromDisk();
  auto [ids, active] = app.ws->OpenIDs();
  EXPECT_EQ(ids, (std::vector<std::string>{env.MetaData.ID, col.MetaData.ID}));
  EXPECT_EQ(active, env.MetaData.ID);
  EXPECT_EQ(app.navIndex, navTests);
}

TEST_F(WorkspaceSwitchTest, UnreadableFilesAnnouncedOnce) {
  App& app = t.app();
  auto dir = app.repo->WorkspaceDir();
  ASSERT_TRUE(dir);
  fs::create_directories(*dir + "/envs");
  std::ofstream(*dir + "/envs/broken.yaml") << "metadata: [unclosed\n";
  ASSERT_TRUE(app.catalog->Load());
  Driver d(app, 1200, 800);
  d.Frame();
  ASSERT_NE(d.Ctx().Toasts(), nullptr);
  EXPECT_TRUE(d.Ctx().Toasts()->Showing("skipped-files"));
  d.Frame();
  EXPECT_TRUE(shows(d, "1 file could not be read")) << drawn(d);
  // Reported once: a second load of the same file announces nothing new.
  ASSERT_TRUE(app.catalog->Load());
  app.reportSkippedFiles();
  EXPECT_TRUE(app.catalog->DrainSkipped().empty());
}

// A reload after the workspace's folder went back to an older commit reopens the tabs whose
// items that commit has, with their older contents; the active tab's item gone, the last one
// reopened is active.
TEST_F(WorkspaceSwitchTest, ReloadAfterCheckingOutAnOlderCommit) {
  App& app = t.app();
  auto dir = app.repo->WorkspaceDir();
  ASSERT_TRUE(dir);
  auto git = [&](std::vector<std::string> args) {
    args.insert(args.begin(), {"-c", "user.name=Test User", "-c", "user.email=test@example.test"});
    return gitx::testing::G(*dir, std::move(args));
  };
  domain::Request a = domain::NewHTTPRequest("A");
  domain::Request b = domain::NewHTTPRequest("B");
  a.Spec.HTTP->URL = "https://old.example.test/a";
  ASSERT_TRUE(app.repo->CreateRequest(a, nullptr));
  ASSERT_TRUE(app.repo->CreateRequest(b, nullptr));
  git({"init", "-q"});
  git({"add", "-A"});
  git({"commit", "-qm", "A and B"});
  a.Spec.HTTP->URL = "https://new.example.test/a";
  ASSERT_TRUE(app.repo->UpdateRequest(a, nullptr));
  domain::Request c = domain::NewHTTPRequest("C");
  ASSERT_TRUE(app.repo->CreateRequest(c, nullptr));
  git({"add", "-A"});
  git({"commit", "-qm", "C"});
  ASSERT_TRUE(app.catalog->Load());
  for (const auto* r : {&a, &b, &c}) ASSERT_TRUE(app.openItem("Request", r->MetaData.ID));
  ASSERT_EQ(app.ws->OpenIDs().second, c.MetaData.ID);

  git({"checkout", "-q", "HEAD~1"});
  app.reloadFromDisk();
  auto [ids, active] = app.ws->OpenIDs();
  EXPECT_EQ(ids, (std::vector<std::string>{a.MetaData.ID, b.MetaData.ID}));
  EXPECT_EQ(active, b.MetaData.ID);
  EXPECT_EQ(app.catalog->RequestByID(c.MetaData.ID), nullptr);
  ASSERT_NE(app.catalog->RequestByID(a.MetaData.ID), nullptr);
  EXPECT_EQ(app.catalog->RequestByID(a.MetaData.ID)->Spec.HTTP->URL, "https://old.example.test/a");
  EXPECT_EQ(t.editors.log->closed,
            (std::vector<std::string>{a.MetaData.ID, b.MetaData.ID, c.MetaData.ID}));
}

}  // namespace
}  // namespace tavlen::ui
