/*
 * Turns a colour role into a colour by picking a theme and then the field of it that matches the
 * token. Nothing is cached between calls, so resolving the same token after the current theme has
 * changed reads the new theme's colour.
 */
#include "zelk/ui/core/token.hpp"

#include "zelk/theme/theme.hpp"

namespace zelk::ui {

// A theme passed in wins over the current one, which is looked up only when the argument is null.
render::Color Resolve(Token token, const theme::Theme* theme) {
  const theme::Theme* t = theme != nullptr ? theme : theme::Current();
  // With no theme at all the answer is the same empty colour that an unknown token gets, so a
  // caller can't tell the two apart.
  if (t == nullptr) return {};
  // Token is a plain integer, not an enum, so the compiler does not report a token without a case:
  // a new one added to the header falls through to the default until it is listed here.
  switch (token) {
    case TokenSurface:
      return t->Surface;
    case TokenChrome:
      return t->Chrome;
    case TokenChromeMuted:
      return t->ChromeMuted;
    case TokenForeground:
      return t->Foreground;
    case TokenForegroundMuted:
      return t->ForegroundMuted;
    case TokenForegroundSubtle:
      return t->ForegroundSubtle;
    case TokenForegroundDisabled:
      return t->ForegroundDisabled;
    case TokenAccent:
      return t->Accent;
    case TokenAccentHover:
      return t->AccentHover;
    case TokenAccentPressed:
      return t->AccentPressed;
    case TokenAccentForeground:
      return t->AccentForeground;
    case TokenBorder:
      return t->Border;
    case TokenBorderStrong:
      return t->BorderStrong;
    case TokenListHover:
      return t->ListHover;
    case TokenListActive:
      return t->ListActive;
    case TokenFocusRing:
      return t->FocusRing;
    case TokenSelection:
      return t->Selection;
    case TokenScrollTrack:
      return t->ScrollTrack;
    case TokenScrollThumb:
      return t->ScrollThumb;
    case TokenScrollThumbHover:
      return t->ScrollThumbHover;
    case TokenError:
      return t->Error;
    case TokenWarning:
      return t->Warning;
    case TokenSuccess:
      return t->Success;
    case TokenInfo:
      return t->Info;
    case TokenBorderControl:
      return t->BorderControl;
    case TokenErrorForeground:
      return t->ErrorForeground;
    case TokenWarningForeground:
      return t->WarningForeground;
    case TokenSuccessForeground:
      return t->SuccessForeground;
    case TokenInfoForeground:
      return t->InfoForeground;
    case TokenErrorSurface:
      return t->ErrorSurface;
    case TokenWarningSurface:
      return t->WarningSurface;
    case TokenSuccessSurface:
      return t->SuccessSurface;
    case TokenInfoSurface:
      return t->InfoSurface;
    case TokenLink:
      return t->Link;
    case TokenSwitchTrackOff:
      return t->SwitchTrackOff;
    case TokenSwitchKnobOff:
      return t->SwitchKnobOff;
    case TokenSwitchTrackOn:
      return t->SwitchTrackOn;
    case TokenSwitchKnobOn:
      return t->SwitchKnobOn;
    case TokenOverlay:
      return t->Overlay;
    case TokenSelected:
      return t->Selected;
    // TokenTransparent (0) has no case of its own and ends here, as do negative values and 41
    // upwards.
    default:
      return {};
  }
}

}  // namespace zelk::ui
