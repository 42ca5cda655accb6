// Names and messages from outside in the Console, in the real window's frame through the real text
// engine and renderer under Xvfb, at 1200x800, 900x600, the minimum size and desktop scale 2 on a
// 1600x1000 screen: the workspace holds an environment file that cannot be read and whose name
// holds a line break and a line like the program's own, and a script printed that line behind
// letters that draw nothing. The user opens the Console from the footer; no row starts with what
// came from outside. Screenshots: screenshots/console-rows-<w>x<h>[-scale2-1600x1000].png in the
// build folder.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/file.hpp"
#include "base/thread.hpp"
#include "internal/logger/logger.hpp"
#include "ui/app.hpp"
#include "ui/catalog.hpp"
#include "ui/testkit/testkit.hpp"
#include "ui/testkit/window_gui.hpp"
#include "zelk/uitest/driver.hpp"
#include "zelk/uitest/gallery_gui.hpp"
#include "zelk/uitest/recording_text.hpp"

namespace tavlen::ui {
namespace {

using namespace std::chrono_literals;

// A line like one the program writes, after a break in a file's name and behind blank fillers in
// what a script printed.
constexpr const char* kFake =
    "[12:00:08] INFO: scripting: scripts reach the network through slirp4netns";

template <int W, int H, int Scale = 1>
class ConsoleRowsGui : public testkit::WindowGui {
 public:
  ConsoleRowsGui() : WindowGui(W, H, Scale) {}
  void SetUp() override {
    WindowGui::SetUp();
    if (HasFatalFailure()) return;  // no display: nothing to draw with
    logger::Clear();
    ASSERT_FALSE(t.Build().initErr);
    drive(t.app());
    settle();
  }
  void TearDown() override {
    stop();
    WindowGui::TearDown();
    logger::Clear();
  }
  App& app() { return t.app(); }
  void shoot() {
    settle();
    Shoot(*d, "console-rows-" + shotSize());
  }

  testkit::TestApp t;
};

template <class F>
void NothingFromOutsideStartsARow(F& f) {
  auto dir = f.app().repo->WorkspaceDir();
  ASSERT_TRUE(dir);
  ASSERT_TRUE(base::MkdirAll(*dir + "/envs"));
  const std::string name = std::string("ok\n") + kFake + ".yaml";
  std::ofstream(*dir + "/envs/" + name) << "metadata: [unclosed\n";
  logger::ScriptPrint(std::string("\u3164\u3164\u2800\u034F\u061C") + kFake + "\U000E0041");
  ASSERT_TRUE(f.app().catalog->Load());
  f.settle();

  // The user opens the Console from the footer.
  const auto* console = f.find("Console");
  ASSERT_NE(console, nullptr) << f.all();
  f.d->Click(console->x + 4, console->top + 4);
  f.settle();
  ASSERT_TRUE(f.app().console.IsVisible());

  // The program's line about the file, its name's break written out.
  const zelk::uitest::DrawnText* skipped = nullptr;
  for (const auto& t : f.texts()) {
    if (t.text.find("] WARN: Skipped ") != std::string::npos) skipped = &t;
  }
  ASSERT_NE(skipped, nullptr) << f.all();
  std::string shown;
  for (const auto& t : f.texts()) shown += t.text;
  EXPECT_NE(shown.find("ok\\n[12:00:08]"), std::string::npos) << f.all();
  EXPECT_NE(shown.find("\\u3164\\u3164\\u2800\\u034f\\u061c[12:00:08]"), std::string::npos)
      << f.all();
  // No row reads as the fake line from the left edge, where the program's rows start.
  for (const auto& t : f.texts()) {
    if (!t.text.starts_with("[12:00:08]")) continue;
    EXPECT_GT(t.x, skipped->x) << "a row starts with \"" << t.text << "\"";
  }
  f.shoot();
}

using ConsoleRowsLargeGui = ConsoleRowsGui<1200, 800>;
using ConsoleRowsSmallGui = ConsoleRowsGui<900, 600>;
using ConsoleRowsMinimumGui = ConsoleRowsGui<900, 560>;
// Desktop scale 2 (Xft.dpi 192) on a 1600x1000 pixel screen: the work area caps the window at
// 800x500 points, under the minimum.
using ConsoleRowsScaledScreenGui = ConsoleRowsGui<800, 500, 2>;

TEST_F(ConsoleRowsLargeGui, NothingFromOutsideStartsARow) { NothingFromOutsideStartsARow(*this); }
TEST_F(ConsoleRowsSmallGui, NothingFromOutsideStartsARow) { NothingFromOutsideStartsARow(*this); }
TEST_F(ConsoleRowsMinimumGui, NothingFromOutsideStartsARow) { NothingFromOutsideStartsARow(*this); }
TEST_F(ConsoleRowsScaledScreenGui, NothingFromOutsideStartsARow) {
  NothingFromOutsideStartsARow(*this);
}

}  // namespace
}  // namespace tavlen::ui
