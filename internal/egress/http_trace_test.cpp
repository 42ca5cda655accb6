#include "internal/egress/http_trace.hpp"

#include <gtest/gtest.h>

#include "internal/egress/response.hpp"

namespace tavlen::egress {
namespace {

using std::chrono::milliseconds;

// Moments on a fixed axis: t(5) is 5 ms after the axis' origin.
Moment t(int ms) { return Moment{} + std::chrono::hours(1) + milliseconds(ms); }

std::vector<std::string> Names(const std::vector<TimelineStep>& steps) {
  std::vector<std::string> out;
  for (const auto& s : steps) out.push_back(s.Name);
  return out;
}

TEST(HTTPTraceCollectorTest, FullExchangeGivesEveryStepInOrder) {
  HTTPTraceCollector c(t(0));
  ClientTrace h = c.ClientTrace();
  h.DNSStart(t(1), "example.com");
  h.DNSDone(t(3), "");
  h.ConnectStart(t(3), "tcp", "93.184.216.34:443");
  h.ConnectDone(t(7), "tcp", "93.184.216.34:443", "");
  h.TLSHandshakeStart(t(7));
  h.TLSHandshakeDone(t(12), 0x0304, "");
  h.GotConn("93.184.216.34:443", false);
  h.WroteRequest(t(13), "");
  h.GotFirstResponseByte(t(20));

  auto steps = c.Steps(t(26));
  ASSERT_EQ(Names(steps), (std::vector<std::string>{"DNS Lookup", "TCP Connect", "TLS Handshake",
                                                    "Request Sent", "Waiting (TTFB)", "Download"}));
  const std::vector<TimelineStep> want = {
      {"DNS Lookup", "network", milliseconds(2), "example.com", ""},
      {"TCP Connect", "network", milliseconds(4), "93.184.216.34:443", ""},
      {"TLS Handshake", "network", milliseconds(5), "TLS 1.3", ""},
      {"Request Sent", "network", milliseconds(1), "Request headers and body written", ""},
      {"Waiting (TTFB)", "network", milliseconds(7), "Time to first response byte", ""},
      {"Download", "network", milliseconds(6), "Response body transfer", ""},
  };
  EXPECT_EQ(steps, want);
}

TEST(HTTPTraceCollectorTest, MissingMomentsDropOrShortenSteps) {
  struct Case {
    const char* name;
    std::function<void(ClientTrace&)> hooks;
    Moment end;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"ip literal over http: no DNS, no TLS",
       [](ClientTrace& h) {
         h.ConnectStart(t(1), "tcp", "127.0.0.1:80");
         h.ConnectDone(t(2), "tcp", "127.0.0.1:80", "");
         h.WroteRequest(t(3), "");
         h.GotFirstResponseByte(t(4));
       },
       t(5),
       {"TCP Connect", "Request Sent", "Waiting (TTFB)", "Download"}},
      {"no end moment: no download",
       [](ClientTrace& h) {
         h.WroteRequest(t(3), "");
         h.GotFirstResponseByte(t(4));
       },
       Moment{},
       {"Request Sent", "Waiting (TTFB)"}},
      {"no response byte: neither waiting nor download",
       [](ClientTrace& h) { h.WroteRequest(t(3), ""); },
       t(5),
       {"Request Sent"}},
      {"nothing seen", [](ClientTrace&) {}, t(5), {}},
  };
  for (const Case& c : cases) {
    HTTPTraceCollector collector(t(0));
    ClientTrace h = collector.ClientTrace();
    c.hooks(h);
    EXPECT_EQ(Names(collector.Steps(c.end)), c.want) << c.name;
  }
}

// A redirect on a kept connection has no dial moments of its own: the request is measured from
// the last moments still recorded, and the connection says it was reused.
TEST(HTTPTraceCollectorTest, ReusedConnectionKeepsEarlierMoments) {
  HTTPTraceCollector c(t(0));
  ClientTrace h = c.ClientTrace();
  h.ConnectStart(t(1), "tcp", "127.0.0.1:8080");
  h.ConnectDone(t(2), "tcp", "127.0.0.1:8080", "");
  h.GotConn("127.0.0.1:8080", false);
  h.WroteRequest(t(3), "");
  h.GotFirstResponseByte(t(5));
  // Second hop.
  h.GotConn("127.0.0.1:8080", true);
  h.WroteRequest(t(10), "");
  h.GotFirstResponseByte(t(14));

  auto steps = c.Steps(t(15));
  ASSERT_EQ(steps.size(), 4u);
  EXPECT_EQ(steps[0].Detail, "127.0.0.1:8080 (connection reused)");
  EXPECT_EQ(steps[1].Name, "Request Sent");
  EXPECT_EQ(steps[1].Duration, milliseconds(8));  // from the first hop's connect
  EXPECT_EQ(steps[2].Duration, milliseconds(4));
}

TEST(HTTPTraceCollectorTest, WithoutAnyDialRequestSentIsMeasuredFromStart) {
  HTTPTraceCollector c(t(0));
  ClientTrace h = c.ClientTrace();
  h.WroteRequest(t(4), "");
  auto steps = c.Steps(Moment{});
  ASSERT_EQ(steps.size(), 1u);
  EXPECT_EQ(steps[0].Duration, milliseconds(4));
}

// A refused first address followed by a working one: the error stays, the moments are the
// later attempt's.
TEST(HTTPTraceCollectorTest, ErrorTextsStayAfterLaterSuccess) {
  HTTPTraceCollector c(t(0));
  ClientTrace h = c.ClientTrace();
  h.DNSStart(t(0), "localhost");
  h.DNSDone(t(1), "");
  h.ConnectStart(t(1), "tcp", "[::1]:8080");
  h.ConnectDone(t(2), "tcp", "[::1]:8080", "connection refused");
  h.ConnectStart(t(2), "tcp", "127.0.0.1:8080");
  h.ConnectDone(t(4), "tcp", "127.0.0.1:8080", "");
  auto steps = c.Steps(Moment{});
  ASSERT_EQ(steps.size(), 2u);
  EXPECT_EQ(steps[1].Name, "TCP Connect");
  EXPECT_EQ(steps[1].Detail, "127.0.0.1:8080");
  EXPECT_EQ(steps[1].Err, "connection refused");
  EXPECT_EQ(steps[1].Duration, milliseconds(2));
}

TEST(HTTPTraceCollectorTest, UnfinishedPhaseHasZeroDuration) {
  HTTPTraceCollector c(t(0));
  ClientTrace h = c.ClientTrace();
  h.DNSStart(t(1), "slow.example");
  auto steps = c.Steps(Moment{});
  ASSERT_EQ(steps.size(), 1u);
  EXPECT_EQ(steps[0].Duration, base::Duration{0});
}

TEST(HTTPTraceCollectorTest, AnswerBeforeTheRequestIsWrittenWaitsNoTime) {
  // A server may reply (413, say) while the body is still going out.
  HTTPTraceCollector c(t(0));
  ClientTrace h = c.ClientTrace();
  h.ConnectStart(t(1), "tcp", "127.0.0.1:80");
  h.ConnectDone(t(2), "tcp", "127.0.0.1:80", "");
  h.GotFirstResponseByte(t(5));
  h.WroteRequest(t(9), "");
  auto steps = c.Steps(t(10));
  ASSERT_EQ(Names(steps), (std::vector<std::string>{"TCP Connect", "Request Sent", "Waiting (TTFB)",
                                                    "Download"}));
  EXPECT_EQ(steps[2].Duration, milliseconds(0));
  for (const auto& s : steps) EXPECT_GE(s.Duration.count(), 0) << s.Name;
}

TEST(TLSVersionNameTest, KnownAndUnknownVersions) {
  const std::pair<uint16_t, const char*> cases[] = {
      {0, ""},
      {0x0301, "TLS 1.0"},
      {0x0302, "TLS 1.1"},
      {0x0303, "TLS 1.2"},
      {0x0304, "TLS 1.3"},
      {0x0305, "0x0305"},
      {0x7f1c, "0x7f1c"},
  };
  for (const auto& [version, want] : cases) EXPECT_EQ(tlsVersionName(version), want) << version;
}

TEST(ResponseTest, EffectiveStatusCode) {
  Response grpc_ok;
  grpc_ok.StatueCode = 0;
  EXPECT_EQ(grpc_ok.EffectiveStatusCode(), 0);
  Response grpc_failed;
  grpc_failed.StatueCode = 14;
  EXPECT_EQ(grpc_failed.EffectiveStatusCode(), 14);
  Response http;
  http.StatusCode = 404;
  http.StatueCode = 5;
  EXPECT_EQ(http.EffectiveStatusCode(), 404);
}

}  // namespace
}  // namespace tavlen::egress
