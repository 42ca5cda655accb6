#include "zelk/ui/widgets/paragraph.hpp"

#include <algorithm>
#include <any>
#include <cmath>

#include "base/utf8.hpp"
#include "zelk/input/clipboard.hpp"
#include "zelk/input/mouse.hpp"
#include "zelk/render/draw_list.hpp"
#include "zelk/shape/text_engine.hpp"
#include "zelk/theme/theme.hpp"
#include "zelk/ui/core/util.hpp"
#include "zelk/ui/text_input/words.hpp"
#include "zelk/ui/widgets/text.hpp"

namespace zelk::ui {
namespace {

constexpr auto kMultiClick = std::chrono::milliseconds(400);
constexpr float kMultiClickSlop = 4;

bool blank(char c) { return c == ' ' || c == '\t'; }

float widthOf(shape::TextEngine* engine, std::string_view s, int64_t weight, float size) {
  if (engine == nullptr || s.empty()) return 0;
  return engine->MeasureAtWeight(s, weight, size).Width;
}

size_t runeLen(std::string_view s, size_t i) {
  size_t w = 0;
  base::utf8::Decode(s.substr(i), &w);
  return w == 0 ? 1 : w;
}

}  // namespace

NodePtr Paragraph(std::string text) {
  NodePtr n = std::make_shared<Node>(KindParagraph);
  n->text = std::move(text);
  n->extra = paragraphData{};
  return n;
}

NodePtr Node::TextAlign(layout::Align a) {
  if (auto* d = std::any_cast<paragraphData>(&extra)) d->align = a;
  return self();
}

NodePtr Node::Selectable(std::string selectionID) {
  if (auto* d = std::any_cast<paragraphData>(&extra)) {
    d->selectable = true;
    id = std::move(selectionID);
  }
  return self();
}

// --- Wrapping into spans.

void wrapSpanLine(shape::TextEngine* engine, std::string_view text, int64_t start, int64_t end,
                  int64_t weight, float size, float width, std::vector<textSpan>& out) {
  auto fits = [&](std::string_view piece) {
    while (!piece.empty() && blank(piece.back())) piece.remove_suffix(1);
    return widthOf(engine, piece, weight, size) <= width;
  };
  const size_t before = out.size();
  int64_t s = start, b = start;
  while (b < end) {
    int64_t p = b;
    while (p < end && !blank(text[static_cast<size_t>(p)])) {
      p += static_cast<int64_t>(runeLen(text, static_cast<size_t>(p)));
    }
    p = std::min(p, end);
    int64_t i = p;
    while (i < end && blank(text[static_cast<size_t>(i)])) i++;
    if (fitsWhole(text.substr(static_cast<size_t>(s), static_cast<size_t>(i - s)), fits)) {
      b = i;
    } else if (s < b) {
      out.push_back({s, b});
      s = b;
    } else {
      const auto e = static_cast<int64_t>(
          splitToFit(text.substr(static_cast<size_t>(s), static_cast<size_t>(p - s)), fits));
      out.push_back({s, s + e});
      s = b = s + e;
    }
  }
  // A forced cut that ends exactly at the line's end leaves nothing over: no empty line then.
  if (s < end || out.size() == before) out.push_back({s, end});
}

std::vector<textSpan> wrapSpans(shape::TextEngine* engine, std::string_view text, int64_t weight,
                                float size, float width) {
  std::vector<textSpan> out;
  size_t start = 0;
  while (true) {
    const size_t nl = text.find('\n', start);
    const size_t end = nl == std::string_view::npos ? text.size() : nl;
    if (engine == nullptr) {
      out.push_back({static_cast<int64_t>(start), static_cast<int64_t>(end)});
    } else {
      wrapSpanLine(engine, text, static_cast<int64_t>(start), static_cast<int64_t>(end), weight,
                   size, width, out);
    }
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return out;
}

// --- The wrap cache.

const std::vector<std::string>& paragraphState::wrap(shape::TextEngine* engine,
                                                     const std::string& t, int64_t w, float sz,
                                                     float wd, bool sel) {
  if (!lines.empty() && width == wd && text == t && size == sz && weight == w &&
      selectable == sel) {
    return lines;
  }
  width = wd;
  text = t;
  size = sz;
  weight = w;
  selectable = sel;
  if (sel) {
    spans = wrapSpans(engine, t, w, sz, wd);
    lines.clear();
    lines.reserve(spans.size());
    for (const textSpan& s : spans) {
      lines.emplace_back(t.substr(static_cast<size_t>(s.lo), static_cast<size_t>(s.hi - s.lo)));
    }
  } else {
    spans.clear();
    lines = wrapTextWeight(engine, t, w, sz, wd);
  }
  lineW.clear();
  lineW.reserve(lines.size());
  for (const std::string& l : lines) lineW.push_back(widthOf(engine, l, w, sz));
  return lines;
}

float paragraphState::lineHeight(shape::TextEngine* engine, float sz, int64_t w) {
  if (engine == nullptr) return sz;
  if (lineSize != sz || lineWeight != w) {
    lineH = engine->MeasureAtWeight("Ag", w, sz).Height;
    lineSize = sz;
    lineWeight = w;
  }
  return lineH;
}

// --- Selection.

void paragraphSelection::Blur() {
  focused = false;
  closeMenu();
}

std::pair<int64_t, int64_t> paragraphSelection::selRange() const {
  return {std::min(anchor, caret), std::max(anchor, caret)};
}

void paragraphSelection::SelectAll() {
  anchor = 0;
  caret = static_cast<int64_t>(text.size());
}

bool paragraphSelection::Copy() {
  input::Clipboard* clip = ctx != nullptr ? ctx->Clipboard() : frameClipboard();
  const auto [s, e] = selRange();
  if (clip == nullptr || s == e) return false;
  clip->Set(std::string_view(text).substr(static_cast<size_t>(s), static_cast<size_t>(e - s)));
  return true;
}

void paragraphSelection::HandleKeys(const std::vector<input::KeyEvent>& keys) {
  if (!focused) return;
  for (const input::KeyEvent& k : keys) {
    if (!k.Mods.Primary()) continue;
    if (k.Key == input::Key::A) {
      SelectAll();
      if (ctx != nullptr) ctx->MarkNeedsPaint();
    } else if (k.Key == input::Key::C) {
      Copy();
    }
  }
}

void paragraphSelection::setText(std::string t) {
  text = std::move(t);
  anchor = caret = 0;
  drag = false;
}

int64_t paragraphSelection::offsetAt(shape::TextEngine* engine, float x, float y) const {
  if (hit) return hit(engine, x, y);
  // A NaN position or height must not turn into a line index.
  if (spans.empty() || !(lineH > 0) || std::isnan(y) || std::isnan(x) || !(y >= top)) return 0;
  const double line = std::trunc((static_cast<double>(y) - top) / lineH);
  if (!(line < static_cast<double>(spans.size()))) return static_cast<int64_t>(text.size());
  const auto i = static_cast<size_t>(line);
  const textSpan sp = spans[i];
  const float x0 = lineX ? lineX(static_cast<int64_t>(i)) : 0;
  const std::string_view t(text);
  int64_t at = sp.lo;
  float w0 = 0;
  while (at < sp.hi) {
    const auto next = std::min<int64_t>(sp.hi, at + static_cast<int64_t>(runeLen(t, static_cast<size_t>(at))));
    const float w1 = widthOf(engine, t.substr(static_cast<size_t>(sp.lo), static_cast<size_t>(next - sp.lo)), weight, size);
    if (x < x0 + (w0 + w1) / 2) return at;
    w0 = w1;
    at = next;
  }
  return sp.hi;
}

std::pair<int64_t, int64_t> paragraphSelection::lineRange(int64_t off) const {
  const std::string_view t(text);
  off = std::clamp<int64_t>(off, 0, static_cast<int64_t>(t.size()));
  int64_t lo = 0;
  if (off > 0) {
    const size_t p = t.rfind('\n', static_cast<size_t>(off - 1));
    if (p != std::string_view::npos) lo = static_cast<int64_t>(p) + 1;
  }
  const size_t q = t.find('\n', static_cast<size_t>(off));
  const int64_t hi = q == std::string_view::npos ? static_cast<int64_t>(t.size()) : static_cast<int64_t>(q);
  return {lo, hi};
}

void paragraphSelection::onMouse(layout::Element& el, input::Mouse& m, shape::TextEngine* engine) {
  const bool in = el.Frame.Contains(m.X, m.Y);
  if (in) m.SetCursor(input::Cursor::IBeam);
  if (in && m.RightPressed) {
    const int64_t o = offsetAt(engine, m.X, m.Y);
    const auto [s, e] = selRange();
    if (s == e || o < s || o > e) anchor = caret = o;
    if (openMenu(m.X, m.Y)) m.Consumed = true;
    if (ctx != nullptr) ctx->MarkNeedsPaint();
    return;
  }
  if (in && m.Pressed) {
    const int64_t o = offsetAt(engine, m.X, m.Y);
    const TimePoint now = ctx != nullptr ? ctx->Now() : frameNow();
    const bool again = clicks > 0 && now - lastClick < kMultiClick &&
                       std::fabs(m.X - lastX) <= kMultiClickSlop &&
                       std::fabs(m.Y - lastY) <= kMultiClickSlop;
    clicks = again ? clicks % 3 + 1 : 1;
    lastClick = now;
    lastX = m.X;
    lastY = m.Y;
    if (clicks == 2) {
      std::tie(anchor, caret) = wordRangeIn(text, o);
      drag = false;
    } else if (clicks == 3) {
      std::tie(anchor, caret) = lineRange(o);
      drag = false;
    } else {
      anchor = caret = o;
      drag = true;
      if (ctx != nullptr) ctx->CapturePointer(captureID);
    }
    m.Consumed = true;
    if (ctx != nullptr) ctx->MarkNeedsPaint();
    return;
  }
  if (drag && m.Down) {
    const int64_t o = offsetAt(engine, m.X, m.Y);
    if (o != caret) {
      caret = o;
      if (ctx != nullptr) ctx->MarkNeedsPaint();
    }
  }
  if (!m.Down) drag = false;
}

void paragraphSelection::paintSelection(render::DrawList& dl, shape::TextEngine* engine,
                                        render::Color colour, float bottom) const {
  const auto [s, e] = selRange();
  if (!focused || s == e) return;
  const std::string_view t(text);
  const auto len = static_cast<int64_t>(t.size());
  for (size_t i = 0; i < spans.size(); i++) {
    const float y = static_cast<float>(i) * lineH + top;
    if (y >= bottom) break;
    const textSpan sp = spans[i];
    const int64_t a = std::max(sp.lo, s), b = std::min(sp.hi, e);
    const bool newline = sp.hi < e && sp.hi < len && t[static_cast<size_t>(sp.hi)] == '\n';
    if (b < a || (b == a && !newline)) continue;
    const float lx = lineX ? lineX(static_cast<int64_t>(i)) : 0;
    const float x0 = lx + widthOf(engine, t.substr(static_cast<size_t>(sp.lo), static_cast<size_t>(a - sp.lo)), weight, size);
    float x1 = lx + widthOf(engine, t.substr(static_cast<size_t>(sp.lo), static_cast<size_t>(b - sp.lo)), weight, size);
    if (newline) x1 += widthOf(engine, " ", weight, size);
    dl.AddRect(x0, y, x1 - x0, lineH, colour);
  }
}

// --- Layout.

layout::ElementPtr layoutParagraph(Node& n, Ctx& ctx) {
  const std::string id = ctx.autoID("paragraph", n.id);
  auto st = ctx.Widget<paragraphState>(id, [] { return std::make_shared<paragraphState>(); });
  paragraphData data;
  if (auto* p = std::any_cast<paragraphData>(&n.extra)) data = *p;
  if (data.selectable && !st->sel) {
    st->sel = std::make_shared<paragraphSelection>();
    st->lines.clear();
  }
  const auto [size, weight, colour] = resolveTextStyle(n, ctx);
  shape::TextEngine* engine = ctx.Text();
  const float lineH = st->lineHeight(engine, size, weight);
  const layout::Edges pad = n.spec.hasPad ? n.spec.pad : layout::Edges{};
  const bool selectable = data.selectable;

  // Height of the wrap at a width: one line without an engine or before the first wrap.
  auto heightAt = [st, engine, text = n.text, weight, size, lineH, pad, selectable](float width) {
    size_t count = 1;
    if (engine != nullptr && width >= 0) {
      count = st->wrap(engine, text, weight, size, width, selectable).size();
    }
    return static_cast<float>(count) * lineH + pad.Top + pad.Bottom;
  };
  layout::Style style = layout::Box().FlexShrink(0);
  if (!n.spec.hasH) style.Height = heightAt(st->width);
  layout::ElementPtr e = layout::New(applyLayoutSpec(std::move(style), n.spec));

  std::shared_ptr<paragraphSelection> sel = selectable ? st->sel : nullptr;
  if (sel) {
    sel->host = e;
    sel->ctx = &ctx;
    sel->captureID = id;
    if (sel->text != n.text) sel->setText(n.text);
    if (ctx.Focus() != nullptr) ctx.Focus()->Add(sel);
    sel->layoutMenu(ctx);
    e->OnMouse = [sel](layout::Element& el, input::Mouse& m) { sel->onMouse(el, m, frameText()); };
  }
  if (!n.spec.hasH) {
    e->AfterLayout = [st, heightAt, pad, c = &ctx, text = n.text, weight, size,
                      selectable](layout::Element& el) {
      const float inner = std::max(0.0f, el.LayoutSize().first - pad.Left - pad.Right);
      if (inner == st->width && !st->lines.empty() && st->text == text && st->size == size &&
          st->weight == weight && st->selectable == selectable) {
        return false;
      }
      const float h = heightAt(inner);
      if (h == el.Style.Height) return false;
      el.Style.Height = h;
      c->Invalidate();
      return true;
    };
  }
  e->Paint = [el = e.get(), st, sel, text = n.text, weight, size, lineH, pad, colour, selectable,
              align = data.align](render::DrawList& dl, shape::TextEngine* eng) {
    const render::Rect& f = el->Frame;
    const float inner = std::max(0.0f, f.W - pad.Left - pad.Right);
    const std::vector<std::string>& lines = st->wrap(eng, text, weight, size, inner, selectable);
    auto lineX = [f, pad, inner, align, st = st.get()](int64_t i) {
      const float x = f.X + pad.Left;
      const std::vector<float>& widths = st->lineW;
      const float w =
          i >= 0 && static_cast<size_t>(i) < widths.size() ? widths[static_cast<size_t>(i)] : 0;
      if (align == layout::Align::Center) return x + (inner - w) / 2;
      if (align == layout::Align::End) return x + inner - w;
      return x;
    };
    dl.PushClip(f);
    float y = f.Y + pad.Top;
    const float bottom = f.Y + f.H;
    if (sel) {
      sel->spans = st->spans;
      sel->lineX = lineX;
      sel->top = y;
      sel->lineH = lineH;
      sel->size = size;
      sel->weight = weight;
      sel->paintSelection(dl, eng, theme::Current()->Selection, bottom);
    }
    // Only the lines that can show: inside the clip and the window, below the frame's top.
    float visTop = f.Y, visBottom = bottom;
    const render::Rect clip = dl.curClip();
    if (clip.W >= 0) {
      visTop = std::max(visTop, clip.Y);
      visBottom = std::min(visBottom, clip.Y + clip.H);
    }
    if (const auto [vw, vh] = frameViewport(); vh > 0) {
      visTop = std::max(visTop, 0.0f);
      visBottom = std::min(visBottom, vh);
    }
    size_t first = 0;
    if (lineH > 0 && visTop > y) {
      const double skip = std::floor((static_cast<double>(visTop) - y) / lineH);
      if (skip > 0) first = static_cast<size_t>(std::min<double>(skip, static_cast<double>(lines.size())));
    }
    y += static_cast<float>(first) * lineH;
    for (size_t i = first; i < lines.size(); i++) {
      if (y >= visBottom) break;
      if (eng != nullptr && !lines[i].empty()) {
        eng->DrawStringTopAtWeight(dl, lines[i], lineX(static_cast<int64_t>(i)), y, colour, weight,
                                   size);
      }
      y += lineH;
    }
    dl.PopClip();
  };
  return e;
}

}  // namespace zelk::ui

namespace zelk::ui {

bool paragraphSelection::openMenu(float x, float y) {
  return menu.open(editMenuItems(this, false, true), x, y);
}
void paragraphSelection::closeMenu() { menu.close(); }
void paragraphSelection::layoutMenu(Ctx& c) { menu.layout(c); }

}  // namespace zelk::ui
