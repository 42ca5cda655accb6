#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <tuple>

#include "zelk/layout/element.hpp"
#include "zelk/render/rect.hpp"
#include "zelk/theme/theme.hpp"
#include "zelk/ui/core/ctx.hpp"

namespace zelk::input {
struct Mouse;
}

namespace zelk::ui {

// 0 vertical, 1 horizontal (a splitter's panes side by side).
using Axis = int64_t;
inline constexpr Axis AxisVertical = 0;
inline constexpr Axis AxisHorizontal = 1;

using ScrollbarMode = theme::ScrollbarMode;

// The one scrollbar of every scrolling widget. Its owner keeps the scroll offset and the content
// length and hands the bar pointers to both, places the bar's host element along one of its
// edges, and calls Update and tick while laying out and ApplyWheel from its own mouse handler.
// The bar holds those pointers and its element's callbacks hold the bar, so a bar never moves:
// owners keep it as a member initialised from NewScrollbarAxis (guaranteed elision) and are
// themselves non-movable or heap-held.
class Scrollbar {
 public:
  Scrollbar(Axis axis, float* offset, float* contentLength, float thickness);
  Scrollbar(const Scrollbar&) = delete;
  Scrollbar& operator=(const Scrollbar&) = delete;
  Scrollbar(Scrollbar&&) = delete;
  Scrollbar& operator=(Scrollbar&&) = delete;

  void SetMode(ScrollbarMode mode);
  void FollowTheme();
  // Overlay timing, once per frame from the owner's layout, with the owner's rectangle.
  void tick(Ctx* ctx, float x, float y, float w, float h);
  // Continues a drag wherever the pointer is, ends it on release, clamps the offset.
  void Update(input::Mouse* m, render::Rect viewport);
  // Wheel scrolling over the owner's rectangle: 42 points a unit, consumed only when the bar can
  // scroll. The offset is not clamped here.
  void ApplyWheel(input::Mouse* m, float x, float y, float w, float h);

  // The host element: the strip the bar occupies; its frame is the track.
  const layout::ElementPtr& Box() const { return host; }

  bool overlay() const;
  float trackLen() const;
  bool scrollable() const;
  float maxOffset() const;
  float overlaySize() const;
  // Room the owner's content leaves for the bar, and the thickness the owner gives its host.
  float gutter(float size) const;
  float strip(float size) const;
  // The bar is live and the pointer lies on its strip: the owner leaves the pointer to it.
  bool hit(float x, float y) const;
  render::Rect thumb() const;
  render::Rect thumbVisual() const;
  void setOffsetFromPointer(float x, float y);
  void onMouse(layout::Element& el, input::Mouse& m);
  void paint(render::DrawList& dl) const;
  void paintOverlay(render::DrawList& dl) const;

  layout::ElementPtr host;
  Axis axis = AxisVertical;
  float* Offset = nullptr;
  float* ContentHeight = nullptr;
  bool dragging = false;
  bool hovered = false;
  float grab = 0;
  ScrollbarMode mode = 0;
  bool modeSet = false;
  float alpha = 0;
  std::optional<TimePoint> activeAt;  // the last scroll or pointer move over it
  float lastOff = 0;
  float lastMX = 0;
  float lastMY = 0;
  bool seen = false;
  std::function<void()> markPaint;

 private:
  bool live() const { return !overlay() || alpha > 0 || dragging; }
  float offset() const;
  float content() const;
  // The frame context of the last tick: a thumb drag takes its pointer capture under captureID.
  Ctx* ctx_ = nullptr;
  std::string captureID_;
};

Scrollbar NewScrollbarAxis(Axis axis, float* offset, float* contentLength, float thickness);
Scrollbar NewScrollbar(float* offset, float* contentLength, float thickness);

// 42 points of scrolling per wheel unit, in every scrolling widget.
inline constexpr float kWheelStep = 42;

}  // namespace zelk::ui
