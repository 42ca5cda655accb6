/*
 * Wraps a shape::FontFace as a GlyphFace, forwarding the size calls unchanged and copying each
 * loaded glyph field by field into the render types.
 */
#pragma once

// Test support: a face of the font system seen through the atlas's face interface.

#include "zelk/render/glyph_face.hpp"
#include "zelk/shape/font_face.hpp"

namespace zelk::render::testing_support {

class ShapeFace : public GlyphFace {
 public:
  explicit ShapeFace(shape::FontFace* face) : face(face) {}

  GlyphData LoadGlyph(uint32_t gid) override {
    shape::GlyphData s = face->LoadGlyph(gid);
    GlyphData g;
    // The cast carries the number over, as does the one for Op below, so both enums of each pair
    // must number their enumerators alike.
    g.Kind = static_cast<GlyphKind>(s.Kind);
    g.Segments.reserve(s.Segments.size());
    for (const shape::Segment& seg : s.Segments) {
      Segment out;
      out.Op = static_cast<SegmentOp>(seg.Op);
      for (size_t i = 0; i < out.Args.size(); ++i) out.Args[i] = {seg.Args[i].X, seg.Args[i].Y};
      g.Segments.push_back(out);
    }
    g.BitmapFormat = s.BitmapFormat;
    g.Width = s.Width;
    g.Height = s.Height;
    g.Bitmap = std::move(s.Bitmap);
    g.SVG = std::move(s.SVG);
    return g;
  }
  int UnitsPerEm() const override { return face->UnitsPerEm(); }
  void SetPixelSize(uint16_t x, uint16_t y) override { face->SetPixelSize(x, y); }
  uint16_t PixelSizeX() const override { return face->PixelSizeX(); }

 private:
  // Not owned: it must be non-null and outlive this object, since every override dereferences it.
  shape::FontFace* face;
};

}  // namespace zelk::render::testing_support
