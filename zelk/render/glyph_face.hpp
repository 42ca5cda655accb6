#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace zelk::render {

// What a face holds for one glyph, in the form the atlas rasterises. Outline points are in font
// units with y pointing up.
enum class GlyphKind : uint8_t {
  None,         // no data for the glyph id
  Outline,      // Segments (may be empty: a space)
  Bitmap,       // Bitmap with BitmapFormat
  SVG,          // SVG document; Segments holds the fallback outline, if any
  ColorLayers,  // a layered colour glyph
};

enum class SegmentOp : uint8_t { MoveTo, LineTo, QuadTo, CubeTo };

struct OutlinePoint {
  float X = 0;
  float Y = 0;
};

// MoveTo and LineTo use Args[0]; QuadTo Args[0..1]; CubeTo Args[0..2]. The last point of each
// step is where the pen ends.
struct Segment {
  SegmentOp Op = SegmentOp::MoveTo;
  std::array<OutlinePoint, 3> Args{};
};

// Bitmap formats.
inline constexpr int kBitmapMono = 1;  // one bit per pixel, most significant first; rows follow
                                       // each other with no padding (bit r × Width + c)
inline constexpr int kBitmapPNG = 2;   // the bytes of a PNG image

struct GlyphData {
  GlyphKind Kind = GlyphKind::None;
  std::vector<Segment> Segments;
  int BitmapFormat = 0;
  int Width = 0;  // bitmap size in pixels
  int Height = 0;
  // For a PNG: the pixel size its ink box has at the face's current size, which is where the
  // text places it. Colour fonts mostly carry one large strike, so the bitmap is scaled to this
  // when baked. 0 when unknown: the bitmap keeps its own size.
  int DrawWidth = 0;
  int DrawHeight = 0;
  std::vector<uint8_t> Bitmap;
  std::string SVG;
};

// What the atlas needs of a font face to bake its glyphs. The face keeps the pixel size it is
// given; bitmaps are taken at that size.
class GlyphFace {
 public:
  virtual ~GlyphFace() = default;

  virtual GlyphData LoadGlyph(uint32_t gid) = 0;
  virtual int UnitsPerEm() const = 0;
  virtual void SetPixelSize(uint16_t x, uint16_t y) = 0;
  virtual uint16_t PixelSizeX() const = 0;
};

}  // namespace zelk::render
