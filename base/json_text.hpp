#pragma once

#include <string>
#include <string_view>

namespace base {

// Appends s as a quoted JSON string: '"', '\\' and control characters escaped, U+2028 and
// U+2029 escaped, each byte of invalid UTF-8 written as U+FFFD. Never fails, so text that a user
// typed can always be sent.
void AppendJSONString(std::string& out, std::string_view s);
std::string JSONString(std::string_view s);

}  // namespace base
