#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "internal/domain/cookie.hpp"

// The JSON form of stored cookies, as jar files hold them.
namespace tavlen::cookies {

// A JSON array of cookie records in the given order, indented by two spaces, no trailing newline;
// "[]" when empty. "expires" and "sameSite" are left out when unset.
std::string EncodeCookies(const std::vector<domain::Cookie>& cookies);

// The records of a JSON array; null entries are skipped, unknown keys ignored, and a null value
// leaves its field unset. A value of the wrong type is an error that names the record and key.
base::Result<std::vector<domain::Cookie>> DecodeCookies(std::string_view data);

}  // namespace tavlen::cookies
