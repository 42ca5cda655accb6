#pragma once

#include <cstdint>
#include <string>

namespace zelk::shape {

// One face's configuration, as the user's font settings give it.
struct FaceConfig {
  std::string Family;  // an installed family; empty for none
  std::string File;    // a font file; empty for none; wins over Family
  float Size = 0;      // logical points; not greater than 0 means 14
  float LetterSpacing = 0;
  float LineHeight = 0;  // factor on ascent + descent; 0 or less means the natural height

  float resolvedSize() const;
  bool operator==(const FaceConfig&) const = default;
};

struct FontConfig {
  FaceConfig UI;
  FaceConfig Mono;
  int64_t TabWidth = 0;  // columns; 0 or less means 4

  bool operator==(const FontConfig&) const = default;
};

// Vertical metrics of a face at one size, in logical points. Descent is positive (below the
// baseline).
struct Metrics {
  float Ascent = 0;
  float Descent = 0;
  float LineHeight = 0;
};

inline constexpr float kDefaultFontSize = 14;
inline constexpr int64_t kDefaultTabCols = 4;

}  // namespace zelk::shape
