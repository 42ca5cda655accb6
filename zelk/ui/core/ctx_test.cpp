/*
 * Drives a frame context without a window through repaint requests, wake times, the widget state
 * store, automatic ids, inherited settings, focus rings and the return of freed heap. The
 * fixture's context has no text engine and no focus scope, and counts its wake calls. Tests call
 * it as a loop would: BeginFrame, the calls of a build, EndFrame. Much shows only across that
 * boundary, since a thread's request is picked up by the next BeginFrame and unused states go at
 * EndFrame.
 */
#include "zelk/ui/core/ctx.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "zelk/input/keyboard.hpp"
#include "zelk/input/mouse.hpp"
#include "zelk/theme/theme.hpp"
#include "zelk/ui/core/focus.hpp"
#include "zelk/ui/core/window_host.hpp"

namespace zelk::ui {
namespace {

using std::chrono::milliseconds;

struct State {
  int value = 0;
};

class CtxTest : public ::testing::Test {
 protected:
  // Ends the current build before beginning the next, so what was asked for since the last
  // BeginFrame decides which states survive. A test's first frame calls BeginFrame directly.
  void frame() {
    ctx->EndFrame();
    ctx->BeginFrame(&mouse, &keyboard, 800, 600);
  }
  // Atomic because threads that invalidate run the wake function; declared before ctx, so it is
  // still alive while the context is destroyed.
  std::atomic<int> posts{0};
  std::unique_ptr<Ctx> ctx = Ctx::New(nullptr, nullptr, [this] { posts++; });
  input::Mouse mouse;
  input::Keyboard keyboard;
};

TEST_F(CtxTest, InvalidateFromTwoThreadsGivesOnePaint) {
  ctx->BeginFrame(&mouse, &keyboard, 800, 600);
  EXPECT_TRUE(ctx->NeedsPaint());  // the first frame paints
  ctx->ClearNeedsPaint();
  std::thread t1([&] { ctx->Invalidate(); });
  std::thread t2([&] { ctx->Invalidator()(); });
  t1.join();
  t2.join();
  // Each call wakes the loop, yet both requests set one shared flag, so they end in a single
  // paint.
  EXPECT_EQ(posts.load(), 2);
  EXPECT_FALSE(ctx->NeedsPaint());  // seen by the next frame, not this one
  frame();
  EXPECT_TRUE(ctx->NeedsPaint());
  ctx->ClearNeedsPaint();
  frame();
  EXPECT_FALSE(ctx->NeedsPaint());
}

TEST_F(CtxTest, AHandleOutlivingTheContextDoesNothingHarmful) {
  Invalidator handle = ctx->Invalidator();
  Invalidator copy = handle;
  ctx->DisarmWake();
  copy();
  EXPECT_EQ(posts.load(), 0);
  ctx.reset();
  // The handle shares ownership of the wake state, so the flag it sets still exists after the
  // context is gone.
  handle();
  // A default handle holds no wake state at all; invalidating through it must be a no-op.
  Invalidator().Invalidate();
  EXPECT_EQ(posts.load(), 0);
}

TEST_F(CtxTest, InputPhaseMarksTheFrameDirty) {
  ctx->BeginFrame(&mouse, &keyboard, 800, 600);
  ctx->ClearNeedsPaint();
  ctx->MarkNeedsPaint();
  EXPECT_FALSE(ctx->InputDirty());
  ctx->BeginInputPhase();
  EXPECT_FALSE(ctx->InputDirty());
  ctx->MarkNeedsPaint();
  ctx->EndInputPhase();
  EXPECT_TRUE(ctx->InputDirty());
  // The mark outlives EndInputPhase so that the loop can read it; the next input phase starts
  // clean.
  ctx->BeginInputPhase();
  EXPECT_FALSE(ctx->InputDirty());
}

TEST_F(CtxTest, EarliestWakeOfTheBuildWins) {
  ctx->BeginFrame(&mouse, &keyboard, 800, 600);
  EXPECT_EQ(ctx->AnimationWait(), std::make_pair(base::Duration(0), false));
  ctx->Animate(milliseconds(5));
  ctx->Animate(milliseconds(20));
  EXPECT_EQ(ctx->AnimationWait(), std::make_pair(base::Duration(milliseconds(5)), true));
  // A negative wait counts as 0, which is earlier than the standing 5 ms, so it takes over.
  ctx->Animate(milliseconds(-3));
  EXPECT_EQ(ctx->AnimationWait(), std::make_pair(base::Duration(0), true));
  frame();
  EXPECT_FALSE(ctx->AnimationWait().second);
}

TEST_F(CtxTest, WidgetStoreKeepsStateWhileAskedFor) {
  int makes = 0;
  auto make = [&] {
    makes++;
    return std::make_shared<State>();
  };
  ctx->BeginFrame(&mouse, &keyboard, 800, 600);
  ctx->Widget<State>("w", make)->value = 7;
  frame();
  EXPECT_EQ(ctx->Widget<State>("w", make)->value, 7);
  EXPECT_EQ(makes, 1);

  // Only peeked at for a frame: dropped at its end, and made fresh when asked for again.
  frame();
  EXPECT_EQ(ctx->peekWidget<State>("w")->value, 7);
  frame();
  EXPECT_EQ(ctx->peekWidget<State>("w"), nullptr);
  EXPECT_EQ(ctx->Widget<State>("w", make)->value, 0);
  EXPECT_EQ(makes, 2);

  // Absent for a whole frame: state lost, fresh on return.
  ctx->Widget<State>("w", make)->value = 3;
  frame();
  frame();
  EXPECT_EQ(ctx->Widget<State>("w", make)->value, 0);

  // Asked for in the first build of a pass but not in the last: dropped.
  ctx->Widget<State>("twice", make)->value = 1;
  frame();
  ctx->Widget<State>("twice", make);
  // A second BeginFrame with no EndFrame between starts another build of the same pass; only ids
  // asked for after it survive the end of the frame.
  ctx->BeginFrame(&mouse, &keyboard, 800, 600);
  frame();
  EXPECT_EQ(ctx->peekWidget<State>("twice"), nullptr);
}

TEST_F(CtxTest, EmptyEntriesStayAndOtherTypesAreNeverCast) {
  int makes = 0;
  ctx->BeginFrame(&mouse, &keyboard, 800, 600);
  auto none = [&] {
    makes++;
    return std::shared_ptr<State>();
  };
  // The store keeps a typed but empty pointer, which the cast still finds, so the entry counts as
  // present and make does not run again in the next frame.
  EXPECT_EQ(ctx->Widget<State>("e", none), nullptr);
  frame();
  EXPECT_EQ(ctx->Widget<State>("e", none), nullptr);
  EXPECT_EQ(makes, 1);

  ctx->Widget<State>("t", [] { return std::make_shared<State>(State{5}); });
  EXPECT_EQ(ctx->peekWidget<std::string>("t"), nullptr);
  // The entry holds a State, so the lookup as a string does not match; the new value takes over
  // the id and the State leaves the store.
  auto s = ctx->Widget<std::string>("t", [] { return std::make_shared<std::string>("fresh"); });
  EXPECT_EQ(*s, "fresh");
  EXPECT_EQ(ctx->peekWidget<State>("t"), nullptr);
}

TEST_F(CtxTest, AutomaticIdsFollowBuildOrder) {
  // The second round must give the same ids, as the counter restarts each frame. One counter
  // serves every prefix, hence button-2 after checkbox-1; the given id save uses up no number, so
  // node gets 3.
  for (int i = 0; i < 2; i++) {
    ctx->BeginFrame(&mouse, &keyboard, 800, 600);
    EXPECT_EQ(ctx->autoID("checkbox", ""), "checkbox-1");
    EXPECT_EQ(ctx->autoID("button", ""), "button-2");
    EXPECT_EQ(ctx->autoID("button", "save"), "save");
    EXPECT_EQ(ctx->autoID("node", ""), "node-3");
    ctx->EndFrame();
  }
}

TEST_F(CtxTest, PushEnvOverridesWhatIsSetAndPopRestoresAll) {
  ctx->BeginFrame(&mouse, &keyboard, 800, 600);
  EXPECT_EQ(ctx->controlHeight(), theme::Current()->Metrics.ControlHeight);
  ctx->env().joined = {true, true, false};
  Env saved = ctx->pushEnv(Env{});
  EXPECT_FALSE(ctx->env().hasColor);
  EXPECT_TRUE(ctx->env().joined.first);

  Env over;
  over.hasControlHeight = true;
  over.controlHeight = 26;
  over.fontSize = 99;  // not set: ignored
  Env saved2 = ctx->pushEnv(over);
  EXPECT_EQ(ctx->controlHeight(), 26);
  EXPECT_FALSE(ctx->env().hasSize);
  // Changed by hand, since pushEnv leaves the joined fields alone; popEnv puts back the whole
  // saved record and so restores them too.
  ctx->env().joined = {};
  ctx->popEnv(saved2);
  EXPECT_TRUE(ctx->env().joined.in);
  EXPECT_FALSE(ctx->env().hasControlHeight);
  ctx->popEnv(saved);
  frame();
  EXPECT_FALSE(ctx->env().joined.in);
}

TEST_F(CtxTest, WindowTitleOnlyThroughATitler) {
  struct Host : WindowHost {
    void BeginMove() override {}
    void Close() override {}
    float ControlsInset() override { return 0; }
    bool CustomTitleBar() override { return true; }
    bool IsMaximized() override { return false; }
    void Minimize() override {}
    bool NativeControls() override { return false; }
    void ToggleMaximize() override {}
  };
  // Setting titles is an interface of its own beside WindowHost; with no host, or a plain one,
  // SetWindowTitle does nothing.
  struct TitledHost : Host, WindowTitler {
    void SetTitle(std::string_view t) override { title = t; }
    std::string title;
  };
  ctx->SetWindowTitle("none");
  ctx->SetWindow(std::make_shared<Host>());
  ctx->SetWindowTitle("plain");
  auto titled = std::make_shared<TitledHost>();
  ctx->SetWindow(titled);
  ctx->SetWindowTitle("Tavlen");
  EXPECT_EQ(titled->title, "Tavlen");
}

TEST_F(CtxTest, ClockFrameTimeAndResources) {
  TimePoint t0 = TimePoint() + std::chrono::hours(1);
  ctx->SetClock([&] { return t0; });
  EXPECT_EQ(ctx->Now(), t0);  // no frame yet: the clock itself
  ctx->BeginFrame(&mouse, &keyboard, 640, 480);
  t0 += milliseconds(10);
  EXPECT_EQ(ctx->Now(), t0 - milliseconds(10));  // the frame's time stays
  EXPECT_EQ(ctx->Viewport(), std::make_pair(640.f, 480.f));
  EXPECT_EQ(frameViewport(), std::make_pair(640.f, 480.f));
  EXPECT_EQ(ctx->Theme(), theme::Current());
  EXPECT_EQ(ctx->Mouse(), &mouse);
  EXPECT_NE(ctx->Dialogs(), nullptr);
  EXPECT_NE(ctx->Commands(), nullptr);
  EXPECT_TRUE(focusVisible());  // no scope: rings show

  ctx->Overlay(nullptr);
  ctx->Overlay(layout::New(layout::Box()));
  EXPECT_EQ(ctx->Overlays().size(), 1u);
  frame();
  EXPECT_TRUE(ctx->Overlays().empty());
}

TEST(CtxFocus, FocusChangesRepaintAndRingsFollowTheModality) {
  auto scope = NewFocusScope();
  auto ctx = Ctx::New(nullptr, scope, nullptr);
  input::Mouse m;
  input::Keyboard k;
  ctx->BeginFrame(&m, &k, 100, 100);
  ctx->ClearNeedsPaint();
  EXPECT_TRUE(focusVisible());
  m.SetButton(true);
  // A press handled by the scope ends keyboard modality: rings hide, and the context is marked for
  // a repaint that removes them.
  scope->HandleMouse(&m);
  EXPECT_TRUE(ctx->NeedsPaint());
  EXPECT_FALSE(focusVisible());
}

// Private memory of this process, in KiB.
long anonKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // Reading starts after the 8 characters of the label; atol skips the padding and stops at the
    // unit, so "RssAnon:  5120 kB" gives 5120.
    if (line.rfind("RssAnon:", 0) == 0) return std::atol(line.c_str() + 8);
  }
  return -1;
}

// Frames keep what they free; what closed tabs freed comes back at the end of the first frame a
// second after the ask, even from the middle of the heap, where no threshold would ever trim it.
TEST_F(CtxTest, FreedHeapGoesBackASecondAfterTheAsk) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizer's allocator keeps its own heap";
#endif
  TimePoint t = TimePoint() + std::chrono::hours(1);
  ctx->SetClock([&] { return t; });
  constexpr size_t kChunk = 4096, kChunks = 12 * 1024;  // 48 MiB of small blocks
  std::vector<std::unique_ptr<char[]>> blocks;
  std::vector<std::unique_ptr<char[]>> pins;
  auto fillAndFree = [&] {
    blocks.reserve(kChunks);
    for (size_t i = 0; i < kChunks; i++) {
      blocks.emplace_back(new char[kChunk]);
      // Writing to the pages makes them resident; memory merely allocated might not show in the
      // RssAnon figure.
      std::memset(blocks.back().get(), 1, kChunk);
    }
    // A block above them keeps the freed ones in the middle of the heap.
    pins.emplace_back(new char[64]);
    const long held = anonKiB();
    blocks.clear();
    blocks.shrink_to_fit();
    return held;
  };

  // A frame at t (ended and begun again), then the window's pass as FrameLoop runs it.
  auto pass = [&] {
    // Begins before it ends, unlike frame(), so the EndFrame that may release the heap belongs to
    // a frame begun at the current t.
    ctx->BeginFrame(&mouse, &keyboard, 800, 600);
    ctx->EndFrame();
  };
  long held = fillAndFree();
  ReleaseFreeHeapSoon();
  pass();
  // The bounds leave slack for other allocations: of the 48 MiB freed, less than 8 may be gone
  // before the second has passed, and more than 32 must be gone after it.
  EXPECT_GT(anonKiB(), held - 8 * 1024) << "released before the second passed";
  const auto wait = ctx->AnimationWait();
  EXPECT_TRUE(wait.second) << "an idle window is woken for the release";
  EXPECT_LE(wait.first, std::chrono::seconds(1));
  t += std::chrono::seconds(1);
  pass();
  EXPECT_LT(anonKiB(), held - 32 * 1024) << "held " << held << " KiB";

  // Asked once, released once: later frames keep their heap again.
  held = fillAndFree();
  t += std::chrono::seconds(5);
  pass();
  EXPECT_GT(anonKiB(), held - 8 * 1024) << "held " << held << " KiB";
  EXPECT_FALSE(ctx->AnimationWait().second);
}

}  // namespace
}  // namespace zelk::ui
