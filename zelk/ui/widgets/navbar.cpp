/*
 * Lays out, paints and handles a bar of navigation entries, as a column or a row. The sizing
 * functions give an entry its box, and the geometry function places icon and label inside whatever
 * box layout finally assigned. Index and ID of a chosen entry go to the caller, who supplies the
 * selected index; the bar itself remembers just the hovered index. Paint and mouse closures share
 * that hover state, so a move over one entry changes how the others are drawn. Sizes come from the
 * current theme, so they must be asked for again after a theme change.
 */
#include "zelk/ui/widgets/navbar.hpp"

#include <algorithm>
#include <memory>

#include "zelk/input/mouse.hpp"
#include "zelk/render/spritesheet.hpp"
#include "zelk/shape/text_engine.hpp"
#include "zelk/theme/theme.hpp"
#include "zelk/ui/core/decoration.hpp"
#include "zelk/ui/core/interact.hpp"

namespace zelk::ui {
namespace {

const theme::TypographyStyle& navLabelStyle(NavItemLayout layout) {
  const theme::Theme& t = *theme::Current();
  return navStacked(layout) ? t.Typography.Caption : t.Typography.Body;
}

struct labelSize {
  float w = 0;
  float lineH = 0;
};

// The line height is measured on "Ag", a tall letter and one with a descender, so it is the same
// for all labels, even an empty one. Without an engine both sizes are 0.
labelSize measureLabel(NavItemLayout layout, const std::string& label, shape::TextEngine* engine) {
  if (engine == nullptr) return {};
  const float size = navLabelStyle(layout).Size;
  return {label.empty() ? 0 : engine->MeasureAtWeight(label, 400, size).Width,
          engine->MeasureAtWeight("Ag", 400, size).Height};
}

}  // namespace

NodePtr Nav(std::string id, NavOrientation orient, NavItemLayout layout,
            std::vector<NavItem> items) {
  auto n = std::make_shared<Node>(KindNav);
  n->id = std::move(id);
  navData d;
  d.orient = orient;
  d.layout = layout;
  d.items = std::move(items);
  n->extra = std::move(d);
  return n;
}

NodePtr Node::NavBackground(render::Color c) {
  // A node that carries no navData makes the cast return null and is left unchanged.
  if (auto* d = std::any_cast<navData>(&extra)) d->bg = c;
  return self();
}

bool navStacked(NavItemLayout layout) { return layout == NavIconAbove || layout == NavLabelAbove; }

// Side-by-side entries use the common control height. Stacked ones add up their parts: with M 8,
// an icon of 16, S 4 and a line of 12, that is 16 + 16 + 4 + 12 = 48. Without an engine the
// theme's own line height stands in for the measured one.
float navItemHeight(NavItemLayout layout, shape::TextEngine* engine) {
  const theme::Theme& t = *theme::Current();
  if (!navStacked(layout)) return t.Metrics.ControlHeight;
  float lh = t.Typography.Caption.LineHeight;
  if (engine != nullptr) lh = engine->MeasureAtWeight("Ag", 400, t.Typography.Caption.Size).Height;
  return 2 * t.Spacing.M + t.Metrics.IconSizeSM + t.Spacing.S + lh;
}

float navItemWidth(NavItemLayout layout, const NavItem& item, shape::TextEngine* engine) {
  const theme::Theme& t = *theme::Current();
  const float lw = measureLabel(layout, item.Label, engine).w;
  const bool icon = !item.Icon.Empty();
  // Stacked, icon and label share the width, so the wider one counts; side by side, their widths
  // and the gap add up.
  if (navStacked(layout)) return 2 * t.Spacing.M + std::max(lw, icon ? t.Metrics.IconSizeSM : 0);
  return 2 * t.Spacing.M + lw + (icon ? t.Spacing.S + t.Metrics.IconSizeSM : 0);
}

float NavWidth(NavItemLayout layout, const std::vector<NavItem>& items, shape::TextEngine* engine) {
  const theme::Theme& t = *theme::Current();
  const theme::TypographyStyle& ts = navLabelStyle(layout);
  // The same choice of weight that paint makes for the selected entry, so selecting an entry does
  // not make its label outgrow the bar.
  const int64_t weight = std::max(ts.Weight, t.Typography.Label.Weight);
  float widest = 0;
  for (const NavItem& item : items) {
    float lw = 0;
    if (engine != nullptr && !item.Label.empty()) {
      // The larger of both measurements is taken, so the result does not depend on the heavier
      // weight also being the wider one.
      lw = std::max(engine->MeasureAtWeight(item.Label, 400, ts.Size).Width,
                    engine->MeasureAtWeight(item.Label, weight, ts.Size).Width);
    }
    const bool icon = !item.Icon.Empty();
    // A stacked entry centres its label: a little room on each side is enough.
    const float w = navStacked(layout)
                        ? 2 * t.Spacing.XS + std::max(lw, icon ? t.Metrics.IconSizeSM : 0)
                        : 2 * t.Spacing.M + lw + (icon ? t.Spacing.S + t.Metrics.IconSizeSM : 0);
    widest = std::max(widest, w);
  }
  // The bar's own padding on both sides.
  return widest + 2 * t.Spacing.S;
}

// Used at paint time with the final box, which may be lower than navItemHeight asked for. Icon
// positions are filled in even for an entry without an icon; the caller has to check before
// drawing.
navItemGeom navItemGeomOf(NavItemLayout layout, const NavItem& item, shape::TextEngine* engine,
                          const render::Rect& b) {
  const theme::Theme& t = *theme::Current();
  const float is = t.Metrics.IconSizeSM;
  const float m = t.Spacing.M;
  const bool stacked = navStacked(layout);
  const float g = stacked ? t.Spacing.XS : t.Spacing.S;
  const bool icon = !item.Icon.Empty();
  const labelSize ls = measureLabel(layout, item.Label, engine);
  navItemGeom r;
  r.labelW = ls.w;
  r.lineH = ls.lineH;
  // Height of the stacked block, which is centred as a whole. In a box 48 high, with an icon of
  // 16, a gap of 2 and a line of 12, the block is 30 and starts at 9: the icon covers 9 to 25 and
  // the label 27 to 39.
  const float content = icon ? ls.lineH + g + is : ls.lineH;
  const float top = b.Y + (b.H - content) / 2;
  switch (layout) {
    case NavLabelIcon:
      r.iconX = b.X + m + ls.w + g;
      r.iconY = b.Y + (b.H - is) / 2;
      r.labelX = b.X + m;
      r.labelY = b.Y + (b.H - ls.lineH) / 2;
      break;
    case NavIconAbove:
      r.iconX = b.X + (b.W - is) / 2;
      r.iconY = top;
      r.labelX = b.X + (b.W - ls.w) / 2;
      // Without an icon the block is the label alone, so it starts at the top of the block and
      // ends up centred.
      r.labelY = icon ? top + is + g : top;
      break;
    case NavLabelAbove:
      r.iconX = b.X + (b.W - is) / 2;
      r.iconY = top + ls.lineH + g;
      r.labelX = b.X + (b.W - ls.w) / 2;
      r.labelY = top;
      break;
    // Also takes unknown layout values, which are drawn as icon then label.
    default:
      r.iconX = b.X + m;
      r.iconY = b.Y + (b.H - is) / 2;
      r.labelX = icon ? b.X + m + is + g : b.X + m;
      r.labelY = b.Y + (b.H - ls.lineH) / 2;
      break;
  }
  return r;
}

layout::ElementPtr layoutNav(Node& n, Ctx& ctx) {
  const std::string id = ctx.autoID("nav", n.id);
  auto st = ctx.Widget<navState>(id, [] { return std::make_shared<navState>(); });
  navData d;
  if (const auto* p = std::any_cast<navData>(&n.extra)) d = *p;
  const theme::Theme& th = *ctx.Theme();
  const bool vertical = d.orient == NavVertical;
  layout::Style style = layout::Box()
                            .PaddingAll(th.Spacing.S)
                            .Gap(th.Spacing.XS)
                            .FlexShrink(0)
                            .Direction(vertical ? layout::FlexDirection::Column
                                                : layout::FlexDirection::Row)
                            .AlignItems(vertical ? layout::Align::Stretch : layout::Align::Center);
  layout::ElementPtr bar = layout::New(applyLayoutSpec(std::move(style), n.spec));
  bar->Clip = true;

  const resolvedSpec r = resolve(n.spec, &th, false, false, false, false, false);
  // This radius is for the entries' highlights. The bar has rounded corners only if the spec gives
  // radii; otherwise it is a plain rectangle.
  const float radius = r.hasRadii ? uniformRadius(r, 0) : th.Radius.Large;
  const render::Color bg = d.bg ? *d.bg : th.Chrome;
  bar->Paint = [el = bar.get(), r, bg](render::DrawList& dl, shape::TextEngine*) {
    const render::Rect& f = el->Frame;
    if (r.hasRadii) {
      dl.AddRoundedRectCorners(
          f.X, f.Y, f.W, f.H,
          render::Corners{r.radii.TopLeft, r.radii.TopRight, r.radii.BottomRight,
                          r.radii.BottomLeft},
          bg);
    } else {
      dl.AddRect(f.X, f.Y, f.W, f.H, bg);
    }
  };
  Ctx* c = &ctx;
  // Clears the hover once the pointer is outside the bar. In the padding or a gap between entries
  // neither this nor an entry's handler changes it, so the last entry stays lit instead of
  // flickering.
  bar->OnMouse = [st, c](layout::Element& el, input::Mouse& m) {
    if (!el.Frame.Contains(m.X, m.Y)) trackHoverIdx(c, st->hover, -1);
  };

  const float h = navItemHeight(d.layout, ctx.Text());
  // In a column shorter than its entries (a large text size in a short window) the entries give
  // up their padding, down to their icon and label, before any falls past the bar's end.
  float least = h;
  if (vertical) {
    const float lineH = measureLabel(d.layout, "Ag", ctx.Text()).lineH;
    const float is = th.Metrics.IconSizeSM;
    // Uses the same XS gap as the geometry function, so at the minimum height icon and label still
    // fit. With an icon of 16, XS 2 and a line of 12 the content is 30 and the minimum 34.
    const float content = navStacked(d.layout) ? is + th.Spacing.XS + lineH : std::max(is, lineH);
    // Capped at h, so the minimum never exceeds the preferred height.
    least = std::min(h, content + 2 * th.Spacing.XS);
  }
  for (size_t i = 0; i < d.items.size(); i++) {
    const auto idx = static_cast<int64_t>(i);
    const NavItem& item = d.items[i];
    // Entries shrink along a column only. In a row they keep height and width, and least equals h.
    layout::Style es = layout::Box().H(h).FlexShrink(vertical ? 1 : 0);
    es.MinHeight = least;
    // In a column the width comes from stretching to the bar; a row has to give each entry its
    // own.
    if (!vertical) es = es.W(navItemWidth(d.layout, item, ctx.Text()));
    layout::ElementPtr e = layout::New(es);
    // The item is copied into the closure because d is local to this function and gone by the time
    // of painting. Hover is read through the shared state instead, so paint sees its latest value.
    e->Paint = [el = e.get(), st, item, idx, sel = n.selected, lay = d.layout, radius](
                   render::DrawList& dl, shape::TextEngine* eng) {
      const theme::Theme& t = *theme::Current();
      const render::Rect& f = el->Frame;
      // A selected index that matches no entry simply leaves all of them unmarked.
      const bool selected = idx == sel;
      const bool hovered = idx == st->hover;
      if (selected) {
        dl.AddRoundedRect(f.X, f.Y, f.W, f.H, radius, t.Selected);
        const float bw = t.Stroke.Thicker;
        // The marker at the left edge covers the middle half of the entry: for a height of 40 it
        // runs from 10 to 30. Half its width as radius rounds the ends.
        dl.AddRoundedRect(f.X, f.Y + f.H / 4, bw, f.H / 2, bw / 2, t.Link);
      } else if (hovered) {
        dl.AddRoundedRect(f.X, f.Y, f.W, f.H, radius, t.ListHover);
      }
      const navItemGeom g = navItemGeomOf(lay, item, eng, f);
      const float is = t.Metrics.IconSizeSM;
      if (!item.Icon.Empty()) {
        if (render::SpriteSheet* sheet = frameIcons()) {
          sheet->Draw(dl, item.Icon, g.iconX, g.iconY, is, is,
                      selected || hovered ? t.Foreground : t.ForegroundMuted);
        }
      }
      if (!item.Label.empty() && eng != nullptr) {
        const theme::TypographyStyle& ts = navLabelStyle(lay);
        const int64_t weight = selected ? std::max(ts.Weight, t.Typography.Label.Weight) : ts.Weight;
        eng->DrawStringTopAtWeight(dl, item.Label, g.labelX, g.labelY, t.Foreground, weight,
                                   ts.Size);
      }
    };
    e->OnMouse = [st, c, idx, id, itemID = item.ID, onSel = n.onSelectIdx](layout::Element& el,
                                                                           input::Mouse& m) {
      // Leaving an entry clears nothing here; the next entry or the bar's own handler updates the
      // hover.
      if (!el.Frame.Contains(m.X, m.Y)) return;
      trackHoverIdx(c, st->hover, idx);
      m.SetCursor(input::Cursor::Hand);
      // A drag held by another widget (a splitter) that ends here does not switch the page.
      if (m.Released && onSel && c->ReleaseMine(id)) {
        onSel(idx, itemID);
        c->MarkNeedsPaint();
        m.Consumed = true;
      }
    };
    bar->Add(e);
  }
  return bar;
}

}  // namespace zelk::ui
