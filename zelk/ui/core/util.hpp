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
// words packed greedily with single spaces, a word wider than maxW cut at cluster boundaries.
// Without an engine the text is only split at "\n".
std::vector<std::string> wrapTextWeight(shape::TextEngine* engine, std::string_view text,
                                        int64_t weight, float size, float maxW);
std::vector<std::string> wrapText(shape::TextEngine* engine, std::string_view text, float size,
                                  float maxW);

// Words longer than this many bytes are cut by estimate (see WrappedLines).
inline constexpr size_t kEstimatedWord = 4096;

// A text wrapped as wrapTextWeight wraps it, except that a word longer than kEstimatedWord bytes
// is cut where the unshaped advances of its clusters say, a little short of the width, and each
// of its lines is shaped only when it is asked for: shaping a long token whole costs many times
// what the few lines in view do. A line that then turns out too wide is cut shorter at a cluster
// boundary, its rest going to the line after it, so the count of lines may still grow while
// such lines are unchecked.
class WrappedLines {
 public:
  // Without estimate, every word is cut from its shaped clusters at once.
  WrappedLines(shape::TextEngine* engine, std::string_view text, int64_t weight, float size,
               float maxW, bool estimate = true);

  size_t size() const { return lines_.size(); }
  bool empty() const { return lines_.empty(); }
  // Line i (below size()) as it is drawn, checked first when it was cut by estimate.
  const std::string& Line(size_t i);
  // Every line, each checked.
  std::vector<std::string> All();
  // Lines cut by estimate and not yet checked.
  size_t Unchecked() const;
  const std::string& Text() const { return text_; }

 private:
  struct line {
    std::string text;
    bool estimated = false;  // a piece of a long word, its width not yet measured
    bool piece = false;      // a piece of a long word, from and to its bytes in the text
    size_t from = 0;
    size_t to = 0;
    size_t paraEnd = 0;  // where its paragraph ends in the text
  };
  // The lines of text[from, paraEnd), starting a new line at from (inside a long word when
  // inLongWord).
  void wrapFrom(size_t from, size_t paraEnd, std::vector<line>& out, bool inLongWord = false);
  // A long word cut by estimate: full pieces go to out, the last is returned.
  std::string_view cutEstimated(std::string_view word, size_t paraEnd, std::vector<line>& out);
  bool fits(std::string_view s);
  // Checks line i, cutting it shorter when it does not fit or its end parts a cluster.
  void check(size_t i);
  // The end of the longest part of text[from, end) that fits, by estimated clusters, keeping one.
  size_t fitEnd(size_t from, size_t end);
  // Where the cluster holding at starts and where the next one does, in the word shaped around
  // at (a ligature or a syllable joins characters on either side); {at, at} when one starts
  // at at.
  std::pair<size_t, size_t> clusterAround(size_t from, size_t at);

  shape::TextEngine* engine_;
  std::string text_;
  int64_t weight_;
  float size_;
  float maxW_;
  bool estimate_;
  std::vector<line> lines_;
};

// The lines of one text wrapped as WrappedLines does, kept while the text, weight, size, width
// and the engine's fonts stay the same: text laid out on every frame is wrapped once.
class WrapCache {
 public:
  // Shared, so that a paint callback may keep the lines it was laid out with.
  std::shared_ptr<WrappedLines> Lines(shape::TextEngine* engine, std::string_view text,
                                      int64_t weight, float size, float maxW);

 private:
  shape::TextEngine* engine_ = nullptr;
  uint64_t fontGen_ = 0;
  int64_t weight_ = 0;
  float size_ = 0;
  float maxW_ = 0;
  std::shared_ptr<WrappedLines> lines_;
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
