#pragma once

#include <string>
#include <vector>

#include "zelk/render/border.hpp"
#include "zelk/render/color.hpp"
#include "zelk/ui/core/node.hpp"

namespace zelk::render {
class DrawList;
}

namespace zelk::ui {

// Membership of an input group, handed to members through the inherited settings.
using joined = Env::Joined;

// The corner radii of a member: the outer corners of the first and the last member are rounded,
// inner ones square; a lone member gets all four.
render::Corners corners(const joined& j, float radius);

// A member's fill with the corners of its place in the group; nothing for a transparent colour.
void paintJoinedFill(render::DrawList& dl, const joined& j, float x, float y, float w, float h,
                     render::Color colour, float radius);

// Controls joined into one unit (kind 48): one outline over them, dividers between them, and
// the focus colour on the outline while any member has focus.
NodePtr InputGroup(std::string id, std::vector<ViewPtr> children);
layout::ElementPtr layoutInputGroup(Node& n, Ctx& ctx);

}  // namespace zelk::ui
