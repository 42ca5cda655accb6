// Box painting: per-corner radii, per-edge borders, solid, dotted and dashed lines.
#include <cmath>

#include "zelk/render/draw_list.hpp"
#include "zelk/render/draw_math.hpp"

namespace zelk::render {
namespace {

using detail::f32maxr;
using detail::f32minr;
using detail::kHalfPi;
using detail::kPi;
using detail::kThreeHalfPi;
using detail::kTwoPi;

// A negative radius becomes 0 and a large one is cut to half the shorter side, so two radii on one
// edge cannot add up to more than that edge. In a 40 by 20 box a radius of 100 becomes 10.
float clampOne(float radius, float w, float h) {
  if (radius < 0) return 0;
  return f32minr(radius, f32minr(w / 2, h / 2));
}

Corners clampCornerRadii(float w, float h, Corners c) {
  return Corners{clampOne(c.TopLeft, w, h), clampOne(c.TopRight, w, h),
                 clampOne(c.BottomRight, w, h), clampOne(c.BottomLeft, w, h)};
}

// Takes the border width off each radius so that the inner arcs keep the centres of the outer
// ones: radius 8 inside a border of 1 becomes 7. A radius smaller than the border stops at 0 and
// gives a square inner corner.
Corners insetCorners(Corners c, float d) {
  return Corners{f32maxr(c.TopLeft - d, 0), f32maxr(c.TopRight - d, 0),
                 f32maxr(c.BottomRight - d, 0), f32maxr(c.BottomLeft - d, 0)};
}

bool anyCorner(const Corners& c) {
  return c.TopLeft > 0 || c.TopRight > 0 || c.BottomRight > 0 || c.BottomLeft > 0;
}

struct Uniform {
  bool uniform = false;
  float width = 0;
};

// Widths are compared exactly, and the test on Top rules out four zero widths. The width in the
// result has meaning only when uniform is true.
Uniform uniformBorder(const BorderEdges& e) {
  if (e.Top > 0 && e.Top == e.Right && e.Top == e.Bottom && e.Top == e.Left) {
    return {true, e.Top};
  }
  return {};
}

struct Point {
  float x;
  float y;
};

// The angle is in radians and y grows downwards, so the quarter from kPi to kThreeHalfPi is the
// top-left one.
Point arcPoint(float cx, float cy, float r, float a) {
  return {cx + r * static_cast<float>(std::cos(static_cast<double>(a))),
          cy + r * static_cast<float>(std::sin(static_cast<double>(a)))};
}

}  // namespace

void DrawList::AddRoundedRectCorners(float x, float y, float w, float h, Corners c,
                                     const Color& colour) {
  c = clampCornerRadii(w, h, c);
  if (!anyCorner(c)) {
    AddRect(x, y, w, h, colour);
    return;
  }
  const float tl = c.TopLeft, tr = c.TopRight, br = c.BottomRight, bl = c.BottomLeft;
  const float cw = w - tl - tr;
  const float ch = h - tl - bl;
  if (cw > 0 && ch > 0) AddRect(x + tl, y + tl, cw, ch, colour);
  // The top band takes the larger of the two top radii as its height, so it reaches down past both
  // fans: radii 2 and 12 give a band 12 tall.
  const float t = f32maxr(tl, tr);
  if (cw > 0 && t > 0) AddRect(x + tl, y, cw, t, colour);
  const float b = f32maxr(bl, br);
  const float bw = w - bl - br;
  if (bw > 0 && b > 0) AddRect(x + bl, y + h - b, bw, b, colour);
  if (ch > 0 && (tl > 0 || bl > 0)) AddRect(x, y + tl, f32maxr(tl, bl), ch, colour);
  // The right band lies between its own two radii, so its height can differ from the left one's.
  // With h 30, tr 12 and br 5 it is 13 tall.
  const float rh = h - tr - br;
  if (rh > 0 && (tr > 0 || br > 0)) {
    const float rw = f32maxr(tr, br);
    AddRect(x + w - rw, y + tr, rw, rh, colour);
  }
  // Each fan is centred one radius in from its corner. addCornerFan returns at once for radius 0,
  // so square corners need no test here.
  addCornerFan(x + tl, y + tl, tl, kPi, kThreeHalfPi, colour);
  addCornerFan(x + w - tr, y + tr, tr, kThreeHalfPi, kTwoPi, colour);
  addCornerFan(x + w - br, y + h - br, br, 0, kHalfPi, colour);
  addCornerFan(x + bl, y + h - bl, bl, kHalfPi, kPi, colour);
}

void DrawList::AddRoundedRectBorderCorners(float x, float y, float w, float h, Corners c,
                                           float borderWidth, const Color& fill,
                                           const Color& border) {
  if (borderWidth <= 0) {
    AddRoundedRectCorners(x, y, w, h, c, fill);
    return;
  }
  c = clampCornerRadii(w, h, c);
  // The border colour fills the whole shape first and the smaller fill goes over it, which leaves
  // the border as a ring. Once twice the border width reaches a side, no inside is left and the
  // box stays border-coloured.
  AddRoundedRectCorners(x, y, w, h, c, border);
  const float iw = w - 2 * borderWidth;
  const float ih = h - 2 * borderWidth;
  if (iw <= 0 || ih <= 0) return;
  AddRoundedRectCorners(x + borderWidth, y + borderWidth, iw, ih, insetCorners(c, borderWidth),
                        fill);
}

void DrawList::PaintBox(float x, float y, float w, float h, Corners c, const BorderEdges& e,
                        const Color& fill, const Color& border, BorderStyle style) {
  c = clampCornerRadii(w, h, c);
  const bool anyEdge = e.Top > 0 || e.Right > 0 || e.Bottom > 0 || e.Left > 0;
  // Negative edge widths count as absent. With no border to show, the fill is painted alone, and a
  // transparent fill then appends nothing.
  if (border.A <= 0 || !anyEdge) {
    if (fill.A > 0) AddRoundedRectCorners(x, y, w, h, c, fill);
    return;
  }
  const Uniform u = uniformBorder(e);
  if (u.uniform && style == BorderStyle::Solid) {
    if (fill.A > 0) {
      AddRoundedRectBorderCorners(x, y, w, h, c, u.width, fill, border);
    } else {
      // A transparent box gets an outline, never a filled border-coloured shape.
      AddRoundedRectStroke(x, y, w, h, c, e, border, BorderStyle::Solid);
    }
    return;
  }
  // Unequal widths and styles other than Solid end here, values outside the enum included. The
  // fill must come first, because the strokes lie inside the box and it would cover them.
  if (fill.A > 0) AddRoundedRectCorners(x, y, w, h, c, fill);
  AddRoundedRectStroke(x, y, w, h, c, e, border, style);
}

void DrawList::AddRoundedRectStroke(float x, float y, float w, float h, Corners c,
                                    const BorderEdges& e, const Color& colour, BorderStyle style) {
  c = clampCornerRadii(w, h, c);
  const float tl = c.TopLeft, tr = c.TopRight, br = c.BottomRight, bl = c.BottomLeft;
  // Each line is centred half its width inside the box, so its outer side lies on the box's edge,
  // and it stops where the corner radii begin.
  if (e.Top > 0) {
    strokeSegment(style, x + tl, y + e.Top / 2, x + w - tr, y + e.Top / 2, e.Top, colour);
  }
  if (e.Bottom > 0) {
    strokeSegment(style, x + bl, y + h - e.Bottom / 2, x + w - br, y + h - e.Bottom / 2, e.Bottom,
                  colour);
  }
  if (e.Left > 0) {
    strokeSegment(style, x + e.Left / 2, y + tl, x + e.Left / 2, y + h - bl, e.Left, colour);
  }
  if (e.Right > 0) {
    strokeSegment(style, x + w - e.Right / 2, y + tr, x + w - e.Right / 2, y + h - br, e.Right,
                  colour);
  }
  // Arcs take the width of the top or bottom edge, never of a side edge.
  if (e.Top > 0 && e.Left > 0 && tl > 0) {
    // strokeArc wants the radius of the line's centre, so radius 8 with width 1 gives 7.5. When
    // half the width reaches the radius, no arc is drawn.
    strokeArc(style, x + tl, y + tl, tl - e.Top / 2, kPi, kThreeHalfPi, e.Top, colour);
  }
  if (e.Top > 0 && e.Right > 0 && tr > 0) {
    strokeArc(style, x + w - tr, y + tr, tr - e.Top / 2, kThreeHalfPi, kTwoPi, e.Top, colour);
  }
  if (e.Bottom > 0 && e.Right > 0 && br > 0) {
    strokeArc(style, x + w - br, y + h - br, br - e.Bottom / 2, 0, kHalfPi, e.Bottom, colour);
  }
  if (e.Bottom > 0 && e.Left > 0 && bl > 0) {
    strokeArc(style, x + bl, y + h - bl, bl - e.Bottom / 2, kHalfPi, kPi, e.Bottom, colour);
  }
}

void DrawList::strokeSegment(BorderStyle style, float x0, float y0, float x1, float y1, float width,
                             const Color& c) {
  if (width <= 0) return;
  const float len = std::hypot(x1 - x0, y1 - y0);
  // An infinite length would never end the dot or dash loop.
  if (!(len > 0) || !std::isfinite(len)) return;
  // Maps a distance along the line, from 0 to len, to a point on it.
  auto at = [&](float t) { return Point{x0 + (x1 - x0) * (t / len), y0 + (y1 - y0) * (t / len)}; };
  switch (style) {
    case BorderStyle::Dotted: {
      // Dot centres are two widths apart but at least 1, which keeps hairlines from producing huge
      // numbers of dots. Length 10 and width 1 give dots at 0, 2, 4, 6, 8 and 10, the end
      // included.
      const float step = f32maxr(2 * width, 1);
      for (int i = 0;; i++) {
        const float t = static_cast<float>(i) * step;
        if (!(t <= len)) break;
        const Point p = at(t);
        addDot(p.x, p.y, width / 2, c);
      }
      return;
    }
    case BorderStyle::Dashed: {
      // A dash is three widths long, at least 1, and the gap is two widths. Length 7 and width 1
      // give dashes 0 to 3 and 5 to 7, the last one cut at the end.
      const float dash = f32maxr(3 * width, 1);
      const float period = dash + 2 * width;
      for (int i = 0;; i++) {
        const float t = static_cast<float>(i) * period;
        if (!(t < len)) break;
        const Point p = at(t);
        const Point q = at(f32minr(t + dash, len));
        strokeSolidSegment(p.x, p.y, q.x, q.y, width, c);
      }
      return;
    }
    default:
      strokeSolidSegment(x0, y0, x1, y1, width, c);
  }
}

void DrawList::strokeSolidSegment(float x0, float y0, float x1, float y1, float width,
                                  const Color& c) {
  const float dx = x1 - x0;
  const float dy = y1 - y0;
  const float len = std::hypot(dx, dy);
  if (!(len > 0)) return;
  // This is the line's normal, scaled to half the width, and the corners lie on either side of
  // both end points. The ends are cut flat and do not reach past them.
  const float nx = -dy / len * (0.5f * width);
  const float ny = dx / len * (0.5f * width);
  const Point a{x0 + nx, y0 + ny}, b{x1 + nx, y1 + ny}, cc{x1 - nx, y1 - ny}, d{x0 - nx, y0 - ny};
  addSolidTriangle(a.x, a.y, b.x, b.y, cc.x, cc.y, c);
  addSolidTriangle(a.x, a.y, cc.x, cc.y, d.x, d.y, c);
}

void DrawList::strokeArc(BorderStyle style, float cx, float cy, float r, float a0, float a1,
                         float width, const Color& c) {
  if (r <= 0 || width <= 0) return;
  const float sweep = a1 - a0;
  const float arcLen = sweep * r;
  if (!(arcLen > 0) || !std::isfinite(arcLen)) return;
  if (style == BorderStyle::Dotted) {
    const float step = f32maxr(2 * width, 1);
    for (int i = 0;; i++) {
      const float s = static_cast<float>(i) * step;
      if (!(s <= arcLen)) break;
      const Point p = arcPoint(cx, cy, r, a0 + (s / arcLen) * sweep);
      addDot(p.x, p.y, width / 2, c);
    }
    return;
  }
  // One chord per two points of arc, 4 to 32 of them.
  const int n = static_cast<int>(f32maxr(4, f32minr(32, std::trunc(arcLen * 0.5f))));
  Point prev = arcPoint(cx, cy, r, a0);
  for (int i = 1; i <= n; i++) {
    const Point next =
        arcPoint(cx, cy, r, a0 + (static_cast<float>(i) * sweep) / static_cast<float>(n));
    // A dashed arc leaves out every third chord, so its gaps follow the chord count and not the
    // width: 5 chords lose one, 32 lose ten.
    if (!(style == BorderStyle::Dashed && i % 3 == 0)) {
      strokeSolidSegment(prev.x, prev.y, next.x, next.y, width, c);
    }
    // This must advance past a skipped chord too, or the next chord would bridge the gap.
    prev = next;
  }
}

}  // namespace zelk::render
