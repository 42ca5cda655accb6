#pragma once

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

namespace tavlen::testsupport {

// A listener on 127.0.0.1 that never accepts: the kernel completes each client's connection in
// its queue, the request goes out, and no answer ever comes. Closing it resets the connections
// still queued, which ends whatever waits on them.
class SilentListener {
 public:
  SilentListener() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (bind(fd_, reinterpret_cast<sockaddr*>(&addr), len) == 0 && listen(fd_, 8) == 0 &&
        getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
      port_ = ntohs(addr.sin_port);
    }
  }
  ~SilentListener() { Close(); }
  SilentListener(const SilentListener&) = delete;
  SilentListener& operator=(const SilentListener&) = delete;

  // 0 when no listener could be made.
  int Port() const { return port_; }
  // host:port, for URLs and gRPC addresses.
  std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }
  // Waits until a connection waits in the queue; limit_ms only guards against a hang.
  bool Reached(int limit_ms = 60000) const {
    if (fd_ < 0) return false;
    pollfd p{fd_, POLLIN, 0};
    return poll(&p, 1, limit_ms) == 1 && (p.revents & POLLIN);
  }
  // Resets the queued connections; later connections are refused.
  void Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }
  // The listening socket, for a peer built on this one that does accept.
  int Fd() const { return fd_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

}  // namespace tavlen::testsupport
