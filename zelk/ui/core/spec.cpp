/*
 * Turns layered widget styles into values for layout and painting. Builders return changed copies
 * of a Spec and record what was set in flags or bit masks, which merge reads to lay one Spec over
 * another. From there the path splits: applyLayoutSpec copies sizes and spacing without looking at
 * state rules, while resolve merges the rules for the current state and looks up theme colours,
 * and applyVisualSpec writes part of that result to an element. The replaceable reduced motion
 * probe is shared state that resolve consults for scales.
 */
#include "zelk/ui/core/spec.hpp"

#include <array>
#include <tuple>

#include "zelk/layout/element.hpp"
#include "zelk/theme/theme.hpp"

namespace zelk::ui {
namespace {

colorRef tokenRef(Token t) { return colorRef{true, t, {}, false}; }
// The token stays TokenTransparent here, so a reader must test useLit before the token.
colorRef litRef(render::Color c) { return colorRef{true, TokenTransparent, c, true}; }

// Sides and corners use the same four bits, which is why kAll also serves as the full mask for
// radiusSet.
constexpr uint8_t kTop = 1, kRight = 2, kBottom = 4, kLeft = 8, kAll = 15;
constexpr uint8_t kTopLeft = 1, kTopRight = 2, kBottomRight = 4, kBottomLeft = 8;

// The border has one colour, so setting one side recolours the others: Border(a, 1) then
// BorderTop(b, 2) gives widths 2, 1, 1, 1, all in b. The bit is set even for width 0, so a merge
// can remove a side.
Spec withBorderSide(Spec s, colorRef c, uint8_t side, float w) {
  s.border = c;
  if (side & kTop) s.borderW.Top = w;
  if (side & kRight) s.borderW.Right = w;
  if (side & kBottom) s.borderW.Bottom = w;
  if (side & kLeft) s.borderW.Left = w;
  s.borderSet |= side;
  return s;
}

Spec withCorner(Spec s, uint8_t corner, float r) {
  if (corner & kTopLeft) s.radii.TopLeft = r;
  if (corner & kTopRight) s.radii.TopRight = r;
  if (corner & kBottomRight) s.radii.BottomRight = r;
  if (corner & kBottomLeft) s.radii.BottomLeft = r;
  s.radiusSet |= corner;
  return s;
}

const std::vector<whenRule>& noRules() {
  static const std::vector<whenRule> none;
  return none;
}

std::function<bool()>& reducedMotionProbe() {
  static std::function<bool()> probe;
  return probe;
}

}  // namespace

const std::vector<whenRule>& Spec::rules() const { return when ? *when : noRules(); }

Spec Spec::TextColor(Token t) const {
  Spec s = *this;
  s.fg = tokenRef(t);
  return s;
}
Spec Spec::TextColorLit(render::Color c) const {
  Spec s = *this;
  s.fg = litRef(c);
  return s;
}
Spec Spec::FontWeight(int64_t weight) const {
  Spec s = *this;
  s.fontWeight = weight;
  s.hasFontWeight = true;
  return s;
}
Spec Spec::Cursor(input::Cursor c) const {
  Spec s = *this;
  s.cursor = c;
  s.hasCursor = true;
  return s;
}
Spec Spec::Scale(float x, float y) const {
  Spec s = *this;
  s.scaleX = x;
  s.scaleY = y;
  s.hasScale = true;
  return s;
}
Spec Spec::Gap(float g) const {
  Spec s = *this;
  s.gap = g;
  s.hasGap = true;
  return s;
}
Spec Spec::Padding(float p) const {
  Spec s = *this;
  s.pad = {p, p, p, p};
  s.hasPad = true;
  return s;
}
Spec Spec::PaddingXY(float x, float y) const {
  Spec s = *this;
  s.pad = {y, x, y, x};
  s.hasPad = true;
  return s;
}
// Changes one side of this spec's own padding, but the flag covers all four, so a merge takes them
// together: PaddingLeft(2) on an empty spec, laid over Padding(8), gives {0, 0, 0, 2}.
Spec Spec::PaddingLeft(float p) const {
  Spec s = *this;
  s.pad.Left = p;
  s.hasPad = true;
  return s;
}
Spec Spec::PaddingRight(float p) const {
  Spec s = *this;
  s.pad.Right = p;
  s.hasPad = true;
  return s;
}
Spec Spec::PaddingTop(float p) const {
  Spec s = *this;
  s.pad.Top = p;
  s.hasPad = true;
  return s;
}
Spec Spec::PaddingBottom(float p) const {
  Spec s = *this;
  s.pad.Bottom = p;
  s.hasPad = true;
  return s;
}
Spec Spec::Border(Token t, float w) const { return withBorderSide(*this, tokenRef(t), kAll, w); }
Spec Spec::BorderColor(render::Color c, float w) const {
  return withBorderSide(*this, litRef(c), kAll, w);
}
Spec Spec::BorderTop(Token t, float w) const { return withBorderSide(*this, tokenRef(t), kTop, w); }
Spec Spec::BorderRight(Token t, float w) const {
  return withBorderSide(*this, tokenRef(t), kRight, w);
}
Spec Spec::BorderBottom(Token t, float w) const {
  return withBorderSide(*this, tokenRef(t), kBottom, w);
}
Spec Spec::BorderLeft(Token t, float w) const {
  return withBorderSide(*this, tokenRef(t), kLeft, w);
}
Spec Spec::BorderTopColor(render::Color c, float w) const {
  return withBorderSide(*this, litRef(c), kTop, w);
}
Spec Spec::BorderRightColor(render::Color c, float w) const {
  return withBorderSide(*this, litRef(c), kRight, w);
}
Spec Spec::BorderBottomColor(render::Color c, float w) const {
  return withBorderSide(*this, litRef(c), kBottom, w);
}
Spec Spec::BorderLeftColor(render::Color c, float w) const {
  return withBorderSide(*this, litRef(c), kLeft, w);
}
Spec Spec::BorderStyle(render::BorderStyle st) const {
  Spec s = *this;
  s.borderStyle = st;
  s.hasBorderStyle = true;
  return s;
}
Spec Spec::Radius(float r) const {
  return withCorner(*this, kTopLeft | kTopRight | kBottomRight | kBottomLeft, r);
}
Spec Spec::RadiusTopLeft(float r) const { return withCorner(*this, kTopLeft, r); }
Spec Spec::RadiusTopRight(float r) const { return withCorner(*this, kTopRight, r); }
Spec Spec::RadiusBottomRight(float r) const { return withCorner(*this, kBottomRight, r); }
Spec Spec::RadiusBottomLeft(float r) const { return withCorner(*this, kBottomLeft, r); }

// Copies the old list instead of appending to it, since other specs may hold the same pointer. The
// patch is stored whole, but resolve reads only the outer spec's rules, so rules inside a patch
// have no effect.
Spec Spec::When(Condition cond, const Spec& patch) const {
  Spec s = *this;
  auto rules = std::make_shared<std::vector<whenRule>>();
  rules->reserve(this->rules().size() + 1);
  rules->insert(rules->end(), this->rules().begin(), this->rules().end());
  rules->push_back(whenRule{cond, patch});
  s.when = std::move(rules);
  return s;
}

Spec Background(Token t) {
  Spec s;
  s.bg = tokenRef(t);
  return s;
}

Spec BackgroundColor(render::Color c) {
  Spec s;
  s.bg = litRef(c);
  return s;
}

// Goes by the mask so that a one-sided border keeps the other widths: a top of 2 over 1, 1, 1, 1
// gives 2, 1, 1, 1.
void mergeBorderSides(Spec& base, const Spec& over) {
  if (over.borderSet == 0) return;
  if (over.borderSet == kAll) {
    base.borderW = over.borderW;
  } else {
    if (over.borderSet & kTop) base.borderW.Top = over.borderW.Top;
    if (over.borderSet & kRight) base.borderW.Right = over.borderW.Right;
    if (over.borderSet & kBottom) base.borderW.Bottom = over.borderW.Bottom;
    if (over.borderSet & kLeft) base.borderW.Left = over.borderW.Left;
  }
  base.borderSet |= over.borderSet;
}

// A corner counts by its bit, not its value: top-left 0 and bottom-right 8 over a radius of 4
// gives 0, 4, 8, 4.
void mergeRadiusCorners(Spec& base, const Spec& over) {
  if (over.radiusSet == 0) return;
  if (over.radiusSet == kAll) {
    base.radii = over.radii;
  } else {
    if (over.radiusSet & kTopLeft) base.radii.TopLeft = over.radii.TopLeft;
    if (over.radiusSet & kTopRight) base.radii.TopRight = over.radii.TopRight;
    if (over.radiusSet & kBottomRight) base.radii.BottomRight = over.radii.BottomRight;
    if (over.radiusSet & kBottomLeft) base.radii.BottomLeft = over.radii.BottomLeft;
  }
  base.radiusSet |= over.radiusSet;
}

// Starts from a copy of base, so parts that over leaves unset keep base's value and flag. A new
// Spec field needs its own block here, or over's value is dropped.
Spec merge(const Spec& base, const Spec& over) {
  Spec s = base;
  if (over.bg.on) s.bg = over.bg;
  if (over.fg.on) s.fg = over.fg;
  if (over.border.on) s.border = over.border;
  mergeBorderSides(s, over);
  if (over.hasBorderStyle) {
    s.borderStyle = over.borderStyle;
    s.hasBorderStyle = true;
  }
  mergeRadiusCorners(s, over);
  if (over.hasCursor) {
    s.cursor = over.cursor;
    s.hasCursor = true;
  }
  if (over.hasScale) {
    s.scaleX = over.scaleX;
    s.scaleY = over.scaleY;
    s.hasScale = true;
  }
  if (over.hasGap) {
    s.gap = over.gap;
    s.hasGap = true;
  }
  if (over.hasPad) {
    s.pad = over.pad;
    s.hasPad = true;
  }
  if (over.hasMargin) {
    s.margin = over.margin;
    s.hasMargin = true;
  }
  if (over.hasGrow) {
    s.grow = over.grow;
    s.hasGrow = true;
  }
  if (over.hasShrink) {
    s.shrink = over.shrink;
    s.hasShrink = true;
  }
  if (over.hasW) {
    s.width = over.width;
    s.hasW = true;
  }
  if (over.hasH) {
    s.height = over.height;
    s.hasH = true;
  }
  if (over.hasMinW) {
    s.minW = over.minW;
    s.hasMinW = true;
  }
  if (over.hasMinH) {
    s.minH = over.minH;
    s.hasMinH = true;
  }
  if (over.hasMaxW) {
    s.maxW = over.maxW;
    s.hasMaxW = true;
  }
  if (over.hasFontSize) {
    s.fontSize = over.fontSize;
    s.hasFontSize = true;
  }
  if (over.hasFontWeight) {
    s.fontWeight = over.fontWeight;
    s.hasFontWeight = true;
  }
  if (over.hasJustify) {
    s.justify = over.justify;
    s.hasJustify = true;
  }
  if (over.hasAlign) {
    s.align = over.align;
    s.hasAlign = true;
  }
  // Without new rules, s goes on sharing base's list through the copied pointer. Base's rules come
  // first because resolve takes the last rule of a condition, so over's win.
  if (over.when && !over.when->empty()) {
    auto rules = std::make_shared<std::vector<whenRule>>();
    rules->reserve(base.rules().size() + over.when->size());
    rules->insert(rules->end(), base.rules().begin(), base.rules().end());
    rules->insert(rules->end(), over.when->begin(), over.when->end());
    s.when = std::move(rules);
  }
  return s;
}

std::pair<bool, render::Color> resolve(const colorRef& ref, const theme::Theme* theme) {
  if (!ref.on) return {false, {}};
  // Must come before the token test: a literal carries TokenTransparent as its token and would
  // otherwise come out transparent.
  if (ref.useLit) return {true, ref.lit};
  if (ref.token == TokenTransparent) return {true, {}};
  return {true, Resolve(ref.token, theme)};
}

// A later rule replaces an earlier one of the same condition entirely: if the first hovered rule
// sets the text colour and the second only the background, hovering changes only the background.
// Conditions outside 0 to 4 are dropped before they can index the array.
resolvedSpec resolve(const Spec& spec, const theme::Theme* theme, bool hovered, bool pressed,
                     bool focused, bool disabled, bool focusVisible) {
  std::array<const Spec*, 5> last{};
  for (const whenRule& r : spec.rules()) {
    if (r.cond >= 0 && r.cond < 5) last[static_cast<size_t>(r.cond)] = &r.patch;
  }
  // Indexed by Condition value, so the entries must keep that numbering, which differs from the
  // merge order below. Focus is not masked by disabled: a disabled, focused widget gets both
  // patches, the disabled one last.
  const bool apply[5] = {
      hovered && !disabled,  // CondHovered
      pressed && !disabled,  // CondPressed
      focused,               // CondFocused
      disabled,              // CondDisabled
      focusVisible,          // CondFocusVisible
  };
  // Merged in the order hovered, pressed, focused, focus visible, disabled: disabled wins.
  constexpr Condition order[5] = {CondHovered, CondPressed, CondFocused, CondFocusVisible,
                                  CondDisabled};
  const Spec* s = &spec;
  Spec merged;
  for (Condition c : order) {
    const Spec* patch = last[static_cast<size_t>(c)];
    if (patch == nullptr || !apply[c]) continue;
    // From the second patch on, s already points at merged; this works because merge returns a
    // separate Spec before the assignment overwrites it.
    merged = merge(*s, *patch);
    s = &merged;
  }

  resolvedSpec r;
  std::tie(r.hasBg, r.bg) = resolve(s->bg, theme);
  std::tie(r.hasFg, r.fg) = resolve(s->fg, theme);
  std::tie(r.hasBorder, r.border) = resolve(s->border, theme);
  if (s->borderSet != 0) r.borderW = s->borderW;
  if (s->radiusSet != 0) {
    r.radii = s->radii;
    r.hasRadii = true;
  }
  r.borderStyle = s->borderStyle;
  r.hasBorderStyle = s->hasBorderStyle;
  r.cursor = s->cursor;
  r.hasCursor = s->hasCursor;
  r.fontSize = s->fontSize;
  r.hasFontSize = s->hasFontSize;
  r.fontWeight = s->fontWeight;
  r.hasFontWeight = s->hasFontWeight;
  // Otherwise both scales stay at resolvedSpec's default of 1. The probe is asked only when a
  // scale is set.
  if (s->hasScale && !reducedMotion()) {
    r.scaleX = s->scaleX;
    r.scaleY = s->scaleY;
  }
  return r;
}

// Fields whose flag is off keep what the incoming style had. The rules are not read, so a gap or
// width set in a state patch does not reach layout through here.
layout::Style applyLayoutSpec(layout::Style st, const Spec& spec) {
  if (spec.hasGap) st.RowGap = st.ColGap = spec.gap;
  if (spec.hasGrow) st.Grow = spec.grow;
  if (spec.hasShrink) st.Shrink = spec.shrink;
  if (spec.hasW) st.Width = spec.width;
  if (spec.hasH) st.Height = spec.height;
  if (spec.hasMinW) st.MinWidth = spec.minW;
  if (spec.hasMinH) st.MinHeight = spec.minH;
  if (spec.hasMaxW) st.MaxWidth = spec.maxW;
  if (spec.hasPad) st.Padding = spec.pad;
  if (spec.hasMargin) st.Margin = spec.margin;
  if (spec.hasJustify) st.Justify = spec.justify;
  if (spec.hasAlign) st.Align = spec.align;
  // Only turns wrapping on; a wrap that is set but false leaves st.Wrap alone.
  if (spec.hasWrap && spec.wrap) st.Wrap = layout::Wrap::Lines;
  return st;
}

void applyVisualSpec(layout::Element& e, const theme::Theme* theme, bool hovered, bool pressed,
                     bool focused, bool disabled, bool focusVisible, const Spec& spec) {
  const resolvedSpec r = resolve(spec, theme, hovered, pressed, focused, disabled, focusVisible);
  layout::Style& st = e.Style;
  if (r.hasBg) st.BgColor = r.bg;
  if (r.hasRadii) {
    st.Radii = r.radii;
    const layout::Corners& c = r.radii;
    // The single Radius can only express equal corners; with 4, 0, 4, 0 it keeps its former number
    // while Radii gets all four.
    if (c.TopLeft == c.TopRight && c.TopLeft == c.BottomRight && c.TopLeft == c.BottomLeft) {
      st.Radius = c.TopLeft;
    }
  }
  if (r.hasBorder) {
    st.BorderColor = r.border;
    st.BorderWidths = r.borderW;
    const layout::Edges& w = r.borderW;
    // Unlike Radius, this is written for mixed widths too, as 0, so no earlier uniform width stays
    // behind.
    st.BorderWidth = (w.Top == w.Right && w.Top == w.Bottom && w.Top == w.Left) ? w.Top : 0;
  }
  if (r.hasBorderStyle) st.BorderStyle = r.borderStyle;
}

FrameBox scaledFrame(const resolvedSpec& r, float x, float y, float w, float h) {
  const float sx = r.scaleX == 0 ? 1 : r.scaleX;
  const float sy = r.scaleY == 0 ? 1 : r.scaleY;
  if (sx == 1 && sy == 1) return {x, y, w, h};
  // Shifting the origin by half the lost size keeps the centre in place: x 0, w 100 and scale 0.5
  // give x 25 and w 50, centre still 50.
  return {x + (1 - sx) * w * 0.5f, y + (1 - sy) * h * 0.5f, w * sx, h * sy};
}

bool reducedMotion() {
  const std::function<bool()>& probe = reducedMotionProbe();
  // Calling an empty std::function throws, hence the test. The answer is not cached, so a change
  // shows at the next resolve.
  return probe ? probe() : false;
}

void SetReducedMotionProbe(std::function<bool()> probe) { reducedMotionProbe() = std::move(probe); }

}  // namespace zelk::ui
