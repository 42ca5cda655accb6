#pragma once

// Helpers for tests that draw through a real GL context under Xvfb. Test code only.

#ifndef GL_GLEXT_PROTOTYPES
#define GL_GLEXT_PROTOTYPES 1
#endif
#include <GL/glcorearb.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <link.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tests/support/png_file.hpp"
#include "zelk/render/surface.hpp"

namespace zelk::render {

// Mesa unloads its driver when the last context goes, and the few bytes the driver never frees
// are then reported as leaks of an unknown module that no suppression can name. Keeping the
// loaded driver resident lets testdata/lsan.supp name it. Call it once a context exists.
inline void KeepGLDriverLoaded() {
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void*) {
        const std::string_view name = info->dlpi_name != nullptr ? info->dlpi_name : "";
        if (name.ends_with("_dri.so")) {
          dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
        }
        return 0;
      },
      nullptr);
}

// Xvfb regenerates itself when its last client disconnects and refuses connections meanwhile, so
// GLFW stays initialised for a whole suite and the first connection is retried briefly.
// CTest labels a suite gui, and so runs it under Xvfb, only when its name ends in "Gui"
// (cmake/TavlenSuites.cmake): a window suite named otherwise fails at once, display or not.
inline bool InitGLFW(std::string* why) {
  if (const auto* suite = ::testing::UnitTest::GetInstance()->current_test_suite();
      suite != nullptr && !std::string_view(suite->name()).ends_with("Gui")) {
    *why = std::string("suite ") + suite->name() +
           " opens a window, so its name must end in \"Gui\" for CTest's gui label";
    return false;
  }
  for (int attempt = 0; attempt < 20; ++attempt) {
    if (glfwInit() == GLFW_TRUE) return true;
    const char* description = nullptr;
    glfwGetError(&description);
    *why = description ? description : "?";
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

// A window of fixed size with a GL 3.3 core context, as the program's window asks for. Never
// shown: its frames are read back from the context, and a shown window would cover the windows
// of other tests on the same display (and wake their loops as it comes and goes).
inline GLFWwindow* NewTestWindow(int width, int height, const char* title) {
  glfwDefaultWindowHints();
  glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
  glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
  glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
  glfwWindowHint(GLFW_RESIZABLE, GLFW_FALSE);
  return glfwCreateWindow(width, height, title, nullptr, nullptr);
}

struct RGBA {
  int r, g, b, a = 255;
};

// Writes 8-bit pixels (channels 1: grey, 4: RGBA) as a PNG; bottom_up for rows as glReadPixels
// gives them.
inline bool WritePNG(const std::string& path, int width, int height, int channels,
                     const uint8_t* pixels, bool bottom_up) {
  const size_t stride = static_cast<size_t>(width) * channels;
  return tavlen::testsupport::WritePNGFile(path, width, height, channels, [&](int y) {
    return pixels + static_cast<size_t>(bottom_up ? height - 1 - y : y) * stride;
  });
}

// A window surface that keeps a copy of every presented frame, read from the back buffer just
// before the swap (after a swap the back buffer's contents are undefined).
class CaptureSurface : public Surface {
 public:
  explicit CaptureSurface(GLFWwindow* w, std::vector<PresentMode> modes = {PresentMode::Immediate})
      : window(w), modes_(std::move(modes)) {}

  void MakeCurrent() override { glfwMakeContextCurrent(window); }
  void Present() override {
    glfwGetFramebufferSize(window, &width, &height);
    frame.assign(static_cast<size_t>(width) * height * 4, 0);
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, frame.data());
    presents++;
    glfwSwapBuffers(window);
  }
  void SetSwapInterval(int interval) override {
    MakeCurrent();
    glfwSwapInterval(interval);
  }
  std::vector<PresentMode> PresentModes() const override { return modes_; }

  // The pixel at (x, y) in framebuffer pixels, counted from the top left.
  RGBA At(int x, int y) const {
    const size_t i = (static_cast<size_t>(height - 1 - y) * width + x) * 4;
    return {frame[i], frame[i + 1], frame[i + 2], frame[i + 3]};
  }

  // The last presented frame as a PNG.
  bool WritePNG(const std::string& path) const {
    return render::WritePNG(path, width, height, 4, frame.data(), true);
  }

  GLFWwindow* window;
  std::vector<uint8_t> frame;
  int width = 0;
  int height = 0;
  int presents = 0;

 private:
  std::vector<PresentMode> modes_;
};

}  // namespace zelk::render
