#pragma once

// Test code only: a WebSocket peer that stalls. The test binary that includes it links OpenSSL
// (the handshake's SHA-1).

#include <openssl/sha.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "base/encoding.hpp"
#include "base/strings.hpp"
#include "tests/support/silent_listener.hpp"

namespace tavlen::testsupport {

// A peer on 127.0.0.1 that completes one opening handshake and then never reads or answers
// again: a close handshake with it never ends, and a large message to it stalls once the socket
// buffers fill. With answer false it never answers the handshake either (the client stays
// connecting): it is then a SilentListener.
class StalledWebSocketPeer {
 public:
  explicit StalledWebSocketPeer(bool answer = true) : answer_(answer) {
    if (answer_ && listener_.Port() != 0) thread_ = std::jthread([this] { serve(); });
  }
  ~StalledWebSocketPeer() {
    // Wakes the serving thread's accept before the listener goes.
    shutdown(listener_.Fd(), SHUT_RDWR);
    thread_ = {};
    if (conn_ >= 0) close(conn_);
  }
  StalledWebSocketPeer(const StalledWebSocketPeer&) = delete;
  StalledWebSocketPeer& operator=(const StalledWebSocketPeer&) = delete;

  // Whether it answers the opening handshake.
  bool Answers() const { return answer_; }
  // 0 when no listener could be made.
  int Port() const { return listener_.Port(); }
  std::string URL(std::string_view path = "/") const {
    return "ws://" + listener_.Address() + std::string(path);
  }
  // Waits (up to limit_ms, a guard against a hang) until a client has connected and, when the peer
  // answers, until it has had its answer.
  bool Connected(int limit_ms = 60000) {
    if (!answer_) return listener_.Reached(limit_ms);
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
    while (!answered_.load() && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return answered_.load();
  }
  // Waits (up to limit_ms, a guard against a hang) until bytes past the handshake wait unread at
  // the peer.
  bool Receiving(int limit_ms = 60000) {
    if (!Connected(limit_ms)) return false;
    pollfd p{conn_, POLLIN, 0};
    return poll(&p, 1, limit_ms) == 1;
  }

 private:
  void serve() {
    const int c = accept4(listener_.Fd(), nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) return;
    std::string request;
    char ch;
    // Byte by byte, so that nothing after the request is taken off the socket.
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < 8192) {
      if (read(c, &ch, 1) != 1) break;
      request += ch;
    }
    std::string key;
    for (const std::string& line : base::Split(request, "\r\n")) {
      const auto colon = line.find(':');
      if (colon != std::string::npos &&
          base::EqualFoldASCII(line.substr(0, colon), "Sec-WebSocket-Key")) {
        key = std::string(base::TrimSpace(line.substr(colon + 1)));
      }
    }
    const std::string joined = key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(joined.data()), joined.size(), digest);
    const std::string answer =
        "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Accept: " +
        base::Base64Encode(std::string(reinterpret_cast<char*>(digest), sizeof digest)) +
        "\r\n\r\n";
    (void)!write(c, answer.data(), answer.size());
    conn_ = c;
    answered_.store(true);
  }

  bool answer_;
  SilentListener listener_;
  int conn_ = -1;  // set by the serving thread before answered_
  std::atomic<bool> answered_{false};
  std::jthread thread_;
};

}  // namespace tavlen::testsupport
