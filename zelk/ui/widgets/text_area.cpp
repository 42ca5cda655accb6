// The multi-line form of the text input: rows wrapped at the text box's width, row-aware caret
// placement and motions, vertical scrolling that follows the caret, row painting, and the text
// area node.
#include "zelk/ui/core/scrollbar.hpp"
#include "zelk/ui/widgets/text_area.hpp"

#include <algorithm>
#include <any>
#include <cmath>
#include <limits>

#include "base/utf8.hpp"
#include "zelk/input/mouse.hpp"
#include "zelk/render/draw_list.hpp"
#include "zelk/shape/text_engine.hpp"
#include "zelk/theme/theme.hpp"
#include "zelk/ui/core/util.hpp"
#include "zelk/ui/text_input/words.hpp"
#include "zelk/ui/widgets/paragraph.hpp"
#include "zelk/ui/widgets/text_field.hpp"

namespace zelk::ui {
namespace {


const theme::Theme* themeFor(const Ctx* ctx) {
  return ctx != nullptr ? ctx->Theme() : theme::Current();
}

// The frame's engine stands in when the input has no context or its context has no engine. The
// result can still be null, so callers test it before measuring or drawing.
shape::TextEngine* engineFor(const Ctx* ctx) {
  shape::TextEngine* e = ctx != nullptr ? ctx->Text() : nullptr;
  return e != nullptr ? e : frameText();
}

// The highlight spans that overlap [lo, hi), cut to it and made relative to lo.
std::vector<TextSpan> lineSpans(const std::vector<TextSpan>& spans, int64_t lo, int64_t hi) {
  std::vector<TextSpan> out;
  for (const TextSpan& s : spans) {
    // A span 3 to 12 on a row 11 to 20 becomes 0 to 1. Spans that merely touch the row give a == b
    // and are dropped.
    const int64_t a = std::max(s.Start, lo), b = std::min(s.End, hi);
    if (a < b) out.push_back({a - lo, b - lo, s.Color});
  }
  return out;
}

}  // namespace

// --- Rows.

const std::vector<textSpan>& TextInput::linesAt(float width) {
  // The returned reference is to the member spans, so a call with another width or after an edit
  // overwrites what earlier callers hold. An empty result never counts as cached.
  if (!spans.empty() && width == wrapW && Value == wrapText) return spans;
  const theme::Theme* th = themeFor(ctx);
  // A width of 0 or less, or NaN, lifts the limit, so rows are not wrapped by width.
  const float limit = width > 0 ? width : std::numeric_limits<float>::infinity();
  spans = wrapSpans(engineFor(ctx), Value, 400, th->Typography.Body.Size, limit);
  wrapW = width;
  wrapText = Value;
  return spans;
}

const std::vector<textSpan>& TextInput::lines() { return linesAt(textRight() - textLeft()); }

// Takes the first row whose end reaches the offset. With rows 0–11 and 11–13, offset 10 is on row
// 0 and 11 on row 1. After a line break the next row starts one past the end, as in 0–2 and 3–5,
// so offset 2 stays on row 0. An offset past the end gives the last row.
int64_t TextInput::lineOf(const std::vector<textSpan>& rows, int64_t off) {
  for (size_t i = 0; i < rows.size(); i++) {
    if (rows[i].hi < off) continue;
    // At a soft wrap the offset belongs to the lower row.
    if (rows[i].hi == off && i + 1 < rows.size() && rows[i + 1].lo == off)
      return static_cast<int64_t>(i + 1);
    return static_cast<int64_t>(i);
  }
  return rows.empty() ? 0 : static_cast<int64_t>(rows.size() - 1);
}

std::pair<int64_t, int64_t> TextInput::lineBounds() {
  const std::vector<textSpan>& rows = lines();
  if (rows.empty()) return {0, 0};
  const textSpan r = rows[static_cast<size_t>(lineOf(rows, caret))];
  return {r.lo, r.hi};
}

float TextInput::padY() {
  // Centres a single row in ControlHeight: 32 with a line height of 16 gives 8 above and below. A
  // line taller than the control gets no padding.
  return std::max(0.0f, (themeFor(ctx)->Metrics.ControlHeight - lineHeight()) / 2);
}
float TextInput::textTop() { return host->Frame.Y + padY(); }
float TextInput::viewH() { return std::max(0.0f, host->Frame.H - 2 * padY()); }
// The horizontal space the frame loses around the text box. As a difference it can be taken from a
// width that is not yet the frame's, which is how rowsHeightAt uses it.
float TextInput::wrapInset() const { return host->Frame.W - (textRight() - textLeft()); }

// The x comes from measuring the row's text up to the offset, the y from the row index less the
// scroll, so the point can lie outside the visible band.
std::pair<float, float> TextInput::caretPos(int64_t off) {
  const std::vector<textSpan>& rows = lines();
  const int64_t i = lineOf(rows, off);
  float x = textLeft();
  if (!rows.empty()) {
    const textSpan r = rows[static_cast<size_t>(i)];
    const int64_t end = std::clamp(off, r.lo, r.hi);
    if (shape::TextEngine* e = engineFor(ctx); e != nullptr && end > r.lo) {
      x += e->MeasureAtWeight(std::string_view(Value).substr(static_cast<size_t>(r.lo),
                                                             static_cast<size_t>(end - r.lo)),
                              400, themeFor(ctx)->Typography.Body.Size)
               .Width;
    }
  }
  return {x, textTop() - scrollY + static_cast<float>(i) * lineHeight()};
}

int64_t TextInput::offsetInLine(const std::vector<textSpan>& rows, int64_t row, float x) {
  if (rows.empty()) return 0;
  row = std::clamp<int64_t>(row, 0, static_cast<int64_t>(rows.size()) - 1);
  const textSpan r = rows[static_cast<size_t>(row)];
  const std::string_view text =
      std::string_view(Value).substr(static_cast<size_t>(r.lo), static_cast<size_t>(r.hi - r.lo));
  int64_t in = 0;
  const float d = x - textLeft();
  shape::TextEngine* e = engineFor(ctx);
  // A NaN or negative distance, an empty row or a missing engine leaves in at 0, the row's start.
  if (e != nullptr && d > 0 && !text.empty()) {
    const shape::Line line = e->LineAtWeight(text, 400, themeFor(ctx)->Typography.Body.Size);
    if (!line.Glyphs.empty()) {
      in = -1;
      for (const shape::Glyph& g : line.Glyphs) {
        // The caret goes to whichever side of a glyph is nearer. With glyphs 10 wide, a distance
        // of 14 stops at the second one (middle 15) and gives its start; 16 passes it and gives
        // the third's.
        if (g.X + g.Advance / 2 > d) {
          in = g.ClusterByte;
          break;
        }
      }
      if (in < 0) in = line.Glyphs.back().ClusterByte + line.Glyphs.back().ClusterLen;
    }
  }
  int64_t off = r.lo + std::clamp<int64_t>(in, 0, r.hi - r.lo);
  // Beyond the end of a soft-wrapped row the caret stays on that row, before its last rune.
  const size_t next = static_cast<size_t>(row) + 1;
  // Returning r.hi here would show the caret a row lower, since lineOf gives a shared offset to
  // the next row. On a row 0–11, a click far to the right gives 10.
  if (off == r.hi && next < rows.size() && rows[next].lo == r.hi && off > r.lo) {
    off = prevRuneOff(Value, off);
  }
  return off;
}

int64_t TextInput::offsetAtRows(float x, float y) {
  const std::vector<textSpan>& rows = lines();
  const float lh = lineHeight();
  int64_t row = 0;
  const double at = std::floor((static_cast<double>(y) - textTop() + scrollY) / lh);
  // A NaN position or a height of 0 or less never indexes a row; infinities pin to an end.
  if (!std::isnan(at) && lh > 0) {
    // Clamping happens while the value is still a double, because converting one out of the
    // integer's range is undefined.
    row = static_cast<int64_t>(std::clamp(at, 0.0, static_cast<double>(rows.size()) - 1));
  }
  return offsetInLine(rows, row, x);
}

void TextInput::moveLine(int64_t delta, bool extend) {
  // A copy, so the rows stay put while moveTo changes the input.
  const std::vector<textSpan> rows = lines();
  const int64_t i = lineOf(rows, caret);
  // A negative goalX means no column is remembered. The first vertical move records the caret's x,
  // and it is put back after moveTo, so passing through a short row does not lose the column: from
  // column 6 over "ab" the caret lands at its end, then at column 6 again.
  if (goalX < 0) goalX = caretPos(caret).first;
  const float keep = goalX;
  const int64_t t = i + delta;
  int64_t target = 0;
  if (t < 0) {
    target = 0;
  } else if (t >= static_cast<int64_t>(rows.size())) {
    target = static_cast<int64_t>(Value.size());
  } else {
    target = offsetInLine(rows, t, keep);
  }
  moveTo(target, extend);
  goalX = keep;
}

// --- Heights and scrolling.

float TextInput::heightForRows(int64_t n) {
  return 2 * padY() + static_cast<float>(std::max<int64_t>(n, 1)) * lineHeight();
}

float TextInput::rowsHeightAt(float width) {
  // The width is that of the whole element, so the inset comes off before wrapping. Fifteen rows
  // with limits 3 and 10 count as 10.
  auto n = static_cast<int64_t>(linesAt(width - wrapInset()).size());
  n = std::max(n, cfg.MinRows);
  n = std::min(n, cfg.MaxRows);
  return heightForRows(n);
}

float TextInput::rowsHeight() {
  // Before the first layout there is no width to wrap at, so the least height serves until one is
  // known.
  if (!(host->Frame.W > 0)) return heightForRows(cfg.MinRows);
  return rowsHeightAt(host->Frame.W);
}

float TextInput::maxScrollY() {
  return std::max(0.0f, static_cast<float>(lines().size()) * lineHeight() - viewH());
}

bool TextInput::wheelRows(const layout::Element& el, input::Mouse& m) {
  if (m.ScrollY == 0 || !el.Frame.Contains(m.X, m.Y)) return false;
  const float top = maxScrollY();
  // When all rows fit, the event is left untouched for others to handle. Otherwise it is consumed,
  // even at either end of the range.
  if (!(top > 0)) return false;
  scrollY = std::clamp(scrollY - kWheelStep * m.ScrollY, 0.0f, top);
  m.ScrollY = 0;
  m.Consumed = true;
  markPaint();
  return true;
}

void TextInput::followCaret() {
  // The view moves to the caret only after the caret or value changed; otherwise each paint would
  // undo a wheel scroll. With rows 16 high and a view of 160, a caret on row 12 spans 192 to 208
  // and sets the scroll to 48.
  if (caret != seenCaret || Value != seenValue) {
    seenCaret = caret;
    seenValue = Value;
    const float lh = lineHeight();
    const float r = static_cast<float>(lineOf(lines(), caret)) * lh;
    if (scrollY > r) {
      scrollY = r;
    } else if (r + lh > scrollY + viewH()) {
      scrollY = r + lh - viewH();
    }
  }
  // Runs on every call, since fewer rows or a taller view can leave the old scroll beyond the end.
  scrollY = std::clamp(scrollY, 0.0f, maxScrollY());
}

// --- Painting.

void TextInput::paintLines(render::DrawList& dl, render::Color colour) {
  // Must come first: the row positions and the caret below all use scrollY.
  followCaret();
  const theme::Theme* th = themeFor(ctx);
  shape::TextEngine* e = engineFor(ctx);
  const render::Rect f = host->Frame;
  const float top = textTop(), band = viewH(), lh = lineHeight(), left = textLeft();
  const float size = th->Typography.Body.Size;
  // Clips to the band between the paddings, so a row scrolled halfway out does not paint over
  // them.
  dl.PushClip(render::Rect{f.X, top, f.W, band});
  if (!Value.empty()) {
    const std::vector<textSpan>& rows = lines();
    std::vector<TextSpan> hl;
    if (Highlight && !cfg.Password)
      hl = clampSpans(Highlight(Value), static_cast<int64_t>(Value.size()));
    const bool sel = focused && hasSelection();
    const auto [slo, shi] = selRange();
    const std::string_view v(Value);
    auto width = [&](int64_t lo, int64_t hi) {
      if (e == nullptr || hi <= lo) return 0.0f;
      return e
          ->MeasureAtWeight(v.substr(static_cast<size_t>(lo), static_cast<size_t>(hi - lo)), 400,
                            size)
          .Width;
    };
    for (size_t i = 0; i < rows.size(); i++) {
      const float y = top - scrollY + static_cast<float>(i) * lh;
      if (y + lh < top) continue;
      if (y > top + band) break;
      const textSpan r = rows[i];
      // Both comparisons include equality so that an empty row inside the selection gets here; the
      // extra width added below for a selection running past the row then makes it visible. For
      // "abcd\nefgh" with 2 to 7 selected, the first row is filled from column 2 to just past its
      // end, the second over two columns.
      if (sel && slo <= r.hi && shi >= r.lo) {
        const float w0 = width(r.lo, std::max(slo, r.lo));
        float w1 = width(r.lo, std::min(shi, r.hi));
        if (shi > r.hi && i + 1 < rows.size()) w1 += 2 * th->Stroke.Thick;
        if (w1 > w0) dl.AddRect(left + w0, y, w1 - w0, lh, th->Selection);
      }
      if (e == nullptr || r.hi <= r.lo) continue;
      const std::string_view text =
          v.substr(static_cast<size_t>(r.lo), static_cast<size_t>(r.hi - r.lo));
      const std::vector<TextSpan> ls = lineSpans(hl, r.lo, r.hi);
      if (!ls.empty()) {
        drawSpannedText(dl, e, text, ls, left, y, colour, size);
      } else {
        e->DrawStringTopAtWeight(dl, text, left, y, colour, 400, size);
      }
    }
  } else if (!cfg.Placeholder.empty() && e != nullptr) {
    const render::Color muted = disabled ? th->ForegroundDisabled : th->ForegroundMuted;
    float y = top;
    for (const std::string& l : wrapTextWeight(e, cfg.Placeholder, 400, size, textRight() - left)) {
      e->DrawStringTopAtWeight(dl, l, left, y, muted, 400, size);
      y += lh;
    }
  }
  if (focused && caretShown && !disabled) {
    auto [x, y] = caretPos(caret);
    // Text can hang over the wrap width, such as a trailing space, so the caret is held within the
    // text box.
    x = std::clamp(x, left, textRight());
    dl.AddRect(x, y, th->Stroke.Thick, lh, th->Accent);
  }
  dl.PopClip();
}

// --- The node.

NodePtr TextArea(std::string id, std::string value) {
  NodePtr n = std::make_shared<Node>(KindTextArea);
  n->id = std::move(id);
  n->text = std::move(value);
  n->extra = textAreaData{};
  return n;
}

NodePtr Node::Rows(int64_t min, int64_t max) {
  // The cast yields null on a node without text area data, and the call then changes nothing.
  // Rows(0, 0) becomes 1 and 1, Rows(5, 2) becomes 5 and 5.
  if (auto* d = std::any_cast<textAreaData>(&extra)) {
    d->minRows = std::max<int64_t>(min, 1);
    d->maxRows = std::max(max, d->minRows);
  }
  return self();
}

layout::ElementPtr layoutTextArea(Node& n, Ctx& ctx) {
  const std::string id = ctx.autoID("textarea", n.id);
  textAreaData rows;
  if (auto* d = std::any_cast<textAreaData>(&n.extra)) rows = *d;
  std::shared_ptr<TextInput> in = ctx.Widget<TextInput>(id, [&] {
    TextFieldConfig cfg;
    cfg.Placeholder = n.placeholder;
    cfg.Multiline = true;
    return NewTextInput(std::move(cfg));
  });
  // The input is kept under its id between frames, so values given at creation are written again
  // from the current node.
  in->cfg.Multiline = true;
  in->cfg.Placeholder = n.placeholder;
  in->cfg.MinRows = rows.minRows;
  in->cfg.MaxRows = rows.maxRows;
  // Binding precedes the height below, which counts the rows of the value just bound.
  bindTextInput(n, ctx, *in);
  if (n.spec.hasH) {
    in->setHeight(n.spec.height);
  } else {
    in->setHeight(in->rowsHeight());
    TextInput* raw = in.get();
    // Rows depend on a width that only layout settles, so the height is checked again afterwards.
    // A changed height is stored and another frame requested; an equal one returns false. The hook
    // hangs on the input's own host, hence the plain pointer.
    in->host->AfterLayout = [raw, c = &ctx](layout::Element& el) {
      const float h = raw->rowsHeightAt(el.LayoutSize().first);
      if (h == el.Style.Height) return false;
      raw->setHeight(h);
      c->Invalidate();
      return true;
    };
  }
  return finishTextInput(n, ctx, *in);
}

}  // namespace zelk::ui
