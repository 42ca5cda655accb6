/*
 * Drives the appearance code with settings objects and reads the outcome back from the toolkit's
 * process-wide state: the current theme, the editor defaults, the highlighter's limit and the text
 * engine's fonts. Because that state outlives a test, the fixture applies default settings after
 * each one. The font configuration is also checked directly as a plain value. Only the last test
 * installs text engines, so it is the one that shows when fonts are handed over and when they are
 * skipped.
 */
#include "ui/theme.hpp"

#include <gtest/gtest.h>

#include "zelk/highlight/highlighter.hpp"
#include "zelk/shape/engine.hpp"
#include "zelk/ui/editor/editor.hpp"
#include "zelk/window.hpp"

namespace tavlen::ui {
namespace {

namespace th = zelk::theme;

// The appearance is process-wide: every test leaves the program's defaults behind.
class TavlenThemeTest : public ::testing::Test {
 protected:
  void TearDown() override {
    applyTavlenAppearance(domain::GeneralConfig{}, domain::EditorConfig{});
  }
};

// Reads the registry without applying any settings, so it relies on the registration done during
// static initialisation.
TEST_F(TavlenThemeTest, RegisteredBeforeAnyUseWithItsOwnColours) {
  std::optional<th::Theme> dark = th::Get("dark");
  ASSERT_TRUE(dark);
  EXPECT_TRUE(dark->Dark);
  EXPECT_EQ(dark->Surface, zelk::render::RGBA8(0x20, 0x22, 0x24, 255));
  EXPECT_FLOAT_EQ(dark->ForegroundDisabled.A, 0.45f);
  EXPECT_EQ(dark->SyntaxColor(th::kType),
            zelk::render::RGBA8(0xb0, 0xb3, 0xb8, 255));
  // Completion derived what the theme leaves unset.
  EXPECT_NE(dark->Overlay, th::Color{});
  // 32 is the height at the default density; compact gives 26 and comfortable 36.
  EXPECT_EQ(dark->Metrics.ControlHeight, 32);
}

TEST_F(TavlenThemeTest, EmptyOrUnknownNamesFallBackToDark) {
  struct Case {
    const char* name;
    const char* want;
  };
  for (const Case& c : {Case{"", "dark"}, Case{"no-such-theme", "dark"},
                        Case{"zelk-light", "zelk-light"}, Case{"dark", "dark"}}) {
    // Starts each case from another theme, so a result of "dark" must come from the call and not
    // from the case before. The "zelk-light" case shows the reverse: a known name is not replaced
    // by the fallback.
    th::Use("zelk-light");
    applyTavlenTheme(c.name);
    EXPECT_EQ(th::ActiveName(), c.want) << "name " << c.name;
    EXPECT_EQ(th::Current()->Name, c.want) << "name " << c.name;
  }
}

TEST_F(TavlenThemeTest, InterfaceSizeScalesEveryStyleFromTheDefault) {
  const th::Typography base = th::DefaultTypography();
  // 0 and -3 count as 14, and 14 / 14 is exactly 1, so the typography can be compared for strict
  // equality.
  for (int64_t size : {0, -3, 14}) {
    domain::GeneralConfig g;
    g.UIFontSize = size;
    applyTavlenAppearance(g, {});
    EXPECT_EQ(th::Current()->Typography, base) << "size " << size;
  }
  domain::GeneralConfig g;
  g.UIFontSize = 21;
  // Twice: the scale starts from the default each time, never from the last result.
  applyTavlenAppearance(g, {});
  // 21 / 14 = 1.5. If the scale built on its own result, this second call would give 2.25 times
  // the default.
  applyTavlenAppearance(g, {});
  const th::Typography& t = th::Current()->Typography;
  EXPECT_FLOAT_EQ(t.Body.Size, base.Body.Size * 1.5f);
  EXPECT_FLOAT_EQ(t.Body.LineHeight, base.Body.LineHeight * 1.5f);
  EXPECT_FLOAT_EQ(t.Label.Size, base.Label.Size * 1.5f);
  EXPECT_FLOAT_EQ(t.Display.LineHeight, base.Display.LineHeight * 1.5f);
  // Scaling touches only size and line height.
  EXPECT_EQ(t.Headline.Weight, base.Headline.Weight);
}

TEST_F(TavlenThemeTest, EditorDefaultsFollowTheSettings) {
  struct Case {
    const char* indentation;
    bool spaces;
  };
  // The comparison is case-sensitive, so "Tabs" counts as an unknown value and gives spaces, as
  // the empty string does.
  for (const Case& c : {Case{"tabs", false}, Case{"Tabs", true}, Case{"spaces", true},
                        Case{"", true}}) {
    domain::EditorConfig e;
    e.Indentation = c.indentation;
    e.ShowLineNumbers = true;
    e.WrapLines = true;
    e.ShowMinimap = true;
    applyTavlenAppearance({}, e);
    EXPECT_EQ(zelk::ui::DefaultIndentSpaces, c.spaces) << "indentation " << c.indentation;
    EXPECT_TRUE(zelk::ui::DefaultLineNumbers);
    EXPECT_TRUE(zelk::ui::DefaultSoftWrap);
    EXPECT_TRUE(zelk::ui::DefaultMinimap);
    // Not set above, so this checks that the setting's default arrives as off.
    EXPECT_FALSE(zelk::ui::DefaultAutoCloseBrackets);
  }
}

TEST_F(TavlenThemeTest, HighlightLimitInKibibytes) {
  struct Case {
    int64_t kb;
    int64_t bytes;
  };
  // Zero and negative limits give 2048 * 1024 = 2097152 bytes; positive ones are multiplied by
  // 1024, so 512 gives 524288.
  for (const Case& c : {Case{0, 2097152}, Case{-5, 2097152}, Case{1, 1024}, Case{512, 524288}}) {
    domain::EditorConfig e;
    e.HighlightLimitKB = c.kb;
    applyTavlenAppearance({}, e);
    EXPECT_EQ(zelk::highlight::DefaultMaxBytes.load(), c.bytes) << "kb " << c.kb;
  }
}

TEST_F(TavlenThemeTest, DensityIsExactAndScrollbarsFollowTheFlag) {
  struct Case {
    const char* density;
    float controlHeight;
  };
  // Names must match exactly: "Compact", the empty string and "tight" all get the default height
  // of 32.
  for (const Case& c : {Case{"compact", 26}, Case{"Compact", 32}, Case{"comfortable", 36},
                        Case{"", 32}, Case{"tight", 32}}) {
    domain::GeneralConfig g;
    g.Density = c.density;
    applyTavlenAppearance(g, {});
    EXPECT_EQ(th::Current()->Metrics.ControlHeight, c.controlHeight) << "density " << c.density;
  }
  domain::GeneralConfig g;
  g.OverlayScrollbars = true;
  applyTavlenAppearance(g, {});
  EXPECT_EQ(th::Current()->Metrics.ScrollbarMode, th::kScrollbarsOverlay);
  // Default settings must switch overlay mode off again, so the flag is written in both directions
  // and not only when true.
  applyTavlenAppearance({}, {});
  EXPECT_EQ(th::Current()->Metrics.ScrollbarMode, th::kScrollbarsAlways);
}

TEST_F(TavlenThemeTest, FontConfigurationFallsBackBelowOne) {
  domain::GeneralConfig g;
  domain::EditorConfig e;
  // Default settings come out as 14, 12 and 4, while the values of 1 or more set below pass
  // through unchanged.
  zelk::shape::FontConfig c = tavlenFontConfig(g, e);
  EXPECT_EQ(c.UI.Size, 14);
  EXPECT_TRUE(c.UI.Family.empty());
  EXPECT_EQ(c.Mono.Size, 12);
  EXPECT_EQ(c.TabWidth, 4);
  g.UIFontSize = 16;
  e.FontSize = 13;
  e.TabWidth = 2;
  e.FontFamily = "DejaVu Sans Mono";
  c = tavlenFontConfig(g, e);
  EXPECT_EQ(c.UI.Size, 16);
  EXPECT_EQ(c.Mono.Size, 13);
  EXPECT_EQ(c.Mono.Family, "DejaVu Sans Mono");
  // The settings supply only a family name for the monospaced face, so the file stays empty.
  EXPECT_TRUE(c.Mono.File.empty());
  EXPECT_EQ(c.TabWidth, 2);
}

// Each font change costs the text engine four faces it never frees: a preview that keeps the
// fonts gives it none, and a later engine (a window opened again) still gets them.
TEST_F(TavlenThemeTest, FontsReachTheEngineOnlyWhenTheyChange) {
  auto first = zelk::shape::NewEngine(false, 1);
  auto second = zelk::shape::NewEngine(false, 1);
  ASSERT_TRUE(first && second);
  // Declared after the engines and so destroyed before them, also when an ASSERT returns early.
  // The toolkit therefore never keeps a pointer to a destroyed engine, and the fixture's TearDown
  // runs with no engine set.
  struct Unset {
    ~Unset() { zelk::SetResources(nullptr, nullptr, nullptr); }
  } unset;
  zelk::SetResources(first->get(), nullptr, nullptr);
  domain::GeneralConfig g;
  domain::EditorConfig e;
  e.FontSize = 16;
  applyTavlenAppearance(g, e);
  // The engine reports the size multiplied by 64, so 16 reads as 1024.
  EXPECT_EQ((*first)->Fonts().MonoPixelSize(), 16 * 64);
  const uint64_t gen = (*first)->FontGen();

  // None of these three settings enters the FontConfig, so it compares equal to the recorded one
  // and the generation must not move.
  g.Theme = "zelk-light";
  g.Density = "compact";
  e.WrapLines = true;
  applyTavlenAppearance(g, e);
  EXPECT_EQ((*first)->FontGen(), gen);

  e.FontSize = 18;
  applyTavlenAppearance(g, e);
  // Exactly one step: the changed size leads to a single SetFont.
  EXPECT_EQ((*first)->FontGen(), gen + 1);
  EXPECT_EQ((*first)->Fonts().MonoPixelSize(), 18 * 64);

  // The configuration is the same as in the last call; the different engine pointer alone must
  // cause the fonts to be given.
  zelk::SetResources(second->get(), nullptr, nullptr);
  applyTavlenAppearance(g, e);
  EXPECT_EQ((*second)->Fonts().MonoPixelSize(), 18 * 64);

  // Fonts changed behind its back are given again.
  zelk::SetResources(first->get(), nullptr, nullptr);
  ASSERT_TRUE((*first)->SetFont(zelk::shape::FontConfig{}));
  applyTavlenAppearance(g, e);
  EXPECT_EQ((*first)->Fonts().MonoPixelSize(), 18 * 64);
}

}  // namespace
}  // namespace tavlen::ui
