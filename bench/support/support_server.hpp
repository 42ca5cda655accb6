#pragma once

// A server script of tests/support, started through the process layer for one benchmark program
// and stopped with it. TAVLEN_SOURCE_DIR must be defined by the build.

#include <chrono>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/file.hpp"
#include "base/process.hpp"

namespace tavlen::bench {

class SupportServer {
 public:
  // Runs python (a path or a name looked up on PATH) on tests/support/<script> with a port file
  // and the extra arguments, then waits up to ten seconds for the script's "<portName>=PORT" line;
  // port() stays empty when it never comes. scheme makes URL's "<scheme>://127.0.0.1:PORT".
  SupportServer(const std::string& tempPrefix, const std::string& python, const std::string& script,
                std::vector<std::string> extra, std::string portName, std::string scheme)
      : dir_(base::TempDir::Make(tempPrefix).value()), scheme_(std::move(scheme)) {
    const std::string ports = dir_.path() + "/ports";
    std::vector<std::string> args = {std::string(TAVLEN_SOURCE_DIR) + "/tests/support/" + script,
                                     "--port-file", ports};
    args.insert(args.end(), extra.begin(), extra.end());
    auto child = base::Child::Start(base::Command(python, args),
                                    base::Child::Pipes{.stdin_pipe = false, .stdout_pipe = false});
    if (!child) return;
    child_.emplace(std::move(*child));
    const std::string prefix = portName + "=";
    for (int i = 0; i < 200 && !port_; ++i) {
      std::ifstream in(ports);
      std::string line;
      while (std::getline(in, line)) {
        if (line.rfind(prefix, 0) == 0) port_ = std::stoi(line.substr(prefix.size()));
      }
      if (!port_) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  std::optional<int> port() const { return port_; }
  std::string URL(const std::string& path) const {
    return port_ ? scheme_ + "://127.0.0.1:" + std::to_string(*port_) + path : "";
  }

 private:
  base::TempDir dir_;
  std::string scheme_;
  std::optional<base::Child> child_;
  std::optional<int> port_;
};

}  // namespace tavlen::bench
