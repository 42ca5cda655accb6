#pragma once

// Test code only: a relay on 127.0.0.1 that holds every exchange with a server until the test
// lets it through.

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <utility>
#include <vector>

namespace tavlen::testsupport {

// Relays TCP connections to a server on 127.0.0.1, but only once Release was called: until then
// a client's connection waits in the relay's backlog, unanswered, so that a test can look at the
// state a request in flight leaves, however fast the server would have answered. Meant for
// small exchanges: a side is written to whole before the relay reads on.
class HeldRelay {
 public:
  explicit HeldRelay(int server_port) : server_port_(server_port) {
    if (pipe2(wake_, O_CLOEXEC) != 0) return;
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr = Loopback(0);
    socklen_t len = sizeof addr;
    if (bind(listener_, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
        listen(listener_, 16) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      return;
    }
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~HeldRelay() {
    stopping_ = true;
    wake();
    if (thread_.joinable()) thread_.join();
    for (const auto& [client, server] : pairs_) {
      close(client);
      close(server);
    }
    for (int fd : {listener_, wake_[0], wake_[1]}) {
      if (fd >= 0) close(fd);
    }
  }
  HeldRelay(const HeldRelay&) = delete;
  HeldRelay& operator=(const HeldRelay&) = delete;

  // 0 when no listener could be made.
  int Port() const { return port_; }
  // From now on every connection, those waiting included, reaches the server.
  void Release() {
    released_ = true;
    wake();
  }

 private:
  static sockaddr_in Loopback(int port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return addr;
  }
  void wake() {
    if (wake_[1] >= 0) (void)!write(wake_[1], "x", 1);
  }
  static bool WriteAll(int fd, const char* data, ssize_t n) {
    while (n > 0) {
      const ssize_t put = send(fd, data, static_cast<size_t>(n), MSG_NOSIGNAL);
      if (put <= 0) return false;
      data += put;
      n -= put;
    }
    return true;
  }
  void serve() {
    for (;;) {
      const bool open = released_;
      std::vector<pollfd> fds = {{wake_[0], POLLIN, 0}};
      if (open) {
        fds.push_back({listener_, POLLIN, 0});
        for (const auto& [client, server] : pairs_) {
          fds.push_back({client, POLLIN, 0});
          fds.push_back({server, POLLIN, 0});
        }
      }
      if (poll(fds.data(), fds.size(), -1) < 0) continue;
      if (stopping_) return;
      if (fds[0].revents != 0) {
        char drain[64];
        (void)!read(wake_[0], drain, sizeof drain);
        continue;  // released: the next round polls the listener too
      }
      if (!open) continue;
      std::vector<std::pair<int, int>> live;
      for (size_t i = 0; i < pairs_.size(); ++i) {
        const auto [client, server] = pairs_[i];
        if (pass(fds[2 + 2 * i], server) && pass(fds[3 + 2 * i], client)) {
          live.emplace_back(client, server);
        } else {
          close(client);
          close(server);
        }
      }
      pairs_ = std::move(live);
      if (fds[1].revents != 0) accept1();
    }
  }
  void accept1() {
    const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) return;
    const int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr = Loopback(server_port_);
    if (connect(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      close(server);
      close(client);
      return;
    }
    pairs_.emplace_back(client, server);
  }
  // Moves what waits at from to the other side; false once either side has ended.
  static bool pass(const pollfd& from, int to) {
    if (from.revents == 0) return true;
    char buf[65536];
    const ssize_t n = read(from.fd, buf, sizeof buf);
    return n > 0 && WriteAll(to, buf, n);
  }

  const int server_port_;
  int wake_[2] = {-1, -1};
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> released_{false};
  std::atomic<bool> stopping_{false};
  // Connected pairs (client, server); only the relay's thread touches them until it is joined.
  std::vector<std::pair<int, int>> pairs_;
  std::thread thread_;
};

}  // namespace tavlen::testsupport
