// The Git page in the window over a workspace folder that is a git repository.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "base/file.hpp"
#include "base/strings.hpp"
#include "internal/gitx/fixture_test.hpp"
#include "ui/app.hpp"
#include "ui/git_window_test.hpp"
#include "ui/pages/git.hpp"
#include "ui/testkit/testkit.hpp"
#include "zelk/input/key.hpp"
#include "zelk/theme/theme.hpp"
#include "zelk/ui/widgets/button.hpp"
#include "zelk/ui/widgets/tabs.hpp"
#include "zelk/uitest/driver.hpp"
#include "zelk/uitest/gallery_gui.hpp"

namespace tavlen::ui {
namespace {

using gittest::click;
using gittest::git;
using gitx::testing::Write;
using zelk::uitest::Driver;

// The workspace's files, one per line, as git lists them.
std::vector<std::string> files(const std::string& dir) {
  return base::Split(std::string(base::TrimSpace(git(dir, {"ls-files"}))), "\n");
}

std::string under(const std::vector<std::string>& all, const std::string& prefix,
                  const std::string& except = "") {
  for (const auto& f : all) {
    if (f.rfind(prefix, 0) == 0 && f != except && f.find("_collection") == std::string::npos) {
      return f;
    }
  }
  return "";
}

// The shop workspace committed five times, then changed: one request edited, one added, the
// environment deleted, a request renamed with git mv and a plain file added.
struct GitWorkspace {
  testkit::TestApp t;
  App* app = nullptr;
  std::string dir;
  std::string edited;

  void Build() {
    app = &t.Build();
    ASSERT_FALSE(app->initErr);
    ASSERT_TRUE(t.SeedShop());
    dir = *app->repo->WorkspaceDir();
    git(dir, {"init", "--quiet", "-b", "main"});
    git(dir, {"add", "-A"});
    git(dir, {"commit", "--quiet", "-m", "Start the shop workspace"});
    for (int i = 1; i <= 4; ++i) {
      Write(dir, "notes/log.txt", "entry " + std::to_string(i) + "\n");
      git(dir, {"add", "-A"});
      git(dir, {"commit", "--quiet", "-m", "Log entry " + std::to_string(i)});
    }
    auto all = files(dir);
    std::string standalone = under(all, "requests/");
    std::string inCollection = under(all, "collections/");
    std::string env = under(all, "envs/");
    ASSERT_FALSE(standalone.empty());
    ASSERT_FALSE(inCollection.empty());
    ASSERT_FALSE(env.empty());
    edited = standalone;
    std::string text = base::ReadFile(base::JoinPath(dir, edited)).value_or("");
    Write(dir, edited, text + "# checked by hand\n");
    domain::Request added = domain::NewHTTPRequest("Refund");
    ASSERT_TRUE(app->repo->CreateRequest(added, nullptr));
    git(dir, {"rm", "--quiet", env});
    std::string renamed = base::DirName(inCollection) + "/renamed.yaml";
    git(dir, {"mv", inCollection, renamed});
    Write(dir, "README.txt", "How to use this workspace\n");
    ASSERT_TRUE(app->catalog->Load());
  }

  void Settle(Driver& d) { gittest::settle(*app, d); }
};

TEST(GitFlow, ChangesDiffOpenAndHistory) {
  GitWorkspace w;
  w.Build();
  App& app = *w.app;
  Driver d(app, 1400, 900);
  d.Repaint();
  app.navIndex = navGit;
  w.Settle(d);
  ASSERT_FALSE(app.git->snap->err) << app.git->snap->err->Message();
  EXPECT_NE(d.FindText("Changes (5)"), nullptr);
  // Whole, or ending in an ellipsis where the fake engine's wide letters overrun the column.
  auto shows = [&](std::string_view change) {
    for (const zelk::uitest::DrawnText& t : d.Texts()) {
      if (t.text == change) return true;
      const std::string_view cut = "\u2026";
      if (t.text.size() > cut.size() && t.text.ends_with(cut) &&
          change.starts_with(std::string_view(t.text).substr(0, t.text.size() - cut.size()))) {
        return true;
      }
    }
    return false;
  };
  for (const char* change : {"Modified", "New", "Deleted", "Renamed"}) {
    EXPECT_TRUE(shows(change)) << change;
  }
  const zelk::theme::Theme& th = *zelk::theme::Current();
  const auto* deleted = d.FindText("Deleted");
  ASSERT_NE(deleted, nullptr);
  EXPECT_EQ(deleted->colour, th.Error);

  // A click on the edited request's row gives its coloured diff.
  click(d, "Ping");
  w.Settle(d);
  EXPECT_EQ(app.git->changes.sel, w.edited);
  const auto* added = d.FindText("+# checked by hand");
  ASSERT_NE(added, nullptr);
  EXPECT_EQ(added->colour, th.SyntaxColor(8));

  // Open shows it on the Requests page.
  click(d, "Open");
  d.Repaint();
  EXPECT_EQ(app.navIndex, navRequests);
  auto [ids, active] = app.ws->OpenIDs();
  EXPECT_EQ(ids.size(), 1u);

  // History: a commit, its files and its diff.
  app.navIndex = navGit;
  w.Settle(d);
  click(d, "History");
  d.Repaint();
  click(d, "Log entry 2");
  w.Settle(d);
  EXPECT_FALSE(app.git->selCommit.empty());
  EXPECT_EQ(app.git->history.sel, "notes/log.txt");
  EXPECT_NE(d.FindText("+entry 2"), nullptr);
  EXPECT_NE(d.FindText("-entry 1"), nullptr);
}

TEST(GitFlow, KeyboardOnly) {
  GitWorkspace w;
  w.Build();
  App& app = *w.app;
  Driver d(app, 1400, 900);
  d.Repaint();
  d.Key(zelk::input::Key::K, zelk::input::kModCtrl);
  d.RunUntilIdle();
  d.Type("Go to Git");
  d.Key(zelk::input::Key::Enter);
  w.Settle(d);
  EXPECT_EQ(app.navIndex, navGit);
  uint64_t seq = app.git->refreshSeq;
  EXPECT_EQ(seq, 1u);

  // Tab reaches "Refresh"; the toolkit's push buttons take no keys, so the palette's
  // "Git: Refresh" reads again.
  bool reached = false;
  for (int i = 0; i < 40 && !reached; ++i) {
    d.Key(zelk::input::Key::Tab);
    auto button = d.State<zelk::ui::buttonState>("git-refresh");
    reached = button && d.Focused().get() == button.get();
  }
  EXPECT_TRUE(reached);
  d.Key(zelk::input::Key::K, zelk::input::kModCtrl);
  d.RunUntilIdle();
  d.Type("Git: Refresh");
  d.Key(zelk::input::Key::Enter);
  w.Settle(d);
  EXPECT_EQ(app.git->refreshSeq, seq + 1);

  // Tab on to the tab strip; Right shows History.
  bool history = false;
  for (int i = 0; i < 40 && !history; ++i) {
    d.Key(zelk::input::Key::Tab);
    auto strip = d.State<zelk::ui::tabsState>("git-tabs");
    if (strip && d.Focused().get() == strip.get()) {
      d.Key(zelk::input::Key::Right);
      history = true;
    }
  }
  EXPECT_TRUE(history);
  d.Repaint();
  EXPECT_EQ(app.git->tab, 1);
}

using GitFlowGui = gittest::GitWindowGui;

TEST_F(GitFlowGui, ChangesAndHistoryScreens) {
  GitWorkspace w;
  w.Build();
  App& app = *w.app;
  auto shown = showGit(app);
  Driver& d = *shown;
  app.git->selectChange(w.edited);
  w.Settle(d);
  Shoot(d, "git_changes");

  app.git->tab = 1;
  d.Repaint();
  ASSERT_GE(app.git->snap->commits.size(), 5u);
  app.git->selectCommit(app.git->snap->commits.back().Hash);
  w.Settle(d);
  Shoot(d, "git_history");
}

}  // namespace
}  // namespace tavlen::ui
