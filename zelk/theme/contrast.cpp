// Contrast arithmetic and the searches built on it. Candidates are computed in 32-bit floats,
// luminance and ratios in 64-bit: the loops' amounts are float32 sums, so their counts (11 fills
// from 0.24, 49 layers) depend on it.

#include <algorithm>
#include <cmath>
#include <limits>

#include "zelk/theme/internal.hpp"
#include "zelk/theme/theme.hpp"

namespace zelk::theme {

using namespace detail;

double detail::channelLuminance(float c) {
  const double v = c;
  // 0.03928 is the threshold of the WCAG 2 text, not the sRGB 0.04045.
  if (v <= 0.03928) return v / 12.92;
  return std::pow((v + 0.055) / 1.055, 2.4);
}

// Alpha is ignored; a translucent colour has to go through Flatten first.
double Luminance(Color c) {
  return 0.2126 * channelLuminance(c.R) + 0.7152 * channelLuminance(c.G) +
         0.0722 * channelLuminance(c.B);
}

// The background counts as opaque whatever its alpha, and the result is opaque. Red at 0.25 over
// blue gives 0.25, 0, 0.75.
Color Flatten(Color c, Color background) {
  const float a = c.A;
  return Color{c.R * a + background.R * (1 - a), c.G * a + background.G * (1 - a),
               c.B * a + background.B * (1 - a), 1};
}

// Only the foreground is flattened. A fully transparent one becomes the background and scores 1,
// the minimum; black and white give 1.05 / 0.05 = 21.
double ContrastRatio(Color foreground, Color background) {
  const double l1 = Luminance(Flatten(foreground, background));
  const double l2 = Luminance(background);
  return (std::max(l1, l2) + 0.05) / (std::min(l1, l2) + 0.05);
}

double Distance(Color a, Color b) {
  const double dr = a.R - b.R;
  const double dg = a.G - b.G;
  const double db = a.B - b.B;
  return std::sqrt(dr * dr + dg * dg + db * db);
}

// Keeps the alpha of the first colour, so a transparent colour stays transparent at every amount.
Color detail::mix(Color a, Color b, float t) {
  return Color{a.R + (b.R - a.R) * t, a.G + (b.G - a.G) * t, a.B + (b.B - a.B) * t, a.A};
}

Color detail::tint(Color base, Color toward, float t) {
  Color c = mix(base, toward, t);
  c.A = 1;
  return c;
}

Color detail::lighten(Color c, float t) {
  return Color{c.R + (1 - c.R) * t, c.G + (1 - c.G) * t, c.B + (1 - c.B) * t, c.A};
}

Color detail::awayFrom(Color c) { return Luminance(c) < 0.18 ? kWhite : kBlack; }

namespace {

// The worst background decides. An empty list gives infinity, which passes every target.
double minRatio(std::span<const Color> backgrounds, Color c) {
  double score = std::numeric_limits<double>::infinity();
  for (const Color& bg : backgrounds) score = std::min(score, ContrastRatio(c, bg));
  return score;
}

}  // namespace

// The whole walk to white comes before the first step to black, so a passing light candidate wins
// even where a smaller dark step would do. If nothing reaches the target, the best score seen is
// returned.
Color detail::fitAll(std::span<const Color> backgrounds, Color c, double target) {
  double bestScore = minRatio(backgrounds, c);
  if (bestScore >= target) return c;
  Color best = c;
  for (const Color& extreme : {kWhite, kBlack}) {
    for (int j = 1; j <= 100; ++j) {
      // Dividing an integer keeps the steps from drifting and makes the last one exactly 1.
      const float t = static_cast<float>(j) / 100.0f;
      const Color candidate = mix(c, extreme, t);
      const double score = minRatio(backgrounds, candidate);
      if (score >= target) return candidate;
      if (score > bestScore) {
        best = candidate;
        bestScore = score;
      }
    }
  }
  return best;
}

Color detail::complementRing(std::span<const Color> backgrounds, Color ring) {
  auto score = [&](Color candidate) {
    double s = std::numeric_limits<double>::infinity();
    for (const Color& bg : backgrounds) {
      // Only backgrounds on which the main ring falls short of 3 count, since the inverse is
      // needed just there.
      if (bg.A == 0 || ContrastRatio(ring, bg) >= 3) continue;
      s = std::min(s, ContrastRatio(candidate, bg));
    }
    return s;
  };
  return score(kWhite) >= score(kBlack) ? kWhite : kBlack;
}

// Returns the strongest readable tint of a over b. From 0.14 it tries six amounts.
Color detail::highlightFill(Color a, Color b, Color text, float t) {
  while (t > 0.04f) {
    const Color candidate = tint(b, a, t);
    if (ContrastRatio(text, candidate) >= 4.5) return candidate;
    t -= 0.02f;
  }
  // Used even when text is unreadable on it, so that the fill does not vanish into b.
  return tint(b, a, 0.04f);
}

Color detail::separate(Color a, Color keepApart, Color b, float t, Color text) {
  constexpr double kSqrt3 = 1.7320508075688772;
  std::optional<Color> firstReadable;
  while (t > 0.04f) {
    const Color candidate = tint(b, a, t);
    if (ContrastRatio(text, candidate) >= 4.5) {
      if (!firstReadable) firstReadable = candidate;
      // Dividing by the black-to-white distance puts the gap on a scale of 0 to 1. With white over
      // black kept apart from white, 0.95 is too near at 0.05 and 0.93 passes at 0.07.
      if (Distance(candidate, keepApart) / kSqrt3 >= 0.06) return candidate;
    }
    t -= 0.02f;
  }
  return firstReadable ? *firstReadable : tint(b, a, 0.04f);
}

double detail::hoverStep(const Theme& theme) {
  return std::clamp(ContrastRatio(theme.ListHover, theme.Chrome), 1.15, 1.3);
}

// The range hangs on the hover step, so pressed asks for at least 12% more contrast than hover: a
// hover step of 1.3 allows 1.456 to 1.69.
double detail::pressStep(const Theme& theme) {
  const double hover = hoverStep(theme);
  return std::clamp(ContrastRatio(theme.ListActive, theme.Chrome), 1.12 * hover, 1.3 * hover);
}

Color detail::layerOn(const Theme& theme, Color background, double step) {
  const Color fg = theme.Foreground;
  if (IsUnset(fg)) return background;
  Color result = background;
  for (float t = 0.02f; t <= 0.5f; t += 0.01f) {
    const Color candidate{background.R * (1 - t) + fg.R * t, background.G * (1 - t) + fg.G * t,
                          background.B * (1 - t) + fg.B * t, 1};
    // Readability is checked before the step, so a layer may fall short of the step but never
    // loses the text. On the first pass the result is still the background itself.
    if (ContrastRatio(fg, candidate) < 4.5) return result;
    if (ContrastRatio(candidate, background) >= step) return candidate;
    result = candidate;
  }
  return result;
}

Color Theme::HoverOn(Color background) const {
  // The match is exact: a background off by 0.001 in one channel gets a computed layer.
  if (background == Chrome || IsUnset(background)) return ListHover;
  return layerOn(*this, background, hoverStep(*this));
}

Color Theme::PressedOn(Color background) const {
  if (background == Chrome || IsUnset(background)) return ListActive;
  return layerOn(*this, background, pressStep(*this));
}

Color Theme::FocusRingOn(Color background) const {
  if (background.A == 0 || ContrastRatio(FocusRing, background) >= 3) return FocusRing;
  if (ContrastRatio(FocusRingInverse, background) >= 3) return FocusRingInverse;
  return Luminance(background) < 0.18 ? kWhite : kBlack;
}

Color Theme::OnColor(Color background) const {
  Color best = Foreground;
  double bestRatio = ContrastRatio(Foreground, background);
  for (const Color& c : {AccentForeground, kWhite, kBlack}) {
    const double r = ContrastRatio(c, background);
    // Strictly greater, so ties go to the earlier candidate and Foreground is preferred.
    if (r > bestRatio) {
      best = c;
      bestRatio = r;
    }
  }
  return best;
}

// An entry for the class itself wins, then the fallback for that class, then the kPlain entry,
// then Foreground. The classes recursed into have no case of their own, so the recursion is one
// level deep.
Color Theme::SyntaxColor(ColorClass c) const {
  if (Syntax) {
    if (auto it = Syntax->find(c); it != Syntax->end()) return it->second;
  }
  switch (c) {
    case kDiffRemoved:
      return Error;
    case kWarningText:
      return Warning;
    case kDiffAdded:
      return Success;
    case kDiffMuted:
    case kPunctuation:
      return ForegroundMuted;
    case kFunction:
    case kMethod:
      return Categorical[5];
    case kParameter:
      return Categorical[1];
    case kProperty:
      return Categorical[4];
    case kConstant:
      return SyntaxColor(kNumber);
    case kBuiltin:
      return Categorical[7];
    case kTag:
      return SyntaxColor(kKeyword);
    case kAttribute:
    case kModule:
      return SyntaxColor(kType);
    default:
      break;
  }
  if (Syntax) {
    if (auto it = Syntax->find(kPlain); it != Syntax->end()) return it->second;
  }
  return Foreground;
}

}  // namespace zelk::theme
