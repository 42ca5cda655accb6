// What every test that tells a server its port relies on: nobody else gets a held port, and the
// server still may listen on it, as often as it starts.
#include "tests/support/held_port.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

namespace tavlen::testsupport {
namespace {

// A TCP socket of 127.0.0.1 bound to port (0: any); -1 with errno when the bind failed.
int Bound(int port, bool reuse) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int on = 1;
  if (reuse) setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    const int err = errno;
    close(fd);
    errno = err;
    return -1;
  }
  return fd;
}

int PortOf(int fd) {
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  return ntohs(addr.sin_port);
}

TEST(HeldPortTest, NobodyElseGetsItAndAServerListensOnItAgainAndAgain) {
  HeldPort held;
  const int port = held.Number();
  ASSERT_GT(port, 0);

  // Refused, and not to be had by a plain bind, nor handed out to a bind to port 0.
  EXPECT_FALSE(TakesConnections(port));
  EXPECT_EQ(Bound(port, false), -1);
  EXPECT_EQ(errno, EADDRINUSE);
  for (int i = 0; i < 2000; ++i) {
    for (bool reuse : {false, true}) {
      const int any = Bound(0, reuse);
      ASSERT_GE(any, 0);
      const int got = PortOf(any);
      close(any);
      ASSERT_NE(got, port) << "a bind to port 0 was given the held port";
    }
  }

  // A server that binds as servers do listens, stops, and listens again, each time on the port.
  for (int start = 0; start < 2; ++start) {
    SCOPED_TRACE(start);
    const int server = Bound(port, true);
    ASSERT_GE(server, 0) << strerror(errno);
    ASSERT_EQ(listen(server, 4), 0);
    EXPECT_TRUE(TakesConnections(port));
    EXPECT_EQ(Bound(port, true), -1) << "a second listener shares the port";
    close(server);
    EXPECT_EQ(Bound(port, false), -1) << "the stop let the port go";
  }

  // Moved, the hold stays one.
  HeldPort moved = std::move(held);
  EXPECT_EQ(moved.Number(), port);
  EXPECT_EQ(held.Number(), 0);
  EXPECT_EQ(Bound(port, false), -1);
}

}  // namespace
}  // namespace tavlen::testsupport
