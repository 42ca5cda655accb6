#pragma once

// Private to zelk/shape.

#include <cstdint>
#include <span>
#include <vector>

#include "zelk/shape/font_face.hpp"
#include "zelk/shape/font_resolver.hpp"

namespace zelk::shape {

// A stretch of one bidirectional direction, one script and one face; [start, end) indexes the
// code points of the segment.
struct TextRun {
  int start = 0;
  int end = 0;
  bool rtl = false;
  int level = 0;  // bidirectional embedding level; odd is right to left
  Script script = kScriptLatin;
  FontFace* face = nullptr;
  int visual = 0;  // place in display order
};

// Splits text into runs (base direction left to right); runs also end where the embedding level
// changes. Its buffers are reused by every call.
class Segmenter {
 public:
  // Characters of the common script take the script of the text before them, starting with
  // `script`; each run's script goes to the resolver before the run's faces are resolved.
  void Split(std::span<const uint32_t> text, Script script, FontResolver& resolver,
             std::vector<TextRun>* runs);

 private:
  std::vector<uint32_t> types_;
  std::vector<uint32_t> brackets_;
  std::vector<int8_t> levels_;
};

// Gives every run its display order from the runs' embedding levels: from the highest level
// down to the lowest odd one, every stretch of runs at that level or above is reversed. Numbers
// inside right-to-left text (a higher, even level) so keep their place within it.
void computeBidiOrdering(std::vector<TextRun>& runs);
// Reverses order[first..last].
void swapVisualOrder(std::vector<int>& order, size_t first, size_t last);

}  // namespace zelk::shape
