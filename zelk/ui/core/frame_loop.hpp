#pragma once

#include <cstdint>
#include <utility>

#include "base/duration.hpp"
#include "zelk/input/cursor.hpp"
#include "zelk/layout/element.hpp"
#include "zelk/render/color.hpp"
#include "zelk/ui/core/app.hpp"

namespace zelk::input {
struct Mouse;
struct Keyboard;
}  // namespace zelk::input

namespace zelk::ui {

class Ctx;
class FocusScope;

// What one pass of the main loop needs from the window. The window implements it over GLFW and
// the renderer; tests and the widget test harness implement it without a window.
class PassHost {
 public:
  virtual ~PassHost() = default;
  // The window's size in logical points; a zero size (minimised) builds and paints nothing.
  virtual std::pair<float, float> LogicalSize() = 0;
  // Paints the tree and shows it (the painted pass).
  virtual void Present(layout::Element& root) = 0;
  virtual void ApplyCursor(input::Cursor c) = 0;
  // The system appearance changed the current theme since the last call.
  virtual bool SyncSystem() { return false; }
  // The colour behind the window's content (no-op where the platform has no layer).
  virtual void SyncLayer(render::Color) {}
  // The window host's per-frame drag update.
  virtual void UpdateFrame(input::Mouse&) {}
};

// The main loop's passes, apart from the wait: each builds the frame, routes the pass's input in
// the fixed order (mouse dispatch, focus by mouse, command shortcuts, the application's key hook,
// focus routing, window dragging), and paints only when something asked for it. Main thread.
class FrameLoop {
 public:
  FrameLoop(App& app, Ctx& ctx, FocusScope& focus, input::Mouse& mouse, input::Keyboard& keyboard,
            PassHost& host);

  // One pass; returns the wake time the loop should sleep for, (0, false) meaning until the next
  // event.
  std::pair<base::Duration, bool> Pass();
  // Builds and presents a frame at the current size now (live resize from inside the windowing
  // library's event processing).
  void PaintNow();
  // Presents the tree of the last build again, without building (the window was uncovered).
  void Repaint();
  // The user asked to close the window (its close button, the window manager, the application's
  // quit): the open modals go as Escape takes them, then the application's close guard, if any,
  // decides. False keeps the window.
  bool AllowClose();

  // Counters for tests.
  uint64_t passes = 0;
  uint64_t builds = 0;
  uint64_t paints = 0;
  // The tree of the last build.
  const layout::ElementPtr& Root() const { return root_; }

 private:
  layout::ElementPtr build(float w, float h);
  void present();
  void routeAppKeys();
  bool inputImpliesPaint(bool hadKeys, bool hadScroll) const;

  App& app_;
  KeyHook* keyHook_;
  Ctx& ctx_;
  FocusScope& focus_;
  input::Mouse& mouse_;
  input::Keyboard& keyboard_;
  PassHost& host_;
  layout::ElementPtr root_;
  std::pair<float, float> size_{0, 0};
  std::pair<float, float> prevMouse_{0, 0};
  render::Color layerBG_;
};

}  // namespace zelk::ui
