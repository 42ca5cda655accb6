#include "zelk/render/scissor.hpp"

#include <cmath>

namespace zelk::render {

uint32_t clampU32(float v, uint32_t limit) {
  if (!(v > 0)) return 0;
  const float rounded = std::trunc(v + 0.5f);
  if (rounded >= static_cast<float>(limit)) return limit;
  return static_cast<uint32_t>(rounded);
}

ScissorRect scissorRect(const Rect& clip, float scaleX, float scaleY, uint32_t fbW, uint32_t fbH) {
  if (clip.W < 0 || clip.H < 0) return ScissorRect{0, 0, fbW, fbH};
  const uint32_t left = clampU32(clip.X * scaleX, fbW);
  const uint32_t top = clampU32(clip.Y * scaleY, fbH);
  const uint32_t right = clampU32((clip.X + clip.W) * scaleX, fbW);
  const uint32_t bottom = clampU32((clip.Y + clip.H) * scaleY, fbH);
  // Edges are clamped on their own, so a clip left of the framebuffer can end before it starts.
  return ScissorRect{left, top, right > left ? right - left : 0, bottom > top ? bottom - top : 0};
}

ScissorRect flipToBottomLeft(const ScissorRect& r, uint32_t fbH) {
  const uint32_t bottom = r.Y + r.H;
  return ScissorRect{r.X, bottom >= fbH ? 0 : fbH - bottom, r.W, r.H};
}

}  // namespace zelk::render
