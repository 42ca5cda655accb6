#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "zelk/render/color.hpp"
#include "zelk/shape/font_config.hpp"
#include "zelk/shape/line.hpp"
#include "zelk/shape/shaper.hpp"

namespace zelk::render {
class DrawList;
}

namespace zelk::shape {

// The colour of a glyph, by the byte offset of its cluster in the line's text.
using TintFunc = std::function<render::Color(int64_t clusterByte)>;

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
  // The clusters of the line LineAtWeight gives, in byte order with the text's own byte offsets,
  // without building the line: cutting a long word goes by them.
  virtual std::shared_ptr<const std::vector<ClusterAdvance>> ClusterAdvances(std::string_view text,
                                                                             int64_t weight,
                                                                             float size) = 0;
  // An estimate of those clusters without shaping (Shaper::NominalClusters), for text too long
  // to shape before it is shown.
  virtual void NominalClusters(std::string_view text, int64_t weight, float size,
                               std::vector<ClusterAdvance>* out) = 0;

  // The monospaced face at its own size, as the code editor uses it.
  virtual TextSize MeasureMono(std::string_view text) = 0;
  virtual zelk::shape::Metrics MetricsMono() const = 0;
  // Tabs expand to the next multiple of tabCols columns (0: the font system's tab width).
  virtual Line LineMonoTabs(std::string_view text, int64_t tabCols) = 0;
  // Draws a shaped line with a colour per glyph, chosen by the glyph's cluster byte.
  virtual void DrawLineGlyphs(render::DrawList& dl, const TintFunc& tint, float x, float top,
                              const Line& line) = 0;
  // The default tab width in columns.
  virtual int64_t TabWidth() const = 0;
  // Changes whenever faces, sizes or the display scale change.
  virtual uint64_t FontGen() const = 0;
};

}  // namespace zelk::shape
