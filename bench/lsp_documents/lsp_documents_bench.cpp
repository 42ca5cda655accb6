#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "base/file.hpp"
#include "base/process.hpp"
#include "ui/langsrv/langsrv.hpp"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The service over the process-wide manager, its folder in a temporary home, and a
// pyright-langserver on PATH as a user's install would provide it.
struct Setup {
  base::TempDir tmp = base::TempDir::Make("bench-lsp-docs").value();
  std::shared_ptr<tavlen::langsrv::Service> svc;
  std::string error;

  Setup() {
    const std::string server = std::string(TAVLEN_PYRIGHT_DIR) + "/langserver.index.js";
    if (!base::Exists(server)) {
      error = "run scripts/fetch-third-party: " + server + " is missing";
      return;
    }
    const std::string bin = tmp.path() + "/bin";
    (void)base::MkdirAll(bin);
    (void)base::WriteFileAtomic(bin + "/pyright-langserver",
                                "#!/bin/sh\nexec node '" + server + "' \"$@\"\n", 0755);
    base::SetPath(bin + ":" + base::GetPath());
    ::setenv("HOME", tmp.path().c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (tmp.path() + "/config").c_str(), 1);
    svc = tavlen::langsrv::Service::New(
        tavlen::langsrv::ManagerServers(zelk::ui::DefaultLSP()),
        tavlen::langsrv::workspaceDir(), nullptr);
    svc->Apply({});
  }
};

Setup& shared() {
  static Setup s;
  return s;
}

// Asks for completion at the end of the script and waits for the answer; false on time-out.
bool complete(zelk::ui::Editor& ed, zelk::lsp::Position pos) {
  int64_t id = ed.lsp->Completion(pos);
  auto end = Clock::now() + 60s;
  while (Clock::now() < end) {
    auto [events, any] = ed.lsp->Poll();
    for (const auto& ev : events) {
      if (ev.Kind == zelk::lsp::EventKind::EventCompletion && ev.ReqID == id) {
        return !ev.Completions.empty();
      }
    }
    std::this_thread::sleep_for(1ms);
  }
  return false;
}

void BM_NewScriptEditor(benchmark::State& state) {
  Setup& s = shared();
  if (!s.error.empty()) return state.SkipWithError(s.error.c_str());
  std::vector<zelk::ui::EditorPtr> editors;
  for (auto _ : state) {
    auto ed = s.svc->NewScriptEditor("pre", "r1-pre", "import tavlen\nrequest.url\n");
    ed->AttachLSP();
    editors.push_back(ed);
  }
  for (auto& e : editors) e->Close();
}
BENCHMARK(BM_NewScriptEditor)->Unit(benchmark::kMicrosecond)->Iterations(50);

void BM_FirstCompletion(benchmark::State& state) {
  Setup& s = shared();
  if (!s.error.empty()) return state.SkipWithError(s.error.c_str());
  for (auto _ : state) {
    zelk::ui::DefaultLSP()->Restart("python");  // a cold server each time
    auto start = Clock::now();
    auto ed = s.svc->NewScriptEditor("pre", "cold-pre", "import tavlen\nrequest.");
    ed->AttachLSP();
    bool ok = complete(*ed, {1, 8});
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    ed->Close();
    if (!ok) return state.SkipWithError("no completion answer");
  }
}
BENCHMARK(BM_FirstCompletion)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

void BM_CompletionLatency(benchmark::State& state) {
  Setup& s = shared();
  if (!s.error.empty()) return state.SkipWithError(s.error.c_str());
  auto ed = s.svc->NewScriptEditor("pre", "warm-pre", "import tavlen\nrequest.");
  ed->AttachLSP();
  for (int i = 0; i < 3; ++i) {
    if (!complete(*ed, {1, 8})) return state.SkipWithError("no completion answer");
  }
  std::vector<double> ms;
  for (auto _ : state) {
    auto start = Clock::now();
    if (!complete(*ed, {1, 8})) return state.SkipWithError("no completion answer");
    double sec = std::chrono::duration<double>(Clock::now() - start).count();
    state.SetIterationTime(sec);
    ms.push_back(sec * 1000);
  }
  std::sort(ms.begin(), ms.end());
  if (!ms.empty()) state.counters["median_ms"] = ms[ms.size() / 2];
  ed->Close();
}
BENCHMARK(BM_CompletionLatency)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(30);

}  // namespace
