/*
 * Lays out panes with thin handles between them and turns drags on a handle into new pane sizes.
 * The builder view lives for one frame; its Layout finds or makes the kept state under the split's
 * id, copies the limits into it, styles the panes from the kept sizes or shares and hangs paint
 * and mouse handlers on the handles. Those handlers work on the state and on the frames of the
 * last layout, so the state must hold the current root and panes. In percent mode a hook after
 * layout pins panes that break a limit. An entry of 0 means unset in sizes, percents, minimums and
 * maximums alike.
 */
#include "zelk/ui/panes/splitter.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>

#include "zelk/input/mouse.hpp"
#include "zelk/render/draw_list.hpp"
#include "zelk/theme/theme.hpp"
#include "zelk/ui/core/ctx.hpp"
#include "zelk/ui/core/interact.hpp"
#include "zelk/ui/core/node.hpp"

namespace zelk::ui {
namespace {

// Stands in for any minimum that is not above 0, so asking for a minimum of 0 gives 80.
constexpr float kDefaultMin = 80;
// Added on both sides of the handle: a 1-point handle at 250 is grabbed from 245.5 to 255.5.
constexpr float kHitSlop = 4.5f;

bool horiz(Axis a) { return a == AxisHorizontal; }

float mainOf(const render::Rect& r, Axis a) { return horiz(a) ? r.W : r.H; }
float mainComputed(const layout::Element& e, Axis a) {
  auto [w, h] = e.LayoutSize();
  return horiz(a) ? w : h;
}
float marginsAlong(const layout::Element& e, Axis a) {
  const layout::Edges& m = e.Style.Margin;
  return horiz(a) ? m.Left + m.Right : m.Top + m.Bottom;
}

// A missing entry reads as 0, the unset value, so callers may ask for pane i + 1 without a range
// check.
float at(const std::vector<float>& v, size_t i) { return i < v.size() ? v[i] : 0; }

// Never resizes dst: surplus values are dropped and entries without a value keep what they had, so
// the vectors stay as long as the pane list.
void fill(std::vector<float>& dst, const std::vector<float>& values) {
  for (size_t k = 0; k < dst.size() && k < values.size(); k++) dst[k] = values[k];
}

// A pane with a size is fixed but may shrink down to min when room is short. One without takes a
// share of what is left; its basis of 0 keeps its content from swaying that share.
void applyPaneStyle(layout::Style& s, Axis a, float size, float min) {
  paneItemStyle(s);
  if (size > 0) {
    (horiz(a) ? s.Width : s.Height) = size;
    s.Shrink = 1;
  } else {
    s.Grow = 1;
    s.Basis = 0;
  }
  (horiz(a) ? s.MinWidth : s.MinHeight) = min;
}

// The percent serves directly as the grow factor: 30 and 70 over 1000 points give 300 and 700. No
// limits are set here; the hook after layout holds them.
void applyPercentPaneStyle(layout::Style& s, float share) {
  paneItemStyle(s);
  s.Grow = share;
  s.Basis = 0;
}

void warnFewPanes(size_t n) {
  static std::atomic<bool> warned{false};
  if (warned.exchange(true)) return;
  std::fprintf(stderr, "zelk: splitter: need at least two panes, got %zu\n", n);
}

render::Rect handleHitRect(const render::Rect& f, Axis a) {
  if (horiz(a)) return {f.X - kHitSlop, f.Y, f.W + 2 * kHitSlop, f.H};
  return {f.X, f.Y - kHitSlop, f.W, f.H + 2 * kHitSlop};
}

input::Cursor resizeCursor(Axis a) {
  return horiz(a) ? input::Cursor::HResize : input::Cursor::VResize;
}

}  // namespace

// Both pane stylers start from this reset, so a fixed size, grow factor or minimum from an earlier
// styling cannot mix with the new one.
void paneItemStyle(layout::Style& s) {
  const layout::Style f = layout::Box();
  s.SelfAlign = f.SelfAlign;
  s.Pos = f.Pos;
  s.Left = f.Left;
  s.Top = f.Top;
  s.Right = f.Right;
  s.Bottom = f.Bottom;
  s.Grow = f.Grow;
  s.Basis = f.Basis;
  s.Width = f.Width;
  s.Height = f.Height;
  s.MinWidth = f.MinWidth;
  s.MinHeight = f.MinHeight;
  s.MaxWidth = f.MaxWidth;
  s.MaxHeight = f.MaxHeight;
  s.Shrink = 0;
}

std::vector<float> percentGrows(const std::vector<float>& percents) {
  float sum = 0;
  size_t unset = 0;
  for (float p : percents) {
    if (p > 0) {
      sum += p;
    } else {
      unset++;
    }
  }
  // {30, 0, 0} leaves 70, so 35 for each unset pane; {80, 40, 0} leaves -20, held at 0, so the
  // third pane gets no share. The test on unset avoids a division by zero.
  const float each = unset > 0 ? std::max(0.0f, 100 - sum) / static_cast<float>(unset) : 0;
  std::vector<float> out;
  out.reserve(percents.size());
  for (float p : percents) out.push_back(p > 0 ? p : each);
  return out;
}

float splitState::minFor(size_t i) const {
  const float m = at(mins, i);
  return m > 0 ? m : kDefaultMin;
}

float splitState::userMaxFor(size_t i) const {
  const float m = at(maxs, i);
  return m > 0 ? m : 0;
}

// Prefers the pane before the handle, but takes the one after it when only that one has a set
// size, so a flexible pane stays flexible. With sizes {0, 300}, handle 0 resizes pane 1.
size_t splitState::resizeTarget(size_t i) const {
  if (usePercent) {
    if (at(percents, i) > 0) return i;
    if (at(percents, i + 1) > 0) return i + 1;
    return i;
  }
  if (!(at(sizes, i) > 0) && at(sizes, i + 1) > 0) return i + 1;
  return i;
}

float splitState::availableMain(float rootMain) const {
  if (!root) return 0;
  const float main = rootMain >= 0 ? rootMain : mainOf(root->Frame, axis);
  if (!(main > 0)) return 0;
  // Each handle is 1 point long and there is one fewer than panes: 1001 points with two panes
  // leave 1000.
  float m = main - static_cast<float>(sizes.empty() ? 0 : sizes.size() - 1);
  for (const layout::ElementPtr& p : panes) m -= marginsAlong(*p, axis);
  return m;
}

// The upper bound is the length left once the handles, margins and other panes have theirs: a
// fixed pane counts at its size, a flexible one or one with a set percent at its minimum, since
// those give way. With 1001 points and one flexible neighbour that is 1001 - 1 - 80 = 920. Without
// a root there is no room to measure and the result is the minimum.
float splitState::clampSize(size_t k, float x, float rootMain) const {
  const float low = minFor(k);
  float high = low;
  if (root) {
    const float main = rootMain >= 0 ? rootMain : mainOf(root->Frame, axis);
    high = main - static_cast<float>(sizes.empty() ? 0 : sizes.size() - 1);
    for (const layout::ElementPtr& p : panes) high -= marginsAlong(*p, axis);
    for (size_t j = 0; j < sizes.size(); j++) {
      if (j == k) continue;
      if (usePercent && at(percents, j) > 0) {
        high -= minFor(j);
      } else if (sizes[j] > 0) {
        high -= sizes[j];
      } else {
        high -= minFor(j);
      }
    }
    high = std::max(high, low);
  }
  const float mx = userMaxFor(k);
  if (mx > 0 && high >= mx) high = mx;
  // The minimum wins over a smaller maximum. std::clamp also needs low not to exceed high.
  if (low > high) high = low;
  if (!std::isfinite(x)) return low;
  return std::clamp(x, low, high);
}

void splitState::applyPaneStyles() {
  const std::vector<float> grows = percentGrows(percents);
  for (size_t k = 0; k < panes.size(); k++) {
    if (usePercent) {
      applyPercentPaneStyle(panes[k]->Style, at(grows, k));
    } else {
      applyPaneStyle(panes[k]->Style, axis, at(sizes, k), minFor(k));
    }
  }
}

SplitPtr Splitter(std::string id, Axis axis, std::vector<ViewPtr> panes) {
  auto v = std::make_shared<splitView>();
  v->id = std::move(id);
  v->axis = axis;
  // Counted before the vector is moved from. The four value lists get this length here because the
  // setters only fill existing entries.
  const size_t n = panes.size();
  v->panes = std::move(panes);
  v->sizes.assign(n, 0);
  v->percents.assign(n, 0);
  v->mins.assign(n, 0);
  v->maxs.assign(n, 0);
  return v;
}

// Sizes and Percents also choose the mode, so the later call decides. The kept state takes mode
// and values when it is made or when the number of panes changes, not in each frame.
SplitPtr splitView::Sizes(std::vector<float> values) {
  usePercent = false;
  fill(sizes, values);
  return shared_from_this();
}
SplitPtr splitView::Percents(std::vector<float> values) {
  usePercent = true;
  fill(percents, values);
  return shared_from_this();
}
SplitPtr splitView::MinSizes(std::vector<float> values) {
  fill(mins, values);
  return shared_from_this();
}
SplitPtr splitView::MaxSizes(std::vector<float> values) {
  fill(maxs, values);
  return shared_from_this();
}
SplitPtr splitView::HandleOnHover() {
  handleOnHover = true;
  return shared_from_this();
}
SplitPtr splitView::Grow(float factor) {
  spec.grow = factor;
  spec.hasGrow = true;
  return shared_from_this();
}

layout::ElementPtr splitView::Layout(Ctx& ctx) {
  // A split of fewer than two panes is a caller's mistake: said once, and the one pane (if any)
  // is laid out alone.
  if (panes.size() < 2) {
    warnFewPanes(panes.size());
    if (panes.empty()) return nullptr;
  }
  const std::string key = ctx.autoID("split", id);
  auto st = ctx.Widget<splitState>(key, [this] {
    auto s = std::make_shared<splitState>();
    s->axis = axis;
    s->sizes = sizes;
    s->percents = percents;
    s->usePercent = usePercent;
    s->mins = mins;
    s->maxs = maxs;
    s->hover.assign(panes.size() > 0 ? panes.size() - 1 : 0, false);
    return s;
  });
  if (!st) return nullptr;
  // Axis, limits and handle style follow the builder in each frame. Sizes and percents are left
  // alone, or each frame would undo the user's drag.
  st->axis = axis;
  st->handleOnHover = handleOnHover;
  st->mins = mins;
  st->maxs = maxs;
  // Kept sizes belong to panes by index, so a changed count drops them for the builder's values
  // and ends a running drag. The list is not empty here, so the subtraction below cannot wrap.
  if (st->sizes.size() != panes.size()) {
    st->sizes = sizes;
    st->percents = percents;
    st->usePercent = usePercent;
    st->hover.assign(panes.size() - 1, false);
    st->dragging = false;
  }

  // A pane that gives nothing keeps its place as an empty box, so pane k is always element k.
  st->panes.clear();
  for (const ViewPtr& v : panes) {
    layout::ElementPtr e = v ? v->Layout(ctx) : nullptr;
    st->panes.push_back(e ? std::move(e) : layout::New(layout::Box()));
  }
  st->applyPaneStyles();

  const Axis a = axis;
  Ctx* c = &ctx;
  const std::string captureID = key + "#handle";
  std::vector<layout::ElementPtr> kids;
  for (size_t i = 0; i < st->panes.size(); i++) {
    kids.push_back(st->panes[i]);
    if (i + 1 == st->panes.size()) break;
    // Without shrinking, the handle keeps the 1 point that the length calculations subtract for
    // it.
    layout::Style hs = layout::Box().FlexShrink(0);
    hs = horiz(a) ? hs.W(1) : hs.H(1);
    layout::ElementPtr h = layout::New(hs);
    layout::Element* he = h.get();
    // The state holds the root, which holds the handles: they hold the state weakly.
    std::weak_ptr<splitState> weak = st;
    h->Paint = [weak, i, he](render::DrawList& dl, shape::TextEngine*) {
      const std::shared_ptr<splitState> s = weak.lock();
      if (!s) return;
      const theme::Theme& t = *theme::Current();
      const bool active =
          (i < s->hover.size() && s->hover[i]) ||
          (s->dragging && s->dragHandle == static_cast<int64_t>(i));
      if (s->handleOnHover && !active) return;
      const render::Rect& f = he->Frame;
      if (!active) {
        dl.AddRect(f.X, f.Y, f.W, f.H, t.Border);
      } else if (horiz(s->axis)) {
        // Widens the lit line to 3 points around the handle: at 250 it covers 249 to 252.
        dl.AddRect(f.X - 1, f.Y, f.W + 2, f.H, t.Accent);
      } else {
        dl.AddRect(f.X, f.Y - 1, f.W, f.H + 2, t.Accent);
      }
    };
    h->OnMouse = [weak, i, c, captureID](layout::Element& el, input::Mouse& m) {
      const std::shared_ptr<splitState> st = weak.lock();
      // The state may be gone, or may have fewer handles than when this handler was made.
      if (!st || i >= st->hover.size()) return;
      const Axis ax = st->axis;
      const bool in = handleHitRect(el.Frame, ax).Contains(m.X, m.Y);
      trackHover(c, st->hover[i], in);
      const float coord = horiz(ax) ? m.X : m.Y;
      // A running drag is served only by its own handle and wherever the pointer is, not just
      // inside the grab strip.
      if (st->dragging && st->dragHandle == static_cast<int64_t>(i)) {
        m.SetCursor(resizeCursor(ax));
        // The release ends the drag without using its position, so the pane keeps the size of the
        // last move.
        if (!m.Down) {
          st->dragging = false;
          c->MarkNeedsPaint();
          return;
        }
        const size_t k = static_cast<size_t>(st->dragSection);
        if (k >= st->sizes.size()) return;
        // Measured from the press, not from the last move, so after overshooting a limit the
        // handle meets the pointer again on the way back. For a pane after the handle the sign
        // turns: moving 50 back takes 300 to 350.
        const float d = coord - st->dragStart;
        const float raw = k <= i ? st->dragStartSize + d : st->dragStartSize - d;
        const float size = st->clampSize(k, raw);
        st->sizes[k] = size;
        if (st->usePercent) {
          const float avail = st->availableMain();
          if (avail > 0) {
            const float before = st->percents[k];
            st->percents[k] = 100 * size / avail;
            // The neighbour across the handle pays for the change: with 30 and 70, growing the
            // first to 40 leaves 60. An unset neighbour is skipped, as its share is worked out
            // from what the set ones leave.
            const size_t other = k == i ? i + 1 : i;
            if (other < st->percents.size() && st->percents[other] > 0) {
              st->percents[other] =
                  std::max(0.0f, st->percents[other] - (st->percents[k] - before));
            }
          }
          st->applyPaneStyles();
        } else if (k < st->panes.size()) {
          applyPaneStyle(st->panes[k]->Style, ax, size, st->minFor(k));
        }
        c->MarkNeedsPaint();
        m.Consumed = true;
        return;
      }
      if (!in) return;
      m.SetCursor(resizeCursor(ax));
      if (!m.Pressed || st->dragging) return;
      const size_t k = st->resizeTarget(i);
      if (k >= st->sizes.size() || k >= st->panes.size()) return;
      st->dragging = true;
      st->dragHandle = static_cast<int64_t>(i);
      st->dragStart = coord;
      st->dragSection = static_cast<int64_t>(k);
      const float laid = mainOf(st->panes[k]->Frame, ax);
      // Starts from what is on screen: shares of 30 and 70 that a minimum of 200 held at 200 and
      // 200 of 400 points become 50 and 50, so the first move does not jump.
      if (st->usePercent) {
        const float avail = st->availableMain();
        if (avail > 0) {
          for (size_t j = 0; j < st->percents.size() && j < st->panes.size(); j++) {
            if (st->percents[j] > 0) {
              st->percents[j] = mainOf(st->panes[j]->Frame, ax) * 100 / avail;
            }
          }
        }
        st->sizes[k] = laid;
      }
      // A flexible pane becomes fixed at its laid-out size from here on, even before the pointer
      // moves.
      if (!(st->sizes[k] > 0)) st->sizes[k] = laid;
      st->dragStartSize = st->sizes[k];
      // The drag owns the pointer: a control under the release does not act on it.
      c->CapturePointer(captureID);
      c->MarkNeedsPaint();
      m.Consumed = true;
    };
    kids.push_back(std::move(h));
  }

  layout::Style rs = layout::Box()
                         .Direction(horiz(a) ? layout::FlexDirection::Row
                                             : layout::FlexDirection::Column)
                         .FlexGrow(1);
  layout::ElementPtr root = layout::New(applyLayoutSpec(rs, spec), std::move(kids));
  if (st->usePercent) {
    splitState* s = st.get();
    // A pane pushed under its minimum or over its maximum by its share is held at that limit
    // for the frame.
    root->AfterLayout = [s](layout::Element&) {
      // With shares 30 and 70 of 400 points and a minimum of 200, the panes come out at 120 and
      // 280; the first is pinned to 200 and the other takes the remaining 200 in the next pass.
      // The half point of slack keeps rounding from asking for passes without end. The stored
      // shares stay as they are.
      bool changed = false;
      for (size_t k = 0; k < s->panes.size(); k++) {
        const float size = mainComputed(*s->panes[k], s->axis);
        const float mn = s->minFor(k);
        const float mx = s->userMaxFor(k);
        float target = size;
        if (size < mn - 0.5f) {
          target = mn;
        } else if (mx > 0 && size > mx + 0.5f) {
          target = mx;
        }
        if (target != size) {
          applyPaneStyle(s->panes[k]->Style, s->axis, target, mn);
          changed = true;
        }
      }
      return changed;
    };
  }
  // The mouse handlers measure the available length from this root's frame.
  st->root = root;
  return root;
}

}  // namespace zelk::ui
