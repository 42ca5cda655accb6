#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zelk::shape {
class TextEngine;
}

namespace zelk::ui {

// Lines of the text that fit maxW at the weight and size: paragraphs at "\n" (blank ones kept),
// words packed greedily with single spaces, a word wider than maxW cut at code point boundaries.
// Without an engine the text is only split at "\n".
std::vector<std::string> wrapTextWeight(shape::TextEngine* engine, std::string_view text,
                                        int64_t weight, float size, float maxW);
std::vector<std::string> wrapText(shape::TextEngine* engine, std::string_view text, float size,
                                  float maxW);
// The lines of one text wrapped as wrapTextWeight does, kept while the text, weight, size,
// width and the engine's fonts stay the same: text laid out on every frame is wrapped once.
class WrapCache {
 public:
  // Shared, so that a paint callback may keep the lines it was laid out with.
  std::shared_ptr<const std::vector<std::string>> Lines(shape::TextEngine* engine,
                                                        std::string_view text, int64_t weight,
                                                        float size, float maxW);

 private:
  shape::TextEngine* engine_ = nullptr;
  uint64_t fontGen_ = 0;
  std::string text_;
  int64_t weight_ = 0;
  float size_ = 0;
  float maxW_ = 0;
  std::shared_ptr<const std::vector<std::string>> lines_;
};
// Byte length of the longest prefix that passes fits, never less than the first code point (an
// invalid byte counts as a code point of one byte).
size_t splitToFit(std::string_view word, const std::function<bool(std::string_view)>& fits);
// Whether the whole piece passes fits, without measuring much more of a long piece than fits.
bool fitsWhole(std::string_view piece, const std::function<bool(std::string_view)>& fits);
// Typing after before begins a new word: before ends in white space and after does not start
// with it.
bool startsWord(std::string_view before, std::string_view after);
// min(v, hi) then max(lo, ·): lo wins when lo > hi, NaN gives max(lo, hi).
float clampf(float v, float lo, float hi);
float f32min(float a, float b);
float f32max(float a, float b);
// (x, y) moved so that the w × h box lies in the frame's viewport, the left and top edges
// winning; unchanged while no viewport is known.
std::pair<float, float> clampToViewport(float x, float y, float w, float h);

// The list without the element at i; an index outside the list leaves it unchanged.
template <class T>
std::vector<T>& removeAt(std::vector<T>& list, int64_t i) {
  if (i < 0 || static_cast<size_t>(i) >= list.size()) return list;
  list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
  return list;
}

}  // namespace zelk::ui
