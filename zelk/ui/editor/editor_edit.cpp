// The editor's one edit path, undo merging and trimming, undo groups, undo and redo, and the
// shared work after every change of the text.

#include <algorithm>
#include <chrono>

#include "zelk/ui/core/util.hpp"
#include "zelk/ui/editor/editor.hpp"

namespace zelk::ui {

namespace {

// Longest pause between two edits that may still share one undo record. The test in mergeInto uses
// ">", so an edit exactly one second later still merges.
constexpr auto kMergeWindow = std::chrono::seconds(1);
// A saved stamp no record ever carries.
constexpr uint64_t kUnreachable = ~uint64_t{0};

}  // namespace

// Row and byte column of an offset. The column counts bytes from the start of the line, not
// characters. The answer fits only the text as it is now.
highlight::Pt Editor::pointOf(int64_t offset) const {
  offset = std::clamp<int64_t>(offset, 0, pt.Len());
  const int64_t line = lineOf(offset);
  return {line, offset - pt.LineStart(line)};
}

// Replaces n bytes at pos with text and leaves the caret right after the inserted text. A
// read-only editor changes nothing and returns the old caret.
int64_t Editor::applyEdit(int64_t pos, int64_t n, std::string_view text, editorMerge kind) {
  if (readOnly) return caret;
  goalSet = false;
  const int64_t len = pt.Len();
  const int64_t start = std::clamp<int64_t>(pos, 0, len);
  // Cut to what is there: pos 8 and n 5 in a text of 10 bytes remove 2.
  const int64_t removed = std::clamp<int64_t>(n, 0, len - start);
  const int64_t oldEnd = start + removed;
  const int64_t newEnd = start + static_cast<int64_t>(text.size());

  editOp op;
  op.pos = start;
  // Copied before Delete below, since undo needs these bytes once the text has lost them.
  op.deleted = std::string(pt.Bytes().substr(start, removed));
  op.inserted = std::string(text);
  op.caretBefore = caret;
  op.caretAfter = newEnd;
  op.group = undoGroup;
  // These two points describe the old text, so they must be taken before it changes. The point of
  // newEnd is taken afterwards for the same reason.
  const highlight::Pt startPt = pointOf(start);
  const highlight::Pt oldEndPt = pointOf(oldEnd);

  if (removed > 0) pt.Delete(start, removed);
  if (!text.empty()) pt.Insert(start, text);

  editorMerge eff = kind;
  // An edit with a line break, or one inside a group, gets a record of its own. As eff is also
  // what lastMerge keeps, the next edit cannot merge into that record either.
  if (op.deleted.find('\n') != std::string::npos || op.inserted.find('\n') != std::string::npos ||
      undoGroup != 0) {
    eff = editorMerge::None;
  }
  const TimePoint t = now();
  opSeq++;
  if (mergeInto(op, eff, t)) {
    // The merged record takes the new number too, so it no longer counts as the record a save was
    // made at.
    undo.back().id = opSeq;
  } else {
    op.id = opSeq;
    undoBytes += op.size();
    undo.push_back(std::move(op));
  }
  // Set only after mergeInto, which compares against the kind and time of the previous edit.
  lastMerge = eff;
  lastEditAt = t;
  trimUndo();
  redo.clear();
  modified = topID() != savedID;
  revision++;
  contentSizeDirty = true;
  selAnchor = -1;
  caret = newEnd;
  afterMutation(start, oldEnd, newEnd, startPt, oldEndPt, pointOf(newEnd));
  return caret;
}

// Folds op into the newest record when kind, time and position all fit. On false the record is
// untouched and the caller pushes op as a new one.
bool Editor::mergeInto(const editOp& op, editorMerge kind, TimePoint t) {
  if (kind == editorMerge::None || kind != lastMerge || undo.empty()) return false;
  if (t - lastEditAt > kMergeWindow) return false;
  editOp& top = undo.back();
  switch (kind) {
    case editorMerge::Typing:
      // Typing over a selection starts a new record, but later typing may extend that record,
      // since only the new op must delete nothing.
      if (!op.deleted.empty()) return false;
      // The new text must follow the old directly: after "ab" typed at 5, the next insert has to
      // be at 7.
      if (op.pos != top.pos + static_cast<int64_t>(top.inserted.size())) return false;
      if (startsWord(top.inserted, op.inserted)) return false;
      top.inserted += op.inserted;
      undoBytes += static_cast<int64_t>(op.inserted.size());
      break;
    case editorMerge::Backspace:
      if (!top.inserted.empty()) return false;
      // Backspace moves left: with "c" deleted at 7, deleting "b" at 6 fits as 6 + 1 = 7, and the
      // record becomes "bc" at 6.
      if (op.pos + static_cast<int64_t>(op.deleted.size()) != top.pos) return false;
      top.deleted.insert(0, op.deleted);
      top.pos = op.pos;
      undoBytes += static_cast<int64_t>(op.deleted.size());
      break;
    case editorMerge::Delete:
      if (!top.inserted.empty()) return false;
      // Forward delete keeps its position while the following text moves up, so the new bytes go
      // at the end.
      if (op.pos != top.pos) return false;
      top.deleted += op.deleted;
      undoBytes += static_cast<int64_t>(op.deleted.size());
      break;
    default:
      return false;
  }
  // caretBefore stays that of the first edit, so undoing the run puts the caret back where it
  // began.
  top.caretAfter = op.caretAfter;
  return true;
}

// Drops the oldest records until both limits hold. A limit of 0 or less is off, and the last
// record stays even if it alone is too big.
void Editor::trimUndo() {
  while (undo.size() > 1) {
    const bool tooMany = undoMaxSteps > 0 && static_cast<int64_t>(undo.size()) > undoMaxSteps;
    const bool tooBig = undoMaxBytes > 0 && undoBytes > undoMaxBytes;
    if (!tooMany && !tooBig) break;
    undoBytes -= undo.front().size();
    undo.erase(undo.begin());
    // Saved with an empty history: undoing everything left would read as the saved state
    // although the dropped record's change stays in the text. That state is gone for good.
    if (savedID == 0) savedID = kUnreachable;
  }
}

int64_t Editor::replaceSelection(std::string_view text, editorMerge kind) {
  const auto [lo, hi] = Selection();
  return applyEdit(lo, hi - lo, text, kind);
}

bool Editor::deleteSelection() {
  if (!HasSelection()) return false;
  const auto [lo, hi] = Selection();
  applyEdit(lo, hi - lo, "", editorMerge::None);
  return true;
}

// Ordered bounds whichever side the caret is on: anchor 9 and caret 4 give {4, 9}. Without a
// selection both are the caret.
std::pair<int64_t, int64_t> Editor::Selection() const {
  if (!HasSelection()) return {caret, caret};
  return {std::min(caret, selAnchor), std::max(caret, selAnchor)};
}

void Editor::Replace(int64_t from, int64_t to, std::string_view text) {
  from = clampOffset(from);
  to = clampOffset(to);
  if (from > to) std::swap(from, to);
  extra.clear();
  applyEdit(from, to - from, text, editorMerge::None);
  ensureCaretVisible();
}

// Callers change the text and set the caret first, because the bytes passed on are the new ones
// and the steps below read the caret.
void Editor::afterMutation(int64_t start, int64_t oldEnd, int64_t newEnd, highlight::Pt startPt,
                           highlight::Pt oldEndPt, highlight::Pt newEndPt) {
  highlight::Edit ed;
  ed.StartByte = start;
  ed.OldEndByte = oldEnd;
  ed.NewEndByte = newEnd;
  ed.Start = startPt;
  ed.OldEnd = oldEndPt;
  ed.NewEnd = newEndPt;
  hl->UpdateEdit(pt.Bytes(), ed);
  foldsAfterEdit(ed);
  findAfterEdit(ed);
  contentSizeDirty = true;
  markParsePending();
  blinkStart = now();
  if (SoftWrap) {
    // Equal end rows mean the number of lines did not change, so only the touched rows need
    // wrapping again. Otherwise the rows below have moved.
    if (oldEndPt.Row == newEndPt.Row) {
      markWrapDirty(startPt.Row, newEndPt.Row);
    } else {
      wrapFull = true;
    }
  }
  ensureCaretVisible();
  lspDidChange();
}

void Editor::markWrapDirty(int64_t lo, int64_t hi) {
  if (wrapDirtySet) {
    wrapDirtyLo = std::min(wrapDirtyLo, lo);
    wrapDirtyHi = std::max(wrapDirtyHi, hi);
  } else {
    wrapDirtyLo = lo;
    wrapDirtyHi = hi;
    wrapDirtySet = true;
  }
}

// Swaps the inserted text back for the deleted one and moves the record to redo. The undo list
// must not be empty.
void Editor::undoOne() {
  editOp op = std::move(undo.back());
  undo.pop_back();
  undoBytes -= op.size();
  const int64_t ins = static_cast<int64_t>(op.inserted.size());
  const int64_t del = static_cast<int64_t>(op.deleted.size());
  const highlight::Pt startPt = pointOf(op.pos);
  const highlight::Pt oldEndPt = pointOf(op.pos + ins);
  if (ins > 0) pt.Delete(op.pos, ins);
  if (del > 0) pt.Insert(op.pos, op.deleted);
  caret = op.caretBefore;
  selAnchor = -1;
  // Keeps the next keystroke from extending the record that is now on top.
  lastMerge = editorMerge::None;
  goalSet = false;
  const int64_t pos = op.pos;
  redo.push_back(std::move(op));
  modified = topID() != savedID;
  revision++;
  afterMutation(pos, pos + ins, pos + del, startPt, oldEndPt, pointOf(pos + del));
}

void Editor::redoOne() {
  editOp op = std::move(redo.back());
  redo.pop_back();
  const int64_t ins = static_cast<int64_t>(op.inserted.size());
  const int64_t del = static_cast<int64_t>(op.deleted.size());
  const highlight::Pt startPt = pointOf(op.pos);
  const highlight::Pt oldEndPt = pointOf(op.pos + del);
  if (del > 0) pt.Delete(op.pos, del);
  if (ins > 0) pt.Insert(op.pos, op.inserted);
  caret = op.caretAfter;
  selAnchor = -1;
  lastMerge = editorMerge::None;
  goalSet = false;
  const int64_t pos = op.pos;
  undoBytes += op.size();
  undo.push_back(std::move(op));
  trimUndo();
  modified = topID() != savedID;
  revision++;
  afterMutation(pos, pos + del, pos + ins, startPt, oldEndPt, pointOf(pos + ins));
}

bool Editor::CanUndo() {
  if (TextInput* f = findField()) return f->CanUndo();
  return !readOnly && !undo.empty();
}

bool Editor::CanRedo() {
  if (TextInput* f = findField()) return f->CanRedo();
  return !readOnly && !redo.empty();
}

// Undoes one step: a single record when its group is 0, else the whole run with the same group.
// With groups 0, 7, 7 the first call takes both 7s.
void Editor::Undo() {
  if (TextInput* f = findField()) {
    f->Undo();
    search.dirty = true;
    return;
  }
  if (readOnly || undo.empty()) return;
  extra.clear();
  const int64_t id = undo.back().group;
  std::optional<std::vector<cursor>> sel;
  do {
    // Read before undoOne moves the record away. The last value read is that of the group's oldest
    // record, where stampGroup put selBefore.
    sel = undo.back().selBefore;
    undoOne();
  } while (id != 0 && !undo.empty() && undo.back().group == id);
  if (sel) setCursors(*sel);
}

void Editor::Redo() {
  if (TextInput* f = findField()) {
    f->Redo();
    search.dirty = true;
    return;
  }
  if (readOnly || redo.empty()) return;
  extra.clear();
  const int64_t id = redo.back().group;
  std::optional<std::vector<cursor>> sel;
  do {
    sel = redo.back().selAfter;
    redoOne();
  } while (id != 0 && !redo.empty() && redo.back().group == id);
  if (sel) setCursors(*sel);
}

// A nested call joins the outer group and returns 0, so only the outermost caller stamps the
// cursors.
int64_t Editor::group(const std::function<void()>& action) {
  if (undoGroup != 0) {
    action();
    return 0;
  }
  const int64_t id = ++groupSeq;
  undoGroup = id;
  struct reset {
    int64_t& g;
    ~reset() { g = 0; }
  } r{undoGroup};
  action();
  return id;
}

std::vector<cursor> Editor::cursorList() const {
  std::vector<cursor> out;
  out.reserve(extra.size() + 1);
  out.push_back({caret, HasSelection() ? selAnchor : -1});
  out.insert(out.end(), extra.begin(), extra.end());
  return out;
}

void Editor::UndoGroup(const std::function<void()>& action) {
  const std::vector<cursor> before = cursorList();
  const int64_t id = group(action);
  if (id != 0) stampGroup(id, before);
}

// If the action changed nothing, the newest record has another group and nothing is stamped.
// Otherwise the first record gets the cursors from before and the last those from after.
void Editor::stampGroup(int64_t id, const std::vector<cursor>& before) {
  if (undo.empty() || undo.back().group != id) return;
  size_t i = undo.size() - 1;
  while (i > 0 && undo[i - 1].group == id) i--;
  undo[i].selBefore = before;
  undo.back().selAfter = cursorList();
}

void Editor::setCursors(const std::vector<cursor>& cs) {
  if (cs.empty()) return;
  auto fix = [this](int64_t o) { return offBreak(clampOffset(o)); };
  caret = fix(cs[0].caret);
  selAnchor = cs[0].anchor >= 0 ? fix(cs[0].anchor) : -1;
  // Fixing the offsets can bring both ends together, which counts as no selection.
  if (selAnchor == caret) selAnchor = -1;
  extra.clear();
  for (size_t i = 1; i < cs.size(); i++) {
    extra.push_back({fix(cs[i].caret), cs[i].anchor >= 0 ? fix(cs[i].anchor) : -1});
  }
  normalizeCursors();
  lastMerge = editorMerge::None;
  goalSet = false;
  ensureCaretVisible();
}

}  // namespace zelk::ui
