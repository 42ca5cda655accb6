// What the tests that quit or close during a send rely on: the send's connection is seen waiting
// without an answer, and closing the listener ends it.
#include "tests/support/silent_listener.hpp"

#include <gtest/gtest.h>

#include <cerrno>

namespace tavlen::testsupport {
namespace {

TEST(SilentListenerTest, QueuedConnectionIsReachedUnansweredAndResetOnClose) {
  SilentListener peer;
  ASSERT_GT(peer.Port(), 0);
  EXPECT_EQ(peer.Address(), "127.0.0.1:" + std::to_string(peer.Port()));
  EXPECT_FALSE(peer.Reached(0)) << "reached before anyone connected";

  const int client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(client, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(peer.Port()));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(write(client, "GET / HTTP/1.1\r\n\r\n", 18), 18);
  ASSERT_TRUE(peer.Reached());
  pollfd answer{client, POLLIN, 0};
  EXPECT_EQ(poll(&answer, 1, 0), 0) << "the peer answered";

  // The client's read is what a send waits in: the close must end it (the 60 s only guards against
  // a hang).
  peer.Close();
  ASSERT_EQ(poll(&answer, 1, 60000), 1) << "the close left the client waiting";
  char byte;
  errno = 0;
  EXPECT_EQ(read(client, &byte, 1), -1);
  EXPECT_EQ(errno, ECONNRESET);
  close(client);
  EXPECT_FALSE(peer.Reached()) << "a closed listener waited or reported a connection";
}

}  // namespace
}  // namespace tavlen::testsupport
