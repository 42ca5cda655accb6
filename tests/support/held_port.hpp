#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <utility>

namespace tavlen::testsupport {

// A port of 127.0.0.1 held for a server that must be told its port: a socket bound to it with
// SO_REUSEADDR that never listens. While it is held the kernel gives the port to no other socket
// (neither to a bind to port 0 nor as a connection's own port) and connections to it are
// refused, yet a server that binds with SO_REUSEADDR, as the proxy, the script server, nghttpd
// and gRPC do, binds and listens on it. A port picked free and let go may instead go to another
// process before the server binds it. Hold it for as long as the test uses the port.
class HeldPort {
 public:
  HeldPort() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return;
    const int on = 1;
    setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (bind(fd_, reinterpret_cast<sockaddr*>(&addr), len) == 0 &&
        getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
      number_ = ntohs(addr.sin_port);
    }
  }
  ~HeldPort() {
    if (fd_ >= 0) close(fd_);
  }
  HeldPort(HeldPort&& other) noexcept
      : fd_(std::exchange(other.fd_, -1)), number_(std::exchange(other.number_, 0)) {}
  HeldPort& operator=(HeldPort&& other) noexcept {
    std::swap(fd_, other.fd_);
    std::swap(number_, other.number_);
    return *this;
  }

  // 0 when no socket could be bound.
  int Number() const { return number_; }

 private:
  int fd_ = -1;
  int number_ = 0;
};

// Whether something takes connections on the port of 127.0.0.1 now: one connect, no retry. A
// held port nobody listens on refuses.
inline bool TakesConnections(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool connected = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  close(fd);
  return connected;
}

}  // namespace tavlen::testsupport
