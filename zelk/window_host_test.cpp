#include "zelk/window_host.hpp"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>
#include <png.h>
#include <poll.h>
#include <stdlib.h>
#include <tiffio.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/file.hpp"
#include "base/process.hpp"
#include "base/strings.hpp"
#include "zelk/clipboard_image.hpp"
#include "zelk/render/gl_test_support.hpp"
#include "zelk/ui/core/app.hpp"
#include "zelk/ui/core/ctx.hpp"
#include "zelk/ui/core/node.hpp"
#include "zelk/ui/core/window_host.hpp"
#include "zelk/ui/panes/titlebar.hpp"
#include "zelk/ui/widgets/text_field.hpp"
#include "zelk/window.hpp"
#include "zelk/x_test_display.hpp"

// Last: Xlib's macros (None, Status, Bool) would clash with the headers above.
#include <X11/Xlib.h>

namespace zelk {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::string run(const std::vector<std::string>& argv) {
  base::Command c(argv[0], std::vector<std::string>(argv.begin() + 1, argv.end()));
  auto r = base::RunWithTimeout(c, 10s);
  if (!r || r->code != 0) return "<failed>";
  return r->out;
}

// Window tests on a private display; GLFW opens the display named by DISPLAY.
class HostGui : public ::testing::Test {
 protected:
  void StartDisplay(bool windowManager) {
    auto d = privateDisplay::Start(windowManager);
    ASSERT_TRUE(d) << "no private X server" << (windowManager ? " with openbox" : "");
    display.emplace(std::move(*d));
    const char* old = getenv("DISPLAY");
    if (old) savedDisplay = old;
    setenv("DISPLAY", display->name.c_str(), 1);
  }
  void Open(Config c) {
    auto made = New(c);
    ASSERT_TRUE(made) << made.error().Message();
    window = std::move(*made);
    render::KeepGLDriverLoaded();
    Pump();
  }
  void Pump(int passes = 10) {
    for (int i = 0; i < passes; i++) window->WaitEvents(10ms);
  }
  // Pumps events until the condition holds or a minute passes.
  bool Until(const std::function<bool()>& cond) {
    const auto deadline = Clock::now() + 60s;
    while (Clock::now() < deadline) {
      if (cond()) return true;
      window->WaitEvents(10ms);
    }
    return cond();
  }
  std::pair<int, int> Pos() {
    int x = 0, y = 0;
    glfwGetWindowPos(window->Handle(), &x, &y);
    return {x, y};
  }
  std::pair<int, int> Size() {
    int w = 0, h = 0;
    glfwGetWindowSize(window->Handle(), &w, &h);
    return {w, h};
  }
  std::string XID() { return std::to_string(glfwGetX11WindowId()); }
  unsigned long glfwGetX11WindowId();
  void TearDown() override {
    if (window) window->Close();
    window.reset();
    if (savedDisplay) {
      setenv("DISPLAY", savedDisplay->c_str(), 1);
    } else {
      unsetenv("DISPLAY");
    }
  }
  std::optional<privateDisplay> display;
  std::optional<std::string> savedDisplay;
  std::unique_ptr<Window> window;
};

}  // namespace
}  // namespace zelk

extern "C" unsigned long glfwGetX11Window(GLFWwindow* window);
extern "C" Display* glfwGetX11Display(void);

namespace zelk {
namespace {

unsigned long HostGui::glfwGetX11WindowId() { return ::glfwGetX11Window(window->Handle()); }

TEST_F(HostGui, ControlsTitleAndClose) {
  StartDisplay(false);
  for (bool custom : {false, true}) {
    auto host = newGLFWWindowHost(nullptr, "t", custom);
    EXPECT_EQ(host->CustomTitleBar(), custom);
    EXPECT_FALSE(host->NativeControls());
    EXPECT_EQ(host->ControlsInset(), 0);
  }
  Open(Config{"first title", 300, 200, true});
  glfwWindowHost& host = window->Host();
  EXPECT_TRUE(host.CustomTitleBar());
  EXPECT_EQ(host.ControlsInset(), 0);
  const std::string id = XID();
  host.SetTitle("second title");
  Pump(2);
  EXPECT_NE(run({"xprop", "-id", id, "WM_NAME"}).find("\"second title\""), std::string::npos);
  // Renamed behind the host's back: the same title again makes no native call.
  run({"xdotool", "set_window", "--name", "renamed", id});
  host.SetTitle("second title");
  Pump(2);
  EXPECT_NE(run({"xprop", "-id", id, "WM_NAME"}).find("\"renamed\""), std::string::npos);
  EXPECT_FALSE(window->ShouldClose());
  host.Close();
  EXPECT_TRUE(window->ShouldClose());
}

TEST_F(HostGui, ManualDragFollowsThePointerUntilRelease) {
  StartDisplay(false);
  Open(Config{"drag", 300, 200, true});
  glfwSetWindowPos(window->Handle(), 100, 100);
  ASSERT_TRUE(Until([&] { return Pos() == std::pair{100, 100}; }));
  glfwWindowHost& host = window->Host();
  run({"xdotool", "mousemove", "150", "110"});
  ASSERT_TRUE(Until([&] { return window->Mouse().X == 50 && window->Mouse().Y == 10; }));
  run({"xdotool", "mousedown", "1"});
  ASSERT_TRUE(Until([&] { return window->Mouse().Down; }));
  host.BeginMove();
  EXPECT_TRUE(host.Dragging()) << "no window manager: the manual drag";
  run({"xdotool", "mousemove", "350", "210"});
  EXPECT_TRUE(Until([&] {
    host.updateFrame(window->Mouse());
    return Pos() == std::pair{300, 200};
  })) << Pos().first
      << "," << Pos().second;
  // Settled: the pointer is at the grab point again.
  for (int i = 0; i < 5; i++) {
    window->WaitEvents(10ms);
    host.updateFrame(window->Mouse());
  }
  EXPECT_EQ(Pos(), (std::pair{300, 200}));
  run({"xdotool", "mouseup", "1"});
  ASSERT_TRUE(Until([&] { return !window->Mouse().Down; }));
  host.updateFrame(window->Mouse());
  EXPECT_FALSE(host.Dragging());
}

TEST(ResizeEdge, BandsCornersAndTheRectLeftByADrag) {
  struct Case {
    double x, y;
    ResizeEdge want;
  };
  // A 400 x 300 window, a 5 point band; corners reach 20 points along each side.
  const Case cases[] = {
      {0, 0, ResizeEdge::TopLeft},        {19, 2, ResizeEdge::TopLeft},
      {2, 19, ResizeEdge::TopLeft},       {200, 0, ResizeEdge::Top},
      {399, 0, ResizeEdge::TopRight},     {398, 150, ResizeEdge::Right},
      {399, 299, ResizeEdge::BottomRight}, {200, 297, ResizeEdge::Bottom},
      {0, 299, ResizeEdge::BottomLeft},   {1, 150, ResizeEdge::Left},
      {200, 150, ResizeEdge::NoEdge},     {5, 150, ResizeEdge::NoEdge},
      {-1, 150, ResizeEdge::NoEdge},      {400, 150, ResizeEdge::NoEdge},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(resizeEdgeAt(c.x, c.y, 400, 300, 5), c.want) << c.x << "," << c.y;
  }
  EXPECT_EQ(resizeEdgeAt(0, 0, 400, 300, 0), ResizeEdge::NoEdge);

  using R = std::array<int, 4>;
  const R start{100, 100, 400, 300};
  EXPECT_EQ(resizedRect(ResizeEdge::Right, start, 50, 70, 200, 150), (R{100, 100, 450, 300}));
  EXPECT_EQ(resizedRect(ResizeEdge::BottomRight, start, 50, 70, 200, 150), (R{100, 100, 450, 370}));
  // The top and left edges move the window so that the opposite edges stay.
  EXPECT_EQ(resizedRect(ResizeEdge::TopLeft, start, -30, 40, 200, 150), (R{70, 140, 430, 260}));
  // Never under the minimum: the left edge stops where the width is the minimum.
  EXPECT_EQ(resizedRect(ResizeEdge::Left, start, 350, 0, 200, 150), (R{300, 100, 200, 300}));
  EXPECT_EQ(resizedRect(ResizeEdge::Top, start, 0, -1000, 200, 150), (R{100, -900, 400, 1300}));
}

// A press in the edge band of an undecorated window resizes it, through openbox and, without a
// window manager, by our own resize; the press never reaches the widgets.
TEST_F(HostGui, EdgesResizeTheUndecoratedWindow) {
  for (const bool manager : {true, false}) {
    SCOPED_TRACE(manager ? "openbox" : "no window manager");
    StartDisplay(manager);
    Config c{"edges", 400, 300, true};
    c.MinWidth = 300;
    c.MinHeight = 200;
    Open(c);
    ASSERT_TRUE(Until([&] { return glfwGetWindowAttrib(window->Handle(), GLFW_VISIBLE) == 1; }));
    glfwSetWindowPos(window->Handle(), 100, 100);
    ASSERT_TRUE(Until([&] { return Pos() == std::pair{100, 100}; }));
    glfwWindowHost& host = window->Host();
    auto drag = [&](int fromX, int fromY, int toX, int toY) {
      run({"xdotool", "mousemove", std::to_string(fromX), std::to_string(fromY)});
      Pump();
      run({"xdotool", "mousedown", "1"});
      Pump();
      run({"xdotool", "mousemove", std::to_string((fromX + toX) / 2),
           std::to_string((fromY + toY) / 2)});
      Pump();
      run({"xdotool", "mousemove", std::to_string(toX), std::to_string(toY)});
      for (int i = 0; i < 20; i++) {
        window->WaitEvents(10ms);
        host.updateFrame(window->Mouse());
      }
      run({"xdotool", "mouseup", "1"});
      Pump();
    };
    // The bottom-right corner, pulled out by (120, 80).
    drag(100 + 399, 100 + 299, 100 + 519, 100 + 379);
    EXPECT_TRUE(Until([&] {
      host.updateFrame(window->Mouse());
      return Size() == std::pair{520, 380};
    })) << Size().first << "x" << Size().second;
    EXPECT_FALSE(window->Mouse().Down) << "the press reached the widgets";
    EXPECT_FALSE(host.Resizing());
    // The left edge, pushed in past the minimum width: the right edge stays.
    drag(100, 100 + 150, 100 + 400, 100 + 150);
    EXPECT_TRUE(Until([&] {
      host.updateFrame(window->Mouse());
      return Size().first == 300 && Pos().first == 100 + 520 - 300;
    })) << Pos().first << " " << Size().first;
    // Inside the band's reach but not in it: an ordinary press.
    run({"xdotool", "mousemove", std::to_string(Pos().first + 150), std::to_string(Pos().second + 150)});
    Pump();
    run({"xdotool", "mousedown", "1"});
    EXPECT_TRUE(Until([&] { return window->Mouse().Down; }));
    run({"xdotool", "mouseup", "1"});
    Pump();
    window->Close();
    window.reset();
    display.reset();
  }
}

TEST_F(HostGui, WindowManagerMaximisesMinimisesAndMoves) {
  StartDisplay(true);
  Open(Config{"managed", 400, 300, true});
  glfwWindowHost& host = window->Host();
  ASSERT_TRUE(Until([&] { return glfwGetWindowAttrib(window->Handle(), GLFW_VISIBLE) == 1; }));
  const auto before = Size();
  EXPECT_FALSE(host.IsMaximized());
  host.ToggleMaximize();
  ASSERT_TRUE(Until([&] { return host.IsMaximized() && Size().first > before.first; }));
  host.ToggleMaximize();
  ASSERT_TRUE(Until([&] { return !host.IsMaximized() && Size() == before; }))
      << Size().first << "x" << Size().second;

  // A maximised window dragged by (600, 10) restores under the pointer at the same relative
  // horizontal place.
  host.ToggleMaximize();
  ASSERT_TRUE(Until([&] { return host.IsMaximized() && Size().first > before.first; }));
  const int maxW = Size().first;
  host.restoreForMove(600, 10);
  Pump();
  const int grab = 600 * before.first / maxW;
  EXPECT_FALSE(host.IsMaximized());
  EXPECT_EQ(Size(), before);
  ASSERT_TRUE(Until([&] { return std::abs(Pos().first + grab - 600) <= 1; }))
      << Pos().first << " + " << grab;

  // With a window manager the move goes to it.
  const auto [x, y] = Pos();
  run({"xdotool", "mousemove", std::to_string(x + 50), std::to_string(y + 10)});
  run({"xdotool", "mousedown", "1"});
  ASSERT_TRUE(Until([&] { return window->Mouse().Down; }));
  host.BeginMove();
  EXPECT_FALSE(host.Dragging());
  run({"xdotool", "mousemove", std::to_string(x + 250), std::to_string(y + 110)});
  EXPECT_TRUE(Until([&] {
    return Pos() != std::pair{x, y};
  })) << "the window manager moves the window";
  run({"xdotool", "mouseup", "1"});
  Pump();

  host.Minimize();
  EXPECT_TRUE(Until([&] { return glfwGetWindowAttrib(window->Handle(), GLFW_ICONIFIED) == 1; }));
}

// A window manager that does not map the window when asked (busy, or starting and losing the
// request): the window still opens, and is asked for again, which a manager that lost the first
// request answers. The manager here is the test's own connection holding the root's redirect,
// read only after the open returned.
TEST_F(HostGui, OpensWhenTheWindowManagerLosesTheMapRequest) {
  StartDisplay(false);
  std::unique_ptr<Display, int (*)(Display*)> manager(XOpenDisplay(display->name.c_str()),
                                                      XCloseDisplay);
  ASSERT_NE(manager, nullptr);
  XSelectInput(manager.get(), DefaultRootWindow(manager.get()), SubstructureRedirectMask);
  XSync(manager.get(), False);
  // Its return is the verdict: GLFW's show waited on while other events were queued.
  auto made = New(Config{"unanswered", 400, 300, false});
  ASSERT_TRUE(made) << made.error().Message();
  window = std::move(*made);
  render::KeepGLDriverLoaded();
  GLFWwindow* handle = window->Handle();
  EXPECT_NE(glfwGetWindowAttrib(handle, GLFW_VISIBLE), GLFW_TRUE);
  // The first request is dropped; a later one is answered.
  const unsigned long xwin = glfwGetX11WindowId();
  int requests = 0;
  while (glfwGetWindowAttrib(handle, GLFW_VISIBLE) != GLFW_TRUE) {
    while (XPending(manager.get()) > 0) {
      XEvent e;
      XNextEvent(manager.get(), &e);
      if (e.type == MapRequest && e.xmaprequest.window == xwin && ++requests > 1) {
        XMapWindow(manager.get(), xwin);
      }
    }
    XFlush(manager.get());
    window->WaitEvents(10ms);
  }
  EXPECT_EQ(requests, 2);
  // The first frame draws into the shown window.
  render::DrawList& dl = window->DrawList();
  dl.Reset();
  dl.AddRect(0, 0, 400, 300, {0.2f, 0.4f, 0.8f, 1});
  EXPECT_TRUE(window->Present(dl));
}

// A part of a frame drawn at the size the window had, presented after the server resized the
// window and before the program read of it (a window manager's restore of a maximised window),
// raises no X error: Xlib's own handler would have ended the process.
TEST_F(HostGui, APartPresentedAfterAResizeTheWindowHasNotReadRaisesNoXError) {
  StartDisplay(false);
  Open(Config{"shrunk", 400, 300, true});
  render::DrawList& dl = window->DrawList();
  dl.Reset();
  dl.AddRect(0, 0, 400, 300, {0.2f, 0.4f, 0.8f, 1});
  ASSERT_TRUE(window->Present(dl));
  std::unique_ptr<Display, int (*)(Display*)> other(XOpenDisplay(display->name.c_str()),
                                                    XCloseDisplay);
  ASSERT_NE(other, nullptr);
  XResizeWindow(other.get(), glfwGetX11Window(window->Handle()), 200, 150);
  XSync(other.get(), False);
  static std::atomic<int> errors;
  errors = 0;
  auto* before = XSetErrorHandler([](Display*, XErrorEvent*) {
    errors++;
    return 0;
  });
  dl.Reset();
  dl.AddRect(0, 0, 400, 300, {0.8f, 0.4f, 0.2f, 1});
  // The top strip of the 400 x 300 frame: below the window's new height once flipped.
  EXPECT_TRUE(window->Renderer().RenderDamaged(dl, render::Rect{0, 0, 400, 40}));
  XSync(glfwGetX11Display(), False);
  XSetErrorHandler(before);
  EXPECT_EQ(errors.load(), 0);
}

// The title bar in a real window managed by openbox: a drag on its empty part moves the window,
// two presses maximise it, two presses that come while a pass is under way (read in one batch)
// restore it, the close button closes it. The loop runs on this thread; a script thread moves the
// X pointer and watches the window from outside.
TEST_F(HostGui, TitleBarMovesMaximisesAndClosesTheWindow) {
  StartDisplay(true);
  Open(Config{"bar", 400, 300, true});
  ASSERT_TRUE(Until([&] { return glfwGetWindowAttrib(window->Handle(), GLFW_VISIBLE) == 1; }));
  glfwSetWindowPos(window->Handle(), 100, 100);
  ASSERT_TRUE(Until([&] { return Pos() == std::pair{100, 100}; }));
  const std::string id = XID();

  struct BarApp : ui::App {
    std::atomic<bool> stop{false};
    // 1: the next pass is to wait in its build, 2: it waits, until set back to 0.
    std::atomic<int> hold{0};
    ui::ViewPtr Body(ui::Ctx& ctx) override {
      if (stop && ctx.Window()) ctx.Window()->Close();
      int asked = 1;
      if (hold.compare_exchange_strong(asked, 2)) {
        hold.notify_all();
        hold.wait(2);
      }
      return ui::Column(ui::TitleBar(ui::Spacer()), ui::Spacer());
    }
  } app;

  struct Geometry {
    int x = 0, y = 0, w = 0, h = 0;
  };
  auto geometry = [&]() -> std::optional<Geometry> {
    const std::string out = run({"xdotool", "getwindowgeometry", "--shell", id});
    Geometry g;
    int found = 0;
    for (const std::string& line : base::Split(out, "\n")) {
      auto eq = line.find('=');
      if (eq == std::string::npos) continue;
      const std::string k = line.substr(0, eq);
      const int v = std::atoi(line.c_str() + eq + 1);
      if (k == "X") g.x = v, found++;
      if (k == "Y") g.y = v, found++;
      if (k == "WIDTH") g.w = v, found++;
      if (k == "HEIGHT") g.h = v, found++;
    }
    if (found != 4) return std::nullopt;
    return g;
  };
  // Tries until the condition holds; the limit only ends a hang.
  auto waitFor = [](const std::function<bool()>& cond) {
    const auto deadline = Clock::now() + 60s;
    while (Clock::now() < deadline) {
      if (cond()) return true;
      std::this_thread::sleep_for(50ms);
    }
    return cond();
  };
  auto maximised = [&] {
    return run({"xprop", "-id", id, "_NET_WM_STATE"}).find("MAXIMIZED_VERT") != std::string::npos;
  };
  auto sh = [](const std::vector<std::string>& argv) { run(argv); };
  std::unique_ptr<Display, int (*)(Display*)> probe(XOpenDisplay(display->name.c_str()),
                                                    XCloseDisplay);
  ASSERT_NE(probe, nullptr);
  // Whether the window manager has let go of the pointer (a move it ran ends at the release,
  // once it has read it): only then do presses reach the window again.
  auto pointerFree = [&] {
    Display* dpy = probe.get();
    const int grabbed = XGrabPointer(dpy, DefaultRootWindow(dpy), False, ButtonPressMask,
                                     GrabModeAsync, GrabModeAsync, None, None, CurrentTime);
    if (grabbed == GrabSuccess) XUngrabPointer(dpy, CurrentTime);
    XSync(dpy, False);
    return grabbed == GrabSuccess;
  };
  // Whether the server has taken the pointer to the point, and with it all input sent before.
  auto pointerAt = [&](int x, int y) {
    Display* dpy = probe.get();
    ::Window root = 0, child = 0;
    int rx = -1, ry = -1, wx = 0, wy = 0;
    unsigned int mask = 0;
    XQueryPointer(dpy, DefaultRootWindow(dpy), &root, &child, &rx, &ry, &wx, &wy, &mask);
    return rx == x && ry == y;
  };
  auto at = [](int v) { return std::to_string(v); };
  const std::vector<std::string> twoPresses = {"mousedown", "1", "mouseup",   "1",
                                               "mousedown", "1", "mouseup",   "1"};

  std::atomic<bool> moved{false}, maxed{false}, restored{false}, closedByButton{false};
  std::atomic<bool> done{false};
  std::thread script([&] {
    std::optional<Geometry> g0;
    waitFor([&] { return (g0 = geometry()).has_value(); });
    if (g0) {
      // A drag on empty bar space, held until the window follows the pointer.
      sh({"xdotool", "mousemove", at(g0->x + 150), at(g0->y + 15), "mousedown", "1"});
      int step = 0;
      moved = waitFor([&] {
        step = step % 5 + 1;
        sh({"xdotool", "mousemove", at(g0->x + 150 + 20 * step), at(g0->y + 15 + 10 * step)});
        auto g = geometry();
        return g && g->x != g0->x && g->y != g0->y;
      });
      sh({"xdotool", "mouseup", "1"});
      waitFor(pointerFree);
      // Two presses in one go.
      if (auto g1 = geometry()) {
        std::vector<std::string> argv = {"xdotool", "mousemove", at(g1->x + 150), at(g1->y + 15)};
        argv.insert(argv.end(), twoPresses.begin(), twoPresses.end());
        sh(argv);
        maxed = waitFor(maximised);
      }
      // Two presses that wait unread until a pass ends: the next read takes both at once.
      std::optional<Geometry> g2;
      waitFor([&] { return (g2 = geometry()) && g2->w > 400; });
      if (g2) {
        app.hold = 1;
        Window::Wake();
        app.hold.wait(1);
        std::vector<std::string> argv = {"xdotool", "mousemove", at(g2->x + 150),
                                         at(g2->y + 15)};
        argv.insert(argv.end(), twoPresses.begin(), twoPresses.end());
        argv.insert(argv.end(), {"mousemove", at(g2->x + 152), at(g2->y + 15)});
        sh(argv);
        waitFor([&] { return pointerAt(g2->x + 152, g2->y + 15); });
        app.hold = 0;
        app.hold.notify_all();
        restored = waitFor([&] { return !maximised(); });
      }
      // The close button: the last 48.6 points before the right padding of 12, once the window
      // has its own size again.
      std::optional<Geometry> g3;
      waitFor([&] { return (g3 = geometry()) && g3->w == 400 && g3->h == 300; });
      if (g3) {
        sh({"xdotool", "mousemove", at(g3->x + g3->w - 12 - 24), at(g3->y + 18), "click", "1"});
      }
    }
    closedByButton = waitFor([&] { return done.load(); });
    app.stop = true;
    Window::Wake();
  });
  window->runApp(app);
  done = true;
  script.join();
  EXPECT_TRUE(moved) << "a drag on the bar moves the window";
  EXPECT_TRUE(maxed) << "two presses maximise it";
  EXPECT_TRUE(restored) << "two presses read in one batch restore it";
  EXPECT_TRUE(closedByButton) << "the close button ends the loop";
}

// ---------------------------------------------------------------------------------------------
// Clipboard images, served by xclip on a private display.

class ClipboardGui : public ::testing::Test {
 protected:
  void SetUp() override {
    auto d = privateDisplay::Start(false);
    ASSERT_TRUE(d);
    display.emplace(std::move(*d));
    auto t = base::TempDir::Make("clipimg");
    ASSERT_TRUE(t);
    dir.emplace(std::move(*t));
  }
  // xclip owns the clipboard in the foreground with the file under the target, until the test
  // ends it by its pid.
  void Serve(const std::string& target, const std::string& bytes) {
    const std::string path = base::JoinPath(dir->path(), "data");
    ASSERT_TRUE(base::WriteFileAtomic(path, bytes));
    base::Command c("xclip", {"-quiet", "-selection", "clipboard", "-t", target, "-i", path});
    c.env = {"DISPLAY=" + display->name};
    auto started = base::Child::Start(c, base::Child::Pipes{.stdout_pipe = false});
    ASSERT_TRUE(started) << started.error().Message();
    owner.emplace(std::move(*started));
    // Owned once the selection has an owner; an xclip that ended will never own it, and the guard
    // only ends a hang.
    Display* dpy = XOpenDisplay(display->name.c_str());
    ASSERT_NE(dpy, nullptr);
    const Atom clip = XInternAtom(dpy, "CLIPBOARD", False);
    for (const auto guard = Clock::now() + 60s;
         XGetSelectionOwner(dpy, clip) == None && !owner->TryWait() && Clock::now() < guard;) {
      std::this_thread::sleep_for(20ms);
    }
    EXPECT_NE(XGetSelectionOwner(dpy, clip), None);
    XCloseDisplay(dpy);
  }
  std::optional<std::string> Read(ClipboardImageLimits limits = {}) {
    return readClipboardImage(display->name, limits);
  }
  // For what the image holds: no limit of time ends the read on a busy machine (the limits have
  // tests of their own).
  std::optional<std::string> ReadWhole() { return Read({.Timeout = 60s, .Whole = 600s}); }
  void TearDown() override { owner.reset(); }

  std::optional<privateDisplay> display;
  std::optional<base::TempDir> dir;
  std::optional<base::Child> owner;
};

std::string randomBytes(size_t n, const std::string& prefix) {
  std::mt19937 rng(7);
  std::string s = prefix;
  while (s.size() < n) s.push_back(static_cast<char>(rng() & 0xff));
  return s;
}

const std::string kPNGMagic = "\x89PNG\r\n\x1a\n";

TEST_F(ClipboardGui, PNGComesBackByteForByte) {
  for (size_t n : {size_t{1000}, size_t{3} << 20}) {  // the large one needs INCR
    const std::string png = randomBytes(n, kPNGMagic);
    Serve("image/png", png);
    auto got = ReadWhole();
    ASSERT_TRUE(got) << n;
    EXPECT_EQ(got->size(), png.size());
    EXPECT_TRUE(*got == png) << n;
    owner.reset();
  }
}

// A 3×2 RGBA TIFF with distinct pixels.
std::string makeTIFF(const std::string& path, const std::vector<uint8_t>& rgba, int w, int h) {
  TIFF* t = TIFFOpen(path.c_str(), "w");
  if (t == nullptr) return {};
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 4);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  uint16_t extra = EXTRASAMPLE_UNASSALPHA;
  TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &extra);
  for (int y = 0; y < h; y++) {
    TIFFWriteScanline(t, const_cast<uint8_t*>(rgba.data() + y * w * 4), y, 0);
  }
  TIFFClose(t);
  auto bytes = base::ReadFile(path);
  return bytes ? *bytes : std::string();
}

std::vector<uint8_t> decodePNG(const std::string& bytes, int& w, int& h) {
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&img, bytes.data(), bytes.size())) return {};
  img.format = PNG_FORMAT_RGBA;
  std::vector<uint8_t> px(PNG_IMAGE_SIZE(img));
  if (!png_image_finish_read(&img, nullptr, px.data(), 0, nullptr)) return {};
  w = static_cast<int>(img.width);
  h = static_cast<int>(img.height);
  return px;
}

// The window's clipboard hands out images too.
TEST_F(ClipboardGui, WindowClipboardGivesTheImage) {
  const std::string png = randomBytes(5000, kPNGMagic);
  Serve("image/png", png);
  const char* old = getenv("DISPLAY");
  const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
  setenv("DISPLAY", display->name.c_str(), 1);
  auto w = New(Config{"clipboard image", 100, 100, false});
  if (saved) {
    setenv("DISPLAY", saved->c_str(), 1);
  } else {
    unsetenv("DISPLAY");
  }
  ASSERT_TRUE(w) << w.error().Message();
  render::KeepGLDriverLoaded();
  auto* images = dynamic_cast<input::ImageClipboard*>(&(*w)->Clipboard());
  ASSERT_NE(images, nullptr);
  auto got = images->GetImage();
  (*w)->Close();
  ASSERT_TRUE(got);
  EXPECT_TRUE(*got == png);
}

TEST_F(ClipboardGui, TIFFOnlyBecomesPNGOfTheSamePixels) {
  const std::vector<uint8_t> rgba = {255, 0,  0,  255, 0,   255, 0,  255, 0, 0, 255, 255,
                                     10,  20, 30, 255, 200, 100, 50, 255, 1, 2, 3,   255};
  const std::string tiff = makeTIFF(base::JoinPath(dir->path(), "img.tiff"), rgba, 3, 2);
  ASSERT_FALSE(tiff.empty());
  Serve("image/tiff", tiff);
  auto got = ReadWhole();
  ASSERT_TRUE(got);
  ASSERT_EQ(got->compare(0, 8, kPNGMagic), 0);
  int w = 0, h = 0;
  EXPECT_EQ(decodePNG(*got, w, h), rgba);
  EXPECT_EQ(w, 3);
  EXPECT_EQ(h, 2);

  // Sides over the limit and bytes that are no TIFF give nothing.
  EXPECT_FALSE(tiffToPNG(tiff, 2));
  EXPECT_FALSE(tiffToPNG("II*\0garbage", 16384));
  EXPECT_FALSE(tiffToPNG(tiff.substr(0, tiff.size() / 2), 16384));
  EXPECT_FALSE(tiffToPNG("", 16384));
}

TEST_F(ClipboardGui, NothingWithoutAnImage) {
  EXPECT_FALSE(Read()) << "no owner";
  Serve("UTF8_STRING", "just text");
  EXPECT_FALSE(Read()) << "text only";
}

TEST_F(ClipboardGui, OversizedDataGivesNothing) {
  Serve("image/png", randomBytes(200000, kPNGMagic));
  EXPECT_FALSE(Read({.MaxBytes = 100000})) << "in one piece";
  owner.reset();
  Serve("image/png", randomBytes(size_t{3} << 20, kPNGMagic));
  EXPECT_FALSE(Read({.MaxBytes = size_t{1} << 20})) << "in INCR pieces";
}

// An owner of the CLIPBOARD of the test's own: it answers one target in INCR pieces of `piece`
// bytes and pauses before each piece, as a live but busy program does; other targets it refuses.
class pacedOwner {
 public:
  pacedOwner(const std::string& display, const std::string& targetName, std::string bytes,
             size_t piece, base::Duration pause)
      : bytes(std::move(bytes)), piece(piece), pause(pause) {
    dpy = XOpenDisplay(display.c_str());
    if (dpy == nullptr) return;
    ownerDisplay = dpy;
    previousHandler = XSetErrorHandler(ignoreOwnErrors);
    win = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 1, 1, 0, 0, 0);
    target = XInternAtom(dpy, targetName.c_str(), False);
    incr = XInternAtom(dpy, "INCR", False);
    XSetSelectionOwner(dpy, XInternAtom(dpy, "CLIPBOARD", False), win, CurrentTime);
    XSync(dpy, False);
    thread = std::jthread([this](std::stop_token stop) { serve(stop); });
  }
  pacedOwner(const pacedOwner&) = delete;
  pacedOwner& operator=(const pacedOwner&) = delete;
  ~pacedOwner() {
    if (dpy == nullptr) return;
    thread.request_stop();
    thread.join();
    XCloseDisplay(dpy);
    XSetErrorHandler(previousHandler);
    ownerDisplay = nullptr;
  }
  bool Owns() const { return dpy != nullptr; }

 private:
  void serve(const std::stop_token& stop) {
    ::Window requestor = 0;
    Atom property = None;
    size_t sent = 0;
    bool sending = false;
    while (!stop.stop_requested()) {
      if (XPending(dpy) == 0) {
        pollfd p{ConnectionNumber(dpy), POLLIN, 0};
        poll(&p, 1, 20);  // then looks at the stop request again
        continue;
      }
      XEvent ev;
      XNextEvent(dpy, &ev);
      if (ev.type == SelectionRequest) {
        const XSelectionRequestEvent& req = ev.xselectionrequest;
        XSelectionEvent reply{};
        reply.type = SelectionNotify;
        reply.requestor = req.requestor;
        reply.selection = req.selection;
        reply.target = req.target;
        reply.time = req.time;
        reply.property = None;
        if (req.target == target && !sending) {
          XSelectInput(dpy, req.requestor, PropertyChangeMask);
          const long size = static_cast<long>(bytes.size());
          XChangeProperty(dpy, req.requestor, req.property, incr, 32, PropModeReplace,
                          reinterpret_cast<const unsigned char*>(&size), 1);
          requestor = req.requestor;
          property = req.property;
          sent = 0;
          sending = true;
          reply.property = req.property;
        }
        XSendEvent(dpy, req.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
        XFlush(dpy);
      } else if (ev.type == PropertyNotify && sending && ev.xproperty.window == requestor &&
                 ev.xproperty.atom == property && ev.xproperty.state == PropertyDelete) {
        // The reader took the last piece: the next one, late. An empty piece ends the value.
        std::this_thread::sleep_for(pause);
        const size_t n = std::min(piece, bytes.size() - sent);
        XChangeProperty(dpy, requestor, property, target, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(bytes.data() + sent),
                        static_cast<int>(n));
        XFlush(dpy);
        sent += n;
        if (n == 0) sending = false;
      }
    }
  }
  // A reader that gave up has destroyed its window, perhaps while a piece was on the way.
  static int ignoreOwnErrors(Display* d, XErrorEvent* e) {
    if (d == ownerDisplay) return 0;
    return previousHandler != nullptr ? previousHandler(d, e) : 0;
  }
  static inline Display* ownerDisplay = nullptr;
  static inline XErrorHandler previousHandler = nullptr;

  std::string bytes;
  size_t piece;
  base::Duration pause;
  Display* dpy = nullptr;
  ::Window win = 0;
  Atom target = None;
  Atom incr = None;
  std::jthread thread;
};

// Only an owner's silence ends a read: a live owner that is slow over many pieces is read whole
// though all of them take longer than the silence limit, and one that never stops sending is cut
// off at the whole read's limit.
TEST_F(ClipboardGui, SlowOwnerIsReadWholeAndATricklingOneIsCutOff) {
  {
    const std::string png = randomBytes(size_t{64} << 10, kPNGMagic);
    // Five pauses, each well inside the silence limit, together well past it.
    pacedOwner slow(display->name, "image/png", png, size_t{16} << 10,
                    kClipboardOwnerSilence * 3 / 10);
    ASSERT_TRUE(slow.Owns());
    const auto start = Clock::now();
    auto got = Read({.Timeout = kClipboardOwnerSilence, .Whole = 600s});
    const auto took = Clock::now() - start;
    ASSERT_TRUE(got) << "a slow owner's image";
    EXPECT_TRUE(*got == png);
    EXPECT_GT(took, kClipboardOwnerSilence);
  }
  {
    // A byte at a time for hours; the silence limit is out of reach, so only the whole read's
    // limit can end it.
    pacedOwner trickle(display->name, "image/png", randomBytes(size_t{1} << 20, kPNGMagic), 1,
                       20ms);
    ASSERT_TRUE(trickle.Owns());
    const auto start = Clock::now();
    EXPECT_FALSE(Read({.Timeout = 60s, .Whole = 1500ms})) << "a trickling owner";
    EXPECT_GE(Clock::now() - start, 1500ms);
  }
}

TEST_F(ClipboardGui, SilentOwnerTimesOut) {
  // An owner that never reads its events.
  Display* dpy = XOpenDisplay(display->name.c_str());
  ASSERT_NE(dpy, nullptr);
  ::Window w = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 1, 1, 0, 0, 0);
  XSetSelectionOwner(dpy, XInternAtom(dpy, "CLIPBOARD", False), w, CurrentTime);
  XSync(dpy, False);
  // Bounded by returning at all while the owner stays silent: a hang meets the test's time-out.
  const auto start = Clock::now();
  EXPECT_FALSE(Read());
  EXPECT_GE(Clock::now() - start, kClipboardOwnerSilence);
  XCloseDisplay(dpy);
}

TEST_F(ClipboardGui, TextComesAsUTF8) {
  const struct {
    const char* target;
    std::string bytes;
    std::optional<std::string> want;
  } cases[] = {
      {"UTF8_STRING", "pasted \xe2\x9c\x93 text\nline two", "pasted \xe2\x9c\x93 text\nline two"},
      {"STRING", "caf\xe9", "caf\xc3\xa9"},  // Latin-1
      {"image/png", kPNGMagic, std::nullopt},
  };
  EXPECT_FALSE(readClipboardText(display->name)) << "no owner";
  for (const auto& c : cases) {
    Serve(c.target, c.bytes);
    EXPECT_EQ(readClipboardText(display->name), c.want) << c.target;
    owner.reset();
  }
}

// An owner that never answers costs a paste one bounded wait and pastes nothing; text the window
// put there itself comes back without asking anyone.
TEST_F(ClipboardGui, SilentOwnerGivesAnEmptyPasteInBoundedTime) {
  Display* dpy = XOpenDisplay(display->name.c_str());
  ASSERT_NE(dpy, nullptr);
  ::Window silent = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 1, 1, 0, 0, 0);
  XSetSelectionOwner(dpy, XInternAtom(dpy, "CLIPBOARD", False), silent, CurrentTime);
  XSync(dpy, False);

  const char* old = getenv("DISPLAY");
  const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
  setenv("DISPLAY", display->name.c_str(), 1);
  auto w = New(Config{"silent clipboard", 100, 100, false});
  if (saved) {
    setenv("DISPLAY", saved->c_str(), 1);
  } else {
    unsetenv("DISPLAY");
  }
  ASSERT_TRUE(w) << w.error().Message();
  render::KeepGLDriverLoaded();
  input::Clipboard& clip = (*w)->Clipboard();
  // Bounded by returning at all while the owner stays silent: a hang meets the test's time-out.
  auto start = Clock::now();
  EXPECT_EQ(clip.Get(), "");
  EXPECT_GE(Clock::now() - start, kClipboardOwnerSilence);

  // Asking would find only this window, whose loop is not running here: the text could then come
  // back only as nothing, after the wait.
  clip.Set("ours");
  EXPECT_EQ(clip.Get(), "ours");
  (*w)->Close();
  XCloseDisplay(dpy);
}

// A text field in a real window: its copy reaches another program through the X clipboard, and
// another program's text pastes into it. The window's loop runs the script from the body.
class clipboardFieldApp final : public ui::App {
 public:
  clipboardFieldApp(Window& w, std::function<void(clipboardFieldApp&, ui::Ctx&)> step)
      : window(w), step_(std::move(step)) {}
  ui::ViewPtr Body(ui::Ctx& ctx) override {
    frames++;
    ctx.Animate(base::Duration(10'000'000));  // keep the passes coming while the script runs
    if (frames > 2000 || Clock::now() > deadline) {
      glfwSetWindowShouldClose(window.Handle(), GLFW_TRUE);
    } else if (frames > 2) {
      step_(*this, ctx);
    }
    return ui::Column(ui::TextField("f", value)
                          ->OnChange([this](const std::string& v) { value = v; })
                          ->FocusNow(true));
  }
  void keys(std::initializer_list<input::KeyEvent> events) {
    for (const input::KeyEvent& e : events) window.Keyboard().Keys.push_back(e);
  }
  void done() { glfwSetWindowShouldClose(window.Handle(), GLFW_TRUE); }

  Window& window;
  std::string value = "copied from the field";
  int frames = 0;
  int stage = 0;
  Clock::time_point deadline = Clock::now() + 20s;

 private:
  std::function<void(clipboardFieldApp&, ui::Ctx&)> step_;
};

TEST_F(ClipboardGui, TextFieldCopiesAndPastesThroughTheWindowClipboard) {
  const char* old = getenv("DISPLAY");
  const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
  setenv("DISPLAY", display->name.c_str(), 1);
  auto w = New(Config{"text field clipboard", 300, 120, false});
  ASSERT_TRUE(w) << w.error().Message();
  render::KeepGLDriverLoaded();
  std::optional<base::Child> reader;
  std::string readOut;
  const auto ctrl = input::kModCtrl;
  clipboardFieldApp app(**w, [&](clipboardFieldApp& a, ui::Ctx&) {
    switch (a.stage) {
      case 0:  // select everything and copy
        a.keys({{input::Key::A, ctrl}, {input::Key::C, ctrl}});
        a.stage = 1;
        return;
      case 1: {  // another program reads the clipboard while the window answers
        base::Command c("xclip", {"-o", "-selection", "clipboard"});
        c.env = {"DISPLAY=" + display->name};
        auto started = base::Child::Start(c, base::Child::Pipes{});
        if (!started) return a.done();
        reader.emplace(std::move(*started));
        a.stage = 2;
        return;
      }
      case 2: {
        pollfd p{reader->StdoutFd(), POLLIN, 0};
        while (poll(&p, 1, 0) > 0) {
          char buf[256];
          const ssize_t n = read(reader->StdoutFd(), buf, sizeof buf);
          if (n <= 0) break;
          readOut.append(buf, static_cast<size_t>(n));
        }
        if (!reader->TryWait()) return;
        a.stage = 3;
        return;
      }
      case 3: {  // another program takes the clipboard from the window; paste its first line
        Display* dpy = XOpenDisplay(display->name.c_str());
        if (dpy == nullptr) return a.done();
        const Atom clip = XInternAtom(dpy, "CLIPBOARD", False);
        const ::Window before = XGetSelectionOwner(dpy, clip);
        Serve("UTF8_STRING", "pasted text\nsecond line");
        for (int i = 0; i < 200 && XGetSelectionOwner(dpy, clip) == before; i++) {
          std::this_thread::sleep_for(20ms);
        }
        XCloseDisplay(dpy);
        a.keys({{input::Key::A, ctrl}, {input::Key::V, ctrl}});
        a.stage = 4;
        return;
      }
      default:
        if (a.value == "pasted text" || a.stage++ > 200) a.done();
    }
  });
  (*w)->runApp(app);
  (*w)->Close();
  if (saved) {
    setenv("DISPLAY", saved->c_str(), 1);
  } else {
    unsetenv("DISPLAY");
  }
  EXPECT_EQ(readOut, "copied from the field");
  EXPECT_EQ(app.value, "pasted text");
}

}  // namespace
}  // namespace zelk
