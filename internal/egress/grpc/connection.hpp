#pragma once

// Private to this package: the channel behind a Connection.

#include <grpcpp/grpcpp.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "internal/egress/grpc/service.hpp"

namespace tavlen::egress::grpc {

// Moments of the call that the channel's interceptor saw, kept until the send knows whether the
// connection ever became ready.
struct CallMoments;

class Connection {
 public:
  std::shared_ptr<::grpc::Channel> channel;
  // Set when the connection was dialled with a trace; written by the interceptor.
  std::shared_ptr<CallMoments> moments;
};

// The metadata a call of the request carries: the enabled rows (keys in lower case), then the
// auth's entry; a key or value gRPC cannot send is an error.
base::Result<std::vector<std::pair<std::string, std::string>>> outgoingMetadata(
    const domain::GRPCRequestSpec& spec);

}  // namespace tavlen::egress::grpc
