#pragma once

#include <string_view>

#include "base/result.hpp"

namespace tavlen::repository {

// Set on the error for a name or id that cannot stand as one file or folder name.
inline constexpr base::ErrorKind kBadPathElement{"not a single path element"};

// Names and ids come from documents that may be shared, and become file and folder names: each
// must be exactly one path element (not empty, not "." or "..", no "/" and no NUL), so that no
// operation reaches outside its folder. what says which name it is ("name", "collection name").
base::Status CheckPathElement(std::string_view what, std::string_view name);

}  // namespace tavlen::repository
