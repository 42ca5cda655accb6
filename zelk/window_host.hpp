#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "zelk/input/mouse.hpp"
#include "zelk/ui/window_host.hpp"

struct GLFWwindow;

namespace zelk {

// The window host over a GLFW window on X11. With a custom title bar the window is undecorated
// and the toolkit draws all three window buttons itself, so there are never native controls.
// Main thread only.
class glfwWindowHost : public ui::WindowHost, public ui::WindowTitler {
 public:
  glfwWindowHost(GLFWwindow* window, std::string title, bool customTitleBar);

  void BeginMove() override;
  void Close() override;
  float ControlsInset() override;
  bool CustomTitleBar() override { return customTitleBar; }
  bool IsMaximized() override;
  void Minimize() override;
  bool NativeControls() override { return nativeControls; }
  void ToggleMaximize() override;
  void SetTitle(std::string_view title) override;

  // Per-frame drag update after key routing: while a manual drag runs, moves the window by the
  // pointer's offset from the grab point; the first pass with the left button up ends it.
  void updateFrame(const input::Mouse& mouse);

  // Restores a maximised window for a drag grabbed at the pointer (window coordinates): the
  // window comes back under the pointer at the same relative horizontal place.
  void restoreForMove(double pointerX, double pointerY);

  // A manual drag is in progress (the window manager did not take the move).
  bool Dragging() const { return dragging; }
  // True once after a move was handed to the window manager: the manager takes the button's
  // release, so the caller's mouse record must count the button as up.
  bool takeHandedMove() { return std::exchange(handedMove, false); }
  const std::string& Title() const { return title; }

 private:
  void applyCustomTitleBarChrome();
  // Asks the window manager to move the window (EWMH _NET_WM_MOVERESIZE); false when it offers
  // no such move.
  bool beginNativeWindowMove();
  GLFWwindow* window;
  bool customTitleBar;
  bool nativeControls = false;
  float controlsInset = 0;
  std::string title;
  bool dragging = false;
  bool handedMove = false;
  double dragMouseX = 0, dragMouseY = 0;
};

std::shared_ptr<glfwWindowHost> newGLFWWindowHost(GLFWwindow* window, std::string title,
                                                  bool customTitleBar);

// Colours the native surface behind the content; a no-op here (GL clears the whole framebuffer),
// kept so the window calls it where the surface colour changes.
void syncSurfaceLayer(GLFWwindow* window, float r, float g, float b, float a);

}  // namespace zelk
