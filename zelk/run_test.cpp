// Run and the main loop with a real window under Xvfb.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "zelk/render/gl_test_support.hpp"
#include "zelk/ui/core/ctx.hpp"
#include "zelk/ui/core/node.hpp"
#include "zelk/window.hpp"

// Last: Xlib's macros (None, Status, Bool) would clash with the headers above.
#include <X11/Xatom.h>

#include "zelk/glfw_x11.hpp"
#undef Status  // Xlib's; base::Status is meant here

namespace zelk {
namespace {

using namespace std::chrono_literals;

TEST(RunLoop, WithoutADisplayReturnsTheErrorAndNeverCallsTheFactory) {
  const char* display = getenv("DISPLAY");
  const std::optional<std::string> saved =
      display ? std::optional<std::string>(display) : std::nullopt;
  unsetenv("DISPLAY");
  bool called = false;
  base::Status st = zelk::Run(Config{}, [&]() -> std::unique_ptr<App> {
    called = true;
    return nullptr;
  });
  if (saved) setenv("DISPLAY", saved->c_str(), 1);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message().rfind("zelk: glfw init: ", 0), 0u) << st.error().Message();
  EXPECT_FALSE(called);
}

// An application that records its builds and the paints before each one, and closes itself
// when a worker says so.
class CountingApp : public App, public Closer {
 public:
  ui::ViewPtr Body(ui::Ctx& ctx) override {
    if (!handleSet) {
      handle = ctx.Invalidator();
      handleSet = true;
    }
    paintsAtBuild.push_back(window != nullptr && window->Loop() != nullptr ? window->Loop()->paints
                                                                           : 0);
    builds++;
    return ui::Column()->Background(ui::TokenAccent);
  }
  void Close() override {
    closed = true;
    // Asks the X server: the window is gone from the screen before the application's close.
    if (window != nullptr && window->Handle() != nullptr) {
      shownAtClose = glfwGetWindowAttrib(window->Handle(), GLFW_VISIBLE) == GLFW_TRUE;
    }
  }

  Window* window = nullptr;
  ui::Invalidator handle;
  bool handleSet = false;
  std::atomic<int> builds{0};
  std::vector<uint64_t> paintsAtBuild;  // main thread only
  bool closed = false;
  std::optional<bool> shownAtClose;
};

class RunGui : public ::testing::Test {
 protected:
  static void TearDownTestSuite() { glfwTerminate(); }

  // A window at (x, y); Xvfb refuses connections for a moment after its last client left.
  static std::unique_ptr<Window> open(const char* title, int w, int h, int x, int y) {
    auto made = New(Config{title, w, h, false});
    for (int i = 0; i < 20 && !made; i++) {
      std::this_thread::sleep_for(100ms);
      made = New(Config{title, w, h, false});
    }
    if (!made) {
      ADD_FAILURE() << made.error().Message();
      return nullptr;
    }
    render::KeepGLDriverLoaded();
    glfwSetWindowPos((*made)->Handle(), x, y);
    // The server has moved it: the events of the start are queued before the loop runs.
    XSync(glfwGetX11Display(), False);
    return std::move(*made);
  }

  // Returns once the loop blocks after its first build: its thread waits in poll, nothing is
  // unread on the X connection or queued by Xlib, and no build came between two such looks.
  // open() synced with the server, so no event of the window's start is still on its way; a
  // busy machine only makes this later.
  static void waitUntilIdle(const CountingApp& app, pid_t loopThread) {
    Display* dpy = glfwGetX11Display();
    const int xfd = ConnectionNumber(dpy);
    const std::string syscallFile = "/proc/self/task/" + std::to_string(loopThread) + "/syscall";
    auto waiting = [&] {
      std::ifstream in(syscallFile);
      long nr = -1;  // "running" reads as none
      in >> nr;
      int unread = 0;
      return (nr == SYS_poll || nr == SYS_ppoll) && ioctl(xfd, FIONREAD, &unread) == 0 &&
             unread == 0 && XEventsQueued(dpy, QueuedAlready) == 0;
    };
    int last = -1;
    for (int looks = 0; looks < 2;) {
      const int now = app.builds.load();
      looks = now > 0 && now == last && waiting() ? looks + 1 : 0;
      last = now;
      std::this_thread::sleep_for(20ms);
    }
  }
};

TEST_F(RunGui, InvalidateFromAWorkerWakesTheBlockedLoopAndPaintsOnce) {
  // Away from the windows of other tests, whose mapping over this one would wake the loop.
  std::unique_ptr<Window> w = open("zelk run test", 320, 200, 700, 860);
  ASSERT_TRUE(w);
  CountingApp app;
  app.window = w.get();
  int before = 0, after = 0;
  const pid_t loopThread = gettid();
  std::jthread worker([&] {
    waitUntilIdle(app, loopThread);
    before = app.builds.load();
    app.handle();
    for (const auto end = std::chrono::steady_clock::now() + 60s;
         app.builds.load() == before && std::chrono::steady_clock::now() < end;) {
      std::this_thread::sleep_for(20ms);
    }
    after = app.builds.load();
    glfwSetWindowShouldClose(w->Handle(), GLFW_TRUE);
    Window::Wake();
  });
  w->runApp(app);
  worker.join();
  // The woken pass builds and paints once; passes that X events of other tests' windows may
  // cause build but paint nothing.
  ASSERT_GE(after - before, 1);
  EXPECT_EQ(w->Loop()->paints, app.paintsAtBuild[static_cast<size_t>(before)] + 1)
      << "builds before " << before << ", after " << after;
  EXPECT_TRUE(app.closed);
  EXPECT_EQ(app.shownAtClose, std::optional<bool>(false)) << "the window stayed up while closing";
  ui::Invalidator stale = app.handle;
  w->Close();
  stale();  // after the window closed: harmless
}

// X events for the window that change nothing it shows: a property change, a client message of
// no meaning, a focus round trip and an uncovered area. Another client sends them, as other
// programs on the same display do.
TEST_F(RunGui, EventsThatChangeNothingWakeNoBuild) {
  // Where no other test's window lies: a covered area is not exposed again.
  std::unique_ptr<Window> w = open("zelk idle test", 200, 120, 40, 900);
  ASSERT_TRUE(w);
  const ::Window xwin = glfwGetX11Window(w->Handle());
  CountingApp app;
  app.window = w.get();
  int before = 0, afterWake = 0;
  std::string failure;
  const pid_t loopThread = gettid();
  std::jthread worker([&] {
    waitUntilIdle(app, loopThread);
    before = app.builds.load();
    Display* dpy = XOpenDisplay(nullptr);
    if (dpy == nullptr) {
      failure = "no second display connection";
    } else {
      const Atom prop = XInternAtom(dpy, "ZELK_IDLE_TEST", False);
      const Atom msg = XInternAtom(dpy, "ZELK_IDLE_MESSAGE", False);
      for (int i = 0; i < 10; i++) {
        const long value = i;
        XChangeProperty(dpy, xwin, prop, XA_INTEGER, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&value), 1);
        XEvent ev{};
        ev.xclient.type = ClientMessage;
        ev.xclient.window = xwin;
        ev.xclient.message_type = msg;
        ev.xclient.format = 32;
        XSendEvent(dpy, xwin, False, 0, &ev);
        for (int type : {FocusOut, FocusIn}) {
          XEvent f{};
          f.xfocus.type = type;
          f.xfocus.window = xwin;
          f.xfocus.mode = NotifyNormal;
          f.xfocus.detail = NotifyPointer;
          XSendEvent(dpy, xwin, False, FocusChangeMask, &f);
        }
        XClearArea(dpy, xwin, 0, 0, 10, 10, True);
        XSync(dpy, False);
        // Apart, so that each would end a wait of its own.
        std::this_thread::sleep_for(30ms);
      }
      XCloseDisplay(dpy);
    }
    // Everything above reached the window before this wake: its pass is the only build.
    app.handle();
    for (const auto end = std::chrono::steady_clock::now() + 60s;
         app.builds.load() == before && std::chrono::steady_clock::now() < end;) {
      std::this_thread::sleep_for(50ms);
    }
    // Whatever else the wake's pass caused has been built once the loop blocks again.
    waitUntilIdle(app, loopThread);
    afterWake = app.builds.load();
    glfwSetWindowShouldClose(w->Handle(), GLFW_TRUE);
    Window::Wake();
  });
  w->runApp(app);
  worker.join();
  ASSERT_TRUE(failure.empty()) << failure;
  EXPECT_EQ(afterWake - before, 1) << "builds before " << before << ", after the wake "
                                   << afterWake;
  // Each uncovered area was shown again from the tree already built.
  ASSERT_GE(before, 1);
  EXPECT_GE(app.paintsAtBuild[static_cast<size_t>(before)] -
                app.paintsAtBuild[static_cast<size_t>(before) - 1],
            10u);
}

}  // namespace
}  // namespace zelk
