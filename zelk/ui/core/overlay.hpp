#pragma once

#include <cstdint>
#include <memory>
#include <utility>

#include "zelk/layout/element.hpp"
#include "zelk/ui/core/view.hpp"

namespace zelk::input {
struct Mouse;
}
namespace zelk::shape {
class TextEngine;
}
namespace zelk::theme {
struct Theme;
}

namespace zelk::ui {

class Ctx;

// A full-window dimming element under a modal surface. While Open it paints the theme's scrim
// colour and swallows every pointer event and wheel step over it. Its owner appends host in every
// frame it is to be seen. Main thread only.
class Scrim {
 public:
  layout::ElementPtr host;
  bool Open = false;
  // Left uncovered and live: the window's own buttons, so that a question on screen never keeps
  // the user from closing the window.
  std::weak_ptr<layout::Element> hole;

  // Opens over the rectangle (callers pass the viewport); the frame is set at once so that hit
  // tests work before the next layout pass.
  void Show(float x, float y, float w, float h);
  // Opens over the viewport, around the frame's window buttons.
  void ShowOver(Ctx& ctx);
  // Whether the point is in the hole.
  bool InHole(float x, float y) const;
  void Hide() { Open = false; }
  void paint(render::DrawList& dl, shape::TextEngine* text);
  void onMouse(layout::Element& el, input::Mouse& m);
};
using ScrimPtr = std::shared_ptr<Scrim>;

ScrimPtr NewScrim();

// Shows the scrim over the viewport, makes everything the content registers the focus scope's
// modal region, lays the content out, and puts a w × h panel centred in the viewport (never above
// or left of 0) right after the scrim, below the overlays the content added. The panel swallows
// the pointer over itself. The caller then makes its host the scope's modal.
layout::ElementPtr layoutModalPanel(Ctx& ctx, Scrim& scrim, const ViewPtr& content, float w,
                                    float h);

// A wanted size that is not positive is 480 × 360; each side is limited to the viewport less
// twice the largest spacing, except that a positive minimum wins over the viewport.
std::pair<float, float> clampModalSize(const theme::Theme& theme, float vw, float vh, float w,
                                       float h, float minW, float minH);

// The preferred side of an anchored popup; any other value behaves as below.
using Placement = int64_t;
inline constexpr Placement PlaceBelow = 0;
inline constexpr Placement PlaceAbove = 1;
inline constexpr Placement PlaceLeft = 2;
inline constexpr Placement PlaceRight = 3;

// The gap between an anchor and its popup.
inline constexpr float kAnchorGap = 6;

// Whether a pw × ph popup fits on the side of the anchor within the viewport.
bool sideHasRoom(Placement side, float vw, float vh, float x, float y, float w, float h, float pw,
                 float ph);
// The unclamped top-left of the popup on the side; centred on the anchor along that edge, or
// start-aligned.
std::pair<float, float> anchorPoint(Placement side, bool centre, float x, float y, float w, float h,
                                    float pw, float ph);
// The first side with room among the preferred one, its opposite and the two others (the
// preferred one when none has room), clamped to the frame's viewport. Before the viewport is
// known the preferred side is used unclamped.
std::pair<float, float> placeAnchorMode(Placement placement, bool centre, float x, float y, float w,
                                        float h, float pw, float ph);

}  // namespace zelk::ui
