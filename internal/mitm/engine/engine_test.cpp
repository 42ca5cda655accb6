#include "internal/mitm/engine/engine.hpp"

#include <arpa/inet.h>
#include <brotli/encode.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <nghttp2/nghttp2.h>
#include <openssl/sha.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>
#include <zstd.h>

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <fstream>
#include <map>
#include <set>
#include <thread>

#include "base/context.hpp"
#include "base/encoding.hpp"
#include "base/file.hpp"
#include "base/process.hpp"
#include "base/strings.hpp"
#include "internal/mitm/ca.hpp"
#include "internal/mitm/sysproxy.hpp"
#include "tests/support/held_port.hpp"
#include "tests/support/upstream/h2client.hpp"
#include "tests/support/upstream/nghttpd.hpp"
#include "tests/support/upstream/upstream.hpp"

namespace tavlen::mitm::engine {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
namespace ssl = boost::asio::ssl;
using tcp = asio::ip::tcp;
using testsupport::H2Client;
using testsupport::StatusKiB;
using testsupport::TransferBothWays;
using testsupport::Upstream;

class CASource : public CertSource {
 public:
  explicit CASource(CA* ca) : ca_(ca) {}
  base::Result<std::string> GetRootCA() override { return ca_->CertDER(); }
  base::Result<std::shared_ptr<const TLSCertificate>> GetCert(const std::string& host) override {
    return ca_->GetCert(host);
  }

 private:
  CA* ca_;
};

// Every hook call, in order, per flow id; and what each flow looked like at its Done.
class Recorder : public Addon {
 public:
  struct Seen {
    std::vector<std::string> events;
    std::string method, url, proto;
    int status = 0;
    bool reqStreamed = false, respStreamed = false, hasResp = false, intercept = false;
    std::optional<std::string> reqBody, respBody;
  };
  void ClientConnected(ClientConn&) override { connected++; }
  void ClientDisconnected(ClientConn& c) override {
    std::lock_guard lock(mu);
    disconnectedAfterOpenFlows += openFlows.count(&c) ? openFlows[&c] : 0;
    disconnected++;
  }
  void Requestheaders(Flow& f) override {
    add(f, "requestheaders");
    std::lock_guard lock(mu);
    openFlows[f.Conn.Client.get()]++;
    if (presetPath.size() && f.Req.URL.find(presetPath) != std::string::npos) {
      Response r;
      r.Status = 418;
      r.Header.Add("X-Preset", "1");
      r.Body = "from the proxy";
      f.SetResponse(r);
    }
  }
  void Request(Flow& f) override { add(f, "request"); }
  void RequestError(Flow& f, const std::string& m) override { add(f, "error: " + m); }
  void HTTPConnectError(Flow& f, const std::string& m) override { add(f, "connect error: " + m); }
  std::optional<Response> AccessProxyServer(const engine::Request& r, ClientConn&) override {
    direct++;
    if (r.URL == "/hello") {
      Response res;
      res.Status = 200;
      res.Body = "proxy here";
      return res;
    }
    return std::nullopt;
  }
  void Done(Flow& f) override {
    // The event and what the flow looked like go in under one lock: a waiter that sees "done"
    // must also see the status.
    std::lock_guard lock(mu);
    openFlows[f.Conn.Client.get()]--;
    Seen& s = flows[f.ID];
    s.events.push_back("done");
    s.method = f.Req.Method;
    s.url = f.Req.URL;
    s.proto = f.Req.Proto;
    s.reqStreamed = f.ReqStreamed;
    s.respStreamed = f.RespStreamed;
    s.intercept = f.Conn.Intercept;
    s.reqBody = f.Req.Body;
    if (f.Resp) {
      s.hasResp = true;
      s.status = f.Resp->Status;
      s.respBody = f.Resp->Body;
    }
    doneCv.notify_all();
  }

  std::map<uint64_t, Seen> Flows() {
    std::lock_guard lock(mu);
    return flows;
  }
  // Waits until n flows have had their Done.
  bool WaitDone(size_t n, std::chrono::seconds limit = std::chrono::seconds(30)) {
    std::unique_lock lock(mu);
    return doneCv.wait_for(lock, limit, [&] {
      size_t d = 0;
      for (auto& [id, s] : flows) d += !s.events.empty() && s.events.back() == "done";
      return d >= n;
    });
  }
  size_t DoneCount() {
    std::lock_guard lock(mu);
    size_t d = 0;
    for (auto& [id, s] : flows) {
      for (auto& e : s.events) d += e == "done";
    }
    return d;
  }

  std::atomic<int> connected{0};
  std::atomic<int> direct{0};
  std::atomic<int> disconnected{0};
  std::atomic<int> disconnectedAfterOpenFlows{0};
  void SetPresetPath(std::string path) {
    std::lock_guard lock(mu);
    presetPath = std::move(path);
  }

 private:
  void add(Flow& f, std::string e) {
    std::lock_guard lock(mu);
    flows[f.ID].events.push_back(std::move(e));
  }
  std::mutex mu;  // guards everything below
  std::string presetPath;
  std::condition_variable doneCv;
  std::map<uint64_t, Seen> flows;
  std::map<ClientConn*, int> openFlows;
};

class EngineTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new base::TempDir(std::move(*base::TempDir::Make("mitm-engine")));
    proxyCA_ = CreateCA(base::JoinPath(dir_->path(), "proxy"))->release();
    upstreamCA_ = CreateCA(base::JoinPath(dir_->path(), "upstream"))->release();
    auto leaf = *upstreamCA_->GetCert("localhost");
    plain_ = Upstream::Start().release();
    tls_ = Upstream::Start(Upstream::TLS{leaf->ChainDER, leaf->KeyDER}).release();
  }
  static void TearDownTestSuite() {
    delete plain_;
    delete tls_;
    delete proxyCA_;
    delete upstreamCA_;
    delete dir_;
  }

  void Start(std::function<void(Options&)> tweak = {}) {
    Options o;
    o.CertSource = std::make_shared<CASource>(proxyCA_);
    o.ExtraRootsPEM = {upstreamCA_->CertPEM()};
    o.Threads = 4;
    if (tweak) tweak(o);
    auto e = Engine::Create(o);
    ASSERT_TRUE(e) << e.error().Message();
    engine_ = std::move(*e);
    recorder_ = std::make_shared<Recorder>();
    engine_->AddAddon(recorder_);
    port_ = std::stoi(engine_->Addr().substr(engine_->Addr().rfind(':') + 1));
    serve_ = std::thread([this] { served_ = engine_->Serve(); });
  }
  void TearDown() override {
    if (engine_) {
      engine_->Close();
      serve_.join();
      EXPECT_FALSE(served_);
      EXPECT_TRUE(served_.error().Is(ServerClosed));
    }
  }

  std::string ProxyURL() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::string PlainURL(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(plain_->Port()) + std::string(path);
  }
  std::string TLSURL(std::string_view path) const {
    return "https://localhost:" + std::to_string(tls_->Port()) + std::string(path);
  }
  std::string WritePEM(const std::string& name, const std::string& pem) {
    std::string path = base::JoinPath(dir_->path(), name);
    EXPECT_TRUE(base::WriteFileAtomic(path, pem));
    return path;
  }

  // curl through the proxy; the result's out holds what -w and the body printed.
  base::ProcessResult Curl(std::vector<std::string> args) {
    std::vector<std::string> all = {"-sS", "--http1.1", "--max-time", "60", "-x", ProxyURL()};
    all.insert(all.end(), args.begin(), args.end());
    base::Command cmd("curl", all);
    cmd.env = {
        "http_proxy=", "https_proxy=", "HTTP_PROXY=", "HTTPS_PROXY=", "NO_PROXY=", "no_proxy="};
    auto r = base::RunCommand(base::Context::Background(), cmd);
    EXPECT_TRUE(r) << r.error().Message();
    return r ? *r : base::ProcessResult{};
  }

  // A raw connection to the proxy.
  tcp::socket Connect() {
    tcp::socket s(io_);
    s.connect(
        tcp::endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port_)));
    return s;
  }

  static base::TempDir* dir_;
  static CA* proxyCA_;
  static CA* upstreamCA_;
  static Upstream* plain_;
  static Upstream* tls_;
  asio::io_context io_;
  std::unique_ptr<Engine> engine_;
  std::shared_ptr<Recorder> recorder_;
  std::thread serve_;
  base::Status served_;
  int port_ = 0;
};
base::TempDir* EngineTest::dir_ = nullptr;
CA* EngineTest::proxyCA_ = nullptr;
CA* EngineTest::upstreamCA_ = nullptr;
Upstream* EngineTest::plain_ = nullptr;
Upstream* EngineTest::tls_ = nullptr;

std::string Sha(std::string_view s) {
  unsigned char d[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(s.data()), s.size(), d);
  return base::HexEncode(std::string_view(reinterpret_cast<char*>(d), sizeof d));
}

std::string Pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + i % 26);
  return s;
}

// One request over a kept connection: the response, or none when the connection ended.
std::optional<http::response<http::string_body>> RoundTrip(tcp::socket& s, beast::flat_buffer& buf,
                                                           const std::string& text) {
  boost::system::error_code ec;
  asio::write(s, asio::buffer(text), ec);
  if (ec) return std::nullopt;
  http::response_parser<http::string_body> p;
  p.body_limit(boost::none);
  http::read(s, buf, p, ec);
  if (ec) return std::nullopt;
  return p.release();
}

TEST_F(EngineTest, CurlReachesPlainAndDecryptedUpstreams) {
  Start();
  auto plain = Curl({"-d", "hello", PlainURL("/echo?x=1")});
  EXPECT_EQ(plain.code, 0) << plain.err;
  EXPECT_EQ(plain.out, "hello");

  std::string root = WritePEM("proxy-root.pem", proxyCA_->CertPEM());
  auto tls = Curl({"--cacert", root, TLSURL("/echo/path?q=2")});
  EXPECT_EQ(tls.code, 0) << tls.err;
  EXPECT_EQ(tls.out, "");
  ASSERT_TRUE(recorder_->WaitDone(3));
  std::vector<std::string> urls;
  for (auto& [id, f] : recorder_->Flows()) urls.push_back(f.method + " " + f.url);
  EXPECT_EQ(urls, (std::vector<std::string>{"POST " + PlainURL("/echo?x=1"),
                                            "CONNECT localhost:" + std::to_string(tls_->Port()),
                                            "GET " + TLSURL("/echo/path?q=2")}));
  auto flows = recorder_->Flows();
  EXPECT_EQ(flows.rbegin()->second.status, 200);
  EXPECT_TRUE(flows.rbegin()->second.intercept);

  // The leaf the client sees: CN and SAN localhost, issued by our root.
  base::Command sclient("openssl", {"s_client", "-proxy", "127.0.0.1:" + std::to_string(port_),
                                    "-connect", "localhost:" + std::to_string(tls_->Port()),
                                    "-servername", "localhost", "-CAfile", root});
  sclient.input = "";
  sclient.stderr_mode = base::StderrMode::kMerge;
  auto shown = base::RunCommand(base::Context::Background(), sclient);
  ASSERT_TRUE(shown);
  EXPECT_NE(shown->out.find("s:CN = localhost, O = Tavlen"), std::string::npos) << shown->out;
  EXPECT_NE(shown->out.find("i:CN = " + proxyCA_->Name() + ", O = Tavlen"), std::string::npos);
  EXPECT_NE(shown->out.find("Verify return code: 0 (ok)"), std::string::npos);
}

TEST_F(EngineTest, UndecryptedTunnelKeepsTheUpstreamCertificate) {
  Start(
      [](Options& o) { o.Decider = [](const ClientConn&, const std::string&) { return false; }; });
  std::string upstream_root = WritePEM("upstream-root.pem", upstreamCA_->CertPEM());
  auto r = Curl({"--cacert", upstream_root, "-d", "through", TLSURL("/echo")});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "through");
  ASSERT_TRUE(recorder_->WaitDone(1));
  auto flows = recorder_->Flows();
  ASSERT_EQ(flows.size(), 1u);
  const auto& f = flows.begin()->second;
  EXPECT_EQ(f.method, "CONNECT");
  EXPECT_FALSE(f.hasResp);
  EXPECT_FALSE(f.intercept);
  EXPECT_EQ(f.events, (std::vector<std::string>{"requestheaders", "request", "done"}));
}

TEST_F(EngineTest, HookOrderAndOneDonePerFlowUnderLoad) {
  Start();
  constexpr int kClients = 200;
  std::vector<std::thread> threads;
  std::atomic<int> ok{0};
  for (int i = 0; i < kClients; ++i) {
    threads.emplace_back([&, i] {
      asio::io_context io;
      tcp::socket s(io);
      s.connect(
          tcp::endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port_)));
      beast::flat_buffer buf;
      std::string body = "client " + std::to_string(i);
      auto r = RoundTrip(s, buf,
                         "POST " + PlainURL("/echo") + " HTTP/1.1\r\nHost: x\r\nContent-Length: " +
                             std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
      if (r && r->body() == body) ok++;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(ok.load(), kClients);
  ASSERT_TRUE(recorder_->WaitDone(kClients));
  auto flows = recorder_->Flows();
  EXPECT_EQ(flows.size(), static_cast<size_t>(kClients));
  for (const auto& [id, f] : flows) {
    EXPECT_EQ(f.events, (std::vector<std::string>{"requestheaders", "request", "done"})) << id;
    EXPECT_EQ(f.reqBody, f.respBody);
  }
  // Every connection ends after its flows did.
  for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
       recorder_->disconnected < kClients && std::chrono::steady_clock::now() < end;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(recorder_->connected.load(), kClients);
  EXPECT_EQ(recorder_->disconnected, kClients);
  EXPECT_EQ(recorder_->disconnectedAfterOpenFlows, 0);
}

TEST_F(EngineTest, LargeBodiesAreStreamedOnTheirOwnDirection) {
  Start([](Options& o) { o.StreamLargeBodies = 10 << 20; });
  std::string big = Pattern(11 << 20);
  tcp::socket s = Connect();
  beast::flat_buffer buf;
  auto up = RoundTrip(s, buf,
                      "POST " + PlainURL("/echo") + " HTTP/1.1\r\nHost: x\r\nContent-Length: " +
                          std::to_string(big.size()) + "\r\n\r\n" + big);
  ASSERT_TRUE(up);
  EXPECT_EQ(Sha(up->body()), Sha(big));
  auto down = RoundTrip(
      s, buf, "GET " + PlainURL("/large?bytes=11534336") + " HTTP/1.1\r\nHost: x\r\n\r\n");
  ASSERT_TRUE(down);
  EXPECT_EQ(Sha(down->body()), Sha(Pattern(11534336)));
  auto chunked = RoundTrip(s, buf, "GET " + PlainURL("/chunked") + " HTTP/1.1\r\nHost: x\r\n\r\n");
  ASSERT_TRUE(chunked);
  EXPECT_EQ(chunked->body(), "hello world");
  ASSERT_TRUE(recorder_->WaitDone(3));
  auto flows = recorder_->Flows();
  auto it = flows.begin();
  EXPECT_TRUE(it->second.reqStreamed);  // the upload: both directions are 11 MiB
  EXPECT_TRUE(it->second.respStreamed);
  EXPECT_FALSE(it->second.reqBody);
  ++it;
  EXPECT_FALSE(it->second.reqStreamed);  // a small request with a large response
  EXPECT_TRUE(it->second.respStreamed);
  EXPECT_FALSE(it->second.respBody);
  ++it;
  EXPECT_FALSE(it->second.respStreamed);
  EXPECT_EQ(it->second.respBody, "hello world");
}

// "Expect: 100-continue" to an upstream that never answers it (/echo) must not leave client and
// upstream waiting on each other; one that answers (/continue) has its 100 passed on. curl here
// waits far longer than the test for a 100, so only the proxy's answer lets the body go.
TEST_F(EngineTest, ExpectContinueBodiesReachUpstreamsThatNeverAnswer) {
  Start();
  std::string body = Pattern(2 << 20);
  std::string body_path = base::JoinPath(dir_->path(), "expect-body");
  ASSERT_TRUE(base::WriteFileAtomic(body_path, body));
  std::string root = WritePEM("proxy-root.pem", proxyCA_->CertPEM());
  const std::vector<std::string> urls = {PlainURL("/echo"), PlainURL("/continue"), TLSURL("/echo")};
  for (const auto& url : urls) {
    auto r = Curl({"-v", "--cacert", root, "--expect100-timeout", "120", "--max-time", "20", "-H",
                   "Expect: 100-continue", "--data-binary", "@" + body_path, url});
    EXPECT_EQ(r.code, 0) << url << ": " << r.err.substr(0, 2000);
    EXPECT_TRUE(r.out == body) << url << ": " << r.out.size() << " bytes back";
    size_t continues = 0;
    for (size_t at = 0; (at = r.err.find("< HTTP/1.1 100 Continue", at)) != std::string::npos;
         ++at) {
      continues++;
    }
    EXPECT_EQ(continues, 1u) << url;
  }
  ASSERT_TRUE(recorder_->WaitDone(4));
  for (auto& [id, f] : recorder_->Flows()) {
    if (f.method == "CONNECT") continue;
    EXPECT_EQ(f.events, (std::vector<std::string>{"requestheaders", "request", "done"})) << f.url;
    EXPECT_EQ(f.status, 200) << f.url;
    EXPECT_TRUE(f.reqBody && *f.reqBody == body) << f.url;
    EXPECT_TRUE(f.respBody && *f.respBody == body) << f.url;
  }
}

TEST_F(EngineTest, ServerSentEventsArriveAsSent) {
  Start();
  tcp::socket s = Connect();
  asio::write(s,
              asio::buffer("GET " + PlainURL("/sse?n=3&ms=1500") + " HTTP/1.1\r\nHost: x\r\n\r\n"));
  std::string got;
  char chunk[4096];
  while (got.find("event 0") == std::string::npos) {
    size_t n = s.read_some(asio::buffer(chunk));
    got.append(chunk, n);
  }
  // Streamed, not gathered: the first event comes before the next one was sent.
  EXPECT_EQ(got.find("event 1"), std::string::npos);
}

TEST_F(EngineTest, PresetResponsesAndDirectAccess) {
  Start();
  recorder_->SetPresetPath("/preset");
  uint64_t before = plain_->Requests();
  tcp::socket s = Connect();
  beast::flat_buffer buf;
  auto preset = RoundTrip(
      s, buf,
      "POST " + PlainURL("/preset") + " HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\n\r\nabc");
  ASSERT_TRUE(preset);
  EXPECT_EQ(preset->result_int(), 418);
  EXPECT_EQ(preset->body(), "from the proxy");
  EXPECT_EQ(plain_->Requests(), before);
  auto next = RoundTrip(s, buf, "GET " + PlainURL("/echo") + " HTTP/1.1\r\nHost: x\r\n\r\n");
  ASSERT_TRUE(next);
  EXPECT_EQ(next->result_int(), 200);

  auto hello = RoundTrip(s, buf, "GET /hello HTTP/1.1\r\nHost: x\r\n\r\n");
  ASSERT_TRUE(hello);
  EXPECT_EQ(hello->body(), "proxy here");
  auto missing = RoundTrip(s, buf, "GET /nothing HTTP/1.1\r\nHost: x\r\n\r\n");
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->result_int(), 404);
  EXPECT_EQ(missing->body(), "404 page not found\n");
  // The proxy's own address in absolute form is direct access too, never a loop.
  auto self = Curl({"-w", "%{http_code}", ProxyURL() + "/"});
  EXPECT_EQ(self.out, "404 page not found\n404");
  EXPECT_EQ(recorder_->direct.load(), 3);
  ASSERT_TRUE(recorder_->WaitDone(2));
  EXPECT_EQ(recorder_->Flows().size(), 2u);
}

TEST_F(EngineTest, UpstreamFailuresAreReadable) {
  Start([](Options& o) { o.ExtraRootsPEM.clear(); });
  std::string root = WritePEM("proxy-root2.pem", proxyCA_->CertPEM());
  auto untrusted =
      Curl({"--cacert", root, "-w", "%{http_code}", "-o", "/dev/null", TLSURL("/echo")});
  EXPECT_EQ(untrusted.out, "502");

  testsupport::HeldPort held;  // nothing listens there
  const int dead = held.Number();
  auto refused = Curl(
      {"-w", "%{http_code}", "-o", "/dev/null", "http://127.0.0.1:" + std::to_string(dead) + "/x"});
  EXPECT_EQ(refused.out, "502");
  engine_->Close();
  serve_.join();
  engine_.reset();

  Start(
      [](Options& o) { o.Decider = [](const ClientConn&, const std::string&) { return false; }; });
  auto tunnel = Curl({"-k", "https://127.0.0.1:" + std::to_string(dead) + "/x"});
  EXPECT_NE(tunnel.code, 0);
  ASSERT_TRUE(recorder_->WaitDone(1));
  auto flows = recorder_->Flows();
  EXPECT_EQ(flows.begin()->second.events[2], "connect error: could not connect to 127.0.0.1:" +
                                                 std::to_string(dead) + ": connection refused");
}

TEST_F(EngineTest, UpstreamFailureTexts) {
  Start([](Options& o) { o.ExtraRootsPEM.clear(); });
  std::string root = WritePEM("proxy-root3.pem", proxyCA_->CertPEM());
  Curl({"--cacert", root, "-o", "/dev/null", TLSURL("/echo")});
  tcp::socket s = Connect();
  beast::flat_buffer buf;
  auto closed =
      RoundTrip(s, buf, "GET " + PlainURL("/close-after-read") + " HTTP/1.1\r\nHost: x\r\n\r\n");
  ASSERT_TRUE(closed);
  EXPECT_EQ(closed->result_int(), 502);
  tcp::socket s2 = Connect();
  auto half =
      RoundTrip(s2, buf, "GET " + PlainURL("/half?bytes=1000") + " HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_FALSE(half);  // the head was out, so the connection is cut
  ASSERT_TRUE(recorder_->WaitDone(4));
  std::vector<std::vector<std::string>> events;
  for (auto& [id, f] : recorder_->Flows()) events.push_back(f.events);
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[1][2],
            "error: upstream certificate for localhost is not trusted: self-signed certificate in "
            "certificate chain");
  EXPECT_EQ(events[2][2], "error: upstream closed the connection before responding");
  EXPECT_EQ(events[3][2], "error: upstream closed the connection before the response was complete");
  for (const auto& e : events) EXPECT_EQ(std::count(e.begin(), e.end(), "done"), 1);
}

// A server of our own making that records what each connection sent and whether the proxy
// closed it. It answers each request head with `answer` once `delay` has passed since its
// bytes came, or never when `answer` is empty.
class RawUpstream {
 public:
  struct Conn {
    int fd = -1;
    std::string bytes;
    size_t answered = 0;
    std::chrono::steady_clock::time_point last;
    bool closed = false;
  };
  explicit RawUpstream(std::string answer = "",
                       std::chrono::milliseconds delay = std::chrono::milliseconds(0))
      : answer_(std::move(answer)), delay_(delay) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&a), len), 0);
    EXPECT_EQ(::listen(fd_, 64), 0);
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { Loop(); });
  }
  ~RawUpstream() {
    stop_ = true;
    thread_.join();
    for (auto& c : conns_) {
      if (c.fd >= 0) ::close(c.fd);
    }
    ::close(fd_);
  }
  int Port() const { return port_; }
  std::vector<Conn> Conns() {
    std::lock_guard lock(mu_);
    return conns_;
  }
  // Waits until the connections taken together pass the test; the guard only ends a hang.
  bool Wait(const std::function<bool(const std::vector<Conn>&)>& test) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!test(Conns())) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  }

 private:
  void Loop() {
    while (!stop_) {
      std::vector<pollfd> fds = {{fd_, POLLIN, 0}};
      {
        std::lock_guard lock(mu_);
        for (auto& c : conns_) fds.push_back({c.closed ? -1 : c.fd, POLLIN, 0});
      }
      ::poll(fds.data(), fds.size(), 10);
      std::lock_guard lock(mu_);
      if (fds[0].revents & POLLIN) {
        int c = ::accept4(fd_, nullptr, nullptr, SOCK_NONBLOCK);
        if (c >= 0) conns_.push_back({c, "", 0, std::chrono::steady_clock::now(), false});
      }
      for (size_t i = 1; i < fds.size(); ++i) {
        Conn& c = conns_[i - 1];
        if (fds[i].revents) {
          char b[65536];
          ssize_t n = ::read(c.fd, b, sizeof b);
          if (n > 0) {
            c.bytes.append(b, static_cast<size_t>(n));
            c.last = std::chrono::steady_clock::now();
          } else if (n == 0 || errno != EAGAIN) {
            c.closed = true;
          }
        }
        size_t heads = 0;
        for (size_t p = c.bytes.find("\r\n\r\n"); p != std::string::npos;
             p = c.bytes.find("\r\n\r\n", p + 4)) {
          ++heads;
        }
        if (!answer_.empty() && !c.closed && heads > c.answered &&
            std::chrono::steady_clock::now() - c.last >= delay_) {
          for (; c.answered < heads; ++c.answered) {
            (void)!::write(c.fd, answer_.data(), answer_.size());
          }
        }
      }
    }
  }

  std::string answer_;
  std::chrono::milliseconds delay_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::mutex mu_;  // guards conns_
  std::vector<Conn> conns_;
  std::thread thread_;
};

bool HasHead(const std::vector<RawUpstream::Conn>& conns, size_t n) {
  size_t heads = 0;
  for (const auto& c : conns) heads += c.bytes.find("\r\n\r\n") != std::string::npos;
  return heads >= n;
}

TEST_F(EngineTest, ClientDepartureEndsItsUpstreamLeg) {
  Start([](Options& o) { o.Decider = [](const ClientConn&, const std::string&) { return true; }; });
  RawUpstream silent;
  RawUpstream half("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nfirst");
  std::string silentURL = "http://127.0.0.1:" + std::to_string(silent.Port());
  struct Case {
    std::string name;
    RawUpstream* up;
    bool reset;        // the client resets instead of closing
    bool tunnel;       // plain HTTP inside a CONNECT tunnel
    std::string body;  // sent with the request
    std::string want;  // what the client reads before it leaves
  } cases[] = {
      {"eof while waiting for the head", &silent, false, false, "", ""},
      {"reset while waiting for the head", &silent, true, false, "", ""},
      {"eof after a body", &silent, false, false, "0123456789", ""},
      {"eof inside a tunnel", &silent, false, true, "", ""},
      {"eof in the middle of the response body", &half, false, false, "", "first"},
  };
  size_t n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Counted before the request goes out: the proxy may pass it on before this thread runs on.
    size_t before = 0, heads = 0;
    for (const auto& conn : c.up->Conns()) {
      before += conn.closed;
      heads += conn.bytes.find("\r\n\r\n") != std::string::npos;
    }
    tcp::socket s = Connect();
    std::string authority = "127.0.0.1:" + std::to_string(c.up->Port());
    std::string target = c.tunnel ? "/stall" : "http://" + authority + "/stall";
    if (c.tunnel) {
      asio::write(s, asio::buffer("CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority +
                                  "\r\n\r\n"));
      beast::flat_buffer b;
      http::response_parser<http::empty_body> p;
      p.skip(true);
      http::read_header(s, b, p);
      ASSERT_EQ(p.get().result_int(), 200);
    }
    std::string req = (c.body.empty() ? "GET " : "POST ") + target + " HTTP/1.1\r\nHost: " +
                      authority + "\r\n";
    if (!c.body.empty()) req += "Content-Length: " + std::to_string(c.body.size()) + "\r\n";
    req += "\r\n" + c.body;
    asio::write(s, asio::buffer(req));
    ++n;
    ASSERT_TRUE(c.up->Wait([&](const auto& conns) { return HasHead(conns, heads + 1); }));
    if (!c.want.empty()) {
      std::string got;
      while (got.find(c.want) == std::string::npos) {
        char b[256];
        size_t r = s.read_some(asio::buffer(b));
        got.append(b, r);
      }
    }
    if (c.reset) s.set_option(asio::socket_base::linger(true, 0));
    s.close();
    ASSERT_TRUE(c.up->Wait([&](const auto& conns) {
      size_t closed = 0;
      for (const auto& conn : conns) closed += conn.closed;
      return closed > before;
    })) << "the upstream connection stayed open";
    ASSERT_TRUE(recorder_->WaitDone(n + (c.tunnel ? 1 : 0)));
    auto flows = recorder_->Flows();
    const auto& f = flows.rbegin()->second;
    EXPECT_NE(f.url.find("/stall"), std::string::npos);
    EXPECT_EQ(f.events.end()[-2], "error: the client closed the connection");
    if (c.tunnel) ++n;
  }
  // The upstream connections go with their clients, never back into the pool.
  EXPECT_TRUE(silent.Wait([](const auto& conns) {
    return std::all_of(conns.begin(), conns.end(), [](const auto& c) { return c.closed; });
  }));
}

TEST_F(EngineTest, PipelinedRequestsWaitingOnASlowUpstreamAreAllAnswered) {
  Start();
  RawUpstream slow("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", std::chrono::milliseconds(300));
  std::string url = "http://127.0.0.1:" + std::to_string(slow.Port()) + "/slow";
  tcp::socket s = Connect();
  std::string one = "GET " + url + "?1 HTTP/1.1\r\nHost: x\r\n\r\n";
  asio::write(s, asio::buffer(one));
  ASSERT_TRUE(slow.Wait([](const auto& conns) { return HasHead(conns, 1); }));
  // Sent while the proxy waits on the upstream for the first.
  asio::write(s, asio::buffer("GET " + url + "?2 HTTP/1.1\r\nHost: x\r\n\r\n"));
  beast::flat_buffer buf;
  for (int i = 0; i < 2; ++i) {
    http::response<http::string_body> res;
    http::read(s, buf, res);
    EXPECT_EQ(res.result_int(), 200);
    EXPECT_EQ(res.body(), "ok");
  }
  ASSERT_TRUE(recorder_->WaitDone(2));
  for (auto& [id, f] : recorder_->Flows()) EXPECT_EQ(f.status, 200) << f.url;
}

TEST_F(EngineTest, AbsoluteFormSendsTheURLsAuthorityAsHost) {
  Start();
  RawUpstream up("HTTP/1.1 204 No Content\r\n\r\n");
  std::string authority = "127.0.0.1:" + std::to_string(up.Port());
  struct Case {
    std::string target, fields, want;
  } cases[] = {
      {"http://" + authority + "/a", "Host: wrong.example\r\n", "Host: " + authority + "\r\n"},
      {"http://" + authority + "/b", "", "Host: " + authority + "\r\n"},
      {"http://user@" + authority + "/c", "host: wrong.example\r\nHOST: also.wrong\r\n",
       "Host: " + authority + "\r\n"},
      {"http://localhost:" + std::to_string(up.Port()) + "/d", "Host: wrong.example\r\n",
       "Host: localhost:" + std::to_string(up.Port()) + "\r\n"},
  };
  tcp::socket s = Connect();
  beast::flat_buffer buf;
  for (const auto& c : cases) {
    auto res = RoundTrip(s, buf, "GET " + c.target + " HTTP/1.1\r\n" + c.fields + "\r\n");
    ASSERT_TRUE(res) << c.target;
    EXPECT_EQ(res->result_int(), 204);
  }
  ASSERT_TRUE(up.Wait([&](const auto& conns) { return HasHead(conns, 1); }));
  std::string sent;
  for (const auto& conn : up.Conns()) sent += conn.bytes;
  for (const auto& c : cases) {
    std::string path = c.target.substr(c.target.rfind('/'));
    size_t at = sent.find("GET " + path + " HTTP/1.1\r\n");
    ASSERT_NE(at, std::string::npos) << sent;
    std::string head = sent.substr(at, sent.find("\r\n\r\n", at) - at + 2);
    EXPECT_NE(head.find(c.want), std::string::npos) << head;
    EXPECT_EQ(base::ToLowerASCII(head).find("wrong"), std::string::npos) << head;
  }
}

TEST_F(EngineTest, BrokenRequestBodiesNeverReachTheUpstream) {
  Start();
  RawUpstream up("HTTP/1.1 204 No Content\r\n\r\n");
  std::string url = "http://127.0.0.1:" + std::to_string(up.Port()) + "/upload";
  struct Case {
    std::string name, body;
    bool leave;        // the client goes after sending the body
    std::string want;  // the flow's error
  } cases[] = {
      {"bad size", "zz\r\nhello\r\n0\r\n\r\n", false,
       "error: malformed request body from the client: bad chunk"},
      {"size too large", "ffffffffffffffffff\r\nx\r\n0\r\n\r\n", false,
       "error: malformed request body from the client: bad chunk"},
      {"good chunk then a bad one", "5\r\nhello\r\n5x\r\nworld\r\n0\r\n\r\n", false,
       "error: malformed request body from the client: bad chunk extension"},
      {"no line end after the data", "5\r\nhelloXX\r\n0\r\n\r\n", false,
       "error: malformed request body from the client: bad chunk"},
      {"cut short", "5\r\nhello\r\n", true,
       "error: the client closed the connection before the request body was complete"},
  };
  size_t n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tcp::socket s = Connect();
    asio::write(s, asio::buffer("POST " + url + " HTTP/1.1\r\nHost: x\r\n"
                                "Transfer-Encoding: chunked\r\n\r\n" + c.body));
    ++n;
    if (c.leave) {
      s.shutdown(tcp::socket::shutdown_send);
    } else {
      beast::flat_buffer buf;
      http::response<http::string_body> res;
      http::read(s, buf, res);
      EXPECT_EQ(res.result_int(), 400);
      EXPECT_EQ("error: " + res.body(), c.want + "\n");
    }
    ASSERT_TRUE(recorder_->WaitDone(n));
    EXPECT_EQ(recorder_->Flows().rbegin()->second.events.end()[-2], c.want);
  }
  EXPECT_EQ(up.Conns().size(), 0u);
  // A sound chunked body still arrives whole, with its last chunk.
  tcp::socket s = Connect();
  beast::flat_buffer buf;
  auto ok = RoundTrip(s, buf, "POST " + url + " HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: "
                              "chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->result_int(), 204);
  // The upstream answers once it has the head: the body may reach it after the answer came.
  EXPECT_TRUE(up.Wait([](const std::vector<RawUpstream::Conn>& conns) {
    return !conns.empty() &&
           conns[0].bytes.find("\r\n\r\n5\r\nhello\r\n0\r\n\r\n") != std::string::npos;
  })) << (up.Conns().empty() ? std::string("no connection") : up.Conns()[0].bytes);
  EXPECT_EQ(up.Conns().size(), 1u);
}

TEST_F(EngineTest, WebSocketOverPlainAndDecryptedTunnels) {
  Start();
  {
    tcp::socket s = Connect();
    beast::websocket::stream<tcp::socket&> ws(s);
    ws.handshake("127.0.0.1:" + std::to_string(plain_->Port()), PlainURL("/ws"));
    ws.write(asio::buffer(std::string("ping")));
    beast::flat_buffer msg;
    ws.read(msg);
    EXPECT_EQ(beast::buffers_to_string(msg.data()), "ping");
    ws.close(beast::websocket::close_code::normal);
  }
  {
    tcp::socket s = Connect();
    std::string target = "localhost:" + std::to_string(tls_->Port());
    asio::write(s, asio::buffer("CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\n\r\n"));
    beast::flat_buffer buf;
    http::response_parser<http::empty_body> p;
    p.skip(true);
    http::read_header(s, buf, p);
    ASSERT_EQ(p.get().result_int(), 200);
    ssl::context ctx(ssl::context::tls_client);
    std::string pem = proxyCA_->CertPEM();
    ctx.add_certificate_authority(asio::buffer(pem));
    ctx.set_verify_mode(ssl::verify_peer);
    beast::websocket::stream<ssl::stream<tcp::socket&>> ws(s, ctx);
    SSL_set_tlsext_host_name(ws.next_layer().native_handle(), "localhost");
    ws.next_layer().set_verify_callback(ssl::host_name_verification("localhost"));
    ws.next_layer().handshake(ssl::stream_base::client);
    ws.handshake(target, "/ws");
    ws.write(asio::buffer(std::string("secure ping")));
    beast::flat_buffer msg;
    ws.read(msg);
    EXPECT_EQ(beast::buffers_to_string(msg.data()), "secure ping");
    // The flow is not done while the session is open.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    size_t done_before_close = recorder_->DoneCount();
    ws.close(beast::websocket::close_code::normal);
    EXPECT_EQ(done_before_close, 1u);  // only the plain session
  }
  ASSERT_TRUE(recorder_->WaitDone(3));
  auto flows = recorder_->Flows();
  int ws_flows = 0;
  for (auto& [id, f] : flows) {
    if (f.method == "GET") {
      EXPECT_EQ(f.status, 101);
      ws_flows++;
    }
  }
  EXPECT_EQ(ws_flows, 2);
}

TEST_F(EngineTest, GarbageNeverMakesAFlowAndTheNextClientIsServed) {
  Start();
  auto send_and_read = [&](const std::string& bytes) {
    tcp::socket s = Connect();
    boost::system::error_code ec;
    asio::write(s, asio::buffer(bytes), ec);
    s.shutdown(tcp::socket::shutdown_send, ec);
    std::string got;
    char chunk[4096];
    while (true) {
      size_t n = s.read_some(asio::buffer(chunk), ec);
      if (ec) break;
      got.append(chunk, n);
    }
    return got;
  };
  std::string random(4096, '\0');
  base::RandomBytes(random.data(), random.size());
  random[0] = 'G';
  std::string huge =
      "GET " + PlainURL("/echo") + " HTTP/1.1\r\nX-Big: " + std::string(2 << 20, 'a') + "\r\n\r\n";
  struct Case {
    std::string name, bytes;
    bool flow;
  } cases[] = {
      {"random", random, false},
      {"huge header", huge, false},
      {"connect without port", "CONNECT example.com HTTP/1.1\r\nHost: example.com\r\n\r\n", false},
      {"smuggling",
       "POST " + PlainURL("/echo") +
           " HTTP/1.1\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
       false},
      {"two lengths",
       "POST " + PlainURL("/echo") +
           " HTTP/1.1\r\nContent-Length: 3\r\nContent-Length: 4\r\n\r\nabcd",
       false},
      {"hello then garbage",
       "CONNECT localhost:" + std::to_string(tls_->Port()) +
           " HTTP/1.1\r\n\r\n\x16\x03\x01\x00\x05\x01\x00\x00\x01\x00garbage",
       true},
  };
  size_t flows = 0;
  for (const auto& c : cases) {
    std::string got = send_and_read(c.bytes);
    if (!c.flow) {
      EXPECT_TRUE(got.empty() || got.rfind("HTTP/1.1 400", 0) == 0)
          << c.name << ": " << got.substr(0, 80);
    }
    flows += c.flow;
  }
  ASSERT_TRUE(recorder_->WaitDone(flows));
  EXPECT_EQ(recorder_->Flows().size(), flows);  // the tunnel's own CONNECT flow only
  auto ok = Curl({PlainURL("/echo")});
  EXPECT_EQ(ok.code, 0) << ok.err;
}

TEST_F(EngineTest, ShutdownCloseAndBusyPort) {
  Start();
  tcp::socket idle = Connect();
  beast::flat_buffer buf;
  ASSERT_TRUE(RoundTrip(idle, buf, "GET " + PlainURL("/echo") + " HTTP/1.1\r\nHost: x\r\n\r\n"));
  auto busy = Engine::Create([&] {
    Options o;
    o.ListenAddr = "127.0.0.1:" + std::to_string(port_);
    return o;
  }());
  ASSERT_FALSE(busy);
  EXPECT_EQ(ErrnoOf(busy.error()), EADDRINUSE);

  auto started = std::chrono::steady_clock::now();
  // The idle client is closed at once, not waited for until the grace ends.
  EXPECT_TRUE(engine_->Shutdown(std::chrono::seconds(30)));
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(15));
  char c;
  boost::system::error_code ec;
  idle.read_some(asio::buffer(&c, 1), ec);
  EXPECT_TRUE(ec);  // the idle keep-alive client was closed
  serve_.join();
  EXPECT_TRUE(served_.error().Is(ServerClosed));
  engine_.reset();

  // Close in the middle of a body still ends the flow.
  Start();
  tcp::socket s = Connect();
  asio::write(s, asio::buffer("GET " + PlainURL("/large?bytes=1000000000") +
                              " HTTP/1.1\r\nHost: x\r\n\r\n"));
  char chunk[65536];
  s.read_some(asio::buffer(chunk));
  engine_->Close();
  EXPECT_TRUE(recorder_->WaitDone(1));
}

// A client on the network (here: this machine's own LAN address) may not use the proxy to reach
// this machine; a loopback client may.
TEST_F(EngineTest, RemoteClientsCannotReachLocalTargets) {
  std::string lan;
  for (const auto& a : LANAddrs()) lan = a;
  if (lan.empty()) GTEST_SKIP() << "no non-loopback IPv4 address";
  Start([](Options& o) { o.ListenAddr = "0.0.0.0:0"; });
  tcp::socket s(io_);
  s.open(tcp::v4());
  s.bind(tcp::endpoint(asio::ip::make_address(lan), 0));
  s.connect(tcp::endpoint(asio::ip::make_address(lan), static_cast<unsigned short>(port_)));
  beast::flat_buffer buf;
  auto refused = RoundTrip(s, buf, "GET " + PlainURL("/echo") + " HTTP/1.1\r\nHost: x\r\n\r\n");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->result_int(), 403);
  EXPECT_NE(refused->body().find("does not forward requests from other devices"),
            std::string::npos);
  tcp::socket local = Connect();
  auto allowed = RoundTrip(local, buf, "GET " + PlainURL("/echo") + " HTTP/1.1\r\nHost: x\r\n\r\n");
  ASSERT_TRUE(allowed);
  EXPECT_EQ(allowed->result_int(), 200);
  ASSERT_TRUE(recorder_->WaitDone(2));
  auto flows = recorder_->Flows();
  EXPECT_EQ(flows.begin()->second.events[2].rfind("error: the proxy does not forward", 0), 0u);
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

TEST_F(EngineTest, GigabyteBothWaysInBoundedMemory) {
  Start();
  const uint64_t size = kSanitized ? (256ull << 20) : (1ull << 30);
  std::ofstream("/proc/self/clear_refs") << "5";  // resets the peak RSS
  long before = StatusKiB("VmRSS:");

  auto moved = TransferBothWays(port_, plain_->Port(), size);
  ASSERT_EQ(moved.error, "");
  EXPECT_EQ(moved.downloaded, size);
  EXPECT_EQ(moved.uploadAnswer, std::to_string(size));

  long peak = StatusKiB("VmHWM:");
  if (!kSanitized) {
    EXPECT_LT(peak - before, 64 * 1024) << "KiB of growth";
  }
  ASSERT_TRUE(recorder_->WaitDone(2));
  for (auto& [id, f] : recorder_->Flows()) {
    EXPECT_TRUE(f.reqStreamed || f.respStreamed);
  }
}

TEST_F(EngineTest, ThousandKeepAliveClientsTwentyRequestsEach) {
  Start();
  const int clients = 1000;
  const int rounds = 20;
  std::vector<tcp::socket> sockets;
  for (int i = 0; i < clients; ++i) sockets.push_back(Connect());
  std::vector<beast::flat_buffer> bufs(clients);
  int answered = 0;
  for (int r = 0; r < rounds; ++r) {
    std::string req =
        "GET " + PlainURL("/echo?r=" + std::to_string(r)) + " HTTP/1.1\r\nHost: x\r\n\r\n";
    for (auto& s : sockets) asio::write(s, asio::buffer(req));
    for (int i = 0; i < clients; ++i) {
      http::response_parser<http::string_body> p;
      boost::system::error_code ec;
      http::read(sockets[i], bufs[i], p, ec);
      if (!ec && p.get().result_int() == 200) answered++;
    }
  }
  EXPECT_EQ(answered, clients * rounds);
  for (auto& s : sockets) s.close();
  ASSERT_TRUE(recorder_->WaitDone(clients * rounds, std::chrono::seconds(60)));
  EXPECT_EQ(recorder_->DoneCount(), static_cast<size_t>(clients * rounds));
  for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
       recorder_->disconnected < clients && std::chrono::steady_clock::now() < end;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(recorder_->disconnected, clients);
}

TEST(DecodeBodyTest, Codings) {
  std::string text = "hello hello hello decoded";
  auto gz = [&](int bits) {
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, bits, 8, Z_DEFAULT_STRATEGY);
    std::string out(1024, '\0');
    z.next_in = reinterpret_cast<Bytef*>(text.data());
    z.avail_in = static_cast<uInt>(text.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
  };
  std::string br(1024, '\0');
  size_t br_len = br.size();
  BrotliEncoderCompress(5, 22, BROTLI_MODE_TEXT, text.size(),
                        reinterpret_cast<const uint8_t*>(text.data()), &br_len,
                        reinterpret_cast<uint8_t*>(br.data()));
  br.resize(br_len);
  std::string zs(ZSTD_compressBound(text.size()), '\0');
  zs.resize(ZSTD_compress(zs.data(), zs.size(), text.data(), text.size(), 3));
  std::string gzip = gz(16 + 15);
  // "gzip, br": gzip applied first, then br.
  std::string both(1024, '\0');
  size_t both_len = both.size();
  BrotliEncoderCompress(5, 22, BROTLI_MODE_GENERIC, gzip.size(),
                        reinterpret_cast<const uint8_t*>(gzip.data()), &both_len,
                        reinterpret_cast<uint8_t*>(both.data()));
  both.resize(both_len);

  struct Case {
    std::string name, raw, coding;
  } cases[] = {
      {"gzip", gzip, "gzip"},
      {"zlib deflate", gz(15), "deflate"},
      {"raw deflate", gz(-15), "Deflate"},
      {"br", br, "br"},
      {"zstd", zs, "zstd"},
      {"identity", text, "identity"},
      {"none", text, ""},
      {"list", both, "gzip, br"},
  };
  for (const auto& c : cases) {
    auto d = DecodeBody(c.raw, c.coding, 1 << 20);
    ASSERT_TRUE(d) << c.name << ": " << d.error().Message();
    EXPECT_EQ(d->Body, text) << c.name;
    EXPECT_FALSE(d->Cut) << c.name;
  }
  EXPECT_FALSE(DecodeBody("x", "compress", 100));
  EXPECT_FALSE(DecodeBody("not gzip at all", "gzip", 100));
  EXPECT_FALSE(DecodeBody(gzip.substr(0, gzip.size() / 2), "gzip", 100));
  auto cut = DecodeBody(gzip, "gzip", 5);
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->Body, "hello");
  EXPECT_TRUE(cut->Cut);
}

TEST(DecodeBodyTest, BombStopsAtTheLimit) {
  // 1 GiB of zeros as a gzip stream, made piece by piece.
  z_stream z{};
  deflateInit2(&z, 9, Z_DEFLATED, 16 + 15, 9, Z_DEFAULT_STRATEGY);
  std::string zeros(1 << 20, '\0');
  std::string out;
  std::string chunk(1 << 16, '\0');
  for (int i = 0; i < 1024; ++i) {
    z.next_in = reinterpret_cast<Bytef*>(zeros.data());
    z.avail_in = static_cast<uInt>(zeros.size());
    int flush = i == 1023 ? Z_FINISH : Z_NO_FLUSH;
    do {
      z.next_out = reinterpret_cast<Bytef*>(chunk.data());
      z.avail_out = static_cast<uInt>(chunk.size());
      deflate(&z, flush);
      out.append(chunk.data(), chunk.size() - z.avail_out);
    } while (z.avail_out == 0);
  }
  deflateEnd(&z);
  auto d = DecodeBody(out, "gzip", 10 << 20);
  ASSERT_TRUE(d);
  EXPECT_TRUE(d->Cut);
  EXPECT_EQ(d->Body.size(), static_cast<size_t>(10 << 20));
}

// ---------------------------------------------------------------------------------------------
// HTTP/2.

// Whether the bytes, read as HTTP/2 frames, hold a GOAWAY.
bool HasGoAway(const std::string& raw) {
  size_t p = 0;
  while (p + 9 <= raw.size()) {
    size_t len = (static_cast<unsigned char>(raw[p]) << 16) |
                 (static_cast<unsigned char>(raw[p + 1]) << 8) |
                 static_cast<unsigned char>(raw[p + 2]);
    if (raw[p + 3] == 7) return true;
    p += 9 + len;
  }
  return false;
}

class H2EngineTest : public EngineTest {
 protected:
  static constexpr int kHeldSize = 2 << 20;
  static void SetUpTestSuite() {
    EngineTest::SetUpTestSuite();
    docroot_ = base::JoinPath(dir_->path(), "h2root");
    ASSERT_TRUE(base::MkdirAll(docroot_));
    ASSERT_TRUE(base::WriteFileAtomic(base::JoinPath(docroot_, "hello.txt"), "hello over h2\n"));
    // 200 MiB that cost no disk: a sparse file.
    std::string big = base::JoinPath(docroot_, "big.bin");
    ASSERT_TRUE(base::WriteFileAtomic(big, ""));
    ASSERT_EQ(::truncate(big.c_str(), 200 << 20), 0);
    // Larger than a stream's first flow-control window, so it stays in flight while the client
    // reads nothing, and small enough to finish in a moment once it reads.
    std::string held = base::JoinPath(docroot_, "held.bin");
    ASSERT_TRUE(base::WriteFileAtomic(held, ""));
    ASSERT_EQ(::truncate(held.c_str(), kHeldSize), 0);
    auto leaf = *upstreamCA_->GetCert("localhost");
    auto ng = testsupport::Nghttpd::Start(Upstream::TLS{leaf->ChainDER, leaf->KeyDER}, docroot_,
                                          dir_->path());
    ASSERT_TRUE(ng) << ng.error().Message();
    nghttpd_ = ng->release();
  }
  static void TearDownTestSuite() {
    delete nghttpd_;
    nghttpd_ = nullptr;
    EngineTest::TearDownTestSuite();
  }
  std::string H2URL(std::string_view path) const {
    return "https://localhost:" + std::to_string(nghttpd_->Port()) + std::string(path);
  }
  std::string Authority() const { return "localhost:" + std::to_string(nghttpd_->Port()); }
  std::string Root() { return WritePEM("proxy-root.pem", proxyCA_->CertPEM()); }
  std::unique_ptr<H2Client> Client() {
    auto c = std::make_unique<H2Client>(port_, "localhost", nghttpd_->Port(), Root());
    EXPECT_TRUE(c->Connected());
    EXPECT_EQ(c->Alpn(), "h2");
    if (c->Connected()) c->Start();
    return c;
  }
  // curl offering h2 (the later flag wins over Curl's --http1.1), trusting the proxy's root.
  base::ProcessResult CurlH2(std::vector<std::string> args) {
    args.insert(args.begin(), {"--http2", "--cacert", Root()});
    return Curl(std::move(args));
  }

  static std::string docroot_;
  static testsupport::Nghttpd* nghttpd_;
};
std::string H2EngineTest::docroot_;
testsupport::Nghttpd* H2EngineTest::nghttpd_ = nullptr;

TEST_F(H2EngineTest, CurlOverH2RecordsOneFlowPerStreamOnOneUpstream) {
  Start();
  auto one = CurlH2({"-w", "%{http_version}", H2URL("/hello.txt")});
  EXPECT_EQ(one.code, 0) << one.err;
  EXPECT_EQ(one.out, "hello over h2\n2");
  ASSERT_TRUE(recorder_->WaitDone(2));
  auto flows = recorder_->Flows();
  auto& get = flows.rbegin()->second;
  EXPECT_EQ(get.method, "GET");
  EXPECT_EQ(get.url, H2URL("/hello.txt"));
  EXPECT_EQ(get.proto, "HTTP/2.0");
  EXPECT_EQ(get.status, 200);
  EXPECT_EQ(get.respBody, "hello over h2\n");
  EXPECT_EQ(get.events, (std::vector<std::string>{"requestheaders", "request", "done"}));
  EXPECT_EQ(engine_->Dials(), 1u);

  // Twenty parallel streams on one client connection, one upstream connection.
  std::vector<std::string> args = {"-Z", "--parallel-max", "20", "-o", "/dev/null"};
  for (int i = 0; i < 20; ++i) {
    args.push_back(H2URL("/hello.txt?i=" + std::to_string(i)));
    if (i < 19) args.insert(args.end(), {"-o", "/dev/null"});
  }
  auto many = CurlH2(args);
  EXPECT_EQ(many.code, 0) << many.err;
  ASSERT_TRUE(recorder_->WaitDone(2 + 21));
  EXPECT_EQ(recorder_->Flows().size(), 2u + 21u);
  EXPECT_EQ(recorder_->connected, 2);
  EXPECT_EQ(engine_->Dials(), 2u);
  for (auto& [id, f] : recorder_->Flows()) {
    if (f.method == "CONNECT") continue;
    EXPECT_EQ(f.proto, "HTTP/2.0");
    EXPECT_EQ(f.status, 200);
  }
}

TEST_F(H2EngineTest, AlpnFollowsTheUpstream) {
  Start();
  std::string root = Root();
  struct Case {
    int port;
    std::vector<std::string> offer;
    std::string want;
  } cases[] = {
      {nghttpd_->Port(), {"h2", "http/1.1"}, "h2"},
      {tls_->Port(), {"h2", "http/1.1"}, "http/1.1"},  // an upstream that speaks HTTP/1.1 only
      {nghttpd_->Port(), {}, ""},                      // no ALPN: HTTP/1.1 without a choice
      {nghttpd_->Port(), {"http/1.1"}, "http/1.1"},
  };
  for (const auto& c : cases) {
    H2Client client(port_, "localhost", c.port, root, c.offer);
    ASSERT_TRUE(client.Connected()) << c.port;
    EXPECT_EQ(client.Alpn(), c.want) << c.port << " " << c.offer.size();
  }
  // Read by a stranger to this code as well.
  base::Command sclient("openssl", {"s_client", "-proxy", "127.0.0.1:" + std::to_string(port_),
                                    "-connect", Authority(), "-servername", "localhost", "-alpn",
                                    "h2,http/1.1", "-CAfile", root});
  sclient.input = "";
  sclient.stderr_mode = base::StderrMode::kMerge;
  auto shown = base::RunCommand(base::Context::Background(), sclient);
  ASSERT_TRUE(shown);
  EXPECT_NE(shown->out.find("ALPN protocol: h2"), std::string::npos) << shown->out;

  // The HTTP/1.1 upstream's early connection serves the tunnel's first request.
  uint64_t dials = engine_->Dials();
  auto h1 = CurlH2({"-w", " %{http_version}", TLSURL("/echo")});
  EXPECT_EQ(h1.code, 0) << h1.err;
  EXPECT_EQ(h1.out, " 1.1");
  EXPECT_EQ(engine_->Dials(), dials + 1);
}

TEST_F(H2EngineTest, FailedEarlyDialIsAnsweredInsideTheTunnel) {
  // nghttpd's certificate is not trusted by this proxy.
  Start([](Options& o) { o.ExtraRootsPEM.clear(); });
  testsupport::HeldPort held;  // nothing listens there
  const int closed = held.Number();
  std::string untrusted =
      "upstream certificate for localhost is not trusted: self-signed certificate in certificate "
      "chain";
  std::string refused =
      "could not connect to localhost:" + std::to_string(closed) + ": connection refused";
  // A client offering h2 alone is answered over HTTP/2, stream by stream; later streams dial
  // again and fail the same way.
  struct Case {
    int port;
    std::string error;
  } cases[] = {{nghttpd_->Port(), untrusted}, {closed, refused}};
  for (const auto& c : cases) {
    H2Client client(port_, "localhost", c.port, Root(), {"h2"});
    ASSERT_TRUE(client.Connected()) << c.error;
    EXPECT_EQ(client.Alpn(), "h2");
    client.Start();
    for (int i = 0; i < 2; ++i) {
      int32_t id = client.Submit("GET", "localhost:" + std::to_string(c.port), "/hello.txt");
      ASSERT_TRUE(client.Pump([&] { return client.Closed({id}); }, std::chrono::seconds(30)));
      EXPECT_EQ(client.replies[id].status, 502);
      EXPECT_EQ(client.replies[id].body, c.error + "\n");
    }
  }
  // curl offers h2 and http/1.1: it gets HTTP/1.1 and the same answer.
  auto curl = CurlH2({"-w", "%{http_code} %{http_version}", H2URL("/hello.txt")});
  EXPECT_EQ(curl.code, 0) << curl.err;
  EXPECT_EQ(curl.out, untrusted + "\n502 1.1");

  ASSERT_TRUE(recorder_->WaitDone(2 * 3 + 2));
  std::vector<std::string> errors;
  for (auto& [id, f] : recorder_->Flows()) {
    if (f.method == "CONNECT") continue;
    EXPECT_EQ(f.events.front(), "requestheaders");
    EXPECT_EQ(f.events.back(), "done");
    errors.push_back(f.events.end()[-2]);
  }
  EXPECT_EQ(errors, (std::vector<std::string>{"error: " + untrusted, "error: " + untrusted,
                                              "error: " + refused, "error: " + refused,
                                              "error: " + untrusted}));
}

TEST_F(H2EngineTest, TrailersMisdirectedAuthorityAndResetStreams) {
  Start();
  auto c = Client();
  ASSERT_TRUE(c->Connected());
  int32_t hello = c->Submit("GET", Authority(), "/hello.txt");
  int32_t other = c->Submit("GET", "example.com", "/hello.txt");
  int32_t big = c->Submit("GET", Authority(), "/big.bin");
  int32_t echo = c->Submit("POST", Authority(), "/echo", {{"content-type", "text/plain"}},
                           std::string("posted body"));
  std::vector<std::pair<std::string, std::string>> huge_fields;
  for (int i = 0; i < 18; ++i)
    huge_fields.emplace_back("x-big-" + std::to_string(i), Pattern(60000));
  int32_t huge = c->Submit("GET", Authority(), "/hello.txt", huge_fields);
  recorder_->SetPresetPath("/preset");
  int32_t preset = c->Submit("POST", Authority(), "/preset", {}, std::string("abc"));
  ASSERT_TRUE(
      c->Pump([&] { return c->replies[big].bytes >= (2u << 20); }, std::chrono::seconds(30)));
  c->Reset(big);
  int32_t after = c->Submit("GET", Authority(), "/hello.txt?after");
  ASSERT_TRUE(c->Pump(
      [&] {
        return c->Closed({hello, other, big, echo, huge, preset, after});
      },
      std::chrono::seconds(30)));
  EXPECT_EQ(c->replies[hello].status, 200);
  EXPECT_EQ(c->replies[hello].body, "hello over h2\n");
  EXPECT_EQ(c->replies[hello].trailers["grpc-status"], "0");
  EXPECT_EQ(c->replies[hello].reset, 0u);
  EXPECT_EQ(c->replies[other].status, 421);
  EXPECT_EQ(c->replies[huge].status, 431);
  EXPECT_EQ(c->replies[preset].status, 418);
  EXPECT_EQ(c->replies[preset].body, "from the proxy");
  EXPECT_EQ(c->replies[echo].body, "posted body");
  EXPECT_EQ(c->replies[after].status, 200);
  EXPECT_EQ(c->replies[after].trailers["grpc-status"], "0");

  // CONNECT (open while the tunnel is), hello, echo, big, preset, after; none for the
  // misdirected request or the oversized header list.
  ASSERT_TRUE(recorder_->WaitDone(5));
  auto flows = recorder_->Flows();
  EXPECT_EQ(flows.size(), 6u);
  EXPECT_EQ(recorder_->DoneCount(), 5u);
  int errors = 0;
  for (auto& [id, f] : flows) {
    if (f.url == H2URL("/big.bin")) {
      ASSERT_EQ(f.events.size(), 4u);
      EXPECT_EQ(f.events[2], "error: the client reset the stream (CANCEL)");
      errors++;
    } else if (f.url == H2URL("/echo")) {
      EXPECT_EQ(f.reqBody, "posted body");
      EXPECT_EQ(f.respBody, "posted body");
    } else if (f.url == H2URL("/preset")) {
      EXPECT_EQ(f.reqBody, "abc");
      EXPECT_EQ(f.status, 418);
      EXPECT_EQ(f.respBody, "from the proxy");
    }
    for (auto& e : f.events) EXPECT_TRUE(e.rfind("error", 0) != 0 || f.url == H2URL("/big.bin"));
  }
  EXPECT_EQ(errors, 1);
}

TEST_F(H2EngineTest, LostUpstreamFailsItsStreamsAndIsDialledAgain) {
  auto leaf = *upstreamCA_->GetCert("localhost");
  auto own = testsupport::Nghttpd::Start(Upstream::TLS{leaf->ChainDER, leaf->KeyDER}, docroot_,
                                         dir_->path());
  ASSERT_TRUE(own) << own.error().Message();
  int port = (*own)->Port();
  std::string authority = "localhost:" + std::to_string(port);
  Start();
  H2Client c(port_, "localhost", port, Root());
  ASSERT_TRUE(c.Connected());
  c.Start();
  int32_t big = c.Submit("GET", authority, "/big.bin");
  ASSERT_TRUE(c.Pump([&] { return c.replies[big].bytes > (1u << 20); }, std::chrono::seconds(30)));
  own->reset();  // the upstream goes away mid-download
  ASSERT_TRUE(c.Pump([&] { return c.replies[big].closed; }, std::chrono::seconds(30)));
  EXPECT_NE(c.replies[big].reset, 0u);
  // The next stream needs a new upstream connection, which nobody accepts.
  int32_t next = c.Submit("GET", authority, "/hello.txt");
  ASSERT_TRUE(c.Pump([&] { return c.replies[next].closed; }, std::chrono::seconds(30)));
  EXPECT_EQ(c.replies[next].status, 502);
  EXPECT_EQ(engine_->Dials(), 2u);

  ASSERT_TRUE(recorder_->WaitDone(2));
  std::vector<std::vector<std::string>> events;
  for (auto& [id, f] : recorder_->Flows()) {
    if (f.events.back() == "done") events.push_back(f.events);  // the tunnel is still open
  }
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0],
            (std::vector<std::string>{
                "requestheaders", "request",
                "error: upstream closed the connection before the response was complete", "done"}));
  EXPECT_EQ(events[1],
            (std::vector<std::string>{
                "requestheaders", "request",
                "error: could not connect to " + authority + ": connection refused", "done"}));
}

TEST_F(H2EngineTest, LargeUploadIsStreamedOnItsOwnStream) {
  Start([](Options& o) { o.StreamLargeBodies = 1 << 20; });
  std::string body = Pattern(3 << 20);
  std::string file = base::JoinPath(dir_->path(), "upload.bin");
  ASSERT_TRUE(base::WriteFileAtomic(file, body));
  auto r = CurlH2({"--data-binary", "@" + file, H2URL("/upload")});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(Sha(r.out), Sha(body));
  auto small = CurlH2({"-d", "small", H2URL("/upload")});
  EXPECT_EQ(small.out, "small");
  ASSERT_TRUE(recorder_->WaitDone(4));
  int streamed = 0;
  for (auto& [id, f] : recorder_->Flows()) {
    if (f.method != "POST") continue;
    if (f.reqStreamed) {
      streamed++;
      EXPECT_TRUE(f.respStreamed);
      EXPECT_FALSE(f.reqBody);
    } else {
      EXPECT_EQ(f.reqBody, "small");
      EXPECT_EQ(f.respBody, "small");
    }
  }
  EXPECT_EQ(streamed, 1);
}

TEST_F(H2EngineTest, SlowReaderKeepsMemoryBounded) {
  Start();
  auto c = Client();
  ASSERT_TRUE(c->Connected());
  int32_t big = c->Submit("GET", Authority(), "/big.bin");
  // Let the first second's buffers fill, then measure the growth while reading at 1 MiB/s.
  c->Pump({}, std::chrono::seconds(1), 1 << 20);
  std::ofstream("/proc/self/clear_refs") << "5";
  long before = StatusKiB("VmRSS:");
  c->Pump({}, std::chrono::seconds(4), 1 << 20);
  long peak = StatusKiB("VmHWM:");
  EXPECT_GT(c->replies[big].bytes, 3u << 20);
  EXPECT_LT(c->replies[big].bytes, 8u << 20);
  if (!kSanitized) {
    EXPECT_LT(peak - before, 32 * 1024) << "KiB of growth";
  }
  c->Reset(big);
  c->Pump([&] { return c->replies[big].closed; }, std::chrono::seconds(5));
}

TEST_F(H2EngineTest, BadPrefaceAndGarbageFramesGetGoAway) {
  Start();
  std::string root = Root();
  {
    H2Client bad(port_, "localhost", nghttpd_->Port(), root);
    ASSERT_TRUE(bad.Connected());
    bad.WriteRaw("GET / HTTP/1.1\r\nHost: x\r\n\r\n" + std::string(64, 'x'));
    bad.Pump([&] { return bad.eof; }, std::chrono::seconds(10));
    EXPECT_TRUE(bad.eof);
    EXPECT_TRUE(HasGoAway(bad.raw));
  }
  {
    H2Client garbage(port_, "localhost", nghttpd_->Port(), root);
    ASSERT_TRUE(garbage.Connected());
    std::string frames = "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n";
    frames += std::string("\0\0\0\4\0\0\0\0\0", 9);  // SETTINGS
    // A DATA frame on stream 0, then noise.
    frames += std::string("\0\0\x04\0\0\0\0\0\0abcd", 13);
    for (int i = 0; i < 256; ++i) frames += static_cast<char>(i * 37);
    garbage.WriteRaw(frames);
    garbage.Pump([&] { return garbage.eof; }, std::chrono::seconds(10));
    EXPECT_TRUE(garbage.eof);
    // Past the server's SETTINGS (and its ACK of ours): a GOAWAY.
    EXPECT_TRUE(HasGoAway(garbage.raw));
  }
  auto c = Client();
  int32_t id = c->Submit("GET", Authority(), "/hello.txt");
  ASSERT_TRUE(c->Pump([&] { return c->replies[id].closed; }, std::chrono::seconds(10)));
  EXPECT_EQ(c->replies[id].status, 200);
  EXPECT_EQ(recorder_->connected, 3);
}

TEST_F(H2EngineTest, HundredClientsHundredStreamsEach) {
  Start();
  const int clients = kSanitized ? 20 : 100;
  const int streams = 100;
  std::string root = Root();
  std::atomic<int> complete{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < clients; ++i) {
    threads.emplace_back([&, i] {
      H2Client c(port_, "localhost", nghttpd_->Port(), root);
      if (!c.Connected()) return;
      c.Start();
      std::vector<int32_t> ids;
      for (int s = 0; s < streams; ++s) {
        ids.push_back(c.Submit("GET", Authority(),
                               "/hello.txt?c=" + std::to_string(i) + "&s=" + std::to_string(s)));
      }
      c.Pump([&] { return c.Closed(ids); }, std::chrono::seconds(120));
      for (int32_t id : ids) {
        complete += c.replies[id].status == 200 && c.replies[id].body == "hello over h2\n";
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(complete, clients * streams);
  size_t flows = static_cast<size_t>(clients * (streams + 1));
  ASSERT_TRUE(recorder_->WaitDone(flows, std::chrono::seconds(60)));
  EXPECT_EQ(recorder_->DoneCount(), flows);
  for (auto& [id, f] : recorder_->Flows()) {
    EXPECT_EQ(std::count(f.events.begin(), f.events.end(), "done"), 1);
  }
}

TEST_F(H2EngineTest, IdleClientsAndShutdownGetGoAway) {
  Start([](Options& o) { o.ClientIdle = std::chrono::milliseconds(300); });
  {
    auto c = Client();
    int32_t id = c->Submit("GET", Authority(), "/hello.txt");
    ASSERT_TRUE(c->Pump([&] { return c->replies[id].closed; }, std::chrono::seconds(10)));
    EXPECT_TRUE(c->Pump([&] { return c->goaway && c->eof; }, std::chrono::seconds(10)));
  }
  // At Shutdown, a stream in flight finishes after the GOAWAY. The client holds it in flight,
  // however fast this machine moves bytes: it reads nothing more, so its flow-control window
  // stays shut, until the engine takes no new connection, that is until the shutdown has begun.
  auto c = Client();
  int32_t id = c->Submit("GET", Authority(), "/held.bin");
  ASSERT_TRUE(c->Pump([&] { return c->replies[id].bytes > 0; }, std::chrono::seconds(10)));
  std::thread stopper([&] {
    auto s = engine_->Shutdown(std::chrono::seconds(30));
    EXPECT_TRUE(s) << s.error().Message();
  });
  while (testsupport::TakesConnections(port_)) std::this_thread::yield();
  ASSERT_FALSE(c->replies[id].closed);
  EXPECT_TRUE(
      c->Pump([&] { return c->goaway && c->replies[id].closed; }, std::chrono::seconds(30)));
  EXPECT_EQ(c->replies[id].bytes, static_cast<uint64_t>(kHeldSize));
  EXPECT_EQ(c->replies[id].reset, 0u);
  c->Pump([&] { return c->eof; }, std::chrono::seconds(10));
  stopper.join();
}

}  // namespace
}  // namespace tavlen::mitm::engine
