/*
 * Handles the state of a text-editing widget: its value, caret, selection, undo history, clipboard
 * use and keyboard input. Typed text, pastes and key deletions run inside edit(), which snapshots
 * the state, applies the change and decides whether it joins the previous undo step. The changes
 * go through insertAtCaret() or deleteRange() to setValue(), which stores the value, clamps the
 * caret and reports through OnChange. Since OnChange runs in the middle of an operation, the code
 * around it must cope with a callback that alters the widget again. Caret motions go through
 * moveTo(), which also ends the current undo run.
 */
#include "zelk/ui/text_input/text_input.hpp"

#include <algorithm>
#include <chrono>

#include "base/utf8.hpp"
#include "zelk/input/clipboard.hpp"
#include "zelk/input/key.hpp"
#include "zelk/theme/theme.hpp"
#include "zelk/ui/core/util.hpp"
#include "zelk/ui/text_input/words.hpp"

namespace zelk::ui {
namespace {

using input::Key;
using input::Mod;

int64_t clampOff(int64_t v, int64_t n) { return std::clamp<int64_t>(v, 0, n); }

// Turns "\r\n" and a lone "\r" into one "\n" each, so "a\r\nb\rc" becomes "a\nb\nc". The result is
// never longer than the input, so the one reserve is enough.
std::string normalizeNewlines(std::string_view s) {
  if (s.find('\r') == std::string_view::npos) return std::string(s);
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\r') {
      out += '\n';
      if (i + 1 < s.size() && s[i + 1] == '\n') ++i;
    } else {
      out += s[i];
    }
  }
  return out;
}

// Modifiers without Shift.
uint8_t bare(Mod m) { return static_cast<uint8_t>(m.Bits & ~input::kModShift.Bits); }

}  // namespace

// Stores only the config; the theme defaults, the host element and its callbacks come from
// NewTextInput(). The chained setters call shared_from_this(), which throws unless a shared_ptr
// already owns the object.
TextInput::TextInput(TextFieldConfig c) : cfg(std::move(c)) {}
TextInput::~TextInput() = default;

TextInputPtr NewTextInput(TextFieldConfig cfg) {
  const theme::Theme* th = theme::Current();
  if (cfg.Radius <= 0) cfg.Radius = th->Radius.Medium;
  if (cfg.BorderWidth <= 0) cfg.BorderWidth = th->Stroke.Thin;
  if (cfg.Height <= 0) cfg.Height = th->Metrics.ControlHeight;
  auto t = std::make_shared<TextInput>(std::move(cfg));
  t->blinkStart = t->now();
  t->caretShown = true;
  t->selAnchor = -1;
  t->goalX = -1;
  t->hover.off = -1;
  layout::Style st = layout::Box();
  st.Height = t->cfg.Height;
  st.MinHeight = t->cfg.Height;
  st.Shrink = 0;
  st.Padding = layout::Edges{0, th->Spacing.MNudge, 0, th->Spacing.MNudge};
  t->host = layout::New(st);
  // The callbacks hold a raw pointer because the input owns host: a shared_ptr captured here would
  // form a cycle and neither would be freed. The input must therefore outlive any use of these
  // callbacks.
  TextInput* self = t.get();
  t->host->Paint = [self](render::DrawList& dl, shape::TextEngine*) { self->paint(dl); };
  t->host->OnMouse = [self](layout::Element& el, input::Mouse& m) { self->onMouse(el, m); };
  return t;
}

TimePoint TextInput::now() const { return ctx != nullptr ? ctx->Now() : frameNow(); }

void TextInput::markPaint() {
  if (ctx != nullptr) ctx->MarkNeedsPaint();
}

// --- Setters.

TextInputPtr TextInput::Changed(std::function<void(const std::string&)> f) {
  OnChange = std::move(f);
  return shared_from_this();
}
TextInputPtr TextInput::WithIconStart(icons::Icon i) {
  cfg.IconStart = std::move(i);
  return shared_from_this();
}
TextInputPtr TextInput::WithIconEnd(icons::Icon i) {
  cfg.IconEnd = std::move(i);
  return shared_from_this();
}
TextInputPtr TextInput::AsPassword(bool on) {
  cfg.Password = on;
  return shared_from_this();
}
TextInputPtr TextInput::Highlighted(std::function<std::vector<TextSpan>(const std::string&)> f) {
  Highlight = std::move(f);
  return shared_from_this();
}
TextInputPtr TextInput::Suggests(SuggestFunc f) {
  Suggest = std::move(f);
  return shared_from_this();
}
TextInputPtr TextInput::Explained(HoverInfoFunc f) {
  HoverInfo = std::move(f);
  return shared_from_this();
}

// --- Focus.

void TextInput::Focus() {
  focused = true;
  showCaret();
}

// Drops focus and closes both popups; it does not itself touch the caret, selection or undo
// history.
void TextInput::Blur() {
  focused = false;
  closeEditMenu();
  closeSuggest();
}

// --- Value and caret.

bool TextInput::hasSelection() const { return selAnchor >= 0 && selAnchor != caret; }
bool TextInput::HasSelection() { return hasSelection(); }

// Orders the two ends, since the anchor may lie on either side: anchor 7 and caret 3 give {3, 7}.
// Without a selection the result is an empty range at the caret.
std::pair<int64_t, int64_t> TextInput::selRange() const {
  if (!hasSelection()) return {caret, caret};
  return {std::min(caret, selAnchor), std::max(caret, selAnchor)};
}

std::string TextInput::oneLine(std::string_view s) const {
  if (cfg.Multiline) return normalizeNewlines(s);
  const size_t cut = s.find_first_of("\r\n");
  return std::string(cut == std::string_view::npos ? s : s.substr(0, cut));
}

// An anchor past the end is dropped, not clamped. With a value of 3 bytes, caret 8 becomes 3 and
// anchor 5 becomes -1, so no selection is left that the user did not make.
void TextInput::clampCaret() {
  const auto n = static_cast<int64_t>(Value.size());
  caret = clampOff(caret, n);
  if (selAnchor > n) selAnchor = -1;
  if (selAnchor < -1) selAnchor = -1;
}

// A single-line value keeps what it is given: only inserted text is cut to one line, so text
// the user did not touch (an application value with line breaks) is never dropped.
void TextInput::setValue(std::string v) {
  if (cfg.Multiline) v = normalizeNewlines(v);
  if (v == Value) {
    clampCaret();
    return;
  }
  // The value and caret are settled before OnChange, so the callback sees a consistent state and
  // may itself change the input.
  Value = std::move(v);
  clampCaret();
  if (OnChange) OnChange(Value);
}

void TextInput::showCaret() {
  caretShown = true;
  blinkStart = now();
}

void TextInput::insertAtCaret(std::string_view text) {
  if (text.empty()) return;
  const std::string ins = oneLine(text);
  // Checked before the selection is deleted: pasting "\nabc" into a single-line field is cut to
  // nothing and must leave the selected text in place.
  if (ins.empty()) return;
  deleteSelection();
  clampCaret();
  const auto at = static_cast<size_t>(caret);
  std::string v;
  v.reserve(Value.size() + ins.size());
  v.append(Value, 0, at);
  v.append(ins);
  v.append(Value, at, std::string::npos);
  // This may run OnChange, which can replace Value, so the new caret is clamped against the size
  // found afterwards.
  setValue(std::move(v));
  // Advance by what was inserted, never past the end.
  caret = clampOff(static_cast<int64_t>(at + ins.size()), static_cast<int64_t>(Value.size()));
  selAnchor = -1;
  showCaret();
}

// Clamps both ends and ignores an empty or reversed range. The caret moves to the start of the gap
// before setValue(), so OnChange already sees it there.
void TextInput::deleteRange(int64_t lo, int64_t hi) {
  const auto n = static_cast<int64_t>(Value.size());
  lo = clampOff(lo, n);
  hi = clampOff(hi, n);
  if (hi <= lo) return;
  caret = lo;
  selAnchor = -1;
  // Erases from a copy, because setValue() compares against Value and would report no change if
  // Value had been edited in place.
  std::string v = Value;
  v.erase(static_cast<size_t>(lo), static_cast<size_t>(hi - lo));
  setValue(std::move(v));
}

bool TextInput::deleteSelection() {
  if (!hasSelection()) return false;
  const auto [lo, hi] = selRange();
  deleteRange(lo, hi);
  selAnchor = -1;
  return true;
}

// The first extending move pins the anchor at the old caret and later ones keep it: from caret 4,
// extending to 7 and then 9 selects 4 to 9. Only the range is checked, so callers must pass an
// offset on a rune boundary.
void TextInput::moveTo(int64_t off, bool extend) {
  if (extend) {
    if (selAnchor < 0) selAnchor = caret;
  } else {
    selAnchor = -1;
  }
  caret = clampOff(off, static_cast<int64_t>(Value.size()));
  goalX = -1;
  // Typing after a caret move starts its own undo step.
  lastMerge = mergeNone;
  showCaret();
  closeSuggest();
  markPaint();
}

void TextInput::SetSelection(int64_t anchor, int64_t c) {
  if (disabled) return;
  const auto n = static_cast<int64_t>(Value.size());
  selAnchor = clampOff(anchor, n);
  caret = clampOff(c, n);
  markPaint();
}

void TextInput::SelectAll() {
  if (disabled) return;
  selAnchor = 0;
  caret = static_cast<int64_t>(Value.size());
  markPaint();
}

// --- History.

void TextInput::pushUndo(textSnap s) {
  if (undo.size() >= 100) undo.erase(undo.begin());
  undo.push_back(std::move(s));
}

// Runs a change and records it for undo. If the value ends up the same, as when pasting a copy of
// the selected text over itself, no step is recorded and redo survives. hadSelection is read first
// because the change clears the anchor.
void TextInput::edit(editMerge kind, std::string_view inserted,
                     const std::function<void()>& change) {
  textSnap before{Value, caret, selAnchor};
  const bool hadSelection = hasSelection();
  goalX = -1;
  change();
  if (Value == before.value) return;
  const TimePoint t = now();
  // A change joins the previous step only if it has the same mergeable kind and follows within a
  // second of the last edit, not of the run's start. When it joins, its snapshot is discarded,
  // because the run's first snapshot is the one undo must return to.
  bool fresh = kind == mergeNone || kind != lastMerge || undo.empty() ||
               t - lastEditAt > std::chrono::milliseconds(1000);
  if (!fresh && kind == mergeTyping) {
    // Typing over a selection also removes text, so it gets a step of its own.
    if (hadSelection) {
      fresh = true;
    } else {
      // caret is a public field, and substr throws for a start past the end, so the offset is
      // forced into the old value's range before use.
      const auto c = static_cast<size_t>(
          std::clamp<int64_t>(before.caret, 0, static_cast<int64_t>(before.value.size())));
      fresh = startsWord(std::string_view(before.value).substr(0, c), inserted);
    }
  }
  if (fresh) {
    pushUndo(std::move(before));
    // Clearing only here is enough: restore() resets lastMerge, so the first edit after an undo or
    // redo is always fresh.
    redo.clear();
  }
  lastMerge = kind;
  lastEditAt = t;
  markPaint();
}

// Puts a snapshot back and returns the state it replaced, which Undo() and Redo() push on the
// opposite stack.
textSnap TextInput::restore(const textSnap& s) {
  textSnap replaced{Value, caret, selAnchor};
  setValue(s.value);
  const auto n = static_cast<int64_t>(Value.size());
  caret = clampOff(s.caret, n);
  selAnchor = s.anchor > n || s.anchor < 0 ? -1 : s.anchor;
  lastMerge = mergeNone;
  showCaret();
  markPaint();
  return replaced;
}

bool TextInput::CanUndo() { return !disabled && !undo.empty(); }
bool TextInput::CanRedo() { return !disabled && !redo.empty(); }

void TextInput::Undo() {
  if (disabled || undo.empty()) return;
  // The entry is moved out and popped before restore(), since OnChange may call load() and clear
  // the stacks.
  textSnap s = std::move(undo.back());
  undo.pop_back();
  redo.push_back(restore(s));
}

void TextInput::Redo() {
  if (disabled || redo.empty()) return;
  textSnap s = std::move(redo.back());
  redo.pop_back();
  // Needs no size check of its own: undo and redo only pass entries between the stacks, so this
  // gives back a place that Undo() freed.
  undo.push_back(restore(s));
}

void TextInput::resetHistory() {
  undo.clear();
  redo.clear();
  lastMerge = mergeNone;
}

// The caret is kept where it still fits: caret 5 in "hello" becomes 2 after loading "hi". History
// is cleared last, which also discards steps that OnChange recorded meanwhile.
void TextInput::load(std::string_view v) {
  setValue(std::string(v));
  resetHistory();
}

// --- Clipboard.

bool TextInput::Copy() {
  input::Clipboard* clip = ctx != nullptr ? ctx->Clipboard() : frameClipboard();
  if (disabled || noCopy() || clip == nullptr) return false;
  if (hasSelection()) {
    const auto [lo, hi] = selRange();
    clip->Set(
        std::string_view(Value).substr(static_cast<size_t>(lo), static_cast<size_t>(hi - lo)));
    return true;
  }
  // With nothing selected the whole value is copied; an empty value leaves the clipboard alone.
  if (Value.empty()) return false;
  clip->Set(Value);
  return true;
}

void TextInput::Cut() {
  input::Clipboard* clip = ctx != nullptr ? ctx->Clipboard() : frameClipboard();
  if (disabled || noCopy() || clip == nullptr) return;
  if (hasSelection()) {
    const auto [lo, hi] = selRange();
    clip->Set(
        std::string_view(Value).substr(static_cast<size_t>(lo), static_cast<size_t>(hi - lo)));
    edit(mergeNone, {}, [&] { deleteSelection(); });
    return;
  }
  if (Value.empty()) return;
  clip->Set(Value);
  edit(mergeNone, {}, [&] {
    // edit() has already saved the old caret, so undo brings it back along with the text.
    caret = 0;
    selAnchor = -1;
    setValue("");
  });
}

void TextInput::Paste() {
  input::Clipboard* clip = ctx != nullptr ? ctx->Clipboard() : frameClipboard();
  if (disabled || clip == nullptr) return;
  const std::string text = clip->Get();
  // An empty clipboard inserts nothing, so the selection stays and no undo step appears.
  edit(mergeNone, text, [&] { insertAtCaret(text); });
}

int64_t TextInput::lineStartOf(int64_t off) {
  if (!cfg.Multiline) return 0;
  const std::vector<textSpan>& rows = lines();
  if (rows.empty()) return 0;
  return rows[static_cast<size_t>(lineOf(rows, clampOff(off, static_cast<int64_t>(Value.size()))))]
      .lo;
}

int64_t TextInput::lineEndOf(int64_t off) {
  const auto n = static_cast<int64_t>(Value.size());
  if (!cfg.Multiline) return n;
  const std::vector<textSpan>& rows = lines();
  if (rows.empty()) return n;
  return rows[static_cast<size_t>(lineOf(rows, clampOff(off, n)))].hi;
}

// --- Typed text and keys.

void TextInput::HandleText(const std::vector<char32_t>& runes) {
  if (!focused || disabled || runes.empty()) return;
  std::string text;
  // The batch is joined into one string so that it makes a single edit.
  for (char32_t r : runes) base::utf8::Append(text, r);
  edit(mergeTyping, text, [&] { insertAtCaret(text); });
  refreshSuggest();
  markPaint();
}

void TextInput::HandleKeys(const std::vector<input::KeyEvent>& keys) {
  if (!focused || disabled) return;
  for (const input::KeyEvent& ev : keys) {
    if (!focused || disabled) return;  // a callback may have moved the focus
    const Key key = ev.Key;
    const Mod mods = ev.Mods;
    // An open suggestion popup gets first claim on a key, before Enter or the motions.
    if (handleSuggestKey(key, mods)) continue;
    const bool primary = mods.Has(input::kModCtrl) || mods.Has(input::kModSuper);
    if (key == Key::Enter && !primary) {
      // In a text area with OnSubmit, Enter submits and Shift+Enter breaks the line; without
      // OnSubmit both break it. A single-line field submits either way, or does nothing without a
      // handler.
      if (cfg.Multiline && (mods.Has(input::kModShift) || !OnSubmit)) {
        edit(mergeNone, "\n", [&] { insertAtCaret("\n"); });
        refreshSuggest();
      } else if (OnSubmit) {
        OnSubmit(Value);
      }
      continue;
    }
    // Must come before the shortcuts, which consume any key pressed with Ctrl or Cmd: Ctrl+Left
    // would otherwise be lost.
    if (handleMotionKey(key, mods)) continue;
    if (primary) {
      handleShortcut(key, mods);
      continue;
    }
    handlePlainKey(key, mods);
  }
  markPaint();
}

// Word and line motions. With the Mac convention Alt moves by words and Cmd or Ctrl (alone) to
// line ends; without it Ctrl alone moves by words and there are no line motions.
bool TextInput::handleMotionKey(Key key, Mod mods) {
  if (key != Key::Left && key != Key::Right && key != Key::Backspace && key != Key::Delete) {
    return false;
  }
  // Compared for equality below, so Shift may be added to extend, but Ctrl+Alt+Left is no word
  // motion.
  const uint8_t m = bare(mods);
  bool word = false;
  bool line = false;
  if (input::MacKeyConvention()) {
    word = m == input::kModAlt.Bits;
    line = m == input::kModSuper.Bits || m == input::kModCtrl.Bits;
  } else {
    word = m == input::kModCtrl.Bits;
  }
  if (!word && !line) return false;
  const bool back = key == Key::Left || key == Key::Backspace;
  const auto n = static_cast<int64_t>(Value.size());
  int64_t target = 0;
  if (line) {
    target = back ? lineStartOf(caret) : lineEndOf(caret);
  } else if (cfg.Password) {
    target = back ? 0 : n;
  } else {
    target = back ? wordLeftIn(Value, caret) : wordRightIn(Value, caret);
  }
  if (key == Key::Left || key == Key::Right) {
    moveTo(target, mods.Has(input::kModShift));
    return true;
  }
  // A selection is deleted by itself and target is ignored. Otherwise the text between caret and
  // target goes: a backward line delete in single-line "foo bar" at caret 3 has target 0 and
  // leaves " bar".
  edit(mergeNone, {}, [&] {
    if (deleteSelection()) return;
    deleteRange(std::min(caret, target), std::max(caret, target));
  });
  selAnchor = -1;
  refreshSuggest();
  return true;
}

bool TextInput::handleShortcut(Key key, Mod mods) {
  const bool shift = mods.Has(input::kModShift);
  switch (key) {
    case Key::Up:
    // With Ctrl or Cmd these keys reach the ends of the whole value, while plain Home and End stop
    // at the line's.
    case Key::Home:
      moveTo(0, shift);
      return true;
    case Key::Down:
    case Key::End:
      moveTo(static_cast<int64_t>(Value.size()), shift);
      return true;
    case Key::A:
      SelectAll();
      return true;
    case Key::C:
      Copy();
      return true;
    case Key::V:
      Paste();
      return true;
    case Key::X:
      Cut();
      return true;
    case Key::Z:
      if (shift) {
        Redo();
      } else {
        Undo();
      }
      return true;
    case Key::Y:
      Redo();
      return true;
    default:
      return false;
  }
}

void TextInput::handlePlainKey(Key key, Mod mods) {
  const bool shift = mods.Has(input::kModShift);
  switch (key) {
    case Key::Left:
      // Without Shift, an arrow collapses the selection to its near end instead of stepping on:
      // with 2 to 5 selected, Left goes to 2 and Right to 5.
      if (hasSelection() && !shift) {
        moveTo(selRange().first, false);
      } else {
        moveTo(prevRuneOff(Value, caret), shift);
      }
      return;
    case Key::Right:
      if (hasSelection() && !shift) {
        moveTo(selRange().second, false);
      } else {
        moveTo(nextRuneOff(Value, caret), shift);
      }
      return;
    case Key::Up:
    case Key::Down:
      if (cfg.Multiline) moveLine(key == Key::Up ? -1 : 1, shift);
      return;
    case Key::Home:
      moveTo(lineStartOf(caret), shift);
      return;
    case Key::End:
      moveTo(lineEndOf(caret), shift);
      return;
    case Key::Backspace:
      if (hasSelection()) {
        edit(mergeNone, {}, [&] { deleteSelection(); });
      } else if (caret > 0) {
        // Removes a whole rune, not a byte: in "aé" at caret 3 the range is 1 to 3. Repeated
        // presses merge into one undo step, unlike deleting a selection.
        edit(mergeBackspace, {}, [&] { deleteRange(prevRuneOff(Value, caret), caret); });
      }
      refreshSuggest();
      return;
    case Key::Delete:
      if (hasSelection()) {
        edit(mergeNone, {}, [&] { deleteSelection(); });
      } else if (caret < static_cast<int64_t>(Value.size())) {
        edit(mergeDelete, {}, [&] {
          const int64_t at = caret;
          deleteRange(at, nextRuneOff(Value, at));
        });
      }
      return;
    default:
      return;
  }
}

}  // namespace zelk::ui
