#pragma once

#include <nlohmann/json.hpp>
#include <string_view>

#include "base/result.hpp"
#include "internal/jsonpath/decode.hpp"

namespace tavlen::jsonpath::fuzz {

// Numbers as doubles, the last duplicate key kept, nesting bounded at kMaxJSONDepth.
base::Result<nlohmann::json> OldDecode(std::string_view text);

}  // namespace tavlen::jsonpath::fuzz
