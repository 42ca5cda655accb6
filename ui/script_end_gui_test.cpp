// Script runs that end before they answer, in the real window's frame through the real text engine
// and renderer under Xvfb, at 1200x800, 900x600, the minimum size and desktop scale 2 on a
// 1600x1000 screen: the user sends a request whose pre-request (or post-request) script prints a
// line and is then ended by a signal no script can catch, as the kernel's out-of-memory killer
// ends one; the response pane says how the script ended, the Timeline shows the line it printed
// and the error, and the Console shows both behind the script's mark. Screenshots:
// screenshots/script-end-<step>-<w>x<h>[-scale2-1600x1000].png in the build folder.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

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
#include "zelk/uitest/recording_text.hpp"

namespace tavlen::ui {
namespace {

constexpr const char* kPrinted = "got this far";
constexpr const char* kEnded = "WorkerError: the script's process was ended by signal 9 (SIGKILL)";
constexpr const char* kMark = "script \u203a ";
constexpr const char* kScript =
    "import os, signal\nprint('got this far')\nos.kill(os.getpid(), signal.SIGKILL)";

// W x H points drawn at Scale pixels a point.
template <int W, int H, int Scale = 1>
class ScriptEndGui : public testkit::WindowGui {
 public:
  ScriptEndGui() : WindowGui(W, H, Scale) {}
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

    const std::string url = "http://127.0.0.1:" + std::to_string(upstream->Port()) + "/echo";
    domain::Request pre = domain::NewHTTPRequest("Ended before");
    pre.Spec.HTTP->URL = url;
    pre.Spec.HTTP->Request->PreRequest.Type = domain::kPreRequestPython;
    pre.Spec.HTTP->Request->PreRequest.Script = kScript;
    ASSERT_TRUE(app().repo->CreateRequest(pre, nullptr));
    domain::Request post = domain::NewHTTPRequest("Ended after");
    post.Spec.HTTP->URL = url;
    post.Spec.HTTP->Request->PostRequest.Type = domain::kPostRequestPython;
    post.Spec.HTTP->Request->PostRequest.Script = kScript;
    ASSERT_TRUE(app().repo->CreateRequest(post, nullptr));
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
  // Whether the drawn line lies whole inside its clip.
  static bool inClip(const zelk::uitest::DrawnText& t) {
    return t.clip.W < 0 ||
           (t.top >= t.clip.Y - 0.5f && t.top + t.size <= t.clip.Y + t.clip.H + 0.5f);
  }
  // Whether the sentence is drawn whole, on one line or wrapped over several, none cut.
  bool shows(const std::string& sentence) {
    std::string joined;
    for (const auto& t : texts()) {
      if (t.text.find(sentence) != std::string::npos && inClip(t)) return true;
      if (t.text.size() >= 3 && sentence.find(t.text) != std::string::npos && inClip(t)) {
        joined += (joined.empty() ? "" : " ") + t.text;
      }
    }
    return joined.find(sentence) != std::string::npos;
  }
  void reads(const std::string& step, const std::string& sentence) {
    EXPECT_TRUE(shows(sentence)) << step << ": \"" << sentence << "\" is not in view:" << all();
  }
  // The lowest (or topmost) drawn text that holds s: in the Timeline, a step's detail lies
  // below its row.
  const zelk::uitest::DrawnText* lowest(const std::string& s, bool topmost = false) {
    const zelk::uitest::DrawnText* at = nullptr;
    for (const auto& t : texts()) {
      if (t.text.find(s) == std::string::npos || !inClip(t)) continue;
      if (!at || (topmost ? t.top < at->top : t.top > at->top)) at = &t;
    }
    return at;
  }
  // The user turns the wheel over the lowest (or topmost) text that holds `over`, where it is
  // first drawn, until seen() holds.
  bool scrollUntil(const std::string& over, const std::function<bool()>& seen,
                   bool topmost = false) {
    const auto* at = lowest(over, topmost);
    if (!at) return seen();
    const float x = at->x + 4, y = at->top + 4;
    for (int i = 0; i < 40 && !seen(); ++i) {
      d->Move(x, y);
      d->Wheel(-0.25f);
      settle();
    }
    return seen();
  }
  void scrollUntilShown(const std::string& over, const std::string& sentence) {
    EXPECT_TRUE(scrollUntil(over, [&] { return shows(sentence); }))
        << "Timeline tab: \"" << sentence << "\" is not in view:" << all();
  }
  // The Console shows the text behind the script's mark.
  void markedInTheConsole(const std::string& step, const std::string& text) {
    bool marked = false;
    for (const auto& line : texts()) {
      if (line.text.find(text) == std::string::npos) continue;
      marked |= line.text.starts_with(kMark);
      for (const auto& m : texts()) {
        marked |= m.text == kMark && m.top == line.top && m.x < line.x;
      }
    }
    EXPECT_TRUE(marked) << step << ": \"" << text << "\" is not in the Console behind the "
                        << "script's mark:" << all();
  }
  // In a short window the stacked panes leave a step's detail in the Timeline no room: the user
  // drags the handle between the request and its response up.
  void growResponse(const std::string& name) {
    std::string id;
    for (const auto& r : app().catalog->StandaloneRequests()) {
      if (r->MetaData.Name == name) id = r->MetaData.ID;
    }
    auto st = d->State<zelk::ui::splitState>("http-split-" + id);
    ASSERT_TRUE(st && st->panes.size() == 2) << "no split of the request " << name;
    const zelk::render::Rect top = st->panes[0]->Frame;
    const float x = top.X + top.W / 2;
    d->Drag(x, top.Y + top.H + 0.5f, x, top.Y + 8, 8);
    settle();
  }
  void shoot(const std::string& step) {
    settle();
    Shoot(*d, "script-end-" + step + "-" + shotSize());
    noIconsOverTexts(step);
  }

  testsupport::HeldPort scriptPort;  // outlives the app and its script server
  testkit::TestApp t;
  std::unique_ptr<testsupport::Upstream> upstream;
};

// A pre-request script ended by the signal: the send stops, and why is read in the pane, the
// Timeline and the Console, with the line the script printed first.
template <class F>
void APreRequestScriptEndedSaysHow(F& f) {
  f.click("Ended before");
  f.click("Send");
  ASSERT_TRUE(f.until([&] { return f.find("Request failed") != nullptr; }))
      << "the send did not fail";
  EXPECT_EQ(f.upstream->Requests(), 0u) << "the request went out";
  f.reads("Response tab", kEnded);
  f.shoot("pre");
  // The failed step is the first and shown; its detail may need a scroll.
  f.growResponse("Ended before");
  f.click("Timeline");
  f.scrollUntilShown("Pre-request", kEnded);
  f.scrollUntilShown(kEnded, kPrinted);
  f.shoot("pre-timeline");
  f.click("Console");
  f.markedInTheConsole("Console", kPrinted);
  f.markedInTheConsole("Console", kEnded);
  f.shoot("pre-console");
}

// A post-request script ended by the signal: the response stands, with a notice of how the script
// ended; the Timeline holds the line it printed.
template <class F>
void APostRequestScriptEndedSaysHow(F& f) {
  f.click("Ended after");
  f.click("Send");
  ASSERT_TRUE(f.until([&] {
    return f.upstream->Requests() >= 1 &&
           f.shown().find("Post-request failed") != std::string::npos;
  })) << "no notice of the post-request script's end:"
      << f.all();
  f.reads("Response tab", std::string("Post-request failed: ") + kEnded + " (see Timeline)");
  f.shoot("post");
  // The step comes last, after the network's: the user scrolls the steps to it and picks it.
  f.growResponse("Ended after");
  f.click("Timeline");
  ASSERT_TRUE(f.scrollUntil(
      "TCP Connect",
      [&] {
        const auto* row = f.find("Post-request");
        return row && f.inClip(*row);
      },
      true))
      << "no Post-request step in the Timeline:" << f.all();
  f.click("Post-request");
  f.scrollUntilShown("Post-request", kEnded);
  f.scrollUntilShown(kEnded, kPrinted);
  f.shoot("post-timeline");
}

using ScriptEndLargeGui = ScriptEndGui<1200, 800>;
using ScriptEndSmallGui = ScriptEndGui<900, 600>;
using ScriptEndMinimumGui = ScriptEndGui<900, 560>;
// Desktop scale 2 (Xft.dpi 192) on a 1600x1000 pixel screen: the work area caps the window at
// 800x500 points, under the minimum.
using ScriptEndScaledScreenGui = ScriptEndGui<800, 500, 2>;

TEST_F(ScriptEndLargeGui, APreRequestScriptEndedSaysHow) { APreRequestScriptEndedSaysHow(*this); }
TEST_F(ScriptEndSmallGui, APreRequestScriptEndedSaysHow) { APreRequestScriptEndedSaysHow(*this); }
TEST_F(ScriptEndMinimumGui, APreRequestScriptEndedSaysHow) { APreRequestScriptEndedSaysHow(*this); }
TEST_F(ScriptEndScaledScreenGui, APreRequestScriptEndedSaysHow) {
  APreRequestScriptEndedSaysHow(*this);
}
TEST_F(ScriptEndLargeGui, APostRequestScriptEndedSaysHow) { APostRequestScriptEndedSaysHow(*this); }
TEST_F(ScriptEndSmallGui, APostRequestScriptEndedSaysHow) { APostRequestScriptEndedSaysHow(*this); }
TEST_F(ScriptEndMinimumGui, APostRequestScriptEndedSaysHow) {
  APostRequestScriptEndedSaysHow(*this);
}
TEST_F(ScriptEndScaledScreenGui, APostRequestScriptEndedSaysHow) {
  APostRequestScriptEndedSaysHow(*this);
}

}  // namespace
}  // namespace tavlen::ui
