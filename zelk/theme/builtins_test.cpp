/*
 * Checks the built-in themes at two stages: as builtins() returns them, with some tokens still
 * unset, and as Get() returns them after registration has completed them. The raw list is used to
 * see what the builders set themselves, the registered themes to check accent states, contrast and
 * the absence of unset colours. The name table ties the two together, since its order must equal
 * that of builtins() and its entries serve as lookup keys. The last test draws the registered
 * themes into a PNG for viewing by eye and asserts only that the file was written.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "tests/support/png_file.hpp"
#include "zelk/theme/internal.hpp"
#include "zelk/theme/theme.hpp"

namespace zelk::theme {
namespace {

using namespace detail;

// Position matters, not just membership: one test compares entry i with theme i, and another uses
// an index found here to pick from builtins().
const char* const kNames[] = {"zelk-dark",
                              "zelk-light",
                              "system",
                              "zelk-high-contrast",
                              "zelk-high-contrast-light",
                              "zelk-colorblind-dark",
                              "zelk-colorblind-light",
                              "zelk-midnight",
                              "github-dark",
                              "github-light",
                              "catppuccin",
                              "catppuccin-latte",
                              "dracula",
                              "nord",
                              "solarized-dark",
                              "solarized-light",
                              "gruvbox-dark",
                              "gruvbox-light",
                              "monokai",
                              "tokyo-night",
                              "tokyo-night-day",
                              "one-dark",
                              "one-light",
                              "everforest-dark",
                              "everforest-light"};

// Rounds instead of truncating, so a byte stored as a float and scaled back does not fall one
// short. Expects c within 0 to 1.
uint8_t channel(float c) { return static_cast<uint8_t>(std::lround(c * 255)); }

// The accent state rule: each 8-bit channel a fraction of the way toward white or black.
Color shaded(Color c, bool towardWhite, double f) {
  // Goes back to whole bytes before shading and rounds again after, because the palettes hold
  // whole bytes; shading the floats directly would give values between two bytes and fail exact
  // comparison.
  auto one = [&](float v) {
    const double b = channel(v);
    const double r = towardWhite ? b + (255 - b) * f : b * (1 - f);
    return static_cast<float>(std::lround(r)) / 255.0f;
  };
  // The alpha is fixed at 1, so comparing with this result also checks that the accent states are
  // opaque.
  return Color{one(c.R), one(c.G), one(c.B), 1};
}

// Covers order, unique names and sibling links. A theme must name itself on its own side, and its
// partner must carry the same two names and the opposite mode.
TEST(Builtins, ListInTableOrderWithSiblings) {
  const std::vector<Theme> list = builtins();
  // An assertion and not an expectation, because the loop below indexes kNames by the list's size
  // and would read past its end if the list were longer.
  ASSERT_EQ(list.size(), 25u);
  std::set<std::string> seen;
  for (size_t i = 0; i < list.size(); ++i) {
    EXPECT_EQ(list[i].Name, kNames[i]);
    EXPECT_TRUE(seen.insert(list[i].Name).second) << list[i].Name;
  }
  for (const Theme& t : list) {
    const bool unpaired =
        t.Name == "zelk-midnight" || t.Name == "dracula" || t.Name == "nord" || t.Name == "monokai";
    if (unpaired) {
      EXPECT_TRUE(t.DarkSibling.empty() && t.LightSibling.empty()) << t.Name;
      // Registration fills the empty siblings with the theme's own name, so switching modes on an
      // unpaired theme leads back to itself.
      EXPECT_EQ(Get(t.Name)->DarkSibling, t.Name);
      EXPECT_EQ(Get(t.Name)->LightSibling, t.Name);
      continue;
    }
    if (t.Name == "system") continue;  // its builder names zelk-dark's pair
    EXPECT_EQ(t.Dark ? t.DarkSibling : t.LightSibling, t.Name);
    // The partner is fetched by the name on the other side, so a misspelled sibling is caught here
    // as well.
    const Theme other = *Get(t.Dark ? t.LightSibling : t.DarkSibling);
    EXPECT_EQ(other.DarkSibling, t.DarkSibling);
    EXPECT_EQ(other.LightSibling, t.LightSibling);
    EXPECT_NE(other.Dark, t.Dark) << t.Name;
  }
}

// Pins down which tokens the builders leave open. If a builder began to set one of them,
// completion would no longer derive it, and this test shows the change.
TEST(Builtins, BeforeCompletion) {
  for (const Theme& t : builtins()) {
    SCOPED_TRACE(t.Name);
    EXPECT_EQ(t.Motion, Motion{});
    EXPECT_EQ(t.Metrics.TreeRowHeight, 0);
    EXPECT_EQ(t.Metrics.ScrollbarOverlaySize, 0);
    ASSERT_TRUE(t.Syntax.has_value());
    EXPECT_EQ(t.Syntax->size(), 6u);
    // These older fields are already filled before registration, which shows that finishTheme ran
    // on each theme.
    EXPECT_EQ(t.Background, t.Surface);
    EXPECT_EQ(t.TextDim, t.ForegroundMuted);
    EXPECT_EQ(t.Active, t.ListActive);
    // What completion alone derives.
    EXPECT_TRUE(IsUnset(t.Overlay) && IsUnset(t.Link) && IsUnset(t.Caret) && IsUnset(t.Scrim));
    const bool colorblind = t.Name.starts_with("zelk-colorblind");
    EXPECT_EQ(IsSet(t.Info), colorblind);
    // These six themes have std::nullopt as FocusRing in their palettes; the prefix covers both
    // tokyo-night and tokyo-night-day.
    const bool derivedRing = colorblind || t.Name.starts_with("tokyo-night") ||
                             t.Name == "one-dark" || t.Name == "one-light";
    EXPECT_EQ(IsSet(t.FocusRing), !derivedRing);
    EXPECT_EQ(IsSet(t.BorderControl), t.Name == "zelk-high-contrast-light");
  }
}

// Compares the completed themes, so it also shows that registration treats the two alike. Only
// Name may differ.
TEST(Builtins, SystemIsZelkDarkButForName) {
  Theme system = *Get("system");
  Theme dark = *Get("zelk-dark");
  EXPECT_TRUE(system.Dark);
  EXPECT_EQ(system.DarkSibling, "zelk-dark");
  EXPECT_EQ(system.LightSibling, "zelk-light");
  auto a = colorTokens(system);
  auto b = colorTokens(dark);
  // Pairs tokens by index, which works because both lists come from the same function and so have
  // the same order.
  for (size_t i = 0; i < a.size(); ++i) EXPECT_EQ(*a[i].second, *b[i].second) << a[i].first;
  EXPECT_EQ(system.Syntax, dark.Syntax);
  EXPECT_EQ(system.Metrics, dark.Metrics);
  EXPECT_EQ(system.DarkSibling, dark.DarkSibling);
  EXPECT_EQ(system.LightSibling, dark.LightSibling);
}

TEST(Builtins, ShapesAndAlphas) {
  for (const char* name : kNames) {
    Theme t = *Get(name);
    SCOPED_TRACE(name);
    const bool high = std::string(name).starts_with("zelk-high-contrast");
    EXPECT_EQ(t.Radius.Small, high ? 0 : 2);
    EXPECT_EQ(t.Stroke.Thin, high ? 2 : 1);
    // Of the colours a builder sets, only ForegroundDisabled is translucent.
    Theme raw = builtins()[std::find(std::begin(kNames), std::end(kNames), std::string(name)) -
                           std::begin(kNames)];
    // Walks the raw theme and not the registered one, since tokens filled in by completion are
    // outside this rule.
    for (auto& [token, color] : colorTokens(raw)) {
      // Unset tokens carry no chosen alpha to judge, so they are skipped.
      if (IsUnset(*color)) continue;
      if (token == "ForegroundDisabled") {
        EXPECT_LT(color->A, 1);
      } else {
        EXPECT_EQ(color->A, 1) << token;
      }
    }
  }
}

// Recomputes hover and pressed from each accent, which guards the tables that hold these colours
// as literals. A name not in the set, "system" included, is expected to shade toward black.
TEST(Builtins, AccentStatesFollowTheRule) {
  const std::set<std::string> whiteward{
      "zelk-colorblind-dark", "catppuccin",  "dracula",  "nord",           "solarized-dark",
      "gruvbox-dark",         "tokyo-night", "one-dark", "everforest-dark"};
  for (const char* name : kNames) {
    Theme t = *Get(name);
    SCOPED_TRACE(name);
    bool up = whiteward.count(name) > 0;
    double f = 0.12;
    // For 0xffd500 this expects 0xffdd33 on hover at 0.20 and 0xffe666 when pressed at 0.40.
    if (std::string(name) == "zelk-high-contrast") {
      up = true;
      f = 0.20;
    } else if (std::string(name) == "monokai") {
      up = true;
      f = 0.16;
    }
    EXPECT_EQ(t.AccentHover, shaded(t.Accent, up, f));
    EXPECT_EQ(t.AccentPressed, shaded(t.Accent, up, 2 * f));
  }
  // Fixed results for one theme, so an error made both in the palette code and in shaded() would
  // still be noticed.
  const Theme dark = *Get("zelk-dark");
  EXPECT_EQ(dark.AccentHover, Hex(0x4964b4));
  EXPECT_EQ(dark.AccentPressed, Hex(0x3f579b));
}

// Expects the hex values and not the named constants, so a changed constant fails here.
TEST(Builtins, ColorblindPairUsesOkabeIto) {
  const Theme dark = *Get("zelk-colorblind-dark");
  for (Color c : {dark.Accent, dark.ScrollThumbHover, dark.Info, dark.Syntax->at(kType)}) {
    EXPECT_EQ(c, Hex(0x56b4e9));
  }
  const Theme light = *Get("zelk-colorblind-light");
  for (Color c : {light.Accent, light.ScrollThumbHover, light.Info, light.Syntax->at(kType)}) {
    EXPECT_EQ(c, Hex(0x0072b2));
  }
  EXPECT_EQ(dark.ForegroundDisabled, Hex(0x9ba2af, 0.5f));
  EXPECT_EQ(light.ForegroundDisabled, Hex(0x5c626e, 0.55f));
}

// Registration must leave no colour unset and must give ring, link and control border enough
// contrast against the surface, whether derived or set by the palette.
TEST(Builtins, CompleteAfterRegistration) {
  for (const char* name : kNames) {
    Theme t = *Get(name);
    SCOPED_TRACE(name);
    for (auto& [token, color] : colorTokens(t)) EXPECT_TRUE(IsSet(*color)) << token;
    EXPECT_GE(ContrastRatio(t.FocusRing, t.Surface), 3) << "focus ring";
    EXPECT_GE(ContrastRatio(t.Link, t.Surface), 4.5) << "link";
    EXPECT_GE(ContrastRatio(t.BorderControl, t.Surface), 3) << "control border";
    // The palettes keep their body text and accent text readable.
    EXPECT_GE(ContrastRatio(t.Foreground, t.Surface), 4.5);
    EXPECT_GE(ContrastRatio(t.AccentForeground, t.Accent), 3);
  }
}

// One row per theme with its main tokens as squares: looked at to review the chosen tones.
TEST(Builtins, SwatchSheet) {
  constexpr int kCell = 24;
  const char* const tokens[] = {"Surface",
                                "Chrome",
                                "ChromeMuted",
                                "Overlay",
                                "Foreground",
                                "ForegroundMuted",
                                "ForegroundSubtle",
                                "Accent",
                                "AccentHover",
                                "AccentPressed",
                                "Border",
                                "BorderStrong",
                                "ListHover",
                                "ListActive",
                                "Selection",
                                "FocusRing",
                                "ScrollThumb",
                                "Error",
                                "Warning",
                                "Success",
                                "Info",
                                "Link",
                                "Caret",
                                "SearchMatch"};
  // One column per named token and six more for the syntax classes: 24 + 6 = 30 columns, or 720
  // pixels across. With 25 rows of 24 pixels the image is 600 high.
  const int columns = std::size(tokens) + 6;
  const int width = columns * kCell;
  const int height = static_cast<int>(std::size(kNames)) * kCell;
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 3);
  auto paint = [&](int row, int col, Color c, Color under) {
    // The buffer has three bytes per pixel and no alpha, so translucent colours are blended with
    // the row's background first.
    const Color flat = Flatten(c, under);
    // Leaves a 2-pixel margin, so each 24-pixel cell shows a 20-pixel square framed by the surface
    // colour.
    for (int y = 2; y < kCell - 2; ++y) {
      for (int x = 2; x < kCell - 2; ++x) {
        uint8_t* p = &pixels[(static_cast<size_t>(row * kCell + y) * width + col * kCell + x) * 3];
        p[0] = channel(flat.R);
        p[1] = channel(flat.G);
        p[2] = channel(flat.B);
      }
    }
  };
  for (int row = 0; row < static_cast<int>(std::size(kNames)); ++row) {
    Theme t = *Get(kNames[row]);
    // The row's background is the surface, so the squares are seen where they are used.
    for (int y = 0; y < kCell; ++y) {
      for (int x = 0; x < width; ++x) {
        uint8_t* p = &pixels[(static_cast<size_t>(row * kCell + y) * width + x) * 3];
        p[0] = channel(t.Surface.R);
        p[1] = channel(t.Surface.G);
        p[2] = channel(t.Surface.B);
      }
    }
    auto all = colorTokens(t);
    int col = 0;
    // Finds each token by name, so the columns follow the list above and not the order of
    // colorTokens(). A name without a match paints nothing, but its column is still counted and
    // the rest stay aligned.
    for (const char* token : tokens) {
      for (auto& [name, color] : all) {
        if (name == token) paint(row, col, *color, t.Surface);
      }
      ++col;
    }
    // Continues from the column after the last token, filling columns 24 to 29.
    for (ColorClass c = 0; c < 6; ++c) paint(row, col++, t.SyntaxColor(c), t.Surface);
  }

  const std::filesystem::path dir = std::filesystem::path(TAVLEN_BINARY_DIR) / "screenshots";
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "theme-swatches.png").string();
  // The writer asks for one line at a time and gets a pointer into the buffer, which outlives the
  // call.
  ASSERT_TRUE(tavlen::testsupport::WritePNGFile(path, width, height, 3, [&](int y) {
    return &pixels[static_cast<size_t>(y) * width * 3];
  })) << path;
  EXPECT_GT(std::filesystem::file_size(path), 100u);
}

}  // namespace
}  // namespace zelk::theme
