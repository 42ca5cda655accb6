/*
 * Converts shortcut text into chords, chords into display labels, and compares chords with key
 * events. Parsing splits the text into tokens and reads the last as the key and the ones before it
 * as modifiers; a sequence is first broken at white space into at most two such texts. Words for
 * Command and Control both end up as the Cmd bit plus a private flag, which the label functions
 * use to choose what to print, while matching accepts either key.
 */
#include "zelk/ui/core/chord.hpp"

#include <cstdio>
#include <cstdlib>

#include "base/strconv.hpp"
#include "base/strings.hpp"

namespace zelk::ui {
namespace {

using input::Key;
using input::Mod;

constexpr std::string_view kGlyphCmd = "⌘";
constexpr std::string_view kGlyphShift = "⇧";
constexpr std::string_view kGlyphAlt = "⌥";
constexpr std::string_view kGlyphCtrl = "⌃";

// The modifier token a leading glyph stands for, or empty when s does not start with one.
std::string_view glyphToken(std::string_view s, size_t* len) {
  struct G {
    std::string_view glyph;
    std::string_view token;
  };
  // Command keeps its glyph as its token, which ParseChord accepts as a modifier name; the others
  // turn into words, and those words are what an error message shows.
  static constexpr G kGlyphs[] = {
      {kGlyphCmd, "⌘"}, {kGlyphShift, "Shift"}, {kGlyphAlt, "Alt"}, {kGlyphCtrl, "Ctrl"}};
  for (const G& g : kGlyphs) {
    // The length is in bytes, 3 for each of these glyphs in UTF-8, so the caller's cut falls on a
    // character boundary.
    if (s.starts_with(g.glyph)) {
      *len = g.glyph.size();
      return g.token;
    }
  }
  return {};
}

bool hasGlyph(std::string_view s) {
  for (std::string_view g : {kGlyphCmd, kGlyphShift, kGlyphAlt, kGlyphCtrl}) {
    if (s.find(g) != std::string_view::npos) return true;
  }
  return false;
}

// The letters in key order: A, C, V, X, Z, S, F, H take 11 to 18, the others follow from 21.
Key letterKey(char upper) {
  // Positions in these strings become key values, so their order must stay in step with
  // input::Key. C is at index 1 and gives 12; K is at index 6 of the second string and gives 27.
  constexpr std::string_view first = "ACVXZSFH";
  constexpr std::string_view rest = "BDEGIJKLMNOPQRTUWY";
  if (size_t i = first.find(upper); i != std::string_view::npos) {
    return static_cast<Key>(11 + static_cast<int64_t>(i));
  }
  if (size_t i = rest.find(upper); i != std::string_view::npos) {
    return static_cast<Key>(21 + static_cast<int64_t>(i));
  }
  return Key::None;
}

// Arrows and Enter get words here in place of the label's glyphs. Other keys fall through to the
// shared label, so Backspace still reads ⌫ after "Ctrl+".
std::string otherKeyName(Key k) {
  switch (k) {
    case Key::Left:
      return "Left";
    case Key::Right:
      return "Right";
    case Key::Up:
      return "Up";
    case Key::Down:
      return "Down";
    case Key::Enter:
      return "Enter";
    default:
      return input::keyLabel(k);
  }
}

}  // namespace

std::vector<std::string> splitChord(std::string_view text) {
  std::vector<std::string> tokens;
  // Glyphs are peeled off one by one only when there is no plus sign: "⌘⇧P" gives ⌘, Shift, P.
  // "⌘+P" takes the splitting path below instead.
  if (hasGlyph(text) && text.find('+') == std::string_view::npos) {
    std::string_view rest = text;
    while (!rest.empty()) {
      size_t len = 0;
      std::string_view tok = glyphToken(rest, &len);
      // What follows the glyphs stays one token, so "⌘Enter" keeps its key name whole. With "⌘⇧"
      // nothing follows, and Shift ends up in the key's place.
      if (tok.empty()) break;
      tokens.emplace_back(tok);
      rest.remove_prefix(len);
    }
    if (!rest.empty()) tokens.emplace_back(rest);
    return tokens;
  }
  for (const std::string& part : base::Split(text, "+")) {
    std::string_view t = base::TrimSpace(part);
    // Empty pieces are dropped, so "Mod+" leaves just Mod, which is then read as the key, and "++"
    // leaves no tokens at all.
    if (!t.empty()) tokens.emplace_back(t);
  }
  return tokens;
}

std::string normalizeModToken(std::string_view token) {
  std::string_view t = base::TrimSpace(token);
  if (t == kGlyphCmd) return std::string(t);
  return base::ToLowerASCII(t);
}

input::Key parseKeyToken(std::string_view token) {
  std::string_view t = base::TrimSpace(token);
  if (t.empty()) return Key::None;
  // Names are tried before the single-character rules, so a key known by name wins, whatever its
  // length or case.
  if (Key k = input::keyByName(base::ToLowerASCII(t)); k != Key::None) return k;
  // The size counts bytes, so a letter such as é, two bytes in UTF-8, is rejected here.
  if (t.size() != 1) return Key::None;
  const char c = t[0];
  // Digits follow on from 39, so '5' gives 44.
  if (c >= '0' && c <= '9') return static_cast<Key>(39 + (c - '0'));
  if (c >= 'a' && c <= 'z') return letterKey(static_cast<char>(c - 'a' + 'A'));
  if (c >= 'A' && c <= 'Z') return letterKey(c);
  return Key::None;
}

base::Result<Chord> ParseChord(std::string_view text) {
  const std::string_view trimmed = base::TrimSpace(text);
  if (trimmed.empty()) return base::Fail("empty chord");
  const std::vector<std::string> tokens = splitChord(trimmed);
  // Reached by text made only of separators, such as "++".
  if (tokens.empty()) return base::Fail("empty chord");
  Chord c;
  // Writing the bound as i + 1 leaves the last token for the key; a lone "F5" skips the loop.
  // Modifiers may come in any order and may repeat, since they are combined with OR.
  for (size_t i = 0; i + 1 < tokens.size(); i++) {
    const std::string m = normalizeModToken(tokens[i]);
    if (m == "cmd" || m == "command" || m == "meta" || m == "super" || m == "⌘" || m == "ctrl" ||
        m == "control" || m == "mod") {
      c.Mods = c.Mods | input::kModSuper;
      c.primary = true;
    } else if (m == "alt" || m == "opt" || m == "option") {
      c.Mods = c.Mods | input::kModAlt;
    } else if (m == "shift") {
      c.Mods = c.Mods | input::kModShift;
    } else {
      // Quotes the token as split, not the lowercased copy, so the user sees the spelling they
      // typed.
      return base::Fail("unknown modifier " + base::Quote(tokens[i]));
    }
  }
  c.Key = parseKeyToken(tokens.back());
  if (c.Key == Key::None) return base::Fail("unknown key " + base::Quote(tokens.back()));
  return c;
}

Chord MustParseChord(std::string_view text) {
  base::Result<Chord> c = ParseChord(text);
  if (!c) {
    std::fprintf(stderr, "zelk: shortcut %s: %s\n", base::Quote(text).c_str(),
                 c.error().Message().c_str());
    std::abort();
  }
  return *c;
}

std::vector<std::string> seqParts(std::string_view text) {
  std::vector<std::string> parts;
  for (const std::string& f : base::Fields(text)) {
    // Joins pieces around a plus sign, so "Mod + K" becomes one part: "Mod", then "Mod+", then
    // "Mod+K". "Mod+K Mod+J" has no plus next to the space and stays two.
    if (!parts.empty() && (f.starts_with('+') || parts.back().ends_with('+'))) {
      parts.back() += f;
    } else {
      parts.push_back(f);
    }
  }
  return parts;
}

base::Result<KeySeq> ParseKeySeq(std::string_view text) {
  const std::vector<std::string> parts = seqParts(text);
  if (parts.empty()) return base::Fail("empty shortcut");
  // Counted before parsing, so a text with three chords reports the count even if one of them is
  // also malformed.
  if (parts.size() > 2) {
    return base::Fail("a shortcut has at most two chords: " + base::Quote(text));
  }
  KeySeq s;
  base::Result<Chord> first = ParseChord(parts[0]);
  if (!first) return base::Fail(first.error());
  s.First = *first;
  if (parts.size() == 2) {
    base::Result<Chord> then = ParseChord(parts[1]);
    if (!then) return base::Fail(then.error());
    s.Then = *then;
  }
  return s;
}

std::string labelMac(const Chord& c) {
  if (!c.Valid()) return "";
  std::string out;
  const bool ctrl = c.Mods.Has(input::kModCtrl);
  const bool cmd = c.Mods.Has(input::kModSuper);
  if (c.primary) {
    // A parsed chord shows ⌘ alone. Both glyphs appear only for a chord built from an event with
    // both bits set, and Ctrl alone also shows as ⌘.
    out += kGlyphCmd;
  } else if (ctrl && cmd) {
    out += kGlyphCtrl;
    out += kGlyphCmd;
  } else if (ctrl || cmd) {
    out += kGlyphCmd;
  }
  if (c.Mods.Has(input::kModAlt)) out += kGlyphAlt;
  if (c.Mods.Has(input::kModShift)) out += kGlyphShift;
  out += input::keyLabel(c.Key);
  return out;
}

std::string labelOther(const Chord& c) {
  if (!c.Valid()) return "";
  std::vector<std::string> words;
  // The primary flag is tested first because a parsed chord holds the Cmd bit and would otherwise
  // read "Win". Chord(Key::K, kModSuper), which lacks the flag, does read "Win+K".
  if (c.primary || c.Mods.Has(input::kModCtrl)) words.emplace_back("Ctrl");
  if (!c.primary && c.Mods.Has(input::kModSuper)) words.emplace_back("Win");
  if (c.Mods.Has(input::kModAlt)) words.emplace_back("Alt");
  if (c.Mods.Has(input::kModShift)) words.emplace_back("Shift");
  words.push_back(otherKeyName(c.Key));
  return base::Join(words, "+");
}

std::string Chord::Label() const {
  return input::MacKeyConvention() ? labelMac(*this) : labelOther(*this);
}

bool Chord::Matches(input::Key key, input::Mod mods) const {
  // A chord without a key matches nothing, not even an event whose key is None.
  if (!Valid() || key != Key) return false;
  constexpr uint8_t kShift = 1, kAlt = 4;
  if ((Mods.Bits & kShift) != (mods.Bits & kShift)) return false;
  if ((Mods.Bits & kAlt) != (mods.Bits & kAlt)) return false;
  // Both sides are reduced to whether Ctrl or Cmd is involved, and the answers must agree. So
  // "Mod+K" accepts Ctrl, Cmd or both, while plain "K" refuses Ctrl+K.
  const bool wantPrimary = primary || Mods.Primary();
  return wantPrimary == mods.Primary();
}

std::string KeySeq::Label() const {
  std::string out = First.Label();
  if (Then.Valid()) {
    out += ' ';
    out += Then.Label();
  }
  return out;
}

}  // namespace zelk::ui
