#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "zelk/layout/element.hpp"
#include "zelk/render/rect.hpp"

namespace zelk::shape {
class TextEngine;
}

namespace zelk::ui {

class Ctx;

// How long the pointer rests on a node before its tooltip shows, and how often a shown tooltip
// wakes the loop.
inline constexpr std::chrono::milliseconds kTooltipDelay{400};
inline constexpr std::chrono::milliseconds kTooltipTick{50};
// A hover card's width limit and its body's line limit.
inline constexpr float kHoverCardMaxWidth = 360;
inline constexpr size_t kHoverCardMaxLines = 4;

// The node layout's tooltip: tracks the pointer over the element (state under id + "#tip") and
// appends the caption below it once the pointer has rested there for the delay.
void showNodeTooltip(Ctx& ctx, const std::string& id, const std::string& text,
                     const layout::ElementPtr& e);

// A one-line caption centred below the anchor (another side when below has no room), clamped to
// the viewport; not yet appended. It never takes the pointer.
layout::ElementPtr buildTooltipOverlay(Ctx& ctx, std::string_view text, float x, float y, float w,
                                       float h);
void showTooltipAt(Ctx& ctx, std::string_view text, const render::Rect& anchor);

// A card with a caption-size title and the body wrapped to at most four lines, at most 360
// wide, placed as a tooltip is; not yet appended. start and end are the described text range,
// carried only.
layout::ElementPtr buildHoverCardOverlay(Ctx& ctx, std::string_view title, std::string_view body,
                                         int64_t start, int64_t end, float x, float y, float w,
                                         float h);

// Lines of the text that fit the width at the size, cut by characters (not words); the fourth
// line ends in "…" when text remains. No lines for an empty text; the whole text as one line
// without an engine or without a positive width.
std::vector<std::string> wrapToWidth(shape::TextEngine* engine, std::string_view text, float size,
                                     float width);

}  // namespace zelk::ui
