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
  // The same, ended wherever it is when ctx is cancelled (its workspace left, say).
  virtual base::Result<Response> SendObject(const base::Context& ctx,
                                            const domain::Request* request,
                                            const domain::Environment* environment,
                                            const domain::Collection* collection) = 0;
};

}  // namespace tavlen::egress
