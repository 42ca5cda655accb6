#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/yaml.hpp"
#include "internal/domain/key_value.hpp"

namespace tavlen::domain {

// A URL cut at its query and fragment: the fragment starts at the first "#", the query at the
// first "?" before it. A "{{name}}" placeholder is text, whatever it holds.
struct URLCut {
  std::string_view before;                   // up to the query or the fragment
  std::optional<std::string_view> query;     // after the "?", without the fragment
  std::optional<std::string_view> fragment;  // after the "#"
};
URLCut CutURL(std::string_view url);

// The URL with its query text replaced, or taken out when the text is empty; the fragment stays.
std::string WithQueryText(std::string_view url, std::string_view query);

// A row's key or value as a URL writes it: "&", "#" (and "=" in a key) escaped, so that the
// piece stays one parameter, and a "%" that begins no escape ("100%", "%zz"). An escape the
// user typed ("%3D", "%26", "%25") is sent as typed; a placeholder stays whole.
std::string WriteQueryText(std::string_view text, bool key);
// A key or value of a URL as a row holds it: the escapes WriteQueryText makes read back, so a
// typed "a&b" shows as typed; every other escape ("%3D" in a value, "%20", "%C3%A9") stays as
// written. What it gives, written again, is the text it read.
std::string ReadQueryText(std::string_view text, bool key);

// One "&"-separated piece of a query, empty pieces left out.
struct QueryPiece {
  std::string text;        // as written
  bool pair = false;       // holds "=": a row stands for it
  std::string key, value;  // as a row holds them; the key ends at the first "="
};
// The pieces of a query ("?a=1&b"); one leading "?" is dropped and a "#" ends the query.
std::vector<QueryPiece> QueryPieces(std::string_view query);

// Rows of a URL's query ("?a=1&b=2"): enabled, fresh ids, key and value as ReadQueryText reads
// them. The key ends at a piece's first "=", so "sig=abc==" is key sig and value "abc==";
// pieces without "=" give no row.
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
// rows leaves them out. A row may hold a pair as the URL writes it, as files written before rows
// read escapes hold it.
bool QueryParamsAgree(std::string_view url, const std::vector<KeyValue>& rows);

// The rows brought in line with the URL, which decides: the enabled rows give way, in their
// places, to the URL's rows (ids kept as by ParseQueryParamsKeepingIDs); disabled rows stay.
std::vector<KeyValue> AlignQueryParams(std::string_view url, const std::vector<KeyValue>& rows);

// The rows as the parameters table shows them beside the URL: rows in line with it as they are
// (as typed, or as the URL writes them: either writes back the same piece); rows out of line
// with a URL that has a query brought in line (older files cut a value at "&", kept a fragment
// in it, or hold a typed escape that their URL escaped once more); rows beside a URL without a
// query as they are.
std::vector<KeyValue> QueryRowsForURL(std::string_view url, const std::vector<KeyValue>& rows);

// Brings the query rows of a request document ("kind: Request", spec.http) in line with its URL
// when they disagree. Other documents, rows that do not read, and agreeing rows are left alone;
// rows that keep their place and content keep their nodes. Whether the document changed.
bool AlignRequestQueryParams(base::yaml::Node& doc);

// Rows for the path parameters of a URL path ("/users/{id}"): enabled, fresh ids, empty values.
// "{{name}}" is a placeholder, not a parameter.
std::vector<KeyValue> ParsePathParams(std::string_view path);

// The query for the rows: each enabled row as the first written piece not yet taken that stands
// for it, so a parameter nobody changed keeps its text, escapes and all ("a=", "=x" too); else,
// when its key and value are set, key "=" value through WriteQueryText. Then the extra parts.
std::string JoinQuery(const std::vector<KeyValue>& rows, const std::vector<QueryPiece>& written,
                      const std::vector<std::string>& extra);

// "k=v&..." of the enabled rows whose key and value are both set, through WriteQueryText.
std::string EncodeQueryParams(const std::vector<KeyValue>& rows);

}  // namespace tavlen::domain
