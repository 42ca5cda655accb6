#pragma once

#include <cstdint>
#include <string_view>

#include "zelk/render/color.hpp"
#include "zelk/shape/line.hpp"
#include "zelk/shape/shaper.hpp"

namespace zelk::render {
class DrawList;
}

namespace zelk::shape {

// What widgets and paint functions use of a text engine: measuring and drawing at a weight and
// size, the monospaced forms, and shaped lines for hit testing. Engine implements it; the widget
// test harness has a fake with fixed advances. Sizes are logical points, 0 the default size.
class TextEngine {
 public:
  virtual ~TextEngine() = default;
  // The line's width and a line height at the size.
  virtual TextSize MeasureAtWeight(std::string_view text, int64_t weight, float size) = 0;
  virtual TextSize MeasureMonoAt(std::string_view text, float size) = 0;
  // Draw the line with the top of its box at top; each returns the width drawn.
  virtual float DrawStringTopAtWeight(render::DrawList& dl, std::string_view text, float x,
                                      float top, render::Color c, int64_t weight, float size) = 0;
  virtual float DrawStringTopMonoAt(render::DrawList& dl, std::string_view text, float x, float top,
                                    render::Color c, float size) = 0;
  // The shaped line: each glyph's x, advance and cluster bytes.
  virtual Line LineAtWeight(std::string_view text, int64_t weight, float size) = 0;
};

}  // namespace zelk::shape
