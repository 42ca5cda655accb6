/*
 * Measures the HAR export of 5,000 made-up exchanges: how long it takes, and how far the process's
 * memory peaks above its starting level, as a multiple of the document's size. The memory readings
 * come from Linux's /proc and are taken with the timer paused. A second benchmark copies a buffer
 * of fixed size, as a lower bound to hold the export time against.
 */
#include <benchmark/benchmark.h>

#include <fstream>
#include <string>
#include <vector>

#include "internal/mitm/har.hpp"
#include "tests/support/upstream/upstream.hpp"

namespace {

using namespace tavlen::mitm;
using tavlen::testsupport::StatusKiB;

// What the proxy page exports after a busy session: finished JSON exchanges.
std::vector<FlowRef> Flows() {
  std::string body = "[";
  // Stops at the first item that reaches 20,416 bytes. An item is about 75 bytes long, so the body
  // ends close to 20 KiB.
  for (int i = 0; body.size() < 20 * 1024 - 64; ++i) {
    if (i) body += ',';
    body += R"({"id":)" + std::to_string(i) + R"(,"name":"item <)" + std::to_string(i) +
            R"(>","tags":["a","b"],"price":12.5,"active":true})";
  }
  body += "]";
  std::vector<FlowRef> flows;
  base::Time start = base::Now();
  for (int i = 0; i < 5000; ++i) {
    Flow f;
    // Flows start 3 ms apart but last 12.345 ms, so neighbours overlap: flow 1 starts at 3 ms,
    // before flow 0 ends.
    f.Start = start + std::chrono::milliseconds(i * 3);
    f.End = f.Start + std::chrono::microseconds(12345);
    f.State = StateDone;
    // Every fourth flow (0, 4, 8 and so on) is a POST, 1,250 in all; the same test below gives
    // just those a request body.
    f.Method = i % 4 ? "GET" : "POST";
    f.URL = "https://api.example.com/v1/items?page=" + std::to_string(i) + "&sort=name";
    f.Scheme = "https";
    f.Proto = "HTTP/1.1";
    auto req = std::make_shared<base::Header>();
    req->Add("Accept", "application/json");
    req->Add("User-Agent", "curl/7.88.1");
    req->Add("Cookie", "session=abc; theme=dark");
    f.ReqHeader = req;
    if (i % 4 == 0)
      f.ReqBody = SharedBytes(R"({"query":"items","page":)" + std::to_string(i) + "}");
    auto resp = std::make_shared<base::Header>();
    resp->Add("Content-Type", "application/json; charset=utf-8");
    resp->Add("Set-Cookie", "seen=1; Path=/");
    f.RespHeader = resp;
    f.Status = 200;
    f.RespBody = SharedBytes(body);
    f.RespSize = static_cast<int64_t>(body.size());
    f.Kind = "json";
    flows.push_back(std::make_shared<const Flow>(std::move(f)));
  }
  return flows;
}

void BM_HAR(benchmark::State& state) {
  auto flows = Flows();
  size_t doc = 0;
  double worst_ratio = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // Needed in each pass: without it the peak would still hold the highest value of an earlier
    // pass. The temporary stream closes at the end of the statement, so the reset is done before
    // the next line reads.
    std::ofstream("/proc/self/clear_refs") << "5";  // resets the peak RSS
    long before = StatusKiB("VmRSS:");
    state.ResumeTiming();
    auto text = HAR(flows, "v0.14.1");
    state.PauseTiming();
    long peak = StatusKiB("VmHWM:");
    doc = text->size();
    // The readings are in KiB, hence the 1024: a growth of 288,768 KiB (282 MiB) for a 141 MiB
    // document gives 2.0. The worst pass is kept.
    worst_ratio = std::max(worst_ratio, static_cast<double>(peak - before) * 1024 / doc);
    // Released while the timer is paused, so freeing is not timed and the next pass does not start
    // with this document still in memory.
    text = {};
    state.ResumeTiming();
  }
  state.counters["doc_MiB"] = static_cast<double>(doc) / (1 << 20);
  state.counters["peak_growth_x_doc"] = worst_ratio;
}
BENCHMARK(BM_HAR)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

namespace {

// The floor on this machine: making a fresh buffer of the document's size and filling it, which
// is mostly the cost of faulting its pages in.
void BM_FreshBufferOfDocumentSize(benchmark::State& state) {
  // A fixed number, not taken from BM_HAR. Compare it with the doc_MiB counter after changing
  // Flows.
  const size_t size = 141 << 20;
  std::string source(size, 'x');
  for (auto _ : state) {
    std::string copy(source);
    benchmark::DoNotOptimize(copy.data());
  }
}
BENCHMARK(BM_FreshBufferOfDocumentSize)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
