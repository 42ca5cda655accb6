/*
 * Turns resolved styles and theme values into draw list calls for boxes, focus rings and shadows,
 * keeping no state between calls. Boxes end in paintResolvedBox: paintChromeBox only overrides a
 * copy of the style and passes it on. Two helpers reduce per-corner radii and per-edge widths to
 * one number.
 */
#include "zelk/ui/core/decoration.hpp"

#include "zelk/render/draw_list.hpp"
#include "zelk/theme/theme.hpp"

namespace zelk::ui {

void paintResolvedBox(render::DrawList& dl, float x, float y, float w, float h, float radius,
                      const resolvedSpec& r) {
  render::Corners corners{radius, radius, radius, radius};
  // The style's own radii replace the radius argument as a set, zeros included.
  if (r.hasRadii) {
    corners = {r.radii.TopLeft, r.radii.TopRight, r.radii.BottomRight, r.radii.BottomLeft};
  }
  const render::BorderStyle style = r.hasBorderStyle ? r.borderStyle : render::BorderStyle::Solid;
  const render::Color fill = r.hasBg ? r.bg : render::Color{};
  render::Color border;
  render::BorderEdges widths;
  // A border needs the flag, a visible colour and at least one positive edge; otherwise colour and
  // widths both stay at their defaults.
  if (r.hasBorder && r.border.A > 0 && r.borderW.AnyPositive()) {
    border = r.border;
    widths = {r.borderW.Top, r.borderW.Right, r.borderW.Bottom, r.borderW.Left};
  }
  dl.PaintBox(x, y, w, h, corners, widths, fill, border, style);
}

void paintChromeBox(render::DrawList& dl, float x, float y, float w, float h, render::Color fill,
                    render::Color border, float borderWidth, float radius, const resolvedSpec& r) {
  // The caller's fill, border, width and radius win over the style's; its border style is what
  // still shows through.
  resolvedSpec c = r;
  c.bg = fill;
  c.hasBg = true;
  c.border = border;
  c.hasBorder = true;
  c.borderW = {borderWidth, borderWidth, borderWidth, borderWidth};
  c.radii = {radius, radius, radius, radius};
  c.hasRadii = true;
  paintResolvedBox(dl, x, y, w, h, radius, c);
}

float uniformRadius(const resolvedSpec& r, float fallback) {
  if (!r.hasRadii) return fallback;
  // The first positive corner, clockwise from the top left, stands for all: 0, 6, 8, 0 gives 6.
  for (float v : {r.radii.TopLeft, r.radii.TopRight, r.radii.BottomRight, r.radii.BottomLeft}) {
    if (v > 0) return v;
  }
  return fallback;
}

float uniformBorderWidth(const resolvedSpec& r, float fallback) {
  for (float v : {r.borderW.Top, r.borderW.Right, r.borderW.Bottom, r.borderW.Left}) {
    if (v > 0) return v;
  }
  return fallback;
}

void paintFocusRing(render::DrawList& dl, const theme::Theme& theme, float x, float y, float w,
                    float h, float radius) {
  // The ring's rectangle lies this far outside the box. With Thin 1, Thick 2 and radius 4 it
  // starts 3 further out, is 6 wider and higher, and has radius 7, which keeps its corners
  // concentric with the box's.
  const float out = theme.Stroke.Thin + theme.Stroke.Thick;
  const float r = radius + out;
  const float t = theme.Stroke.Thick;
  dl.AddRoundedRectStroke(x - out, y - out, w + 2 * out, h + 2 * out, {r, r, r, r}, {t, t, t, t},
                          theme.FocusRing, render::BorderStyle::Solid);
}

void paintFocusRingInset(render::DrawList& dl, const theme::Theme& theme, float x, float y, float w,
                         float h, float radius, render::Color background) {
  const float t = theme.Stroke.Thick;
  dl.AddRoundedRectStroke(x, y, w, h, {radius, radius, radius, radius}, {t, t, t, t},
                          theme.FocusRingOn(background), render::BorderStyle::Solid);
}

void drawElevationShadow(render::DrawList& dl, float x, float y, float w, float h, float radius,
                         const theme::Shadow& s) {
  dl.AddElevationShadow(x, y, w, h, radius, render::Shadow{s.OffsetX, s.OffsetY, s.Blur, s.Color});
}

}  // namespace zelk::ui
