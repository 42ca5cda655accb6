/*
 * Feeds events to Mouse and Keyboard as a window would and checks what one frame sees and what
 * EndFrame leaves. The cases centre on the split between per-frame state, which must be cleared,
 * and held state, which must survive so that a drag can go on.
 */
#include "zelk/input/mouse.hpp"

#include <gtest/gtest.h>

#include "zelk/input/keyboard.hpp"

namespace zelk::input {
namespace {

TEST(MouseTest, ButtonEdgesWithinOneWait) {
  struct Case {
    const char* name;
    std::vector<bool> events;  // left-button states in arrival order
    bool down, pressed, released;
  };
  // A fresh Mouse counts as up, so a lone release is no edge, and a repeated press finds the
  // button already down.
  const Case cases[] = {
      {"press and release in one wait", {true, false}, false, true, true},
      {"two presses set Pressed once", {true, true}, true, true, false},
      {"release without a press", {false}, false, false, false},
      {"press", {true}, true, true, false},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    Mouse m;
    for (bool down : tc.events) m.SetButton(down);
    EXPECT_EQ(m.Down, tc.down);
    EXPECT_EQ(m.Pressed, tc.pressed);
    EXPECT_EQ(m.Released, tc.released);
    EXPECT_FALSE(m.RightDown || m.RightPressed || m.RightReleased);
  }
}

TEST(MouseTest, DragContinuesAcrossEndFrame) {
  Mouse m;
  m.SetPos(5, 6);
  m.SetButton(true);
  m.SetRightButton(true);
  m.AddScroll(2);
  // Scroll adds up with its sign: 2 - 0.5 = 1.5, which a float holds exactly.
  m.AddScroll(-0.5f);
  m.AddScrollX(1);
  m.Consumed = m.KeepFocus = true;
  m.Mods = kModShift;
  m.SetCursor(Cursor::IBeam);
  m.Drop({"/tmp/a"});
  m.Drop({"/tmp/b", "/tmp/c"});
  EXPECT_EQ(m.ScrollY, 1.5f);
  EXPECT_EQ(m.Dropped, (std::vector<std::string>{"/tmp/a", "/tmp/b", "/tmp/c"}));

  m.EndFrame();
  EXPECT_TRUE(m.Down);
  EXPECT_TRUE(m.RightDown);
  EXPECT_FALSE(m.Pressed || m.Released || m.RightPressed || m.RightReleased);
  EXPECT_FALSE(m.Consumed || m.KeepFocus);
  EXPECT_EQ(m.ScrollX, 0);
  EXPECT_EQ(m.ScrollY, 0);
  EXPECT_TRUE(m.Dropped.empty());
  EXPECT_EQ(m.X, 5);
  EXPECT_EQ(m.Mods, kModShift);
  EXPECT_EQ(m.Cursor, Cursor::IBeam);

  // Still held: the next frame sees Down with neither edge; a second press is not new.
  m.SetButton(true);
  EXPECT_FALSE(m.Pressed);
  m.SetButton(false);
  EXPECT_TRUE(m.Released);
  // Only the new path may appear, as the drops of the frame before are gone.
  m.Drop({"/tmp/d"});
  EXPECT_EQ(m.Dropped, (std::vector<std::string>{"/tmp/d"}));
}

TEST(KeyboardTest, EndFrameEmptiesKeepingStorage) {
  Keyboard k;
  k.TypeRune(U'é');
  k.PressKey(Key::Enter, kModCtrl);
  k.PressKey(Key::Enter, kModCtrl | kModShift);
  // Ctrl is 2 and Shift is 1, so together they are 3.
  EXPECT_EQ(k.Keys[1], (KeyEvent{Key::Enter, Mod{3}}));
  const size_t cap = k.Keys.capacity();
  k.EndFrame();
  EXPECT_TRUE(k.Chars.empty());
  EXPECT_TRUE(k.Keys.empty());
  EXPECT_EQ(k.Keys.capacity(), cap);
}

}  // namespace
}  // namespace zelk::input
