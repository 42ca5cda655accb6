#include "internal/egress/http_client.hpp"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "base/background.hpp"
#include "base/thread.hpp"

namespace tavlen::egress {
namespace {

using namespace std::chrono_literals;

// A listener that never accepts: connections complete in its queue and no answer ever comes.
struct silentListener {
  silentListener() {
    fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    EXPECT_EQ(listen(fd, 4), 0);
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(addr.sin_port);
  }
  ~silentListener() { close(fd); }
  bool reached(std::chrono::milliseconds limit) const {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, static_cast<int>(limit.count())) == 1;
  }
  int fd = -1;
  int port = 0;
};

// Quit (the background registry's cancel) ends a transfer whose peer never answers, whether it
// began before the quit or starts during it; once the jobs are joined, transfers run again.
TEST(HTTPClientQuit, QuitEndsTransfersThatWaitOnTheNetwork) {
  base::JoinBackground();
  for (const bool during : {true, false}) {
    SCOPED_TRACE(during ? "waiting for the answer" : "starting after quit began");
    silentListener peer;
    HTTPClient client;
    // Only a guard against a hang: without the quit the transfer ends here, as a time-out.
    client.Timeout = 20s;
    OutgoingRequest req;
    req.Method = "GET";
    req.URL = *base::ParseUrl("http://127.0.0.1:" + std::to_string(peer.port) + "/never");
    std::jthread quit;
    if (during) {
      quit = std::jthread([&peer] {
        ASSERT_TRUE(peer.reached(10s));
        base::CancelBackground();
      });
    } else {
      base::CancelBackground();
    }
    auto got = Do(client, req, nullptr);
    quit = {};
    ASSERT_FALSE(got);
    EXPECT_TRUE(got.error().Is(base::kCanceled)) << got.error().Message();
    base::JoinBackground();
  }
  // After the join: a transfer runs normally (a refused connection, not a cancel).
  HTTPClient client;
  OutgoingRequest req;
  req.URL = *base::ParseUrl("http://127.0.0.1:1/");
  auto refused = Do(client, req, nullptr);
  ASSERT_FALSE(refused);
  EXPECT_FALSE(refused.error().Is(base::kCanceled)) << refused.error().Message();
}

}  // namespace
}  // namespace tavlen::egress
