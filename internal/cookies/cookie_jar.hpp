#pragma once

#include <vector>

#include "base/url.hpp"
#include "internal/cookies/http_cookie.hpp"

namespace tavlen::cookies {

// What an HTTP client asks of its cookie jar. The clients call it themselves on every hop: before
// each request (redirects included) and with the Set-Cookie headers of each response.
class CookieJar {
 public:
  virtual ~CookieJar() = default;
  virtual void SetCookies(const base::Url& url, const std::vector<HttpCookie>& cookies) = 0;
  // The cookies to send to the URL, as name and value pairs.
  virtual std::vector<HttpCookie> Cookies(const base::Url& url) = 0;
};

}  // namespace tavlen::cookies
