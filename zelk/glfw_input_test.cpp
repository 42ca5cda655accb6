/*
 * Drives the mapping and feed functions with literal GLFW codes and a scrollNormalizer with
 * made-up times, so no window and no waiting is needed. The input tests read the results from
 * plain Keyboard and Mouse objects, which collect events over several calls; the order of the
 * feeds in a test is therefore part of what it checks.
 */
#include "zelk/glfw_input.hpp"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <chrono>

#include "zelk/scroll_normalizer.hpp"

namespace zelk {
namespace {

using input::Key;

// The expected values are plain numbers, not Key names, so that renumbering the enum fails here
// even when the mapping stays consistent with it. For the ranges mapped by arithmetic, the first
// and last members are listed, which catches a wrong base or a gap.
TEST(GlfwInputTest, KeyMapping) {
  struct Case {
    int glfw;
    int64_t want;
  };
  const Case cases[] = {
      {GLFW_KEY_LEFT, 1},
      {GLFW_KEY_RIGHT, 2},
      {GLFW_KEY_UP, 3},
      {GLFW_KEY_DOWN, 4},
      {GLFW_KEY_HOME, 5},
      {GLFW_KEY_END, 6},
      {GLFW_KEY_BACKSPACE, 7},
      {GLFW_KEY_DELETE, 8},
      {GLFW_KEY_ENTER, 9},
      {GLFW_KEY_KP_ENTER, 9},
      {GLFW_KEY_TAB, 10},
      {GLFW_KEY_A, 11},
      {GLFW_KEY_C, 12},
      {GLFW_KEY_V, 13},
      {GLFW_KEY_X, 14},
      {GLFW_KEY_Z, 15},
      {GLFW_KEY_S, 16},
      {GLFW_KEY_F, 17},
      {GLFW_KEY_H, 18},
      {GLFW_KEY_ESCAPE, 19},
      {GLFW_KEY_SPACE, 20},
      {GLFW_KEY_B, 21},
      {GLFW_KEY_D, 22},
      {GLFW_KEY_E, 23},
      {GLFW_KEY_G, 24},
      {GLFW_KEY_I, 25},
      {GLFW_KEY_J, 26},
      {GLFW_KEY_K, 27},
      {GLFW_KEY_L, 28},
      {GLFW_KEY_M, 29},
      {GLFW_KEY_N, 30},
      {GLFW_KEY_O, 31},
      {GLFW_KEY_P, 32},
      {GLFW_KEY_Q, 33},
      {GLFW_KEY_R, 34},
      {GLFW_KEY_T, 35},
      {GLFW_KEY_U, 36},
      {GLFW_KEY_W, 37},
      {GLFW_KEY_Y, 38},
      {GLFW_KEY_0, 39},
      {GLFW_KEY_5, 44},
      {GLFW_KEY_9, 48},
      {GLFW_KEY_F1, 49},
      {GLFW_KEY_F12, 60},
      {GLFW_KEY_COMMA, 61},
      {GLFW_KEY_PERIOD, 62},
      {GLFW_KEY_SLASH, 63},
      {GLFW_KEY_MINUS, 64},
      {GLFW_KEY_EQUAL, 65},
      {GLFW_KEY_LEFT_BRACKET, 66},
      {GLFW_KEY_RIGHT_BRACKET, 67},
      {GLFW_KEY_GRAVE_ACCENT, 68},
      {GLFW_KEY_SEMICOLON, 69},
      {GLFW_KEY_APOSTROPHE, 70},
      {GLFW_KEY_BACKSLASH, 71},
      {GLFW_KEY_PAGE_UP, 72},
      {GLFW_KEY_PAGE_DOWN, 73},
      {GLFW_KEY_INSERT, 74},
      // Keys without a value of their own.
      {GLFW_KEY_KP_1, 0},
      {GLFW_KEY_KP_ADD, 0},
      {GLFW_KEY_F13, 0},
      {GLFW_KEY_LEFT_SHIFT, 0},
      {GLFW_KEY_RIGHT_SUPER, 0},
      {GLFW_KEY_CAPS_LOCK, 0},
      {GLFW_KEY_PRINT_SCREEN, 0},
      {GLFW_KEY_MENU, 0},
      {GLFW_KEY_UNKNOWN, 0},
  };
  for (const Case& tc : cases) {
    EXPECT_EQ(static_cast<int64_t>(mapKey(tc.glfw)), tc.want) << "GLFW key " << tc.glfw;
  }
}

// Shift with both locks leaves 1, so the lock bits are gone; the second check shows that the other
// three modifiers keep their own bits.
TEST(GlfwInputTest, ModsKeepTheLowFourBits) {
  EXPECT_EQ(mapMods(GLFW_MOD_SHIFT | GLFW_MOD_CAPS_LOCK | GLFW_MOD_NUM_LOCK).Bits, 1);
  EXPECT_EQ(mapMods(GLFW_MOD_CONTROL | GLFW_MOD_ALT | GLFW_MOD_SUPER).Bits, 2 | 4 | 8);
}

TEST(GlfwInputTest, KeyEventsOnPressAndRepeatOnly) {
  input::Keyboard k;
  feedKey(k, GLFW_KEY_KP_ENTER, GLFW_PRESS, GLFW_MOD_CONTROL);
  feedKey(k, GLFW_KEY_KP_ENTER, GLFW_RELEASE, GLFW_MOD_CONTROL);
  feedKey(k, GLFW_KEY_DOWN, GLFW_PRESS, 0);
  feedKey(k, GLFW_KEY_DOWN, GLFW_REPEAT, GLFW_MOD_SHIFT);  // each repeat with its own modifiers
  feedKey(k, GLFW_KEY_DOWN, GLFW_REPEAT, 0);
  feedKey(k, GLFW_KEY_KP_3, GLFW_PRESS, 0);  // typed text arrives through the char callback
  // Six feeds leave four events: the release and the unmapped keypad 3 add nothing. Comparing the
  // whole list also checks the order and that the Shift of one repeat does not stick to the next.
  EXPECT_EQ(k.Keys, (std::vector<input::KeyEvent>{{Key::Enter, input::kModCtrl},
                                                  {Key::Down, {}},
                                                  {Key::Down, input::kModShift},
                                                  {Key::Down, {}}}));
}

TEST(GlfwInputTest, MouseButtons) {
  input::Mouse m;
  input::Keyboard k;
  feedMouseButton(m, k, GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS, GLFW_MOD_SHIFT);
  EXPECT_TRUE(m.Down && m.Pressed);
  EXPECT_EQ(m.Mods, input::kModShift);
  feedMouseButton(m, k, GLFW_MOUSE_BUTTON_LEFT, GLFW_RELEASE, 0);
  EXPECT_TRUE(m.Released && !m.Down);
  EXPECT_EQ(m.Mods, input::Mod{}) << "Mods follow releases too";
  feedMouseButton(m, k, GLFW_MOUSE_BUTTON_RIGHT, GLFW_PRESS, 0);
  EXPECT_TRUE(m.RightDown && m.RightPressed);
  // Ends the frame with the right button still held: the checks below expect Pressed and Released
  // to be cleared, while RightDown stays.
  m.EndFrame();

  // The middle, back and forward buttons are keys, on press only, and leave the buttons alone.
  feedMouseButton(m, k, GLFW_MOUSE_BUTTON_MIDDLE, GLFW_PRESS, GLFW_MOD_CONTROL);
  // Were this release to append an event, the list below would have a second MouseMiddle.
  feedMouseButton(m, k, GLFW_MOUSE_BUTTON_MIDDLE, GLFW_RELEASE, 0);
  feedMouseButton(m, k, GLFW_MOUSE_BUTTON_4, GLFW_PRESS, 0);
  feedMouseButton(m, k, GLFW_MOUSE_BUTTON_5, GLFW_PRESS, 0);
  // A button without a mapping: it adds no key event, yet its Alt must show up in Mods at the end.
  feedMouseButton(m, k, GLFW_MOUSE_BUTTON_6, GLFW_PRESS, GLFW_MOD_ALT);
  EXPECT_EQ(k.Keys, (std::vector<input::KeyEvent>{{Key::MouseMiddle, input::kModCtrl},
                                                  {Key::MouseBack, {}},
                                                  {Key::MouseForward, {}}}));
  EXPECT_FALSE(m.Down || m.Pressed || m.Released);
  EXPECT_TRUE(m.RightDown);
  EXPECT_EQ(m.Mods, input::kModAlt);
}

TEST(ScrollNormalizerTest, WheelAndTrackpadGestures) {
  using std::chrono::milliseconds;
  // One base time for the whole test; steps add their offsets to it, so gaps are exact to the
  // millisecond however slowly the test runs.
  const auto t0 = scrollNormalizer::Clock::now();
  struct Step {
    // Counted from t0, not from the step before: the gap between steps at 201 and 230 is 29 ms.
    int atMs;
    double dx, dy;
    float wantX, wantY;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  // In a precise gesture a delta is scaled by 10 / 42, so 4.2 gives 1 and 42 gives 10.
  const float p = static_cast<float>(4.2 * 10 / 42);  // a precise delta of 4.2 scrolls 1 unit
  const Case cases[] = {
      {"a wheel passes whole deltas through", {{0, 0, 1, 0, 1}, {50, 0, -3, 0, -3}}},
      {"fractions make the gesture precise",
       {{0, 0, 4.2, 0, p}, {20, 0, 42, 0, 10}, {40, 21, 0, 5, 0}}},
      {"a pause of more than 200 ms starts a wheel gesture",
       {{0, 0, 4.2, 0, p}, {201, 0, 2, 0, 2}, {230, 0, 4.2, 0, p}}},
      {"a pause of exactly 200 ms continues the gesture", {{0, 0, 4.2, 0, p}, {200, 0, 42, 0, 10}}},
      {"a fraction on either axis counts", {{0, 0.5, 0, 0.5f * 10 / 42, 0}}},
  };
  // The 200 ms limit is checked from both sides. After a fractional 4.2, a whole 42 at exactly 200
  // ms is still scaled, to 10; a whole 2 at 201 ms begins a new gesture and passes as 2. In that
  // new gesture a 4.2 at 230 ms turns it precise again and gives 1.
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    // A new one for each case, since it remembers the gesture from call to call and a precise one
    // would leak into the next case.
    scrollNormalizer s;
    for (const Step& step : tc.steps) {
      const auto [x, y] = s.normalize(step.dx, step.dy, t0 + milliseconds(step.atMs));
      EXPECT_FLOAT_EQ(x, step.wantX) << step.atMs;
      EXPECT_FLOAT_EQ(y, step.wantY) << step.atMs;
    }
  }
}

}  // namespace
}  // namespace zelk
