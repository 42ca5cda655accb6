/*
 * Cuts text into runs that can each be shaped with one face, script and direction, then works out
 * their display order. Split makes one pass over the characters, closing the open run where level,
 * script or face changes. computeBidiOrdering afterwards fills in `visual`, which Split leaves at
 * 0; the runs themselves stay in logical order.
 */
#include "zelk/shape/segmenter.hpp"

#include <fribidi.h>
#include <hb.h>

#include <algorithm>
#include <limits>

namespace zelk::shape {
namespace {

// Split hands its buffers to FriBidi through reinterpret_cast, so the element sizes must match.
static_assert(sizeof(FriBidiChar) == sizeof(uint32_t));
static_assert(sizeof(FriBidiCharType) == sizeof(uint32_t));
static_assert(sizeof(FriBidiBracketType) == sizeof(uint32_t));
static_assert(sizeof(FriBidiLevel) == sizeof(int8_t));

// ScriptOf casts HarfBuzz's script value straight to Script, so these match only while MakeScript
// packs the four letters as HB_TAG does.
constexpr Script kCommon = MakeScript('Z', 'y', 'y', 'y');
constexpr Script kInherited = MakeScript('Z', 'i', 'n', 'h');
constexpr Script kUnknown = MakeScript('Z', 'z', 'z', 'z');

// Below U+0590 there is no right-to-left character, no Arabic digit and no explicit
// directional control, so every level is 0 and the bidirectional pass can be skipped.
constexpr uint32_t kFirstRTL = 0x0590;

Script ScriptOf(hb_unicode_funcs_t* ucd, uint32_t c) {
  if (c < 0x80) {
    bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    return letter ? kScriptLatin : kCommon;
  }
  return static_cast<Script>(hb_unicode_script(ucd, c));
}

// Characters that never start a new face on their own: controls, marks, format characters and
// (when the current face has them) spaces. They stay with the face of the text before them.
bool KeepsFace(hb_unicode_funcs_t* ucd, uint32_t c, const FontFace* face) {
  if (c < 0x80) {
    if (c < 0x20 || c == 0x7F) return true;
    return c == ' ' && face->HasGlyph(c);
  }
  switch (hb_unicode_general_category(ucd, c)) {
    case HB_UNICODE_GENERAL_CATEGORY_CONTROL:
    case HB_UNICODE_GENERAL_CATEGORY_FORMAT:
    case HB_UNICODE_GENERAL_CATEGORY_NON_SPACING_MARK:
    case HB_UNICODE_GENERAL_CATEGORY_ENCLOSING_MARK:
      return true;
    case HB_UNICODE_GENERAL_CATEGORY_SPACE_SEPARATOR:
      return face->HasGlyph(c);
    default:
      return false;
  }
}

}  // namespace

void Segmenter::Split(std::span<const uint32_t> text, Script script, FontResolver& resolver,
                      std::vector<TextRun>* runs) {
  runs->clear();
  const int n = static_cast<int>(text.size());
  if (n == 0) return;

  bool bidi = std::any_of(text.begin(), text.end(), [](uint32_t c) { return c >= kFirstRTL; });
  if (bidi) {
    types_.resize(n);
    brackets_.resize(n);
    levels_.resize(n);
    auto* chars = reinterpret_cast<const FriBidiChar*>(text.data());
    auto* types = reinterpret_cast<FriBidiCharType*>(types_.data());
    auto* brackets = reinterpret_cast<FriBidiBracketType*>(brackets_.data());
    fribidi_get_bidi_types(chars, n, types);
    fribidi_get_bracket_types(chars, n, types, brackets);
    // The base is fixed, not detected: a text of Hebrew letters alone still has base level 0, its
    // letters level 1.
    FriBidiParType base = FRIBIDI_PAR_LTR;
    if (fribidi_get_par_embedding_levels_ex(types, brackets, n, &base,
                                            reinterpret_cast<FriBidiLevel*>(levels_.data())) == 0) {
      bidi = false;  // out of memory in FriBidi: lay the text out left to right
    }
  }

  hb_unicode_funcs_t* ucd = hb_unicode_funcs_get_default();
  Script current = script;
  TextRun run;
  for (int i = 0; i < n; ++i) {
    uint32_t c = text[i];
    int level = bidi ? levels_[i] : 0;
    bool rtl = (level & 1) != 0;
    Script sc = ScriptOf(ucd, c);
    if (sc == kCommon || sc == kInherited || sc == kUnknown) sc = current;
    current = sc;
    // Levels are compared rather than directions, because 0 and 2 both read left to right but are
    // reordered differently.
    if (i == 0 || level != run.level || sc != run.script) {
      if (i > 0) runs->push_back(run);
      resolver.SetScript(sc);
      run = TextRun{i, i + 1, rtl, level, sc, resolver.ResolveFace(c), 0};
      continue;
    }
    // A mark keeps the open run's face even if that face lacks it, so it is shaped together with
    // its base character.
    if (!KeepsFace(ucd, c, run.face)) {
      FontFace* face = resolver.ResolveFace(c);
      if (face != run.face) {
        runs->push_back(run);
        // Starts empty; the assignment after this block extends it over character i. The script is
        // unchanged, so the resolver already has it.
        run = TextRun{i, i, rtl, level, sc, face, 0};
      }
    }
    run.end = i + 1;
  }
  runs->push_back(run);
}

void swapVisualOrder(std::vector<int>& order, size_t first, size_t last) {
  while (first < last) {
    std::swap(order[first], order[last]);
    ++first;
    --last;
  }
}

// With levels 0 1 2 1 0 for runs A to E, level 2 reverses C alone and level 1 reverses B C D,
// giving A D C B E; B's `visual` becomes 3.
void computeBidiOrdering(std::vector<TextRun>& runs) {
  std::vector<int> order(runs.size());
  int highest = 0;
  // Without an odd level this stays above `highest`, so the loop below does not run and logical
  // order stands.
  int lowestOdd = std::numeric_limits<int>::max();
  for (size_t i = 0; i < runs.size(); ++i) {
    order[i] = static_cast<int>(i);
    highest = std::max(highest, runs[i].level);
    if ((runs[i].level & 1) != 0) lowestOdd = std::min(lowestOdd, runs[i].level);
  }
  for (int level = highest; level >= lowestOdd; --level) {
    size_t i = 0;
    while (i < order.size()) {
      if (runs[order[i]].level < level) {
        ++i;
        continue;
      }
      size_t j = i;
      while (j + 1 < order.size() && runs[order[j + 1]].level >= level) ++j;
      swapVisualOrder(order, i, j);
      i = j + 1;
    }
  }
  // `order` maps a display place to a run; this stores the inverse, from run to place.
  for (size_t v = 0; v < order.size(); ++v) runs[order[v]].visual = static_cast<int>(v);
}

}  // namespace zelk::shape
