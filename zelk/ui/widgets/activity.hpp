#pragma once

#include <optional>
#include <string>

#include "zelk/render/rect.hpp"
#include "zelk/ui/core/ctx.hpp"
#include "zelk/ui/core/node.hpp"

namespace zelk::ui {

// A rotating ring of dots, diameter points across. It advances by real time while on screen and
// asks for a frame every 50 ms; off screen it costs no frames.
NodePtr Spinner(std::string id, double diameter);
// A bar (or, with ring, a ring of dots) filled to value, 0 to 1; Indeterminate sweeps instead.
NodePtr Progress(std::string id, double value, bool ring = false);
// A placeholder block whose colour pulses while it is in the tree; Circle rounds it fully.
NodePtr Skeleton(float width, float height);

struct spinnerState {
  float angle = 0;
  std::optional<TimePoint> lastTick;  // none while off screen
  render::Rect lastFrame{};
  bool haveFrame = false;
};
struct progressData {
  float value = 0;
  bool indeterminate = false;
  bool ring = false;
};
struct progressState {
  float phase = 0;
};
struct skeletonData {
  bool circle = false;
};
struct skeletonState {
  float phase = 0;
};

// Whether the spinner's last painted frame overlaps the viewport (true before its first paint).
bool spinnerIntersectsViewport(const spinnerState& s, float viewportW, float viewportH);

layout::ElementPtr layoutSpinner(Node& n, Ctx& ctx);
layout::ElementPtr layoutProgress(Node& n, Ctx& ctx);
layout::ElementPtr layoutSkeleton(Node& n, Ctx& ctx);
// 48 dot positions around the frame's centre: the track, then the fill from start clockwise.
void paintProgressRing(render::DrawList& dl, const render::Rect& frame, render::Color track,
                       render::Color fill, float value, bool indeterminate, float phase);

}  // namespace zelk::ui
