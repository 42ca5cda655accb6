#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "zelk/input/key.hpp"
#include "zelk/input/mod.hpp"

namespace zelk::ui {

// The name of an editor action ("editor.find").
using EditorAction = std::string;

// Where a binding applies.
enum class EditorScope : uint8_t { Editor = 0, FindBar = 1, FindField = 2, ReplaceField = 3 };

// One row of a key map: the action and its chord text on macOS and elsewhere (empty: no binding
// on that platform).
struct EditorBinding {
  EditorAction Action;
  std::string Mac;
  std::string Other;
  EditorScope When = EditorScope::Editor;
  friend bool operator==(const EditorBinding&, const EditorBinding&) = default;
};

// One parsed chord. "Mod" sets the primary flag and no bit.
struct editorChord {
  input::Key key = input::Key::None;
  input::Mod mods;
  bool primary = false;

  // A press matches when the keys are equal, Shift and Alt agree, and Ctrl and Cmd either agree
  // exactly or, for a primary chord, at least one of them is held.
  bool matches(input::Key k, input::Mod m) const;
  std::string label(bool mac) const;
  friend bool operator==(const editorChord&, const editorChord&) = default;
};

struct compiledBinding {
  EditorAction action;
  editorChord chord;
  editorChord then;
  bool seq = false;
  EditorScope when = EditorScope::Editor;
  std::string label(bool mac) const;
};

struct compiledKeymap {
  std::vector<EditorBinding> src;
  bool mac = false;
  std::vector<compiledBinding> rows;
  // The first single-chord row whose scope and chord match; null when none.
  const compiledBinding* lookup(input::Key k, input::Mod m, EditorScope scope) const;
};

// A fresh copy of the default table, 58 rows.
std::vector<EditorBinding> DefaultEditorKeymap();
// Errors: "empty chord", "unknown modifier %q", "unknown key %q".
base::Result<editorChord> parseEditorChord(std::string_view text);
struct editorSeq {
  editorChord first;
  editorChord then;
  bool seq = false;
};
// One chord or two separated by white space; otherwise "bad shortcut %q".
base::Result<editorSeq> parseEditorSeq(std::string_view text);
// Rows whose text for the platform is empty or does not parse are left out.
compiledKeymap compileKeymap(const std::vector<EditorBinding>& bindings, bool mac);
// A row of scope `when` applies to a press from `scope`.
bool scopeMatches(EditorScope when, EditorScope scope);

}  // namespace zelk::ui
