#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/domain/key_value.hpp"

namespace tavlen::domain {

// Rows of a URL's query ("?a=1&b=2"): enabled, fresh ids, key and value as written (no
// percent-decoding). Pieces without "=" or with more than one "=" give no row.
std::vector<KeyValue> ParseQueryParams(std::string_view query);

// Rows for the path parameters of a URL path ("/users/{id}"): enabled, fresh ids, empty values.
// "{{name}}" is a placeholder, not a parameter.
std::vector<KeyValue> ParsePathParams(std::string_view path);

// "k=v&..." of the enabled rows whose key and value are both set; no escaping.
std::string EncodeQueryParams(const std::vector<KeyValue>& rows);

}  // namespace tavlen::domain
