#include "zelk/layout/paint.hpp"

#include "zelk/input/mouse.hpp"
#include "zelk/render/draw_list.hpp"

namespace zelk::layout {
namespace {

// Where the pointer goes in the copy that hidden children receive.
constexpr float kFarAway = -1'000'000;

void paintDecoration(const Element& e, render::DrawList& dl) {
  const std::optional<detail::BoxPaint> p = detail::Decoration(e);
  if (!p) return;
  dl.PaintBox(p->Box.X, p->Box.Y, p->Box.W, p->Box.H, p->Radii, p->Widths, p->Fill, p->Border,
              p->Style);
}

// The inside of a visible border when some in-flow child reaches beyond it; children that fit
// need no clip, so none is pushed for them.
bool borderClip(const Element& e, render::Rect* inner) {
  if (e.Children.empty() || e.Style.BorderColor.A == 0) return false;
  const Edges w = e.Style.EffectiveBorderWidths();
  if (!w.AnyPositive()) return false;
  const render::Rect in{e.Frame.X + w.Left, e.Frame.Y + w.Top, e.Frame.W - w.Left - w.Right,
                        e.Frame.H - w.Top - w.Bottom};
  if (!(in.W > 0 && in.H > 0)) return false;
  for (const ElementPtr& c : e.Children) {
    if (!c || c->Overlay) continue;
    const render::Rect& f = c->Frame;
    if (f.X < in.X || f.Y < in.Y || f.X + f.W > in.X + in.W || f.Y + f.H > in.Y + in.H) {
      *inner = in;
      return true;
    }
  }
  return false;
}

// skipOverlays: the base walk leaves overlay subtrees for their own layer; inside an overlay root
// everything is painted in tree order, nested overlays included.
void paintTree(const Element& e, render::DrawList& dl, shape::TextEngine* text, bool skipOverlays) {
  if (skipOverlays && e.Overlay) return;
  if (e.Clip) dl.PushClip(e.Frame);
  paintDecoration(e, dl);
  if (e.Paint) e.Paint(dl, text);
  render::Rect inner;
  const bool clipped = borderClip(e, &inner);
  if (clipped) dl.PushClip(inner);
  for (const ElementPtr& c : e.Children) {
    if (c) paintTree(*c, dl, text, skipOverlays);
  }
  if (clipped) dl.PopClip();
  if (e.Clip) dl.PopClip();
}

template <class F>
void forEachOverlayRoot(const Element& e, F&& f) {
  for (const ElementPtr& c : e.Children) {
    if (!c) continue;
    if (c->Overlay) {
      f(*c);
    } else {
      forEachOverlayRoot(*c, f);
    }
  }
}

// Reverse order, so that the overlay painted last is offered the mouse first. Returns true once
// f did (f returns true when the mouse was handled), which ends the walk.
template <class F>
bool forEachOverlayRootFront(Element& e, F&& f) {
  for (auto it = e.Children.rbegin(); it != e.Children.rend(); ++it) {
    Element* c = it->get();
    if (!c) continue;
    if (c->Overlay) {
      if (f(*c)) return true;
    } else if (forEachOverlayRootFront(*c, f)) {
      return true;
    }
  }
  return false;
}

void dispatchAll(Element& e, input::Mouse& copy) {
  if (e.Overlay) return;
  for (auto it = e.Children.rbegin(); it != e.Children.rend(); ++it) {
    if (*it) dispatchAll(**it, copy);
  }
  if (e.OnMouse) e.OnMouse(e, copy);
}

void dispatchLeave(Element& e, const input::Mouse& m) {
  // A drag that left the element keeps its children out of the frame altogether.
  if (m.Down || m.RightDown) return;
  input::Mouse copy = m;
  copy.X = kFarAway;
  copy.Y = kFarAway;
  copy.Pressed = false;
  copy.RightPressed = false;
  copy.ScrollX = 0;
  copy.ScrollY = 0;
  copy.Consumed = false;
  for (const ElementPtr& c : e.Children) {
    if (c) dispatchAll(*c, copy);
  }
}

// Returns true when the mouse was consumed here or below, which ends the whole dispatch.
bool dispatchTree(Element& e, input::Mouse& m, bool skipOverlays) {
  if (skipOverlays && e.Overlay) return false;
  if (!e.Clip || e.Frame.Contains(m.X, m.Y)) {
    for (auto it = e.Children.rbegin(); it != e.Children.rend(); ++it) {
      if (*it && dispatchTree(**it, m, skipOverlays)) return true;
    }
  } else {
    dispatchLeave(e, m);
  }
  if (e.OnMouse) {
    e.OnMouse(e, m);
    if (m.Consumed) return true;
  }
  return false;
}

}  // namespace

std::optional<detail::BoxPaint> detail::Decoration(const Element& e) {
  const layout::Style& s = e.Style;
  const Edges w = s.EffectiveBorderWidths();
  const layout::Corners r = s.EffectiveRadii();
  const bool borderVisible = s.BorderColor.A > 0 && w.AnyPositive();
  if (!(s.BgColor.A > 0) && !borderVisible && !r.AnyPositive()) return std::nullopt;
  BoxPaint p;
  p.Box = e.Frame;
  p.Radii = {r.TopLeft, r.TopRight, r.BottomRight, r.BottomLeft};
  if (borderVisible) {
    p.Widths = {w.Top, w.Right, w.Bottom, w.Left};
    p.Border = s.BorderColor;
  }
  if (s.BgColor.A > 0) p.Fill = s.BgColor;
  p.Style = s.BorderStyle;
  return p;
}

void Paint(const Element& root, render::DrawList& dl, shape::TextEngine* text) {
  paintTree(root, dl, text, true);
  forEachOverlayRoot(root, [&](const Element& o) { paintTree(o, dl, text, false); });
}

void Dispatch(Element& root, input::Mouse* mouse) {
  if (mouse == nullptr || mouse->Consumed) return;
  const bool handled =
      forEachOverlayRootFront(root, [&](Element& o) { return dispatchTree(o, *mouse, false); });
  if (!handled) dispatchTree(root, *mouse, true);
}

}  // namespace zelk::layout
