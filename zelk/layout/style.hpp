#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "zelk/render/border.hpp"
#include "zelk/render/color.hpp"

namespace zelk::layout {

// The one "automatic" length: a quiet NaN. Any NaN counts as unset (IsUnset), so a value computed
// into NaN is treated the same way. Never build the toolkit with -ffast-math: it folds isnan away.
inline constexpr float kUnset = std::bit_cast<float>(0x7FC00000u);

inline bool IsUnset(float v) { return std::isnan(v); }

// The enumerations are 64-bit so that any stored value survives; values outside the named ones
// fall back as each layout describes.
enum class Display : int64_t { Flex = 0, Grid = 1, Stack = 2 };
enum class FlexDirection : int64_t { Row = 0, RowReverse = 1, Column = 2, ColumnReverse = 3 };
enum class Justify : int64_t {
  Start = 0,
  Center = 1,
  End = 2,
  SpaceBetween = 3,
  SpaceAround = 4,
  SpaceEvenly = 5,
};
// None on a child's SelfAlign defers to its flex parent (and stretches in a grid cell); on a
// container's Align it places at the start.
enum class Align : int64_t { None = 0, Start = 1, Center = 2, End = 3, Stretch = 4 };
enum class Wrap : int64_t { NoWrap = 0, Lines = 1 };
enum class Position : int64_t { Flow = 0, Absolute = 1 };
enum class TrackKind : int64_t { Fixed = 0, Fraction = 1, Content = 2 };

struct Edges {
  float Top = 0;
  float Right = 0;
  float Bottom = 0;
  float Left = 0;

  bool AnyPositive() const { return Top > 0 || Right > 0 || Bottom > 0 || Left > 0; }
  bool operator==(const Edges&) const = default;
};

struct Corners {
  float TopLeft = 0;
  float TopRight = 0;
  float BottomRight = 0;
  float BottomLeft = 0;

  bool AnyPositive() const {
    return TopLeft > 0 || TopRight > 0 || BottomRight > 0 || BottomLeft > 0;
  }
  bool operator==(const Corners&) const = default;
};

// A grid track: points for Fixed, a weight of the remaining space for Fraction, ignored for
// Content.
struct Track {
  TrackKind Kind = TrackKind::Fixed;
  float Value = 0;

  bool operator==(const Track&) const = default;
};

// Layout and decoration of one element. A default-constructed Style is the default style (Box).
// Widths and heights are border-box sizes; Basis counts the content only.
struct Style {
  layout::Display Disp = layout::Display::Flex;
  FlexDirection Dir = FlexDirection::Column;
  layout::Justify Justify = layout::Justify::Start;
  layout::Align Align = layout::Align::Stretch;
  layout::Align SelfAlign = layout::Align::None;
  layout::Wrap Wrap = layout::Wrap::NoWrap;
  Position Pos = Position::Flow;
  float Grow = 0;
  float Shrink = 1;
  float Basis = kUnset;
  float Width = kUnset;
  float Height = kUnset;
  float MinWidth = kUnset;
  float MinHeight = kUnset;
  float MaxWidth = kUnset;
  float MaxHeight = kUnset;
  Edges Margin;
  Edges Padding;
  float RowGap = 0;
  float ColGap = 0;
  std::vector<Track> Cols;
  std::vector<Track> Rows;
  Track AutoRows{TrackKind::Fraction, 1};
  int64_t ColStart = 0;
  int64_t ColSpan = 0;
  int64_t RowStart = 0;
  int64_t RowSpan = 0;
  layout::Justify StackJustify = layout::Justify::Center;
  layout::Align StackAlign = layout::Align::Center;
  float Left = kUnset;
  float Top = kUnset;
  float Right = kUnset;
  float Bottom = kUnset;
  render::Color BgColor{};
  render::Color BorderColor{};
  float BorderWidth = 0;
  Edges BorderWidths;
  render::BorderStyle BorderStyle = render::BorderStyle::Solid;
  float Radius = 0;
  Corners Radii;

  // Each of these returns a changed copy and leaves this style as it is.
  [[nodiscard]] Style Display(layout::Display d) const;
  [[nodiscard]] Style Direction(FlexDirection d) const;
  [[nodiscard]] Style JustifyContent(layout::Justify j) const;
  [[nodiscard]] Style AlignItems(layout::Align a) const;
  [[nodiscard]] Style AlignSelf(layout::Align a) const;
  [[nodiscard]] Style FlexWrap(layout::Wrap w) const;
  [[nodiscard]] Style FlexGrow(float g) const;
  [[nodiscard]] Style FlexShrink(float s) const;
  [[nodiscard]] Style FlexBasis(float b) const;
  [[nodiscard]] Style W(float w) const;
  [[nodiscard]] Style H(float h) const;
  [[nodiscard]] Style Size(float w, float h) const;
  [[nodiscard]] Style Min(float w, float h) const;
  [[nodiscard]] Style Max(float w, float h) const;
  [[nodiscard]] Style Gap(float g) const;
  [[nodiscard]] Style GapXY(float x, float y) const;
  [[nodiscard]] Style GridCols(std::vector<Track> tracks) const;
  [[nodiscard]] Style GridRows(std::vector<Track> tracks) const;
  [[nodiscard]] Style GridAutoRows(Track t) const;
  [[nodiscard]] Style GridArea(int64_t colStart, int64_t colSpan, int64_t rowStart,
                               int64_t rowSpan) const;
  [[nodiscard]] Style Col(int64_t start, int64_t span) const;
  [[nodiscard]] Style Row(int64_t start, int64_t span) const;
  [[nodiscard]] Style StackPosition(layout::Justify j, layout::Align a) const;
  [[nodiscard]] Style PaddingAll(float p) const;
  [[nodiscard]] Style PaddingXY(float x, float y) const;
  [[nodiscard]] Style MarginAll(float m) const;
  [[nodiscard]] Style Background(render::Color c) const;
  [[nodiscard]] Style Border(render::Color c, float width, float radius) const;
  [[nodiscard]] Style CornerRadius(float r) const;
  [[nodiscard]] Style Absolute(float left, float top) const;
  [[nodiscard]] Style AbsLeft(float v) const;
  [[nodiscard]] Style AbsTop(float v) const;
  [[nodiscard]] Style AbsRight(float v) const;
  [[nodiscard]] Style AbsBottom(float v) const;

  // BorderWidth on every edge while all four BorderWidths are 0, else the four BorderWidths.
  Edges EffectiveBorderWidths() const;
  // Radius on every corner while all four Radii are 0, else the four Radii.
  Corners EffectiveRadii() const;
};

// The default style: a stretching flex column.
Style Box();

}  // namespace zelk::layout
