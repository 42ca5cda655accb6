/*
 * Builds layout styles by value. Each setter copies the whole style it is called on, changes its
 * fields in the copy and returns that, so a chain reads left to right and the later call wins
 * where two write the same field. Values are stored as given, negative numbers and NaN included.
 * Borders and corners are held twice, as one shorthand number and as four separate ones, and the
 * two Effective methods decide which form applies.
 */
#include "zelk/layout/style.hpp"

#include <utility>

namespace zelk::layout {

Style Box() { return Style{}; }

// The parameter needs the layout:: prefix because inside Style the plain name Display means this
// method; Justify, Align and Wrap are likewise hidden by fields.
Style Style::Display(layout::Display d) const {
  Style s = *this;
  s.Disp = d;
  return s;
}

Style Style::Direction(FlexDirection d) const {
  Style s = *this;
  s.Dir = d;
  return s;
}

Style Style::JustifyContent(layout::Justify j) const {
  Style s = *this;
  s.Justify = j;
  return s;
}

Style Style::AlignItems(layout::Align a) const {
  Style s = *this;
  s.Align = a;
  return s;
}

Style Style::AlignSelf(layout::Align a) const {
  Style s = *this;
  s.SelfAlign = a;
  return s;
}

Style Style::FlexWrap(layout::Wrap w) const {
  Style s = *this;
  s.Wrap = w;
  return s;
}

Style Style::FlexGrow(float g) const {
  Style s = *this;
  s.Grow = g;
  return s;
}

Style Style::FlexShrink(float v) const {
  Style s = *this;
  s.Shrink = v;
  return s;
}

Style Style::FlexBasis(float b) const {
  Style s = *this;
  s.Basis = b;
  return s;
}

Style Style::W(float w) const {
  Style s = *this;
  s.Width = w;
  return s;
}

Style Style::H(float h) const {
  Style s = *this;
  s.Height = h;
  return s;
}

Style Style::Size(float w, float h) const {
  Style s = *this;
  s.Width = w;
  s.Height = h;
  return s;
}

// Both minimums are replaced together: Min(50, kUnset) also clears a minimum height set earlier in
// the chain.
Style Style::Min(float w, float h) const {
  Style s = *this;
  s.MinWidth = w;
  s.MinHeight = h;
  return s;
}

Style Style::Max(float w, float h) const {
  Style s = *this;
  s.MaxWidth = w;
  s.MaxHeight = h;
  return s;
}

Style Style::Gap(float g) const {
  Style s = *this;
  s.RowGap = g;
  s.ColGap = g;
  return s;
}

Style Style::GapXY(float x, float y) const {
  Style s = *this;
  // x is the space between columns, so GapXY(3, 4) gives ColGap 3 and RowGap 4.
  s.ColGap = x;
  s.RowGap = y;
  return s;
}

Style Style::GridCols(std::vector<Track> tracks) const {
  Style s = *this;
  // Replaces the whole track list rather than adding to it; the by-value parameter lets a
  // temporary be moved in without a copy.
  s.Cols = std::move(tracks);
  return s;
}

Style Style::GridRows(std::vector<Track> tracks) const {
  Style s = *this;
  s.Rows = std::move(tracks);
  return s;
}

Style Style::GridAutoRows(Track t) const {
  Style s = *this;
  s.AutoRows = t;
  return s;
}

Style Style::GridArea(int64_t colStart, int64_t colSpan, int64_t rowStart, int64_t rowSpan) const {
  Style s = *this;
  s.ColStart = colStart;
  s.ColSpan = colSpan;
  s.RowStart = rowStart;
  s.RowSpan = rowSpan;
  return s;
}

Style Style::Col(int64_t start, int64_t span) const {
  Style s = *this;
  s.ColStart = start;
  s.ColSpan = span;
  return s;
}

Style Style::Row(int64_t start, int64_t span) const {
  Style s = *this;
  s.RowStart = start;
  s.RowSpan = span;
  return s;
}

Style Style::StackPosition(layout::Justify j, layout::Align a) const {
  Style s = *this;
  s.StackJustify = j;
  s.StackAlign = a;
  return s;
}

Style Style::PaddingAll(float p) const {
  Style s = *this;
  s.Padding = Edges{p, p, p, p};
  return s;
}

Style Style::PaddingXY(float x, float y) const {
  Style s = *this;
  // Edges runs top, right, bottom, left, so PaddingXY(5, 6) stores {6, 5, 6, 5}.
  s.Padding = Edges{y, x, y, x};
  return s;
}

Style Style::MarginAll(float m) const {
  Style s = *this;
  s.Margin = Edges{m, m, m, m};
  return s;
}

Style Style::Background(render::Color c) const {
  Style s = *this;
  s.BgColor = c;
  return s;
}

// Writes the shorthand and the four separate values together. With the shorthand alone, non-zero
// edges or corners from an earlier call would still win in the Effective methods.
Style Style::Border(render::Color c, float width, float radius) const {
  Style s = *this;
  s.BorderColor = c;
  s.BorderWidth = width;
  s.BorderWidths = Edges{width, width, width, width};
  s.Radius = radius;
  s.Radii = Corners{radius, radius, radius, radius};
  return s;
}

Style Style::CornerRadius(float r) const {
  Style s = *this;
  s.Radius = r;
  s.Radii = Corners{r, r, r, r};
  return s;
}

// Right and Bottom keep what they had, so an offset from an earlier AbsRight or AbsBottom
// survives.
Style Style::Absolute(float left, float top) const {
  Style s = *this;
  s.Pos = Position::Absolute;
  s.Left = left;
  s.Top = top;
  return s;
}

Style Style::AbsLeft(float v) const {
  Style s = *this;
  s.Pos = Position::Absolute;
  s.Left = v;
  return s;
}

Style Style::AbsTop(float v) const {
  Style s = *this;
  s.Pos = Position::Absolute;
  s.Top = v;
  return s;
}

Style Style::AbsRight(float v) const {
  Style s = *this;
  s.Pos = Position::Absolute;
  s.Right = v;
  return s;
}

Style Style::AbsBottom(float v) const {
  Style s = *this;
  s.Pos = Position::Absolute;
  s.Bottom = v;
  return s;
}

// One non-zero edge is enough to switch the shorthand off: BorderWidth 2 with only Left set to 1
// gives {0, 0, 0, 1}. A negative or NaN shorthand fails the > 0 test and leaves all edges at 0.
Edges Style::EffectiveBorderWidths() const {
  const Edges& w = BorderWidths;
  if (w.Top == 0 && w.Right == 0 && w.Bottom == 0 && w.Left == 0 && BorderWidth > 0) {
    return Edges{BorderWidth, BorderWidth, BorderWidth, BorderWidth};
  }
  return w;
}

Corners Style::EffectiveRadii() const {
  const Corners& r = Radii;
  if (r.TopLeft == 0 && r.TopRight == 0 && r.BottomRight == 0 && r.BottomLeft == 0 && Radius > 0) {
    return Corners{Radius, Radius, Radius, Radius};
  }
  return r;
}

}  // namespace zelk::layout
