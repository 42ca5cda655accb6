// UpdateVariablePreviews of 20 body rules over a 10 MB JSON response, timed beside one
// jsonpath::Decode of the same body in each iteration (target: the previews within 1.2x the
// decode, since the body is decoded once for all rules).
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "internal/jsonpath/decode.hpp"
#include "ui/container/variables_table.hpp"

namespace {

using namespace tavlen;

constexpr size_t kBodyBytes = 10 * 1000 * 1000;
constexpr int kRules = 20;

// Built on the first call and kept for the process. The benchmark calls it before its loop, so
// making the text is not timed.
const egress::Response& response() {
  static const egress::Response resp = [] {
    egress::Response r;
    r.StatusCode = 200;
    std::string s = R"({"meta":{"page":1,"total":12345,"next":"/items?page=2"},"items":[)";
    // The loop overshoots the target by less than one item, so the spare 256 bytes also hold the
    // closing brackets without another allocation.
    s.reserve(kBodyBytes + 256);
    int i = 0;
    while (s.size() < kBodyBytes) {
      if (i > 0) s += ",";
      s += R"({"id":)" + std::to_string(i) + R"(,"name":"item )" + std::to_string(i) +
           R"(","price":12.5,"tags":["a","b"],"ok":true})";
      ++i;
    }
    s += "]}";
    // The copy must come before the move on the next line, which leaves s without its text.
    r.Body = s;
    r.JSON = std::move(s);
    r.IsJSON = true;
    r.BodyKind = "json";
    return r;
  }();
  return resp;
}

std::vector<domain::Variable> rules() {
  const char* paths[] = {"$.meta.page",     "$.meta.total",    "$.meta.next",
                         "$.items[0].id",   "$.items[1].name", "$.items[2].price",
                         "$.items[3].tags", "$.items[10].ok",  "$.items[100].name",
                         "$.items[1000].id"};
  std::vector<domain::Variable> out;
  for (int i = 0; i < kRules; ++i) {
    domain::Variable v;
    v.ID = "r" + std::to_string(i);
    v.TargetEnvVariable = "v" + std::to_string(i);
    v.From = "body";
    // Twenty rules share ten paths, so rules 3 and 13 both read $.items[1].name's neighbour
    // $.items[0].id.
    v.JsonPath = paths[i % 10];
    // Even rules ask for status 200 and odd ones hold 0. Rules i and i + 10 have the same parity,
    // so a path has the same status in both.
    v.OnStatusCode = i % 2 == 0 ? 200 : 0;
    v.Enable = true;
    out.push_back(std::move(v));
  }
  return out;
}

void BM_PreviewsOverDecode10MB(benchmark::State& state) {
  const auto& resp = response();
  const auto rs = rules();
  auto table = ui::container::NewVariablesTable("vars-bench", nullptr);
  ui::container::LoadVariables(*table, rs);
  using clock = std::chrono::steady_clock;
  clock::duration previews{0}, decode{0};
  for (auto _ : state) {
    const auto t0 = clock::now();
    ui::container::UpdateVariablePreviews(table.get(), rs, &resp);
    const auto t1 = clock::now();
    auto doc = jsonpath::Decode(resp.JSON);
    const auto t2 = clock::now();
    // Keeps the compiler from dropping the decode. It stands after t2, and doc is freed at the end
    // of the iteration, so neither is in the two sums.
    benchmark::DoNotOptimize(doc);
    previews += t1 - t0;
    decode += t2 - t1;
  }
  // Row 0 belongs to the rule for $.meta.page, which is 1 in the body; anything else means the
  // previews were not really computed.
  if (table->Rows[0].cell("preview") != "1") state.SkipWithError("unexpected preview");
  state.counters["previews_ms"] =
      std::chrono::duration<double, std::milli>(previews).count() / state.iterations();
  state.counters["decode_ms"] =
      std::chrono::duration<double, std::milli>(decode).count() / state.iterations();
  // A ratio of the summed times: 110 ms of previews over 100 ms of decoding gives 1.1.
  state.counters["previews_x_decode"] =
      static_cast<double>(previews.count()) / static_cast<double>(decode.count());
}
BENCHMARK(BM_PreviewsOverDecode10MB)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
