#pragma once

#include <string>
#include <string_view>

#include "zelk/ui/core/view.hpp"

namespace zelk::ui {

// A palette row's title: its matched runs of the query in bold when it matches, else plain text
// cut with an ellipsis.
ViewPtr matchTitle(const std::string& text, std::string_view query, bool active);

}  // namespace zelk::ui
