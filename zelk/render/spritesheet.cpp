/*
 * Turns icons and images held in a FontAtlas into textured quads appended to a DrawList. Each draw
 * method first gets a UV rectangle from the atlas and adds its quad only when that succeeds, so a
 * false result means no quad was added. Positions and sizes are in points; deviceScale and snapPx
 * convert to device pixels and back where edges must fall on the pixel grid.
 */
#include "zelk/render/spritesheet.hpp"

#include <algorithm>
#include <cmath>

namespace zelk::render {

namespace {
constexpr Color kOpaqueWhite{1, 1, 1, 1};
}  // namespace

SpriteSheet NewSpriteSheet(FontAtlas* atlas) { return SpriteSheet(atlas); }

float SpriteSheet::deviceScale() const {
  if (atlas == nullptr) return 1;
  float s = atlas->Scale();
  // A scale below 1 counts as 1, so icons are not rasterised at fewer pixels than points.
  return s < 1 ? 1.0f : s;
}

// Halves round away from zero: a centred position of 12.5 device pixels goes to 13, and one of
// -12.5 to -13.
float SpriteSheet::snapPx(float v) const {
  float s = deviceScale();
  float product = v * s;
  return static_cast<float>(std::round(static_cast<double>(product))) / s;
}

std::optional<Rect> SpriteSheet::Region(const icons::Icon& icon) const {
  if (atlas == nullptr || icon.Empty()) return std::nullopt;
  return atlas->IconUV(icon.Name);
}

bool SpriteSheet::Draw(DrawList& dl, const icons::Icon& icon, float x, float y, float w, float h,
                       const Color& tint) {
  if (atlas == nullptr || icon.Empty()) return false;
  float s = deviceScale();
  float side = std::min(w, h) * s;
  // Not-a-number and absurd boxes draw nothing rather than overflow the conversion.
  if (!(side >= 0.5f) || side > 1e6f) return false;
  int px = static_cast<int>(std::round(static_cast<double>(side)));
  if (px < 1) return false;
  auto uv = atlas->EnsureIconPx(icon.Name, icon, px);
  if (!uv) return false;
  // The quad takes the rounded pixel size rather than the box's, so texels match device pixels:
  // 7.3 points at scale 2 is 14.6 pixels, rasterised at 15 and drawn 7.5 points wide.
  float size = static_cast<float>(px) / s;
  float left = snapPx(x + (w - size) * 0.5f);
  float top = snapPx(y + (h - size) * 0.5f);
  dl.AddTexQuad(left, top, size, size, uv->X, uv->Y, uv->W, uv->H, tint);
  return true;
}

bool SpriteSheet::DrawImage(DrawList& dl, std::string_view key, const RGBAImage& img, float x,
                            float y, float w, float h) {
  if (atlas == nullptr) return false;
  auto e = atlas->EnsureImage(key, img);
  if (!e) return false;
  dl.AddGlyphQuad(x, y, w, h, e->UV.X, e->UV.Y, e->UV.W, e->UV.H, Page::Color, kOpaqueWhite);
  return true;
}

bool SpriteSheet::DrawImageEntry(DrawList& dl, std::string_view key, float x, float y, float w,
                                 float h) {
  if (atlas == nullptr) return false;
  auto e = atlas->ImageUV(key);
  if (!e) return false;
  dl.AddGlyphQuad(x, y, w, h, e->UV.X, e->UV.Y, e->UV.W, e->UV.H, Page::Color, kOpaqueWhite);
  return true;
}

bool SpriteSheet::DrawImageEntryPixelAligned(DrawList& dl, std::string_view key, float x, float y,
                                             float w, float h) {
  if (atlas == nullptr) return false;
  auto e = atlas->ImageUV(key);
  if (!e) return false;
  float s = deviceScale();
  // A 100 × 50 image at scale 2 measures 50 × 25 points; in a 40 × 40 box at the origin it starts
  // at (-5, 7.5).
  float dw = static_cast<float>(e->physW) / s;
  float dh = static_cast<float>(e->physH) / s;
  float left = snapPx(x + (w - dw) * 0.5f);
  float top = snapPx(y + (h - dh) * 0.5f);
  dl.AddGlyphQuad(left, top, dw, dh, e->UV.X, e->UV.Y, e->UV.W, e->UV.H, Page::Color, kOpaqueWhite);
  return true;
}

}  // namespace zelk::render
