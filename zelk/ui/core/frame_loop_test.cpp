/*
 * Drives a FrameLoop pass by pass with no window and checks how often it builds and paints, and
 * where keys end up. A fake host supplies the size and records what was presented, while a fake
 * field and command host record the keys that reach them. The fixture wires these together and
 * runs one pass up front, so tests compare counters before and after their own passes instead of
 * reading totals. Input is written into the mouse or keyboard record first and takes effect at the
 * next Pass.
 */
#include "zelk/ui/core/frame_loop.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "zelk/input/keyboard.hpp"
#include "zelk/input/mouse.hpp"
#include "zelk/ui/core/chord.hpp"
#include "zelk/ui/core/ctx.hpp"
#include "zelk/ui/core/focus.hpp"
#include "zelk/ui/core/node.hpp"

namespace zelk::ui {
namespace {

using input::Key;
using input::KeyEvent;
using std::chrono::milliseconds;

struct Host : PassHost {
  std::pair<float, float> LogicalSize() override {
    calls++;
    // The size changes between two reads: the first call answers 300 by 200, the second and later
    // ones 500 by 400. A test must zero the call count first, because the fixture's own pass has
    // already read the size.
    if (resizeAfterFirstRead && calls == 2) size = {500, 400};
    return size;
  }
  void Present(layout::Element& root) override { presented.push_back(root.Frame); }
  void ApplyCursor(input::Cursor c) override { cursor = c; }
  std::pair<float, float> size{300, 200};
  bool resizeAfterFirstRead = false;
  int calls = 0;
  std::vector<render::Rect> presented;
  input::Cursor cursor = input::Cursor::Arrow;
};

struct Field : Focusable {
  void Blur() override {}
  bool CapturesTab() override { return false; }
  void Focus() override {}
  layout::ElementPtr FocusEl() override { return nullptr; }
  bool FocusOnClick() override { return false; }
  // Stays false even after EnsureFocus, yet the tests expect keys here, so delivery has to follow
  // the scope's own record of the focus.
  bool Focused() override { return false; }
  void HandleKeys(const std::vector<KeyEvent>& k) override {
    keys.insert(keys.end(), k.begin(), k.end());
  }
  void HandleText(const std::vector<char32_t>&) override {}
  std::vector<KeyEvent> keys;
};

class TestApp : public App {
 public:
  ViewPtr Body(Ctx& ctx) override {
    // Runs in each build with the same shared field, so the keys it collects add up across builds
    // and passes.
    ctx.Focus()->Add(field);
    ctx.Focus()->EnsureFocus(field);
    if (animate) ctx.Animate(wake);
    return Column();
  }
  std::shared_ptr<Field> field = std::make_shared<Field>();
  bool animate = false;
  base::Duration wake{0};
};

class HookedApp : public TestApp, public KeyHook {
 public:
  // Records each key before answering, so taken keys are listed too; true for Q keeps it from the
  // field.
  bool OnKey(Ctx&, Key key, input::Mod) override {
    offered.push_back(key);
    return key == Key::Q;
  }
  std::vector<Key> offered;
};

// A command host that takes Ctrl+K.
struct Commands : CommandsHost {
  void beginFrame() override {}
  layout::ElementPtr Layout(Ctx&) override { return nullptr; }
  void Dispatch(input::Keyboard& kb) override {
    std::erase_if(kb.Keys, [&](const KeyEvent& e) {
      if (!chord.Matches(e.Key, e.Mods)) return false;
      taken++;
      return true;
    });
  }
  Chord chord = MustParseChord("Mod+K");
  int taken = 0;
};

template <class A>
class LoopTest : public ::testing::Test {
 protected:
  LoopTest() {
    // Must be set before the context is made, which is when the hosts are created. Handing out the
    // shared instance lets a test read its count.
    Hosts().NewCommandsHost = [this] { return commands; };
    ctx = Ctx::New(nullptr, scope, nullptr);
    loop = std::make_unique<FrameLoop>(app, *ctx, *scope, mouse, keyboard, host);
    loop->Pass();  // the first pass always paints
  }
  // The installed maker captures this fixture, so leaving it in place would give a later test a
  // dangling pointer.
  ~LoopTest() override { Hosts() = DefaultHosts(); }
  std::shared_ptr<Commands> commands = std::make_shared<Commands>();
  std::shared_ptr<FocusScope> scope = NewFocusScope();
  std::unique_ptr<Ctx> ctx;
  A app;
  Host host;
  input::Mouse mouse;
  input::Keyboard keyboard;
  // Declared last so that it is destroyed first: it holds references to the members above.
  std::unique_ptr<FrameLoop> loop;
};

using PassTest = LoopTest<TestApp>;
using HookTest = LoopTest<HookedApp>;

TEST_F(PassTest, WhatEachPassBuildsAndPaints) {
  EXPECT_EQ(loop->paints, 1u);
  struct Step {
    const char* name;
    std::function<void()> input;
    uint64_t builds;  // added by the pass
    uint64_t paints;
  };
  // The steps share one loop and depend on their order: the drag needs the button held by the step
  // before it.
  const std::vector<Step> steps = {
      {"nothing", [] {}, 1, 0},
      {"pointer move, no button", [&] { mouse.SetPos(10, 10); }, 1, 0},
      {"key press: a second build", [&] { keyboard.PressKey(Key::A, {}); }, 2, 1},
      {"press", [&] { mouse.SetButton(true); }, 2, 1},
      {"drag while held", [&] { mouse.SetPos(20, 10); }, 2, 1},
      {"release", [&] { mouse.SetButton(false); }, 2, 1},
      {"scroll", [&] { mouse.AddScroll(1); }, 2, 1},
      {"typed text", [&] { keyboard.TypeRune(U'x'); }, 2, 1},
      {"a drop", [&] { mouse.Drop({"/tmp/a"}); }, 2, 1},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    const uint64_t b = loop->builds, p = loop->paints;
    s.input();
    loop->Pass();
    EXPECT_EQ(loop->builds - b, s.builds);
    EXPECT_EQ(loop->paints - p, s.paints);
  }
}

TEST_F(PassTest, AnExpiredWakePresentsTheFrameItBuilt) {
  app.animate = true;
  app.wake = milliseconds(16);
  const uint64_t b = loop->builds, p = loop->paints;
  const auto wait = loop->Pass();
  EXPECT_EQ(wait, std::make_pair(base::Duration(milliseconds(16)), true));
  EXPECT_EQ(loop->builds - b, 1u);
  EXPECT_EQ(loop->paints - p, 1u);
  app.wake = base::Duration(0);
  // A zero wait with true differs from zero with false: the flag, not the duration, tells the loop
  // whether to block.
  EXPECT_EQ(loop->Pass(), std::make_pair(base::Duration(0), true));  // keeps running
  app.animate = false;
  loop->Pass();  // the pass after the last wake still paints once
  EXPECT_EQ(loop->Pass(), std::make_pair(base::Duration(0), false));  // blocks
}

TEST_F(PassTest, AResizeBetweenBuildAndPaintPaintsAFreshBuild) {
  host.calls = 0;
  host.resizeAfterFirstRead = true;
  const uint64_t b = loop->builds;
  // No input is pending, so the size change alone has to cause the second build and the paint.
  loop->Pass();
  EXPECT_EQ(loop->builds - b, 2u);
  EXPECT_EQ(host.presented.back(), (render::Rect{0, 0, 500, 400}));
}

TEST_F(PassTest, MinimisedWindowBuildsRoutesAndPaintsNothing) {
  host.size = {0, 0};
  keyboard.PressKey(Key::A, {});
  const uint64_t b = loop->builds, p = loop->paints;
  loop->Pass();
  EXPECT_EQ(loop->builds, b);
  EXPECT_EQ(loop->paints, p);
  EXPECT_TRUE(app.field->keys.empty());
  EXPECT_EQ(keyboard.Keys.size(), 1u);  // kept until the window has a size again
  host.size = {300, 200};
  loop->Pass();
  EXPECT_EQ(app.field->keys.size(), 1u);
}

TEST_F(PassTest, InvalidateFromAWorkerPaintsOnce) {
  // Joined before the pass, so the request is already pending; the second pass shows that one
  // paint uses it up.
  std::thread([&] { ctx->Invalidate(); }).join();
  const uint64_t p = loop->paints;
  loop->Pass();
  loop->Pass();
  EXPECT_EQ(loop->paints - p, 1u);
}

TEST_F(PassTest, WithoutAKeyHookKeysGoFromCommandsToTheFocusedWidget) {
  keyboard.PressKey(Key::K, input::kModCtrl);
  keyboard.PressKey(Key::Q, {});
  loop->Pass();
  EXPECT_EQ(commands->taken, 1);
  EXPECT_EQ(app.field->keys, (std::vector<KeyEvent>{{Key::Q, {}}}));
}

TEST_F(HookTest, RoutingOrderCommandsThenHookThenFocus) {
  keyboard.PressKey(Key::K, input::kModCtrl);
  keyboard.PressKey(Key::Q, {});
  keyboard.PressKey(Key::W, {});
  loop->Pass();
  EXPECT_EQ(commands->taken, 1);
  // Ctrl+K is missing here because commands ran first, and Q is missing from the field below
  // because the hook took it; only W gets all the way through.
  EXPECT_EQ(app.offered, (std::vector<Key>{Key::Q, Key::W}));
  EXPECT_EQ(app.field->keys, (std::vector<KeyEvent>{{Key::W, {}}}));
}

}  // namespace
}  // namespace zelk::ui
