// A conflicted file whose own version git can no longer read, on the Git page in the real window's
// frame through the real text engine and renderer under Xvfb, at 1200x800, 900x600, the minimum
// size and desktop scale 2 on a 1600x1000 screen. The user merges a branch that changed a file
// main changed too; the repository then loses main's version of it; the user picks the file and
// the pane says why it cannot be resolved, offering neither version and no deletion. Screenshots:
// screenshots/git-unreadable-<w>x<h>[-scale2-1600x1000].png in the build folder.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/gitx/fixture_test.hpp"
#include "ui/app.hpp"
#include "ui/git_window_test.hpp"
#include "ui/pages/git.hpp"
#include "ui/testkit/testkit.hpp"
#include "ui/testkit/window_gui.hpp"
#include "zelk/uitest/driver.hpp"

namespace tavlen::ui {
namespace {

template <int W, int H, int Scale = 1>
class GitUnreadableGui : public gittest::WindowGui {
 public:
  GitUnreadableGui() : WindowGui(W, H, Scale) {}
  void SetUp() override {
    WindowGui::SetUp();
    if (HasFatalFailure()) return;  // no display: nothing to draw with
    ASSERT_FALSE(t.Build().initErr);
    ASSERT_TRUE(t.SeedShop());
    dir = *t.app().repo->WorkspaceDir();
    gittest::git(dir, {"init", "--quiet", "-b", "main"});
    gitx::testing::Write(dir, "notes.txt", "line\n");
    gittest::git(dir, {"add", "-A"});
    gittest::git(dir, {"commit", "--quiet", "-m", "Start the shop"});
    gittest::git(dir, {"switch", "--quiet", "-c", "incoming"});
    gitx::testing::Write(dir, "notes.txt", "theirs\n");
    gittest::git(dir, {"commit", "--quiet", "-am", "Their notes"});
    gittest::git(dir, {"switch", "--quiet", "main"});
    gitx::testing::Write(dir, "notes.txt", "ours\n");
    gittest::git(dir, {"commit", "--quiet", "-am", "Our notes"});
    ASSERT_TRUE(t.app().catalog->Load());
    drive(t.app());
    settle();
  }

  void shoot() {
    settle();
    Shoot(*d, "git-unreadable-" + shotSize());
  }

};

template <class F>
void AnUnreadableVersionOffersNoChoice(F& f) {
  f.click("Git");
  f.settleGit();
  ASSERT_EQ(f.app().navIndex, navGit);
  // The branch menu's "Merge a branch into main…", then the dialog's button.
  f.app().git->askMerge();
  f.settle();
  f.click("Merge");
  f.settleGit();
  ASSERT_EQ(f.app().git->snap->op, gitx::Op::OpMerge) << f.all();
  const std::vector<gitx::Change>& changes = f.app().git->snap->status.Changes;
  ASSERT_EQ(changes.size(), 1u) << f.all();
  ASSERT_EQ(changes[0].Kind, gitx::ChangeKind::Conflicted);
  // main's version of the file is lost from the repository before the user picks it.
  ASSERT_TRUE(gitx::testing::LoseObject(f.dir, ":2:notes.txt"));
  f.click("notes.txt");
  f.settleGit();
  ASSERT_EQ(f.app().git->changes.sel, "notes.txt") << f.all();
  ASSERT_TRUE(f.app().git->resolve.err) << f.all();
  const std::string shown = f.shown();
  EXPECT_NE(shown.find("reading the own version of notes.txt"), std::string::npos) << f.all();
  for (const std::string& choice :
       {"Keep main's version", "Keep incoming's version", "Delete it, as main did",
        "Delete it, as incoming did"}) {
    EXPECT_EQ(f.find(choice), nullptr) << choice << " offered at " << f.shotSize();
  }
  f.noIconsOverTexts("unreadable");
  f.shoot();
  // The file stays as the merge left it: nothing was chosen for it.
  EXPECT_NE(gittest::git(f.dir, {"status", "--porcelain"}).find("UU notes.txt"), std::string::npos);
}

using GitUnreadableLargeGui = GitUnreadableGui<1200, 800>;
using GitUnreadableSmallGui = GitUnreadableGui<900, 600>;
using GitUnreadableMinimumGui = GitUnreadableGui<900, 560>;
// Desktop scale 2 (Xft.dpi 192) on a 1600x1000 pixel screen: the work area caps the window at
// 800x500 points, under the minimum.
using GitUnreadableScaledScreenGui = GitUnreadableGui<800, 500, 2>;

TEST_F(GitUnreadableLargeGui, AnUnreadableVersionOffersNoChoice) {
  AnUnreadableVersionOffersNoChoice(*this);
}
TEST_F(GitUnreadableSmallGui, AnUnreadableVersionOffersNoChoice) {
  AnUnreadableVersionOffersNoChoice(*this);
}
TEST_F(GitUnreadableMinimumGui, AnUnreadableVersionOffersNoChoice) {
  AnUnreadableVersionOffersNoChoice(*this);
}
TEST_F(GitUnreadableScaledScreenGui, AnUnreadableVersionOffersNoChoice) {
  AnUnreadableVersionOffersNoChoice(*this);
}

}  // namespace
}  // namespace tavlen::ui
