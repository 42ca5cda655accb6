// The Git page's actions and merge flow in the window, over workspaces that are repositories.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "base/file.hpp"
#include "base/process.hpp"
#include "base/strings.hpp"
#include "internal/gitx/fixture_test.hpp"
#include "ui/app.hpp"
#include "ui/git_window_test.hpp"
#include "ui/pages/git.hpp"
#include "ui/testkit/testkit.hpp"
#include "zelk/input/key.hpp"
#include "zelk/ui/overlay/dialog.hpp"
#include "zelk/uitest/driver.hpp"
#include "zelk/uitest/gallery_gui.hpp"

namespace tavlen::ui {
namespace {

using gittest::click;
using gittest::git;
using gittest::settle;
using gitx::testing::Write;
using zelk::uitest::Driver;

// Types into the field a dialog focused when it opened (its placeholder is hidden then).
void typeFocused(Driver& d, const std::string& text) {
  d.Type(text);
  d.Repaint();
}

// Clicks a field by its placeholder and types into it.
// Into the field showing the placeholder, whole or, in a narrow field, shortened with "…".
void typeInto(Driver& d, const std::string& placeholder, const std::string& text) {
  d.Repaint();
  for (const auto& t : d.Texts()) {
    const bool shortened =
        t.text.ends_with("\u2026") && placeholder.starts_with(t.text.substr(0, t.text.size() - 3));
    if (t.text != placeholder && !shortened) continue;
    d.Click(t.x + 2, t.top + 2);
    d.Type(text);
    d.Repaint();
    return;
  }
  ADD_FAILURE() << "no field shows " << placeholder;
}

bool toasted(const App& app, const std::string& text) {
  for (const auto& n : app.notifs.items) {
    if (n.text == text) return true;
  }
  return false;
}

// Bare repositories behind Basic credentials "u"/"p".
struct Server {
  base::TempDir root = std::move(*base::TempDir::Make("git-http"));
  std::unique_ptr<base::Child> child;
  std::string port;

  Server() {
    gitx::testing::G(root.path(), {"init", "--quiet", "--bare", "-b", "main", "shop.git"});
    port = gitx::testing::StartGitServer(
        root.path(), "git", {"--root", root.path(), "--user", "u", "--password", "p"}, child);
  }
  std::string url() const { return "http://127.0.0.1:" + port + "/shop.git"; }
};

TEST(GitActionsFlow, SetUpCommitPushAndClone) {
  Server server;
  testkit::TestApp t;
  App& app = t.Build();
  ASSERT_TRUE(t.SeedShop());
  ASSERT_TRUE(app.catalog->Load());
  std::string dir = *app.repo->WorkspaceDir();
  Driver d(app, 1400, 900);
  d.Repaint();
  app.navIndex = navGit;
  settle(app, d);
  EXPECT_NE(d.FindText("This workspace is not in a Git repository"), nullptr);

  click(d, "Set up Git");
  settle(app, d);
  EXPECT_TRUE(toasted(app, "Git is set up. Commit the workspace to start its history."));
  // No identity anywhere: the commit asks for one.
  gitx::testing::G(dir, {"config", "--local", "user.name", ""});
  gitx::testing::G(dir, {"config", "--local", "user.email", ""});
  typeInto(d, "Commit message", "Share the shop");
  d.Key(zelk::input::Key::Enter);
  settle(app, d);
  ASSERT_TRUE(d.Ctx().Dialogs()->Open());
  EXPECT_NE(d.FindText("Who is committing?"), nullptr);
  typeFocused(d, "Ada");
  typeInto(d, "ada@example.com", "ada@example.test");
  click(d, "Save and commit");
  settle(app, d);
  EXPECT_EQ(git(dir, {"log", "-1", "--format=%an %s"}), "Ada Share the shop\n");
  bool committed = false;
  for (const auto& n : app.notifs.items) committed |= n.text.rfind("Committed ", 0) == 0;
  EXPECT_TRUE(committed);

  // Connect the authenticating server and push through the sign-in.
  click(d, "Connect remote");
  typeFocused(d, server.url());
  click(d, "Save");
  settle(app, d);
  EXPECT_TRUE(toasted(app, "Remote saved"));
  click(d, "Push");
  settle(app, d);
  ASSERT_NE(d.FindText("Sign in to 127.0.0.1:" + server.port), nullptr);
  typeFocused(d, "u");
  typeInto(d, "A personal access token with repository access", "p");
  click(d, "Sign in");
  settle(app, d);
  EXPECT_TRUE(toasted(app, "Pushed main to origin"));

  // A second application over a fresh data folder and keychain clones it.
  testkit::TestApp t2;
  App& app2 = t2.Build();
  Driver d2(app2, 1400, 900);
  d2.Repaint();
  app2.git->ShowClone();
  d2.Repaint();
  typeFocused(d2, server.url());
  click(d2, "Clone");
  settle(app2, d2);
  ASSERT_NE(d2.FindText("Clone a space"), nullptr);
  typeInto(d2, "Your user name on the server", "u");
  typeInto(d2, "A personal access token with repository access", "p");
  click(d2, "Clone");
  settle(app2, d2);
  EXPECT_TRUE(toasted(app2, "Cloned shop"));
  EXPECT_EQ(app2.navIndex, navGit);
  // The clone's folder got a key of its own in the user's trust file, which no answer about a
  // repository once at the same path carries.
  const std::string trustFile =
      base::ReadFile(t2.configDir() + "/trusted-workspaces.yaml").value_or("");
  const std::string folder = *base::RealPath(t2.dataDir() + "/shop");
  EXPECT_NE(trustFile.find("folder: " + folder + "\n    key: "), std::string::npos) << trustFile;
  d2.Repaint();
  settle(app2, d2);
  ASSERT_TRUE(app2.git->snap);
  ASSERT_FALSE(app2.git->snap->commits.empty());
  EXPECT_EQ(app2.git->snap->commits[0].Subject, "Share the shop");
}

// A request both branches changed in two fields and a plain file both changed, with the
// request open in a tab.
struct Conflicting {
  testkit::TestApp t;
  App* app = nullptr;
  std::string dir;
  std::string path;
  std::string id;

  void Build() {
    app = &t.Build();
    auto shop = t.SeedShop();
    ASSERT_TRUE(shop);
    ASSERT_TRUE(app->catalog->Load());
    dir = *app->repo->WorkspaceDir();
    git(dir, {"init", "--quiet", "-b", "main"});
    Write(dir, "notes.txt", "line\n");
    git(dir, {"add", "-A"});
    git(dir, {"commit", "--quiet", "-m", "base"});
    for (const auto& f : base::Split(git(dir, {"ls-files", "requests"}), "\n")) {
      if (!f.empty()) path = f;
    }
    ASSERT_FALSE(path.empty());
    std::string original = base::ReadFile(base::JoinPath(dir, path)).value_or("");
    ASSERT_NE(original.find("url: https://example.com"), std::string::npos) << original;
    ASSERT_NE(original.find("method: GET"), std::string::npos) << original;
    auto edit = [&](const std::string& url, const std::string& method) {
      std::string s = base::ReplaceAll(original, "url: https://example.com", "url: " + url);
      s = base::ReplaceAll(s, "method: GET", "method: " + method);
      Write(dir, path, s);
    };
    git(dir, {"switch", "--quiet", "-c", "incoming"});
    edit("https://incoming.example.com", "PUT");
    Write(dir, "notes.txt", "theirs\n");
    git(dir, {"commit", "--quiet", "-am", "incoming"});
    git(dir, {"switch", "--quiet", "main"});
    edit("https://main.example.com", "POST");
    Write(dir, "notes.txt", "ours\n");
    git(dir, {"commit", "--quiet", "-am", "main"});
    ASSERT_TRUE(app->catalog->Load());
    id = shop->loose.MetaData.ID;
    ASSERT_TRUE(app->openItem("Request", id));
  }
};

TEST(GitMergeFlow, MergeResolveAndFinish) {
  Conflicting c;
  c.Build();
  App& app = *c.app;
  testkit::TestApp& t = c.t;
  const std::string& dir = c.dir;
  const std::string& path = c.path;
  const std::string& id = c.id;
  Driver d(app, 1400, 900);
  d.Repaint();
  app.navIndex = navGit;
  settle(app, d);
  int opened = t.editors.log->opened;
  // The branch menu's merge entry, then "Merge".
  app.git->askMerge();
  d.Repaint();
  EXPECT_NE(d.FindText("Merge into main"), nullptr);
  click(d, "Merge");
  settle(app, d);
  EXPECT_GT(t.editors.log->opened, opened) << "the open tab is reloaded";
  EXPECT_EQ(app.catalog->RequestByID(id)->Spec.HTTP->URL, "https://main.example.com");
  EXPECT_NE(d.FindText("2 files have conflicts"), nullptr);

  app.git->selectChange(path);
  settle(app, d);
  click(d, "All from incoming");
  click(d, "Mark resolved");
  settle(app, d);
  EXPECT_EQ(app.catalog->RequestByID(id)->Spec.HTTP->URL, "https://incoming.example.com");

  app.git->selectChange("notes.txt");
  settle(app, d);
  click(d, "Keep main's version");
  settle(app, d);
  click(d, "Finish merge");
  settle(app, d);
  ASSERT_FALSE(app.git->snap->commits.empty());
  EXPECT_EQ(app.git->snap->commits[0].Parents.size(), 2u);
  EXPECT_EQ(git(dir, {"status", "--porcelain"}), "");
}

// By keys: the new-branch input takes the typed name and Enter; Escape closes each dialog. The
// toolkit's select and icon-button menus take no keys, so the branch picker and menu need the
// pointer.
TEST(GitMergeFlow, KeyboardDialogs) {
  Conflicting c;
  c.Build();
  App& app = *c.app;
  Driver d(app, 1400, 900);
  d.Repaint();
  app.navIndex = navGit;
  settle(app, d);
  app.git->askNewBranch();
  d.Repaint();
  ASSERT_TRUE(d.Ctx().Dialogs()->Open());
  d.Type("  topic ");
  d.Key(zelk::input::Key::Enter);
  settle(app, d);
  EXPECT_FALSE(d.Ctx().Dialogs()->Open());
  EXPECT_EQ(app.git->snap->status.Branch, "topic");
  EXPECT_TRUE(toasted(app, "Created and switched to topic"));

  for (auto open : std::vector<std::function<void()>>{
           [&] { app.git->askMerge(); },
           [&] { app.git->showRemote(""); },
           [&] { app.git->ShowClone(); },
           [&] { app.git->askIdentity("", "", nullptr); },
       }) {
    open();
    d.Repaint();
    ASSERT_TRUE(d.Ctx().Dialogs()->Open());
    d.Key(zelk::input::Key::Escape);
    d.Repaint();
    EXPECT_FALSE(d.Ctx().Dialogs()->Open());
  }
  EXPECT_TRUE(app.git->form.url.empty());
}

using GitActionsFlowGui = gittest::GitWindowGui;

TEST_F(GitActionsFlowGui, CommitBarAndSignIn) {
  Server server;
  testkit::TestApp t;
  App& app = t.Build();
  ASSERT_TRUE(t.SeedShop());
  std::string dir = *app.repo->WorkspaceDir();
  git(dir, {"init", "--quiet", "-b", "main"});
  git(dir, {"add", "-A"});
  git(dir, {"commit", "--quiet", "-m", "Start"});
  Write(dir, "README.txt", "How to use the shop\n");
  Write(dir, "notes/todo.txt", "refunds\n");
  Write(dir, "notes/done.txt", "orders\n");
  git(dir, {"remote", "add", "origin", server.url()});
  ASSERT_TRUE(app.catalog->Load());
  auto shown = showGit(app);
  Driver& d = *shown;
  app.git->message = "Add the shop's notes";
  d.Repaint();
  Shoot(d, "git_commit_bar");

  app.git->push();
  settle(app, d);
  d.Repaint();
  ASSERT_TRUE(d.Ctx().Dialogs()->Open());
  Shoot(d, "git_sign_in");
}

using GitMergeFlowGui = gittest::GitWindowGui;

TEST_F(GitMergeFlowGui, Conflicts) {
  Conflicting c;
  c.Build();
  App& app = *c.app;
  auto shown = showGit(app);
  Driver& d = *shown;
  app.git->merge("incoming");
  settle(app, d);
  app.git->selectChange(c.path);
  settle(app, d);
  ASSERT_EQ(app.git->resolve.sides.size(), 2u);
  app.git->resolve.sides[0] = yamlmerge::SideTheirs;
  d.Repaint();
  Shoot(d, "git_conflicts");

  // This side's version lost from the repository: the pane holds the error, not a choice.
  ASSERT_TRUE(gitx::testing::LoseObject(c.dir, ":2:" + c.path));
  app.git->Refresh();
  settle(app, d);
  d.Repaint();
  EXPECT_TRUE(app.git->resolve.err);
  Shoot(d, "git_conflict_unreadable");
}

}  // namespace
}  // namespace tavlen::ui
