#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "base/file.hpp"
#include "internal/importer/importer.hpp"
#include "internal/repository/filesystem.hpp"

namespace {

// A v2.1 collection whose one top-level item is a folder nested `levels` folders deep.
std::string Nested(int levels) {
  std::string text =
      R"({"info": {"name": "Deep", "schema": )"
      R"("https://schema.getpostman.com/json/collection/v2.1.0/collection.json"}, "item": [)";
  for (int i = 0; i < levels; ++i) text += R"({"name": "f", "item": [)";
  for (int i = 0; i < levels; ++i) text += "]}";
  return text + "]}";
}

void Import(benchmark::State& state, bool want_ok) {
  const std::string text = Nested(static_cast<int>(state.range(0)));
  auto dir = base::TempDir::Make("postman-bench");
  if (!dir) {
    state.SkipWithError("no temp dir");
    return;
  }
  auto repo = tavlen::repository::NewFilesystemV2(dir->path(), "ws");
  if (!repo) {
    state.SkipWithError("no repository");
    return;
  }
  for (auto _ : state) {
    auto st = tavlen::importer::ImportPostmanCollection(text, **repo);
    if (static_cast<bool>(st) != want_ok) {
      state.SkipWithError(st ? "imported" : st.error().Message().c_str());
      return;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_RefuseDeep(benchmark::State& state) { Import(state, false); }
void BM_ImportDeep(benchmark::State& state) { Import(state, true); }

}  // namespace

BENCHMARK(BM_RefuseDeep)->Arg(12'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportDeep)->Arg(400)->Unit(benchmark::kMillisecond);
