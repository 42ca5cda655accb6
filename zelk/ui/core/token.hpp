#pragma once

#include <cstdint>

#include "zelk/render/color.hpp"

namespace zelk::theme {
struct Theme;
}

namespace zelk::ui {

// A colour by role: resolved against the frame's theme only when a spec is resolved, so one tree
// paints right in every theme. The numbering is fixed and does not follow the theme's fields.
using Token = int64_t;

inline constexpr Token TokenTransparent = 0;
inline constexpr Token TokenSurface = 1;
inline constexpr Token TokenChrome = 2;
inline constexpr Token TokenChromeMuted = 3;
inline constexpr Token TokenForeground = 4;
inline constexpr Token TokenForegroundMuted = 5;
inline constexpr Token TokenForegroundSubtle = 6;
inline constexpr Token TokenForegroundDisabled = 7;
inline constexpr Token TokenAccent = 8;
inline constexpr Token TokenAccentHover = 9;
inline constexpr Token TokenAccentPressed = 10;
inline constexpr Token TokenAccentForeground = 11;
inline constexpr Token TokenBorder = 12;
inline constexpr Token TokenBorderStrong = 13;
inline constexpr Token TokenListHover = 14;
inline constexpr Token TokenListActive = 15;
inline constexpr Token TokenFocusRing = 16;
inline constexpr Token TokenSelection = 17;
inline constexpr Token TokenScrollTrack = 18;
inline constexpr Token TokenScrollThumb = 19;
inline constexpr Token TokenScrollThumbHover = 20;
inline constexpr Token TokenError = 21;
inline constexpr Token TokenWarning = 22;
inline constexpr Token TokenSuccess = 23;
inline constexpr Token TokenInfo = 24;
inline constexpr Token TokenBorderControl = 25;
inline constexpr Token TokenErrorForeground = 26;
inline constexpr Token TokenWarningForeground = 27;
inline constexpr Token TokenSuccessForeground = 28;
inline constexpr Token TokenInfoForeground = 29;
inline constexpr Token TokenErrorSurface = 30;
inline constexpr Token TokenWarningSurface = 31;
inline constexpr Token TokenSuccessSurface = 32;
inline constexpr Token TokenInfoSurface = 33;
inline constexpr Token TokenLink = 34;
inline constexpr Token TokenSwitchTrackOff = 35;
inline constexpr Token TokenSwitchKnobOff = 36;
inline constexpr Token TokenSwitchTrackOn = 37;
inline constexpr Token TokenSwitchKnobOn = 38;
inline constexpr Token TokenOverlay = 39;
inline constexpr Token TokenSelected = 40;

// The token's colour in the theme (the current theme when null), read now; transparent for 0 and
// for any value outside 1 to 40.
render::Color Resolve(Token token, const theme::Theme* theme = nullptr);

}  // namespace zelk::ui
