#pragma once

#include <compare>
#include <string>
#include <string_view>

#include "internal/cookies/http_cookie.hpp"
#include "internal/domain/cookie.hpp"

// The matching rules of the cookie jar: which hosts a cookie belongs to, which paths it covers,
// which domains nobody may set a cookie for.
namespace tavlen::cookies {

// A jar holds at most one cookie per key. HostOnly is not part of it, so a host-only cookie and
// a domain cookie of the same domain, path and name replace each other.
struct key {
  std::string domain;
  std::string path;
  std::string name;

  auto operator<=>(const key&) const = default;
};

key keyOf(const domain::Cookie& c);

// Drops one trailing "." and lower-cases.
std::string canonicalHost(std::string_view host);
bool isIP(std::string_view host);
// localhost, any name below it, and loopback addresses (IPv4-mapped ones included).
bool isLocal(std::string_view host);
// Whether the domain is itself a public suffix (co.uk, github.io, and every single label such as
// "com"). IP literals never are, nor is "localhost", so that a host below it may set a cookie for
// it.
bool isPublicSuffix(std::string_view domain);
// The site a cookie domain belongs to, which shares one bound on the cookies a jar keeps: the
// public suffix with one label more (example.co.uk for a.b.example.co.uk); the domain itself
// when it is a public suffix, a single label or an IP literal.
std::string registrableDomain(std::string_view domain);
bool hasDomainSuffix(std::string_view host, std::string_view domain);
bool domainMatch(const domain::Cookie& c, std::string_view host);
bool pathMatch(std::string_view request_path, std::string_view cookie_path);
// The path a cookie without a Path attribute gets: the request path up to its last "/".
std::string defaultPath(std::string_view path);
std::string sameSiteString(SameSiteMode mode);

}  // namespace tavlen::cookies
