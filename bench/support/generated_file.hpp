#pragma once

// A large generated input kept in the temporary folder between runs, and `wc -l` over it as the
// peer: making 100 MB of text takes longer than most of the benchmarks that read it.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "base/context.hpp"
#include "base/process.hpp"

namespace tavlen::bench {

// The path of `name` in the temporary folder, written by make() unless a file of a size within
// [min_size, max_size] is already there.
template <class Make>
std::string GeneratedFile(const std::string& name, uintmax_t min_size, uintmax_t max_size,
                          Make make) {
  const std::string path = (std::filesystem::temp_directory_path() / name).string();
  std::error_code ec;
  const uintmax_t size = std::filesystem::file_size(path, ec);
  if (!ec && size >= min_size && size <= max_size) return path;
  std::ofstream(path, std::ios::binary) << make();
  return path;
}

inline std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The peer on the same file in the same run, process start included.
inline void WcLines(benchmark::State& state, const std::string& path) {
  const base::Context ctx = base::Context::Background();
  for (auto _ : state) {
    auto out = base::CommandOutput(ctx, base::Command("wc", {"-l", path}));
    if (!out) {
      state.SkipWithError("wc -l failed");
      return;
    }
  }
}

}  // namespace tavlen::bench
