/*
 * Times a git status of one generated repository in three ways: through the library's Status call,
 * through the plain git command, and through the parser alone over output captured beforehand. All
 * three share one fixture, built on first use, so whichever benchmark runs first pays for the
 * set-up, but before its timed loop starts. The gap between the first two figures is what the
 * library adds to the git process.
 */
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <optional>

#include "base/file.hpp"
#include "base/process.hpp"
#include "internal/gitx/repo.hpp"

namespace {

using tavlen::gitx::Repo;

// Aborts the whole program on failure, since a half-built tree would still give timings, only
// wrong ones. An empty r means the command could not be run and carries its own error; otherwise
// git's stderr is printed.
void Git(const std::string& dir, std::vector<std::string> args) {
  auto r =
      base::RunCommand(base::Context::Background(), base::Command("git", std::move(args), dir));
  if (!r || r->code != 0) {
    std::fprintf(stderr, "set-up failed: %s\n", r ? r->err.c_str() : r.error().Message().c_str());
    std::abort();
  }
}

// 20,000 committed files in 100 folders; 1,000 of them then edited and 1,000 new ones untracked.
struct Fixture {
  // Kept outside dir: a .gitconfig within the work tree would count as one more untracked file.
  base::TempDir home = std::move(*base::TempDir::Make("gitx-bench-home"));
  base::TempDir dir = std::move(*base::TempDir::Make("gitx-bench"));
  Repo repo;

  Fixture() {
    std::string config = base::JoinPath(home.path(), ".gitconfig");
    (void)base::WriteFileAtomic(config, "[user]\n\tname = Bench\n\temail = bench@example.test\n");
    // Set before the first git call, which inherits it. The two variables shut out the user's and
    // the system's git settings, which could change what status reports; the commit below takes
    // its name and email from this file.
    setenv("GIT_CONFIG_GLOBAL", config.c_str(), 1);
    setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
    const std::string& root = dir.path();
    Git(root, {"init", "--quiet", "-b", "main"});
    for (int f = 0; f < 100; ++f) {
      std::string folder = base::JoinPath(root, "folder" + std::to_string(f));
      (void)base::MkdirAll(folder);
      for (int i = 0; i < 200; ++i) {
        (void)base::WriteFileAtomic(
            base::JoinPath(folder, "request " + std::to_string(i) + ".yaml"),
            "name: r" + std::to_string(i) + "\nmethod: GET\n");
      }
    }
    Git(root, {"add", "-A"});
    Git(root, {"commit", "--quiet", "-m", "base"});
    // The remainder picks the folder and the quotient the file: i = 457 edits folder57/request
    // 4.yaml and adds folder57/new 457.yaml. No pair repeats, so each folder gets 10 edits and 10
    // new files.
    for (int i = 0; i < 1000; ++i) {
      std::string folder = base::JoinPath(root, "folder" + std::to_string(i % 100));
      (void)base::WriteFileAtomic(
          base::JoinPath(folder, "request " + std::to_string(i / 100) + ".yaml"), "edited\n");
      (void)base::WriteFileAtomic(base::JoinPath(folder, "new " + std::to_string(i) + ".yaml"),
                                  "new\n");
    }
    auto git = tavlen::gitx::Find(base::Context::Background());
    repo = *tavlen::gitx::Open(base::Context::Background(), *git, root);
    // Refresh the index once so that both measurements read the same settled tree.
    Git(root, {"status", "--porcelain"});
  }
};

Fixture& Shared() {
  static Fixture f;
  return f;
}

void BM_GitxStatus(benchmark::State& state) {
  Fixture& f = Shared();
  auto ctx = base::Context::Background();
  for (auto _ : state) {
    auto st = f.repo.Status(ctx);
    // 1,000 edited plus 1,000 untracked files.
    if (!st || st->Changes.size() != 2000) state.SkipWithError("unexpected status");
    benchmark::DoNotOptimize(st);
  }
}

void BM_GitStatusCommandLine(benchmark::State& state) {
  Fixture& f = Shared();
  auto ctx = base::Context::Background();
  // Built once, outside the loop. BM_ParseStatus captures its input with the same arguments, so
  // the two figures can be set side by side.
  base::Command cmd = f.repo.git.command(f.repo.Root, {"status", "--porcelain=v2", "-z", "--branch",
                                                       "--untracked-files=all", "--", "."});
  for (auto _ : state) {
    auto r = base::RunCommand(ctx, cmd);
    if (!r || r->code != 0) state.SkipWithError("git failed");
    benchmark::DoNotOptimize(r);
  }
}

// The parsing alone, over the output captured once.
void BM_ParseStatus(benchmark::State& state) {
  Fixture& f = Shared();
  auto out = f.repo.run(base::Context::Background(), {"status", "--porcelain=v2", "-z", "--branch",
                                                      "--untracked-files=all", "--", "."});
  if (!out) {
    state.SkipWithError("git failed");
    return;
  }
  for (auto _ : state) {
    auto st = f.repo.parseStatus(*out);
    benchmark::DoNotOptimize(st);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * out->size()));
}

BENCHMARK(BM_ParseStatus)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GitStatusCommandLine)->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_GitxStatus)->Unit(benchmark::kMillisecond)->MinTime(3);

}  // namespace
