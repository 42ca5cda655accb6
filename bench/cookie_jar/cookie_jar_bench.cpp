// Run one benchmark per process (--benchmark_filter) for a peak memory of its own: the peak is
// the process's high-water mark.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "base/file.hpp"
#include "base/url.hpp"
#include "internal/cookies/recorder.hpp"
#include "internal/cookies/store.hpp"

namespace {

namespace cookies = tavlen::cookies;

// A workspace holding the two hostile jars, made once.
struct Workspace {
  Workspace() : dir(base::TempDir::Make("cookie-jar-bench").value()) {
    const size_t levels = 8'000'000;
    files["nested"] = std::string(levels, '[') + std::string(levels, ']');
    std::string many = "[";
    for (int i = 0; i < 231'346; ++i) {
      if (i) many += ',';
      many += "{\"name\":\"c" + std::to_string(i) +
              "\",\"domain\":\"h.test\",\"path\":\"/\",\"enabled\":true}";
    }
    many += "]";
    files["many"] = std::move(many);
  }
  // Writes the jar file as it was made: a send may have written it back since.
  void Put(const std::string& id) {
    auto path = cookies::File(dir.path(), id).value();
    (void)base::MkdirAll(base::DirName(path));
    (void)base::WriteFileAtomic(path, files[id]);
  }
  std::unique_ptr<cookies::Store> NewStore() {
    return cookies::NewStore([this]() -> base::Result<std::string> { return dir.path(); });
  }
  base::TempDir dir;
  std::map<std::string, std::string> files;
};

Workspace& TheWorkspace() {
  static Workspace ws;
  return ws;
}

// What a send does with the environment's jar; the size of the Cookie header it gives.
size_t Send(cookies::Store* store, const std::string& id) {
  static const base::Url url = *base::ParseUrl("http://h.test/api");
  std::shared_ptr<cookies::CookieJar> client_jar;
  auto recorder = cookies::Attach(store, id, {}, &client_jar);
  size_t header = 0;
  if (recorder) {
    for (const auto& c : recorder->Cookies(url)) {
      header += (header ? 2 : 0) + c.Name.size() + 1 + c.Value.size();
    }
  }
  (void)store->Save(id);
  return header;
}

void Report(benchmark::State& state, size_t header) {
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["peak_MiB"] = static_cast<double>(usage.ru_maxrss) / 1024;
  state.counters["cookie_header_bytes"] = static_cast<double>(header);
}

// A fresh store each time: the send that loads the jar.
void FirstSend(benchmark::State& state, const std::string& id) {
  auto& ws = TheWorkspace();
  size_t header = 0;
  for (auto _ : state) {
    state.PauseTiming();
    ws.Put(id);
    auto store = ws.NewStore();
    state.ResumeTiming();
    header = Send(store.get(), id);
  }
  Report(state, header);
}

// The sends after the first, once the file has settled: the store reads again a file that failed
// within 50 ms of its last change.
void LaterSend(benchmark::State& state, const std::string& id) {
  auto& ws = TheWorkspace();
  ws.Put(id);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  auto store = ws.NewStore();
  Send(store.get(), id);
  size_t header = 0;
  for (auto _ : state) header = Send(store.get(), id);
  Report(state, header);
}

// The peak of the process without a send: the jar files and their texts.
void BM_Baseline(benchmark::State& state) {
  TheWorkspace();
  for (auto _ : state) {
  }
  Report(state, 0);
}

void BM_NestedFirstSend(benchmark::State& state) { FirstSend(state, "nested"); }
void BM_NestedLaterSend(benchmark::State& state) { LaterSend(state, "nested"); }
void BM_ManyFirstSend(benchmark::State& state) { FirstSend(state, "many"); }
void BM_ManyLaterSend(benchmark::State& state) { LaterSend(state, "many"); }

BENCHMARK(BM_Baseline)->Iterations(1);
BENCHMARK(BM_NestedFirstSend)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_NestedLaterSend)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ManyFirstSend)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ManyLaterSend)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1);

}  // namespace
