/*
 * Times the HTTP request editor with a 50 MB JSON response, and with a request of 200 query rows
 * and 100 headers. The large-body benchmarks share one response, which bigResponse fetches before
 * the timed loops begin and then keeps for the whole process. Each benchmark draws through a
 * uitest Driver: Frame gives the first picture and Repaint the later ones. Setup, copies of the
 * body and closing the editor stay outside the loop or between PauseTiming and ResumeTiming.
 */
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "base/file.hpp"
#include "bench/support/http_test_server.hpp"
#include "bench/support/text_engine.hpp"
#include "internal/sender/service.hpp"
#include "ui/container/http/http.hpp"
#include "ui/container/kv_table.hpp"
#include "ui/container/response_view.hpp"
#include "zelk/uitest/driver.hpp"

namespace {

using namespace tavlen;
using Clock = std::chrono::steady_clock;
namespace httpc = ui::container::httpc;

constexpr size_t kBodyBytes = 50 * 1000 * 1000;

// uordblks counts only what the malloc arenas hold, and a block as large as the body usually gets
// its own mapping, counted in hblkhd, so both are needed. Signed, so that a difference between two
// readings may be negative.
int64_t heapInUse() {
  const struct mallinfo2 m = mallinfo2();
  return static_cast<int64_t>(m.uordblks + m.hblkhd);
}

// Gives valid JSON of exactly n bytes, for n of 2 or more. The leading 0 lets every object start
// with a comma. An object takes at most 32 bytes, so stopping 64 short cannot overshoot; spaces,
// which JSON allows before the bracket, fill the rest up to n - 1.
std::string jsonOfSize(size_t n) {
  std::string s = "[0";
  s.reserve(n);
  int i = 0;
  while (s.size() + 64 < n) s += ",{\"id\":" + std::to_string(i++) + ",\"name\":\"item\"}";
  s.resize(n - 1, ' ');
  s += "]";
  return s;
}

// The 50 MB response, fetched once through the send service from the loopback test server.
const egress::Response* bigResponse(std::string* why) {
  static std::optional<base::TempDir> files;
  static std::optional<egress::Response> resp;
  static std::string error;
  static bool done = false;
  if (!done) {
    // Set before the work, so a failed fetch is not tried again: later callers get the same error
    // text at once.
    done = true;
    files.emplace(base::TempDir::Make("tavlen-bench-http").value());
    const std::string folder = files->path() + "/big";
    static bench::HTTPTestServer* server = nullptr;
    if (!base::MkdirAll(folder) ||
        !base::WriteFileAtomic(folder + "/body.json", jsonOfSize(kBodyBytes))) {
      error = "cannot write the body";
    } else if (server = new bench::HTTPTestServer(files->path()); !server->port()) {
      error = "the test server did not start";
    } else {
      domain::Request req = domain::NewHTTPRequest("big");
      req.Spec.HTTP->URL = server->URL("/files/big/body.json");
      domain::GlobalConfig config;
      config.Spec.General.HTTPVersion = "http/1.1";
      config.Spec.General.RequestTimeoutSec = 120;
      config.Spec.General.ResponseSizeMb = 100;  // the default would cut the body
      auto sender = sender::New(nullptr, nullptr, nullptr, nullptr, [config] { return config; });
      auto res = sender->Send(&req, nullptr);
      // A send can finish without an error and still carry no response, so both are checked, and
      // the message falls back to a fixed text when Err is empty.
      if (!res.ok() || !res.Response) {
        error = res.Err ? res.Err->Message() : "no response";
      } else {
        resp = std::move(*res.Response);
      }
    }
  }
  // why is written only on failure. The pointer refers to the static response, so it stays valid
  // between benchmarks.
  if (!resp) *why = error;
  return resp ? &*resp : nullptr;
}

std::unique_ptr<httpc::Container> openEditor(domain::Request r) {
  auto e = httpc::Container::Open(r, ui::container::Deps{});
  e->config = [] { return domain::GlobalConfig{}; };
  return e;
}

// Times the step from a finished send to its first picture: the result goes into the channel and
// one Repaint has to take it out and draw it.
void BM_ResultToFirstFrame50MB(benchmark::State& state) {
  std::string why;
  const egress::Response* big = bigResponse(&why);
  if (big == nullptr) return state.SkipWithError(why.c_str());
  int64_t added = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // A new editor for each round, since only the first showing of a body is wanted. The driver's
    // callback refers to e, so e is declared first and outlives it.
    auto e = openEditor(domain::NewHTTPRequest("big"));
    zelk::uitest::Driver d([&e](zelk::ui::Ctx& ctx) { return e->Layout(ctx); }, 1400, 900,
                           &bench::textEngine());
    d.Frame();
    // Set by hand, as no real send runs here. The check after the repaint relies on it: if it is
    // still set, the result was not taken.
    e->pending = true;
    // Copies the whole body, so it is done off the clock and before the heap reading.
    httpc::result r{*big, std::nullopt};
    const int64_t before = heapInUse();
    state.ResumeTiming();
    (void)e->resultCh->Put(std::move(r));
    d.Repaint();
    state.PauseTiming();
    // The result's copy of the body was counted before: what the editor holds in all.
    added = heapInUse() - before + static_cast<int64_t>(big->Body.size());
    if (e->pending) state.SkipWithError("the result was not shown");
    e->Close();
    state.ResumeTiming();
  }
  // Heap held as a multiple of the body, from the last round: 100,000,000 bytes would show as 2.0.
  state.counters["held_x_body"] = static_cast<double>(added) / static_cast<double>(kBodyBytes);
}
// Real time also counts the wait for work done on other threads, which CPU time of this thread
// would miss.
BENCHMARK(BM_ResultToFirstFrame50MB)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The same body in a response editor alone, without the container around it, as a measure for
// BM_ResultToFirstFrame50MB. Building the editor and its highlighter is timed; the copy of the
// body is not.
void BM_BareEditorFirstFrame50MB(benchmark::State& state) {
  std::string why;
  const egress::Response* big = bigResponse(&why);
  if (big == nullptr) return state.SkipWithError(why.c_str());
  for (auto _ : state) {
    state.PauseTiming();
    auto body = std::make_shared<const std::string>(big->Body);
    state.ResumeTiming();
    auto ed = ui::container::NewResponseEditor(body, ui::container::BodyHighlighter("json"),
                                               {zelk::ui::WithSharedContent()});
    zelk::uitest::Driver d([&ed](zelk::ui::Ctx&) { return ed; }, 1400, 900, &bench::textEngine());
    d.Frame();
    state.PauseTiming();
    ed->Close();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_BareEditorFirstFrame50MB)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_LaterFrames50MB(benchmark::State& state) {
  std::string why;
  const egress::Response* big = bigResponse(&why);
  if (big == nullptr) return state.SkipWithError(why.c_str());
  auto e = openEditor(domain::NewHTTPRequest("big"));
  zelk::uitest::Driver d([&e](zelk::ui::Ctx& ctx) { return e->Layout(ctx); }, 1400, 900,
                         &bench::textEngine());
  // Hands the result over directly, without the channel. The Frame after it takes the cost of the
  // first showing, so the loop sees repaints only.
  e->handleResult(*big, std::nullopt);
  d.Frame();
  for (auto _ : state) d.Repaint();
  e->Close();
}
BENCHMARK(BM_LaterFrames50MB)->Unit(benchmark::kMillisecond)->UseRealTime();

// A request with 200 query rows and 100 headers.
domain::Request wideRequest() {
  domain::Request r = domain::NewHTTPRequest("wide");
  // The query string spells out the same pairs as the rows below, k0=v0&k1=v1 up to k199=v199, so
  // the URL and the table agree from the start.
  std::string url = "https://api.test/items?";
  for (int i = 0; i < 200; ++i) {
    if (i > 0) url += "&";
    url += "k" + std::to_string(i) + "=v" + std::to_string(i);
  }
  r.Spec.HTTP->URL = url;
  auto& p = *r.Spec.HTTP->Request;
  for (int i = 0; i < 200; ++i) {
    p.QueryParams.push_back({.ID = "q" + std::to_string(i), .Key = "k" + std::to_string(i),
                             .Value = "v" + std::to_string(i), .Enable = true});
  }
  for (int i = 0; i < 100; ++i) {
    p.Headers.push_back({.ID = "h" + std::to_string(i), .Key = "X-H" + std::to_string(i),
                         .Value = "value", .Enable = true});
  }
  return r;
}

// Each round makes the URL one character longer, as typing would, then redraws. The new text lands
// in an additional z parameter after the 200 existing ones.
void BM_TypeIntoURLWideRequest(benchmark::State& state) {
  auto e = openEditor(wideRequest());
  zelk::uitest::Driver d([&e](zelk::ui::Ctx& ctx) { return e->Layout(ctx); }, 1400, 900,
                         &bench::textEngine());
  d.Frame();
  std::string url = e->req.Spec.HTTP->URL + "&z=";
  std::vector<double> cpu;
  for (auto _ : state) {
    url += "x";
    auto start = Clock::now();
    e->urlChanged(nullptr, url);
    d.Repaint();
    cpu.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  // The median keeps a few slow frames from distorting the figure. With 100 samples it is cpu[50],
  // the upper of the two middle values.
  std::sort(cpu.begin(), cpu.end());
  if (!cpu.empty()) state.counters["median_ms"] = cpu[cpu.size() / 2];
  e->Close();
}
BENCHMARK(BM_TypeIntoURLWideRequest)->Unit(benchmark::kMillisecond)->Iterations(100)->UseRealTime();

// Repaints with nothing changed: the floor to compare BM_TypeIntoURLWideRequest with.
void BM_IdleFrameWideRequest(benchmark::State& state) {
  auto e = openEditor(wideRequest());
  zelk::uitest::Driver d([&e](zelk::ui::Ctx& ctx) { return e->Layout(ctx); }, 1400, 900,
                         &bench::textEngine());
  d.Frame();
  for (auto _ : state) d.Repaint();
  e->Close();
}
BENCHMARK(BM_IdleFrameWideRequest)->Unit(benchmark::kMillisecond)->Iterations(100)->UseRealTime();

}  // namespace
