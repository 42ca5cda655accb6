#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "base/result.hpp"
#include "internal/cookies/store.hpp"
#include "internal/domain/auth.hpp"
#include "internal/domain/global_config.hpp"
#include "internal/egress/header.hpp"
#include "internal/egress/http_client.hpp"
#include "internal/egress/protocol_client.hpp"
#include "internal/egress/response.hpp"

// The part of a send that the HTTP and GraphQL clients share once each has built its request.
namespace tavlen::egress {

// A response body is read whole, up to this guard on memory; the rest is dropped and the response
// marked cut (BodyTruncated).
inline constexpr int64_t kMaxResponseBodyBytes = int64_t{1} << 30;
// The guard in force; tests lower it.
inline std::atomic<int64_t> ResponseBodyGuard{kMaxResponseBodyBytes};

// Adds the authorisation of a request (or of its collection) to its headers: a bearer token, basic
// auth (only with a user name and a password) or an API key header, which is named as the auth's.
void ApplyAuth(const domain::Auth& auth, OutgoingRequest& out);

// Sends the request with the network settings, the environment's cookie jar (none without a
// store) and a timing trace, and makes the response with its formatted body.
base::Result<Response> SendHTTP(OutgoingRequest out, const domain::GeneralConfig& general,
                                cookies::Store* store, const std::string& environment_id);

// What the HTTP and GraphQL clients keep between sends: where the settings come from and the
// cookie store. Each send builds its own connection, so several sends may run at once.
class HTTPProtocolClient : public ProtocolClient {
 public:
  using ConfigSource = std::function<domain::GlobalConfig()>;

  // The jars of the environments; null sends without cookies. The store must outlive the sends.
  void SetCookieStore(cookies::Store* store) { cookies_.store(store); }

 protected:
  explicit HTTPProtocolClient(ConfigSource config) : config_(std::move(config)) {}
  // SendHTTP with the settings read now and the environment's jar.
  // The request's context ends the exchange early.
  base::Result<Response> Send(OutgoingRequest out, const domain::Environment* environment) const {
    return SendHTTP(std::move(out), config_().Spec.General, cookies_.load(),
                    environment ? environment->ID() : "");
  }

 private:
  std::atomic<cookies::Store*> cookies_{nullptr};
  ConfigSource config_;
};

}  // namespace tavlen::egress
