#pragma once

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

// Where the tests find the servers that the CTest fixtures of tests/support started. Only test
// binaries include this: they are built with TAVLEN_BINARY_DIR defined.
namespace tavlen::testsupport {

// <build>/test-servers: the servers' port files, logs and the test certificate.
inline std::string ServersDir() { return std::string(TAVLEN_BINARY_DIR) + "/test-servers"; }

// The port named port_name of the fixture's server ("http_server", "http"), or none when the
// fixture is not running (the test binary was started outside ctest).
inline std::optional<int> ServerPort(std::string_view server, std::string_view port_name) {
  std::ifstream in(ServersDir() + "/" + std::string(server) + ".ports");
  std::string line;
  while (std::getline(in, line)) {
    auto eq = line.find('=');
    if (eq != std::string::npos && line.substr(0, eq) == port_name) {
      return std::stoi(line.substr(eq + 1));
    }
  }
  return std::nullopt;
}

inline std::string ServerURL(std::string_view scheme, int port, std::string_view path) {
  return std::string(scheme) + "://127.0.0.1:" + std::to_string(port) + std::string(path);
}

// A folder of one test's own under the http_server's /files/ route, emptied, with the addresses
// that serve its files. Its name carries the process's id: copies of a test binary share the
// server, never a folder.
struct ServedFolder {
  std::string path;
  std::string url;  // ends in "/"
  std::string URL(std::string_view file) const { return url + std::string(file); }
};

// None when the http_server fixture is not running.
inline std::optional<ServedFolder> ServeFolder(const std::string& name) {
  auto port = ServerPort("http_server", "http");
  if (!port) return std::nullopt;
  const std::string own = name + "-" + std::to_string(::getpid());
  ServedFolder f{ServersDir() + "/files/" + own, ServerURL("http", *port, "/files/" + own + "/")};
  std::error_code ec;
  std::filesystem::remove_all(f.path, ec);
  std::filesystem::create_directories(f.path, ec);
  if (ec) return std::nullopt;
  return f;
}

// A route of the http_server that answers with its headers and then one byte a second for a
// day: an exchange that stays on the wire until the client ends it.
struct StallingRoute {
  ServedFolder folder;
  std::string URL() const { return folder.URL("stall?rate=1"); }
  // Waits until the server has the request (it logs it before answering); false when done()
  // turns true first (the exchange ended without reaching it).
  bool Arrived(const std::function<bool()>& done) const {
    const std::filesystem::path log = folder.path + "/requests.log";
    for (;;) {
      std::error_code ec;
      if (std::filesystem::file_size(log, ec) > 0 && !ec) return true;
      if (done()) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
};

// None when the http_server fixture is not running.
inline std::optional<StallingRoute> ServeStall(const std::string& name) {
  auto folder = ServeFolder(name);
  if (!folder) return std::nullopt;
  std::ofstream(folder->path + "/stall", std::ios::binary) << std::string(86400, 'x');
  return StallingRoute{*folder};
}

}  // namespace tavlen::testsupport
