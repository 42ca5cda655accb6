#pragma once

#include <string_view>

namespace tavlen::version {

inline constexpr std::string_view kProductName = "Tavlen";
inline constexpr std::string_view kVersion = "v0.14.1";

}  // namespace tavlen::version
