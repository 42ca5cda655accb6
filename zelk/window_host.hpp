#pragma once

#include <string>
#include <string_view>

#include "zelk/ui/window_host.hpp"

struct GLFWwindow;

namespace zelk::input {
struct Mouse;
}

namespace zelk {

// The window host over GLFW: what the title bar does to the native window. On X11 a custom title
// bar means an undecorated window whose buttons the toolkit draws itself (no native controls,
// inset 0); moving the window is a manual drag that follows the pointer while the left button is
// held. Main thread only.
class glfwWindowHost : public ui::WindowHost, public ui::WindowTitler {
 public:
  glfwWindowHost(GLFWwindow* window, std::string title, bool customTitleBar);

  void BeginMove() override;
  void Close() override;
  float ControlsInset() override { return nativeControls ? controlsInset : 0; }
  bool CustomTitleBar() override { return customTitleBar; }
  bool IsMaximized() override;
  void Minimize() override;
  bool NativeControls() override { return nativeControls; }
  void ToggleMaximize() override;
  void SetTitle(std::string_view title) override;

  // The drag's per-frame step, after key routing: moves the window by how far the pointer moved
  // from where it grabbed it, and ends the drag when the left button is up.
  void updateFrame(const input::Mouse& mouse);
  bool Dragging() const { return dragging; }
  const std::string& Title() const { return title; }

 private:
  GLFWwindow* window;
  bool customTitleBar;
  bool nativeControls = false;
  float controlsInset = 0;
  std::string title;
  bool dragging = false;
  double dragMouseX = 0;
  double dragMouseY = 0;
};

}  // namespace zelk
