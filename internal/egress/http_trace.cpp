#include "internal/egress/http_trace.hpp"

#include "base/format.hpp"

namespace tavlen::egress {
namespace {

TimelineStep Step(std::string name, base::Duration d, std::string detail, std::string err) {
  return TimelineStep{std::move(name), std::string(kPhaseNetwork), d, std::move(detail),
                      std::move(err)};
}

}  // namespace

base::Duration Span(Moment from, Moment to) {
  // A server may answer before the whole request is written: no phase takes less than nothing.
  if (to == Moment{} || to < from) return base::Duration{0};
  return std::chrono::duration_cast<base::Duration>(to - from);
}

ClientTrace HTTPTraceCollector::ClientTrace() {
  egress::ClientTrace t;
  t.DNSStart = [this](Moment at, std::string_view host) {
    std::lock_guard lock(mu);
    dnsStart = at;
    dnsHost = host;
  };
  t.DNSDone = [this](Moment at, std::string_view err) {
    std::lock_guard lock(mu);
    dnsDone = at;
    if (!err.empty()) dnsErr = err;
  };
  t.ConnectStart = [this](Moment at, std::string_view, std::string_view addr) {
    std::lock_guard lock(mu);
    connectStart = at;
    connAddr = addr;
  };
  t.ConnectDone = [this](Moment at, std::string_view, std::string_view addr, std::string_view err) {
    std::lock_guard lock(mu);
    connectDone = at;
    connAddr = addr;
    if (!err.empty()) connErr = err;
  };
  t.TLSHandshakeStart = [this](Moment at) {
    std::lock_guard lock(mu);
    tlsStart = at;
  };
  t.TLSHandshakeDone = [this](Moment at, uint16_t version, std::string_view err) {
    std::lock_guard lock(mu);
    tlsDone = at;
    tlsVers = tlsVersionName(version);
    if (!err.empty()) tlsErr = err;
  };
  t.GotConn = [this](std::string_view remote_addr, bool was_reused) {
    std::lock_guard lock(mu);
    reused = was_reused;
    if (!remote_addr.empty()) connAddr = remote_addr;
  };
  t.WroteRequest = [this](Moment at, std::string_view err) {
    std::lock_guard lock(mu);
    wroteRequest = at;
    if (!err.empty()) writeErr = err;
  };
  t.GotFirstResponseByte = [this](Moment at) {
    std::lock_guard lock(mu);
    gotFirstByte = at;
  };
  return t;
}

std::vector<TimelineStep> HTTPTraceCollector::Steps(Moment end) {
  std::lock_guard lock(mu);
  const Moment unset{};
  std::vector<TimelineStep> steps;
  if (dnsStart != unset) {
    steps.push_back(Step("DNS Lookup", Span(dnsStart, dnsDone), dnsHost, dnsErr));
  }
  if (connectStart != unset) {
    std::string detail = reused ? base::Sprintf("%s (connection reused)", connAddr) : connAddr;
    steps.push_back(Step("TCP Connect", Span(connectStart, connectDone), detail, connErr));
  }
  if (tlsStart != unset) {
    steps.push_back(Step("TLS Handshake", Span(tlsStart, tlsDone), tlsVers, tlsErr));
  }
  if (wroteRequest != unset) {
    Moment anchor = tlsDone != unset       ? tlsDone
                    : connectDone != unset ? connectDone
                    : dnsDone != unset     ? dnsDone
                                           : start;
    if (anchor != unset) {
      steps.push_back(Step("Request Sent", Span(anchor, wroteRequest),
                           "Request headers and body written", writeErr));
    }
  }
  if (gotFirstByte != unset && wroteRequest != unset) {
    steps.push_back(Step("Waiting (TTFB)", Span(wroteRequest, gotFirstByte),
                         "Time to first response byte", ""));
  }
  if (gotFirstByte != unset && end != unset) {
    steps.push_back(Step("Download", Span(gotFirstByte, end), "Response body transfer", ""));
  }
  return steps;
}

std::unique_ptr<HTTPTraceCollector> NewHTTPTraceCollector() {
  return std::make_unique<HTTPTraceCollector>(std::chrono::steady_clock::now());
}

std::string tlsVersionName(uint16_t version) {
  switch (version) {
    case 0:
      return "";
    case 0x0301:
      return "TLS 1.0";
    case 0x0302:
      return "TLS 1.1";
    case 0x0303:
      return "TLS 1.2";
    case 0x0304:
      return "TLS 1.3";
    default:
      return base::Sprintf("0x%04x", version);
  }
}

}  // namespace tavlen::egress
