#pragma once

#include <any>
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/duration.hpp"
#include "zelk/render/color.hpp"
#include "zelk/theme/color_class.hpp"

namespace zelk::theme {

using render::Color;

// 0: scrollbars always shown; 1: overlay scrollbars that fade in and out.
using ScrollbarMode = std::int64_t;
inline constexpr ScrollbarMode kScrollbarsAlways = 0;
inline constexpr ScrollbarMode kScrollbarsOverlay = 1;

// 0: the theme's own sizes; 1, 2, 3: rescaled to control heights 26, 36 and 44. Any other value
// acts as 0.
using Density = std::int64_t;

// One entry (0 to 7) of Categorical and CategoricalSurface.
using Hue = std::int64_t;

// Lengths are logical points.
struct Spacing {
  float XXS = 0, XS = 0, SNudge = 0, S = 0, MNudge = 0, M = 0, L = 0, XL = 0, XXL = 0, XXXL = 0;
  friend bool operator==(const Spacing&, const Spacing&) = default;
};

struct Radius {
  float None = 0, Small = 0, Medium = 0, Large = 0, XLarge = 0, Circular = 0;
  friend bool operator==(const Radius&, const Radius&) = default;
};

struct Stroke {
  float Thin = 0, Thick = 0, Thicker = 0;
  friend bool operator==(const Stroke&, const Stroke&) = default;
};

struct TypographyStyle {
  float Size = 0;        // points
  float LineHeight = 0;  // points
  std::int64_t Weight = 0;
  friend bool operator==(const TypographyStyle&, const TypographyStyle&) = default;
};

struct Typography {
  TypographyStyle Caption, Body, BodyStrong, Subtitle, Title, Display, Headline, BodySmall,
      Overline, Label;
  friend bool operator==(const Typography&, const Typography&) = default;
};

struct Shadow {
  float OffsetX = 0, OffsetY = 0, Blur = 0;
  render::Color Color;
  friend bool operator==(const Shadow&, const Shadow&) = default;
};

struct Elevation {
  Shadow ShadowSm, ShadowMd, ShadowLg, ShadowXl;
  friend bool operator==(const Elevation&, const Elevation&) = default;
};

// ScrollbarOverlaySize and TreeRowHeight 0 mean "not given": their readers use fallbacks.
struct ComponentMetrics {
  float ControlHeight = 0, TitleBarControlHeight = 0, TitleBarHeight = 0, MenuItemHeight = 0,
        ScrollbarSize = 0, ScrollbarMinThumb = 0, ScrollbarThumbInset = 0;
  theme::ScrollbarMode ScrollbarMode = 0;
  float ScrollbarOverlaySize = 0, IconSizeSM = 0, IconSizeMD = 0, TreeIndent = 0, TreeIconSize = 0,
        TreeChevronSize = 0, TreeRowHeight = 0;
  friend bool operator==(const ComponentMetrics&, const ComponentMetrics&) = default;
};

struct Motion {
  base::Duration Fast{0}, Normal{0}, Slow{0};
  // The duration given (one of the fields, usually), or 0 when the desktop asks for reduced
  // motion.
  base::Duration Duration(base::Duration d) const;
  friend bool operator==(const Motion&, const Motion&) = default;
};

using SyntaxMap = std::map<ColorClass, Color>;

// The toolkit's whole visual vocabulary. A colour whose four components are all exactly 0 is
// unset; registering a theme completes it (fills every unset token it can derive). The legacy
// aliases at the end are kept equal to their new tokens by completion. Plain value: copies are
// independent, except `Styles`, whose content belongs to the widget layer and is only copied.
struct Theme {
  std::string Name;
  bool Dark = false;
  std::string LightSibling;
  std::string DarkSibling;

  Color Surface, Chrome, ChromeMuted, Overlay;
  Color Foreground, ForegroundMuted, ForegroundSubtle, ForegroundDisabled;
  Color Accent, AccentHover, AccentPressed, AccentForeground;
  Color Border, BorderStrong, BorderControl;
  Color ListHover, ListActive, Selected;
  Color FocusRing, FocusRingInverse;
  Color Selection, SelectionInactive;
  Color Scrim;
  Color Link, LinkHover, LinkVisited;
  Color ScrollTrack, ScrollThumb, ScrollThumbHover;
  Color Error, Warning, Success, Info;
  Color ErrorForeground, WarningForeground, SuccessForeground, InfoForeground;
  Color ErrorSurface, WarningSurface, SuccessSurface, InfoSurface;
  std::array<Color, 8> Categorical{};
  std::array<Color, 8> CategoricalSurface{};
  Color SwitchTrackOff, SwitchKnobOff, SwitchTrackOn, SwitchKnobOn;
  Color CurrentLine, IndentGuide, Caret, SearchMatch, SearchMatchActive, BracketMatch;

  theme::Spacing Spacing;
  theme::Radius Radius;
  theme::Stroke Stroke;
  theme::Typography Typography;
  theme::Elevation Elevation;
  ComponentMetrics Metrics;
  theme::Motion Motion;
  std::optional<SyntaxMap> Syntax;

  Color Background, Panel, PanelAlt, Text, TextDim, AccentText, Hover, Active;

  std::any Styles;

  // A copy; kept for callers that state the intent. The Syntax map is never shared.
  Theme Clone() const { return *this; }
  // The colour of a class of highlighted text, with the fallbacks of classes without an entry.
  Color SyntaxColor(ColorClass c) const;
  // A focus-ring colour that shows on the background (3:1 where one can).
  Color FocusRingOn(Color background) const;
  // The most readable text colour on the background; ties go to Foreground.
  Color OnColor(Color background) const;
  // The hover and pressed layers for any background, with the step this theme's own list layers
  // make on Chrome, keeping Foreground readable.
  Color HoverOn(Color background) const;
  Color PressedOn(Color background) const;
};

Spacing DefaultSpacing();
Radius DefaultRadius();
ComponentMetrics DefaultComponentMetrics();
Typography DefaultTypography();
Elevation DefaultElevationDark();
Elevation DefaultElevationLight();

// WCAG 2 relative luminance (0 to 1); alpha is ignored.
double Luminance(Color c);
// WCAG 2 contrast ratio (1 to 21) of the foreground composited over the background.
double ContrastRatio(Color foreground, Color background);
// The colour composited over the background, opaque; the background's alpha is ignored.
Color Flatten(Color c, Color background);
// Euclidean distance of red, green and blue.
double Distance(Color a, Color b);

// The registry. Main thread only, no locks. It is built on first use: every built-in theme is
// completed and registered, then "zelk-dark" is made current.

// Completes the theme and stores it under its Name, replacing one of that name. The current
// theme is not touched: a re-registered current theme takes effect at its next Use.
void Register(Theme theme);
// A copy of the registered theme, or nothing.
std::optional<Theme> Get(std::string_view name);
// Every registered name, ascending by bytes.
std::vector<std::string> Names();
// The one current instance; its address never changes, Use copies into it.
Theme* Current();
// The name of the last successful Use.
std::string ActiveName();
// Makes a registered theme current, with the density and scrollbar override applied; false and
// no change when the name is not registered. "system" follows the desktop's appearance (see
// appearance.hpp): the active name becomes "system" and the matching sibling of "zelk-dark" is
// made current, keeping the current Styles; false when that theme is not registered.
bool Use(std::string_view name);
// Sets the density and rescales the current theme from its unscaled sizes.
void UseDensity(Density density);
// Overrides the scrollbar mode of the current theme and of every theme made current later;
// nothing drops the override, and each theme, the current one included, has its own again.
void UseScrollbarMode(std::optional<ScrollbarMode> mode);

}  // namespace zelk::theme
