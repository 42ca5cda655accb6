#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "zelk/input/cursor.hpp"
#include "zelk/layout/style.hpp"
#include "zelk/render/border.hpp"
#include "zelk/render/color.hpp"
#include "zelk/ui/core/token.hpp"

namespace zelk::layout {
class Element;
}

namespace zelk::ui {

// A colour by token or by literal value; unset while on is false.
struct colorRef {
  bool on = false;
  Token token = TokenTransparent;
  render::Color lit;
  bool useLit = false;

  friend bool operator==(const colorRef&, const colorRef&) = default;
};

// The widget state a rule applies in; other values never apply.
using Condition = int64_t;
inline constexpr Condition CondHovered = 0;
inline constexpr Condition CondPressed = 1;
inline constexpr Condition CondFocused = 2;
inline constexpr Condition CondDisabled = 3;
// Focused, and the last input came from the keyboard (the focus ring shows).
inline constexpr Condition CondFocusVisible = 4;

struct whenRule;

// The style of one widget. Every field has its own set flag (the flag follows the fields it
// belongs to), so specs layer: component style, then the node's own spec, then the state rules
// that apply. Builders return a changed copy. The rule list may be shared between copies and is
// never changed in place.
struct Spec {
  colorRef bg;
  colorRef fg;
  colorRef border;
  layout::Edges borderW;
  uint8_t borderSet = 0;  // 1 top, 2 right, 4 bottom, 8 left
  render::BorderStyle borderStyle = render::BorderStyle::Solid;
  bool hasBorderStyle = false;
  layout::Corners radii;
  uint8_t radiusSet = 0;  // 1 top-left, 2 top-right, 4 bottom-right, 8 bottom-left
  input::Cursor cursor = input::Cursor::Arrow;
  bool hasCursor = false;
  float scaleX = 0;
  float scaleY = 0;
  bool hasScale = false;
  float gap = 0;
  bool hasGap = false;
  layout::Edges pad;
  bool hasPad = false;
  layout::Edges margin;
  bool hasMargin = false;
  float grow = 0;
  float shrink = 0;
  bool hasGrow = false;
  bool hasShrink = false;
  float width = 0;
  float height = 0;
  bool hasW = false;
  bool hasH = false;
  float minW = 0;
  float minH = 0;
  bool hasMinW = false;
  bool hasMinH = false;
  float maxW = 0;
  bool hasMaxW = false;
  float fontSize = 0;
  bool hasFontSize = false;
  int64_t fontWeight = 0;
  bool hasFontWeight = false;
  layout::Justify justify = layout::Justify::Start;
  bool hasJustify = false;
  layout::Align align = layout::Align::None;
  bool hasAlign = false;
  bool wrap = false;
  bool hasWrap = false;
  std::shared_ptr<const std::vector<whenRule>> when;

  [[nodiscard]] Spec TextColor(Token t) const;
  [[nodiscard]] Spec TextColorLit(render::Color c) const;
  [[nodiscard]] Spec FontWeight(int64_t weight) const;
  [[nodiscard]] Spec Cursor(input::Cursor c) const;
  [[nodiscard]] Spec Scale(float x, float y) const;
  [[nodiscard]] Spec Gap(float g) const;
  [[nodiscard]] Spec Padding(float p) const;
  [[nodiscard]] Spec PaddingXY(float x, float y) const;
  [[nodiscard]] Spec PaddingLeft(float p) const;
  [[nodiscard]] Spec PaddingRight(float p) const;
  [[nodiscard]] Spec PaddingTop(float p) const;
  [[nodiscard]] Spec PaddingBottom(float p) const;
  [[nodiscard]] Spec Border(Token t, float width) const;
  [[nodiscard]] Spec BorderColor(render::Color c, float width) const;
  [[nodiscard]] Spec BorderTop(Token t, float width) const;
  [[nodiscard]] Spec BorderRight(Token t, float width) const;
  [[nodiscard]] Spec BorderBottom(Token t, float width) const;
  [[nodiscard]] Spec BorderLeft(Token t, float width) const;
  [[nodiscard]] Spec BorderTopColor(render::Color c, float width) const;
  [[nodiscard]] Spec BorderRightColor(render::Color c, float width) const;
  [[nodiscard]] Spec BorderBottomColor(render::Color c, float width) const;
  [[nodiscard]] Spec BorderLeftColor(render::Color c, float width) const;
  [[nodiscard]] Spec BorderStyle(render::BorderStyle s) const;
  [[nodiscard]] Spec Radius(float r) const;
  [[nodiscard]] Spec RadiusTopLeft(float r) const;
  [[nodiscard]] Spec RadiusTopRight(float r) const;
  [[nodiscard]] Spec RadiusBottomRight(float r) const;
  [[nodiscard]] Spec RadiusBottomLeft(float r) const;
  // A new rule list: this spec's rules followed by {cond, patch}.
  [[nodiscard]] Spec When(Condition cond, const Spec& patch) const;

  // The rules, empty when there are none.
  const std::vector<whenRule>& rules() const;
};

struct whenRule {
  Condition cond = CondHovered;
  Spec patch;
};

// A spec resolved for one state: what painting needs.
struct resolvedSpec {
  render::Color bg;
  render::Color fg;
  render::Color border;
  bool hasBg = false;
  bool hasFg = false;
  bool hasBorder = false;
  layout::Edges borderW;
  layout::Corners radii;
  bool hasRadii = false;
  render::BorderStyle borderStyle = render::BorderStyle::Solid;
  bool hasBorderStyle = false;
  input::Cursor cursor = input::Cursor::Arrow;
  bool hasCursor = false;
  float scaleX = 1;
  float scaleY = 1;
  float fontSize = 0;
  bool hasFontSize = false;
  int64_t fontWeight = 0;
  bool hasFontWeight = false;
};

// Starters.
Spec Background(Token t);
Spec BackgroundColor(render::Color c);

// Over laid on base: each set part of over replaces base's; rules are base's then over's, in a
// new list only when over has rules. Wrap is not merged (only the node builder sets it).
Spec merge(const Spec& base, const Spec& over);
void mergeBorderSides(Spec& base, const Spec& over);
void mergeRadiusCorners(Spec& base, const Spec& over);

// The reference's colour in the theme: (false, transparent) when unset; token 0 is set and
// transparent.
std::pair<bool, render::Color> resolve(const colorRef& ref, const theme::Theme* theme);
// The `Spec` for one state: the last rule of each condition is merged over the base in the order
// hovered, pressed, focused, focus visible, disabled; hovered and pressed patches are skipped
// while disabled. The scale applies only while reduced motion is off.
resolvedSpec resolve(const Spec& spec, const theme::Theme* theme, bool hovered, bool pressed,
                     bool focused, bool disabled, bool focusVisible);

// A `Spec`'s sizes, spacing, flex and alignment on a copy of the style.
layout::Style applyLayoutSpec(layout::Style style, const Spec& spec);
// The resolved background, radii, border and line style on the element's style.
void applyVisualSpec(layout::Element& e, const theme::Theme* theme, bool hovered, bool pressed,
                     bool focused, bool disabled, bool focusVisible, const Spec& spec);

struct FrameBox {
  float X = 0;
  float Y = 0;
  float W = 0;
  float H = 0;
  friend bool operator==(const FrameBox&, const FrameBox&) = default;
};
// The box scaled about its centre by the resolved scale (a 0 counts as 1).
FrameBox scaledFrame(const resolvedSpec& r, float x, float y, float w, float h);

// Whether the system asks for reduced motion. The desktop integration installs the real probe;
// until then (and in tests that set none) it is false.
bool reducedMotion();
void SetReducedMotionProbe(std::function<bool()> probe);

}  // namespace zelk::ui
