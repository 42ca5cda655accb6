#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "zelk/shape/font_config.hpp"
#include "zelk/shape/font_system.hpp"
#include "zelk/shape/line.hpp"

namespace zelk::shape {

// A measured text: its width and a line height, in logical points.
struct TextSize {
  float Width = 0;
  float Height = 0;
};

// Turns one line of UTF-8 text into a Line: splits it at tabs (each tab goes to the next tab
// stop), splits the pieces into runs of one direction, script and face, shapes each run, orders
// the runs for display and converts to logical points. UI text is shaped with the face of its
// weight; monospaced text with the monospaced face and its ligatures and contextual alternates
// off. Never caches; main thread only (it uses the font system's scratch state).
class Shaper {
 public:
  explicit Shaper(FontSystem& fs) : fs_(fs) {}

  // Sizes in logical points, 0 meaning the default size of the kind; weights 400 regular, 500
  // medium, 600 strong.
  Line ShapeLine(std::string_view text);
  Line ShapeLineMono(std::string_view text);
  Line ShapeLineFace(std::string_view text, bool mono);
  Line ShapeLineAt(std::string_view text, float size);
  Line ShapeLineAtWeight(std::string_view text, int64_t weight, float size);
  Line ShapeLineMonoAt(std::string_view text, float size);
  // Tab stops every `tabCols` columns (0 or less: the font system's tab width).
  Line ShapeLineMonoTabs(std::string_view text, int64_t tabCols);

  // The clusters of text, in byte order, as ShapeLineAtWeight lays it out. A long run is shaped
  // in pieces of about `chunk` code points, cut only where the shaper marks cutting safe, so
  // the advances are those of the whole line while no piece needs much memory.
  void ShapeClusters(std::string_view text, int64_t weight, float size,
                     std::vector<ClusterAdvance>* out, size_t chunk = kClusterChunk);
  static constexpr size_t kClusterChunk = 4096;
  // An estimate of those clusters at a fraction of the cost, without shaping: a character
  // starts a cluster unless it is a mark, a joiner or what follows one, an emoji modifier or
  // tag, a vowel or final Hangul jamo or the second of a flag's letters; a cluster's advance is
  // the sum of its characters' glyphs' own advances. Kerning, ligatures and contextual forms
  // make the shaped text narrower or wider than this.
  void NominalClusters(std::string_view text, int64_t weight, float size,
                       std::vector<ClusterAdvance>* out);

  // Uncached: each shapes the text.
  float Width(std::string_view text);
  TextSize Measure(std::string_view text);
  TextSize MeasureMono(std::string_view text);
  TextSize MeasureAt(std::string_view text, float size);
  TextSize MeasureAtWeight(std::string_view text, int64_t weight, float size);
  TextSize MeasureMonoAt(std::string_view text, float size);

  FontSystem& fonts() const { return fs_; }

 private:
  Line shapeLineFaceAt(std::string_view text, bool mono, int64_t weight, float size);
  Line shapeLine(std::string_view text, bool mono, int64_t weight, int64_t tabCols, float size);
  float shapeSegment(std::span<const char32_t> runes, int64_t byteOffset, bool mono, int64_t weight,
                     float pen, float size, std::vector<Glyph>* out);
  void wholeLineClusters(std::string_view text, int64_t weight, float size,
                         std::vector<ClusterAdvance>* out);
  float cellWidthAt(bool mono, int64_t weight, float size);
  zelk::shape::Metrics lineMetricsAt(bool mono, float size);
  int32_t runSize(bool mono, float size) const;
  float letterSpacing(bool mono) const;
  float toLogical(int32_t v) const;

  FontSystem& fs_;
};

std::unique_ptr<Shaper> NewShaper(FontSystem& fs);

}  // namespace zelk::shape
