#pragma once

// The engine's passes and measures, shared by the flow layouts of the package and its tests.

#include <cstdint>
#include <functional>
#include <limits>
#include <span>
#include <vector>

#include "zelk/layout/element.hpp"

namespace zelk::layout {

// The package's one engine value, used by Element::Calculate.
Engine& builtInEngine();

}  // namespace zelk::layout

namespace zelk::layout::detail {

inline constexpr float kMaxFloat = std::numeric_limits<float>::max();
// The "unbounded" other-axis size that grid content tracks are measured with.
inline constexpr float kGridMeasureSize = 1e9f;

inline bool isUnset(float v) { return IsUnset(v); }

// Raises to a set minimum, then lowers to a set maximum, so the maximum wins a conflict.
inline float clampDim(float v, float minV, float maxV) {
  if (!isUnset(minV) && v < minV) v = minV;
  if (!isUnset(maxV) && v > maxV) v = maxV;
  return v;
}

inline float floorZero(float v) { return v > 0 ? v : 0; }

// The in-flow children: neither absolute nor overlays.
inline bool isFlowChild(const Element* c) {
  return c != nullptr && c->Style.Pos != Position::Absolute && !c->Overlay;
}

inline bool horizontalMain(FlexDirection d) {
  return d == FlexDirection::Row || d == FlexDirection::RowReverse;
}

// Passes of the built-in engine.
void layoutNode(Element& e, bool isRoot, float width, float height);
void layoutContainerChildren(Element& e);
void layoutAbsoluteChild(Element& e, float contentW, float contentH);
bool runAfterLayout(Element& e);
void flatten(Element& e, float x, float y);

// Intrinsic measures; other is the size available along the other axis.
float intrinsicWidth(const Element& e, float other);
float intrinsicHeight(const Element& e, float other);
float resolveCrossSize(const Element& e, bool horizontal, float other);
float childOuterWidth(const Element& e, float other);
float childOuterHeight(const Element& e, float other);

// Flex and wrapping flex.
struct item {
  Element* child = nullptr;
  float basis = 0;
  float main = 0;
  float cross = 0;
  float mMain = 0;
  float mCrossStart = 0;
  float mCrossEnd = 0;
};
struct flexLineRange {
  int64_t start = 0;
  int64_t end = 0;
};

void layoutFlex(Element& e, float contentW, float contentH);
void layoutFlexWrap(Element& e, float contentW, float contentH);
float flexOuterMain(const Element& child, bool horizontal, float mainAvail, float crossSize);
float flexBasis(const Element& child, bool horizontal, float crossSize);
// Sizes start as the bases and are grown or shrunk in place; an item shrinks no further than
// its minimum (unset: 0), and what it cannot give the others give.
void distributeFlex(std::span<const float> grow, std::span<const float> shrink,
                    std::span<const float> bases, float freeSpace, std::span<float> sizes,
                    std::span<const float> maxes, std::span<const float> mins = {});
// Writes the start of each item's border box along the main axis.
void flexMainStarts(Justify justify, std::span<const float> outer, std::span<const float> leading,
                    float gap, float mainAvail, std::span<float> starts);
std::vector<flexLineRange> packFlexLines(std::span<const float> sizes, float mainAvail, float gap);
float flexIntrinsicMain(const Element& e, bool horizontal, float other);
float flexIntrinsicCross(const Element& e, bool horizontal, float other);
float flexIntrinsicWrappedMain(const Element& e, bool horizontal);
float flexIntrinsicWrappedCross(const Element& e, bool horizontal, float other);

// Grid and stack.
struct gridPlacement {
  Element* child = nullptr;
  int64_t col = 1;
  int64_t row = 1;
  int64_t colSpan = 1;
  int64_t rowSpan = 1;
};
struct gridPlan {
  std::vector<gridPlacement> placements;
  int64_t cols = 0;
  int64_t rows = 0;
};

gridPlan gridPlacements(const Element& e);
std::vector<float> resolveTracks(const std::vector<Track>& tracks,
                                 const std::function<float(int64_t)>& measure, float avail,
                                 float gap);
// The content size of every track: the largest Width (columns) or Height (rows), else intrinsic
// size, among the placements whose span covers it; 0 where none does and for non-content tracks.
std::vector<float> maxItemCross(const std::vector<gridPlacement>& placements,
                                const std::vector<Track>& tracks, bool columns);
void alignCell(Element& child, float x, float y, float w, float h);
void layoutGrid(Element& e, float contentW, float contentH);
float gridIntrinsicWidth(const Element& e);
float gridIntrinsicHeight(const Element& e);
void layoutStack(Element& e, float contentW, float contentH);

}  // namespace zelk::layout::detail
