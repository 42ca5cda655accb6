#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zelk/icons/icon.hpp"
#include "zelk/input/keyboard.hpp"
#include "zelk/layout/element.hpp"
#include "zelk/render/color.hpp"
#include "zelk/render/rect.hpp"
#include "zelk/ui/core/ctx.hpp"
#include "zelk/ui/core/focus.hpp"
#include "zelk/ui/core/node.hpp"
#include "zelk/ui/core/spec.hpp"
#include "zelk/ui/text_input/edit_menu.hpp"

namespace zelk::input {
struct Mouse;
}
namespace zelk::render {
class DrawList;
}
namespace zelk::shape {
class TextEngine;
}

namespace zelk::ui {

// The settings of a text input; values of zero or less take the theme's when the input is made.
struct TextFieldConfig {
  std::string Placeholder;
  // Shown as one "•" per rune; no copying unless CopyMasked, word motions jump to the ends, no
  // assists.
  bool Password = false;
  bool CopyMasked = false;
  icons::Icon IconStart;
  icons::Icon IconEnd;
  float Radius = 0;
  float BorderWidth = 0;
  float Height = 0;
  bool Multiline = false;
  int64_t MinRows = 0;
  int64_t MaxRows = 0;
};

// One undo or redo entry: the value with its caret and anchor as they were.
struct textSnap {
  std::string value;
  int64_t caret = 0;
  int64_t anchor = -1;
};

// How an edit may join the undo step before it: 0 never, 1 typing, 2 backspace, 3 forward delete.
using editMerge = uint8_t;
inline constexpr editMerge mergeNone = 0;
inline constexpr editMerge mergeTyping = 1;
inline constexpr editMerge mergeBackspace = 2;
inline constexpr editMerge mergeDelete = 3;

// The appearance of an input drawn inside another widget (the code editor's find bar).
struct fieldEmbed {
  bool on = false;
  float padR = 0;
  render::Color bg;
  render::Color line;
  render::Color fg;
  bool hasFg = false;
};

// A text area's visual row: the byte range [lo, hi) of the value.
struct textSpan {
  int64_t lo = 0;
  int64_t hi = 0;
  friend bool operator==(const textSpan&, const textSpan&) = default;
};

// The suggestion popup: the menu (made on first use) and the range a chosen row replaces.
struct suggestState {
  std::shared_ptr<ui::Menu> menu;
  int64_t start = 0;
  int64_t end = 0;
};

// Where the pointer rests for the hover card: the offset (-1 none), since when, and whether the
// card passed its delay.
struct hoverState {
  int64_t off = -1;
  TimePoint since{};
  bool hasSince = false;
  bool shown = false;
};

// The toolkit's one retained text-editing widget: a single-line field, a text area
// (cfg.Multiline), the inline editor of table cells and the field of other composite widgets.
// Whoever makes it owns it; node forms keep it in the widget store. The value is UTF-8 (invalid
// bytes count as one rune each); caret and anchor are byte offsets on rune boundaries.
class TextInput : public Focusable,
                  public textEditing,
                  public std::enable_shared_from_this<TextInput> {
 public:
  explicit TextInput(TextFieldConfig cfg);
  ~TextInput() override;

  // Chained setters.
  std::shared_ptr<TextInput> Changed(std::function<void(const std::string&)> f);
  std::shared_ptr<TextInput> WithIconStart(icons::Icon i);
  std::shared_ptr<TextInput> WithIconEnd(icons::Icon i);
  std::shared_ptr<TextInput> AsPassword(bool on);
  std::shared_ptr<TextInput> Highlighted(
      std::function<std::vector<TextSpan>(const std::string&)> f);
  std::shared_ptr<TextInput> Suggests(SuggestFunc f);
  std::shared_ptr<TextInput> Explained(HoverInfoFunc f);

  // Focusable.
  void Blur() override;
  bool CapturesTab() override { return false; }
  void Focus() override;
  layout::ElementPtr FocusEl() override { return host; }
  bool FocusOnClick() override { return !disabled; }
  bool Focused() override { return focused; }
  void HandleKeys(const std::vector<input::KeyEvent>& keys) override;
  void HandleText(const std::vector<char32_t>& text) override;

  // Edit operations (what the edit menu drives).
  bool CanUndo() override;
  bool CanRedo() override;
  void Undo() override;
  void Redo() override;
  // Whether anything was written to the clipboard.
  bool Copy() override;
  void Cut() override;
  void Paste() override;
  void SelectAll() override;
  void SetSelection(int64_t anchor, int64_t caret);
  bool HasSelection() override;

  // Stores a value as the start of an edit: OnChange runs when it differs; both histories are
  // cleared.
  void load(std::string_view v);
  void resetHistory();
  // Caret move; extend keeps (or starts) the selection.
  void moveTo(int64_t off, bool extend);
  // Opens the edit menu at a point; false when refused or empty.
  bool openContextMenu(float x, float y);

  // Per frame: focus registration, blink, edit menu, hover card, wake-up. Returns host.
  layout::ElementPtr Layout(Ctx& ctx);
  // The blink step.
  void Update(const input::Mouse* mouse);
  float minWidth() const;
  // The least width at which a field a row is built around still shows a useful part of its
  // value: the least and four wide characters more.
  float usefulWidth() const;
  float offsetXForValue(int64_t off);
  float caretX();
  int64_t offsetAtX(float x);
  int64_t offsetAt(float x, float y);
  void ensureCaretVisible();
  void paint(render::DrawList& dl);
  void onMouse(layout::Element& el, input::Mouse& m);
  // Sets the box height (config, host height and minimum height).
  void setHeight(float h);

  // Assists.
  std::vector<TextSpan> highlightSpans(std::string_view drawn) const;
  void refreshSuggest();
  bool handleSuggestKey(input::Key key, input::Mod mods);
  void applySuggestion(const std::string& text);
  bool SuggestOpen() const;
  void closeSuggest();
  // The popup's top: below the band [top, bottom] unless it fits better above, never above 0.
  float suggestY(float top, float bottom) const;
  void RegisterSuggest(Ctx& ctx);
  void trackHover(const layout::Element& el, const input::Mouse& m);
  void layoutHoverCard(Ctx& ctx);
  // The card's anchor: the described range on the text, else the whole text box.
  render::Rect hoverAnchor(const HoverCard& card);

  // Read access.
  const std::string& value() const { return Value; }
  int64_t Caret() const { return caret; }
  int64_t Anchor() const { return selAnchor; }
  std::pair<int64_t, int64_t> selRange() const;
  size_t undoDepth() const { return undo.size(); }
  size_t redoDepth() const { return redo.size(); }
  float ScrollX() const { return scrollX; }
  // The text the field shows for its value: one "•" per rune for a password, line breaks of a
  // single-line value as spaces, invalid bytes as U+FFFD; as many runes as the value.
  const std::string& displayText();

  layout::ElementPtr host;
  TextFieldConfig cfg;
  Env::Joined joined;
  std::string Value;
  std::function<void(const std::string&)> OnChange;
  std::function<void(const std::string&)> OnSubmit;
  std::function<std::vector<MenuItem>(std::vector<MenuItem>)> ContextMenu;
  std::function<std::vector<TextSpan>(const std::string&)> Highlight;
  SuggestFunc Suggest;
  HoverInfoFunc HoverInfo;
  bool focused = false;
  int64_t caret = 0;
  int64_t selAnchor = -1;
  bool dragging = false;
  bool caretShown = true;
  TimePoint blinkStart{};
  float scrollX = 0;
  float scrollY = 0;
  float goalX = -1;
  std::vector<textSpan> spans;
  float wrapW = -1;
  std::string wrapText;
  int64_t seenCaret = -1;
  std::string seenValue;
  TimePoint lastClickTime{};
  float lastClickX = 0;
  int64_t clickCount = 0;
  bool disabled = false;
  Spec visualSpec;
  std::vector<textSnap> undo;
  std::vector<textSnap> redo;
  editMerge lastMerge = mergeNone;
  TimePoint lastEditAt{};
  editMenu menu;
  suggestState sugg;
  hoverState hover;
  fieldEmbed embed;

  // Time and repaints come from the context of the last layout; before one, frameNow.
  TimePoint now() const;
  void markPaint();
  Ctx* ctx = nullptr;

  // Internals shared by the input's source files.
  bool hasSelection() const;
  bool noCopy() const { return cfg.Password && !cfg.CopyMasked; }
  std::string oneLine(std::string_view s) const;
  void setValue(std::string v);
  void clampCaret();
  void showCaret();
  void insertAtCaret(std::string_view text);
  bool deleteSelection();
  void deleteRange(int64_t lo, int64_t hi);
  void edit(editMerge kind, std::string_view inserted, const std::function<void()>& change);
  void pushUndo(textSnap s);
  textSnap restore(const textSnap& s);
  void lineOrWordKey(input::Key key, input::Mod mods, int64_t target);
  bool handleMotionKey(input::Key key, input::Mod mods);
  bool handleShortcut(input::Key key, input::Mod mods);
  void handlePlainKey(input::Key key, input::Mod mods);
  // Geometry.
  float padX() const;
  float iconSize() const;
  float iconGap() const;
  float textLeft() const;
  float textRight() const;
  float lineHeight();
  std::string displayPrefixFor(int64_t off);
  int64_t runeIndexToValueOffset(int64_t runes) const;
  float textWidth();
  // Line ends for line motions and Home/End: the value's ends in a single-line input, the
  // logical line's in a text area.
  int64_t lineStartOf(int64_t off);
  int64_t lineEndOf(int64_t off);
  void paintCaret(render::DrawList& dl, float top, float lh);
  void paintLines(render::DrawList& dl, render::Color colour);
  // Text area rows (text_area.cpp): the rows of the value at the text box's width (or at a
  // given width, 0 or less for no limit), cached by width and value.
  const std::vector<textSpan>& lines();
  const std::vector<textSpan>& linesAt(float width);
  // The row of an offset; at a soft wrap the lower row.
  static int64_t lineOf(const std::vector<textSpan>& rows, int64_t off);
  // The caret's row.
  std::pair<int64_t, int64_t> lineBounds();
  // Screen x and the top of the row of an offset.
  std::pair<float, float> caretPos(int64_t off);
  int64_t offsetInLine(const std::vector<textSpan>& rows, int64_t row, float x);
  int64_t offsetAtRows(float x, float y);
  // Up (-1) and Down (+1), keeping goalX over a run of them.
  void moveLine(int64_t delta, bool extend);
  float padY();
  float textTop();
  float viewH();
  float wrapInset() const;
  float heightForRows(int64_t n);
  float rowsHeightAt(float width);
  float rowsHeight();
  float maxScrollY();
  // Wheel scrolling of rows that do not all fit; false when the wheel passes on.
  bool wheelRows(const layout::Element& el, input::Mouse& m);
  // Scrolls to the caret's row when the caret or the value changed since the last paint.
  void followCaret();
  void paintJoinedBox(render::DrawList& dl, const render::Rect& f, render::Color fill,
                      float radius);
  void layoutEditMenu(Ctx& ctx);
  void closeEditMenu();

 private:
  // Long single-line values are measured in pieces of at most 1 KB, each shaped only when its
  // place is needed (in view, or under an offset asked for) and estimated from rune counts until
  // then; pieces whose bytes an edit left alone keep their widths.
  struct textChunk {
    int64_t lo = 0;
    int64_t hi = 0;
    int64_t runes = 0;
    float w = 0;
    bool measured = false;
  };
  bool chunked();
  void ensureChunks();
  size_t chunkAt(int64_t displayOff) const;
  size_t chunkAtX(float x) const;
  void measureChunk(size_t i);
  int64_t displayOffsetFor(int64_t valueOff);
  int64_t valueOffsetFor(int64_t displayOff);
  void drawChunks(render::DrawList& dl, std::string_view text, const std::vector<TextSpan>& spans,
                  float x, float top, render::Color colour, float size);
  std::vector<textChunk> chunks_;
  std::vector<float> chunkX_;
  std::string chunksFor_;
  float estAdvance_ = 0;

  std::string display_;
  std::string displayFor_;
  bool displayPassword_ = false;
  bool displayValid_ = false;
  bool displayIsValue_ = true;
};
using TextInputPtr = std::shared_ptr<TextInput>;

// A new input with the config's zero fields given the theme's values.
TextInputPtr NewTextInput(TextFieldConfig cfg);

// The word around an offset (double clicks): a click just after a word takes that word, a run
// of blanks or punctuation is taken as a run.
std::pair<int64_t, int64_t> wordRangeIn(std::string_view text, int64_t off);

// Spans inside [0, n) with Start < End, ordered by Start; a span overlapping a kept one is
// dropped.
std::vector<TextSpan> clampSpans(std::vector<TextSpan> spans, int64_t n);
// The text with its (clamped, ordered) spans in their colours and the rest in the default one,
// each piece's top at y, weight 400.
void drawSpannedText(render::DrawList& dl, shape::TextEngine* engine, std::string_view text,
                     const std::vector<TextSpan>& spans, float x, float y, render::Color colour,
                     float size);

}  // namespace zelk::ui
