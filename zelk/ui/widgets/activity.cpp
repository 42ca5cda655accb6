/*
 * Builds spinner, progress and skeleton nodes and turns them into elements that paint themselves.
 * The builders only store settings in the node. Each layout function then fetches the state kept
 * under the widget's ID, advances its phase, asks the context for another frame while it animates,
 * and hands the current phase to the paint callback. For the spinner, painting also records the
 * frame it was drawn in, which the next layout uses to decide whether to keep animating.
 */
#include "zelk/ui/widgets/activity.hpp"

#include <algorithm>
#include <any>
#include <chrono>
#include <cmath>
#include <numbers>

#include "zelk/theme/theme.hpp"

namespace zelk::ui {
namespace {

// A full turn takes about 0.84 s; at one wake every 50 ms each step is 0.375 radians.
constexpr double kSpinnerRadPerSec = 7.5;
constexpr auto kSpinnerWake = std::chrono::milliseconds(50);
constexpr auto kAnimWake = std::chrono::milliseconds(16);

render::Color withAlpha(render::Color c, float a) {
  c.A = a;
  return c;
}

}  // namespace

NodePtr Spinner(std::string id, double diameter) {
  NodePtr n = std::make_shared<Node>(KindSpinner);
  n->id = std::move(id);
  n->iconSize = static_cast<float>(diameter);
  return n;
}

NodePtr Progress(std::string id, double value, bool ring) {
  NodePtr n = std::make_shared<Node>(KindProgress);
  n->id = std::move(id);
  // The value is stored as given; painting limits it to 0..1.
  n->extra = progressData{static_cast<float>(value), false, ring};
  return n;
}

NodePtr Skeleton(float width, float height) {
  NodePtr n = std::make_shared<Node>(KindSkeleton);
  n->extra = skeletonData{};
  n->spec.width = width;
  n->spec.height = height;
  n->spec.hasW = n->spec.hasH = true;
  return n;
}

// Has an effect only on a node that carries progressData; other nodes are returned unchanged.
NodePtr Node::Indeterminate() {
  if (auto* p = std::any_cast<progressData>(&extra)) p->indeterminate = true;
  return self();
}

// Sets a square size on a node of any kind, but only a skeleton also gets the round shape. A
// minimum height that was set before the call is kept.
NodePtr Node::Circle(float size) {
  if (kind == KindSkeleton) {
    if (auto* s = std::any_cast<skeletonData>(&extra)) {
      s->circle = true;
    } else {
      extra = skeletonData{true};
    }
  }
  spec.width = spec.height = size;
  spec.hasW = spec.hasH = true;
  if (!spec.hasMinH) {
    spec.minH = size;
    spec.hasMinH = true;
  }
  return self();
}

bool spinnerIntersectsViewport(const spinnerState& s, float vw, float vh) {
  // Nothing is known before the first paint, so the spinner counts as visible. Otherwise it would
  // not start until something else caused a frame.
  if (!s.haveFrame) return true;
  const render::Rect& f = s.lastFrame;
  if (!(f.W > 0 && f.H > 0)) return false;
  // Merely touching an edge is not enough: a frame that ends exactly at x = 0 is outside.
  return f.X + f.W > 0 && f.Y + f.H > 0 && f.X < vw && f.Y < vh;
}

layout::ElementPtr layoutSpinner(Node& n, Ctx& ctx) {
  const std::string id = ctx.autoID("spinner", n.id);
  auto st = ctx.Widget<spinnerState>(id, [] { return std::make_shared<spinnerState>(); });
  const auto [vw, vh] = ctx.Viewport();
  if (spinnerIntersectsViewport(*st, vw, vh)) {
    const TimePoint now = ctx.Now();
    // Stands in for the elapsed time on the first tick and on the first one after a spell off
    // screen.
    double dt = 0.05;
    if (st->lastTick) dt = std::chrono::duration<double>(now - *st->lastTick).count();
    st->angle += static_cast<float>(dt * kSpinnerRadPerSec);
    st->lastTick = now;
    ctx.Animate(kSpinnerWake);
  } else {
    // Forgetting the last tick keeps the time spent off screen from turning into one large jump on
    // return. No wake is requested here either, so a hidden spinner causes no frames of its own.
    st->lastTick.reset();
  }
  const float d = n.iconSize;
  layout::ElementPtr e =
      layout::New(applyLayoutSpec(layout::Box().W(d).H(d).FlexShrink(0), n.spec));
  // The element owns this callback, so it is captured as a raw pointer; a shared one would form a
  // cycle and leak. The state is shared, so the frame written here reaches the next layout.
  e->Paint = [el = e.get(), st, angle = st->angle](render::DrawList& dl, shape::TextEngine*) {
    const render::Rect& f = el->Frame;
    st->lastFrame = f;
    st->haveFrame = true;
    const render::Color accent = theme::Current()->Accent;
    const double cx = f.X + f.W / 2, cy = f.Y + f.H / 2;
    const double r = f.W / 2 - 2;
    // Twelve small dots whose opacity rises around the circle, from 0.2 to about 0.93 of the
    // accent's alpha.
    for (int i = 0; i < 12; i++) {
      const double t = i / 12.0;
      const double a = 2 * std::numbers::pi * t + angle;
      dl.AddRect(static_cast<float>(cx + r * std::cos(a) - 1),
                 static_cast<float>(cy + r * std::sin(a) - 1), 2, 2,
                 withAlpha(accent, static_cast<float>((0.2 + 0.8 * t) * accent.A)));
    }
    const double hr = r - 1.5;
    // Eight larger dots just inside the first ring fade the opposite way, from full opacity down
    // to about 0.26.
    for (int j = 0; j < 8; j++) {
      const double m = j * 0.125;
      const double a = 2 * std::numbers::pi * m + angle;
      dl.AddRect(static_cast<float>(cx + hr * std::cos(a) - 1.5),
                 static_cast<float>(cy + hr * std::sin(a) - 1.5), 3, 3,
                 withAlpha(accent, static_cast<float>((0.15 + 0.85 * (1 - m)) * accent.A)));
    }
  };
  return e;
}

// Draws the whole track as 48 dots and then paints the filled ones over it. A set value starts at
// the top and runs clockwise, as y grows downwards: 0.25 fills 12 dots, up to the right-hand side.
// Indeterminate mode ignores the value's size and turns a fixed arc of three eighths of the circle
// by phase.
void paintProgressRing(render::DrawList& dl, const render::Rect& f, render::Color track,
                       render::Color fill, float value, bool indeterminate, float phase) {
  const double cx = f.X + f.W / 2, cy = f.Y + f.H / 2;
  const double r = f.W / 2 - 2;
  auto dot = [&](int k, double start, render::Color c) {
    const double a = 2 * std::numbers::pi * k / 48 + start;
    dl.AddRect(static_cast<float>(cx + r * std::cos(a) - 1.5),
               static_cast<float>(cy + r * std::sin(a) - 1.5), 3, 3, c);
  };
  for (int k = 0; k < 48; k++) dot(k, 0, track);
  double start = -std::numbers::pi / 2;
  double sweep = 0;
  if (indeterminate) {
    start = phase;
    sweep = 3 * std::numbers::pi / 4;
  } else {
    // NaN is shown as complete, here and in the bar, because std::clamp would let it through to
    // the integer conversion below.
    const float v = std::isnan(value) ? 1.0f : std::clamp(value, 0.0f, 1.0f);
    sweep = 2 * std::numbers::pi * v;
  }
  int count = static_cast<int>(sweep / (2 * std::numbers::pi) * 48);
  // The count is rounded down, so 0.01 would give 0.48 and no dot. Any progress above zero shows
  // at least one; exactly zero shows none.
  if (count <= 0 && (value > 0 || indeterminate)) count = 1;
  count = std::min(count, 48);
  for (int k = 0; k < count; k++) dot(k, start, fill);
}

layout::ElementPtr layoutProgress(Node& n, Ctx& ctx) {
  const std::string id = ctx.autoID("progress", n.id);
  progressData data;
  if (auto* p = std::any_cast<progressData>(&n.extra)) data = *p;
  auto st = ctx.Widget<progressState>(id, [] { return std::make_shared<progressState>(); });
  layout::Style style;
  if (data.ring) {
    // The diameter comes from the first of these that is set: icon size, width, height, then 32.
    float d = 32;
    if (n.iconSize > 0) {
      d = n.iconSize;
    } else if (n.spec.hasW) {
      d = n.spec.width;
    } else if (n.spec.hasH) {
      d = n.spec.height;
    }
    style = layout::Box().W(d).H(d).FlexShrink(0);
    if (data.indeterminate) {
      // The phase moves a fixed step for each layout, not by the clock, so extra layouts speed it
      // up. For the ring it is an angle and needs no wrap; for the bar below it is a fraction kept
      // within 0..1.
      st->phase += 0.08f;
      ctx.Animate(kAnimWake);
    }
  } else {
    style = layout::Box()
                .W(n.spec.hasW ? n.spec.width : 200)
                .H(n.spec.hasH ? n.spec.height : 6)
                .FlexShrink(0);
    if (data.indeterminate) {
      st->phase += 0.04f;
      if (st->phase > 1) st->phase -= 1;
      ctx.Animate(kAnimWake);
    }
  }
  layout::ElementPtr e = layout::New(applyLayoutSpec(std::move(style), n.spec));
  e->Paint = [el = e.get(), data, phase = st->phase](render::DrawList& dl, shape::TextEngine*) {
    const theme::Theme& t = *theme::Current();
    const render::Rect& f = el->Frame;
    if (data.ring) {
      paintProgressRing(dl, f, t.ChromeMuted, t.Accent, data.value, data.indeterminate, phase);
      return;
    }
    const float r = f.H / 2;
    dl.AddRoundedRect(f.X, f.Y, f.W, f.H, r, t.ChromeMuted);
    if (data.indeterminate) {
      dl.PushClip(f);
      const float s = 0.35f * f.W;
      // The segment starts fully left of the track at phase 0 and ends fully right of it at phase
      // 1, so the wrap is not seen. For a width of 200 it is 70 wide and at phase 0.5 starts at
      // 65. The clip hides what sticks out.
      dl.AddRoundedRect(f.X + (f.W + s) * phase - s, f.Y, s, f.H, r, t.Accent);
      dl.PopClip();
      return;
    }
    const float v = std::isnan(data.value) ? 1.0f : std::clamp(data.value, 0.0f, 1.0f);
    if (f.W * v > 0) dl.AddRoundedRect(f.X, f.Y, f.W * v, f.H, r, t.Accent);
  };
  return e;
}

layout::ElementPtr layoutSkeleton(Node& n, Ctx& ctx) {
  const std::string id = ctx.autoID("skeleton", n.id);
  skeletonData data;
  if (auto* p = std::any_cast<skeletonData>(&n.extra)) data = *p;
  auto st = ctx.Widget<skeletonState>(id, [] { return std::make_shared<skeletonState>(); });
  // A cycle takes about 20 layouts. Each layout asks for the next frame, so a skeleton keeps
  // animating for as long as it is laid out.
  st->phase += 0.05f;
  if (st->phase > 1) st->phase -= 1;
  ctx.Animate(kAnimWake);
  layout::Style style = layout::Box()
                            .W(n.spec.hasW ? n.spec.width : 160)
                            .H(n.spec.hasH ? n.spec.height : 12)
                            .FlexShrink(0);
  layout::ElementPtr e = layout::New(applyLayoutSpec(std::move(style), n.spec));
  e->Paint = [el = e.get(), circle = data.circle, p = st->phase](render::DrawList& dl,
                                                                 shape::TextEngine*) {
    const theme::Theme& t = *theme::Current();
    const render::Rect& f = el->Frame;
    const render::Color c = t.ChromeMuted, l = t.ListHover;
    // Blends from the muted chrome colour at phase 0 to the hover colour at phase 1 and drops back
    // when the phase wraps. Alpha is fixed at 1, whatever the theme colours have.
    const render::Color mix{c.R + (l.R - c.R) * p, c.G + (l.G - c.G) * p, c.B + (l.B - c.B) * p, 1};
    // Half the height as radius makes a circle only when width and height are equal, as Circle
    // sets them.
    dl.AddRoundedRect(f.X, f.Y, f.W, f.H, circle ? f.H / 2 : t.Radius.Small, mix);
  };
  return e;
}

}  // namespace zelk::ui
