#pragma once

#include <cstdint>

#include "zelk/render/rect.hpp"

namespace zelk::render {

// A scissor box in framebuffer pixels, origin at the top left.
struct ScissorRect {
  uint32_t X = 0;
  uint32_t Y = 0;
  uint32_t W = 0;
  uint32_t H = 0;

  friend constexpr bool operator==(const ScissorRect&, const ScissorRect&) = default;
};

// One scaled scissor edge: 0 when not positive, else rounded half up and limited to `limit`.
uint32_t clampU32(float v, uint32_t limit);

// The framebuffer rectangle of a clip in logical points. A clip with a negative width or height
// clips nothing and gives the whole framebuffer.
ScissorRect scissorRect(const Rect& clip, float scaleX, float scaleY, uint32_t fbW, uint32_t fbH);

// The same box with OpenGL's bottom-left origin, as glScissor takes it.
ScissorRect flipToBottomLeft(const ScissorRect& r, uint32_t fbH);

}  // namespace zelk::render
