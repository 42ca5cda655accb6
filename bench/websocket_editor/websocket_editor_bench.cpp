/*
 * Measures how fast 100,000 WebSocket messages from a test peer get into the editor while it is
 * being drawn, and how fast a bare session just counts them. A third benchmark, with no
 * connection, times one more event into a filled message log. The two flood benchmarks share one
 * peer and one sender service, both made on first use, and build their request with floodRequest.
 * Each polls a count until the flood is in or 120 seconds have passed.
 */
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "base/context.hpp"
#include "base/thread.hpp"
#include "bench/support/text_engine.hpp"
#include "bench/support/ws_test_server.hpp"
#include "internal/sender/service.hpp"
#include "ui/container/websocket/websocket.hpp"
#include "zelk/uitest/driver.hpp"

namespace {

using namespace tavlen;
using Clock = std::chrono::steady_clock;
namespace ws = ui::container::websocket;

constexpr int64_t kMessages = 100000;
constexpr int kBytes = 100;

int64_t heapInUse() {
  const struct mallinfo2 m = mallinfo2();
  // glibc counts blocks from its arenas in uordblks and those it maps on their own, mostly large
  // ones, in hblkhd, so the sum needs both.
  return static_cast<int64_t>(m.uordblks + m.hblkhd);
}

bench::WSTestServer& server() {
  static bench::WSTestServer s;
  return s;
}

std::string floodPath() {
  return "/flood?n=" + std::to_string(kMessages) + "&s=" + std::to_string(kBytes);
}

// Editors and sessions get the service as a plain pointer, so it is a static that outlives each of
// them.
std::unique_ptr<sender::Service>& service() {
  static std::unique_ptr<sender::Service> s =
      sender::New(nullptr, nullptr, nullptr, nullptr, [] { return domain::GlobalConfig{}; });
  return s;
}

domain::Request floodRequest() {
  domain::Request r = domain::NewWebSocketRequest("flood");
  r.Spec.WebSocket->URL = server().URL(floodPath());
  r.Spec.WebSocket->Headers.clear();
  return r;
}

// The editor in a harness frame, drawing every 16 ms until the whole flood is in its log.
void BM_EditorDrainsFlood(benchmark::State& state) {
  if (!server().port()) return state.SkipWithError("the WebSocket peer did not start");
  double maxFrame = 0, rate = 0;
  int64_t heapAt5k = 0, heapEnd = 0;
  for (auto _ : state) {
    ui::container::Deps deps;
    deps.Sender = service().get();
    auto e = ws::Container::Open(floodRequest(), deps);
    e->config = [] { return domain::GlobalConfig{}; };
    zelk::uitest::Driver d([&e](zelk::ui::Ctx& ctx) { return e->Layout(ctx); }, 1400, 900,
                           &bench::textEngine());
    // The first layout is done before the clock starts and counts neither for the rate nor for the
    // longest frame.
    d.Frame();
    const auto start = Clock::now();
    e->connect();
    const auto limit = start + std::chrono::seconds(120);
    while (e->log.counts().second < kMessages && Clock::now() < limit) {
      const auto frameStart = Clock::now();
      d.Advance(std::chrono::milliseconds(16));
      d.Repaint();
      // Taken before the sleep, so it holds the work of the frame and not the wait.
      const auto took = Clock::now() - frameStart;
      maxFrame = std::max(maxFrame, std::chrono::duration<double, std::milli>(took).count());
      // Zero means not sampled yet: the heap is read once, at the first frame that finds 5,000
      // messages or more. Set against heapEnd, it shows what the rest of the flood adds.
      if (heapAt5k == 0 && e->log.counts().second >= 5000) heapAt5k = heapInUse();
      // Counts from the start of the frame: after 5 ms of work it sleeps 11 ms, after 20 ms it
      // goes on at once.
      std::this_thread::sleep_until(frameStart + std::chrono::milliseconds(16));
    }
    const double secs = std::chrono::duration<double>(Clock::now() - start).count();
    // Does not return, so the editor is still closed and the background work joined before e goes
    // out of scope.
    if (e->log.counts().second < kMessages) state.SkipWithError("the flood did not arrive");
    rate = static_cast<double>(e->log.counts().second) / secs;
    heapEnd = heapInUse();
    e->Close();
    base::JoinBackground();
  }
  state.counters["max_frame_ms"] = maxFrame;
  state.counters["msgs_per_s"] = rate;
  state.counters["heap_at_5k_MB"] = static_cast<double>(heapAt5k) / 1e6;
  state.counters["heap_end_MB"] = static_cast<double>(heapEnd) / 1e6;
}
BENCHMARK(BM_EditorDrainsFlood)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// A bare session counting the same flood's messages.
void BM_BareSessionFlood(benchmark::State& state) {
  if (!server().port()) return state.SkipWithError("the WebSocket peer did not start");
  double rate = 0;
  for (auto _ : state) {
    // The handler holds its own share of the counter, which therefore lives as long as the handler
    // does. It is atomic because the loop below reads it while messages are being added.
    auto got = std::make_shared<std::atomic<int64_t>>(0);
    domain::Request r = floodRequest();
    // Taken before the connect, so the handshake is part of the rate.
    const auto start = Clock::now();
    sender::ConnectResult c = service()->ConnectWebSocket(
        base::Context::Background(), &r, nullptr, [got](const egress::websocket::Event& ev) {
          // Other events also come through this handler; just the received messages count towards
          // the flood.
          if (ev.IsMessage() && ev.Dir == egress::websocket::kReceived) got->fetch_add(1);
        });
    if (!c.Session) return state.SkipWithError("no session");
    const auto limit = start + std::chrono::seconds(120);
    while (got->load() < kMessages && Clock::now() < limit) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    rate = static_cast<double>(got->load()) /
           std::chrono::duration<double>(Clock::now() - start).count();
    c.Session->Close();
  }
  state.counters["msgs_per_s"] = rate;
}
BENCHMARK(BM_BareSessionFlood)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// One more event into a log already full of messages of state.range(0) bytes: the time the
// editor's drain spends on it (target under 1 ms at 64 KB).
void BM_AddOneToFullLog(benchmark::State& state) {
  const size_t size = static_cast<size_t>(state.range(0));
  ws::messageLog log;
  log.init("bench");
  std::vector<ws::Event> full;
  ws::Event ev;
  ev.Dir = "received";
  ev.Kind = "text";
  ev.At = base::Now();
  for (size_t i = 0; i < ws::kMaxLogEntries; ++i) {
    // The letter changes from entry to entry (a, b, up to z, then a again), so neighbouring
    // messages differ.
    ev.Data = std::string(size, static_cast<char>('a' + i % 26));
    full.push_back(ev);
  }
  // Fills the log up to kMaxLogEntries in one call, so that each timed add meets a log at that
  // size.
  log.add(full);
  full.clear();
  ev.Data = std::string(size, 'z');
  // Made before the loop, so that building the message is not timed.
  const std::vector<ws::Event> one{ev};
  for (auto _ : state) log.add(one);
  state.counters["entries"] = static_cast<double>(log.len());
  log.close();
}
BENCHMARK(BM_AddOneToFullLog)
    ->Arg(100)
    ->Arg(16 << 10)
    ->Arg(64 << 10)
    ->Unit(benchmark::kMillisecond);

}  // namespace
