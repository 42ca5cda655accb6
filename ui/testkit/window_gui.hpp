#pragma once

// The fixture of the program's window tests: the real window's frame over an App, w x h points
// drawn at scale pixels a point through the real text engine and renderer under Xvfb, every
// drawn text recorded. Test code only (it needs GLFW, GL and libpng through GalleryGui).

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/thread.hpp"
#include "tests/support/test_servers.hpp"
#include "ui/app.hpp"
#include "ui/testkit/testkit.hpp"
#include "zelk/theme/theme.hpp"
#include "zelk/ui/core/hosts.hpp"
#include "zelk/uitest/driver.hpp"
#include "zelk/uitest/fakes.hpp"
#include "zelk/uitest/gallery_gui.hpp"
#include "zelk/uitest/recording_text.hpp"

namespace tavlen::ui::testkit {

class WindowGui : public zelk::uitest::GalleryGui {
 public:
  WindowGui(int w, int h, int scale)
      : GalleryGui(w * scale, h * scale), w_(w), h_(h), scale_(scale) {}
  // The window and, at scale 2, the engine and renderer at two pixels a point.
  void SetUp() override {
    GalleryGui::SetUp();
    if (HasFatalFailure()) return;  // no display: nothing to draw with
    if (scale_ != 1) {
      ASSERT_TRUE(engine->SetScale(scale_));
      renderer->ResizeLogical(w_ * scale_, h_ * scale_, w_, h_);
    }
  }

  // The harness frame over the built app's window, its texts recorded.
  void drive(App& a) {
    app_ = &a;
    text = std::make_unique<zelk::uitest::RecordingText>(engine.get());
    d = std::make_unique<zelk::uitest::Driver>(a, static_cast<float>(w_), static_cast<float>(h_),
                                               text.get());
    d->Ctx().SetIcons(sheet.get());
  }
  // Closes the window and waits for the work it left running; before the app goes.
  void stop() {
    if (d) app_->Close();
    d.reset();
    base::JoinBackground();
  }

  // Frames until done() holds: the window's own loop, waking for the services' reports. The cap
  // only ends a test whose event never comes.
  bool until(const std::function<bool()>& done) {
    using namespace std::chrono_literals;
    const auto end = std::chrono::steady_clock::now() + 120s;
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      d->Advance(50ms);
      d->Repaint();
      d->RunUntilIdle(20);
      std::this_thread::sleep_for(10ms);
    }
    return true;
  }
  // Frames until the script server's start has ended: success when it runs, else its status.
  ::testing::AssertionResult untilScriptsRun() {
    const bool ended = until([&] {
      const auto s = app_->scripts->State().first;
      return s != scriptsrv::State::Starting && s != scriptsrv::State::Stopped;
    });
    if (ended && app_->scripts->State().first == scriptsrv::State::Running) {
      return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << app_->scripts->Status();
  }
  void settle() {
    using namespace std::chrono_literals;
    for (int i = 0; i < 3; ++i) {
      d->Advance(200ms);
      d->Repaint();
      if (settleUntilIdle) {
        d->RunUntilIdle(20);
      } else {
        d->Frame();
      }
    }
    d->Repaint();
  }
  // Whether the toast with the id shows now.
  bool noticeShown(std::string_view id) { return d->Ctx().Toasts()->Showing(id); }
  // The toast with the id goes away by itself once read: seconds pass until it has.
  void letTheNoticeGo(std::string_view id) {
    using namespace std::chrono_literals;
    for (int i = 0; i < 40 && noticeShown(id); ++i) {
      d->Advance(1s);
      d->Repaint();
    }
    EXPECT_FALSE(noticeShown(id)) << id;
    settle();
  }
  // Every text a fresh paint draws.
  const std::vector<zelk::uitest::DrawnText>& texts() {
    text->drawn.clear();
    d->Repaint();
    return text->drawn;
  }
  // The first drawn text equal to s, or null.
  const zelk::uitest::DrawnText* find(const std::string& s) {
    for (const auto& t : texts()) {
      if (t.text == s) return &t;
    }
    return nullptr;
  }
  // A click on the first drawn text equal to s, as the user would.
  void click(const std::string& s) {
    const auto* at = find(s);
    ASSERT_NE(at, nullptr) << s;
    d->Click(at->x + 4, at->top + 4);
    settle();
  }
  // The last drawn text equal to s (a response tab comes after the request tab of its name).
  const zelk::uitest::DrawnText* findLast(const std::string& s) {
    const zelk::uitest::DrawnText* at = nullptr;
    for (const auto& t : texts()) {
      if (t.text == s) at = &t;
    }
    return at;
  }
  void clickLast(const std::string& s) {
    const auto* at = findLast(s);
    ASSERT_NE(at, nullptr) << s;
    d->Click(at->x + 4, at->top + 4);
    settle();
  }
  // Whether the drawn line lies whole inside its clip and the window; else why not, in `cut`.
  bool whole(const zelk::uitest::DrawnText& t, std::vector<std::string>* cut) const {
    float top = 0, bottom = static_cast<float>(h_);
    if (t.clip.W >= 0) {
      top = std::max(top, t.clip.Y);
      bottom = std::min(bottom, t.clip.Y + t.clip.H);
    }
    // The glyphs' box: a line is at least its size high.
    if (t.top >= top - 0.5f && t.top + t.size <= bottom + 0.5f) return true;
    cut->push_back("\"" + t.text + "\" at " + std::to_string(static_cast<int>(t.top)) +
                   " outside " + std::to_string(static_cast<int>(top)) + ".." +
                   std::to_string(static_cast<int>(bottom)));
    return false;
  }
  // A failure's reason reads whole as it is, without a scroll: its parts (say its beginning and
  // its end) are drawn in the error colour, no line of it cut; `status` is the status line's.
  void readsWithoutScrolling(const std::string& step, const std::string& status,
                             const std::vector<std::string>& parts) {
    std::string shown;
    std::vector<std::string> cut;
    for (const auto& t : texts()) {
      if (t.colour != zelk::theme::Current()->Error || t.text == status) continue;
      shown += (shown.empty() ? "" : " ") + t.text;
      whole(t, &cut);
    }
    for (const std::string& part : parts) {
      EXPECT_NE(shown.find(part), std::string::npos)
          << step << ": \"" << part << "\" is not in view; the pane shows \"" << shown << "\"";
    }
    for (const std::string& c : cut) ADD_FAILURE() << step << ": the reason is cut: " << c;
  }
  // No icon or picture of a fresh paint drawn over a text; step names the place in a failure.
  void noIconsOverTexts(const std::string& step) {
    const std::vector<zelk::uitest::DrawnText> drawn = texts();
    std::string all;
    const zelk::render::Rect window{0, 0, static_cast<float>(w_), static_cast<float>(h_)};
    for (const std::string& o : zelk::uitest::IconsOverTexts(d->DrawList(), drawn, window)) {
      all += "\n  " + o;
    }
    EXPECT_TRUE(all.empty()) << step << " " << w_ << "x" << h_ << ": icons over texts:" << all;
  }
  // Every text a fresh paint drew, one space after each: wrapped lines read joined again.
  std::string shown() {
    std::string out;
    for (const auto& t : texts()) out += t.text + " ";
    return out;
  }
  // The drawn texts one a line, for a failure's message.
  std::string all() {
    std::string out;
    for (const auto& t : texts()) out += "\n  " + t.text;
    return out;
  }
  // "<w>x<h>", and at scale 2 "-scale2-<screen>": the size part of a screenshot's name.
  std::string shotSize() const {
    std::string s = std::to_string(w_) + "x" + std::to_string(h_);
    if (scale_ != 1) {
      s += "-scale" + std::to_string(scale_) + "-" + std::to_string(w_ * scale_) + "x" +
           std::to_string(h_ * scale_);
    }
    return s;
  }

  std::unique_ptr<zelk::uitest::RecordingText> text;
  std::unique_ptr<zelk::uitest::Driver> d;
  // False for a test that looks at a notice: settle draws frames over a little time instead of
  // running until idle, which would jump the clock past the notice's end.
  bool settleUntilIdle = true;

 private:
  const int w_;  // points
  const int h_;
  const int scale_;  // pixels a point
  App* app_ = nullptr;
};

// A window test over the whole program that the test builds itself (its settings first), then
// drives; stopped before it goes. Screenshots are named <prefix>-<step>-<size>.
class BuiltAppGui : public WindowGui {
 public:
  BuiltAppGui(int w, int h, int scale, std::string shotPrefix)
      : WindowGui(w, h, scale), prefix_(std::move(shotPrefix)) {}
  void TearDown() override {
    stop();
    WindowGui::TearDown();
  }
  App& app() { return t.app(); }
  void shoot(const std::string& step) {
    settle();
    Shoot(*d, prefix_ + "-" + step + "-" + shotSize());
  }

  TestApp t;

 private:
  const std::string prefix_;
};

// A window test over the whole program that sends to the http_server fixture: the app built with
// its editors and driven in the window, stopped before it goes.
class ServedAppGui : public WindowGui {
 public:
  using WindowGui::WindowGui;
  void SetUp() override {
    port = testsupport::ServerPort("http_server", "http");
    if (!port) GTEST_SKIP() << "run through ctest: needs the http_server fixture";
    WindowGui::SetUp();
    if (HasFatalFailure()) return;  // no display: nothing to draw with
    t = std::make_unique<TestApp>();
    t->programEditors = true;
    ASSERT_FALSE(t->Build().initErr);
    drive(t->app());
    settle();
  }
  void TearDown() override {
    stop();
    t.reset();
    WindowGui::TearDown();
  }
  App& app() { return t->app(); }

  std::optional<int> port;
  std::unique_ptr<TestApp> t;
};

}  // namespace tavlen::ui::testkit
