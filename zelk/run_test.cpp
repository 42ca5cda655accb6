// Run and the main loop with a real window under Xvfb.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "zelk/render/gl_test_support.hpp"
#include "zelk/ui/ctx.hpp"
#include "zelk/ui/node.hpp"
#include "zelk/window.hpp"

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
  void Close() override { closed = true; }

  Window* window = nullptr;
  ui::Invalidator handle;
  bool handleSet = false;
  std::atomic<int> builds{0};
  std::vector<uint64_t> paintsAtBuild;  // main thread only
  bool closed = false;
};

class RunGui : public ::testing::Test {
 protected:
  static void TearDownTestSuite() { glfwTerminate(); }
};

TEST_F(RunGui, InvalidateFromAWorkerWakesTheBlockedLoopAndPaintsOnce) {
  auto made = New(Config{"zelk run test", 320, 200, false});
  for (int i = 0; i < 20 && !made; i++) {
    std::this_thread::sleep_for(100ms);
    made = New(Config{"zelk run test", 320, 200, false});
  }
  ASSERT_TRUE(made) << made.error().Message();
  std::unique_ptr<Window> w = std::move(*made);
  render::KeepGLDriverLoaded();
  // Away from the windows of other tests, whose mapping over this one would wake the loop.
  glfwSetWindowPos(w->Handle(), 700, 860);
  CountingApp app;
  app.window = w.get();
  int before = 0, after = 0;
  std::jthread worker([&] {
    // Wait until the loop blocks: no build for a while.
    int last = -1, stable = 0;
    while (stable < 3) {
      std::this_thread::sleep_for(250ms);
      const int now = app.builds.load();
      stable = now == last ? stable + 1 : 0;
      last = now;
    }
    before = app.builds.load();
    app.handle();
    std::this_thread::sleep_for(400ms);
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
  ui::Invalidator stale = app.handle;
  w->Close();
  stale();  // after the window closed: harmless
}

}  // namespace
}  // namespace zelk
