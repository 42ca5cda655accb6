#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace tavlen::util {

// The JSON indented by `indent` spaces per level, one member or element per line. The text is
// re-indented as it is read, never decoded: numbers, strings and member order stay byte for byte
// as written ("1.0e10", "-0", integers of any length). White space around the body is trimmed.
// Invalid JSON gives the reader's error.
base::Result<std::string> PrettyJSON(std::string_view body, size_t indent = 4);
// The same with any indentation unit per level (a tab, two spaces).
base::Result<std::string> PrettyJSON(std::string_view body, std::string_view unit);

// Whether the bytes are exactly one valid JSON value (JSON white space around it allowed).
bool IsJSONBytes(std::string_view body);

}  // namespace tavlen::util
