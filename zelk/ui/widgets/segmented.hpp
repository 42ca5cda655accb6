#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "zelk/icons/icon.hpp"
#include "zelk/render/rect.hpp"
#include "zelk/ui/core/node.hpp"

namespace zelk::shape {
class TextEngine;
}

namespace zelk::ui {

// One cell of a segmented control: an icon, a label or both, and the value a choice reports.
struct SegmentItem {
  icons::Icon Icon;
  std::string Label;
  std::string Value;
};

struct segmentedData {
  std::vector<SegmentItem> items;
};

// Only the hovered cell outlives a frame; the choice belongs to the application.
struct segmentedState {
  int64_t hover = -1;
};

// Track inset on every side, gap between cells, gap between a cell's icon and label, and the
// room around the widest content.
inline constexpr float kSegInset = 3;
inline constexpr float kSegGap = 2;
inline constexpr float kSegIconGap = 6;
inline constexpr float kSegRoom = 16;

// Equal cells in one rounded track (kind 22). A left release over another cell chooses it:
// OnSelectItem(index, value), then OnChange(value). Not focusable.
NodePtr Segmented(std::string id, std::vector<SegmentItem> items);
layout::ElementPtr layoutSegmented(Node& n, Ctx& ctx);

// The cell width the content asks for: the widest content + 16, at least control height - 6.
float computeSegCellW(const std::vector<SegmentItem>& items, shape::TextEngine* engine,
                      float controlHeight);
// The cell width in an element of width w: stretched evenly, never below the content width.
float segCellWidth(float elementW, int64_t n, float cellW);
render::Rect segCellRect(const render::Rect& el, int64_t i, float cellW);

}  // namespace zelk::ui
