/*
 * Resolves overlapping coloured spans into sorted tokens that do not overlap, by painting one
 * class per byte and reading the runs back; layered sends a scanner's tokens through the same
 * painting.
 */
#include <algorithm>

#include "zelk/highlight/internal.hpp"

namespace zelk::highlight::detail {

Tokens flatten(std::vector<span> spans, int64_t lo, int64_t hi) {
  Tokens out;
  if (spans.empty() || hi <= lo) return out;
  // Long spans paint first, so short ones show on top: [0, 10) in class 2 and [3, 5) in class 5
  // read back as 2, 5, 2. At equal length the higher pattern wins.
  std::stable_sort(spans.begin(), spans.end(), [](const span& a, const span& b) {
    const int64_t la = a.end - a.start;
    const int64_t lb = b.end - b.start;
    if (la != lb) return la > lb;
    return a.pattern < b.pattern;
  });
  // One entry per byte; -1 is unset, so class 0 still paints.
  std::vector<int16_t> classes(static_cast<size_t>(hi - lo), -1);
  for (const span& s : spans) {
    const int64_t from = std::max(s.start, lo);
    const int64_t to = std::min(s.end, hi);
    for (int64_t i = from; i < to; ++i) classes[static_cast<size_t>(i - lo)] = s.cls;
  }
  const int64_t n = hi - lo;
  for (int64_t i = 0; i < n;) {
    const int16_t c = classes[static_cast<size_t>(i)];
    int64_t j = i + 1;
    while (j < n && classes[static_cast<size_t>(j)] == c) ++j;
    // Unset bytes give no token.
    if (c >= 0) out.push_back({lo + i, lo + j, static_cast<ColorClass>(c)});
    i = j;
  }
  return out;
}

Tokens layered(Scanner scan, std::string_view src) {
  const Tokens tokens = scan(src);
  std::vector<span> spans;
  spans.reserve(tokens.size());
  for (size_t i = 0; i < tokens.size(); ++i) {
    // The index serves as pattern, so of two equally long tokens the later wins.
    spans.push_back({tokens[i].Start, tokens[i].End, static_cast<uint32_t>(i), tokens[i].Class});
  }
  return flatten(std::move(spans), 0, static_cast<int64_t>(src.size()));
}

}  // namespace zelk::highlight::detail
