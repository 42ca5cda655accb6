#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "base/duration.hpp"
#include "base/result.hpp"
#include "zelk/input/clipboard.hpp"
#include "zelk/input/keyboard.hpp"
#include "zelk/input/mouse.hpp"
#include "zelk/render/draw_list.hpp"
#include "zelk/render/renderer.hpp"
#include "zelk/render/surface.hpp"
#include "zelk/scroll_normalizer.hpp"

struct GLFWwindow;
struct GLFWcursor;

namespace zelk {

// The window's settings.
struct Config {
  std::string Title;            // "Zelk" when empty
  int64_t Width = 0;            // screen points; 1100 when not positive
  int64_t Height = 0;           // screen points; 720 when not positive
  bool CustomTitleBar = false;  // the window is undecorated and draws its own title bar
};

Config applyDefaults(Config c);

// The program's one native window: a GLFW window with an OpenGL 3.3 core context, its renderer,
// and the mouse and keyboard records that its callbacks fill while the loop waits for events.
// Everything here runs on the main thread, except Wake.
class Window {
 public:
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;
  ~Window();

  // Releases the cursors, the renderer, the window and GLFW; idempotent.
  void Close();

  input::Mouse& Mouse() { return mouse; }
  input::Keyboard& Keyboard() { return keyboard; }
  input::Clipboard& Clipboard() { return *clip; }
  render::Renderer& Renderer() { return *renderer; }
  render::DrawList& DrawList() { return drawList; }
  GLFWwindow* Handle() const { return window; }

  // The window's size in logical points (screen points on this platform).
  std::pair<int, int> logicalSize() const;
  bool ShouldClose() const;

  // Renders and presents a draw list. An error is returned; one that is not a transient surface
  // error is also printed as "render error: <message>", and the next frame simply tries again.
  base::Status Present(const render::DrawList& list);

  // Shows the pointer shape the mouse record asks for, or the arrow when it names none.
  void ApplyCursor();

  // Blocks until an event arrives; with a wake time that is not negative, for at most that long
  // (0 returns at once).
  void WaitEvents(base::Duration wake);

  // Makes a waiting loop return. The only operation other threads may call, while the window is
  // open.
  static void Wake();

 private:
  friend base::Result<std::unique_ptr<Window>> New(Config config);
  Window() = default;

  void installCallbacks();
  void resize(int fbW, int fbH);

  static void onClose(GLFWwindow* w);
  static void onCursorPos(GLFWwindow* w, double x, double y);
  static void onMouseButton(GLFWwindow* w, int button, int action, int mods);
  static void onScroll(GLFWwindow* w, double dx, double dy);
  static void onDrop(GLFWwindow* w, int count, const char** paths);
  static void onChar(GLFWwindow* w, unsigned int codepoint);
  static void onKey(GLFWwindow* w, int key, int scancode, int action, int mods);
  static void onFramebufferSize(GLFWwindow* w, int width, int height);

  GLFWwindow* window = nullptr;
  std::unique_ptr<render::Surface> surface;
  std::unique_ptr<render::Renderer> renderer;
  input::Mouse mouse;
  input::Keyboard keyboard;
  std::unique_ptr<input::Clipboard> clip;
  std::array<GLFWcursor*, 5> cursors{};  // indexed by input::Cursor
  bool closed = false;
  render::DrawList drawList;
  scrollNormalizer scroll;
};

// Opens the window: GLFW, the window with a GL 3.3 core context, the renderer, the cursors and
// the callbacks. Fails with "zelk: glfw init: ...", "zelk: create window: ..." or
// "zelk: create renderer: ...", releasing what was made.
base::Result<std::unique_ptr<Window>> New(Config config);

// Render errors that a later frame recovers from by itself; they are not reported.
bool transientSurfaceError(const base::Error& err);

}  // namespace zelk
