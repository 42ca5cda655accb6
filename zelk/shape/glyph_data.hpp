#pragma once

#include "zelk/render/glyph_face.hpp"

namespace zelk::shape {

// A face's glyph data is the form the atlas bakes: one definition, so a face hands its glyphs to
// the atlas without a copy.
using render::GlyphData;
using render::GlyphKind;
using render::kBitmapMono;
using render::kBitmapPNG;
using render::OutlinePoint;
using render::Segment;
using render::SegmentOp;

}  // namespace zelk::shape
