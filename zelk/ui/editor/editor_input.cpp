// The editor's caret and selection, hit testing, the mouse, typing with auto-closed pairs,
// Tab, Enter, Backspace and Delete, the key routing, the clipboard and the colour lookup.

#include <algorithm>
#include <chrono>
#include <cmath>

#include "base/unicode.hpp"
#include "base/utf8.hpp"
#include "zelk/input/clipboard.hpp"
#include "zelk/input/mouse.hpp"
#include "zelk/ui/core/startup.hpp"
#include "zelk/ui/editor/editor.hpp"
#include "zelk/ui/text_input/text_input.hpp"
#include "zelk/ui/text_input/words.hpp"

namespace zelk::ui {

namespace {

using input::Key;

// Turns text, key and mouse events into caret moves and edits on the piece of state they share:
// caret, selAnchor (-1 for no anchor), the extra carets and goalX, the x that vertical moves aim
// for. HandleText and HandleKeys offer input to filters, the find bar and popups before the editor
// acts on it, and onMouse does the same with the parts drawn around the text. Offsets are bytes
// into the document, while columns given to callers count runes. Lines longer than kHugeLine
// bytes, and wrapped rows, are measured with the mono helpers instead of being shaped.
constexpr int64_t kHugeLine = 8192;
// Bounds a bracket search in bytes, so an unmatched bracket in a large document does not cause a
// scan of all of it on each lookup.
constexpr int64_t kBracketReach = 65536;
constexpr auto kClickSeries = std::chrono::milliseconds(400);
constexpr float kClickSlop = 4;

// Gives 0 outside the text. A NUL in the document decodes to 0 as well, so callers that must tell
// the two apart also compare the offset with the size.
char32_t runeAt(std::string_view b, int64_t i) {
  if (i < 0 || i >= static_cast<int64_t>(b.size())) return 0;
  size_t w = 0;
  return base::utf8::Decode(b.substr(static_cast<size_t>(i)), &w);
}

char32_t runeBefore(std::string_view b, int64_t i) {
  if (i <= 0) return 0;
  return runeAt(b, prevRuneOff(b, i));
}

bool isQuote(char32_t r) { return r == '"' || r == '\'' || r == '`'; }

bool isOpener(char32_t r) { return bracketPairs().contains(r) && (r == '(' || r == '[' || r == '{'); }
bool isCloser(char32_t r) { return r == ')' || r == ']' || r == '}'; }
// Gives 0 for a rune that has no partner.
char32_t closerFor(char32_t r) {
  auto it = bracketPairs().find(r);
  return it == bracketPairs().end() ? 0 : it->second;
}
char32_t openerFor(char32_t r) {
  auto it = bracketOpeners().find(r);
  return it == bracketOpeners().end() ? 0 : it->second;
}

std::string utf8Of(char32_t r) {
  std::string s;
  base::utf8::Append(s, r);
  return s;
}

bool isWordRune(char32_t r) { return classOf(r) == 1; }

}  // namespace

// --- Offsets, lines and columns.

int64_t Editor::prevRune(int64_t offset) const {
  // A CRLF break is stepped over as one unit, so the caret does not stop inside it: in "a\r\nb"
  // offset 3 goes to 1, and nextRune takes 1 back to 3.
  if (offset <= 0) return 0;
  const std::string_view b = pt.Bytes();
  offset = std::min<int64_t>(offset, static_cast<int64_t>(b.size()));
  if (offset >= 2 && b[offset - 1] == '\n' && b[offset - 2] == '\r') return offset - 2;
  return prevRuneOff(b, offset);
}

int64_t Editor::nextRune(int64_t offset) const {
  const std::string_view b = pt.Bytes();
  const int64_t n = static_cast<int64_t>(b.size());
  if (offset >= n) return n;
  offset = std::max<int64_t>(offset, 0);
  if (b[offset] == '\r' && offset + 1 < n && b[offset + 1] == '\n') return offset + 2;
  return nextRuneOff(b, offset);
}

// Moves an offset that falls between \r and \n back before the \r; in "a\r\nb" 2 becomes 1. Mouse
// positions pass through here before they become the caret.
int64_t Editor::offBreak(int64_t offset) const {
  const std::string_view b = pt.Bytes();
  if (offset > 0 && offset < static_cast<int64_t>(b.size()) && b[offset] == '\n' &&
      b[offset - 1] == '\r') {
    return offset - 1;
  }
  return offset;
}

std::pair<int64_t, int64_t> Editor::lineColOf(int64_t offset) const {
  offset = clampOffset(offset);
  const int64_t line = lineOf(offset);
  const std::string_view b = pt.Bytes();
  const int64_t s = pt.LineStart(line);
  // The column counts runes, so after a two-byte character at the start of a line it is 1, not 2.
  return {line, static_cast<int64_t>(base::utf8::RuneCount(b.substr(s, offset - s)))};
}

// Out-of-range input is clamped, not refused: a column past the end gives the end of the line, a
// negative one its start, and the line is held within the document.
int64_t Editor::offsetOf(int64_t line, int64_t column) const {
  line = std::clamp<int64_t>(line, 0, pt.LineCount() - 1);
  const std::string_view text = lineView(line);
  int64_t i = 0;
  for (int64_t c = 0; c < column && i < static_cast<int64_t>(text.size()); c++) {
    i = nextRuneOff(text, i);
  }
  return pt.LineStart(line) + i;
}

std::pair<int64_t, int64_t> Editor::LineCol(int64_t offset) const { return lineColOf(offset); }

int64_t Editor::Offset(int64_t line, int64_t column) const {
  return offsetOf(line, std::max<int64_t>(column, 0));
}

std::string Editor::SelectedText() const {
  if (!HasSelection()) return "";
  const auto [lo, hi] = Selection();
  return std::string(pt.Bytes().substr(lo, hi - lo));
}

void Editor::SelectAll() {
  // While a text field of the editor has the focus it takes the command, and a disabled one
  // swallows it without selecting anything.
  if (TextInput* f = findField()) {
    if (!f->disabled) f->SelectAll();
    return;
  }
  extra.clear();
  selAnchor = 0;
  caret = pt.Len();
  // An empty document has nothing to select, so the anchor is withdrawn again.
  if (caret == 0) selAnchor = -1;
  blinkStart = now();
}

// --- Caret motion.

void Editor::moveCluster(int dir, bool extend) {
  const int64_t L = lineOf(caret);
  const int64_t s = pt.LineStart(L);
  const int64_t c = caret - s;
  const int64_t len = pt.LineLen(L);
  // At the end of a line a step right goes to the start of the next line, and at column 0 a step
  // left goes to the end of the previous one, before its break. The code further down can
  // therefore stay within a single line.
  if (dir > 0 && c >= len && L + 1 < pt.LineCount()) {
    moveTo(pt.LineStart(L + 1), extend);
    return;
  }
  if (dir < 0 && c <= 0 && L > 0) {
    moveTo(pt.LineStart(L - 1) + pt.LineLen(L - 1), extend);
    return;
  }
  const std::string_view text = lineView(L);
  int64_t col = c;
  float x = 0;
  if (SoftWrap && rowPrefix.size() >= 2) {
    // Wrapped text steps by rune, and x is measured from the start of the visual row plus its
    // indent, since that is the frame moveVertical uses for goalX when wrapping is on.
    col = dir < 0 ? prevRuneOff(text, c) : nextRuneOff(text, c);
    col = std::clamp<int64_t>(col, 0, len);
    const int64_t row = rowOfByte(s + col);
    const rowSpan r = wrapRowAbs(row);
    x = rowIndentPx(row) + monoPrefixWidth(pt.Bytes().substr(r.start, s + len - r.start),
                                           s + col - r.start);
  } else if (len <= kHugeLine) {
    // Shaping gives cluster stops, so a character built from several runes is crossed in one step.
    const shape::Line line = shapedLine(text);
    col = dir < 0 ? line.PrevCluster(c) : line.NextCluster(c, len);
    col = std::clamp<int64_t>(col, 0, len);
    x = col <= 0 ? 0 : line.XForByte(col);
  } else {
    col = dir < 0 ? prevRuneOff(text, c) : nextRuneOff(text, c);
    x = monoPrefixWidth(text, col);
  }
  goalX = x;
  moveTo(s + col, extend);
}

// goalX is measured only when goalSet is false and is put back after each moveTo. A run of Up or
// Down thus keeps its x: starting at 200 and crossing a line that ends at 50, the caret aims for
// 200 again on the next longer line.
void Editor::moveVertical(int dir, bool extend) {
  if (SoftWrap && rowPrefix.size() >= 2) {
    freshWrap();
    const int64_t r = rowOfByte(caret);
    if (!goalSet) goalX = xInRow(caret);
    const int64_t target = std::clamp<int64_t>(r + dir, 0, rowPrefix.back() - 1);
    const rowSpan span = wrapRowAbs(target);
    const std::string_view bytes = pt.Bytes().substr(span.start, span.end - span.start);
    const float keep = goalX;
    moveTo(span.start + monoByteForX(bytes, goalX - rowIndentPx(target)), extend);
    goalX = keep;
  } else {
    const int64_t line = lineOf(caret);
    if (!goalSet) goalX = caretXInLine(line, caret);
    // Without wrapping the step is counted in fold rows and then turned back into a line, and the
    // clamp keeps it between the first and last row.
    const int64_t row = std::clamp<int64_t>(foldRowOfLine(line) + dir, 0, foldRowCount() - 1);
    const int64_t target = foldLineOfRow(row);
    const std::string_view text = lineView(target);
    int64_t col = 0;
    if (static_cast<int64_t>(text.size()) <= kHugeLine) {
      const shape::Line shaped = shapedLine(text);
      col = (goalX <= 0 || shaped.Glyphs.empty()) ? 0 : shaped.ByteForX(goalX);
    } else {
      col = monoByteForX(text, goalX);
    }
    const float keep = goalX;
    moveTo(pt.LineStart(target) + col, extend);
    goalX = keep;
  }
  goalSet = true;
}

// Also writes goalX, set to the x of the offset found, so a caller that wants the old value must
// save it. Points above or below the text are clamped to the first or last row.
int64_t Editor::offsetAtPoint(float x, float y) {
  const float vx = viewport ? viewport->Frame.X : 0;
  const float vy = viewport ? viewport->Frame.Y : 0;
  y -= vy;
  // Makes x relative to the start of the text: with the frame at 0, a gutter of 50, padding 10 and
  // a scroll of 30, a pointer at 120 gives 120 - (50 + 10 - 30) = 90.
  x -= vx + gutterW + textPad - ScrollX;
  if (lineH <= 0) return 0;
  if (SoftWrap && rowPrefix.size() >= 2) {
    freshWrap();
    const int64_t row = std::clamp<int64_t>(static_cast<int64_t>(std::floor((y + ScrollPx) / lineH)),
                                            0, rowPrefix.back() - 1);
    const rowSpan r = wrapRowAbs(row);
    const std::string_view bytes = pt.Bytes().substr(r.start, r.end - r.start);
    const float indent = rowIndentPx(row);
    const int64_t col = monoByteForX(bytes, x - indent);
    goalX = monoPrefixWidth(bytes, col) + indent;
    return r.start + col;
  }
  // With rows 16 high and a scroll of 40, a y of 10 gives 50 / 16, hence row 3.
  const int64_t row = std::clamp<int64_t>(static_cast<int64_t>(std::floor((y + ScrollPx) / lineH)),
                                          0, foldRowCount() - 1);
  const int64_t line = foldLineOfRow(row);
  const std::string_view text = lineView(line);
  int64_t col = 0;
  if (static_cast<int64_t>(text.size()) <= kHugeLine) {
    const shape::Line shaped = shapedLine(text);
    col = x <= 0 ? 0 : shaped.ByteForX(x);
    goalX = col <= 0 ? 0 : shaped.XForByte(col);
  } else {
    col = monoByteForX(text, x);
    goalX = monoPrefixWidth(text, col);
  }
  return pt.LineStart(line) + col;
}

// --- Words, lines and brackets.

// The text field's word rule over the whole document, so words are the same everywhere.
std::pair<int64_t, int64_t> Editor::wordRangeAt(int64_t offset) const {
  return wordRangeIn(pt.Bytes(), clampOffset(offset));
}

// The range includes the line break, so a triple click selects it too. In "ab\ncd" offset 1 gives
// 0 to 3; the last line has no break and ends at the document's end, 3 to 5.
std::pair<int64_t, int64_t> Editor::lineRangeAt(int64_t offset) const {
  const int64_t line = lineOf(clampOffset(offset));
  const int64_t end = line + 1 < pt.LineCount() ? pt.LineStart(line + 1) : pt.Len();
  return {pt.LineStart(line), end};
}

// Expects from just after the opener, which is why depth starts at 1. In "(a(b)c)" from 1, the
// inner pair takes depth to 2 and back, and the closer at 6 is returned. Only this one kind of
// bracket is counted, and -1 means no match within reach.
int64_t Editor::findMatchForward(int64_t from, char32_t open, char32_t close) const {
  const std::string_view b = pt.Bytes();
  const int64_t stop = std::min<int64_t>(static_cast<int64_t>(b.size()), from + kBracketReach);
  int depth = 1;
  for (int64_t i = std::max<int64_t>(from, 0); i < stop; i = nextRuneOff(b, i)) {
    const char32_t r = runeAt(b, i);
    if (r == open) {
      depth++;
    } else if (r == close) {
      if (depth == 1) return i;
      depth--;
    }
  }
  return -1;
}

int64_t Editor::findMatchBackward(int64_t from, char32_t close, char32_t open) const {
  const std::string_view b = pt.Bytes();
  const int64_t stop = std::max<int64_t>(0, from - kBracketReach);
  int depth = 1;
  for (int64_t i = std::min<int64_t>(from, static_cast<int64_t>(b.size())); i > stop;) {
    // Steps back before reading, so from may be the offset of the closer itself without it being
    // counted twice.
    i = prevRuneOff(b, i);
    const char32_t r = runeAt(b, i);
    if (r == close) {
      depth++;
    } else if (r == open) {
      if (depth == 1) return i;
      depth--;
    }
  }
  return -1;
}

Editor::bracketMatch Editor::bracketMatchOffset() const {
  if (!focused) return {};
  const std::string_view b = pt.Bytes();
  // The bracket before the caret is tried first; if it has no match, the one after the caret still
  // gets its turn. The forward search can start at the caret because the bracket before it ends
  // there.
  if (caret > 0) {
    const int64_t at = prevRuneOff(b, caret);
    const char32_t r = runeAt(b, at);
    int64_t m = -1;
    if (isOpener(r)) m = findMatchForward(caret, r, closerFor(r));
    if (isCloser(r)) m = findMatchBackward(at, r, openerFor(r));
    if (m >= 0) return {at, m, true};
  }
  const char32_t r = runeAt(b, caret);
  int64_t m = -1;
  if (caret < static_cast<int64_t>(b.size())) {
    if (isOpener(r)) m = findMatchForward(nextRuneOff(b, caret), r, closerFor(r));
    if (isCloser(r)) m = findMatchBackward(caret, r, openerFor(r));
  }
  if (m >= 0) return {caret, m, true};
  return {};
}

// Finds the token holding offset by walking from hint, and returns the index to pass as the next
// hint, which keeps a left-to-right painter from searching anew. It relies on tokens being in
// document order. Between tokens [0,3) and [5,8), offset 4 gives ClassNone and index 1.
std::pair<highlight::ColorClass, int64_t> Editor::colorAtHint(int64_t offset, int64_t hint) const {
  const int64_t n = static_cast<int64_t>(tokens.size());
  if (n == 0) return {highlight::ClassNone, 0};
  int64_t i = std::clamp<int64_t>(hint, 0, n);
  // Back while the offset lies before the previous token's end: a hint past the offset's own
  // token (a painter going back to an earlier row) finds that token again.
  while (i > 0 && offset < tokens[i - 1].End) i--;
  while (i < n && offset >= tokens[i].End) i++;
  if (i < n && offset >= tokens[i].Start) return {tokens[i].Class, i};
  return {highlight::ClassNone, i};
}

// --- Typing.

std::string Editor::EOL() const {
  const std::string_view b = pt.Bytes();
  const size_t nl = b.find('\n');
  if (nl != std::string_view::npos && nl > 0 && b[nl - 1] == '\r') return "\r\n";
  return "\n";
}

std::string Editor::toEOL(std::string_view text) const {
  if (text.find('\n') == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size());
  // Every CRLF is first reduced to \n, so that adding \r afterwards cannot double it. In a CRLF
  // document "a\r\nb\nc" becomes "a\r\nb\r\nc". A \r not followed by \n is kept as it is.
  for (size_t i = 0; i < text.size(); i++) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out += text[i];
  }
  if (EOL() == "\r\n") {
    std::string crlf;
    crlf.reserve(out.size() + out.size() / 16);
    for (char c : out) {
      if (c == '\n') crlf += '\r';
      crlf += c;
    }
    return crlf;
  }
  return out;
}

// Returns true when the quote has been dealt with: wrapped around the selection, stepped over or
// inserted as a pair. False leaves the caller to insert it as a plain character.
bool Editor::typeQuote(char32_t q) {
  const std::string qs = utf8Of(q);
  if (HasSelection()) {
    const std::string sel = SelectedText();
    replaceSelection(qs + sel + qs, editorMerge::None);
    return true;
  }
  const std::string_view b = pt.Bytes();
  const char32_t at = runeAt(b, caret);
  if (caret < static_cast<int64_t>(b.size()) && at == q) {
    moveTo(nextRune(caret), false);
    return true;
  }
  const char32_t before = runeBefore(b, caret);
  // After a word character a quote is more likely an apostrophe, as in "don't", and after another
  // quote a pair would add one too many.
  if (caret > 0 && (isWordRune(before) || isQuote(before))) return false;
  // A pair is opened only before the end, a space, a closer or one of , : ; so that a quote put in
  // front of existing text stays single.
  if (caret < static_cast<int64_t>(b.size()) && !base::utf8::IsSpace(at) && !isCloser(at) &&
      at != ',' && at != ':' && at != ';') {
    return false;
  }
  const int64_t at0 = caret;
  applyEdit(caret, 0, qs + qs, editorMerge::None);
  // The caret belongs between the two quotes, one past the old offset. fixCaretAfter has to follow
  // this assignment, since it copies the caret into the undo record.
  caret = at0 + static_cast<int64_t>(qs.size());
  fixCaretAfter();
  ensureCaretVisible();
  return true;
}

// The newest record's redo caret is where the caret really ends after a pair was inserted.
void Editor::fixCaretAfter() {
  if (!undo.empty()) undo.back().caretAfter = caret;
}

void Editor::HandleText(const std::vector<char32_t>& text) {
  if (text.empty()) return;
  if (TextFilter && !inMulti && !searchFocused() && TextFilter(text)) return;
  if (searchOpen() && searchFocused()) {
    searchText(text);
    return;
  }
  if (readOnly) return;
  if (!extra.empty() && !inMulti) {
    // Runs this function again through multi for the extra carets. The inMulti test lets the
    // nested call past this branch and past TextFilter, which has already been asked.
    multi(true, [&] { HandleText(text); });
    return;
  }
  // A live suggestion is continued by typing its own characters, on every way out of here.
  std::string inlText;
  int64_t inlAt = -1;
  if (extra.empty() && inlineLive()) {
    // Copied before any edit, because typing changes the revision and inlineLive would then
    // discard the record. An inlAt of -1 tells the guard below that there was nothing to continue.
    inlText = inlineSug.text;
    inlAt = caret;
  }
  // The work sits in a destructor so that the early returns below are covered. It holds
  // references, so inlText must be declared before it in order to outlive it.
  struct afterTyped {
    Editor* e;
    const std::string& s;
    int64_t a;
    const std::vector<char32_t>& t;
    ~afterTyped() {
      if (a < 0) return;
      std::string typed;
      for (char32_t r : t) base::utf8::Append(typed, r);
      e->inlineAfterType(s, a, typed);
    }
  } keepInline{this, inlText, inlAt, text};
  // Keys that reach one frame together act as if typed one by one: whether a pair is closed or a
  // closer stepped over must not depend on how the window batched them. Runs of other characters
  // still go in as one edit.
  typedAs last = typedAs::Text;
  std::string run;
  auto flush = [&] {
    if (run.empty()) return;
    replaceSelection(run, editorMerge::Typing);
    run.clear();
    last = typedAs::Text;
  };
  // With auto-closing on, "a(b" arriving at once inserts "a", then the pair, then "b" inside it,
  // giving "a(b)". The pending run must be flushed before typeRune, which looks at the text around
  // the caret.
  for (char32_t r : text) {
    const bool paired = (isQuote(r) && DefaultAutoCloseQuotes) ||
                        ((isOpener(r) || isCloser(r)) && DefaultAutoCloseBrackets);
    if (!paired) {
      base::utf8::Append(run, r);
      continue;
    }
    flush();
    last = typeRune(r);
  }
  flush();
  if (!extra.empty()) return;
  // A batch of several runes counts as typing whatever its last rune did. For a single rune the
  // result decides, and one that merely stepped over a closer triggers nothing.
  if (text.size() > 1) {
    lspAfterType(text);
  } else if (last == typedAs::Text) {
    lspAfterType(text);
  } else if (last == typedAs::Pair) {
    // Not completion typing, but "{{" must still reach the application's suggestions.
    suggestAfterEdit();
  }
}

// Types one rune and reports what became of it. A quote that typeQuote declines, or a closer with
// nothing to step over, drops through to the plain insert at the end.
Editor::typedAs Editor::typeRune(char32_t r) {
  if (isQuote(r) && DefaultAutoCloseQuotes) {
    if (typeQuote(r)) return typedAs::Moved;
  } else if (isOpener(r) && DefaultAutoCloseBrackets) {
    const std::string open = utf8Of(r);
    const std::string close = utf8Of(closerFor(r));
    if (HasSelection()) {
      // Typing an opener over a selection wraps it instead of replacing it: "ab" becomes "(ab)".
      replaceSelection(open + SelectedText() + close, editorMerge::None);
    } else {
      const int64_t at = caret;
      applyEdit(caret, 0, open + close, editorMerge::None);
      caret = at + static_cast<int64_t>(open.size());
      fixCaretAfter();
      ensureCaretVisible();
    }
    return typedAs::Pair;
  } else if (isCloser(r) && DefaultAutoCloseBrackets && !HasSelection() &&
             runeAt(pt.Bytes(), caret) == r && caret < pt.Len()) {
    moveTo(nextRune(caret), false);
    return typedAs::Moved;
  }
  replaceSelection(utf8Of(r), editorMerge::Typing);
  return typedAs::Text;
}

// Fills up to the next tab stop instead of adding a fixed width: with a width of 4, column 6 gives
// 2 spaces and column 4 gives 4. The column is taken at the start of the selection, since the
// result replaces it.
std::string Editor::tabText() const {
  if (!IndentSpaces()) return "\t";
  const int64_t T = TabWidth();
  const int64_t at = Selection().first;
  const int64_t line = lineOf(at);
  const std::string_view b = pt.Bytes();
  const int64_t s = pt.LineStart(line);
  int64_t c = 0;
  for (int64_t i = s; i < at; i = nextRuneOff(b, i)) {
    // A tab already in the line advances to its stop, so with a width of 4 one at column 1 leads
    // to column 4.
    c += b[i] == '\t' ? T - c % T : 1;
  }
  return std::string(static_cast<size_t>(T - c % T), ' ');
}

void Editor::newline() {
  AutoIndent mode = autoIndent;
  // The editor's own setting comes first, then the global default; if that is unset too, no indent
  // is added.
  if (mode == AutoIndentDefault) mode = DefaultAutoIndent;
  if (mode == AutoIndentDefault) mode = AutoIndentNone;
  const std::string eol = EOL();
  if (mode == AutoIndentNone) {
    replaceSelection(eol, editorMerge::None);
    return;
  }
  auto [lo, hi] = Selection();
  const std::string_view b = pt.Bytes();
  const int64_t ls = pt.LineStart(lineOf(lo));
  // The prefix ends at the selection start, so Enter pressed inside the leading blanks copies only
  // the blanks before the caret.
  const std::string_view prefix = b.substr(ls, lo - ls);
  size_t k = 0;
  while (k < prefix.size() && (prefix[k] == ' ' || prefix[k] == '\t')) k++;
  const std::string indent(prefix.substr(0, k));
  std::string text = eol + indent;
  // Taken before a closer's line may be appended, so the caret ends on the new inner line and not
  // at the end of the inserted text.
  int64_t caretAt = lo + static_cast<int64_t>(text.size());
  if (mode == AutoIndentSmart) {
    std::string_view trimmed = prefix;
    while (!trimmed.empty() && (trimmed.back() == ' ' || trimmed.back() == '\t')) {
      trimmed.remove_suffix(1);
    }
    const char ch = trimmed.empty() ? 0 : trimmed.back();
    const bool opener = ch == '(' || ch == '[' || ch == '{';
    if (opener || ch == ':') {
      const std::string unit =
          IndentSpaces() ? std::string(static_cast<size_t>(TabWidth()), ' ') : "\t";
      text += unit;
      caretAt += static_cast<int64_t>(unit.size());
    }
    // When the matching closer follows, it goes onto a line of its own at the old indent. Between
    // "{" and "}" with no indent and 4 spaces, the text is "\n    \n" and the caret lands 5 past
    // lo. Blanks before the closer are replaced along with the selection.
    if (opener) {
      const int64_t hiLine = lineOf(hi);
      const int64_t lineEnd = pt.LineStart(hiLine) + pt.LineLen(hiLine);
      int64_t j = hi;
      while (j < lineEnd && (b[j] == ' ' || b[j] == '\t')) j++;
      if (j < lineEnd && static_cast<char32_t>(b[j]) == closerFor(static_cast<char32_t>(ch))) {
        text += eol + indent;
        hi = j;
      }
    }
  }
  applyEdit(lo, hi - lo, text, editorMerge::None);
  // The caret is placed by hand after the edit, and the undo record is corrected last so that redo
  // brings back the same position.
  caret = caretAt;
  selAnchor = -1;
  fixCaretAfter();
  ensureCaretVisible();
}

void Editor::backspace() {
  if (deleteSelection()) return;
  if (caret <= 0) return;
  // prevRune makes one Backspace remove both bytes of a CRLF break.
  const int64_t p = prevRune(caret);
  applyEdit(p, caret - p, "", editorMerge::Backspace);
}

void Editor::deleteForward() {
  if (deleteSelection()) return;
  const int64_t n = nextRune(caret);
  // At the end of the document nextRune returns the caret itself, and no edit is made.
  if (n != caret) applyEdit(caret, n - caret, "", editorMerge::Delete);
}

// Each event goes down a chain and stops at the first taker. The order matters for shared keys:
// with the completion list open, Tab and Escape are offered to it before the inline suggestion,
// and both come before the key map and the built-in keys.
void Editor::HandleKeys(const std::vector<input::KeyEvent>& keys) {
  for (const input::KeyEvent& ev : keys) {
    if (KeyFilter && !inMulti && !searchFocused() && !completionOpen() && KeyFilter(ev)) continue;
    if (searchOpen() && searchFocused()) {
      searchKey(ev);
      continue;
    }
    if (completionOpen() && completionKey(ev)) continue;
    if (inlineKey(ev)) continue;
    if (!inMulti && runKey(ev.Key, ev.Mods, EditorScope::Editor)) continue;
    if (!extra.empty() && !inMulti && multiKey(ev)) continue;
    // A shortcut with the primary modifier that nobody took is dropped here, so it does not act as
    // the bare key.
    if (ev.Mods.Primary()) continue;
    const bool shift = ev.Mods.Has(input::kModShift);
    switch (ev.Key) {
      case Key::Left:
        moveCluster(-1, shift);
        break;
      case Key::Right:
        moveCluster(1, shift);
        break;
      case Key::Up:
        moveVertical(-1, shift);
        break;
      case Key::Down:
        moveVertical(1, shift);
        break;
      case Key::Home:
        // Home and End go by the document line, even where it is wrapped over several rows.
        moveTo(pt.LineStart(lineOf(caret)), shift);
        break;
      case Key::End: {
        const int64_t line = lineOf(caret);
        moveTo(pt.LineStart(line) + pt.LineLen(line), shift);
        break;
      }
      case Key::Backspace:
        backspace();
        lspAfterBackspace();
        break;
      case Key::Delete:
        deleteForward();
        break;
      case Key::Enter:
        newline();
        break;
      case Key::Tab:
        replaceSelection(tabText(), editorMerge::None);
        break;
      case Key::Escape:
        // Reached when the find bar is open but the focus is in the text: the first Escape closes
        // the bar, and the selection is dropped only once it is closed.
        if (searchOpen()) {
          closeSearch();
        } else {
          selAnchor = -1;
        }
        break;
      default:
        break;
    }
  }
}

// --- Clipboard.

bool Editor::copy(input::Clipboard* clip) {
  if (clip == nullptr || !HasSelection()) return false;
  clip->Set(SelectedText());
  return true;
}

void Editor::cut(input::Clipboard* clip) {
  if (clip == nullptr || !HasSelection()) return;
  clip->Set(SelectedText());
  deleteSelection();
}

void Editor::paste(input::Clipboard* clip) {
  if (clip == nullptr) return;
  const std::string text = clip->Get();
  if (text.empty()) return;
  if (TextInput* f = findField()) {
    f->Paste();
    return;
  }
  // Pasted breaks are converted to the document's own, and the edit does not merge with
  // neighbouring typing in the undo history.
  replaceSelection(toEOL(text), editorMerge::None);
}

bool Editor::Copy() {
  if (TextInput* f = findField()) return f->Copy();
  return copyAll(frameClipboard());
}
void Editor::Cut() {
  if (TextInput* f = findField()) return f->Cut();
  cutAll(frameClipboard());
}
void Editor::Paste() { pasteAll(frameClipboard()); }

// --- Mouse.

void Editor::openContextMenuAt(input::Mouse& m) {
  const int64_t o = offsetAtPoint(m.X, m.Y);
  const auto [lo, hi] = Selection();
  // A right click within the selection, its two ends included, keeps it so that the menu can act
  // on it; elsewhere the caret moves there first.
  if (!HasSelection() || o < lo || o > hi) moveTo(o, false);
  clearHover();
  closeCompletion();
  std::vector<MenuItem> items = editMenuItems(this, !readOnly, true);
  // The application's hook receives the standard items, and what it returns replaces them.
  if (ContextMenu) items = ContextMenu(std::move(items));
  if (menu.open(std::move(items), m.X, m.Y)) m.Consumed = true;
}

// The order of the handlers decides who owns a press: scrollbar, minimap, find bar, fold column
// and marks come before the text. Each one that takes the event ends the function.
void Editor::onMouse(layout::Element& el, input::Mouse& m) {
  const render::Rect& f = el.Frame;
  const bool inside = m.X >= f.X && m.X <= f.X + f.W && m.Y >= f.Y && m.Y <= f.Y + f.H;
  if (inside && (m.ScrollY != 0 || m.ScrollX != 0)) {
    vbar->ApplyWheel(&m, f.X, f.Y, f.W, f.H);
    hbar->ApplyWheel(&m, f.X, f.Y, f.W, f.H);
    clampScroll();
  }
  // The find bar sees every event (hover, drags in its fields); the others only presses.
  const bool press = (m.Pressed || m.RightPressed) && inside;
  if (press && overScrollbar(m)) return;
  // The minimap follows its drag outside its strip too, so it sees every event.
  if (minimapMouse(m)) return;
  if (findBarMouse(m)) return;
  // The fold column tracks the hover on every event; it takes presses only.
  if (foldColumnMouse(m)) return;
  if (press && lineMarksMouse(m)) return;
  if (m.RightPressed && inside && !m.Consumed) {
    openContextMenuAt(m);
    return;
  }
  if (m.Pressed && inside && !m.Consumed) {
    const int64_t o = offsetAtPoint(m.X, m.Y);
    if (m.Consumed) return;
    const input::Mod mods = m.Mods;
    const bool shift = mods.Has(input::kModShift);
    const bool alt = mods.Has(input::kModAlt);
    bool done = false;
    // If OnModClick declines, the click carries on as one of the cases below.
    if (mods.Primary() && OnModClick && OnModClick(o)) {
      extra.clear();
      caret = clampOffset(o);
      selAnchor = -1;
      done = true;
    } else if (shift && alt) {
      startBoxSelect(m.X, m.Y);
      m.Consumed = true;
      return;
    } else if (shift) {
      extra.clear();
      // The anchor is set only when there is none, so repeated Shift+clicks keep the same fixed
      // end and move the other.
      if (selAnchor < 0) selAnchor = caret;
      caret = offBreak(clampOffset(o));
      dragging = true;
      done = true;
    } else if (alt && !readOnly) {
      AddCursorAt(o);
      done = true;
    } else {
      extra.clear();
      const TimePoint t = now();
      // A click extends the series only if it comes within 400 ms and 4 px of the last one. After
      // a triple click the count would reach 4, so the next click starts again at 1.
      const bool fresh = t - lastClickTime >= kClickSeries ||
                         std::abs(m.X - lastClickX) > kClickSlop ||
                         std::abs(m.Y - lastClickY) > kClickSlop || clickCount + 1 > 3;
      clickCount = fresh ? 1 : clickCount + 1;
      lastClickTime = t;
      lastClickX = m.X;
      lastClickY = m.Y;
      if (clickCount == 2) {
        const auto [s, e] = wordRangeAt(o);
        selAnchor = s;
        caret = e;
      } else if (clickCount == 3) {
        const auto [s, e] = lineRangeAt(o);
        selAnchor = s;
        caret = e;
      } else {
        caret = offBreak(clampOffset(o));
        // The anchor equals the caret, an empty selection, and serves as the fixed end if a drag
        // follows.
        selAnchor = caret;
        dragging = true;
      }
      done = true;
    }
    if (done) {
      // Ends the current undo group, so typing after the click is undone on its own, and makes the
      // next vertical move measure its x anew.
      lastMerge = editorMerge::None;
      goalSet = false;
      blinkStart = now();
      m.Consumed = true;
      return;
    }
  }
  if (box.on) {
    if (m.Down) {
      updateBoxSelect(m.X, m.Y);
      ensureCaretVisible();
    } else {
      box.on = false;
    }
    return;
  }
  // There is no test for inside here, so a drag goes on when the pointer leaves the editor.
  // offsetAtPoint overwrites goalX, hence the save and restore.
  if (dragging && m.Down) {
    const float keep = goalX;
    caret = offBreak(clampOffset(offsetAtPoint(m.X, m.Y)));
    goalX = keep;
    blinkStart = now();
    ensureCaretVisible();
  }
  if (!m.Down) dragging = false;
}

}  // namespace zelk::ui
