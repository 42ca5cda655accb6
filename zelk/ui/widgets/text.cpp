/*
 * Builds text nodes and turns each into an element that paints one line, cut with an ellipsis
 * where the node asks for it. The presets write size and sometimes weight into the node's spec
 * when it is built; at layout resolveTextStyle merges that spec with the inherited environment and
 * the theme. layoutText measures the string with the result to size the element, then hands the
 * painter its own copies of text and style. Cutting waits for the paint call, because only then is
 * the frame's final width known.
 */
#include "zelk/ui/widgets/text.hpp"

#include <cmath>
#include <memory>
#include <vector>

#include "base/unicode.hpp"
#include "base/utf8.hpp"
#include "zelk/render/draw_list.hpp"
#include "zelk/shape/text_engine.hpp"
#include "zelk/theme/theme.hpp"

namespace zelk::ui {
namespace {

constexpr std::string_view kEllipsis = "…";

NodePtr preset(std::string text, const theme::TypographyStyle& t, bool weight, bool muted) {
  // The has flags must be set together with the numbers, since resolveTextStyle reads
  // spec.fontSize and spec.fontWeight only behind them. Without the weight flag a preset starts
  // from weight 400.
  NodePtr n = Text(std::move(text));
  n->spec.fontSize = t.Size;
  n->spec.hasFontSize = true;
  if (weight) {
    n->spec.fontWeight = t.Weight;
    n->spec.hasFontWeight = true;
  }
  if (muted) n->spec = merge(n->spec, Spec{}.TextColor(TokenForegroundMuted));
  return n;
}

const theme::Typography& typography() { return theme::Current()->Typography; }

// Byte offsets where each rune starts, and the end.
std::vector<size_t> runeStarts(std::string_view s) {
  std::vector<size_t> at;
  size_t i = 0;
  while (i < s.size()) {
    at.push_back(i);
    size_t w = 0;
    base::utf8::Decode(s.substr(i), &w);
    // A decoder that reports width 0 still advances one byte, so the loop ends on malformed input
    // too. For "a…" the result is 0, 1, 4: two runes and the end.
    i += w == 0 ? 1 : w;
  }
  at.push_back(s.size());
  return at;
}

// The cut of a painted element: recomputed only when the width it is painted at changes.
struct cutCache {
  // No cut has been made yet. Should the painter really have a width of -1, the empty cut already
  // stored is the right one, as widths of 0 or less draw nothing.
  float width = -1;
  std::string cut;
};

}  // namespace

NodePtr Text(std::string text) {
  NodePtr n = std::make_shared<Node>(KindText);
  n->text = std::move(text);
  return n;
}
NodePtr Headline(std::string t) { return preset(std::move(t), typography().Headline, true, false); }
NodePtr Title(std::string t) { return preset(std::move(t), typography().Title, true, false); }
NodePtr Subtitle(std::string t) { return preset(std::move(t), typography().Subtitle, true, false); }
NodePtr Strong(std::string t) { return preset(std::move(t), typography().BodyStrong, true, false); }
NodePtr Label(std::string t) { return preset(std::move(t), typography().Label, true, false); }
NodePtr Caption(std::string t) { return preset(std::move(t), typography().Caption, false, true); }
NodePtr Muted(std::string t) { return preset(std::move(t), typography().Body, false, true); }
NodePtr Overline(std::string t) {
  return preset(base::unicode::ToUpperString(t), typography().Overline, true, true);
}

std::string truncateToWidth(shape::TextEngine* engine, std::string_view text, int64_t weight,
                            EllipsisMode mode, float size, float width) {
  if (engine == nullptr || mode == EllipsisNone || text.empty()) return std::string(text);
  if (width <= 0) return "";
  auto fits = [&](std::string_view s) {
    // Written so that a NaN width fits nothing: the text and then the ellipsis are refused, and
    // the result is "".
    return width >= engine->MeasureAtWeight(s, weight, size).Width;
  };
  if (fits(text)) return std::string(text);
  if (!fits(kEllipsis)) return "";
  const std::vector<size_t> at = runeStarts(text);
  const int64_t n = static_cast<int64_t>(at.size()) - 1;
  // Here k is the number of runes kept. In middle mode an odd rune goes to the head: "abcdefg"
  // with k = 5 becomes "abc…fg". Cutting at offsets from runeStarts never splits a multi-byte
  // rune.
  auto candidate = [&](int64_t k) {
    if (k <= 0) return std::string(kEllipsis);
    if (k >= n) return std::string(text);
    std::string out;
    if (mode == EllipsisMiddle) {
      const int64_t head = (k + 1) / 2;
      const int64_t tail = k - head;
      out.append(text.substr(0, at[static_cast<size_t>(head)]));
      out.append(kEllipsis);
      out.append(text.substr(at[static_cast<size_t>(n - tail)]));
    } else {
      out.append(text.substr(0, at[static_cast<size_t>(k)]));
      out.append(kEllipsis);
    }
    return out;
  };
  std::string best(kEllipsis);
  // The whole text is known not to fit and the bare ellipsis is known to, so the search covers 0
  // to n - 1 and best is valid from the start. It relies on candidates not getting narrower as k
  // grows. Ten runes of width 10, an ellipsis of 10 and a width of 65 try k = 4 (fits), 7 (no), 5
  // (fits), 6 (no), and keep five runes.
  int64_t lo = 0, hi = n - 1;
  while (hi >= lo) {
    const int64_t mid = (lo + hi) / 2;
    std::string c = candidate(mid);
    if (fits(c)) {
      lo = mid + 1;
      best = std::move(c);
    } else {
      hi = mid - 1;
    }
  }
  return best;
}

textStyle resolveTextStyle(const Node& n, const Ctx& ctx) {
  const theme::Theme* th = ctx.Theme();
  textStyle t;
  t.size =
      ctx.env().hasSize && ctx.env().fontSize > 0 ? ctx.env().fontSize : th->Typography.Body.Size;
  if (n.spec.hasFontSize) t.size = n.spec.fontSize;
  t.weight = n.spec.hasFontWeight ? n.spec.fontWeight : 400;
  t.colour = ctx.env().hasColor ? ctx.env().textColor : th->Foreground;
  // Resolving comes last so that its values replace those picked above. It takes the theme, by
  // which a token such as the muted foreground becomes a colour.
  const resolvedSpec r = resolve(n.spec, th, false, false, false, false, false);
  if (r.hasFg) t.colour = r.fg;
  if (r.hasFontSize) t.size = r.fontSize;
  if (r.hasFontWeight) t.weight = r.fontWeight;
  return t;
}

layout::ElementPtr layoutText(Node& n, Ctx& ctx) {
  const auto [size, weight, colour] = resolveTextStyle(n, ctx);

  shape::TextEngine* engine = ctx.Text();
  // Without an engine the width is a guess of half the font size per byte, so 5 bytes at size 14
  // give 35.
  float tw = static_cast<float>(n.text.size()) * 0.5f * size;
  float th_ = size;
  if (engine != nullptr) {
    const shape::TextSize m = engine->MeasureAtWeight(n.text, weight, size);
    tw = m.Width;
    th_ = m.Height;
  }
  const layout::Edges pad = n.spec.hasPad ? n.spec.pad : layout::Edges{};
  layout::Style style =
      layout::Box().W(tw + pad.Left + pad.Right).H(th_ + pad.Top + pad.Bottom).FlexShrink(0);
  // Only text that may be cut is allowed to shrink, down to nothing; other text keeps its measured
  // width in a crowded row.
  if (n.ellipsis != EllipsisNone) {
    style.Shrink = 1;
    style.MinWidth = 0;
  }
  layout::ElementPtr e = layout::New(applyLayoutSpec(std::move(style), n.spec));
  auto cache = std::make_shared<cutCache>();
  // The closure is stored in the element it points to, so it holds a plain pointer; an owning one
  // would keep the element alive through itself. The cache sits behind a shared pointer because
  // the lambda is not mutable, yet must update it.
  e->Paint = [el = e.get(), text = n.text, mode = n.ellipsis, colour, weight, size, textH = th_,
              cache](render::DrawList& dl, shape::TextEngine* eng) {
    if (eng == nullptr) return;
    const layout::Edges& p = el->Style.Padding;
    const render::Rect& f = el->Frame;
    const float x = f.X + p.Left;
    float y = f.Y + p.Top;
    const float innerH = f.H - p.Top - p.Bottom;
    // Spare height is split evenly: 32 inside for text 16 high moves it down 8. Text taller than
    // the box starts at the top padding instead of above it.
    if (innerH > textH) y += (innerH - textH) / 2;
    std::string_view draw = text;
    if (mode != EllipsisNone) {
      const float avail = f.W - p.Left - p.Right;
      // Width alone is a sufficient key, since text, weight, size and mode are fixed in this
      // closure.
      if (avail != cache->width || std::isnan(avail)) {
        cache->width = avail;
        cache->cut = truncateToWidth(eng, text, weight, mode, size, avail);
      }
      draw = cache->cut;
    }
    eng->DrawStringTopAtWeight(dl, draw, x, y, colour, weight, size);
  };
  return e;
}

}  // namespace zelk::ui
