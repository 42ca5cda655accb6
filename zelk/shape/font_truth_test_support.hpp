#pragma once

// Test-only: what the embedded fonts themselves say, read with FreeType straight from the bytes,
// so that expectations follow the font in use rather than numbers copied from one version of it.

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include FT_TRUETYPE_TABLES_H

#include <cstdint>
#include <span>

#include "zelk/shape/embedded_fonts.hpp"

namespace zelk::shape::truth {

class FontTruth {
 public:
  explicit FontTruth(EmbeddedFont font) : FontTruth(EmbeddedFontBytes(font)) {}
  explicit FontTruth(std::span<const uint8_t> bytes) {
    FT_Init_FreeType(&lib_);
    FT_New_Memory_Face(lib_, bytes.data(), static_cast<FT_Long>(bytes.size()), 0, &face_);
  }
  ~FontTruth() {
    FT_Done_Face(face_);
    FT_Done_FreeType(lib_);
  }
  FontTruth(const FontTruth&) = delete;
  FontTruth& operator=(const FontTruth&) = delete;

  bool ok() const { return face_ != nullptr; }
  int UnitsPerEm() const { return face_->units_per_EM; }
  uint32_t Glyph(char32_t r) const { return FT_Get_Char_Index(face_, r); }

  // Horizontal advance in font units.
  int Advance(char32_t r) const {
    FT_Fixed adv = 0;
    FT_Get_Advance(face_, Glyph(r), FT_LOAD_NO_SCALE, &adv);
    return static_cast<int>(adv);
  }

  // The line bounds an OpenType shaper uses: the typographic ones when the font asks for them
  // (OS/2 USE_TYPO_METRICS), else those of the hhea table.
  int Ascender() const {
    auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face_, FT_SFNT_OS2));
    if (os2 != nullptr && (os2->fsSelection & (1 << 7)) != 0) return os2->sTypoAscender;
    return static_cast<TT_HoriHeader*>(FT_Get_Sfnt_Table(face_, FT_SFNT_HHEA))->Ascender;
  }
  int Descender() const {
    auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face_, FT_SFNT_OS2));
    if (os2 != nullptr && (os2->fsSelection & (1 << 7)) != 0) return os2->sTypoDescender;
    return static_cast<TT_HoriHeader*>(FT_Get_Sfnt_Table(face_, FT_SFNT_HHEA))->Descender;
  }

  // A font-unit distance at `pixels` per em and `scale` device pixels per point, in points.
  double Points(int units, int pixels, double scale) const {
    return static_cast<double>(units) * pixels / UnitsPerEm() / scale;
  }

  FT_Face face() const { return face_; }

 private:
  FT_Library lib_ = nullptr;
  FT_Face face_ = nullptr;
};

// Values go through 26.6 fixed point on their way: within one 64th of a device pixel.
inline double FixedTolerance(double scale) { return 1.0 / 64 / scale + 1e-5; }

}  // namespace zelk::shape::truth
