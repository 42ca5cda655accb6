// A proxy alone in a process, so that the benchmark can read its memory and CPU time: the capture
// service, or the bare engine with no add-ons (what capture costs is the difference). Prints the
// address it listens on, serves until standard input closes, then stops.
//   proxy_bench_helper <service|bare> <ca-dir> <upstream-root.pem> <io-threads> [max-flows]
// The service keeps its default flow limit unless told otherwise, so that a long load measures
// it as it runs, at its limit, rather than a heap that only grows.
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <thread>

#include "base/file.hpp"
#include "internal/mitm/ca.hpp"
#include "internal/mitm/engine/engine.hpp"
#include "internal/mitm/service.hpp"

namespace {

class Leaves : public tavlen::mitm::engine::CertSource {
 public:
  explicit Leaves(std::shared_ptr<tavlen::mitm::CA> ca) : ca_(std::move(ca)) {}
  base::Result<std::string> GetRootCA() override { return ca_->CertDER(); }
  base::Result<std::shared_ptr<const tavlen::mitm::engine::TLSCertificate>> GetCert(
      const std::string& host) override {
    return ca_->GetCert(host);
  }

 private:
  std::shared_ptr<tavlen::mitm::CA> ca_;
};

// Each line asks for the number of stored flows; end of input ends the wait.
void Answer(const std::function<size_t()>& stored) {
  char buf[64];
  while (std::fgets(buf, sizeof buf, stdin)) {
    std::printf("%zu\n", stored());
    std::fflush(stdout);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5 && argc != 6) {
    std::fprintf(stderr,
                 "usage: proxy_bench_helper <service|bare> <ca-dir> <upstream-root.pem> "
                 "<io-threads> [max-flows]\n");
    return 2;
  }
  std::string mode = argv[1];
  auto root = base::ReadFile(argv[3]);
  if (!root) {
    std::fprintf(stderr, "%s\n", root.error().Message().c_str());
    return 1;
  }
  int threads = std::stoi(argv[4]);
  if (mode == "bare") {
    auto ca = tavlen::mitm::LoadOrCreateCA(argv[2]);
    if (!ca) {
      std::fprintf(stderr, "%s\n", ca.error().Message().c_str());
      return 1;
    }
    tavlen::mitm::engine::Options o;
    o.CertSource = std::make_shared<Leaves>(std::shared_ptr<tavlen::mitm::CA>(std::move(*ca)));
    o.ExtraRootsPEM = {*root};
    o.Threads = threads;
    auto eng = tavlen::mitm::engine::Engine::Create(o);
    if (!eng) {
      std::fprintf(stderr, "%s\n", eng.error().Message().c_str());
      return 1;
    }
    std::thread serve([&] { (void)(*eng)->Serve(); });
    std::printf("%s 0\n", (*eng)->Addr().c_str());
    std::fflush(stdout);
    Answer([] { return size_t{0}; });
    (*eng)->Close();
    serve.join();
    return 0;
  }
  tavlen::mitm::ServiceOptions o;
  o.ExtraRootsPEM = {*root};
  o.EngineThreads = threads;
  auto svc = tavlen::mitm::Service::NewService(argv[2], o);
  tavlen::mitm::Config c;
  c.ListenAddr = "127.0.0.1:0";
  c.MaxFlows = argc == 6 ? std::stoi(argv[5]) : 0;
  auto st = svc->Start(c);
  if (!st) {
    std::fprintf(stderr, "%s\n", st.error().Message().c_str());
    return 1;
  }
  std::printf("%s %zu\n", svc->Addr().c_str(), svc->Store().Len());
  std::fflush(stdout);
  Answer([&] { return svc->Store().Len(); });
  (void)svc->Stop();
  return 0;
}
