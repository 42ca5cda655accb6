#pragma once

// The WebSocket peer of tests/support (its plain port only), started through the process layer
// for one benchmark program and stopped with it. TAVLEN_SOURCE_DIR must be defined by the build.

#include <chrono>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "base/file.hpp"
#include "base/process.hpp"

namespace tavlen::bench {

class WSTestServer {
 public:
  WSTestServer() : dir_(base::TempDir::Make("tavlen-bench-ws").value()) {
    const std::string ports = dir_.path() + "/ports";
    // Debian's interpreter carries the websockets module.
    auto child = base::Child::Start(
        base::Command("/usr/bin/python3",
                      {std::string(TAVLEN_SOURCE_DIR) + "/tests/support/ws_server.py",
                       "--port-file", ports}),
        base::Child::Pipes{.stdin_pipe = false, .stdout_pipe = false});
    if (!child) return;
    child_.emplace(std::move(*child));
    for (int i = 0; i < 200 && !port_; ++i) {
      std::ifstream in(ports);
      std::string line;
      while (std::getline(in, line)) {
        if (line.rfind("ws=", 0) == 0) port_ = std::stoi(line.substr(3));
      }
      if (!port_) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  std::optional<int> port() const { return port_; }
  std::string URL(const std::string& path) const {
    return port_ ? "ws://127.0.0.1:" + std::to_string(*port_) + path : "";
  }

 private:
  base::TempDir dir_;
  std::optional<base::Child> child_;
  std::optional<int> port_;
};

}  // namespace tavlen::bench
