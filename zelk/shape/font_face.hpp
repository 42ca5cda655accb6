#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "zelk/shape/glyph_data.hpp"

namespace zelk::shape {

// One parsed font face. Faces are made and owned by the font system (or its font map) and live as
// long as it does; everyone else holds plain pointers. Main thread only: the pixel size is shared
// scratch state that every shaping call and the glyph atlas set before they use the face. The atlas
// bakes glyphs straight from it through render::GlyphFace.
class FontFace final : public render::GlyphFace {
 public:
  struct Impl;

  explicit FontFace(std::unique_ptr<Impl> impl);
  ~FontFace() override;
  FontFace(const FontFace&) = delete;
  FontFace& operator=(const FontFace&) = delete;

  const std::string& Family() const;
  // OS/2 weight class (400 regular, 500 medium, 600 semibold).
  int Weight() const;
  bool Italic() const;
  bool FixedWidth() const;
  int UnitsPerEm() const override;
  // Whether the character map has a glyph for the character.
  bool HasGlyph(char32_t r) const;
  // The glyph the character map gives for the character; 0 when there is none.
  uint32_t GlyphIndex(char32_t r) const;

  // Whole pixels per em on each axis (at least 1).
  void SetPixelSize(uint16_t x, uint16_t y) override;
  uint16_t PixelSizeX() const override;
  uint16_t PixelSizeY() const;

  // The glyph's outline or bitmap; bitmaps are taken at the current pixel size.
  GlyphData LoadGlyph(uint32_t gid) override;

  Impl& impl() { return *impl_; }
  const Impl& impl() const { return *impl_; }

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace zelk::shape
