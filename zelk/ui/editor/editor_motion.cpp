// Word and line caret targets, the move and delete actions built on them, and the editor's
// entries in the process-wide action table.

#include <mutex>

#include "zelk/ui/core/startup.hpp"
#include "zelk/ui/editor/editor.hpp"
#include "zelk/ui/text_input/words.hpp"

namespace zelk::ui {

int64_t Editor::wordLeft(int64_t i) const { return wordLeftIn(pt.Bytes(), i); }

int64_t Editor::wordRight(int64_t i) const { return wordRightIn(pt.Bytes(), i); }

// Toggles between the first non-blank character and the line start: in "  foo" offset 5 goes to 2,
// 2 goes to 0, and 0 goes back to 2.
int64_t Editor::lineStartSmart(int64_t i) {
  i = std::clamp<int64_t>(i, 0, pt.Len());
  const int64_t line = lineOf(i);
  const int64_t start = pt.LineStart(line);
  // On a continuation row the first stop is that row's start. Once the caret is there, or on the
  // line's first row, the code falls through to the indent rule for the whole line.
  if (SoftWrap && rowPrefix.size() >= 2) {
    const rowSpan r = wrapRowAbs(rowOfByte(i));
    if (r.start > start && i != r.start) return r.start;
  }
  const std::string_view text = lineView(line);
  int64_t n = 0;
  while (n < static_cast<int64_t>(text.size()) && (text[n] == ' ' || text[n] == '\t')) n++;
  // A line of blanks only has no text to stop at, so it goes to the line start and not to the end
  // of the blanks.
  if (n == static_cast<int64_t>(text.size()) || i == start + n) return start;
  return start + n;
}

// Ends at the document line's end even under soft wrap, unlike lineStartSmart, which stops at
// wrapped rows.
int64_t Editor::lineEndOf(int64_t i) const {
  const int64_t line = lineOf(std::clamp<int64_t>(i, 0, pt.Len()));
  return pt.LineStart(line) + pt.LineLen(line);
}

// Wraps a motion as a command that moves every cursor; extend is handed to moveTo, which makes the
// difference between a plain move and its Select twin.
std::function<bool(Editor&)> moveAction(EditorMotion motion, bool extend) {
  return [motion = std::move(motion), extend](Editor& e) {
    // Reads the caret when it runs, not when the action is built, because multi puts each cursor
    // in turn into caret.
    auto body = [&] { e.moveTo(motion(e, e.caret), extend); };
    // The extra list stays filled during a replay, so inMulti has to be tested as well; without
    // it, an action run inside a replay would start another replay over all the cursors.
    if (e.extra.empty() || e.inMulti) {
      body();
    } else {
      e.multi(false, body);
    }
    return true;
  };
}

// Deletes the selection if there is one, and otherwise the text between the caret and the motion's
// target. In "abc def" with the caret at 3, the word-left motion gives 0 and bytes 0 to 3 go. A
// read-only editor still reports the action as handled.
std::function<bool(Editor&)> deleteAction(EditorMotion motion) {
  return [motion = std::move(motion)](Editor& e) {
    if (e.readOnly) return true;
    auto body = [&] {
      if (e.deleteSelection()) return;
      const int64_t target = motion(e, e.caret);
      // A motion that goes nowhere, such as word left at offset 0, makes no edit.
      if (target != e.caret) {
        // The target may lie on either side of the caret, so the two are put in order before the
        // length is taken.
        const int64_t lo = std::min(target, e.caret);
        const int64_t hi = std::max(target, e.caret);
        e.applyEdit(lo, hi - lo, "", editorMerge::None);
      }
    };
    if (e.extra.empty() || e.inMulti) {
      body();
    } else {
      // Passing true groups the deletions at all cursors into one undo step.
      e.multi(true, body);
    }
    return true;
  };
}

namespace {

// The handlers return true even when the command had nothing to do, such as adding a cursor below
// the last row.
void registerEditorActions(std::map<std::string, EditorCommand, std::less<>>& table) {
  table["editor.selectAll"] = [](Editor& e) {
    e.SelectAll();
    return true;
  };
  table["editor.copy"] = [](Editor& e) {
    e.Copy();
    return true;
  };
  table["editor.cut"] = [](Editor& e) {
    e.Cut();
    return true;
  };
  table["editor.paste"] = [](Editor& e) {
    e.Paste();
    return true;
  };
  table["editor.undo"] = [](Editor& e) {
    // The current extra cursors are dropped first; undoing a step made at several cursors brings
    // back the ones recorded with it.
    e.extra.clear();
    e.Undo();
    return true;
  };
  table["editor.redo"] = [](Editor& e) {
    e.extra.clear();
    e.Redo();
    return true;
  };
  table["editor.triggerCompletion"] = [](Editor& e) {
    e.requestCompletion();
    return true;
  };
  table["editor.toggleSoftWrap"] = [](Editor& e) {
    e.SetSoftWrap(!e.SoftWrap);
    return true;
  };
  table["editor.fold"] = [](Editor& e) {
    e.foldAtCursor();
    return true;
  };
  table["editor.unfold"] = [](Editor& e) {
    e.unfoldAtCursor();
    return true;
  };
  table["editor.foldAll"] = [](Editor& e) {
    e.FoldAll();
    return true;
  };
  table["editor.unfoldAll"] = [](Editor& e) {
    e.UnfoldAll();
    return true;
  };
  table["editor.addNextOccurrence"] = [](Editor& e) {
    e.AddNextOccurrence();
    return true;
  };
  table["editor.selectAllOccurrences"] = [](Editor& e) {
    e.SelectAllOccurrences();
    return true;
  };
  table["editor.addCursorAbove"] = [](Editor& e) {
    e.AddCursorLine(-1);
    return true;
  };
  table["editor.addCursorBelow"] = [](Editor& e) {
    e.AddCursorLine(1);
    return true;
  };
  table["editor.duplicateLinesDown"] = [](Editor& e) {
    e.DuplicateLines(1);
    return true;
  };
  table["editor.duplicateLinesUp"] = [](Editor& e) {
    e.DuplicateLines(-1);
    return true;
  };
  table["editor.moveLinesDown"] = [](Editor& e) {
    e.MoveLines(1);
    return true;
  };
  table["editor.moveLinesUp"] = [](Editor& e) {
    e.MoveLines(-1);
    return true;
  };
  table["editor.deleteLines"] = [](Editor& e) {
    e.DeleteLines();
    return true;
  };
  table["editor.toggleComment"] = [](Editor& e) {
    e.ToggleComment();
    return true;
  };
}

void registerMotionActions(std::map<std::string, EditorCommand, std::less<>>& table) {
  const EditorMotion wordL = [](Editor& e, int64_t i) { return e.wordLeft(i); };
  const EditorMotion wordR = [](Editor& e, int64_t i) { return e.wordRight(i); };
  const EditorMotion lineS = [](Editor& e, int64_t i) { return e.lineStartSmart(i); };
  const EditorMotion lineE = [](Editor& e, int64_t i) { return e.lineEndOf(i); };
  const EditorMotion fileS = [](Editor&, int64_t) { return int64_t{0}; };
  const EditorMotion fileE = [](Editor& e, int64_t) { return e.pt.Len(); };
  // Deleting to the line start uses the plain start, not lineStartSmart: in "  foo" at offset 5
  // all five bytes go, indent included. At the line start itself nothing is deleted, so lines are
  // not joined.
  const EditorMotion logicalStart = [](Editor& e, int64_t i) {
    return e.pt.LineStart(e.lineOf(i));
  };
  std::map<std::string, EditorCommand, std::less<>> own;
  own["cursor.wordLeft"] = moveAction(wordL, false);
  own["cursor.wordLeftSelect"] = moveAction(wordL, true);
  own["cursor.wordRight"] = moveAction(wordR, false);
  own["cursor.wordRightSelect"] = moveAction(wordR, true);
  own["cursor.lineStart"] = moveAction(lineS, false);
  own["cursor.lineStartSelect"] = moveAction(lineS, true);
  own["cursor.lineEnd"] = moveAction(lineE, false);
  own["cursor.lineEndSelect"] = moveAction(lineE, true);
  own["cursor.fileStart"] = moveAction(fileS, false);
  own["cursor.fileStartSelect"] = moveAction(fileS, true);
  own["cursor.fileEnd"] = moveAction(fileE, false);
  own["cursor.fileEndSelect"] = moveAction(fileE, true);
  own["editor.deleteWordLeft"] = deleteAction(wordL);
  own["editor.deleteWordRight"] = deleteAction(wordR);
  own["editor.deleteToLineStart"] = deleteAction(logicalStart);
  // Assignment replaces an entry of the same name that is already in the table.
  for (auto& [name, cmd] : own) table[name] = cmd;
}

}  // namespace

// May be called any number of times and from several threads: call_once fills the table once, and
// other callers wait until it is filled. The reference to the table matters, since a copy would be
// filled and thrown away.
void ensureEditorActions() {
  static std::once_flag once;
  std::call_once(once, [] {
    auto& table = editorActions();
    registerEditorActions(table);
    registerMotionActions(table);
    registerFindActions();
  });
}

}  // namespace zelk::ui
