#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "internal/egress/http_trace.hpp"
#include "internal/egress/timeline_step.hpp"

namespace tavlen::egress {

// Gathers the moments of one gRPC call and turns them into timeline steps. The gRPC client feeds
// it from the library's threads (call events) and from the sending thread (connection events);
// every operation holds mu for its whole run. One collector serves one send.
class GRPCTraceCollector {
 public:
  GRPCTraceCollector(std::string addr, bool insecure) : addr(std::move(addr)), insecure(insecure) {}
  GRPCTraceCollector(const GRPCTraceCollector&) = delete;
  GRPCTraceCollector& operator=(const GRPCTraceCollector&) = delete;

  // The connection began and ended (became ready).
  void ConnBegin(Moment at);
  void ConnEnd(Moment at);
  // The call began, with its full method path.
  void RPCBegin(Moment at, std::string_view method);
  void OutHeader(Moment at);
  void InHeader(Moment at);
  // Only the first incoming message counts.
  void InPayload(Moment at);
  // err is empty when the call ended well.
  void RPCEnd(Moment at, std::string_view err);

  std::vector<TimelineStep> Steps();

 private:
  std::mutex mu;
  // All guarded by mu.
  std::string addr;
  bool insecure;
  Moment connBegin, connEnd, rpcBegin, outHeader, inHeader, inPayload, rpcEnd;
  std::string rpcErr;
  std::string method;
};

std::unique_ptr<GRPCTraceCollector> NewGRPCTraceCollector(std::string addr, bool insecure);

}  // namespace tavlen::egress
