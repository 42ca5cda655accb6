#include <benchmark/benchmark.h>

#include <string>

#include "base/format.hpp"
#include "internal/util/body_format.hpp"
#include "internal/util/pretty_json.hpp"

namespace {

// A compact 10 MB body shaped like a list endpoint's answer: objects with texts, numbers of
// several forms, flags, nulls and small nested lists.
const std::string& Body() {
  static const std::string body = [] {
    std::string out = "{\"items\":[";
    for (int i = 0; out.size() < 10 * 1000 * 1000; ++i) {
      if (i) out += ',';
      out += base::Sprintf(
          R"({"id":%d,"name":"item number %d","price":%d.99,"ratio":1.5e-3,"active":%s,)"
          R"("owner":null,"tags":["alpha","beta \"quoted\"","caf\u00e9"],)"
          R"("dims":{"w":12,"h":-0,"big":123456789012345678901234567890}})",
          i, i, i % 1000, i % 2 ? "true" : "false");
    }
    out += "]}";
    return out;
  }();
  return body;
}

void BM_PrettyJSON(benchmark::State& state) {
  const std::string& body = Body();
  for (auto _ : state) {
    auto pretty = tavlen::util::PrettyJSON(body);
    benchmark::DoNotOptimize(pretty);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_PrettyJSON)->Unit(benchmark::kMillisecond);

// Without a content type the whole body is validated as JSON: the slow path.
void BM_DetectBodyKindSniffed(benchmark::State& state) {
  const std::string& body = Body();
  for (auto _ : state) {
    benchmark::DoNotOptimize(tavlen::util::DetectBodyKind("", body));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_DetectBodyKindSniffed)->Unit(benchmark::kMillisecond);

void BM_DetectBodyKindContentType(benchmark::State& state) {
  const std::string& body = Body();
  for (auto _ : state) {
    benchmark::DoNotOptimize(tavlen::util::DetectBodyKind("application/json; charset=utf-8", body));
  }
}
BENCHMARK(BM_DetectBodyKindContentType);

// What a client does per response: kind, layout and the JSON flag together.
void BM_ApplyBodyFormat(benchmark::State& state) {
  const std::string& body = Body();
  const char* content_type = state.range(0) ? "application/json" : "";
  for (auto _ : state) {
    auto f = tavlen::util::ApplyBodyFormat(content_type, body);
    benchmark::DoNotOptimize(f);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_ApplyBodyFormat)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace
