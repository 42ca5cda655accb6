// Completion: a palette's seed colours become a whole theme. Only unset tokens are written, so a
// second pass changes nothing; the legacy aliases are the one exception, rewritten from their
// tokens at the end.

#include <array>

#include "zelk/theme/internal.hpp"
#include "zelk/theme/theme.hpp"

namespace zelk::theme::detail {

namespace {

// The value argument is worked out before the call, so a token that is already set still costs the
// derivation and then discards it. An unset value leaves the token unset.
void fill(Color& token, Color value) {
  if (IsUnset(token)) token = value;
}

void fillFrom(Color& token, Color alias) {
  if (IsUnset(token) && IsSet(alias)) token = alias;
}

Color withAlpha(Color c, float a) {
  c.A = a;
  return c;
}

// A style counts as empty only when all three numbers are zero. One with just a size is kept,
// zeros included.
bool isZero(const TypographyStyle& s) { return s.Size == 0 && s.LineHeight == 0 && s.Weight == 0; }

}  // namespace

// Starts from the lighter of the two colours. In a dark theme it then tries tints toward
// Foreground from 6% down to about 1% and returns the first, so the strongest, on which both list
// fills still stand out and muted text stays readable. An unset ListHover is transparent and
// scores 1 against every candidate, so the base comes back.
Color deriveOverlay(const Theme& theme, Color surface, Color chrome) {
  const Color base = Luminance(surface) > Luminance(chrome) ? surface : chrome;
  if (!theme.Dark || IsUnset(theme.Foreground)) return base;
  for (float amount = 0.06f; amount > 0.005f; amount -= 0.01f) {
    const Color candidate = tint(base, theme.Foreground, amount);
    if (ContrastRatio(theme.ListHover, candidate) >= 1.15 &&
        ContrastRatio(theme.ListActive, candidate) >= 1.15 &&
        ContrastRatio(theme.ForegroundMuted, candidate) >= 4.5) {
      return candidate;
    }
  }
  return base;
}

// The order of the steps matters because later ones read what earlier ones wrote: FocusRing before
// FocusRingInverse, Info before the status loop, Link before its hover and visited forms,
// SearchMatch before SearchMatchActive. A theme without Surface gets its siblings and nothing else
// here.
void deriveTokens(Theme& t) {
  if (t.LightSibling.empty()) t.LightSibling = t.Name;
  if (t.DarkSibling.empty()) t.DarkSibling = t.Name;
  if (IsUnset(t.Surface)) return;

  const Color surface = t.Surface;
  // Only this local falls back to Surface; the Chrome token itself stays unset.
  const Color chrome = IsSet(t.Chrome) ? t.Chrome : t.Surface;
  const std::array<Color, 2> surfaces{surface, chrome};
  // This is the strongest fill tried; highlightFill lowers it in steps of 0.02 until Foreground
  // reads at 4.5 on it.
  const float statusAmount = t.Dark ? 0.22f : 0.14f;

  fill(t.Overlay, deriveOverlay(t, surface, chrome));
  if (IsSet(t.Accent))
    fill(t.Selected, highlightFill(t.Accent, chrome, t.Foreground, t.Dark ? 0.24f : 0.18f));
  {
    // BorderStrong is the preferred seed, then Border, then ForegroundMuted. If none is set the
    // seed is transparent, no mix raises its contrast, and fitAll hands it back, leaving
    // BorderControl unset.
    Color seed = t.ForegroundMuted;
    if (IsSet(t.BorderStrong)) {
      seed = t.BorderStrong;
    } else if (IsSet(t.Border)) {
      seed = t.Border;
    }
    if (IsUnset(t.BorderControl)) t.BorderControl = fitAll(surfaces, seed, 3);
  }
  if (IsUnset(t.FocusRing)) t.FocusRing = fitAll(surfaces, t.Accent, 3);
  if (IsUnset(t.FocusRingInverse)) {
    // These are the fills a ring may be drawn over. Unset entries are transparent and
    // complementRing skips them, so a sparse theme can pass the whole list.
    const std::array<Color, 6> under{t.Accent,     t.AccentHover, t.AccentPressed,
                                     t.ListActive, t.ChromeMuted, chrome};
    t.FocusRingInverse = complementRing(under, t.FocusRing);
  }
  // Must come before the status loop, which copies Info as a base; otherwise a theme with only
  // Accent would get no InfoSurface or InfoForeground.
  fill(t.Info, t.Accent);
  if (IsUnset(t.Link)) t.Link = fitAll(surfaces, t.Accent, 4.5);
  if (IsUnset(t.LinkHover)) {
    t.LinkHover = fitAll(surfaces, mix(t.Link, awayFrom(surface), 0.25f), 4.5);
  }
  if (IsUnset(t.LinkVisited))
    t.LinkVisited = fitAll(surfaces, mix(t.Link, t.Foreground, 0.35f), 4.5);

  // The base is a copy but the two tokens are references, so writes through the loop's own copy of
  // a Status still land in the theme.
  struct Status {
    Color base;
    Color& surfaceToken;
    Color& textToken;
  };
  for (Status s : {Status{t.Error, t.ErrorSurface, t.ErrorForeground},
                   Status{t.Warning, t.WarningSurface, t.WarningForeground},
                   Status{t.Success, t.SuccessSurface, t.SuccessForeground},
                   Status{t.Info, t.InfoSurface, t.InfoForeground}}) {
    if (IsUnset(s.base)) continue;
    fill(s.surfaceToken, highlightFill(s.base, surface, t.Foreground, statusAmount));
    if (IsUnset(s.textToken)) {
      // The text also has to read on its own status fill, so that fill is written first.
      const std::array<Color, 3> under{surface, chrome, s.surfaceToken};
      s.textToken = fitAll(under, s.base, 4.5);
    }
  }

  // The seeds are constants, so these sixteen colours are filled even when the theme has no
  // Accent.
  for (size_t i = 0; i < 8; ++i) {
    const Color seed = kDefaultCategorical[i];
    fill(t.CategoricalSurface[i], highlightFill(seed, surface, t.Foreground, statusAmount));
    if (IsUnset(t.Categorical[i])) {
      const std::array<Color, 3> under{surface, chrome, t.CategoricalSurface[i]};
      t.Categorical[i] = fitAll(under, seed, 4.5);
    }
  }

  fill(t.SwitchTrackOff, IsSet(t.ChromeMuted) ? t.ChromeMuted : chrome);
  if (IsUnset(t.SwitchKnobOff)) {
    t.SwitchKnobOff = fitAll(std::span(&t.SwitchTrackOff, 1), t.ForegroundMuted, 3);
  }
  fill(t.SwitchTrackOn, t.Accent);
  if (IsUnset(t.SwitchKnobOn)) {
    t.SwitchKnobOn = fitAll(std::span(&t.SwitchTrackOn, 1), t.AccentForeground, 3);
  }
  fill(t.Scrim, Color{0, 0, 0, t.Dark ? 0.45f : 0.35f});
  if (IsSet(t.Selection) && IsUnset(t.SelectionInactive)) {
    // Selection is both the source and the colour to keep apart from: the result is a weaker tint
    // of it over the surface, visibly different from the active selection.
    t.SelectionInactive = separate(t.Selection, t.Selection, surface, 0.65f, t.Foreground);
  }
  // There is no check for a set Foreground: without one this becomes black at 7%, which counts as
  // set.
  fill(t.CurrentLine, withAlpha(t.Foreground, 0.07f));
  fill(t.IndentGuide,
       withAlpha(IsSet(t.ForegroundSubtle) ? t.ForegroundSubtle : t.ForegroundMuted, 0.35f));
  if (IsUnset(t.Caret)) t.Caret = fitAll(surfaces, t.Accent, 3);
  if (IsSet(t.Warning)) {
    if (IsUnset(t.SearchMatch))
      t.SearchMatch = highlightFill(t.Warning, surface, t.Foreground, 0.30f);
    if (IsUnset(t.SearchMatchActive)) {
      const Color target = mix(t.Warning, t.Error, 0.6f);  // keeps Warning's alpha
      t.SearchMatchActive = separate(target, t.SearchMatch, surface, 0.55f, t.Foreground);
    }
  }
  if (IsSet(t.Success) && IsUnset(t.BracketMatch)) {
    t.BracketMatch = highlightFill(t.Success, surface, t.Foreground, 0.40f);
  }
}

// Unlike fill, this overwrites: when a theme sets both an alias and its token to different
// colours, the token wins. An unset token leaves the alias alone.
void syncLegacyFromZelk(Theme& t) {
  auto copy = [](Color& alias, Color token) {
    if (IsSet(token)) alias = token;
  };
  copy(t.Background, t.Surface);
  copy(t.Panel, t.Chrome);
  copy(t.PanelAlt, t.ChromeMuted);
  copy(t.Text, t.Foreground);
  copy(t.TextDim, t.ForegroundMuted);
  copy(t.AccentText, t.AccentForeground);
  copy(t.Hover, t.ListHover);
  copy(t.Active, t.ListActive);
}

// Aliases seed the tokens first, because deriveTokens stops without a Surface and that may come
// from Background alone.
void normalize(Theme& t) {
  fillFrom(t.Surface, t.Background);
  fillFrom(t.Chrome, t.Panel);
  fillFrom(t.ChromeMuted, t.PanelAlt);
  fillFrom(t.Foreground, t.Text);
  fillFrom(t.ForegroundMuted, t.TextDim);
  fillFrom(t.ForegroundSubtle, t.TextDim);
  if (IsSet(t.TextDim)) fill(t.ForegroundDisabled, withAlpha(t.TextDim, t.TextDim.A * 0.6f));
  // The guard matters: lightening an unset colour gives channels of 0.08 with alpha 0, which would
  // count as set.
  if (IsSet(t.Accent)) fill(t.AccentHover, lighten(t.Accent, 0.08f));
  fillFrom(t.AccentPressed, t.Active);
  fillFrom(t.AccentForeground, t.AccentText);
  fillFrom(t.BorderStrong, t.Border);
  fillFrom(t.ListHover, t.Hover);
  fillFrom(t.ListActive, t.Active);

  deriveTokens(t);
  syncLegacyFromZelk(t);

  // Records are compared whole. One non-zero field keeps the record as it is, with zeros in its
  // other fields; Typography below is filled style by style instead.
  if (t.Spacing == theme::Spacing{}) t.Spacing = DefaultSpacing();
  if (t.Radius == theme::Radius{}) t.Radius = DefaultRadius();
  if (t.Stroke == theme::Stroke{}) t.Stroke = {1, 2, 3};
  if (t.Metrics == ComponentMetrics{}) t.Metrics = DefaultComponentMetrics();
  if (t.Motion == theme::Motion{}) {
    using std::chrono::milliseconds;
    t.Motion = {milliseconds(100), milliseconds(180), milliseconds(240)};
  }
  if (t.Elevation == theme::Elevation{}) {
    t.Elevation = t.Dark ? DefaultElevationDark() : DefaultElevationLight();
  }
  const Typography defaults = DefaultTypography();
  if (t.Typography == Typography{}) {
    t.Typography = defaults;
  } else {
    auto style = [&](TypographyStyle& s, const TypographyStyle& d) {
      if (isZero(s)) s = d;
    };
    style(t.Typography.Caption, defaults.Caption);
    style(t.Typography.Body, defaults.Body);
    style(t.Typography.BodyStrong, defaults.BodyStrong);
    style(t.Typography.Subtitle, defaults.Subtitle);
    style(t.Typography.Title, defaults.Title);
    style(t.Typography.Display, defaults.Display);
    style(t.Typography.Headline, defaults.Headline);
    style(t.Typography.BodySmall, defaults.BodySmall);
    style(t.Typography.Overline, defaults.Overline);
    style(t.Typography.Label, defaults.Label);
  }
}

}  // namespace zelk::theme::detail
