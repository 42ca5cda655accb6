// Several cursors: normalising the list, replaying one operation at each cursor as one undo
// step, adding cursors by key, click, box drag and occurrence, and the clipboard over cursors.

#include <algorithm>
#include <numeric>

#include "zelk/input/clipboard.hpp"
#include "zelk/ui/core/startup.hpp"
#include "zelk/ui/editor/editor.hpp"

namespace zelk::ui {

namespace {

// Length in bytes above which offsetAtLineX stops shaping a line and uses the cheaper monospace
// estimate.
constexpr int64_t kHugeLine = 8192;

}  // namespace

// Gives the cursors in text order, so the primary is not necessarily first. A cursor without a
// selection appears as an empty pair, such as {3, 3}.
std::vector<std::pair<int64_t, int64_t>> Editor::Selections() const {
  std::vector<std::pair<int64_t, int64_t>> out;
  for (const cursor& c : cursorList()) out.emplace_back(c.lo(), c.hi());
  std::stable_sort(out.begin(), out.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  return out;
}

// Clamps, sorts and merges the cursors, then writes them back with the primary in caret and
// selAnchor and the rest in extra, in text order. Afterwards no two cursors overlap or share a
// start. With no extra cursors it returns at once and does not clamp the caret.
void Editor::normalizeCursors() {
  if (extra.empty()) return;
  std::vector<cursor> all = cursorList();
  for (cursor& c : all) {
    c.caret = clampOffset(c.caret);
    if (c.anchor >= 0) c.anchor = clampOffset(c.anchor);
    // An anchor of -1 is the one form for "no selection", so an anchor equal to the caret is
    // turned into it.
    if (c.anchor == c.caret) c.anchor = -1;
  }
  // Indices are sorted instead of cursors, so that index 0 still marks the primary after sorting.
  std::vector<size_t> order(all.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return all[a].lo() < all[b].lo(); });
  struct merged {
    cursor c;
    bool primary = false;
  };
  std::vector<merged> out;
  for (size_t i : order) {
    const cursor& c = all[i];
    if (!out.empty()) {
      merged& m = out.back();
      // Ranges that only touch stay apart: after 2 to 5, one starting at 5 is kept. The second
      // test is for empty cursors, which overlap nothing: two carets at 3 become one, and a caret
      // at 1 joins a selection from 1 to 4.
      if (c.lo() < m.c.hi() || c.lo() == m.c.lo()) {
        // A merge keeps the covered range, caret at its end; the direction is lost.
        const int64_t lo = std::min(m.c.lo(), c.lo());
        const int64_t hi = std::max(m.c.hi(), c.hi());
        m.c = {hi, lo == hi ? -1 : lo};
        // The primary passes its role to whatever range absorbs it, so exactly one entry is
        // written back to caret.
        m.primary = m.primary || i == 0;
        continue;
      }
    }
    out.push_back({c, i == 0});
  }
  extra.clear();
  for (const merged& m : out) {
    if (m.primary) {
      caret = m.c.caret;
      selAnchor = m.c.anchor;
    } else {
      extra.push_back(m.c);
    }
  }
  // A caret on a hidden line could not be seen, and typing there would open its fold unasked.
  if (!fold.hidden.empty()) {
    for (const cursor& c : extra) revealLine(lineOf(c.caret));
  }
}

// Runs body once per cursor, with that cursor loaded into caret and selAnchor. With edit set, all
// runs share one undo group. The body must act on the current cursor alone and leave extra be,
// since the list is rebuilt from the results at the end.
void Editor::multi(bool edit, const std::function<void()>& body) {
  const std::vector<cursor> all = cursorList();
  std::vector<size_t> order(all.size());
  std::iota(order.begin(), order.end(), size_t{0});
  // Bottom up, so an edit never moves the text of a cursor still to come.
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return all[a].lo() > all[b].lo(); });
  int64_t opened = 0;
  // If a group is already open, the edits join it; opened stays 0, and the outer caller remains
  // the one to close it.
  if (edit && undoGroup == 0) {
    opened = ++groupSeq;
    undoGroup = opened;
  }
  inMulti = true;
  struct restore {
    Editor& e;
    int64_t opened;
    // Done in a destructor so that an exception from body cannot leave the editor in replay mode
    // or with the group open.
    ~restore() {
      e.inMulti = false;
      if (opened != 0) e.undoGroup = 0;
    }
  } guard{*this, opened};

  std::vector<cursor> cur = all;
  std::vector<bool> done(all.size(), false);
  for (size_t k : order) {
    caret = cur[k].caret;
    selAnchor = cur[k].anchor;
    const int64_t len0 = pt.Len();
    body();
    cur[k] = {caret, HasSelection() ? selAnchor : -1};
    done[k] = true;
    const int64_t d = pt.Len() - len0;
    if (d == 0) continue;
    // Cursors already handled lie further down the text, so they shift by the change in length.
    // Typing one character at 1, 4 and 8: 8 becomes 9; then 4 becomes 5 and 9 becomes 10; then 1
    // becomes 2, 5 becomes 6 and 10 becomes 11.
    for (size_t j = 0; j < cur.size(); j++) {
      if (!done[j] || j == k) continue;
      cur[j].caret += d;
      if (cur[j].anchor >= 0) cur[j].anchor += d;
    }
  }
  // cur kept the order of cursorList, whatever order the runs had, so entry 0 is still the
  // primary.
  caret = cur[0].caret;
  selAnchor = cur[0].anchor;
  extra.assign(cur.begin() + 1, cur.end());
  normalizeCursors();
  // Comes after normalising, when the final cursors are in place, and hands over the ones from
  // before the edit for undo to bring back.
  if (opened != 0) stampGroup(opened, all);
  // The popup belongs to one caret; an edit that leaves several has nothing to complete.
  if (edit && !extra.empty()) closeCompletion();
  ensureCaretVisible();
}

// Replays the key at each cursor through HandleKeys. True means the key was dealt with, which
// includes editing keys swallowed in a read-only editor; false leaves the key to the caller.
bool Editor::multiKey(const input::KeyEvent& ev) {
  using input::Key;
  switch (ev.Key) {
    case Key::Left:
    case Key::Right:
    case Key::Up:
    case Key::Down:
    case Key::Home:
    case Key::End:
      multi(false, [&] { HandleKeys({ev}); });
      return true;
    case Key::Backspace:
    case Key::Delete:
    case Key::Enter:
    case Key::Tab:
      if (readOnly) return true;
      multi(true, [&] { HandleKeys({ev}); });
      return true;
    case Key::Escape:
      // Only the extra cursors go; the primary keeps its selection.
      extra.clear();
      return true;
    default:
      return false;
  }
}

// The new cursor becomes the primary and the old one moves to extra. A position inside an existing
// selection, or on another caret, is merged away, so the number of cursors may not grow.
void Editor::AddCursorAt(int64_t pos) {
  extra.push_back({caret, HasSelection() ? selAnchor : -1});
  caret = clampOffset(pos);
  selAnchor = -1;
  normalizeCursors();
  blinkStart = now();
  ensureCaretVisible();
}

int64_t Editor::rowAt(int64_t pos) {
  if (SoftWrap && rowPrefix.size() >= 2) return rowOfByte(pos);
  return lineOf(clampOffset(pos));
}

// Finds where a vertical move from pos would land by running moveVertical on borrowed state and
// then putting all of it back. Any further state that moveVertical comes to change must be saved
// here too.
std::pair<int64_t, bool> Editor::verticalFrom(int64_t pos, int64_t dir, float x) {
  const int64_t keepCaret = caret, keepAnchor = selAnchor;
  const float keepGoal = goalX, keepPx = ScrollPx, keepX = ScrollX;
  const bool keepSet = goalSet, keepReveal = revealCaret;
  std::vector<cursor> keepExtra = std::move(extra);
  extra.clear();
  caret = clampOffset(pos);
  selAnchor = -1;
  goalX = x;
  goalSet = true;
  const int64_t from = rowAt(caret);
  moveVertical(static_cast<int>(dir), false);
  const int64_t reached = caret;
  // Compares rows, not offsets, so a move that only shifts the column within the row does not
  // count.
  const bool moved = rowAt(reached) != from;
  caret = keepCaret;
  selAnchor = keepAnchor;
  goalX = keepGoal;
  goalSet = keepSet;
  ScrollPx = keepPx;
  ScrollX = keepX;
  revealCaret = keepReveal;
  extra = std::move(keepExtra);
  return {reached, moved};
}

void Editor::AddCursorLine(int64_t dir) {
  int64_t start = caret;
  for (const cursor& c : extra) {
    start = dir < 0 ? std::min(start, c.caret) : std::max(start, c.caret);
  }
  // The goal column is taken when the first cursor is added and reused afterwards, so a short line
  // does not narrow the ones below: from column 10, past a line of two characters, the next cursor
  // is back at column 10.
  if (extra.empty()) addGoalX = xOf(caret);
  const auto [to, moved] = verticalFrom(start, dir < 0 ? -1 : 1, addGoalX);
  if (moved) AddCursorAt(to);
}

float Editor::textLeft() const {
  const float vx = viewport ? viewport->Frame.X : 0;
  return vx + gutterW + textPad - ScrollX;
}

// x is measured from the start of the text, as after subtracting textLeft, not from the window's
// edge.
int64_t Editor::offsetAtLineX(int64_t line, float x) {
  line = std::clamp<int64_t>(line, 0, pt.LineCount() - 1);
  const int64_t start = pt.LineStart(line);
  const std::string_view text = lineView(line);
  if (SoftWrap || static_cast<int64_t>(text.size()) > kHugeLine) {
    return start + monoByteForX(text, x);
  }
  if (x <= 0) return start;
  return start + shapedLine(text).ByteForX(x);
}

void Editor::startBoxSelect(float x, float y) {
  box = {};
  box.on = true;
  box.line = lineOf(offsetAtPoint(x, y));
  box.x = x - textLeft();
  // No line has number -1, so the first update is not taken for an unchanged pointer.
  box.lastLine = -1;
  box.lastX = 0;
  updateBoxSelect(x, y);
}

void Editor::updateBoxSelect(float x, float y) {
  const float keepGoal = goalX;
  const int64_t line = lineOf(offsetAtPoint(x, y));
  goalX = keepGoal;
  const float tx = x - textLeft();
  if (line == box.lastLine && tx == box.lastX) return;
  box.lastLine = line;
  box.lastX = tx;
  std::vector<cursor> cs;
  // Walks from the pointer's line to the line where the drag began, both included; the exit test
  // after the push gives one cursor when they are the same line.
  const int64_t step = line <= box.line ? 1 : -1;
  for (int64_t l = line;; l += step) {
    const int64_t a = offsetAtLineX(l, box.x);
    const int64_t c = offsetAtLineX(l, tx);
    cs.push_back({c, a == c ? -1 : a});
    if (l == box.line) break;
  }
  // The pointer's line comes first: it is the primary.
  caret = cs[0].caret;
  selAnchor = cs[0].anchor;
  extra.assign(cs.begin() + 1, cs.end());
  normalizeCursors();
  dragging = false;
  lastMerge = editorMerge::None;
  goalSet = false;
  blinkStart = now();
}

// Without a selection it only selects the word at the caret, so a second call is needed to add a
// cursor. Otherwise it looks for the primary's text after the last cursor, then from the top, and
// matches inside words too.
void Editor::AddNextOccurrence() {
  if (!HasSelection()) {
    const auto [s, e] = wordRangeAt(caret);
    if (e > s) {
      selAnchor = s;
      caret = e;
      blinkStart = now();
      ensureCaretVisible();
    }
    return;
  }
  const auto [lo, hi] = Selection();
  const std::string needle(pt.Bytes().substr(lo, hi - lo));
  const int64_t n = hi - lo;
  std::vector<int64_t> taken;
  int64_t from = 0;
  for (const cursor& c : cursorList()) {
    taken.push_back(c.lo());
    from = std::max(from, c.hi());
  }
  const std::string_view b = pt.Bytes();
  auto search = [&](int64_t at) -> int64_t {
    while (at <= static_cast<int64_t>(b.size())) {
      const size_t h = b.find(needle, static_cast<size_t>(at));
      if (h == std::string_view::npos) return -1;
      const int64_t hit = static_cast<int64_t>(h);
      if (std::find(taken.begin(), taken.end(), hit) == taken.end()) return hit;
      // An occurrence that already has a cursor is stepped over whole, so the search moves on and
      // ends with -1 once all are taken.
      at = hit + n;
    }
    return -1;
  };
  int64_t hit = search(from);
  if (hit < 0) hit = search(0);
  if (hit < 0) return;
  extra.push_back({caret, selAnchor});
  selAnchor = hit;
  caret = hit + n;
  normalizeCursors();
  blinkStart = now();
  ensureCaretVisible();
}

void Editor::SelectAllOccurrences() {
  if (!HasSelection()) AddNextOccurrence();
  if (!HasSelection()) return;
  const auto [lo, hi] = Selection();
  const std::string needle(pt.Bytes().substr(lo, hi - lo));
  const int64_t n = hi - lo;
  extra.clear();
  const std::string_view b = pt.Bytes();
  // Stepping by the match length gives occurrences that do not overlap: "aa" in "aaaa" is found at
  // 0 and 2. The one already selected is left out of extra, as it stays the primary.
  for (size_t h = b.find(needle); h != std::string_view::npos; h = b.find(needle, h + n)) {
    const int64_t at = static_cast<int64_t>(h);
    if (at != lo) extra.push_back({at + n, at});
  }
  normalizeCursors();
  blinkStart = now();
}

std::string Editor::selectionsText() const {
  std::string out;
  bool first = true;
  for (const auto& [lo, hi] : Selections()) {
    if (lo >= hi) continue;
    if (!first) out += '\n';
    first = false;
    out += pt.Bytes().substr(lo, hi - lo);
  }
  return out;
}

bool Editor::copyAll(input::Clipboard* clip) {
  if (extra.empty()) return copy(clip);
  if (clip != nullptr) clip->Set(selectionsText());
  return true;
}

void Editor::cutAll(input::Clipboard* clip) {
  if (extra.empty()) {
    cut(clip);
    return;
  }
  if (clip != nullptr) clip->Set(selectionsText());
  // Tested after the clipboard is set, so cutting in a read-only editor still copies.
  if (readOnly) return;
  multi(true, [this] { deleteSelection(); });
}

void Editor::pasteAll(input::Clipboard* clip) {
  if (extra.empty() || searchFocused()) {
    paste(clip);
    return;
  }
  if (clip == nullptr || readOnly) return;
  const std::string t = toEOL(clip->Get());
  const std::string eol = EOL();
  std::string_view body = t;
  // One final break is dropped before counting, so "x\ny\n" counts as two lines and fits two
  // cursors.
  if (body.size() >= eol.size() && body.substr(body.size() - eol.size()) == eol) {
    body.remove_suffix(eol.size());
  }
  std::vector<std::string_view> lines;
  for (size_t at = 0;;) {
    const size_t k = body.find(eol, at);
    if (k == std::string_view::npos) {
      lines.push_back(body.substr(at));
      break;
    }
    lines.push_back(body.substr(at, k - at));
    at = k + eol.size();
  }
  if (static_cast<int64_t>(lines.size()) == Cursors()) {
    // Taken before any edit. The replay goes bottom up, so a cursor still to come has its old
    // start, and since no two cursors share a start, that start finds its line. The first line
    // goes to the topmost cursor, whichever is primary.
    const auto sels = Selections();
    multi(true, [&] {
      const int64_t lo = Selection().first;
      for (size_t k = 0; k < sels.size(); k++) {
        if (sels[k].first == lo) {
          replaceSelection(lines[k], editorMerge::None);
          return;
        }
      }
    });
    return;
  }
  // Uses the full text and not the trimmed body, so a final break is pasted as well.
  multi(true, [&] { replaceSelection(t, editorMerge::None); });
}

}  // namespace zelk::ui
