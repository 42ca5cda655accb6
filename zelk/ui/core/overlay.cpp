#include "zelk/ui/core/overlay.hpp"

#include <algorithm>
#include <array>

#include "zelk/input/mouse.hpp"
#include "zelk/theme/theme.hpp"
#include "zelk/ui/core/ctx.hpp"
#include "zelk/ui/core/decoration.hpp"
#include "zelk/ui/core/focus.hpp"
#include "zelk/ui/core/util.hpp"

namespace zelk::ui {
namespace {

bool within(const render::Rect& f, float x, float y) {
  return x >= f.X && x <= f.X + f.W && y >= f.Y && y <= f.Y + f.H;
}

// What a modal surface does with the pointer over itself: takes it, wheel included.
void swallow(const render::Rect& f, input::Mouse& m) {
  if (!within(f, m.X, m.Y)) return;
  m.ScrollX = 0;
  m.ScrollY = 0;
  m.Consumed = true;
}

std::array<Placement, 4> candidates(Placement p) {
  switch (p) {
    case PlaceAbove:
      return {PlaceAbove, PlaceBelow, PlaceRight, PlaceLeft};
    case PlaceLeft:
      return {PlaceLeft, PlaceRight, PlaceBelow, PlaceAbove};
    case PlaceRight:
      return {PlaceRight, PlaceLeft, PlaceBelow, PlaceAbove};
    default:
      return {p, PlaceAbove, PlaceRight, PlaceLeft};
  }
}

}  // namespace

ScrimPtr NewScrim() {
  auto s = std::make_shared<Scrim>();
  s->host = layout::New(layout::Box());
  s->host->Overlay = true;
  // The scrim owns its host; the host reaches back weakly, so dropping the scrim frees both.
  std::weak_ptr<Scrim> weak = s;
  s->host->Paint = [weak](render::DrawList& dl, shape::TextEngine* text) {
    if (auto sc = weak.lock()) sc->paint(dl, text);
  };
  s->host->OnMouse = [weak](layout::Element& el, input::Mouse& m) {
    if (auto sc = weak.lock()) sc->onMouse(el, m);
  };
  return s;
}

void Scrim::Show(float x, float y, float w, float h) {
  Open = true;
  host->Style = layout::Box().Absolute(x, y).Size(w, h);
  host->Frame = render::Rect{x, y, w, h};
}

void Scrim::ShowOver(Ctx& ctx) {
  const auto [vw, vh] = ctx.Viewport();
  Show(0, 0, vw, vh);
  hole = ctx.WindowControls();
}

bool Scrim::InHole(float x, float y) const {
  const layout::ElementPtr h = hole.lock();
  return h && h->Frame.W > 0 && h->Frame.H > 0 && within(h->Frame, x, y);
}

void Scrim::paint(render::DrawList& dl, shape::TextEngine*) {
  if (!Open) return;
  const render::Rect& f = host->Frame;
  const render::Color c = theme::Current()->Scrim;
  const layout::ElementPtr h = hole.lock();
  if (!h || !(h->Frame.W > 0 && h->Frame.H > 0)) {
    dl.AddRect(f.X, f.Y, f.W, f.H, c);
    return;
  }
  // The bands around the hole, each clipped to the scrim.
  const float l = std::clamp(h->Frame.X, f.X, f.X + f.W);
  const float r = std::clamp(h->Frame.X + h->Frame.W, l, f.X + f.W);
  const float t = std::clamp(h->Frame.Y, f.Y, f.Y + f.H);
  const float b = std::clamp(h->Frame.Y + h->Frame.H, t, f.Y + f.H);
  auto band = [&](float x0, float y0, float x1, float y1) {
    if (x1 > x0 && y1 > y0) dl.AddRect(x0, y0, x1 - x0, y1 - y0, c);
  };
  band(f.X, f.Y, f.X + f.W, t);
  band(f.X, b, f.X + f.W, f.Y + f.H);
  band(f.X, t, l, b);
  band(r, t, f.X + f.W, b);
}

void Scrim::onMouse(layout::Element&, input::Mouse& m) {
  if (Open && !InHole(m.X, m.Y)) swallow(host->Frame, m);
}

layout::ElementPtr layoutModalPanel(Ctx& ctx, Scrim& scrim, const ViewPtr& content, float w,
                                    float h) {
  const auto [vw, vh] = ctx.Viewport();
  scrim.ShowOver(ctx);
  ctx.Overlay(scrim.host);
  const size_t after = ctx.Overlays().size();
  if (FocusScope* focus = ctx.Focus()) focus->BeginModal();
  const theme::Theme* th = ctx.Theme();
  const float left = std::max(0.f, (vw - w) / 2);
  const float top = std::max(0.f, (vh - h) / 2);
  // Known before the content is built, so that its popups stay inside the panel. Modal panels
  // keep their buttons in a row of one control padded by M at the bottom.
  const float band = std::min(h, ctx.controlHeight() + 2 * th->Spacing.M);
  ctx.SetModalArea(render::Rect{left, top, w, h}, render::Rect{left, top + h - band, w, band});
  layout::ElementPtr inner = content ? content->Layout(ctx) : nullptr;
  std::vector<layout::ElementPtr> kids;
  if (inner) kids.push_back(std::move(inner));
  layout::ElementPtr panel = layout::New(layout::Box().Absolute(left, top).Size(w, h), kids);
  panel->Overlay = true;
  const float radius = th->Radius.Large;
  const theme::Shadow shadow = th->Elevation.ShadowLg;
  layout::Element* self = panel.get();
  panel->Paint = [self, radius, shadow](render::DrawList& dl, shape::TextEngine*) {
    const render::Rect& f = self->Frame;
    drawElevationShadow(dl, f.X, f.Y, f.W, f.H, radius, shadow);
  };
  panel->OnMouse = [](layout::Element& el, input::Mouse& m) { swallow(el.Frame, m); };
  ctx.InsertOverlay(after, panel);
  return panel;
}

std::pair<float, float> clampModalSize(const theme::Theme& theme, float vw, float vh, float w,
                                       float h, float minW, float minH) {
  if (w <= 0) w = 480;
  if (h <= 0) h = 360;
  const float availW = vw - 2 * theme.Spacing.XXXL;
  const float availH = vh - 2 * theme.Spacing.XXXL;
  w = std::min(w, availW);
  h = std::min(h, availH);
  if (minW > 0 && minW > w) w = std::max(minW, availW);
  if (minH > 0 && minH > h) h = std::max(minH, availH);
  return {w, h};
}

bool sideHasRoom(Placement side, float vw, float vh, float x, float y, float w, float h, float pw,
                 float ph) {
  switch (side) {
    case PlaceAbove:
      return y - ph - kAnchorGap >= 0;
    case PlaceLeft:
      return x - pw - kAnchorGap >= 0;
    case PlaceRight:
      return x + w + kAnchorGap + pw <= vw;
    default:
      return y + h + kAnchorGap + ph <= vh;
  }
}

std::pair<float, float> anchorPoint(Placement side, bool centre, float x, float y, float w, float h,
                                    float pw, float ph) {
  const float cx = centre ? x + (w - pw) / 2 : x;
  const float cy = centre ? y + (h - ph) / 2 : y;
  switch (side) {
    case PlaceAbove:
      return {cx, y - ph - kAnchorGap};
    case PlaceLeft:
      return {x - pw - kAnchorGap, cy};
    case PlaceRight:
      return {x + w + kAnchorGap, cy};
    default:
      return {cx, y + h + kAnchorGap};
  }
}

std::pair<float, float> placeAnchorMode(Placement placement, bool centre, float x, float y, float w,
                                        float h, float pw, float ph) {
  const auto [vw, vh] = frameViewport();
  if (vw <= 0 || vh <= 0) return anchorPoint(placement, centre, x, y, w, h, pw, ph);
  Placement side = placement;
  for (Placement c : candidates(placement)) {
    if (sideHasRoom(c, vw, vh, x, y, w, h, pw, ph)) {
      side = c;
      break;
    }
  }
  const auto [px, py] = anchorPoint(side, centre, x, y, w, h, pw, ph);
  return clampToViewport(px, py, pw, ph);
}

}  // namespace zelk::ui
