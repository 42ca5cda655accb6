#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "internal/egress/timeline_step.hpp"

namespace tavlen::egress {

// A point on the monotonic clock; the zero value means "not seen".
using Moment = std::chrono::steady_clock::time_point;

// The time from one moment to a later one; zero when to is unset or comes first.
base::Duration Span(Moment from, Moment to);

// The per-phase timing hooks of one HTTP send. The client calls them, from any of its threads, with
// the moment each event happened; an empty error text means the event went well. They fire for
// every hop of the send, redirects included.
struct ClientTrace {
  std::function<void(Moment at, std::string_view host)> DNSStart;
  std::function<void(Moment at, std::string_view err)> DNSDone;
  std::function<void(Moment at, std::string_view network, std::string_view addr)> ConnectStart;
  std::function<void(Moment at, std::string_view network, std::string_view addr,
                     std::string_view err)>
      ConnectDone;
  std::function<void(Moment at)> TLSHandshakeStart;
  std::function<void(Moment at, uint16_t version, std::string_view err)> TLSHandshakeDone;
  // remote_addr is empty when no connection is at hand.
  std::function<void(std::string_view remote_addr, bool reused)> GotConn;
  std::function<void(Moment at, std::string_view err)> WroteRequest;
  std::function<void(Moment at)> GotFirstResponseByte;
};

// Collects the moments of one HTTP or GraphQL send and turns them into timeline steps. A later
// call of a hook overwrites what an earlier one stored, except error texts, which stay once set.
class HTTPTraceCollector {
 public:
  explicit HTTPTraceCollector(Moment start) : start(start) {}
  HTTPTraceCollector(const HTTPTraceCollector&) = delete;
  HTTPTraceCollector& operator=(const HTTPTraceCollector&) = delete;

  // Hooks bound to this collector, which must outlive them.
  egress::ClientTrace ClientTrace();
  // The network steps; end is the moment the body was read completely (zero: unknown).
  std::vector<TimelineStep> Steps(Moment end);

 private:
  std::mutex mu;
  // All guarded by mu.
  Moment dnsStart, dnsDone, connectStart, connectDone, tlsStart, tlsDone, wroteRequest,
      gotFirstByte, start;
  std::string dnsHost;
  std::string connAddr;
  bool reused = false;
  std::string tlsVers, tlsErr, dnsErr, connErr, writeErr;
};

// A collector whose start is now.
std::unique_ptr<HTTPTraceCollector> NewHTTPTraceCollector();

// "TLS 1.2" for 0x0303; "0x0305" for versions it does not know; empty for 0.
std::string tlsVersionName(uint16_t version);

}  // namespace tavlen::egress
