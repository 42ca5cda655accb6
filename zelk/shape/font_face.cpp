/*
 * Opens font bytes with both FreeType and HarfBuzz and hands out glyphs as SVG, colour layers,
 * bitmaps or outlines. HarfBuzz answers character lookups, ink boxes and colour tables, while
 * FreeType supplies names, outlines and monochrome strikes. A file is read whole, its faces are
 * counted, and the chosen one is parsed over the same memory, which neither library copies, so the
 * face has to keep it alive. Setting a pixel size updates HarfBuzz at once and only marks
 * FreeType's size as stale; loading a glyph applies it when a strike is needed.
 */
#include "zelk/shape/font_face.hpp"

#include <ft2build.h>
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H
#include <hb-ot.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "base/file.hpp"
#include "base/format.hpp"
#include "zelk/shape/face_impl.hpp"

namespace zelk::shape {
namespace {

struct FtErrorText {
  int code;
  const char* text;
};

// FreeType is built without its error strings; its error list gives them back.
#undef FTERRORS_H_
// Each entry of FreeType's error list expands to one row of the table below. Its include guard is
// undefined above so that the header can be read again with these macros.
#define FT_ERRORDEF(e, v, s) {v, s},
#define FT_ERROR_START_LIST
#define FT_ERROR_END_LIST
// The closing row is recognised by its null text, not by its code, because 0 is also FreeType's
// code for success.
const FtErrorText kFtErrors[] = {
#include FT_ERRORS_H
    {0, nullptr}};

std::string FreeTypeErrorText(FT_Error err) {
  for (const FtErrorText* e = kFtErrors; e->text != nullptr; ++e) {
    if (e->code == err) return e->text;
  }
  return base::Sprintf("FreeType error %d", err);
}

// Does not check bounds: the caller must make sure that at + 3 lies inside the data. The bytes are
// widened before shifting so that a high first byte does not end up in a signed int.
uint32_t ReadBE32(std::span<const uint8_t> d, size_t at) {
  return (uint32_t{d[at]} << 24) | (uint32_t{d[at + 1]} << 16) | (uint32_t{d[at + 2]} << 8) |
         uint32_t{d[at + 3]};
}

// Every face starts at the default size at scale 1 until its owner sets another.
constexpr uint16_t kDefaultPixels = 14;

// Drops the blob's own reference to the file's bytes. It deletes a heap copy of the shared
// pointer, not the string, which lives on while others hold it.
void ReleaseOwner(void* user) { delete static_cast<std::shared_ptr<const std::string>*>(user); }

struct OutlineSink {
  std::vector<Segment>* out;
};

// The outline is loaded unscaled, so these are whole font units and not 26.6 fixed point.
OutlinePoint Point(const FT_Vector* v) {
  return {static_cast<float>(v->x), static_cast<float>(v->y)};
}

// Returning 0 tells FreeType to go on; any other value would stop the decomposition. The same
// holds for the three callbacks below.
int MoveTo(const FT_Vector* to, void* user) {
  static_cast<OutlineSink*>(user)->out->push_back({SegmentOp::MoveTo, {Point(to)}});
  return 0;
}
int LineTo(const FT_Vector* to, void* user) {
  static_cast<OutlineSink*>(user)->out->push_back({SegmentOp::LineTo, {Point(to)}});
  return 0;
}
int ConicTo(const FT_Vector* control, const FT_Vector* to, void* user) {
  static_cast<OutlineSink*>(user)->out->push_back({SegmentOp::QuadTo, {Point(control), Point(to)}});
  return 0;
}
int CubicTo(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
  static_cast<OutlineSink*>(user)->out->push_back(
      {SegmentOp::CubeTo, {Point(c1), Point(c2), Point(to)}});
  return 0;
}

// Loads the glyph's outline in font units; false when it has none.
bool LoadOutline(FT_Face ft, uint32_t gid, std::vector<Segment>* out) {
  if (!FT_IS_SCALABLE(ft)) return false;
  // Loading without scale makes the result independent of the current pixel size, so a stale
  // FreeType size does no harm here.
  if (FT_Load_Glyph(ft, gid, FT_LOAD_NO_SCALE | FT_LOAD_NO_BITMAP | FT_LOAD_NO_HINTING) != 0) {
    return false;
  }
  if (ft->glyph->format != FT_GLYPH_FORMAT_OUTLINE) return false;
  static const FT_Outline_Funcs kFuncs = {MoveTo, LineTo, ConicTo, CubicTo, 0, 0};
  OutlineSink sink{out};
  return FT_Outline_Decompose(&ft->glyph->outline, &kFuncs, &sink) == 0;
}

}  // namespace

base::Result<std::shared_ptr<FtLibrary>> FtLibrary::New() {
  FT_Library lib = nullptr;
  if (FT_Error err = FT_Init_FreeType(&lib); err != 0) {
    return base::Fail(FreeTypeError("start FreeType", err));
  }
  return std::make_shared<FtLibrary>(lib);
}

// Faces share ownership of the library, so this runs only after the last of them is gone.
FtLibrary::~FtLibrary() { FT_Done_FreeType(lib_); }

base::Error FreeTypeError(std::string_view what, FT_Error err) {
  return base::Error(base::Sprintf("%s: %s", what, FreeTypeErrorText(err)));
}

// The body runs before the members are destroyed, so the font bytes and the library still exist
// while the handles that use them are released.
FontFace::Impl::~Impl() {
  hb_font_destroy(hbUnscaled);
  hb_font_destroy(hbFont);
  hb_face_destroy(hbFace);
  if (ft != nullptr) FT_Done_Face(ft);
}

void FontFace::Impl::SetPixelSize(uint16_t x, uint16_t y) {
  x = std::max<uint16_t>(x, 1);
  y = std::max<uint16_t>(y, 1);
  // Asking for the current size again must not mark FreeType's size stale. Both sizes start at 0
  // and requests are at least 1, so the first call always gets past this.
  if (x == ppemX && y == ppemY) return;
  ppemX = x;
  ppemY = y;
  // HarfBuzz works in 64ths of a pixel here: 14 pixels become a scale of 896.
  hb_font_set_scale(hbFont, int{x} * 64, int{y} * 64);
  hb_font_set_ppem(hbFont, x, y);
  ftSizeStale = true;
}

// Fills the box on first use. A glyph without extents is also marked known and keeps its zero box,
// so it is not asked for again. The vector is not resized after parsing, so returned references
// stay valid as long as the face.
const InkBox& FontFace::Impl::Ink(uint32_t gid) {
  static const InkBox kEmpty;
  if (gid >= ink.size()) return kEmpty;
  if (!inkKnown[gid]) {
    hb_glyph_extents_t e{};
    if (hb_font_get_glyph_extents(hbUnscaled, gid, &e)) {
      ink[gid] = {e.x_bearing, e.y_bearing, e.width, e.height};
    }
    inkKnown[gid] = true;
  }
  return ink[gid];
}

bool FontFace::Impl::HasGlyph(char32_t r) const {
  if (r < 256) return latin1[r];
  hb_codepoint_t gid = 0;
  return hb_font_get_nominal_glyph(hbFont, r, &gid) != 0;
}

base::Result<std::unique_ptr<FontFace>> ParseFace(std::shared_ptr<FtLibrary> library,
                                                  FontBytes bytes, int index) {
  FT_Face ft = nullptr;
  if (FT_Error err = FT_New_Memory_Face(library->get(), bytes.data.data(),
                                        static_cast<FT_Long>(bytes.data.size()), index, &ft);
      err != 0) {
    return base::Fail(FreeTypeError("parse font", err));
  }
  auto impl = std::make_unique<FontFace::Impl>();
  impl->library = std::move(library);
  // From here on the destructor releases the FreeType face.
  impl->ft = ft;

  // The blob gets its own reference to the file's bytes. Embedded data has no owner and needs no
  // release.
  void* user = bytes.owner ? new std::shared_ptr<const std::string>(bytes.owner) : nullptr;
  hb_blob_t* blob = hb_blob_create(reinterpret_cast<const char*>(bytes.data.data()),
                                   static_cast<unsigned>(bytes.data.size()),
                                   HB_MEMORY_MODE_READONLY, user, user ? ReleaseOwner : nullptr);
  // The move has to follow the copy of the owner above, or the blob would hold an empty pointer.
  impl->bytes = std::move(bytes);
  impl->hbFace = hb_face_create(blob, static_cast<unsigned>(index));
  // The HarfBuzz face keeps its own reference, so the local one can go.
  hb_blob_destroy(blob);
  impl->upem = static_cast<int>(hb_face_get_upem(impl->hbFace));
  impl->hbFont = hb_font_create(impl->hbFace);
  hb_ot_font_set_funcs(impl->hbFont);
  // No scale is ever set on this font, so it keeps HarfBuzz's default of units per em, which is
  // what the ink boxes rely on.
  impl->hbUnscaled = hb_font_create(impl->hbFace);
  hb_ot_font_set_funcs(impl->hbUnscaled);

  impl->family = ft->family_name != nullptr ? ft->family_name : "";
  impl->italic = (ft->style_flags & FT_STYLE_FLAG_ITALIC) != 0;
  impl->fixedWidth = FT_IS_FIXED_WIDTH(ft);
  // The weight in the OS/2 table wins over the bold flag; with neither, it stays at 400.
  if (auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(ft, FT_SFNT_OS2));
      os2 != nullptr && os2->usWeightClass > 0) {
    impl->weight = os2->usWeightClass;
  } else if ((ft->style_flags & FT_STYLE_FLAG_BOLD) != 0) {
    impl->weight = 700;
  }
  for (char32_t c = 0; c < 256; ++c) {
    hb_codepoint_t gid = 0;
    impl->latin1[c] = hb_font_get_nominal_glyph(impl->hbFont, c, &gid) != 0;
  }
  unsigned glyphs = hb_face_get_glyph_count(impl->hbFace);
  // The glyph count becomes the limit that Ink and LoadGlyph check glyph numbers against.
  impl->ink.resize(glyphs);
  impl->inkKnown.resize(glyphs);
  impl->SetPixelSize(kDefaultPixels, kDefaultPixels);
  return std::make_unique<FontFace>(std::move(impl));
}

base::Result<int> CountFaces(FtLibrary& library, std::span<const uint8_t> data) {
  // FreeType's handling of an empty collection header is not something to lean on: without a
  // face there is no face 0 to fall back to.
  if (data.size() >= 12 && std::memcmp(data.data(), "ttcf", 4) == 0 && ReadBE32(data, 8) == 0) {
    return base::Fail("font collection has no faces");
  }
  FT_Face ft = nullptr;
  // A negative index makes FreeType report the number of faces without picking one.
  if (FT_Error err = FT_New_Memory_Face(library.get(), data.data(),
                                        static_cast<FT_Long>(data.size()), -1, &ft);
      err != 0) {
    return base::Fail(FreeTypeError("parse font", err));
  }
  long count = ft->num_faces;
  FT_Done_Face(ft);
  if (count <= 0) return base::Fail("font collection has no faces");
  return static_cast<int>(count);
}

base::Result<std::unique_ptr<FontFace>> LoadFaceFile(std::shared_ptr<FtLibrary> library,
                                                     const std::string& path, int index) {
  auto data = base::ReadFile(path);
  if (!data) return base::Fail(data.error());
  auto owner = std::make_shared<const std::string>(std::move(*data));
  // The span points into the shared string. Moving the shared pointer later does not move the
  // characters, so the span stays valid.
  std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(owner->data()), owner->size());
  auto count = CountFaces(*library, bytes);
  if (!count) return base::Fail(count.error());
  if (index < 0 || index >= *count) index = 0;
  return ParseFace(std::move(library), FontBytes{bytes, std::move(owner)}, index);
}

FontFace::FontFace(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
FontFace::~FontFace() = default;

const std::string& FontFace::Family() const { return impl_->family; }
int FontFace::Weight() const { return impl_->weight; }
bool FontFace::Italic() const { return impl_->italic; }
bool FontFace::FixedWidth() const { return impl_->fixedWidth; }
int FontFace::UnitsPerEm() const { return impl_->upem; }
bool FontFace::HasGlyph(char32_t r) const { return impl_->HasGlyph(r); }

// A missing character gives 0, the font's glyph for undefined characters.
uint32_t FontFace::GlyphIndex(char32_t r) const {
  hb_codepoint_t gid = 0;
  return hb_font_get_nominal_glyph(impl_->hbFont, r, &gid) ? gid : 0;
}

void FontFace::SetPixelSize(uint16_t x, uint16_t y) { impl_->SetPixelSize(x, y); }
uint16_t FontFace::PixelSizeX() const { return impl_->ppemX; }
uint16_t FontFace::PixelSizeY() const { return impl_->ppemY; }

// Tries the richest form first and falls back when the font has nothing for this glyph: SVG,
// colour layers, PNG, outline, then a monochrome strike. An unknown glyph number, or one with no
// usable form, gives the default data.
GlyphData FontFace::LoadGlyph(uint32_t gid) {
  GlyphData d;
  Impl& f = *impl_;
  if (gid >= f.ink.size()) return d;

  if (hb_ot_color_has_svg(f.hbFace)) {
    hb_blob_t* blob = hb_ot_color_glyph_reference_svg(f.hbFace, gid);
    unsigned len = 0;
    const char* svg = hb_blob_get_data(blob, &len);
    if (len > 0) {
      d.Kind = GlyphKind::SVG;
      d.SVG.assign(svg, len);
      // The plain outline goes along with the SVG when there is one; its absence is no failure.
      LoadOutline(f.ft, gid, &d.Segments);
    }
    hb_blob_destroy(blob);
    if (d.Kind == GlyphKind::SVG) return d;
  }
  // With null outputs the call only counts the layers.
  if (hb_ot_color_has_layers(f.hbFace) &&
      hb_ot_color_glyph_get_layers(f.hbFace, gid, 0, nullptr, nullptr) > 0) {
    d.Kind = GlyphKind::ColorLayers;
    return d;
  }
  if (hb_ot_color_has_png(f.hbFace)) {
    // Takes the scaled font rather than the face, because the pixel size decides which PNG strike
    // is chosen.
    hb_blob_t* blob = hb_ot_color_glyph_reference_png(f.hbFont, gid);
    unsigned len = 0;
    const char* png = hb_blob_get_data(blob, &len);
    // Width and height sit in the IHDR chunk right after the 8-byte signature.
    if (len >= 24) {
      std::span<const uint8_t> p(reinterpret_cast<const uint8_t*>(png), len);
      d.Kind = GlyphKind::Bitmap;
      d.BitmapFormat = kBitmapPNG;
      // The signature takes 8 bytes and the chunk's length and type another 8, so the width is at
      // 16 and the height at 20. Hence the minimum of 24 bytes; shorter data falls through to the
      // outline.
      d.Width = static_cast<int>(ReadBE32(p, 16));
      d.Height = static_cast<int>(ReadBE32(p, 20));
      d.Bitmap.assign(p.begin(), p.end());
      const InkBox& ink = f.Ink(gid);
      if (ink.height < 0 && f.upem > 0) {
        // The drawn size follows the ink box, not the PNG. An ink height of -800 at 1000 units per
        // em and 20 pixels gives 16, and a PNG of 136 by 128 is then drawn 17 wide. Both sides are
        // at least 1.
        double h = -static_cast<double>(ink.height) * f.ppemY / f.upem;
        d.DrawHeight = std::max(1, static_cast<int>(std::lround(h)));
        d.DrawWidth = d.Height > 0 ? std::max(1, static_cast<int>(std::lround(
                                                     h * d.Width / static_cast<double>(d.Height))))
                                   : d.DrawHeight;
      }
    }
    hb_blob_destroy(blob);
    if (d.Kind == GlyphKind::Bitmap) return d;
  }
  if (LoadOutline(f.ft, gid, &d.Segments)) {
    d.Kind = GlyphKind::Outline;
    return d;
  }
  // Removes whatever a failed decomposition left behind.
  d.Segments.clear();
  if (!FT_HAS_FIXED_SIZES(f.ft)) return d;

  if (f.ftSizeStale) {
    if (FT_IS_SCALABLE(f.ft)) {
      FT_Set_Pixel_Sizes(f.ft, f.ppemX, f.ppemY);
    } else {
      // A bitmap-only face has fixed strikes: take the one nearest the asked size.
      int best = 0;
      for (int i = 1; i < f.ft->num_fixed_sizes; ++i) {
        // Strike sizes are in 26.6, hence the division by 64. The comparison is strict, so the
        // earlier strike wins a tie: asked for 14 with strikes of 12 and 16, it keeps 12.
        if (std::abs(f.ft->available_sizes[i].y_ppem / 64 - f.ppemY) <
            std::abs(f.ft->available_sizes[best].y_ppem / 64 - f.ppemY)) {
          best = i;
        }
      }
      FT_Select_Size(f.ft, best);
    }
    f.ftSizeStale = false;
  }
  if (FT_Load_Glyph(f.ft, gid, FT_LOAD_TARGET_MONO | FT_LOAD_RENDER) != 0) return d;
  const FT_Bitmap& bm = f.ft->glyph->bitmap;
  if (bm.pixel_mode != FT_PIXEL_MODE_MONO) return d;
  d.Kind = GlyphKind::Bitmap;
  d.BitmapFormat = kBitmapMono;
  d.Width = static_cast<int>(bm.width);
  d.Height = static_cast<int>(bm.rows);
  // The copy is packed without padding between rows: 5 by 7 pixels are 35 bits and take 5 bytes.
  d.Bitmap.assign((static_cast<size_t>(d.Width) * d.Height + 7) / 8, 0);
  for (int r = 0; r < d.Height; ++r) {
    const uint8_t* row = bm.buffer + static_cast<ptrdiff_t>(r) * bm.pitch;
    for (int c = 0; c < d.Width; ++c) {
      if ((row[c / 8] & (0x80 >> (c % 8))) == 0) continue;
      // Source rows start at a new byte, but the packed rows run on. With a width of 5, row 1,
      // column 2 is bit 7, the lowest bit of byte 0.
      size_t bit = static_cast<size_t>(r) * d.Width + c;
      d.Bitmap[bit / 8] |= static_cast<uint8_t>(0x80 >> (bit % 8));
    }
  }
  return d;
}

}  // namespace zelk::shape
