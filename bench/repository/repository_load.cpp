/*
 * Measures how long a workspace of YAML files takes to load, with PyYAML's C loader on the same
 * folders as a yardstick. Two data sets are generated in temporary folders on first use and shared
 * by the benchmarks: one with collections and environments, one with a flat folder of requests.
 * Objects are built through the domain constructors and written with their own MarshalYaml. The
 * loading benchmarks fetch the folder before their loop, so generating it is not timed.
 */
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/context.hpp"
#include "base/file.hpp"
#include "base/format.hpp"
#include "base/process.hpp"
#include "internal/domain/collection.hpp"
#include "internal/domain/environment.hpp"
#include "internal/domain/request.hpp"
#include "internal/domain/workspace.hpp"
#include "internal/repository/filesystem.hpp"

namespace {

using tavlen::domain::KeyValue;
using tavlen::domain::Request;

// These give 50 × 40 = 2,000 requests and 20 × 15 = 300 environment values. With one file per
// collection and one for the workspace, that makes 2,000 + 50 + 20 + 1 = 2,071 YAML files.
constexpr int kCollections = 50;
constexpr int kRequestsPerCollection = 40;
constexpr int kEnvironments = 20;
constexpr int kValuesPerEnvironment = 15;
constexpr const char* kWorkspace = "Bench";

// Each row gets the same fixed ID, so the generated files do not vary through it from run to run.
KeyValue Row(std::string key, std::string value) {
  KeyValue kv;
  kv.ID = "5f0c1b9e-8d2a-4c7b-9e3f-1a2b3c4d5e6f";
  kv.Key = std::move(key);
  kv.Value = std::move(value);
  kv.Enable = true;
  return kv;
}

// The four protocols in turn, with the content a real workspace holds.
Request MakeRequest(int i) {
  std::string name = base::Sprintf("Request %d", i);
  // Consecutive numbers spread the protocols evenly: 2,000 requests hold 500 of each, and request
  // 6 is GraphQL because 6 % 4 = 2.
  switch (i % 4) {
    case 0: {
      Request r = tavlen::domain::NewHTTPRequest(name);
      // Writing through these pointers relies on NewHTTPRequest having filled in both Spec.HTTP
      // and its Request; the other cases rely on their constructors in the same way.
      auto& http = *r.Spec.HTTP;
      http.Method = "POST";
      // The number has to agree with the rows below: for i = 8 the URL ends in page=8, and both
      // the id and page rows hold 8.
      http.URL = base::Sprintf("{{base}}/v1/orders/{id}/items?page=%d", i);
      auto& req = *http.Request;
      req.Headers = {Row("Content-Type", "application/json"), Row("X-Trace", "yes"),
                     Row("Authorization", "Bearer {{token}}")};
      req.PathParams = {Row("id", base::Sprintf("%d", i))};
      req.QueryParams = {Row("page", base::Sprintf("%d", i))};
      req.Body.Type = "json";
      req.Body.Data = base::Sprintf("{\n  \"id\": %d,\n  \"tags\": [\"a\", \"b\"]\n}", i);
      req.Auth.Type = "token";
      req.Auth.TokenAuth = tavlen::domain::TokenAuth{"{{token}}"};
      return r;
    }
    case 1: {
      Request r = tavlen::domain::NewGRPCRequest(name);
      auto& grpc = *r.Spec.GRPC;
      grpc.LasSelectedMethod = "shop.v1.Orders/Get";
      grpc.Metadata = {Row("x-tenant", "{{tenant}}")};
      grpc.Body = base::Sprintf("{\n  \"id\": %d\n}", i);
      return r;
    }
    case 2: {
      Request r = tavlen::domain::NewGraphQLRequest(name);
      auto& gql = *r.Spec.GraphQL;
      gql.Query = "query Orders($first: Int) {\n  orders(first: $first) {\n    id\n  }\n}";
      gql.Variables = "{\"first\": 10}";
      return r;
    }
    // Takes the remainder 3; as the default case it also makes every path return a request.
    default: {
      Request r = tavlen::domain::NewWebSocketRequest(name);
      r.Spec.WebSocket->Message = "{\"hello\": \"world\"}";
      return r;
    }
  }
}

void WriteText(const std::string& path, const std::string& text) {
  // The stream is a temporary, so the file is flushed and closed at the end of this statement.
  // Binary mode keeps line ends as they were marshalled.
  std::ofstream(path, std::ios::binary) << text;
}

// The workspace is written once per process, with plain writes: the benchmark measures loading.
const std::string& DataDir() {
  // Static, so the folder lasts until the process ends and every later call returns the same path.
  // If creating it fails, dir stays empty, the returned path is empty and the next call tries
  // again.
  static std::optional<base::TempDir> dir;
  static std::string path;
  if (dir) return path;
  auto made = base::TempDir::Make("tavlen-bench-repo");
  if (!made) return path;
  dir.emplace(std::move(*made));
  path = dir->path();
  std::string ws = base::JoinPath(path, kWorkspace);
  (void)base::MkdirAll(base::JoinPath(ws, "envs"));
  WriteText(base::JoinPath(ws, "_workspace.yaml"),
            *tavlen::domain::NewWorkspace(kWorkspace).MarshalYaml());
  // n runs on across collections instead of restarting, so each request in the workspace has its
  // own number. Collection 1 starts at Request 40, and each collection holds ten requests of each
  // protocol.
  int n = 0;
  for (int c = 0; c < kCollections; ++c) {
    auto col = tavlen::domain::NewCollection(base::Sprintf("Collection %d", c));
    col.Spec.Headers = {Row("X-Tenant", "{{tenant}}")};
    std::string folder = base::JoinPath(base::JoinPath(ws, "collections"), col.GetName());
    (void)base::MkdirAll(folder);
    WriteText(base::JoinPath(folder, "_collection.yaml"), *col.MarshalYaml());
    for (int r = 0; r < kRequestsPerCollection; ++r, ++n) {
      Request req = MakeRequest(n);
      // The file is named after GetName(), not after the text passed to the constructor, so the
      // names must differ within a folder or one file would overwrite another.
      WriteText(base::JoinPath(folder, req.GetName() + ".yaml"), *req.MarshalYaml());
    }
  }
  for (int e = 0; e < kEnvironments; ++e) {
    auto env = tavlen::domain::NewEnvironment(base::Sprintf("Environment %d", e));
    for (int v = 0; v < kValuesPerEnvironment; ++v) {
      env.SetKey(base::Sprintf("key%d", v), base::Sprintf("https://host-%d.example.com/v%d", e, v));
    }
    WriteText(base::JoinPath(base::JoinPath(ws, "envs"), env.GetName() + ".yaml"),
              *env.MarshalYaml());
  }
  return path;
}

constexpr int kRequestFiles = 10000;
constexpr const char* kManyWorkspace = "Many";

// A second folder: one workspace of 10,000 request files outside any collection.
const std::string& RequestFilesDir() {
  static std::optional<base::TempDir> dir;
  static std::string path;
  if (dir) return path;
  auto made = base::TempDir::Make("tavlen-bench-requests");
  if (!made) return path;
  dir.emplace(std::move(*made));
  path = dir->path();
  std::string ws = base::JoinPath(path, kManyWorkspace);
  std::string requests = base::JoinPath(ws, "requests");
  (void)base::MkdirAll(requests);
  WriteText(base::JoinPath(ws, "_workspace.yaml"),
            *tavlen::domain::NewWorkspace(kManyWorkspace).MarshalYaml());
  // Uses the same generator as the collections, so these files have the same mix, 2,500 of each
  // protocol.
  for (int i = 0; i < kRequestFiles; ++i) {
    Request req = MakeRequest(i);
    WriteText(base::JoinPath(requests, req.GetName() + ".yaml"), *req.MarshalYaml());
  }
  return path;
}

// What the catalog does when it opens a workspace: a fresh repository, then every kind.
void BM_LoadWorkspace(benchmark::State& state) {
  const std::string& data = DataDir();
  size_t requests = 0;
  size_t environments = 0;
  for (auto _ : state) {
    // A new repository per iteration keeps state held in the object from carrying over to the next
    // load. The system's file cache does carry over, so later iterations may read from memory.
    auto repo = tavlen::repository::NewFilesystemV2(data, kWorkspace);
    if (!repo) {
      state.SkipWithError(repo.error().Message().c_str());
      return;
    }
    auto& r = **repo;
    auto workspaces = r.LoadWorkspaces();
    auto standalone = r.LoadRequests();
    auto collections = r.LoadCollections();
    auto envs = r.LoadEnvironments();
    auto protos = r.LoadProtoFiles();
    auto tests = r.LoadTestCases();
    if (collections.error || envs.error) {
      state.SkipWithError("the workspace did not load cleanly");
      return;
    }
    // Assigned anew in each iteration, so the counters describe the last load and not a sum. A
    // full load of the generated workspace gives 2,000 requests and 20 environments, which makes
    // the counters a check on the timing.
    requests = standalone.items.size();
    for (const auto& c : collections.items) requests += c.Spec.Requests.size();
    environments = envs.items.size();
    benchmark::DoNotOptimize(collections);
    benchmark::DoNotOptimize(envs);
  }
  state.counters["requests"] = static_cast<double>(requests);
  state.counters["environments"] = static_cast<double>(environments);
}
BENCHMARK(BM_LoadWorkspace)->Unit(benchmark::kMillisecond);

// Times LoadRequests alone, together with opening the repository, on the flat folder. A full load
// reports 10,000 requests; an error skips the benchmark, so a partial load is not reported as a
// fast one.
void BM_LoadRequestFiles(benchmark::State& state) {
  const std::string& data = RequestFilesDir();
  size_t requests = 0;
  for (auto _ : state) {
    auto repo = tavlen::repository::NewFilesystemV2(data, kManyWorkspace);
    if (!repo) {
      state.SkipWithError(repo.error().Message().c_str());
      return;
    }
    auto loaded = (*repo)->LoadRequests();
    if (loaded.error) {
      state.SkipWithError("the request files did not load cleanly");
      return;
    }
    requests = loaded.items.size();
    benchmark::DoNotOptimize(loaded);
  }
  state.counters["requests"] = static_cast<double>(requests);
}
BENCHMARK(BM_LoadRequestFiles)->Unit(benchmark::kMillisecond);

// The peer: PyYAML's C loader reading every YAML file of the same folder into Python objects,
// timed inside the interpreter (its start is left out), the median of as many passes as the
// workspace load's. Skipped when python3 or PyYAML with libyaml is missing (scripts/setup).
constexpr const char* kPeerScript = R"(
import os, sys, time, yaml
root, passes = sys.argv[1], int(sys.argv[2])
files = [os.path.join(d, f) for d, _, fs in os.walk(root) for f in fs if f.endswith('.yaml')]
times = []
for _ in range(passes):
    t0 = time.perf_counter()
    for path in files:
        with open(path, 'rb') as f:
            yaml.load(f, Loader=yaml.CSafeLoader)
    times.append(time.perf_counter() - t0)
times.sort()
print(times[len(times) // 2])
)";

void BM_PyYAMLCLoader(benchmark::State& state) {
  const std::string& data = state.range(0) == 0 ? DataDir() : RequestFilesDir();
  // With -c, Python puts the arguments that follow the script at sys.argv[1] and up: here the
  // folder and the number of passes. Of five sorted times the script prints index 5 // 2 = 2, the
  // middle one.
  base::Command cmd("python3", {"-c", kPeerScript, data, "5"});
  for (auto _ : state) {
    auto run = base::RunCommand(base::Context::Background(), cmd);
    if (!run || run->code != 0) {
      state.SkipWithError("python3 with PyYAML's C loader is not installed");
      return;
    }
    // The script prints seconds, the unit SetIterationTime expects, and strtod stops at the
    // newline after the number. Manual timing needs this call in every iteration; it keeps the
    // start of the interpreter and the file search out of the result.
    state.SetIterationTime(std::strtod(run->out.c_str(), nullptr));
  }
}
// Argument 0: the workspace of BM_LoadWorkspace; 1: the request files of BM_LoadRequestFiles.
BENCHMARK(BM_PyYAMLCLoader)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);

}  // namespace
