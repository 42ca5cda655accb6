#include "zelk/ui/widgets/segmented.hpp"

#include <algorithm>
#include <memory>

#include "zelk/input/mouse.hpp"
#include "zelk/render/spritesheet.hpp"
#include "zelk/shape/text_engine.hpp"
#include "zelk/theme/theme.hpp"
#include "zelk/ui/core/decoration.hpp"
#include "zelk/ui/core/interact.hpp"

namespace zelk::ui {
namespace {

float contentWidth(const SegmentItem& it, shape::TextEngine* engine, const theme::Theme& th) {
  float w = it.Icon.Empty() ? 0 : th.Metrics.IconSizeSM;
  if (!it.Label.empty() && engine != nullptr) {
    if (!it.Icon.Empty()) w += kSegIconGap;
    w += engine->MeasureAtWeight(it.Label, 400, th.Typography.Body.Size).Width;
  }
  return w;
}

int64_t cellAt(const render::Rect& el, int64_t n, float cellW, float x, float y) {
  for (int64_t i = 0; i < n; i++) {
    if (segCellRect(el, i, cellW).Contains(x, y)) return i;
  }
  return -1;
}

}  // namespace

NodePtr Segmented(std::string id, std::vector<SegmentItem> items) {
  auto n = std::make_shared<Node>(KindSegmented);
  n->id = std::move(id);
  n->extra = segmentedData{std::move(items)};
  return n;
}

float computeSegCellW(const std::vector<SegmentItem>& items, shape::TextEngine* engine,
                      float controlHeight) {
  const theme::Theme& th = *theme::Current();
  float widest = 0;
  for (const SegmentItem& it : items) widest = std::max(widest, contentWidth(it, engine, th));
  return std::max(widest + kSegRoom, controlHeight - 2 * kSegInset);
}

float segCellWidth(float elementW, int64_t n, float cellW) {
  if (n <= 0) return cellW;
  const float rest = elementW - 2 * kSegInset - static_cast<float>(n - 1) * kSegGap;
  if (rest <= 0) return cellW;
  return std::max(cellW, rest / static_cast<float>(n));
}

render::Rect segCellRect(const render::Rect& el, int64_t i, float cellW) {
  return render::Rect{el.X + kSegInset + static_cast<float>(i) * (cellW + kSegGap),
                      el.Y + kSegInset, cellW, el.H - 2 * kSegInset};
}

layout::ElementPtr layoutSegmented(Node& n, Ctx& ctx) {
  const std::string id = ctx.autoID("segmented", n.id);
  auto st = ctx.Widget<segmentedState>(id, [] { return std::make_shared<segmentedState>(); });
  std::vector<SegmentItem> items;
  if (const auto* d = std::any_cast<segmentedData>(&n.extra)) items = d->items;
  const auto count = static_cast<int64_t>(items.size());
  const float h = ctx.controlHeight();
  const float cellW = computeSegCellW(items, ctx.Text(), h);
  const float w = static_cast<float>(count) * cellW +
                  static_cast<float>(std::max<int64_t>(count - 1, 0)) * kSegGap + 2 * kSegInset;
  layout::ElementPtr e =
      layout::New(applyLayoutSpec(layout::Box().W(w).H(h).FlexShrink(0), n.spec));
  const bool disabled = n.disabled;
  const int64_t sel = n.selected;
  if (disabled) st->hover = -1;

  e->Paint = [el = e.get(), st, items, sel, disabled, cellW, spec = n.spec](
                 render::DrawList& dl, shape::TextEngine* eng) {
    const theme::Theme& t = *theme::Current();
    const render::Rect& f = el->Frame;
    const interactState is = interactStateFor(st->hover >= 0, false, false, disabled);
    const resolvedSpec r = resolveState(spec, &t, is);
    paintChromeBox(dl, f.X, f.Y, f.W, f.H, r.hasBg ? r.bg : t.ChromeMuted,
                   r.hasBorder ? r.border : t.Border, uniformBorderWidth(r, t.Stroke.Thin),
                   uniformRadius(r, t.Radius.Medium), r);
    const auto count = static_cast<int64_t>(items.size());
    const float cw = segCellWidth(f.W, count, cellW);
    const float is_ = t.Metrics.IconSizeSM;
    const float size = t.Typography.Body.Size;
    for (int64_t i = 0; i < count; i++) {
      const render::Rect c = segCellRect(f, i, cw);
      if (!disabled) {
        if (i == sel) {
          dl.AddRoundedRect(c.X, c.Y, c.W, c.H, t.Radius.Small, t.ListActive);
        } else if (i == st->hover) {
          dl.AddRoundedRect(c.X, c.Y, c.W, c.H, t.Radius.Small, t.ListHover);
        }
      }
      render::Color col = t.ForegroundMuted;
      if (disabled) {
        col = t.ForegroundDisabled;
      } else if (i == sel) {
        col = t.Foreground;
      } else if (r.hasFg) {
        col = r.fg;
      }
      const SegmentItem& it = items[static_cast<size_t>(i)];
      const bool icon = !it.Icon.Empty();
      const bool label = !it.Label.empty() && eng != nullptr;
      shape::TextSize ts{};
      if (label) ts = eng->MeasureAtWeight(it.Label, 400, size);
      const float content = (icon ? is_ : 0) + (icon && label ? kSegIconGap : 0) + ts.Width;
      float x = c.X + (c.W - content) / 2;
      const float mid = c.Y + c.H / 2;
      if (icon) {
        if (render::SpriteSheet* sheet = frameIcons()) {
          sheet->Draw(dl, it.Icon, x, mid - is_ / 2, is_, is_, col);
        }
        x += is_ + kSegIconGap;
      }
      if (label) eng->DrawStringTopAtWeight(dl, it.Label, x, mid - ts.Height / 2, col, 400, size);
    }
  };
  if (!disabled) {
    e->OnMouse = [st, c = &ctx, id, items, sel, cellW, onSel = n.onSelectIdx,
                  onChange = n.onChange](layout::Element& el, input::Mouse& m) {
      const auto count = static_cast<int64_t>(items.size());
      const float cw = segCellWidth(el.Frame.W, count, cellW);
      const int64_t hit = cellAt(el.Frame, count, cw, m.X, m.Y);
      if (hit >= 0) {
        m.SetCursor(input::Cursor::Hand);
        if (m.Pressed) {
          m.Consumed = true;
          c->CapturePointer(id);
        }
        // A drag held by another widget that ends here is not a choice.
        if (m.Released && hit != sel && c->ReleaseMine(id)) {
          const std::string& v = items[static_cast<size_t>(hit)].Value;
          if (onSel) onSel(hit, v);
          if (onChange) onChange(v);
          c->MarkNeedsPaint();
        }
      }
      trackHoverIdx(c, st->hover, hit);
    };
  }
  return e;
}

}  // namespace zelk::ui
