#pragma once

// Private to zelk/shape: the FreeType and HarfBuzz side of a face. Never include this from a
// public header.

#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb.h>

#include <bitset>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "zelk/shape/font_face.hpp"

namespace zelk::shape {

// One FreeType library per font system; every face made from it keeps it alive. FreeType does
// not allow faces of one library to be made or released on two threads at once, which the
// main-thread rule already rules out.
class FtLibrary {
 public:
  static base::Result<std::shared_ptr<FtLibrary>> New();
  explicit FtLibrary(FT_Library lib) : lib_(lib) {}
  ~FtLibrary();
  FtLibrary(const FtLibrary&) = delete;
  FtLibrary& operator=(const FtLibrary&) = delete;
  FT_Library get() const { return lib_; }

 private:
  FT_Library lib_;
};

// The bytes of a font file: the embedded arrays (static, owner empty) or a file read into memory.
struct FontBytes {
  std::span<const uint8_t> data;
  std::shared_ptr<const std::string> owner;
};

// Ink box of a glyph in font units, y up: the top-left corner (bearings) and the size (height
// negative, as OpenType gives it).
struct InkBox {
  int32_t xBearing = 0;
  int32_t yBearing = 0;
  int32_t width = 0;
  int32_t height = 0;
};

struct FontFace::Impl {
  ~Impl();

  // Scales the HarfBuzz font to whole pixels; the FreeType size follows lazily (only glyph
  // bitmaps need it).
  void SetPixelSize(uint16_t x, uint16_t y);
  // Glyph ink boxes do not depend on the size, so they are kept in font units for good.
  const InkBox& Ink(uint32_t gid);
  bool HasGlyph(char32_t r) const;

  std::shared_ptr<FtLibrary> library;
  FontBytes bytes;
  FT_Face ft = nullptr;
  hb_face_t* hbFace = nullptr;
  hb_font_t* hbFont = nullptr;      // scaled to pixels per em × 64 (26.6)
  hb_font_t* hbUnscaled = nullptr;  // scaled to units per em: values in font units

  std::string family;
  int weight = 400;
  bool italic = false;
  bool fixedWidth = false;
  int upem = 1000;
  uint16_t ppemX = 0;
  uint16_t ppemY = 0;
  bool ftSizeStale = true;

  std::bitset<256> latin1;  // character map for U+0000 to U+00FF, the common case
  std::vector<InkBox> ink;
  std::vector<bool> inkKnown;
};

// "parse font: <reason>".
base::Error FreeTypeError(std::string_view what, FT_Error err);

// Parses face `index` of the bytes.
base::Result<std::unique_ptr<FontFace>> ParseFace(std::shared_ptr<FtLibrary> library,
                                                  FontBytes bytes, int index);
// Parses the bytes as a font collection (a plain font counts as a collection of one) and gives
// the number of faces in it; a collection without faces is an error, never face 0.
base::Result<int> CountFaces(FtLibrary& library, std::span<const uint8_t> data);
// Reads the whole file and gives face `index` of it, or face 0 when the index is out of range.
base::Result<std::unique_ptr<FontFace>> LoadFaceFile(std::shared_ptr<FtLibrary> library,
                                                     const std::string& path, int index);

}  // namespace zelk::shape
