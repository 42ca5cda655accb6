#include "zelk/window_host.hpp"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <cmath>

#include "zelk/input/mouse.hpp"

namespace zelk {

glfwWindowHost::glfwWindowHost(GLFWwindow* w, std::string t, bool custom)
    : window(w), customTitleBar(custom), title(std::move(t)) {}

void glfwWindowHost::BeginMove() {
  if (window == nullptr) return;
  glfwGetCursorPos(window, &dragMouseX, &dragMouseY);
  dragging = true;
}

void glfwWindowHost::Close() {
  if (window != nullptr) glfwSetWindowShouldClose(window, GLFW_TRUE);
}

bool glfwWindowHost::IsMaximized() {
  return window != nullptr && glfwGetWindowAttrib(window, GLFW_MAXIMIZED) == GLFW_TRUE;
}

void glfwWindowHost::Minimize() {
  if (window != nullptr) glfwIconifyWindow(window);
}

void glfwWindowHost::ToggleMaximize() {
  if (window == nullptr) return;
  if (IsMaximized()) {
    glfwRestoreWindow(window);
  } else {
    glfwMaximizeWindow(window);
  }
}

void glfwWindowHost::SetTitle(std::string_view t) {
  if (t == title) return;
  title = std::string(t);
  if (window != nullptr) glfwSetWindowTitle(window, title.c_str());
}

void glfwWindowHost::updateFrame(const input::Mouse& mouse) {
  if (!dragging || window == nullptr) return;
  if (!mouse.Down) {
    dragging = false;
    return;
  }
  const double dx = mouse.X - dragMouseX;
  const double dy = mouse.Y - dragMouseY;
  if (dx == 0 && dy == 0) return;
  int x = 0, y = 0;
  glfwGetWindowPos(window, &x, &y);
  glfwSetWindowPos(window, x + static_cast<int>(std::lround(dx)),
                   y + static_cast<int>(std::lround(dy)));
}

}  // namespace zelk
