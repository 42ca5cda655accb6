#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "zelk/shape/line.hpp"
#include "zelk/shape/shaper.hpp"

namespace zelk::shape {

// Swap threshold of the line cache unless set: 8 MiB.
inline constexpr int64_t kLineCacheBudget = 8 * 1024 * 1024;
// Lines with more glyphs are shaped on every call and never kept.
inline constexpr size_t kMaxCachedGlyphs = 4096;

// Keeps shaped lines so that text measured or drawn every frame is shaped once. Two generations:
// every new or re-used line goes into the hot map; when the lines added to it since the last swap
// exceed the budget, the hot map becomes the cold map (the old cold one is dropped) and a new hot
// map starts. A line used once per generation therefore stays; a line not used for a whole
// generation falls out with no per-entry bookkeeping.
//
// Keys are 64-bit FNV-1a hashes, and a key match counts as a hit without comparing texts. The key
// does not hold the font configuration: whoever changes fonts or the scale calls Invalidate.
// Main thread only.
class LineCache {
 public:
  explicit LineCache(Shaper& shaper) : shaper_(shaper) {}

  // 0 or less restores kLineCacheBudget.
  void SetBudget(int64_t bytes);
  int64_t Budget() const { return budget_; }
  // Estimated bytes of the lines put into the hot map since the last swap.
  int64_t Bytes() const { return bytes_; }
  // Lines in both generations.
  size_t Len() const { return hot_.size() + cold_.size(); }
  void Invalidate();

  // Sizes are logical points, 0 meaning the default size of the kind. A line comes back with the
  // size and weight it was first shaped with: sizes within a thousandth of a point share a line,
  // as do weights of one class (below 500, 500 to 599, 600 and above).
  Line Get(std::string_view text) { return GetAt(text, 0); }
  Line GetAt(std::string_view text, float size) { return GetAtWeight(text, 400, size); }
  Line GetAtWeight(std::string_view text, int64_t weight, float size);
  Line GetMono(std::string_view text) { return GetMonoAt(text, 0); }
  Line GetMonoAt(std::string_view text, float size);
  // Monospaced at the default size with tab stops every `tabCols` columns; 0 or less, or the font
  // system's own tab width, is GetMono.
  Line GetMonoTabs(std::string_view text, int64_t tabCols);

  // The text's clusters as the shaper's ShapeClusters gives them, kept for the last few texts
  // (kClusterTexts, and while they hold at most kClusterBytes besides the newest): a long
  // token is cut again at every new width.
  std::shared_ptr<const std::vector<ClusterAdvance>> Clusters(std::string_view text, int64_t weight,
                                                              float size);

  // For the text engine: the same lines without a copy. The reference stays valid until the next
  // call into the cache.
  const Line& lineAtWeight(std::string_view text, int64_t weight, float size);
  const Line& lineMonoAt(std::string_view text, float size);

 private:
  // A hit in the cold map moves the line to the hot map. Null when missing.
  const Line* lookup(uint64_t key);
  // Keeps the line unless it is too long; either way the line stays reachable until the next call.
  const Line& store(uint64_t key, Line line);
  const Line& insertHot(uint64_t key, Line line);
  // Counts a line put into the hot map and swaps the generations when over the budget.
  void account(const Line& line);

  Shaper& shaper_;
  std::unordered_map<uint64_t, Line> hot_;
  std::unordered_map<uint64_t, Line> cold_;
  int64_t bytes_ = 0;
  int64_t budget_ = kLineCacheBudget;
  Line uncached_;  // the last line too long to keep
  struct clusterEntry {
    uint64_t key = 0;
    std::string text;
    std::shared_ptr<const std::vector<ClusterAdvance>> clusters;
  };
  std::vector<clusterEntry> clusters_;  // newest first
};

inline constexpr size_t kClusterTexts = 8;
inline constexpr int64_t kClusterBytes = 4 * 1024 * 1024;

// A cache with empty maps and the default budget.
std::unique_ptr<LineCache> NewLineCache(Shaper& shaper);

// Estimated memory of a line: 64 bytes per glyph, 4 per code point and 96 for the record.
int64_t lineBytes(const Line& line);

// The cache keys. Each kind of line (proportional, monospaced, monospaced with its own tab width)
// hashes a fixed-size header of its kind and parameters ahead of the text, so no text can make
// one kind's key out of another's.
uint64_t hashLineAt(std::string_view text, bool mono, int64_t weight, float size);
uint64_t hashLineTabs(std::string_view text, int64_t tabCols);

}  // namespace zelk::shape
