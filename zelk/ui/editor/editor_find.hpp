#pragma once

// The code editor's find bar state: the query and replace fields, the option flags, the match
// list and the scheduled search. The logic is in editor_find.cpp, the bar in editor_findbar.cpp.

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "zelk/render/rect.hpp"
#include "zelk/ui/core/ctx.hpp"
#include "zelk/ui/text_input/text_input.hpp"

namespace re2 {
class RE2;
}

namespace zelk::ui {

// One match: the half-open byte range [lo, hi).
struct matchRange {
  int64_t lo = 0;
  int64_t hi = 0;
  friend bool operator==(const matchRange&, const matchRange&) = default;
};

// The find bar's controls; the values index the control rectangles, the Tab order, tooltips and
// activation.
using findHit = int64_t;
inline constexpr findHit kFindNone = 0;
inline constexpr findHit kFindChevron = 1;
inline constexpr findHit kFindQuery = 2;
inline constexpr findHit kFindCase = 3;
inline constexpr findHit kFindWord = 4;
inline constexpr findHit kFindRegex = 5;
inline constexpr findHit kFindPrev = 6;
inline constexpr findHit kFindNext = 7;
inline constexpr findHit kFindInSel = 8;
inline constexpr findHit kFindClose = 9;
inline constexpr findHit kFindRepl = 10;
inline constexpr findHit kFindPreserve = 11;
inline constexpr findHit kFindReplace = 12;
inline constexpr findHit kFindReplaceAll = 13;
inline constexpr findHit kFindBar = 14;

// The bar's rectangle and one per control (all zero when the control is not shown).
struct findGeom {
  render::Rect bar;
  std::array<render::Rect, 15> r{};
  float qEnd = 0;       // right end of the query field
  float rowPitch = 0;
  findHit hitAt(float x, float y) const;
};

struct searchState {
  bool open = false;
  bool focused = false;
  bool replaceMode = false;
  findHit focus = kFindQuery;
  TextInputPtr query;
  TextInputPtr repl;
  bool caseSens = false;
  bool wholeWord = false;
  bool regex = false;
  bool preserveCase = false;
  bool inSel = false;
  int64_t selLo = 0, selHi = 0;
  std::vector<matchRange> matches;
  int64_t current = -1;
  bool capped = false;
  bool badRegex = false;
  int64_t from = 0;
  bool pending = false;
  bool revealDue = false;
  TimePoint due{};
  bool replacing = false;
  bool seeding = false;
  std::string reKey;
  std::shared_ptr<const re2::RE2> re;
  std::string reErr;
  bool reSet = false;
  findHit hover = kFindNone;
  TimePoint hoverAt{};
  // The matches or the counter changed since the last layout: repaint.
  bool dirty = false;
  // Whether the last layout saw the pointer's rest long enough for a tooltip.
  bool tipDue = false;
};

// The most matches held and painted; the counter shows "+" beyond.
inline constexpr int64_t kFindCap = 10000;
// Texts up to this size are searched on every change; longer ones after a pause.
inline constexpr int64_t kFindAtOnce = 262144;

// The replacement with the letter case of the matched text taken over.
std::string matchCase(std::string_view matched, std::string_view replacement);
// The replace field's text as an expansion template: "\\", "\n", "\t" and "$&" resolved,
// "$N" braced.
std::string goTemplate(std::string_view text);
// The template expanded against the text: groups are absolute [start, end) pairs (-1 when a
// group did not take part); names maps named groups to their numbers.
std::string expandTemplate(std::string_view tmpl, std::string_view text,
                           const std::vector<int64_t>& groups, const re2::RE2* re);

}  // namespace zelk::ui
