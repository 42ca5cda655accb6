// A space folder copied beside a trusted one, in the real window's frame through the real text
// engine and renderer under Xvfb, at 1200x800, 900x600, the minimum size and desktop scale 2 on a
// 1600x1000 screen: the start tells which folder is a copy of which, the Spaces page lists both,
// "Switch" on the copy opens the copy's own requests without trusting its scripts, and a folder
// copied in while the program runs is listed when the page is shown again. A copy made before
// its original was moved away is the one called the copy, and told once, not at every start.
// Screenshots:
// screenshots/space-copy-<step>-<w>x<h>[-scale2-1600x1000].png in the build folder.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/file.hpp"
#include "internal/domain/request.hpp"
#include "internal/prefs/manager.hpp"
#include "internal/trust/trust.hpp"
#include "ui/app.hpp"
#include "ui/catalog.hpp"
#include "ui/testkit/testkit.hpp"
#include "ui/testkit/window_gui.hpp"
#include "zelk/ui/core/hosts.hpp"
#include "zelk/uitest/driver.hpp"
#include "zelk/uitest/gallery_gui.hpp"
#include "zelk/uitest/recording_text.hpp"

namespace tavlen::ui {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// W x H points drawn at Scale pixels a point. Moved: the original was moved to "Work" after it
// was copied, and the copy's name sorts first.
template <int W, int H, int Scale = 1, bool Moved = false>
class SpaceCopyGui : public testkit::WindowGui {
 public:
  SpaceCopyGui() : WindowGui(W, H, Scale) { settleUntilIdle = false; }
  void SetUp() override {
    WindowGui::SetUp();
    if (HasFatalFailure()) return;  // no display: nothing to draw with
    // Space "Alpha", trusted and open when the program was quit, then copied by hand.
    original = t.dataDir() + "/Alpha";
    copy = t.dataDir() + "/Alpha copy";
    ASSERT_TRUE(base::MkdirAll(original));
    ASSERT_TRUE(base::WriteFileAtomic(
        original + "/_workspace.yaml",
        "apiVersion: v1\nkind: Workspace\nmetadata: {id: alpha-id, name: Alpha}\n"));
    // Made well before its copy: the file system's clock may give both one time stamp.
    fs::last_write_time(original + "/_workspace.yaml",
                        fs::file_time_type::clock::now() - std::chrono::hours(1));
    fs::copy(original, copy, fs::copy_options::recursive);
    if (Moved) {
      const std::string moved = t.dataDir() + "/Work";
      fs::rename(original, moved);
      original = moved;
    }
    addRequest(original, "Only Alpha");
    addRequest(copy, "Only Copy");
    domain::AppState state = t.prefs().GetAppState();
    state.Spec.ActiveWorkspace = domain::ActiveWorkspace{"alpha-id", "Alpha"};
    ASSERT_TRUE(t.prefs().UpdateAppState(state));
    auto alpha = trust::Identify(original);
    ASSERT_TRUE(alpha);
    ASSERT_TRUE(trust::Store(t.configDir() + "/trusted-workspaces.yaml").Set(*alpha, true));

    t.programEditors = true;
    ASSERT_FALSE(t.Build().initErr);
    drive(t.app());
    settle();
  }
  void TearDown() override {
    if (d) t.app().Close();
    d.reset();
    WindowGui::TearDown();
  }
  static void addRequest(const std::string& folder, const std::string& name) {
    domain::Request r = domain::NewHTTPRequest(name);
    ASSERT_TRUE(base::MkdirAll(folder + "/requests"));
    ASSERT_TRUE(base::WriteFileAtomic(folder + "/requests/" + name + ".yaml", *r.MarshalYaml()));
  }
  App& app() { return t.app(); }
  int count(const std::string& s) {
    int n = 0;
    for (const auto& t : texts()) n += t.text == s;
    return n;
  }
  std::string all() {
    std::string out;
    for (const auto& t : texts()) out += t.text + " ";
    return out;
  }
  bool noticeShown() { return WindowGui::noticeShown("copied-spaces"); }
  void letTheNoticeGo() { WindowGui::letTheNoticeGo("copied-spaces"); }
  // The screenshot of the step, and no icon or picture drawn over a text.
  void shoot(const std::string& step) {
    settle();
    const bool notice = noticeShown();
    Shoot(*d, "space-copy-" + step + "-" + shotSize());
    // The notice floats over the page and covers what is under it.
    if (notice) return;
    noIconsOverTexts(step);
  }

  testkit::TestApp t;
  std::string original;
  std::string copy;
};

template <class F>
void ACopiedSpaceIsASpaceOfItsOwn(F& f) {
  // The start tells which folder is a copy of which.
  ASSERT_TRUE(f.noticeShown()) << f.all();
  EXPECT_NE(f.find("Space folder copied"), nullptr) << f.all();
  EXPECT_NE(f.all().find("\"Alpha copy\" is a copy of the folder \"Alpha\""), std::string::npos)
      << f.all();
  f.shoot("notice");
  f.letTheNoticeGo();

  // Two rows named Alpha: the open one, and the copy with a Switch button.
  f.click("Spaces");
  EXPECT_EQ(f.app().navIndex, navWorkspaces);
  EXPECT_EQ(f.count("Switch"), 1) << f.all();
  EXPECT_NE(f.find("Active"), nullptr);
  EXPECT_NE(f.all().find("In the folder \"Alpha copy\""), std::string::npos) << f.all();
  f.shoot("list");

  f.click("Switch");
  EXPECT_EQ(*f.app().repo->WorkspaceDir(), f.copy);
  EXPECT_NE(f.app().catalog->ActiveWorkspaceID, "alpha-id");
  EXPECT_EQ(f.count("Switch"), 1) << "the original is listed to switch back to";
  auto opened = f.app().currentWorkspace();
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->ID, f.app().catalog->ActiveWorkspaceID);
  EXPECT_EQ(f.app().trust->Get(*opened), trust::Answer::None)
      << "the copy's scripts would run under the original's trust";
  f.shoot("switched");

  // Its own requests, not the original's.
  f.click("Requests");
  EXPECT_NE(f.find("Only Copy"), nullptr) << f.all();
  EXPECT_EQ(f.find("Only Alpha"), nullptr) << f.all();
  f.shoot("requests");

  // A folder copied in while the program runs is listed as the page is shown again, and told.
  fs::copy(f.original, f.t.dataDir() + "/Alpha 2", fs::copy_options::recursive);
  f.click("Spaces");
  EXPECT_EQ(f.count("Switch"), 2) << f.all();
  EXPECT_EQ(f.app().catalog->Workspaces().size(), 3u);
  EXPECT_TRUE(f.noticeShown());
  EXPECT_NE(f.all().find("\"Alpha 2\" is a copy of the folder \"Alpha\""), std::string::npos)
      << f.all();
  f.shoot("added");
  f.letTheNoticeGo();
  f.shoot("added-read");
}

template <class F>
void TheCopyIsToldOnceAfterItsOriginalMoved(F& f) {
  // The moved original is opened, and the copy is called the copy.
  ASSERT_TRUE(f.noticeShown()) << f.all();
  EXPECT_NE(f.all().find("\"Alpha copy\" is a copy of the folder \"Work\""), std::string::npos)
      << f.all();
  EXPECT_EQ(*f.app().repo->WorkspaceDir(), f.original);
  EXPECT_EQ(f.app().catalog->ActiveWorkspaceID, "alpha-id");
  f.shoot("moved-notice");
  f.letTheNoticeGo();
  // What was told is kept for the next start.
  prefs::Manager kept(prefs::Folders{f.t.configDir(), f.t.dataDir()});
  ASSERT_TRUE(kept.Load());
  EXPECT_EQ(kept.GetAppState().Spec.NotedSpaceCopies.size(), 1u);

  // Started again: the copy is still listed, and not told about again.
  f.stop();
  ASSERT_FALSE(f.t.Build().initErr);
  f.drive(f.t.app());
  f.settle();
  EXPECT_FALSE(f.noticeShown()) << f.all();
  EXPECT_EQ(*f.app().repo->WorkspaceDir(), f.original);
  f.click("Spaces");
  EXPECT_EQ(f.count("Switch"), 1) << f.all();
  EXPECT_NE(f.all().find("In the folder \"Alpha copy\""), std::string::npos) << f.all();
  EXPECT_FALSE(f.noticeShown()) << f.all();
  f.shoot("moved-restarted");
}

using SpaceCopyLargeGui = SpaceCopyGui<1200, 800>;
using SpaceCopySmallGui = SpaceCopyGui<900, 600>;
using SpaceCopyMinimumGui = SpaceCopyGui<900, 560>;
// Desktop scale 2 (Xft.dpi 192) on a 1600x1000 pixel screen: the work area caps the window at
// 800x500 points, under the minimum.
using SpaceCopyScaledScreenGui = SpaceCopyGui<800, 500, 2>;

TEST_F(SpaceCopyLargeGui, ACopiedSpaceIsASpaceOfItsOwn) { ACopiedSpaceIsASpaceOfItsOwn(*this); }
TEST_F(SpaceCopySmallGui, ACopiedSpaceIsASpaceOfItsOwn) { ACopiedSpaceIsASpaceOfItsOwn(*this); }
TEST_F(SpaceCopyMinimumGui, ACopiedSpaceIsASpaceOfItsOwn) { ACopiedSpaceIsASpaceOfItsOwn(*this); }
TEST_F(SpaceCopyScaledScreenGui, ACopiedSpaceIsASpaceOfItsOwn) {
  ACopiedSpaceIsASpaceOfItsOwn(*this);
}

using MovedSpaceCopyLargeGui = SpaceCopyGui<1200, 800, 1, true>;
using MovedSpaceCopySmallGui = SpaceCopyGui<900, 600, 1, true>;
using MovedSpaceCopyMinimumGui = SpaceCopyGui<900, 560, 1, true>;
using MovedSpaceCopyScaledScreenGui = SpaceCopyGui<800, 500, 2, true>;

TEST_F(MovedSpaceCopyLargeGui, TheCopyIsToldOnceAfterItsOriginalMoved) {
  TheCopyIsToldOnceAfterItsOriginalMoved(*this);
}
TEST_F(MovedSpaceCopySmallGui, TheCopyIsToldOnceAfterItsOriginalMoved) {
  TheCopyIsToldOnceAfterItsOriginalMoved(*this);
}
TEST_F(MovedSpaceCopyMinimumGui, TheCopyIsToldOnceAfterItsOriginalMoved) {
  TheCopyIsToldOnceAfterItsOriginalMoved(*this);
}
TEST_F(MovedSpaceCopyScaledScreenGui, TheCopyIsToldOnceAfterItsOriginalMoved) {
  TheCopyIsToldOnceAfterItsOriginalMoved(*this);
}

}  // namespace
}  // namespace tavlen::ui
