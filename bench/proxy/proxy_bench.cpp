// Our capture proxy (the Service with its store, in a helper process) next to mitmdump and
// mitmweb, on the same in-process upstream answering 1 KiB and the same load: 64 keep-alive
// HTTP/1.1 connections of our own Asio client.
//   proxy [--seconds N] [--no-peer]
// Rows: 1 plain requests/s, 2 HTTPS-intercepted requests/s, 3 latency added per request on one
// connection (p50, p99), 4 RSS growth with 10,000 flows stored (mitmweb keeps its flows, mitmdump
// none), 5 HTTP/2 requests/s: 8 connections with 100 streams in flight each (an nghttp2 client
// session per connection) to nghttpd. Targets: rows 1-2 and 5 at least 3x mitmdump; row 3 p50
// under 150 us; row 4 under 30 MiB beyond the body bytes and below mitmweb.
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/file.hpp"
#include "base/process.hpp"
#include "internal/mitm/ca.hpp"
#include "tests/support/upstream/h2client.hpp"
#include "tests/support/upstream/nghttpd.hpp"
#include "tests/support/upstream/upstream.hpp"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
namespace ssl = boost::asio::ssl;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using tavlen::testsupport::Upstream;

constexpr int kConnections = 64;
constexpr int kH2Connections = 8;
constexpr int kH2Streams = 100;
constexpr int kFlows = 10000;
constexpr size_t kBody = 1024;

[[noreturn]] void Die(const std::string& what) {
  std::fprintf(stderr, "proxy bench: %s\n", what.c_str());
  std::exit(1);
}

// Where one load goes: straight to the upstream (proxy_port 0) or through a proxy; plain or
// decrypted HTTPS.
struct Route {
  int proxy_port = 0;
  bool https = false;
  int upstream_port = 0;
  std::string trusted_pem;  // the root the client trusts for HTTPS
};

// One keep-alive client connection.
class Conn {
 public:
  Conn(asio::io_context& ioc, const Route& r) : r_(r), sock_(ioc), ctx_(ssl::context::tls_client) {}

  bool Open() {
    boost::system::error_code ec;
    tls_.reset();
    sock_.close(ec);
    int port = r_.proxy_port ? r_.proxy_port : r_.upstream_port;
    sock_.connect({asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)}, ec);
    if (ec) return false;
    sock_.set_option(tcp::no_delay(true));
    if (!r_.https) return true;
    if (r_.proxy_port) {
      std::string target = "localhost:" + std::to_string(r_.upstream_port);
      asio::write(sock_,
                  asio::buffer("CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\n\r\n"),
                  ec);
      if (ec) return false;
      http::response_parser<http::empty_body> p;
      p.skip(true);
      http::read_header(sock_, buf_, p, ec);
      if (ec || p.get().result_int() != 200) return false;
    }
    ctx_.add_certificate_authority(asio::buffer(r_.trusted_pem), ec);
    ctx_.set_verify_mode(ssl::verify_peer);
    tls_.emplace(sock_, ctx_);
    SSL_set_tlsext_host_name(tls_->native_handle(), "localhost");
    tls_->handshake(ssl::stream_base::client, ec);
    return !ec;
  }

  bool Get() {
    std::string target = "/large?bytes=" + std::to_string(kBody);
    if (r_.proxy_port && !r_.https) {
      target = "http://127.0.0.1:" + std::to_string(r_.upstream_port) + target;
    }
    http::request<http::empty_body> req{http::verb::get, target, 11};
    req.set(http::field::host, "localhost:" + std::to_string(r_.upstream_port));
    http::response<http::string_body> res;
    boost::system::error_code ec;
    if (tls_) {
      http::write(*tls_, req, ec);
      if (!ec) http::read(*tls_, buf_, res, ec);
    } else {
      http::write(sock_, req, ec);
      if (!ec) http::read(sock_, buf_, res, ec);
    }
    return !ec && res.result_int() == 200 && res.body().size() == kBody;
  }

 private:
  const Route& r_;
  tcp::socket sock_;
  ssl::context ctx_;
  std::optional<ssl::stream<tcp::socket&>> tls_;
  beast::flat_buffer buf_;
};

// Requests per second over the duration, or until `limit` exchanges when it is set.
double Throughput(const Route& r, std::chrono::duration<double> d, int64_t limit = 0) {
  std::atomic<int64_t> done{0}, failed{0};
  auto start = Clock::now();
  auto until = start + std::chrono::duration_cast<Clock::duration>(d);
  std::vector<std::thread> workers;
  for (int i = 0; i < kConnections; ++i) {
    workers.emplace_back([&] {
      asio::io_context ioc;
      Conn c(ioc, r);
      bool open = c.Open();
      while (Clock::now() < until) {
        if (limit && done.fetch_add(1) >= limit) break;
        if (!limit) done.fetch_add(1);
        if (!open || !c.Get()) {
          done.fetch_sub(1);
          failed.fetch_add(1);
          open = c.Open();
        }
      }
    });
  }
  for (auto& w : workers) w.join();
  double secs = std::chrono::duration<double>(Clock::now() - start).count();
  int64_t n = limit ? std::min<int64_t>(done.load(), limit) : done.load();
  if (failed.load() > n / 100 + 10) Die(std::to_string(failed.load()) + " failed exchanges");
  return n / secs;
}

// HTTP/2 requests per second through the proxy: each connection sends its streams as a batch
// and waits for all of them before the next.
double H2Throughput(int proxy_port, const std::string& trusted_pem_file, int h2_port,
                    std::chrono::duration<double> d) {
  std::atomic<int64_t> done{0}, failed{0};
  auto start = Clock::now();
  auto until = start + std::chrono::duration_cast<Clock::duration>(d);
  std::string authority = "localhost:" + std::to_string(h2_port);
  std::vector<std::thread> workers;
  for (int i = 0; i < kH2Connections; ++i) {
    workers.emplace_back([&] {
      tavlen::testsupport::H2Client c(proxy_port, "localhost", h2_port, trusted_pem_file);
      if (!c.Connected() || c.Alpn() != "h2") {
        failed.fetch_add(kH2Streams);
        return;
      }
      c.Start();
      while (Clock::now() < until) {
        std::vector<int32_t> ids;
        for (int s = 0; s < kH2Streams; ++s) ids.push_back(c.Submit("GET", authority, "/1k"));
        c.Pump([&] { return c.Closed(ids); }, std::chrono::seconds(30));
        for (int32_t id : ids) {
          const auto& r = c.replies[id];
          (r.status == 200 && r.bytes == kBody ? done : failed).fetch_add(1);
        }
        c.replies.clear();
        if (c.eof) break;
      }
    });
  }
  for (auto& w : workers) w.join();
  double secs = std::chrono::duration<double>(Clock::now() - start).count();
  if (failed.load() > done.load() / 100 + 10) {
    Die(std::to_string(failed.load()) + " failed HTTP/2 exchanges");
  }
  return done.load() / secs;
}

// Microseconds per request on one connection, sorted.
std::vector<double> Latencies(const Route& r, std::chrono::duration<double> d) {
  asio::io_context ioc;
  Conn c(ioc, r);
  if (!c.Open()) Die("cannot connect for latency");
  for (int i = 0; i < 200; ++i) c.Get();
  std::vector<double> out;
  auto until = Clock::now() + std::chrono::duration_cast<Clock::duration>(d);
  while (Clock::now() < until && out.size() < 200000) {
    auto t0 = Clock::now();
    if (!c.Get()) Die("latency request failed");
    out.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
  }
  std::sort(out.begin(), out.end());
  return out;
}

double Pct(const std::vector<double>& sorted, double p) {
  return sorted[std::min(sorted.size() - 1, static_cast<size_t>(p * sorted.size()))];
}

double RSSMiB(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  }
  return 0;
}

bool Listening(int port) {
  asio::io_context ioc;
  tcp::socket s(ioc);
  boost::system::error_code ec;
  s.connect({asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)}, ec);
  return !ec;
}

int FreePort() {
  asio::io_context ioc;
  tcp::acceptor a(ioc, {asio::ip::make_address("127.0.0.1"), 0});
  return a.local_endpoint().port();
}

std::string ReadLine(int fd) {
  std::string line;
  char c;
  while (::read(fd, &c, 1) == 1 && c != '\n') line += c;
  return line;
}

// A proxy under test: our helper or a peer, a child process of this program.
struct Proxy {
  std::optional<base::Child> child;
  int port = 0;
  std::string ca_pem;
};

Proxy StartOurs(const std::string& dir, const std::string& upstream_root, int threads) {
  char self[4096] = {};
  if (::readlink("/proc/self/exe", self, sizeof self - 1) <= 0) Die("no /proc/self/exe");
  std::string helper = base::JoinPath(base::DirName(self), "proxy_bench_helper");
  std::string ca_dir = base::JoinPath(dir, "ours");
  auto child = base::Child::Start(
      base::Command(helper, {ca_dir, upstream_root, std::to_string(threads)}),
      {.stdin_pipe = true, .stdout_pipe = true, .stderr_mode = base::StderrMode::kInherit});
  if (!child) Die(child.error().Message());
  std::string first = ReadLine(child->StdoutFd());
  size_t colon = first.find(':'), space = first.find(' ');
  if (colon == std::string::npos || space == std::string::npos) Die("helper said: " + first);
  Proxy p;
  p.port = std::stoi(first.substr(colon + 1, space - colon - 1));
  p.ca_pem = *base::ReadFile(base::JoinPath(ca_dir, "ca-cert.pem"));
  p.child.emplace(std::move(*child));
  return p;
}

size_t StoredFlows(Proxy& p) {
  if (::write(p.child->StdinFd(), "\n", 1) != 1) return 0;
  return std::stoul(ReadLine(p.child->StdoutFd()));
}

std::optional<Proxy> StartPeer(const std::string& program, const std::string& dir,
                               const std::string& upstream_root_file) {
  auto exe = base::LookPath(program);
  if (!exe) return std::nullopt;
  std::string conf = base::JoinPath(dir, program);
  (void)base::MkdirAll(conf);
  Proxy p;
  p.port = FreePort();
  std::vector<std::string> args = {"-q",
                                   "--listen-host",
                                   "127.0.0.1",
                                   "--listen-port",
                                   std::to_string(p.port),
                                   "--set",
                                   "confdir=" + conf,
                                   "--set",
                                   "ssl_verify_upstream_trusted_ca=" + upstream_root_file};
  if (program == "mitmweb") {
    args.insert(args.end(), {"--set", "web_open_browser=false", "--set",
                             "web_port=" + std::to_string(FreePort())});
  }
  auto child = base::Child::Start(base::Command(*exe, args), {.stdout_pipe = false});
  if (!child) Die(child.error().Message());
  p.child.emplace(std::move(*child));
  for (int i = 0; i < 600 && !Listening(p.port); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  auto pem = base::ReadFile(base::JoinPath(conf, "mitmproxy-ca-cert.pem"));
  if (!Listening(p.port) || !pem) Die(program + " did not start");
  p.ca_pem = *pem;
  return p;
}

void Stop(Proxy& p) {
  p.child->CloseStdin();
  p.child->Signal(SIGTERM);
  p.child->Wait();
}

struct Figures {
  double plain = 0, https = 0, h2 = 0;
  std::vector<double> plain_lat, https_lat;
};

Figures Measure(const Proxy& p, int up_plain, int up_tls, int up_h2, const std::string& dir,
                std::chrono::duration<double> d, bool latency) {
  Figures f;
  f.plain = Throughput({p.port, false, up_plain, ""}, d);
  f.https = Throughput({p.port, true, up_tls, p.ca_pem}, d);
  std::string pem_file = base::JoinPath(dir, "trusted-" + std::to_string(p.port) + ".pem");
  if (!base::WriteFileAtomic(pem_file, p.ca_pem)) Die("cannot write " + pem_file);
  f.h2 = H2Throughput(p.port, pem_file, up_h2, d);
  if (latency) {
    f.plain_lat = Latencies({p.port, false, up_plain, ""}, d / 3);
    f.https_lat = Latencies({p.port, true, up_tls, p.ca_pem}, d / 3);
  }
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 10;
  bool peer = true;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--seconds" && i + 1 < argc) {
      seconds = std::stod(argv[++i]);
    } else if (a == "--no-peer") {
      peer = false;
    } else {
      Die("usage: proxy [--seconds N] [--no-peer]");
    }
  }
  std::chrono::duration<double> d(seconds);
  auto tmp = base::TempDir::Make("proxy-bench");
  if (!tmp) Die(tmp.error().Message());
  const std::string dir = tmp->path();

  // The upstreams: plain, and TLS with a leaf of a root that every proxy is told to trust.
  auto upstream_ca = tavlen::mitm::CreateCA(base::JoinPath(dir, "upstream"));
  if (!upstream_ca) Die(upstream_ca.error().Message());
  auto leaf = *(*upstream_ca)->GetCert("localhost");
  std::string root_file = base::JoinPath(dir, "upstream-root.pem");
  (void)base::WriteFileAtomic(root_file, (*upstream_ca)->CertPEM());
  auto plain = Upstream::Start();
  auto tls = Upstream::Start(Upstream::TLS{leaf->ChainDER, leaf->KeyDER});
  // HTTP/2: nghttpd with its own workers, serving the same 1 KiB.
  std::string docroot = base::JoinPath(dir, "h2root");
  if (!base::MkdirAll(docroot) ||
      !base::WriteFileAtomic(base::JoinPath(docroot, "1k"), std::string(kBody, 'x'))) {
    Die("cannot write the HTTP/2 document root");
  }
  auto h2 = tavlen::testsupport::Nghttpd::Start(Upstream::TLS{leaf->ChainDER, leaf->KeyDER},
                                                docroot, dir, 4);
  if (!h2) Die(h2.error().Message());
  std::string upstream_pem = (*upstream_ca)->CertPEM();

  auto direct_plain = Latencies({0, false, plain->Port(), ""}, d / 3);
  auto direct_https = Latencies({0, true, tls->Port(), upstream_pem}, d / 3);

  std::printf("load: %d keep-alive connections, HTTP/1.1, %zu-byte answers, %.0f s per row\n",
              kConnections, kBody, seconds);
  Proxy ours = StartOurs(dir, root_file, 0);
  Figures o = Measure(ours, plain->Port(), tls->Port(), (*h2)->Port(), dir, d, true);
  Stop(ours);
  Proxy one = StartOurs(dir, root_file, 1);
  Figures o1 = Measure(one, plain->Port(), tls->Port(), (*h2)->Port(), dir, d, true);
  Stop(one);

  std::optional<Figures> m;
  if (peer) {
    if (auto p = StartPeer("mitmdump", dir, root_file)) {
      m = Measure(*p, plain->Port(), tls->Port(), (*h2)->Port(), dir, d, true);
      Stop(*p);
    }
  }

  // Row 4: a fresh proxy, 10,000 exchanges, RSS before and after.
  auto growth = [&](Proxy& p) {
    Throughput({p.port, false, plain->Port(), ""}, std::chrono::seconds(1), 64);  // warm
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    double before = RSSMiB(p.child->Pid());
    Throughput({p.port, false, plain->Port(), ""}, std::chrono::hours(1), kFlows);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    return RSSMiB(p.child->Pid()) - before;
  };
  Proxy fresh = StartOurs(dir, root_file, 0);
  double our_growth = growth(fresh);
  size_t stored = StoredFlows(fresh);
  Stop(fresh);
  std::optional<double> web_growth;
  if (peer) {
    if (auto p = StartPeer("mitmweb", dir, root_file)) {
      web_growth = growth(*p);
      Stop(*p);
    }
  }
  const double body_mib = kFlows * static_cast<double>(kBody) / (1 << 20);

  auto ratio = [&](double ours_v, std::optional<double> peer_v) {
    return peer_v && *peer_v > 0 ? std::to_string(ours_v / *peer_v).substr(0, 5) + "x" : "-";
  };
  std::printf("\n%-34s %12s %14s %12s %8s  %s\n", "row", "ours", "ours 1 thread", "mitmdump",
              "ratio", "target");
  std::printf("%-34s %12.0f %14.0f %12s %8s  %s\n", "1 plain HTTP requests/s", o.plain, o1.plain,
              m ? std::to_string(static_cast<int>(m->plain)).c_str() : "-",
              ratio(o.plain, m ? std::optional(m->plain) : std::nullopt).c_str(), ">= 3x");
  std::printf("%-34s %12.0f %14.0f %12s %8s  %s\n", "2 HTTPS intercepted requests/s", o.https,
              o1.https, m ? std::to_string(static_cast<int>(m->https)).c_str() : "-",
              ratio(o.https, m ? std::optional(m->https) : std::nullopt).c_str(), ">= 3x");
  auto lat = [&](const char* name, const std::vector<double>& direct, const Figures& a,
                 const Figures& b, const std::optional<Figures>& peer_f, bool https) {
    const auto& x = https ? a.https_lat : a.plain_lat;
    const auto& y = https ? b.https_lat : b.plain_lat;
    for (double p : {0.50, 0.99}) {
      char row[64];
      std::snprintf(row, sizeof row, "3 added %s p%.0f (us)", name, p * 100);
      std::string peer_text = "-";
      if (peer_f) {
        const auto& z = https ? peer_f->https_lat : peer_f->plain_lat;
        peer_text = std::to_string(static_cast<int>(Pct(z, p) - Pct(direct, p)));
      }
      std::printf("%-34s %12.0f %14.0f %12s %8s  %s\n", row, Pct(x, p) - Pct(direct, p),
                  Pct(y, p) - Pct(direct, p), peer_text.c_str(), "", p == 0.50 ? "< 150" : "");
    }
  };
  lat("plain", direct_plain, o, o1, m, false);
  lat("HTTPS", direct_https, o, o1, m, true);
  std::printf("%-34s %12.1f %14s %12s %8s  %s\n", "4 RSS growth, 10,000 flows (MiB)", our_growth,
              "", web_growth ? (std::to_string(*web_growth).substr(0, 5) + " web").c_str() : "-",
              "", "< body + 30, < mitmweb");
  std::printf("  bodies %.1f MiB; ours beyond them %.1f MiB; flows stored %zu\n", body_mib,
              our_growth - body_mib, stored);
  std::printf("%-34s %12.0f %14.0f %12s %8s  %s\n", "5 HTTP/2 requests/s (8 x 100)", o.h2, o1.h2,
              m ? std::to_string(static_cast<int>(m->h2)).c_str() : "-",
              ratio(o.h2, m ? std::optional(m->h2) : std::nullopt).c_str(), ">= 3x");
  if (peer && (!m || !web_growth)) {
    std::printf(
        "\nmitmdump or mitmweb is missing: its columns are empty (scripts/setup --bench)\n");
  }
  return 0;
}
