/*
 * Lays out and paints text buttons and icon buttons, the latter with an optional drop-down menu.
 * Each layout fetches the button's kept state by id, merges the theme's style with the caller's
 * spec, and builds a fresh element whose paint and mouse closures share that state. The mouse
 * closure updates the hover and press flags, and the paint closure resolves the style again from
 * them, so both must use the same state object. An open menu also lives in kept state and
 * therefore outlasts the elements rebuilt around it.
 */
#include "zelk/ui/widgets/button.hpp"

#include <algorithm>
#include <cmath>
#include <memory>

#include "zelk/input/keyboard.hpp"
#include "zelk/input/mouse.hpp"
#include "zelk/render/spritesheet.hpp"
#include "zelk/shape/text_engine.hpp"
#include "zelk/theme/theme.hpp"
#include "zelk/ui/core/decoration.hpp"
#include "zelk/ui/core/input_group.hpp"
#include "zelk/ui/core/interact.hpp"
#include "zelk/ui/core/styles.hpp"
#include "zelk/ui/widgets/text.hpp"

namespace zelk::ui {
namespace {

// Reads the key list without taking the event out of it. A context with no keyboard counts as no
// Escape.
bool hasEscape(const Ctx& ctx) {
  const input::Keyboard* kb = ctx.Keyboard();
  if (kb == nullptr) return false;
  return std::any_of(kb->Keys.begin(), kb->Keys.end(),
                     [](const input::KeyEvent& e) { return e.Key == input::Key::Escape; });
}

// Opens right-aligned directly below the button, or closes.
void toggleIconMenu(Menu& menu, const render::Rect& f) {
  if (menu.Open) {
    menu.Close();
    return;
  }
  menu.OpenAnchored(f, PlaceBelow, 0, true);
}

}  // namespace

// Layout and paint both resolve through here, so they cannot disagree on how the flags map to a
// style. Focus is passed twice: as the plain flag, and combined with whether focus should
// currently be visible.
resolvedSpec resolveButton(const Spec& spec, const theme::Theme* theme, const buttonState& s,
                           bool disabled) {
  return resolve(spec, theme, s.hovered, s.pressed, s.focused, disabled,
                 s.focused && focusVisible());
}

NodePtr Button(std::string id, std::string label) {
  auto n = std::make_shared<Node>(KindButton);
  n->id = std::move(id);
  // The label is an ordinary text node, which is why layoutButton hands it colour and size through
  // the environment.
  n->child = Text(std::move(label));
  return n;
}

NodePtr IconButton(std::string id, icons::Icon icon) {
  auto n = std::make_shared<Node>(KindIconButton);
  n->id = std::move(id);
  n->icon = std::move(icon);
  return n;
}

Spec buttonSpec(const Node& n, Ctx& ctx) {
  // This shared pointer must stay in scope until the merge, because base points into the styles it
  // holds.
  const std::shared_ptr<const ComponentStyles> s = ctx.styles();
  const Spec* base = &s->ButtonSecondary;
  switch (n.variant) {
    case 1:
      base = &s->ButtonPrimary;
      break;
    case 2:
      base = &s->ButtonSubtle;
      break;
    case 3:
      base = n.ghostHover ? &s->ButtonGhostHover : &s->ButtonGhost;
      break;
    default:
      break;
  }
  // Merging yields a new spec, so the shared component style is left unchanged for other buttons.
  return merge(*base, n.spec);
}

// The plain ghost has no padding and is exactly one text line high; the hovering ghost adds
// padding, so XXS 2 with a line of 20 gives 24. Both return before the environment's control
// height is looked at, so that height affects the other variants alone.
buttonSizes buttonMetrics(const Node& n, Ctx& ctx) {
  const theme::Theme* th = ctx.Theme();
  const theme::Spacing& sp = th->Spacing;
  if (n.variant == 3) {
    if (!n.ghostHover) return {0, 0, sp.XS, th->Typography.Body.LineHeight};
    return {sp.XS, sp.XXS, sp.XS, 2 * sp.XXS + th->Typography.Body.LineHeight};
  }
  // The icon gap of filled buttons is fixed, not a theme spacing.
  if (ctx.env().hasControlHeight) return {sp.S, sp.XXS, 8, ctx.env().controlHeight};
  return {sp.M, sp.SNudge, 8, th->Metrics.ControlHeight};
}

layout::ElementPtr layoutButton(Node& n, Ctx& ctx) {
  const std::string id = ctx.autoID("button", n.id);
  auto st = ctx.Widget<buttonState>(id, [] { return std::make_shared<buttonState>(); });
  // Comes before the style is resolved, so a button disabled while hovered or pressed does not
  // keep that look.
  suppressHoverPressIfDisabled(n.disabled, &st->hovered, &st->pressed);
  // Registered also while disabled: a disabled button is still a Tab stop.
  if (FocusScope* focus = ctx.Focus()) focus->Add(st);
  const theme::Theme* th = ctx.Theme();
  const joined join = ctx.env().joined;
  const Spec spec = buttonSpec(n, ctx);
  const bool disabled = n.disabled;
  const resolvedSpec r = resolveButton(spec, th, *st, disabled);

  Env over;
  if (r.hasFg) {
    over.textColor = r.fg;
    over.hasColor = true;
  }
  over.fontSize = th->Typography.Body.Size;
  over.hasSize = true;
  // The pushed colour and size are meant for the label alone; they must be popped right after its
  // layout or they would reach whatever is laid out next.
  const Env saved = ctx.pushEnv(over);
  // A button allowed to shrink elides its label rather than run past its edge.
  const bool shrinks = n.spec.hasShrink && n.spec.shrink > 0;
  if (shrinks) {
    if (auto* t = dynamic_cast<Node*>(n.child.get()); t && t->kind == KindText) {
      // An ellipsis mode already chosen by the caller is kept.
      if (t->ellipsis == EllipsisNone) t->ellipsis = EllipsisEnd;
    }
  }
  layout::ElementPtr label = n.child ? n.child->Layout(ctx) : nullptr;
  ctx.popEnv(saved);

  const buttonSizes m = buttonMetrics(n, ctx);
  float minW = 2 * m.padX;
  // A NaN width means the label has none set, and adding it would make the whole minimum NaN. With
  // padding 12, a label of 40, a gap of 8 and an icon of 16, the minimum comes to 88. A label that
  // may shrink to zero is left out.
  if (label && !std::isnan(label->Style.Width) && !(shrinks && label->Style.MinWidth == 0)) {
    minW += label->Style.Width;
  }
  float padL = m.padX;
  float padR = m.padX;
  const bool hasIcon = !n.iconStart.Empty();
  const float is = th->Metrics.IconSizeSM;
  if (hasIcon) {
    minW += m.gap + is;
    padL += m.gap + is;
  }
  shape::TextEngine* engine = ctx.Text();
  const float caption = th->Typography.Caption.Size;
  // The shortcut hint is the first thing a short row takes back: the button shrinks to its
  // label, and the hint shows only at the button's whole width.
  float hintW = 0;
  if (!n.hint.empty() && engine != nullptr) {
    // Covers the hint's text, the chip's inner padding (MNudge, added again in paint) and a gap of
    // S before it. Text of 30 with S 8 and MNudge 10 reserves 48.
    hintW =
        engine->MeasureAtWeight(n.hint, 400, caption).Width + th->Spacing.S + th->Spacing.MNudge;
    padR += hintW;
  }
  const float wholeW = minW + hintW;
  layout::Style style = layout::Box()
                            .Direction(layout::FlexDirection::Row)
                            .AlignItems(layout::Align::Center)
                            .H(m.height)
                            .Min(minW, m.height)
                            .FlexShrink(hintW > 0 ? 1 : 0);
  style.Padding = layout::Edges{0, padR, 0, padL};
  std::vector<layout::ElementPtr> kids;
  if (label) kids.push_back(std::move(label));
  layout::ElementPtr e = layout::New(applyLayoutSpec(std::move(style), spec), std::move(kids));
  st->el = e;

  // The state refers to the element through el, so the closures hold the state weakly and do
  // nothing once it is gone.
  std::weak_ptr<buttonState> weak = st;
  e->Paint = [weak, el = e.get(), th, spec, disabled, join, icon = n.iconStart, hint = n.hint,
              padX = m.padX, is, caption, wholeW](render::DrawList& dl, shape::TextEngine* text) {
    auto s = weak.lock();
    if (!s) return;
    // Resolved anew at paint time, so a hover, press or focus change since layout shows in the
    // box.
    const resolvedSpec rs = resolveButton(spec, th, *s, disabled);
    const render::Rect& f = el->Frame;
    // The fill, icon and hint follow the scaled box, while the joined fill and the focus ring stay
    // on the unscaled frame.
    const FrameBox sf = scaledFrame(rs, f.X, f.Y, f.W, f.H);
    if (join.in) {
      paintJoinedFill(dl, join, f.X, f.Y, f.W, f.H, rs.hasBg ? rs.bg : render::Color{},
                      th->Radius.Medium);
    } else {
      paintResolvedBox(dl, sf.X, sf.Y, sf.W, sf.H, th->Radius.Medium, rs);
    }
    if (s->focused && focusVisible() && !join.in) {
      paintFocusRing(dl, *th, f.X, f.Y, f.W, f.H, th->Radius.Medium);
    }
    const render::Color c = rs.hasFg ? rs.fg : th->Foreground;
    if (!icon.Empty()) {
      if (render::SpriteSheet* sheet = frameIcons()) {
        sheet->Draw(dl, icon, sf.X + padX, sf.Y + (sf.H - is) / 2, is, is, c);
      }
    }
    // The half point absorbs layout rounding: with a whole width of 120 the hint shows at 119.5
    // and disappears at 119.4.
    if (!hint.empty() && text != nullptr && f.W + 0.5f >= wholeW) {
      const shape::TextSize ts = text->MeasureAtWeight(hint, 400, caption);
      const float cw = ts.Width + th->Spacing.MNudge;
      const float ch = ts.Height + 2 * th->Stroke.Thin;
      const float cx = sf.X + sf.W - padX - cw;
      const float cy = sf.Y + (sf.H - ch) / 2;
      render::Color fill = c;
      // The chip is a faint tint of the text colour, so it follows the variant and state without a
      // theme colour of its own.
      fill.A = 0.16f;
      dl.AddRoundedRect(cx, cy, cw, ch, th->Radius.Small, fill);
      text->DrawStringTopAtWeight(dl, hint, cx + (cw - ts.Width) / 2, cy + (ch - ts.Height) / 2, c,
                                  400, caption);
    }
  };
  Ctx* c = &ctx;
  e->OnMouse = [weak, c, id, disabled, onClick = n.onClick](layout::Element& el,
                                                            input::Mouse& mouse) {
    auto s = weak.lock();
    if (!s) return;
    pressAndRelease(c, id, el, mouse, s->hovered, s->pressed, disabled, onClick);
  };
  return e;
}

// Settles the menu's state before building the closures, because concealment, the highlight and
// the click action all depend on it. The order of the menu steps matters: close if disabled, work
// out concealment, handle Escape, then show the overlay.
layout::ElementPtr layoutIconButton(Node& n, Ctx& ctx) {
  const std::string id = ctx.autoID("iconbutton", n.id);
  auto st = ctx.Widget<iconButtonState>(id, [] { return std::make_shared<iconButtonState>(); });
  const theme::Theme* th = ctx.Theme();
  // The first size given wins: the icon size, then the spec's height, then the environment's
  // control height, then the theme's.
  float side = th->Metrics.ControlHeight;
  if (n.iconSize > 0) {
    side = n.iconSize;
  } else if (n.spec.hasH) {
    side = n.spec.height;
  } else if (ctx.env().hasControlHeight) {
    side = ctx.env().controlHeight;
  }
  layout::ElementPtr e =
      layout::New(applyLayoutSpec(layout::Box().Size(side, side).FlexShrink(0), n.spec));
  st->el = e;

  MenuPtr menu;
  if (n.hasMenu) {
    auto dd =
        ctx.Widget<dropdownState>(id + "-menu", [] { return std::make_shared<dropdownState>(); });
    if (!dd->menu) {
      dd->menu = NewMenu(n.menuItems, 180);
    } else {
      // Updates the existing menu rather than making a new one, so a menu that is open stays open
      // across rebuilds and shows the current items.
      dd->menu->SetItems(n.menuItems);
    }
    menu = dd->menu;
    if (n.disabled) menu->Close();
  }
  // A hidden button stays visible while its menu is open, so the menu keeps its anchor on screen.
  const bool concealed = n.hidden && !(menu && menu->Open);
  // The mouse handler returns early in these two cases and would never clear the flags itself.
  if (concealed || n.disabled) {
    st->hovered = false;
    st->pressed = false;
  }
  const Spec spec = merge(ctx.styles()->ButtonSubtle, n.spec);
  // Closing here, ahead of the overlay call, keeps the menu out of this frame. Concealment was
  // worked out while it was still open, so a hidden button is drawn once more, and the requested
  // repaint follows.
  if (menu && menu->Open && hasEscape(ctx)) {
    menu->Close();
    ctx.MarkNeedsPaint();
  }
  if (menu && menu->Open) menu->overlay(ctx);

  std::weak_ptr<iconButtonState> weak = st;
  // Without a menu this is an empty weak pointer, whose lock gives null, so the closures need no
  // separate flag.
  std::weak_ptr<Menu> weakMenu = menu;
  const bool disabled = n.disabled;
  e->Paint = [weak, weakMenu, el = e.get(), th, spec, disabled, concealed, side, icon = n.icon](
                 render::DrawList& dl, shape::TextEngine*) {
    auto s = weak.lock();
    if (!s || concealed) return;
    auto m = weakMenu.lock();
    const bool hot = s->hovered || (m && m->Open);
    const resolvedSpec rs = resolve(spec, th, hot, s->pressed, false, disabled, false);
    const render::Rect& f = el->Frame;
    const FrameBox sf = scaledFrame(rs, f.X, f.Y, f.W, f.H);
    const float radius = rs.hasRadii ? uniformRadius(rs, th->Radius.Medium) : th->Radius.Medium;
    // A background from the style wins if it is at all opaque; a fully transparent one falls
    // through to the list highlight while the button is hot.
    if (rs.hasBg && rs.bg.A > 0) {
      dl.AddRoundedRect(sf.X, sf.Y, sf.W, sf.H, radius, rs.bg);
    } else if (hot) {
      dl.AddRoundedRect(sf.X, sf.Y, sf.W, sf.H, radius, th->ListHover);
    }
    if (icon.Empty()) return;
    if (render::SpriteSheet* sheet = frameIcons()) {
      // The inset comes from the laid-out side, not the scaled box. If the factor were 0.25, a
      // side of 32 would leave a 16-point icon at full scale.
      const float inset = kIconButtonInset * side;
      sheet->Draw(dl, icon, sf.X + inset, sf.Y + inset, sf.W - 2 * inset, sf.H - 2 * inset,
                  rs.hasFg ? rs.fg : th->Foreground);
    }
  };
  Ctx* c = &ctx;
  std::function<void()> action = n.onClick;
  if (menu) {
    // With a menu the click toggles it and the node's onClick is not called. The frame is read at
    // click time, since at this point the element has not been positioned yet.
    action = [weakMenu, el = e.get()] {
      if (auto m = weakMenu.lock()) toggleIconMenu(*m, el->Frame);
    };
  }
  e->OnMouse = [weak, c, id, disabled, concealed, action = std::move(action)](layout::Element& el,
                                                                              input::Mouse& mouse) {
    auto s = weak.lock();
    if (!s || disabled || concealed) return;
    pressAndRelease(c, id, el, mouse, s->hovered, s->pressed, false, action);
  };
  return e;
}

}  // namespace zelk::ui
