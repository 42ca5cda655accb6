#pragma once

#include "base/result.hpp"
#include "internal/cookies/store.hpp"
#include "internal/domain/collection.hpp"
#include "internal/domain/environment.hpp"
#include "internal/domain/global_config.hpp"
#include "internal/domain/graphql_request.hpp"
#include "internal/domain/request.hpp"
#include "internal/egress/http_send.hpp"
#include "internal/egress/response.hpp"

namespace tavlen::egress::graphql {

// The GraphQL client: sends one stored GraphQL request as an HTTP POST of a JSON body. GraphQL
// errors that come back with status 200 are an ordinary response here. Nothing but the cookie
// store lives between sends, so several sends may run at once.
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

 private:
  base::Result<Response> sendRequest(const base::Context& ctx, domain::GraphQLRequestSpec& spec,
                                     domain::Environment* environment);
};

}  // namespace tavlen::egress::graphql
