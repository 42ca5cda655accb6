// The registry and the one current theme. Main thread only: nothing here takes a lock.

#include <algorithm>
#include <cmath>
#include <map>

#include "zelk/theme/appearance.hpp"
#include "zelk/theme/internal.hpp"
#include "zelk/theme/theme.hpp"

namespace zelk::theme {

using namespace detail;

Spacing DefaultSpacing() { return {2, 4, 6, 8, 10, 12, 16, 20, 24, 32}; }

Radius DefaultRadius() { return {0, 2, 4, 6, 8, 9999}; }

ComponentMetrics DefaultComponentMetrics() {
  ComponentMetrics m;
  m.ControlHeight = 32;
  m.TitleBarControlHeight = 26;
  m.TitleBarHeight = 36;
  m.MenuItemHeight = 32;
  m.ScrollbarSize = 12;
  m.ScrollbarMinThumb = 24;
  m.ScrollbarThumbInset = 2;
  m.ScrollbarMode = kScrollbarsAlways;
  m.ScrollbarOverlaySize = 0;
  m.IconSizeSM = 16;
  m.IconSizeMD = 18;
  m.TreeIndent = 14;
  m.TreeIconSize = 14;
  m.TreeChevronSize = 14;
  // Zero means that no row height is given; rescale then scales the Body line height plus spacing
  // S instead, 20 + 8 = 28 with the defaults here.
  m.TreeRowHeight = 0;
  return m;
}

Typography DefaultTypography() {
  return {
      .Caption = {12, 16, 400},
      .Body = {14, 20, 400},
      .BodyStrong = {14, 20, 600},
      .Subtitle = {16, 22, 600},
      .Title = {20, 28, 600},
      .Display = {28, 36, 600},
      .Headline = {24, 32, 600},
      .BodySmall = {13, 18, 400},
      .Overline = {11, 16, 600},
      .Label = {14, 20, 500},
  };
}

namespace {

Elevation elevation(float sm, float md, float lg, float xl) {
  return {{0, 1, 3, {0, 0, 0, sm}},
          {0, 2, 8, {0, 0, 0, md}},
          {0, 4, 14, {0, 0, 0, lg}},
          {0, 8, 24, {0, 0, 0, xl}}};
}

}  // namespace

Elevation DefaultElevationDark() { return elevation(0.8f, 1.0f, 1.0f, 1.0f); }
Elevation DefaultElevationLight() { return elevation(0.35f, 0.45f, 0.55f, 0.65f); }

namespace {

// `themes` keeps the completed themes as registered, while `current` is a working copy with the
// density and scrollbar override applied. The two unscaled members hold the sizes of `current`
// from before scaling, so they must be refreshed whenever `current` is replaced.
struct Registry {
  std::map<std::string, Theme, std::less<>> themes;
  Theme current;
  std::string activeName = "zelk-dark";
  Density density = 0;
  ScrollbarMode scrollbarOverride = 0;
  bool scrollbarOverrideSet = false;
  Spacing unscaledSpacing;
  ComponentMetrics unscaledMetrics;
  bool lastDark = false;  // the appearance last seen while following "system"
};

Registry& registry();

// 0 stays 0; otherwise the nearest integer, halves away from zero, and never below 1.
float snap(float unscaled, float factor) {
  // Without this return the floor of 1 below would turn a zero length into 1.
  if (unscaled == 0) return 0;
  const float product = unscaled * factor;
  const double rounded = std::round(static_cast<double>(product));
  return static_cast<float>(std::max(rounded, 1.0));
}

float densityTarget(Density d) {
  switch (d) {
    case 1:
      return 26;
    case 2:
      return 36;
    case 3:
      return 44;
    default:
      return 0;
  }
}

// Always from the unscaled copies, so any number of rescales equals one.
void rescale(Registry& r) {
  Theme& cur = r.current;
  const Spacing& s0 = r.unscaledSpacing;
  const ComponentMetrics& m0 = r.unscaledMetrics;
  const float target = densityTarget(r.density);
  // Density 0 and unknown values put the unscaled sizes back, and a control height of 0 or less is
  // caught here before it becomes the divisor below.
  if (target == 0 || m0.ControlHeight <= 0) {
    cur.Spacing = s0;
    cur.Metrics = m0;
    return;
  }
  const float ratio = target / m0.ControlHeight;
  // With a control height of 32, density 3 gives 44 / 32 = 1.375, but spacing grows by at most
  // 1.25. Menu items and tree rows still use the full ratio, so a menu item of 32 becomes 44 while
  // a spacing of 16 becomes 20.
  const float factor = r.density == 3 ? std::min(ratio, 1.25f) : ratio;
  // S comes from the unscaled copy because cur.Spacing may already be scaled. With the defaults,
  // density 1 gives 28 × 0.8125 = 22.75, so a row of 23.
  const float rowBase =
      m0.TreeRowHeight > 0 ? m0.TreeRowHeight : cur.Typography.Body.LineHeight + s0.S;

  // Starting from the whole copy carries over the sizes that are not rescaled, such as the title
  // bar and icons.
  ComponentMetrics m = m0;
  m.ControlHeight = target;
  m.MenuItemHeight = snap(m0.MenuItemHeight, ratio);
  m.TreeRowHeight = snap(rowBase, ratio);
  Spacing s;
  s.XXS = snap(s0.XXS, factor);
  s.XS = snap(s0.XS, factor);
  s.SNudge = snap(s0.SNudge, factor);
  s.S = snap(s0.S, factor);
  s.MNudge = snap(s0.MNudge, factor);
  s.M = snap(s0.M, factor);
  s.L = snap(s0.L, factor);
  s.XL = snap(s0.XL, factor);
  s.XXL = snap(s0.XXL, factor);
  s.XXXL = snap(s0.XXXL, factor);
  cur.Spacing = s;
  cur.Metrics = m;
}

void applyPreferences(Registry& r) {
  // The override goes in before the copies are taken: rescale writes unscaledMetrics back over the
  // current metrics and would otherwise undo it.
  if (r.scrollbarOverrideSet) r.current.Metrics.ScrollbarMode = r.scrollbarOverride;
  r.unscaledSpacing = r.current.Spacing;
  r.unscaledMetrics = r.current.Metrics;
  rescale(r);
}

bool use(Registry& r, std::string_view name) {
  auto it = r.themes.find(name);
  if (it == r.themes.end()) return false;
  r.activeName = std::string(name);
  r.current = it->second;
  applyPreferences(r);
  // Reached only after the lookup succeeds, so an unknown name leaves the following state as it
  // was.
  detail::setFollowing(false);
  return true;
}

// Makes the named theme current while following the appearance: the current Styles stay when
// they hold a value.
bool applyResolved(Registry& r, std::string_view name) {
  auto it = r.themes.find(name);
  if (it == r.themes.end()) return false;
  // Moved out first because the assignment below overwrites Styles with the rest of the theme.
  std::any styles = std::move(r.current.Styles);
  r.current = it->second;
  if (styles.has_value()) r.current.Styles = std::move(styles);
  applyPreferences(r);
  return true;
}

// The siblings are read from the registered "zelk-dark", so registering another theme under that
// name can redirect both appearances.
std::string systemTarget(const Registry& r, bool dark) {
  auto it = r.themes.find("zelk-dark");
  if (it == r.themes.end()) return dark ? "zelk-dark" : "zelk-light";
  return dark ? it->second.DarkSibling : it->second.LightSibling;
}

void registerIn(Registry& r, Theme theme) {
  normalize(theme);
  // The key needs its own copy, since the theme that holds the name is moved into the map by the
  // same call.
  std::string name = theme.Name;
  r.themes.insert_or_assign(std::move(name), std::move(theme));
}

Registry& registry() {
  // Built once and never deleted, so the pointer from Current() stays valid until the process
  // ends. The setup works on *made directly, because calling registry() in here would re-enter the
  // unfinished initialisation.
  static Registry* r = [] {
    auto* made = new Registry();
    for (Theme& t : builtins()) registerIn(*made, std::move(t));
    use(*made, "zelk-dark");
    return made;
  }();
  return *r;
}

}  // namespace

void Register(Theme theme) { registerIn(registry(), std::move(theme)); }

std::optional<Theme> Get(std::string_view name) {
  Registry& r = registry();
  auto it = r.themes.find(name);
  if (it == r.themes.end()) return std::nullopt;
  return it->second;
}

std::vector<std::string> Names() {
  std::vector<std::string> names;
  for (const auto& [name, theme] : registry().themes) names.push_back(name);
  return names;  // std::map keeps byte order
}

Theme* Current() { return &registry().current; }

std::string ActiveName() { return registry().activeName; }

bool Use(std::string_view name) {
  Registry& r = registry();
  if (name != "system") return use(r, name);
  r.activeName = "system";
  detail::setFollowing(true);
  // The appearance is recorded even when its theme is missing: a failed switch is tried again
  // only after the appearance changes.
  // Before the desktop's first answer the current theme's appearance stands, so nothing flashes.
  r.lastDark = detail::darkForUse().value_or(r.current.Dark);
  return applyResolved(r, systemTarget(r, r.lastDark));
}

// Returns true only when a theme was switched: "system" must be active, the desktop must have
// answered, and the answer must differ from lastDark.
bool SyncSystem() {
  Registry& r = registry();
  if (r.activeName != "system") return false;
  const std::optional<bool> answer = detail::currentDark();
  if (!answer) return false;
  const bool dark = *answer;
  if (dark == r.lastDark) return false;
  r.lastDark = dark;
  return applyResolved(r, systemTarget(r, dark));
}

void UseDensity(Density density) {
  Registry& r = registry();
  r.density = density;
  rescale(r);
}

void UseScrollbarMode(std::optional<ScrollbarMode> mode) {
  Registry& r = registry();
  r.scrollbarOverrideSet = mode.has_value();
  if (mode) r.scrollbarOverride = *mode;
  ScrollbarMode applied = r.scrollbarOverride;
  // The lookup below goes by current.Name, because activeName may be "system" rather than the name
  // of the theme in use.
  if (!mode) {
    // The current theme's own mode, as registered.
    auto it = r.themes.find(r.current.Name);
    if (it == r.themes.end()) return;
    applied = it->second.Metrics.ScrollbarMode;
  }
  // Both places need the mode, since the next rescale overwrites the current metrics from
  // unscaledMetrics.
  r.current.Metrics.ScrollbarMode = applied;
  r.unscaledMetrics.ScrollbarMode = applied;
}

}  // namespace zelk::theme
