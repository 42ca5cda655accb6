#include "internal/mitm/service.hpp"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "base/context.hpp"
#include "base/file.hpp"
#include "base/process.hpp"
#include "tests/support/upstream/upstream.hpp"

namespace tavlen::mitm {
namespace {

using testsupport::Upstream;

// A port that was free a moment ago.
int FreePort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

class ServiceTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new base::TempDir(std::move(*base::TempDir::Make("mitm-service")));
    upstreamCA_ = CreateCA(base::JoinPath(dir_->path(), "upstream"))->release();
    auto leaf = *upstreamCA_->GetCert("localhost");
    plain_ = Upstream::Start().release();
    tls_ = Upstream::Start(Upstream::TLS{leaf->ChainDER, leaf->KeyDER}).release();
  }
  static void TearDownTestSuite() {
    delete plain_;
    delete tls_;
    delete upstreamCA_;
    delete dir_;
  }
  void SetUp() override {
    caDir_ = base::JoinPath(dir_->path(), "proxy-" + std::to_string(++counter_));
    ServiceOptions o;
    o.ExtraRootsPEM = {upstreamCA_->CertPEM()};
    o.LANAddrs = [] { return std::vector<std::string>{"192.168.1.20", "10.0.0.5"}; };
    svc_ = Service::NewService(caDir_, o);
  }
  void StartProxy(std::vector<std::string> ignore = {}) {
    port_ = FreePort();
    Config c;
    c.ListenAddr = "127.0.0.1:" + std::to_string(port_);
    c.IgnoreHosts = std::move(ignore);
    auto st = svc_->Start(c);
    ASSERT_TRUE(st) << st.error().Message();
  }
  base::ProcessResult Curl(std::vector<std::string> args) {
    std::vector<std::string> all = {
        "-sS", "--http1.1", "--max-time", "30", "-x", "http://127.0.0.1:" + std::to_string(port_)};
    all.insert(all.end(), args.begin(), args.end());
    base::Command cmd("curl", all);
    cmd.env = {
        "http_proxy=", "https_proxy=", "HTTP_PROXY=", "HTTPS_PROXY=", "NO_PROXY=", "no_proxy="};
    auto r = base::RunCommand(base::Context::Background(), cmd);
    EXPECT_TRUE(r) << r.error().Message();
    return r ? *r : base::ProcessResult{};
  }
  // The stored flows once every one of them is finished.
  std::vector<FlowRef> Finished(size_t n) {
    for (int i = 0; i < 300; ++i) {
      auto snap = svc_->Store().Snapshot();
      size_t done = 0;
      for (const auto& f : snap) done += f->State != StateOpen;
      if (snap.size() >= n && done == snap.size()) return snap;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return svc_->Store().Snapshot();
  }
  std::string PlainURL(std::string_view path) {
    return "http://127.0.0.1:" + std::to_string(plain_->Port()) + std::string(path);
  }

  static base::TempDir* dir_;
  static CA* upstreamCA_;
  static Upstream* plain_;
  static Upstream* tls_;
  static int counter_;
  std::string caDir_;
  std::unique_ptr<Service> svc_;
  int port_ = 0;
};
base::TempDir* ServiceTest::dir_ = nullptr;
CA* ServiceTest::upstreamCA_ = nullptr;
Upstream* ServiceTest::plain_ = nullptr;
Upstream* ServiceTest::tls_ = nullptr;
int ServiceTest::counter_ = 0;

TEST_F(ServiceTest, StartStopAndCAErrors) {
  auto none = svc_->CA();
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().Message(), "no CA generated");
  EXPECT_TRUE(svc_->ClientAddrs().empty());

  // A port another socket holds.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::listen(fd, 1);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  int busy = ntohs(a.sin_port);
  Config c;
  c.ListenAddr = "127.0.0.1:" + std::to_string(busy);
  auto taken = svc_->Start(c);
  ::close(fd);
  ASSERT_FALSE(taken);
  EXPECT_EQ(taken.error().Message(), "port " + std::to_string(busy) +
                                         " is already in use; pick another port in proxy settings");
  EXPECT_FALSE(svc_->Running());

  StartProxy();
  EXPECT_TRUE(svc_->Running());
  EXPECT_EQ(svc_->Addr(), "127.0.0.1:" + std::to_string(port_));
  EXPECT_EQ(svc_->ClientAddrs(), std::vector<std::string>{"127.0.0.1:" + std::to_string(port_)});
  auto again = svc_->Start(Config{});
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().Message(), "proxy already running");
  EXPECT_EQ(Curl({PlainURL("/echo")}).code, 0);  // the first engine still serves

  auto del = svc_->DeleteCA();
  ASSERT_FALSE(del);
  EXPECT_EQ(del.error().Message(), "stop the proxy first");
  EXPECT_TRUE(CAExists(caDir_));

  EXPECT_TRUE(svc_->Stop());
  EXPECT_FALSE(svc_->Running());
  EXPECT_EQ(svc_->Addr(), "");
  EXPECT_TRUE(svc_->DeleteCA());
  EXPECT_FALSE(CAExists(caDir_));
  // Flows survive a stop and a new start.
  EXPECT_EQ(svc_->Store().Len(), 1u);
  StartProxy();
  EXPECT_EQ(svc_->Store().Len(), 1u);

  auto relative = Service::NewService("proxy-relative");
  auto st = relative->Start(Config{});
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message().rfind("create CA: ", 0), 0u) << st.error().Message();
}

TEST_F(ServiceTest, ClientAddrsOnAllInterfaces) {
  port_ = FreePort();
  Config c;
  c.ListenAddr = "0.0.0.0:" + std::to_string(port_);
  ASSERT_TRUE(svc_->Start(c));
  std::string p = std::to_string(port_);
  EXPECT_EQ(svc_->ClientAddrs(),
            (std::vector<std::string>{"192.168.1.20:" + p, "10.0.0.5:" + p, "127.0.0.1:" + p}));
}

TEST_F(ServiceTest, CaptureRules) {
  StartProxy({"ignored.test", "127.0.0.2"});
  std::string proxy_root = base::JoinPath(caDir_, "ca-cert.pem");

  // Recorded: plain, and decrypted HTTPS with its port and query.
  EXPECT_EQ(Curl({"-d", "abc", PlainURL("/echo?q=1")}).out, "abc");
  std::string https = "https://localhost:" + std::to_string(tls_->Port()) + "/echo/x?y=2";
  auto r = Curl({"--cacert", proxy_root, https});
  EXPECT_EQ(r.code, 0) << r.err;
  // Ignored: a plain request is not recorded; a CONNECT is one tunnel flow.
  Curl({"http://ignored.test:1/x"});
  Curl({"-k", "https://127.0.0.2:" + std::to_string(tls_->Port()) + "/echo"});
  // The certificate site is answered by the proxy and never recorded, even with "*" ignored.
  svc_->SetIgnoreHosts({"*"});
  auto site =
      Curl({"-w", "%{http_code}", std::string("http://") + std::string(CertSiteHost) + "/"});
  EXPECT_EQ(site.out, "404 page not found\n404");
  svc_->SetIgnoreHosts({});
  svc_->SetPaused(true);
  Curl({PlainURL("/echo")});
  svc_->SetPaused(false);

  auto flows = Finished(3);
  ASSERT_EQ(flows.size(), 3u);
  const Flow& plain = *flows[0];
  EXPECT_EQ(plain.Method, "POST");
  EXPECT_EQ(plain.Scheme, "http");
  EXPECT_EQ(plain.Host, "127.0.0.1");
  EXPECT_EQ(plain.Port, std::to_string(plain_->Port()));
  EXPECT_EQ(plain.Path, "/echo?q=1");
  EXPECT_EQ(plain.ReqBody.view(), "abc");
  EXPECT_EQ(plain.RespBody.view(), "abc");
  EXPECT_EQ(plain.Status, 200);
  EXPECT_EQ(plain.State, StateDone);
  EXPECT_EQ(plain.Kind, "other");
  EXPECT_EQ(plain.ClientAddr.rfind("127.0.0.1:", 0), 0u);

  const Flow& secure = *flows[1];
  EXPECT_EQ(secure.URL, https);
  EXPECT_EQ(secure.Scheme, "https");
  EXPECT_EQ(secure.Port, std::to_string(tls_->Port()));
  EXPECT_EQ(secure.Path, "/echo/x?y=2");

  const Flow& tunnel = *flows[2];
  EXPECT_EQ(tunnel.Method, "CONNECT");
  EXPECT_TRUE(tunnel.Tunnel);
  EXPECT_EQ(tunnel.Kind, "tunnel");
  EXPECT_EQ(tunnel.Status, 0);
  EXPECT_EQ(tunnel.Scheme, "https");
  EXPECT_EQ(tunnel.Port, std::to_string(tls_->Port()));
}

TEST_F(ServiceTest, StreamedAndChunkedBodies) {
  StartProxy();
  auto big = Curl({"-o", "/dev/null", "-w", "%{size_download}", PlainURL("/large?bytes=11534336")});
  EXPECT_EQ(big.out, "11534336");
  auto chunked = Curl({"-o", "/dev/null", PlainURL("/chunked")});
  auto flows = Finished(2);
  ASSERT_EQ(flows.size(), 2u);
  EXPECT_TRUE(flows[0]->RespStreamed);
  EXPECT_TRUE(flows[0]->RespBody.empty());
  EXPECT_EQ(flows[0]->RespSize, 11534336);
  EXPECT_FALSE(flows[0]->ReqStreamed);
  EXPECT_EQ(flows[0]->Kind, "other");  // application/octet-stream and no extension
  EXPECT_EQ(flows[1]->RespBody.view(), "hello world");
  EXPECT_EQ(svc_->Store().Bytes(), 11);
}

TEST(MatchHostTest, Patterns) {
  struct Case {
    std::vector<std::string> patterns;
    const char* host;
    bool want;
  } cases[] = {
      {{"*.example.com"}, "example.com", false},
      {{"*.example.com"}, "api.example.com", true},
      {{"*.example.com"}, "a.b.example.com", true},
      {{"example.com"}, "EXAMPLE.COM", true},
      {{"example.com"}, "api.example.com", true},
      {{"example.com"}, "badexample.com", false},
      {{"*"}, "anything.at.all", true},
      {{"api-[0-9].test"}, "api-7.test", true},
      {{"api-[^0-9].test"}, "api-7.test", false},
      {{"a?c.test"}, "abc.test", true},
      {{"[abc"}, "a", false},
      {{"[abc", "*.x"}, "y.x", true},
      {{"  ", ""}, "a", false},
      {{" Example.COM "}, "example.com", true},
      {{"*.ex*.com"}, "a.exx.com", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MatchHost(c.patterns, c.host), c.want) << c.host << " " << c.patterns[0];
  }
}

TEST(ServiceHelpersTest, HostOnlyAndContentLength) {
  EXPECT_EQ(hostOnly("API.test:443"), "api.test");
  EXPECT_EQ(hostOnly("[::1]:8080"), "::1");
  EXPECT_EQ(hostOnly("[::1]"), "::1");
  EXPECT_EQ(hostOnly("Host"), "host");
  base::Header h;
  EXPECT_EQ(contentLength(&h), 0);
  h.Set("Content-Length", "11534336");
  EXPECT_EQ(contentLength(&h), 11534336);
  h.Set("Content-Length", " 12");
  EXPECT_EQ(contentLength(&h), 0);
  h.Set("Content-Length", "1e3");
  EXPECT_EQ(contentLength(&h), 0);
}

}  // namespace
}  // namespace tavlen::mitm
