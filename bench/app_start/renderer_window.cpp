// The renderer's floor: the window made as bare_window makes it, drawn by the toolkit's renderer
// with its shader program, atlas textures and kept frame, as the program draws. A frame of
// a few rectangles and one glyph-page quad, so each branch of the fragment stage runs; what this
// costs beyond bare_window is the software renderer's, not the program's.

#include <GLFW/glfw3.h>

#include <atomic>
#include <csignal>
#include <memory>
#include <vector>

#include "zelk/render/atlas.hpp"
#include "zelk/render/draw_list.hpp"
#include "zelk/render/renderer.hpp"

namespace {

std::atomic<bool> g_stop{false};

class WindowSurface : public zelk::render::Surface {
 public:
  explicit WindowSurface(GLFWwindow* w) : window(w) {}
  void MakeCurrent() override { glfwMakeContextCurrent(window); }
  void Present() override { glfwSwapBuffers(window); }
  void SetSwapInterval(int interval) override { glfwSwapInterval(interval); }
  std::vector<zelk::render::PresentMode> PresentModes() const override {
    return {zelk::render::PresentMode::Fifo};
  }

 private:
  GLFWwindow* window;
};

zelk::render::DrawList frame(float w, float h) {
  using zelk::render::RGBA8;
  zelk::render::DrawList list;
  list.AddRect(0, 0, w, h, RGBA8(33, 36, 41, 255));
  list.AddRoundedRect(16, 16, w / 3, h - 32, 8, RGBA8(48, 52, 60, 255));
  list.AddTexQuad(w / 2, h / 2, 64, 64, 0, 0, 1, 1, RGBA8(220, 220, 220, 255));
  list.AddGlyphQuad(w / 2 + 80, h / 2, 64, 64, 0, 0, 1, 1, zelk::render::Page::Color,
                    RGBA8(255, 255, 255, 255));
  return list;
}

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
  GLFWwindow* w = glfwCreateWindow(1200, 800, "Renderer window", nullptr, nullptr);
  if (w == nullptr) {
    glfwTerminate();
    return 1;
  }
  glfwMakeContextCurrent(w);
  int fbW = 0, fbH = 0;
  glfwGetFramebufferSize(w, &fbW, &fbH);
  WindowSurface surface(w);
  auto atlas = zelk::render::NewAtlasScale(1.0f);
  auto renderer = zelk::render::NewRenderer(surface, fbW, fbH, 1200, 800, atlas.get());
  if (!renderer) {
    glfwDestroyWindow(w);
    glfwTerminate();
    return 1;
  }
  (*renderer)->KeepFrames(true);
  const zelk::render::DrawList list = frame(1200, 800);
  // One frame, then waiting for events as an idle window does.
  if (!(*renderer)->Render(list)) g_stop = true;
  while (!g_stop && !glfwWindowShouldClose(w)) glfwWaitEventsTimeout(0.25);
  (*renderer)->Destroy();
  renderer->reset();
  glfwDestroyWindow(w);
  glfwTerminate();
  return 0;
}
