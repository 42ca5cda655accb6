// HTTP/2 through the capture proxy (the service with its capture add-on, recording every
// flow): 8 client connections, each keeping 100 streams in flight through an nghttp2 client
// session, to nghttpd over TLS on 127.0.0.1. Reports requests per second (items_per_second).
#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/file.hpp"
#include "internal/mitm/ca.hpp"
#include "internal/mitm/service.hpp"
#include "tests/support/upstream/h2client.hpp"
#include "tests/support/upstream/nghttpd.hpp"

namespace {

using tavlen::testsupport::H2Client;

constexpr int kConnections = 8;
constexpr int kStreams = 100;

struct Rig {
  Rig() : dir(base::TempDir::Make("tavlen-proxy-bench").value()) {
    std::string docroot = base::JoinPath(dir.path(), "root");
    if (!base::MkdirAll(docroot) ||
        !base::WriteFileAtomic(base::JoinPath(docroot, "hello.txt"), "hello over h2\n")) {
      return;
    }
    upstreamCA = tavlen::mitm::CreateCA(base::JoinPath(dir.path(), "upstream")).value();
    auto leaf = upstreamCA->GetCert("localhost").value();
    auto ng = tavlen::testsupport::Nghttpd::Start(
        tavlen::testsupport::Upstream::TLS{leaf->ChainDER, leaf->KeyDER}, docroot, dir.path(), 4);
    if (!ng) return;
    nghttpd = std::move(*ng);
    std::string ca_dir = base::JoinPath(dir.path(), "proxy");
    tavlen::mitm::ServiceOptions o;
    o.ExtraRootsPEM = {upstreamCA->CertPEM()};
    service = tavlen::mitm::Service::NewService(ca_dir, o);
    tavlen::mitm::Config c;
    c.ListenAddr = "127.0.0.1:0";
    if (!service->Start(c)) return;
    std::string addr = service->Addr();
    proxyPort = std::stoi(addr.substr(addr.rfind(':') + 1));
    rootPEM = base::JoinPath(ca_dir, "ca-cert.pem");
  }
  ~Rig() {
    if (service) (void)service->Stop();
  }
  base::TempDir dir;
  std::unique_ptr<tavlen::mitm::CA> upstreamCA;
  std::unique_ptr<tavlen::testsupport::Nghttpd> nghttpd;
  std::unique_ptr<tavlen::mitm::Service> service;
  int proxyPort = 0;
  std::string rootPEM;
};

void BM_ProxyH2Requests(benchmark::State& state) {
  Rig rig;
  if (!rig.proxyPort) {
    state.SkipWithError("could not start nghttpd and the proxy");
    return;
  }
  std::string authority = "localhost:" + std::to_string(rig.nghttpd->Port());
  std::vector<std::unique_ptr<H2Client>> clients;
  for (int i = 0; i < kConnections; ++i) {
    clients.push_back(
        std::make_unique<H2Client>(rig.proxyPort, "localhost", rig.nghttpd->Port(), rig.rootPEM));
    if (!clients.back()->Connected()) {
      state.SkipWithError("no HTTP/2 connection through the proxy");
      return;
    }
    clients.back()->Start();
  }
  for (auto _ : state) {
    std::atomic<int> ok{0};
    std::vector<std::thread> threads;
    for (auto& client : clients) {
      threads.emplace_back([&, c = client.get()] {
        std::vector<int32_t> ids;
        for (int s = 0; s < kStreams; ++s) ids.push_back(c->Submit("GET", authority, "/hello.txt"));
        c->Pump(
            [&] {
              for (int32_t id : ids) {
                if (!c->replies[id].closed) return false;
              }
              return true;
            },
            std::chrono::seconds(60));
        for (int32_t id : ids) ok += c->replies[id].status == 200;
        c->replies.clear();
      });
    }
    for (auto& t : threads) t.join();
    if (ok != kConnections * kStreams) {
      state.SkipWithError("requests failed");
      break;
    }
    // The store keeps a bounded number of flows; clearing it keeps each round alike.
    rig.service->Store().Clear();
  }
  state.SetItemsProcessed(state.iterations() * kConnections * kStreams);
}
BENCHMARK(BM_ProxyH2Requests)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
