#include "internal/egress/http_send.hpp"

#include <algorithm>
#include <chrono>
#include <new>
#include <stdexcept>

#include "base/encoding.hpp"
#include "base/format.hpp"
#include "base/http_text.hpp"
#include "internal/cookies/http_cookie.hpp"
#include "internal/cookies/recorder.hpp"
#include "internal/egress/errors.hpp"
#include "internal/egress/http_trace.hpp"
#include "internal/util/body_format.hpp"
#include "internal/version/agent_name.hpp"

namespace tavlen::egress {
namespace {

constexpr int64_t kMiB = int64_t{1} << 20;
// Larger settings are taken as this many: the products must stay far inside 64 bits.
constexpr int64_t kMaxSizeMb = int64_t{1} << 30;
constexpr int64_t kMaxTimeoutSec = int64_t{100} * 365 * 24 * 3600;

}  // namespace

void ApplyAuth(const domain::Auth& auth, OutgoingRequest& out) {
  Header& header = out.Header;
  if (auth.Type == domain::kAuthToken) {
    if (auth.TokenAuth && !auth.TokenAuth->Token.empty()) {
      header.Add("Authorization", "Bearer " + auth.TokenAuth->Token);
    }
  } else if (auth.Type == domain::kAuthBasic) {
    // As curl sends "-u key:": an API key as the user name with no password is a common form.
    if (auth.BasicAuth && !(auth.BasicAuth->Username.empty() && auth.BasicAuth->Password.empty())) {
      header.Set("Authorization", "Basic " + base::Base64Encode(auth.BasicAuth->Username + ":" +
                                                                auth.BasicAuth->Password));
    }
  } else if (auth.Type == domain::kAuthAPIKey) {
    if (auth.APIKeyAuth && !auth.APIKeyAuth->Key.empty() && !auth.APIKeyAuth->Value.empty()) {
      header.Add(auth.APIKeyAuth->Key, auth.APIKeyAuth->Value);
      out.AuthHeaders.push_back(base::CanonicalHeaderKey(auth.APIKeyAuth->Key));
    }
  }
}

namespace {

base::Result<Response> sendHTTP(OutgoingRequest out, const domain::GeneralConfig& general,
                                cookies::Store* store, const std::string& environment_id) {
  const auto t0 = std::chrono::steady_clock::now();

  const int64_t size_limit = std::clamp<int64_t>(general.ResponseSizeMb, 0, kMaxSizeMb) * kMiB;
  const TLSConfig tls{.InsecureSkipVerify = !general.VaidateTLSCertificates};
  HTTPClient client;
  client.Transport.MaxIdleConns = 10;
  client.Transport.MaxResponseHeaderBytes = size_limit;
  client.Transport.TLS = tls;
  if (general.HTTPVersion == "http/2") client.Transport = NewHTTP2Transport(tls, size_limit);
  client.Timeout =
      std::chrono::seconds(std::clamp<int64_t>(general.RequestTimeoutSec, 0, kMaxTimeoutSec));
  client.FollowRedirects = general.FollowRedirects;
  // The size setting bounds header bytes only; the body is held in memory whole, so only a guard
  // far above everyday sizes keeps one response from exhausting it.
  client.MaxBodyBytes = ResponseBodyGuard.load();

  if (general.SendNoCacheHeader) out.Header.Add("Cache-Control", "no-cache");
  // After the request's own rows: a User-Agent of the user's comes first and is the one sent.
  if (general.SendTavlenAgentHeader) out.Header.Add("User-Agent", version::GetAgentName());

  auto recorder = cookies::Attach(store, environment_id, out.Header.Values("Cookie"), &client.Jar);

  auto collector = NewHTTPTraceCollector();
  const ClientTrace trace = collector->ClientTrace();
  auto exchange = Do(client, out, &trace);
  if (!exchange) return base::Fail(exchange.error());
  const Moment end = std::chrono::steady_clock::now();

  Response response;
  response.StatusCode = exchange->StatusCode;
  response.SetCookieHeaders = exchange->Header.Values("Set-Cookie");
  response.Cookies = cookies::ReadSetCookies(response.SetCookieHeaders);
  response.Body = std::move(exchange->Body);
  response.TimePassed = std::chrono::duration_cast<base::Duration>(end - t0);
  response.Timeline = collector->Steps(end);
  response.ResponseHeaders = exchange->Header.Joined();
  response.RequestHeaders = exchange->RequestHeader.Joined();
  if (recorder) {
    response.CookieEvents = recorder->Events();
    response.SentCookies = recorder->Sent();
  }
  if (exchange->BodyTruncated) {
    response.BodyTruncated = true;
    for (TimelineStep& step : response.Timeline) {
      if (step.Name == "Download") {
        step.Detail +=
            base::Sprintf("\nBody cut at the memory guard of %d bytes", client.MaxBodyBytes);
      }
    }
  }

  auto it = response.ResponseHeaders.find("Content-Type");
  const std::string content_type = it == response.ResponseHeaders.end() ? "" : it->second;
  util::BodyFormat format = util::ApplyBodyFormat(content_type, response.Body);
  response.BodyKind = std::move(format.Kind);
  response.Pretty = std::move(format.Pretty);
  response.JSON = std::move(format.JSON);
  response.IsJSON = format.IsJSON;
  return response;
}

}  // namespace

base::Result<Response> SendHTTP(OutgoingRequest out, const domain::GeneralConfig& general,
                                cookies::Store* store, const std::string& environment_id) {
  // The exchange turns a body it cannot hold into an error itself; what is made of the body
  // afterwards (its layout, its JSON) may need memory too.
  try {
    return sendHTTP(std::move(out), general, store, environment_id);
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
  return base::Fail(
      base::Error("the response cannot be held in memory: memory ran out while it was read "
                  "or laid out",
                  kResponseTooLarge));
}

}  // namespace tavlen::egress
