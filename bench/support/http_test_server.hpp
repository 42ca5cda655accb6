#pragma once

// The HTTP test server of tests/support (plain HTTP only), started through the process layer for
// one benchmark program and stopped with it. TAVLEN_SOURCE_DIR must be defined by the build.

#include <string>

#include "bench/support/support_server.hpp"

namespace tavlen::bench {

class HTTPTestServer : public SupportServer {
 public:
  // filesDir: the folder served under /files/ (empty: none).
  explicit HTTPTestServer(const std::string& filesDir = "")
      : SupportServer("tavlen-bench", "python3", "http_server.py",
                      filesDir.empty() ? std::vector<std::string>{}
                                       : std::vector<std::string>{"--files", filesDir},
                      "http", "http") {}
};

}  // namespace tavlen::bench
