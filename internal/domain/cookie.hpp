#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/time.hpp"

namespace tavlen::domain {

// Who put a cookie in the jar: a server through Set-Cookie, or the user by hand.
using CookieSource = std::string;
inline constexpr std::string_view kCookieSourceResponse = "response";
inline constexpr std::string_view kCookieSourceManual = "manual";

// One stored cookie of an environment's jar.
struct Cookie {
  std::string ID;
  std::string Name;
  std::string Value;
  // Lower case, no leading or trailing ".".
  std::string Domain;
  // No Domain attribute was given: only the exact host matches.
  bool HostOnly = false;
  std::string Path;
  // Unset: a session cookie, which never expires by time.
  std::optional<base::Time> Expires;
  bool Secure = false;
  bool HttpOnly = false;
  // "Lax", "Strict", "None" or empty.
  std::string SameSite;
  // A disabled cookie stays in the jar but is never sent.
  bool Enabled = false;
  CookieSource Source;
  std::optional<base::Time> Created;
  std::optional<base::Time> LastAccessed;

  // An expiry equal to now counts as expired.
  bool Expired(base::Time now) const { return Expires && *Expires <= now; }

  bool operator==(const Cookie&) const = default;
};

}  // namespace tavlen::domain
