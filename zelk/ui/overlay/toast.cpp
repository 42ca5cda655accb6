/*
 * Keeps the window's short-lived messages and stacks them from the bottom up: simple toasts
 * lowest, painted directly by the host's element, and notice cards above them, built as views with
 * buttons. Each Layout drops what expired, chooses a place for the stack, adds the overlays and
 * asks for a wake-up at the next expiry. placeStack must run before cards are built or painted,
 * because it writes the edges and widths that layoutNotices and paint read. When a modal panel
 * leaves no room, the stack is held: nothing is drawn and expiry times stand still, to be moved on
 * once there is room again.
 */
#include "zelk/ui/overlay/toast.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "zelk/icons/builtin.hpp"
#include "zelk/input/mouse.hpp"
#include "zelk/shape/text_engine.hpp"
#include "zelk/theme/theme.hpp"
#include "zelk/ui/core/decoration.hpp"
#include "zelk/ui/core/node.hpp"
#include "zelk/ui/core/util.hpp"
#include "zelk/ui/widgets/button.hpp"
#include "zelk/ui/widgets/text.hpp"

namespace zelk::ui {

std::pair<icons::Icon, render::Color> toastLook(ToastVariant v, const theme::Theme& th) {
  switch (v) {
    case ToastVariant::Success:
      return {icons::CircleCheck, th.SuccessForeground};
    case ToastVariant::Warning:
      return {icons::TriangleAlert, th.WarningForeground};
    case ToastVariant::Error:
      return {icons::CircleAlert, th.ErrorForeground};
    default:
      return {icons::Info, th.InfoForeground};
  }
}

toastHost::toastHost(Ctx& ctx) : ctx_(&ctx) {
  host = layout::New(layout::Box());
  host->Overlay = true;
  // The host lives as long as the context that owns it; its element is the host's own.
  host->Paint = [this](render::DrawList& dl, shape::TextEngine* text) { paint(dl, text); };
}

std::shared_ptr<toastHost> NewToastHost(Ctx& ctx) { return std::make_shared<toastHost>(ctx); }

TimePoint toastHost::now() const { return ctx_->Now(); }

void toastHost::repaint() const { ctx_->MarkNeedsPaint(); }

void toastHost::Show(std::string_view message, ToastVariant variant,
                     std::chrono::nanoseconds duration) {
  // Zero or negative means the default here, while in Notify it makes a notice sticky.
  if (duration <= std::chrono::nanoseconds(0)) duration = kToastDefault;
  toasts.push_back(toastEntry{std::string(message), variant,
                              now() + std::chrono::duration_cast<Clock::duration>(duration)});
  repaint();
}

// Each call takes a new number for its key, even when it replaces a card. If a notice with ID
// "build" is showing as toast-n1, posting "build" again makes toast-n2, drops it and keeps
// toast-n1. The replacement brings its own options and expiry, so the time shown starts afresh.
// Notices with an empty ID are never matched and always add a card.
void toastHost::Notify(ToastOpts opts) {
  seq++;
  char key[32];
  std::snprintf(key, sizeof key, "toast-n%lld", static_cast<long long>(seq));
  noticeEntry e;
  e.key = key;
  // Read before opts is moved from below. Without a positive duration, until keeps the zero time,
  // which marks a sticky notice.
  if (opts.Duration > std::chrono::nanoseconds(0)) {
    e.until = now() + std::chrono::duration_cast<Clock::duration>(opts.Duration);
  }
  e.opts = std::move(opts);
  if (!e.opts.ID.empty()) {
    for (noticeEntry& n : notices) {
      if (n.opts.ID != e.opts.ID) continue;
      // Replaced in place under the old key: the card keeps its identity and its place.
      e.key = n.key;
      n = std::move(e);
      repaint();
      return;
    }
  }
  notices.push_back(std::move(e));
  repaint();
}

// Removes the first notice with this ID and does not call its OnDismiss; that callback runs from
// the card's close button. An unknown ID changes nothing and asks for no repaint.
void toastHost::Dismiss(std::string_view id) {
  for (auto it = notices.begin(); it != notices.end(); ++it) {
    if (it->opts.ID == id) {
      notices.erase(it);
      repaint();
      return;
    }
  }
}

bool toastHost::Showing(std::string_view id) const {
  return std::any_of(notices.begin(), notices.end(),
                     [&](const noticeEntry& n) { return n.opts.ID == id; });
}

void toastHost::removeKey(const std::string& key) {
  std::erase_if(notices, [&](const noticeEntry& n) { return n.key == key; });
  repaint();
}

void toastHost::Position(float w, float h) {
  host->Style = layout::Box().Absolute(0, 0).Size(w, h);
  host->Frame = render::Rect{0, 0, w, h};
}

// While held, expiry is judged by the moment the hold began, so cards do not run out unseen. An
// entry whose time equals t is already gone, and sticky notices are exempt.
void toastHost::prune() {
  const TimePoint t = held ? heldSince : now();
  std::erase_if(toasts, [&](const toastEntry& e) { return !(e.until > t); });
  std::erase_if(notices,
                [&](const noticeEntry& n) { return n.until != TimePoint{} && !(n.until > t); });
}

// The wait is for the earliest expiry among toasts and timed notices: with 2 s and 5 s left it is
// 2 s. The flag is false when nothing is due, which a wait of zero alone could not tell.
std::pair<base::Duration, bool> toastHost::AnimationWait() {
  prune();
  // Held cards wait for the panel to go, which builds a frame of its own.
  if (held) return {base::Duration(0), false};
  const TimePoint t = now();
  bool any = false;
  TimePoint next{};
  auto consider = [&](TimePoint u) {
    if (!any || u < next) next = u;
    any = true;
  };
  for (const toastEntry& e : toasts) consider(e.until);
  for (const noticeEntry& n : notices) {
    if (n.until != TimePoint{}) consider(n.until);
  }
  if (!any) return {base::Duration(0), false};
  // The clock is read again after the prune, so the next expiry may just have passed; the wait is
  // then zero, not negative.
  return {std::max(base::Duration(0), std::chrono::duration_cast<base::Duration>(next - t)), true};
}

// The host element goes in before the notice cards, which are overlays of their own. What is
// returned has no size, so the stack takes no room in the normal layout.
layout::ElementPtr toastHost::Layout(Ctx& ctx) {
  prune();
  // Appended only while there is something to show: an empty host would only wrap the frame's
  // root for nothing.
  if (toasts.empty() && notices.empty()) held = false;
  if (!toasts.empty() || !notices.empty()) {
    const auto [vw, vh] = ctx.Viewport();
    Position(vw, vh);
    ctx.Overlay(host);
    layoutNotices(ctx);
  }
  const auto [wait, due] = AnimationWait();
  if (due) ctx.Animate(wait);
  return layout::New(layout::Box().Size(0, 0));
}

namespace {

// The first shown lines of a message as one block, lineH apart, each as a muted body text would
// be, the last one replaced by last when it is not empty, drawing only the lines in view: a message
// holding a long token has hundreds of lines, most never shown and never shaped.
ViewPtr messageBlock(Ctx& ctx, std::shared_ptr<WrappedLines> lines, size_t shown, float lineH,
                     std::string last) {
  const theme::Theme& th = *ctx.Theme();
  const float size = th.Typography.Body.Size;
  const render::Color colour = th.ForegroundMuted;
  // Taken before lines is moved into the paint closure below.
  shown = std::min(shown, lines->size());
  layout::ElementPtr e = layout::New(layout::Box()
                                         .H(static_cast<float>(shown) * lineH)
                                         .FlexShrink(0)
                                         .AlignSelf(layout::Align::Stretch));
  e->Paint = [el = e.get(), lines = std::move(lines), shown, last = std::move(last), lineH, size,
              colour](render::DrawList& dl, shape::TextEngine* eng) {
    if (eng == nullptr || !(lineH > 0)) return;
    const render::Rect& f = el->Frame;
    float top = f.Y;
    float bottom = f.Y + f.H;
    if (const auto [vw, vh] = frameViewport(); vh > 0) {
      top = std::max(top, 0.0f);
      bottom = std::min(bottom, vh);
    }
    if (const render::Rect c = dl.curClip(); c.W >= 0 && c.H >= 0) {
      top = std::max(top, c.Y);
      bottom = std::min(bottom, c.Y + c.H);
    }
    if (!(bottom > top)) return;
    const auto first = static_cast<size_t>(std::max(0.0f, std::floor((top - f.Y) / lineH)));
    const auto end =
        std::min(shown, static_cast<size_t>(std::max(0.0f, std::ceil((bottom - f.Y) / lineH))));
    for (size_t i = first; i < end; i++) {
      const std::string& line = i + 1 == shown && !last.empty() ? last : lines->Line(i);
      eng->DrawStringTopAtWeight(dl, line, f.X, f.Y + static_cast<float>(i) * lineH, colour, 400,
                                 size);
    }
  };
  return Raw(e);
}

}  // namespace

// Works out the card's height before it is built: a header of control height and two paddings,
// then a gap and the lines for a message, and a gap and another control height for actions. These
// sums must match the rows, gap and padding in noticeCard, or the stack is placed by wrong
// heights.
toastHost::noticeSize toastHost::measureNotice(Ctx& ctx, float w, const noticeEntry& n) const {
  const theme::Theme& th = *ctx.Theme();
  const float ch = ctx.controlHeight();
  const float s = th.Spacing.S;
  const float m = th.Spacing.M;
  noticeSize out;
  out.rest = ch + 2 * m;
  if (!n.opts.Message.empty()) {
    const float size = th.Typography.Body.Size;
    out.lines = n.message.Lines(ctx.Text(), n.opts.Message, 400, size, w - 2 * m);
    // The height the lines are drawn apart, so that the card ends where its text does.
    shape::TextEngine* engine = ctx.Text();
    out.lineH =
        engine != nullptr
            ? engine->MeasureAtWeight(out.lines->empty() ? "" : out.lines->Line(0), 400, size)
                  .Height
            : size;
    out.rest += s;
  }
  if (!n.opts.Actions.empty()) out.rest += ch + s;
  return out;
}

std::pair<ViewPtr, float> toastHost::noticeCard(Ctx& ctx, float w, const noticeEntry& n,
                                                const noticeSize& size, float maxH) {
  const theme::Theme& th = *ctx.Theme();
  const float s = th.Spacing.S;
  const float m = th.Spacing.M;
  const auto [icon, colour] = toastLook(n.opts.Variant, th);
  // The key and the callbacks are copied into the closures, because removeKey destroys the entry
  // that n refers to before the callback runs.
  const std::string key = n.key;
  std::function<void()> onDismiss = n.opts.OnDismiss;
  std::vector<ViewPtr> rows;
  rows.push_back(Row(Icon(icon, th.Metrics.IconSizeMD, colour),
                     Strong(n.opts.Title)->Grow(1)->Ellipsis(EllipsisEnd),
                     IconButton(key + "-close", icons::X)->OnClick([this, key, onDismiss] {
                       // Removed first, so a callback that posts a notice with the same ID gets a
                       // new card instead of one about to go.
                       removeKey(key);
                       if (onDismiss) onDismiss();
                     }))
                     ->Gap(s));
  float h = size.rest;
  if (size.lines) {
    const size_t all = size.lines->size();
    size_t shown = all;
    // A message taller than the room shows the whole lines that fit, so that the title and the
    // close button stay in the window; the Notifications history keeps the full text.
    if (size.lineH > 0 && size.height() > maxH) {
      const float fit = std::floor((maxH - size.rest) / size.lineH);
      shown = fit > 0 ? std::min(all, static_cast<size_t>(fit)) : 0;
      // textH rounds up to a whole pixel and can pass the limit after all: with 92.5 of room and
      // lines of 18.5, five fit exactly but round to 93, so four are shown.
      if (shown > 0 && size.rest + size.textH(shown) > maxH) shown--;
    }
    std::string last;
    if (shown > 0 && shown < all) {
      // The ellipsis is added before fitting to the text width, so the cut is marked even when the
      // last line shown is a short one.
      last = truncateToWidth(ctx.Text(), size.lines->Line(shown - 1) + "\u2026", 400, EllipsisEnd,
                             th.Typography.Body.Size, w - 2 * m);
    }
    if (shown > 0) {
      rows.push_back(messageBlock(ctx, size.lines, shown, size.lineH, std::move(last)));
      h += size.textH(shown);
    } else {
      h -= s;  // no room for a line: the header alone, without the gap under it
    }
  }
  if (!n.opts.Actions.empty()) {
    std::vector<ViewPtr> buttons{Spacer()};
    for (size_t i = 0; i < n.opts.Actions.size(); i++) {
      const ToastAction& a = n.opts.Actions[i];
      char id[64];
      std::snprintf(id, sizeof id, "%s-act-%zu", key.c_str(), i);
      NodePtr b = Button(id, a.Label)->OnClick([this, key, keep = a.KeepOpen, f = a.OnClick] {
        // Same order as the close button: the card goes first, unless the action keeps it open,
        // and then the action runs.
        if (!keep) removeKey(key);
        if (f) f();
      });
      if (a.Primary) b->Primary();
      buttons.push_back(b);
    }
    rows.push_back(Row(std::move(buttons))->Gap(s));
  }
  NodePtr card = Column(std::move(rows))
                     ->Gap(s)
                     ->Padding(m)
                     ->Grow(1)
                     ->Background(TokenOverlay)
                     ->Radius(th.Radius.Large)
                     ->BorderColor(colour, th.Stroke.Thin);
  return {card, h};
}

// With the default margin of 16 and width of 280, a window 200 wide gives 168. A window narrower
// than both margins gives 0, never a negative width.
float toastHost::toastWidth(float vw) const {
  return std::max(0.f, std::min(width, vw - 2 * margin));
}

// Returns at least one line, so that an empty message still gets a card one line high. A message
// that wraps to nine lines gives its first six, the sixth with an ellipsis; paint clips whatever
// that makes too wide.
std::vector<std::string> toastHost::toastLines(shape::TextEngine* text, const toastEntry& t,
                                               float w) const {
  const theme::Theme& th = *theme::Current();
  std::vector<std::string> lines;
  if (text == nullptr) {
    lines.push_back(t.message);
    return lines;
  }
  const auto all =
      t.wrap.Lines(text, t.message, 400, th.Typography.Body.Size, w - 2 * th.Spacing.S);
  if (all->empty()) lines.emplace_back();
  // A toast takes no input and cannot scroll: a long message shows its start.
  for (size_t i = 0; i < all->size() && i < kToastMaxLines; i++) lines.push_back(all->Line(i));
  if (all->size() > kToastMaxLines) lines.back() += "\u2026";
  return lines;
}

// Every card adds its height and one gap, and the last gap is taken off at the end. Narrower
// widths wrap to more lines, so the height has to be asked for again when the widths change.
float toastHost::stackHeight(Ctx& ctx, float tw, float cw) {
  const theme::Theme& th = *ctx.Theme();
  const float s = th.Spacing.S;
  const float lh = th.Typography.Body.LineHeight;
  float total = 0;
  for (const toastEntry& t : toasts) {
    total += 2 * s + static_cast<float>(toastLines(ctx.Text(), t, tw).size()) * lh + s;
  }
  for (const noticeEntry& n : notices) total += measureNotice(ctx, cw, n).height() + s;
  return total > 0 ? total - s : 0;
}

// Tries the corner, then above the modal panel, then beside it, and returns true only when all
// three fail. The corner's values are written first, so the early returns leave a usable place.
bool toastHost::placeStack(Ctx& ctx) {
  const auto [vw, vh] = ctx.Viewport();
  const float gap = ctx.Theme()->Spacing.S;
  // Above the window's status bar, where its buttons would otherwise sit under the cards.
  const float bar = ctx.BottomBar();
  // With a gap of 8, a bar of 24 lifts the stack 32 from the window's bottom; a bar of 6 would
  // give 14, so the margin of 16 wins.
  const float corner = vh - (bar > 0 ? std::max(margin, bar + gap) : margin);
  const float tw = toastWidth(vw);
  const float cw = std::min(kNoticeWidth, vw - 2 * margin);
  stackRight = vw - margin;
  stackBottom = corner;
  toastW = tw;
  noticeW = cw;
  const render::Rect& p = ctx.Modal().panel;
  if (p.W <= 0 || p.H <= 0 || (toasts.empty() && notices.empty())) return false;
  const float total = stackHeight(ctx, tw, cw);
  const float left = stackRight - std::max(tw, cw);
  // Strict comparisons: a stack that only touches the panel's edge does not cover it.
  auto covers = [&](float l, float r, float bottom, float h) {
    return l < p.X + p.W && r > p.X && bottom - h < p.Y + p.H && bottom > p.Y;
  };
  if (!covers(left, stackRight, corner, total)) return false;
  // With the panel's top at 300, a gap of 8 and a stack of 200, the cards would start at 92, below
  // the margin of 16, so they end at 292.
  if (p.Y - gap - total >= margin) {
    stackBottom = p.Y - gap;
    return false;
  }
  // Beside the panel, in the wider of its two side columns, the cards as wide as it allows; a
  // column narrower than this makes cards of a word a line.
  constexpr float kNarrowest = 160;
  const float rightRoom = stackRight - (p.X + p.W + gap);
  const float leftRoom = p.X - gap - margin;
  const float room = std::max(rightRoom, leftRoom);
  if (room >= kNarrowest) {
    const float narrowT = std::min(tw, room), narrowC = std::min(cw, room);
    if (corner - stackHeight(ctx, narrowT, narrowC) >= margin) {
      // In a window 1000 wide with a panel from 400 to 800, a margin of 16 and a gap of 8, the
      // right column has 176 and the left 376. A notice is narrowed from 380 to 376 and the right
      // edge becomes 16 + 376 = 392, one gap short of the panel.
      if (rightRoom < leftRoom) stackRight = margin + std::max(narrowT, narrowC);
      toastW = narrowT;
      noticeW = narrowC;
      return false;
    }
  }
  return true;
}

// Settles the hold first and then stacks the notice cards upwards from the room the simple toasts
// need.
void toastHost::layoutNotices(Ctx& ctx) {
  const theme::Theme& th = *ctx.Theme();
  const float s = th.Spacing.S;
  const float lh = th.Typography.Body.LineHeight;
  const bool hold = placeStack(ctx);
  // Time shown is what counts: the cards held back get the time they were held again.
  const TimePoint t = now();
  if (hold && !held) heldSince = t;
  if (!hold && held) {
    // A toast held with 2 s left still has 2 s when it returns, however long the panel stood.
    // Sticky notices keep the zero time; adding to it would make them expire.
    const auto waited = t - heldSince;
    for (toastEntry& e : toasts) e.until += waited;
    for (noticeEntry& n : notices) {
      if (n.until != TimePoint{}) n.until += waited;
    }
  }
  held = hold;
  if (held) return;
  const float tw = toastW;
  const float cw = noticeW;
  // Each toast counts with the gap above it, so the lowest notice starts one gap clear of the
  // topmost toast.
  float below = 0;
  for (const toastEntry& t : toasts) {
    below += 2 * s + static_cast<float>(toastLines(ctx.Text(), t, tw).size()) * lh + s;
  }
  std::vector<noticeSize> sizes;
  // Filled from the newest notice to the oldest, the order of the loop below: with three notices,
  // notices[2] belongs to sizes[0].
  for (size_t i = notices.size(); i-- > 0;) sizes.push_back(measureNotice(ctx, cw, notices[i]));
  if (notices.empty()) return;
  float bottom = stackBottom - below;
  const float radius = th.Radius.Large;
  const theme::Shadow shadow = th.Elevation.ShadowMd;
  // Newest lowest; the list may change under a callback, so walk a copy of the keys.
  size_t card = 0;
  for (size_t i = notices.size(); i-- > 0; card++) {
    // Each card keeps below the window's top margin, giving up message lines for it.
    auto [view, h] = noticeCard(ctx, cw, notices[i], sizes[card], bottom - margin);
    std::vector<layout::ElementPtr> kids;
    if (layout::ElementPtr e = view->Layout(ctx)) kids.push_back(std::move(e));
    layout::ElementPtr wrap =
        layout::New(layout::Box().Absolute(stackRight - cw, bottom - h).Size(cw, h), kids);
    wrap->Overlay = true;
    wrap->Paint = [el = wrap.get(), radius, shadow](render::DrawList& dl, shape::TextEngine*) {
      const render::Rect& f = el->Frame;
      drawElevationShadow(dl, f.X, f.Y, f.W, f.H, radius, shadow);
    };
    // Clears the wheel movement and consumes the event, so that content under the card neither
    // scrolls nor reacts.
    wrap->OnMouse = [](layout::Element& el, input::Mouse& m) {
      if (!el.Frame.Contains(m.X, m.Y)) return;
      m.ScrollX = 0;
      m.ScrollY = 0;
      m.Consumed = true;
    };
    notices[i].el = wrap;
    ctx.Overlay(wrap);
    bottom -= h + s;
  }
}

void toastHost::paint(render::DrawList& dl, shape::TextEngine* text) {
  // Time may have passed since the layout, so expired toasts are dropped once more before drawing.
  prune();
  painted.clear();
  if (toasts.empty() || held) return;
  const theme::Theme& th = *theme::Current();
  const float s = th.Spacing.S;
  const float lh = th.Typography.Body.LineHeight;
  const render::Rect& f = host->Frame;
  // The values from placeStack are used once they are set; until then the host's own frame gives
  // the corner.
  const float w = toastW > 0 ? toastW : toastWidth(f.W);
  const float right = stackRight > 0 ? stackRight : f.X + f.W - margin;
  const float x = right - w;
  float bottom = stackBottom > 0 ? stackBottom : f.Y + f.H - margin;
  const float fs = th.Typography.Body.Size;
  for (size_t i = toasts.size(); i-- > 0;) {
    const toastEntry& t = toasts[i];
    const std::vector<std::string> lines = toastLines(text, t, w);
    const float h = 2 * s + static_cast<float>(lines.size()) * lh;
    const float top = bottom - h;
    painted.push_back(render::Rect{x, top, w, h});
    drawElevationShadow(dl, x, top, w, h, th.Radius.Medium, th.Elevation.ShadowMd);
    dl.AddRoundedRectBorder(x, top, w, h, th.Radius.Medium, th.Stroke.Thin, th.Overlay,
                            toastLook(t.variant, th).second);
    if (text != nullptr) {
      dl.PushClip(render::Rect{x + s, top, w - 2 * s, h});
      for (size_t l = 0; l < lines.size(); l++) {
        const float mh = text->MeasureAtWeight(lines[l], 400, fs).Height;
        // Centres each line in its row: text 16 high in a line height of 20 starts 2 lower.
        text->DrawStringTopAtWeight(dl, lines[l], x + s,
                                    top + s + static_cast<float>(l) * lh + (lh - mh) / 2,
                                    th.Foreground, 400, fs);
      }
      dl.PopClip();
    }
    bottom = top - s;
  }
}

}  // namespace zelk::ui
