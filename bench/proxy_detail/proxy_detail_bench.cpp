/*
 * Measures what a large JSON body costs the proxy page, first when its editors are filled and then
 * on each later frame. Both benchmarks store one finished flow with a generated body, build a page
 * over that store and drive it through a test driver. The row click has to follow the Add call,
 * since it goes by the id that Add returns.
 */
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>

#include "base/context.hpp"
#include "base/file.hpp"
#include "base/process.hpp"
#include "internal/mitm/service.hpp"
#include "internal/prefs/manager.hpp"
#include "tests/support/upstream/upstream.hpp"
#include "ui/pages/proxy.hpp"
#include "zelk/shape/engine.hpp"
#include "zelk/ui/core/styles.hpp"
#include "zelk/uitest/driver.hpp"

namespace {

namespace ui = zelk::ui;
using namespace std::chrono_literals;

// Created on the first call and kept for the process. A failed creation is kept as null and not
// tried again, so each benchmark that asks for the engine skips. Callers borrow the pointer.
std::unique_ptr<zelk::shape::Engine>& engine() {
  static std::unique_ptr<zelk::shape::Engine> e = [] {
    auto made = zelk::shape::NewEngine(false, 1);
    return made ? std::move(*made) : nullptr;
  }();
  return e;
}

// About n bytes of minified JSON: an array of small records.
std::string minifiedJSON(size_t n) {
  std::string out = "[";
  // The size is tested before a record is added, so the text passes n by no more than one record
  // with its comma. For n = 0 or 1 the opening bracket is already enough and the result is [].
  for (size_t i = 0; out.size() < n; ++i) {
    if (i) out += ",";
    out += R"({"id":)" + std::to_string(i) + R"(,"name":"item )" + std::to_string(i) +
           R"(","tags":["a","b"],"price":{"amount":12.5,"currency":"EUR"},"ok":true})";
  }
  out += "]";
  return out;
}

void BM_ProxyDetailLargeJSON(benchmark::State& state) {
  if (!engine()) {
    state.SkipWithError("no text engine");
    return;
  }
  ui::widgetStartup();
  // Declared first and so destroyed last: the preferences and the service get paths inside this
  // folder, and the page gets raw pointers to both.
  auto dir = std::move(*base::TempDir::Make("proxy-detail-bench"));
  tavlen::prefs::Manager prefs(tavlen::prefs::Folders{base::JoinPath(dir.path(), "config"),
                                                      base::JoinPath(dir.path(), "legacy")});
  auto svc = tavlen::mitm::Service::NewService(base::JoinPath(dir.path(), "ca"));
  svc->Store().SetLimits(0, 1LL << 30);
  const std::string body = minifiedJSON(50u << 20);
  const std::string file = base::JoinPath(dir.path(), "body.json");
  (void)base::WriteFileAtomic(file, body);

  tavlen::mitm::Flow f;
  f.Method = "GET";
  f.Scheme = "https";
  f.Host = "api.example.com";
  f.Path = "/export";
  f.URL = "https://api.example.com/export";
  f.Proto = "HTTP/1.1";
  f.State = tavlen::mitm::StateDone;
  f.Status = 200;
  f.Kind = "json";
  f.RespHeader = std::make_shared<base::Header>();
  // The cast is well defined because make_shared built a non-const Header.
  const_cast<base::Header&>(*f.RespHeader).Set("Content-Type", "application/json");
  f.RespSize = static_cast<int64_t>(body.size());
  f.RespBody = tavlen::mitm::SharedBytes(body);
  f.Start = base::Time(std::chrono::seconds(1700000000));
  f.End = f.Start + 900ms;
  const uint64_t id = svc->Store().Add(std::move(f));

  auto page = tavlen::pages::NewProxyPage(svc.get(), nullptr, nullptr, nullptr, nullptr, nullptr,
                                          nullptr, &prefs);
  page->respTab = 1;
  zelk::uitest::Driver d([page](ui::Ctx& c) { return page->Layout(c); }, 1600, 1000,
                         engine().get());
  d.Frame();
  page->rowClicked(std::to_string(id));
  auto rec = *svc->Store().Get(id);

  // VmHWM is the process's peak resident memory, so the difference shows only growth beyond the
  // highest point reached during setup. A rise of 204,800 KiB for a body of 52,428,800 bytes gives
  // 204,800 × 1024 / 52,428,800 = 4 times the body.
  const long before = tavlen::testsupport::StatusKiB("VmHWM:");
  for (auto _ : state) {
    page->edFlow = nullptr;  // as when another row was shown before
    page->syncEditors(rec);
  }
  const long peak = tavlen::testsupport::StatusKiB("VmHWM:");
  state.counters["body_MB"] = static_cast<double>(body.size()) / 1e6;
  state.counters["peak_growth_x_body"] =
      static_cast<double>(peak - before) * 1024.0 / static_cast<double>(body.size());

  // A second click on the selected row rebuilds nothing.
  d.Advance(200ms);
  d.Repaint();
  // The editors from before the click are compared with those after it; a change in either one
  // sets the counter to 1.
  auto req = page->reqEd;
  auto resp = page->respEd;
  page->rowClicked(std::to_string(id));
  d.Advance(200ms);
  d.Repaint();
  state.counters["rebuilt_on_reclick"] = (page->reqEd != req || page->respEd != resp) ? 1 : 0;

  // The peer: jq's pretty printing of the same bytes.
  if (base::LookPath("jq")) {
    // Wall time of the whole child process, its start included. Without jq the counter is left
    // out, while a failed run reports -1, which no real duration can equal.
    const auto t0 = std::chrono::steady_clock::now();
    base::Command cmd("jq", {".", file});
    cmd.stderr_mode = base::StderrMode::kDiscard;
    auto r = base::RunCommand(base::Context::Background(), cmd);
    const double secs =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.counters["jq_s"] = r && r->code == 0 ? secs : -1;
  }
  page->Close();
}
// With a fixed count the library does not rerun the function to find one, so the costly setup is
// not repeated for that.
BENCHMARK(BM_ProxyDetailLargeJSON)->Unit(benchmark::kMillisecond)->Iterations(3);

// A frame of the page while a flow with a 10 MB JSON response is selected, its Body tab shown
// (target under 5 ms): the detail panes must not read the body again per frame.
void BM_ProxyFrameLargeFlowSelected(benchmark::State& state) {
  if (!engine()) {
    state.SkipWithError("no text engine");
    return;
  }
  ui::widgetStartup();
  auto dir = std::move(*base::TempDir::Make("proxy-frame-bench"));
  tavlen::prefs::Manager prefs(tavlen::prefs::Folders{base::JoinPath(dir.path(), "config"),
                                                      base::JoinPath(dir.path(), "legacy")});
  auto svc = tavlen::mitm::Service::NewService(base::JoinPath(dir.path(), "ca"));
  svc->Store().SetLimits(0, 1LL << 30);
  const std::string body = minifiedJSON(10u << 20);
  tavlen::mitm::Flow f;
  f.Method = "POST";
  f.Scheme = "https";
  f.Host = "api.example.com";
  f.Path = "/export";
  f.URL = "https://api.example.com/export";
  f.Proto = "HTTP/1.1";
  f.State = tavlen::mitm::StateDone;
  f.Status = 200;
  f.Kind = "json";
  f.ReqHeader = std::make_shared<base::Header>();
  const_cast<base::Header&>(*f.ReqHeader).Set("Content-Type", "application/json");
  // Request and response carry the same text, so both detail panes have a large body to show.
  f.ReqBody = tavlen::mitm::SharedBytes(body);
  f.RespHeader = std::make_shared<base::Header>();
  const_cast<base::Header&>(*f.RespHeader).Set("Content-Type", "application/json");
  f.RespSize = static_cast<int64_t>(body.size());
  f.RespBody = tavlen::mitm::SharedBytes(body);
  f.Start = base::Time(std::chrono::seconds(1700000000));
  f.End = f.Start + 900ms;
  const uint64_t id = svc->Store().Add(std::move(f));

  auto page = tavlen::pages::NewProxyPage(svc.get(), nullptr, nullptr, nullptr, nullptr, nullptr,
                                          nullptr, &prefs);
  page->reqTab = 2;
  page->respTab = 1;
  zelk::uitest::Driver d([page](ui::Ctx& c) { return page->Layout(c); }, 1600, 1000,
                         engine().get());
  d.Frame();
  page->rowClicked(std::to_string(id));
  // The first repaint after the click happens here, outside the loop, so the timed frames show a
  // selection that is already in place.
  d.Advance(200ms);
  d.Repaint();
  for (auto _ : state) {
    d.Advance(16ms);
    d.Repaint();
  }
  state.counters["body_MB"] = static_cast<double>(body.size()) / 1e6;
  page->Close();
}
BENCHMARK(BM_ProxyFrameLargeFlowSelected)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace
