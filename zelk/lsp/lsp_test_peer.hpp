#pragma once

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "zelk/lsp/stream.hpp"

// The test's end of a socket pair: the connection under test talks over the other end, and the
// test reads and writes frames byte by byte.
namespace zelk::lsp::testing {

class Peer {
 public:
  Peer() {
    int fds[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    mine_ = fds[0];
    stream_ = std::make_shared<FdStream>(fds[1], fds[1]);
  }
  ~Peer() {
    (void)stream_->Close();
    if (mine_ >= 0) ::close(mine_);
  }
  std::shared_ptr<ByteStream> stream() { return stream_; }

  void Write(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = ::send(mine_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (n <= 0) return;
      done += static_cast<size_t>(n);
    }
  }
  void WriteFrame(const std::string& body) {
    Write("Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
  }
  void CloseWrite() { ::shutdown(mine_, SHUT_WR); }

  // The body of the next frame the connection wrote ("" when the stream ended).
  std::string ReadFrame() {
    std::string header;
    while (header.find("\r\n\r\n") == std::string::npos) {
      char c;
      if (::read(mine_, &c, 1) != 1) return "";
      header += c;
    }
    EXPECT_EQ(header.rfind("Content-Length: ", 0), 0u) << header;
    size_t length = std::stoul(header.substr(16));
    std::string body(length, '\0');
    size_t got = 0;
    while (got < length) {
      ssize_t n = ::read(mine_, body.data() + got, length - got);
      if (n <= 0) return "";
      got += static_cast<size_t>(n);
    }
    return body;
  }

 private:
  int mine_ = -1;
  std::shared_ptr<FdStream> stream_;
};

}  // namespace zelk::lsp::testing
