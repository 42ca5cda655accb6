#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "zelk/input/cursor.hpp"
#include "zelk/input/mod.hpp"

namespace zelk::input {

// The mouse input of one frame. The window's callbacks fill it while the loop waits; handlers
// mark what they take (Consumed, KeepFocus, scroll set back to 0).
struct Mouse {
  float X = 0;  // logical points from the top left of the window's content
  float Y = 0;
  bool Down = false;      // left button held
  bool Pressed = false;   // left button went down since the last EndFrame
  bool Released = false;  // left button went up since the last EndFrame
  bool RightDown = false;
  bool RightPressed = false;
  bool RightReleased = false;
  float ScrollX = 0;  // scroll units since the last EndFrame, summed
  float ScrollY = 0;  // positive scrolls towards the start (top) of the content
  bool Consumed = false;
  bool KeepFocus = false;  // this frame's press must leave keyboard focus where it is
  input::Cursor Cursor = Cursor::Arrow;
  Mod Mods;  // held at the most recent button event
  // When the latest left press of this frame came, by the window's clock; unset where the feeder
  // keeps no time. A loaded machine may run the press's frame well after it.
  std::optional<std::chrono::steady_clock::time_point> PressedAt;
  std::vector<std::string> Dropped;

  void SetPos(float x, float y);
  void SetButton(bool down);
  void SetRightButton(bool down);
  void AddScroll(float dy);
  void AddScrollX(float dx);
  void Drop(const std::vector<std::string>& paths);
  void SetCursor(input::Cursor c) { Cursor = c; }
  // Clears the per-frame parts; position, held buttons, Mods and Cursor carry over so that a
  // drag begun in one frame continues in the next.
  void EndFrame();

 private:
  bool prevDown = false;
  bool prevRightDown = false;
};

}  // namespace zelk::input
