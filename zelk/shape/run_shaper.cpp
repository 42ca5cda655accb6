/*
 * Turns one run at a time into HarfBuzz glyphs or into plain per-character advances. Both paths
 * first set the whole-pixel size on the run's face and then work through that face's hbFont. Shape
 * refills one buffer on every call, so it copies the glyph data to the caller's vector before
 * returning.
 */
#include "zelk/shape/run_shaper.hpp"

#include "zelk/shape/face_impl.hpp"

namespace zelk::shape {

RunShaper::RunShaper()
    : buffer_(hb_buffer_create()), language_(hb_language_from_string("en", -1)) {}

RunShaper::~RunShaper() { hb_buffer_destroy(buffer_); }

int32_t RunShaper::Shape(std::span<const uint32_t> text, const TextRun& run, int32_t pixelSize,
                         std::span<const hb_feature_t> features, std::vector<ShapedGlyph>* out) {
  FontFace::Impl& face = run.face->impl();
  // Rounds 26.6 to the nearest whole pixel: 864 (13.5 px) gives 896 / 64 = 14.
  auto ppem = static_cast<uint16_t>((pixelSize + 32) / 64);
  face.SetPixelSize(ppem, ppem);

  hb_buffer_clear_contents(buffer_);
  // The whole text goes in with the run as a window on it, so cluster values come back as indices
  // into `text`, not into the run.
  hb_buffer_add_codepoints(buffer_, text.data(), static_cast<int>(text.size()),
                           static_cast<unsigned>(run.start), static_cast<int>(run.end - run.start));
  // Clearing the buffer dropped these properties too, so all three are set again before hb_shape.
  hb_buffer_set_direction(buffer_, run.rtl ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
  hb_buffer_set_script(buffer_, static_cast<hb_script_t>(run.script));
  hb_buffer_set_language(buffer_, language_);
  hb_shape(face.hbFont, buffer_, features.data(), static_cast<unsigned>(features.size()));

  unsigned count = 0;
  const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer_, &count);
  const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer_, nullptr);
  int32_t advance = 0;
  for (unsigned i = 0; i < count; ++i) {
    const bool unsafe =
        (hb_glyph_info_get_glyph_flags(&infos[i]) & HB_GLYPH_FLAG_UNSAFE_TO_BREAK) != 0;
    // `out` is not cleared, so the glyphs of successive runs can gather in one vector.
    out->push_back({infos[i].codepoint, infos[i].cluster, positions[i].x_advance,
                    positions[i].x_offset, positions[i].y_offset, unsafe});
    advance += positions[i].x_advance;
  }
  return advance;
}

void RunShaper::NominalAdvances(std::span<const uint32_t> text, const TextRun& run,
                                int32_t pixelSize, std::span<int32_t> out) {
  FontFace::Impl& face = run.face->impl();
  auto ppem = static_cast<uint16_t>((pixelSize + 32) / 64);
  face.SetPixelSize(ppem, ppem);
  for (auto i = static_cast<size_t>(run.start); i < static_cast<size_t>(run.end); ++i) {
    hb_codepoint_t gid = 0;  // a missing character draws as the .notdef glyph
    hb_font_get_nominal_glyph(face.hbFont, text[i], &gid);
    out[i - static_cast<size_t>(run.start)] = hb_font_get_glyph_h_advance(face.hbFont, gid);
  }
}

}  // namespace zelk::shape
