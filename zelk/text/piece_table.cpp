#include "zelk/text/piece_table.hpp"

#include <algorithm>
#include <cstring>

namespace zelk::text {

PieceTable::PieceTable(std::shared_ptr<const std::string> original)
    : original_(original ? std::move(original) : std::make_shared<const std::string>()) {
  if (!original_->empty()) {
    pieces_.push_back({kOriginal, 0, static_cast<int64_t>(original_->size())});
  }
}

PieceTable PieceTable::New(std::string_view text) {
  return PieceTable(std::make_shared<const std::string>(text));
}

PieceTable PieceTable::NewShared(std::shared_ptr<const std::string> text) {
  return PieceTable(std::move(text));
}

std::string_view PieceTable::bufFor(Source src) const {
  return src == kOriginal ? std::string_view(*original_) : std::string_view(add_);
}

bool PieceTable::isWholeOriginal() const {
  return pieces_.size() == 1 && pieces_[0].src == kOriginal && pieces_[0].start == 0 &&
         pieces_[0].length == static_cast<int64_t>(original_->size());
}

int64_t PieceTable::Len() const {
  int64_t n = 0;
  for (const Piece& p : pieces_) n += p.length;
  return n;
}

void PieceTable::ensureCache() const {
  if (cacheValid_) return;
  if (isWholeOriginal()) {
    flatView_ = *original_;
    flatAliasesOriginal_ = true;
  } else {
    // flat_ is our own storage, never the original's, so reusing it cannot write into the
    // original buffer.
    flatAliasesOriginal_ = false;
    flat_.clear();
    flat_.reserve(static_cast<size_t>(Len()));
    for (const Piece& p : pieces_) flat_.append(bufFor(p.src).substr(p.start, p.length));
    flatView_ = flat_;
  }
  lineStarts_.clear();
  // Counted first so the index is one allocation of its exact size: growing by doubling would
  // leave up to half of a large document's index unused.
  const auto breaks = std::count(flatView_.begin(), flatView_.end(), '\n');
  lineStarts_.reserve(static_cast<size_t>(breaks) + 1);
  lineStarts_.push_back(0);
  const char* begin = flatView_.data();
  const char* end = begin + flatView_.size();
  for (const char* at = begin; at < end;) {
    const void* nl = std::memchr(at, '\n', static_cast<size_t>(end - at));
    if (nl == nullptr) break;
    const char* p = static_cast<const char*>(nl);
    lineStarts_.push_back(p - begin + 1);
    at = p + 1;
  }
  cacheValid_ = true;
  longestValid_ = false;
}

std::string_view PieceTable::Bytes() const {
  ensureCache();
  return flatView_;
}

int64_t PieceTable::LineCount() const {
  ensureCache();
  return static_cast<int64_t>(lineStarts_.size());
}

int64_t PieceTable::LineStart(int64_t line) const {
  ensureCache();
  if (line < 0) return 0;
  if (line < static_cast<int64_t>(lineStarts_.size())) return lineStarts_[line];
  return static_cast<int64_t>(flatView_.size());
}

// The end of line's text: before its "\n", and before a "\r" that directly precedes it. A "\r"
// at the very end of the document belongs to the last line.
int64_t PieceTable::lineEnd(int64_t line) const {
  const int64_t start = lineStarts_[line];
  if (line + 1 < static_cast<int64_t>(lineStarts_.size())) {
    const int64_t next = lineStarts_[line + 1];
    if (next - 1 > start && flatView_[next - 2] == '\r') return next - 2;
    return next - 1;
  }
  return static_cast<int64_t>(flatView_.size());
}

int64_t PieceTable::LineLen(int64_t line) const {
  ensureCache();
  if (line < 0 || line >= static_cast<int64_t>(lineStarts_.size())) return 0;
  const int64_t start = lineStarts_[line];
  return std::max(lineEnd(line), start) - start;
}

std::string PieceTable::Line(int64_t line) const {
  const int64_t n = LineLen(line);
  if (n == 0) return {};
  return std::string(flatView_.substr(lineStarts_[line], n));
}

std::string_view PieceTable::LineSlice(int64_t line, int64_t from, int64_t to) const {
  ensureCache();
  if (line < 0 || line >= static_cast<int64_t>(lineStarts_.size())) return {};
  const int64_t n = LineLen(line);
  to = std::min(to, n);
  from = std::max<int64_t>(from, 0);
  if (from >= to) return {};
  return flatView_.substr(lineStarts_[line] + from, to - from);
}

std::pair<int64_t, int64_t> PieceTable::LongestLine() const {
  ensureCache();
  if (longestValid_) return longest_;
  std::pair<int64_t, int64_t> best{0, 0};
  const int64_t count = static_cast<int64_t>(lineStarts_.size());
  for (int64_t i = 0; i < count; ++i) {
    const int64_t n = std::max(lineEnd(i), lineStarts_[i]) - lineStarts_[i];
    if (n > best.second) best = {i, n};
  }
  longest_ = best;
  longestValid_ = true;
  return best;
}

// Typing within one line keeps the longest line known: only that line's length changed.
void PieceTable::followLongest(int64_t line, bool grew) {
  if (!longestValid_) return;
  const int64_t n = std::max(lineEnd(line), lineStarts_[line]) - lineStarts_[line];
  if (line == longest_.first) {
    if (n >= longest_.second) {
      longest_.second = n;
    } else {
      longestValid_ = false;  // shorter now: another line may be the longest
    }
  } else if (grew && (n > longest_.second || (n == longest_.second && line < longest_.first))) {
    longest_ = {line, n};
  }
}

bool PieceTable::Equal(std::string_view text) const {
  if (static_cast<int64_t>(text.size()) != Len()) return false;
  return Bytes() == text;
}

void PieceTable::Insert(int64_t pos, std::string_view text) {
  if (text.empty()) return;
  const int64_t addLen = static_cast<int64_t>(add_.size());
  const int64_t n = static_cast<int64_t>(text.size());
  add_.append(text);
  const Piece fresh{kAdd, addLen, n};
  patchInsert(pos, text);

  int64_t c = 0;
  for (size_t i = 0; i < pieces_.size(); ++i) {
    const Piece p = pieces_[i];
    if (c + p.length < pos) {
      c += p.length;
      continue;
    }
    const int64_t k = pos - c;
    if (k <= 0) {
      pieces_.insert(pieces_.begin() + static_cast<std::ptrdiff_t>(i), fresh);
      return;
    }
    std::vector<Piece> next;
    next.reserve(pieces_.size() + 2);
    next.insert(next.end(), pieces_.begin(), pieces_.begin() + static_cast<std::ptrdiff_t>(i));
    next.push_back({p.src, p.start, k});
    next.push_back(fresh);
    if (p.length - k > 0) next.push_back({p.src, p.start + k, p.length - k});
    next.insert(next.end(), pieces_.begin() + static_cast<std::ptrdiff_t>(i) + 1, pieces_.end());
    pieces_ = std::move(next);
    return;
  }
  pieces_.push_back(fresh);
}

void PieceTable::Delete(int64_t pos, int64_t n) {
  if (n <= 0) return;
  const int64_t stop = pos + n;
  std::vector<Piece> next;
  next.reserve(pieces_.size() + 2);
  int64_t d = 0;
  bool changed = false;
  for (const Piece& p : pieces_) {
    const int64_t f = d + p.length;
    if (f <= pos || d >= stop) {
      next.push_back(p);
    } else {
      changed = true;
      if (d < pos) next.push_back({p.src, p.start, pos - d});
      if (stop < f) next.push_back({p.src, p.start + (stop - d), f - stop});
    }
    d = f;
  }
  if (!changed) return;  // a range past the end keeps the cache
  pieces_ = std::move(next);
  patchDelete(pos, n);
}

// A cache in our own storage follows an edit in place: one move of the tail and one pass over
// the later line starts, instead of copying and scanning the whole document on the next read.
// The original's storage is never written, so a cache that aliases it is rebuilt.
void PieceTable::patchInsert(int64_t pos, std::string_view text) {
  if (!cacheValid_ || flatAliasesOriginal_) {
    cacheValid_ = false;
    return;
  }
  const int64_t at = std::clamp<int64_t>(pos, 0, static_cast<int64_t>(flat_.size()));
  const int64_t n = static_cast<int64_t>(text.size());
  flat_.insert(static_cast<size_t>(at), text);
  flatView_ = flat_;
  auto it = std::upper_bound(lineStarts_.begin(), lineStarts_.end(), at);
  for (auto j = it; j != lineStarts_.end(); ++j) *j += n;
  std::vector<int64_t> fresh;
  for (int64_t i = 0; i < n; i++) {
    if (text[static_cast<size_t>(i)] == '\n') fresh.push_back(at + i + 1);
  }
  if (fresh.empty()) {
    followLongest((it - lineStarts_.begin()) - 1, true);
  } else {
    longestValid_ = false;
    lineStarts_.insert(it, fresh.begin(), fresh.end());
  }
  if (isWholeOriginal()) cacheValid_ = false;  // the next read aliases the original again
}

void PieceTable::patchDelete(int64_t pos, int64_t n) {
  if (!cacheValid_ || flatAliasesOriginal_) {
    cacheValid_ = false;
    return;
  }
  const int64_t size = static_cast<int64_t>(flat_.size());
  const int64_t at = std::clamp<int64_t>(pos, 0, size);
  const int64_t m = std::min(n, size - at);
  flat_.erase(static_cast<size_t>(at), static_cast<size_t>(m));
  flatView_ = flat_;
  // Starts after a removed "\n" go; the later ones move back.
  auto first = std::upper_bound(lineStarts_.begin(), lineStarts_.end(), at);
  auto last = std::upper_bound(first, lineStarts_.end(), at + m);
  for (auto j = last; j != lineStarts_.end(); ++j) *j -= m;
  if (first == last) {
    followLongest((first - lineStarts_.begin()) - 1, false);
  } else {
    longestValid_ = false;
  }
  lineStarts_.erase(first, last);
  if (isWholeOriginal()) cacheValid_ = false;  // the next read aliases the original again
}

}  // namespace zelk::text
