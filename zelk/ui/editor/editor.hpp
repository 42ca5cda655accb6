#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "base/duration.hpp"
#include "base/result.hpp"
#include "zelk/highlight/highlighter.hpp"
#include "zelk/layout/element.hpp"
#include "zelk/lsp/manager.hpp"
#include "zelk/render/rect.hpp"
#include "zelk/shape/line.hpp"
#include "zelk/text/piece_table.hpp"
#include "zelk/ui/core/ctx.hpp"
#include "zelk/ui/core/focus.hpp"
#include "zelk/ui/core/node.hpp"
#include "zelk/ui/core/scrollbar.hpp"
#include "zelk/ui/core/token.hpp"
#include "zelk/ui/core/view.hpp"
#include "zelk/ui/editor/editor_find.hpp"
#include "zelk/ui/editor/editor_keymap.hpp"
#include "zelk/ui/text_input/edit_menu.hpp"

namespace zelk::input {
struct Mouse;
class Clipboard;
}

namespace zelk::ui {

// Indentation of soft-wrapped continuation rows.
enum class WrapIndent : int64_t { None = 0, Same = 1, Deeper = 2 };
inline constexpr WrapIndent WrapIndentNone = WrapIndent::None;
inline constexpr WrapIndent WrapIndentSame = WrapIndent::Same;
inline constexpr WrapIndent WrapIndentDeeper = WrapIndent::Deeper;

// Enter's indentation mode.
enum class AutoIndent : int64_t { Default = 0, None = 1, Keep = 2, Smart = 3 };
inline constexpr AutoIndent AutoIndentDefault = AutoIndent::Default;
inline constexpr AutoIndent AutoIndentNone = AutoIndent::None;
inline constexpr AutoIndent AutoIndentKeep = AutoIndent::Keep;
inline constexpr AutoIndent AutoIndentSmart = AutoIndent::Smart;

// How the caret is drawn; an unknown value draws as the bar.
enum class CaretStyle : int64_t { Bar = 0, Block = 1, Underline = 2 };
inline constexpr CaretStyle CaretBar = CaretStyle::Bar;
inline constexpr CaretStyle CaretBlock = CaretStyle::Block;
inline constexpr CaretStyle CaretUnderline = CaretStyle::Underline;

// The line-number gutter's look.
struct GutterSpec {
  int64_t MinDigits = 0;  // fewest digits reserved; 0 or less means 2
  float Padding = 0;      // on each side of the numbers; 0 or less: the theme's small spacing
  Token Fill = TokenTransparent;  // background; transparent: the default
  bool Separator = false;         // a rule between gutter and text
};

// Package-level defaults, set by the application from its settings (UI thread).
extern bool DefaultSoftWrap;
extern bool DefaultWrapWords;
extern int64_t DefaultUndoSteps;
extern int64_t DefaultUndoBytes;
extern bool DefaultLineNumbers;
extern bool DefaultAutoCloseBrackets;
extern bool DefaultAutoCloseQuotes;
extern bool DefaultIndentSpaces;
extern AutoIndent DefaultAutoIndent;
extern bool DefaultScrollPastEnd;
extern bool DefaultMinimap;

// The one language-server manager every editor opens its document in; made on first use and
// never destroyed. The application installs its callbacks on it.
const std::shared_ptr<lsp::Manager>& DefaultLSP();

// A diagnostic as a byte span of the text.
struct diagSpan {
  int64_t lo = 0;
  int64_t hi = 0;
  lsp::DiagnosticSeverity sev = 0;
  std::string msg;
};

// The highlighting of a hover's code lines.
struct hoverCode {
  std::unique_ptr<highlight::Highlighter> hl;
  highlight::Tokens toks;
  bool done = false;
};

// One line of the hover tooltip; off is its byte offset in the hover's code text.
struct tipLine {
  std::string text;
  render::Color col;
  bool code = false;
  int64_t off = 0;
};

// Diagnostics, the completion popup and the hover tooltip.
struct lspState {
  std::vector<lsp::Diagnostic> diags;
  std::vector<lsp::Diagnostic> appDiags;
  std::vector<diagSpan> diagSpans;
  bool compOpen = false;
  std::vector<Suggestion> compItems;
  int64_t compSel = 0;
  int64_t compFirst = 0;
  int64_t compAnchor = 0;
  int64_t compEnd = 0;
  bool compApp = false;
  int64_t compReqID = 0;
  HoverCard hoverCard;
  bool hoverCardOK = false;
  std::string hoverText;
  std::unique_ptr<ui::hoverCode> hoverCode;
  std::vector<diagSpan> hoverDiags;
  int64_t hoverReqID = 0;
  float hoverX = 0, hoverY = 0;
  float hovMouseX = 0, hovMouseY = 0;
  std::optional<TimePoint> hovMoved;  // when the pointer came to rest, while it is over text
  bool hovRequested = false;
};

// Ghost text offered at a caret offset for one revision of the text.
struct inlineSuggestion {
  std::string text;
  int64_t at = 0;
  uint64_t rev = 0;
};

// The gutter mark under the pointer and whether its rest already fired.
struct markState {
  int64_t line = -1;
  TimePoint since{};
  bool fired = false;
};

using LineMarkKind = int64_t;

// The hover text split into shown lines, its code lines joined, and the first fence's language.
struct hoverDocResult {
  std::vector<tipLine> lines;
  std::string code;
  std::string lang;
};
hoverDocResult hoverDoc(std::string_view text);

// One cursor: a caret and the other end of its selection (-1: none).
struct cursor {
  int64_t caret = 0;
  int64_t anchor = -1;
  int64_t lo() const { return anchor < 0 ? caret : std::min(caret, anchor); }
  int64_t hi() const { return anchor < 0 ? caret : std::max(caret, anchor); }
  friend bool operator==(const cursor&, const cursor&) = default;
};

// How an edit may join the newest undo record.
enum class editorMerge : uint8_t { None = 0, Typing = 1, Backspace = 2, Delete = 3 };

// A box (rectangular) selection drag: the start line and text x, and the last update's place.
struct boxSelect {
  bool on = false;
  int64_t line = 0;
  float x = 0;
  int64_t lastLine = -1;
  float lastX = 0;
};

// A run of whole lines touched by the cursors of `owned` (indexes into the cursor list).
struct lineBlock {
  int64_t first = 0;
  int64_t last = 0;
  std::vector<int64_t> owned;
};

// One replacement of a line command: [lo, hi) by text; remap carries an owned cursor offset.
struct blockEdit {
  int64_t lo = 0;
  int64_t hi = 0;
  std::string text;
  std::vector<int64_t> owned;
  std::function<int64_t(int64_t)> remap;
};

// Where one line went during a comment toggle: `added` bytes at column `at` (negative: removed).
struct lineMap {
  int64_t oldStart = 0;
  int64_t newStart = 0;
  int64_t at = 0;
  int64_t added = 0;
};

// One folded block: the header line, the last hidden line, and the text shown after the pill.
struct fold {
  int64_t start = 0;
  int64_t end = 0;
  std::string tail;
};

// The block a line would fold, cached per text revision.
struct foldRange {
  int64_t end = 0;
  std::string tail;
  bool ok = false;
};

// A placeholder pill painted in the last frame.
struct foldPill {
  render::Rect r;
  int64_t line = 0;
};

// The running fold animation: rows below `row` slide by `rows` rows.
struct foldAnim {
  bool on = false;
  int64_t row = 0;
  int64_t rows = 0;
  bool expand = false;
  TimePoint start{};
};

struct foldState {
  bool off = false;
  std::vector<ui::fold> folds;
  // Hidden line ranges (first, last), sorted, never overlapping or touching.
  std::vector<std::pair<int64_t, int64_t>> hidden;
  // Visible lines before each line (line count + 1 entries); empty when nothing is hidden.
  std::vector<int64_t> rows;
  std::map<int64_t, foldRange> cache;
  uint64_t cacheRev = ~uint64_t{0};
  bool hoverIn = false;
  std::vector<foldPill> pills;
  foldAnim anim;
};

// One undo or redo record.
struct editOp {
  int64_t pos = 0;
  std::string deleted;
  std::string inserted;
  int64_t caretBefore = 0;
  int64_t caretAfter = 0;
  int64_t group = 0;
  uint64_t id = 0;
  std::optional<std::vector<cursor>> selBefore;
  std::optional<std::vector<cursor>> selAfter;
  int64_t size() const { return static_cast<int64_t>(deleted.size() + inserted.size()); }
};

// One painted visual row: byte columns [rowStart, rowEnd) of the line, the line's length, the
// visual row index, whether it is the line's first row, and the x offset of its text (a wrap
// indent, or the width of a long line's skipped prefix).
struct paintRow {
  int64_t line = 0;
  int64_t rowStart = 0;
  int64_t rowEnd = 0;
  int64_t lineEnd = 0;
  int64_t visual = 0;
  bool first = true;
  float xoff = 0;
};

// The first row of a line painted in the gutter, with its top on screen.
struct markRow {
  int64_t line = 0;
  float y = 0;
};

// One soft-wrap row of a line: byte columns [start, end) and the row's indent in cells.
struct wrapRow {
  int32_t start = 0;
  int32_t end = 0;
  int32_t indent = 0;
  friend bool operator==(const wrapRow&, const wrapRow&) = default;
};

// Whether a line holds only white space (any Unicode white space).
bool blankLine(std::string_view line);

class Editor;
using EditorPtr = std::shared_ptr<Editor>;
// Applied to a new editor during construction, in order.
using EditorOption = std::function<void(Editor&)>;

// A caret target: (editor, offset) → offset; reads, changes nothing.
using EditorMotion = std::function<int64_t(Editor&, int64_t)>;
// Actions over a motion: move the caret (extending the selection when asked), or delete from the
// caret to the target. Both report the key handled, also on a read-only editor.
std::function<bool(Editor&)> moveAction(EditorMotion motion, bool extend);
std::function<bool(Editor&)> deleteAction(EditorMotion motion);
// Fills the process-wide action table with the editor's actions, once, before the first key.
void ensureEditorActions();
// The find bar's actions, added to the table by ensureEditorActions.
void registerFindActions();

EditorOption WithSoftWrap(bool on);
EditorOption WithReadOnly();
EditorOption WithSharedContent();
EditorOption WithoutGutter();

// Without a path; the content is copied unless WithSharedContent is given with a shared buffer.
EditorPtr NewEditor(std::string_view content, std::unique_ptr<highlight::Highlighter> hl,
                    std::vector<EditorOption> opts = {});
EditorPtr NewEditor(std::shared_ptr<const std::string> content,
                    std::unique_ptr<highlight::Highlighter> hl, std::vector<EditorOption> opts = {});
// With the highlighter for the path.
EditorPtr NewEditorFor(std::string path, std::string_view content,
                       std::vector<EditorOption> opts = {});
EditorPtr NewEditorFor(std::string path, std::shared_ptr<const std::string> content,
                       std::vector<EditorOption> opts = {});

// The code editor: one document in a piece table, a highlighter, a caret with a selection,
// undo and redo, soft wrap and scrolling. Its elements' hooks point at the editor, so it lives
// behind an EditorPtr and is never copied or moved. Time comes from the frame (frameNow), so
// tests drive it with the harness clock. UI thread only.
class Editor : public Focusable,
               public View,
               public textEditing,
               public std::enable_shared_from_this<Editor> {
 public:
  Editor(const Editor&) = delete;
  Editor& operator=(const Editor&) = delete;
  ~Editor() override;

  // --- Focusable.
  void Blur() override;
  bool CapturesTab() override { return true; }
  void Focus() override;
  layout::ElementPtr FocusEl() override { return host; }
  bool FocusOnClick() override { return true; }
  bool Focused() override { return focused; }
  void HandleKeys(const std::vector<input::KeyEvent>& keys) override;
  void HandleText(const std::vector<char32_t>& text) override;

  // --- View.
  layout::ElementPtr Layout(Ctx& ctx) override;

  // --- Document.
  std::string_view Bytes() const { return pt.Bytes(); }
  bool Modified() const { return modified; }
  uint64_t Revision() const { return revision; }
  void MarkSaved();
  // The whole text as one undoable edit; nothing when read-only or unchanged.
  void SetText(std::string_view text);
  // Only the changed middle, keeping caret, selection and vertical scroll.
  void ApplyText(std::string_view text);
  void Repath(std::string path);
  void Close();
  bool ReadOnly() const { return readOnly; }
  int64_t VisualRowCount();
  bool HighlightOversize();
  void HighlightAnyway();
  void SetGutter(const GutterSpec& spec);
  void SetTabWidth(int64_t n);
  int64_t TabWidth() const { return tabW > 0 ? tabW : 1; }
  void SetIndentSpaces(bool on) {
    indentSet = true;
    indentSpaces = on;
  }
  bool IndentSpaces() const;
  void SetAutoIndent(AutoIndent mode) { autoIndent = mode; }
  // The scrollbar mode (theme::ScrollbarMode) of both bars, overriding the theme's.
  void SetScrollbars(int64_t mode);
  void SetLineMarks(std::map<int64_t, int64_t> marks) { lineMarks = std::move(marks); }
  bool Contains(float x, float y) const;
  std::pair<base::Duration, bool> AnimationWait() const;
  void Update(input::Mouse* mouse);

  // --- Edits and undo.
  void Replace(int64_t from, int64_t to, std::string_view text);
  void Undo() override;
  void Redo() override;
  // Like the clipboard operations, these act on a find-bar field that has the keyboard.
  bool CanUndo() override;
  bool CanRedo() override;
  void UndoGroup(const std::function<void()>& action);

  // --- Soft wrap and scrolling.
  void SetSoftWrap(bool on);
  void SetWrapWords(bool on);
  void SetWrapIndent(ui::WrapIndent mode);
  void CenterCaret();

  // --- Caret and selection.
  int64_t Caret() const { return caret; }
  bool HasSelection() const { return selAnchor >= 0 && selAnchor != caret; }
  bool HasSelection() override { return std::as_const(*this).HasSelection(); }
  std::pair<int64_t, int64_t> Selection() const;
  std::string SelectedText() const;
  void SetSelection(int64_t anchor, int64_t caretAt);
  void SelectAll() override;
  // (line, column in characters) of the clamped offset.
  std::pair<int64_t, int64_t> LineCol(int64_t offset) const;
  int64_t Offset(int64_t line, int64_t column) const;
  // The document's line ending: "\r\n" when its first "\n" follows "\r", else "\n".
  std::string EOL() const;
  // Through the frame's clipboard; nothing without one.
  bool Copy() override;
  void Cut() override;
  void Paste() override;

  // --- Language server.
  void AttachLSP();
  std::string LSPEncoding();
  lsp::Position LSPPosition(int64_t offset);
  int64_t OffsetOfLSP(lsp::Position pos);
  std::vector<lsp::Diagnostic> Diagnostics() const;
  void SetDiagnostics(std::vector<lsp::Diagnostic> diags);
  void PaintLSPOverlay(render::DrawList& dl, shape::TextEngine* te);
  void LSPOverlayMouse(layout::Element& el, input::Mouse& m);

  // --- Inline suggestions and gutter marks.
  void SetInlineSuggestion(std::string_view text);
  std::string InlineSuggestion();
  // The first row of the line as last painted: found, x, y, width, height.
  std::tuple<bool, float, float, float, float> LineRect(int64_t line) const;

  // --- Key map.
  void SetKeymap(std::optional<std::vector<EditorBinding>> bindings);
  const std::vector<EditorBinding>& Keymap() const;
  // False only when no action has the name.
  bool Run(std::string_view action);
  bool KeyPending() const { return keyPending.has_value(); }
  std::string ShortcutLabel(std::string_view action);

  // --- Folding.
  bool Folded(int64_t line) const;
  std::vector<std::pair<int64_t, int64_t>> Folds() const;
  std::pair<int64_t, bool> FoldRange(int64_t line);
  bool Fold(int64_t line);
  bool Unfold(int64_t line);
  bool ToggleFold(int64_t line);
  void FoldAll();
  void UnfoldAll();

  // --- Minimap: the editor's own setting wins over DefaultMinimap; never without a gutter.
  void SetMinimap(bool on) {
    minimapSet = true;
    minimapOn = on;
  }
  bool Minimap() const;

  // --- Multiple cursors.
  int64_t Cursors() const { return 1 + static_cast<int64_t>(extra.size()); }
  // One [lo, hi] per cursor, sorted by lo.
  std::vector<std::pair<int64_t, int64_t>> Selections() const;
  void ClearCursors() { extra.clear(); }
  void AddCursorAt(int64_t pos);
  void AddCursorLine(int64_t dir);
  void AddNextOccurrence();
  void SelectAllOccurrences();

  // --- Line commands over every cursor.
  void DuplicateLines(int64_t dir);
  void MoveLines(int64_t dir);
  void DeleteLines();
  void ToggleComment();
  void SetLineComment(std::string line, std::string open, std::string close);

  // Public state the application reads and writes.
  std::string Path;
  float ScrollPx = 0;
  float ScrollX = 0;
  float ContentHeight = 0;
  float ContentWidth = 0;
  bool SoftWrap = false;
  bool WrapWords = true;
  ui::WrapIndent WrapIndent = WrapIndentNone;
  ui::CaretStyle CaretStyle = CaretBar;
  // Hooks.
  std::function<void(int64_t line)> OnLineMark;
  std::function<void(std::string_view text)> OnInlineAccept;
  std::function<bool(int64_t offset)> OnModClick;
  SuggestFunc Suggest;
  HoverInfoFunc HoverInfo;
  std::function<bool(const input::KeyEvent&)> KeyFilter;
  std::function<bool(const std::vector<char32_t>&)> TextFilter;
  // Edits the context menu's rows before it opens.
  std::function<std::vector<MenuItem>(std::vector<MenuItem>)> ContextMenu;

  // ---- Internal: the other editor files and the tests reach these. ----

  // Construction.
  Editor(std::string path, std::unique_ptr<highlight::Highlighter> hl);
  void build(std::string_view content, std::shared_ptr<const std::string> shared,
             std::vector<EditorOption> opts);
  float wantGutterW() const;
  void takeMetrics(shape::TextEngine* te);
  void followDefaults();
  void markParsePending();
  std::pair<int64_t, int64_t> visibleLineRange();
  void syncHighlightRange();

  // Edits.
  int64_t applyEdit(int64_t pos, int64_t n, std::string_view text, editorMerge kind);
  int64_t replaceSelection(std::string_view text, editorMerge kind);
  bool deleteSelection();
  int64_t group(const std::function<void()>& action);
  void stampGroup(int64_t id, const std::vector<cursor>& before);
  std::vector<cursor> cursorList() const;
  void setCursors(const std::vector<cursor>& cs);
  void afterMutation(int64_t start, int64_t oldEnd, int64_t newEnd, highlight::Pt startPt,
                     highlight::Pt oldEndPt, highlight::Pt newEndPt);
  highlight::Pt pointOf(int64_t offset) const;
  bool mergeInto(const editOp& op, editorMerge kind, TimePoint now);
  void trimUndo();
  uint64_t topID() const { return undo.empty() ? 0 : undo.back().id; }
  void undoOne();
  void redoOne();

  // Offsets and lines.
  int64_t lineOf(int64_t offset) const;
  int64_t clampOffset(int64_t offset) const;
  std::string_view lineView(int64_t line) const;
  bool isHuge(int64_t line) const;
  shape::Line shapedLine(std::string_view bytes);
  float caretXInLine(int64_t line, int64_t offset);

  // Soft wrap and rows.
  int64_t wrapTargetCols();
  void syncWrap();
  bool wrapStale() const;
  void freshWrap() {
    if (wrapStale()) syncWrap();
  }
  void rebuildWrapFull();
  void rebuildWrapRange();
  void rebuildRowPrefix();
  int64_t indentDepth(std::string_view bytes) const;
  int64_t wrapIndentCells(std::string_view bytes, int64_t cols) const;
  std::vector<wrapRow> wrapLineRows(std::string_view bytes, int64_t cols) const;
  void markWrapDirty(int64_t lo, int64_t hi);
  void setSoftWrap(bool on);
  struct rowSpan {
    int64_t line = 0;
    int64_t start = 0;
    int64_t end = 0;
  };
  rowSpan wrapRowAbs(int64_t row);
  int64_t rowOfVisual(int64_t row) const;
  int64_t rowOfByte(int64_t offset);
  int64_t rowStartByte(int64_t row);
  float rowIndentPx(int64_t row);
  float xInRow(int64_t offset);
  float monoPrefixWidth(std::string_view bytes, int64_t n) const;
  float monoLineWidth(std::string_view bytes) const;
  int64_t monoByteForX(std::string_view bytes, float x) const;
  std::pair<int64_t, int64_t> visibleWindow(std::string_view bytes);
  float lineTextWidth(int64_t line);
  std::vector<render::Rect> windowRects(const shape::Line& line, float y, float h, int64_t lo,
                                        int64_t hi, int64_t lineLo, int64_t lineHi) const;
  struct scrollNeeds {
    bool needV = false;
    bool needH = false;
    float viewW = 0;
    float viewH = 0;
  };
  scrollNeeds scrollMetrics() const;
  render::Rect contentViewport() const;
  float textClientW() const;
  float maxScrollX() const;
  void recomputeContentSize();
  void clampScroll();
  bool overScrollbar(const input::Mouse& m) const;
  float barThickness() const;
  bool barsOverlay() const;
  void openContextMenuAt(input::Mouse& m);
  void syncScrollbarLayout(bool needV, bool needH);
  void keepScrollAnchor();
  void restoreScrollAnchor();
  void ensureCaretVisible();
  // Fold row map without soft wrap: one row per visible line.
  int64_t foldRowCount() const { return lineRowCount(); }
  int64_t foldLineOfRow(int64_t row) const { return rowLine(row); }
  int64_t foldRowOfLine(int64_t line) const { return lineRow(line); }
  // Folding.
  highlight::Comment commentSyntax() const;
  foldRange foldRangeAt(int64_t line);
  foldRange computeFoldRange(int64_t line);
  bool foldScan(int64_t from, int64_t to, const highlight::Comment& syn,
                const std::function<bool(int64_t, char)>& cb) const;
  foldRange bracketFold(int64_t line, int64_t opener);
  foldRange indentFold(int64_t line);
  int64_t visualRowsNow();
  void foldAtCursor();
  void unfoldAtCursor();
  void foldsChanged();
  void rebuildFoldRows();
  bool foldRowsUsable() const;
  bool lineHidden(int64_t line) const;
  int64_t lineRow(int64_t line) const;
  int64_t rowLine(int64_t row) const;
  int64_t lineRowCount() const;
  int64_t shownRows(int64_t line) const;
  void foldsAfterEdit(const highlight::Edit& ed);
  void revealLine(int64_t line);
  int64_t skipFolded(int64_t offset, bool forward) const;
  void moveCursorsOutOfFolds();
  void startFoldAnim(int64_t line, int64_t rows, bool expand);
  std::pair<bool, float> foldEase() const;
  bool foldAnimating() const;
  float foldDY(int64_t row) const;
  bool foldCovers(const paintRow& r) const;
  bool anyFolded() const { return !fold.hidden.empty(); }
  bool foldColumnMouse(input::Mouse& m);
  void paintFoldPlaceholder(render::DrawList& dl, const paintRow& row, float textX0, float y,
                            float textTop);
  void paintFoldChevron(render::DrawList& dl, const paintRow& row, float y);

  // Caret moves and input.
  void moveTo(int64_t offset, bool extend);
  void moveCluster(int dir, bool extend);
  void moveVertical(int dir, bool extend);
  int64_t prevRune(int64_t offset) const;
  int64_t nextRune(int64_t offset) const;
  int64_t offBreak(int64_t offset) const;
  std::pair<int64_t, int64_t> lineColOf(int64_t offset) const;
  int64_t offsetOf(int64_t line, int64_t column) const;
  int64_t offsetAtPoint(float x, float y);
  std::pair<int64_t, int64_t> wordRangeAt(int64_t offset) const;
  std::pair<int64_t, int64_t> lineRangeAt(int64_t offset) const;
  struct bracketMatch {
    int64_t offset = -1;
    int64_t match = -1;
    bool found = false;
  };
  bracketMatch bracketMatchOffset() const;
  int64_t findMatchForward(int64_t from, char32_t open, char32_t close) const;
  int64_t findMatchBackward(int64_t from, char32_t close, char32_t open) const;
  // The colour class at an offset and the token index to pass as the next hint.
  std::pair<highlight::ColorClass, int64_t> colorAtHint(int64_t offset, int64_t hint) const;
  bool typeQuote(char32_t q);
  void fixCaretAfter();
  // What typing one character did: plain text, an auto-closed pair, or only a caret move (a
  // quote or closer stepped over, or a quote pair).
  enum class typedAs { Text, Pair, Moved };
  typedAs typeRune(char32_t r);
  std::string tabText() const;
  void newline();
  void backspace();
  void deleteForward();
  std::string toEOL(std::string_view text) const;
  bool copy(input::Clipboard* clip);
  void cut(input::Clipboard* clip);
  void paste(input::Clipboard* clip);
  // Motions.
  int64_t wordLeft(int64_t i) const;
  int64_t wordRight(int64_t i) const;
  int64_t lineStartSmart(int64_t i);
  int64_t lineEndOf(int64_t i) const;
  // Key map.
  const compiledKeymap& keymap();
  bool runKey(input::Key k, input::Mod m, EditorScope scope);

  // Minimap.
  float minimapWidth() const;
  struct minimapBox {
    float x = 0, y = 0, w = 0, h = 0, offset = 0;
  };
  minimapBox minimapGeom() const;
  void paintMinimap(render::DrawList& dl, const theme::Theme& th);
  bool minimapMouse(input::Mouse& m);
  // Multiple cursors.
  void normalizeCursors();
  void multi(bool edit, const std::function<void()>& body);
  bool multiKey(const input::KeyEvent& ev);
  std::string selectionsText() const;
  bool copyAll(input::Clipboard* clip);
  void cutAll(input::Clipboard* clip);
  void pasteAll(input::Clipboard* clip);
  void startBoxSelect(float x, float y);
  void updateBoxSelect(float x, float y);
  float textLeft() const;
  int64_t offsetAtLineX(int64_t line, float x);
  float xOf(int64_t pos) { return xInRow(pos); }
  int64_t rowAt(int64_t pos);
  std::pair<int64_t, bool> verticalFrom(int64_t pos, int64_t dir, float x);
  // Line commands.
  std::pair<int64_t, int64_t> lineSpan(const cursor& c) const;
  std::vector<lineBlock> lineBlocks(const std::vector<cursor>& cs, int64_t adjacent) const;
  int64_t lineHi(int64_t line) const;
  void applyBlockEdits(std::vector<cursor> cs, const std::vector<blockEdit>& edits);

  // Painting.
  void paint(render::DrawList& dl, shape::TextEngine* te);
  void buildPaintRows(float ch);
  void paintGutter(render::DrawList& dl, shape::TextEngine* te, const theme::Theme& th,
                   const render::Rect& fr, float ch, float textX, float textTop, float bottom);
  float rowY(int64_t visual) const;
  const std::vector<paintRow>& paintedRows() const { return paintRows; }
  const std::vector<markRow>& markedRows() const { return markRows; }
  void onMouse(layout::Element& el, input::Mouse& m);

  // --- Hooks of the features built on this record (find bar, folding, extra cursors, inline
  // suggestions, language-server completion and diagnostics, minimap). Each does nothing until
  // its feature fills it in; the callers already sit where the feature acts.
  bool searchOpen() const { return search.open; }
  bool searchFocused() const { return search.open && search.focused; }
  void searchKey(const input::KeyEvent& ev) { findHandleKey(ev.Key, ev.Mods); }
  void searchText(const std::vector<char32_t>& text) { findHandleText(text); }
  void updateSearch() { findUpdate(); }
  // The find bar's text field that has the keyboard, or null; the edit operations go to it.
  TextInput* findField() const;
  bool completionOpen() const { return lspUI.compOpen; }
  bool completionKey(const input::KeyEvent& ev) { return handleCompletionKey(ev.Key, ev.Mods); }
  void lspAfterBackspace() { suggestAfterEdit(); }
  void lspPoll(input::Mouse* mouse) {
    lspOpen();
    lspUpdate(mouse);
    trackMarkHover(mouse);
  }
  bool inlineKey(const input::KeyEvent& ev) { return inlineKey(ev.Key, ev.Mods); }
  // Mouse hooks in the viewport's order; true takes the press.
  bool findBarMouse(input::Mouse& m) { return findMouse(m); }
  bool lineMarksMouse(input::Mouse& m) { return lineMarkMouse(m); }
  // Painting hooks.
  void paintFindMatches(render::DrawList& dl, const shape::Line& shaped, int64_t rowLo,
                        int64_t rowHi, float x0, float y);
  void paintFindBar(render::DrawList& dl, shape::TextEngine* te);

  // --- Find and replace (editor_find.cpp) and the find bar (editor_findbar.cpp).
  void ensureFind();
  void openSearch(bool replace);
  void closeSearch();
  void closeSearchToMatch();
  void searchStep(int dir);
  void jumpToMatch(int64_t index);
  void doReplace();
  void doReplaceAll();
  void toggleInSelection();
  void toggleReplaceRow();
  void toggleFindOption(bool& flag);
  void scheduleSearch(int64_t from, bool reveal);
  void runPendingSearch();
  void runSearch(int64_t from);
  // Every match as absolute group bounds (whole-match bounds only unless groups is set); a
  // negative limit means none. Fails when the pattern does not compile.
  base::Result<std::vector<std::vector<int64_t>>> findAll(int64_t limit, bool groups = false);
  // The compiled pattern (null for a plain byte search), or the compile error.
  base::Result<std::shared_ptr<const re2::RE2>> findRegexp();
  std::pair<int64_t, int64_t> findRange() const;
  void findAfterEdit(const highlight::Edit& ed);
  void findUpdate();
  std::pair<base::Duration, bool> findWake() const;
  std::pair<std::string, bool> findCountText() const;
  std::string replacementFor(const std::vector<int64_t>& groups);
  std::vector<int64_t> currentMatchSubs();
  void focusFind(findHit control, bool selectAll);
  void syncFindFocus();
  void findLayout(Ctx& ctx);
  void findBlur();
  void findTab(int dir);
  void findActivate(findHit control);
  void findHandleKey(input::Key key, input::Mod mods);
  void findHandleText(const std::vector<char32_t>& text);
  bool findMouse(input::Mouse& m);
  findGeom findGeometry() const;
  std::string findTip(findHit control);
  void paintFindTip(render::DrawList& dl, shape::TextEngine* te, std::string_view text,
                    const render::Rect& control);
  // Public queries of the find bar.
  void OpenFind(bool replace) { openSearch(replace); }
  bool FindFocused() const { return search.open && search.focused; }
  std::string FindQuery() const { return search.query ? search.query->value() : std::string(); }
  std::pair<int64_t, int64_t> FindMatches() const {
    return {search.current + 1, static_cast<int64_t>(search.matches.size())};
  }

  // Language-server features.
  void lspOpen();
  void lspUpdate(input::Mouse* mouse);
  void lspDidChange();
  void lspCloseDoc();
  void lspAfterType(const std::vector<char32_t>& typed);
  bool handleCompletionKey(input::Key key, input::Mod mods);
  bool suggestAfterEdit();
  void requestCompletion();
  void setCompletions(const std::vector<lsp::CompletionItem>& items);
  void acceptCompletion();
  void closeCompletion();
  void ensureCompletionVisible();
  std::string completionPrefix() const;
  int64_t identStart(int64_t offset) const;
  lsp::Position lspPos(int64_t offset);
  int64_t offsetFromLSP(lsp::Position pos);
  void recomputeDiagSpans();
  std::vector<diagSpan> diagnosticsAt(int64_t offset) const;
  void paintDiagnosticsLine(render::DrawList& dl, int64_t ls, int64_t le, int64_t rowLo,
                            int64_t rowHi, float x0, float y, const shape::Line& shaped);
  void paintSquiggle(render::DrawList& dl, float x, float y, float w, render::Color c);
  render::Rect completionRect();
  void paintCompletion(render::DrawList& dl, shape::TextEngine* te, const theme::Theme& th);
  bool hoverableAt(float x, float y) const;
  std::optional<HoverCard> hoverCardAt(int64_t offset);
  void trackHover(input::Mouse* mouse);
  void clearHover();
  std::pair<base::Duration, bool> lspHoverWake() const;
  void setHoverText(std::string text);
  void pollHoverCode();
  void closeHoverCode();
  std::vector<tipLine> tooltipLines(const theme::Theme& th) const;
  void paintTooltip(render::DrawList& dl, shape::TextEngine* te, const theme::Theme& th);

  // Inline suggestions and gutter marks.
  bool inlineLive();
  void acceptInline();
  bool inlineKey(input::Key key, input::Mod mods);
  void inlineAfterType(const std::string& s, int64_t a, const std::string& t);
  std::vector<std::string> inlinePaintLines();
  void paintInline(render::DrawList& dl, shape::TextEngine* te,
                   const std::vector<std::string>& lines, std::string_view rest,
                   const std::function<render::Color(int64_t)>& colorOf, float caretX, float y,
                   float textX0, float textY, const render::Rect& clip);
  float markX() const;
  int64_t lineMarkAt(float x, float y) const;
  bool lineMarkMouse(input::Mouse& m);
  void trackMarkHover(input::Mouse* mouse);
  std::pair<base::Duration, bool> markWake() const;

  // --- State.
  layout::ElementPtr host;
  text::PieceTable pt = text::PieceTable::New("");
  std::unique_ptr<highlight::Highlighter> hl;
  layout::ElementPtr viewport;
  std::unique_ptr<Scrollbar> vbar, hbar;
  int64_t caret = 0;
  int64_t selAnchor = -1;
  bool dragging = false;
  TimePoint blinkStart{};
  TimePoint lastClickTime{};
  float lastClickX = 0, lastClickY = 0;
  int64_t clickCount = 0;
  bool modified = false;
  bool focused = false;
  TimePoint parseUntil{};
  std::vector<editOp> undo, redo;
  int64_t undoBytes = 0;
  int64_t undoMaxSteps = 0, undoMaxBytes = 0;
  editorMerge lastMerge = editorMerge::None;
  uint64_t opSeq = 0;
  uint64_t savedID = 0;
  std::vector<cursor> extra;
  bool inMulti = false;
  int64_t undoGroup = 0;
  int64_t groupSeq = 0;
  TimePoint lastEditAt{};
  highlight::Tokens tokens;
  int64_t hlLo = 0, hlHi = 0;
  bool hlRangeSet = false;
  bool tokensFresh = false;
  bool lspOpened = false;
  std::shared_ptr<lsp::Doc> lsp;
  lspState lspUI;
  layout::ElementPtr lspOverlay;
  inlineSuggestion inlineSug;
  markState marks;
  bool contentSizeDirty = true;
  uint64_t revision = 0;
  std::map<int64_t, int64_t> lineMarks;
  float gutterW = 0;
  float lineH = 0;
  float textPad = 8;
  float goalX = 0;
  bool goalSet = false;
  int64_t tabW = 0;
  int64_t tabSet = 0;
  uint64_t fontGen = 0;
  float cellW = 0;
  bool wrapSet = false;
  bool indentSet = false, indentSpaces = false;
  AutoIndent autoIndent = AutoIndentDefault;
  bool noGutter = false;
  bool minimapSet = false, minimapOn = false, minimapDrag = false;
  std::optional<GutterSpec> gutter;
  bool shareContent = false;
  bool readOnly = false;
  std::vector<std::vector<wrapRow>> lineRows;
  std::vector<int64_t> rowPrefix;
  bool revealCaret = false, revealCenter = false, revealWoke = false;
  float pastEndH = 0;
  bool anchorSet = false;
  int64_t anchorOff = 0;
  float anchorY = 0;
  int64_t wrapCols = 0;
  float lastWrapW = 0;
  bool wrapFull = true;
  int64_t wrapDirtyLo = 0, wrapDirtyHi = 0;
  bool wrapDirtySet = false;
  float addGoalX = 0;
  boxSelect box;
  foldState fold;
  highlight::Comment comment;
  bool commentSet = false;
  std::optional<std::vector<EditorBinding>> keymapOwn;
  std::optional<compiledKeymap> keymapC;
  std::optional<editorChord> keyPending;
  std::vector<paintRow> paintRows;
  std::vector<markRow> markRows;
  editMenu menu;
  searchState search;
  bool closed = false;

 private:
  static TimePoint now();
};

}  // namespace zelk::ui
