#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/time.hpp"

namespace tavlen::cookies {

enum class SameSiteMode { Default, Lax, Strict, None };

// A cookie as HTTP carries it: a parsed Set-Cookie header of a response, or one name and value
// pair of a request's Cookie header (the other fields then stay empty).
struct HttpCookie {
  std::string Name;
  std::string Value;
  std::string Path;
  std::string Domain;
  std::optional<base::Time> Expires;
  // 0: no Max-Age attribute; negative: Max-Age of zero or less, delete now; else seconds.
  int64_t MaxAge = 0;
  bool Secure = false;
  bool HttpOnly = false;
  SameSiteMode SameSite = SameSiteMode::Default;

  bool operator==(const HttpCookie&) const = default;
};

// The cookies of a response's Set-Cookie header values, in order. Lines with an invalid name or
// value are skipped; attributes that cannot be read are ignored.
std::vector<HttpCookie> ReadSetCookies(const std::vector<std::string>& lines);

// The name and value pairs of a request's Cookie header values, in order; invalid pairs are
// skipped.
std::vector<HttpCookie> ReadCookies(const std::vector<std::string>& lines);

// "name=value": the value in double quotes when it holds a space or a comma, bytes a cookie value
// may not hold dropped; empty when the name is not a valid token.
std::string FormatCookiePair(const HttpCookie& c);
// The cookie as a Set-Cookie header value: the pair, then Path, Domain, Expires, Max-Age,
// HttpOnly, Secure and SameSite where set. Empty when the name is not a valid token.
std::string FormatSetCookie(const HttpCookie& c);

}  // namespace tavlen::cookies
