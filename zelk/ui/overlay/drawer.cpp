/*
 * Lays out a page with a panel that slides in from one edge, either pushing the page aside or
 * covering it. The view is described anew by its owner, while size, progress and gestures live in
 * a drawerState kept by id. Layout fetches that state, advances the animation and builds elements
 * from size and progress; their mouse handlers write back to the state for the next frame.
 * Gestures, scrim presses and Escape do not change open themselves: they call onOpenChange, and
 * the drawer moves to whatever open says afterwards.
 */
#include "zelk/ui/overlay/drawer.hpp"

#include <algorithm>
#include <cmath>

#include "zelk/input/keyboard.hpp"
#include "zelk/input/mouse.hpp"
#include "zelk/render/draw_list.hpp"
#include "zelk/theme/appearance.hpp"
#include "zelk/theme/theme.hpp"
#include "zelk/ui/core/decoration.hpp"
#include "zelk/ui/core/spec.hpp"
#include "zelk/ui/core/util.hpp"
#include "zelk/ui/panes/splitter.hpp"

namespace zelk::ui {
namespace {

using layout::ElementPtr;

// About one frame at 60 Hz; Layout asks for another frame after this time while the panel moves.
constexpr std::chrono::milliseconds kFrameTick{16};

// A page beside or under the panel takes the room left: a pane that grows and shrinks from
// nothing.
layout::Style pageItemStyle(layout::Style s) {
  paneItemStyle(s);
  s.Grow = 1;
  s.Shrink = 1;
  s.Basis = 0;
  s.MinWidth = 0;
  s.MinHeight = 0;
  return s;
}

// Everything the element handlers of one frame need.
struct frameRefs {
  // Weak because the state holds the panel element, whose handlers hold this struct; a strong
  // pointer would close a cycle and neither would be freed.
  std::weak_ptr<drawerState> st;
  drawerView::Ptr v;
  Ctx* ctx = nullptr;
};

// Ends a swipe on release. A press that never left the dead zone is merely disarmed, and its
// release stays available to the widgets. A real swipe reports open or closed by comparing its
// progress with kSwipeOpenAt; if the owner leaves open as it was, the panel animates back.
void finishSwipe(drawerState& st, const drawerView& v, input::Mouse& m) {
  if (!st.swipePending) return;
  st.swipePending = false;
  if (!st.swiping) return;
  if (v.onOpenChange) v.onOpenChange(st.progress >= kSwipeOpenAt);
  st.swiping = false;
  st.animTarget = -1;  // the next frame animates from here to whatever open then says
  m.Consumed = true;
}

// Moves an armed swipe with the pointer; a positive delta opens.
void continueSwipe(drawerState& st, const drawerView& v, input::Mouse& m, Ctx* ctx) {
  if (!st.swipePending || !m.Down) return;
  const drawerGeom g = v.geom();
  const float ptr = g.along(m.X, m.Y);
  const float delta =
      v.edge == EdgeLeft || v.edge == EdgeTop ? ptr - st.swipeStartPtr : st.swipeStartPtr - ptr;
  if (!st.swiping) {
    // Until the pointer has moved this far nothing is consumed, so an ordinary click with a slight
    // tremble still reaches the widgets.
    if (std::fabs(delta) < kSwipeDeadZone) return;
    st.swiping = true;
    st.animating = false;
  }
  // Progress is relative to where the swipe began: with a size of 320, a delta of 80 takes a
  // closed drawer from 0 to 0.25, and a delta of -80 takes an open one from 1 to 0.75.
  st.progress = clampf(st.swipeStartPr + delta / st.size, 0, 1);
  m.Consumed = true;
  if (ctx != nullptr) ctx->MarkNeedsPaint();
}

void handleSwipe(drawerState& st, const drawerView& v, input::Mouse& m, Ctx* ctx) {
  if (!v.swipe || st.resizing) return;
  if (m.Released) {
    finishSwipe(st, v, m);
    return;
  }
  if (m.Pressed) {
    // Armed only; the press goes on to the widgets below.
    st.swipePending = true;
    st.swipeStartPtr = v.geom().along(m.X, m.Y);
    st.swipeStartPr = st.progress;
    return;
  }
  continueSwipe(st, v, m, ctx);
}

// Handles gestures that must go on after the pointer has left the element where they began. It
// also records the host's size, which maxSz needs to limit a resize. A running resize takes
// precedence over any swipe and ends as soon as the button is no longer down.
void mouseRoot(drawerState& st, const drawerView& v, layout::Element& el, input::Mouse& m,
               Ctx* ctx) {
  st.hostW = el.Frame.W;
  st.hostH = el.Frame.H;
  if (st.resizing) {
    const drawerGeom g = v.geom();
    m.SetCursor(g.resizeCursor());
    if (m.Down) {
      // Computed from the size and pointer at the start of the drag, not from the last event, so
      // clamping at a limit does not shift the handle away from the pointer when it comes back.
      st.size = clampf(g.applySizeDelta(st.resizeStartSz, g.along(m.X, m.Y) - st.resizeStart),
                       v.minSz(), v.maxSz(st));
      m.Consumed = true;
      if (ctx != nullptr) ctx->MarkNeedsPaint();
    } else {
      st.resizing = false;
      st.resizeHover = false;
    }
    return;
  }
  // A swipe follows the pointer wherever it goes: an opening swipe's pointer soon leaves the
  // edge band, a closing one the panel.
  if (st.swipePending && !m.Consumed) {
    if (m.Released) {
      finishSwipe(st, v, m);
    } else {
      continueSwipe(st, v, m, ctx);
    }
  }
}

// True within kSwipeEdgeBand of the drawer's edge, inside the element. Before its first layout the
// element has no area, and nothing counts as inside.
bool inEdgeStrip(const layout::Element& el, Edge edge, float x, float y) {
  const render::Rect& f = el.Frame;
  if (!(f.W > 0 && f.H > 0) || !f.Contains(x, y)) return false;
  switch (edge) {
    case EdgeLeft:
      return x <= f.X + kSwipeEdgeBand;
    case EdgeRight:
      return x >= f.X + f.W - kSwipeEdgeBand;
    case EdgeTop:
      return y <= f.Y + kSwipeEdgeBand;
    default:
      return y >= f.Y + f.H - kSwipeEdgeBand;
  }
}

// A child of the shell with a mouse handler, thin along one side, under the pointer.
bool isOnHandle(const layout::Element& shell, float x, float y) {
  for (const ElementPtr& c : shell.Children) {
    // The wrapper around the panel's content has no mouse handler of its own, so this leaves the
    // resize handle.
    if (!c || !c->OnMouse) continue;
    const render::Rect& f = c->Frame;
    const bool thin =
        (f.W > 0 && f.W <= kDrawerHandle + 1) || (f.H > 0 && f.H <= kDrawerHandle + 1);
    if (thin && f.Contains(x, y)) return true;
  }
  return false;
}

ElementPtr buildResizeHandle(const frameRefs& r) {
  ElementPtr h = layout::New(r.v->geom().handleStyle());
  h->OnMouse = [r](layout::Element& el, input::Mouse& m) {
    auto st = r.st.lock();
    // Once a resize runs, mouseRoot follows it, because the pointer can leave this narrow strip.
    if (!st || !r.v->resizable || st->resizing) return;
    const bool over = el.Frame.Contains(m.X, m.Y);
    if (over != st->resizeHover) {
      st->resizeHover = over;
      r.ctx->MarkNeedsPaint();
    }
    if (!over) return;
    const drawerGeom g = r.v->geom();
    m.SetCursor(g.resizeCursor());
    if (m.Pressed) {
      st->resizing = true;
      st->resizeStart = g.along(m.X, m.Y);
      st->resizeStartSz = st->size;
      m.Consumed = true;
      r.ctx->MarkNeedsPaint();
    }
  };
  // The element owns this closure, so it captures itself as a plain pointer; a shared one would
  // keep it alive forever.
  h->Paint = [r, el = h.get()](render::DrawList& dl, shape::TextEngine*) {
    auto st = r.st.lock();
    if (st) paintResizeGrip(dl, r.v->edge, el->Frame, st->resizeHover || st->resizing);
  };
  return h;
}

// Builds the panel with its content, resize handle, background and swipe handler. Extent is the
// size along the sliding axis: the push layout passes the currently visible part, the overlay
// passes the full size and moves the shell instead.
ElementPtr buildPanelShell(Ctx& ctx, drawerState& st, const frameRefs& r, bool overlay,
                           float extent) {
  const drawerView& v = *r.v;
  const drawerGeom g = v.geom();
  std::vector<ElementPtr> kids;
  if (v.panel) {
    std::vector<ElementPtr> inner;
    if (ElementPtr p = v.panel->Layout(ctx)) inner.push_back(std::move(p));
    ElementPtr wrap =
        layout::New(layout::Box().FlexGrow(1).FlexBasis(0).Min(0, 0), std::move(inner));
    wrap->Clip = true;
    kids.push_back(std::move(wrap));
  }
  if (v.resizable && extent > 0) {
    ElementPtr handle = buildResizeHandle(r);
    if (g.handleFirst()) {
      kids.insert(kids.begin(), std::move(handle));
    } else {
      kids.push_back(std::move(handle));
    }
  }
  layout::Style s = layout::Box()
                        .Direction(g.panelDirection())
                        .AlignItems(layout::Align::Stretch)
                        .FlexShrink(overlay ? 0 : 1);
  if (g.horizontal()) {
    s.Width = extent;
    // The minimum must not exceed the extent, or the panel would jump to its minimum size when
    // opening. With a minimum of 80, an extent of 40 gives 40, while 320 gives 80 and lets a
    // narrow window shrink the panel down to that.
    if (!overlay) s.MinWidth = std::min(extent, v.minSz());
  } else {
    s.Height = extent;
    if (!overlay) s.MinHeight = std::min(extent, v.minSz());
  }
  ElementPtr shell = layout::New(std::move(s), std::move(kids));
  shell->Clip = true;
  const theme::Theme* th = ctx.Theme();
  shell->Paint = [el = shell.get(), th, overlay](render::DrawList& dl, shape::TextEngine*) {
    const render::Rect& f = el->Frame;
    if (overlay)
      drawElevationShadow(dl, f.X, f.Y, f.W, f.H, th->Radius.Large, th->Elevation.ShadowLg);
    dl.AddRoundedRect(f.X, f.Y, f.W, f.H, th->Radius.Large, th->Chrome);
  };
  shell->OnMouse = [r](layout::Element& el, input::Mouse& m) {
    auto st = r.st.lock();
    // A closed drawer that is still sliding out takes no new swipe; one already running is
    // followed to its end.
    if (!st || !r.v->swipe || !(r.v->open || st->swiping)) return;
    if (el.Frame.Contains(m.X, m.Y)) {
      // A press on the handle starts a resize and must not arm a swipe too.
      if (!isOnHandle(el, m.X, m.Y)) handleSwipe(*st, *r.v, m, r.ctx);
    } else if (m.Released) {
      finishSwipe(*st, *r.v, m);
    }
  };
  st.panelEl = shell;
  return shell;
}

// Without a page element, an empty growing box takes its place, so that the drawer still has
// something to fill the remaining room.
ElementPtr pageElement(Ctx& ctx, const drawerView& v, bool push) {
  ElementPtr e = v.page ? v.page->Layout(ctx) : nullptr;
  if (!e) {
    e = layout::New(layout::Box().FlexGrow(1));
    if (push) return e;
  }
  e->Style = pageItemStyle(std::move(e->Style));
  return e;
}

// The swipe that opens a closed drawer from the band along its edge.
void edgeSwipe(drawerState& st, const drawerView& v, const layout::Element& area, input::Mouse& m,
               Ctx* ctx) {
  if (st.resizing) return;
  if (v.swipe && !v.open && !st.swiping && inEdgeStrip(area, v.edge, m.X, m.Y)) {
    handleSwipe(st, v, m, ctx);
  } else if (m.Released) {
    finishSwipe(st, v, m);
  }
}

// The panel's extent is size times progress, 320 × 0.25 = 80 for example, and the page gets the
// rest. The order of the children puts the panel on its edge. The panel is also built at extent 0
// during a swipe.
ElementPtr layoutPush(Ctx& ctx, drawerState& st, const frameRefs& r) {
  const drawerView& v = *r.v;
  const drawerGeom g = v.geom();
  ElementPtr page = pageElement(ctx, v, true);
  st.pageEl = page;
  const float extent = st.size * st.progress;
  std::vector<ElementPtr> kids;
  if (extent > 0 || st.swiping) {
    ElementPtr panel = buildPanelShell(ctx, st, r, false, extent);
    if (v.edge == EdgeLeft || v.edge == EdgeTop) {
      kids = {panel, page};
    } else {
      kids = {page, panel};
    }
  } else {
    st.panelEl = nullptr;
    kids = {page};
  }
  ElementPtr root = layout::New(
      layout::Box()
          .Direction(g.horizontal() ? layout::FlexDirection::Row : layout::FlexDirection::Column)
          .AlignItems(layout::Align::Stretch)
          .FlexGrow(1),
      std::move(kids));
  root->OnMouse = [r](layout::Element& el, input::Mouse& m) {
    auto st = r.st.lock();
    if (!st) return;
    mouseRoot(*st, *r.v, el, m, r.ctx);
    // The root goes first, so that a resize or a swipe under way has consumed the event before a
    // new swipe can be armed.
    if (!m.Consumed) edgeSwipe(*st, *r.v, el, m, r.ctx);
  };
  return root;
}

// Keeps the panel at full size and pushes the hidden part out past its edge. At a size of 320 and
// a progress of 0.25 the offset is 240, so a left panel sits at -240 and shows 80.
void applyOverlayPanelPos(layout::Style& s, Edge edge, float size, float progress) {
  const float o = (1 - progress) * size;
  s.Pos = layout::Position::Absolute;
  switch (edge) {
    case EdgeLeft:
      s.Top = 0, s.Bottom = 0, s.Left = -o, s.Width = size;
      break;
    case EdgeTop:
      s.Left = 0, s.Right = 0, s.Top = -o, s.Height = size;
      break;
    case EdgeBottom:
      s.Left = 0, s.Right = 0, s.Bottom = -o, s.Height = size;
      break;
    default:
      s.Top = 0, s.Bottom = 0, s.Right = -o, s.Width = size;
      break;
  }
}

// Stacks the children in order: page, scrim, panel, edge strip. The panel must come after the
// scrim to be drawn above it.
ElementPtr layoutOverlay(Ctx& ctx, drawerState& st, const frameRefs& r) {
  const drawerView& v = *r.v;
  ElementPtr page = pageElement(ctx, v, false);
  st.pageEl = page;
  std::vector<ElementPtr> kids{page};
  const theme::Theme* th = ctx.Theme();
  if (v.modal && st.progress > 0) {
    layout::Style s = layout::Box();
    s.Pos = layout::Position::Absolute;
    s.Left = s.Top = s.Right = s.Bottom = 0;
    ElementPtr scrim = layout::New(std::move(s));
    scrim->Paint = [el = scrim.get(), th, progress = st.progress](render::DrawList& dl,
                                                                  shape::TextEngine*) {
      render::Color c = th->Scrim;
      // The scrim fades with the panel, including while a swipe drags it.
      c.A *= progress;
      const render::Rect& f = el->Frame;
      dl.AddRect(f.X, f.Y, f.W, f.H, c);
    };
    scrim->OnMouse = [r](layout::Element& el, input::Mouse& m) {
      if (!m.Pressed || !el.Frame.Contains(m.X, m.Y)) return;
      auto st = r.st.lock();
      // A press on the panel that its content left alone is not a press on the scrim: it asks
      // for nothing, and the modal keeps it from the page.
      if (!(st && st->panelEl && st->panelEl->Frame.Contains(m.X, m.Y))) {
        if (r.v->onOpenChange) r.v->onOpenChange(false);
      }
      m.Consumed = true;
    };
    kids.push_back(std::move(scrim));
  } else {
    st.panelEl = nullptr;
  }
  if (st.size * st.progress > 0 || st.swiping) {
    ElementPtr shell = buildPanelShell(ctx, st, r, true, st.size);
    applyOverlayPanelPos(shell->Style, v.edge, st.size, st.progress);
    kids.push_back(std::move(shell));
  } else {
    st.panelEl = nullptr;
  }
  // The strip exists only while the drawer is fully closed. As soon as a swipe starts it is gone
  // from the next layout, and mouseRoot carries the swipe on.
  if (v.swipe && !v.open && st.progress <= 0 && !st.swiping) {
    layout::Style s = layout::Box();
    s.Pos = layout::Position::Absolute;
    switch (v.edge) {
      case EdgeLeft:
        s.Top = 0, s.Bottom = 0, s.Left = 0, s.Width = kSwipeEdgeBand;
        break;
      case EdgeTop:
        s.Left = 0, s.Right = 0, s.Top = 0, s.Height = kSwipeEdgeBand;
        break;
      case EdgeBottom:
        s.Left = 0, s.Right = 0, s.Bottom = 0, s.Height = kSwipeEdgeBand;
        break;
      default:
        s.Top = 0, s.Bottom = 0, s.Right = 0, s.Width = kSwipeEdgeBand;
        break;
    }
    ElementPtr strip = layout::New(std::move(s));
    strip->OnMouse = [r](layout::Element& el, input::Mouse& m) {
      auto st = r.st.lock();
      if (!st || !r.v->swipe || r.v->open || st->resizing) return;
      if (el.Frame.Contains(m.X, m.Y)) {
        handleSwipe(*st, *r.v, m, r.ctx);
      } else if (m.Released) {
        finishSwipe(*st, *r.v, m);
      }
    };
    kids.push_back(std::move(strip));
  }
  ElementPtr root = layout::New(layout::Box()
                                    .Display(layout::Display::Stack)
                                    .StackPosition(layout::Justify::Start, layout::Align::Stretch)
                                    .FlexGrow(1),
                                std::move(kids));
  root->OnMouse = [r](layout::Element& el, input::Mouse& m) {
    if (auto st = r.st.lock()) mouseRoot(*st, *r.v, el, m, r.ctx);
  };
  return root;
}

// Moves progress towards 1 or 0 as open demands. A changed target starts from the current
// progress, so reversing halfway goes on from 0.5 without a jump. During a swipe the pointer owns
// progress and nothing happens here; finishSwipe sets animTarget to -1, which differs from both
// targets and so forces a fresh start.
void updateAnimation(drawerState& st, const drawerView& v, Ctx& ctx) {
  const float target = v.open ? 1 : 0;
  if (st.swiping) return;
  const TimePoint now = ctx.Now();
  if (target != st.animTarget) {
    st.animating = true;
    st.animFrom = st.progress;
    st.animTo = target;
    st.animStart = now;
    st.animTarget = target;
  }
  if (!st.animating) return;
  // With reduced motion the duration is zero, and the branch below jumps straight to the target.
  const base::Duration d = reducedMotion() ? base::Duration(0) : ctx.Theme()->Motion.Normal;
  const auto e = std::chrono::duration_cast<base::Duration>(now - st.animStart);
  if (d <= base::Duration(0) || e >= d) {
    st.progress = st.animTo;
    st.animating = false;
    return;
  }
  const float t = clampf(static_cast<float>(e.count()) / static_cast<float>(d.count()), 0, 1);
  st.progress = st.animFrom + (st.animTo - st.animFrom) * theme::EaseEnter(t);
  ctx.Animate(d - e);
}

}  // namespace

layout::Style drawerGeom::handleStyle() const {
  layout::Style s = layout::Box().FlexShrink(0);
  if (horizontal()) {
    s.Width = kDrawerHandle;
  } else {
    s.Height = kDrawerHandle;
  }
  return s;
}

bool drawerModalHost::Focused() { return view && view->open && view->modal; }

// Only a modal overlay reacts to Escape. A pushed drawer leaves the page usable, so the key is not
// its concern.
void drawerModalHost::HandleKeys(const std::vector<input::KeyEvent>& keys) {
  if (!view || !view->open || !view->modal || view->mode != DrawerOverlay) return;
  for (const input::KeyEvent& k : keys) {
    if (k.Key != input::Key::Escape) continue;
    if (view->onOpenChange) view->onOpenChange(false);
    // A single request per batch, however many Escape presses it holds.
    return;
  }
}

drawerView::Ptr Drawer(std::string id, ViewPtr panel, ViewPtr page) {
  auto v = std::make_shared<drawerView>();
  v->id = std::move(id);
  v->panel = std::move(panel);
  v->page = std::move(page);
  return v;
}

// This setter and those below change the view in place and return it, so that calls can be
// chained.
drawerView::Ptr drawerView::Open(bool v) {
  open = v;
  return self();
}
drawerView::Ptr drawerView::Edge(int64_t e) {
  edge = e;
  return self();
}
drawerView::Ptr drawerView::Overlay() {
  mode = DrawerOverlay;
  return self();
}
drawerView::Ptr drawerView::Push() {
  mode = DrawerPush;
  return self();
}
drawerView::Ptr drawerView::Size(float v) {
  size = v;
  return self();
}
drawerView::Ptr drawerView::MinSize(float v) {
  minSize = v;
  return self();
}
drawerView::Ptr drawerView::MaxSize(float v) {
  maxSize = v;
  return self();
}
drawerView::Ptr drawerView::Resizable(bool v) {
  resizable = v;
  return self();
}
drawerView::Ptr drawerView::Modal(bool v) {
  modal = v;
  return self();
}
drawerView::Ptr drawerView::Swipe(bool v) {
  swipe = v;
  return self();
}
drawerView::Ptr drawerView::OnOpenChange(std::function<void(bool)> f) {
  onOpenChange = std::move(f);
  return self();
}
drawerView::Ptr drawerView::Grow(float g) {
  grow = g;
  return self();
}

float drawerView::defaultDrawerSize() const {
  if (size > 0) return size;
  return geom().horizontal() ? 320 : 240;
}

float drawerView::minSz() const { return minSize > 0 ? minSize : 80; }

// Without an explicit limit the panel may take 80% of the host: 800 of 1000. The minimum wins in a
// tiny host, where 90 would give 72 and the result is 80, so the range used for clamping stays
// valid.
float drawerView::maxSz(const drawerState& st) const {
  if (maxSize > 0) return maxSize;
  return std::max(minSz(), 0.8f * (geom().horizontal() ? st.hostW : st.hostH));
}

// The order matters: the state must have a size and a modal host before use, and the animation has
// to advance before the elements are built, since they take their geometry from progress. The
// initial size applies only when the state is created or has no positive size, so a size the user
// dragged survives later frames.
layout::ElementPtr drawerView::Layout(Ctx& ctx) {
  const std::string key = ctx.autoID("drawer", id);
  const float initial = defaultDrawerSize();
  auto st = ctx.Widget<drawerState>(key, [initial] {
    auto s = std::make_shared<drawerState>();
    s->size = initial;
    return s;
  });
  if (st->size <= 0) st->size = initial;
  if (!st->modalHost) st->modalHost = std::make_shared<drawerModalHost>();
  // Refreshed in every layout, so that key handling sees the current open flag and callback.
  st->modalHost->view = self();
  updateAnimation(*st, *this, ctx);
  const frameRefs r{st, self(), &ctx};
  ElementPtr root = mode == DrawerPush ? layoutPush(ctx, *st, r) : layoutOverlay(ctx, *st, r);
  root->Style.Grow = grow != 0 ? grow : 1;
  st->root = root;
  // Based on progress, not open, so the host is still registered while the panel slides out.
  if (modal && mode == DrawerOverlay && st->progress > 0) {
    if (FocusScope* focus = ctx.Focus()) focus->Add(st->modalHost);
  }
  if (st->animating || st->swiping) ctx.Animate(kFrameTick);
  return root;
}

// Draws a one-point line on the side of the handle that faces the page, and three small marks in
// its middle.
void paintResizeGrip(render::DrawList& dl, Edge edge, const render::Rect& f, bool active) {
  const theme::Theme& th = *theme::Current();
  const render::Color line = active ? th.Accent : th.Border;
  const render::Color bar = active ? th.Accent : th.ForegroundMuted;
  switch (edge) {
    case EdgeLeft:
      dl.AddRect(f.X + f.W - 1, f.Y, 1, f.H, line);
      break;
    case EdgeTop:
      dl.AddRect(f.X, f.Y + f.H - 1, f.W, 1, line);
      break;
    case EdgeBottom:
      dl.AddRect(f.X, f.Y, f.W, 1, line);
      break;
    default:
      dl.AddRect(f.X, f.Y, 1, f.H, line);
      break;
  }
  const float cx = f.X + f.W / 2;
  const float cy = f.Y + f.H / 2;
  if (edge == EdgeLeft || edge == EdgeRight) {
    // The marks shrink with a thin handle, leaving one point on either side, and stop growing at
    // 4. At 4 they start 9 before the centre and follow every 7 points.
    const float d = std::min(f.W - 2, 4.0f);
    for (int i = 0; i < 3; i++) {
      dl.AddRect(cx - d / 2, cy - (3 * d + 6) / 2 + static_cast<float>(i) * (d + 3), d, 2, bar);
    }
  } else {
    const float d = std::min(f.H - 2, 4.0f);
    for (int i = 0; i < 3; i++) {
      dl.AddRect(cx - (3 * d + 6) / 2 + static_cast<float>(i) * (d + 3), cy - d / 2, 2, d, bar);
    }
  }
}

}  // namespace zelk::ui
