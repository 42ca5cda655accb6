/*
 * Wraps text to a width and offers small helpers for word starts and for clamping numbers and
 * positions. Wrapping goes paragraph by paragraph: each is cut into words, words are joined while
 * the measured line fits, and a word too wide for a line of its own is cut by splitToFit. Offsets
 * are in bytes, but the text is walked by decoded code points, so valid UTF-8 sequences are not
 * cut in half.
 */
#include "zelk/ui/util.hpp"

#include <algorithm>
#include <cmath>

#include "base/utf8.hpp"
#include "zelk/shape/text_engine.hpp"
#include "zelk/ui/ctx.hpp"

namespace zelk::ui {
namespace {

// Words of a paragraph at runs of Unicode white space.
std::vector<std::string_view> words(std::string_view s) {
  // The words are views into s, so they are valid only as long as its storage is.
  std::vector<std::string_view> out;
  size_t i = 0;
  size_t start = std::string_view::npos;
  while (i < s.size()) {
    size_t w = 0;
    const char32_t r = base::utf8::Decode(s.substr(i), &w);
    // A byte that does not decode counts as part of a word, so it stays in the text.
    const bool space = base::utf8::IsSpace(r) && !(r == base::utf8::kRuneError && w == 1);
    if (space) {
      if (start != std::string_view::npos) out.push_back(s.substr(start, i - start));
      start = std::string_view::npos;
    } else if (start == std::string_view::npos) {
      start = i;
    }
    // Moves on by at least one byte, or a decode of width 0 would loop forever.
    i += w == 0 ? 1 : w;
  }
  if (start != std::string_view::npos) out.push_back(s.substr(start));
  return out;
}

}  // namespace

// Returns the byte length of the longest prefix found by adding code points until fits refuses.
// The first code point is taken without asking, so a non-empty word gives at least 1 and the loop
// in wrapTextWeight makes progress even when nothing fits.
size_t splitToFit(std::string_view word, const std::function<bool(std::string_view)>& fits) {
  if (word.empty()) return 0;
  size_t w = 0;
  base::utf8::Decode(word, &w);
  size_t n = w == 0 ? 1 : w;
  size_t end = n;
  while (end < word.size()) {
    size_t step = 0;
    base::utf8::Decode(word.substr(end), &step);
    end += step == 0 ? 1 : step;
    if (!fits(word.substr(0, end))) break;
    n = end;
  }
  return n;
}

// Fills lines greedily and joins words with one space, so runs of white space shrink and leading
// ones vanish. An empty paragraph still gives a line: "a\n\nb" becomes three.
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
  // With nothing to measure by, the text is split at newlines only and its spacing is kept.
  if (engine == nullptr) {
    paragraphs([&](std::string_view p) { lines.emplace_back(p); });
    return lines;
  }
  auto fits = [&](std::string_view piece) {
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
      if (fits(candidate)) {
        line = std::move(candidate);
        continue;
      }
      if (!line.empty()) lines.push_back(std::move(line));
      std::string_view rest = word;
      while (!rest.empty() && !fits(rest)) {
        const size_t n = splitToFit(rest, fits);
        lines.emplace_back(rest.substr(0, n));
        rest.remove_prefix(n);
      }
      // The tail of a split word opens the next line, so following words can still join it.
      line.assign(rest);
    }
    lines.push_back(std::move(line));
  });
  return lines;
}

std::vector<std::string> wrapText(shape::TextEngine* engine, std::string_view text, float size,
                                  float maxW) {
  return wrapTextWeight(engine, text, 400, size, maxW);
}

// True between white space and a word, as in "ab " before "cd". An empty before gives false; an
// empty after gives true if before ends in white space.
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

// NaN gives the larger bound. If the bounds are swapped, lo wins: clampf(5, 10, 3) is 10.
float clampf(float v, float lo, float hi) {
  if (std::isnan(v)) return std::max(lo, hi);
  return std::max(lo, std::min(v, hi));
}

// Both helpers return b when either argument is NaN, because the comparison is then false.
float f32min(float a, float b) { return a < b ? a : b; }
float f32max(float a, float b) { return a > b ? a : b; }

// In a viewport 100 wide, a box of width 30 at x = 90 moves to 70. A box larger than the viewport
// is pinned to 0, and an unknown viewport leaves the position alone.
std::pair<float, float> clampToViewport(float x, float y, float w, float h) {
  const auto [vw, vh] = frameViewport();
  if (vw <= 0 || vh <= 0) return {x, y};
  return {std::max(0.f, std::min(x, vw - w)), std::max(0.f, std::min(y, vh - h))};
}

}  // namespace zelk::ui
