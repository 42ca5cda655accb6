/*
 * Converts between byte offsets and horizontal positions in a shaped line by scanning its glyphs
 * in list order, leaving the line unchanged.
 */
#include "zelk/shape/line.hpp"

namespace zelk::shape {

float Line::XForByte(int64_t b) const {
  if (b <= 0) return 0;
  for (const Glyph& g : Glyphs) {
    // Checking the start first sends an offset swallowed by a ligature to the next glyph: with
    // one-byte clusters at 0 and 2, offset 1 gives the second glyph's X.
    if (g.ClusterByte >= b) return g.X;
    // An offset inside a character lands in the middle of its glyph.
    if (b < g.ClusterByte + g.ClusterLen) return g.X + g.W / 2;
  }
  return Width;
}

int64_t Line::ByteForX(float x) const {
  if (x <= 0 || Glyphs.empty()) return 0;
  for (const Glyph& g : Glyphs) {
    if (x < g.X + g.Advance / 2) return g.ClusterByte;
  }
  const Glyph& last = Glyphs.back();
  return last.ClusterByte + last.ClusterLen;
}

int64_t Line::PrevCluster(int64_t b) const {
  if (b <= 0) return 0;
  int64_t prev = 0;
  for (const Glyph& g : Glyphs) {
    if (g.ClusterByte >= b) return prev;
    prev = g.ClusterByte;
  }
  return prev;
}

int64_t Line::NextCluster(int64_t b, int64_t fallback) const {
  for (const Glyph& g : Glyphs) {
    if (g.ClusterByte + g.ClusterLen > b) return g.ClusterByte + g.ClusterLen;
  }
  return fallback;
}

std::vector<SelectionRect> Line::SelectionRects(int64_t start, int64_t end, float y,
                                                float h) const {
  std::vector<SelectionRect> rects;
  if (start >= end) return rects;
  for (const Glyph& g : Glyphs) {
    // Both ranges are half-open, so touching ends do not overlap: 0 to 1 leaves out a glyph
    // starting at byte 1.
    if (start < g.ClusterByte + g.ClusterLen && g.ClusterByte < end) {
      rects.push_back({g.X, y, g.Advance, h});
    }
  }
  return rects;
}

}  // namespace zelk::shape
