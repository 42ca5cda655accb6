#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "zelk/render/draw_list.hpp"

namespace zelk::render {

// Size of an atlas page in pixels.
struct PageSize {
  int32_t W = 0;
  int32_t H = 0;
};

// One packed item's rectangle of a page with a copy of its pixels made when it was packed, rows
// tightly packed: W × H bytes on the mono page, W × H × 4 on the colour page.
struct DirtyRect {
  render::Page Page = Page::Mono;
  int32_t X = 0;
  int32_t Y = 0;
  int32_t W = 0;
  int32_t H = 0;
  std::vector<uint8_t> Pix;
};

// What the renderer and the atlas flush read of the font atlas: the two pages, their sizes, the
// full-rebuild flag and the rectangles packed since the last flush. The mono page holds one
// coverage byte per pixel; the colour page RGBA bytes premultiplied by alpha. Both are row-major.
class AtlasSource {
 public:
  virtual ~AtlasSource() = default;

  virtual std::span<const uint8_t> MonoPixels() const = 0;
  virtual std::span<const uint8_t> ColorPixels() const = 0;
  virtual PageSize MonoSize() const = 0;
  virtual PageSize ColorSize() const = 0;

  // The pending rectangles in packing order.
  virtual const std::vector<DirtyRect>& DirtyRects() const = 0;
  virtual void ClearDirty() = 0;

  // Set when a page grew or the scale changed: both pages must be uploaded whole.
  virtual bool NeedsFullRebuild() const = 0;
  virtual void ClearFullRebuild() = 0;
  // The device's largest texture side, told by the renderer before it uploads whole pages; an
  // atlas keeps its pages within it from then on.
  virtual void SetMaxPageSize(int32_t) {}
};

}  // namespace zelk::render
