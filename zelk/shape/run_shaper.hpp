#pragma once

// Private to zelk/shape: HarfBuzz stays in here and in run_shaper.cpp.

#include <hb.h>

#include <cstdint>
#include <span>
#include <vector>

#include "zelk/shape/segmenter.hpp"

namespace zelk::shape {

// One glyph as the OpenType shaper gives it: 26.6 device pixels, y up.
struct ShapedGlyph {
  uint32_t gid = 0;
  uint32_t cluster = 0;  // index of the cluster's first code point within the shaped text
  int32_t xAdvance = 0;
  int32_t xOffset = 0;
  int32_t yOffset = 0;
  // Shaping the text cut at this glyph's cluster, each side alone, may give other glyphs.
  bool unsafeToBreak = false;
};

// Shapes single runs with HarfBuzz; one buffer serves every call.
class RunShaper {
 public:
  RunShaper();
  ~RunShaper();
  RunShaper(const RunShaper&) = delete;
  RunShaper& operator=(const RunShaper&) = delete;

  // Shapes text[run.start, run.end) of run.face at `pixelSize` (26.6, whole pixels), the rest
  // of `text` serving as context. Appends the glyphs in visual order and gives the advance.
  int32_t Shape(std::span<const uint32_t> text, const TextRun& run, int32_t pixelSize,
                std::span<const hb_feature_t> features, std::vector<ShapedGlyph>* out);
  // The advance of each code point of text[run.start, run.end) as the font's character map and
  // metrics give it, unshaped (26.6, out[i - run.start] for code point i): no kerning,
  // substitution or mark placement, for an estimate far cheaper than shaping.
  void NominalAdvances(std::span<const uint32_t> text, const TextRun& run, int32_t pixelSize,
                       std::span<int32_t> out);

 private:
  hb_buffer_t* buffer_;
  hb_language_t language_;
};

// Scratch state of every shaping call, kept by the font system.
struct ShapingScratch {
  Segmenter segment;
  RunShaper shaper;
  std::vector<uint32_t> codepoints;
  std::vector<int64_t> byteOffsets;
  std::vector<TextRun> runs;
  std::vector<ShapedGlyph> glyphs;
  std::vector<size_t> runGlyphs;  // start of each run's glyphs in `glyphs`, plus the end
  std::vector<int> order;         // run indices in display order
  std::vector<ShapedGlyph> cell;  // the glyph of a tab cell's "m"
  std::vector<int32_t> nominal;   // unshaped advances by code point
};

}  // namespace zelk::shape
