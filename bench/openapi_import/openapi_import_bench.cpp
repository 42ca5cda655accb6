#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "base/file.hpp"
#include "internal/importer/importer.hpp"
#include "internal/repository/filesystem.hpp"

namespace {

// One operation whose body schema is an object of `keys` properties.
std::string WideJSON(int keys) {
  std::string doc =
      R"({"openapi": "3.0.0", "paths": {"/w": {"post": {"operationId": "w", "requestBody": )"
      R"({"content": {"application/json": {"schema": {"type": "object", "properties": {)";
  for (int i = 0; i < keys; ++i) {
    doc += (i ? ", \"p" : "\"p") + std::to_string(i) + R"(": {"type": "string"})";
  }
  return doc + "}}}}}}}}}";
}

std::string WideYAML(int keys) {
  std::string doc =
      "openapi: 3.0.0\npaths:\n  /w:\n    post:\n      operationId: w\n      requestBody:\n"
      "        content:\n          application/json:\n            schema:\n"
      "              type: object\n              properties:\n";
  for (int i = 0; i < keys; ++i)
    doc += "                p" + std::to_string(i) + ": {type: string}\n";
  return doc;
}

// One GET operation and, unused by it, a mapping of `keys` keys: the import's time is the read.
std::string UnusedMappingJSON(int keys) {
  std::string doc = R"({"openapi": "3.0.0", "paths": {"/r": {"get": {"operationId": "r"}}}, )"
                    R"("components": {"x-wide": {)";
  for (int i = 0; i < keys; ++i)
    doc += (i ? ", \"k" : "\"k") + std::to_string(i) + "\": " + std::to_string(i);
  return doc + "}}}";
}

std::string UnusedMappingYAML(int keys) {
  std::string doc =
      "openapi: 3.0.0\npaths:\n  /r:\n    get: {operationId: r}\ncomponents:\n  x-wide:\n";
  for (int i = 0; i < keys; ++i)
    doc += "    k" + std::to_string(i) + ": " + std::to_string(i) + "\n";
  return doc;
}

// `operations` operations over one shared schema of 1,000 properties.
std::string ManyOperations(int operations) {
  std::string doc = "openapi: 3.0.0\npaths:\n";
  for (int op = 0; op < operations; ++op) {
    doc += "  /r" + std::to_string(op) + ":\n    post:\n      operationId: op" +
           std::to_string(op) +
           "\n      requestBody:\n        content:\n          application/json:\n"
           "            schema: {$ref: '#/components/schemas/Wide'}\n";
  }
  doc += "components:\n  schemas:\n    Wide:\n      type: object\n      properties:\n";
  for (int p = 0; p < 1000; ++p)
    doc += "        property_" + std::to_string(p) + ": {type: integer}\n";
  return doc;
}

void Import(benchmark::State& state, const std::string& doc) {
  // Each run imports into a fresh workspace; the folders are removed after the timing.
  std::vector<base::TempDir> dirs;
  for (auto _ : state) {
    state.PauseTiming();
    auto dir = base::TempDir::Make("openapi-bench");
    if (!dir) {
      state.SkipWithError("no temp dir");
      return;
    }
    auto repo = tavlen::repository::NewFilesystemV2(dir->path(), "ws");
    dirs.push_back(std::move(*dir));
    if (!repo) {
      state.SkipWithError("no repository");
      return;
    }
    state.ResumeTiming();
    auto done = tavlen::importer::ImportOpenAPISpec(doc, **repo);
    if (!done) {
      state.SkipWithError(done.error().Message().c_str());
      return;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}

void BM_WideSchemaJSON(benchmark::State& state) {
  Import(state, WideJSON(static_cast<int>(state.range(0))));
}
void BM_WideSchemaYAML(benchmark::State& state) {
  Import(state, WideYAML(static_cast<int>(state.range(0))));
}
void BM_ReadMappingJSON(benchmark::State& state) {
  Import(state, UnusedMappingJSON(static_cast<int>(state.range(0))));
}
void BM_ReadMappingYAML(benchmark::State& state) {
  Import(state, UnusedMappingYAML(static_cast<int>(state.range(0))));
}
void BM_ManyOperations(benchmark::State& state) {
  Import(state, ManyOperations(static_cast<int>(state.range(0))));
}

}  // namespace

BENCHMARK(BM_ReadMappingJSON)->Arg(100'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadMappingYAML)->Arg(100'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WideSchemaJSON)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WideSchemaYAML)->Arg(100'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ManyOperations)->Arg(400)->Unit(benchmark::kMillisecond);
