#pragma once

#include <functional>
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

// Hands each record of a JSON array to each as it is read; null entries are skipped, unknown keys
// ignored, and a null value leaves its field unset. A value of the wrong type is an error that
// names the record and key. Memory stays at the size of one record whatever the text holds.
base::Status DecodeCookies(std::string_view data, const std::function<void(domain::Cookie)>& each);

}  // namespace tavlen::cookies
