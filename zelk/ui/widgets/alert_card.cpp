/*
 * Builds alerts and cards in two stages: the constructors and chained setters store plain data in
 * the node's extra, and the layout functions later read it to make an element with paint and mouse
 * closures. An alert draws its message and icons itself and has no child elements, while a card
 * assembles a column of ordinary nodes and paints its panel beneath them. Hover and press flags
 * live in state fetched from the context by id, shared by the paint and mouse closures.
 */
#include "zelk/ui/widgets/alert_card.hpp"

#include <algorithm>

#include "zelk/icons/builtin.hpp"
#include "zelk/input/mouse.hpp"
#include "zelk/render/spritesheet.hpp"
#include "zelk/shape/text_engine.hpp"
#include "zelk/theme/theme.hpp"
#include "zelk/ui/core/decoration.hpp"
#include "zelk/ui/core/interact.hpp"
#include "zelk/ui/widgets/text.hpp"

namespace zelk::ui {
namespace {

struct alertLook {
  icons::Icon icon;
  render::Color fill;
  render::Color fg;
};

// The default branch serves AlertInfo as well as out-of-range values, so a look is returned for
// whatever number the caller passes.
alertLook lookFor(AlertVariant v, const theme::Theme& t) {
  switch (v) {
    case AlertWarning:
      return {icons::TriangleAlert, t.WarningSurface, t.WarningForeground};
    case AlertError:
      return {icons::CircleX, t.ErrorSurface, t.ErrorForeground};
    case AlertSuccess:
      return {icons::CircleCheck, t.SuccessSurface, t.SuccessForeground};
    default:
      return {icons::Info, t.InfoSurface, t.InfoForeground};
  }
}

// The weights add up to 1, so each channel stays between its two inputs: 1.0 in fg and 0.2 in fill
// give 0.45 + 0.11 = 0.56. Alpha is set to 1 whatever the inputs carry.
render::Color mixBorder(render::Color fg, render::Color fill) {
  return {0.45f * fg.R + 0.55f * fill.R, 0.45f * fg.G + 0.55f * fill.G,
          0.45f * fg.B + 0.55f * fill.B, 1};
}

}  // namespace

NodePtr Alert(std::string message, AlertVariant variant) {
  NodePtr n = std::make_shared<Node>(KindAlert);
  n->text = std::move(message);
  n->extra = alertData{variant, nullptr, false};
  return n;
}

// On a node of another kind this changes nothing and still returns the node, so a chain goes on.
// An empty callback still shows the close mark, but a release then does nothing.
NodePtr Node::Dismissable(std::function<void()> f) {
  if (kind == KindAlert) {
    if (auto* d = std::any_cast<alertData>(&extra)) {
      d->dismiss = true;
      d->onDismiss = std::move(f);
    }
  }
  return self();
}

// Since the element has no children, flex layout cannot learn the message's size; it is measured
// here and turned into a minimum width. The paint closure reuses the same lineH and closeRoom, so
// both must change together with the sums below.
layout::ElementPtr layoutAlert(Node& n, Ctx& ctx) {
  alertData d;
  if (auto* p = std::any_cast<alertData>(&n.extra)) d = *p;
  const theme::Theme& th = *ctx.Theme();
  const float size = th.Typography.Body.Size;
  float msgW = 0;
  float lineH = th.Typography.Body.LineHeight;
  if (shape::TextEngine* eng = ctx.Text()) {
    const shape::TextSize m = eng->MeasureAtWeight(n.text, 400, size);
    msgW = m.Width;
    lineH = m.Height;
  } else {
    // Without a text engine the width is estimated at half the font size per byte: 10 bytes at
    // size 14 give 70. Multi-byte characters therefore count more than once.
    msgW = static_cast<float>(n.text.size()) * 0.5f * size;
  }
  const float icon = th.Metrics.IconSizeSM;
  // Room for the close mark and the gap before it; it is zero otherwise, and the message then runs
  // to the right padding.
  const float closeRoom = d.dismiss ? th.Spacing.S + icon : 0;
  std::shared_ptr<alertState> st;
  std::string id;
  if (d.dismiss) {
    id = ctx.autoID("alert", n.id);
    st = ctx.Widget<alertState>(id, [] { return std::make_shared<alertState>(); });
  }
  // One line always: the message widens the alert rather than wrap.
  layout::Style style = layout::Box()
                            .H(2 * th.Spacing.S + std::max(lineH, icon))
                            .PaddingXY(th.Spacing.M, th.Spacing.S);
  // From left to right: padding, icon, gap, message, the close mark's room, padding.
  style.MinWidth = 2 * th.Spacing.M + msgW + icon + th.Spacing.S + closeRoom;
  style.MinHeight = 0;
  layout::ElementPtr e = layout::New(applyLayoutSpec(std::move(style), n.spec));
  // The closure copies what it needs from the node. It holds the element by raw pointer because
  // the element owns the closure, and a shared pointer would keep the element alive for ever.
  e->Paint = [el = e.get(), st, variant = d.variant, dismiss = d.dismiss, text = n.text, closeRoom,
              lineH](render::DrawList& dl, shape::TextEngine* eng) {
    const theme::Theme& t = *theme::Current();
    const render::Rect& f = el->Frame;
    const alertLook look = lookFor(variant, t);
    const float icon = t.Metrics.IconSizeSM;
    const float mid = f.Y + f.H / 2;
    dl.AddRoundedRectBorder(f.X, f.Y, f.W, f.H, t.Radius.Medium, t.Stroke.Thin, look.fill,
                            mixBorder(look.fg, look.fill));
    render::SpriteSheet* sheet = frameIcons();
    if (sheet != nullptr) sheet->Draw(dl, look.icon, f.X + t.Spacing.M, mid - icon / 2, icon, icon, look.fg);
    const float left = f.X + t.Spacing.M + icon + t.Spacing.S;
    const float right = f.X + f.W - t.Spacing.M - closeRoom;
    if (eng != nullptr && !text.empty()) {
      // An alert laid out narrower than its message cuts the text off before the close mark. The
      // width is held at zero because right can fall left of left in a very narrow box. The clip
      // must be popped before the close mark is drawn.
      dl.PushClip(render::Rect{left, f.Y, std::max(0.0f, right - left), f.H});
      eng->DrawStringTopAtWeight(dl, text, left, mid - lineH / 2, t.Foreground, 400,
                                 t.Typography.Body.Size);
      dl.PopClip();
    }
    if (dismiss && sheet != nullptr) {
      // The mark fills the room reserved at layout: x plus the icon's width ends at the right
      // padding.
      const float x = right + t.Spacing.S;
      const float y = mid - icon / 2;
      if (st && st->hovered) {
        dl.AddRoundedRect(x - 2, y - 2, icon + 4, icon + 4, t.Radius.Small, t.HoverOn(look.fill));
      }
      sheet->Draw(dl, icons::X, x, y, icon, icon, t.Foreground);
    }
  };
  if (d.dismiss) {
    // The whole box is the target, and the event goes on to whatever lies below.
    e->OnMouse = [st, c = &ctx, onDismiss = d.onDismiss, id](
                     layout::Element& el, input::Mouse& m) {
      const bool in = el.Frame.Contains(m.X, m.Y);
      // Runs before the early return so that a pointer leaving the box also clears the hover flag.
      trackHover(c, st->hovered, in);
      if (!in) return;
      m.SetCursor(input::Cursor::Hand);
      // ReleaseMine is asked with the id the state is kept under; it turns down a release that
      // ends a drag captured by another widget.
      if (m.Released && onDismiss && c->ReleaseMine(id)) {
        onDismiss();
        c->MarkNeedsPaint();
      }
    };
  }
  return e;
}

NodePtr Card(std::string title, std::string subtitle, ViewPtr body) {
  NodePtr n = std::make_shared<Node>(KindCard);
  cardData d;
  d.title = std::move(title);
  d.subtitle = std::move(subtitle);
  d.body = std::move(body);
  n->extra = std::move(d);
  return n;
}

namespace {
// Gives null for other kinds of node, which makes the card setters below harmless on them.
cardData* cardOf(Node& n) {
  return n.kind == KindCard ? std::any_cast<cardData>(&n.extra) : nullptr;
}
}  // namespace

NodePtr Node::Flat() {
  if (cardData* d = cardOf(*this)) d->variant = CardFlat;
  return self();
}
NodePtr Node::Elevated() {
  if (cardData* d = cardOf(*this)) d->variant = CardElevated;
  return self();
}
NodePtr Node::Actions(std::vector<ViewPtr> actions) {
  // Replaces the earlier list, so a second call does not add to the first.
  if (cardData* d = cardOf(*this)) d->actions = std::move(actions);
  return self();
}
NodePtr Node::Footer(ViewPtr footer) {
  if (cardData* d = cardOf(*this)) d->footer = std::move(footer);
  return self();
}
NodePtr Node::CardSelected(bool on) {
  if (cardData* d = cardOf(*this)) d->selected = on;
  return self();
}

// Stacks the parts that are present in a column, lays that out, then wraps the resulting element
// with the card's frame and pointer handling.
layout::ElementPtr layoutCard(Node& n, Ctx& ctx) {
  cardData d;
  if (auto* p = std::any_cast<cardData>(&n.extra)) d = *p;
  const theme::Theme& th = *ctx.Theme();
  NodePtr title;
  if (!d.title.empty()) {
    title = Text(d.title)
                ->Size(th.Typography.Subtitle.Size)
                ->Weight(th.Typography.Subtitle.Weight)
                ->Ellipsis(EllipsisEnd)
                ->Grow(1);
  }
  std::vector<ViewPtr> parts;
  if (!d.actions.empty()) {
    // The title grows to take the spare width, which pushes the actions to the end of the line;
    // without a title a spacer stands in its place.
    std::vector<ViewPtr> line{title ? ViewPtr(title) : ViewPtr(Spacer())};
    line.insert(line.end(), d.actions.begin(), d.actions.end());
    parts.push_back(Row(std::move(line))->Gap(th.Spacing.XS)->Align(layout::Align::Center));
  } else if (title) {
    parts.push_back(title);
  }
  if (!d.subtitle.empty()) {
    parts.push_back(Text(d.subtitle)
                        ->Size(th.Typography.Caption.Size)
                        ->Style(Spec{}.TextColor(TokenForegroundMuted)));
  }
  if (d.body) parts.push_back(d.body);
  if (d.footer) parts.push_back(d.footer);
  NodePtr col = Column(std::move(parts))->Gap(th.Spacing.XS)->Padding(th.Spacing.L);
  // Has to come before Layout, which builds the element from the column's spec.
  col->spec = merge(col->spec, n.spec);
  layout::ElementPtr e = col->Layout(ctx);
  if (!e) return e;
  std::shared_ptr<cardState> st;
  if (!n.id.empty()) {
    st = ctx.Widget<cardState>(n.id, [] { return std::make_shared<cardState>(); });
    e->OnMouse = [st, c = &ctx, id = n.id, onClick = n.onClick](layout::Element& el,
                                                                  input::Mouse& m) {
      // The last argument tells whether there is a callback: without one the card still highlights
      // under the pointer but shows no hand.
      pressAndRelease(c, id, el, m, st->hovered, st->pressed, false, onClick,
                      static_cast<bool>(onClick));
    };
  }
  // Takes over the column's own paint function, if it has one, and calls it after the panel, since
  // the panel's fill would otherwise cover it.
  e->Paint = [prev = std::move(e->Paint), el = e.get(), st, variant = d.variant,
              selected = d.selected](render::DrawList& dl, shape::TextEngine* eng) {
    const theme::Theme& t = *theme::Current();
    const render::Rect& f = el->Frame;
    const float r = t.Radius.Large;
    if (variant == CardStandard) drawElevationShadow(dl, f.X, f.Y, f.W, f.H, r, t.Elevation.ShadowSm);
    if (variant == CardElevated) drawElevationShadow(dl, f.X, f.Y, f.W, f.H, r, t.Elevation.ShadowMd);
    const render::Color fill = st && st->hovered ? t.ListHover : t.Chrome;
    dl.AddRoundedRectBorder(f.X, f.Y, f.W, f.H, r, t.Stroke.Thin, fill,
                            selected ? t.Accent : t.Border);
    if (prev) prev(dl, eng);
  };
  return e;
}

}  // namespace zelk::ui
