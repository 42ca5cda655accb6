#pragma once

#include <string>
#include <string_view>

namespace base {

// The reason phrase of an HTTP status code ("Service Unavailable"); empty for unknown codes.
std::string_view StatusText(int code);
// "503 Service Unavailable", the way Go's responses spell their status line.
std::string StatusLine(int code);
// "x-api-key" -> "X-Api-Key"; keys holding a space or a byte that is not a token character are
// returned unchanged, as Go's textproto does.
std::string CanonicalHeaderKey(std::string_view key);

}  // namespace base
