#pragma once

// Private to this package: the channel behind a Connection.

#include <grpcpp/grpcpp.h>

#include <memory>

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

}  // namespace tavlen::egress::grpc
