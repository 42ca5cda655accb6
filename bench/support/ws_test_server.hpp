#pragma once

// The WebSocket peer of tests/support (its plain port only), started through the process layer
// for one benchmark program and stopped with it. TAVLEN_SOURCE_DIR must be defined by the build.

#include "bench/support/support_server.hpp"

namespace tavlen::bench {

class WSTestServer : public SupportServer {
 public:
  // Debian's interpreter carries the websockets module.
  WSTestServer()
      : SupportServer("tavlen-bench-ws", "/usr/bin/python3", "ws_server.py", {}, "ws", "ws") {}
};

}  // namespace tavlen::bench
