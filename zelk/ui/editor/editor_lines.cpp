// Whole-line commands over every cursor: duplicate, move, delete and comment toggling. Each
// command gathers the cursors' lines into blocks, turns every block into one replacement and
// runs them all as one undo step that carries the cursors along.

#include <algorithm>
#include <numeric>

#include "base/utf8.hpp"
#include "zelk/ui/editor/editor.hpp"

namespace zelk::ui {

namespace {

// Tests "\r\n" before "\n", because a line ending in "\r\n" passes both tests and the shorter cut
// would leave the '\r' behind. At most one break goes: "a\n\n" becomes "a\n".
std::string_view trimBreak(std::string_view s) {
  if (s.ends_with("\r\n")) return s.substr(0, s.size() - 2);
  if (s.ends_with("\n")) return s.substr(0, s.size() - 1);
  return s;
}

// Counts bytes, not columns, so a tab is 1 and the result can be used directly as an offset into
// the line.
int64_t leadingIndent(std::string_view line) {
  int64_t n = 0;
  while (n < static_cast<int64_t>(line.size()) && (line[n] == ' ' || line[n] == '\t')) n++;
  return n;
}

std::string_view trimTrailing(std::string_view s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool isCommented(std::string_view line, std::string_view open, std::string_view close) {
  const std::string_view rest = line.substr(static_cast<size_t>(leadingIndent(line)));
  if (!rest.starts_with(open)) return false;
  return close.empty() || trimTrailing(rest.substr(open.size())).ends_with(close);
}

}  // namespace

// An empty line counts as blank. The text is decoded rather than compared byte by byte so that
// spaces outside ASCII are recognised too.
bool blankLine(std::string_view line) {
  for (size_t i = 0; i < line.size();) {
    size_t w = 0;
    const char32_t r = base::utf8::Decode(line.substr(i), &w);
    if (!base::utf8::IsSpace(r)) return false;
    // Steps at least one byte, so the loop ends even if the decoder reports a width of 0.
    i += std::max<size_t>(w, 1);
  }
  return true;
}

std::pair<int64_t, int64_t> Editor::lineSpan(const cursor& c) const {
  const int64_t lo = clampOffset(c.lo());
  const int64_t hi = clampOffset(c.hi());
  const int64_t first = lineOf(lo);
  int64_t last = lineOf(hi);
  // A selection ending at a line's very start does not take that line.
  if (lo < hi && last > first && hi == pt.LineStart(last)) last--;
  return {first, last};
}

// Returns blocks in ascending order, each with the indices into cs of the cursors it came from.
// With adjacent 0 only blocks that share a line merge; with 1 touching ones do too: {2, 3} and {4,
// 4} stay apart for 0 (3 < 4) and become {2, 4} for 1.
std::vector<lineBlock> Editor::lineBlocks(const std::vector<cursor>& cs, int64_t adjacent) const {
  std::vector<lineBlock> all;
  for (size_t i = 0; i < cs.size(); i++) {
    const auto [first, last] = lineSpan(cs[i]);
    all.push_back({first, last, {static_cast<int64_t>(i)}});
  }
  std::stable_sort(all.begin(), all.end(),
                   [](const lineBlock& a, const lineBlock& b) { return a.first < b.first; });
  std::vector<lineBlock> out;
  for (lineBlock& b : all) {
    if (!out.empty() && out.back().last + adjacent >= b.first) {
      lineBlock& p = out.back();
      // A block that starts later may end earlier, as {4, 5} does inside {2, 9}, so the larger end
      // is kept.
      p.last = std::max(p.last, b.last);
      p.owned.insert(p.owned.end(), b.owned.begin(), b.owned.end());
      continue;
    }
    out.push_back(std::move(b));
  }
  return out;
}

// The end includes the line's break, because it is the start of the next line. The last line has
// no next one and ends with the document.
int64_t Editor::lineHi(int64_t line) const {
  return line + 1 < pt.LineCount() ? pt.LineStart(line + 1) : pt.Len();
}

// Expects the edits in ascending order, as lineBlocks yields them, and cs in the same order as the
// indices in owned. Applying them from last to first keeps the offsets of the edits still to come
// valid.
void Editor::applyBlockEdits(std::vector<cursor> cs, const std::vector<blockEdit>& edits) {
  if (edits.empty()) return;
  const std::vector<cursor> before = cursorList();
  const int64_t id = group([&] {
    for (auto it = edits.rbegin(); it != edits.rend(); ++it) {
      const blockEdit& e = *it;
      const int64_t d = static_cast<int64_t>(e.text.size()) - (e.hi - e.lo);
      for (size_t i = 0; i < cs.size(); i++) {
        cursor& c = cs[i];
        // A cursor that owns the block is placed by remap; one that lies behind the block moves by
        // the change in size; one before it stays. A cursor remapped by a later block is then
        // shifted here by the size change of each earlier block.
        if (std::find(e.owned.begin(), e.owned.end(), static_cast<int64_t>(i)) != e.owned.end()) {
          c.caret = e.remap(c.caret);
          // A negative anchor means there is no selection, and it must stay negative.
          if (c.anchor >= 0) c.anchor = e.remap(c.anchor);
        } else if (c.lo() >= e.hi) {
          c.caret += d;
          if (c.anchor >= e.hi) c.anchor += d;
        }
      }
      applyEdit(e.lo, e.hi - e.lo, e.text, editorMerge::None);
    }
    // Set after the last edit, since the mapped offsets refer to the finished text.
    setCursors(cs);
  });
  if (id != 0) stampGroup(id, before);
}

// Replaces each block with two copies of itself. For dir >= 1 the cursors move to the lower copy,
// otherwise they stay on the upper one. "ab\n" becomes "ab\nab\n" with a shift of 3.
void Editor::DuplicateLines(int64_t dir) {
  if (readOnly) return;
  const std::vector<cursor> cs = cursorList();
  std::vector<blockEdit> edits;
  for (const lineBlock& b : lineBlocks(cs, 0)) {
    const int64_t lo = pt.LineStart(b.first);
    const int64_t hi = lineHi(b.last);
    const std::string t(pt.Bytes().substr(lo, hi - lo));
    // A block at the end of the document may lack a break, and without a separator the copies
    // would run together: "ab" would turn into "abab".
    const std::string sep = t.empty() || t.back() != '\n' ? EOL() : "";
    const int64_t shift = dir >= 1 ? static_cast<int64_t>(t.size() + sep.size()) : 0;
    edits.push_back({lo, hi, t + sep + t, b.owned, [shift](int64_t x) { return x + shift; }});
  }
  applyBlockEdits(cs, edits);
}

void Editor::MoveLines(int64_t dir) {
  if (readOnly) return;
  const std::vector<cursor> cs = cursorList();
  const int64_t n = pt.LineCount();
  const std::string eol = EOL();
  const std::string_view text = pt.Bytes();
  std::vector<blockEdit> edits;
  for (const lineBlock& b : lineBlocks(cs, 1)) {
    // A block already at the edge is left out, while the other blocks still move.
    if (dir < 1 && b.first == 0) continue;
    if (dir >= 1 && b.last + 1 >= n) continue;
    const int64_t lo = pt.LineStart(b.first);
    const int64_t hi = lineHi(b.last);
    const std::string_view s = text.substr(lo, hi - lo);
    if (dir < 1) {
      const int64_t p = pt.LineStart(b.first - 1);
      const std::string_view a = text.substr(p, lo - p);
      // When the block holds the unterminated last line, the line above hands over its place and
      // loses its break, so the document still ends without one: moving "b" up in "a\nb" gives
      // "b\na".
      std::string out = s.ends_with("\n") ? std::string(s) + std::string(a)
                                          : std::string(s) + eol + std::string(trimBreak(a));
      const int64_t shift = static_cast<int64_t>(a.size());
      edits.push_back({p, hi, std::move(out), b.owned, [shift](int64_t x) { return x - shift; }});
    } else {
      const int64_t q = lineHi(b.last + 1);
      const std::string_view bl = text.substr(hi, q - hi);
      std::string out;
      int64_t shift = static_cast<int64_t>(bl.size());
      if (bl.ends_with("\n")) {
        out = std::string(bl) + std::string(s);
      } else {
        out = std::string(bl) + eol + std::string(trimBreak(s));
        // The added break also lies in front of the moved block. Moving "a" down in "a\nb" gives
        // "b\na", and a caret at 0 goes to 1 + 1 = 2.
        shift += static_cast<int64_t>(eol.size());
      }
      edits.push_back({lo, q, std::move(out), b.owned, [shift](int64_t x) { return x + shift; }});
    }
  }
  applyBlockEdits(cs, edits);
}

void Editor::DeleteLines() {
  if (readOnly) return;
  const std::vector<cursor> cs = cursorList();
  const int64_t n = pt.LineCount();
  std::vector<blockEdit> edits;
  for (const lineBlock& b : lineBlocks(cs, 0)) {
    int64_t lo = pt.LineStart(b.first);
    const int64_t hi = lineHi(b.last);
    int64_t c = 0, L = 0;
    if (b.last + 1 < n) {
      // The following line slides up to lo, so its future start is lo, while its length is read
      // now from its old place.
      c = lo;
      L = pt.LineLen(b.last + 1);
    } else if (b.first > 0) {
      // The line before becomes the last one and loses its break.
      c = pt.LineStart(b.first - 1);
      L = pt.LineLen(b.first - 1);
      lo = lineEndOf(lo - 1);
    } else {
      lo = 0;
    }
    auto remap = [this, c, L](int64_t x) {
      const int64_t col = x - pt.LineStart(lineOf(clampOffset(x)));
      // Keeps the byte column where the landing line is long enough: column 7 on a line of length
      // 4 ends at c + 4.
      return c + std::min(L, col);
    };
    // The columns are measured before the deletion: remap runs before applyEdit of its block.
    edits.push_back({lo, hi, "", b.owned, remap});
  }
  applyBlockEdits(cs, edits);
}

void Editor::SetLineComment(std::string line, std::string open, std::string close) {
  comment = {std::move(line), std::move(open), std::move(close)};
  commentSet = true;
}

// Makes one decision for all cursors: the marks are removed only if each non-blank line has them,
// so a single uncommented line causes the whole set to be commented. A line mark is preferred;
// otherwise each line is wrapped in the open and close pair.
void Editor::ToggleComment() {
  if (readOnly) return;
  const highlight::Comment syn = commentSyntax();
  const std::string open = !syn.Line.empty() ? syn.Line : syn.Open;
  const std::string close = !syn.Line.empty() ? std::string() : syn.Close;
  if (open.empty()) return;
  const std::vector<cursor> cs = cursorList();
  const std::vector<lineBlock> blocks = lineBlocks(cs, 0);

  bool any = false, all = true;
  for (const lineBlock& b : blocks) {
    for (int64_t l = b.first; l <= b.last; l++) {
      const std::string_view line = lineView(l);
      if (blankLine(line)) continue;
      any = true;
      if (!isCommented(line, open, close)) all = false;
    }
  }
  if (!any) return;
  const bool uncomment = all;
  const int64_t openN = static_cast<int64_t>(open.size());

  std::vector<blockEdit> edits;
  for (const lineBlock& b : blocks) {
    // The smallest indent of the block's non-blank lines, so the marks line up: with indents 4 and
    // 8 both go in at column 4.
    int64_t ind = -1;
    for (int64_t l = b.first; l <= b.last; l++) {
      const std::string_view line = lineView(l);
      if (blankLine(line)) continue;
      const int64_t k = leadingIndent(line);
      ind = ind < 0 ? k : std::min(ind, k);
    }
    if (ind < 0) continue;
    const int64_t start = pt.LineStart(b.first);
    const int64_t end = pt.LineStart(b.last) + pt.LineLen(b.last);
    std::string out;
    std::vector<lineMap> maps;
    for (int64_t l = b.first; l <= b.last; l++) {
      const std::string_view line = lineView(l);
      // newStart takes only this block's edit into account; applyBlockEdits adds the shifts from
      // earlier blocks. A blank line keeps at and added at 0, so its columns do not change.
      lineMap m{pt.LineStart(l), start + static_cast<int64_t>(out.size()), 0, 0};
      if (blankLine(line)) {
        out += line;
      } else if (!uncomment) {
        out += line.substr(0, ind);
        out += open;
        out += ' ';
        out += line.substr(ind);
        if (!close.empty()) {
          out += ' ';
          out += close;
        }
        m.at = ind;
        m.added = openN + 1;
      } else {
        const int64_t f = leadingIndent(line);
        std::string_view rest = line.substr(f + openN);
        m.added = -openN;
        // Removes one space after the mark if there is one: for "//", "// x" gives -3 and "//x"
        // gives -2.
        if (rest.starts_with(" ")) {
          rest.remove_prefix(1);
          m.added = -(openN + 1);
        }
        std::string restOut(rest);
        if (!close.empty()) {
          // Trailing blanks are set aside so that the closing mark can be found in front of them,
          // and are then put back.
          std::string_view r = trimTrailing(rest);
          const std::string_view trail = rest.substr(r.size());
          if (r.ends_with(close)) {
            r.remove_suffix(close.size());
            if (r.ends_with(" ")) r.remove_suffix(1);
          }
          restOut = std::string(r) + std::string(trail);
        }
        out += line.substr(0, f);
        out += restOut;
        m.at = f;
      }
      maps.push_back(m);
      if (l < b.last) {
        const int64_t brk = pt.LineStart(l) + pt.LineLen(l);
        // The breaks between lines are copied as they are, so a mix of "\n" and "\r\n" survives.
        out += pt.Bytes().substr(brk, pt.LineStart(l + 1) - brk);
      }
    }
    // Copies maps, because the function is called after this loop pass has ended and the local
    // vector is gone.
    auto remap = [maps](int64_t x) {
      size_t i = 0;
      while (i + 1 < maps.size() && maps[i + 1].oldStart <= x) i++;
      const lineMap& m = maps[i];
      int64_t col = x - m.oldStart;
      // A caret right at the insertion column moves behind the new mark. On removal, a caret
      // inside the mark falls back to its start: with at 2 and added -3, column 3 becomes 2 and
      // column 8 becomes 5.
      if (m.added > 0 && col >= m.at) {
        col += m.added;
      } else if (m.added < 0 && col > m.at) {
        col = std::max(m.at, col + m.added);
      }
      return m.newStart + col;
    };
    edits.push_back({start, end, std::move(out), b.owned, remap});
  }
  applyBlockEdits(cs, edits);
}

}  // namespace zelk::ui
