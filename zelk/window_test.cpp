#include "zelk/window.hpp"

#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "base/strings.hpp"
#include "zelk/desktop_scale.hpp"
#include "zelk/render/gl_test_support.hpp"
#include "zelk/shape/engine.hpp"
#include "zelk/x_test_display.hpp"

namespace zelk {
namespace {

using namespace std::chrono_literals;

TEST(WindowTest, ConfigDefaultsApplyOneByOne) {
  struct Case {
    Config in;
    Config want;
  };
  const Case cases[] = {
      {{"", 0, 0, false}, {"Zelk", 1100, 720, false}},
      {{"Tavlen", 1200, 800, true}, {"Tavlen", 1200, 800, true}},
      {{"T", -4, 300, false}, {"T", 1100, 300, false}},
      {{"T", 300, -1, false}, {"T", 300, 720, false}},
  };
  for (const Case& tc : cases) {
    const Config got = applyDefaults(tc.in);
    EXPECT_EQ(got.Title, tc.want.Title);
    EXPECT_EQ(got.Width, tc.want.Width);
    EXPECT_EQ(got.Height, tc.want.Height);
    EXPECT_EQ(got.CustomTitleBar, tc.want.CustomTitleBar);
  }
}

TEST(WindowTest, TransientSurfaceErrors) {
  EXPECT_TRUE(transientSurfaceError(base::Error("render: Surface is outdated: no framebuffer")));
  EXPECT_TRUE(transientSurfaceError(base::Error("Surface timed out")));
  EXPECT_TRUE(transientSurfaceError(base::Error("x: Surface was lost")));
  EXPECT_FALSE(transientSurfaceError(base::Error("render: draw frame: GL_OUT_OF_MEMORY")));
  EXPECT_FALSE(transientSurfaceError(base::Error("surface is outdated")));
}

// Without a display GLFW cannot start; New says so and leaves nothing behind.
TEST(WindowTest, NoDisplayFailsToInitialise) {
  const char* display = getenv("DISPLAY");
  const std::optional<std::string> saved =
      display ? std::optional<std::string>(display) : std::nullopt;
  unsetenv("DISPLAY");
  auto w = New(Config{});
  if (saved) setenv("DISPLAY", saved->c_str(), 1);
  ASSERT_FALSE(w);
  EXPECT_EQ(w.error().Message().rfind("zelk: glfw init: ", 0), 0u) << w.error().Message();
  EXPECT_NE(w.error().Message().find("DISPLAY"), std::string::npos) << w.error().Message();
}

// ---------------------------------------------------------------------------------------------
// The real window under Xvfb.

// Runs a command and returns its standard output, or nothing when it failed.
std::optional<std::string> RunCommand(const std::string& command) {
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return std::nullopt;
  std::string out;
  std::array<char, 256> buf{};
  while (fgets(buf.data(), buf.size(), p) != nullptr) out += buf.data();
  if (pclose(p) != 0) return std::nullopt;
  return out;
}

// The X id of the window with this exact title. Searching walks every window, and fails when one
// closes under it, as windows of tests running in parallel do: tries for a while.
std::optional<std::string> FindWindow(const std::string& title) {
  for (const auto end = std::chrono::steady_clock::now() + 30s;
       std::chrono::steady_clock::now() < end;) {
    if (auto out = RunCommand("xdotool search --name '^" + title + "$'")) {
      return std::string(base::TrimSpace(*out));
    }
    std::this_thread::sleep_for(50ms);
  }
  return std::nullopt;
}

}  // namespace
}  // namespace zelk

namespace zelk::input {
void PrintTo(const KeyEvent& e, std::ostream* os) {
  *os << "{key " << static_cast<int64_t>(e.Key) << ", mods " << static_cast<int>(e.Mods.Bits)
      << "}";
}
}  // namespace zelk::input

namespace zelk {
namespace {

class WindowGui : public ::testing::Test {
 protected:
  // Xvfb regenerates itself when its last client disconnects, and each window's Close ends
  // GLFW's connection: a window opened meanwhile finds no display and is retried briefly.
  static base::Result<std::unique_ptr<Window>> OpenRetrying(const Config& c) {
    auto made = New(c);
    for (int attempt = 0;
         attempt < 20 && !made &&
         made.error().Message().find("Failed to open display") != std::string::npos;
         attempt++) {
      std::this_thread::sleep_for(100ms);
      made = New(c);
    }
    return made;
  }
  void Open(Config c) {
    auto made = OpenRetrying(c);
    ASSERT_TRUE(made) << made.error().Message();
    window = std::move(*made);
    render::KeepGLDriverLoaded();
  }
  // Processes what the X server has delivered, waiting a little for it to arrive.
  void Pump() {
    for (int i = 0; i < 10; i++) window->WaitEvents(10ms);
  }
  // An X server of the test's own, for a test that sends real keys and pointer moves: on the
  // shared display they reach whichever window holds them, and a key whose release went astray
  // stays down for every later test.
  void OwnDisplay() {
    auto d = privateDisplay::Start(false);
    ASSERT_TRUE(d) << "no private X server";
    display.emplace(std::move(*d));
    env.emplace(display->name);
  }
  void TearDown() override {
    if (window) window->Close();
  }
  std::optional<privateDisplay> display;
  std::optional<displayEnv> env;
  std::unique_ptr<Window> window;
};

TEST_F(WindowGui, OpensWithTitleAndSize) {
  Open(Config{"zelk window test", 640, 360, false});
  const auto [w, h] = window->logicalSize();
  EXPECT_EQ(w, 640);
  EXPECT_EQ(h, 360);
  EXPECT_EQ(window->Renderer().FramebufferWidth(), 640);
  EXPECT_EQ(window->Renderer().ScaleX(), 1);
  EXPECT_FALSE(window->ShouldClose());
  auto found = FindWindow("zelk window test");
  ASSERT_TRUE(found) << "no window titled \"zelk window test\"";
  // The context is OpenGL 3.3 core or newer.
  GLint major = 0, minor = 0, profile = 0;
  glGetIntegerv(GL_MAJOR_VERSION, &major);
  glGetIntegerv(GL_MINOR_VERSION, &minor);
  glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &profile);
  EXPECT_GE(major * 10 + minor, 33);
  EXPECT_TRUE(profile & GL_CONTEXT_CORE_PROFILE_BIT);
}

TEST_F(WindowGui, DefaultsGiveZelk1100By720) {
  Open(Config{});
  const auto [w, h] = window->logicalSize();
  EXPECT_EQ(w, 1100);
  EXPECT_EQ(h, 720);
  EXPECT_TRUE(FindWindow("Zelk"));
}

TEST_F(WindowGui, PresentsADrawList) {
  // Placed where no other test's window covers it, since the screen grab sees what is on top.
  Open(Config{"present", 60, 40, false});
  glfwSetWindowPos(window->Handle(), 1210, 940);
  window->Renderer().ClearColor = render::RGBA8(10, 20, 30, 255);
  render::DrawList& dl = window->DrawList();
  dl.Reset();
  dl.AddRect(0, 0, 30, 40, {1, 0, 0, 1});
  Pump();
  ASSERT_TRUE(window->Present(dl));
  Pump();
  // What the X server shows in the window after the swap, read with ImageMagick's screen grab.
  auto id = FindWindow("present");
  ASSERT_TRUE(id);
  auto pixel = [&](int x, int y) {
    return RunCommand("import -window " + *id + " -crop 1x1+" + std::to_string(x) + "+" +
                      std::to_string(y) + " -depth 8 txt:-");
  };
  auto left = pixel(15, 20);
  auto right = pixel(45, 20);
  ASSERT_TRUE(left && right);
  EXPECT_NE(left->find("#FF0000"), std::string::npos) << *left;
  EXPECT_NE(right->find("#0A141E"), std::string::npos) << *right;
}

TEST_F(WindowGui, FramebufferResizeReachesTheRenderer) {
  Open(Config{"resize", 300, 200, false});
  glfwSetWindowSize(window->Handle(), 500, 400);
  for (int i = 0; i < 100 && window->Renderer().FramebufferWidth() != 500; i++) {
    window->WaitEvents(10ms);
  }
  EXPECT_EQ(window->Renderer().FramebufferWidth(), 500);
  EXPECT_EQ(window->Renderer().FramebufferHeight(), 400);
  EXPECT_EQ(window->Renderer().ScaleX(), 1);
}

TEST_F(WindowGui, WakeFromAnotherThreadEndsTheWait) {
  Open(Config{"wake", 200, 100, false});
  Pump();
  std::thread waker([] {
    std::this_thread::sleep_for(100ms);
    Window::Wake();
  });
  window->WaitEvents(-1ns);  // returns only on an event: the empty one posted above
  waker.join();
  window->WaitEvents(0ns);  // a zero wake time polls and returns at once
}

TEST_F(WindowGui, CloseTwiceReleasesOnce) {
  Open(Config{"close", 200, 100, false});
  window->Close();
  window->Close();
  EXPECT_EQ(window->Handle(), nullptr);
  EXPECT_TRUE(window->ShouldClose());
  EXPECT_FALSE(window->Present(render::DrawList{}));
  // GLFW was terminated: a new window can be opened afterwards.
  auto again = OpenRetrying(Config{"again", 100, 100, false});
  ASSERT_TRUE(again) << again.error().Message();
  (*again)->Close();
}

TEST_F(WindowGui, CursorShapesApply) {
  Open(Config{"cursor", 200, 100, false});
  for (int64_t c : {0, 1, 2, 3, 4, 99, -1}) {
    window->Mouse().SetCursor(static_cast<input::Cursor>(c));
    window->ApplyCursor();
  }
  EXPECT_EQ(glfwGetError(nullptr), GLFW_NO_ERROR);
}

TEST_F(WindowGui, ClipboardRoundTrip) {
  Open(Config{"clipboard", 200, 100, false});
  window->Clipboard().Set("zelk clipboard ✓");
  EXPECT_EQ(window->Clipboard().Get(), "zelk clipboard ✓");
}

// Real X input through the XTEST extension: the callbacks fill the records.
TEST_F(WindowGui, CallbacksFillTheInputRecords) {
  if (!RunCommand("command -v xdotool")) GTEST_SKIP() << "xdotool is not installed";
  OwnDisplay();
  Open(Config{"input test", 64, 64, false});
  Pump();
  int x = 0, y = 0;
  glfwGetWindowPos(window->Handle(), &x, &y);
  // The pointer moves into the window through the XTEST extension; keys and buttons go to the
  // window itself.
  ASSERT_TRUE(
      RunCommand("xdotool mousemove " + std::to_string(x + 40) + " " + std::to_string(y + 30)));
  for (int i = 0; i < 100 && window->Mouse().X != 40; i++) window->WaitEvents(10ms);
  auto id = FindWindow("input test");
  ASSERT_TRUE(id);
  ASSERT_TRUE(RunCommand("xdotool key --window " + *id + " a ctrl+KP_Enter click --window " + *id +
                         " 2 click --window " + *id + " 1 click --window " + *id +
                         " --repeat 2 5"));
  for (int i = 0; i < 100 && window->Mouse().ScrollY == 0; i++) window->WaitEvents(10ms);
  Pump();
  input::Mouse& m = window->Mouse();
  input::Keyboard& k = window->Keyboard();
  EXPECT_FLOAT_EQ(m.X, 40);
  EXPECT_FLOAT_EQ(m.Y, 30);
  EXPECT_EQ(k.Chars, (std::vector<char32_t>{U'a'}));
  EXPECT_EQ(k.Keys, (std::vector<input::KeyEvent>{{input::Key::A, {}},
                                                  {input::Key::Enter, input::kModCtrl},
                                                  {input::Key::MouseMiddle, {}}}));
  EXPECT_TRUE(m.Pressed);
  EXPECT_TRUE(m.Released);
  EXPECT_FALSE(m.Down);
  EXPECT_EQ(m.ScrollY, -2) << "button 5 scrolls down by one unit per notch";
  m.EndFrame();
  k.EndFrame();
  EXPECT_TRUE(k.Keys.empty());
}

// The desktop changes Xft.dpi while the window is open: the window follows, keeping its size in
// points, and ignores what leaves the scale as it is. Alone on a display and under a window
// manager, which resizes the window in its own time.
TEST_F(WindowGui, FollowsTheDesktopsContentScale) {
  if (!RunCommand("command -v xdotool")) GTEST_SKIP() << "xdotool is not installed";
  struct Step {
    const char* property;
    std::string value;
    float want;
  };
  const Step steps[] = {
      {"RESOURCE_MANAGER", "Xft.antialias:\t1\nXft.dpi:\t192\n", 2},
      {"RESOURCE_MANAGER", "Xft.dpi:\t192\nXcursor.size:\t48\n", 2},
      {"ZELK_OTHER", "Xft.dpi:\t96\n", 2},
      {"RESOURCE_MANAGER", "Xft.dpi:\tlarge\n", 1},
      {"RESOURCE_MANAGER", "Xft.dpi:\t144\n", 1.5f},
      {"RESOURCE_MANAGER", "Xft.dpi:\t1e9\n", kMaxContentScale},
      {"RESOURCE_MANAGER", "Xft.dpi:\t-96\n", 1},
      {"RESOURCE_MANAGER", "", 1},
      {"RESOURCE_MANAGER", "Xft.dpi:\t192\n", 2},
  };
  for (bool windowManager : {false, true}) {
    SCOPED_TRACE(windowManager ? "under a window manager" : "alone");
    auto own = privateDisplay::Start(windowManager);
    ASSERT_TRUE(own) << "no private X server";
    displayEnv ownEnv(own->name);
    ASSERT_TRUE(setRootProperty("RESOURCE_MANAGER", "Xft.dpi:\t96\n"));
    Open(Config{"scale", 300, 200, false, 150, 100});
    Pump();
    // The pointer rests on pixel (60, 40) of the window.
    int x = 0, y = 0;
    glfwGetWindowPos(window->Handle(), &x, &y);
    ASSERT_TRUE(
        RunCommand("xdotool mousemove " + std::to_string(x + 60) + " " + std::to_string(y + 40)));
    for (int i = 0; i < 100 && window->Mouse().X != 60; i++) window->WaitEvents(10ms);
    ASSERT_EQ(window->Mouse().X, 60);
    for (const Step& step : steps) {
      SCOPED_TRACE(step.value);
      ASSERT_TRUE(setRootProperty(step.property, step.value));
      const int wantW = static_cast<int>(std::lround(300 * step.want));
      for (int i = 0; i < 200 && window->Renderer().FramebufferWidth() != wantW; i++) {
        window->WaitEvents(10ms);
      }
      Pump();
      EXPECT_EQ(window->Renderer().FramebufferWidth(), wantW);
      EXPECT_EQ(window->Renderer().FramebufferHeight(), std::lround(200 * step.want));
      EXPECT_EQ(window->logicalSize(), std::make_pair(300, 200));
      EXPECT_FLOAT_EQ(window->Renderer().ScaleX(), step.want);
      EXPECT_FALSE(window->Text().SetScale(step.want)) << "the text is at another scale";
      // The pointer's pixel, in points now. A window manager moves a window that grows past the
      // screen, under a pointer that sends no motion.
      if (!windowManager) {
        EXPECT_FLOAT_EQ(window->Mouse().X, 60 / step.want);
        EXPECT_FLOAT_EQ(window->Mouse().Y, 40 / step.want);
      }
    }
    if (windowManager) {
      // A maximised window goes on filling the screen: its size in points changes instead.
      glfwMaximizeWindow(window->Handle());
      for (int i = 0; i < 200 && glfwGetWindowAttrib(window->Handle(), GLFW_MAXIMIZED) != GLFW_TRUE;
           i++) {
        window->WaitEvents(10ms);
      }
      Pump();
      int w = 0, h = 0;
      glfwGetWindowSize(window->Handle(), &w, &h);
      ASSERT_GT(w, 600);
      ASSERT_TRUE(setRootProperty("RESOURCE_MANAGER", "Xft.dpi:\t96\n"));
      for (int i = 0; i < 200 && window->Renderer().ScaleX() != 1; i++) window->WaitEvents(10ms);
      Pump();
      EXPECT_EQ(window->Renderer().FramebufferWidth(), w);
      EXPECT_EQ(window->Renderer().FramebufferHeight(), h);
      EXPECT_EQ(window->logicalSize(), std::make_pair(w, h));
      EXPECT_FLOAT_EQ(window->Renderer().ScaleX(), 1);
    }
    window->Close();
    window.reset();
  }
}

}  // namespace
}  // namespace zelk

namespace zelk {
namespace {

// The window's rectangle on screen in pixels, and whether it lies inside the work area.
struct screenRect {
  int x = 0, y = 0, w = 0, h = 0;
};
screenRect rectOf(GLFWwindow* w) {
  screenRect r;
  glfwGetWindowPos(w, &r.x, &r.y);
  glfwGetWindowSize(w, &r.w, &r.h);
  return r;
}
std::string describe(const screenRect& r) {
  return std::to_string(r.w) + "x" + std::to_string(r.h) + "+" + std::to_string(r.x) + "+" +
         std::to_string(r.y);
}

// At every desktop scale the window fits the screen's work area: it opens inside it, the user
// cannot make it smaller than a minimum that fits, and a change of the scale while it is open
// keeps it inside. A 1600x1000 screen under a window manager, where 900x560 points at scale 2
// would be 1800x1120 pixels.
TEST_F(WindowGui, StaysInsideTheScreensWorkArea) {
  if (!RunCommand("command -v import")) GTEST_SKIP() << "imagemagick's import is not installed";
  struct Case {
    int dpi;
    float scale;
  };
  const Case cases[] = {{96, 1}, {144, 1.5f}, {192, 2}};
  for (const Case& start : cases) {
    SCOPED_TRACE("started at " + std::to_string(start.dpi) + " dpi");
    auto own = privateDisplay::Start(true, 1600, 1000);
    ASSERT_TRUE(own) << "no private X server";
    displayEnv ownEnv(own->name);
    ASSERT_TRUE(
        setRootProperty("RESOURCE_MANAGER", "Xft.dpi:\t" + std::to_string(start.dpi) + "\n"));
    Open(Config{"fit", 1200, 800, true, 900, 560});
    GLFWmonitor* monitor = glfwGetPrimaryMonitor();
    ASSERT_NE(monitor, nullptr);
    int areaX = 0, areaY = 0, areaW = 0, areaH = 0;
    glfwGetMonitorWorkarea(monitor, &areaX, &areaY, &areaW, &areaH);
    ASSERT_GT(areaW, 0);
    auto inside = [&](const screenRect& r) {
      return r.x >= areaX && r.y >= areaY && r.x + r.w <= areaX + areaW &&
             r.y + r.h <= areaY + areaH;
    };
    // Waits for the window manager to settle the window where `done` holds: its answers come as
    // the window's own events. The guard only ends a hang.
    auto settle = [&](const std::function<bool()>& done) {
      for (const auto guard = std::chrono::steady_clock::now() + 60s;
           !done() && std::chrono::steady_clock::now() < guard;) {
        window->WaitEvents(10ms);
      }
      Pump();
    };
    settle([&] { return inside(rectOf(window->Handle())); });
    EXPECT_TRUE(inside(rectOf(window->Handle()))) << describe(rectOf(window->Handle()));
    EXPECT_NEAR(window->Renderer().ScaleX(), start.scale, 0.01);

    // Shrunk as far as it goes: the minimum at the scale, or the whole work area.
    const int wantW = std::min(static_cast<int>(900 * start.scale), areaW);
    const int wantH = std::min(static_cast<int>(560 * start.scale), areaH);
    glfwSetWindowSize(window->Handle(), 200, 150);
    settle([&] {
      const screenRect r = rectOf(window->Handle());
      return r.w == wantW && r.h == wantH;
    });
    screenRect r = rectOf(window->Handle());
    EXPECT_EQ(r.w, wantW);
    EXPECT_EQ(r.h, wantH);
    EXPECT_TRUE(inside(r)) << describe(r);

    // The window is painted edge to edge with a frame, so the screen's picture shows where it
    // lies.
    auto paint = [&] {
      const auto [lw, lh] = window->logicalSize();
      render::DrawList& dl = window->DrawList();
      dl.Reset();
      dl.AddRect(0, 0, static_cast<float>(lw), static_cast<float>(lh), {0.8f, 0.1f, 0.1f, 1});
      dl.AddRect(4, 4, static_cast<float>(lw) - 8, static_cast<float>(lh) - 8,
                 {0.9f, 0.9f, 0.9f, 1});
      ASSERT_TRUE(window->Present(dl));
      Pump();
    };
    paint();
    RunCommand("mkdir -p " TAVLEN_BINARY_DIR "/screenshots && import -display " + own->name +
               " -window root " TAVLEN_BINARY_DIR "/screenshots/zelk-fit-" +
               std::to_string(start.dpi) + "dpi-minimum.png");

    // Every other scale, live: the window follows and stays inside.
    for (const Case& to : cases) {
      if (to.dpi == start.dpi) continue;
      SCOPED_TRACE("changed to " + std::to_string(to.dpi) + " dpi");
      ASSERT_TRUE(
          setRootProperty("RESOURCE_MANAGER", "Xft.dpi:\t" + std::to_string(to.dpi) + "\n"));
      // The new scale comes first and the window manager's answer to the larger minimum after
      // it: settled once both have come.
      const int minW = std::min(static_cast<int>(900 * to.scale), areaW);
      const int minH = std::min(static_cast<int>(560 * to.scale), areaH);
      settle([&] {
        const screenRect now = rectOf(window->Handle());
        return std::abs(window->Renderer().ScaleX() - to.scale) < 0.01 && inside(now) &&
               now.w >= minW && now.h >= minH;
      });
      r = rectOf(window->Handle());
      EXPECT_NEAR(window->Renderer().ScaleX(), to.scale, 0.01);
      EXPECT_TRUE(inside(r)) << describe(r);
      // No smaller than the minimum where the screen has room for it.
      EXPECT_GE(r.w, minW) << describe(r);
      EXPECT_GE(r.h, minH) << describe(r);
      paint();
      RunCommand("import -display " + own->name +
                 " -window root " TAVLEN_BINARY_DIR "/screenshots/zelk-fit-" +
                 std::to_string(start.dpi) + "-to-" + std::to_string(to.dpi) + "dpi.png");
    }
    window->Close();
    window.reset();
  }
}

}  // namespace
}  // namespace zelk
