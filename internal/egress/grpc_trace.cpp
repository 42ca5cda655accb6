/*
 * Records when the events of one gRPC call happened and derives the timeline from them on request.
 * The event methods just store moments, in whatever order the threads deliver them; Steps then
 * pairs them into phases and fills gaps from neighbouring moments. A phase whose start was not
 * seen is left out.
 */
#include "internal/egress/grpc_trace.hpp"

#include "base/format.hpp"

namespace tavlen::egress {
namespace {

// A default Moment stands for an event that was not seen.
bool Set(Moment m) { return m != Moment{}; }
Moment Else(Moment a, Moment b) { return Set(a) ? a : b; }

TimelineStep Step(std::string name, base::Duration d, std::string detail, std::string err = "") {
  return TimelineStep{std::move(name), std::string(kPhaseNetwork), d, std::move(detail),
                      std::move(err)};
}

}  // namespace

void GRPCTraceCollector::ConnBegin(Moment at) {
  std::lock_guard lock(mu);
  connBegin = at;
}

void GRPCTraceCollector::ConnEnd(Moment at) {
  std::lock_guard lock(mu);
  connEnd = at;
}

void GRPCTraceCollector::RPCBegin(Moment at, std::string_view m) {
  std::lock_guard lock(mu);
  rpcBegin = at;
  method = m;
}

void GRPCTraceCollector::OutHeader(Moment at) {
  std::lock_guard lock(mu);
  outHeader = at;
}

void GRPCTraceCollector::InHeader(Moment at) {
  std::lock_guard lock(mu);
  inHeader = at;
}

void GRPCTraceCollector::InPayload(Moment at) {
  std::lock_guard lock(mu);
  if (!Set(inPayload)) inPayload = at;
}

void GRPCTraceCollector::RPCEnd(Moment at, std::string_view err) {
  std::lock_guard lock(mu);
  rpcEnd = at;
  if (!err.empty()) rpcErr = err;
}

std::vector<TimelineStep> GRPCTraceCollector::Steps() {
  std::lock_guard lock(mu);
  std::vector<TimelineStep> steps;
  const std::string address = base::Sprintf("%s (%s)", addr, insecure ? "insecure" : "TLS");
  if (Set(connBegin)) {
    // Without a seen end, the connection is taken to last until the call began, else until its
    // headers went out, else no time at all.
    Moment end = Else(connEnd, Else(rpcBegin, Else(outHeader, connBegin)));
    steps.push_back(Step("Connect", Span(connBegin, end), address));
  } else if (Set(rpcBegin)) {
    // The call began but no connecting was seen: an existing connection is assumed and shown with
    // zero length.
    steps.push_back(Step("Connect", base::Duration{0}, address + " (ready)"));
  }
  if (Set(rpcBegin)) {
    steps.push_back(Step("Request Sent", Span(rpcBegin, Else(outHeader, rpcBegin)), method));
  }
  const Moment sent = Else(outHeader, rpcBegin);
  // The response starts with its headers; the first message stands in when no header was seen.
  const Moment first = Else(inHeader, inPayload);
  if (Set(sent) && Set(first)) {
    steps.push_back(Step("Waiting", Span(sent, first), "Waiting for response headers/payload"));
  }
  // Just one of these two steps is added, so the call's error shows up once. With no response
  // seen, a single RPC step covers the call from begin to end.
  if (Set(first) && Set(rpcEnd)) {
    steps.push_back(Step("Receive", Span(first, rpcEnd), "Response messages and trailers", rpcErr));
  } else if (Set(rpcBegin) && Set(rpcEnd)) {
    steps.push_back(Step("RPC", Span(rpcBegin, rpcEnd), method, rpcErr));
  }
  return steps;
}

std::unique_ptr<GRPCTraceCollector> NewGRPCTraceCollector(std::string addr, bool insecure) {
  return std::make_unique<GRPCTraceCollector>(std::move(addr), insecure);
}

}  // namespace tavlen::egress
