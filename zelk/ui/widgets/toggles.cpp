/*
 * Builds the checkbox, radio and switch as nodes and turns them into elements that paint
 * themselves and react to the mouse. Each layout function fetches the state kept under the
 * control's id, stores this frame's action in it, then gives the element a paint and a mouse
 * closure that share that state. A mouse release and a typed space both end in the same stored
 * action. The checked flag is copied into the closures and never changed here, so a control looks
 * different only after the application passes a new value and it is laid out again.
 */
#include "zelk/ui/widgets/toggles.hpp"

#include <algorithm>

#include "zelk/icons/builtin.hpp"
#include "zelk/input/mouse.hpp"
#include "zelk/render/spritesheet.hpp"
#include "zelk/shape/text_engine.hpp"
#include "zelk/theme/theme.hpp"
#include "zelk/ui/core/decoration.hpp"
#include "zelk/ui/core/interact.hpp"
#include "zelk/ui/core/styles.hpp"

namespace zelk::ui {
namespace {

NodePtr make(nodeKind kind, std::string id, std::string label) {
  NodePtr n = std::make_shared<Node>(kind);
  n->id = std::move(id);
  n->text = std::move(label);
  return n;
}

// Steps shared by the three: id, state, focus registration, disabled clean-up, the action.
std::shared_ptr<toggleState> begin(Node& n, Ctx& ctx, const std::string& id,
                                   std::function<void()> action) {
  // The node is rebuilt by the application, so hover and focus have to live in state found by id;
  // the id must stay the same from frame to frame for them to last.
  auto st = ctx.Widget<toggleState>(id, [] { return std::make_shared<toggleState>(); });
  st->ctx = &ctx;
  if (ctx.Focus() != nullptr) ctx.Focus()->Add(st);
  // A disabled control gets no mouse handler, so a hover flag left from before it was disabled
  // would have nothing to clear it.
  if (n.disabled) {
    st->hovered = false;
    if (st->focused) st->Blur();
  }
  // Replaced at each layout, so the action matches the value last passed in. It is empty when
  // disabled, and both callers test for that before running it.
  st->action = n.disabled ? std::function<void()>() : std::move(action);
  return st;
}

// The hover-only mouse of the three: a release over the control acts, wherever the press
// began, unless another widget holds the pointer (a drag that ends here is not a click).
void attachMouse(layout::Element& e, Ctx& ctx, const std::shared_ptr<toggleState>& st,
                 std::string id, bool disabled, bool hand) {
  if (disabled) return;
  e.OnMouse = [st, c = &ctx, id = std::move(id), hand](layout::Element& el, input::Mouse& m) {
    const bool in = el.Frame.Contains(m.X, m.Y);
    // Hover is updated before the early return, so that a pointer leaving the control is noticed
    // too.
    trackHover(c, st->hovered, in);
    if (!in) return;
    if (hand) m.SetCursor(input::Cursor::Hand);
    if (m.Released && c->ReleaseMine(id)) {
      if (st->action) st->action();
      c->MarkNeedsPaint();
      // The release is consumed even if the node has no callback.
      m.Consumed = true;
    }
  };
}

// Taken once at layout and copied into the paint closure, so the label is drawn with the same size
// the element was given.
struct labelMetrics {
  float width = 0;
  float lineH = 0;
};

labelMetrics measureLabel(shape::TextEngine* engine, const theme::Theme& th,
                          const std::string& text) {
  const float size = th.Typography.Body.Size;
  if (engine == nullptr) {
    // An estimate of half the font size per byte: at size 14, "abcd" counts as 28 wide. Runes of
    // several bytes count for more.
    return {static_cast<float>(text.size()) * 0.5f * size, th.Typography.Body.LineHeight};
  }
  const shape::TextSize m = engine->MeasureAtWeight(text, 400, size);
  return {m.Width, m.Height};
}

// The checkbox's and radio's element: the box and the label beside it.
layout::ElementPtr labelledElement(Node& n, Ctx& ctx, labelMetrics lm) {
  const theme::Theme& th = *ctx.Theme();
  const float b = th.Metrics.IconSizeSM;
  // The width is box, gap and label, and the gap stays even when the label is empty. drawLabel
  // starts the text at the same offset, so the two must change together. The node's spec is
  // applied last, over these defaults.
  layout::Style style =
      layout::Box().W(th.Spacing.S + b + lm.width).H(std::max(b, lm.lineH)).FlexShrink(0);
  return layout::New(applyLayoutSpec(std::move(style), n.spec));
}

void drawLabel(render::DrawList& dl, shape::TextEngine* eng, const render::Rect& f,
               const theme::Theme& th, const std::string& text, float lineH, render::Color c) {
  if (eng == nullptr || text.empty()) return;
  const float x = f.X + th.Metrics.IconSizeSM + th.Spacing.S;
  const float top = f.Y + (f.H - lineH) / 2;
  eng->DrawStringTopAtWeight(dl, text, x, top, c, 400, th.Typography.Body.Size);
}

// The checkbox's and radio's box: side B at the element's left edge, centred vertically, with the
// spec resolved for the stored flags and the fill it gives.
struct boxLook {
  // The paint closures unpack this struct by position, so the order of the fields matters:
  // reordering x and y would still compile and swap them.
  float b = 0;
  float x = 0;
  float y = 0;
  interactState is;
  resolvedSpec r;
  render::Color fill;
};

boxLook boxFor(const render::Rect& f, const theme::Theme& t, const toggleState& st,
               const Spec& spec, bool disabled) {
  boxLook l;
  l.b = t.Metrics.IconSizeSM;
  l.x = f.X;
  l.y = f.Y + (f.H - l.b) / 2;
  l.is = interactStateFor(st.hovered, false, st.focused, disabled);
  // Resolved while painting, so a hover or focus change shows without a new layout.
  l.r = resolveState(spec, &t, l.is);
  l.fill = l.r.hasBg ? l.r.bg : t.Chrome;
  return l;
}

}  // namespace

// Runes other than a space are ignored. Focus is tested again for each rune, so an action that
// takes the focus away also stops the spaces after it.
void toggleState::HandleText(const std::vector<char32_t>& text) {
  for (char32_t r : text) {
    if (r != U' ' || !focused) continue;
    if (action) action();
    if (ctx != nullptr) ctx->MarkNeedsPaint();
  }
}

NodePtr Checkbox(std::string id, std::string label) {
  return make(KindCheckbox, std::move(id), std::move(label));
}
NodePtr Radio(std::string id, std::string label) {
  return make(KindRadio, std::move(id), std::move(label));
}
NodePtr Switch(std::string id) { return make(KindSwitch, std::move(id), ""); }

layout::ElementPtr layoutCheckbox(Node& n, Ctx& ctx) {
  const std::string id = ctx.autoID("checkbox", n.id);
  std::function<void()> toggle;
  // The next value is fixed at layout: a checked box passes false to the callback. Without a
  // callback the action stays empty.
  if (n.onToggle) toggle = [f = n.onToggle, next = !n.checked] { f(next); };
  auto st = begin(n, ctx, id, std::move(toggle));
  const theme::Theme* th = ctx.Theme();
  const labelMetrics lm = measureLabel(ctx.Text(), *th, n.text);
  layout::ElementPtr e = labelledElement(n, ctx, lm);
  st->el = e;
  const Spec spec = merge(ctx.styles()->Checkbox, n.spec);
  // The closure belongs to the element, so it holds a plain pointer to it; a shared one would keep
  // the element alive through itself. The frame and the theme's colours are read at paint time,
  // while the label's size stays as measured at layout.
  e->Paint = [el = e.get(), st, spec, text = n.text, checked = n.checked, disabled = n.disabled,
              muted = n.labelMuted, strike = n.labelStrike,
              lm](render::DrawList& dl, shape::TextEngine* eng) {
    const theme::Theme& t = *theme::Current();
    const render::Rect& f = el->Frame;
    auto [b, bx, by, is, r, fill] = boxFor(f, t, *st, spec, disabled);
    render::Color border = r.hasBorder ? r.border : t.Border;
    // Checked wins over hover, and both replace the fill from the spec.
    if (checked && !disabled) {
      fill = is.hovered ? t.AccentHover : t.Accent;
      border = t.Accent;
    } else if (is.hovered) {
      fill = t.ListHover;
    }
    // Has to follow the choice of fill, since the ring colour is picked for that fill.
    if (is.focusVisible) border = t.FocusRingOn(fill);
    paintChromeBox(dl, bx, by, b, b, fill, border, uniformBorderWidth(r, t.Stroke.Thin),
                   uniformRadius(r, t.Radius.Small), r);
    if (checked) {
      // Without an icon sheet the box is painted with no mark. The mark is inset by 2 on each
      // side, hence b - 4.
      if (render::SpriteSheet* sheet = frameIcons()) {
        sheet->Draw(dl, icons::Check, bx + 2, by + 2, b - 4, b - 4, t.AccentForeground);
      }
    }
    render::Color c = disabled ? t.ForegroundDisabled : (r.hasFg ? r.fg : t.Foreground);
    // Muted comes last and so overrides the disabled colour and the spec's own.
    if (muted) c = t.ForegroundMuted;
    drawLabel(dl, eng, f, t, text, lm.lineH, c);
    if (strike && !text.empty()) {
      const float top = f.Y + (f.H - lm.lineH) / 2;
      const float thin = t.Stroke.Thin;
      // Half the thickness is taken off to centre the line: with a line height of 20 and a stroke
      // of 1 it runs from 9.5 to 10.5 below the top.
      dl.AddRect(f.X + b + t.Spacing.S, top + lm.lineH / 2 - thin / 2, lm.width, thin,
                 t.ForegroundMuted);
    }
  };
  attachMouse(*e, ctx, st, id, n.disabled, false);
  return e;
}

layout::ElementPtr layoutRadio(Node& n, Ctx& ctx) {
  const std::string id = ctx.autoID("radio", n.id);
  // The callback is passed on as it is, so pressing a radio that is already selected runs it
  // again.
  auto st = begin(n, ctx, id, n.onClick);
  const theme::Theme* th = ctx.Theme();
  const labelMetrics lm = measureLabel(ctx.Text(), *th, n.text);
  layout::ElementPtr e = labelledElement(n, ctx, lm);
  st->el = e;
  e->Paint = [el = e.get(), st, spec = n.spec, text = n.text, selected = n.checked,
              disabled = n.disabled, lm](render::DrawList& dl, shape::TextEngine* eng) {
    const theme::Theme& t = *theme::Current();
    const render::Rect& f = el->Frame;
    auto [b, bx, by, is, r, fill] = boxFor(f, t, *st, spec, disabled);
    render::Color ring = t.Border;
    // A border from the spec comes before the focus ring, the reverse of the checkbox, and the
    // accent of a selected radio replaces either.
    if (r.hasBorder) {
      ring = r.border;
    } else if (is.focusVisible) {
      ring = t.FocusRingOn(fill);
    }
    if (selected && !disabled) ring = t.Accent;
    if (is.hovered) fill = t.ListHover;
    dl.AddRoundedRectBorder(bx, by, b, b, b / 2, t.Stroke.Thin, fill, ring);
    if (selected && !disabled) {
      // The dot is 35% of the side, centred: for a side of 16 it is 5.6 wide and starts 5.2 in.
      const float d = 0.35f * b;
      dl.AddRoundedRect(bx + (b - d) / 2, by + (b - d) / 2, d, d, d / 2, t.Accent);
    }
    const render::Color c = disabled ? t.ForegroundDisabled : (r.hasFg ? r.fg : t.Foreground);
    drawLabel(dl, eng, f, t, text, lm.lineH, c);
  };
  attachMouse(*e, ctx, st, id, n.disabled, true);
  return e;
}

layout::ElementPtr layoutSwitch(Node& n, Ctx& ctx) {
  const std::string id = ctx.autoID("switch", n.id);
  std::function<void()> toggle;
  if (n.onToggle) toggle = [f = n.onToggle, next = !n.checked] { f(next); };
  auto st = begin(n, ctx, id, std::move(toggle));
  // The default size fits the fixed numbers used in painting: a knob of 16 with a margin of 2
  // fills the height of 20, and the track's radius of 10 is half of it.
  layout::ElementPtr e =
      layout::New(applyLayoutSpec(layout::Box().W(36).H(20).FlexShrink(0), n.spec));
  st->el = e;
  const Spec spec = merge(ctx.styles()->Switch, n.spec);
  e->Paint = [el = e.get(), st, spec, on = n.checked, disabled = n.disabled](render::DrawList& dl,
                                                                           shape::TextEngine*) {
    const theme::Theme& t = *theme::Current();
    const render::Rect& f = el->Frame;
    const interactState is = interactStateFor(st->hovered, false, st->focused, disabled);
    const resolvedSpec r = resolveState(spec, &t, is);
    render::Color track = r.hasBg ? r.bg : t.SwitchTrackOff;
    render::Color border = r.hasBorder ? r.border : t.Border;
    if (on && !disabled) {
      track = t.SwitchTrackOn;
      border = t.SwitchTrackOn;
      // The hover accent is used only where the theme's "on" track is the accent itself; a theme
      // with another track colour keeps it under the pointer.
      if (is.hovered && t.SwitchTrackOn == t.Accent) track = t.AccentHover;
    } else if (is.hovered) {
      track = t.ListHover;
    }
    if (is.focusVisible) border = t.FocusRingOn(track);
    paintChromeBox(dl, f.X, f.Y, f.W, f.H, track, border, uniformBorderWidth(r, t.Stroke.Thin),
                   10, r);
    const render::Color knob =
        disabled ? t.ForegroundDisabled : (on ? t.SwitchKnobOn : t.SwitchKnobOff);
    // The "on" position is measured from the right edge, so it follows a changed width. At 36 wide
    // the knob moves from 2 to 18.
    const float kx = on ? f.X + f.W - 2 - 16 : f.X + 2;
    dl.AddRoundedRect(kx, f.Y + 2, 16, 16, 8, knob);
  };
  attachMouse(*e, ctx, st, id, n.disabled, false);
  return e;
}

}  // namespace zelk::ui
