#pragma once

#include <string_view>

#include "base/result.hpp"
#include "internal/jsonpath/document.hpp"

namespace tavlen::jsonpath {

// Deepest nesting of arrays and objects that Decode accepts; deeper documents are refused before
// they are built.
inline constexpr int kMaxJSONDepth = 1000;

// Decodes JSON text the way the queries expect it: every number becomes a double, duplicate keys
// keep the last value, nesting is bounded. Errors read "invalid JSON: ..." with the line and
// column where reading stopped.
base::Result<Document> Decode(std::string_view text);

}  // namespace tavlen::jsonpath
