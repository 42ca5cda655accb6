/*
 * Measures the proxy page's list over a store of 5,000 small flows: the first layout, rebuilds
 * while flows arrive, frames with nothing new, and typing in the search field. Each benchmark
 * builds a fixture, which owns the store, the page and the driver, and then moves the page's clock
 * by hand through the driver. Frames drawn before a timed loop keep the first layout out of its
 * result.
 */
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "base/file.hpp"
#include "internal/mitm/service.hpp"
#include "internal/prefs/manager.hpp"
#include "ui/pages/proxy.hpp"
#include "zelk/shape/engine.hpp"
#include "zelk/ui/core/styles.hpp"
#include "zelk/uitest/driver.hpp"

namespace {

namespace ui = zelk::ui;
using namespace std::chrono_literals;
using tavlen::mitm::Flow;

// One engine serves all fixtures and outlives them; a null result is remembered, and the
// benchmarks skip on it.
std::unique_ptr<zelk::shape::Engine>& engine() {
  static std::unique_ptr<zelk::shape::Engine> e = [] {
    auto made = zelk::shape::NewEngine(false, 1);
    return made ? std::move(*made) : nullptr;
  }();
  return e;
}

// makeFlow indexes this with i % 8, so the modulus must change with the number of entries.
const char* kKinds[] = {"json", "html", "js", "css", "image", "font", "xml", "other"};

// The result depends on i alone, so each run gets the same data. For i = 46: GET, https, host46,
// port 443, page=12, status 404, kind xml, App6, 146 bytes and a duration of 51 ms.
Flow makeFlow(uint64_t i) {
  Flow f;
  f.Method = i % 5 == 0 ? "POST" : "GET";
  f.Scheme = i % 3 == 0 ? "http" : "https";
  f.Host = "host" + std::to_string(i % 300) + ".example.com";
  f.Port = f.Scheme == "https" ? "443" : "80";
  f.Path = "/api/v1/items/" + std::to_string(i) + "?page=" + std::to_string(i % 17);
  f.URL = f.Scheme + "://" + f.Host + f.Path;
  f.Status = i % 23 == 0 ? 404 : 200;
  f.Kind = kKinds[i % 8];
  f.App = (i % 20 < 10 ? "App" : "tool") + std::to_string(i % 20);
  f.State = tavlen::mitm::StateDone;
  f.Start = base::Time(std::chrono::seconds(1700000000) + std::chrono::milliseconds(i));
  f.End = f.Start + std::chrono::milliseconds(5 + i % 900);
  f.RespSize = static_cast<int64_t>(100 + i % 50000);
  return f;
}

// A page over a stopped service whose store holds n flows.
struct fixture {
  // The member order matters: destruction runs in reverse, so the driver and the page go before
  // the service and preferences they use, and the folder goes last.
  std::unique_ptr<base::TempDir> dir;
  std::unique_ptr<tavlen::prefs::Manager> prefs;
  std::unique_ptr<tavlen::mitm::Service> svc;
  tavlen::pages::ProxyPtr page;
  std::unique_ptr<zelk::uitest::Driver> d;

  explicit fixture(int n) {
    ui::widgetStartup();
    dir = std::make_unique<base::TempDir>(std::move(*base::TempDir::Make("proxy-page-bench")));
    prefs = std::make_unique<tavlen::prefs::Manager>(tavlen::prefs::Folders{
        base::JoinPath(dir->path(), "config"), base::JoinPath(dir->path(), "legacy")});
    svc = tavlen::mitm::Service::NewService(base::JoinPath(dir->path(), "ca"));
    for (int i = 0; i < n; ++i) svc->Store().Add(makeFlow(static_cast<uint64_t>(i)));
    page = tavlen::pages::NewProxyPage(svc.get(), nullptr, nullptr, nullptr, nullptr, nullptr,
                                       nullptr, prefs.get());
    d = std::make_unique<zelk::uitest::Driver>(
        [p = page](ui::Ctx& c) { return p->Layout(c); }, 1600, 1000, engine().get());
  }
  // This body runs before any member is destroyed, so the page closes while its service still
  // exists.
  ~fixture() { page->Close(); }
};

void BM_ProxyPageFirstLayout(benchmark::State& state) {
  if (!engine()) {
    state.SkipWithError("no text engine");
    return;
  }
  for (auto _ : state) {
    // Building and destroying the fixture stay outside the clock; only Frame is timed.
    state.PauseTiming();
    auto f = std::make_unique<fixture>(5000);
    state.ResumeTiming();
    f->d->Frame();
    state.PauseTiming();
    benchmark::DoNotOptimize(f->page->table->Rows.size());
    f.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ProxyPageFirstLayout)->Unit(benchmark::kMillisecond)->Iterations(20);

// Another thread adds 1,000 flows a second; each iteration is a frame 150 ms of the page's clock
// after the previous one, so each rebuilds.
void BM_ProxyPageRebuildUnderLoad(benchmark::State& state) {
  if (!engine()) {
    state.SkipWithError("no text engine");
    return;
  }
  fixture f(5000);
  f.d->Frame();
  std::atomic<bool> stop{false};
  std::thread adder([&] {
    // Continues after the fixture's flows 0 to 4999, so no flow is made twice.
    uint64_t i = 5000;
    while (!stop) {
      f.svc->Store().Add(makeFlow(i++));
      std::this_thread::sleep_for(1ms);
    }
  });
  int64_t rebuilds = 0;
  for (auto _ : state) {
    const uint64_t before = f.page->seenVersion;
    f.d->Advance(150ms);
    f.d->Repaint();
    // The comparison adds 0 or 1, so the counter equals the iteration count when every frame
    // picked up a newer store version.
    rebuilds += f.page->seenVersion != before;
  }
  // The flag must be set before join, as the adder's loop has no other end, and the join must come
  // before f and stop go out of scope.
  stop = true;
  adder.join();
  state.counters["rebuilds"] = static_cast<double>(rebuilds);
}
BENCHMARK(BM_ProxyPageRebuildUnderLoad)->Unit(benchmark::kMillisecond)->UseRealTime();

// A frame of an unchanged store and page: no rebuild.
void BM_ProxyPageFrameWithoutRebuild(benchmark::State& state) {
  if (!engine()) {
    state.SkipWithError("no text engine");
    return;
  }
  fixture f(5000);
  f.d->Frame();
  for (auto _ : state) {
    f.d->Advance(16ms);
    f.d->Repaint();
  }
}
BENCHMARK(BM_ProxyPageFrameWithoutRebuild)->Unit(benchmark::kMillisecond);

// One letter typed into "proxy-search" and the frame that rebuilds the list for it.
void BM_ProxyPageSearchKeystroke(benchmark::State& state) {
  if (!engine()) {
    state.SkipWithError("no text engine");
    return;
  }
  fixture f(5000);
  f.d->Frame();
  f.page->query = "";
  // Tab to the search field: the first stop where a typed letter reaches the query.
  for (int i = 0; i < 60 && f.page->query.empty(); ++i) {
    f.d->Key(zelk::input::Key::Tab);
    f.d->Type("h");
    // A letter that landed in the tree's filter is removed again before the next Tab.
    if (!f.page->treeQuery.empty()) f.d->Key(zelk::input::Key::Backspace);
  }
  if (f.page->query != "h") {
    state.SkipWithError("no search field");
    return;
  }
  f.d->Key(zelk::input::Key::Backspace);
  const char letters[] = "host1";
  size_t at = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // sizeof counts the terminating zero, so the limit is 5. Five iterations type h, o, s, t and
    // 1; the sixth first erases them, untimed, and starts again at h.
    if (at == sizeof letters - 1) {
      for (size_t i = 0; i < at; ++i) f.d->Key(zelk::input::Key::Backspace);
      at = 0;
    }
    f.d->Advance(150ms);
    state.ResumeTiming();
    f.d->Type(std::string(1, letters[at++]));
  }
  state.counters["shown"] = static_cast<double>(f.page->shown.size());
}
BENCHMARK(BM_ProxyPageSearchKeystroke)->Unit(benchmark::kMillisecond);

}  // namespace
