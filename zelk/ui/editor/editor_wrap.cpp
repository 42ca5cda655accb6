// The editor's visual rows: soft wrap in monospaced cells, offset and row queries, measuring,
// the content size, scroll metrics with the two bars, the scroll anchor and the caret reveal.

#include <algorithm>
#include <cmath>

#include "zelk/input/mouse.hpp"
#include "zelk/shape/text_engine.hpp"
#include "zelk/theme/theme.hpp"
#include "zelk/ui/editor/editor.hpp"

namespace zelk::ui {

namespace {

// Lines longer than this many bytes are measured by counting cells instead of being shaped. A line
// of exactly 8192 bytes is still shaped.
constexpr int64_t kHugeLine = 8192;
// With more lines than this, recomputeContentSize shapes only the longest line instead of each
// one.
constexpr int64_t kManyLines = 500;
// The strip a bar that does not overlay the text takes from the view, and the thickness used until
// vbar exists.
constexpr float kBarRoom = 14;

// UTF-8 bytes after the first of a character have the top bits 10: in E2 82 AC the last two match,
// E2 does not.
bool isContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

// --- Offsets and lines.

int64_t Editor::lineOf(int64_t offset) const {
  // Finds the last line that starts at or before the offset, so an offset past the end gives the
  // last line.
  if (offset <= 0) return 0;
  int64_t lo = 0;
  int64_t hi = pt.LineCount() - 1;
  while (lo < hi) {
    const int64_t mid = lo + (hi - lo + 1) / 2;
    if (pt.LineStart(mid) <= offset) {
      lo = mid;
    } else {
      hi = mid - 1;
    }
  }
  return lo;
}

// Pins an offset to the text and steps it back to the first byte of its character. The end of the
// text is a valid result, and the size check keeps the loop from reading a byte there.
int64_t Editor::clampOffset(int64_t offset) const {
  const std::string_view b = pt.Bytes();
  offset = std::clamp<int64_t>(offset, 0, static_cast<int64_t>(b.size()));
  while (offset > 0 && offset < static_cast<int64_t>(b.size()) && isContinuation(b[offset])) {
    offset--;
  }
  return offset;
}

std::string_view Editor::lineView(int64_t line) const {
  return pt.LineSlice(line, 0, pt.LineLen(line));
}

bool Editor::isHuge(int64_t line) const { return pt.LineLen(line) > kHugeLine; }

// Gives a default-constructed line when there is no text engine, so callers need no check of their
// own.
shape::Line Editor::shapedLine(std::string_view bytes) {
  shape::TextEngine* te = frameText();
  if (te == nullptr) return {};
  return te->LineMonoTabs(bytes, tabSet);
}

// The offset is pinned to the line first. The choice between counting and shaping must match the
// one in lineTextWidth, or the caret and the line's end would disagree on huge lines.
float Editor::caretXInLine(int64_t line, int64_t offset) {
  const int64_t c = std::clamp<int64_t>(offset - pt.LineStart(line), 0, pt.LineLen(line));
  const std::string_view bytes = lineView(line);
  if (isHuge(line)) return monoPrefixWidth(bytes, c);
  if (c <= 0) return 0;
  return shapedLine(bytes).XForByte(c);
}

// --- Measuring.

float Editor::monoPrefixWidth(std::string_view bytes, int64_t n) const {
  n = std::clamp<int64_t>(n, 0, static_cast<int64_t>(bytes.size()));
  // A tab runs to the next multiple of the tab width: with width 4 and 6 cells so far it adds 4 -
  // 6 % 4 = 2. Any other byte counts as one cell. The tab width must not be zero.
  const int64_t t = TabWidth();
  int64_t cells = 0;
  for (int64_t i = 0; i < n; i++) {
    cells += bytes[i] == '\t' ? t - cells % t : 1;
  }
  return static_cast<float>(cells) * cellW;
}

float Editor::monoLineWidth(std::string_view bytes) const {
  return monoPrefixWidth(bytes, static_cast<int64_t>(bytes.size()));
}

float Editor::lineTextWidth(int64_t line) {
  const std::string_view bytes = lineView(line);
  if (isHuge(line)) return monoLineWidth(bytes);
  return shapedLine(bytes).Width;
}

// The inverse of monoPrefixWidth: the byte whose left edge lies nearest to x. An x beyond the text
// gives the size of the bytes.
int64_t Editor::monoByteForX(std::string_view bytes, float x) const {
  if (x <= 0 || cellW <= 0) return 0;
  const int64_t target = static_cast<int64_t>(x / cellW + 0.5f);
  const int64_t t = TabWidth();
  const int64_t n = static_cast<int64_t>(bytes.size());
  int64_t c = 0;
  int64_t col = n;
  for (int64_t i = 0; i < n; i++) {
    const int64_t w = bytes[i] == '\t' ? t - c % t : 1;
    if (c + w > target) {
      // Inside a tab the nearer edge wins. For "a\tb" with tab width 4 and 8 px cells, x = 12
      // gives target 2, one cell into the 3-cell tab, so column 1 before it; x = 20 gives target 3
      // and column 2 after it.
      col = (target - c) < (w + 1) / 2 ? i : i + 1;
      break;
    }
    c += w;
  }
  while (col > 0 && col < n && isContinuation(bytes[col])) col--;
  return col;
}

// The byte range worth shaping for a long line: the scrolled part plus 64 cells before it and 128
// after. With 8 px cells, ScrollX 800 and 400 px of text room that is 36 to 278. Without a cell
// width the whole line is returned.
std::pair<int64_t, int64_t> Editor::visibleWindow(std::string_view bytes) {
  const int64_t n = static_cast<int64_t>(bytes.size());
  if (cellW <= 0) return {0, n};
  int64_t lo = std::max<int64_t>(0, static_cast<int64_t>(ScrollX / cellW) - 64);
  int64_t hi = static_cast<int64_t>((ScrollX + textClientW()) / cellW) + 128;
  lo = std::min(lo, n);
  // The lower bound is lo, already pinned to n, so the range is never inverted on a line that ends
  // before the scrolled part.
  hi = std::clamp(hi, lo, n);
  while (lo > 0 && lo < n && isContinuation(bytes[lo])) lo--;
  while (hi > 0 && hi < n && isContinuation(bytes[hi])) hi--;
  return {lo, hi};
}

// Boxes for the glyphs that touch bytes lo to hi. The shaped line covers only lineLo to lineHi,
// and its cluster offsets count from lineLo, so the range is cut to that window and then shifted:
// 10 to 14 in a window of 8 to 12 becomes 2 to 4.
std::vector<render::Rect> Editor::windowRects(const shape::Line& line, float y, float h,
                                              int64_t lo, int64_t hi, int64_t lineLo,
                                              int64_t lineHi) const {
  std::vector<render::Rect> out;
  lo = std::max(lo, lineLo);
  hi = std::min(hi, lineHi);
  if (lo >= hi) return out;
  lo -= lineLo;
  hi -= lineLo;
  for (const shape::Glyph& g : line.Glyphs) {
    // A cluster that is only partly in the range still gets its full advance, since a glyph is not
    // split.
    if (g.ClusterByte < hi && g.ClusterByte + g.ClusterLen > lo) {
      out.push_back({g.X, y, g.Advance, h});
    }
  }
  return out;
}

// --- Soft wrap.

int64_t Editor::wrapTargetCols() {
  // The room comes from scrollMetrics, so a vertical bar or the minimap narrows the wrap width as
  // well.
  const float textW = std::max(0.f, scrollMetrics().viewW - gutterW - textPad);
  if (cellW > 0 && textW >= 8 * cellW) {
    return std::max<int64_t>(1, static_cast<int64_t>(textW / cellW));
  }
  // With no cell width yet, or a view narrower than 8 cells, rows wrap at 80 columns rather than
  // at a useless few.
  return 80;
}

// True only if rows were built before and no longer match the text. Rows never built also give
// false, so callers that need them test the size of rowPrefix too.
bool Editor::wrapStale() const {
  return SoftWrap && rowPrefix.size() >= 2 &&
         (wrapFull || wrapDirtySet || static_cast<int64_t>(lineRows.size()) != pt.LineCount());
}

void Editor::syncWrap() {
  const int64_t cols = wrapTargetCols();
  // A new width touches each line, and a changed line count shifts the indices of lineRows, so
  // neither can be served by the dirty range.
  if (wrapFull || cols != wrapCols || static_cast<int64_t>(lineRows.size()) != pt.LineCount()) {
    wrapCols = cols;
    rebuildWrapFull();
    return;
  }
  wrapCols = cols;
  if (wrapDirtySet) rebuildWrapRange();
}

void Editor::rebuildWrapFull() {
  const int64_t n = pt.LineCount();
  lineRows.assign(static_cast<size_t>(n), {});
  for (int64_t i = 0; i < n; i++) lineRows[i] = wrapLineRows(lineView(i), wrapCols);
  rebuildRowPrefix();
  // The full pass also covered whatever range was marked dirty, so both requests are settled.
  wrapFull = false;
  wrapDirtySet = false;
}

void Editor::rebuildWrapRange() {
  const int64_t n = pt.LineCount();
  lineRows.resize(static_cast<size_t>(n));
  // The marked range may reach past the current text, so it is pinned to real lines. This needs at
  // least one line.
  const int64_t lo = std::clamp<int64_t>(wrapDirtyLo, 0, n - 1);
  const int64_t hi = std::clamp<int64_t>(wrapDirtyHi, lo, n - 1);
  for (int64_t i = lo; i <= hi; i++) lineRows[i] = wrapLineRows(lineView(i), wrapCols);
  // The prefix is summed again as a whole, because one line gaining a row moves the first row of
  // the lines after it.
  rebuildRowPrefix();
  wrapDirtySet = false;
}

// rowPrefix[i] is the first visual row of line i and the last entry is the total. Lines of 1, 3
// and 2 rows give 0, 1, 4, 6. With folds, shownRows decides how many rows a line adds.
void Editor::rebuildRowPrefix() {
  rowPrefix.resize(lineRows.size() + 1);
  rowPrefix[0] = 0;
  for (size_t i = 0; i < lineRows.size(); i++) {
    const int64_t n = fold.hidden.empty() ? static_cast<int64_t>(lineRows[i].size())
                                          : shownRows(static_cast<int64_t>(i));
    rowPrefix[i + 1] = rowPrefix[i] + n;
  }
}

// The width of the leading blanks in cells, not bytes: a tab and two spaces are 6 cells at tab
// width 4.
int64_t Editor::indentDepth(std::string_view bytes) const {
  const int64_t t = TabWidth();
  int64_t c = 0;
  for (char ch : bytes) {
    if (ch == '\t') {
      c += t - c % t;
    } else if (ch == ' ') {
      c++;
    } else {
      break;
    }
  }
  return c;
}

int64_t Editor::wrapIndentCells(std::string_view bytes, int64_t cols) const {
  if (WrapIndent == WrapIndentNone) return 0;
  int64_t a = indentDepth(bytes);
  if (WrapIndent == WrapIndentDeeper) a += TabWidth();
  // Capped at half the row, so deeply indented lines keep room for text: 16 cells of indent in 20
  // columns become 10.
  return std::min(a, cols / 2);
}

// Cuts a line into rows that join without gaps, each a byte range plus its indent. "hello big
// world" in 8 columns with word wrap and no indent gives 0 to 6, 6 to 10 and 10 to 15.
std::vector<wrapRow> Editor::wrapLineRows(std::string_view bytes, int64_t cols) const {
  const int64_t n = static_cast<int64_t>(bytes.size());
  const int64_t W = std::max<int64_t>(1, cols);
  std::vector<wrapRow> rows;
  // An empty line still takes one row, so the caret has a place to stand on.
  if (n == 0) {
    rows.push_back({0, 0, 0});
    return rows;
  }
  rows.reserve(static_cast<size_t>(n / W + 2));
  const int64_t t = TabWidth();
  const int64_t a = wrapIndentCells(bytes, W);
  int64_t j = 0;
  bool first = true;
  while (j < n) {
    const int64_t limit = first ? W : W - a;
    const int64_t indent = first ? 0 : a;
    int64_t k = j;
    int64_t width = 0;
    int64_t brk = -1;
    while (k < n) {
      // Tab stops count from the start of the row, not of the line. xInRow measures the same way,
      // and the two must stay in step.
      const int64_t w = bytes[k] == '\t' ? t - width % t : 1;
      if (width + w > limit) break;
      width += w;
      const char ch = bytes[k];
      k++;
      // Remembers the byte after the last blank that fits. A blank at the very end of the line is
      // no place to break.
      if (WrapWords && (ch == ' ' || ch == '\t') && k < n) brk = k;
    }
    if (k >= n) {
      rows.push_back({static_cast<int32_t>(j), static_cast<int32_t>(n),
                      static_cast<int32_t>(indent)});
      break;
    }
    int64_t e = k;
    // Spaces that no longer fit hang at the end of this row, so the next one starts with text:
    // "hello  x" in 5 columns gives 0 to 7 and 7 to 8.
    if (bytes[k] == ' ') {
      e = k;
      while (e < n && bytes[e] == ' ') e++;
    } else if (WrapWords && brk > j) {
      e = brk;
    }
    // A tab of 4 cells in a row of 3 leaves e at j. Taking one byte anyway keeps the loop moving.
    if (e <= j) e = j + 1;
    if (e < n && isContinuation(bytes[e])) {
      int64_t s = e;
      while (s > 0 && isContinuation(bytes[s])) s--;
      // Step back to the start of the split character, unless it began this row, which would leave
      // the row empty.
      if (s > j) {
        e = s;
      } else {
        // A character wider than the row: take it whole rather than start a row inside it.
        while (e < n && isContinuation(bytes[e])) e++;
      }
    }
    rows.push_back(
        {static_cast<int32_t>(j), static_cast<int32_t>(e), static_cast<int32_t>(indent)});
    j = e;
    first = false;
  }
  return rows;
}

void Editor::setSoftWrap(bool on) {
  if (on == SoftWrap) return;
  // The anchor must be taken before SoftWrap flips, since rowOfByte counts rows in the old mode.
  keepScrollAnchor();
  SoftWrap = on;
  if (!on) {
    // With rowPrefix emptied, the row queries fall back to fold rows.
    lineRows.clear();
    rowPrefix.clear();
    ScrollX = 0;
  }
  wrapFull = true;
  contentSizeDirty = true;
}

void Editor::SetSoftWrap(bool on) {
  wrapSet = true;
  setSoftWrap(on);
}

void Editor::SetWrapWords(bool on) {
  if (on == WrapWords) return;
  WrapWords = on;
  wrapFull = true;
  contentSizeDirty = true;
}

void Editor::SetWrapIndent(ui::WrapIndent mode) {
  if (mode == WrapIndent) return;
  keepScrollAnchor();
  WrapIndent = mode;
  wrapFull = true;
  contentSizeDirty = true;
}

int64_t Editor::VisualRowCount() {
  if (SoftWrap && rowPrefix.size() >= 2) {
    freshWrap();
    return rowPrefix.back();
  }
  return foldRowCount();
}

// --- Row queries.

int64_t Editor::rowOfVisual(int64_t row) const {
  if (rowPrefix.size() < 2) return 0;
  // The last line whose prefix entry is at or below the row.
  auto it = std::upper_bound(rowPrefix.begin(), rowPrefix.end() - 1, row);
  // The search leaves out the total at the end. For prefix 0, 1, 4, 6 and row 3 it stops at 4, so
  // the line is 1. A line without shown rows shares its entry with the next line and is skipped.
  int64_t line = static_cast<int64_t>(it - rowPrefix.begin()) - 1;
  return std::clamp<int64_t>(line, 0, static_cast<int64_t>(rowPrefix.size()) - 2);
}

// Turns a visual row into its line and byte range in the whole text. Before any rows are built, a
// row is taken as a line; a row out of range gives the nearest one.
Editor::rowSpan Editor::wrapRowAbs(int64_t row) {
  freshWrap();
  if (rowPrefix.size() < 2) {
    const int64_t line = std::clamp<int64_t>(row, 0, pt.LineCount() - 1);
    return {line, pt.LineStart(line), pt.LineStart(line) + pt.LineLen(line)};
  }
  const int64_t line = rowOfVisual(row);
  const auto& rows = lineRows[line];
  const int64_t idx = std::clamp<int64_t>(row - rowPrefix[line], 0,
                                          static_cast<int64_t>(rows.size()) - 1);
  const int64_t s = pt.LineStart(line);
  return {line, s + rows[idx].start, s + rows[idx].end};
}

int64_t Editor::rowOfByte(int64_t offset) {
  freshWrap();
  if (!SoftWrap || rowPrefix.size() < 2) return foldRowOfLine(lineOf(offset));
  offset = std::clamp<int64_t>(offset, 0, pt.Len());
  const int64_t line = lineOf(offset);
  if (line >= static_cast<int64_t>(lineRows.size())) return rowPrefix.back();
  const int64_t col = offset - pt.LineStart(line);
  const auto& rows = lineRows[line];
  int64_t idx = 0;
  // Searched from the last row back, so an offset on a boundary belongs to the row it starts: with
  // starts 0, 6, 10, column 6 is in row 1, not at the end of row 0.
  for (int64_t i = static_cast<int64_t>(rows.size()) - 1; i >= 0; i--) {
    if (rows[i].start <= col) {
      idx = i;
      break;
    }
  }
  return rowPrefix[line] + idx;
}

int64_t Editor::rowStartByte(int64_t row) {
  if (SoftWrap && rowPrefix.size() >= 2) {
    freshWrap();
    row = std::clamp<int64_t>(row, 0, rowPrefix.back() - 1);
    return wrapRowAbs(row).start;
  }
  row = std::clamp<int64_t>(row, 0, foldRowCount() - 1);
  return pt.LineStart(foldLineOfRow(row));
}

float Editor::rowIndentPx(int64_t row) {
  if (!SoftWrap || rowPrefix.size() < 2) return 0;
  freshWrap();
  if (row < 0 || row >= rowPrefix.back()) return 0;
  const int64_t line = rowOfVisual(row);
  if (line >= static_cast<int64_t>(lineRows.size())) return 0;
  const int64_t idx = row - rowPrefix[line];
  if (idx < 0 || idx >= static_cast<int64_t>(lineRows[line].size())) return 0;
  return static_cast<float>(lineRows[line][idx].indent) * cellW;
}

float Editor::xInRow(int64_t offset) {
  offset = std::clamp<int64_t>(offset, 0, pt.Len());
  if (!SoftWrap || rowPrefix.size() < 2) return caretXInLine(lineOf(offset), offset);
  const int64_t row = rowOfByte(offset);
  const rowSpan r = wrapRowAbs(row);
  const int64_t lineEnd = pt.LineStart(r.line) + pt.LineLen(r.line);
  const int64_t n = std::clamp<int64_t>(offset, r.start, lineEnd) - r.start;
  const std::string_view bytes = pt.Bytes().substr(r.start, lineEnd - r.start);
  // The row's indent is not in the bytes, so it is added to the width measured from the row's
  // start.
  return rowIndentPx(row) + monoPrefixWidth(bytes, n);
}

// --- Content size and scrolling.

bool Editor::barsOverlay() const { return vbar && vbar->overlay(); }

float Editor::barThickness() const { return vbar ? vbar->strip(kBarRoom) : kBarRoom; }

// Each bar takes room that can make the other one necessary. In a 400 by 300 view with 410 by 290
// of content, the horizontal bar leaves a height of 286, so the vertical bar is needed too and the
// view becomes 386 by 286. Overlay bars take no room.
Editor::scrollNeeds Editor::scrollMetrics() const {
  float W = viewport ? viewport->Frame.W : 0;
  const float H = viewport ? viewport->Frame.H : 0;
  W -= minimapWidth();
  const float room = barsOverlay() ? 0 : kBarRoom;
  scrollNeeds n;
  const float w1 = ContentHeight > H ? W - room : W;
  const float h1 = ContentWidth > w1 ? H - room : H;
  if (ContentHeight > h1) {
    n.needV = true;
    n.viewW = W - room;
    n.needH = ContentWidth > n.viewW;
    n.viewH = n.needH ? H - room : h1;
  } else {
    n.needV = ContentHeight > H;
    n.needH = ContentWidth > w1;
    n.viewW = w1;
    n.viewH = h1;
  }
  return n;
}

render::Rect Editor::contentViewport() const {
  const scrollNeeds n = scrollMetrics();
  const float x = viewport ? viewport->Frame.X : 0;
  const float y = viewport ? viewport->Frame.Y : 0;
  return {x, y, n.viewW, n.viewH};
}

float Editor::textClientW() const {
  return std::max(0.f, scrollMetrics().viewW - gutterW - textPad);
}

float Editor::maxScrollX() const {
  // The gutter and padding are part of ContentWidth but do not scroll. Width 1060, gutter 50,
  // padding 10 and 740 px of text room leave 260 to scroll.
  return std::max(0.f, ContentWidth - gutterW - textPad - textClientW());
}

void Editor::recomputeContentSize() {
  const float H = viewport ? viewport->Frame.H : 0;
  // The extra height lets the last row scroll up to the top: 100 rows of 20 px in a 600 px view
  // make 2580, so the scroll ends at 1980, where row 99 starts.
  pastEndH = (DefaultScrollPastEnd && !noGutter) ? std::max(0.f, H - lineH) : 0;
  if (SoftWrap) {
    // Must come first: it fills the rowPrefix and wrapCols that the two sizes are computed from.
    syncWrap();
    ContentHeight = static_cast<float>(rowPrefix.back()) * lineH + pastEndH;
    ContentWidth = static_cast<float>(wrapCols) * cellW + textPad + gutterW;
    const float viewW = scrollMetrics().viewW;
    // Wrapped text must not ask for a horizontal bar, even when the 80-column fallback is wider
    // than the view.
    if (viewW > 0 && viewW < ContentWidth) ContentWidth = viewW;
  } else {
    ContentHeight = static_cast<float>(foldRowCount()) * lineH + pastEndH;
    float widest = 0;
    const int64_t n = pt.LineCount();
    if (n > kManyLines) {
      const auto [line, len] = pt.LongestLine();
      // The longest line can shape wider than one cell per byte, for instance through tabs, so the
      // larger of the two widths counts.
      widest = std::max(static_cast<float>(len) * cellW, lineTextWidth(line));
    } else {
      for (int64_t i = 0; i < n; i++) widest = std::max(widest, lineTextWidth(i));
    }
    ContentWidth = widest + textPad + gutterW;
  }
  contentSizeDirty = false;
}

void Editor::clampScroll() {
  const scrollNeeds n = scrollMetrics();
  // The inner max keeps the upper bound from going below zero when the content is shorter than the
  // view, as clamp requires.
  ScrollPx = std::clamp(ScrollPx, 0.f, std::max(0.f, ContentHeight - n.viewH));
  ScrollX = std::clamp(ScrollX, 0.f, maxScrollX());
}

void Editor::syncScrollbarLayout(bool needV, bool needH) {
  // Both bars are placed every frame, needed or not: a bar left where an earlier, larger content
  // put it would measure its track against a stale edge and draw a thumb for content that fits.
  const float t = barThickness();
  {
    auto& s = vbar->host->Style;
    s.Pos = layout::Position::Absolute;
    s.Right = 0;
    s.Top = 0;
    s.Width = t;
    // Each bar stops short of the other one, which leaves the corner free when both are needed.
    s.Bottom = needH ? t : 0;
  }
  {
    auto& s = hbar->host->Style;
    s.Pos = layout::Position::Absolute;
    s.Left = 0;
    s.Bottom = 0;
    s.Height = t;
    s.Right = needV ? t : 0;
  }
}

bool Editor::overScrollbar(const input::Mouse& m) const {
  // Bars are laid out even when not needed, so the need is checked before the hit.
  const scrollNeeds n = scrollMetrics();
  if (n.needV && vbar->hit(m.X, m.Y)) return true;
  return n.needH && hbar->hit(m.X, m.Y);
}

// Remembers a byte and its height in the view, so the same text stays put while rows are rebuilt.
// The first anchor holds until restoreScrollAnchor uses it; later calls change nothing.
void Editor::keepScrollAnchor() {
  if (anchorSet || lineH <= 0) return;
  const float viewH = scrollMetrics().viewH;
  if (viewH <= 0) return;
  const float y = static_cast<float>(rowOfByte(caret)) * lineH - ScrollPx;
  if (y >= 0 && y + lineH <= viewH) {
    anchorOff = caret;
    anchorY = y;
  } else {
    // With the caret out of view, the top row is held instead. At 20 px rows and a scroll of 130,
    // that is row 6 at -10.
    const int64_t first = static_cast<int64_t>(ScrollPx / lineH);
    anchorOff = rowStartByte(first);
    anchorY = static_cast<float>(first) * lineH - ScrollPx;
  }
  anchorSet = true;
}

void Editor::restoreScrollAnchor() {
  // The anchor waits until the rows are current. If its byte then moved from row 6 to row 9, the
  // scroll becomes 180 + 10 = 190.
  if (!anchorSet || wrapStale()) return;
  anchorSet = false;
  ScrollPx = static_cast<float>(rowOfByte(anchorOff)) * lineH - anchorY;
}

void Editor::ensureCaretVisible() {
  // A caret brought into view opens the fold that hides it (a selected search match).
  revealLine(lineOf(clampOffset(caret)));
  const float viewH = scrollMetrics().viewH;
  // Without a height or current rows there is no position to scroll to, so the wish is kept in
  // revealCaret.
  if (viewH <= 0 || wrapStale() || (SoftWrap && rowPrefix.size() < 2)) {
    revealCaret = true;
    return;
  }
  revealWoke = false;
  const float y = static_cast<float>(rowOfByte(caret)) * lineH;
  if (revealCenter) {
    revealCenter = false;
    ScrollPx = y + lineH / 2 - viewH / 2;
  } else {
    if (y < ScrollPx) ScrollPx = y;
    // Scrolls only as far as needed to show the whole row; a caret already in view does not move
    // the text.
    if (y + lineH > ScrollPx + viewH) ScrollPx = y + lineH - viewH;
  }
  ScrollPx = std::max(0.f, ScrollPx);
  if (SoftWrap) {
    ScrollX = 0;
    return;
  }
  const float t = textClientW();
  if (t <= 0) return;
  const float x = caretXInLine(lineOf(caret), caret);
  if (x < ScrollX) ScrollX = x;
  // Keeps 2 px to the right of the caret's position, so a caret at the edge is not cut off.
  if (x + 2 > ScrollX + t) ScrollX = x + 2 - t;
  ScrollX = std::max(0.f, ScrollX);
}

void Editor::CenterCaret() {
  // If the view is not ready, this flag stays set and a later ensureCaretVisible does the
  // centring.
  revealCenter = true;
  ensureCaretVisible();
}

// --- Caret basics.

void Editor::moveTo(int64_t offset, bool extend) {
  offset = std::clamp<int64_t>(offset, 0, pt.Len());
  // Compared with the old caret, which tells the direction of the move, so this must run before
  // caret changes.
  offset = skipFolded(offset, offset >= caret);
  const std::string_view b = pt.Bytes();
  // Never between "\r" and its "\n".
  if (offset > 0 && offset < static_cast<int64_t>(b.size()) && b[offset] == '\n' &&
      b[offset - 1] == '\r') {
    offset--;
  }
  if (extend) {
    // The first extending move fixes the anchor at the old caret; further ones keep it.
    if (selAnchor < 0) selAnchor = caret;
  } else {
    selAnchor = -1;
  }
  caret = offset;
  lastMerge = editorMerge::None;
  goalSet = false;
  blinkStart = now();
  ensureCaretVisible();
}

void Editor::SetSelection(int64_t anchor, int64_t caretAt) {
  extra.clear();
  goalSet = false;
  anchor = clampOffset(anchor);
  caretAt = clampOffset(caretAt);
  caret = caretAt;
  // Equal ends mean no selection, which is stored as -1.
  selAnchor = anchor != caretAt ? anchor : -1;
  ensureCaretVisible();
}

}  // namespace zelk::ui
