/*
 * Feeds a collector the events of one call per case and compares the whole list of timeline steps,
 * so a missing, extra or misplaced step fails as well as a wrong duration. The cases cover a
 * complete call, calls with events missing or out of order, and no events at all.
 */
#include "internal/egress/grpc_trace.hpp"

#include <gtest/gtest.h>

namespace tavlen::egress {
namespace {

using std::chrono::milliseconds;

// The hour keeps t(0) apart from a default Moment, which the collector takes as not seen.
Moment t(int ms) { return Moment{} + std::chrono::hours(1) + milliseconds(ms); }

TEST(GRPCTraceCollectorTest, StepsFollowTheCallsEvents) {
  struct Case {
    std::string name;
    bool insecure;
    // Plays the events into a fresh collector.
    std::function<void(GRPCTraceCollector&)> feed;
    std::vector<TimelineStep> want;
  };
  const std::string m = "/a.Alpha/Get";
  const std::vector<Case> cases = {
      {"full unary call",
       true,
       [&](GRPCTraceCollector& c) {
         // Connect runs from 1 to 4 and overlaps Request Sent, 0 to 2. Waiting is 9 - 2 = 7 and
         // Receive 12 - 9 = 3; the payload at 10 plays no part because a header was seen.
         c.RPCBegin(t(0), m);
         c.ConnBegin(t(1));
         c.OutHeader(t(2));
         c.ConnEnd(t(4));
         c.InHeader(t(9));
         c.InPayload(t(10));
         c.RPCEnd(t(12), "");
       },
       {{"Connect", "network", milliseconds(3), "h:1 (insecure)", ""},
        {"Request Sent", "network", milliseconds(2), m, ""},
        {"Waiting", "network", milliseconds(7), "Waiting for response headers/payload", ""},
        {"Receive", "network", milliseconds(3), "Response messages and trailers", ""}}},
      {"connection never seen, call failed before any header",
       false,
       [&](GRPCTraceCollector& c) {
         // With neither header nor payload there is no Waiting or Receive; the RPC step takes the
         // full 5 ms and the error.
         c.RPCBegin(t(0), m);
         c.RPCEnd(t(5), "connection refused");
       },
       {{"Connect", "network", milliseconds(0), "h:1 (TLS) (ready)", ""},
        {"Request Sent", "network", milliseconds(0), m, ""},
        {"RPC", "network", milliseconds(5), m, "connection refused"}}},
      {"stream without header: waiting ends at the first message, later ones do not count",
       true,
       [&](GRPCTraceCollector& c) {
         // The message at 4 ends the wait: 4 - 1 = 3, then 9 - 4 = 5 to receive. Had the one at 6
         // replaced it, the two would be 5 and 3.
         c.RPCBegin(t(0), m);
         c.OutHeader(t(1));
         c.InPayload(t(4));
         c.InPayload(t(6));
         c.RPCEnd(t(9), "boom");
       },
       {{"Connect", "network", milliseconds(0), "h:1 (insecure) (ready)", ""},
        {"Request Sent", "network", milliseconds(1), m, ""},
        {"Waiting", "network", milliseconds(3), "Waiting for response headers/payload", ""},
        {"Receive", "network", milliseconds(5), "Response messages and trailers", "boom"}}},
      {"connection begun but the call not yet: connect ends where it began",
       true,
       [&](GRPCTraceCollector& c) { c.ConnBegin(t(3)); },
       {{"Connect", "network", milliseconds(0), "h:1 (insecure)", ""}}},
      {"moments out of order never give a negative step",
       true,
       [&](GRPCTraceCollector& c) {
         // Each moment lies before the one it is measured from, such as headers out at 3 for a
         // call begun at 5; the step is expected to be 0, not -2.
         c.RPCBegin(t(5), m);
         c.OutHeader(t(3));
         c.InHeader(t(2));
         c.RPCEnd(t(1), "");
       },
       {{"Connect", "network", milliseconds(0), "h:1 (insecure) (ready)", ""},
        {"Request Sent", "network", milliseconds(0), m, ""},
        {"Waiting", "network", milliseconds(0), "Waiting for response headers/payload", ""},
        {"Receive", "network", milliseconds(0), "Response messages and trailers", ""}}},
      {"nothing seen", true, [](GRPCTraceCollector&) {}, {}},
  };
  for (const Case& c : cases) {
    // A new collector for each case, since recorded moments are not reset.
    auto collector = NewGRPCTraceCollector("h:1", c.insecure);
    c.feed(*collector);
    EXPECT_EQ(collector->Steps(), c.want) << c.name;
  }
}

}  // namespace
}  // namespace tavlen::egress
