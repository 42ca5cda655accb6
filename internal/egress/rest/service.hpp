#pragma once

#include <atomic>
#include <functional>

#include "base/result.hpp"
#include "internal/cookies/store.hpp"
#include "internal/domain/collection.hpp"
#include "internal/domain/environment.hpp"
#include "internal/domain/global_config.hpp"
#include "internal/domain/request.hpp"
#include "internal/egress/protocol_client.hpp"
#include "internal/egress/response.hpp"

namespace tavlen::egress::rest {

// The HTTP client: sends one stored HTTP request. Nothing but the cookie store lives between
// sends; each send builds its own connection, so several sends may run at once.
class Service : public ProtocolClient {
 public:
  using ConfigSource = std::function<domain::GlobalConfig()>;

  // Reads the program's configuration store once per send.
  Service();
  // Reads the configuration from the given source instead (test runs, tests).
  explicit Service(ConfigSource config);

  // The collection's headers and inherited auth are merged into a copy of the request; the
  // environment's values are substituted into that copy. Neither argument is changed.
  base::Result<Response> SendObject(const domain::Request* request,
                                    const domain::Environment* environment,
                                    const domain::Collection* collection) override;

  // The jars of the environments; null sends without cookies. The store must outlive the sends.
  void SetCookieStore(cookies::Store* store) { cookies_.store(store); }

 private:
  base::Result<Response> sendRequest(domain::HTTPRequestSpec& spec,
                                     domain::Environment* environment);

  std::atomic<cookies::Store*> cookies_{nullptr};
  ConfigSource config_;
};

}  // namespace tavlen::egress::rest
