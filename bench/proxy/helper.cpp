// The capture service alone in a process, so that the benchmark can read its memory: prints the
// address it listens on, serves until standard input closes, then stops.
//   proxy_bench_helper <ca-dir> <upstream-root.pem> <io-threads>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "base/file.hpp"
#include "internal/mitm/service.hpp"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: proxy_bench_helper <ca-dir> <upstream-root.pem> <io-threads>\n");
    return 2;
  }
  auto root = base::ReadFile(argv[2]);
  if (!root) {
    std::fprintf(stderr, "%s\n", root.error().Message().c_str());
    return 1;
  }
  tavlen::mitm::ServiceOptions o;
  o.ExtraRootsPEM = {*root};
  o.EngineThreads = std::stoi(argv[3]);
  auto svc = tavlen::mitm::Service::NewService(argv[1], o);
  tavlen::mitm::Config c;
  c.ListenAddr = "127.0.0.1:0";
  c.MaxFlows = 1000000;
  auto st = svc->Start(c);
  if (!st) {
    std::fprintf(stderr, "%s\n", st.error().Message().c_str());
    return 1;
  }
  std::printf("%s %zu\n", svc->Addr().c_str(), svc->Store().Len());
  std::fflush(stdout);
  // Each line asks for the number of stored flows; end of input stops the proxy.
  char buf[64];
  while (std::fgets(buf, sizeof buf, stdin)) {
    std::printf("%zu\n", svc->Store().Len());
    std::fflush(stdout);
  }
  (void)svc->Stop();
  return 0;
}
