/*
 * Builds a button whose click opens a menu, or, given a click handler, a split button whose
 * chevron part alone opens it. The builder stores its settings in the node's extra value, and
 * layout reads them back to make a new element. Button state and menu are kept under the widget
 * id, so hover, press and the open menu carry over from frame to frame. The paint and mouse
 * closures share one set of measurements with layout, so the drawn chevron and its click zone
 * agree.
 */
#include "zelk/ui/widgets/menu_button.hpp"

#include <algorithm>
#include <cmath>

#include "zelk/icons/builtin.hpp"
#include "zelk/input/mouse.hpp"
#include "zelk/render/spritesheet.hpp"
#include "zelk/shape/text_engine.hpp"
#include "zelk/theme/theme.hpp"
#include "zelk/ui/core/decoration.hpp"
#include "zelk/ui/core/interact.hpp"
#include "zelk/ui/widgets/button.hpp"
#include "zelk/ui/widgets/text.hpp"

namespace zelk::ui {
namespace {

// Called on a completed click, when the trigger already has its final frame. The menu's width is
// set from that trigger before opening, replacing the estimate made during layout.
void toggleMenu(Menu& menu, const layout::Element& trigger, ui::Placement placement) {
  if (menu.Open) {
    menu.Close();
    return;
  }
  menu.width = triggerMenuWidth(menu, trigger);
  if (placement == PlaceAbove) {
    menu.OpenAnchored(trigger.Frame, PlaceAbove, theme::Current()->Spacing.XXS);
  } else {
    menu.OpenAnchored(trigger.Frame, PlaceBelow);
  }
}

}  // namespace

// The settings travel as a dropdownData inside extra, a std::any; the modifiers and layout find
// them by that exact type.
NodePtr MenuButton(std::string label, std::vector<MenuItem> items) {
  auto n = std::make_shared<Node>(KindMenuButton);
  n->text = std::move(label);
  dropdownData data;
  data.items = std::move(items);
  n->extra = std::move(data);
  return n;
}

NodePtr Node::NoChevron() {
  // On a node of another kind this does nothing and still returns the node, so a call chain goes
  // on.
  if (kind == KindMenuButton) {
    if (auto* d = std::any_cast<dropdownData>(&extra)) d->noChevron = true;
  }
  return self();
}

NodePtr Node::CaptionText() {
  if (kind == KindMenuButton) {
    if (auto* d = std::any_cast<dropdownData>(&extra)) d->caption = true;
  }
  return self();
}

layout::ElementPtr layoutMenuButton(Node& n, Ctx& ctx) {
  const std::string id = ctx.autoID("menubutton", n.id);
  dropdownData data;
  if (const auto* d = std::any_cast<dropdownData>(&n.extra)) data = *d;
  auto dd =
      ctx.Widget<dropdownState>(id + "-menu", [] { return std::make_shared<dropdownState>(); });
  auto st = ctx.Widget<buttonState>(id, [] { return std::make_shared<buttonState>(); });
  // A button disabled while hovered or pressed must not keep those flags, since the mouse handler
  // returns early when disabled and would not clear them.
  suppressHoverPressIfDisabled(n.disabled, &st->hovered, &st->pressed);
  if (FocusScope* focus = ctx.Focus()) focus->Add(st);

  const theme::Theme* th = ctx.Theme();
  const Spec spec = buttonSpec(n, ctx);
  const buttonSizes m = buttonMetrics(n, ctx);
  const float is = th->Metrics.IconSizeSM;
  const bool split = static_cast<bool>(n.onClick);
  // A split button always shows its chevron.
  const float cz = data.noChevron && !split ? 0 : is + m.padX;
  const float fs = data.caption ? th->Typography.Caption.Size : th->Typography.Body.Size;
  // With padX 10, a 16 wide icon size and a 40 wide label, cz is 26, rightPad 36 and minW 46, so
  // the button is 86 wide. Without a chevron cz is 0, rightPad 10 and minW 20, which gives 60.
  const float rightPad = cz + m.padX;
  float minW = rightPad + m.padX;
  float leftPad = m.padX;
  const bool hasIcon = !n.iconStart.Empty();
  if (hasIcon) {
    minW += is + m.gap;
    leftPad += is + m.gap;
  }
  // Without a text engine the label counts as zero wide and one font size high, so layout still
  // yields a usable box.
  shape::TextEngine* engine = ctx.Text();
  float tw = 0;
  float textH = fs;
  if (engine != nullptr) {
    const shape::TextSize ts = engine->MeasureAtWeight(n.text, 400, fs);
    tw = ts.Width;
    textH = ts.Height;
  }
  if (split) minW += th->Stroke.Thin;  // room for the divider

  const float width = minW + tw;
  const bool shrinks = n.spec.hasShrink && n.spec.shrink > 0;
  layout::Style style = layout::Box()
                            .Direction(layout::FlexDirection::Row)
                            .AlignItems(layout::Align::Center)
                            .FlexShrink(0);
  // A shrinking button prefers its full width but may go down to minW, where the label has no room
  // left. Otherwise the full width is the minimum and the label is drawn uncut.
  if (shrinks) {
    style = style.Size(width, m.height).Min(minW, m.height);
  } else {
    style = style.H(m.height).Min(width, m.height);
  }
  style.Padding = layout::Edges{0, rightPad, 0, leftPad};
  layout::ElementPtr e = layout::New(applyLayoutSpec(std::move(style), spec));
  st->el = e;

  const float mw = std::max(n.spec.hasW ? n.spec.width : width, kMenuButtonMinMenuWidth);
  // The Menu object is kept because it holds the open flag; a new one in each layout would close
  // the menu. Items and width are refreshed so that changes from the caller show up.
  if (dd->menu) {
    dd->menu->SetItems(data.items);
    dd->menu->width = mw;
  } else {
    dd->menu = NewMenu(data.items, mw);
  }
  MenuPtr menu = dd->menu;
  menu->TextSize = data.caption ? fs : 0;

  // The state owns the element through st->el, so the element's closures hold the state weakly; a
  // strong pointer would form a cycle that is never freed.
  std::weak_ptr<buttonState> weak = st;
  const bool disabled = n.disabled;
  // The plain pointer to the element is enough, as the closure is stored in that very element.
  e->Paint = [weak, el = e.get(), th, spec, disabled, icon = n.iconStart, text = n.text, m, is, fs,
              textH, cz, rightPad, shrinks, split](render::DrawList& dl, shape::TextEngine* eng) {
    auto s = weak.lock();
    if (!s) return;
    const resolvedSpec rs = resolveButton(spec, th, *s, disabled);
    const render::Rect& f = el->Frame;
    // Box, label and chevron follow the scaled frame, while the focus ring and the hit test stay
    // on the laid-out frame.
    const FrameBox sf = scaledFrame(rs, f.X, f.Y, f.W, f.H);
    paintResolvedBox(dl, sf.X, sf.Y, sf.W, sf.H, th->Radius.Medium, rs);
    if (s->focused && focusVisible())
      paintFocusRing(dl, *th, f.X, f.Y, f.W, f.H, th->Radius.Medium);
    const render::Color c = rs.hasFg ? rs.fg : th->Foreground;
    const float cy = sf.Y + sf.H / 2;
    float x = sf.X + m.padX;
    render::SpriteSheet* sheet = frameIcons();
    if (!icon.Empty()) {
      if (sheet != nullptr) sheet->Draw(dl, icon, x, cy - is / 2, is, is, c);
      x += m.gap + is;
    }
    if (eng != nullptr) {
      std::string label = text;
      if (shrinks) {
        // The label's room ends at rightPad before the right edge and starts at x, which has
        // already moved past a start icon.
        label = truncateToWidth(eng, text, 400, EllipsisEnd, fs, sf.X + sf.W - rightPad - x);
      }
      eng->DrawStringTopAtWeight(dl, label, x, cy - textH / 2, c, 400, fs);
    }
    // An exact comparison works because cz is set to a literal 0 when there is no chevron.
    if (cz == 0) return;
    const float zx = sf.X + sf.W - cz;
    if (split) {
      const float dh = 0.55f * sf.H;
      dl.AddRect(zx - th->Stroke.Thin, cy - dh / 2, th->Stroke.Thin, dh, th->Border);
    }
    render::Color tint = th->ForegroundMuted;
    if (rs.hasFg) {
      // A colour given by the spec tints the chevron too, at 72% of the label's alpha.
      tint = c;
      tint.A *= 0.72f;
    }
    float chx = zx + (cz - is - m.padX / 2) / 2;
    if (chx < zx) chx = zx + m.padX / 4;
    if (sheet != nullptr) sheet->Draw(dl, icons::ChevronDown, chx, cy - is / 2, is, is, tint);
  };
  Ctx* c = &ctx;
  std::weak_ptr<Menu> weakMenu = menu;
  e->OnMouse = [weak, weakMenu, c, id, disabled, cz, placement = data.placement,
                onClick = n.onClick](layout::Element& el, input::Mouse& mouse) {
    auto s = weak.lock();
    if (!s || disabled) return;
    const render::Rect& f = el.Frame;
    const bool in = f.Contains(mouse.X, mouse.Y);
    trackHover(c, s->hovered, in);
    if (in) mouse.SetCursor(input::Cursor::Hand);
    // The last cz units of the frame: for a button 86 wide with cz 26, the zone starts 60 from the
    // left.
    const bool inChevron = in && mouse.X >= f.X + f.W - cz;
    if (mouse.Pressed && in) {
      trackBool(c, s->pressed, true);
      mouse.Consumed = true;
      c->CapturePointer(id);
    }
    if (mouse.Released) {
      // A click needs both the press and the release inside. Pressing, dragging off and letting go
      // does nothing, but the pressed flag is cleared below either way.
      if (s->pressed && in) {
        if (!onClick || inChevron) {
          if (auto menu = weakMenu.lock()) toggleMenu(*menu, el, placement);
        } else {
          onClick();
        }
        c->MarkNeedsPaint();
      }
      trackBool(c, s->pressed, false);
    }
  };
  // Escape does not close a menu button's menu: a choice, a press outside or the button does.
  if (menu->Open) menu->overlay(ctx);
  return e;
}

}  // namespace zelk::ui
