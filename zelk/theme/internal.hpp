#pragma once

// Private to zelk/theme; the package's tests include it too.

#include <span>
#include <string>
#include <utility>
#include <vector>

#include "zelk/theme/theme.hpp"

namespace zelk::theme::detail {

inline constexpr Color kWhite{1, 1, 1, 1};
inline constexpr Color kBlack{0, 0, 0, 1};

// #rrggbb, each channel divided by 255, with the given alpha.
constexpr Color Hex(std::uint32_t rgb, float alpha = 1) {
  return Color{static_cast<float>((rgb >> 16) & 0xff) / 255.0f,
               static_cast<float>((rgb >> 8) & 0xff) / 255.0f,
               static_cast<float>(rgb & 0xff) / 255.0f, alpha};
}

// The Okabe-Ito colours of the colour-blind palettes.
inline constexpr Color kVermillion = Hex(0xd55e00);
inline constexpr Color kOrange = Hex(0xe69f00);
inline constexpr Color kBluishGreen = Hex(0x009e73);
inline constexpr Color kBlue = Hex(0x0072b2);
inline constexpr Color kSkyBlue = Hex(0x56b4e9);
inline constexpr Color kReddishPurple = Hex(0xcc79a7);

// Seeds of the categorical colours and their surfaces.
inline constexpr std::array<Color, 8> kDefaultCategorical{
    Hex(0xe5484d), Hex(0xf76b15), Hex(0xffc53d), Hex(0x46a73a),
    Hex(0x12a5af), Hex(0x3e63dd), Hex(0x8e4ec6), Hex(0xd6409f)};

constexpr bool IsUnset(Color c) { return c.R == 0 && c.G == 0 && c.B == 0 && c.A == 0; }
constexpr bool IsSet(Color c) { return !IsUnset(c); }

double channelLuminance(float c);
// a + (b − a) × t for red, green, blue; alpha of a.
Color mix(Color a, Color b, float t);
// mix of the base toward the colour, opaque.
Color tint(Color base, Color toward, float t);
// c + (1 − c) × t for red, green, blue; alpha of c.
Color lighten(Color c, float t);
// White on dark colours (luminance below 0.18), black otherwise.
Color awayFrom(Color c);
// The colour, or the first step toward white then black that reaches the target ratio over
// every background; the best-scoring one when none does.
Color fitAll(std::span<const Color> backgrounds, Color c, double target);
// White or black, whichever shows better where the ring is below 3:1.
Color complementRing(std::span<const Color> backgrounds, Color ring);
// The strongest tint of b toward a from amount t down on which text stays readable.
Color highlightFill(Color a, Color b, Color text, float t);
// As highlightFill, preferring a tint visibly apart from keepApart.
Color separate(Color a, Color keepApart, Color b, float t, Color text);
double hoverStep(const Theme& theme);
double pressStep(const Theme& theme);
Color layerOn(const Theme& theme, Color background, double step);

// Completion.
void normalize(Theme& theme);
void deriveTokens(Theme& theme);
Color deriveOverlay(const Theme& theme, Color surface, Color chrome);
void syncLegacyFromZelk(Theme& theme);

// Built-in themes.
Theme baseTheme(std::string name, bool dark);
SyntaxMap syntax(Color plain, Color keyword, Color string, Color comment, Color number, Color type);
Theme finishTheme(Theme theme);
std::vector<Theme> builtins();
Theme zelkDark();
Theme zelkLight();
Theme zelkSystem();
Theme zelkHighContrast();
Theme zelkHighContrastLight();
Theme zelkColorblindDark();
Theme zelkColorblindLight();
Theme zelkMidnight();

// Every colour token of the theme by name, legacy aliases excluded, categorical entries as
// "Categorical[i]".
std::vector<std::pair<std::string, Color*>> colorTokens(Theme& theme);

}  // namespace zelk::theme::detail
