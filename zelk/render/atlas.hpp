#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "zelk/icons/icon.hpp"
#include "zelk/render/atlas_source.hpp"
#include "zelk/render/draw_list.hpp"
#include "zelk/render/glyph_face.hpp"
#include "zelk/render/image.hpp"
#include "zelk/render/rect.hpp"

namespace zelk::render {

// Side of both pages when the atlas is made; pages only grow in height.
inline constexpr int32_t kAtlasPageSize = 512;

// Packing state of one page: rows of items left to right, each row as tall as its tallest item.
struct shelf {
  int32_t x = 0;     // next free column of the current row
  int32_t y = 0;     // top of the current row
  int32_t rowH = 0;  // tallest item of the current row
  int32_t pad = 1;   // empty pixels around every item

  struct Spot {
    int32_t X = 0;
    int32_t Y = 0;
  };

  // The top-left corner of a w × h cell, or nothing when the page is too short (a new row may
  // have been started). An item wider than the page less its padding is never placed: it would
  // reach past the page's right edge.
  std::optional<Spot> alloc(int32_t w, int32_t h, int32_t pageW, int32_t pageH);
};

struct glyphKey {
  uint32_t faceID = 0;
  uint32_t gid = 0;
  uint16_t ppem = 1;
  uint8_t subX = 0;  // horizontal phase in quarter pixels; 0 unless positioned from the origin

  friend bool operator==(const glyphKey&, const glyphKey&) = default;
};

struct glyphKeyHash {
  size_t operator()(const glyphKey& k) const noexcept {
    uint64_t v = (static_cast<uint64_t>(k.faceID) << 32) ^ k.gid;
    v = v * 0x9E3779B97F4A7C15ull ^ (static_cast<uint64_t>(k.ppem) << 8 | k.subX);
    return static_cast<size_t>(v ^ (v >> 29));
  }
};

// A baked glyph. Sizes are logical points; the phys* fields are its pixel rectangle in its page.
struct GlyphEntry {
  render::Page Page = Page::Mono;
  Rect UV;
  float W = 0;
  float H = 0;
  float Pad = 0;        // empty margin around the ink (outline glyphs: 2 device pixels)
  bool Color = false;   // the bitmap lies on the colour page
  bool Origin = false;  // positioned from the pen origin with OffX and OffY
  float OffX = 0;       // top-left corner relative to the pen's whole device pixel
  float OffY = 0;
  int32_t physW = 0, physH = 0, physX = 0, physY = 0;
};

struct IconEntry {
  Rect UV;
  int32_t physW = 0, physH = 0, physX = 0, physY = 0;
};

struct ImageEntry {
  Rect UV;
  float W = 0;  // logical size at the scale when it was packed
  float H = 0;
  int32_t physW = 0, physH = 0, physX = 0, physY = 0;
};

// The CPU side of every rasterised glyph, icon and image: a mono page of coverage bytes and a
// colour page of premultiplied RGBA, packed by shelves, looked up by key, drawn as textured quads.
// Sizes inside are device pixels; sizes handed out in entries are logical points. Main thread only.
class FontAtlas : public AtlasSource {
 public:
  explicit FontAtlas(float scale);

  GlyphEntry EnsureGlyphSubpixel(uint32_t faceID, GlyphFace& face, uint32_t gid, uint16_t ppem,
                                 uint8_t subX);
  GlyphEntry EnsureGlyph(uint32_t faceID, GlyphFace& face, uint32_t gid, uint16_t ppem) {
    return EnsureGlyphSubpixel(faceID, face, gid, ppem, 0);
  }

  // The icon at px × px pixels under the key name + "@" + px (a size <= 0 counts as 1).
  std::optional<Rect> EnsureIconPx(std::string_view name, const icons::Icon& icon, int px);
  // The icon at the default size for the scale, under the bare name.
  std::optional<Rect> EnsureIcon(std::string_view name, const icons::Icon& icon);
  std::optional<Rect> IconUV(std::string_view key) const;

  // Finds or packs the image on the colour page; images wider than the page are scaled down.
  std::optional<ImageEntry> EnsureImage(std::string_view key, const RGBAImage& img);
  std::optional<ImageEntry> ImageUV(std::string_view key) const;

  // Changes the device scale; the mono page, glyphs and icons are dropped and rebuilt on demand.
  void SetScale(float scale);
  float Scale() const { return scale < 1 ? 1.0f : scale; }
  float PadLogical() const { return scale < 1 ? 2.0f : 2.0f / scale; }

  // The draw list being painted, whose vertices are rescaled when a page grows; null unbinds.
  void BindDrawList(DrawList* dl) { drawList = dl; }

  std::span<const uint8_t> MonoPixels() const override { return monoPix; }
  std::span<const uint8_t> ColorPixels() const override { return colorPix; }
  PageSize MonoSize() const override { return {monoW, monoH}; }
  PageSize ColorSize() const override { return {colorW, colorH}; }
  const std::vector<DirtyRect>& DirtyRects() const override { return dirty; }
  void ClearDirty() override { dirty.clear(); }
  bool NeedsFullRebuild() const override { return fullRebuild; }
  void ClearFullRebuild() override { fullRebuild = false; }
  // A page past the limit drops its entries and starts again; later images are scaled down to
  // fit. 0 or less means no limit is known.
  void SetMaxPageSize(int32_t size) override;
  // Changes whenever the colour page's entries were dropped, so cached positions are stale.
  uint64_t ColorGeneration() const { return colorGen; }
  // The same for the mono page (glyphs and icons).
  uint64_t MonoGeneration() const { return monoGen; }
  // Changes with either: quads drawn before a change point at what was dropped.
  uint64_t Generation() const { return monoGen + colorGen; }

 private:
  struct Coverage {
    int32_t W = 0;
    int32_t H = 0;
    std::vector<uint8_t> Pix;
  };

  // Places pixels (1 byte each on the mono page, 4 on the colour page) and records the upload.
  std::optional<GlyphEntry> packPixels(Page page, std::vector<uint8_t> pix, int32_t w, int32_t h);
  std::optional<shelf::Spot> allocMono(int32_t w, int32_t h);
  std::optional<shelf::Spot> allocColor(int32_t w, int32_t h);
  void growMono(int32_t height);
  void growColor(int32_t height);
  void dropColor();
  void dropMono();
  // The tallest cell a page can take within the device limit.
  int32_t maxCellHeight(const shelf& sh) const;
  std::optional<GlyphEntry> packMono(Coverage bm);
  std::optional<GlyphEntry> packColor(RGBAImage img, bool colorFlag);
  std::optional<Rect> ensureIcon(const std::string& key, std::string_view name,
                                 const icons::Icon& icon, int size);
  GlyphEntry bakeGlyph(GlyphFace& face, uint32_t gid, float shift);
  GlyphEntry blankGlyph();
  Rect cellUV(int32_t x, int32_t y, int32_t w, int32_t h, int32_t pageW, int32_t pageH) const;

  float scale;
  std::vector<uint8_t> monoPix;
  int32_t monoW;
  int32_t monoH;
  std::vector<uint8_t> colorPix;
  int32_t colorW;
  int32_t colorH;
  std::unordered_map<glyphKey, GlyphEntry, glyphKeyHash> glyphs;
  std::unordered_map<std::string, IconEntry> icons;
  std::unordered_map<std::string, ImageEntry> images;
  std::unordered_set<std::string> iconFails;
  shelf monoShelf;
  shelf colorShelf;
  std::vector<DirtyRect> dirty;
  int32_t maxPageSize = 0;
  uint64_t colorGen = 0;
  uint64_t monoGen = 0;
  bool fullRebuild = false;
  DrawList* drawList = nullptr;
};

// A new atlas at the scale (clamped to at least 1) with two empty 512 × 512 pages.
std::unique_ptr<FontAtlas> NewAtlasScale(float scale);

// Resamples w × h pixels of `channels` bytes each to dw × dh with an approximate bilinear filter.
std::vector<uint8_t> scaleBilinear(std::span<const uint8_t> src, int w, int h, int channels, int dw,
                                   int dh);
// RGBA scaling that averages the covered area when shrinking (bilinear when growing).
std::vector<uint8_t> scaleArea(std::span<const uint8_t> src, int w, int h, int dw, int dh);

}  // namespace zelk::render
