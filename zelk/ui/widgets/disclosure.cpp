/*
 * Builds title lines that show or hide a body, and stacks of them. The constructors and setters
 * only record data in the node's `extra`; layout turns it into elements whose closures paint and
 * handle the mouse. Open state flows down from the caller, and a click or typed space merely
 * reports the opposite value back. Hover, focus and the current callback live in a state object
 * found by id, which outlasts the nodes. An accordion has no drawing of its own: it becomes a
 * column of disclosures.
 */
#include "zelk/ui/widgets/disclosure.hpp"

#include "zelk/icons/builtin.hpp"
#include "zelk/input/mouse.hpp"
#include "zelk/render/spritesheet.hpp"
#include "zelk/shape/text_engine.hpp"
#include "zelk/theme/theme.hpp"
#include "zelk/ui/core/decoration.hpp"
#include "zelk/ui/core/interact.hpp"

namespace zelk::ui {

// The value to report is fixed at layout, so two spaces typed in one frame ask for the same state
// twice instead of cancelling out.
void disclosureState::HandleText(const std::vector<char32_t>& text) {
  if (!focused) return;
  for (char32_t r : text) {
    if (r != U' ' && r != U'\n') continue;
    if (toggle) toggle();
    if (ctx != nullptr) ctx->MarkNeedsPaint();
  }
}

NodePtr Disclosure(std::string id, std::string title, ViewPtr body) {
  NodePtr n = std::make_shared<Node>(KindDisclosure);
  n->id = std::move(id);
  n->extra = disclosureData{std::move(title), std::move(body), false};
  return n;
}

NodePtr Accordion(std::string id, std::vector<AccordionItem> sections) {
  NodePtr n = std::make_shared<Node>(KindAccordion);
  n->id = std::move(id);
  accordionData d;
  d.items = std::move(sections);
  n->extra = std::move(d);
  return n;
}

// Replaces the earlier set, so the last call wins, and repeated ids collapse into one entry. On a
// node of another kind it does nothing and still returns the node for chaining.
NodePtr Node::OpenIDs(const std::vector<std::string>& ids) {
  if (kind == KindAccordion) {
    if (auto* d = std::any_cast<accordionData>(&extra)) {
      d->openIDs.clear();
      for (const std::string& s : ids) d->openIDs[s] = true;
    }
  }
  return self();
}

NodePtr Node::Exclusive() {
  if (kind == KindAccordion) {
    if (auto* d = std::any_cast<accordionData>(&extra)) d->exclusive = true;
  }
  return self();
}

NodePtr Node::OnAccordionToggle(std::function<void(const std::string&, bool)> f) {
  if (kind == KindAccordion) {
    if (auto* d = std::any_cast<accordionData>(&extra)) d->onToggle = std::move(f);
  }
  return self();
}

// Refreshes the stored state from this frame's node, builds the title line with its handlers, then
// adds the padded body if it is open.
layout::ElementPtr layoutDisclosure(Node& n, Ctx& ctx) {
  disclosureData d;
  if (auto* p = std::any_cast<disclosureData>(&n.extra)) d = *p;
  const std::string id = ctx.autoID("disclosure", n.id);
  auto st = ctx.Widget<disclosureState>(id, [] { return std::make_shared<disclosureState>(); });
  // HandleText receives no context, so the state keeps one to request a repaint.
  st->ctx = &ctx;
  if (ctx.Focus() != nullptr) ctx.Focus()->Add(st);
  const theme::Theme& th = *ctx.Theme();

  layout::ElementPtr title =
      layout::New(layout::Box().H(th.Metrics.ControlHeight).FlexShrink(0));
  st->el = title;
  // Cleared first, because the state outlives the node: a callback dropped by the caller must not
  // be called again.
  st->toggle = nullptr;
  if (n.onToggle) st->toggle = [f = n.onToggle, next = !d.open] { f(next); };

  // The element is captured as a raw pointer, since a shared one inside its own Paint would make
  // it hold itself.
  title->Paint = [el = title.get(), st, text = d.title, open = d.open](render::DrawList& dl,
                                                                       shape::TextEngine* eng) {
    const theme::Theme& t = *theme::Current();
    const render::Rect& f = el->Frame;
    if (st->hovered) dl.AddRoundedRect(f.X, f.Y, f.W, f.H, t.Radius.Small, t.ListHover);
    if (st->focused && focusVisible()) {
      // The ring is told which colour lies beneath it, and that changes with hover.
      paintFocusRingInset(dl, t, f.X, f.Y, f.W, f.H, t.Radius.Small,
                          st->hovered ? t.ListHover : t.Surface);
    }
    const float icon = t.Metrics.IconSizeSM;
    if (render::SpriteSheet* sheet = frameIcons()) {
      sheet->Draw(dl, open ? icons::ChevronUp : icons::ChevronDown, f.X + t.Spacing.S,
                  f.Y + (f.H - icon) / 2, icon, icon, t.ForegroundMuted);
    }
    // The text offset includes the icon's width even when there is no sprite sheet, so titles do
    // not move.
    if (eng != nullptr && !text.empty()) {
      const float size = t.Typography.BodyStrong.Size;
      const float lh = eng->MeasureAtWeight(text, 400, size).Height;
      eng->DrawStringTopAtWeight(dl, text, f.X + t.Spacing.S + icon + t.Spacing.S,
                                 f.Y + (f.H - lh) / 2, t.Foreground, 400, size);
    }
  };
  title->OnMouse = [st, c = &ctx, id](layout::Element& el, input::Mouse& m) {
    const bool in = el.Frame.Contains(m.X, m.Y);
    // Must come before the early return, or the hover would not be cleared when the pointer
    // leaves.
    trackHover(c, st->hovered, in);
    if (!in) return;
    m.SetCursor(input::Cursor::Hand);
    // A release after a drag that another widget holds is not a click here.
    if (m.Released && c->ReleaseMine(id)) {
      if (st->toggle) st->toggle();
      c->MarkNeedsPaint();
      m.Consumed = true;
    }
    if (m.Pressed) m.Consumed = true;
  };

  std::vector<layout::ElementPtr> kids{title};
  // A closed body is not laid out at all; an open one that yields no element gets no padded
  // wrapper either.
  if (d.open && d.body) {
    if (layout::ElementPtr b = d.body->Layout(ctx)) {
      layout::Style wrap = layout::Box();
      wrap.Padding = layout::Edges{th.Spacing.S, th.Spacing.L, th.Spacing.S, th.Spacing.L};
      layout::ElementPtr w = layout::New(wrap);
      w->Children.push_back(std::move(b));
      kids.push_back(std::move(w));
    }
  }
  // The node's own sizing applies to the whole column, while the title line keeps its fixed
  // height.
  layout::ElementPtr col = layout::New(applyLayoutSpec(layout::Box(), n.spec));
  col->Children = std::move(kids);
  return col;
}

layout::ElementPtr layoutAccordion(Node& n, Ctx& ctx) {
  accordionData d;
  if (auto* p = std::any_cast<accordionData>(&n.extra)) d = *p;
  const std::string id = ctx.autoID("accordion", n.id);
  std::vector<ViewPtr> rows;
  for (const AccordionItem& it : d.items) {
    // An id that is not in the map counts as closed.
    auto found = d.openIDs.find(it.ID);
    const bool open = found != d.openIDs.end() && found->second;
    // Section "two" of accordion "acc" gets the id "acc-two", so section ids need to be unique
    // within one accordion for each to keep its own state.
    NodePtr dn = Disclosure(id + "-" + it.ID, it.Title, it.Body)->Open(open);
    if (d.onToggle) {
      dn->OnToggle([f = d.onToggle, sid = it.ID](bool next) { f(sid, next); });
    }
    rows.push_back(dn);
  }
  NodePtr col = Column(std::move(rows))->Gap(ctx.Theme()->Spacing.XS);
  col->spec = merge(col->spec, n.spec);
  return col->Layout(ctx);
}

}  // namespace zelk::ui
