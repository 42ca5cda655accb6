/*
 * Pairs the color members of a Theme with their text names, so that a caller can walk them as a
 * list and read or write a color through its pointer. The pointers lead into the Theme passed in,
 * so the list is usable only while that object lives and stays where it is. The named fields come
 * first in the order written, then the indexed ones for eight categorical positions.
 */
#include <string>

#include "zelk/theme/internal.hpp"

namespace zelk::theme::detail {

// Writing through a returned pointer changes t itself. A copy of the theme needs its own call,
// because this list would still point at the original.
std::vector<std::pair<std::string, Color*>> colorTokens(Theme& t) {
  std::vector<std::pair<std::string, Color*>> out{
      {"Surface", &t.Surface},
      {"Chrome", &t.Chrome},
      {"ChromeMuted", &t.ChromeMuted},
      {"Overlay", &t.Overlay},
      {"Foreground", &t.Foreground},
      {"ForegroundMuted", &t.ForegroundMuted},
      {"ForegroundSubtle", &t.ForegroundSubtle},
      {"ForegroundDisabled", &t.ForegroundDisabled},
      {"Accent", &t.Accent},
      {"AccentHover", &t.AccentHover},
      {"AccentPressed", &t.AccentPressed},
      {"AccentForeground", &t.AccentForeground},
      {"Border", &t.Border},
      {"BorderStrong", &t.BorderStrong},
      {"BorderControl", &t.BorderControl},
      {"ListHover", &t.ListHover},
      {"ListActive", &t.ListActive},
      {"Selected", &t.Selected},
      {"FocusRing", &t.FocusRing},
      {"FocusRingInverse", &t.FocusRingInverse},
      {"Selection", &t.Selection},
      {"SelectionInactive", &t.SelectionInactive},
      {"Scrim", &t.Scrim},
      {"Link", &t.Link},
      {"LinkHover", &t.LinkHover},
      {"LinkVisited", &t.LinkVisited},
      {"ScrollTrack", &t.ScrollTrack},
      {"ScrollThumb", &t.ScrollThumb},
      {"ScrollThumbHover", &t.ScrollThumbHover},
      {"Error", &t.Error},
      {"Warning", &t.Warning},
      {"Success", &t.Success},
      {"Info", &t.Info},
      {"ErrorForeground", &t.ErrorForeground},
      {"WarningForeground", &t.WarningForeground},
      {"SuccessForeground", &t.SuccessForeground},
      {"InfoForeground", &t.InfoForeground},
      {"ErrorSurface", &t.ErrorSurface},
      {"WarningSurface", &t.WarningSurface},
      {"SuccessSurface", &t.SuccessSurface},
      {"InfoSurface", &t.InfoSurface},
      {"SwitchTrackOff", &t.SwitchTrackOff},
      {"SwitchKnobOff", &t.SwitchKnobOff},
      {"SwitchTrackOn", &t.SwitchTrackOn},
      {"SwitchKnobOn", &t.SwitchKnobOn},
      {"CurrentLine", &t.CurrentLine},
      {"IndentGuide", &t.IndentGuide},
      {"Caret", &t.Caret},
      {"SearchMatch", &t.SearchMatch},
      {"SearchMatchActive", &t.SearchMatchActive},
      {"BracketMatch", &t.BracketMatch},
  };
  // The bound must not exceed the length of either array, since one i indexes both. The families
  // interleave: Categorical[0], CategoricalSurface[0], Categorical[1], and so on up to index 7.
  for (size_t i = 0; i < 8; ++i) {
    // The index is part of the name and counts from zero, so the third color is spelled
    // Categorical[2].
    out.emplace_back("Categorical[" + std::to_string(i) + "]", &t.Categorical[i]);
    out.emplace_back("CategoricalSurface[" + std::to_string(i) + "]", &t.CategoricalSurface[i]);
  }
  return out;
}

}  // namespace zelk::theme::detail
