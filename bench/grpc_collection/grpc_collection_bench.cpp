// buildCollection over a generated .proto of 200 methods (one example per method), timed beside
// the work it is made of: 200 CreateRequest calls and 200 GRPCExampleBody calls of the send
// service over the same registry. The builder's own cost (a thread and a wait per example, the
// copies) is what the ratio shows; target within 1.2x.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "base/file.hpp"
#include "base/thread.hpp"
#include "internal/repository/filesystem.hpp"
#include "internal/sender/service.hpp"
#include "ui/container/grpc/grpc.hpp"

namespace {

using namespace tavlen;

constexpr int kMethods = 200;

// Gives each method its own input message, so M7 takes In7 and no two examples come from the same
// type. The replies share Out.
std::string proto() {
  std::string s = "syntax = \"proto3\";\npackage bench;\n";
  for (int i = 0; i < kMethods; ++i) {
    const std::string n = std::to_string(i);
    s += "message In" + n + " { string name = 1; int64 count = 2; repeated string tags = 3; }\n";
  }
  s += "message Out { string ok = 1; }\nservice Bench {\n";
  for (int i = 0; i < kMethods; ++i) {
    const std::string n = std::to_string(i);
    s += "  rpc M" + n + "(In" + n + ") returns (Out);\n";
  }
  return s + "}\n";
}

void BM_BuildCollection200(benchmark::State& state) {
  auto dir = base::TempDir::Make("grpc-collection-bench");
  if (!dir) return state.SkipWithError("no temp dir");
  const std::string file = dir->path() + "/bench.proto";
  if (!base::WriteFileAtomic(file, proto())) return state.SkipWithError("no proto file");
  auto repo = repository::NewFilesystemV2(dir->path() + "/data", "Bench");
  if (!repo) return state.SkipWithError("no repository");
  // The service gets a bare pointer to the repository, and deps below holds bare pointers to both,
  // so repo and svc must outlive the builds.
  auto svc = sender::New(repo->get(), nullptr, nullptr, nullptr,
                         [] { return domain::GlobalConfig{}; });

  domain::Request src = domain::NewGRPCRequest("source");
  src.Spec.GRPC->ServerInfo.ProtoFiles = {file};
  src.Spec.GRPC->ServerInfo.Address = "127.0.0.1:1";
  auto services = svc->LoadGRPCServices(&src, nullptr);
  // The empty check comes first because the next test indexes the list. With a different method
  // count, the build and its parts would not be comparable.
  if (!services || services->empty() || (*services)[0].Methods.size() != kMethods) {
    return state.SkipWithError("the generated file did not load");
  }
  src.Spec.GRPC->Services = *services;
  ui::container::Deps deps;
  deps.Repo = repo->get();
  deps.Sender = svc.get();

  using clock = std::chrono::steady_clock;
  // Summed by hand because both halves run within one iteration; the benchmark's own time column
  // covers them together.
  clock::duration build{0}, parts{0};
  int round = 0;
  for (auto _ : state) {
    // Gives every round fresh collection names, such as "Built 0" and "Bare 0", then "Built 1" and
    // "Bare 1".
    const std::string tag = std::to_string(round++);
    const auto t0 = clock::now();
    auto built = ui::container::grpc::buildCollection(src, nullptr, "Built " + tag, deps);
    const auto t1 = clock::now();
    if (built.err || built.collection->Spec.Requests.size() != kMethods) {
      return state.SkipWithError("the build failed");
    }
    domain::Collection col = domain::NewCollection("Bare " + tag);
    (void)(*repo)->CreateCollection(col);
    // Taken after the bare collection is created, so parts holds only the per-method work: the
    // copies, the example bodies and the stored requests.
    const auto t2 = clock::now();
    for (const auto& m : (*services)[0].Methods) {
      // r is the request that gets stored, under its own name and collection; ask below only
      // serves to fetch the example body.
      domain::Request r = src.Clone();
      r.MetaData.Name = m.Name;
      r.CollectionID = col.ID();
      r.CollectionName = col.GetName();
      r.Spec.GRPC->LasSelectedMethod = m.FullName;
      // Asked under the source's id, whose registry the service keeps, as the builder does.
      domain::Request ask = src;
      ask.Spec.GRPC->LasSelectedMethod = m.FullName;
      auto body = svc->GRPCExampleBody(&ask, nullptr);
      if (!body) return state.SkipWithError("no example");
      r.Spec.GRPC->Body = *body;
      (void)(*repo)->CreateRequest(r, &col);
    }
    const auto t3 = clock::now();
    build += t1 - t0;
    parts += t3 - t2;
  }
  // Background work has to end before this function returns and destroys the repository, the
  // service and the temporary directory.
  base::JoinBackground();
  using ms = std::chrono::duration<double, std::milli>;
  state.counters["build_ms"] = ms(build).count() / static_cast<double>(state.iterations());
  state.counters["parts_ms"] = ms(parts).count() / static_cast<double>(state.iterations());
  // A ratio of the sums, not a mean of ratios: builds of 30, 30 and 60 ms against parts of 30, 30
  // and 40 ms give 120 / 100 = 1.2.
  state.counters["ratio"] = ms(build).count() / ms(parts).count();
}
// A fixed count, because every round adds two collections and 400 requests to the same repository;
// a count picked by the library would vary the amount stored.
BENCHMARK(BM_BuildCollection200)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
