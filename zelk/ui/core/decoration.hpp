#pragma once

#include "zelk/render/color.hpp"
#include "zelk/ui/core/spec.hpp"

namespace zelk::render {
class DrawList;
}
namespace zelk::theme {
struct Theme;
struct Shadow;
}  // namespace zelk::theme

namespace zelk::ui {

// Controls paint their own chrome with these, from a spec resolved for their state. Nothing here
// keeps state; everything draws under the list's current clip.

// Fill and border as the resolved spec says; corners from its radii, else radius on all four.
void paintResolvedBox(render::DrawList& dl, float x, float y, float w, float h, float radius,
                      const resolvedSpec& r);
// A box of the given fill, uniform border and radius; only the line style comes from r.
void paintChromeBox(render::DrawList& dl, float x, float y, float w, float h, render::Color fill,
                    render::Color border, float borderWidth, float radius, const resolvedSpec& r);
// The first positive radius (top-left, top-right, bottom-right, bottom-left), else the fallback.
float uniformRadius(const resolvedSpec& r, float fallback);
// The first positive border width (top, right, bottom, left), else the fallback.
float uniformBorderWidth(const resolvedSpec& r, float fallback);
// A ring of Stroke.Thick standing Stroke.Thin clear of the box, following its radius.
void paintFocusRing(render::DrawList& dl, const theme::Theme& theme, float x, float y, float w,
                    float h, float radius);
// A ring inside the box, in the focus-ring colour that shows on the background.
void paintFocusRingInset(render::DrawList& dl, const theme::Theme& theme, float x, float y, float w,
                         float h, float radius, render::Color background);
// The theme's drop shadow under a floating panel.
void drawElevationShadow(render::DrawList& dl, float x, float y, float w, float h, float radius,
                         const theme::Shadow& s);

}  // namespace zelk::ui
