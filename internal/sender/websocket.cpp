// The WebSocket counterpart of the send pipeline: a request is connected into a live session,
// not sent.
#include <algorithm>

#include "base/strings.hpp"
#include "internal/prefs/manager.hpp"
#include "internal/scripting/script_data.hpp"
#include "internal/sender/service.hpp"
#include "internal/variables/variables.hpp"
#include "internal/version/agent_name.hpp"

namespace tavlen::sender {
namespace {

constexpr int64_t kMiB = int64_t{1} << 20;
// Larger settings are taken as this many: the products must stay far inside 64 bits.
constexpr int64_t kMaxSizeMb = int64_t{1} << 30;
constexpr int64_t kMaxSeconds = int64_t{100} * 365 * 24 * 3600;

base::Duration Seconds(int64_t n) {
  return std::chrono::seconds(std::clamp<int64_t>(n, 0, kMaxSeconds));
}

}  // namespace

egress::websocket::DialOptions Service::webSocketOptions(const domain::WebSocketRequestSpec& spec,
                                                         std::string_view environment_id) const {
  const domain::GlobalConfig config = config_ ? config_() : prefs::GetGlobalConfig();
  const domain::GeneralConfig& general = config.Spec.General;
  egress::websocket::DialOptions o;
  o.ConnectTimeout = spec.Settings.ConnectTimeoutSec > 0 ? Seconds(spec.Settings.ConnectTimeoutSec)
                                                         : Seconds(general.RequestTimeoutSec);
  o.PingInterval = Seconds(spec.Settings.PingIntervalSec);
  o.ReadLimit = std::clamp<int64_t>(general.ResponseSizeMb, 0, kMaxSizeMb) * kMiB;
  o.Insecure = !general.VaidateTLSCertificates;
  o.Compression = spec.Settings.Compression;
  o.UserAgent = general.SendTavlenAgentHeader ? version::GetAgentName() : "";
  o.Cookies = cookies_;
  o.EnvID = std::string(environment_id);
  return o;
}

ConnectResult Service::ConnectWebSocket(const base::Context& ctx, const domain::Request* request,
                                        domain::Environment* environment,
                                        egress::websocket::EventCallback on_event) {
  return ConnectWebSocket(ctx, request, environment, std::move(on_event), CurrentOwner());
}

ConnectResult Service::ConnectWebSocket(const base::Context& ctx, const domain::Request* request,
                                        domain::Environment* environment,
                                        egress::websocket::EventCallback on_event,
                                        const Owner& owner) {
  if (!request || !request->Spec.WebSocket)
    return {{}, {}, base::Error("invalid websocket request")};
  std::optional<domain::Environment> work;
  if (environment) work = *environment;
  domain::Environment* env = work ? &*work : nullptr;
  Chain chain{.caller = environment, .requests = {}, .changes = {}, .owner = owner};
  if (owner.Context.Done()) return {{}, {}, OwnerLeftError()};
  chain.requests.emplace_back(request->ID(), request->GetName());

  std::optional<domain::Collection> found;
  if (!request->CollectionID.empty() && colls_) found = colls_(request->CollectionID);
  const domain::Collection* collection = found ? &*found : nullptr;

  StepOutcome pre = preRequestTimed(*request, env, collection, chain);
  egress::Response response;
  if (pre.step) response.Timeline.push_back(*pre.step);
  if (pre.result) response.ScriptTests = pre.result->Tests;
  if (pre.err) {
    response.Error = pre.err;
    return {{}, std::move(response), pre.err};
  }
  if (pre.result && pre.result->Skip) {
    const std::string& reason = pre.result->SkipReason;
    const base::Error skip(reason.empty()
                               ? "the pre-request script skipped this connection"
                               : "the pre-request script skipped this connection: " + reason);
    response.Error = skip;
    return {{}, std::move(response), skip};
  }

  domain::Request copy = request->Clone();
  copy.MetaData.ID = request->MetaData.ID;
  if (pre.result && pre.result->Request && !pre.result->Request->Empty()) {
    scripting::ApplyChanges(&copy, &*pre.result->Request);
    // The script's header list is the whole list: nothing of the collection joins it.
    if (pre.result->Request->Headers) collection = nullptr;
  }
  domain::WebSocketRequestSpec& spec = *copy.Spec.WebSocket;
  spec = webSocketSpec(spec, collection, env);

  const egress::websocket::DialOptions opts =
      webSocketOptions(spec, environment ? environment->ID() : "");
  egress::websocket::DialResult dialed =
      egress::websocket::Dial(ctx, &spec, std::move(on_event), opts);
  saveCookies(environment);

  response.Error = dialed.Err;
  if (dialed.Handshake) {
    egress::websocket::Handshake& hs = *dialed.Handshake;
    response.Timeline.insert(response.Timeline.end(), hs.Timeline.begin(), hs.Timeline.end());
    response.StatusCode = hs.StatusCode;
    response.RequestHeaders = std::move(hs.RequestHeaders);
    response.ResponseHeaders = std::move(hs.ResponseHeaders);
    response.Cookies = std::move(hs.Cookies);
    response.SetCookieHeaders = std::move(hs.SetCookieHeaders);
    response.CookieEvents = std::move(hs.CookieEvents);
    response.SentCookies = std::move(hs.SentCookies);
    response.TimePassed = hs.Duration;
  }
  if (dialed.Err) return {{}, std::move(response), dialed.Err};
  return {std::move(dialed.Session), std::move(response), std::nullopt};
}

domain::WebSocketRequestSpec Service::webSocketSpec(const domain::WebSocketRequestSpec& own,
                                                    const domain::Collection* collection,
                                                    const domain::Environment* environment) const {
  domain::WebSocketRequestSpec spec = own;
  // A new request points at a public echo host: the collection's headers and auth (API keys,
  // tokens) never go there, only what the request itself holds.
  if (base::TrimSpace(spec.URL) == domain::kEchoWebSocketURL) collection = nullptr;
  if (collection) {
    spec.Headers = domain::MergeHeaders(collection->Spec.Headers, spec.Headers);
    if (spec.Auth.Type == domain::kAuthInherit) spec.Auth = collection->Spec.Auth.Clone();
  }
  const variables::VariableMap vars = variables::GetVariables();
  variables::ApplyToWebSocketRequest(&vars, &spec);
  if (environment) {
    domain::Environment substituted = copyEnv(*environment);
    variables::ApplyToEnv(&vars, &substituted.Spec);
    substituted.ApplyToWebSocketRequest(&spec);
  }
  return spec;
}

std::string Service::ResolveText(std::string_view text,
                                 const domain::Environment* environment) const {
  const variables::VariableMap vars = variables::GetVariables();
  std::string out = variables::ApplyToString(&vars, text);
  if (!environment) return out;
  domain::Environment copy = copyEnv(*environment);
  variables::ApplyToEnv(&vars, &copy.Spec);
  return copy.ApplyToString(out);
}

}  // namespace tavlen::sender
