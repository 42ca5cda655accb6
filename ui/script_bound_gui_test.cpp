// A script that meets a bound of its run, in the real window's frame through the real text engine
// and renderer under Xvfb, at 1200x800, 900x600, the minimum size and desktop scale 2 on a
// 1600x1000 screen: the user sends a request whose post-request script asks for more memory than
// a run's process has, through the program's own sandboxed script server, and reads which bound
// it met and why in the response pane, the Timeline and the Console. Screenshots:
// screenshots/script-bound-<step>-<w>x<h>[-scale2-1600x1000].png in the build folder.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "internal/logger/logger.hpp"
#include "tests/support/held_port.hpp"
#include "tests/support/upstream/upstream.hpp"
#include "ui/app.hpp"
#include "ui/catalog.hpp"
#include "ui/testkit/testkit.hpp"
#include "ui/testkit/window_gui.hpp"
#include "zelk/ui/panes/splitter.hpp"
#include "zelk/uitest/driver.hpp"
#include "zelk/uitest/gallery_gui.hpp"

namespace tavlen::ui {
namespace {

// What the run's error says of its memory, up to the figure, which the host's settings decide.
constexpr const char* kMemory = "MemoryError: the script's process ran out of memory: ";

// W x H points drawn at Scale pixels a point.
template <int W, int H, int Scale = 1>
class ScriptBoundGui : public testkit::WindowGui {
 public:
  static constexpr int kHeight = H;
  ScriptBoundGui() : WindowGui(W, H, Scale) {}
  void SetUp() override {
    WindowGui::SetUp();
    if (HasFatalFailure()) return;  // no display: nothing to draw with
    logger::Clear();
    upstream = testsupport::Upstream::Start();
    ASSERT_TRUE(upstream);
    ASSERT_TRUE(t.UseLocalScripts(scriptPort.Number()));
    t.programEditors = true;
    ASSERT_FALSE(t.Build().initErr);
    drive(t.app());
    ASSERT_TRUE(untilScriptsRun());

    domain::Request r = domain::NewHTTPRequest("Greedy echo");
    r.Spec.HTTP->URL = "http://127.0.0.1:" + std::to_string(upstream->Port()) + "/echo";
    r.Spec.HTTP->Request->PostRequest.Type = domain::kPostRequestPython;
    r.Spec.HTTP->Request->PostRequest.Script = "listing = bytearray(6 << 30)";
    ASSERT_TRUE(app().repo->CreateRequest(r, nullptr));
    requestID = r.ID();
    ASSERT_TRUE(app().catalog->Load());
    app().rebuildTrees();
    settle();
  }
  void TearDown() override {
    stop();
    WindowGui::TearDown();
    logger::Clear();
  }
  App& app() { return t.app(); }
  void wheel(float dy) {
    d->Wheel(dy);
    settle();
  }
  void shoot(const std::string& step) {
    settle();
    Shoot(*d, "script-bound-" + step + "-" + shotSize());
    noIconsOverTexts(step);
  }
  bool startingWith(const std::string& s) {
    for (const auto& t : texts()) {
      if (t.text.starts_with(s)) return true;
    }
    return false;
  }
  // Whether the texts drawn, joined, hold the error's words from kMemory to the figure in MiB.
  bool saysTheBound(const std::string& before) {
    const std::string all = shown();
    const size_t at = all.find(before + kMemory);
    return at != std::string::npos && all.find(" MiB", at) != std::string::npos;
  }

  testsupport::HeldPort scriptPort;  // outlives the app and its script server
  testkit::TestApp t;
  std::unique_ptr<testsupport::Upstream> upstream;
  std::string requestID;
};

template <class F>
void TheBoundMetShowsEverywhere(F& f) {
  f.click("Greedy echo");
  f.click("Send");
  ASSERT_TRUE(f.until([&] { return f.saysTheBound("Post-request failed: line 1: "); }))
      << "the response pane does not say which bound the script met:" << f.all();
  EXPECT_EQ(f.upstream->Requests(), 1u);
  f.shoot("response");

  // The Timeline: the user makes the response pane taller by the divider above it, scrolls the
  // steps to the script's, the last, picks it, and scrolls to its details below them.
  f.click("Timeline");
  auto split = f.d->template State<zelk::ui::splitState>("http-split-" + f.requestID);
  ASSERT_TRUE(split && split->panes.size() == 2);
  const zelk::render::Rect above = split->panes[0]->Frame;
  const zelk::render::Rect below = split->panes[1]->Frame;
  const float x = below.X + below.W / 2;
  f.d->Drag(x, (above.Y + above.H + below.Y) / 2, x, above.Y + 40);
  f.settle();
  const auto* first = f.find("TCP Connect");
  ASSERT_NE(first, nullptr) << f.all();
  f.d->Move(first->x + 4, first->top + 4);
  for (int i = 0; i < 10 && !f.find("Post-request"); ++i) f.wheel(-3);
  f.click("Post-request");
  const zelk::render::Rect pane = split->panes[1]->Frame;
  f.d->Move(x, pane.Y + pane.H - 8);
  // At 900x600 the details get a strip a line high: the user reads the error a line at a time,
  // its first line naming the bound met. Smaller, the steps take all the pane and the details do
  // not show.
  const std::string error = std::string("Error: line 1: ") + kMemory;
  if (F::kHeight >= 600) {
    for (int i = 0; i < 40 && !f.startingWith(error.substr(0, 50)); ++i) f.wheel(-1);
    EXPECT_TRUE(f.startingWith(error.substr(0, 50))) << "the Timeline does not say it:" << f.all();
  }
  if (F::kHeight >= 800) EXPECT_TRUE(f.saysTheBound("Error: line 1: ")) << f.all();
  f.shoot("timeline");

  // The Console shows the script's traceback, whose last line names the bound.
  f.click("Console");
  ASSERT_TRUE(f.until([&] { return f.saysTheBound(""); }))
      << "the Console does not say it:" << f.all();
  f.shoot("console");
}

using ScriptBoundLargeGui = ScriptBoundGui<1200, 800>;
using ScriptBoundSmallGui = ScriptBoundGui<900, 600>;
using ScriptBoundMinimumGui = ScriptBoundGui<900, 560>;
// Desktop scale 2 (Xft.dpi 192) on a 1600x1000 pixel screen: the work area caps the window at
// 800x500 points, under the minimum.
using ScriptBoundScaledScreenGui = ScriptBoundGui<800, 500, 2>;

TEST_F(ScriptBoundLargeGui, TheBoundMetShowsEverywhere) { TheBoundMetShowsEverywhere(*this); }
TEST_F(ScriptBoundSmallGui, TheBoundMetShowsEverywhere) { TheBoundMetShowsEverywhere(*this); }
TEST_F(ScriptBoundMinimumGui, TheBoundMetShowsEverywhere) { TheBoundMetShowsEverywhere(*this); }
TEST_F(ScriptBoundScaledScreenGui, TheBoundMetShowsEverywhere) {
  TheBoundMetShowsEverywhere(*this);
}

}  // namespace
}  // namespace tavlen::ui
