/*
 * Builds the dark palette, registers it during static initialisation and turns the user's settings
 * into process-wide toolkit state. applyTavlenAppearance runs the whole chain: theme, layout,
 * fonts, then the highlighter and editor defaults. The theme has to be chosen before the fonts,
 * because scaleTypography writes into whichever theme is current. The font step keeps a record of
 * what it last handed over, so repeated calls don't load the same faces again.
 */
#include "ui/theme.hpp"

#include <mutex>

#include "zelk/highlight/highlighter.hpp"
#include "zelk/shape/engine.hpp"
#include "zelk/ui/editor/editor.hpp"
#include "zelk/window.hpp"

namespace tavlen::ui {

namespace th = zelk::theme;
using zelk::render::Color;

namespace {

constexpr double kBaseFontSize = 14;

// Takes 0xRRGGBB: 0x202224 gives 32/255, 34/255 and 36/255. Bits above the low 24 are masked off,
// so opacity comes only from alpha.
Color hex(uint32_t rgb, float alpha = 1) {
  return Color{static_cast<float>((rgb >> 16) & 0xff) / 255.0f,
               static_cast<float>((rgb >> 8) & 0xff) / 255.0f,
               static_cast<float>(rgb & 0xff) / 255.0f, alpha};
}

// Reached from kRegistered and from applyTavlenTheme; the flag keeps it to one registration
// whichever runs first, even if another file's static initialiser applies a theme early.
void registerTavlenDark() {
  static std::once_flag once;
  std::call_once(once, [] { th::Register(tavlenDark()); });
}

// Present before main, so the window never starts without it.
[[maybe_unused]] const bool kRegistered = (registerTavlenDark(), true);

}  // namespace

th::Theme tavlenDark() {
  th::Theme t;
  t.Name = "dark";
  t.Dark = true;
  t.Surface = hex(0x202224);
  t.Chrome = hex(0x2b2d31);
  t.ChromeMuted = hex(0x1a1c1e);
  t.Foreground = hex(0xd7dade);
  t.ForegroundMuted = hex(0x91949a);
  t.ForegroundSubtle = hex(0x6c6f76);
  t.ForegroundDisabled = hex(0x8b8e95, 0.45f);
  t.Accent = hex(0x3b74d0);
  t.AccentHover = hex(0x3466b7);
  t.AccentPressed = hex(0x2d599e);
  t.AccentForeground = hex(0xffffff);
  t.Border = hex(0x6c6f76);
  t.BorderStrong = hex(0x8b8e95);
  t.ListHover = hex(0x35373c);
  t.ListActive = hex(0x3a3c42);
  t.FocusRing = hex(0x3b74d0);
  t.Selection = hex(0x4a6082);
  t.ScrollTrack = hex(0x25272a);
  t.ScrollThumb = hex(0x6d7077);
  t.ScrollThumbHover = hex(0x3b74d0);
  t.Error = hex(0xff7373);
  t.Warning = hex(0xffe073);
  t.Success = hex(0x8bc34a);

  t.Spacing = th::DefaultSpacing();
  t.Radius = th::DefaultRadius();
  t.Stroke = {1, 2, 3};
  t.Typography = th::DefaultTypography();
  t.Elevation = th::DefaultElevationDark();
  t.Metrics = th::DefaultComponentMetrics();
  t.Syntax = th::SyntaxMap{
      {th::kPlain, hex(0xd7dade)},  {th::kKeyword, hex(0x3b74d0)}, {th::kString, hex(0x8bc34a)},
      {th::kComment, hex(0x91949a)}, {th::kNumber, hex(0xffe073)}, {th::kType, hex(0xb0b3b8)},
  };
  return t;
}

void applyTavlenTheme(std::string_view name) {
  registerTavlenDark();
  // Use is both the test and the switch: when it succeeds the named theme is already current and
  // the fallback is skipped.
  if (name.empty() || !th::Use(name)) th::Use("dark");
}

void applyTavlenAppearance(const domain::GeneralConfig& general,
                           const domain::EditorConfig& editor) {
  applyTavlenTheme(general.Theme);
  applyTavlenLayout(general);
  applyTavlenFonts(general, editor);
  zelk::highlight::DefaultMaxBytes.store(editor.HighlightLimitBytes());
  zelk::ui::DefaultLineNumbers = editor.ShowLineNumbers;
  zelk::ui::DefaultSoftWrap = editor.WrapLines;
  zelk::ui::DefaultAutoCloseBrackets = editor.AutoCloseBrackets;
  zelk::ui::DefaultAutoCloseQuotes = editor.AutoCloseQuotes;
  // Only the exact word "tabs" selects tabs; "Tabs" or an empty value gives spaces.
  zelk::ui::DefaultIndentSpaces = editor.Indentation != "tabs";
  zelk::ui::DefaultMinimap = editor.ShowMinimap;
}

void applyTavlenLayout(const domain::GeneralConfig& general) {
  // 0 stays for an empty, unknown or differently capitalised name.
  th::Density density = 0;
  if (general.Density == "compact") density = 1;
  if (general.Density == "comfortable") density = 2;
  th::UseDensity(density);
  th::UseScrollbarMode(general.OverlayScrollbars ? th::kScrollbarsOverlay : th::kScrollbarsAlways);
}

zelk::shape::FontConfig tavlenFontConfig(const domain::GeneralConfig& general,
                                         const domain::EditorConfig& editor) {
  zelk::shape::FontConfig c;
  c.UI.Size = general.UIFontSize < 1 ? 14.0f : static_cast<float>(general.UIFontSize);
  c.Mono.Family = editor.FontFamily;
  c.Mono.Size = editor.FontSize < 1 ? 12.0f : static_cast<float>(editor.FontSize);
  c.TabWidth = editor.TabWidth < 1 ? 4 : editor.TabWidth;
  return c;
}

void applyTavlenFonts(const domain::GeneralConfig& general, const domain::EditorConfig& editor) {
  zelk::shape::FontConfig c = tavlenFontConfig(general, editor);
  // Every SetFont parses four faces the engine keeps for its whole life: a preview that leaves
  // the fonts as they are (a theme, a switch) gives it nothing. The generation tells a later
  // engine, or one whose fonts changed since, from the one last given these.
  struct given {
    const zelk::shape::Engine* engine = nullptr;
    uint64_t gen = 0;
    zelk::shape::FontConfig config;
  };
  static given last;
  // Without a window (tests, a start that failed) there is no text engine to give it to; a
  // family the engine cannot find is the engine's concern.
  const zelk::shape::Engine* e = zelk::Resources();
  if (e != nullptr && !(last.engine == e && last.gen == e->FontGen() && last.config == c)) {
    // The generation is read after SetFont, so the record includes the change just made. On
    // failure the old record stays, and the next call with these settings tries again.
    if (zelk::SetFont(c)) last = given{e, e->FontGen(), c};
  }
  // Runs even when SetFont was skipped: after a theme switch, another theme is current and needs
  // the scale too.
  scaleTypography(c.UI.Size);
}

void scaleTypography(double size) {
  double factor = (size < 1 ? kBaseFontSize : size) / kBaseFontSize;
  th::Typography t = th::DefaultTypography();
  // Only size and line height are multiplied, so weights keep their defaults. A style left out of
  // this list would stay unscaled.
  for (th::TypographyStyle* s : {&t.Caption, &t.Body, &t.BodyStrong, &t.Subtitle, &t.Title,
                                 &t.Display, &t.Headline, &t.BodySmall, &t.Overline, &t.Label}) {
    s->Size = static_cast<float>(s->Size * factor);
    s->LineHeight = static_cast<float>(s->LineHeight * factor);
  }
  // Replaces the typography whole, including any the theme was registered with.
  th::Current()->Typography = t;
}

}  // namespace tavlen::ui
