#pragma once

#include <string>
#include <string_view>

#include "base/result.hpp"

namespace tavlen::egress::graphql {

// Deepest nesting of the variables that is read; deeper text is refused, not sent.
inline constexpr int kMaxVariablesDepth = 1000;

// The compact JSON body {"query": ..., "variables": ...} with sorted keys. "variables" is left
// out when the text is empty or exactly "{}"; otherwise the text must be a JSON object or null
// ("invalid variables JSON: ..."). The object is written from its parsed form: keys sorted at
// every level, no white space, whole numbers exact.
base::Result<std::string> RequestBody(std::string_view query, std::string_view variables);

}  // namespace tavlen::egress::graphql
