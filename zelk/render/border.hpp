#pragma once

#include <cstdint>

namespace zelk::render {

// Corner radii of a box in points.
struct Corners {
  float TopLeft = 0;
  float TopRight = 0;
  float BottomRight = 0;
  float BottomLeft = 0;

  friend constexpr bool operator==(const Corners&, const Corners&) = default;
};

// Border widths of a box's four edges in points.
struct BorderEdges {
  float Top = 0;
  float Right = 0;
  float Bottom = 0;
  float Left = 0;

  friend constexpr bool operator==(const BorderEdges&, const BorderEdges&) = default;
};

// How a border line is drawn. Values other than these three paint as solid.
enum class BorderStyle : int32_t {
  Solid = 0,
  Dotted = 1,  // round dots whose diameter is the line width
  Dashed = 2,
};

}  // namespace zelk::render
