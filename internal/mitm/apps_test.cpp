#include "internal/mitm/apps.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "base/file.hpp"
#include "base/process.hpp"

namespace tavlen::mitm {
namespace {

TEST(UAProductTest, Cases) {
  struct Case {
    const char* ua;
    const char* want;
  } cases[] = {
      {"", ""},
      {"   ", ""},
      {"curl/7.88.1", "curl"},
      {"  python-requests/2.28.1  ", "python-requests"},
      {"Go-http-client/1.1", "Go-http-client"},
      {"okhttp", "okhttp"},
      {"PostmanRuntime/7.3 (extra)", "PostmanRuntime"},
      {"Mozilla/5.0 (X11) AppleWebKit/537.36 Chrome/120.0 Safari/537.36 Edg/120.0", "Edge"},
      {"Mozilla/5.0 (X11) Chrome/120.0 Safari/537.36 OPR/105.0", "Opera"},
      {"Mozilla/5.0 (X11; Linux x86_64; rv:121.0) Gecko/20100101 Firefox/121.0", "Firefox"},
      {"Mozilla/5.0 (X11) AppleWebKit/537.36 Chrome/120.0 Safari/537.36", "Chrome"},
      {"Mozilla/5.0 (Macintosh) AppleWebKit/605.1.15 Version/17.1 Safari/605.1.15", "Safari"},
      {"Mozilla/5.0 (compatible; SomeBot)", "Browser"},
  };
  for (const auto& c : cases) EXPECT_EQ(uaProduct(c.ua), c.want) << c.ua;
}

TEST(AppResolverTest, AddressesWithoutProcessLookups) {
  AppResolver r;
  EXPECT_EQ(r.resolve("192.168.1.20:50000"), "Device 192.168.1.20");
  EXPECT_EQ(r.resolve("[fe80::1]:443"), "Device fe80::1");
  EXPECT_EQ(r.resolve("192.168.1.20"), "");      // no port
  EXPECT_EQ(r.resolve("phone.local:5000"), "");  // not an address
  EXPECT_EQ(r.resolve(""), "");
  // A loopback port nobody holds.
  EXPECT_EQ(r.resolve("127.0.0.1:1"), "");
  EXPECT_EQ(r.resolve("[::1]:1"), "");

  // An empty address is answered from the User-Agent and cached nowhere.
  EXPECT_EQ(r.lookup("", "curl/7.88.1"), "curl");
  EXPECT_EQ(r.cachedAddrs(), 0u);
  EXPECT_EQ(r.cachedPIDs(), 0u);
  // A device wins over the User-Agent; a loopback client nobody holds falls back to it.
  EXPECT_EQ(r.lookup("192.168.1.20:50000", "curl/7.88.1"), "Device 192.168.1.20");
  EXPECT_EQ(r.lookup("127.0.0.1:1", "HTTPie/3.2"), "HTTPie");
  EXPECT_EQ(r.lookup("127.0.0.1:2", ""), "");
  EXPECT_EQ(r.cachedAddrs(), 3u);
  EXPECT_EQ(r.cached("127.0.0.1:2"), std::optional<std::string>(""));
}

TEST(AppResolverTest, CachedNamesExpireAndTheAddressCacheIsBounded) {
  auto now = AppResolver::Clock::now();
  AppResolver r([&] { return now; });
  EXPECT_EQ(r.lookup("127.0.0.1:1", "first/1"), "first");
  // Cached: the User-Agent of a later flow on the same address does not matter.
  EXPECT_EQ(r.lookup("127.0.0.1:1", "second/1"), "first");
  now += kAppNameTTL - std::chrono::seconds(1);
  EXPECT_EQ(r.cached("127.0.0.1:1"), std::optional<std::string>("first"));
  now += std::chrono::seconds(2);
  EXPECT_EQ(r.cached("127.0.0.1:1"), std::nullopt);
  EXPECT_EQ(r.lookup("127.0.0.1:1", "second/1"), "second");

  for (size_t i = 0; r.cachedAddrs() <= kMaxCachedAddrs; ++i) {
    r.lookup("10.0.0.1:" + std::to_string(1000 + i), "");
  }
  EXPECT_EQ(r.cachedAddrs(), kMaxCachedAddrs + 1);
  r.lookup("10.0.0.2:1", "");
  EXPECT_EQ(r.cachedAddrs(), 1u);
}

// A listener on the loopback address of the family, and its port.
struct Listener {
  int fd = -1;
  int port = 0;
  explicit Listener(int family) {
    fd = ::socket(family, SOCK_STREAM, 0);
    sockaddr_storage ss{};
    socklen_t len;
    if (family == AF_INET) {
      auto* a = reinterpret_cast<sockaddr_in*>(&ss);
      a->sin_family = AF_INET;
      a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      len = sizeof *a;
    } else {
      auto* a = reinterpret_cast<sockaddr_in6*>(&ss);
      a->sin6_family = AF_INET6;
      a->sin6_addr = in6addr_loopback;
      len = sizeof *a;
    }
    ::bind(fd, reinterpret_cast<sockaddr*>(&ss), len);
    ::listen(fd, 4);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len);
    port = ntohs(family == AF_INET ? reinterpret_cast<sockaddr_in*>(&ss)->sin_port
                                   : reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port);
  }
  ~Listener() { ::close(fd); }
  // The accepted connection and the client's port.
  std::pair<int, int> Accept() {
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    int c = ::accept(fd, reinterpret_cast<sockaddr*>(&ss), &len);
    int port = ss.ss_family == AF_INET ? ntohs(reinterpret_cast<sockaddr_in*>(&ss)->sin_port)
                                       : ntohs(reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port);
    return {c, port};
  }
};

TEST(AppResolverTest, LocalClientsAreNamedFromProc) {
  struct Case {
    int family;
    std::string url_host;
    std::string addr_host;
  } cases[] = {{AF_INET, "127.0.0.1", "127.0.0.1"}, {AF_INET6, "[::1]", "[::1]"}};
  for (const auto& c : cases) {
    Listener l(c.family);
    // curl connects and waits for an answer that never comes.
    base::Command cmd("curl", {"-sS", "--max-time", "20", "-g",
                               "http://" + c.url_host + ":" + std::to_string(l.port) + "/"});
    cmd.env = {"http_proxy=", "HTTP_PROXY=", "all_proxy=", "ALL_PROXY="};
    auto child = base::Child::Start(cmd, {});
    ASSERT_TRUE(child) << child.error().Message();
    auto [conn, client_port] = l.Accept();
    ASSERT_GE(conn, 0);

    EXPECT_EQ(pidForPort(std::to_string(client_port)), child->Pid()) << c.url_host;
    // Likely processes are looked at first; when none holds the socket, all of /proc is.
    EXPECT_EQ(pidForPort(std::to_string(client_port), {getppid(), child->Pid()}), child->Pid());
    EXPECT_EQ(pidForPort(std::to_string(client_port), {getppid(), getpid(), -1}), child->Pid());
    // The kernel names the connection's socket when both ends are known.
    std::string client_end = c.addr_host + ":" + std::to_string(client_port);
    std::string server_end = c.addr_host + ":" + std::to_string(l.port);
    EXPECT_EQ(pidForConn(client_end, server_end), child->Pid());
    EXPECT_EQ(pidForConn(client_end, server_end, {getppid(), child->Pid()}), child->Pid());
    EXPECT_EQ(pidForConn(client_end, c.addr_host + ":" + std::to_string(l.port == 1 ? 2 : 1)), 0);
    EXPECT_EQ(pidForConn(server_end, client_end), 0);  // this program's own end
    EXPECT_EQ(pidForConn("not an address", server_end), 0);
    EXPECT_EQ(AppResolver().lookup(client_end, "not-this/1", server_end), "curl");
    EXPECT_EQ(appForPID(child->Pid()), "curl");
    // This program's end of the connection has the listener's port; it is never an answer.
    EXPECT_EQ(pidForPort(std::to_string(l.port)), 0);
    AppResolver r;
    std::string addr = c.addr_host + ":" + std::to_string(client_port);
    EXPECT_EQ(r.lookup(addr, "not-this/1"), "curl");
    EXPECT_EQ(r.cachedPIDs(), 1u);
    ::close(conn);
    child->Signal(SIGKILL);
    child->Wait();
    // Gone, but the name stays cached for the address.
    EXPECT_EQ(r.lookup(addr, ""), "curl");
    // A fresh resolver falls back, unless another program on this machine took the freed port
    // at once: then the name is that program's, and a process holds the port.
    const std::string fresh = AppResolver().lookup(addr, "fallback/2");
    if (fresh != "fallback") {
      EXPECT_NE(pidForPort(std::to_string(client_port)), 0) << fresh;
    }
  }
  for (const char* bad : {"", "0", "65536", "12a", "-1"}) EXPECT_EQ(pidForPort(bad), 0) << bad;
}

TEST(AppForPIDTest, ExecutablePaths) {
  EXPECT_EQ(appForPID(getpid()), "internal_mitm_test");
  EXPECT_EQ(appForPID(0), "");
  EXPECT_EQ(appForPID(-5), "");
  EXPECT_EQ(appForPID(999999999), "");

  auto dir = base::TempDir::Make("mitm-apps");
  ASSERT_TRUE(dir);
  auto sleep = base::LookPath("sleep");
  ASSERT_TRUE(sleep);
  auto copy = [&](const std::string& rel) {
    std::string path = base::JoinPath(dir->path(), rel);
    EXPECT_TRUE(base::MkdirAll(base::DirName(path)));
    EXPECT_TRUE(base::WriteFileAtomic(path, *base::ReadFile(*sleep), 0755));
    return path;
  };
  struct Case {
    std::string rel;
    bool remove;
    std::string want;
  } cases[] = {
      {"Outer.app/Contents/Helpers/Inner.app/Contents/MacOS/inner", false, "Outer"},
      {"bin/napper", false, "napper"},
      {"bin/gone-napper", true, "gone-napper"},
  };
  for (const auto& c : cases) {
    std::string path = copy(c.rel);
    auto child = base::Child::Start(base::Command(path, {"30"}), {.stdout_pipe = false});
    ASSERT_TRUE(child) << child.error().Message();
    if (c.remove) {
      ASSERT_TRUE(base::Remove(path));
    }
    EXPECT_EQ(appForPID(child->Pid()), c.want) << c.rel;
    child->Signal(SIGKILL);
    child->Wait();
  }
}

}  // namespace
}  // namespace tavlen::mitm
