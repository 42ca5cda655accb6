#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/encoding.hpp"
#include "base/file.hpp"
#include "base/format.hpp"
#include "internal/domain/request.hpp"
#include "internal/repository/yaml_file.hpp"

// Every heap byte of the process is counted, the YAML library's own buffers included: malloc and
// its kin are replaced here and forward to the C library's.
extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void __libc_free(void*);
void* __libc_memalign(size_t, size_t);
}

namespace {
std::atomic<size_t> g_live{0};
std::atomic<size_t> g_peak{0};

void counted(void* p) {
  if (!p) return;
  size_t live = g_live.fetch_add(malloc_usable_size(p)) + malloc_usable_size(p);
  size_t peak = g_peak.load();
  while (live > peak && !g_peak.compare_exchange_weak(peak, live)) {
  }
}
void uncounted(void* p) {
  if (p) g_live.fetch_sub(malloc_usable_size(p));
}
}  // namespace

extern "C" {
void* malloc(size_t n) {
  void* p = __libc_malloc(n);
  counted(p);
  return p;
}
void* calloc(size_t n, size_t size) {
  void* p = __libc_calloc(n, size);
  counted(p);
  return p;
}
void* realloc(void* old, size_t n) {
  // Counted as the old block freed before the new one exists: the peak misses the moment both
  // do, which mremap avoids for large blocks anyway.
  uncounted(old);
  void* p = __libc_realloc(old, n);
  if (p) {
    counted(p);
  } else if (old && n) {
    counted(old);
  }
  return p;
}
void free(void* p) {
  uncounted(p);
  __libc_free(p);
}
void* memalign(size_t align, size_t n) {
  void* p = __libc_memalign(align, n);
  counted(p);
  return p;
}
void* aligned_alloc(size_t align, size_t n) { return memalign(align, n); }
int posix_memalign(void** out, size_t align, size_t n) {
  void* p = memalign(align, n);
  if (!p) return ENOMEM;
  *out = p;
  return 0;
}
}

namespace {

using tavlen::domain::Request;

// The shapes a 25 MB request file takes: a pasted body of many lines, a minified one-line body,
// and a request of many small rows (headers and query parameters).
enum shape { kLines = 0, kOneLine = 1, kRows = 2 };
constexpr size_t kTarget = 25u << 20;

// The documents written for this run, removed when it ends.
struct documents {
  std::string paths[3];
  ~documents() {
    for (const std::string& p : paths) {
      if (!p.empty()) (void)base::Remove(p);
    }
  }
};

std::string fileFor(shape s) {
  static documents written;
  std::string* paths = written.paths;
  if (!paths[s].empty()) return paths[s];
  Request req = tavlen::domain::NewHTTPRequest("Big");
  auto& http = *req.Spec.HTTP->Request;
  if (s == kRows) {
    for (int i = 0; http.Headers.size() * 120 < kTarget; ++i) {
      tavlen::domain::KeyValue kv;
      kv.ID = base::NewUUID();
      kv.Key = base::Sprintf("X-Header-%d", i);
      kv.Value = base::Sprintf("value %d of a header", i);
      kv.Enable = true;
      http.Headers.push_back(std::move(kv));
    }
  } else {
    http.Body.Type = "json";
    std::string body = "[";
    for (int i = 0; body.size() < kTarget; ++i) {
      body += base::Sprintf(R"({"id":%d,"name":"item %d","tags":["a","b"]},)", i, i);
      if (s == kLines) body += "\n";
    }
    body += "{}]";
    http.Body.Data = std::move(body);
  }
  auto yaml = req.MarshalYaml();
  if (!yaml) return {};
  std::string path = base::Sprintf("/tmp/tavlen-document-memory-%d-%d.yaml", getpid(), int(s));
  if (!base::WriteFileAtomic(path, *yaml, base::kFileMode)) return {};
  paths[s] = path;
  return path;
}

// Reads the file into a record of type T and reports the peak heap above what was live before,
// as a multiple of the file's size: the memory a load of this document needs.
template <class T>
void LoadDocument(benchmark::State& state) {
  std::string path = fileFor(static_cast<shape>(state.range(0)));
  auto info = path.empty() ? base::Result<base::FileInfo>(base::Fail("no file")) : base::Stat(path);
  if (!info) {
    state.SkipWithError("no document");
    return;
  }
  double size = static_cast<double>(info->size);
  size_t peak = 0;
  for (auto _ : state) {
    size_t before = g_live.load();
    g_peak.store(before);
    {
      auto req = tavlen::repository::LoadFromYaml<T>(path, 64u << 20);
      if (!req) {
        state.SkipWithError(req.error().Message().c_str());
        return;
      }
      benchmark::DoNotOptimize(req);
    }
    peak = std::max(peak, g_peak.load() - before);
  }
  state.counters["file_MiB"] = size / (1 << 20);
  state.counters["peak_MiB"] = static_cast<double>(peak) / (1 << 20);
  state.counters["peak_per_byte"] = static_cast<double>(peak) / size;
  state.SetBytesProcessed(static_cast<int64_t>(size) * state.iterations());
}
void BM_LoadDocument(benchmark::State& state) { LoadDocument<Request>(state); }
// Only the metadata, as a save reads it to learn which document a file holds.
void BM_LoadMetadata(benchmark::State& state) { LoadDocument<tavlen::repository::Dummy>(state); }
BENCHMARK(BM_LoadDocument)
    ->ArgName("shape")
    ->Arg(kLines)
    ->Arg(kOneLine)
    ->Arg(kRows)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);
BENCHMARK(BM_LoadMetadata)
    ->ArgName("shape")
    ->Arg(kRows)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

}  // namespace
