// A 50 MB JSON response fetched from the loopback test server through the send service, shown
// with ReplaceResponseEditor and laid out once (target: under 500 ms; the heap added beyond the
// response under 0.5x the body), and FormatJSONBody of a 10 MB body holding 1,000 placeholders
// timed beside util::PrettyJSON of the same body with the placeholders as strings (target:
// within 1.5x).
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <chrono>
#include <memory>
#include <string>

#include "base/file.hpp"
#include "bench/support/http_test_server.hpp"
#include "bench/support/text_engine.hpp"
#include "internal/domain/global_config.hpp"
#include "internal/sender/service.hpp"
#include "internal/util/pretty_json.hpp"
#include "ui/container/json_format.hpp"
#include "ui/container/response_view.hpp"
#include "zelk/input/keyboard.hpp"
#include "zelk/input/mouse.hpp"
#include "zelk/ui/core/ctx.hpp"

namespace {

using namespace tavlen;

constexpr size_t kBodyBytes = 50 * 1000 * 1000;
constexpr size_t kFormatBytes = 10 * 1000 * 1000;
constexpr int kPlaceholders = 1000;

int64_t heapInUse() {
  const struct mallinfo2 m = mallinfo2();
  return static_cast<int64_t>(m.uordblks + m.hblkhd);
}

// A JSON array of small objects, exactly n bytes, valid.
std::string jsonOfSize(size_t n) {
  std::string s = "[0";
  s.reserve(n);
  int i = 0;
  while (s.size() + 64 < n)
    s += ",{\"id\":" + std::to_string(i++) + ",\"name\":\"item\",\"ok\":true}";
  s.resize(n - 1, ' ');
  s += "]";
  return s;
}

// The 50 MB response, fetched once for the program.
std::shared_ptr<const egress::Response> bigResponse(std::string* why) {
  static std::optional<base::TempDir> files;
  static std::shared_ptr<const egress::Response> resp;
  static std::string error;
  static bool done = false;
  if (!done) {
    done = true;
    files.emplace(base::TempDir::Make("tavlen-bench-files").value());
    const std::string folder = files->path() + "/big";
    if (!base::MkdirAll(folder) ||
        !base::WriteFileAtomic(folder + "/body.json", jsonOfSize(kBodyBytes))) {
      error = "cannot write the body";
    } else {
      static bench::HTTPTestServer server(files->path());
      if (!server.port()) {
        error = "the test server did not start";
      } else {
        domain::Request req = domain::NewHTTPRequest("big");
        req.Spec.HTTP->Method = "GET";
        req.Spec.HTTP->URL = server.URL("/files/big/body.json");
        req.Spec.HTTP->Request.emplace();
        domain::GlobalConfig config;
        config.Spec.General.HTTPVersion = "http/1.1";
        config.Spec.General.RequestTimeoutSec = 120;
        config.Spec.General.ResponseSizeMb = 100;  // the default would cut the body
        auto sender = sender::New(nullptr, nullptr, nullptr, nullptr, [config] { return config; });
        domain::Environment env = domain::NewEnvironment("bench");
        auto res = sender->Send(&req, &env);
        if (!res.ok() || !res.Response) {
          error = res.Err ? res.Err->Message() : "no response";
        } else if (res.Response->Body.size() != kBodyBytes) {
          error = "the body came back cut";
        } else {
          resp = std::make_shared<const egress::Response>(std::move(*res.Response));
        }
      }
    }
  }
  *why = error;
  return resp;
}

void BM_ReplaceResponseEditorAndLayout50MB(benchmark::State& state) {
  std::string why;
  auto resp = bigResponse(&why);
  if (!resp) {
    state.SkipWithError(why.c_str());
    return;
  }
  auto ctx = zelk::ui::Ctx::New(&bench::textEngine(), nullptr, nullptr);
  zelk::input::Mouse mouse;
  zelk::input::Keyboard kb;
  int64_t added = 0;
  for (auto _ : state) {
    ctx->BeginFrame(&mouse, &kb, 1600, 1000);
    const int64_t before = heapInUse();
    auto ed = ui::container::ReplaceResponseEditor(nullptr, resp, false);
    auto root = ed->Layout(*ctx);
    root->Calculate(1600, 1000);
    ed->Layout(*ctx);
    benchmark::DoNotOptimize(ed->ContentHeight);
    added = heapInUse() - before;
    state.PauseTiming();
    ed->Close();
    ed.reset();
    state.ResumeTiming();
  }
  const double body = static_cast<double>(resp->Body.size());
  state.counters["body_MB"] = body / 1e6;
  state.counters["added_MB"] = static_cast<double>(added) / 1e6;
  state.counters["added_x_body"] = static_cast<double>(added) / body;
}
BENCHMARK(BM_ReplaceResponseEditorAndLayout50MB)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

// 10 MB of JSON whose values include 1,000 bare placeholders.
const std::string& placeholderBody() {
  static const std::string body = [] {
    std::string s = "[";
    s.reserve(kFormatBytes + 64);
    int k = 0;
    const size_t every = kFormatBytes / kPlaceholders;
    size_t next = every;
    while (s.size() < kFormatBytes) {
      if (s.size() > 1) s += ",";
      if (s.size() >= next && k < kPlaceholders) {
        s += "{\"v\":{{var_" + std::to_string(k++) + "}}}";
        next += every;
      } else {
        s += "{\"id\":12345,\"name\":\"item {{in a string}}\",\"ok\":false}";
      }
    }
    s += "]";
    return s;
  }();
  return body;
}

void BM_FormatJSONBody10MB(benchmark::State& state) {
  const std::string& body = placeholderBody();
  for (auto _ : state) {
    auto out = ui::container::FormatJSONBody(body, "    ");
    if (out.err) state.SkipWithError(out.err->Message().c_str());
    benchmark::DoNotOptimize(out.text.data());
  }
  state.counters["body_MB"] = static_cast<double>(body.size()) / 1e6;
}
BENCHMARK(BM_FormatJSONBody10MB)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same body with each placeholder as the string token the formatter puts in its place.
void BM_PrettyJSONSameBody10MB(benchmark::State& state) {
  static const std::string masked = ui::container::maskPlaceholders(placeholderBody()).first;
  for (auto _ : state) {
    auto out = util::PrettyJSON(masked);
    if (!out) state.SkipWithError(out.error().Message().c_str());
    benchmark::DoNotOptimize(out->data());
  }
  state.counters["body_MB"] = static_cast<double>(masked.size()) / 1e6;
}
BENCHMARK(BM_PrettyJSONSameBody10MB)->Unit(benchmark::kMillisecond)->UseRealTime();

// Both, one after the other in each iteration, so that a busy machine slows both alike:
// format_x_pretty is the ratio the target is about.
void BM_FormatJSONBodyOverPrettyJSON(benchmark::State& state) {
  const std::string& body = placeholderBody();
  static const std::string masked = ui::container::maskPlaceholders(body).first;
  using clock = std::chrono::steady_clock;
  clock::duration format{0}, pretty{0};
  for (auto _ : state) {
    const auto t0 = clock::now();
    auto a = ui::container::FormatJSONBody(body, "    ");
    const auto t1 = clock::now();
    auto b = util::PrettyJSON(masked);
    const auto t2 = clock::now();
    benchmark::DoNotOptimize(a.text.data());
    benchmark::DoNotOptimize(b->data());
    format += t1 - t0;
    pretty += t2 - t1;
  }
  state.counters["format_x_pretty"] =
      static_cast<double>(format.count()) / static_cast<double>(pretty.count());
}
BENCHMARK(BM_FormatJSONBodyOverPrettyJSON)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
