/*
 * Turns rectangles, glyph quads, rounded shapes, dots and shadows into coloured triangles, kept as
 * vertices, indices over them, and commands that each cover one run of indices under one clip
 * rectangle. The primitives share one sequence: leave if the clip is empty, get the current
 * command, append vertices and indices, then add the index count to that command. The command has
 * to come before the indices, because a new one records the current end of the index array as its
 * start. Larger shapes are built from these primitives in paint order, and changedArea relies on
 * that order to find where two lists differ.
 */
#include "zelk/render/draw_list.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "zelk/render/draw_math.hpp"

namespace zelk::render {
namespace {

using detail::f32maxr;
using detail::f32minr;
using detail::kHalfPi;
using detail::kPi;
using detail::kThreeHalfPi;
using detail::kTwoPi;

// Texture coordinate of untextured vertices. They carry page 0, so the negative sign is what lets
// ScalePageUVY leave them alone.
constexpr float kFlatUV = -1;
// fanAngle's factor 0.125, the nine-entry arrays of FanPoints and the loop in makeFanPoints all
// assume this same number, so they must change together.
constexpr int kFanSteps = 8;

// Limits the radius to half the shorter side and raises a negative one to 0. A box with a negative
// side can give a negative result, which AddRoundedRect handles like 0.
float clampRadius(float w, float h, float radius) {
  const float half = f32minr(w, h) * 0.5f;
  if (radius > half) return half;
  return f32maxr(radius, 0);
}

// The unit-circle points of an eight-triangle fan over one quarter, computed once for the four
// quarters the toolkit draws: the trigonometry dominated the cost of painting rounded boxes. Each
// value is computed exactly as the general path does, so the output does not depend on the cache.
struct FanPoints {
  // The two angles are the key by which addCornerFan finds a stored quarter.
  float a0 = 0;
  float a1 = 0;
  // Eight triangles need nine rim points, since neighbours share one and both ends are included.
  std::array<float, 9> cos{};
  std::array<float, 9> sin{};
};

float fanAngle(float a0, float a1, int i) {
  return a0 + static_cast<float>(i) * 0.125f * (a1 - a0);
}

FanPoints makeFanPoints(float a0, float a1) {
  FanPoints p{a0, a1};
  for (int i = 0; i <= 8; i++) {
    const float t = fanAngle(a0, a1, i);
    p.cos[i] = static_cast<float>(std::cos(static_cast<double>(t)));
    p.sin[i] = static_cast<float>(std::sin(static_cast<double>(t)));
  }
  return p;
}

// Built on the first call and kept for the life of the program. The order is top-left, top-right,
// bottom-right, bottom-left.
const std::array<FanPoints, 4>& quarterFans() {
  static const std::array<FanPoints, 4> fans = {
      makeFanPoints(kPi, kThreeHalfPi), makeFanPoints(kThreeHalfPi, kTwoPi),
      makeFanPoints(0, kHalfPi), makeFanPoints(kHalfPi, kPi)};
  return fans;
}

// The unit circle at kDotSteps points, for the dots of dotted borders.
constexpr int kDotSteps = 16;
// Point 16 would be point 0 again, so it is not stored and addDot wraps its index instead.
const std::array<std::array<float, 2>, kDotSteps>& dotRim() {
  static const auto rim = [] {
    std::array<std::array<float, 2>, kDotSteps> r{};
    for (int i = 0; i < kDotSteps; i++) {
      const double t = 2 * 3.14159265358979323846 * i / kDotSteps;
      r[i] = {static_cast<float>(std::cos(t)), static_cast<float>(std::sin(t))};
    }
    return r;
  }();
  return rim;
}

}  // namespace

// Rectangles that do not meet give a size of 0, never a negative one: spans 0 to 10 and 20 to 30
// give X 20 and W 0. clipCulled depends on this, because it does not cull a negative size.
Rect intersect(const Rect& a, const Rect& b) {
  const float x0 = f32maxr(a.X, b.X);
  const float y0 = f32maxr(a.Y, b.Y);
  const float x1 = f32minr(a.X + a.W, b.X + b.W);
  const float y1 = f32minr(a.Y + a.H, b.Y + b.H);
  return Rect{x0, y0, f32maxr(x0, x1) - x0, f32maxr(y0, y1) - y0};
}

// The pointer is good only until Vertices grows again, and the caller must fill all n entries.
// Callers read the old size first, as the base for their indices.
Vertex* DrawList::appendVertices(size_t n) {
  const size_t size = Vertices.size();
  Vertices.resize(size + n);
  return Vertices.data() + size;
}

uint32_t* DrawList::appendIndices(size_t n) {
  const size_t size = Indices.size();
  Indices.resize(size + n);
  return Indices.data() + size;
}

void DrawList::Reset() {
  Vertices.clear();
  Indices.clear();
  Commands.clear();
  // Clearing the clips as well keeps a PushClip without its PopClip from affecting the next use of
  // the list.
  clipStack.clear();
}

// A nested clip is cut to the one around it, so the top of the stack already holds the combined
// area and PopClip only has to drop it.
void DrawList::PushClip(const Rect& r) {
  if (clipStack.empty()) {
    clipStack.push_back(r);
  } else {
    clipStack.push_back(intersect(clipStack.back(), r));
  }
}

void DrawList::PopClip() {
  if (!clipStack.empty()) clipStack.pop_back();
}

// Culls when both sides are at least 0 and one of them is 0. A clip with a negative side is never
// culled.
bool DrawList::clipCulled() const {
  const Rect c = curClip();
  return c.W >= 0 && c.H >= 0 && (c.W <= 0 || c.H <= 0);
}

// Only the last command can be extended, since a command is one unbroken run of indices. Returning
// to an earlier clip after drawing under another therefore starts a new command.
DrawCmd& DrawList::ensureCmd() {
  const Rect clip = curClip();
  if (Commands.empty() || !(Commands.back().Clip == clip)) {
    Commands.push_back(DrawCmd{clip, static_cast<int32_t>(Indices.size()), 0});
  }
  return Commands.back();
}

void DrawList::quad(float x, float y, float w, float h, float u, float v, float uw, float vh,
                    const Color& c, float page) {
  if (clipCulled()) return;
  DrawCmd& cmd = ensureCmd();
  const auto base = static_cast<uint32_t>(Vertices.size());
  Vertex* out = appendVertices(4);
  // The corners go round from the top left to the bottom left, and the two triangles share the
  // diagonal from corner 0 to corner 2.
  out[0] = Vertex{{x, y}, {u, v}, c, page};
  out[1] = Vertex{{x + w, y}, {u + uw, v}, c, page};
  out[2] = Vertex{{x + w, y + h}, {u + uw, v + vh}, c, page};
  out[3] = Vertex{{x, y + h}, {u, v + vh}, c, page};
  uint32_t* idx = appendIndices(6);
  idx[0] = base;
  idx[1] = base + 1;
  idx[2] = base + 2;
  idx[3] = base;
  idx[4] = base + 2;
  idx[5] = base + 3;
  cmd.IndexCount += 6;
}

void DrawList::addSolidTriangle(float x0, float y0, float x1, float y1, float x2, float y2,
                                const Color& c) {
  if (clipCulled()) return;
  DrawCmd& cmd = ensureCmd();
  const auto base = static_cast<uint32_t>(Vertices.size());
  Vertex* out = appendVertices(3);
  out[0] = Vertex{{x0, y0}, {kFlatUV, kFlatUV}, c, 0};
  out[1] = Vertex{{x1, y1}, {kFlatUV, kFlatUV}, c, 0};
  out[2] = Vertex{{x2, y2}, {kFlatUV, kFlatUV}, c, 0};
  uint32_t* idx = appendIndices(3);
  idx[0] = base;
  idx[1] = base + 1;
  idx[2] = base + 2;
  cmd.IndexCount += 3;
}

void DrawList::addCornerFan(float cx, float cy, float r, float a0, float a1, const Color& c) {
  if (r <= 0) return;
  const FanPoints* points = nullptr;
  for (const FanPoints& f : quarterFans()) {
    // Exact comparison is enough because the callers pass the very constants the stored quarters
    // were made from.
    if (f.a0 == a0 && f.a1 == a1) points = &f;
  }
  // Declared outside the branch so that it outlives the pointer to it. Other angles are computed
  // afresh on each call.
  FanPoints computed;
  if (points == nullptr) {
    computed = makeFanPoints(a0, a1);
    points = &computed;
  }
  if (clipCulled()) return;
  // The eight triangles share one culling and command decision, made once here.
  DrawCmd& cmd = ensureCmd();
  const auto base = static_cast<uint32_t>(Vertices.size());
  Vertex* out = appendVertices(3 * kFanSteps);
  uint32_t* idx = appendIndices(3 * kFanSteps);
  // Triangle i spans rim points i and i + 1. Each triangle has its own three vertices, so a fan
  // adds 24 vertices and 24 indices.
  for (int i = 0; i < kFanSteps; i++) {
    out[3 * i] = Vertex{{cx, cy}, {kFlatUV, kFlatUV}, c, 0};
    out[3 * i + 1] =
        Vertex{{cx + r * points->cos[i], cy + r * points->sin[i]}, {kFlatUV, kFlatUV}, c, 0};
    out[3 * i + 2] = Vertex{
        {cx + r * points->cos[i + 1], cy + r * points->sin[i + 1]}, {kFlatUV, kFlatUV}, c, 0};
    for (int k = 0; k < 3; k++) idx[3 * i + k] = base + static_cast<uint32_t>(3 * i + k);
  }
  cmd.IndexCount += 3 * kFanSteps;
}

void DrawList::addDot(float cx, float cy, float r, const Color& c) {
  if (r <= 0 || clipCulled()) return;
  DrawCmd& cmd = ensureCmd();
  const auto base = static_cast<uint32_t>(Vertices.size());
  Vertex* out = appendVertices(1 + kDotSteps);
  uint32_t* idx = appendIndices(3 * kDotSteps);
  out[0] = Vertex{{cx, cy}, {kFlatUV, kFlatUV}, c, 0};
  const auto& rim = dotRim();
  for (int i = 0; i < kDotSteps; i++) {
    out[1 + i] = Vertex{{cx + r * rim[i][0], cy + r * rim[i][1]}, {kFlatUV, kFlatUV}, c, 0};
    idx[3 * i] = base;
    idx[3 * i + 1] = base + 1 + static_cast<uint32_t>(i);
    // The remainder closes the disc: the last triangle uses rim vertices 16 and 1.
    idx[3 * i + 2] = base + 1 + static_cast<uint32_t>((i + 1) % kDotSteps);
  }
  cmd.IndexCount += 3 * kDotSteps;
}

void DrawList::AddRect(float x, float y, float w, float h, const Color& c) {
  quad(x, y, w, h, kFlatUV, kFlatUV, 0, 0, c, 0);
}

void DrawList::AddTexQuad(float x, float y, float w, float h, float u, float v, float uw, float vh,
                          const Color& c) {
  quad(x, y, w, h, u, v, uw, vh, c, static_cast<float>(Page::Mono));
}

void DrawList::AddGlyphQuad(float x, float y, float w, float h, float u, float v, float uw,
                            float vh, render::Page page, const Color& c) {
  quad(x, y, w, h, u, v, uw, vh, c, static_cast<float>(page));
}

void DrawList::AddRoundedRect(float x, float y, float w, float h, float radius, const Color& c) {
  const float r = clampRadius(w, h, radius);
  if (r <= 0) {
    AddRect(x, y, w, h, c);
    return;
  }
  // The five rectangles and four fans meet without overlapping, so a translucent colour is not
  // blended twice. Rectangles of zero area are still appended, which makes a rounded box 5 * 4 + 4
  // * 24 = 116 vertices whatever its size.
  AddRect(x + r, y + r, w - 2 * r, h - 2 * r, c);
  AddRect(x + r, y, w - 2 * r, r, c);
  AddRect(x + r, y + h - r, w - 2 * r, r, c);
  AddRect(x, y + r, r, h - 2 * r, c);
  AddRect(x + w - r, y + r, r, h - 2 * r, c);
  addCornerFan(x + r, y + r, r, kPi, kThreeHalfPi, c);
  addCornerFan(x + w - r, y + r, r, kThreeHalfPi, kTwoPi, c);
  addCornerFan(x + w - r, y + h - r, r, 0, kHalfPi, c);
  addCornerFan(x + r, y + h - r, r, kHalfPi, kPi, c);
}

void DrawList::AddRoundedRectBorder(float x, float y, float w, float h, float radius,
                                    float borderWidth, const Color& fill, const Color& border) {
  if (borderWidth <= 0) {
    AddRoundedRect(x, y, w, h, radius, fill);
    return;
  }
  // The fill is painted over the border-coloured shape, so this order matters. If the border takes
  // up the whole width or height, only that shape remains.
  AddRoundedRect(x, y, w, h, radius, border);
  const float iw = w - 2 * borderWidth;
  const float ih = h - 2 * borderWidth;
  if (iw > 0 && ih > 0) {
    AddRoundedRect(x + borderWidth, y + borderWidth, iw, ih, f32maxr(radius - borderWidth, 0),
                   fill);
  }
}

void DrawList::AddElevationShadow(float x, float y, float w, float h, float radius,
                                  const Shadow& s) {
  if (s.Blur <= 0 && s.OffsetX == 0 && s.OffsetY == 0) return;
  struct Layer {
    float spread;
    float alpha;
  };
  // Each layer is a spread as a fraction of the blur and a share of the shadow's alpha. A blur of
  // 20 gives spreads 7, 12 and 18, the widest being the faintest.
  static constexpr Layer kLayers[] = {{0.35f, 0.10f}, {0.60f, 0.07f}, {0.90f, 0.05f}};
  for (const Layer& layer : kLayers) {
    float spread = layer.spread * s.Blur;
    // Keeps every layer at least half a point larger than the box on each side, also for an offset
    // shadow without blur.
    if (spread < 0.5f) spread = 0.5f;
    Color c = s.Color;
    c.A = layer.alpha * s.Color.A;
    AddRoundedRect(x + s.OffsetX - spread, y + s.OffsetY - spread, w + 2 * spread, h + 2 * spread,
                   radius + 0.25f * spread, c);
  }
}

void DrawList::ScalePageUVY(render::Page page, float f) {
  // A factor of 1 changes nothing, and zero, negative and NaN factors are ignored.
  if (f == 1 || !(f > 0)) return;
  const auto p = static_cast<float>(page);
  for (Vertex& v : Vertices) {
    if (v.Page == p && v.UV[0] >= 0) v.UV[1] *= f;
  }
}

// Returns a rectangle around the vertices that differ, a default Rect when nothing does, and no
// value when the change cannot be bounded. Differing clips fall in the last group, because
// comparing vertices would not reveal them.
std::optional<Rect> changedArea(const DrawList& before, const DrawList& after) {
  if (before.Commands.size() != after.Commands.size()) return std::nullopt;
  for (size_t i = 0; i < before.Commands.size(); i++) {
    if (!(before.Commands[i].Clip == after.Commands[i].Clip)) return std::nullopt;
  }
  // Shapes are appended in paint order, each as its vertices and the indices over them: what
  // changed lies between the longest common start and the longest common end of the vertices.
  const auto& a = before.Vertices;
  const auto& b = after.Vertices;
  // Compares bytes, so 0 and -0 count as different; at worst the area comes out larger.
  auto same = [](const Vertex& x, const Vertex& y) {
    return std::memcmp(&x, &y, sizeof(Vertex)) == 0;
  };
  const size_t shorter = std::min(a.size(), b.size());
  size_t head = 0;
  while (head < shorter && same(a[head], b[head])) head++;
  // The common end may not reach into the common start, or a vertex of the shorter list would be
  // counted twice. Going from two equal vertices to three gives head 2 and tail 0, leaving one
  // vertex as the change.
  size_t tail = 0;
  while (tail < shorter - head && same(a[a.size() - 1 - tail], b[b.size() - 1 - tail])) tail++;
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool any = false;
  // Run over both lists, since the area must include where a shape was as well as where it is now.
  // The first vertex sets the box, so the origin is not drawn in.
  auto cover = [&](const DrawList::VertexArray& v, size_t from, size_t to) {
    for (size_t i = from; i < to; i++) {
      const float x = v[i].Pos[0], y = v[i].Pos[1];
      if (!any) {
        x0 = x1 = x;
        y0 = y1 = y;
        any = true;
        continue;
      }
      x0 = std::min(x0, x);
      y0 = std::min(y0, y);
      x1 = std::max(x1, x);
      y1 = std::max(y1, y);
    }
  };
  cover(a, head, a.size() - tail);
  cover(b, head, b.size() - tail);
  // The same vertices drawn in another order or by other triangles.
  if (!any) {
    const bool sameRuns =
        std::equal(before.Commands.begin(), before.Commands.end(), after.Commands.begin(),
                   [](const DrawCmd& x, const DrawCmd& y) {
                     return x.IndexStart == y.IndexStart && x.IndexCount == y.IndexCount;
                   });
    // The runs are checked first: for lists built by the methods above, equal runs mean equally
    // many indices, which this form of std::equal needs.
    if (!sameRuns || !std::equal(before.Indices.begin(), before.Indices.end(),
                                 after.Indices.begin(), after.Indices.end())) {
      return std::nullopt;
    }
    return Rect{};
  }
  if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1)) {
    return std::nullopt;
  }
  constexpr float kFringe = 1;
  // Grows the area by kFringe on every side: vertices from 10 to 20 give a start of 9 and a size
  // of 12.
  return Rect{x0 - kFringe, y0 - kFringe, x1 - x0 + 2 * kFringe, y1 - y0 + 2 * kFringe};
}

}  // namespace zelk::render
