#pragma once

#include <any>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/duration.hpp"
#include "zelk/layout/element.hpp"
#include "zelk/render/color.hpp"
#include "zelk/render/rect.hpp"
#include "zelk/ui/core/hosts.hpp"

namespace zelk::input {
struct Mouse;
struct Keyboard;
class Clipboard;
}  // namespace zelk::input
namespace zelk::render {
class SpriteSheet;
}
namespace zelk::shape {
class TextEngine;
}
namespace zelk::theme {
struct Theme;
}

namespace zelk::ui {

class FocusScope;
class WindowHost;
struct ComponentStyles;

// Widgets read time from the frame context only; a steady clock, so animations survive changes
// of the wall clock.
using Clock = std::chrono::steady_clock;
using TimePoint = Clock::time_point;

// Settings a subtree inherits from its parent. A value whose has-flag is unset is not overridden:
// the theme's applies.
struct Env {
  render::Color textColor;
  float fontSize = 0;
  bool hasColor = false;
  bool hasSize = false;
  float controlHeight = 0;
  bool hasControlHeight = false;
  // Position in a joined group of controls, which draw the group's shared borders.
  struct Joined {
    bool in = false;
    bool first = false;
    bool last = false;
  } joined;
};

namespace detail {
// What Invalidate shares with the handles given to other threads.
struct WakeState {
  std::atomic<bool> invalidated{false};
  std::mutex mu;  // guards post
  std::function<void()> post;
};
}  // namespace detail

// A copyable handle through which any thread asks the window for a repaint. After the window
// closed (its context disarmed or destroyed) it only sets a flag nobody reads.
class Invalidator {
 public:
  Invalidator() = default;
  void operator()() const { Invalidate(); }
  void Invalidate() const;

 private:
  friend class Ctx;
  explicit Invalidator(std::shared_ptr<detail::WakeState> s) : state_(std::move(s)) {}
  std::shared_ptr<detail::WakeState> state_;
};

// The frame context: the one object every view's Layout receives. It carries the frame's time,
// viewport, theme, text engine, icons, clipboard and input records, the focus scope and the
// window-level hosts, the widget state store (state kept by widget id from frame to frame), the
// settings a subtree inherits, the frame's overlays, the earliest wake time asked for, and the
// flags that tell the loop whether to paint. Main thread only, except Invalidate.
class Ctx {
 public:
  // The text engine, focus scope and wake function may each be absent. The first frame paints.
  static std::unique_ptr<Ctx> New(shape::TextEngine* text, std::shared_ptr<FocusScope> focus,
                                  std::function<void()> post);
  ~Ctx();
  Ctx(const Ctx&) = delete;
  Ctx& operator=(const Ctx&) = delete;

  // --- Per frame, called by the loop and the frame builder.
  void BeginFrame(input::Mouse* mouse, input::Keyboard* keyboard, float width, float height);
  // Drops the state of every id the frame's last build did not ask for.
  void EndFrame();
  void BeginInputPhase();
  void EndInputPhase() { inputPhase_ = false; }
  // Something changed since the last paint. During input routing it also means the frame must
  // be built again before it is painted.
  void MarkNeedsPaint();
  bool NeedsPaint() const { return needsPaint_; }
  bool InputDirty() const { return inputDirty_; }
  void ClearNeedsPaint() { needsPaint_ = false; }
  // The one call any thread may make: the next frame paints, and the loop wakes now.
  void Invalidate() const;
  // A handle for workers that may outlive the window.
  ui::Invalidator Invalidator() const { return ui::Invalidator(wake_); }
  // Stops calling the wake function (before the windowing library goes away); the flag still
  // works.
  void DisarmWake();
  // Replaces where time comes from (the test harness's clock).
  void SetClock(std::function<TimePoint()> clock) { clock_ = std::move(clock); }

  // The clock's reading now, between frames too (input is stamped with it).
  TimePoint ClockNow() const { return clock_ ? clock_() : Clock::now(); }

  // --- For widgets.
  TimePoint Now() const;
  std::pair<float, float> Viewport() const { return {vw_, vh_}; }
  // The frame's theme; the current theme before the first frame.
  const theme::Theme* Theme() const;
  shape::TextEngine* Text() const { return text_; }
  render::SpriteSheet* Icons() const { return icons_; }
  void SetIcons(render::SpriteSheet* icons) { icons_ = icons; }
  input::Clipboard* Clipboard() const { return clip_; }
  void SetClipboard(input::Clipboard* clip) { clip_ = clip; }
  const std::shared_ptr<WindowHost>& Window() const { return window_; }
  void SetWindow(std::shared_ptr<WindowHost> w) { window_ = std::move(w); }
  // Sets the native title when the window host can; otherwise nothing.
  void SetWindowTitle(std::string_view title);
  input::Mouse* Mouse() const { return mouse_; }
  input::Keyboard* Keyboard() const { return keyboard_; }
  FocusScope* Focus() const { return focus_.get(); }
  const std::shared_ptr<FocusScope>& FocusPtr() const { return focus_; }
  // The hosts; each is created when missing.
  DialogHost* Dialogs();
  FileDialog* Files();
  ToastHost* Toasts();
  CommandsHost* Commands();
  // The hosts as they stand, without creating any (frame building lays out only those that
  // exist); shared so that a host can be made the focus scope's modal.
  const std::shared_ptr<DialogHost>& DialogsPtr() const { return dialogs_; }
  const std::shared_ptr<FileDialog>& FilesPtr() const { return files_; }
  const std::shared_ptr<ToastHost>& ToastsPtr() const { return toasts_; }
  const std::shared_ptr<CommandsHost>& CommandsPtr() const { return commands_; }
  // The window is to close: the palette, the file dialog and the dialog go as Escape takes them,
  // so that no question is left waiting and the application's own close question can show.
  void DismissModals();
  // A window-level overlay element for this frame; null is ignored.
  void Overlay(layout::ElementPtr e);
  // An overlay placed before the one at index (appended when index is past the end); null is
  // ignored. A modal panel goes right after its scrim, below what its content added.
  void InsertOverlay(size_t index, layout::ElementPtr e);
  const std::vector<layout::ElementPtr>& Overlays() const { return overlays_; }
  // The modal panel laid out in this frame and the band of its buttons; toasts keep clear of
  // them. Empty rectangles (W 0) when no modal panel has been laid out yet in this frame.
  struct ModalArea {
    render::Rect panel;
    render::Rect buttons;
  };
  void SetModalArea(const render::Rect& panel, const render::Rect& buttons);
  const ModalArea& Modal() const { return modal_; }
  // The height of a bar along the window's bottom edge (a status bar) that toasts keep above;
  // 0 when the build names none.
  void SetBottomBar(float height) { bottomBar_ = height; }
  float BottomBar() const { return bottomBar_; }
  // The title bar's own window buttons (minimise, maximise, close) in this frame, or null: a
  // modal's scrim leaves them live, as the window manager's buttons are.
  void SetWindowControls(layout::ElementPtr e) { windowControls_ = std::move(e); }
  const layout::ElementPtr& WindowControls() const { return windowControls_; }
  // Asks to be woken after d (negative counts as 0); the earliest request of the build wins.
  void Animate(base::Duration d);
  // The wake time asked for, and whether there is one.
  std::pair<base::Duration, bool> AnimationWait() const;

  // The state kept for the id. The first call of a frame marks the id used; a missing entry is
  // made by make, whose result is kept even when null (make is then not called again). An entry
  // of another type counts as missing and is replaced.
  template <class T, class Make>
  std::shared_ptr<T> Widget(std::string_view id, Make&& make) {
    std::any* slot = touch(id);
    if (slot != nullptr) {
      if (auto* p = std::any_cast<std::shared_ptr<T>>(slot)) return *p;
    }
    std::shared_ptr<T> v = make();
    put(id, v);
    return v;
  }
  // The state stored for the id, or null; marks nothing and creates nothing.
  template <class T>
  std::shared_ptr<T> peekWidget(std::string_view id) const {
    auto it = items_.find(id);
    if (it == items_.end()) return nullptr;
    if (auto* p = std::any_cast<std::shared_ptr<T>>(&it->second.value)) return *p;
    return nullptr;
  }
  // Calls f with each kept state of type T, in no order: for tests that inspect every widget of
  // a kind.
  template <class T, class F>
  void EachWidget(F&& f) const {
    for (const auto& [id, item] : items_) {
      if (const auto* p = std::any_cast<std::shared_ptr<T>>(&item.value); p != nullptr && *p)
        f(**p);
    }
  }
  // The id when given, else prefix-N with one counter for every prefix, from 1 each frame.
  std::string autoID(std::string_view prefix, std::string_view id);
  // Applies the set overrides (joined-group fields untouched) and returns the settings to restore.
  Env pushEnv(const Env& overrides);
  void popEnv(const Env& saved) { env_ = saved; }
  const Env& env() const { return env_; }
  Env& env() { return env_; }
  // The inherited control height, else the theme's.
  float controlHeight() const;

  // Pointer capture: the widget that starts a drag (or a press) holds it until the primary button
  // is up, so that a control acting on a release alone ignores a drag begun elsewhere that ends
  // over it. The first taker of a press wins.
  void CapturePointer(std::string_view id);
  const std::string& PointerCapture() const { return capture_; }
  // True when nobody else holds the pointer: a release may act for this id.
  bool ReleaseMine(std::string_view id) const { return capture_.empty() || capture_ == id; }
  // The same for a control whose children take the press (a popover around its trigger
  // button): a holder whose press landed inside area counts as the control.
  bool ReleaseMineWithin(std::string_view id, const render::Rect& area) const {
    return ReleaseMine(id) || area.Contains(captureX_, captureY_);
  }
  // The component styles of the frame's theme: the record in its slot, else built afresh (a
  // theme registered after start-up).
  std::shared_ptr<const ComponentStyles> styles() const;

 private:
  Ctx() = default;
  struct Item {
    std::any value;
    uint64_t usedGen = 0;
  };
  struct StringHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  // Marks the id used and returns its entry, or null when there is none.
  std::any* touch(std::string_view id);
  void put(std::string_view id, std::any v);

  TimePoint now_{};
  bool frameBegun_ = false;
  std::function<TimePoint()> clock_;
  float vw_ = 0;
  float vh_ = 0;
  shape::TextEngine* text_ = nullptr;
  render::SpriteSheet* icons_ = nullptr;
  input::Clipboard* clip_ = nullptr;
  const theme::Theme* theme_ = nullptr;
  std::vector<layout::ElementPtr> overlays_;
  ModalArea modal_;
  float bottomBar_ = 0;
  layout::ElementPtr windowControls_;
  base::Duration wakeIn_{-1};
  std::shared_ptr<FocusScope> focus_;
  std::shared_ptr<DialogHost> dialogs_;
  std::shared_ptr<FileDialog> files_;
  std::shared_ptr<ToastHost> toasts_;
  std::shared_ptr<CommandsHost> commands_;
  std::shared_ptr<WindowHost> window_;
  input::Mouse* mouse_ = nullptr;
  input::Keyboard* keyboard_ = nullptr;
  std::shared_ptr<detail::WakeState> wake_;
  // The widget store: an item is used in the current build when its generation is usedGen_.
  std::unordered_map<std::string, Item, StringHash, std::equal_to<>> items_;
  uint64_t usedGen_ = 1;
  Env env_;
  int64_t autoSeq_ = 0;
  std::string capture_;
  float captureX_ = 0;  // where the pointer was when capture_ was taken
  float captureY_ = 0;
  bool needsPaint_ = true;
  bool inputPhase_ = false;
  bool inputDirty_ = false;
};

// Frames keep the heap they freed for the next frame (a context sets glibc's trim threshold
// high). After a large part of the interface went away (tabs closed), this has the end of the
// first frame a second later (one is woken for it), once the frame's tree, the widget states of
// what went and its threads' share are freed, hand the free pages back to the system, from the
// middle of the heap and every thread's arena too. Main thread.
void ReleaseFreeHeapSoon();

// Frame resources: what the current frame uses, for code that runs without a context at hand
// (paint callbacks after layout, popups placing themselves). Main thread only.
void SetFrameResources(shape::TextEngine* text, render::SpriteSheet* icons, input::Clipboard* clip);
shape::TextEngine* frameText();
render::SpriteSheet* frameIcons();
input::Clipboard* frameClipboard();
// True when there is no focus scope or the last input came from the keyboard: focus rings show.
bool focusVisible();
std::pair<float, float> frameViewport();
// Where a popup anchored at (x, y) must stay: the modal panel of the current frame (of the last
// one before it has been laid out) when the point lies inside it, else the viewport.
render::Rect popupBounds(float x, float y);
// The current frame's time (Now of its context), for handlers that run between frames without
// a context (typed keys reach a focused widget outside Layout). Before the first frame it is
// the newest context's clock; the steady clock only while no context exists.
TimePoint frameNow();

}  // namespace zelk::ui
