#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

// URLs as Go's net/url reads and writes them. Requests hold URLs with placeholders and other
// half-formed text, so the exact leniency of that reader matters for what the program shows.
namespace base {

struct UserInfo {
  std::string username;
  std::optional<std::string> password;
};

// Query values: each key with its values in order; keys sorted when encoded.
using UrlValues = std::map<std::string, std::vector<std::string>>;

struct Url {
  std::string scheme;
  std::string opaque;  // encoded opaque data
  std::optional<UserInfo> user;
  std::string host;       // host or host:port
  std::string path;       // decoded path
  std::string raw_path;   // encoded path hint, when the default encoding differs
  bool omit_host = false;
  bool force_query = false;
  std::string raw_query;  // encoded query, without '?'
  std::string fragment;   // decoded fragment
  std::string raw_fragment;

  std::string Hostname() const;
  std::string Port() const;
  std::string EscapedPath() const;
  std::string EscapedFragment() const;
  // Path and query as sent in a request line ("/a%20b?x=1").
  std::string RequestURI() const;
  std::string String() const;
  bool IsAbs() const { return !scheme.empty(); }
  UrlValues Query() const;
  // Go's ResolveReference: a link relative to this URL, as a browser follows it.
  Url ResolveReference(const Url& ref) const;
};

// Go's url.Parse. Errors read `parse "<url>": <reason>`.
Result<Url> ParseUrl(std::string_view raw);
// Go's url.ParseRequestURI: absolute URLs or absolute paths only, no fragment.
Result<Url> ParseRequestUri(std::string_view raw);

// The URL as a request sends it: in its path, query and fragment, each byte a request target
// cannot carry raw (controls, space, '"', '<', '>', '\\', '^', '`', '{', '|', '}', bytes past
// ASCII) and each '%' that begins no escape is percent-escaped. Escapes already written, every
// other byte, the scheme and the authority stay as they are, so the text reads back as written.
std::string SendableURL(std::string_view url);

// Form-style escaping: space as "+", everything but letters, digits and "-_.~" percent-encoded.
std::string QueryEscape(std::string_view s);
Result<std::string> QueryUnescape(std::string_view s);
// One path segment: "/" and "?" are encoded, space as "%20".
std::string PathEscape(std::string_view s);
Result<std::string> PathUnescape(std::string_view s);

// "a=1&b=2" into values; bad pairs are skipped and the first error is reported beside the values.
UrlValues ParseQuery(std::string_view query, std::optional<Error>* first_error = nullptr);
// Keys in sorted order, each value query-escaped.
std::string EncodeQuery(const UrlValues& values);

}  // namespace base
