/*
 * Builds a trigger that opens a content panel, lays both out and turns input into requests to open
 * or close. The open flag belongs to the application: the setters store it in the node's data,
 * layoutPopover reads it, and clicks or Escape only call onOpenChange, so the panel stays as it is
 * until a later build passes a new value. The trigger's element is returned into the normal flow,
 * while the panel goes to the context's overlays. Both share a popoverState, which carries the
 * trigger's frame to the panel's placement and its outside-press test.
 */
#include "zelk/ui/overlay/popover.hpp"

#include <algorithm>

#include "zelk/input/keyboard.hpp"
#include "zelk/input/mouse.hpp"
#include "zelk/theme/theme.hpp"
#include "zelk/ui/core/decoration.hpp"
#include "zelk/ui/widgets/disclosure.hpp"
#include "zelk/ui/widgets/menu_button.hpp"

namespace zelk::ui {
namespace {

// All four edges count as inside: a frame with X 10 and W 20 still takes a pointer at x 30.
bool within(const render::Rect& f, float x, float y) {
  return x >= f.X && x <= f.X + f.W && y >= f.Y && y <= f.Y + f.H;
}

}  // namespace

NodePtr Popover(ViewPtr trigger, ViewPtr content) {
  auto n = std::make_shared<Node>(KindPopover);
  popoverData d;
  d.trigger = std::move(trigger);
  d.content = std::move(content);
  n->extra = std::move(d);
  return n;
}

// The pointer form of any_cast gives null on a type mismatch, so a node of another kind comes back
// unchanged and chaining goes on.
NodePtr Node::Open(bool open) {
  if (kind == KindPopover) {
    if (auto* d = std::any_cast<popoverData>(&extra)) d->open = open;
  }
  if (kind == KindDisclosure) {
    if (auto* d = std::any_cast<disclosureData>(&extra)) d->open = open;
  }
  return self();
}

NodePtr Node::OnOpenChange(std::function<void(bool)> f) {
  if (kind == KindPopover) {
    if (auto* d = std::any_cast<popoverData>(&extra)) d->onOpenChange = std::move(f);
  }
  return self();
}

NodePtr Node::Placement(int64_t placement) {
  if (kind == KindPopover) {
    if (auto* d = std::any_cast<popoverData>(&extra)) d->placement = placement;
  } else if (kind == KindMenuButton) {
    if (auto* d = std::any_cast<dropdownData>(&extra)) d->placement = placement;
  }
  return self();
}

layout::ElementPtr layoutPopover(Node& n, Ctx& ctx) {
  const std::string id = ctx.autoID("popover", n.id);
  popoverData data;
  if (const auto* d = std::any_cast<popoverData>(&n.extra)) data = *d;
  auto st = ctx.Widget<popoverState>(id, [] { return std::make_shared<popoverState>(); });

  std::vector<layout::ElementPtr> kids;
  if (data.trigger) {
    if (layout::ElementPtr t = data.trigger->Layout(ctx)) kids.push_back(std::move(t));
  }
  layout::ElementPtr wrapper = layout::New(layout::Box()
                                               .Direction(layout::FlexDirection::Row)
                                               .AlignItems(layout::Align::Center)
                                               .AlignSelf(layout::Align::Start)
                                               .FlexShrink(0),
                                           std::move(kids));
  // The handlers hold the state weakly and their own element by raw pointer; a shared pointer to
  // the element inside its own closure would keep it alive for ever.
  std::weak_ptr<popoverState> weak = st;
  wrapper->Paint = [weak, el = wrapper.get()](render::DrawList&, shape::TextEngine*) {
    auto s = weak.lock();
    // A frame without width is skipped, so placement keeps the last real one.
    if (s && el->Frame.W > 0) s->triggerFrame = el->Frame;
  };
  Ctx* c = &ctx;
  const bool open = data.open;
  wrapper->OnMouse = [weak, c, id, open, onOpenChange = data.onOpenChange](layout::Element& el,
                                                                           input::Mouse& m) {
    if (auto s = weak.lock()) s->triggerFrame = el.Frame;
    if (m.Pressed && within(el.Frame, m.X, m.Y)) c->CapturePointer(id);
    // A drag begun elsewhere (a text selection, a splitter) that ends on the trigger is no click.
    if (!m.Released || !within(el.Frame, m.X, m.Y) || !c->ReleaseMineWithin(id, el.Frame)) return;
    m.Consumed = true;
    // open is the value this layout was built with, so a click asks for its opposite.
    if (onOpenChange) onOpenChange(!open);
    c->MarkNeedsPaint();
  };
  if (!open) return wrapper;

  if (input::Keyboard* kb = ctx.Keyboard()) {
    const bool escape = std::any_of(kb->Keys.begin(), kb->Keys.end(), [](const input::KeyEvent& e) {
      return e.Key == input::Key::Escape;
    });
    // The key stays in the list for later stages.
    if (escape) {
      if (data.onOpenChange) data.onOpenChange(false);
      ctx.MarkNeedsPaint();
    }
  }
  const theme::Theme* th = ctx.Theme();
  const float w = n.spec.hasW ? n.spec.width : kPopoverWidth;
  const float h = n.spec.hasH ? n.spec.height : kPopoverHeight;
  // This pass has not placed the trigger yet, so the panel is anchored to the frame recorded by an
  // earlier paint or mouse event.
  const render::Rect tf = st->triggerFrame;
  const auto [x, y] = placeAnchorMode(data.placement, false, tf.X, tf.Y, tf.W, tf.H, w, h);
  std::vector<layout::ElementPtr> inner;
  if (data.content) {
    if (layout::ElementPtr e = data.content->Layout(ctx)) inner.push_back(std::move(e));
  }
  layout::ElementPtr panel = layout::New(
      layout::Box().Absolute(x, y).Size(w, h).PaddingAll(th->Spacing.M), std::move(inner));
  panel->Overlay = true;
  panel->Frame = render::Rect{x, y, w, h};
  panel->Paint = [el = panel.get(), th](render::DrawList& dl, shape::TextEngine*) {
    const render::Rect& f = el->Frame;
    drawElevationShadow(dl, f.X, f.Y, f.W, f.H, th->Radius.Large, th->Elevation.ShadowMd);
    dl.AddRoundedRectBorder(f.X, f.Y, f.W, f.H, th->Radius.Large, th->Stroke.Thin, th->Overlay,
                            th->Border);
  };
  // Input inside the panel is consumed; moves and releases outside pass on. A press on the trigger
  // is left unconsumed for the trigger's own handler: closing here too could make the release that
  // follows ask to open again.
  panel->OnMouse = [weak, onOpenChange = data.onOpenChange](layout::Element& el, input::Mouse& m) {
    if (within(el.Frame, m.X, m.Y)) {
      m.Consumed = true;
      return;
    }
    if (!m.Pressed) return;
    // The trigger's own release toggles; any other press outside asks to close and stops here.
    auto s = weak.lock();
    if (s && within(s->triggerFrame, m.X, m.Y)) return;
    if (onOpenChange) onOpenChange(false);
    m.Consumed = true;
  };
  ctx.Overlay(panel);
  return wrapper;
}

}  // namespace zelk::ui
