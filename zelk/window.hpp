#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <deque>
#include <functional>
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
#include "zelk/ui/core/app.hpp"
#include "zelk/ui/core/frame_loop.hpp"

struct GLFWwindow;
struct GLFWcursor;

namespace zelk::render {
class SpriteSheet;
}
namespace zelk::shape {
class Engine;
struct FontConfig;
}  // namespace zelk::shape
namespace zelk::ui {
class Ctx;
class FocusScope;
}  // namespace zelk::ui

namespace zelk {

class glfwWindowHost;
class desktopScaleWatch;

// The application's interfaces (KeyHook, Closer and CloseGuard are optional, found at run time).
using App = ui::App;
using KeyHook = ui::KeyHook;
using Closer = ui::Closer;
using CloseGuard = ui::CloseGuard;
using AppFactory = std::function<std::unique_ptr<App>()>;

// The window's settings.
struct Config {
  std::string Title;            // "Zelk" when empty
  int64_t Width = 0;            // screen points; 1100 when not positive
  int64_t Height = 0;           // screen points; 720 when not positive
  bool CustomTitleBar = false;  // the window is undecorated and draws its own title bar
  int64_t MinWidth = 0;         // the smallest size the window can be given; none when 0
  int64_t MinHeight = 0;
};

Config applyDefaults(Config c);

// The program's one native window: a GLFW window with an OpenGL 3.3 core context, the text
// engine and its atlas, the renderer, the icon sprite sheet, the window host, and the mouse and
// keyboard records that its callbacks fill while the loop waits for events. Everything here runs
// on the main thread, except Wake.
class Window : private ui::PassHost {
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
  // (0 returns at once). A change of the desktop's content scale among the events is applied.
  void WaitEvents(base::Duration wake);

  // Makes a waiting loop return. The only operation other threads may call, while the window is
  // open.
  static void Wake();

  shape::Engine& Text() { return *text; }
  render::SpriteSheet& Sprites() { return *sprites; }
  glfwWindowHost& Host() { return *winHost; }
  // The frame context and the loop's passes, once the loop runs.
  ui::Ctx* Context() const { return uiCtx.get(); }
  const ui::FrameLoop* Loop() const { return loop.get(); }

  // Runs the main loop with the application until the window is asked to close; then the
  // application's Closer runs. Called by Run.
  void runApp(App& app);
  // Paints the tree into the draw list and renders it: the painted half of a pass.
  void presentFrame(layout::Element& root);

 private:
  friend base::Result<std::unique_ptr<Window>> New(Config config);
  Window() = default;

  void installCallbacks();
  void resize(int fbW, int fbH);
  // Takes a new content scale as the window opened with one: the window keeps its size in points
  // (unless maximised), its minimum follows, and text, layout and the frame are made again at the
  // new scale. False when the scale is the one in use.
  bool setPointScale(float scale);
  // The window's smallest size in pixels at the scale in use, no larger than the screen.
  void applyMinimumSize();
  // The largest size the window can have on the screen it is on, in pixels (its frame aside).
  std::pair<int, int> roomOnScreen() const;
  // Gives the window this size in pixels, or the screen's work area where that is smaller, and
  // moves it inside the area; a maximised window is the window manager's.
  void keepOnScreen(int width, int height);
  // After events were taken: the desktop's content scale, when its resources changed.
  void followDesktopScale();
  // Waits until something a pass depends on changed: input, size, state, a posted wake or the
  // wake time. Events that change none of it (other clients' key maps, focus crossings, property
  // changes) are taken without a pass, so an idle window builds nothing.
  void waitForChange(base::Duration wake);

  // The loop's view of the window.
  std::pair<float, float> LogicalSize() override;
  void Present(layout::Element& root) override { presentFrame(root); }
  void ApplyCursor(input::Cursor) override { ApplyCursor(); }
  void UpdateFrame(input::Mouse& m) override;
  // The "system" theme's switch when the desktop's appearance changed; never waits on a probe.
  bool SyncSystem() override;

  static void onClose(GLFWwindow* w);
  static void onCursorPos(GLFWwindow* w, double x, double y);
  static void onMouseButton(GLFWwindow* w, int button, int action, int mods);
  static void onScroll(GLFWwindow* w, double dx, double dy);
  static void onDrop(GLFWwindow* w, int count, const char** paths);
  static void onChar(GLFWwindow* w, unsigned int codepoint);
  static void onKey(GLFWwindow* w, int key, int scancode, int action, int mods);
  static void onFramebufferSize(GLFWwindow* w, int width, int height);
  static void onWindowState(GLFWwindow* w, int);
  static void onWindowChange(GLFWwindow* w, int, int);
  static void onRefresh(GLFWwindow* w);
  static void onFocus(GLFWwindow* w, int focused);
  static void onContentScale(GLFWwindow* w, float x, float y);

  GLFWwindow* window = nullptr;
  std::unique_ptr<render::Surface> surface;
  std::unique_ptr<render::Renderer> renderer;
  input::Mouse mouse;
  input::Keyboard keyboard;
  std::unique_ptr<input::Clipboard> clip;
  std::array<GLFWcursor*, 5> cursors{};  // indexed by input::Cursor
  bool closed = false;
  // A callback changed what the next pass sees; cleared when a pass starts.
  bool changed = false;
  // Input that came after a button press or release a pass has yet to see waits for the pass
  // after it, so that each pass sees at most one change of each button: a slow pass would
  // otherwise merge a double press into one and see a whole drag as a click at its end.
  struct heldInput {
    bool button = false;
    std::function<void()> apply;
  };
  std::deque<heldInput> held;
  bool buttonTaken = false;  // a button change reached the mouse record for the coming pass
  // Applies the input now, or holds it behind a button change the coming pass already has.
  void take(bool button, std::function<void()> apply);
  // Before a pass: applies held input in order up to the next button change after one it has.
  void takeHeldInput();
  // Key codes held down before the window had the keyboard, whose events are set aside until
  // their release, and whether the text of the last key event goes with it.
  std::bitset<256> staleKeys;
  bool swallowChars = false;
  // Pixels of the window per logical point: the desktop's content scale.
  float points = 1;
  // The smallest size the window can be given, in points (0: none).
  int64_t minWidth = 0, minHeight = 0;
  // Changes of the desktop's content scale, where the platform reports none.
  std::unique_ptr<desktopScaleWatch> scaleWatch;
  render::DrawList drawList;
  // The list of the frame on screen, and whether the next frame must be drawn whole (the window
  // was uncovered or resized, or the last frame failed).
  render::DrawList shownList;
  bool wholeFrame = true;
  scrollNormalizer scroll;
  std::unique_ptr<shape::Engine> text;
  std::unique_ptr<render::SpriteSheet> sprites;
  std::shared_ptr<glfwWindowHost> winHost;
  render::Color layerBG;
  App* uiApp = nullptr;
  std::shared_ptr<ui::FocusScope> uiFocus;
  std::unique_ptr<ui::Ctx> uiCtx;
  std::unique_ptr<ui::FrameLoop> loop;
};

// Opens the window: GLFW, the window with a GL 3.3 core context, the text engine at the device
// scale, the renderer over its atlas, the sprite sheet, the window host, the cursors and the
// callbacks, and records the process-wide resources. Fails with "zelk: glfw init: ...",
// "zelk: create window: ...", "zelk: text engine: ..." or "zelk: create renderer: ...",
// releasing what was made.
base::Result<std::unique_ptr<Window>> New(Config config);

// Opens the window, makes the application with the factory and runs it until the window closes;
// the window is closed on every way out. An error of New is returned without calling the factory.
base::Status Run(Config config, const AppFactory& factory);

// How many times the main loop's wait has ended in this process. A loop that idles ends its wait
// once per event it is woken by; one that spins ends it without end.
uint64_t LoopWaits();

// The process-wide resources of the open window (null while none is open).
void SetResources(shape::Engine* text, render::SpriteSheet* sprites, input::Clipboard* clip);
shape::Engine* Resources();
// Gives the process-wide text engine a font configuration; an error when no window is open or
// the fonts cannot be loaded.
base::Status SetFont(const shape::FontConfig& config);

// Pixels per logical point of the window: the desktop's content scale (made sane) where the window
// is counted in pixels (X11), 1 where the platform scales on its own.
float pointScale(GLFWwindow* window);

// Render errors that a later frame recovers from by itself; they are not reported.
bool transientSurfaceError(const base::Error& err);

}  // namespace zelk
