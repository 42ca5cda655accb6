// Names from outside on the Git page, in the real window's frame through the real text engine and
// renderer under Xvfb, at 1200x800, 900x600, the minimum size and desktop scale 2 on a 1600x1000
// screen: a teammate's collection folder is named behind a bidi override, a file's name holds a
// carriage return, and the branch, a commit's summary and its author hold the override too. The
// user opens the Git page from the rail, picks the collection's request in Changes and the commit
// in History; every name shows escaped. Screenshots:
// screenshots/git-names-<step>-<w>x<h>[-scale2-1600x1000].png in the build folder.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "base/file.hpp"
#include "base/printable.hpp"
#include "internal/gitx/fixture_test.hpp"
#include "ui/app.hpp"
#include "ui/git_window_test.hpp"
#include "ui/pages/git.hpp"
#include "ui/testkit/testkit.hpp"
#include "ui/testkit/window_gui.hpp"
#include "zelk/uitest/driver.hpp"

namespace tavlen::ui {
namespace {

using gitx::testing::Write;

const std::string kOverride = "\u202e";
// The collection folder, which a row would draw as "sredro".
const std::string kFolder = kOverride + "sredro";
const std::string kFolderShown = "\\u202esredro";
const std::string kFile = "notes\rfake.txt";
const std::string kFileShown = "notes\\rfake.txt";
const std::string kSubjectShown = "Fix \\u202egnp.exe";
const std::string kAuthorShown = "Eve \\u202eevE";

template <int W, int H, int Scale = 1>
class GitNamesGui : public gittest::WindowGui {
 public:
  GitNamesGui() : WindowGui(W, H, Scale) {}
  void SetUp() override {
    WindowGui::SetUp();
    if (HasFatalFailure()) return;  // no display: nothing to draw with
    ASSERT_FALSE(t.Build().initErr);
    ASSERT_TRUE(t.SeedShop());
    dir = *t.app().repo->WorkspaceDir();
    gittest::git(dir, {"init", "--quiet", "-b", "main"});
    gittest::git(dir, {"add", "-A"});
    gittest::git(dir, {"commit", "--quiet", "-m", "Start the shop"});
    // The teammate's commit, then what the pull brought and was left uncommitted.
    Write(dir, "notes.txt", "by eve\n");
    gitx::testing::G(dir, {"add", "notes.txt"});
    gitx::testing::G(
        dir, {"-c", "user.name=Eve " + kOverride + "evE", "-c", "user.email=eve@example.test",
              "commit", "--quiet", "-m", "Fix " + kOverride + "gnp.exe"});
    gitx::testing::G(dir, {"switch", "--quiet", "-c", "team" + kOverride + "x"});
    Write(dir, "collections/" + kFolder + "/_collection.yaml",
          "apiVersion: v1\nkind: Collection\nmetadata:\n  id: col-orders\n");
    Write(dir, "collections/" + kFolder + "/refund.yaml",
          "apiVersion: v1\nkind: Request\nmetadata:\n  id: req-refund\n  name: refund\n");
    Write(dir, kFile, "x\n");
    ASSERT_TRUE(t.app().catalog->Load());
    drive(t.app());
    settle();
  }
  // The first drawn text that starts with s (a narrow column ends it with "…").
  const zelk::uitest::DrawnText* startingWith(const std::string& s) {
    for (const auto& x : texts()) {
      if (x.text.starts_with(s)) return &x;
    }
    return nullptr;
  }
  // No drawn text holds the override or the carriage return raw.
  void nothingRaw(const std::string& step) {
    for (const auto& x : texts()) {
      for (const std::string& raw : {kOverride, std::string("\r")}) {
        EXPECT_EQ(x.text.find(raw), std::string::npos)
            << step << " " << shotSize() << ": drawn raw: " << base::Printable(x.text);
      }
    }
  }
  void shoot(const std::string& step) {
    settle();
    Shoot(*d, "git-names-" + step + "-" + shotSize());
  }

};

template <class F>
void NamesFromOutsideShowEscaped(F& f) {
  // The user opens the Git page from the rail.
  f.click("Git");
  f.settleGit();
  ASSERT_EQ(f.app().navIndex, navGit);
  ASSERT_FALSE(f.app().git->snap->err) << f.app().git->snap->err->Message();
  f.nothingRaw("changes");
  EXPECT_NE(f.startingWith("team\\u202ex"), nullptr) << "the branch picker: " << f.all();
  const auto* row = f.startingWith(kFolderShown);
  ASSERT_NE(row, nullptr) << f.all();
  // The file's row, scrolled to where the list is short.
  const float rowX = row->x + 4;
  const float rowY = row->top + 4;
  for (int i = 0; i < 10 && f.startingWith("notes\\r") == nullptr; ++i) {
    f.d->Move(rowX, rowY);
    f.d->Wheel(-1);
    f.settle();
  }
  EXPECT_NE(f.startingWith("notes\\r"), nullptr) << f.all();
  f.nothingRaw("scrolled");

  // A click on the request's row: the pane names it escaped, and its diff is the real file's.
  row = f.startingWith(kFolderShown + " / refund");
  ASSERT_NE(row, nullptr) << f.all();
  f.d->Click(row->x + 4, row->top + 4);
  f.settleGit();
  EXPECT_EQ(f.app().git->changes.sel, "collections/" + kFolder + "/refund.yaml");
  EXPECT_NE(f.app().git->changes.diff.find("+  name: refund"), std::string::npos);
  EXPECT_NE(f.startingWith("Request \u00b7 " + kFolderShown + " / refund"), nullptr) << f.all();
  f.nothingRaw("a change picked");
  f.shoot("changes");

  // History: the teammate's commit, summary and author escaped in the list and its header.
  f.click("History");
  const auto* commit = f.startingWith("Fix \\u202e");
  ASSERT_NE(commit, nullptr) << f.all();
  f.d->Click(commit->x + 4, commit->top + 4);
  f.settleGit();
  EXPECT_NE(f.startingWith(kSubjectShown), nullptr) << f.all();
  EXPECT_NE(f.shown().find(kAuthorShown), std::string::npos) << f.all();
  f.nothingRaw("history");
  f.shoot("history");
}

using GitNamesLargeGui = GitNamesGui<1200, 800>;
using GitNamesSmallGui = GitNamesGui<900, 600>;
using GitNamesMinimumGui = GitNamesGui<900, 560>;
// Desktop scale 2 (Xft.dpi 192) on a 1600x1000 pixel screen: the work area caps the window at
// 800x500 points, under the minimum.
using GitNamesScaledScreenGui = GitNamesGui<800, 500, 2>;

TEST_F(GitNamesLargeGui, NamesFromOutsideShowEscaped) { NamesFromOutsideShowEscaped(*this); }
TEST_F(GitNamesSmallGui, NamesFromOutsideShowEscaped) { NamesFromOutsideShowEscaped(*this); }
TEST_F(GitNamesMinimumGui, NamesFromOutsideShowEscaped) { NamesFromOutsideShowEscaped(*this); }
TEST_F(GitNamesScaledScreenGui, NamesFromOutsideShowEscaped) { NamesFromOutsideShowEscaped(*this); }

}  // namespace
}  // namespace tavlen::ui
