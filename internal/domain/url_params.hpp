#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/yaml.hpp"
#include "internal/domain/key_value.hpp"

namespace tavlen::domain {

// Rows of a URL's query ("?a=1&b=2"): enabled, fresh ids, key and value as written (no
// percent-decoding). The key ends at a piece's first "=", so "sig=abc==" is key sig and value
// "abc=="; pieces without "=" give no row.
std::vector<KeyValue> ParseQueryParams(std::string_view query);

// The non-empty pieces of a query that give no row (those without "="), in order.
std::vector<std::string> QueryPartsWithoutRow(std::string_view query);

// ParseQueryParams, except that the nth row of a key keeps the id of the nth enabled current row
// of that key (when that id is set): a value edited in the URL then changes a row instead of
// replacing it, so two branches that edit one parameter edit the same row. Disabled rows are not
// in the URL and give no ids.
std::vector<KeyValue> ParseQueryParamsKeepingIDs(std::string_view query,
                                                 const std::vector<KeyValue>& current);

// Whether the URL's query and the rows name the same parameters in the same order: its pairs and
// the enabled rows, each leaving out those with an empty key or value, as a URL written from the
// rows leaves them out.
bool QueryParamsAgree(std::string_view url, const std::vector<KeyValue>& rows);

// The rows brought in line with the URL, which decides: the enabled rows give way, in their
// places, to the URL's rows (ids kept as by ParseQueryParamsKeepingIDs); disabled rows stay.
std::vector<KeyValue> AlignQueryParams(std::string_view url, const std::vector<KeyValue>& rows);

// Brings the query rows of a request document ("kind: Request", spec.http) in line with its URL
// when they disagree. Other documents, rows that do not read, and agreeing rows are left alone;
// rows that keep their place and content keep their nodes. Whether the document changed.
bool AlignRequestQueryParams(base::yaml::Node& doc);

// Rows for the path parameters of a URL path ("/users/{id}"): enabled, fresh ids, empty values.
// "{{name}}" is a placeholder, not a parameter.
std::vector<KeyValue> ParsePathParams(std::string_view path);

// "k=v&..." of the enabled rows whose key and value are both set; no escaping.
std::string EncodeQueryParams(const std::vector<KeyValue>& rows);

}  // namespace tavlen::domain
