#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "internal/gitx/fixture_test.hpp"
#include "ui/app.hpp"
#include "ui/pages/git.hpp"
#include "ui/testkit/testkit.hpp"
#include "ui/testkit/window_gui.hpp"
#include "zelk/uitest/driver.hpp"
#include "zelk/uitest/gallery_gui.hpp"

// What the window tests of the Git page share: git with an identity of its own, frames until the
// page is idle, clicks on drawn texts, and the screenshot fixture.
namespace tavlen::ui::gittest {

using zelk::uitest::Driver;

// git with an identity of its own: the tests never read the user's configuration.
inline std::string git(const std::string& dir, std::vector<std::string> args) {
  args.insert(args.begin(), {"-c", "user.name=Test User", "-c", "user.email=test@example.test"});
  return gitx::testing::G(dir, std::move(args));
}

// Whether the page has no reading, diff, conflict reading or action in flight.
inline bool quiet(const pages::Git& g) {
  return !g.loading && !g.changes.loading && !g.history.loading && !g.commitBusy &&
         g.busy.empty() && !g.resolve.loading;
}

// Whether the page has read the repository and has nothing in flight.
inline bool idle(App& app) { return app.git->snap != nullptr && quiet(*app.git); }

// Frames until the page has no reading, diff, conflict reading or action in flight (and, while
// it is shown, has a reading).
inline void settle(App& app, Driver& d) {
  for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
       std::chrono::steady_clock::now() < end;) {
    d.Frame();
    const pages::Git& g = *app.git;
    if ((g.snap != nullptr || app.navIndex != navGit) && quiet(g)) {
      d.Repaint();
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  FAIL() << "the Git page never settled";
}

inline void click(Driver& d, const std::string& text) {
  d.Repaint();
  const auto* t = d.FindText(text);
  if (t == nullptr) {
    std::string all;
    for (const auto& x : d.Texts()) all += "[" + x.text + "]";
    ADD_FAILURE() << text << " not in " << all;
    return;
  }
  d.Click(t->x + 2, t->top + 2);
  d.Repaint();
}

// The real text engine and icons at the window size of the screenshots.
class GitWindowGui : public zelk::uitest::GalleryGui {
 protected:
  GitWindowGui() : GalleryGui(1400, 900) {}
  // A harness over the application showing the Git page, read.
  std::unique_ptr<Driver> showGit(App& app) {
    auto d = std::make_unique<Driver>(app, 1400, 900, engine.get());
    d->Ctx().SetIcons(sheet.get());
    d->Repaint();
    app.navIndex = navGit;
    settle(app, *d);
    return d;
  }
};

// The Git page's window-test fixture: the app in a real window, its workspace folder, and the
// window stopped before the app goes.
class WindowGui : public testkit::WindowGui {
 public:
  using testkit::WindowGui::WindowGui;
  void TearDown() override {
    stop();
    testkit::WindowGui::TearDown();
  }
  App& app() { return t.app(); }
  // Frames until the page has read the repository and runs nothing more.
  void settleGit() {
    ASSERT_TRUE(until([this] { return idle(app()); }));
    settle();
  }

  testkit::TestApp t;
  std::string dir;
};

}  // namespace tavlen::ui::gittest
