// The first decode of a response in a fresh process, freeing included, next to python3's
// json.loads of the same file in a fresh process of its own: a first decode pays for fresh
// memory, which a warm benchmark loop hides. Also "$..id" end to end (Get: decode, query, free).
//
//   jsonpath_first_decode [MB ...]     (default: 10 50)

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/context.hpp"
#include "base/file.hpp"
#include "base/process.hpp"
#include "bench/jsonpath/catalog_text.hpp"
#include "internal/jsonpath/decode.hpp"
#include "internal/jsonpath/jsonpath.hpp"

namespace {

constexpr const char* kPython = R"(
import json, sys, time
text = open(sys.argv[1], 'rb').read().decode('utf-8')
start = time.perf_counter()
value = json.loads(text)
del value
print((time.perf_counter() - start) * 1000)
)";

double Millis(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since)
      .count();
}

// In the child: one decode (or one Get) of the file and its free, in milliseconds.
int Child(const std::string& mode, const std::string& file) {
  auto text = base::ReadFile(file);
  if (!text) {
    std::fprintf(stderr, "%s\n", text.error().Message().c_str());
    return 1;
  }
  auto start = std::chrono::steady_clock::now();
  if (mode == "--decode") {
    auto d = tavlen::jsonpath::Decode(*text);
    if (!d) {
      std::fprintf(stderr, "%s\n", d.error().Message().c_str());
      return 1;
    }
  } else {
    auto v = tavlen::jsonpath::Get(*text, "$..id");
    if (!v) {
      std::fprintf(stderr, "%s\n", v.error().Message().c_str());
      return 1;
    }
  }
  std::printf("%.1f\n", Millis(start));
  return 0;
}

double Run(const std::string& program, std::vector<std::string> args) {
  auto out = base::CommandOutput(base::Context::Background(),
                                         base::Command(program, std::move(args)));
  if (!out) {
    std::fprintf(stderr, "%s\n", out.error().Message().c_str());
    std::exit(1);
  }
  return std::strtod(out->c_str(), nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && (std::string(argv[1]) == "--decode" || std::string(argv[1]) == "--get")) {
    return Child(argv[1], argv[2]);
  }
  std::vector<int> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
  if (sizes.empty()) sizes = {10, 50};

  auto dir = base::TempDir::Make("jsonpath-first-decode");
  if (!dir) {
    std::fprintf(stderr, "%s\n", dir.error().Message().c_str());
    return 1;
  }
  std::printf("%8s %14s %16s %8s %14s\n", "MB", "Decode ms", "json.loads ms", "ratio",
              "Get $..id ms");
  for (int mb : sizes) {
    const std::string file = dir->path() + "/catalog-" + std::to_string(mb) + ".json";
    if (auto w = base::WriteFileAtomic(file, CatalogText(size_t(mb) * 1'000'000)); !w) {
      std::fprintf(stderr, "%s\n", w.error().Message().c_str());
      return 1;
    }
    double ours = Run("/proc/self/exe", {"--decode", file});
    double python = Run("python3", {"-c", kPython, file});
    double get = Run("/proc/self/exe", {"--get", file});
    std::printf("%8d %14.1f %16.1f %7.2fx %14.1f\n", mb, ours, python, python / ours, get);
  }
  return 0;
}
