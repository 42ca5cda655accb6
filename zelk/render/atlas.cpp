/*
 * Rasterises glyphs, icons and images on the CPU and packs them into two pixel pages, one byte per
 * pixel for coverage and four for colour. An Ensure call looks up its key first; on a miss it
 * produces pixels, reserves a cell through allocMono or allocColor, copies the rows in, queues a
 * DirtyRect and stores the entry. Reserving may double the page's height, which rewrites stored
 * UVs, or restart the page, which erases its entries, so the height and pixel buffer are read only
 * afterwards. Pages, shelves, maps and the dirty list must stay in step.
 */
#include "zelk/render/atlas.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include <png.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "zelk/render/svg.hpp"

namespace zelk::render {

namespace {

// Pages never grow past this height; a request beyond it is refused rather than looping.
constexpr int32_t kMaxPageHeight = 1 << 28;

// One FreeType library for the outline rasteriser, made on first use and released at exit.
FT_Library ftLibrary() {
  struct Holder {
    Holder() {
      // A failed start leaves lib null and is not tried again, so callers must check the returned
      // handle.
      if (FT_Init_FreeType(&lib) != 0) lib = nullptr;
    }
    ~Holder() {
      if (lib != nullptr) FT_Done_FreeType(lib);
    }
    FT_Library lib = nullptr;
  };
  static Holder holder;
  return holder.lib;
}

}  // namespace

// Places cells left to right and starts a new row when the current one is full. With pad 1 on a
// 512-pixel page, a first cell 10 wide and 20 high goes to (1, 1) and moves x to 12; if the next
// cell does not fit beside it, the new row starts at y 21 and that cell is placed at y 22.
std::optional<shelf::Spot> shelf::alloc(int32_t w, int32_t h, int32_t pageW, int32_t pageH) {
  if (w + 2 * pad > pageW) return std::nullopt;
  if (x + w + 2 * pad > pageW) {
    x = 0;
    y = y + rowH + pad;
    rowH = 0;
  }
  // Returning here leaves x, y and rowH usable, so the caller can grow the page and call again
  // with the same size.
  if (y + h + 2 * pad > pageH) return std::nullopt;
  Spot s{x + pad, y + pad};
  x = x + w + 2 * pad;
  rowH = std::max(rowH, h);
  return s;
}

// Blends the four source pixels nearest to each destination pixel's centre. At most four are read
// however strong the reduction, so a large shrink skips source pixels. Source data that is too
// short gives an all-zero result of the requested size.
std::vector<uint8_t> scaleBilinear(std::span<const uint8_t> src, int w, int h, int channels, int dw,
                                   int dh) {
  std::vector<uint8_t> dst(static_cast<size_t>(dw) * dh * channels);
  if (w <= 0 || h <= 0 || src.size() < static_cast<size_t>(w) * h * channels) return dst;
  for (int y = 0; y < dh; ++y) {
    // Maps pixel centres, not corners: with h = 4 and dh = 2, row 0 gives 0.5 * 4 / 2 - 0.5 = 0.5,
    // an even mix of source rows 0 and 1. The clamp keeps edge pixels from reading outside the
    // source.
    double fy = std::clamp((y + 0.5) * h / dh - 0.5, 0.0, static_cast<double>(h - 1));
    int y0 = static_cast<int>(fy);
    int y1 = std::min(y0 + 1, h - 1);
    double ty = fy - y0;
    for (int x = 0; x < dw; ++x) {
      double fx = std::clamp((x + 0.5) * w / dw - 0.5, 0.0, static_cast<double>(w - 1));
      int x0 = static_cast<int>(fx);
      int x1 = std::min(x0 + 1, w - 1);
      double tx = fx - x0;
      for (int c = 0; c < channels; ++c) {
        auto at = [&](int px, int py) -> double {
          return src[(static_cast<size_t>(py) * w + px) * channels + c];
        };
        double top = at(x0, y0) * (1 - tx) + at(x1, y0) * tx;
        double bottom = at(x0, y1) * (1 - tx) + at(x1, y1) * tx;
        dst[(static_cast<size_t>(y) * dw + x) * channels + c] =
            static_cast<uint8_t>(top * (1 - ty) + bottom * ty + 0.5);
      }
    }
  }
  return dst;
}

std::vector<uint8_t> scaleArea(std::span<const uint8_t> src, int w, int h, int dw, int dh) {
  // Bilinear is used only if neither side shrinks; when one side shrinks and the other grows, the
  // area average below handles both.
  if (dw >= w && dh >= h) return scaleBilinear(src, w, h, 4, dw, dh);
  std::vector<uint8_t> dst(static_cast<size_t>(dw) * dh * 4);
  if (w <= 0 || h <= 0 || src.size() < static_cast<size_t>(w) * h * 4) return dst;
  // Each destination pixel averages the source area it covers, partial pixels by their share;
  // premultiplied colour averages without dark fringes.
  const double sx = static_cast<double>(w) / dw;
  const double sy = static_cast<double>(h) / dh;
  for (int y = 0; y < dh; ++y) {
    const double y0 = y * sy, y1 = (y + 1) * sy;
    for (int x = 0; x < dw; ++x) {
      // Shrinking 3 pixels to 2 gives sx = 1.5, so destination pixel 0 covers 0 to 1.5: source
      // pixel 0 weighs 1 and source pixel 1 weighs 0.5.
      const double x0 = x * sx, x1 = (x + 1) * sx;
      double acc[4] = {0, 0, 0, 0};
      double area = 0;
      for (int py = static_cast<int>(y0); py < std::min(h, static_cast<int>(std::ceil(y1))); ++py) {
        const double cy = std::min<double>(py + 1, y1) - std::max<double>(py, y0);
        for (int px = static_cast<int>(x0); px < std::min(w, static_cast<int>(std::ceil(x1)));
             ++px) {
          const double c = cy * (std::min<double>(px + 1, x1) - std::max<double>(px, x0));
          const uint8_t* p = &src[(static_cast<size_t>(py) * w + px) * 4];
          for (int k = 0; k < 4; ++k) acc[k] += p[k] * c;
          area += c;
        }
      }
      uint8_t* out = &dst[(static_cast<size_t>(y) * dw + x) * 4];
      for (int k = 0; k < 4; ++k) {
        // Dividing by the area actually summed, not by sx * sy, keeps the average right where
        // rounding or the edge limits trimmed the covered range.
        out[k] = area > 0 ? static_cast<uint8_t>(std::min(255.0, acc[k] / area + 0.5)) : 0;
      }
    }
  }
  return dst;
}

FontAtlas::FontAtlas(float s)
    : scale(s < 1 ? 1.0f : s),
      monoPix(static_cast<size_t>(kAtlasPageSize) * kAtlasPageSize, 0),
      monoW(kAtlasPageSize),
      monoH(kAtlasPageSize),
      colorPix(static_cast<size_t>(kAtlasPageSize) * kAtlasPageSize * 4, 0),
      colorW(kAtlasPageSize),
      colorH(kAtlasPageSize) {
  icons.reserve(32);
}

std::unique_ptr<FontAtlas> NewAtlasScale(float scale) { return std::make_unique<FontAtlas>(scale); }

// Gives the origin and size as fractions of the page, not two corners: x 256 and width 64 on a
// 512-wide page become 0.5 and 0.125. The vertical values go stale whenever the page height
// changes.
Rect FontAtlas::cellUV(int32_t x, int32_t y, int32_t w, int32_t h, int32_t pageW,
                       int32_t pageH) const {
  auto fw = static_cast<float>(pageW);
  auto fh = static_cast<float>(pageH);
  return Rect{static_cast<float>(x) / fw, static_cast<float>(y) / fh, static_cast<float>(w) / fw,
              static_cast<float>(h) / fh};
}

// ---- page growth ----

void FontAtlas::growMono(int32_t height) {
  int32_t oldH = monoH;
  // A height no greater than the current one, such as the 0 passed by allocMono, means doubling.
  // The width never changes, so the resize keeps each existing row at its offset and only appends
  // empty rows.
  int32_t newH = height > monoH ? height : monoH * 2;
  monoPix.resize(static_cast<size_t>(monoW) * newH, 0);
  monoH = newH;
  // Pixel positions stay put but are now a smaller fraction of the page, so stored UVs are
  // recomputed from the phys fields. Only glyphs on this page are touched, as the map holds glyphs
  // of both pages.
  for (auto& [k, e] : glyphs) {
    if (e.Page == Page::Mono) e.UV = cellUV(e.physX, e.physY, e.physW, e.physH, monoW, monoH);
  }
  for (auto& [k, e] : icons) e.UV = cellUV(e.physX, e.physY, e.physW, e.physH, monoW, monoH);
  // Quads already in the bound draw list carry UVs for the old height. Growing from 512 to 1024
  // multiplies their vertical values by 0.5, so they still point at the same pixels.
  if (oldH > 0 && drawList != nullptr) {
    drawList->ScalePageUVY(Page::Mono, static_cast<float>(oldH) / static_cast<float>(newH));
  }
  fullRebuild = true;
}

// Does for the colour page what growMono does for the mono page, with images in place of icons and
// four bytes per pixel.
void FontAtlas::growColor(int32_t height) {
  int32_t oldH = colorH;
  int32_t newH = height > colorH ? height : colorH * 2;
  colorPix.resize(static_cast<size_t>(colorW) * newH * 4, 0);
  colorH = newH;
  for (auto& [k, e] : glyphs) {
    if (e.Page == Page::Color) e.UV = cellUV(e.physX, e.physY, e.physW, e.physH, colorW, colorH);
  }
  for (auto& [k, e] : images) e.UV = cellUV(e.physX, e.physY, e.physW, e.physH, colorW, colorH);
  if (oldH > 0 && drawList != nullptr) {
    drawList->ScalePageUVY(Page::Color, static_cast<float>(oldH) / static_cast<float>(newH));
  }
  fullRebuild = true;
}

// Tries the shelf, then grows or restarts the page until the cell fits. Too wide a cell is refused
// at once, since growth adds only height. With a limit of 4096 a page of 2048 may still double,
// while a page of 4096 is restarted instead.
std::optional<shelf::Spot> FontAtlas::allocMono(int32_t w, int32_t h) {
  if (w + 2 * monoShelf.pad > monoW) return std::nullopt;
  bool dropped = false;
  for (;;) {
    if (auto s = monoShelf.alloc(w, h, monoW, monoH)) return s;
    // Past half the maximum another doubling would exceed kMaxPageHeight, so the request fails
    // here.
    if (monoH > kMaxPageHeight / 2) return std::nullopt;
    if (maxPageSize > 0 && static_cast<int64_t>(monoH) * 2 > maxPageSize) {
      // As the colour page: a page the device cannot hold would blank all text, so it starts
      // again and what is drawn is packed anew.
      if (dropped) return std::nullopt;
      dropMono();
      dropped = true;
      continue;
    }
    growMono(0);
  }
}

std::optional<shelf::Spot> FontAtlas::allocColor(int32_t w, int32_t h) {
  if (w + 2 * colorShelf.pad > colorW) return std::nullopt;
  bool dropped = false;
  for (;;) {
    if (auto s = colorShelf.alloc(w, h, colorW, colorH)) return s;
    if (colorH > kMaxPageHeight / 2) return std::nullopt;
    if (maxPageSize > 0 && static_cast<int64_t>(colorH) * 2 > maxPageSize) {
      // Growing would pass what the device can hold: start the page again instead; what is
      // still drawn is packed anew on its next draw.
      if (dropped) return std::nullopt;
      dropColor();
      dropped = true;
      continue;
    }
    growColor(0);
  }
}

// Restarts the colour page at its first height with no entries. Pending colour rectangles go too,
// because their positions belong to the old layout. Raising colorGen tells holders of cached UVs
// that those now point at dropped content.
void FontAtlas::dropColor() {
  std::erase_if(glyphs, [](const auto& kv) { return kv.second.Page == Page::Color; });
  images.clear();
  std::erase_if(dirty, [](const DirtyRect& d) { return d.Page == Page::Color; });
  colorH = kAtlasPageSize;
  colorPix.assign(static_cast<size_t>(colorW) * colorH * 4, 0);
  colorShelf.x = 0;
  colorShelf.y = 0;
  colorShelf.rowH = 0;
  ++colorGen;
  fullRebuild = true;
}

// The mono counterpart of dropColor: it erases mono glyphs and all icons, while colour glyphs and
// images keep their places.
void FontAtlas::dropMono() {
  std::erase_if(glyphs, [](const auto& kv) { return kv.second.Page == Page::Mono; });
  icons.clear();
  std::erase_if(dirty, [](const DirtyRect& d) { return d.Page == Page::Mono; });
  monoH = kAtlasPageSize;
  monoPix.assign(static_cast<size_t>(monoW) * monoH, 0);
  monoShelf.x = 0;
  monoShelf.y = 0;
  monoShelf.rowH = 0;
  ++monoGen;
  fullRebuild = true;
}

// Restarts only a page already taller than the new limit; a page exactly at the limit is kept.
// Later requests meet the limit in allocMono and allocColor.
void FontAtlas::SetMaxPageSize(int32_t size) {
  maxPageSize = size > 0 ? size : 0;
  if (maxPageSize > 0 && colorH > maxPageSize) dropColor();
  if (maxPageSize > 0 && monoH > maxPageSize) dropMono();
}

int32_t FontAtlas::maxCellHeight(const shelf& sh) const {
  // The padding above and below counts against the limit, so with pad 1 a limit of 2048 leaves
  // 2046 rows for a cell.
  return maxPageSize > 0 ? std::max(1, maxPageSize - 2 * sh.pad) : INT32_MAX;
}

// ---- packing ----

std::optional<GlyphEntry> FontAtlas::packMono(Coverage bm) {
  return packPixels(Page::Mono, std::move(bm.Pix), bm.W, bm.H);
}

std::optional<GlyphEntry> FontAtlas::packColor(RGBAImage img, bool colorFlag) {
  auto e = packPixels(Page::Color, std::move(img.Pix), img.W, img.H);
  if (e) e->Color = colorFlag;
  return e;
}

// Shared path of packMono and packColor: fits the pixels to the page, reserves a cell, copies the
// rows and builds the entry. It does not store the entry in a map; the glyph code does that.
std::optional<GlyphEntry> FontAtlas::packPixels(Page page, std::vector<uint8_t> pix, int32_t w,
                                                int32_t h) {
  const bool mono = page == Page::Mono;
  const size_t bpp = mono ? 1 : 4;
  const int32_t usable =
      std::max(1, (mono ? monoW : colorW) - 2 * (mono ? monoShelf.pad : colorShelf.pad));
  // Empty sizes become one pixel, and the buffer is padded with zeros or cut to match, so the
  // scaling and row copies below never read past its end.
  w = std::max(1, w);
  h = std::max(1, h);
  pix.resize(static_cast<size_t>(w) * h * bpp, 0);
  // Wider than the page: scaled down to fit, never placed past its edge.
  if (w > usable) {
    int32_t nh = std::max(1, static_cast<int32_t>(static_cast<double>(h) * usable / w));
    pix = scaleBilinear(pix, w, h, static_cast<int>(bpp), usable, nh);
    w = usable;
    h = nh;
  }
  // Taller than the device allows a colour page to be: scaled down the same way.
  if (const int32_t maxH = maxCellHeight(colorShelf); !mono && h > maxH) {
    int32_t nw = std::max(1, static_cast<int32_t>(static_cast<double>(w) * maxH / h));
    pix = scaleArea(pix, w, h, nw, maxH);
    w = nw;
    h = maxH;
  }
  auto spot = mono ? allocMono(w, h) : allocColor(w, h);
  if (!spot) return std::nullopt;

  // Read after allocating: the page may have grown.
  std::vector<uint8_t>& pagePix = mono ? monoPix : colorPix;
  const int32_t pageW = mono ? monoW : colorW;
  const int32_t pageH = mono ? monoH : colorH;
  DirtyRect d{page, spot->X, spot->Y, w, h, {}};
  for (int32_t r = 0; r < h; ++r) {
    std::memcpy(&pagePix[(static_cast<size_t>(spot->Y + r) * pageW + spot->X) * bpp],
                &pix[static_cast<size_t>(r) * w * bpp], static_cast<size_t>(w) * bpp);
  }
  // The tightly packed pixels move into the upload record only after the copy above has read them.
  d.Pix = std::move(pix);
  dirty.push_back(std::move(d));

  GlyphEntry e;
  e.Page = page;
  e.UV = cellUV(spot->X, spot->Y, w, h, pageW, pageH);
  // The logical size comes from the final pixel size, after any reduction above, so an oversized
  // bitmap also reports smaller W and H.
  e.W = static_cast<float>(w) / scale;
  e.H = static_cast<float>(h) / scale;
  e.physW = w;
  e.physH = h;
  e.physX = spot->X;
  e.physY = spot->Y;
  return e;
}

// ---- glyphs ----

namespace {

struct OutlineRaster {
  std::vector<uint8_t> pix;
  int32_t w = 0;
  int32_t h = 0;
  int32_t left = 0;  // the bitmap's corner relative to the pen's whole pixel, y down
  int32_t top = 0;
};

// Tells how many entries of Args the operation uses; the rest must not be read as points.
const OutlinePoint* segmentPoints(const Segment& s, int* n) {
  switch (s.Op) {
    case SegmentOp::MoveTo:
    case SegmentOp::LineTo:
      *n = 1;
      break;
    case SegmentOp::QuadTo:
      *n = 2;
      break;
    case SegmentOp::CubeTo:
      *n = 3;
      break;
  }
  return s.Args.data();
}

// Fills the outline with anti-aliased area coverage (non-zero winding) through FreeType's
// rasteriser. The bitmap keeps two empty pixels on every side and always reaches the pen origin
// on its right and the baseline at its bottom.
std::optional<OutlineRaster> rasterizeOutline(const std::vector<Segment>& segs, int upem,
                                              uint16_t pixelSize, float shift) {
  // Font units to pixels: 32 pixels at 2048 units per em gives 1/64. A pixel size of 0 falls back
  // to 14, and the em size is kept at 1 or more to avoid dividing by zero.
  double a = (pixelSize == 0 ? 14.0 : static_cast<double>(pixelSize)) / std::max(1, upem);
  double minX = 1e9, minY = 1e9, maxX = 0, maxY = 0;
  for (const Segment& s : segs) {
    int n = 0;
    // Control points are included in the bounds. A Bézier curve stays inside the hull of its
    // points, so the box may be larger than the ink but not smaller than the curve.
    const OutlinePoint* p = segmentPoints(s, &n);
    for (int i = 0; i < n; ++i) {
      double x = p[i].X * a, y = -p[i].Y * a;
      minX = std::min(minX, x);
      minY = std::min(minY, y);
      maxX = std::max(maxX, x);
      maxY = std::max(maxY, y);
    }
  }
  if (segs.empty()) minX = minY = maxX = maxY = 0;

  // Only x takes the shift, as the subpixel phase is horizontal. Floor and ceil widen the box to
  // whole pixels.
  double x0 = std::floor(minX + shift), x1 = std::ceil(maxX + shift);
  double y0 = std::floor(minY), y1 = std::ceil(maxY);
  // Glyphs this size are not text; refuse before allocating.
  if (x1 - x0 > 16384 || y1 - y0 > 16384) return std::nullopt;
  OutlineRaster r;
  r.w = std::max(2, static_cast<int32_t>(x1 - x0) + 4);
  r.h = std::max(2, static_cast<int32_t>(y1 - y0) + 4);
  r.left = static_cast<int32_t>(x0) - 2;
  r.top = static_cast<int32_t>(y0) - 2;
  r.pix.assign(static_cast<size_t>(r.w) * r.h, 0);
  if (segs.empty()) return r;

  // FreeType's bitmap has its origin at the lower-left corner with y up.
  std::vector<FT_Vector> points;
  std::vector<char> tags;
  std::vector<short> contours;
  auto place = [&](const OutlinePoint& p, char tag) {
    // Moves a point into the bitmap, flipping y. If the outline spans y from -10 to 0, top is -12
    // and h is 14, so a baseline point gets 14 - 12 = 2, just above the two empty rows. FreeType
    // takes 26.6 fixed point, hence the factor 64.
    double bx = p.X * a + shift - r.left;
    double by = r.h - (-p.Y * a - r.top);
    points.push_back(FT_Vector{static_cast<FT_Pos>(std::lround(bx * 64)),
                               static_cast<FT_Pos>(std::lround(by * 64))});
    tags.push_back(tag);
  };
  size_t contourStart = 0;
  auto closeContour = [&] {
    // A contour is recorded as the index of its last point. The test skips contours without
    // points, such as the one before the first MoveTo.
    if (points.size() > contourStart) {
      contours.push_back(static_cast<short>(points.size() - 1));
      contourStart = points.size();
    }
  };
  for (const Segment& s : segs) {
    if (s.Op == SegmentOp::MoveTo) {
      closeContour();
      place(s.Args[0], FT_CURVE_TAG_ON);
      continue;
    }
    // A drawing step with no contour open starts one at the pen origin.
    if (points.size() == contourStart) place(OutlinePoint{}, FT_CURVE_TAG_ON);
    switch (s.Op) {
      case SegmentOp::LineTo:
        place(s.Args[0], FT_CURVE_TAG_ON);
        break;
      case SegmentOp::QuadTo:
        place(s.Args[0], FT_CURVE_TAG_CONIC);
        place(s.Args[1], FT_CURVE_TAG_ON);
        break;
      case SegmentOp::CubeTo:
        place(s.Args[0], FT_CURVE_TAG_CUBIC);
        place(s.Args[1], FT_CURVE_TAG_CUBIC);
        place(s.Args[2], FT_CURVE_TAG_ON);
        break;
      case SegmentOp::MoveTo:
        break;
    }
  }
  closeContour();
  // The outline's counts and contour ends are stored as short, so larger totals are refused before
  // any narrowed value reaches FreeType.
  if (points.size() > SHRT_MAX || contours.size() > SHRT_MAX) return std::nullopt;

  FT_Library lib = ftLibrary();
  if (lib == nullptr) return std::nullopt;
  FT_Outline outline{};
  outline.n_points = static_cast<short>(points.size());
  outline.n_contours = static_cast<short>(contours.size());
  outline.points = points.data();
  outline.tags = tags.data();
  outline.contours = contours.data();
  outline.flags = FT_OUTLINE_NONE;
  FT_Bitmap bmp{};
  bmp.rows = static_cast<unsigned>(r.h);
  bmp.width = static_cast<unsigned>(r.w);
  // A positive pitch makes the first row in memory the top one, which matches the page layout even
  // though outline y points up.
  bmp.pitch = r.w;
  bmp.buffer = r.pix.data();
  bmp.num_grays = 256;
  bmp.pixel_mode = FT_PIXEL_MODE_GRAY;
  if (FT_Outline_Get_Bitmap(lib, &outline, &bmp) != 0) return std::nullopt;
  return r;
}

// One bit per pixel, most significant first, rows packed back to back.
std::optional<std::vector<uint8_t>> decodeMono(const GlyphData& g) {
  if (g.Width <= 0 || g.Height <= 0) return std::nullopt;
  size_t bits = static_cast<size_t>(g.Width) * g.Height;
  if (g.Bitmap.size() < (bits + 7) / 8) return std::nullopt;
  std::vector<uint8_t> cov(bits, 0);
  for (size_t i = 0; i < bits; ++i) {
    // Pixel 9, for example, is read from byte 1 with mask 0x40. Rows are not padded to whole
    // bytes, so the index runs on across row ends.
    if (g.Bitmap[i / 8] & (0x80 >> (i % 8))) cov[i] = 255;
  }
  return cov;
}

std::optional<RGBAImage> decodePNG(const std::vector<uint8_t>& bytes) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return std::nullopt;
  // The format must be set before PNG_IMAGE_SIZE, which derives the buffer size from it.
  image.format = PNG_FORMAT_RGBA;
  if (image.width == 0 || image.height == 0 || image.width > 4096 || image.height > 4096) {
    png_image_free(&image);
    return std::nullopt;
  }
  RGBAImage img;
  img.W = static_cast<int32_t>(image.width);
  img.H = static_cast<int32_t>(image.height);
  img.Pix.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, img.Pix.data(), 0, nullptr)) {
    png_image_free(&image);
    return std::nullopt;
  }
  // The colour page holds premultiplied colour.
  for (size_t i = 0; i + 3 < img.Pix.size(); i += 4) {
    unsigned al = img.Pix[i + 3];
    // Scales each colour channel by alpha with rounding: 200 at alpha 128 becomes (25600 + 127) /
    // 255 = 100. Filtering later relies on this premultiplied form.
    for (int c = 0; c < 3; ++c)
      img.Pix[i + c] = static_cast<uint8_t>((img.Pix[i + c] * al + 127) / 255);
  }
  return img;
}

}  // namespace

// An invisible 1 × 1 cell for glyphs that cannot be drawn. The caller caches it like any other
// entry, so the failed work is not repeated on each draw. If even this cannot be packed, the entry
// has zero size.
GlyphEntry FontAtlas::blankGlyph() {
  auto e = packMono(Coverage{1, 1, {0}});
  return e ? *e : GlyphEntry{};
}

// Turns one glyph into a packed entry and always returns something, falling back to blankGlyph on
// failure. The face must already be set to the wanted pixel size, because the outline scale is
// read from it. Only outlines use shift and set Origin.
GlyphEntry FontAtlas::bakeGlyph(GlyphFace& face, uint32_t gid, float shift) {
  GlyphData g = face.LoadGlyph(gid);
  switch (g.Kind) {
    case GlyphKind::Outline:
    case GlyphKind::SVG: {
      auto r = rasterizeOutline(g.Segments, face.UnitsPerEm(), face.PixelSizeX(), shift);
      if (!r) return blankGlyph();
      auto e = packMono(Coverage{r->w, r->h, std::move(r->pix)});
      if (!e) return blankGlyph();
      e->Pad = PadLogical();
      e->Origin = true;
      // The offsets are in pixels and become logical points: a left of -2 at scale 2 gives -1.
      e->OffX = static_cast<float>(r->left) / std::max(1.0f, scale);
      e->OffY = static_cast<float>(r->top) / std::max(1.0f, scale);
      return *e;
    }
    case GlyphKind::Bitmap:
      if (g.BitmapFormat == kBitmapMono) {
        if (auto cov = decodeMono(g)) {
          if (auto e = packMono(Coverage{g.Width, g.Height, std::move(*cov)})) return *e;
        }
      } else if (g.BitmapFormat == kBitmapPNG) {
        if (auto img = decodePNG(g.Bitmap)) {
          // A strike whose size differs from the wanted draw size is resampled once here, so the
          // packed cell already has its final size.
          if (g.DrawWidth > 0 && g.DrawHeight > 0 &&
              (g.DrawWidth != img->W || g.DrawHeight != img->H)) {
            img->Pix = scaleArea(img->Pix, img->W, img->H, g.DrawWidth, g.DrawHeight);
            img->W = g.DrawWidth;
            img->H = g.DrawHeight;
          }
          if (auto e = packColor(std::move(*img), true)) return *e;
        }
      }
      return blankGlyph();
    case GlyphKind::ColorLayers:
    case GlyphKind::None:
      break;
  }
  return blankGlyph();
}

// Returns the cached glyph or bakes it at one of four horizontal phases. Bitmap and blank glyphs
// do not depend on the phase, so they are kept once under phase 0 and serve all four.
GlyphEntry FontAtlas::EnsureGlyphSubpixel(uint32_t faceID, GlyphFace& face, uint32_t gid,
                                          uint16_t ppem, uint8_t subX) {
  subX &= 3;
  if (ppem == 0) ppem = 1;
  glyphKey key0{faceID, gid, ppem, 0};
  // A phase 0 entry answers other phases only when it is not positioned from the origin; an
  // outline needs its own raster per phase.
  if (auto it = glyphs.find(key0); it != glyphs.end() && (subX == 0 || !it->second.Origin)) {
    return it->second;
  }
  glyphKey key{faceID, gid, ppem, subX};
  if (subX != 0) {
    if (auto it = glyphs.find(key); it != glyphs.end()) return it->second;
  }
  face.SetPixelSize(ppem, ppem);
  GlyphEntry e = bakeGlyph(face, gid, static_cast<float>(subX) * 0.25f);
  // Stored after baking, because packing may restart a page and erase its glyphs; the new entry
  // must not be among them. Phase 3, for example, was baked with a shift of 0.75 pixels.
  glyphs[e.Origin ? key : key0] = e;
  return e;
}

// ---- icons ----

std::optional<Rect> FontAtlas::ensureIcon(const std::string& key, std::string_view name,
                                          const icons::Icon& icon, int size) {
  if (icon.Empty()) return std::nullopt;
  // Packed icons are found before the failure check, so a name that failed at one size still
  // returns the sizes it already has. Failures are kept by bare name, not by key.
  if (auto it = icons.find(key); it != icons.end()) return it->second.UV;
  std::string failKey(name);
  if (iconFails.contains(failKey)) return std::nullopt;

  // Wider than the page can hold: rasterise at the widest size that fits; the quad still covers
  // the size asked for, so the icon is drawn a little softer instead of past the page edge.
  int px = std::min(size, static_cast<int>(monoW - 2 * monoShelf.pad));
  std::optional<icons::AlphaMask> mask;
  if (HasSVGOverride(name)) {
    auto r = rasterizeOverrideSVG(name, px);
    if (r) mask = std::move(*r);
  } else {
    auto r = icon.Alpha(px);
    if (r) mask = std::move(*r);
  }
  // The pixel count must match the size exactly, since the row copies below trust W and H.
  if (!mask || mask->W <= 0 || mask->H <= 0 ||
      mask->Pix.size() != static_cast<size_t>(mask->W) * mask->H) {
    iconFails.insert(std::move(failKey));
    return std::nullopt;
  }

  auto spot = allocMono(mask->W, mask->H);
  if (!spot) {
    iconFails.insert(std::move(failKey));
    return std::nullopt;
  }
  for (int32_t r = 0; r < mask->H; ++r) {
    std::memcpy(&monoPix[static_cast<size_t>(spot->Y + r) * monoW + spot->X],
                &mask->Pix[static_cast<size_t>(r) * mask->W], static_cast<size_t>(mask->W));
  }
  IconEntry e;
  e.UV = cellUV(spot->X, spot->Y, mask->W, mask->H, monoW, monoH);
  e.physW = mask->W;
  e.physH = mask->H;
  e.physX = spot->X;
  e.physY = spot->Y;
  // The mask's pixels are moved out here, after the last copy from them.
  dirty.push_back(DirtyRect{Page::Mono, spot->X, spot->Y, mask->W, mask->H, std::move(mask->Pix)});
  icons.emplace(key, e);
  return e.UV;
}

// The size is part of the key, so "close" at 16 pixels is stored as "close@16" and several sizes
// can live side by side.
std::optional<Rect> FontAtlas::EnsureIconPx(std::string_view name, const icons::Icon& icon,
                                            int px) {
  if (px <= 0) px = 1;
  std::string key(name);
  key += '@';
  key += std::to_string(px);
  return ensureIcon(key, name, icon, px);
}

std::optional<Rect> FontAtlas::EnsureIcon(std::string_view name, const icons::Icon& icon) {
  // At scale 1.5 this gives 30 pixels. The key does not hold the size, which works because
  // SetScale clears the icons.
  int size = std::max(8, static_cast<int>(20 * scale + 0.5f));
  return ensureIcon(std::string(name), name, icon, size);
}

std::optional<Rect> FontAtlas::IconUV(std::string_view key) const {
  // The key must be the one used for storing, with "@" and the size for icons made by
  // EnsureIconPx. Nothing is rasterised on a miss.
  auto it = icons.find(std::string(key));
  if (it == icons.end()) return std::nullopt;
  return it->second.UV;
}

// ---- images ----

std::optional<ImageEntry> FontAtlas::EnsureImage(std::string_view key, const RGBAImage& img) {
  if (key.empty()) return std::nullopt;
  std::string k(key);
  // The key alone decides a hit: while an entry exists, different pixels passed under the same key
  // are ignored.
  if (auto it = images.find(k); it != images.end()) return it->second;
  if (img.W <= 0 || img.H <= 0 ||
      img.Pix.size() < static_cast<size_t>(img.W) * static_cast<size_t>(img.H) * 4) {
    return std::nullopt;
  }

  int32_t usable = std::max(1, colorW - 2 * colorShelf.pad);
  int32_t w = img.W, h = img.H;
  std::vector<uint8_t> scaled;
  std::span<const uint8_t> pix(img.Pix.data(), static_cast<size_t>(w) * h * 4);
  // With 510 usable columns, a 1020 × 300 image becomes 510 × 150, keeping its proportions.
  if (w > usable) {
    int32_t nh = std::max(1, static_cast<int32_t>(static_cast<double>(h) * usable / w + 0.5));
    scaled = scaleBilinear(pix, w, h, 4, usable, nh);
    pix = scaled;
    w = usable;
    h = nh;
  }
  // Taller than the largest texture: scaled down so the page stays within the device's limit.
  if (const int32_t maxH = maxCellHeight(colorShelf); h > maxH) {
    int32_t nw = std::max(1, static_cast<int32_t>(static_cast<double>(w) * maxH / h + 0.5));
    // pix may be a view of scaled at this point. scaleArea builds its result in a new buffer
    // before the assignment replaces the old one, and pix must then be pointed at the new data.
    scaled = scaleArea(pix, w, h, nw, maxH);
    pix = scaled;
    w = nw;
    h = maxH;
  }
  auto spot = allocColor(w, h);
  if (!spot) return std::nullopt;
  for (int32_t r = 0; r < h; ++r) {
    std::memcpy(&colorPix[(static_cast<size_t>(spot->Y + r) * colorW + spot->X) * 4],
                &pix[static_cast<size_t>(r) * w * 4], static_cast<size_t>(w) * 4);
  }
  // The record takes its own copy, as pix may view the caller's image.
  dirty.push_back(DirtyRect{Page::Color, spot->X, spot->Y, w, h, {pix.begin(), pix.end()}});

  ImageEntry e;
  e.UV = cellUV(spot->X, spot->Y, w, h, colorW, colorH);
  e.W = static_cast<float>(w) / scale;
  e.H = static_cast<float>(h) / scale;
  e.physW = w;
  e.physH = h;
  e.physX = spot->X;
  e.physY = spot->Y;
  images.emplace(std::move(k), e);
  if (e.physW == 0) return std::nullopt;
  return e;
}

std::optional<ImageEntry> FontAtlas::ImageUV(std::string_view key) const {
  auto it = images.find(std::string(key));
  if (it == images.end() || it->second.physW == 0) return std::nullopt;
  return it->second;
}

// ---- scale ----

void FontAtlas::SetScale(float s) {
  if (s < 1) s = 1;
  // An unchanged scale returns early, which keeps every cached entry.
  if (s == scale) return;
  scale = s;
  std::fill(monoPix.begin(), monoPix.end(), 0);
  monoShelf.x = 0;
  monoShelf.y = 0;
  monoShelf.rowH = 0;
  // Clears colour glyphs too, since their sizes depend on the scale. Images stay, so the colour
  // shelf is not rewound; new cells would otherwise overwrite them.
  glyphs.clear();
  icons.clear();
  iconFails.clear();
  // Pending colour uploads are dropped with the mono ones, though their pixels remain in colorPix.
  // The full rebuild flag must therefore be set to cover both pages.
  dirty.clear();
  fullRebuild = true;
}

}  // namespace zelk::render
