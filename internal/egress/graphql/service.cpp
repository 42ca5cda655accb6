#include "internal/egress/graphql/service.hpp"

#include <algorithm>
#include <chrono>
#include <optional>

#include "base/encoding.hpp"
#include "base/format.hpp"
#include "base/url.hpp"
#include "internal/cookies/recorder.hpp"
#include "internal/egress/graphql/body.hpp"
#include "internal/egress/http_client.hpp"
#include "internal/egress/http_trace.hpp"
#include "internal/prefs/manager.hpp"
#include "internal/util/body_format.hpp"
#include "internal/variables/variables.hpp"
#include "internal/version/agent_name.hpp"

namespace tavlen::egress::graphql {
namespace {

constexpr int64_t kMiB = int64_t{1} << 20;
// The body is held in memory whole; without a size setting this is its bound.
constexpr int64_t kDefaultMaxBodyBytes = int64_t{10} << 20;
// Larger settings are taken as this many: the products must stay far inside 64 bits.
constexpr int64_t kMaxSizeMb = int64_t{1} << 30;
constexpr int64_t kMaxTimeoutSec = int64_t{100} * 365 * 24 * 3600;

// The same auth rules as the HTTP client's.
void applyAuth(const domain::Auth& auth, Header& header) {
  if (auth.Type == domain::kAuthToken) {
    if (auth.TokenAuth && !auth.TokenAuth->Token.empty()) {
      header.Add("Authorization", "Bearer " + auth.TokenAuth->Token);
    }
  } else if (auth.Type == domain::kAuthBasic) {
    if (auth.BasicAuth && !auth.BasicAuth->Username.empty() && !auth.BasicAuth->Password.empty()) {
      header.Set("Authorization", "Basic " + base::Base64Encode(auth.BasicAuth->Username + ":" +
                                                                auth.BasicAuth->Password));
    }
  } else if (auth.Type == domain::kAuthAPIKey) {
    if (auth.APIKeyAuth && !auth.APIKeyAuth->Key.empty() && !auth.APIKeyAuth->Value.empty()) {
      header.Add(auth.APIKeyAuth->Key, auth.APIKeyAuth->Value);
    }
  }
}

}  // namespace

Service::Service() : config_([] { return prefs::GetGlobalConfig(); }) {}

Service::Service(ConfigSource config) : config_(std::move(config)) {}

base::Result<Response> Service::SendObject(const domain::Request* request,
                                           const domain::Environment* environment,
                                           const domain::Collection* collection) {
  if (!request || !request->Spec.GraphQL) return base::Fail("invalid graphql request");
  domain::Request copy = request->Clone();
  copy.MetaData.ID = request->MetaData.ID;
  copy.CollectionID = request->CollectionID;
  copy.CollectionName = request->CollectionName;
  domain::GraphQLRequestSpec& spec = *copy.Spec.GraphQL;
  if (collection) {
    spec.Headers = domain::MergeHeaders(collection->Spec.Headers, spec.Headers);
    // A copy, so that substitution never writes into the collection.
    if (spec.Auth.Type == domain::kAuthInherit) spec.Auth = collection->Spec.Auth.Clone();
  }
  std::optional<domain::Environment> env;
  if (environment) env = *environment;
  return sendRequest(spec, env ? &*env : nullptr);
}

base::Result<Response> Service::sendRequest(domain::GraphQLRequestSpec& spec,
                                            domain::Environment* environment) {
  // Built-in values first, so that they win over environment keys of the same name.
  const variables::VariableMap vars = variables::GetVariables();
  variables::ApplyToGraphQLRequest(&vars, &spec);
  if (environment) {
    variables::ApplyToEnv(&vars, &environment->Spec);
    environment->ApplyToGraphQLRequest(&spec);
  }

  auto body = RequestBody(spec.Query, spec.Variables);
  if (!body) return base::Fail(body.error());

  OutgoingRequest out;
  out.Method = "POST";
  auto url = base::ParseUrl(spec.URL);
  if (!url) return base::Fail(url.error());
  out.URL = std::move(*url);
  // "host:" reads as the host with its default port.
  if (out.URL.host.ends_with(':')) out.URL.host.pop_back();
  out.Body = std::move(*body);
  out.DeclaredLength = true;

  out.Header.Set("Content-Type", "application/json");
  // Added, not set: a row of the user's own adds a second value beside the first.
  for (const domain::KeyValue& row : spec.Headers) {
    if (row.Enable) out.Header.Add(row.Key, row.Value);
  }
  if (!spec.Auth.IsEmpty()) applyAuth(spec.Auth, out.Header);

  const domain::GlobalConfig config = config_();
  const domain::GeneralConfig& general = config.Spec.General;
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
  client.MaxBodyBytes = size_limit > 0 ? size_limit : kDefaultMaxBodyBytes;

  if (general.SendNoCacheHeader) out.Header.Add("Cache-Control", "no-cache");
  if (general.SendTavlenAgentHeader) out.Header.Add("User-Agent", version::GetAgentName());

  const std::string environment_id = environment ? environment->ID() : "";
  auto recorder =
      cookies::Attach(cookies_.load(), environment_id, out.Header.Values("Cookie"), &client.Jar);
  if (!recorder) return base::Fail(base::Errorf("cookie jar: %w", recorder.error()));

  auto collector = NewHTTPTraceCollector();
  const ClientTrace trace = collector->ClientTrace();
  auto exchange = Do(client, out, &trace);
  if (!exchange) return base::Fail(exchange.error());
  const Moment end = std::chrono::steady_clock::now();

  Response response;
  response.StatusCode = exchange->StatusCode;
  response.Cookies = cookies::ReadSetCookies(exchange->Header.Values("Set-Cookie"));
  response.Body = std::move(exchange->Body);
  response.TimePassed = std::chrono::duration_cast<base::Duration>(end - t0);
  response.Timeline = collector->Steps(end);
  response.ResponseHeaders = exchange->Header.Joined();
  response.RequestHeaders = exchange->RequestHeader.Joined();
  if (*recorder) {
    response.CookieEvents = (*recorder)->Events();
    response.SentCookies = (*recorder)->Sent();
  }
  if (exchange->BodyTruncated) {
    response.BodyTruncated = true;
    for (TimelineStep& step : response.Timeline) {
      if (step.Name == "Download") {
        step.Detail +=
            base::Sprintf("\nBody cut at the response size limit of %d bytes", client.MaxBodyBytes);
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

}  // namespace tavlen::egress::graphql
