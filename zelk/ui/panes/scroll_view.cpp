/*
 * Runs a vertically scrolling view: a host element holds a clipped element for the content and a
 * scrollbar, which share one offset and one content height. layoutScroll fetches the ScrollView
 * kept under the node's id, swaps in this frame's child and applies the mouse against the geometry
 * already known. After layout, syncScroll fits bar and offset to the new heights and reports
 * whether another pass is needed. The Node methods only store options, which layoutScroll reads
 * later.
 */
#include "zelk/ui/panes/scroll_view.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "zelk/input/mouse.hpp"
#include "zelk/render/draw_list.hpp"
#include "zelk/theme/theme.hpp"
#include "zelk/ui/core/node.hpp"
#include "zelk/ui/core/spec.hpp"
#include "zelk/ui/widgets/select.hpp"

namespace zelk::ui {
namespace {

float barSize() { return theme::Current()->Metrics.ScrollbarSize; }

layout::Style hostStyle() { return layout::Box().FlexGrow(1).FlexBasis(0).Min(0, 0); }

}  // namespace

// The bar keeps the addresses of scrollY and contentH, and the host's callbacks hold a raw this,
// so the object must stay at one address and outlive any use of host.
ScrollView::ScrollView() : vbar(AxisVertical, &scrollY, &contentH, barSize()) {
  layout::Style s = hostStyle();
  viewEl = layout::New(s);
  viewEl->Clip = true;
  setContent(nullptr);
  host = layout::New(s, {viewEl, vbar.Box()});
  host->Paint = [this](render::DrawList& dl, shape::TextEngine*) {
    const render::Rect& f = host->Frame;
    dl.AddRect(f.X, f.Y, f.W, f.H, hasBg ? bg : theme::Current()->Surface);
  };
  host->OnMouse = [this](layout::Element& el, input::Mouse& m) { onMouse(el, m); };
  host->AfterLayout = [this](layout::Element&) { return syncScroll(); };
}

std::shared_ptr<ScrollView> NewScrollView(layout::ElementPtr content) {
  auto v = std::make_shared<ScrollView>();
  if (content) v->setContent(std::move(content));
  return v;
}

void ScrollView::setContent(layout::ElementPtr content) {
  Content = std::move(content);
  viewEl->Children.clear();
  if (Content) {
    // Without this, flex layout could squeeze the content to the viewport's height and there would
    // be nothing to scroll.
    Content->Style.Shrink = 0;
    viewEl->Children.push_back(Content);
  }
}

// Prefers the computed height, then the last frame's. With no content or no usable height,
// contentH keeps its old value.
void ScrollView::contentHeight() {
  if (!Content) return;
  const float computed = Content->LayoutSize().second;
  if (computed > 0 && std::isfinite(computed)) {
    contentH = computed;
  } else if (Content->Frame.H > 0 && std::isfinite(Content->Frame.H)) {
    contentH = Content->Frame.H;
  }
}

float ScrollView::hostHeight() const {
  const float computed = host->LayoutSize().second;
  const float h = computed > 0 ? computed : host->Frame.H;
  return std::isfinite(h) ? h : 0;
}

render::Rect ScrollView::viewport() {
  contentHeight();
  render::Rect r = host->Frame;
  if (r.H < contentH) r.W -= vbar.gutter(barSize());
  return r;
}

// Returns true when the margin or strip width changed, since the content must then be laid out at
// a new width. Content 1000 in a host of 400 gives a maximum of 600, so an offset of 750 becomes
// 600.
bool ScrollView::syncScroll() {
  contentHeight();
  const float H = hostHeight();
  const float before = viewEl->Style.Margin.Right;
  const float stripBefore = vbar.host->Style.Width;
  const float size = barSize();
  if (contentH > H) {
    vbar.host->Style =
        layout::Box().W(vbar.strip(size)).AbsTop(0).AbsRight(0).AbsBottom(0);
    viewEl->Style.Margin.Right = vbar.gutter(size);
  } else {
    viewEl->Style.Margin.Right = 0;
  }
  const float mx = std::max(0.0f, contentH - H);
  // Compares with the previous maximum, so it must run before lastMax is updated. If the maximum
  // grows from 600 to 700, an offset of 599.5 jumps to 700 while 500 stays.
  if (follow && scrollY >= lastMax - 1) scrollY = mx;
  lastMax = mx;
  // std::clamp would let a NaN through, so this check comes first.
  if (!std::isfinite(scrollY)) scrollY = 0;
  scrollY = std::clamp(scrollY, 0.0f, mx);
  viewEl->ScrollOffset = scrollY;
  // A new strip width needs the extra pass as well, or an overlay strip would keep its old
  // width for a frame.
  return viewEl->Style.Margin.Right != before || vbar.host->Style.Width != stripBefore;
}

// The first sync gives the bar current heights; the second clamps and applies the offset it may
// have written.
void ScrollView::Update(input::Mouse* m) {
  syncScroll();
  if (m == nullptr) return;
  vbar.Update(m, viewport());
  syncScroll();
}

layout::ElementPtr ScrollView::Layout(Ctx& ctx) {
  Update(ctx.Mouse());
  const render::Rect& f = host->Frame;
  vbar.tick(&ctx, f.X, f.Y, f.W, f.H);
  return host;
}

void ScrollView::onMouse(layout::Element& el, input::Mouse& m) {
  if (!el.Frame.Contains(m.X, m.Y)) return;
  syncScroll();
  if (m.ScrollX != 0 || m.ScrollY != 0) {
    vbar.ApplyWheel(&m, el.Frame.X, el.Frame.Y, el.Frame.W, el.Frame.H);
    syncScroll();
  }
}

layout::ElementPtr layoutScroll(Node& n, Ctx& ctx) {
  const std::string id = ctx.autoID("scroll", n.id);
  std::shared_ptr<ScrollView> sv =
      ctx.Widget<ScrollView>(id, [] { return NewScrollView(nullptr); });
  if (!sv) return layout::New(layout::Box());
  scrollOpts o;
  if (const auto* p = std::any_cast<scrollOpts>(&n.extra)) o = *p;
  sv->follow = o.follow;
  if (o.modeSet) {
    sv->vbar.SetMode(o.mode);
  } else {
    sv->vbar.FollowTheme();
  }
  const resolvedSpec r = resolve(n.spec, ctx.Theme(), false, false, false, false, false);
  sv->bg = r.bg;
  sv->hasBg = r.hasBg;

  layout::ElementPtr child = n.child ? n.child->Layout(ctx) : nullptr;
  // Measured before the swap, while the outgoing content still has its layout; the new child may
  // have no height yet.
  sv->contentHeight();
  sv->setContent(std::move(child));

  layout::Style s = hostStyle();
  if (o.fit && sv->fitH > 0) s.MaxHeight = sv->fitH;
  sv->host->Style = applyLayoutSpec(s, n.spec);
  if (o.fit) {
    ScrollView* v = sv.get();
    Ctx* c = &ctx;
    // Never taller than the content: the content's height becomes the host's maximum, so the
    // view scrolls only when its container makes it shorter.
    sv->host->AfterLayout = [v, c](layout::Element&) {
      const bool changed = v->syncScroll();
      v->contentHeight();
      if (v->fitH == v->contentH) return changed;
      v->fitH = v->contentH;
      v->host->Style.MaxHeight = v->contentH;
      c->Invalidate();
      return true;
    };
  } else {
    ScrollView* v = sv.get();
    // Set on each layout, so a view that no longer fits its content loses the earlier callback.
    sv->host->AfterLayout = [v](layout::Element&) { return v->syncScroll(); };
  }
  sv->Update(ctx.Mouse());
  const render::Rect& f = sv->host->Frame;
  sv->vbar.tick(&ctx, f.X, f.Y, f.W, f.H);
  return sv->host;
}

namespace {

// The scroll node's options, made on first use; null for other kinds.
scrollOpts* optsOf(Node& n) {
  if (n.kind != KindScroll) return nullptr;
  if (std::any_cast<scrollOpts>(&n.extra) == nullptr) n.extra = scrollOpts{};
  return std::any_cast<scrollOpts>(&n.extra);
}

}  // namespace

NodePtr Node::FitContent() {
  if (scrollOpts* o = optsOf(*this)) {
    o->fit = true;
  } else if (kind == KindSelect) {
    selectFitContent(*this);
  }
  return self();
}

NodePtr Node::Follow(bool on) {
  if (scrollOpts* o = optsOf(*this)) o->follow = on;
  return self();
}

NodePtr Node::Scrollbars(int64_t mode) {
  if (scrollOpts* o = optsOf(*this)) {
    o->mode = mode;
    // Records that a mode was chosen at all; otherwise layoutScroll lets the bar follow the theme.
    o->modeSet = true;
  }
  return self();
}

}  // namespace zelk::ui
