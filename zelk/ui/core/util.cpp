#include "zelk/ui/core/util.hpp"

#include <algorithm>
#include <cmath>

#include "base/utf8.hpp"
#include "zelk/shape/line.hpp"
#include "zelk/shape/text_engine.hpp"
#include "zelk/ui/core/ctx.hpp"

namespace zelk::ui {
namespace {

// Words of a paragraph at runs of Unicode white space.
std::vector<std::string_view> words(std::string_view s) {
  std::vector<std::string_view> out;
  size_t i = 0;
  size_t start = std::string_view::npos;
  while (i < s.size()) {
    size_t w = 0;
    const char32_t r = base::utf8::Decode(s.substr(i), &w);
    const bool space = base::utf8::IsSpace(r) && !(r == base::utf8::kRuneError && w == 1);
    if (space) {
      if (start != std::string_view::npos) out.push_back(s.substr(start, i - start));
      start = std::string_view::npos;
    } else if (start == std::string_view::npos) {
      start = i;
    }
    i += w == 0 ? 1 : w;
  }
  if (start != std::string_view::npos) out.push_back(s.substr(start));
  return out;
}

// A word wider than the line cut at cluster starts into pieces that fit, from the advances of
// the word's clusters shaped once: a long token costs in proportion to its length, where
// measuring piece after piece cost its square. Full pieces go to lines; the last is returned for
// the next words to join, or also goes to lines (leaving nothing) when it is one cluster that
// does not fit.
std::string_view cutLongWord(shape::TextEngine* engine, std::string_view word, int64_t weight,
                             float size, float maxW, std::vector<std::string>& lines) {
  const auto clusters = engine->ClusterAdvances(word, weight, size);
  // A piece's last glyph was shaped against the next one: alone it may be wider by the pair's
  // kerning, which stays well under half the size. Only a cluster that ends a piece within that
  // much of the width is measured alone (a lookup once the engine has seen that character).
  const float slack = size * 0.5f;
  auto alone = [&](size_t from, size_t to) {
    return engine->MeasureAtWeight(word.substr(from, to - from), weight, size).Width;
  };
  size_t start = 0;
  size_t last = 0;  // where the piece's last cluster starts
  float width = 0;
  for (size_t i = 0; i < clusters->size(); i++) {
    const size_t c = (*clusters)[i].Byte;
    const size_t cEnd = i + 1 < clusters->size() ? (*clusters)[i + 1].Byte : word.size();
    const float w = (*clusters)[i].Advance;
    if (c > start && width + w + slack > maxW && width + alone(c, cEnd) > maxW) {
      lines.emplace_back(word.substr(start, c - start));
      start = c;
      width = 0;
    }
    last = c;
    width += w;
  }
  // One cluster left that does not fit: it takes a line of its own, as the cuts before it did.
  if (last == start && width + slack > maxW && alone(start, word.size()) > maxW) {
    lines.emplace_back(word.substr(start));
    return {};
  }
  return word.substr(start);
}

}  // namespace

size_t splitToFit(std::string_view word, const std::function<bool(std::string_view)>& fits) {
  if (word.empty()) return 0;
  auto next = [&](size_t at) {
    size_t w = 0;
    base::utf8::Decode(word.substr(at), &w);
    return at + (w == 0 ? 1 : w);
  };
  // ends[i] is where code point i ends; found only as far as the search looks.
  std::vector<size_t> ends{next(0)};
  auto reach = [&](size_t i) {
    while (ends.size() <= i && ends.back() < word.size()) ends.push_back(next(ends.back()));
    return std::min(i, ends.size() - 1);
  };
  // Gallop, then halve: each measure is at most about twice the part that fits, so cutting a
  // long word into lines costs in proportion to its length, not its square.
  size_t good = 0;  // the first code point is taken even when it does not fit
  size_t bad = 0;
  for (size_t probe = 1;; probe = probe * 2 + 1) {
    const size_t i = reach(probe);
    if (i == good) return ends[good];  // the whole word fits
    if (!fits(word.substr(0, ends[i]))) {
      bad = i;
      break;
    }
    good = i;
  }
  while (bad - good > 1) {
    const size_t mid = good + (bad - good) / 2;
    if (fits(word.substr(0, ends[mid]))) {
      good = mid;
    } else {
      bad = mid;
    }
  }
  return ends[good];
}

bool fitsWhole(std::string_view piece, const std::function<bool(std::string_view)>& fits) {
  // Short pieces are measured at once; a long one never whole, as it rarely fits anyway.
  constexpr size_t kMeasureAtOnce = 256;
  if (piece.size() <= kMeasureAtOnce) return fits(piece);
  return splitToFit(piece, fits) == piece.size();
}

std::vector<std::string> wrapTextWeight(shape::TextEngine* engine, std::string_view text,
                                        int64_t weight, float size, float maxW) {
  std::vector<std::string> lines;
  auto paragraphs = [&](auto&& each) {
    size_t start = 0;
    while (true) {
      const size_t nl = text.find('\n', start);
      each(text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start));
      if (nl == std::string_view::npos) break;
      start = nl + 1;
    }
  };
  if (engine == nullptr) {
    paragraphs([&](std::string_view p) { lines.emplace_back(p); });
    return lines;
  }
  const std::function<bool(std::string_view)> fits = [&](std::string_view piece) {
    return engine->MeasureAtWeight(piece, weight, size).Width <= maxW;
  };
  paragraphs([&](std::string_view p) {
    std::string line;
    for (std::string_view word : words(p)) {
      std::string candidate;
      if (line.empty()) {
        candidate.assign(word);
      } else {
        candidate.reserve(line.size() + 1 + word.size());
        candidate.append(line).append(" ").append(word);
      }
      if (fitsWhole(candidate, fits)) {
        line = std::move(candidate);
        continue;
      }
      if (!line.empty()) lines.push_back(std::move(line));
      line.assign(cutLongWord(engine, word, weight, size, maxW, lines));
    }
    lines.push_back(std::move(line));
  });
  return lines;
}

std::shared_ptr<const std::vector<std::string>> WrapCache::Lines(shape::TextEngine* engine,
                                                                 std::string_view text,
                                                                 int64_t weight, float size,
                                                                 float maxW) {
  const uint64_t gen = engine != nullptr ? engine->FontGen() : 0;
  if (lines_ && engine == engine_ && gen == fontGen_ && weight == weight_ && size == size_ &&
      maxW == maxW_ && text == text_) {
    return lines_;
  }
  lines_ = std::make_shared<const std::vector<std::string>>(
      wrapTextWeight(engine, text, weight, size, maxW));
  engine_ = engine;
  fontGen_ = gen;
  text_.assign(text);
  weight_ = weight;
  size_ = size;
  maxW_ = maxW;
  return lines_;
}

std::vector<std::string> wrapText(shape::TextEngine* engine, std::string_view text, float size,
                                  float maxW) {
  return wrapTextWeight(engine, text, 400, size, maxW);
}

bool startsWord(std::string_view before, std::string_view after) {
  if (before.empty()) return false;
  // The last code point of before: step back over continuation bytes, at most three.
  size_t start = before.size() - 1;
  for (int k = 0; k < 3 && start > 0 && (static_cast<unsigned char>(before[start]) & 0xC0) == 0x80;
       k++) {
    start--;
  }
  size_t w = 0;
  char32_t last = base::utf8::Decode(before.substr(start), &w);
  if (start + w != before.size()) last = base::utf8::kRuneError;  // a stray continuation byte
  if (!base::utf8::IsSpace(last)) return false;
  if (after.empty()) return true;
  return !base::utf8::IsSpace(base::utf8::Decode(after, &w));
}

float clampf(float v, float lo, float hi) {
  if (std::isnan(v)) return std::max(lo, hi);
  return std::max(lo, std::min(v, hi));
}

float f32min(float a, float b) { return a < b ? a : b; }
float f32max(float a, float b) { return a > b ? a : b; }

std::pair<float, float> clampToViewport(float x, float y, float w, float h) {
  const auto [vw, vh] = frameViewport();
  if (vw <= 0 || vh <= 0) return {x, y};
  return {std::max(0.f, std::min(x, vw - w)), std::max(0.f, std::min(y, vh - h))};
}

}  // namespace zelk::ui
