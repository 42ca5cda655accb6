/*
 * Measures JSONPath work on one generated catalogue: decoding, freeing, querying and the whole
 * Get, with nlohmann's parse beside them. The text and its decoded form are function statics,
 * built on first use and shared. The query benchmarks go through RunQuery, which compiles and
 * decodes before its loop, so only evaluation is timed.
 */
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>

#include "bench/jsonpath/catalog_text.hpp"
#include "internal/jsonpath/decode.hpp"
#include "internal/jsonpath/jsonpath.hpp"

namespace {

using nlohmann::json;
using namespace tavlen::jsonpath;

// A 10 MB API response.
const std::string& Document() {
  static const std::string text = CatalogText(10'000'000);
  return text;
}

// The type is written in full because the function Document() hides the short name here. A failed
// decode aborts, as no query could run without the document.
const tavlen::jsonpath::Document& Decoded() {
  static const tavlen::jsonpath::Document doc = [] {
    auto d = Decode(Document());
    if (!d) {
      std::fprintf(stderr, "%s\n", d.error().Message().c_str());
      std::abort();
    }
    return std::move(*d);
  }();
  return doc;
}

void Report(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(Document().size()));
}

// The decode Get runs: numbers as doubles, nesting bounded. The free is timed apart.
void BM_Decode(benchmark::State& state) {
  for (auto _ : state) {
    auto d = Decode(Document());
    benchmark::DoNotOptimize(d);
    state.PauseTiming();
    // Assigning an error drops the decoded value while the clock is stopped; what is destroyed at
    // the end of the round is only the error.
    d = base::Fail("freed");
    state.ResumeTiming();
  }
  Report(state);
}
BENCHMARK(BM_Decode)->Unit(benchmark::kMillisecond);

// Freeing a decoded document alone.
void BM_DecodeFree(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto d = Decode(Document());
    state.ResumeTiming();
    d = base::Fail("freed");
    benchmark::DoNotOptimize(d);
  }
}
BENCHMARK(BM_DecodeFree)->Unit(benchmark::kMillisecond);

// The library's own parse, for reference.
void BM_PlainParse(benchmark::State& state) {
  // The parsed value is a temporary, so its free is timed too, unlike in BM_Decode.
  for (auto _ : state) benchmark::DoNotOptimize(json::parse(Document()));
  Report(state);
}
BENCHMARK(BM_PlainParse)->Unit(benchmark::kMillisecond);

void RunQuery(benchmark::State& state, const char* expression) {
  const auto& doc = Decoded();
  auto path = Compile(expression);
  if (!path) {
    state.SkipWithError(path.error().Message().c_str());
    return;
  }
  size_t matches = 0;
  for (auto _ : state) {
    auto v = path->Evaluate(doc);
    if (!v) {
      state.SkipWithError(v.error().Message().c_str());
      return;
    }
    // The count comes from the last round. For "$..id" over N items it should be 2N + 1: one id in
    // each item, one in its owner and one in meta.
    matches = v->size();
    benchmark::DoNotOptimize(v);
  }
  state.counters["matches"] = static_cast<double>(matches);
  Report(state);
}

void BM_QueryDescendantId(benchmark::State& state) { RunQuery(state, "$..id"); }
BENCHMARK(BM_QueryDescendantId)->Unit(benchmark::kMillisecond);

void BM_QueryFilter(benchmark::State& state) {
  // About half the prices exceed 500, one category in five is tools and three items in four are
  // active, so roughly 7.5% of the items pass.
  RunQuery(state, "$.items[?(@.price > 500 && @.category == 'tools' && @.active)].name");
}
BENCHMARK(BM_QueryFilter)->Unit(benchmark::kMillisecond);

// A filter applied at every level, failing on most values it meets.
void BM_QueryDescendantFilter(benchmark::State& state) {
  // Sku S17-b passes both tests, S17-a fails on size and S27-b on the pattern.
  RunQuery(state, "$..[?(@.size == 'large' && @.sku =~ '^S1')].sku");
}
BENCHMARK(BM_QueryDescendantFilter)->Unit(benchmark::kMillisecond);

// Get as callers use it: compile, decode and evaluate.
void BM_GetDescendantId(benchmark::State& state) {
  // Same expression as BM_QueryDescendantId, so the gap between them is mostly the decode and its
  // free.
  for (auto _ : state) benchmark::DoNotOptimize(Get(Document(), "$..id"));
  Report(state);
}
BENCHMARK(BM_GetDescendantId)->Unit(benchmark::kMillisecond);

}  // namespace
