/*
 * Turns drags, track presses and wheel steps into changes of an offset stored by the owner, and
 * draws the matching thumb. thumb maps the offset to a rectangle and setOffsetFromPointer maps the
 * pointer back, both measured on the host's frame, so they depend on layout having set it. onMouse
 * starts a drag, and Update carries it on once the pointer has left the strip. In overlay mode
 * tick derives alpha from the time since the last activity, and a bar at alpha 0 that is not being
 * dragged ignores the pointer.
 */
#include "zelk/ui/core/scrollbar.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "zelk/input/mouse.hpp"
#include "zelk/render/draw_list.hpp"

namespace zelk::ui {
namespace {

using std::chrono::milliseconds;

constexpr auto kHold = milliseconds(800);
constexpr auto kFade = milliseconds(200);
constexpr auto kFadeStep = milliseconds(16);

const theme::Theme& th() { return *theme::Current(); }

float finiteOr(float v, float fallback) { return std::isfinite(v) ? v : fallback; }

// The number keeps the IDs of two bars apart, so a capture taken by one is not mistaken for the
// other's.
std::string nextCaptureID() {
  static std::atomic<uint64_t> seq{0};
  return "scrollbar#" + std::to_string(++seq);
}

}  // namespace

Scrollbar::Scrollbar(Axis axis_, float* offset, float* contentLength, float thickness)
    : axis(axis_), Offset(offset), ContentHeight(contentLength), captureID_(nextCaptureID()) {
  layout::Style s = layout::Box();
  s.Pos = layout::Position::Absolute;
  if (axis == AxisHorizontal) {
    s = s.H(thickness).AbsLeft(0).AbsRight(0).AbsBottom(0);
  } else {
    s = s.W(thickness).AbsTop(0).AbsRight(0).AbsBottom(0);
  }
  host = layout::New(s);
  host->Paint = [this](render::DrawList& dl, shape::TextEngine*) { paint(dl); };
  host->OnMouse = [this](layout::Element& el, input::Mouse& m) { onMouse(el, m); };
}

Scrollbar NewScrollbarAxis(Axis axis, float* offset, float* contentLength, float thickness) {
  return Scrollbar(axis, offset, contentLength, thickness);
}

Scrollbar NewScrollbar(float* offset, float* contentLength, float thickness) {
  return Scrollbar(AxisVertical, offset, contentLength, thickness);
}

void Scrollbar::SetMode(ScrollbarMode m) {
  mode = m;
  modeSet = true;
}

// Only the flag is cleared; overlay() then reads the theme's mode on each call, so a theme switch
// needs no notice here.
void Scrollbar::FollowTheme() { modeSet = false; }

bool Scrollbar::overlay() const {
  return (modeSet ? mode : th().Metrics.ScrollbarMode) == theme::kScrollbarsOverlay;
}

float Scrollbar::offset() const { return Offset != nullptr ? finiteOr(*Offset, 0) : 0; }

float Scrollbar::content() const {
  return ContentHeight != nullptr ? finiteOr(*ContentHeight, 0) : 0;
}

float Scrollbar::trackLen() const {
  const render::Rect& f = host->Frame;
  return finiteOr(axis == AxisHorizontal ? f.W : f.H, 0);
}

// Strict: content exactly as long as the track leaves the bar inert.
bool Scrollbar::scrollable() const { return content() > trackLen(); }

float Scrollbar::maxOffset() const { return std::max(0.0f, content() - trackLen()); }

float Scrollbar::overlaySize() const {
  const float s = th().Metrics.ScrollbarOverlaySize;
  return s > 0 ? s : 6;
}

float Scrollbar::gutter(float size) const { return overlay() ? 0 : size; }

// The overlay strip has room for the pill at its widest: a size of 6 gives 14, which holds 6 + 4
// under the pointer and the 2 points to the edge.
float Scrollbar::strip(float size) const { return overlay() ? overlaySize() + 8 : size; }

bool Scrollbar::hit(float x, float y) const { return live() && host->Frame.Contains(x, y); }

// A 300 track over 600 of content gives a thumb of 300 × 300 / 600 = 150. The theme's minimum is
// applied last and so wins over the proportional length.
render::Rect Scrollbar::thumb() const {
  const float L = trackLen();
  const float C = content();
  const float M = maxOffset();
  float t = (L < C && C > 0) ? L * L / C : L;
  t = std::min(t, L);
  t = std::max(t, th().Metrics.ScrollbarMinThumb);
  const render::Rect& f = host->Frame;
  float edge = axis == AxisHorizontal ? f.X : f.Y;
  if (M > 0) {
    // The ratio stays within the track even when the owner has not clamped yet.
    const float ratio = std::clamp(finiteOr(offset() / M, 0), 0.0f, 1.0f);
    edge += (L - t) * ratio;
  }
  if (axis == AxisHorizontal) return {edge, f.Y, t, f.H};
  return {f.X, edge, f.W, t};
}

render::Rect Scrollbar::thumbVisual() const {
  render::Rect r = thumb();
  const float inset = th().Metrics.ScrollbarThumbInset;
  if (axis == AxisHorizontal) {
    r.Y += inset;
    r.H -= 2 * inset;
  } else {
    r.X += inset;
    r.W -= 2 * inset;
  }
  return r;
}

// Inverse of thumb(): with track 300, content 600, thumb 150 and grab 10, a pointer 135 into the
// track gives 300 × 125 / 150 = 250.
void Scrollbar::setOffsetFromPointer(float x, float y) {
  if (Offset == nullptr) return;
  const float M = maxOffset();
  if (!(M > 0)) return;
  const render::Rect t = thumb();
  const float room = trackLen() - (axis == AxisHorizontal ? t.W : t.H);
  // A thumb at its minimum length can fill a short track; there is then no travel to divide by and
  // the offset stays.
  if (!(room > 0)) return;
  const float p = axis == AxisHorizontal ? x : y;
  const float start = axis == AxisHorizontal ? host->Frame.X : host->Frame.Y;
  const float v = M * (p - grab - start) / room;
  if (!std::isfinite(v)) return;
  *Offset = std::clamp(v, 0.0f, M);
}

void Scrollbar::onMouse(layout::Element& el, input::Mouse& m) {
  const bool was = hovered;
  hovered = false;
  if (scrollable() && live() && el.Frame.Contains(m.X, m.Y)) {
    const bool ov = overlay();
    const render::Rect r = ov ? thumb() : thumbVisual();
    // Anywhere on an overlay strip counts as hovering, which keeps the bar shown; the classic bar
    // reacts only to its inset thumb.
    hovered = ov ? true : r.Contains(m.X, m.Y);
    if (m.Pressed) {
      m.Consumed = true;
      if (r.Contains(m.X, m.Y)) {
        dragging = true;
        grab = axis == AxisHorizontal ? m.X - r.X : m.Y - r.Y;
        // The drag owns the pointer until release: nothing under it acts on that release.
        if (ctx_ != nullptr) ctx_->CapturePointer(captureID_);
      } else {
        // Half the thumb as grab centres it on the pointer. dragging stays false, so later moves
        // do not scroll.
        grab = (axis == AxisHorizontal ? thumb().W : thumb().H) / 2;
        setOffsetFromPointer(m.X, m.Y);
      }
    }
    if (!m.Down) dragging = false;
    if (dragging && m.Down) {
      setOffsetFromPointer(m.X, m.Y);
      m.Consumed = true;
    }
  } else if (!m.Down) {
    dragging = false;
  }
  // Both modes repaint on a hover change: the classic thumb also changes colour under the pointer.
  if (hovered != was && markPaint) markPaint();
}

void Scrollbar::Update(input::Mouse* m, render::Rect) {
  if (m == nullptr) return;
  if (dragging && m->Down) setOffsetFromPointer(m->X, m->Y);
  if (!m->Down) dragging = false;
  // Runs after the drag step, so content that has shrunk pulls the offset back; a non-finite
  // offset becomes 0.
  if (Offset != nullptr) *Offset = std::clamp(offset(), 0.0f, maxOffset());
}

void Scrollbar::ApplyWheel(input::Mouse* m, float x, float y, float w, float h) {
  if (m == nullptr || Offset == nullptr || !scrollable()) return;
  if (!render::Rect{x, y, w, h}.Contains(m->X, m->Y)) return;
  // A reference, so that zeroing it below takes the step from the mouse itself; the other axis
  // keeps its delta for another handler.
  float& delta = axis == AxisHorizontal ? m->ScrollX : m->ScrollY;
  if (delta == 0 || !std::isfinite(delta)) return;
  *Offset = offset() - kWheelStep * delta;
  delta = 0;
  m->Consumed = true;
}

void Scrollbar::tick(Ctx* ctx, float x, float y, float w, float h) {
  if (ctx == nullptr) return;
  ctx_ = ctx;
  // This and ctx_ keep the raw pointer after tick returns, so the context must still exist when
  // later mouse events arrive.
  markPaint = [ctx] { ctx->MarkNeedsPaint(); };
  if (!overlay()) {
    alpha = 1;
    return;
  }
  const TimePoint now = ctx->Now();
  input::Mouse* m = ctx->Mouse();
  const float off = offset();
  // The first tick only records a baseline; otherwise the initial offset or pointer position would
  // count as activity and show the bar.
  if (seen) {
    if (off != lastOff) activeAt = now;
    if (m != nullptr && (m->X != lastMX || m->Y != lastMY) &&
        render::Rect{x, y, w, h}.Contains(m->X, m->Y)) {
      activeAt = now;
    }
  }
  lastOff = off;
  if (m != nullptr) {
    lastMX = m->X;
    lastMY = m->Y;
  }
  seen = true;
  // Never active yet: hidden, at any reading of the clock.
  const Clock::duration e =
      activeAt ? now - *activeAt : std::chrono::duration_cast<Clock::duration>(kHold + kFade);
  const bool held = dragging || hovered;
  float a = 0;
  if (!scrollable()) {
    a = 0;
  } else if (held || e < kHold) {
    a = 1;
  } else if (e < kHold + kFade) {
    // 900 ms after the last activity: 1 − 100 / 200 = 0.5.
    a = 1 - std::chrono::duration<float>(e - kHold).count() /
                std::chrono::duration<float>(kFade).count();
  }
  if (a != alpha) {
    alpha = a;
    ctx->MarkNeedsPaint();
  }
  // During the hold one wake-up at its end is enough, for example 300 ms ahead when 500 have
  // passed; the fade needs one per step. A held or hidden bar asks for none.
  if (alpha > 0 && !held) {
    if (e < kHold) {
      ctx->Animate(std::max(base::Duration(0), base::Duration(kHold - e)));
    } else {
      ctx->Animate(kFadeStep);
    }
  }
}

void Scrollbar::paint(render::DrawList& dl) const {
  if (!scrollable()) return;
  if (overlay()) {
    paintOverlay(dl);
    return;
  }
  const theme::Theme& t = th();
  const render::Rect& f = host->Frame;
  dl.AddRect(f.X, f.Y, f.W, f.H, t.ScrollTrack);
  const render::Rect v = thumbVisual();
  dl.AddRect(v.X, v.Y, v.W, v.H, dragging || hovered ? t.ScrollThumbHover : t.ScrollThumb);
}

void Scrollbar::paintOverlay(render::DrawList& dl) const {
  if (!(alpha > 0)) return;
  // Grows by 4 under the pointer or in a drag; the outer edge stays 2 points from the strip's
  // edge, so the pill widens inwards.
  const float s = overlaySize() + (hovered || dragging ? 4 : 0);
  const render::Rect r = thumb();
  render::Color c = th().ScrollThumb;
  c.A *= alpha;
  if (axis == AxisHorizontal) {
    dl.AddRoundedRect(r.X, r.Y + r.H - 2 - s, r.W, s, s / 2, c);
  } else {
    dl.AddRoundedRect(r.X + r.W - 2 - s, r.Y, s, r.H, s / 2, c);
  }
}

}  // namespace zelk::ui
