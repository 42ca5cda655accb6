/*
 * Times the cookie dialog over a full jar: showing it with its first frame, changing its filter,
 * and repainting it while nothing changes. Each benchmark builds its own fixture and a driver
 * whose page is an empty column, so the dialog is nearly all there is to lay out and draw. The
 * text engine is shared by all three, and without it they skip.
 */
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "base/file.hpp"
#include "internal/cookies/jar.hpp"
#include "internal/cookies/store.hpp"
#include "ui/cookieui/dialog.hpp"
#include "zelk/shape/engine.hpp"
#include "zelk/ui/core/ctx.hpp"
#include "zelk/ui/core/node.hpp"
#include "zelk/ui/core/styles.hpp"
#include "zelk/uitest/driver.hpp"

namespace {

namespace zui = zelk::ui;
using tavlen::cookieui::Dialog;

// Created on the first call and kept for the process. A failure is stored as null and not retried,
// so callers test the pointer before using it.
std::unique_ptr<zelk::shape::Engine>& engine() {
  static std::unique_ptr<zelk::shape::Engine> e = [] {
    auto made = zelk::shape::NewEngine(false, 1);
    return made ? std::move(*made) : nullptr;
  }();
  return e;
}

// A workspace whose jar holds as many cookies as a jar keeps, over 200 sites.
struct Fixture {
  // The store's callback reads ws through this, and the dialog holds a plain pointer to the store.
  // The declaration order ws, store, dlg therefore matters: it builds each before its user and
  // destroys it after. The fixture must also stay at one address.
  Fixture()
      : ws(std::move(*base::TempDir::Make("cookiebench"))),
        store(tavlen::cookies::NewStore([this]() -> base::Result<std::string> { return ws.path(); })) {
    zui::widgetStartup();
    auto jar = store->For("").value();
    for (size_t i = 0; i < tavlen::cookies::kMaxCookies; i++) {
      tavlen::domain::Cookie c;
      c.Name = "cookie" + std::to_string(i);
      c.Value = "value-" + std::to_string(i * 7919);
      // Names are unique but domains repeat every 200: cookie0 and cookie200 both belong to
      // host0.test.
      c.Domain = "host" + std::to_string(i % 200) + ".test";
      c.Path = "/";
      c.Enabled = true;
      c.Secure = i % 3 == 0;
      (void)jar->Upsert(c);
    }
    (void)store->Save("");
    tavlen::cookieui::Deps deps;
    deps.Store = store.get();
    dlg = Dialog::New(std::move(deps));
  }
  base::TempDir ws;
  std::unique_ptr<tavlen::cookies::Store> store;
  std::unique_ptr<Dialog> dlg;
};

void BM_CookieDialogShowFirstFrame(benchmark::State& state) {
  if (!engine()) return state.SkipWithError("no text engine");
  Fixture f;
  zelk::uitest::Driver d([](zui::Ctx&) { return zui::Column(); }, 1200, 800, engine().get());
  d.Frame();
  for (auto _ : state) {
    f.dlg->Show(d.Ctx());
    d.Frame();
  }
}
BENCHMARK(BM_CookieDialogShowFirstFrame)->Unit(benchmark::kMillisecond);

void BM_CookieDialogFilterKeystroke(benchmark::State& state) {
  if (!engine()) return state.SkipWithError("no text engine");
  Fixture f;
  zelk::uitest::Driver d([](zui::Ctx&) { return zui::Column(); }, 1200, 800, engine().get());
  f.dlg->Show(d.Ctx());
  d.Frame();
  // The first four texts occur in all 200 domains, while "host1" occurs in 111 of them: host1,
  // host10 to host19 and host100 to host199. The repeated last entry refreshes with an unchanged
  // query, and wrapping back to "h" widens it again.
  const std::vector<std::string> typed = {"h", "ho", "hos", "host", "host1", "host1"};
  size_t i = 0;
  for (auto _ : state) {
    // The query is set directly and no frame is run, so the time is that of the refresh alone,
    // without key handling or drawing.
    f.dlg->query = typed[i++ % typed.size()];
    f.dlg->refresh();
  }
}
BENCHMARK(BM_CookieDialogFilterKeystroke)->Unit(benchmark::kMillisecond);

void BM_CookieDialogIdleFrame(benchmark::State& state) {
  if (!engine()) return state.SkipWithError("no text engine");
  Fixture f;
  zelk::uitest::Driver d([](zui::Ctx&) { return zui::Column(); }, 1200, 800, engine().get());
  f.dlg->Show(d.Ctx());
  d.Frame();
  for (auto _ : state) d.Repaint();
}
BENCHMARK(BM_CookieDialogIdleFrame)->Unit(benchmark::kMillisecond);

}  // namespace
