#include "zelk/layout/paint.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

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

// How far a paint function may draw outside its element's frame: focus rings and elevation
// shadows reach about 30 points out; twice that leaves room.
constexpr float kPaintReach = 64;

// The box around everything a subtree could draw, before kPaintReach is added.
struct Extent {
  float X0, Y0, X1, Y1;
};

constexpr float kInf = std::numeric_limits<float>::infinity();

Extent frameExtent(const render::Rect& f) {
  // A frame that is not finite could be anywhere: its subtree is never left out.
  if (!std::isfinite(f.X) || !std::isfinite(f.Y) || !std::isfinite(f.W) || !std::isfinite(f.H)) {
    return {-kInf, -kInf, kInf, kInf};
  }
  return {std::min(f.X, f.X + f.W), std::min(f.Y, f.Y + f.H), std::max(f.X, f.X + f.W),
          std::max(f.Y, f.Y + f.H)};
}

// Appends the extent of each element of the base tree (overlay subtrees left out, as the base walk
// leaves them) in the order the base walk meets them: a subtree's extent covers its descendants,
// since children may reach beyond their parent.
void measureTree(const Element& e, std::vector<Extent>& out) {
  if (e.Overlay) return;
  const size_t i = out.size();
  out.push_back(frameExtent(e.Frame));
  Extent u = out[i];
  for (const ElementPtr& c : e.Children) {
    if (!c || c->Overlay) continue;
    const size_t j = out.size();
    measureTree(*c, out);
    const Extent& k = out[j];
    u = {std::min(u.X0, k.X0), std::min(u.Y0, k.Y0), std::max(u.X1, k.X1), std::max(u.Y1, k.Y1)};
  }
  out[i] = u;
}

// True when nothing the subtree draws can reach the clip the draw list applies now. Without a clip
// (negative size) everything can show.
bool outsideClip(const Extent& u, const render::Rect& clip) {
  if (!(clip.W >= 0 && clip.H >= 0)) return false;
  return u.X1 + kPaintReach < clip.X || u.X0 - kPaintReach > clip.X + clip.W ||
         u.Y1 + kPaintReach < clip.Y || u.Y0 - kPaintReach > clip.Y + clip.H;
}

// One walk in tree order. The base walk (with extents) leaves overlay subtrees for their own layer
// and lets a subtree that cannot reach the current clip add nothing to the draw list: its
// decorations are skipped, and its paint functions still run, in tree order, under an empty clip
// (the draw list drops whatever they draw), because some of them keep state for later frames.
// Inside an overlay root (no extents) everything is painted, nested overlays included.
class treePainter {
 public:
  treePainter(render::DrawList& dl, shape::TextEngine* text, const std::vector<Extent>* extents)
      : dl(dl), text(text), extents(extents) {}

  void paint(const Element& e) {
    if (extents != nullptr) {
      if (e.Overlay) return;
      const size_t i = next++;
      if (i < extents->size() && outsideClip((*extents)[i], dl.curClip())) {
        dl.PushClip(render::Rect{0, 0, 0, 0});
        runPaints(e);
        dl.PopClip();
        return;
      }
    }
    if (e.Clip) dl.PushClip(e.Frame);
    paintDecoration(e, dl);
    if (e.Paint) e.Paint(dl, text);
    render::Rect inner;
    const bool clipped = borderClip(e, &inner);
    if (clipped) dl.PushClip(inner);
    for (const ElementPtr& c : e.Children) {
      if (c) paint(*c);
    }
    if (clipped) dl.PopClip();
    if (e.Clip) dl.PopClip();
  }

 private:
  // e's own place in the extents is already taken; each non-overlay descendant takes its own.
  void runPaints(const Element& e) {
    if (e.Paint) e.Paint(dl, text);
    for (const ElementPtr& c : e.Children) {
      if (c && !c->Overlay) {
        next++;
        runPaints(*c);
      }
    }
  }

  render::DrawList& dl;
  shape::TextEngine* text;
  const std::vector<Extent>* extents;
  size_t next = 0;
};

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
  std::vector<Extent> extents;
  measureTree(root, extents);
  treePainter(dl, text, &extents).paint(root);
  forEachOverlayRoot(root, [&](const Element& o) { treePainter(dl, text, nullptr).paint(o); });
}

void Dispatch(Element& root, input::Mouse* mouse) {
  if (mouse == nullptr || mouse->Consumed) return;
  const bool handled =
      forEachOverlayRootFront(root, [&](Element& o) { return dispatchTree(o, *mouse, false); });
  if (!handled) dispatchTree(root, *mouse, true);
}

}  // namespace zelk::layout
