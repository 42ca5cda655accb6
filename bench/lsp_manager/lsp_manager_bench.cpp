#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "base/file.hpp"
#include "base/process.hpp"
#include "zelk/lsp/manager.hpp"

namespace {

using namespace std::chrono_literals;
using zelk::lsp::ServerConfig;

void BM_DidChangePylsp(benchmark::State& state) {
  if (!base::LookPath("pylsp")) {
    state.SkipWithError("pylsp is not installed");
    return;
  }
  auto dir = base::TempDir::Make("bench-pylsp").value();
  std::string text;
  for (int i = 0; i < 50000; ++i)
    text += "value_" + std::to_string(i) + " = " + std::to_string(i) + "\n";
  zelk::lsp::Register(".py",
                      ServerConfig{"python", "pylsp", {}, {}, {{"HOME", dir.path()}}, {}, {}});
  auto m = zelk::lsp::NewManager();
  auto doc = m->Open(dir.path() + "/big.py", [&] { return text; });
  auto ctx = base::Context::Background().WithTimeout(60s);
  (void)m->DocumentSymbols(ctx, dir.path() + "/big.py");  // waits for the handshake
  int n = 0;
  for (auto _ : state) {
    text += "x" + std::to_string(++n) + " = 1\n";
    doc->DidChange(text);
  }
  doc->Close();
  zelk::lsp::Unregister(".py");
}
BENCHMARK(BM_DidChangePylsp)->Unit(benchmark::kMicrosecond)->Iterations(200);

void BM_RestartClangd(benchmark::State& state) {
  if (!base::LookPath("clangd")) {
    state.SkipWithError("clangd is not installed");
    return;
  }
  auto dir = base::TempDir::Make("bench-clangd").value();
  (void)base::WriteFileAtomic(dir.path() + "/compile_flags.txt", "-xc++\n");
  zelk::lsp::Register(
      ".cpp", ServerConfig{"cpp",
                           "clangd",
                           {"--background-index=false"},
                           {"compile_flags.txt"},
                           {{"HOME", dir.path()}, {"XDG_CACHE_HOME", dir.path() + "/.cache"}},
                           {},
                           {}});
  auto m = zelk::lsp::NewManager();
  std::vector<std::shared_ptr<zelk::lsp::Doc>> docs;
  std::vector<std::string> paths;
  for (int i = 0; i < 20; ++i) {
    paths.push_back(dir.path() + "/f" + std::to_string(i) + ".cpp");
    std::string body = "int f" + std::to_string(i) + "() { return " + std::to_string(i) + "; }\n";
    (void)base::WriteFileAtomic(paths.back(), body);
    docs.push_back(m->Open(paths.back(), [body] { return body; }));
  }
  auto ctx = base::Context::Background().WithTimeout(60s);
  (void)m->DocumentSymbols(ctx, paths[0]);
  for (auto _ : state) {
    m->Restart("cpp");
    // Every document is attached again once a request on each is answered.
    for (const auto& p : paths) {
      auto r = m->DocumentSymbols(ctx, p);
      if (!r) state.SkipWithError(r.error().Message().c_str());
    }
  }
  for (auto& d : docs) d->Close();
  zelk::lsp::Unregister(".cpp");
}
BENCHMARK(BM_RestartClangd)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
