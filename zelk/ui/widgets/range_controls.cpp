#include "zelk/ui/widgets/range_controls.hpp"

#include <algorithm>
#include <any>
#include <cmath>

#include "base/strconv.hpp"
#include "zelk/icons/builtin.hpp"
#include "zelk/input/mouse.hpp"
#include "zelk/theme/theme.hpp"
#include "zelk/ui/core/decoration.hpp"
#include "zelk/ui/core/interact.hpp"
#include "zelk/ui/widgets/button.hpp"
#include "zelk/ui/widgets/text.hpp"

namespace zelk::ui {
namespace {

constexpr float kKnobR = 8;

sliderData* sliderOrStepper(Node& n) {
  if (n.kind != KindSlider && n.kind != KindStepper) return nullptr;
  return std::any_cast<sliderData>(&n.extra);
}

// Clamp, snap, and clamp again: a range that is not a whole number of steps would otherwise
// snap past its end (0 to 10 in steps of 4 gives 12), which no control may report.
double settle(double v, double min, double max, double step) {
  v = clampFloat(v, min, max);
  if (step > 0) v = clampFloat(snapFloat(v, min, step), min, max);
  return v;
}

}  // namespace

NodePtr Node::Min(double v) {
  if (sliderData* d = sliderOrStepper(*this)) d->min = v;
  return self();
}
NodePtr Node::Max(double v) {
  if (sliderData* d = sliderOrStepper(*this)) d->max = v;
  return self();
}
NodePtr Node::Step(double v) {
  if (sliderData* d = sliderOrStepper(*this)) d->step = v;
  return self();
}
NodePtr Node::OnFloatChange(std::function<void(double)> f) {
  if (sliderData* d = sliderOrStepper(*this)) d->onChange = std::move(f);
  return self();
}

NodePtr Slider(std::string id, double value) {
  NodePtr n = std::make_shared<Node>(KindSlider);
  n->id = std::move(id);
  n->extra = sliderData{value, 0, 100, 1, nullptr};
  return n;
}

NodePtr NumberStepper(std::string id, double value) {
  NodePtr n = std::make_shared<Node>(KindStepper);
  n->id = std::move(id);
  n->extra = stepperData{value, 0, 100, 1, nullptr};
  return n;
}

NodePtr RangeBar(std::string id, float start, float end, float total) {
  NodePtr n = std::make_shared<Node>(KindRangeBar);
  n->id = std::move(id);
  n->extra = rangeData{start, end, total, {}};
  return n;
}

double clampFloat(double v, double min, double max) {
  if (v < min) return min;
  if (v > max) return max;
  return v;
}

double snapFloat(double v, double min, double step) {
  if (!(step > 0)) return v;
  return min + std::round((v - min) / step) * step;
}

std::pair<float, float> fraction(const rangeData& r) {
  if (!(r.total > 0)) return {0, 0};
  auto part = [&](float v) {
    const float f = v / r.total;
    if (std::isnan(f)) return 1.0f;
    return std::clamp(f, 0.0f, 1.0f);
  };
  const float a = part(r.start), b = part(r.end);
  return {std::min(a, b), std::max(a, b)};
}

std::string formatStepper(double x) {
  if (std::isfinite(x) && x == std::trunc(x) && std::fabs(x) < 9.2e18) {
    return std::to_string(static_cast<int64_t>(x));
  }
  return base::FormatFloat(x, 'g', -1);
}

// --- Slider.

void sliderState::HandleKeys(const std::vector<input::KeyEvent>& keys) {
  if (!focused || disabled || !setValue) return;
  double k = step;
  if (!(k > 0)) k = (max - min) / 100;
  if (!(k > 0)) k = 1;
  for (const input::KeyEvent& e : keys) {
    if (e.Mods.Bits != 0) continue;
    switch (e.Key) {
      case input::Key::Left:
      case input::Key::Down:
        setValue(value - k);
        break;
      case input::Key::Right:
      case input::Key::Up:
        setValue(value + k);
        break;
      case input::Key::Home:
        setValue(min);
        break;
      case input::Key::End:
        setValue(max);
        break;
      default:
        break;
    }
  }
}

layout::ElementPtr layoutSlider(Node& n, Ctx& ctx) {
  const std::string id = ctx.autoID("slider", n.id);
  sliderData data;
  if (auto* p = std::any_cast<sliderData>(&n.extra)) data = *p;
  auto st = ctx.Widget<sliderState>(id, [] { return std::make_shared<sliderState>(); });
  if (ctx.Focus() != nullptr) ctx.Focus()->Add(st);
  const theme::Theme& th = *ctx.Theme();
  const float w = n.spec.hasW ? n.spec.width : 200;
  layout::Style style =
      layout::Box().W(w).H(std::max(th.Metrics.ControlHeight, 20.0f)).FlexShrink(0);
  layout::ElementPtr e = layout::New(applyLayoutSpec(std::move(style), n.spec));
  if (n.disabled) {
    suppressHoverPressIfDisabled(true, &st->hovered);
    st->dragging = false;
    st->focused = false;
  }
  st->el = e;
  st->disabled = n.disabled;
  st->min = data.min;
  st->max = data.max <= data.min ? data.min + 1 : data.max;
  st->step = data.step;
  st->value = clampFloat(data.value, st->min, st->max);
  sliderState* raw = st.get();
  st->setValue = [raw, onChange = data.onChange](double v) {
    v = settle(v, raw->min, raw->max, raw->step);
    raw->value = v;
    if (onChange) onChange(v);
  };
  e->Paint = [el = e.get(), st, spec = n.spec](render::DrawList& dl, shape::TextEngine*) {
    const theme::Theme& t = *theme::Current();
    const render::Rect& f = el->Frame;
    const interactState is = interactStateFor(st->hovered, st->dragging, st->focused, st->disabled);
    const resolvedSpec r = resolveState(spec, &t, is);
    const float u = f.W - 2 * kKnobR;
    const float midY = f.Y + f.H / 2;
    dl.AddRoundedRect(f.X + kKnobR, midY - 2, u, 4, 2, r.hasBg ? r.bg : t.ChromeMuted);
    const double span = st->max - st->min;
    const float v = span > 0 ? static_cast<float>((st->value - st->min) / span) : 0;
    const render::Color fill = st->disabled ? t.ForegroundDisabled : t.Accent;
    if (u * v > 0) dl.AddRoundedRect(f.X + kKnobR, midY - 2, u * v, 4, 2, fill);
    const float kx = f.X + kKnobR + u * v;
    const bool hot = !st->disabled && (st->hovered || st->dragging);
    dl.AddRoundedRect(kx - kKnobR, midY - kKnobR, 2 * kKnobR, 2 * kKnobR, kKnobR,
                      hot ? t.AccentHover : fill);
    if (is.focusVisible) {
      paintFocusRing(dl, t, kx - kKnobR, midY - kKnobR, 2 * kKnobR, 2 * kKnobR, kKnobR);
    }
  };
  if (!n.disabled) {
    e->OnMouse = [st, c = &ctx, id](layout::Element& el, input::Mouse& m) {
      const bool in = el.Frame.Contains(m.X, m.Y);
      trackHover(c, st->hovered, in || st->dragging);
      if (in) m.SetCursor(input::Cursor::Hand);
      auto atPointer = [&] {
        const float u = el.Frame.W - 2 * kKnobR;
        if (!(u > 0)) {
          st->setValue(st->min);
          return;
        }
        const float t = std::clamp((m.X - (el.Frame.X + kKnobR)) / u, 0.0f, 1.0f);
        st->setValue(st->min + static_cast<double>(t) * (st->max - st->min));
      };
      if (in && m.Pressed) {
        trackBool(c, st->dragging, true);
        c->CapturePointer(id);
        atPointer();
        c->MarkNeedsPaint();
        m.Consumed = true;
      } else if (st->dragging && m.Down) {
        atPointer();
        c->MarkNeedsPaint();
        m.Consumed = true;
      }
      if (m.Released && st->dragging) trackBool(c, st->dragging, false);
    };
  }
  return e;
}

// --- Number stepper.

void stepperState::HandleKeys(const std::vector<input::KeyEvent>& keys) {
  if (!focused || disabled) return;
  for (const input::KeyEvent& e : keys) {
    if (e.Mods.Bits != 0) continue;
    if (e.Key == input::Key::Left || e.Key == input::Key::Down) {
      if (dec) dec();
    } else if (e.Key == input::Key::Right || e.Key == input::Key::Up) {
      if (inc) inc();
    }
  }
}

// --- Range bar.

layout::ElementPtr layoutRangeBar(Node& n, Ctx& ctx) {
  rangeData data;
  if (auto* p = std::any_cast<rangeData>(&n.extra)) data = *p;
  (void)ctx;
  const float w = n.spec.hasW ? n.spec.width : 200;
  const float h = n.spec.hasH ? n.spec.height : 6;
  layout::Style style = layout::Box().W(w).H(h).FlexShrink(1);
  style.MinWidth = 0;
  style.MinHeight = h;
  layout::ElementPtr e = layout::New(applyLayoutSpec(std::move(style), n.spec));
  e->Paint = [el = e.get(), data](render::DrawList& dl, shape::TextEngine*) {
    const theme::Theme& t = *theme::Current();
    const render::Rect& f = el->Frame;
    render::Color c = t.Accent;
    if (data.style.hasHue && data.style.hue >= 0 && data.style.hue < 8) {
      c = t.Categorical[static_cast<size_t>(data.style.hue)];
    } else if (data.style.tone == ToneSuccess) {
      c = t.Success;
    } else if (data.style.tone == ToneWarning) {
      c = t.Warning;
    } else if (data.style.tone == ToneError) {
      c = t.Error;
    }
    dl.AddRoundedRect(f.X, f.Y, f.W, f.H, f.H / 2, t.ChromeMuted);
    if (!(data.total > 0)) return;
    const auto [a, b] = fraction(data);
    const float sw = std::max((b - a) * f.W, std::min(f.W, 2.0f));
    float sx = f.X + a * f.W;
    if (sx + sw > f.X + f.W) sx = f.X + f.W - sw;
    dl.AddRoundedRect(sx, f.Y, sw, f.H, std::min(f.H / 2, sw / 2), c);
  };
  return e;
}

layout::ElementPtr layoutStepper(Node& n, Ctx& ctx) {
  const std::string id = ctx.autoID("stepper", n.id);
  stepperData data;
  if (auto* p = std::any_cast<stepperData>(&n.extra)) data = *p;
  auto st = ctx.Widget<stepperState>(id, [] { return std::make_shared<stepperState>(); });
  if (ctx.Focus() != nullptr) ctx.Focus()->Add(st);
  st->min = data.min;
  st->max = data.max <= data.min ? data.min + 1 : data.max;
  st->step = data.step > 0 ? data.step : 1;
  st->value = clampFloat(data.value, st->min, st->max);
  st->onChange = data.onChange;
  stepperState* raw = st.get();
  auto apply = [raw](double delta) {
    const double v = settle(raw->value + delta, raw->min, raw->max, raw->step);
    raw->value = v;
    if (raw->onChange) raw->onChange(v);
  };
  st->dec = [apply, raw] { apply(-raw->step); };
  st->inc = [apply, raw] { apply(raw->step); };
  st->disabled = n.disabled;
  if (n.disabled) st->focused = false;

  const theme::Theme& th = *ctx.Theme();
  NodePtr row = Row(IconButton(id + "-dec", icons::Minus)
                        ->OnClick([raw] { raw->dec(); })
                        ->Disabled(n.disabled),
                    Text(formatStepper(st->value))
                        ->Style(Spec{}.TextColor(n.disabled ? TokenForegroundDisabled
                                                            : TokenForeground)),
                    IconButton(id + "-inc", icons::Plus)
                        ->OnClick([raw] { raw->inc(); })
                        ->Disabled(n.disabled))
                    ->Gap(th.Spacing.S)
                    ->Align(layout::Align::Center);
  row->spec = merge(row->spec, n.spec);
  layout::ElementPtr e = row->Layout(ctx);
  st->el = e;
  if (st->focused && e) {
    e->Paint = [prev = std::move(e->Paint), el = e.get()](render::DrawList& dl,
                                                          shape::TextEngine* eng) {
      if (prev) prev(dl, eng);
      if (!focusVisible()) return;
      const theme::Theme& t = *theme::Current();
      const render::Rect& f = el->Frame;
      paintFocusRing(dl, t, f.X, f.Y, f.W, f.H, t.Radius.Medium);
    };
  }
  return e;
}

}  // namespace zelk::ui
