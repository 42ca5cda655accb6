#pragma once

#include "zelk/input/key.hpp"
#include "zelk/input/mod.hpp"
#include "zelk/ui/core/view.hpp"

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

// Optional: called once after the main loop ends, with the window hidden, before it is destroyed.
class Closer {
 public:
  virtual ~Closer() = default;
  virtual void Close() = 0;
};

// Optional: asked when the user closes the window (its close button, the window manager); false
// keeps it open, and the application closes it later itself if it wants to. Not asked when the
// application closes the window through the window host's Close after answering true.
class CloseGuard {
 public:
  virtual ~CloseGuard() = default;
  virtual bool AllowClose() = 0;
};

}  // namespace zelk::ui
