/*
 * Builds the nodes for links, key caps, badges, breadcrumbs and empty states, and turns each into
 * a layout element. A builder stores its content in the node, and the chained setters change that
 * record when the node's kind matches. The layout function measures the text and sets the
 * element's size; except for the empty state, which is composed of other widgets, it also attaches
 * closures for painting and, where needed, the mouse. Those closures hold copies of the content,
 * take colours from the theme current at paint time, and share hover or focus state kept by id in
 * the context.
 */
#include "zelk/ui/widgets/display_widgets.hpp"

#include <any>

#include "zelk/icons/builtin.hpp"
#include "zelk/input/mouse.hpp"
#include "zelk/render/spritesheet.hpp"
#include "zelk/shape/text_engine.hpp"
#include "zelk/theme/theme.hpp"
#include "zelk/ui/core/decoration.hpp"
#include "zelk/ui/core/interact.hpp"
#include "zelk/ui/widgets/paragraph.hpp"
#include "zelk/ui/widgets/range_controls.hpp"
#include "zelk/ui/widgets/text.hpp"

namespace zelk::ui {
namespace {

// A text's size at a weight, or the byte estimate and the fallback line height without an
// engine.
shape::TextSize measure(shape::TextEngine* engine, const std::string& text, float size,
                        float fallbackH, bool mono = false) {
  // The estimate counts bytes, not characters: "docs" at size 14 gives 4 * 0.5 * 14 = 28, and a
  // three-byte character counts as three.
  if (engine == nullptr) return {static_cast<float>(text.size()) * 0.5f * size, fallbackH};
  // The choice has to match the draw call used later, or the box would not fit its text. The
  // monospaced call takes no weight.
  return mono ? engine->MeasureMonoAt(text, size) : engine->MeasureAtWeight(text, 400, size);
}

}  // namespace

// --- Badge style, shared with the range bar.

badgeData* badgeStyle(Node& n) {
  // The pointer form of any_cast yields null on a type mismatch instead of throwing, so callers
  // need just one null check.
  if (n.kind == KindBadge) return std::any_cast<badgeData>(&n.extra);
  if (n.kind == KindRangeBar) {
    if (auto* r = std::any_cast<rangeData>(&n.extra)) return &r->style;
  }
  return nullptr;
}

// A hue in 0 to 7 takes precedence over the tone. The range is tested again here because the hue
// indexes the theme's categorical colours, and a style record can be filled without going through
// Node::Hue.
std::pair<render::Color, render::Color> badgeColors(const theme::Theme& th, const badgeData& b) {
  if (b.hasHue && b.hue >= 0 && b.hue < 8) {
    const auto i = static_cast<size_t>(b.hue);
    return {th.CategoricalSurface[i], th.Categorical[i]};
  }
  switch (b.tone) {
    case ToneInfo:
      return {th.InfoSurface, th.InfoForeground};
    case ToneSuccess:
      return {th.SuccessSurface, th.SuccessForeground};
    case ToneWarning:
      return {th.WarningSurface, th.WarningForeground};
    case ToneError:
      return {th.ErrorSurface, th.ErrorForeground};
    // Covers ToneNeutral and also any number cast to BadgeTone that has no enumerator, such as 9.
    default:
      return {th.ChromeMuted, th.ForegroundMuted};
  }
}

// The later of Tone and Hue wins. Clearing hasHue is what makes Hue(2) followed by
// Tone(ToneSuccess) show the success colours; the old hue stays stored but is ignored.
NodePtr Node::Tone(BadgeTone t) {
  if (badgeData* b = badgeStyle(*this)) {
    b->tone = t;
    b->hasHue = false;
  }
  return self();
}

NodePtr Node::Hue(int64_t hue) {
  // An out-of-range hue leaves the style as it was: Tone(ToneInfo) followed by Hue(8) still shows
  // the info colours.
  if (hue < 0 || hue > 7) return self();
  if (badgeData* b = badgeStyle(*this)) {
    b->hue = hue;
    b->hasHue = true;
  }
  return self();
}

// Applies to badges alone, while Tone and Hue also reach a range bar through badgeStyle.
NodePtr Node::Mono() {
  if (kind == KindBadge) {
    if (auto* b = std::any_cast<badgeData>(&extra)) b->mono = true;
  }
  return self();
}

NodePtr Node::EmptyIcon(icons::Icon i) {
  if (auto* d = std::any_cast<emptyStateData>(&extra); d != nullptr && kind == KindEmptyState) {
    d->icon = std::move(i);
  }
  return self();
}

NodePtr Node::Action(ViewPtr v) {
  if (auto* d = std::any_cast<emptyStateData>(&extra); d != nullptr && kind == KindEmptyState) {
    d->action = std::move(v);
  }
  return self();
}

// The handler is stored in the Markdown view itself, not in this node, so it outlives the node and
// is shared by every node that wraps the same view. On other nodes the call does nothing.
NodePtr Node::OnLink(std::function<void(const std::string&)> f) {
  if (kind == KindViewOf) {
    if (auto* md = dynamic_cast<markdownView*>(inner.get())) md->onLink = std::move(f);
  }
  return self();
}

// --- Link.

NodePtr Link(std::string id, std::string text, std::function<void()> onClick) {
  NodePtr n = std::make_shared<Node>(KindLink);
  n->id = std::move(id);
  n->text = std::move(text);
  n->onClick = std::move(onClick);
  return n;
}

// Runs activate once for each space or line feed, so " \n" in one batch runs it twice. Other
// characters are skipped.
void linkState::HandleText(const std::vector<char32_t>& text) {
  if (!focused || disabled) return;
  for (char32_t r : text) {
    if (r != U' ' && r != U'\n') continue;
    // Calling an empty std::function throws, so a link without a handler needs this test.
    if (activate) activate();
    if (ctx != nullptr) ctx->MarkNeedsPaint();
  }
}

layout::ElementPtr layoutLink(Node& n, Ctx& ctx) {
  const std::string id = ctx.autoID("link", n.id);
  auto st = ctx.Widget<linkState>(id, [] { return std::make_shared<linkState>(); });
  st->ctx = &ctx;
  // A disabled link is registered too, so it remains a Tab stop; HandleText refuses the input
  // instead.
  if (ctx.Focus() != nullptr) ctx.Focus()->Add(st);
  const theme::Theme& th = *ctx.Theme();
  const float size = th.Typography.Body.Size;
  const shape::TextSize m = measure(ctx.Text(), n.text, size, th.Typography.Body.LineHeight);
  layout::ElementPtr e =
      layout::New(applyLayoutSpec(layout::Box().W(m.Width).H(m.Height).FlexShrink(0), n.spec));
  st->el = e;
  // The handler and the disabled flag are refreshed at each layout, because the state outlives the
  // node and HandleText reads them from the state.
  st->activate = n.onClick;
  st->disabled = n.disabled;
  // A disabled link gets no mouse handler below, so nothing else would clear a hover left from
  // when it was enabled.
  if (n.disabled) st->hovered = false;
  // The closure is stored in the element, so it holds a plain pointer to it; a shared pointer here
  // would form a reference cycle.
  e->Paint = [el = e.get(), st, text = n.text, m, size, disabled = n.disabled](
                 render::DrawList& dl, shape::TextEngine* eng) {
    const theme::Theme& t = *theme::Current();
    const render::Rect& f = el->Frame;
    const render::Color c = disabled ? t.ForegroundDisabled : (st->hovered ? t.LinkHover : t.Link);
    // The ring is 2 wider than the text on the left and on the right, and needs focusVisible() as
    // well as focus.
    if (st->focused && focusVisible()) {
      paintFocusRing(dl, t, f.X - 2, f.Y, f.W + 4, f.H, t.Radius.Small);
    }
    const float top = f.Y + (f.H - m.Height) / 2;
    if (eng != nullptr) eng->DrawStringTopAtWeight(dl, text, f.X, top, c, 400, size);
    // The underline covers the last pixel row of the text: with top 10 and height 16 it lies at y
    // = 25. It is drawn even without a text engine.
    dl.AddRect(f.X, top + m.Height - 1, m.Width, 1, c);
  };
  if (!n.disabled) {
    e->OnMouse = [st, c = &ctx, id](layout::Element& el, input::Mouse& mouse) {
      const bool in = el.Frame.Contains(mouse.X, mouse.Y);
      // Must come before the early return, so that leaving the link clears the hover.
      trackHover(c, st->hovered, in);
      if (!in) return;
      mouse.SetCursor(input::Cursor::Hand);
      if (mouse.Pressed) mouse.Consumed = true;
      // A drag that another widget began and ends here is not a click.
      if (mouse.Released && c->ReleaseMine(id)) {
        if (st->activate) st->activate();
        c->MarkNeedsPaint();
        mouse.Consumed = true;
      }
    };
  }
  return e;
}

// --- Key cap.

NodePtr Kbd(std::string text) {
  NodePtr n = std::make_shared<Node>(KindKbd);
  n->text = std::move(text);
  return n;
}

layout::ElementPtr layoutKbd(Node& n, Ctx& ctx) {
  const theme::Theme& th = *ctx.Theme();
  const float size = th.Typography.Caption.Size;
  const shape::TextSize m = measure(ctx.Text(), n.text, size, th.Typography.Caption.LineHeight);
  // The horizontal padding equals the text offset used in Paint, so at its natural width the label
  // sits in the middle of the cap.
  layout::Style style = layout::Box()
                            .W(m.Width + 2 * th.Spacing.SNudge)
                            .H(m.Height + 2 * th.Spacing.XXS)
                            .FlexShrink(0);
  layout::ElementPtr e = layout::New(applyLayoutSpec(std::move(style), n.spec));
  e->Paint = [el = e.get(), text = n.text, m, size](render::DrawList& dl, shape::TextEngine* eng) {
    const theme::Theme& t = *theme::Current();
    const render::Rect& f = el->Frame;
    dl.AddRoundedRectBorder(f.X, f.Y, f.W, f.H, t.Radius.Small, t.Stroke.Thin, t.ChromeMuted,
                            t.Border);
    if (eng != nullptr) {
      eng->DrawStringTopAtWeight(dl, text, f.X + t.Spacing.SNudge, f.Y + (f.H - m.Height) / 2,
                                 t.ForegroundMuted, 400, size);
    }
  };
  return e;
}

// --- Badge.

NodePtr Badge(std::string text) {
  NodePtr n = std::make_shared<Node>(KindBadge);
  n->text = std::move(text);
  // badgeStyle looks for this record; without it Tone, Hue and Mono would have no effect.
  n->extra = badgeData{};
  return n;
}

layout::ElementPtr layoutBadge(Node& n, Ctx& ctx) {
  const theme::Theme& th = *ctx.Theme();
  badgeData b;
  // A node without a badge record falls back to the defaults, a neutral pill.
  if (auto* p = std::any_cast<badgeData>(&n.extra)) b = *p;
  const float size = th.Typography.Caption.Size;
  const shape::TextSize m =
      measure(ctx.Text(), n.text, size, th.Typography.Caption.LineHeight, b.mono);
  layout::Style style =
      layout::Box().W(m.Width + 2 * th.Spacing.S).H(m.Height + 2 * th.Spacing.XXS).FlexShrink(0);
  layout::ElementPtr e = layout::New(applyLayoutSpec(std::move(style), n.spec));
  e->Paint = [el = e.get(), text = n.text, m, size, b](render::DrawList& dl,
                                                       shape::TextEngine* eng) {
    const theme::Theme& t = *theme::Current();
    const render::Rect& f = el->Frame;
    const auto [fill, fg] = badgeColors(t, b);
    dl.AddRoundedRect(f.X, f.Y, f.W, f.H, b.tag ? t.Radius.Medium : t.Radius.Circular, fill);
    // The pill is painted first, so a badge without a text engine still shows its colour.
    if (eng == nullptr) return;
    const float x = f.X + t.Spacing.S, top = f.Y + (f.H - m.Height) / 2;
    if (b.mono) {
      eng->DrawStringTopMonoAt(dl, text, x, top, fg, size);
    } else {
      eng->DrawStringTopAtWeight(dl, text, x, top, fg, 400, size);
    }
  };
  return e;
}

// --- Breadcrumb.

NodePtr Breadcrumb(std::string id, std::vector<BreadcrumbSegment> segments) {
  NodePtr n = std::make_shared<Node>(KindBreadcrumb);
  n->id = std::move(id);
  n->extra = breadcrumbData{std::move(segments)};
  return n;
}

// Painting and hit testing both call this, which keeps the clickable ranges on the drawn labels.
// It measures with the engine of the current frame; without one each label counts as zero wide.
// With spacing 8, a chevron of 14 and a first label 20 wide at frame 0, the segment starts at 8
// and ends at 8 + 20 + 8 + 14 = 50, and the next starts at 58.
std::vector<crumbSpan> breadcrumbLayout(const std::vector<BreadcrumbSegment>& segments,
                                        float frameX) {
  const theme::Theme& t = *theme::Current();
  shape::TextEngine* eng = frameText();
  std::vector<crumbSpan> out;
  out.reserve(segments.size());
  float x = frameX + t.Spacing.S;
  for (size_t i = 0; i < segments.size(); i++) {
    const float lw = eng != nullptr
                         ? eng->MeasureAtWeight(segments[i].Label, 400, t.Typography.Body.Size).Width
                         : 0;
    float w = lw;
    if (i + 1 < segments.size()) w += t.Spacing.S + t.Metrics.TreeChevronSize;
    out.push_back({x, w, lw});
    // This gap belongs to no segment, so the pointer can rest between two of them without a hover.
    x += w + t.Spacing.S;
  }
  return out;
}

layout::ElementPtr layoutBreadcrumb(Node& n, Ctx& ctx) {
  const std::string id = ctx.autoID("crumb", n.id);
  auto st = ctx.Widget<breadcrumbState>(id, [] { return std::make_shared<breadcrumbState>(); });
  // One copy of the segments is shared by both closures, which therefore do not depend on the
  // node.
  auto data = std::make_shared<breadcrumbData>();
  if (auto* p = std::any_cast<breadcrumbData>(&n.extra)) *data = *p;
  layout::Style style = layout::Box().H(ctx.Theme()->Metrics.ControlHeight);
  layout::ElementPtr e = layout::New(applyLayoutSpec(std::move(style), n.spec));
  e->Paint = [el = e.get(), st, data](render::DrawList& dl, shape::TextEngine* eng) {
    const theme::Theme& t = *theme::Current();
    const render::Rect& f = el->Frame;
    // The box has no width of its own, so the segments can run past the frame. The clip cuts them
    // off and must be popped before Paint ends.
    dl.PushClip(f);
    const std::vector<crumbSpan> spans = breadcrumbLayout(data->segments, f.X);
    const float size = t.Typography.Body.Size;
    const size_t count = data->segments.size();
    for (size_t i = 0; i < count; i++) {
      const bool last = i + 1 == count;
      render::Color c = t.ForegroundMuted;
      // Tested before the hover, so the last segment keeps the plain foreground colour under the
      // pointer. A single segment counts as last.
      if (last) {
        c = t.Foreground;
      } else if (st->hover == static_cast<int64_t>(i)) {
        c = t.Accent;
      }
      if (eng != nullptr) {
        const float lh = eng->MeasureAtWeight(data->segments[i].Label, 400, size).Height;
        eng->DrawStringTopAtWeight(dl, data->segments[i].Label, spans[i].x, f.Y + (f.H - lh) / 2,
                                   c, 400, size);
      }
      if (!last) {
        // Without an icon sheet the chevron is left out, but its room stays in the span.
        if (render::SpriteSheet* sheet = frameIcons()) {
          const float cs = t.Metrics.TreeChevronSize;
          sheet->Draw(dl, icons::ChevronRight, spans[i].x + spans[i].labelW + t.Spacing.S,
                      f.Y + (f.H - cs) / 2, cs, cs, t.ForegroundSubtle);
        }
      }
    }
    dl.PopClip();
  };
  e->OnMouse = [st, data, c = &ctx, id](layout::Element& el, input::Mouse& m) {
    int64_t idx = -1;
    // Segments cut off by the clip lie outside the frame and cannot be hit.
    if (el.Frame.Contains(m.X, m.Y)) {
      const std::vector<crumbSpan> spans = breadcrumbLayout(data->segments, el.Frame.X);
      for (size_t i = 0; i < spans.size(); i++) {
        if (m.X >= spans[i].x && m.X <= spans[i].x + spans[i].w) {
          idx = static_cast<int64_t>(i);
          break;
        }
      }
    }
    // Runs with -1 as well, so that leaving a segment resets the hover.
    trackHoverIdx(c, st->hover, idx);
    if (idx < 0) return;
    m.SetCursor(input::Cursor::Hand);
    const auto i = static_cast<size_t>(idx);
    // Each segment takes its own press: a release after a drag begun elsewhere, or on another
    // segment, goes nowhere.
    const std::string segment = id + "/" + std::to_string(i);
    if (m.Pressed) c->CapturePointer(segment);
    // The last segment captures its press like the others but fails the i + 1 test, so its
    // OnSelect is not run even if one is set.
    if (m.Released && i + 1 < data->segments.size() && c->ReleaseMine(segment)) {
      if (data->segments[i].OnSelect) data->segments[i].OnSelect();
      c->MarkNeedsPaint();
    }
  };
  return e;
}

// --- Empty state.

NodePtr EmptyState(std::string title, std::string detail) {
  NodePtr n = std::make_shared<Node>(KindEmptyState);
  n->extra = emptyStateData{std::move(title), std::move(detail), {}, nullptr};
  return n;
}

// Paints nothing itself: it builds a tree of ordinary widgets and returns that tree's layout.
layout::ElementPtr layoutEmptyState(Node& n, Ctx& ctx) {
  emptyStateData d;
  if (auto* p = std::any_cast<emptyStateData>(&n.extra)) d = *p;
  const theme::Theme& th = *ctx.Theme();
  // The content column stretches its children, so each narrow part needs a row of its own to sit
  // in the middle.
  auto centred = [](ViewPtr v) { return Row(std::move(v))->Justify(layout::Justify::Center); };
  std::vector<ViewPtr> parts;
  // Absent parts are left out altogether, because an empty child would still take a gap in the
  // column.
  if (!d.icon.Empty()) {
    parts.push_back(centred(Icon(d.icon, 2 * th.Metrics.IconSizeMD, th.ForegroundMuted)));
  }
  if (!d.title.empty()) parts.push_back(centred(Subtitle(d.title)));
  if (!d.detail.empty()) {
    // Not wrapped in a centring row: the paragraph is stretched to the column's width, wraps there
    // and centres its own lines.
    parts.push_back(Paragraph(d.detail)
                        ->TextAlign(layout::Align::Center)
                        ->Style(Spec{}.TextColor(TokenForegroundMuted)));
  }
  if (d.action) parts.push_back(centred(d.action));
  // As wide as the longest text on one line; narrower room shrinks it and wraps the detail.
  float contentW = 0;
  if (shape::TextEngine* eng = ctx.Text()) {
    const theme::TypographyStyle& sub = th.Typography.Subtitle;
    if (!d.title.empty()) contentW = eng->MeasureAtWeight(d.title, sub.Weight, sub.Size).Width;
    if (!d.detail.empty()) {
      contentW = std::max(contentW,
                          eng->MeasureAtWeight(d.detail, 400, th.Typography.Body.Size).Width);
    }
  }
  NodePtr content =
      Column(std::move(parts))->Gap(th.Spacing.M)->Align(layout::Align::Stretch)->Shrink(1);
  // The column is one unit wider than the measured line: a detail 160 wide gives 161. Without an
  // engine contentW stays 0 and no width is set.
  if (contentW > 0) content->Width(contentW + 1);
  NodePtr outer = Column(Row(Spacer(), content, Spacer()))
                      ->Justify(layout::Justify::Center)
                      ->Grow(1);
  outer->spec = merge(outer->spec, n.spec);
  // Has to follow the merge, which could otherwise replace it with the node's own padding.
  outer->Padding(th.Spacing.XXL);
  return outer->Layout(ctx);
}

}  // namespace zelk::ui
