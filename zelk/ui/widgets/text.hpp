#pragma once

#include <string>
#include <string_view>

#include "zelk/ui/core/node.hpp"

namespace zelk::shape {
class TextEngine;
}

namespace zelk::ui {

// A single-line label (kind 6). Size, weight, colour and ellipsis come from builders.
NodePtr Text(std::string text);
// Presets with the current theme's typography fixed into the node when it is built; the muted
// colour is a token, resolved when the node is laid out.
NodePtr Headline(std::string text);
NodePtr Title(std::string text);
NodePtr Subtitle(std::string text);
NodePtr Strong(std::string text);
NodePtr Label(std::string text);
NodePtr Caption(std::string text);
NodePtr Muted(std::string text);
// Upper-cased rune by rune.
NodePtr Overline(std::string text);

// The font and colour of a text node or paragraph: the inherited size (else the theme's body
// size) unless the node sets one, weight 400 unless set, the inherited colour (else Foreground);
// the node's spec resolved for no state wins over all three.
struct textStyle {
  float size = 0;
  int64_t weight = 400;
  render::Color colour;
};
textStyle resolveTextStyle(const Node& n, const Ctx& ctx);

// The text node's element for this frame (registered for kind 6).
layout::ElementPtr layoutText(Node& node, Ctx& ctx);

// The string to draw in the width: unchanged when it fits (or with no engine, no mode, or an
// empty string), "" for a width of 0 or less or narrower than "…", else the candidate of the
// most runes that fits, found by bisection: a prefix and "…" (end), or a head, "…" and a tail
// (middle).
std::string truncateToWidth(shape::TextEngine* engine, std::string_view text, int64_t weight,
                            EllipsisMode mode, float size, float width);

}  // namespace zelk::ui
