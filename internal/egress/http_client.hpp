#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/background.hpp"
#include "base/context.hpp"
#include "base/duration.hpp"
#include "base/result.hpp"
#include "base/url.hpp"
#include "internal/cookies/cookie_jar.hpp"
#include "internal/cookies/http_cookie.hpp"
#include "internal/egress/header.hpp"
#include "internal/egress/http_trace.hpp"
#include "internal/egress/transport.hpp"

// The HTTP exchange the HTTP and GraphQL clients share: one request, its redirects, cookies and
// timing hooks, the whole response.
namespace tavlen::egress {

inline constexpr int kMaxRedirects = 10;
inline constexpr int64_t kDefaultMaxHeaderBytes = int64_t{10} << 20;

struct HTTPClient {
  egress::Transport Transport;
  // Limit of the whole exchange, redirects and body included; 0: none.
  base::Duration Timeout{0};
  // false: the first response, 3xx included, is the result.
  bool FollowRedirects = true;
  // Asked before every hop and told the Set-Cookie headers of every response; may be null.
  std::shared_ptr<cookies::CookieJar> Jar;
  // The body is read up to this many bytes and the rest dropped; 0: no limit.
  int64_t MaxBodyBytes = 0;
};

struct OutgoingRequest {
  // Empty means GET.
  std::string Method;
  base::Url URL;
  egress::Header Header;
  // No value, or an empty one: no body. Its length is always declared: a peer that reads by
  // length gets it whole.
  std::optional<std::string> Body;
  // Headers the request's auth added (an API key's own name): like Authorization and Cookie they
  // go only to the request's own origin.
  std::vector<std::string> AuthHeaders;
  // Ends the exchange wherever it is when it is cancelled or its deadline passes (the workspace
  // the send belongs to was left, say). Quit ends every exchange whatever this is.
  base::Context Context = base::BackgroundContext();
};

struct IncomingResponse {
  int64_t StatusCode = 0;
  egress::Header Header;
  std::string Body;
  // The body reached HTTPClient::MaxBodyBytes and the rest was dropped.
  bool BodyTruncated = false;
  // The request's headers as its first hop sent them: its own, and the cookies of the jar.
  egress::Header RequestHeader;
  // The URL of the last hop.
  base::Url URL;
};

// "name=value" as a Cookie header carries it: bytes a header cannot hold are dropped.
std::string CookiePair(const cookies::HttpCookie& c);
// The jar's cookies join the request's own Cookie text: a request carries one Cookie line.
void AddCookies(Header& header, const std::vector<cookies::HttpCookie>& jar_cookies);

// Whether a redirect to `to` may carry the credentials meant for `origin`: the same scheme and
// port, and the same host or a name below it.
bool SendsCredentialsTo(const base::Url& origin, const base::Url& to);

// Whether the method is a valid token ("GET", "PROPFIND").
bool ValidMethod(std::string_view method);

// Sends the request and reads the whole response. Errors read like "Get \"<url>\": <reason>"; no
// response comes with them; a cancelled one is base::kCanceled (base::kDeadlineExceeded when the
// request's context passed its deadline). trace may be null.
base::Result<IncomingResponse> Do(const HTTPClient& client, const OutgoingRequest& request,
                                  const ClientTrace* trace);

}  // namespace tavlen::egress
