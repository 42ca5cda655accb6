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
  const size_t n = clusters->size();
  auto at = [&](size_t k) { return k < n ? (*clusters)[k].Byte : word.size(); };
  auto alone = [&](size_t a, size_t b) {
    return engine->MeasureAtWeight(word.substr(at(a), at(b) - at(a)), weight, size).Width;
  };
  // A word with a safe cluster is one left-to-right run, where a piece alone differs from its
  // clusters in the word only by the kerning at its end, which the cuts below allow for.
  const bool oneRun = std::any_of(clusters->begin(), clusters->end(),
                                  [](const shape::ClusterAdvance& c) { return c.Safe; });
  // Clusters a to b as a line of their own, or the most of them from a that fit, one at
  // least: in other words a letter that takes another form at the start of a line (Arabic),
  // or a run that takes another face or direction alone, makes a piece wider alone than its
  // clusters were in the word, so such pieces are measured.
  auto fitting = [&](size_t a, size_t b) {
    if (oneRun) {
      float sum = 0;
      for (size_t k = a; k < b; k++) sum += (*clusters)[k].Advance;
      if (sum <= maxW) return b;
    }
    if (alone(a, b) <= maxW) return b;
    size_t good = a + 1;
    size_t bad = b;
    while (bad > good + 1) {
      const size_t mid = good + (bad - good) / 2;
      if (alone(a, mid) <= maxW) {
        good = mid;
      } else {
        bad = mid;
      }
    }
    return good;
  };
  // A piece's last glyph was shaped against the next one: alone it may be wider by the pair's
  // kerning, which stays well under half the size. Only a cluster that ends a piece within that
  // much of the width is measured alone (a lookup once the engine has seen that character).
  const float slack = size * 0.5f;
  size_t start = 0;
  float width = 0;
  for (size_t i = 0; i < n; i++) {
    const float w = (*clusters)[i].Advance;
    if (i > start && width + w + slack > maxW && width + alone(i, i + 1) > maxW) {
      const size_t cut = fitting(start, i);
      lines.emplace_back(word.substr(at(start), at(cut) - at(start)));
      start = cut;
      width = 0;
      for (size_t k = cut; k < i; k++) width += (*clusters)[k].Advance;
    }
    width += w;
  }
  // The last piece must fit alone too; one cluster left that does not takes a line of its own,
  // as the cuts before it did.
  while (start < n) {
    const size_t cut = fitting(start, n);
    if (cut == n) break;
    lines.emplace_back(word.substr(at(start), at(cut) - at(start)));
    start = cut;
  }
  if (start + 1 == n && alone(start, n) > maxW) {
    lines.emplace_back(word.substr(at(start)));
    return {};
  }
  return word.substr(at(start));
}

// How far short of the width, in sizes of the text, a long word's lines are cut by estimate.
constexpr float kEstimateSlack = 0.5f;
constexpr size_t kKeptClusters = 64 * 1024;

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
  return WrappedLines(engine, text, weight, size, maxW, false).All();
}

WrappedLines::WrappedLines(shape::TextEngine* engine, std::string_view text, int64_t weight,
                           float size, float maxW, bool estimate)
    : engine_(engine), text_(text), weight_(weight), size_(size), maxW_(maxW), estimate_(estimate) {
  size_t start = 0;
  while (true) {
    const size_t nl = text_.find('\n', start);
    const size_t end = nl == std::string::npos ? text_.size() : nl;
    if (engine_ == nullptr) {
      lines_.push_back(line{text_.substr(start, end - start), false, false, 0, 0, end});
    } else {
      wrapFrom(start, end, lines_);
    }
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
}

bool WrappedLines::fits(std::string_view s) {
  return engine_->MeasureAtWeight(s, weight_, size_).Width <= maxW_;
}

void WrappedLines::wrapFrom(size_t from, size_t paraEnd, std::vector<line>& out, bool inLongWord) {
  const std::function<bool(std::string_view)> fit = [&](std::string_view s) { return fits(s); };
  const std::string_view all(text_);
  std::string cur;
  // cur is the rest of a long word cut by estimate, its width not measured: text[curFrom, curTo).
  bool curEstimated = false;
  size_t curFrom = 0;
  size_t curTo = 0;
  auto push = [&] {
    out.push_back(line{std::move(cur), curEstimated, curEstimated, curFrom, curTo, paraEnd});
    cur.clear();
    curEstimated = false;
  };
  for (std::string_view word : words(all.substr(from, paraEnd - from))) {
    std::string candidate;
    if (cur.empty()) {
      candidate.assign(word);
    } else {
      candidate.reserve(cur.size() + 1 + word.size());
      candidate.append(cur).append(" ").append(word);
    }
    if (fitsWhole(candidate, fit)) {
      cur = std::move(candidate);
      curEstimated = false;
      continue;
    }
    if (!cur.empty()) push();
    // The rest of a long word cut by estimate goes on being cut so, whatever its length.
    const bool estimate = estimate_ && (word.size() > kEstimatedWord ||
                                        (inLongWord && word.data() == all.data() + from));
    if (estimate) {
      const std::string_view rest = cutEstimated(word, paraEnd, out);
      cur.assign(rest);
      curEstimated = !rest.empty();
      if (curEstimated) {
        curFrom = static_cast<size_t>(rest.data() - all.data());
        curTo = curFrom + rest.size();
      }
    } else {
      std::vector<std::string> pieces;
      cur.assign(cutLongWord(engine_, word, weight_, size_, maxW_, pieces));
      for (std::string& p : pieces) {
        out.push_back(line{std::move(p), false, false, 0, 0, paraEnd});
      }
    }
  }
  push();
}

std::string_view WrappedLines::cutEstimated(std::string_view word, size_t paraEnd,
                                            std::vector<line>& out) {
  // Kept between calls up to a size: fresh memory for a long word's clusters costs more than
  // estimating them.
  static std::vector<shape::ClusterAdvance> clusters;
  engine_->NominalClusters(word, weight_, size_, &clusters);
  struct release {
    ~release() {
      if (clusters.capacity() > kKeptClusters) clusters = {};
    }
  } release;
  // Kerning and contextual forms may widen a line past its unshaped width; a line cut this much
  // short of the width rarely needs cutting again when it is shaped.
  const float limit = maxW_ - size_ * kEstimateSlack;
  const size_t base = static_cast<size_t>(word.data() - text_.data());
  auto piece = [&](size_t from, size_t to) {
    out.push_back(line{std::string(word.substr(from, to - from)), true, true, base + from,
                       base + to, paraEnd});
  };
  size_t start = 0;
  size_t last = 0;
  float width = 0;
  for (const shape::ClusterAdvance& c : clusters) {
    if (c.Byte > start && width + c.Advance > limit) {
      piece(start, c.Byte);
      start = c.Byte;
      width = 0;
    }
    last = c.Byte;
    width += c.Advance;
  }
  // One cluster left that does not fit: a line of its own.
  if (last == start && width > limit) {
    piece(start, word.size());
    return {};
  }
  return word.substr(start);
}

size_t WrappedLines::fitEnd(size_t from, size_t end) {
  const std::string_view text = std::string_view(text_).substr(from, end - from);
  std::vector<shape::ClusterAdvance> clusters;
  engine_->NominalClusters(text, weight_, size_, &clusters);
  auto at = [&](size_t k) { return k < clusters.size() ? clusters[k].Byte : text.size(); };
  size_t good = 1;  // clusters kept: at least one
  size_t bad = clusters.size();
  while (bad > good + 1) {
    const size_t mid = good + (bad - good) / 2;
    if (fits(text.substr(0, at(mid)))) {
      good = mid;
    } else {
      bad = mid;
    }
  }
  return from + at(good);
}

std::pair<size_t, size_t> WrappedLines::clusterAround(size_t from, size_t at) {
  // The text around the cut, shaped: kContext code points on each side, from a place where the
  // line's own code points start, and no further than the word.
  constexpr size_t kContext = 16;
  std::vector<size_t> before;
  for (size_t p = from; p < at;) {
    before.push_back(p);
    size_t w = 0;
    base::utf8::Decode(std::string_view(text_).substr(p), &w);
    p += w == 0 ? 1 : w;
  }
  const size_t lo = before.size() > kContext ? before[before.size() - kContext] : from;
  size_t hi = at;
  for (size_t k = 0; k < kContext && hi < text_.size(); k++) {
    size_t w = 0;
    const char32_t r = base::utf8::Decode(std::string_view(text_).substr(hi), &w);
    if (base::utf8::IsSpace(r) && !(r == base::utf8::kRuneError && w == 1)) break;
    hi += w == 0 ? 1 : w;
  }
  if (hi == at) return {at, at};  // the word ends here
  const std::string_view window = std::string_view(text_).substr(lo, hi - lo);
  // The shaped line counts an invalid byte as three: offsets go through the decoded form.
  std::vector<size_t> textAt;  // by the line's offset of each code point
  std::vector<int64_t> lineAt;
  int64_t cut = -1;
  for (size_t p = 0, l = 0; p < window.size();) {
    size_t w = 0;
    std::string enc;
    base::utf8::Append(enc, base::utf8::Decode(window.substr(p), &w));
    if (lo + p == at) cut = static_cast<int64_t>(l);
    textAt.push_back(lo + p);
    lineAt.push_back(static_cast<int64_t>(l));
    l += enc.size();
    p += w == 0 ? 1 : w;
  }
  if (cut < 0) return {at, at};
  int64_t start = -1;        // the last cluster starting at or before the cut
  int64_t next = INT64_MAX;  // the first one after it
  for (const shape::Glyph& g : engine_->LineAtWeight(window, weight_, size_).Glyphs) {
    if (g.ClusterByte <= cut && g.ClusterByte > start) start = g.ClusterByte;
    if (g.ClusterByte > cut && g.ClusterByte < next) next = g.ClusterByte;
  }
  if (start < 0 || start == cut) return {at, at};
  auto toText = [&](int64_t b) {
    const auto k = std::lower_bound(lineAt.begin(), lineAt.end(), b) - lineAt.begin();
    return static_cast<size_t>(k) < textAt.size() ? textAt[static_cast<size_t>(k)] : hi;
  };
  return {toText(start), next == INT64_MAX ? hi : toText(next)};
}

void WrappedLines::check(size_t i) {
  line& l = lines_[i];
  l.estimated = false;
  // Cut shorter until the line fits (keeping one cluster) and its end starts a cluster of the
  // word as shaped: an estimate knows neither kerning nor ligatures.
  size_t end = l.to;
  while (true) {
    if (!fits(std::string_view(text_).substr(l.from, end - l.from))) end = fitEnd(l.from, end);
    const auto [start, next] = clusterAround(l.from, end);
    if (start == end) break;
    if (start <= l.from) {  // less than one cluster: the whole one, though it is too wide
      end = next;
      break;
    }
    end = start;
  }
  if (end == l.to) return;
  const size_t to = l.to;
  const size_t paraEnd = l.paraEnd;
  l.text = text_.substr(l.from, end - l.from);
  l.to = end;
  // The next piece of the word starts where this one now ends, to be checked again; otherwise
  // the rest of the paragraph is wrapped again from there.
  if (i + 1 < lines_.size() && lines_[i + 1].piece && lines_[i + 1].from == to &&
      lines_[i + 1].to > end) {
    line& next = lines_[i + 1];
    if (end > to) {  // a cluster reaching into the next piece
      next.from = end;
      next.text = text_.substr(end, next.to - end);
      next.estimated = true;
      return;
    }
    // The cut part and the next piece cut again by estimate, ending where that piece did: the
    // lines after keep their places, and no line gathers what every line before it gave up.
    std::vector<line> again;
    const std::string_view rest =
        cutEstimated(std::string_view(text_).substr(end, next.to - end), paraEnd, again);
    if (!rest.empty()) {
      const auto from = static_cast<size_t>(rest.data() - text_.data());
      again.push_back(line{std::string(rest), true, true, from, from + rest.size(), paraEnd});
    }
    lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(i + 1));
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(i + 1),
                  std::make_move_iterator(again.begin()), std::make_move_iterator(again.end()));
    return;
  }
  size_t stop = i + 1;
  while (stop < lines_.size() && lines_[stop].paraEnd == paraEnd) stop++;
  std::vector<line> again;
  wrapFrom(end, paraEnd, again, true);
  lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(i + 1),
               lines_.begin() + static_cast<std::ptrdiff_t>(stop));
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(i + 1),
                std::make_move_iterator(again.begin()), std::make_move_iterator(again.end()));
}

const std::string& WrappedLines::Line(size_t i) {
  if (lines_[i].estimated) check(i);
  return lines_[i].text;
}

std::vector<std::string> WrappedLines::All() {
  std::vector<std::string> out;
  out.reserve(lines_.size());
  for (size_t i = 0; i < lines_.size(); i++) out.push_back(Line(i));
  return out;
}

size_t WrappedLines::Unchecked() const {
  return static_cast<size_t>(
      std::count_if(lines_.begin(), lines_.end(), [](const line& l) { return l.estimated; }));
}

std::shared_ptr<WrappedLines> WrapCache::Lines(shape::TextEngine* engine, std::string_view text,
                                               int64_t weight, float size, float maxW) {
  const uint64_t gen = engine != nullptr ? engine->FontGen() : 0;
  if (lines_ && engine == engine_ && gen == fontGen_ && weight == weight_ && size == size_ &&
      maxW == maxW_ && text == lines_->Text()) {
    return lines_;
  }
  lines_ = std::make_shared<WrappedLines>(engine, text, weight, size, maxW);
  engine_ = engine;
  fontGen_ = gen;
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
