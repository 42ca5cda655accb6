#pragma once

#include <string_view>

namespace tavlen::ui::container {

// The error panel's illustration as PNG bytes (360 × 360 pixels).
std::string_view ConfusedPNG();

}  // namespace tavlen::ui::container
