#include "zelk/shape/cache.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace zelk::shape {
namespace {

constexpr uint64_t kFnvOffset = 0xCBF29CE484222325ull;
constexpr uint64_t kFnvPrime = 0x100000001B3ull;

enum class LineKind : uint8_t { UI = 1, Mono = 2, MonoTabs = 3, Clusters = 4 };

// Hashes the header, then the text. The header has the same length for every kind, so two keys
// can only be equal when kind, parameters and text all are (or by a true 64-bit collision).
uint64_t HashKey(std::string_view text, LineKind kind, uint8_t weightClass, int32_t size,
                 int64_t tabCols) {
  std::array<uint8_t, 14> header{};
  header[0] = static_cast<uint8_t>(kind);
  header[1] = weightClass;
  const auto sizeBits = static_cast<uint32_t>(size);
  for (int i = 0; i < 4; ++i) header[2 + i] = static_cast<uint8_t>(sizeBits >> (8 * i));
  const auto tabBits = static_cast<uint64_t>(tabCols);
  for (int i = 0; i < 8; ++i) header[6 + i] = static_cast<uint8_t>(tabBits >> (8 * i));

  uint64_t h = kFnvOffset;
  for (uint8_t b : header) {
    h ^= b;
    h *= kFnvPrime;
  }
  for (char c : text) {
    h ^= static_cast<uint8_t>(c);
    h *= kFnvPrime;
  }
  return h;
}

// Thousandths of a point, truncated: sizes closer than that share a line. Not-a-number counts as
// 0 (the shaper draws it at the default size) and huge values saturate rather than overflow.
int32_t SizeKey(float size) {
  const float v = size * 1000.0f;
  if (std::isnan(v)) return 0;
  if (v >= 2147483648.0f) return std::numeric_limits<int32_t>::max();
  if (v <= -2147483648.0f) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

// Weights below 500 draw with the regular face, 500 to 599 the medium one, 600 and above the
// strong one.
uint8_t WeightClass(int64_t weight) {
  if (weight >= 600) return 2;
  if (weight >= 500) return 1;
  return 0;
}

}  // namespace

uint64_t hashLineAt(std::string_view text, bool mono, int64_t weight, float size) {
  if (mono) return HashKey(text, LineKind::Mono, 0, SizeKey(size), 0);
  return HashKey(text, LineKind::UI, WeightClass(weight), SizeKey(size), 0);
}

uint64_t hashLineTabs(std::string_view text, int64_t tabCols) {
  return HashKey(text, LineKind::MonoTabs, 0, 0, tabCols);
}

int64_t lineBytes(const Line& line) {
  return 64 * static_cast<int64_t>(line.Glyphs.size()) +
         4 * static_cast<int64_t>(line.Runes.size()) + 96;
}

std::unique_ptr<LineCache> NewLineCache(Shaper& shaper) {
  return std::make_unique<LineCache>(shaper);
}

void LineCache::SetBudget(int64_t bytes) { budget_ = bytes > 0 ? bytes : kLineCacheBudget; }

void LineCache::Invalidate() {
  hot_ = {};
  cold_ = {};
  bytes_ = 0;
  clusters_.clear();
}

std::shared_ptr<const std::vector<ClusterAdvance>> LineCache::Clusters(std::string_view text,
                                                                       int64_t weight, float size) {
  const uint64_t key = HashKey(text, LineKind::Clusters, WeightClass(weight), SizeKey(size), 0);
  for (size_t i = 0; i < clusters_.size(); i++) {
    if (clusters_[i].key != key || clusters_[i].text != text) continue;
    std::rotate(clusters_.begin(), clusters_.begin() + static_cast<std::ptrdiff_t>(i),
                clusters_.begin() + static_cast<std::ptrdiff_t>(i) + 1);
    return clusters_.front().clusters;
  }
  auto out = std::make_shared<std::vector<ClusterAdvance>>();
  shaper_.ShapeClusters(text, weight, size, out.get());
  clusters_.insert(clusters_.begin(), clusterEntry{key, std::string(text), out});
  int64_t bytes = 0;
  for (size_t i = 1; i < clusters_.size(); i++) {
    bytes += static_cast<int64_t>(clusters_[i].text.size() +
                                  clusters_[i].clusters->size() * sizeof(ClusterAdvance));
    if (i >= kClusterTexts || bytes > kClusterBytes) {
      clusters_.resize(i);
      break;
    }
  }
  return out;
}

const Line* LineCache::lookup(uint64_t key) {
  if (auto it = hot_.find(key); it != hot_.end()) return &it->second;
  auto node = cold_.extract(key);
  if (node.empty()) return nullptr;
  // Moving the node keeps the line where it is: nothing is copied, and the pointer stays good
  // through a swap, which moves whole maps.
  const Line* line = &hot_.insert(std::move(node)).position->second;
  account(*line);
  return line;
}

const Line& LineCache::insertHot(uint64_t key, Line line) {
  const Line& stored = hot_.insert_or_assign(key, std::move(line)).first->second;
  account(stored);
  return stored;
}

void LineCache::account(const Line& line) {
  bytes_ += lineBytes(line);
  if (bytes_ <= budget_) return;
  // The whole generation moves at once; the line just inserted now sits in the cold map.
  const size_t count = hot_.size();
  cold_ = std::move(hot_);
  hot_ = {};
  hot_.reserve(count / 2 + 1);
  bytes_ = 0;
}

const Line& LineCache::store(uint64_t key, Line line) {
  if (line.Glyphs.size() <= kMaxCachedGlyphs) return insertHot(key, std::move(line));
  uncached_ = std::move(line);
  return uncached_;
}

const Line& LineCache::lineAtWeight(std::string_view text, int64_t weight, float size) {
  const uint64_t key = hashLineAt(text, false, weight, size);
  if (const Line* line = lookup(key)) return *line;
  return store(key, shaper_.ShapeLineAtWeight(text, weight, size));
}

const Line& LineCache::lineMonoAt(std::string_view text, float size) {
  const uint64_t key = hashLineAt(text, true, 400, size);
  if (const Line* line = lookup(key)) return *line;
  return store(key, shaper_.ShapeLineMonoAt(text, size));
}

Line LineCache::GetAtWeight(std::string_view text, int64_t weight, float size) {
  return lineAtWeight(text, weight, size);
}

Line LineCache::GetMonoAt(std::string_view text, float size) { return lineMonoAt(text, size); }

Line LineCache::GetMonoTabs(std::string_view text, int64_t tabCols) {
  if (tabCols <= 0 || tabCols == shaper_.fonts().TabCols()) return GetMono(text);
  const uint64_t key = hashLineTabs(text, tabCols);
  if (const Line* line = lookup(key)) return *line;
  return store(key, shaper_.ShapeLineMonoTabs(text, tabCols));
}

}  // namespace zelk::shape
