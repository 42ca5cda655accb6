#pragma once

// GLFW's X11 accessors. Declared here rather than through glfw3native.h, which pulls in the
// XRandR headers that nothing of ours uses.

#include <X11/Xlib.h>

struct GLFWwindow;

extern "C" {
Display* glfwGetX11Display(void);
Window glfwGetX11Window(GLFWwindow* window);
XID glfwGetGLXWindow(GLFWwindow* window);
}
