#pragma once

#include "base/context.hpp"
#include "base/result.hpp"
#include "internal/domain/collection.hpp"
#include "internal/domain/environment.hpp"
#include "internal/domain/request.hpp"
#include "internal/egress/response.hpp"

namespace tavlen::egress {

// What the send service asks of a protocol client: one stored request sent with its environment
// and collection (either may be null), giving a response or an error, never both.
class ProtocolClient {
 public:
  virtual ~ProtocolClient() = default;
  virtual base::Result<Response> SendObject(const domain::Request* request,
                                            const domain::Environment* environment,
                                            const domain::Collection* collection) = 0;
  // The same, ended early when ctx is cancelled (its workspace left, say). A client that cannot
  // stop an exchange midway finishes it; the caller checks ctx afterwards.
  virtual base::Result<Response> SendObject(const base::Context& ctx,
                                            const domain::Request* request,
                                            const domain::Environment* environment,
                                            const domain::Collection* collection) {
    (void)ctx;
    return SendObject(request, environment, collection);
  }
};

}  // namespace tavlen::egress
