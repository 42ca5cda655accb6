#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "base/format.hpp"
#include "internal/util/body_format.hpp"
#include "internal/util/pretty_json.hpp"
#include "internal/util/pretty_xml.hpp"

// Bytes allocated now and at most since the last reset, to report the peak memory of a layout.
namespace {
std::atomic<size_t> g_live{0};
std::atomic<size_t> g_peak{0};
std::atomic<size_t> g_allocations{0};
}  // namespace

void* operator new(size_t size) {
  size_t* p = static_cast<size_t*>(std::malloc(size + sizeof(max_align_t)));
  if (!p) throw std::bad_alloc();
  *p = size;
  size_t live = g_live.fetch_add(size) + size;
  size_t peak = g_peak.load();
  while (live > peak && !g_peak.compare_exchange_weak(peak, live)) {
  }
  g_allocations.fetch_add(1);
  return reinterpret_cast<char*>(p) + sizeof(max_align_t);
}
void operator delete(void* ptr) noexcept {
  if (!ptr) return;
  size_t* p = reinterpret_cast<size_t*>(static_cast<char*>(ptr) - sizeof(max_align_t));
  g_live.fetch_sub(*p);
  std::free(p);
}
void operator delete(void* ptr, size_t) noexcept { operator delete(ptr); }

namespace {

void ResetPeak() {
  g_peak.store(g_live.load());
  g_allocations.store(0);
}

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

// allocations per call counts the output buffer's growth: 1 means it was sized once.
void BM_PrettyJSON(benchmark::State& state) {
  const std::string& body = Body();
  size_t allocations = 0;
  for (auto _ : state) {
    ResetPeak();
    auto pretty = tavlen::util::PrettyJSON(body);
    allocations += g_allocations.load();
    benchmark::DoNotOptimize(pretty);
  }
  state.counters["allocations_per_call"] =
      static_cast<double>(allocations) / static_cast<double>(state.iterations());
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

// A compact 10 MB XML answer: records with attributes, text and an empty element each. Measured
// and then written: the reader runs twice.
void BM_PrettyXML(benchmark::State& state) {
  static const std::string body = [] {
    std::string out = "<?xml version=\"1.0\"?><items>";
    for (int i = 0; out.size() < 10 * 1000 * 1000; ++i) {
      out += base::Sprintf(
          R"(<item id="%d" kind="plain"><name>item number %d</name><price cur="EUR">%d.99</price>)"
          R"(<tags><tag>alpha</tag><tag>beta &amp; gamma</tag></tags><note/></item>)",
          i, i, i % 1000);
    }
    out += "</items>";
    return out;
  }();
  for (auto _ : state) {
    auto pretty = tavlen::util::PrettyXML(body);
    benchmark::DoNotOptimize(pretty);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_PrettyXML)->Unit(benchmark::kMillisecond);

// Bodies whose indentation would grow with the square of their size: 20 KB of JSON nested 9,000
// deep and 1.5 MB of nested <div>. They must be given up in time and memory in proportion.
void BM_ApplyBodyFormatHostile(benchmark::State& state) {
  std::string body;
  const char* content_type;
  if (state.range(0) == 0) {
    body = std::string(9000, '[') + "1" + std::string(9000, ']') + std::string(2000, ' ');
    content_type = "application/json";
  } else {
    while (body.size() < 1500 * 1000) body += "<div>";
    content_type = "text/html";
  }
  size_t peak = 0;
  for (auto _ : state) {
    ResetPeak();
    size_t before = g_live.load();
    auto f = tavlen::util::ApplyBodyFormat(content_type, body);
    benchmark::DoNotOptimize(f);
    peak = std::max(peak, g_peak.load() - before);
  }
  state.counters["peak_MiB"] = static_cast<double>(peak) / (1024.0 * 1024.0);
}
BENCHMARK(BM_ApplyBodyFormatHostile)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
