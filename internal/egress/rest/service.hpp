#pragma once

#include <memory>

#include "base/result.hpp"
#include "internal/cookies/store.hpp"
#include "internal/domain/collection.hpp"
#include "internal/domain/environment.hpp"
#include "internal/domain/global_config.hpp"
#include "internal/domain/request.hpp"
#include "internal/egress/body_files.hpp"
#include "internal/egress/http_send.hpp"
#include "internal/egress/response.hpp"

namespace tavlen::egress::rest {

// The HTTP client: sends one stored HTTP request. Nothing but the cookie store lives between
// sends; each send builds its own connection, so several sends may run at once.
class Service : public HTTPProtocolClient {
 public:
  // Reads the program's configuration store once per send.
  Service();
  // Reads the configuration from the given source instead (test runs, tests).
  explicit Service(ConfigSource config);

  // The collection's headers and inherited auth are merged into a copy of the request; the
  // environment's values are substituted into that copy. Neither argument is changed.
  base::Result<Response> SendObject(const domain::Request* request,
                                    const domain::Environment* environment,
                                    const domain::Collection* collection) override;
  // The same, ended early when ctx is cancelled: an exchange on the wire stops at once.
  base::Result<Response> SendObject(const base::Context& ctx, const domain::Request* request,
                                    const domain::Environment* environment,
                                    const domain::Collection* collection) override;
  // What decides which local files bodies may read; without one no file is read.
  void SetBodyFiles(std::shared_ptr<const BodyFiles> files) { files_ = std::move(files); }

 private:
  base::Result<Response> sendRequest(const base::Context& ctx, domain::HTTPRequestSpec& spec,
                                     domain::Environment* environment);

  // Set before the service sends, never changed while a send runs.
  std::shared_ptr<const BodyFiles> files_;
};

}  // namespace tavlen::egress::rest
