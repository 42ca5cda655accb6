#pragma once

#include <optional>
#include <string_view>

#include "zelk/icons/icon.hpp"
#include "zelk/render/atlas.hpp"
#include "zelk/render/color.hpp"
#include "zelk/render/draw_list.hpp"
#include "zelk/render/image.hpp"
#include "zelk/render/rect.hpp"

namespace zelk::render {

// Draws icons (tinted coverage masks) and cached images from the atlas's pages. Icons are sized
// to whole device pixels and placed on device-pixel boundaries so that they stay sharp. The sheet
// owns nothing; every entry lives in the atlas. Main thread only.
class SpriteSheet {
 public:
  explicit SpriteSheet(FontAtlas* atlas) : atlas(atlas) {}

  FontAtlas* Atlas() const { return atlas; }

  // The icon's default-size entry (as EnsureIcon made it); nothing is rasterised.
  std::optional<Rect> Region(const icons::Icon& icon) const;

  // Draws the icon centred in the box, tinted; false when nothing was drawn.
  bool Draw(DrawList& dl, const icons::Icon& icon, float x, float y, float w, float h,
            const Color& tint);
  // Caches the image when needed and draws it stretched to the box.
  bool DrawImage(DrawList& dl, std::string_view key, const RGBAImage& img, float x, float y,
                 float w, float h);
  // Draws an image cached before, stretched to the box.
  bool DrawImageEntry(DrawList& dl, std::string_view key, float x, float y, float w, float h);
  // Draws an image cached before at one image pixel per device pixel, centred in the box on
  // device-pixel boundaries; a larger image overflows the box equally on both sides.
  bool DrawImageEntryPixelAligned(DrawList& dl, std::string_view key, float x, float y, float w,
                                  float h);

 private:
  float deviceScale() const;
  float snapPx(float v) const;

  FontAtlas* atlas;
};

SpriteSheet NewSpriteSheet(FontAtlas* atlas);

}  // namespace zelk::render
