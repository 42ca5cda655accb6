// The floor the program's launch is measured against: a window made as the toolkit makes its own
// (same size, context and hints) that only clears itself, then waits for events as an idle
// window does. Closes on SIGTERM or when its window is closed.

#include <GLFW/glfw3.h>

#include <atomic>
#include <csignal>

namespace {
std::atomic<bool> g_stop{false};
}  // namespace

int main() {
  std::signal(SIGTERM, [](int) { g_stop = true; });
  if (glfwInit() != GLFW_TRUE) return 1;
  glfwWindowHint(GLFW_CLIENT_API, GLFW_OPENGL_API);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
  glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
  glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
  glfwWindowHint(GLFW_DOUBLEBUFFER, GLFW_TRUE);
  glfwWindowHint(GLFW_DECORATED, GLFW_FALSE);
  GLFWwindow* w = glfwCreateWindow(1200, 800, "Bare window", nullptr, nullptr);
  if (w == nullptr) {
    glfwTerminate();
    return 1;
  }
  glfwMakeContextCurrent(w);
  glfwSwapInterval(1);
  while (!g_stop && !glfwWindowShouldClose(w)) {
    glClearColor(0.13f, 0.14f, 0.16f, 1.f);
    glClear(GL_COLOR_BUFFER_BIT);
    glfwSwapBuffers(w);
    // Wakes for events only, or now and then to see a stop.
    glfwWaitEventsTimeout(0.25);
  }
  glfwDestroyWindow(w);
  glfwTerminate();
  return 0;
}
