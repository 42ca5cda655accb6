#include "zelk/window.hpp"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string_view>
#include <vector>

#include "base/format.hpp"
#include "zelk/clipboard_image.hpp"
#include "zelk/desktop_scale.hpp"
#include "zelk/glfw_input.hpp"
#include "zelk/layout/paint.hpp"
#include "zelk/render/spritesheet.hpp"
#include "zelk/shape/engine.hpp"
#include "zelk/theme/appearance.hpp"
#include "zelk/theme/theme.hpp"
#include "zelk/ui/core/ctx.hpp"
#include "zelk/ui/core/focus.hpp"
#include "zelk/ui/core/spec.hpp"
#include "zelk/ui/core/styles.hpp"
#include "zelk/window_host.hpp"

namespace zelk {
namespace {

// The GL context and default framebuffer of a GLFW window, as the renderer draws into them.
class glfwSurface : public render::Surface {
 public:
  explicit glfwSurface(GLFWwindow* w) : window(w) {}

  void MakeCurrent() override {
    if (glfwGetCurrentContext() != window) glfwMakeContextCurrent(window);
  }
  void Present() override { glfwSwapBuffers(window); }
  void SetSwapInterval(int interval) override {
    MakeCurrent();
    glfwSwapInterval(interval);
  }
  std::vector<render::PresentMode> PresentModes() const override {
    return {render::PresentMode::Fifo, render::PresentMode::Immediate};
  }
  bool CanPresentRegion() override {
    MakeCurrent();
    return canPresentBackBufferRegion(window);
  }
  void PresentRegion(int x, int y, int w, int h, int frameW, int frameH) override {
    MakeCurrent();
    if (!presentBackBufferRegion(window, x, y, w, h, frameW, frameH)) Present();
  }

 private:
  GLFWwindow* window;
};

// The window's clipboard through GLFW (X11 CLIPBOARD selection); images over Xlib.
class glfwClipboard : public input::Clipboard, public input::ImageClipboard {
 public:
  explicit glfwClipboard(GLFWwindow* w) : window(w) {}

  // GLFW waits for another program's answer without end, so only text we own comes from it;
  // another owner gets the image read's bounded wait, and silence pastes nothing.
  std::string Get() override {
    if (owner != 0 && glfwClipboardOwner() == owner) {
      const char* s = glfwGetClipboardString(window);
      return s == nullptr ? std::string() : std::string(s);
    }
    return readClipboardText(glfwDisplayName()).value_or(std::string());
  }
  void Set(std::string_view text) override {
    const unsigned long before = glfwClipboardOwner();
    glfwSetClipboardString(window, std::string(text).c_str());
    // Unchanged and not ours before: the take failed, and the holder is another program.
    const unsigned long after = glfwClipboardOwner();
    owner = after != before || after == owner ? after : 0;
  }
  std::optional<std::string> GetImage() override { return readClipboardImage(glfwDisplayName()); }

 private:
  GLFWwindow* window;
  unsigned long owner = 0;  // the window GLFW took the selection with
};

// The description of GLFW's most recent error, for wrapping into ours.
base::Error glfwError(std::string_view fallback) {
  const char* description = nullptr;
  const int code = glfwGetError(&description);
  if (code == GLFW_NO_ERROR || description == nullptr) return base::Error(std::string(fallback));
  return base::Error(description);
}

Window* fromGLFW(GLFWwindow* w) { return static_cast<Window*>(glfwGetWindowUserPointer(w)); }

// Set by a wake posted from any thread (a context's invalidation, the desktop's appearance, a
// close request), before the empty event that ends the wait.
std::atomic<bool> wakePosted{false};

void postWake() {
  wakePosted.store(true);
  glfwPostEmptyEvent();
}

std::atomic<uint64_t> waitsEnded{0};

struct ProcessResources {
  shape::Engine* text = nullptr;
  render::SpriteSheet* sprites = nullptr;
  input::Clipboard* clip = nullptr;
};
ProcessResources& processResources() {
  static ProcessResources r;
  return r;
}

// Framebuffer pixels per logical point: the content scale where the window is counted in pixels,
// times what the platform adds where it counts the window in points.
float deviceScale(GLFWwindow* window, float points) {
  int winW = 0, fbW = 0, h = 0;
  glfwGetWindowSize(window, &winW, &h);
  glfwGetFramebufferSize(window, &fbW, &h);
  return winW > 0 && fbW > 0 ? points * static_cast<float>(fbW) / static_cast<float>(winW) : points;
}

// The rectangle a window may cover on screen, in pixels: the work area (the screen less the
// panels and docks the window manager reserves) of the monitor under the window's centre, or of
// the primary monitor when none is.
struct workArea {
  int X = 0, Y = 0, W = 0, H = 0;
};

std::optional<workArea> workAreaOf(GLFWwindow* window) {
  int count = 0;
  GLFWmonitor** monitors = glfwGetMonitors(&count);
  if (monitors == nullptr || count <= 0) return std::nullopt;
  int x = 0, y = 0, w = 0, h = 0;
  glfwGetWindowPos(window, &x, &y);
  glfwGetWindowSize(window, &w, &h);
  const int cx = x + w / 2, cy = y + h / 2;
  GLFWmonitor* chosen = monitors[0];  // GLFW lists the primary monitor first
  for (int i = 0; i < count; i++) {
    int mx = 0, my = 0;
    glfwGetMonitorPos(monitors[i], &mx, &my);
    const GLFWvidmode* mode = glfwGetVideoMode(monitors[i]);
    if (mode != nullptr && cx >= mx && cx < mx + mode->width && cy >= my &&
        cy < my + mode->height) {
      chosen = monitors[i];
      break;
    }
  }
  workArea a;
  glfwGetMonitorWorkarea(chosen, &a.X, &a.Y, &a.W, &a.H);
  if (a.W <= 0 || a.H <= 0) return std::nullopt;
  return a;
}

// How long the window manager is given to say what its frame takes of a window not yet shown.
constexpr std::chrono::milliseconds kFrameAnswerLimit{500};

constexpr std::array<int, 5> kCursorShapes = {GLFW_ARROW_CURSOR, GLFW_HAND_CURSOR,
                                              GLFW_HRESIZE_CURSOR, GLFW_VRESIZE_CURSOR,
                                              GLFW_IBEAM_CURSOR};

}  // namespace

Config applyDefaults(Config c) {
  if (c.Title.empty()) c.Title = "Zelk";
  if (c.Width <= 0) c.Width = 1100;
  if (c.Height <= 0) c.Height = 720;
  return c;
}

bool transientSurfaceError(const base::Error& err) {
  const std::string& m = err.Message();
  return m.find("Surface timed out") != std::string::npos ||
         m.find("Surface is outdated") != std::string::npos ||
         m.find("Surface was lost") != std::string::npos;
}

base::Result<std::unique_ptr<Window>> New(Config config) {
  config = applyDefaults(config);
  if (glfwInit() != GLFW_TRUE) {
    return base::Fail(base::Errorf("zelk: glfw init: %w", glfwError("initialisation failed")));
  }
  keepXErrorsNonFatal();
  glfwDefaultWindowHints();
  glfwWindowHint(GLFW_CLIENT_API, GLFW_OPENGL_API);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
  glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
  glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
  glfwWindowHint(GLFW_DOUBLEBUFFER, GLFW_TRUE);
  // The toolkit draws its own title bar and buttons when asked to.
  glfwWindowHint(GLFW_DECORATED, config.CustomTitleBar ? GLFW_FALSE : GLFW_TRUE);
  // The size asked for is in points: on a desktop with a content scale the window gets as many
  // pixels more.
  glfwWindowHint(GLFW_SCALE_TO_MONITOR, GLFW_TRUE);
  // Shown once it fits the screen: the window manager places what it maps.
  glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
  const auto width = static_cast<int>(std::min<int64_t>(config.Width, 1 << 15));
  const auto height = static_cast<int>(std::min<int64_t>(config.Height, 1 << 15));
  GLFWwindow* handle = glfwCreateWindow(width, height, config.Title.c_str(), nullptr, nullptr);
  if (handle == nullptr) {
    base::Error cause = glfwError("no window");
    glfwTerminate();
    return base::Fail(base::Errorf("zelk: create window: %w", cause));
  }
  glfwMakeContextCurrent(handle);
  // In pixels: the size asked for at the desktop's scale.
  int winW0 = 0, winH0 = 0;
  glfwGetWindowSize(handle, &winW0, &winH0);
  std::unique_ptr<Window> w(new Window());
  w->window = handle;
  w->points = pointScale(handle);
  w->minWidth = config.MinWidth;
  w->minHeight = config.MinHeight;
  w->applyMinimumSize();
  w->keepOnScreen(winW0, winH0);
  w->surface = std::make_unique<glfwSurface>(handle);
  int fbW = 0, fbH = 0;
  const auto [winW, winH] = w->logicalSize();
  glfwGetFramebufferSize(handle, &fbW, &fbH);
  auto fail = [&](const char* what, const base::Error& cause) {
    w->surface.reset();
    glfwDestroyWindow(handle);
    w->window = nullptr;
    w->closed = true;
    glfwTerminate();
    return base::Fail(base::Errorf(what, cause));
  };
  auto engine = shape::NewEngine(true, deviceScale(handle, w->points));
  if (!engine) return fail("zelk: text engine: %w", engine.error());
  w->text = std::move(*engine);
  auto made = render::NewRenderer(*w->surface, fbW, fbH, winW, winH, &w->text->Atlas());
  if (!made) return fail("zelk: create renderer: %w", made.error());
  w->renderer = std::move(*made);
  w->renderer->ClearColor = theme::Current()->Surface;
  w->renderer->KeepFrames(true);
  w->clip = std::make_unique<glfwClipboard>(handle);
  w->sprites = std::make_unique<render::SpriteSheet>(&w->text->Atlas());
  w->winHost = newGLFWWindowHost(handle, config.Title, config.CustomTitleBar);
  w->applyMinimumSize();
  // The window layer's colour: nothing to call on X11, where the clear colour shows.
  w->layerBG = w->renderer->ClearColor;
  for (size_t i = 0; i < kCursorShapes.size(); i++) {
    w->cursors[i] = glfwCreateStandardCursor(kCursorShapes[i]);
  }
  w->installCallbacks();
  // Long enough for a busy window manager to place the window before it is measured; a manager
  // that never maps it costs no more than this at the start.
  showWindow(handle, std::chrono::seconds(2));
  // Mapped where the window manager chose, which may lie over an edge.
  w->keepOnScreen(winW0, winH0);
  w->scaleWatch = desktopScaleWatch::Start();
  // A change of the desktop's appearance found off the loop wakes it; styles ask the desktop
  // whether to animate.
  theme::SetSystemWake(&Window::Wake);
  ui::SetReducedMotionProbe(&theme::ReducedMotion);
  SetResources(w->text.get(), w->sprites.get(), w->clip.get());
  ui::SetFrameResources(w->text.get(), w->sprites.get(), w->clip.get());
  return w;
}

void SetResources(shape::Engine* text, render::SpriteSheet* sprites, input::Clipboard* clip) {
  processResources() = {text, sprites, clip};
}

shape::Engine* Resources() { return processResources().text; }

base::Status SetFont(const shape::FontConfig& config) {
  if (processResources().text == nullptr) return base::Fail("zelk: no window is open");
  return processResources().text->SetFont(config);
}

base::Status Run(Config config, const AppFactory& factory) {
  auto made = New(std::move(config));
  if (!made) return base::Fail(made.error());
  std::unique_ptr<Window> w = std::move(*made);
  ui::widgetStartup();
  std::unique_ptr<App> app = factory ? factory() : nullptr;
  if (app) w->runApp(*app);
  w->Close();
  return base::Ok();
}

void Window::runApp(App& app) {
  uiApp = &app;
  uiFocus = ui::NewFocusScope();
  uiCtx = ui::Ctx::New(text.get(), uiFocus, [] { postWake(); });
  uiCtx->SetIcons(sprites.get());
  uiCtx->SetClipboard(clip.get());
  uiCtx->SetWindow(winHost);
  ui::PassHost& host = *this;
  loop = std::make_unique<ui::FrameLoop>(app, *uiCtx, *uiFocus, mouse, keyboard, host);
  // Whether the loop ends: a close the guard refuses is taken back.
  auto closing = [&] {
    if (!ShouldClose()) return false;
    if (loop->AllowClose()) return true;
    glfwSetWindowShouldClose(window, GLFW_FALSE);
    return false;
  };
  while (!closing()) {
    // What arrives from here on, during the pass too, wakes the next one.
    changed = false;
    wakePosted.store(false);
    takeHeldInput();
    const auto [wake, pending] = loop->Pass();
    buttonTaken = false;
    // A pass that asked to close (the title bar's close button) must not wait for one more
    // event before the loop ends.
    if (ShouldClose()) continue;
    waitForChange(pending ? wake : base::Duration(-1));
  }
  held.clear();
  buttonTaken = false;
  // The window goes at once; the application's own close may still take a moment.
  if (window != nullptr) glfwHideWindow(window);
  if (auto* closer = dynamic_cast<Closer*>(&app)) closer->Close();
  // Workers may still hold the context's wake handle: it must stop reaching GLFW before GLFW
  // goes.
  uiCtx->DisarmWake();
  uiApp = nullptr;
}

std::pair<float, float> Window::LogicalSize() {
  // An iconified window keeps its size on X11; it counts as no size, so nothing is built.
  if (window == nullptr || glfwGetWindowAttrib(window, GLFW_ICONIFIED) == GLFW_TRUE) return {0, 0};
  const auto [w, h] = logicalSize();
  return {static_cast<float>(w), static_cast<float>(h)};
}

bool Window::SyncSystem() { return theme::SyncSystem(); }

void Window::UpdateFrame(input::Mouse& m) {
  if (!winHost) return;
  winHost->updateFrame(m);
  // The window manager took the release of a move it runs; a record left "down" would swallow
  // the next press.
  if (winHost->takeHandedMove()) m.SetButton(false);
}

void Window::presentFrame(layout::Element& root) {
  if (closed) return;
  const render::Color clear = theme::Current()->Surface;
  bool whole = wholeFrame || !(renderer->ClearColor == clear);
  wholeFrame = false;
  renderer->ClearColor = clear;
  std::swap(drawList, shownList);
  const uint64_t atlasGen = text->Atlas().Generation();
  text->PaintFrame(drawList, [&] { layout::Paint(root, drawList, text.get()); });
  // A rebuilt atlas, or a glyph page started again, may move the glyphs of shapes that did not
  // change.
  whole = whole || text->Atlas().NeedsFullRebuild() || text->Atlas().Generation() != atlasGen;
  // A failed upload stays pending and goes with the next presented frame (the engine logs it).
  (void)text->FlushAtlas(renderer.get());
  // Only what changed is drawn again (a blinking caret, a hover): on a software renderer a whole
  // frame costs far more than building it.
  std::optional<render::Rect> area;
  if (!whole) area = render::changedArea(shownList, drawList);
  if (area && (area->W <= 0 || area->H <= 0)) return;
  base::Status st = area ? renderer->RenderDamaged(drawList, *area) : renderer->Render(drawList);
  if (!st) {
    // The window shows an older frame: the next one is drawn whole.
    wholeFrame = true;
    if (!transientSurfaceError(st.error())) {
      std::printf("render error: %s\n", st.error().Message().c_str());
      std::fflush(stdout);
    }
  }
}

Window::~Window() { Close(); }

void Window::Close() {
  if (closed) return;
  closed = true;
  theme::SetSystemWake(nullptr);
  if (uiCtx) uiCtx->DisarmWake();
  if (processResources().text == text.get()) SetResources(nullptr, nullptr, nullptr);
  ui::SetFrameResources(nullptr, nullptr, nullptr);
  for (GLFWcursor*& c : cursors) {
    if (c != nullptr) glfwDestroyCursor(c);
    c = nullptr;
  }
  if (winHost) winHost->ReleaseCursors();
  // Its hook lives in GLFW's display, which glfwTerminate closes.
  scaleWatch.reset();
  // The renderer's objects live in the window's context: release them before the window goes.
  if (renderer) renderer->Destroy();
  renderer.reset();
  surface.reset();
  loop.reset();
  uiCtx.reset();
  sprites.reset();
  text.reset();
  if (window != nullptr) glfwDestroyWindow(window);
  window = nullptr;
  glfwTerminate();
}

void Window::installCallbacks() {
  glfwSetWindowUserPointer(window, this);
  glfwSetWindowCloseCallback(window, onClose);
  glfwSetCursorPosCallback(window, onCursorPos);
  glfwSetMouseButtonCallback(window, onMouseButton);
  glfwSetScrollCallback(window, onScroll);
  glfwSetDropCallback(window, onDrop);
  glfwSetCharCallback(window, onChar);
  glfwSetKeyCallback(window, onKey);
  glfwSetFramebufferSizeCallback(window, onFramebufferSize);
  glfwSetWindowSizeCallback(window, onWindowChange);
  glfwSetWindowPosCallback(window, onWindowChange);
  glfwSetWindowIconifyCallback(window, onWindowState);
  glfwSetWindowMaximizeCallback(window, onWindowState);
  glfwSetWindowRefreshCallback(window, onRefresh);
  glfwSetWindowFocusCallback(window, onFocus);
  glfwSetWindowContentScaleCallback(window, onContentScale);
  staleKeys = heldKeys(window);
}

void Window::onClose(GLFWwindow*) {
  // The close flag is already set; an empty event makes the wait return so the loop sees it.
  postWake();
}

// Events held for later passes, at most.
constexpr size_t kMostHeldInput = 4096;

void Window::take(bool button, std::function<void()> apply) {
  // Outside the loop there are no passes to part the input between.
  if (uiApp == nullptr || (held.empty() && !buttonTaken)) {
    if (uiApp != nullptr && button) buttonTaken = true;
    apply();
    return;
  }
  // A flood of clicks outruns the passes: past a bound the oldest goes to the coming pass.
  if (held.size() >= kMostHeldInput) {
    auto oldest = std::move(held.front().apply);
    held.pop_front();
    oldest();
  }
  held.push_back({button, std::move(apply)});
  changed = true;
}

void Window::takeHeldInput() {
  // What the held input changes is this pass's; only input still held asks for another.
  const bool wasChanged = changed;
  while (!held.empty()) {
    if (held.front().button) {
      if (buttonTaken) break;
      buttonTaken = true;
    }
    auto apply = std::move(held.front().apply);
    held.pop_front();
    apply();
  }
  changed = wasChanged || !held.empty();
}

void Window::onCursorPos(GLFWwindow* w, double x, double y) {
  Window* self = fromGLFW(w);
  const auto fx = static_cast<float>(x / self->points), fy = static_cast<float>(y / self->points);
  // Entering the window reports the position again; the same point changes nothing.
  if (self->held.empty() && fx == self->mouse.X && fy == self->mouse.Y) return;
  self->take(false, [self, fx, fy] {
    self->mouse.SetPos(fx, fy);
    self->changed = true;
  });
}

void Window::onMouseButton(GLFWwindow* w, int button, int action, int mods) {
  Window* self = fromGLFW(w);
  // When the press came: a pass that takes it later must not part a quick pair.
  const std::optional<ui::TimePoint> at =
      self->uiCtx ? std::optional(self->uiCtx->ClockNow()) : std::nullopt;
  self->take(true, [self, button, action, mods, at] {
    self->changed = true;
    // A press in the edge band resizes the window and never reaches the widgets, nor does the
    // release that ends our own resize.
    if (button == GLFW_MOUSE_BUTTON_LEFT && self->winHost) {
      glfwWindowHost& host = *self->winHost;
      if (action == GLFW_RELEASE && host.Resizing()) {
        host.EndResize();
        return;
      }
      if (action == GLFW_PRESS && !self->mouse.Down) {
        const ResizeEdge edge =
            host.EdgeAt(self->mouse.X * self->points, self->mouse.Y * self->points);
        if (edge != ResizeEdge::NoEdge) {
          host.BeginResize(edge);
          return;
        }
      }
    }
    feedMouseButton(self->mouse, self->keyboard, button, action, mods);
    if (button == GLFW_MOUSE_BUTTON_LEFT && action == GLFW_PRESS && at) self->mouse.PressedAt = at;
  });
}

void Window::onScroll(GLFWwindow* w, double dx, double dy) {
  Window* self = fromGLFW(w);
  const auto [x, y] = self->scroll.normalize(dx, dy, scrollNormalizer::Clock::now());
  self->take(false, [self, x, y] {
    self->changed = true;
    self->mouse.AddScrollX(x);
    self->mouse.AddScroll(y);
  });
}

void Window::onDrop(GLFWwindow* w, int count, const char** paths) {
  std::vector<std::string> list;
  list.reserve(static_cast<size_t>(std::max(count, 0)));
  for (int i = 0; i < count; i++) {
    if (paths[i] != nullptr) list.emplace_back(paths[i]);
  }
  Window* self = fromGLFW(w);
  self->changed = true;
  self->mouse.Drop(list);
}

void Window::onChar(GLFWwindow* w, unsigned int codepoint) {
  Window* self = fromGLFW(w);
  // The text of a key event that was set aside.
  if (self->swallowChars) return;
  self->take(false, [self, codepoint] {
    self->changed = true;
    self->keyboard.TypeRune(static_cast<char32_t>(codepoint));
  });
}

void Window::onKey(GLFWwindow* w, int key, int scancode, int action, int mods) {
  Window* self = fromGLFW(w);
  // A key that was already down when the window got the keyboard (held, or left down by another
  // client) repeats into it until released: none of that is the user's input here.
  if (scancode >= 0 && static_cast<size_t>(scancode) < self->staleKeys.size() &&
      self->staleKeys[static_cast<size_t>(scancode)]) {
    if (action == GLFW_RELEASE) self->staleKeys.reset(static_cast<size_t>(scancode));
    self->swallowChars = action != GLFW_RELEASE;
    return;
  }
  self->swallowChars = false;
  // Only what reaches the keyboard record asks for a pass: releases, modifiers and keys the
  // toolkit does not know change nothing.
  self->take(false, [self, key, action, mods] {
    const size_t before = self->keyboard.Keys.size();
    feedKey(self->keyboard, key, action, mods);
    if (self->keyboard.Keys.size() != before) self->changed = true;
  });
}

void Window::onFocus(GLFWwindow* w, int focused) {
  Window* self = fromGLFW(w);
  if (focused == GLFW_TRUE) self->staleKeys = heldKeys(w);
}

void Window::onFramebufferSize(GLFWwindow* w, int width, int height) {
  Window* self = fromGLFW(w);
  self->changed = true;
  if (width <= 0 || height <= 0) return;
  self->resize(width, height);
}

// Size, position, minimising and maximising: the pass reads them from the window (the size, the
// window host's drag and maximise state).
void Window::onWindowState(GLFWwindow* w, int) { fromGLFW(w)->changed = true; }
void Window::onWindowChange(GLFWwindow* w, int, int) { fromGLFW(w)->changed = true; }

// Uncovered parts of the window show the frame already built; nothing the UI shows changed.
void Window::onRefresh(GLFWwindow* w) {
  Window* self = fromGLFW(w);
  self->wholeFrame = true;
  if (self->uiApp != nullptr && self->loop) self->loop->Repaint();
}

void Window::resize(int fbW, int fbH) {
  wholeFrame = true;
  const auto [lw, lh] = logicalSize();
  renderer->ResizeLogical(fbW, fbH, static_cast<float>(lw), static_cast<float>(lh));
  if (lw > 0 && text->SetScale(deviceScale(window, points)) && uiCtx) uiCtx->MarkNeedsPaint();
  // Repaint from inside the event processing, so the window follows a live resize.
  if (uiApp != nullptr && loop) loop->PaintNow();
}

std::pair<int, int> Window::logicalSize() const {
  int w = 0, h = 0;
  if (window != nullptr) glfwGetWindowSize(window, &w, &h);
  return {static_cast<int>(std::lround(w / points)), static_cast<int>(std::lround(h / points))};
}

float pointScale(GLFWwindow* window) {
  int winW = 0, fbW = 0, h = 0;
  glfwGetWindowSize(window, &winW, &h);
  glfwGetFramebufferSize(window, &fbW, &h);
  // Where the platform counts the window in points already, its framebuffer is the larger.
  if (winW > 0 && fbW > winW) return 1;
  float sx = 1, sy = 1;
  glfwGetWindowContentScale(window, &sx, &sy);
  return saneContentScale(sx);
}

// Where the platform reports a change itself.
void Window::onContentScale(GLFWwindow* w, float, float) {
  Window* self = fromGLFW(w);
  self->changed = true;
  if (self->setPointScale(pointScale(w))) return;
  // Scaled by the platform: the framebuffer's pixels per point changed.
  int fbW = 0, fbH = 0;
  glfwGetFramebufferSize(w, &fbW, &fbH);
  if (fbW > 0 && fbH > 0) self->resize(fbW, fbH);
}

bool Window::setPointScale(float scale) {
  scale = saneContentScale(scale);
  if (window == nullptr || scale == points) return false;
  const auto [lw, lh] = logicalSize();
  // The pointer stays on the same pixel of the window, which is another point now; no motion
  // event comes to say so.
  mouse.SetPos(mouse.X * points / scale, mouse.Y * points / scale);
  points = scale;
  changed = true;
  // Lowered first, or the window manager keeps a shrinking window at the old minimum.
  applyMinimumSize();
  if (glfwGetWindowAttrib(window, GLFW_MAXIMIZED) != GLFW_TRUE && lw > 0 && lh > 0) {
    auto pixels = [scale](int v) {
      return static_cast<int>(std::min<long>(std::lround(v * scale), 1 << 15));
    };
    // The same size in points, where the screen has room for it.
    keepOnScreen(pixels(lw), pixels(lh));
  }
  // Drawn at the new scale now; a window manager that resizes later brings one more resize.
  int fbW = 0, fbH = 0;
  glfwGetFramebufferSize(window, &fbW, &fbH);
  if (fbW > 0 && fbH > 0) resize(fbW, fbH);
  return true;
}

std::pair<int, int> Window::roomOnScreen() const {
  constexpr int kUnbounded = 1 << 15;
  const std::optional<workArea> area = workAreaOf(window);
  if (!area) return {kUnbounded, kUnbounded};
  // The window manager's frame, where it draws one, takes its share of the area.
  const auto [left, top, right, bottom] = frameExtents(window, kFrameAnswerLimit);
  return {std::max(1, area->W - left - right), std::max(1, area->H - top - bottom)};
}

void Window::applyMinimumSize() {
  // A minimum larger than the screen (a large one at a high scale) would hold the window's
  // buttons and edges off it, out of the user's reach: the screen bounds it.
  const auto [roomW, roomH] = roomOnScreen();
  auto pixels = [this](int64_t v, int room) {
    return std::min(
        room, static_cast<int>(static_cast<float>(std::clamp<int64_t>(v, 1, 1 << 15)) * points));
  };
  const int pixelsW = pixels(minWidth, roomW), pixelsH = pixels(minHeight, roomH);
  if (minWidth > 0 || minHeight > 0) {
    glfwSetWindowSizeLimits(window, minWidth > 0 ? pixelsW : GLFW_DONT_CARE,
                            minHeight > 0 ? pixelsH : GLFW_DONT_CARE, GLFW_DONT_CARE,
                            GLFW_DONT_CARE);
  }
  if (winHost) winHost->SetMinimumSize(pixelsW, pixelsH);
}

void Window::keepOnScreen(int width, int height) {
  if (window == nullptr || glfwGetWindowAttrib(window, GLFW_MAXIMIZED) == GLFW_TRUE) return;
  const std::optional<workArea> area = workAreaOf(window);
  const auto [roomW, roomH] = roomOnScreen();
  int w = 0, h = 0;
  glfwGetWindowSize(window, &w, &h);
  const int fitW = std::min(width, roomW), fitH = std::min(height, roomH);
  if (fitW != w || fitH != h) glfwSetWindowSize(window, fitW, fitH);
  if (!area) return;
  // Moved in where it lies over the area's edge: the title bar and its buttons stay reachable.
  const auto [left, top, right, bottom] = frameExtents(window, kFrameAnswerLimit);
  int x = 0, y = 0;
  glfwGetWindowPos(window, &x, &y);
  const int inX =
      std::clamp(x, area->X + left, std::max(area->X + left, area->X + area->W - right - fitW));
  const int inY =
      std::clamp(y, area->Y + top, std::max(area->Y + top, area->Y + area->H - bottom - fitH));
  if (inX != x || inY != y) glfwSetWindowPos(window, inX, inY);
}

void Window::followDesktopScale() {
  if (!scaleWatch || closed) return;
  if (const std::optional<float> scale = scaleWatch->TakeChange()) setPointScale(*scale);
}

bool Window::ShouldClose() const {
  return window == nullptr || glfwWindowShouldClose(window) == GLFW_TRUE;
}

base::Status Window::Present(const render::DrawList& list) {
  if (closed) return base::Fail("zelk: the window is closed");
  // A list of the caller's own: the next frame of the loop cannot be told from it.
  wholeFrame = true;
  auto st = renderer->Render(list);
  if (!st && !transientSurfaceError(st.error())) {
    std::printf("render error: %s\n", st.error().Message().c_str());
    std::fflush(stdout);
  }
  return st;
}

void Window::ApplyCursor() {
  if (closed) return;
  const auto shape = static_cast<int64_t>(mouse.Cursor);
  GLFWcursor* c = cursors[0];
  if (shape >= 0 && shape < static_cast<int64_t>(cursors.size())) c = cursors[shape];
  glfwSetCursor(window, c);
  // Over the edge band the resize cursor of that edge, whatever the widget below asked for.
  ResizeEdge edge = ResizeEdge::NoEdge;
  if (winHost && !mouse.Down) edge = winHost->EdgeAt(mouse.X * points, mouse.Y * points);
  if (winHost && winHost->Resizing()) edge = winHost->ResizingEdge();
  if (edge != ResizeEdge::NoEdge) winHost->ShowEdgeCursor(edge);
}

void Window::WaitEvents(base::Duration wake) {
  if (wake < base::Duration::zero()) {
    glfwWaitEvents();
  } else if (wake == base::Duration::zero()) {
    glfwPollEvents();  // GLFW refuses a zero timeout
  } else {
    glfwWaitEventsTimeout(std::chrono::duration<double>(wake).count());
  }
  waitsEnded.fetch_add(1, std::memory_order_relaxed);
  followDesktopScale();
}

void Window::waitForChange(base::Duration wake) {
  // A timed wake asked for a pass whatever arrives.
  if (wake >= base::Duration::zero() && held.empty()) {
    WaitEvents(wake);
    return;
  }
  auto due = [this] { return changed || !held.empty() || wakePosted.load() || ShouldClose(); };
  // Input that came during the pass: take what else is queued and go on.
  if (due()) {
    WaitEvents(base::Duration::zero());
    return;
  }
  while (!due()) WaitEvents(base::Duration(-1));
}

void Window::Wake() { postWake(); }

uint64_t LoopWaits() { return waitsEnded.load(std::memory_order_relaxed); }

}  // namespace zelk
