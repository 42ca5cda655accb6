/*
 * Builds tooltip captions and hover cards as overlay elements and decides when a node's caption is
 * up. showNodeTooltip hooks the element's mouse handler, which records hover times in the widget
 * state; the code after the hook reads what earlier events left there and either asks for a wake
 * or appends the overlay. The builders measure the text, let placeAnchorMode choose the spot and
 * return an element whose Paint closure draws later. Those closures hold the theme by raw pointer,
 * so it must outlive them.
 */
#include "zelk/ui/core/tooltip.hpp"

#include <algorithm>
#include <memory>

#include "base/utf8.hpp"
#include "zelk/input/mouse.hpp"
#include "zelk/shape/text_engine.hpp"
#include "zelk/theme/theme.hpp"
#include "zelk/ui/core/ctx.hpp"
#include "zelk/ui/core/decoration.hpp"
#include "zelk/ui/core/node.hpp"
#include "zelk/ui/core/overlay.hpp"

namespace zelk::ui {
namespace {

// An absolutely placed overlay that ignores the pointer.
layout::ElementPtr floating(float x, float y, float w, float h) {
  layout::ElementPtr e = layout::New(layout::Box().Absolute(x, y).Size(w, h));
  e->Overlay = true;
  // The frame is set by hand to the same rectangle as the box, so callers can read the size and
  // position as soon as the element is built.
  e->Frame = render::Rect{x, y, w, h};
  e->OnMouse = [](layout::Element&, input::Mouse&) {};
  return e;
}

void paintCard(render::DrawList& dl, const theme::Theme& th, const render::Rect& f) {
  // The shadow goes down first so that the card's fill covers the part of it that lies underneath.
  drawElevationShadow(dl, f.X, f.Y, f.W, f.H, th.Radius.Medium, th.Elevation.ShadowSm);
  dl.AddRoundedRectBorder(f.X, f.Y, f.W, f.H, th.Radius.Medium, th.Stroke.Thin, th.Overlay,
                          th.Border);
}

// Byte offsets of the code point boundaries, the text's end included.
std::vector<size_t> boundaries(std::string_view text) {
  // The leading 0 makes n code points give n + 1 offsets: "äb" gives 0, 2, 3, and an empty text
  // just 0.
  std::vector<size_t> out{0};
  size_t i = 0;
  while (i < text.size()) {
    size_t w = 0;
    base::utf8::Decode(text.substr(i), &w);
    // A decoded width of 0 still moves on one byte, or the loop would never end.
    i += w == 0 ? 1 : w;
    out.push_back(i);
  }
  return out;
}

// The most code points from index from (at least one, at most to - from) that pass fits, found by
// bisection: widths grow with the run, so the answer is the last length that fits.
size_t longestFitting(const std::vector<size_t>& cuts, size_t from, size_t to,
                      const std::function<bool(size_t bytes)>& fits) {
  // Needs from < to. best starts at 1, so one code point is returned even when it is too wide,
  // which keeps the caller's loop moving. With eight 10-point characters and a limit of 30, mid
  // goes 4 (too wide), 2, 3 and the result is 3.
  size_t lo = 1, hi = to - from, best = 1;
  while (lo <= hi) {
    const size_t mid = lo + (hi - lo) / 2;
    if (fits(cuts[from + mid] - cuts[from])) {
      best = mid;
      lo = mid + 1;
    } else {
      hi = mid - 1;
    }
  }
  return best;
}

}  // namespace

std::vector<std::string> wrapToWidth(shape::TextEngine* engine, std::string_view text, float size,
                                     float width) {
  if (text.empty()) return {};
  if (engine == nullptr || width <= 0) return {std::string(text)};
  const std::vector<size_t> cuts = boundaries(text);
  const size_t runes = cuts.size() - 1;
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < runes) {
    const size_t begin = cuts[at];
    const size_t n = longestFitting(cuts, at, runes, [&](size_t bytes) {
      return engine->MeasureAtWeight(text.substr(begin, bytes), 400, size).Width <= width;
    });
    // On the last allowed line with text still to come, the run is searched again with the
    // ellipsis included in each measure. Twenty 10-point characters at width 30 reach here with at
    // = 9 and n = 3; 12 < 20, so the line becomes two characters and "…". With twelve characters
    // nothing remains and the line stays whole.
    if (lines.size() == kHoverCardMaxLines - 1 && at + n < runes) {
      const size_t k = longestFitting(cuts, at, runes, [&](size_t bytes) {
        std::string s(text.substr(begin, bytes));
        s += "…";
        return engine->MeasureAtWeight(s, 400, size).Width <= width;
      });
      std::string last(text.substr(begin, cuts[at + k] - begin));
      last += "…";
      lines.push_back(std::move(last));
      break;
    }
    lines.emplace_back(text.substr(begin, cuts[at + n] - begin));
    at += n;
  }
  return lines;
}

layout::ElementPtr buildTooltipOverlay(Ctx& ctx, std::string_view text, float x, float y, float w,
                                       float h) {
  const theme::Theme* th = ctx.Theme();
  const float fs = th->Typography.Caption.Size;
  shape::TextEngine* engine = ctx.Text();
  // The estimate used without an engine: half the font size per byte, not per character, so "ä"
  // counts twice.
  float tw = static_cast<float>(text.size()) * fs / 2;
  float tht = th->Typography.Caption.LineHeight;
  if (engine != nullptr) {
    const shape::TextSize m = engine->MeasureAtWeight(text, 400, fs);
    tw = m.Width;
    tht = m.Height;
  }
  const float pw = tw + 2 * th->Spacing.S;
  const float ph = tht + 2 * th->Spacing.XS;
  const auto [px, py] = placeAnchorMode(PlaceBelow, true, x, y, w, h, pw, ph);
  layout::ElementPtr e = floating(px, py, pw, ph);
  // The closure holds the element by raw pointer because a shared one would make the element own
  // itself and never be freed. The text is copied since the view may be gone by the time Paint
  // runs.
  e->Paint = [el = e.get(), th, fs, tht, s = std::string(text)](render::DrawList& dl,
                                                                shape::TextEngine* eng) {
    const render::Rect& f = el->Frame;
    paintCard(dl, *th, f);
    if (eng == nullptr) return;
    eng->DrawStringTopAtWeight(dl, s, f.X + th->Spacing.S, f.Y + (f.H - tht) / 2, th->Foreground,
                               400, fs);
  };
  return e;
}

// Appends the caption at once, with no delay and no hover state.
void showTooltipAt(Ctx& ctx, std::string_view text, const render::Rect& anchor) {
  ctx.Overlay(buildTooltipOverlay(ctx, text, anchor.X, anchor.Y, anchor.W, anchor.H));
}

layout::ElementPtr buildHoverCardOverlay(Ctx& ctx, std::string_view title, std::string_view body,
                                         int64_t start, int64_t end, float x, float y, float w,
                                         float h) {
  (void)start;
  (void)end;
  const theme::Theme* th = ctx.Theme();
  const float cs = th->Typography.Caption.Size;
  const float bs = th->Typography.Body.Size;
  const float s = th->Spacing.S;
  const float xs = th->Spacing.XS;
  shape::TextEngine* engine = ctx.Text();
  std::vector<std::string> lines = wrapToWidth(engine, body, bs, kHoverCardMaxWidth - 2 * s);
  // Without an engine the card takes the full width and the theme's line height; otherwise both
  // are replaced by measured values.
  float cw = kHoverCardMaxWidth - 2 * s;
  float lh = th->Typography.Body.LineHeight;
  if (engine != nullptr) {
    const shape::TextSize t = engine->MeasureAtWeight(title, 400, cs);
    cw = t.Width;
    lh = t.Height;
    for (const std::string& l : lines) {
      const shape::TextSize m = engine->MeasureAtWeight(l, 400, bs);
      cw = std::max(cw, m.Width);
      // All rows share the tallest height, so the title and body lines advance by the same step
      // when painted.
      lh = std::max(lh, m.Height);
    }
  }
  // The title is not wrapped, so it alone can push the measured width past the limit; the card is
  // capped here and the clip in Paint cuts the rest.
  const float pw = std::min(cw + 2 * s, kHoverCardMaxWidth);
  const size_t rows = lines.size() + (title.empty() ? 0 : 1);
  const float ph = 2 * xs + static_cast<float>(rows) * lh;
  const auto [px, py] = placeAnchorMode(PlaceBelow, true, x, y, w, h, pw, ph);
  layout::ElementPtr e = floating(px, py, pw, ph);
  // lines is moved into the closure, so anything that needs it, such as the row count above, has
  // to come first.
  e->Paint = [el = e.get(), th, cs, bs, s, xs, lh, t = std::string(title),
              lines = std::move(lines)](render::DrawList& dl, shape::TextEngine* eng) {
    const render::Rect& f = el->Frame;
    paintCard(dl, *th, f);
    if (eng == nullptr) return;
    dl.PushClip(f);
    float top = f.Y + xs;
    if (!t.empty()) {
      eng->DrawStringTopAtWeight(dl, t, f.X + s, top, th->Info, 400, cs);
      top += lh;
    }
    for (const std::string& l : lines) {
      eng->DrawStringTopAtWeight(dl, l, f.X + s, top, th->Foreground, 400, bs);
      top += lh;
    }
    dl.PopClip();
  };
  return e;
}

void showNodeTooltip(Ctx& ctx, const std::string& id, const std::string& text,
                     const layout::ElementPtr& e) {
  // Returns before the handler is replaced, so a node without a caption keeps its own handler as
  // it was.
  if (!e || text.empty()) return;
  auto st = ctx.Widget<tooltipState>(id + "#tip", [] { return std::make_shared<tooltipState>(); });
  st->text = text;
  Ctx* c = &ctx;
  // The handler holds the state weakly: it does not keep it alive, and once the state is gone it
  // still runs the node's earlier handler. The context is held by raw pointer and must outlive the
  // handler.
  std::weak_ptr<tooltipState> weak = st;
  layout::MouseFunc before = std::move(e->OnMouse);
  e->OnMouse = [before = std::move(before), weak, c](layout::Element& el, input::Mouse& m) {
    // The node's earlier handler runs first and sees each event, whatever the tooltip then does.
    if (before) before(el, m);
    auto s = weak.lock();
    if (!s) return;
    const TimePoint now = c->Now();
    if (el.Frame.Contains(m.X, m.Y)) {
      // The delay counts from entry; moving about inside the element does not restart it.
      if (!s->hovered) {
        s->hovered = true;
        s->hoverAt = now;
        s->visible = false;
        c->MarkNeedsPaint();
      }
      // Refreshed on each event inside, so the caption follows an element that layout has moved.
      s->anchor = el.Frame;
      // Elapsed time alone does not show the caption: the flag is set here, when the handler runs
      // after the delay.
      if (!s->visible && now - s->hoverAt >= kTooltipDelay) {
        s->visible = true;
        c->MarkNeedsPaint();
      }
    } else if (s->hovered || s->visible) {
      // Reached only when something was set, so a pointer elsewhere does not keep asking for
      // repaints.
      s->hovered = false;
      s->visible = false;
      c->MarkNeedsPaint();
    }
  };
  const TimePoint now = ctx.Now();
  if (st->hovered && !st->visible) {
    // The wait still left: 250 ms after entry it is 150 ms. It is held at zero or above because
    // the delay may have passed before the handler has set visible.
    const auto left = kTooltipDelay - (now - st->hoverAt);
    ctx.Animate(std::max(base::Duration(0), std::chrono::duration_cast<base::Duration>(left)));
  }
  if (st->visible) {
    ctx.Animate(kTooltipTick);
    const render::Rect& a = st->anchor;
    // The overlay is built anew on each call while visible, with this call's text and the anchor
    // from the last event inside.
    ctx.Overlay(buildTooltipOverlay(ctx, st->text, a.X, a.Y, a.W, a.H));
  }
}

}  // namespace zelk::ui
