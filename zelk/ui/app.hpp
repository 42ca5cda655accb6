#pragma once

#include "zelk/input/key.hpp"
#include "zelk/input/mod.hpp"
#include "zelk/ui/view.hpp"

namespace zelk::ui {

class Ctx;

// The application a window runs.
class App {
 public:
  virtual ~App() = default;
  // The root view of every frame build.
  virtual ViewPtr Body(Ctx& ctx) = 0;
};

// Optional: offered each key event that the command shortcuts left, in order; true consumes it.
class KeyHook {
 public:
  virtual ~KeyHook() = default;
  virtual bool OnKey(Ctx& ctx, input::Key key, input::Mod mods) = 0;
};

// Optional: called once after the main loop ends, before the window is destroyed.
class Closer {
 public:
  virtual ~Closer() = default;
  virtual void Close() = 0;
};

}  // namespace zelk::ui
