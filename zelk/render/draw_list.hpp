#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "zelk/render/border.hpp"
#include "zelk/render/color.hpp"
#include "zelk/render/rect.hpp"

namespace zelk::render {

// Which texture a vertex samples.
enum class Page : int32_t {
  Flat = 0,   // no texture: the vertex colour alone
  Mono = 1,   // the mono atlas page: one coverage byte per pixel, tinted by the vertex colour
  Color = 2,  // the colour atlas page: RGBA texels
};

// One vertex exactly as the GPU vertex buffer holds it (36 bytes, no padding).
struct Vertex {
  std::array<float, 2> Pos;  // logical points
  std::array<float, 2> UV;   // page fractions; (-1, -1) for flat colour
  render::Color Col;         // straight alpha
  float Page;                // the Page number as a float
};
static_assert(sizeof(Vertex) == 36, "the vertex layout is shared with the GPU");
static_assert(offsetof(Vertex, Pos) == 0 && offsetof(Vertex, UV) == 8 &&
              offsetof(Vertex, Col) == 16 && offsetof(Vertex, Page) == 32);

// A run of indices drawn under one clip rectangle.
struct DrawCmd {
  Rect Clip;
  int32_t IndexStart = 0;
  int32_t IndexCount = 0;
};

// A drop shadow; the theme's elevation levels carry the same values.
struct Shadow {
  float OffsetX = 0;
  float OffsetY = 0;
  float Blur = 0;
  render::Color Color;
};

// An allocator whose value-less construction leaves trivial elements uninitialised, so that growing
// the arrays before writing each element costs no zeroing pass.
template <class T>
struct NoInitAllocator : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = NoInitAllocator<U>;
  };
  NoInitAllocator() = default;
  template <class U>
  NoInitAllocator(const NoInitAllocator<U>&) noexcept {}
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

// The clip value that clips nothing; it is the current clip while the clip stack is empty.
inline constexpr Rect kNoClip{0, 0, -1, -1};

// The one recording surface of the toolkit: coloured, optionally textured triangles grouped into
// draw commands by clip rectangle. What is appended later is drawn over what came before. The zero
// value is ready to use; storage is kept across Reset so a steady frame allocates nothing.
class DrawList {
 public:
  using VertexArray = std::vector<Vertex, NoInitAllocator<Vertex>>;
  using IndexArray = std::vector<uint32_t, NoInitAllocator<uint32_t>>;

  VertexArray Vertices;
  IndexArray Indices;
  std::vector<DrawCmd> Commands;

  void Reset();

  // Pushes r, intersected with the current top when the stack is not empty.
  void PushClip(const Rect& r);
  // Removes the top clip; nothing when the stack is empty.
  void PopClip();

  void AddRect(float x, float y, float w, float h, const Color& c);
  void AddRoundedRect(float x, float y, float w, float h, float radius, const Color& c);
  void AddRoundedRectBorder(float x, float y, float w, float h, float radius, float borderWidth,
                            const Color& fill, const Color& border);
  // A quad on the mono atlas page, tinted by c.
  void AddTexQuad(float x, float y, float w, float h, float u, float v, float uw, float vh,
                  const Color& c);
  void AddGlyphQuad(float x, float y, float w, float h, float u, float v, float uw, float vh,
                    render::Page page, const Color& c);
  // Three translucent rounded layers around the box, drawn where the call stands in painting order.
  void AddElevationShadow(float x, float y, float w, float h, float radius, const Shadow& s);
  // Multiplies V of the page's textured vertices by f, so that vertices appended before a page grew
  // in height keep pointing at the same pixels.
  void ScalePageUVY(render::Page page, float f);

  // Box painting with per-corner radii and per-edge borders (border.cpp).
  void AddRoundedRectCorners(float x, float y, float w, float h, Corners c, const Color& colour);
  void AddRoundedRectBorderCorners(float x, float y, float w, float h, Corners c, float borderWidth,
                                   const Color& fill, const Color& border);
  // Background and border of a box, choosing the cheapest tessellation.
  void PaintBox(float x, float y, float w, float h, Corners c, const BorderEdges& e,
                const Color& fill, const Color& border, BorderStyle style);
  // The border outline alone; each line lies inside the box.
  void AddRoundedRectStroke(float x, float y, float w, float h, Corners c, const BorderEdges& e,
                            const Color& colour, BorderStyle style);

  // The clip that the next primitive is drawn under.
  Rect curClip() const { return clipStack.empty() ? kNoClip : clipStack.back(); }

 private:
  void quad(float x, float y, float w, float h, float u, float v, float uw, float vh,
            const Color& c, float page);
  void addSolidTriangle(float x0, float y0, float x1, float y1, float x2, float y2, const Color& c);
  void addCornerFan(float cx, float cy, float r, float a0, float a1, const Color& c);
  // A filled circle: one vertex at the centre and a shared rim, a seventh of a rounded box's
  // vertices, which matters on dotted borders of a few thousand dots.
  void addDot(float cx, float cy, float r, const Color& c);
  bool clipCulled() const;
  // Grows the arrays by n elements and returns the first new one; one capacity check per
  // primitive instead of one per element.
  Vertex* appendVertices(size_t n);
  uint32_t* appendIndices(size_t n);
  DrawCmd& ensureCmd();

  void strokeSegment(BorderStyle style, float x0, float y0, float x1, float y1, float width,
                     const Color& c);
  void strokeSolidSegment(float x0, float y0, float x1, float y1, float width, const Color& c);
  void strokeArc(BorderStyle style, float cx, float cy, float r, float a0, float a1, float width,
                 const Color& c);

  std::vector<Rect> clipStack;
};

// Intersection of two rectangles, never of negative size: disjoint rectangles give an empty one.
Rect intersect(const Rect& a, const Rect& b);

// Where two draw lists of the same frame differ: the bounds of the shapes that changed, grown by
// a point for edge smoothing (empty when none did), or nothing when the lists differ in their
// clips, so that only a whole new frame is sure to show the change.
std::optional<Rect> changedArea(const DrawList& before, const DrawList& after);

}  // namespace zelk::render
