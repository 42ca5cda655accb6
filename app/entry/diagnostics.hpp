#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace tavlen::entry {

// One answer of the diagnostics server.
struct DiagnosticsResponse {
  int status = 200;
  std::string contentType = "text/plain; charset=utf-8";
  std::string body;
};

// The diagnostics pages for one request. The server is unauthenticated, so it only answers a
// Host naming the loopback address and its own port: a web page that rebinds its name to
// 127.0.0.1 gets 403. Only GET and HEAD are served.
DiagnosticsResponse diagnosticsRespond(std::string_view method, std::string_view target,
                                       std::string_view host, uint16_t port,
                                       const std::vector<std::string>& cmdline);

// The diagnostics HTTP server on 127.0.0.1, on a thread of its own. Destroying it stops the
// server and joins the thread.
class DiagnosticsServer {
 public:
  virtual ~DiagnosticsServer() = default;
  // The port it listens on (the chosen one when started with port 0).
  virtual uint16_t Port() const = 0;
};

// Binds 127.0.0.1:<port> and starts serving. A failure reads like
// "listen tcp 127.0.0.1:6060: bind: address already in use".
base::Result<std::unique_ptr<DiagnosticsServer>> StartDiagnostics(
    uint16_t port, std::vector<std::string> cmdline);

}  // namespace tavlen::entry
