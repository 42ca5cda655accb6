// 1,000 sequential GETs to the test server on 127.0.0.1, sent by our HTTP client (a new
// connection per send, as every send builds its own transport) and by the curl command line given
// the same 1,000 URLs in one process (one kept connection). Both report requests per second.
// Then 500 HTTPS GETs with certificate checks on, a new connection and a full handshake each, by
// our client and by the curl command line, both trusting the same bundle (the system's plus the
// server's own certificate).
// Then one 20 MB download, held whole by our client (the send service's whole path: the body read
// and formatted), written to /dev/null by the curl command line, and held in memory by a Python
// client of the standard library; the two commands pay their process start.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/file.hpp"
#include "internal/cookies/store.hpp"
#include "internal/domain/request.hpp"
#include "internal/egress/rest/service.hpp"

extern char** environ;

namespace {

constexpr int kRequests = 1000;
constexpr int kTLSRequests = 500;

pid_t Spawn(const std::vector<std::string>& args, bool quiet) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (quiet) {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  }
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Runs the command to its end, its output thrown away; true when it exited with 0.
bool RunQuiet(const std::vector<std::string>& args) {
  pid_t pid = Spawn(args, true);
  int status = 0;
  return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

// The Python test server of tests/support, started for this program and stopped with it.
class Server {
 public:
  Server() : dir_(base::TempDir::Make("tavlen-bench").value()) {
    const std::string ports = dir_.path() + "/ports";
    const std::string cert = dir_.path() + "/cert.pem";
    const std::string key = dir_.path() + "/key.pem";
    bool have_cert = RunQuiet({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                               "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", key, "-out",
                               cert, "-days", "2", "-subj", "/CN=localhost", "-addext",
                               "subjectAltName=DNS:localhost,IP:127.0.0.1"});
    if (have_cert) {
      auto system = base::ReadFile("/etc/ssl/certs/ca-certificates.crt");
      auto own = base::ReadFile(cert);
      bundle_ = dir_.path() + "/bundle.pem";
      if (!system || !own || !base::WriteFileAtomic(bundle_, *system + *own)) have_cert = false;
    }
    std::vector<std::string> args = {
        "python3", std::string(TAVLEN_SOURCE_DIR) + "/tests/support/http_server.py", "--port-file",
        ports};
    if (have_cert) args.insert(args.end(), {"--cert", cert, "--key", key});
    pid_ = Spawn(args, false);
    for (int i = 0; i < 200 && pid_ > 0 && !(port_ && (tls_port_ || !have_cert)); ++i) {
      std::ifstream in(ports);
      std::string line;
      while (std::getline(in, line)) {
        if (line.rfind("http=", 0) == 0) port_ = std::stoi(line.substr(5));
        if (line.rfind("https=", 0) == 0) tls_port_ = std::stoi(line.substr(6));
      }
      if (!port_ || (have_cert && !tls_port_)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    }
  }
  ~Server() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  std::optional<int> port() const { return port_; }
  std::optional<int> tls_port() const { return tls_port_; }
  // The system bundle with the server's certificate added.
  const std::string& bundle() const { return bundle_; }

 private:
  base::TempDir dir_;
  pid_t pid_ = -1;
  std::optional<int> port_;
  std::optional<int> tls_port_;
  std::string bundle_;
};

Server& TheServer() {
  static Server server;
  return server;
}

tavlen::domain::GlobalConfig Config() {
  tavlen::domain::GlobalConfig c;
  auto& g = c.Spec.General;
  g.HTTPVersion = "http/1.1";
  g.RequestTimeoutSec = 30;
  g.ResponseSizeMb = 10;
  g.SendNoCacheHeader = true;
  g.SendTavlenAgentHeader = true;
  g.FollowRedirects = true;
  g.VaidateTLSCertificates = true;
  return c;
}

void BM_TavlenClient(benchmark::State& state) {
  auto port = TheServer().port();
  if (!port) {
    state.SkipWithError("the test server did not start");
    return;
  }
  tavlen::egress::rest::Service service([] { return Config(); });
  auto store = tavlen::cookies::NewMemoryStore();
  service.SetCookieStore(store.get());
  tavlen::domain::Request request = tavlen::domain::NewHTTPRequest("bench");
  request.Spec.HTTP->URL = "http://127.0.0.1:" + std::to_string(*port) + "/plain";
  for (auto _ : state) {
    for (int i = 0; i < kRequests; ++i) {
      auto r = service.SendObject(&request, nullptr, nullptr);
      if (!r || r->StatusCode != 200) {
        state.SkipWithError(r ? "unexpected status" : r.error().Message().c_str());
        return;
      }
    }
  }
  state.SetItemsProcessed(state.iterations() * kRequests);
}
BENCHMARK(BM_TavlenClient)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

// One process, 1,000 URLs ("[1-1000]" is curl's own URL range). With close_each, every request
// asks for its connection to be closed: the cost of a new connection per request, for reference.
void CurlCommandLine(benchmark::State& state, bool close_each) {
  auto port = TheServer().port();
  if (!port) {
    state.SkipWithError("the test server did not start");
    return;
  }
  const std::string url = "http://127.0.0.1:" + std::to_string(*port) + "/plain?n=[1-" +
                          std::to_string(kRequests) + "]";
  std::vector<std::string> args = {"curl", "-s", url};
  if (close_each) args.insert(args.end(), {"-H", "Connection: close"});
  for (auto _ : state) {
    if (!RunQuiet(args)) {
      state.SkipWithError("curl failed");
      return;
    }
  }
  state.SetItemsProcessed(state.iterations() * kRequests);
}
void BM_CurlCommandLine(benchmark::State& state) { CurlCommandLine(state, false); }
BENCHMARK(BM_CurlCommandLine)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

void BM_CurlCommandLineNewConnections(benchmark::State& state) { CurlCommandLine(state, true); }
BENCHMARK(BM_CurlCommandLineNewConnections)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(3);

// Our client's trust store comes from SSL_CERT_FILE when it is set: the same bundle as curl's.
void BM_TavlenClientHTTPS(benchmark::State& state) {
  auto port = TheServer().tls_port();
  if (!port) {
    state.SkipWithError("the test server did not start with TLS");
    return;
  }
  ::setenv("SSL_CERT_FILE", TheServer().bundle().c_str(), 1);
  tavlen::egress::rest::Service service([] { return Config(); });
  auto store = tavlen::cookies::NewMemoryStore();
  service.SetCookieStore(store.get());
  tavlen::domain::Request request = tavlen::domain::NewHTTPRequest("bench");
  request.Spec.HTTP->URL = "https://127.0.0.1:" + std::to_string(*port) + "/plain";
  for (auto _ : state) {
    for (int i = 0; i < kTLSRequests; ++i) {
      auto r = service.SendObject(&request, nullptr, nullptr);
      if (!r || r->StatusCode != 200) {
        ::unsetenv("SSL_CERT_FILE");
        state.SkipWithError(r ? "unexpected status" : r.error().Message().c_str());
        return;
      }
    }
  }
  ::unsetenv("SSL_CERT_FILE");
  state.SetItemsProcessed(state.iterations() * kTLSRequests);
}
BENCHMARK(BM_TavlenClientHTTPS)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

void BM_CurlCommandLineHTTPSNewConnections(benchmark::State& state) {
  auto port = TheServer().tls_port();
  if (!port) {
    state.SkipWithError("the test server did not start with TLS");
    return;
  }
  const std::string url = "https://127.0.0.1:" + std::to_string(*port) + "/plain?n=[1-" +
                          std::to_string(kTLSRequests) + "]";
  const std::vector<std::string> args = {
      "curl",           "-s", "--cacert", TheServer().bundle(), "-H", "Connection: close",
      "--no-sessionid", url};
  for (auto _ : state) {
    if (!RunQuiet(args)) {
      state.SkipWithError("curl failed");
      return;
    }
  }
  state.SetItemsProcessed(state.iterations() * kTLSRequests);
}
BENCHMARK(BM_CurlCommandLineHTTPSNewConnections)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(3);

constexpr int64_t kDownloadBytes = int64_t{20} << 20;

std::string DownloadURL() {
  return "http://127.0.0.1:" + std::to_string(*TheServer().port()) +
         "/large?bytes=" + std::to_string(kDownloadBytes);
}

void BM_Download20MB_Tavlen(benchmark::State& state) {
  if (!TheServer().port()) {
    state.SkipWithError("the test server did not start");
    return;
  }
  tavlen::egress::rest::Service service([] { return Config(); });
  auto store = tavlen::cookies::NewMemoryStore();
  service.SetCookieStore(store.get());
  tavlen::domain::Request request = tavlen::domain::NewHTTPRequest("bench");
  request.Spec.HTTP->URL = DownloadURL();
  for (auto _ : state) {
    auto r = service.SendObject(&request, nullptr, nullptr);
    if (!r || r->StatusCode != 200 || static_cast<int64_t>(r->Body.size()) != kDownloadBytes) {
      state.SkipWithError(r ? "unexpected response" : r.error().Message().c_str());
      return;
    }
  }
  state.SetBytesProcessed(state.iterations() * kDownloadBytes);
}
BENCHMARK(BM_Download20MB_Tavlen)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

void RunCommand(benchmark::State& state, const std::vector<std::string>& args) {
  if (!TheServer().port()) {
    state.SkipWithError("the test server did not start");
    return;
  }
  for (auto _ : state) {
    if (!RunQuiet(args)) {
      state.SkipWithError("the command failed");
      return;
    }
  }
  state.SetBytesProcessed(state.iterations() * kDownloadBytes);
}

void BM_Download20MB_Curl(benchmark::State& state) {
  if (!TheServer().port()) return RunCommand(state, {});
  RunCommand(state, {"curl", "-s", "-f", "-o", "/dev/null", DownloadURL()});
}
BENCHMARK(BM_Download20MB_Curl)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

// Debian's interpreter itself: a version manager's shim first on PATH would add its own start.
void BM_Download20MB_Python(benchmark::State& state) {
  if (!TheServer().port()) return RunCommand(state, {});
  const std::string script =
      "import sys, urllib.request\n"
      "body = urllib.request.urlopen(sys.argv[1]).read()\n"
      "sys.exit(0 if len(body) == int(sys.argv[2]) else 1)\n";
  RunCommand(state,
             {"/usr/bin/python3", "-c", script, DownloadURL(), std::to_string(kDownloadBytes)});
}
BENCHMARK(BM_Download20MB_Python)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

}  // namespace
