/*
 * Collects mouse events into per-frame state: button reports become edges, scroll and drops add
 * up, and EndFrame clears them for the next frame.
 */
#include "zelk/input/mouse.hpp"

namespace zelk::input {

void Mouse::SetPos(float x, float y) {
  X = x;
  Y = y;
}

void Mouse::SetButton(bool down) {
  // Edges are only ever set here, so a press and release within one frame leave both flags true.
  if (down && !prevDown) Pressed = true;
  if (!down && prevDown) Released = true;
  Down = down;
  prevDown = down;
}

void Mouse::SetRightButton(bool down) {
  if (down && !prevRightDown) RightPressed = true;
  if (!down && prevRightDown) RightReleased = true;
  RightDown = down;
  prevRightDown = down;
}

void Mouse::AddScroll(float dy) { ScrollY += dy; }

void Mouse::AddScrollX(float dx) { ScrollX += dx; }

void Mouse::Drop(const std::vector<std::string>& paths) {
  Dropped.insert(Dropped.end(), paths.begin(), paths.end());
}

void Mouse::EndFrame() {
  // prevDown stays, so a held button gives no second press.
  Pressed = Released = RightPressed = RightReleased = false;
  PressedAt.reset();
  KeepFocus = Consumed = false;
  ScrollX = ScrollY = 0;
  std::vector<std::string>().swap(Dropped);  // drops are rare: give the storage back
}

}  // namespace zelk::input
