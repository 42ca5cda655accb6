#pragma once

#include <string_view>

#include "internal/domain/global_config.hpp"
#include "zelk/shape/font_config.hpp"
#include "zelk/theme/theme.hpp"

// The program's own dark theme and the appearance settings turned into the toolkit's
// process-wide appearance. Window's thread only.
namespace tavlen::ui {

// "dark": registered with the toolkit before anything is drawn.
zelk::theme::Theme tavlenDark();
// Makes the named theme current; an empty or unknown name gives "dark".
void applyTavlenTheme(std::string_view name);
// Theme, layout, fonts, the highlighters' size limit and the code editor's defaults.
void applyTavlenAppearance(const domain::GeneralConfig& general,
                           const domain::EditorConfig& editor);
// Density and scrollbar mode.
void applyTavlenLayout(const domain::GeneralConfig& general);
// The text engine's faces (when a window is open) and the typography's scale.
void applyTavlenFonts(const domain::GeneralConfig& general, const domain::EditorConfig& editor);
// The faces the settings ask for.
zelk::shape::FontConfig tavlenFontConfig(const domain::GeneralConfig& general,
                                         const domain::EditorConfig& editor);
// The default typography scaled by size/14 (below 1 counts as 14), stored in the current theme.
void scaleTypography(double size);

}  // namespace tavlen::ui
