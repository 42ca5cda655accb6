#include "internal/mitm/service.hpp"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "base/context.hpp"
#include "base/file.hpp"
#include "base/process.hpp"
#include "tests/support/upstream/nghttpd.hpp"
#include "tests/support/upstream/upstream.hpp"

namespace tavlen::mitm {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
namespace ssl = boost::asio::ssl;
using tcp = asio::ip::tcp;
using testsupport::StatusKiB;
using testsupport::TransferBothWays;
using testsupport::Upstream;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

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
    Config c;
    c.ListenAddr = "127.0.0.1:0";  // the proxy binds a port of its choosing
    c.IgnoreHosts = std::move(ignore);
    auto st = svc_->Start(c);
    ASSERT_TRUE(st) << st.error().Message();
    port_ = std::stoi(svc_->Addr().substr(svc_->Addr().rfind(':') + 1));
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
    for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
         std::chrono::steady_clock::now() < end;) {
      auto snap = svc_->Store().Snapshot();
      size_t done = 0;
      for (const auto& f : snap) done += f->State != StateOpen;
      if (snap.size() >= n && done == snap.size()) return snap;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return svc_->Store().Snapshot();
  }
  // The flows once n of them are stored and finished, and each has a name when named is set.
  std::vector<FlowRef> Named(size_t n) {
    for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
         std::chrono::steady_clock::now() < end;) {
      auto snap = Finished(n);
      bool all = snap.size() >= n;
      for (const auto& f : snap) all = all && !f->App.empty();
      if (all) return snap;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return svc_->Store().Snapshot();
  }
  tcp::socket Connect() {
    tcp::socket s(ioc_);
    s.connect({asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port_)});
    return s;
  }
  // The gzip form of a file's bytes, made by the gzip tool.
  std::string Gzip(const std::string& data) {
    std::string path = base::JoinPath(dir_->path(), "gz-input");
    EXPECT_TRUE(base::WriteFileAtomic(path, data));
    auto r = base::RunCommand(base::Context::Background(), base::Command("gzip", {"-c", path}));
    EXPECT_TRUE(r && r->code == 0);
    return r ? r->out : "";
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
  asio::io_context ioc_;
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
  Config c;
  c.ListenAddr = "0.0.0.0:0";
  ASSERT_TRUE(svc_->Start(c));
  const std::string p = svc_->Addr().substr(svc_->Addr().rfind(':') + 1);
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
      Curl({"-w", "%{http_code}", std::string("http://") + std::string(CertSiteHost) + "/ca.der"});
  EXPECT_EQ(site.out, "404 page not found404");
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

TEST_F(ServiceTest, Http2ExchangesAreRecordedPerStream) {
  std::string docroot = base::JoinPath(dir_->path(), "h2root");
  ASSERT_TRUE(base::MkdirAll(docroot));
  ASSERT_TRUE(base::WriteFileAtomic(base::JoinPath(docroot, "hello.txt"), "hello\n"));
  auto leaf = *upstreamCA_->GetCert("localhost");
  auto h2 = testsupport::Nghttpd::Start(Upstream::TLS{leaf->ChainDER, leaf->KeyDER}, docroot,
                                        dir_->path());
  ASSERT_TRUE(h2) << h2.error().Message();
  StartProxy();
  std::string base = "https://localhost:" + std::to_string((*h2)->Port());
  auto r = Curl({"--http2", "-Z", "--cacert", base::JoinPath(caDir_, "ca-cert.pem"), "-H",
                 "X-Test: 1", base + "/hello.txt?a=1", base + "/hello.txt?a=2"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "hello\nhello\n");

  // One flow per stream; a decrypted tunnel has none of its own.
  auto flows = Finished(2);
  ASSERT_EQ(flows.size(), 2u);
  std::vector<std::string> paths;
  for (const auto& f : flows) {
    EXPECT_EQ(f->Proto, "HTTP/2.0");
    EXPECT_EQ(f->Scheme, "https");
    EXPECT_EQ(f->Host, "localhost");
    EXPECT_EQ(f->Port, std::to_string((*h2)->Port()));
    EXPECT_EQ(f->Status, 200);
    EXPECT_EQ(f->RespBody.view(), "hello\n");
    EXPECT_EQ(f->ReqHeader->Get("X-Test"), "1");
    for (const auto& [name, values] : f->ReqHeader->Fields()) EXPECT_NE(name[0], ':') << name;
    paths.push_back(f->Path);
  }
  std::sort(paths.begin(), paths.end());
  EXPECT_EQ(paths, (std::vector<std::string>{"/hello.txt?a=1", "/hello.txt?a=2"}));
}

TEST_F(ServiceTest, FailedExchangesAreRowsWhateverTheClientOffered) {
  // No extra roots: the upstream's certificate fails verification.
  svc_ = Service::NewService(caDir_);
  StartProxy();
  std::string url = "https://localhost:" + std::to_string(tls_->Port()) + "/";
  std::string why =
      "upstream certificate for localhost is not trusted: self-signed certificate in certificate "
      "chain";
  std::string root = base::JoinPath(caDir_, "ca-cert.pem");
  for (const char* version : {"--http2", "--http1.1"}) {
    auto r = Curl({version, "--cacert", root, "-w", "%{http_code}", url});
    EXPECT_EQ(r.code, 0) << version << " " << r.err;
    EXPECT_EQ(r.out, why + "\n502") << version;
  }
  auto flows = Finished(2);
  ASSERT_EQ(flows.size(), 2u);
  for (const auto& f : flows) {
    EXPECT_EQ(f->URL, url);
    EXPECT_EQ(f->State, StateError);
    EXPECT_EQ(f->Error, why);
  }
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

TEST_F(ServiceTest, ApplicationsAndTheIgnoreListWithoutRestart) {
  StartProxy();
  // No User-Agent and an upstream that keeps the connection open: the name can only come
  // from /proc.
  auto slow = Curl({"-H", "User-Agent:", PlainURL("/sse?n=3&ms=200")});
  EXPECT_EQ(slow.code, 0) << slow.err;
  auto flows = Named(1);
  ASSERT_EQ(flows.size(), 1u);
  EXPECT_EQ(flows[0]->App, "curl");
  EXPECT_EQ(flows[0]->ReqHeader->Get("User-Agent"), "");

  // Requests on one kept connection share one look-up, and every one of them is named.
  std::vector<std::string> args = {"-H", "User-Agent:"};
  for (int i = 0; i < 19; ++i) args.push_back(PlainURL("/echo?kept=" + std::to_string(i)));
  args.push_back(PlainURL("/sse?n=3&ms=200"));  // curl lives on while it is looked up
  auto kept = Curl(args);
  EXPECT_EQ(kept.code, 0) << kept.err;
  flows = Named(21);
  ASSERT_EQ(flows.size(), 21u);
  for (const auto& f : flows) EXPECT_EQ(f->App, "curl") << f->Path;
  svc_->Store().Clear();

  svc_->SetIgnoreHosts({"127.0.0.1"});
  Curl({PlainURL("/echo")});
  svc_->SetIgnoreHosts({"other.test"});
  Curl({PlainURL("/echo?again")});
  flows = Finished(1);
  ASSERT_EQ(flows.size(), 1u);
  EXPECT_EQ(flows[0]->Path, "/echo?again");
}

TEST_F(ServiceTest, DecodedCutAndStreamedBodies) {
  StartProxy();
  // 2 MiB of text that gzip shrinks, sent and echoed encoded.
  std::string text;
  for (int i = 0; text.size() < (2u << 20); ++i) text += "line " + std::to_string(i * 7919) + "\n";
  text.resize(2u << 20);
  std::string gz = Gzip(text);
  ASSERT_LT(gz.size(), text.size() / 2);
  std::string gz_path = base::JoinPath(dir_->path(), "body.gz");
  ASSERT_TRUE(base::WriteFileAtomic(gz_path, gz));
  auto r = Curl({"-o", "/dev/null", "-H", "Content-Encoding: gzip", "--data-binary", "@" + gz_path,
                 PlainURL("/echo?encoding=gzip")});
  EXPECT_EQ(r.code, 0) << r.err;

  // A gzip bomb: 64 MiB of zeros in a few kilobytes, both ways.
  std::string bomb = Gzip(std::string(64u << 20, '\0'));
  std::string bomb_path = base::JoinPath(dir_->path(), "bomb.gz");
  ASSERT_TRUE(base::WriteFileAtomic(bomb_path, bomb));
  Curl({"-o", "/dev/null", "-H", "Content-Encoding: gzip", "--data-binary", "@" + bomb_path,
        PlainURL("/echo?encoding=gzip")});

  // 11 MiB chunked down, and 11 MiB up.
  Curl({"-o", "/dev/null", PlainURL("/large?bytes=11534336&chunked=1")});
  std::string big_path = base::JoinPath(dir_->path(), "big");
  ASSERT_TRUE(base::WriteFileAtomic(big_path, std::string(11u << 20, 'u')));
  // curl sends "Expect: 100-continue" with it, which this upstream never answers.
  EXPECT_EQ(Curl({"--data-binary", "@" + big_path, PlainURL("/discard")}).out,
            std::to_string(11u << 20));

  auto flows = Finished(4);
  ASSERT_EQ(flows.size(), 4u);
  const Flow& coded = *flows[0];
  EXPECT_EQ(coded.ReqBody.view(), text);
  EXPECT_TRUE(coded.ReqDecoded);
  EXPECT_FALSE(coded.ReqCut);
  EXPECT_EQ(coded.RespBody.view(), text);
  EXPECT_EQ(coded.RespSize, static_cast<int64_t>(gz.size()));

  const Flow& boom = *flows[1];
  EXPECT_EQ(boom.ReqBody.size(), static_cast<size_t>(kDefaultMaxBodyBytes));
  EXPECT_TRUE(boom.ReqDecoded);
  EXPECT_TRUE(boom.ReqCut);
  EXPECT_EQ(boom.RespBody.size(), static_cast<size_t>(kDefaultMaxBodyBytes));
  EXPECT_EQ(boom.RespSize, static_cast<int64_t>(bomb.size()));

  const Flow& chunked = *flows[2];
  EXPECT_TRUE(chunked.RespStreamed);
  EXPECT_TRUE(chunked.RespBody.empty());
  EXPECT_EQ(chunked.RespSize, 0);

  const Flow& up = *flows[3];
  EXPECT_TRUE(up.ReqStreamed);
  EXPECT_TRUE(up.ReqBody.empty());
  EXPECT_FALSE(up.RespStreamed);
  EXPECT_EQ(up.RespBody.view(), std::to_string(11u << 20));
}

TEST_F(ServiceTest, WebSocketsAndStopClosesIdleClients) {
  StartProxy();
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
    std::string pem = (*svc_->CA())->CertPEM();
    ctx.add_certificate_authority(asio::buffer(pem));
    ctx.set_verify_mode(ssl::verify_peer);
    beast::websocket::stream<ssl::stream<tcp::socket&>> ws(s, ctx);
    SSL_set_tlsext_host_name(ws.next_layer().native_handle(), "localhost");
    ws.next_layer().handshake(ssl::stream_base::client);
    ws.handshake(target, "/ws");
    ws.write(asio::buffer(std::string("secure")));
    beast::flat_buffer msg;
    ws.read(msg);
    EXPECT_EQ(beast::buffers_to_string(msg.data()), "secure");
    ws.close(beast::websocket::close_code::normal);
  }
  auto flows = Finished(2);
  ASSERT_EQ(flows.size(), 2u);
  for (const auto& f : flows) {
    EXPECT_EQ(f->Kind, "ws");
    EXPECT_EQ(f->Status, 101);
    EXPECT_EQ(f->State, StateDone);
  }
  EXPECT_EQ(flows[0]->Scheme, "ws");
  EXPECT_EQ(flows[1]->Scheme, "wss");

  // An idle keep-alive client is cut by Stop.
  tcp::socket idle = Connect();
  asio::write(idle, asio::buffer("GET " + PlainURL("/echo") + " HTTP/1.1\r\nHost: x\r\n\r\n"));
  beast::flat_buffer buf;
  http::response<http::string_body> res;
  http::read(idle, buf, res);
  EXPECT_EQ(res.result_int(), 200);
  auto stopped = std::chrono::steady_clock::now();
  ASSERT_TRUE(svc_->Stop());
  char byte;
  boost::system::error_code ec;
  idle.read_some(asio::buffer(&byte, 1), ec);
  EXPECT_EQ(ec, asio::error::eof);
  EXPECT_LT(std::chrono::steady_clock::now() - stopped, std::chrono::seconds(30));
}

TEST_F(ServiceTest, GigabyteBothWaysIsStreamedInBoundedMemory) {
  StartProxy();
  const uint64_t size = kSanitized ? (256ull << 20) : (1ull << 30);
  std::ofstream("/proc/self/clear_refs") << "5";  // resets the peak RSS
  long before = StatusKiB("VmRSS:");

  auto moved = TransferBothWays(port_, plain_->Port(), size);
  ASSERT_EQ(moved.error, "");
  EXPECT_EQ(moved.downloaded, size);
  EXPECT_EQ(moved.uploadAnswer, std::to_string(size));

  auto flows = Finished(2);
  long peak = StatusKiB("VmHWM:");
  if (!kSanitized) {
    EXPECT_LT(peak - before, 64 * 1024) << "KiB of growth";
  }
  ASSERT_EQ(flows.size(), 2u);
  EXPECT_TRUE(flows[0]->RespStreamed);
  EXPECT_EQ(flows[0]->RespSize, static_cast<int64_t>(size));
  EXPECT_TRUE(flows[1]->ReqStreamed);
  // Only the upload's short answer is kept.
  EXPECT_EQ(svc_->Store().Bytes(), static_cast<int64_t>(std::to_string(size).size()));
}

TEST_F(ServiceTest, ThousandConcurrentClients) {
  StartProxy();
  const int clients = 1000;
  std::vector<tcp::socket> sockets;
  for (int i = 0; i < clients; ++i) sockets.push_back(Connect());
  for (int i = 0; i < clients; ++i) {
    asio::write(sockets[i], asio::buffer("GET " + PlainURL("/echo?c=" + std::to_string(i)) +
                                         " HTTP/1.1\r\nHost: x\r\n\r\n"));
  }
  int answered = 0;
  for (auto& s : sockets) {
    beast::flat_buffer buf;
    http::response<http::string_body> res;
    boost::system::error_code ec;
    http::read(s, buf, res, ec);
    answered += !ec && res.result_int() == 200;
  }
  EXPECT_EQ(answered, clients);
  sockets.clear();
  auto flows = Finished(clients);
  ASSERT_EQ(flows.size(), static_cast<size_t>(clients));
  for (const auto& f : flows) EXPECT_EQ(f->Status, 200);
}

// A proxy that was made but never started runs no threads of its own.
TEST(ServiceThreadsTest, NoneBeforeTheFirstJob) {
  auto dir = base::TempDir::Make("mitm-threads");
  ASSERT_TRUE(dir);
  auto tasks = [] {
    return std::distance(std::filesystem::directory_iterator("/proc/self/task"),
                         std::filesystem::directory_iterator());
  };
  const auto before = tasks();
  auto svc = Service::NewService(base::JoinPath(dir->path(), "ca"));
  EXPECT_LE(tasks(), before);
  svc.reset();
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
