// The capture service (the engine with its capture add-ons, in a helper process) next to the bare
// engine (the same engine with no add-ons, in the same helper), on the same in-process upstreams
// answering 1 KiB, in one run:
//   latency/<plain|https>/<bare|capture>  one keep-alive connection; p50 and p99 added to the
//                                         direct exchange (target: capture p50 under 150 us)
//   load/<plain|https>                    64 keep-alive connections, both proxies in turns;
//                                         requests/s and each process's CPU time per request
//                                         (target: cpu_vs_bare at most 1.5); the service runs
//                                         at its default flow limit, as in the program
//   h2/capture                            8 connections with 100 streams in flight each
//   rss/capture                           RSS growth with 10,000 flows stored (target: under
//                                         30 MiB beyond the body bytes)
#include <benchmark/benchmark.h>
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
#include <map>
#include <optional>
#include <sstream>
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

std::string ReadLine(int fd) {
  std::string line;
  char c;
  while (::read(fd, &c, 1) == 1 && c != '\n') line += c;
  return line;
}

// A proxy under test, a child process of this program.
struct Proxy {
  std::optional<base::Child> child;
  int port = 0;
  std::string ca_pem;
};

Proxy StartHelper(const std::string& mode, const std::string& ca_dir,
                  const std::string& upstream_root, int threads, int max_flows = 0) {
  char self[4096] = {};
  if (::readlink("/proc/self/exe", self, sizeof self - 1) <= 0) Die("no /proc/self/exe");
  std::string helper = base::JoinPath(base::DirName(self), "proxy_bench_helper");
  auto child = base::Child::Start(
      base::Command(helper, {mode, ca_dir, upstream_root, std::to_string(threads),
                             std::to_string(max_flows)}),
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

void Stop(Proxy& p) {
  p.child->CloseStdin();
  p.child->Wait();
}

// User and system CPU time of a process, all threads, in seconds.
double CPUSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::istringstream rest(all.substr(all.rfind(')') + 2));
  std::string field;
  double ticks = 0;
  // Fields 14 and 15 of the line; the rest starts at field 3.
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i >= 14) ticks += std::stod(field);
  }
  return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// Everything the benchmarks share, made on first use: upstreams, both proxies, direct latencies.
struct World {
  World() : tmp(base::TempDir::Make("proxy-bench").value()) {
    const std::string dir = tmp.path();
    auto upstream_ca = tavlen::mitm::CreateCA(base::JoinPath(dir, "upstream"));
    if (!upstream_ca) Die(upstream_ca.error().Message());
    auto leaf = *(*upstream_ca)->GetCert("localhost");
    root_file = base::JoinPath(dir, "upstream-root.pem");
    upstream_pem = (*upstream_ca)->CertPEM();
    (void)base::WriteFileAtomic(root_file, upstream_pem);
    plain = Upstream::Start();
    tls = Upstream::Start(Upstream::TLS{leaf->ChainDER, leaf->KeyDER});
    std::string docroot = base::JoinPath(dir, "h2root");
    if (!base::MkdirAll(docroot) ||
        !base::WriteFileAtomic(base::JoinPath(docroot, "1k"), std::string(kBody, 'x'))) {
      Die("cannot write the HTTP/2 document root");
    }
    auto ng = tavlen::testsupport::Nghttpd::Start(Upstream::TLS{leaf->ChainDER, leaf->KeyDER},
                                                  docroot, dir, 4);
    if (!ng) Die(ng.error().Message());
    h2 = std::move(*ng);
    bare = StartHelper("bare", base::JoinPath(dir, "bare"), root_file, 0);
    capture = StartHelper("service", base::JoinPath(dir, "capture"), root_file, 0);
    direct_plain = Latencies({0, false, plain->Port(), ""}, std::chrono::seconds(2));
    direct_https = Latencies({0, true, tls->Port(), upstream_pem}, std::chrono::seconds(2));
  }
  ~World() {
    Stop(bare);
    Stop(capture);
  }
  Route RouteOf(const Proxy& p, bool https) const {
    return https ? Route{p.port, true, tls->Port(), p.ca_pem}
                 : Route{p.port, false, plain->Port(), ""};
  }

  base::TempDir tmp;
  std::string root_file, upstream_pem;
  std::unique_ptr<Upstream> plain, tls;
  std::unique_ptr<tavlen::testsupport::Nghttpd> h2;
  Proxy bare, capture;
  std::vector<double> direct_plain, direct_https;
};

World& W() {
  static World w;
  return w;
}

void Latency(benchmark::State& state, bool https, bool capture) {
  World& w = W();
  Route r = w.RouteOf(capture ? w.capture : w.bare, https);
  asio::io_context ioc;
  Conn c(ioc, r);
  if (!c.Open()) Die("cannot connect for latency");
  for (int i = 0; i < 200; ++i) c.Get();
  std::vector<double> took;
  for (auto _ : state) {
    auto t0 = Clock::now();
    if (!c.Get()) Die("latency request failed");
    took.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
  }
  std::sort(took.begin(), took.end());
  const auto& direct = https ? w.direct_https : w.direct_plain;
  state.counters["p50_added_us"] = Pct(took, 0.50) - Pct(direct, 0.50);
  state.counters["p99_added_us"] = Pct(took, 0.99) - Pct(direct, 0.99);
}

constexpr int64_t kLoadRequests = 15000;
constexpr int kLoadRounds = 3;

// Both proxies under the same load in turns, so that both see the same machine: requests/s and
// CPU time per request of each, and the capture's CPU over the bare engine's (the median of the
// rounds' ratios).
void Load(benchmark::State& state, bool https) {
  World& w = W();
  Route bare = w.RouteOf(w.bare, https), capture = w.RouteOf(w.capture, https);
  // The connections' handshakes, pools and first look-ups.
  Throughput(bare, std::chrono::seconds(1), 640);
  Throughput(capture, std::chrono::seconds(1), 640);
  auto cpu_per_request = [&](const Route& r, const Proxy& p, double* rate) {
    double before = CPUSeconds(p.child->Pid());
    *rate = Throughput(r, std::chrono::hours(1), kLoadRequests);
    return (CPUSeconds(p.child->Pid()) - before) / kLoadRequests * 1e6;
  };
  std::vector<double> bare_cpu, capture_cpu, ratio, bare_rate, capture_rate;
  for (auto _ : state) {
    for (int i = 0; i < kLoadRounds; ++i) {
      double rb = 0, rc = 0;
      bare_cpu.push_back(cpu_per_request(bare, w.bare, &rb));
      capture_cpu.push_back(cpu_per_request(capture, w.capture, &rc));
      bare_rate.push_back(rb);
      capture_rate.push_back(rc);
      ratio.push_back(capture_cpu.back() / bare_cpu.back());
    }
  }
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  state.counters["bare_cpu_us_per_req"] = median(bare_cpu);
  state.counters["capture_cpu_us_per_req"] = median(capture_cpu);
  state.counters["cpu_vs_bare"] = median(ratio);
  state.counters["bare_req_per_s"] = median(bare_rate);
  state.counters["capture_req_per_s"] = median(capture_rate);
}

void H2(benchmark::State& state) {
  World& w = W();
  std::string pem_file = base::JoinPath(w.tmp.path(), "capture-root.pem");
  if (!base::WriteFileAtomic(pem_file, w.capture.ca_pem)) Die("cannot write " + pem_file);
  double rate = 0;
  for (auto _ : state) {
    rate = H2Throughput(w.capture.port, pem_file, w.h2->Port(), std::chrono::seconds(5));
  }
  state.counters["req_per_s"] = rate;
}

// A fresh service: 10,000 exchanges, RSS before and after.
void RSS(benchmark::State& state) {
  World& w = W();
  double growth = 0;
  size_t stored = 0;
  for (auto _ : state) {
    Proxy fresh =
        StartHelper("service", base::JoinPath(w.tmp.path(), "fresh"), w.root_file, 0, 1000000);
    Route r = w.RouteOf(fresh, false);
    Throughput(r, std::chrono::seconds(1), 64);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    double before = RSSMiB(fresh.child->Pid());
    Throughput(r, std::chrono::hours(1), kFlows);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    growth = RSSMiB(fresh.child->Pid()) - before;
    stored = StoredFlows(fresh);
    Stop(fresh);
  }
  const double body_mib = kFlows * static_cast<double>(kBody) / (1 << 20);
  state.counters["growth_MiB"] = growth;
  state.counters["beyond_bodies_MiB"] = growth - body_mib;
  state.counters["flows"] = static_cast<double>(stored);
}

const bool registered = [] {
  for (bool https : {false, true}) {
    std::string route = https ? "https" : "plain";
    for (bool capture : {false, true}) {
      std::string who = capture ? "capture" : "bare";
      benchmark::RegisterBenchmark(("latency/" + route + "/" + who).c_str(),
                                   [=](benchmark::State& s) { Latency(s, https, capture); })
          ->Iterations(10000)
          ->Unit(benchmark::kMicrosecond)
          ->UseRealTime();
    }
  }
  for (bool https : {false, true}) {
    std::string route = https ? "https" : "plain";
    benchmark::RegisterBenchmark(("load/" + route).c_str(),
                                 [=](benchmark::State& s) { Load(s, https); })
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
  benchmark::RegisterBenchmark("h2/capture", H2)->Iterations(1)->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  benchmark::RegisterBenchmark("rss/capture", RSS)->Iterations(1)->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  return true;
}();

}  // namespace
