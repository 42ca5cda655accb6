// The editor's key map: chord parsing and matching, the default table, compiling and the
// pending first chord of a two-chord binding, and the labels.

#include "zelk/ui/editor/editor_keymap.hpp"

#include <mutex>

#include "base/strconv.hpp"
#include "base/strings.hpp"
#include "zelk/ui/core/chord.hpp"
#include "zelk/ui/core/startup.hpp"
#include "zelk/ui/editor/editor.hpp"

namespace zelk::ui {

namespace {

using input::Key;
using input::Mod;

// Ctrl and Super sit in one mask, Shift and Alt in the other, because "Mod" may stand for either
// key of the first pair while Shift and Alt must always match exactly.
constexpr uint8_t kCtrlCmd = 2 | 8;
constexpr uint8_t kShiftAlt = 1 | 4;

// The table is built on first use and lives until the program ends, so Editor::Keymap() can hand
// out a reference to it. Each row gives the action, the Mac shortcut, the shortcut elsewhere and
// the scope; an empty shortcut leaves the row out on that platform.
const std::vector<EditorBinding>& defaultTable() {
  static const std::vector<EditorBinding> table = [] {
    using S = EditorScope;
    // Row order matters. ShortcutLabel() shows the first compiled row of an action, so
    // "editor.redo" is labelled with Mod+Shift+Z although Mod+Y works too, and "find.next" with
    // Enter rather than F3. One chord may serve two actions if their scopes differ: on the Mac,
    // Mod+Alt+W toggles soft wrap in the text but whole-word search in the find bar.
    return std::vector<EditorBinding>{
        {"editor.selectAll", "Mod+A", "Mod+A", S::Editor},
        {"editor.copy", "Mod+C", "Mod+C", S::Editor},
        {"editor.cut", "Mod+X", "Mod+X", S::Editor},
        {"editor.paste", "Mod+V", "Mod+V", S::Editor},
        {"editor.undo", "Mod+Z", "Mod+Z", S::Editor},
        {"editor.redo", "Mod+Shift+Z", "Mod+Shift+Z", S::Editor},
        {"editor.redo", "Mod+Y", "Mod+Y", S::Editor},
        {"editor.triggerCompletion", "Mod+Space", "Mod+Space", S::Editor},
        {"editor.toggleSoftWrap", "Mod+Alt+W", "Mod+Alt+W", S::Editor},
        {"editor.addNextOccurrence", "Mod+D", "Mod+D", S::Editor},
        {"editor.selectAllOccurrences", "Mod+Shift+L", "Mod+Shift+L", S::Editor},
        {"editor.addCursorAbove", "Mod+Alt+Up", "Ctrl+Alt+Up", S::Editor},
        {"editor.addCursorBelow", "Mod+Alt+Down", "Ctrl+Alt+Down", S::Editor},
        {"cursor.wordLeft", "Alt+Left", "Ctrl+Left", S::Editor},
        {"cursor.wordLeftSelect", "Alt+Shift+Left", "Ctrl+Shift+Left", S::Editor},
        {"cursor.wordRight", "Alt+Right", "Ctrl+Right", S::Editor},
        {"cursor.wordRightSelect", "Alt+Shift+Right", "Ctrl+Shift+Right", S::Editor},
        {"cursor.lineStart", "Mod+Left", "Home", S::Editor},
        {"cursor.lineStart", "Home", "", S::Editor},
        {"cursor.lineStartSelect", "Mod+Shift+Left", "Shift+Home", S::Editor},
        {"cursor.lineStartSelect", "Shift+Home", "", S::Editor},
        {"cursor.lineEnd", "Mod+Right", "End", S::Editor},
        {"cursor.lineEnd", "End", "", S::Editor},
        {"cursor.lineEndSelect", "Mod+Shift+Right", "Shift+End", S::Editor},
        {"cursor.lineEndSelect", "Shift+End", "", S::Editor},
        {"cursor.fileStart", "Mod+Up", "Ctrl+Home", S::Editor},
        {"cursor.fileStartSelect", "Mod+Shift+Up", "Ctrl+Shift+Home", S::Editor},
        {"cursor.fileEnd", "Mod+Down", "Ctrl+End", S::Editor},
        {"cursor.fileEndSelect", "Mod+Shift+Down", "Ctrl+Shift+End", S::Editor},
        {"editor.deleteWordLeft", "Alt+Backspace", "Ctrl+Backspace", S::Editor},
        {"editor.deleteWordRight", "Alt+Delete", "Ctrl+Delete", S::Editor},
        {"editor.deleteToLineStart", "Mod+Backspace", "", S::Editor},
        {"editor.duplicateLinesDown", "Alt+Shift+Down", "Alt+Shift+Down", S::Editor},
        {"editor.duplicateLinesUp", "Alt+Shift+Up", "Alt+Shift+Up", S::Editor},
        {"editor.moveLinesDown", "Alt+Down", "Alt+Down", S::Editor},
        {"editor.moveLinesUp", "Alt+Up", "Alt+Up", S::Editor},
        {"editor.deleteLines", "Mod+Shift+K", "Ctrl+Shift+K", S::Editor},
        {"editor.toggleComment", "Mod+/", "Ctrl+/", S::Editor},
        // Off the window's chords: Mod+K opens the palette, Mod+Shift+[ and ] step the tabs.
        {"editor.fold", "Mod+Alt+[", "Ctrl+Alt+[", S::Editor},
        {"editor.unfold", "Mod+Alt+]", "Ctrl+Alt+]", S::Editor},
        {"editor.foldAll", "Mod+Alt+Shift+[", "Ctrl+Alt+Shift+[", S::Editor},
        {"editor.unfoldAll", "Mod+Alt+Shift+]", "Ctrl+Alt+Shift+]", S::Editor},
        {"editor.find", "Mod+F", "Mod+F", S::Editor},
        {"editor.replace", "Mod+Alt+F", "Ctrl+H", S::Editor},
        {"editor.find", "Mod+F", "Mod+F", S::FindBar},
        {"editor.replace", "Mod+Alt+F", "Ctrl+H", S::FindBar},
        {"find.next", "Enter", "Enter", S::FindField},
        {"find.previous", "Shift+Enter", "Shift+Enter", S::FindField},
        {"find.next", "Mod+G", "F3", S::FindBar},
        {"find.previous", "Mod+Shift+G", "Shift+F3", S::FindBar},
        {"find.replace", "Enter", "Enter", S::ReplaceField},
        {"find.replaceAll", "Mod+Enter", "Ctrl+Enter", S::FindBar},
        {"find.close", "Escape", "Escape", S::FindBar},
        {"find.toggleCase", "Mod+Alt+C", "Alt+C", S::FindBar},
        {"find.toggleWholeWord", "Mod+Alt+W", "Alt+W", S::FindBar},
        {"find.toggleRegex", "Mod+Alt+R", "Alt+R", S::FindBar},
        {"find.toggleInSelection", "Mod+Alt+L", "Alt+L", S::FindBar},
        {"find.togglePreserveCase", "Mod+Alt+P", "Alt+P", S::FindBar},
    };
  }();
  return table;
}

}  // namespace

std::vector<EditorBinding> DefaultEditorKeymap() { return defaultTable(); }

// Shift and Alt are compared first and exactly, so an extra Shift fails even a "Mod" chord. After
// that "Mod+Left" accepts Ctrl, Super or both, whereas "Cmd+Left" needs Super without Ctrl.
bool editorChord::matches(Key k, Mod m) const {
  if (k != key) return false;
  if ((m.Bits & kShiftAlt) != (mods.Bits & kShiftAlt)) return false;
  if (primary) return (m.Bits & kCtrlCmd) != 0;
  return (m.Bits & kCtrlCmd) == (mods.Bits & kCtrlCmd);
}

// "Mod" has no name of its own in a label: Mod+Shift+Z reads "⇧⌘Z" on the Mac and "Ctrl+Shift+Z"
// elsewhere. The Mac glyphs are appended in a fixed order, whatever order the shortcut text used.
std::string editorChord::label(bool mac) const {
  if (mac) {
    std::string out;
    if (mods.Has(input::kModCtrl)) out += "⌃";
    if (mods.Has(input::kModAlt)) out += "⌥";
    if (mods.Has(input::kModShift)) out += "⇧";
    if (primary || mods.Has(input::kModSuper)) out += "⌘";
    return out + input::keyLabel(key);
  }
  // The word style of the toolkit's chords: Ctrl, Win, Alt, Shift and the key's word.
  Mod m = mods;
  if (primary) m = m | input::kModCtrl;
  return labelOther(Chord(key, m));
}

std::string compiledBinding::label(bool mac) const {
  if (!seq) return chord.label(mac);
  return chord.label(mac) + " " + then.label(mac);
}

// Returns the first single-chord row that fits, so earlier rows win. Two-chord rows are skipped
// here because runKey() handles them itself. The pointer refers into rows and is good only as long
// as this compiled map.
const compiledBinding* compiledKeymap::lookup(Key k, Mod m, EditorScope scope) const {
  for (const compiledBinding& b : rows) {
    if (!b.seq && scopeMatches(b.when, scope) && b.chord.matches(k, m)) return &b;
  }
  return nullptr;
}

// Find bar rows also apply while either of its text fields has the key, but not the other way
// round. That lets Enter mean "find.next" in the find field and "find.replace" in the replace
// field, while Escape closes the bar from both.
bool scopeMatches(EditorScope when, EditorScope scope) {
  if (when == scope) return true;
  return when == EditorScope::FindBar &&
         (scope == EditorScope::FindField || scope == EditorScope::ReplaceField);
}

base::Result<editorChord> parseEditorChord(std::string_view text) {
  const std::vector<std::string> tokens = splitChord(base::TrimSpace(text));
  if (tokens.empty()) return base::Fail("empty chord");
  editorChord c;
  // All tokens but the last are modifiers; the last must be a key. A lone "F3" therefore skips the
  // loop.
  for (size_t i = 0; i + 1 < tokens.size(); i++) {
    const std::string m = normalizeModToken(tokens[i]);
    if (m == "shift") {
      c.mods = c.mods | input::kModShift;
    } else if (m == "ctrl" || m == "control") {
      c.mods = c.mods | input::kModCtrl;
    } else if (m == "alt" || m == "opt" || m == "option") {
      c.mods = c.mods | input::kModAlt;
    } else if (m == "cmd" || m == "command" || m == "meta" || m == "super" || m == "⌘") {
      c.mods = c.mods | input::kModSuper;
    } else if (m == "mod") {
      // Kept as a flag instead of a modifier bit, since which key it stands for is settled only in
      // matches() and label().
      c.primary = true;
    } else {
      return base::Fail("unknown modifier " + base::Quote(tokens[i]));
    }
  }
  c.key = parseKeyToken(tokens.back());
  if (c.key == Key::None) return base::Fail("unknown key " + base::Quote(tokens.back()));
  return c;
}

base::Result<editorSeq> parseEditorSeq(std::string_view text) {
  const std::vector<std::string> parts = seqParts(text);
  // Empty text fails here as well, with the "bad shortcut" message rather than "empty chord".
  if (parts.size() != 1 && parts.size() != 2) {
    return base::Fail("bad shortcut " + base::Quote(text));
  }
  editorSeq s;
  base::Result<editorChord> first = parseEditorChord(parts[0]);
  if (!first) return base::Fail(first.error());
  s.first = *first;
  if (parts.size() == 2) {
    base::Result<editorChord> then = parseEditorChord(parts[1]);
    if (!then) return base::Fail(then.error());
    s.then = *then;
    // Without this flag the second chord is just a default value and must not be read.
    s.seq = true;
  }
  return s;
}

// Picks one platform's column and keeps the rows in their given order.
compiledKeymap compileKeymap(const std::vector<EditorBinding>& bindings, bool mac) {
  compiledKeymap km;
  // The source rows and the platform are stored so that keymap() can tell whether this result
  // still fits.
  km.src = bindings;
  km.mac = mac;
  for (const EditorBinding& b : bindings) {
    const std::string& text = mac ? b.Mac : b.Other;
    if (text.empty()) continue;
    base::Result<editorSeq> s = parseEditorSeq(text);
    // A shortcut that doesn't parse drops its own row and leaves the others working. If every row
    // fails, the map is empty and lets all keys through.
    if (!s) continue;
    km.rows.push_back({b.Action, s->first, s->then, s->seq, b.When});
  }
  return km;
}

// --- The editor's side.

const std::vector<EditorBinding>& Editor::Keymap() const {
  return keymapOwn ? *keymapOwn : defaultTable();
}

// Passing nullopt goes back to the default table, while an empty vector is a map without bindings.
// The compiled map must be dropped here: keymap() compares just the size and the first row, so it
// would miss a change further down.
void Editor::SetKeymap(std::optional<std::vector<EditorBinding>> bindings) {
  keymapOwn = std::move(bindings);
  keymapC.reset();
}

// Compiles on demand and again when the Mac convention flips. The reference holds until the next
// recompile or SetKeymap().
const compiledKeymap& Editor::keymap() {
  const std::vector<EditorBinding>& src = Keymap();
  const bool mac = input::MacKeyConvention();
  const bool same = keymapC && keymapC->mac == mac && keymapC->src.size() == src.size() &&
                    (src.empty() || keymapC->src.front() == src.front());
  if (!same) keymapC = compileKeymap(src, mac);
  return *keymapC;
}

// Returns true when the key is used up. False lets it go on to other handling, which is how a
// plain Left still moves the caret under a map that doesn't bind it.
bool Editor::runKey(Key k, Mod m, EditorScope scope) {
  ensureEditorActions();
  const compiledKeymap& km = keymap();
  auto& table = editorActions();
  if (!keyPending) {
    // Two-chord rows are tried first, so a chord that starts one hides a single-chord row on the
    // same keys in that scope.
    for (const compiledBinding& b : km.rows) {
      if (b.seq && scopeMatches(b.when, scope) && b.chord.matches(k, m)) {
        keyPending = b.chord;
        return true;
      }
    }
    const compiledBinding* b = km.lookup(k, m, scope);
    if (b == nullptr) return false;
    auto it = table.find(b->action);
    if (it == table.end()) return false;
    return it->second(*this);
  }
  const editorChord pending = *keyPending;
  // Cleared before the search, so the wait ends after one key whether or not it completes a
  // binding.
  keyPending.reset();
  for (const compiledBinding& b : km.rows) {
    if (b.seq && b.chord == pending && scopeMatches(b.when, scope) && b.then.matches(k, m)) {
      auto it = table.find(b.action);
      if (it != table.end()) it->second(*this);
      break;
    }
  }
  // The second key is swallowed even when nothing matches: with "Ctrl+K Ctrl+0" bound, Ctrl+K then
  // Right leaves the caret where it was.
  return true;
}

// True means the action name is known, not that anything changed: "editor.deleteWordLeft" on a
// read-only editor returns true and leaves the text alone.
bool Editor::Run(std::string_view action) {
  ensureEditorActions();
  auto& table = editorActions();
  auto it = table.find(action);
  if (it == table.end()) return false;
  it->second(*this);
  return true;
}

// Looks through every scope and returns an empty string for an action with no row on this
// platform, such as "editor.deleteToLineStart" outside the Mac.
std::string Editor::ShortcutLabel(std::string_view action) {
  const compiledKeymap& km = keymap();
  for (const compiledBinding& b : km.rows) {
    if (b.action == action) return b.label(km.mac);
  }
  return "";
}

}  // namespace zelk::ui
