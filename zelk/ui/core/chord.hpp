#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "zelk/input/key.hpp"
#include "zelk/input/mod.hpp"

namespace zelk::ui {

// One key with modifiers, as shortcut text names it ("Mod+K", "Ctrl+Alt+Up", "⌘⇧P"). Every word
// for Command or Control names the primary modifier, which matches either key when pressed.
struct Chord {
  input::Key Key = input::Key::None;
  // Shift 1, Ctrl 2, Alt 4, Cmd 8. A parsed chord naming the primary modifier holds the Cmd bit.
  input::Mod Mods;

  Chord() = default;
  // A chord of a key event's fields; it names no primary modifier.
  Chord(input::Key key, input::Mod mods) : Key(key), Mods(mods) {}

  bool Valid() const { return Key != input::Key::None; }
  // The display text, in the form the toolkit's key convention asks for: glyphs ("⌘⇧Z") under the
  // Mac convention, else words joined by "+" ("Ctrl+Shift+Z").
  std::string Label() const;
  // Command and Control are not told apart; Shift and Alt must be equal.
  bool Matches(input::Key key, input::Mod mods) const;

  friend bool operator==(const Chord&, const Chord&) = default;

 private:
  friend base::Result<Chord> ParseChord(std::string_view text);
  friend std::string labelMac(const Chord& c);
  friend std::string labelOther(const Chord& c);
  bool primary = false;
};

// One chord, or two pressed one after the other.
struct KeySeq {
  Chord First;
  Chord Then;  // no key for a single chord

  bool Valid() const { return First.Valid(); }
  // The first chord's label, then a space and the second's when there is one.
  std::string Label() const;

  friend bool operator==(const KeySeq&, const KeySeq&) = default;
};

// Errors: "empty chord", "unknown modifier %q", "unknown key %q" (tokens as written).
base::Result<Chord> ParseChord(std::string_view text);
// For fixed texts in the program: a text that does not parse is a programming error and stops
// the program with the parse error.
Chord MustParseChord(std::string_view text);
// Errors: "empty shortcut", "a shortcut has at most two chords: %q", or the chord's own error.
base::Result<KeySeq> ParseKeySeq(std::string_view text);

// The two label forms, whatever the convention.
std::string labelMac(const Chord& c);
std::string labelOther(const Chord& c);

// Internal steps, exposed for tests.
std::vector<std::string> splitChord(std::string_view text);
std::vector<std::string> seqParts(std::string_view text);
input::Key parseKeyToken(std::string_view token);
std::string normalizeModToken(std::string_view token);

}  // namespace zelk::ui
