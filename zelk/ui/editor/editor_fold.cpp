// Code folding: finding foldable blocks line by line (brackets, block comments, indentation),
// the folds and the hidden lines they make, the line/row map, carets kept off hidden lines,
// folds carried through edits, the fold animation, and the pill, chevron and mouse.

#include <algorithm>
#include <cmath>

#include "base/utf8.hpp"
#include "zelk/icons/builtin.hpp"
#include "zelk/input/mouse.hpp"
#include "zelk/render/draw_list.hpp"
#include "zelk/render/spritesheet.hpp"
#include "zelk/shape/text_engine.hpp"
#include "zelk/theme/theme.hpp"
#include "zelk/ui/core/spec.hpp"
#include "zelk/ui/editor/editor.hpp"

namespace zelk::ui {

namespace {

// Bytes bracketFold scans from an opener. If the closer lies beyond, no bracket fold is made and
// computeFoldRange goes on to its later rules.
constexpr int64_t kBracketWindow = 512 * 1024;
// Longest closer line, in bytes after trimming, that may be hidden and shown as the tail; 24
// itself still passes.
constexpr int64_t kMaxTail = 24;
constexpr int64_t kIndentLines = 99'999;
constexpr int64_t kUpwardLines = 4'999;
// A change of exactly 400 rows still animates; 401 jumps.
constexpr int64_t kMaxAnimRows = 400;
// Width of the strip at the right end of the gutter. paintFoldChevron and foldColumnMouse both use
// it, so the icon and its click area stay aligned.
constexpr float kFoldColumnW = 16;

bool isOpenBracket(char c) { return c == '(' || c == '[' || c == '{'; }
bool isCloseBracket(char c) { return c == ')' || c == ']' || c == '}'; }

std::string_view trimSpace(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

}  // namespace

// --- Queries.

bool Editor::Folded(int64_t line) const {
  return std::any_of(fold.folds.begin(), fold.folds.end(),
                     [line](const ui::fold& f) { return f.start == line; });
}

std::vector<std::pair<int64_t, int64_t>> Editor::Folds() const {
  std::vector<std::pair<int64_t, int64_t>> out;
  for (const ui::fold& f : fold.folds) out.emplace_back(f.start, f.end);
  return out;
}

std::pair<int64_t, bool> Editor::FoldRange(int64_t line) {
  const foldRange r = foldRangeAt(line);
  return {r.end, r.ok};
}

// --- Finding blocks.

highlight::Comment Editor::commentSyntax() const {
  return commentSet ? comment : highlight::CommentFor(Path);
}

// Answers are cached per line, including "no block", and dropped as soon as the revision differs.
// This matters because paintFoldChevron asks again for the visible lines while the pointer is
// inside.
foldRange Editor::foldRangeAt(int64_t line) {
  if (fold.off || line < 0 || line >= pt.LineCount()) return {};
  if (fold.cacheRev != revision) {
    fold.cache.clear();
    fold.cacheRev = revision;
  }
  if (auto it = fold.cache.find(line); it != fold.cache.end()) return it->second;
  foldRange r = computeFoldRange(line);
  fold.cache[line] = r;
  return r;
}

// The rules are tried in order: a blank line has no block, markup comments mean indentation only,
// then the last bracket left open on the line, then a block comment left open, then indentation. A
// bracket that gives no usable range falls through to the later rules.
foldRange Editor::computeFoldRange(int64_t line) {
  const highlight::Comment syn = commentSyntax();
  const std::string_view text = lineView(line);
  if (blankLine(text)) return {};
  if (syn.Open == "<!--") return indentFold(line);
  const int64_t ls = pt.LineStart(line);
  std::vector<int64_t> stack;
  const bool inComment = foldScan(ls, ls + static_cast<int64_t>(text.size()), syn,
                                  [&](int64_t at, char c) {
                                    // Any closer pops any opener, whatever their kinds. What
                                    // remains at the end was opened and not closed on this line;
                                    // for "a({" the top is the brace, so the brace decides the
                                    // range.
                                    if (isOpenBracket(c)) {
                                      stack.push_back(at);
                                    } else if (!stack.empty()) {
                                      stack.pop_back();
                                    }
                                    return true;
                                  });
  if (!stack.empty()) {
    foldRange r = bracketFold(line, stack.back());
    if (r.ok) return r;
  }
  if (inComment && !syn.Close.empty()) {
    const std::string_view b = pt.Bytes();
    const size_t at = b.find(syn.Close, static_cast<size_t>(ls + static_cast<int64_t>(text.size())));
    if (at != std::string_view::npos) {
      const int64_t end = lineOf(static_cast<int64_t>(at));
      if (end > line) return {end, syn.Close, true};
    }
  }
  return indentFold(line);
}

// Calls cb for each bracket in [from, to) that is outside strings and comments; cb returns false
// to stop. The result is true only when a block comment is still open at the end of the range, so
// a stop by cb and a normal finish both give false.
bool Editor::foldScan(int64_t from, int64_t to, const highlight::Comment& syn,
                      const std::function<bool(int64_t, char)>& cb) const {
  std::string lineTok = syn.Line, open = syn.Open, close = syn.Close;
  // With neither a line token nor a block opener known, C-style comments are assumed.
  if (lineTok.empty() && open.empty()) {
    lineTok = "//";
    open = "/*";
    close = "*/";
  }
  const std::string_view b = pt.Bytes();
  const int64_t end = std::min<int64_t>(to, static_cast<int64_t>(b.size()));
  int64_t i = std::max<int64_t>(from, 0);
  while (i < end) {
    const std::string_view rest = b.substr(static_cast<size_t>(i), static_cast<size_t>(end - i));
    if (!lineTok.empty() && rest.starts_with(lineTok)) {
      const size_t nl = rest.find('\n');
      if (nl == std::string_view::npos) return false;
      i += static_cast<int64_t>(nl);
      continue;
    }
    if (!open.empty() && rest.starts_with(open)) {
      const size_t c = close.empty() ? std::string_view::npos : rest.find(close, open.size());
      if (c == std::string_view::npos) return true;
      i += static_cast<int64_t>(c + close.size());
      continue;
    }
    const char ch = rest[0];
    // A quoted string ends at the same quote character. Backquoted text may span lines and has no
    // escapes; the other two kinds stop at a line break, and a backslash there skips the next
    // byte.
    if (ch == '"' || ch == '\'' || ch == '`') {
      int64_t j = i + 1;
      bool closed = false;
      while (j < end) {
        const char cj = b[j];
        if (cj == '\\' && ch != '`') {
          j += 2;
          continue;
        }
        if (cj == '\n' && ch != '`') break;
        if (cj == ch) {
          closed = true;
          break;
        }
        j++;
      }
      if (closed) {
        i = j + 1;
        continue;
      }
      // An unclosed quote is stepped over as a plain character, so the brace in "it's {" still
      // counts.
      i++;
      continue;
    }
    if (isOpenBracket(ch) || isCloseBracket(ch)) {
      if (!cb(i, ch)) return false;
    }
    i++;
  }
  return false;
}

// Finds the closer by depth alone: the opener itself is the first bracket reported and takes depth
// to 1, and the bracket that brings it back to 0 is the match. Then decides whether the closer's
// line is hidden with the block or stays visible.
foldRange Editor::bracketFold(int64_t line, int64_t opener) {
  int64_t depth = 0;
  int64_t match = -1;
  foldScan(opener, opener + kBracketWindow, commentSyntax(), [&](int64_t at, char c) {
    if (isOpenBracket(c)) {
      depth++;
      return true;
    }
    depth--;
    if (depth == 0) {
      match = at;
      return false;
    }
    return true;
  });
  if (match < 0) return {};
  const int64_t c = lineOf(match);
  if (c == line) return {};
  const int64_t cs = pt.LineStart(c);
  const std::string_view before = pt.Bytes().substr(cs, match - cs);
  const std::string_view rest =
      trimSpace(pt.Bytes().substr(match, cs + pt.LineLen(c) - match));
  // The closer line becomes the tail if nothing but indentation precedes the closer, the rest is
  // short, and no bracket opens again after it. The search starts at index 1 because index 0 is
  // the closer itself.
  const bool bare = std::all_of(before.begin(), before.end(),
                                [](char ch) { return ch == ' ' || ch == '\t'; });
  if (bare && static_cast<int64_t>(rest.size()) <= kMaxTail &&
      rest.find_first_of("{[(", 1) == std::string_view::npos) {
    return {c, std::string(rest), true};
  }
  if (c >= line + 2) return {c - 1, "", true};
  return {};
}

foldRange Editor::indentFold(int64_t line) {
  const int64_t head = indentDepth(lineView(line));
  const int64_t n = pt.LineCount();
  int64_t last = line;
  for (int64_t l = line + 1; l < n && l <= line + kIndentLines; l++) {
    const std::string_view t = lineView(l);
    if (blankLine(t)) continue;
    if (indentDepth(t) <= head) break;
    last = l;
  }
  if (last > line) return {last, "", true};
  return {};
}

// --- Folding and unfolding.

int64_t Editor::visualRowsNow() {
  if (SoftWrap && rowPrefix.size() >= 2) return rowPrefix.back();
  return lineRowCount();
}

bool Editor::Fold(int64_t line) {
  if (fold.off || Folded(line)) return false;
  const foldRange r = foldRangeAt(line);
  if (!r.ok) return false;
  // The count must be taken before foldsChanged rebuilds the maps. The difference is the number of
  // rows that really vanish, so lines already hidden by an inner fold are not counted twice.
  const int64_t before = visualRowsNow();
  fold.folds.push_back({line, r.end, r.tail});
  foldsChanged();
  moveCursorsOutOfFolds();
  startFoldAnim(line, before - visualRowsNow(), false);
  return true;
}

bool Editor::Unfold(int64_t line) {
  auto it = std::find_if(fold.folds.begin(), fold.folds.end(),
                         [line](const ui::fold& f) { return f.start == line; });
  if (it == fold.folds.end()) return false;
  const int64_t before = visualRowsNow();
  // Only this fold goes. Folds nested in it stay in the list, so their lines remain hidden after
  // the outer one opens.
  fold.folds.erase(it);
  foldsChanged();
  startFoldAnim(line, visualRowsNow() - before, true);
  return true;
}

// Unfold comes first and short-circuits, so a line just opened is not folded again. False means
// the line had neither a fold nor a block.
bool Editor::ToggleFold(int64_t line) { return Unfold(line) || Fold(line); }

// Adds nested blocks as well as outer ones, then rebuilds the maps once at the end rather than per
// fold, and starts no animation.
void Editor::FoldAll() {
  if (fold.off) return;
  const int64_t n = pt.LineCount();
  bool any = false;
  for (int64_t l = 0; l < n; l++) {
    if (Folded(l)) continue;
    const foldRange r = foldRangeAt(l);
    if (!r.ok) continue;
    fold.folds.push_back({l, r.end, r.tail});
    any = true;
  }
  if (!any) return;
  foldsChanged();
  moveCursorsOutOfFolds();
}

void Editor::UnfoldAll() {
  if (fold.folds.empty()) return;
  fold.folds.clear();
  foldsChanged();
}

// If the caret's line has no block or is already folded, walks up to the nearest unfolded header
// whose block reaches the caret's line. Repeated calls therefore fold outward.
void Editor::foldAtCursor() {
  const int64_t line = lineOf(caret);
  if (!Folded(line) && Fold(line)) return;
  for (int64_t l = line - 1; l >= 0 && l >= line - kUpwardLines; l--) {
    if (Folded(l)) continue;
    const foldRange r = foldRangeAt(l);
    if (r.ok && r.end >= line) {
      Fold(l);
      return;
    }
  }
}

void Editor::unfoldAtCursor() {
  const int64_t line = lineOf(caret);
  if (Unfold(line)) return;
  // Among the folds that contain the line, the one with the largest start is the innermost.
  int64_t best = -1;
  for (const ui::fold& f : fold.folds) {
    if (f.start <= line && line <= f.end) best = std::max(best, f.start);
  }
  if (best >= 0) Unfold(best);
}

// Must run after each change to fold.folds, since the hidden ranges and row map are derived from
// it. Sorting by start lets one pass merge overlapping and touching ranges: folds {0,4} and {1,3}
// give the single hidden range {1,4}. lineHidden and skipFolded rely on the result being sorted
// and disjoint.
void Editor::foldsChanged() {
  std::stable_sort(fold.folds.begin(), fold.folds.end(),
                   [](const ui::fold& a, const ui::fold& b) { return a.start < b.start; });
  fold.hidden.clear();
  for (const ui::fold& f : fold.folds) {
    if (f.end < f.start + 1) continue;
    if (!fold.hidden.empty() && fold.hidden.back().second + 1 >= f.start + 1) {
      fold.hidden.back().second = std::max(fold.hidden.back().second, f.end);
    } else {
      fold.hidden.emplace_back(f.start + 1, f.end);
    }
  }
  rebuildFoldRows();
  // lineRows is indexed by line, so the prefix is rebuilt only while it has one entry for each
  // line of the text.
  if (SoftWrap && static_cast<int64_t>(lineRows.size()) == pt.LineCount()) rebuildRowPrefix();
  contentSizeDirty = true;
  blinkStart = now();
}

// rows[i] is the number of visible lines before line i, with one extra entry for the total. Five
// lines with 1 to 3 hidden give 0, 1, 1, 1, 1, 2. An empty table means nothing is hidden and row
// equals line.
void Editor::rebuildFoldRows() {
  fold.rows.clear();
  if (fold.hidden.empty()) return;
  const int64_t n = pt.LineCount();
  fold.rows.resize(static_cast<size_t>(n + 1));
  fold.rows[0] = 0;
  size_t h = 0;
  for (int64_t i = 0; i < n; i++) {
    while (h < fold.hidden.size() && fold.hidden[h].second < i) h++;
    const bool hid = h < fold.hidden.size() && fold.hidden[h].first <= i;
    fold.rows[i + 1] = fold.rows[i] + (hid ? 0 : 1);
  }
}

// --- Line and row map.

bool Editor::lineHidden(int64_t line) const {
  // Finds the first range that ends at or after the line; the line is hidden if that range has
  // also begun.
  auto it = std::lower_bound(fold.hidden.begin(), fold.hidden.end(), line,
                             [](const std::pair<int64_t, int64_t>& r, int64_t l) {
                               return r.second < l;
                             });
  return it != fold.hidden.end() && it->first <= line;
}

// False when nothing is hidden, and also when the table was built for a different line count. The
// map functions then treat lines and rows as equal instead of indexing a stale table.
bool Editor::foldRowsUsable() const {
  return !fold.rows.empty() && static_cast<int64_t>(fold.rows.size()) == pt.LineCount() + 1;
}

int64_t Editor::lineRow(int64_t line) const {
  if (!foldRowsUsable()) return line;
  line = std::clamp<int64_t>(line, 0, pt.LineCount() - 1);
  const int64_t r = fold.rows[line];
  return lineHidden(line) ? std::max<int64_t>(r - 1, 0) : r;
}

int64_t Editor::rowLine(int64_t row) const {
  if (!foldRowsUsable()) return row;
  // The visible line for a row is the first whose following entry exceeds that row. In the same
  // table row 1 is first exceeded at index 5, so the line is 4; a row past the end is clamped to
  // the last line.
  auto it = std::upper_bound(fold.rows.begin() + 1, fold.rows.end(), row);
  const int64_t line = static_cast<int64_t>(it - fold.rows.begin()) - 1;
  return std::clamp<int64_t>(line, 0, pt.LineCount() - 1);
}

int64_t Editor::lineRowCount() const {
  if (!foldRowsUsable()) return pt.LineCount();
  return fold.rows.back();
}

// Soft-wrapped row count of a line, zero if hidden. lineRows must have an entry for a visible
// line.
int64_t Editor::shownRows(int64_t line) const {
  if (lineHidden(line)) return 0;
  return static_cast<int64_t>(lineRows[static_cast<size_t>(line)].size());
}

// --- Edits, reveals and carets.

void Editor::foldsAfterEdit(const highlight::Edit& ed) {
  if (fold.folds.empty()) return;
  const int64_t S = ed.Start.Row, O = ed.OldEnd.Row, N = ed.NewEnd.Row;
  std::vector<ui::fold> kept;
  for (ui::fold f : fold.folds) {
    if (f.end < S) {
      kept.push_back(std::move(f));
    } else if (O < f.start) {
      f.start += N - O;
      f.end += N - O;
      kept.push_back(std::move(f));
    } else if (S == f.start && O == f.start && N == f.start) {
      kept.push_back(std::move(f));
    }
  }
  fold.folds = std::move(kept);
  foldsChanged();
}

void Editor::revealLine(int64_t line) {
  if (!lineHidden(line)) return;
  // Removes each fold that hides the line, since one left over would keep it hidden. A fold that
  // starts on the line itself stays, because a header is not hidden by its own fold.
  std::erase_if(fold.folds, [line](const ui::fold& f) { return f.start < line && line <= f.end; });
  foldsChanged();
}

// Moves an offset off a hidden line, forward to the start of the next visible line (or the end of
// the text) or back to the end of the header. Hidden ranges are merged, so one step is enough;
// other offsets are returned unchanged.
int64_t Editor::skipFolded(int64_t offset, bool forward) const {
  if (fold.hidden.empty()) return offset;
  const int64_t line = lineOf(std::clamp<int64_t>(offset, 0, pt.Len()));
  auto it = std::lower_bound(fold.hidden.begin(), fold.hidden.end(), line,
                             [](const std::pair<int64_t, int64_t>& r, int64_t l) {
                               return r.second < l;
                             });
  if (it == fold.hidden.end() || it->first > line) return offset;
  if (forward) {
    return it->second + 1 < pt.LineCount() ? pt.LineStart(it->second + 1) : pt.Len();
  }
  // The end of the header line, before its break.
  const int64_t head = it->first - 1;
  return pt.LineStart(head) + pt.LineLen(head);
}

void Editor::moveCursorsOutOfFolds() {
  if (fold.hidden.empty()) return;
  std::vector<cursor> cs = cursorList();
  bool moved = false;
  for (cursor& c : cs) {
    // Only the caret's line is tested. A caret that moves loses its anchor, so the old one inside
    // the fold is not carried along.
    if (!lineHidden(lineOf(c.caret))) continue;
    c.caret = skipFolded(c.caret, false);
    c.anchor = -1;
    moved = true;
  }
  if (moved) setCursors(cs);
}

// --- Animation.

void Editor::startFoldAnim(int64_t line, int64_t rows, bool expand) {
  if (rows < 1 || rows > kMaxAnimRows || reducedMotion()) {
    fold.anim.on = false;
    return;
  }
  fold.anim = {true, rowOfByte(pt.LineStart(line)), rows, expand, now()};
}

// Returns whether the animation runs and its eased progress; at rest that is {false, 1}. Time
// alone ends it, without clearing anim.on. The curve is a cubic ease-out: halfway through the
// time, progress is 1 - 0.5^3 = 0.875.
std::pair<bool, float> Editor::foldEase() const {
  if (!fold.anim.on) return {false, 1};
  const theme::Theme* th = theme::Current();
  const base::Duration d = th != nullptr ? th->Motion.Normal : base::Duration(0);
  const auto t = frameNow() - fold.anim.start;
  if (d.count() <= 0 || t >= d) return {false, 1};
  const float p = std::clamp(static_cast<float>(t.count()) / static_cast<float>(d.count()), 0.0f,
                             1.0f);
  return {true, 1 - std::pow(1 - p, 3.0f)};
}

bool Editor::foldAnimating() const { return foldEase().first; }

// Offset that makes rows start from where they were before the change. On folding, rows below the
// header start lower and rise; on unfolding, rows below the opened block start higher and sink.
// With 3 rows at progress 0.875 the offset is 0.375 of a line height.
float Editor::foldDY(int64_t row) const {
  const auto [running, eased] = foldEase();
  if (!running) return 0;
  const float h = (1 - eased) * static_cast<float>(fold.anim.rows) * lineH;
  if (!fold.anim.expand) return row > fold.anim.row ? h : 0;
  return row > fold.anim.row + fold.anim.rows ? -h : 0;
}

// Picks the same rows that foldDY shifts upward while a block opens; during the slide they overlap
// the rows just revealed.
bool Editor::foldCovers(const paintRow& r) const {
  const auto [running, eased] = foldEase();
  return running && fold.anim.expand && r.visual > fold.anim.row + fold.anim.rows;
}

// --- Painting and mouse.

void Editor::paintFoldPlaceholder(render::DrawList& dl, const paintRow& row, float textX0,
                                  float y, float textTop) {
  // A wrapped header has several rows; the pill belongs after the last one.
  if (row.rowEnd != row.lineEnd || !Folded(row.line)) return;
  const theme::Theme* th = theme::Current();
  shape::TextEngine* te = frameText();
  if (th == nullptr || te == nullptr) return;
  const ui::fold* f = nullptr;
  for (const ui::fold& g : fold.folds) {
    if (g.start == row.line) f = &g;
  }
  if (f == nullptr) return;
  const int64_t ls = pt.LineStart(row.line);
  const float endX = xInRow(ls + row.lineEnd);
  const shape::Line dots = te->LineMonoTabs("\xE2\x80\xA6", TabWidth());
  const float px = textX0 + endX + 0.5f * cellW;
  // The extra 1.2 cells are the 0.6 cell of padding on each side of the dots.
  const float pw = 1.2f * cellW + dots.Width;
  const render::Rect r{px, y + 2, pw, lineH - 4};
  const int64_t afterBlock = f->end + 1 < pt.LineCount() ? pt.LineStart(f->end + 1) : pt.Len();
  const auto [lo, hi] = Selection();
  render::Color fill = th->Foreground;
  // The pill stands for the text from the header's end to the start of the line after the block,
  // so it takes the selection colour when the selection overlaps that span.
  if (HasSelection() && lo < afterBlock && hi > ls + row.lineEnd) {
    fill = th->Selection;
  } else {
    fill.A *= 0.12f;
  }
  const auto [running, eased] = foldEase();
  if (running && !fold.anim.expand) fill.A *= eased;
  dl.AddRoundedRect(r.X, r.Y, r.W, r.H, th->Radius.Medium, fill);
  te->DrawLineGlyphs(dl, [&](int64_t) { return th->ForegroundMuted; }, px + 0.6f * cellW,
                     y + textTop, dots);
  if (!f->tail.empty()) {
    const shape::Line tail = te->LineMonoTabs(f->tail, TabWidth());
    te->DrawLineGlyphs(dl, [&](int64_t) { return th->Foreground; }, px + pw + 0.5f * cellW,
                       y + textTop, tail);
  }
  // Keeps the painted rectangle for foldColumnMouse, which hit-tests presses against it.
  fold.pills.push_back({r, row.line});
}

void Editor::paintFoldChevron(render::DrawList& dl, const paintRow& row, float y) {
  if (fold.off || !row.first) return;
  const theme::Theme* th = theme::Current();
  render::SpriteSheet* sheet = frameIcons();
  if (th == nullptr || !viewport) return;
  const bool folded = Folded(row.line);
  // A folded line shows its chevron all the time, an unfolded one only while the pointer is in the
  // viewport. The hover test comes first, so no range is computed when the pointer is elsewhere.
  if (!folded && !(fold.hoverIn && foldRangeAt(row.line).ok)) return;
  const float s = std::min(12.0f, lineH - 4);
  const float x = viewport->Frame.X + gutterW - kFoldColumnW + (kFoldColumnW - s) / 2;
  const float iy = y + (lineH - s) / 2;
  if (sheet != nullptr) {
    sheet->Draw(dl, folded ? icons::ChevronRight : icons::ChevronDown, x, iy, s, s,
                folded ? th->ForegroundMuted : th->ForegroundSubtle);
  }
}

bool Editor::foldColumnMouse(input::Mouse& m) {
  if (fold.off || !viewport) return false;
  const render::Rect& f = viewport->Frame;
  // Updated before the press checks, so plain moves refresh it too.
  fold.hoverIn = m.X >= f.X && m.X <= f.X + f.W && m.Y >= f.Y && m.Y <= f.Y + f.H;
  if (!m.Pressed || m.Consumed || !fold.hoverIn) return false;
  for (const foldPill& p : fold.pills) {
    if (m.X >= p.r.X && m.X <= p.r.X + p.r.W && m.Y >= p.r.Y && m.Y <= p.r.Y + p.r.H) {
      Unfold(p.line);
      m.Consumed = true;
      return true;
    }
  }
  if (gutterW > 0 && m.X >= f.X + gutterW - kFoldColumnW && m.X < f.X + gutterW) {
    // goalX is restored after the lookup, so a press in the fold column leaves it as it was.
    const float keep = goalX;
    const int64_t line = lineOf(offsetAtPoint(m.X, m.Y));
    goalX = keep;
    // A press beside a line without a block is left unconsumed for other handlers.
    if (ToggleFold(line)) {
      m.Consumed = true;
      return true;
    }
  }
  return false;
}

}  // namespace zelk::ui
