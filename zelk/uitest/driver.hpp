#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zelk/input/keyboard.hpp"
#include "zelk/input/mouse.hpp"
#include "zelk/render/draw_list.hpp"
#include "zelk/ui/core/ctx.hpp"
#include "zelk/ui/core/focus.hpp"
#include "zelk/ui/core/frame_loop.hpp"
#include "zelk/ui/core/node.hpp"
#include "zelk/uitest/fakes.hpp"

namespace zelk::uitest {

// A filled shape of the last paint: consecutive triangles of one colour under one clip.
struct Shape {
  render::Rect bounds;
  render::Color colour;
  render::Rect clip;
};

// Runs frames exactly as the window's loop does (its own pass: build, dispatch, focus by mouse,
// commands, key hook, focus routing, rebuild when input changed state, paint into a draw list,
// end of frame), without a window. Time comes from a clock the test moves. The fake text engine
// is used unless the test gives another (the real engine for benchmarks).
class Driver {
 public:
  using Body = std::function<ui::ViewPtr(ui::Ctx&)>;

  explicit Driver(Body body, float width = 800, float height = 600,
                  shape::TextEngine* text = nullptr);
  Driver(ui::App& app, float width = 800, float height = 600, shape::TextEngine* text = nullptr);
  ~Driver();

  // One pass of the loop; returns whether it painted.
  bool Frame();
  // A frame that paints, for data the test changed outside any input.
  void Repaint() {
    ctx_->MarkNeedsPaint();
    Frame();
  }
  // Frames until nobody asks for a wake time, moving the clock by each wake (at most max frames).
  int RunUntilIdle(int max = 1000);
  void Advance(std::chrono::milliseconds ms) { now_ += ms; }
  // Puts the clock at t: a run whose clock starts at another reading than one hour.
  void SetNow(ui::TimePoint t) { now_ = t; }
  ui::TimePoint Now() const { return now_; }
  void Resize(float width, float height);

  // Input, each followed by one frame.
  void Move(float x, float y);
  void Press(int button = 0);  // 0 left, 1 right, at the current position
  void Release(int button = 0);
  void Click(float x, float y);  // move, press frame, release frame
  // Press and release before the next frame, as a quick click on a busy window arrives.
  void QuickClick(float x, float y);
  // Two clicks at the given gap of the clock.
  void DoubleClick(float x, float y, std::chrono::milliseconds gap = std::chrono::milliseconds(80));
  void Drag(float x0, float y0, float x1, float y1, int steps = 4);
  void Wheel(float dy, float dx = 0);
  void Type(std::string_view text);
  void Key(input::Key key, input::Mod mods = {});

  // Readers.
  ui::Ctx& Ctx() { return *ctx_; }
  ui::FocusScope& Focus() { return *focus_; }
  input::Mouse& Mouse() { return mouse_; }
  input::Keyboard& Keyboard() { return keyboard_; }
  const ui::FrameLoop& Loop() const { return *loop_; }
  const layout::ElementPtr& Root() const { return loop_->Root(); }
  // What the last paint drew.
  const render::DrawList& DrawList() const { return dl_; }
  std::vector<Shape> Shapes() const;
  // Every untextured quad (two triangles) one by one, unmerged: the flat rectangles drawn.
  std::vector<Shape> Quads() const;
  // Whether the last paint drew a shape of exactly colour c.
  bool HasShape(render::Color c) const;
  const std::vector<DrawnText>& Texts() const { return texts_; }
  // The first drawn text equal to s, or null.
  const DrawnText* FindText(std::string_view s) const;
  // The wake time asked for by the last build, if any.
  std::optional<std::chrono::nanoseconds> Wake() const;
  bool NeedsPaint() const { return ctx_->NeedsPaint(); }
  const ui::FocusablePtr& Focused() const { return focus_->Current(); }
  input::Cursor Cursor() const { return cursor_; }
  template <class T>
  std::shared_ptr<T> State(std::string_view id) const {
    return ctx_->peekWidget<T>(id);
  }

  FakeText& Text() { return fakeText_; }
  MemClipboard& Clipboard() { return clipboard_; }
  // No clipboard at all, as a window without one.
  void RemoveClipboard() { ctx_->SetClipboard(nullptr); }
  RecordingWindowHost& Host() { return *host_; }
  // How many times the window's loop would have ended: a close asked for (the window host's
  // Close) and allowed, as the window answers it after the pass (open modals dismissed, then the
  // application's close guard asked). The driver itself runs on.
  int ClosesAllowed() const { return closesAllowed_; }

 private:
  class passHost;
  void init(float width, float height, shape::TextEngine* text);

  std::unique_ptr<ui::App> ownApp_;
  ui::App* app_ = nullptr;
  FakeText fakeText_;
  MemClipboard clipboard_;
  std::shared_ptr<RecordingWindowHost> host_;
  std::shared_ptr<ui::FocusScope> focus_;
  std::unique_ptr<ui::Ctx> ctx_;
  input::Mouse mouse_;
  input::Keyboard keyboard_;
  std::unique_ptr<passHost> pass_;
  std::unique_ptr<ui::FrameLoop> loop_;
  shape::TextEngine* text_ = nullptr;
  render::DrawList dl_;
  std::vector<DrawnText> texts_;
  input::Cursor cursor_ = input::Cursor::Arrow;
  ui::TimePoint now_ = ui::TimePoint() + std::chrono::hours(1);
  float width_;
  float height_;
  int closesAnswered_ = 0;
  int closesAllowed_ = 0;
};

// A w × h box that takes the pointer capture under id when pressed: a drag begun on it and
// released over a widget is another widget's gesture, which a release-acting widget ignores.
ui::NodePtr CapturingBox(ui::Ctx& ctx, std::string id, float w, float h);

}  // namespace zelk::uitest
