#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "zelk/layout/element.hpp"
#include "zelk/ui/core/scrollbar.hpp"
#include "zelk/ui/core/spec.hpp"
#include "zelk/ui/core/view.hpp"

namespace zelk::ui {

class splitView;
using SplitPtr = std::shared_ptr<splitView>;

// Two or more panes side by side (AxisHorizontal) or stacked (AxisVertical) with a 1-point
// draggable handle between each pair. Built anew every frame; the sizes the user drags to stay
// in the widget store under the split's id while the split is laid out. Pixel mode sizes panes
// in points (0 or less: flexible), percent mode in shares of the available length.
class splitView : public View, public std::enable_shared_from_this<splitView> {
 public:
  layout::ElementPtr Layout(Ctx& ctx) override;

  SplitPtr Sizes(std::vector<float> values);
  SplitPtr Percents(std::vector<float> values);
  SplitPtr MinSizes(std::vector<float> values);
  SplitPtr MaxSizes(std::vector<float> values);
  template <class... F>
  SplitPtr Sizes(F... v) {
    return Sizes(std::vector<float>{static_cast<float>(v)...});
  }
  template <class... F>
  SplitPtr Percents(F... v) {
    return Percents(std::vector<float>{static_cast<float>(v)...});
  }
  template <class... F>
  SplitPtr MinSizes(F... v) {
    return MinSizes(std::vector<float>{static_cast<float>(v)...});
  }
  template <class... F>
  SplitPtr MaxSizes(F... v) {
    return MaxSizes(std::vector<float>{static_cast<float>(v)...});
  }
  SplitPtr HandleOnHover();
  SplitPtr Grow(float factor);

  std::string id;
  Axis axis = AxisHorizontal;
  std::vector<ViewPtr> panes;
  std::vector<float> sizes;
  std::vector<float> percents;
  bool usePercent = false;
  std::vector<float> mins;
  std::vector<float> maxs;
  bool handleOnHover = false;
  Spec spec;
};

// What a split keeps between frames under its id.
struct splitState {
  Axis axis = AxisHorizontal;
  std::vector<float> sizes;
  std::vector<float> percents;
  bool usePercent = false;
  std::vector<float> mins;
  std::vector<float> maxs;
  bool handleOnHover = false;
  bool dragging = false;
  int64_t dragHandle = -1;
  float dragStart = 0;
  float dragStartSize = 0;
  int64_t dragSection = -1;
  std::deque<bool> hover;  // one per handle (a deque hands out bool references)
  layout::ElementPtr root;
  std::vector<layout::ElementPtr> panes;

  float minFor(size_t i) const;
  // 0 when the pane has no maximum.
  float userMaxFor(size_t i) const;
  // The pane a drag of handle i resizes.
  size_t resizeTarget(size_t i) const;
  // The root's main length less the handles and the panes' margins along the axis; 0 without a
  // root. rootMain < 0 reads the root's frame.
  float availableMain(float rootMain = -1) const;
  // The size held within the pane's minimum, the room the other panes leave it and its maximum.
  float clampSize(size_t k, float x, float rootMain = -1) const;
  // Each pane's style again from the sizes (pixel mode) or shares (percent mode).
  void applyPaneStyles();
};

SplitPtr Splitter(std::string id, Axis axis, std::vector<ViewPtr> panes);
template <class... V>
SplitPtr Splitter(std::string id, Axis axis, V&&... panes) {
  return Splitter(std::move(id), axis, std::vector<ViewPtr>{ViewPtr(std::forward<V>(panes))...});
}

// The shares of percent mode: a set percent as it is, the unset panes splitting what the set
// ones leave (never below 0). Not normalised.
std::vector<float> percentGrows(const std::vector<float>& percents);

// A pane's placement and sizing as in a fresh box, not shrinking: self-alignment, position,
// offsets, grow, basis and sizes reset; direction, margins, padding and colours stay.
void paneItemStyle(layout::Style& s);

}  // namespace zelk::ui
