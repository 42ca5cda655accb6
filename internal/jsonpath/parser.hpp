#pragma once

// Private to the package: turns expression text into its compiled tree.

#include <string_view>

#include "base/result.hpp"
#include "internal/jsonpath/expr.hpp"

namespace tavlen::jsonpath::detail {

// The whole text must be one expression. Errors name the byte position (from 1) where reading
// stopped.
base::Result<ExprPtr> Parse(std::string_view text);

}  // namespace tavlen::jsonpath::detail
