/*
 * Tests the diagnostics pages at two levels. The first test calls diagnosticsRespond directly with
 * a table of requests, so it needs no socket and can claim any port. The second starts a real
 * server, talks to it through fetch, and then checks a bind conflict and the shutdown.
 */
#include <gtest/gtest.h>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "app/entry/diagnostics.hpp"

namespace tavlen::entry {
namespace {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;

// What the tests look at in an answer; contentLength stays text and is empty when the header is
// absent.
struct Reply {
  int status = 0;
  std::string body;
  std::string contentLength;
};

// Sends one request on a fresh connection and blocks for the answer. Network errors throw, which
// fails the calling test. The Host is separate from the address connected to, so a test can pose
// as a page under another name.
Reply fetch(uint16_t port, http::verb method, const std::string& target, const std::string& host) {
  asio::io_context ioc;
  tcp::socket sock(ioc);
  sock.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
  // 11 stands for HTTP/1.1.
  http::request<http::empty_body> req(method, target, 11);
  req.set(http::field::host, host);
  http::write(sock, req);
  boost::beast::flat_buffer buf;
  http::response_parser<http::string_body> parser;
  // An answer to HEAD announces a length but carries no body; without skip the parser would wait
  // for bytes that never come.
  if (method == http::verb::head) parser.skip(true);
  http::read(sock, buf, parser);
  Reply r;
  r.status = static_cast<int>(parser.get().result_int());
  r.body = parser.get().body();
  r.contentLength = std::string(parser.get()[http::field::content_length]);
  return r;
}

TEST(DiagnosticsTest, Pages) {
  const std::vector<std::string> cmdline = {"/usr/bin/tavlen", "-pprof"};
  struct Case {
    std::string method, target, host;
    int status;
    std::string contains;
  };
  // The command line case passes its length because the literal holds a NUL: 15 characters, the
  // NUL and 6 more make 22. The last row breaks both the Host and the method rule and expects 403,
  // which pins the order of the checks.
  const Case cases[] = {
      {"GET", "/debug/pprof/", "localhost:6060", 200, "href=\"threads\""},
      {"GET", "/debug/pprof/", "127.0.0.1:6060", 200, "href=\"build\""},
      {"GET", "/debug/pprof/?debug=1", "127.0.0.1:6060", 200, "cmdline"},
      {"GET", "/debug/pprof/cmdline", "localhost:6060", 200, std::string("/usr/bin/tavlen\0-pprof", 22)},
      {"GET", "/debug/pprof/threads", "localhost:6060", 200, "id\tname\tstate\tcpu_seconds\n"},
      {"GET", "/debug/pprof/memory", "localhost:6060", 200, "VmRSS:"},
      {"GET", "/debug/pprof/memory", "localhost:6060", 200, "malloc_in_use:"},
      {"GET", "/debug/pprof/build", "localhost:6060", 200, "version\tv0.14.1\n"},
      {"GET", "/debug/pprof/build", "localhost:6060", 200, "libcurl\t"},
      {"GET", "/debug/pprof/profile", "localhost:6060", 501, "/debug/pprof/"},
      {"GET", "/debug/pprof/goroutine", "localhost:6060", 501, "/debug/pprof/"},
      {"GET", "/debug/pprof/nothing", "localhost:6060", 404, "not found"},
      {"GET", "/", "localhost:6060", 404, "not found"},
      {"POST", "/debug/pprof/", "localhost:6060", 405, ""},
      // A page whose name was rebound to the loopback address names its own host.
      {"GET", "/debug/pprof/cmdline", "evil.test", 403, ""},
      {"GET", "/debug/pprof/cmdline", "evil.test:6060", 403, ""},
      {"GET", "/debug/pprof/", "localhost:6061", 403, ""},
      {"GET", "/debug/pprof/", "", 403, ""},
      {"POST", "/debug/pprof/", "evil.test", 403, ""},
  };
  for (const Case& c : cases) {
    // Port 6060 is only a number to compare with the Host here; nothing listens on it.
    DiagnosticsResponse r = diagnosticsRespond(c.method, c.target, c.host, 6060, cmdline);
    EXPECT_EQ(r.status, c.status) << c.method << " " << c.target << " " << c.host;
    // An empty contains is found at position 0, so those rows check the status alone.
    EXPECT_NE(r.body.find(c.contains), std::string::npos) << c.target << ": " << r.body;
    if (c.status == 403) {
      // The command line in use contains "tavlen", so this shows that a refusal gives none of it
      // away.
      EXPECT_EQ(r.body.find("tavlen"), std::string::npos);
    }
  }
}

TEST(DiagnosticsTest, ServesOnLoopbackAndStops) {
  // Port 0 takes any free port, so parallel test runs do not collide.
  auto started = StartDiagnostics(0, {"tavlen", "-pprof"});
  ASSERT_TRUE(started) << started.error().Message();
  uint16_t port = (*started)->Port();
  ASSERT_NE(port, 0);
  std::string host = "127.0.0.1:" + std::to_string(port);

  Reply index = fetch(port, http::verb::get, "/debug/pprof/", host);
  EXPECT_EQ(index.status, 200);
  EXPECT_NE(index.body.find("memory"), std::string::npos);
  EXPECT_EQ(fetch(port, http::verb::get, "/debug/pprof/profile", host).status, 501);
  EXPECT_EQ(fetch(port, http::verb::get, "/debug/pprof/", "evil.test").status, 403);
  Reply head = fetch(port, http::verb::head, "/debug/pprof/build", "localhost:" + std::to_string(port));
  EXPECT_EQ(head.status, 200);
  // The body is left out, yet the announced length must not be that of an empty one.
  EXPECT_EQ(head.body, "");
  EXPECT_NE(head.contentLength, "0");

  // The port is taken: a second server reports the bind failure in the usual words.
  auto second = StartDiagnostics(port, {});
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().Message(),
            "listen tcp 127.0.0.1:" + std::to_string(port) + ": bind: address already in use");

  // Destroying the server joins its thread, so the port is already closed when the next connect is
  // tried.
  started->reset();
  asio::io_context ioc;
  tcp::socket sock(ioc);
  boost::system::error_code ec;
  // The overload with an error code is used because a refused connection is the expected result
  // and must not throw.
  sock.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port), ec);
  EXPECT_TRUE(ec) << "still listening after the server was destroyed";
}

}  // namespace
}  // namespace tavlen::entry
