/*
 * Times the git page on a generated repository: reading its state, installing that reading in a
 * frame and showing a large diff, with the plain git commands as a comparison. The benchmarks
 * share one static Fixture, which builds the repository on first use, outside the timed loops. Its
 * refresh starts a reading and polls until the page has taken it over, and the frame benchmark
 * then installs that same snapshot again and again. The expected counts of changes and commits
 * follow from how the fixture is built, so the two must be changed together.
 */
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "base/file.hpp"
#include "base/process.hpp"
#include "internal/gitx/repo.hpp"
#include "ui/container/response_view.hpp"
#include "ui/pages/git.hpp"
#include "zelk/uitest/driver.hpp"

namespace {

using tavlen::pages::Git;

// Used for set-up only: a command that cannot run or exits with an error aborts the process, since
// figures from a half-built repository would mean nothing.
void GitCmd(const std::string& dir, std::vector<std::string> args, std::string input = "") {
  base::Command cmd("git", std::move(args), dir);
  if (!input.empty()) cmd.input = std::move(input);
  auto r = base::RunCommand(base::Context::Background(), cmd);
  if (!r || r->code != 0) {
    std::fprintf(stderr, "set-up failed: %s\n", r ? r->err.c_str() : r.error().Message().c_str());
    std::abort();
  }
}

// The id and name depend only on c and i, so writing the same request again with another url
// changes just that one line.
std::string request(int c, int i, const std::string& url) {
  return "kind: Request\nmetadata:\n  id: r-" + std::to_string(c) + "-" + std::to_string(i) +
         "\n  name: request " + std::to_string(i) + "\nspec:\n  url: " + url + "\n";
}

// 40 collections of 50 requests, 1,000 commits each changing one request, then 300 requests
// edited in the working tree.
struct Fixture {
  base::TempDir home = std::move(*base::TempDir::Make("git-page-bench-home"));
  base::TempDir dir = std::move(*base::TempDir::Make("git-page-bench"));
  std::unique_ptr<Git> page;
  tavlen::gitx::Repo repo;

  Fixture() {
    std::string config = base::JoinPath(home.path(), ".gitconfig");
    (void)base::WriteFileAtomic(config, "[user]\n\tname = Bench\n\temail = bench@example.test\n");
    // Set before the first git command, because child processes inherit it. The user's and the
    // system's git settings then cannot change the results or the commit identity.
    setenv("GIT_CONFIG_GLOBAL", config.c_str(), 1);
    setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
    const std::string& root = dir.path();
    GitCmd(root, {"init", "--quiet", "-b", "main"});
    (void)base::WriteFileAtomic(base::JoinPath(root, "_workspace.yaml"),
                                "kind: Workspace\nmetadata:\n  id: ws\n  name: Bench\n");
    for (int c = 0; c < 40; ++c) {
      std::string folder = base::JoinPath(root, "collections/c" + std::to_string(c));
      (void)base::MkdirAll(folder);
      (void)base::WriteFileAtomic(base::JoinPath(folder, "_collection.yaml"),
                                  "kind: Collection\nmetadata:\n  id: c" + std::to_string(c) +
                                      "\n  name: c" + std::to_string(c) + "\n");
      for (int i = 0; i < 50; ++i) {
        (void)base::WriteFileAtomic(base::JoinPath(folder, "r" + std::to_string(i) + ".yaml"),
                                    request(c, i, "http://x/" + std::to_string(i)));
      }
    }
    GitCmd(root, {"add", "-A"});
    GitCmd(root, {"commit", "--quiet", "-m", "base"});
    // 1,000 commits through fast-import, each changing one request.
    std::string stream;
    for (int n = 0; n < 1000; ++n) {
      std::string content = request(0, 0, "http://x/v" + std::to_string(n));
      // The 8 is the exact byte length of the message "change n" and must follow any change of it.
      // Each commit is one second later than the last, so the log has a clear order.
      stream += "commit refs/heads/main\ncommitter Bench <bench@example.test> " +
                std::to_string(1700000000 + n) + " +0000\ndata 8\nchange n\n";
      // Ties the first commit to the existing tip of the branch; without it the new history would
      // have no parent and lose the base commit. Later commits in the stream continue from the one
      // before.
      if (n == 0) stream += "from refs/heads/main^0\n";
      stream += "M 100644 inline collections/c0/r0.yaml\ndata " + std::to_string(content.size()) +
                "\n" + content + "\n";
    }
    GitCmd(root, {"fast-import", "--quiet", "--force"}, stream);
    // fast-import moves the branch but leaves the index and the files at the base commit. Without
    // the reset r0.yaml in c0 would show as one more change.
    GitCmd(root, {"reset", "--quiet", "--hard", "main"});
    for (int n = 0; n < 300; ++n) {
      // Spreads the edits over collections 1 to 39: n = 0 gives c1/r0, n = 39 gives c1/r1 and n =
      // 299 gives c27/r7. No file is hit twice, so there are exactly 300 changes.
      int c = 1 + n % 39;
      int i = n / 39;
      (void)base::WriteFileAtomic(
          base::JoinPath(root, "collections/c" + std::to_string(c) + "/r" + std::to_string(i) + ".yaml"),
          request(c, i, "http://y/" + std::to_string(n)));
    }
    // Status also refreshes the file data kept in the index, so the first timed reading does not
    // pay for that.
    GitCmd(root, {"status", "--porcelain"});
    tavlen::pages::GitDeps d;
    // The path is captured by copy because the page keeps this function after the constructor has
    // returned.
    d.Dir = [root]() -> base::Result<std::string> { return root; };
    page = tavlen::pages::NewGitPage(std::move(d));
    auto git = tavlen::gitx::Find(base::Context::Background());
    repo = *tavlen::gitx::Open(base::Context::Background(), *git, root);
  }

  void refresh() {
    page->Refresh();
    while (page->loading) {
      // The thread sleeps only when there was nothing to apply, so the measured time can include a
      // last wait of about 200 microseconds.
      if (!page->applyPending()) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  }
};

Fixture& Shared() {
  static Fixture f;
  return f;
}

// From Refresh to the installed reading.
void BM_GitPageRefresh(benchmark::State& state) {
  Fixture& f = Shared();
  for (auto _ : state) {
    f.refresh();
    // 300 entries are the edited files. The history is longer, but a reading is expected to hold
    // 200 commits, the same limit as -n200 in the commands below.
    if (!f.page->snap || f.page->snap->err || f.page->snap->entries.size() != 300 ||
        f.page->snap->commits.size() != 200) {
      state.SkipWithError("unexpected reading");
    }
  }
}

// The git commands the reading wraps, run alone one after the other.
void BM_GitCommandsAlone(benchmark::State& state) {
  Fixture& f = Shared();
  auto ctx = base::Context::Background();
  std::vector<std::vector<std::string>> commands = {
      {"status", "--porcelain=v2", "-z", "--branch", "--untracked-files=all", "--", "."},
      {"log", "-z", "--no-color", "-n200", "--format=%H%x1f%h%x1f%P%x1f%an%x1f%ae%x1f%at%x1f%s"},
      {"for-each-ref", "--format=%(refname)%00%(upstream:short)%00%(HEAD)", "refs/heads",
       "refs/remotes"},
  };
  for (auto _ : state) {
    for (const auto& args : commands) {
      auto r = base::RunCommand(ctx, f.repo.git.command(f.repo.Root, args));
      if (!r || r->code != 0) state.SkipWithError("git failed");
    }
  }
}

// The frame that installs a reading of 300 changes.
void BM_GitPageInstallFrame(benchmark::State& state) {
  Fixture& f = Shared();
  // Makes sure a snapshot exists even when this benchmark is run without the others.
  f.refresh();
  tavlen::pages::gitSnapshotPtr s = f.page->snap;
  zelk::uitest::Driver d([&](zelk::ui::Ctx& c) { return f.page->Layout(c); }, 1400, 900);
  // The first frame is drawn before the loop, so building the page for the first time is not
  // measured.
  d.Repaint();
  for (auto _ : state) {
    f.page->setSnapshot(s);
    d.Repaint();
  }
}

// A 2 MiB diff: its colours, the editor and the frame that shows it.
void BM_GitPageBigDiff(benchmark::State& state) {
  Fixture& f = Shared();
  std::string diff = "diff --git a/x b/x\n--- a/x\n+++ b/x\n@@ -1,1 +1,1 @@\n";
  while (diff.size() < 2097152) diff += "+added line of the diff with some text in it\n-removed\n";
  // The last append may pass the limit, so the text is cut to exactly 2 MiB, possibly in the
  // middle of a line.
  diff.resize(2097152);
  tavlen::pages::gitDiffView view;
  zelk::uitest::Driver d(
      [&](zelk::ui::Ctx&) -> zelk::ui::ViewPtr {
        // There is no editor until the first syncEditor, so the driver may ask for a view before
        // one exists. The lambda refers to view, which is declared before the driver and so
        // outlives it.
        return view.ed ? zelk::ui::ViewPtr(view.ed) : nullptr;
      },
      1400, 900);
  int n = 0;
  for (auto _ : state) {
    view.diff = diff;
    // The text is the same each time, but the key is new, so no iteration shows the diff under a
    // key already used.
    view.key = std::to_string(++n);
    f.page->syncEditor(view);
    d.Repaint();
  }
  if (view.ed) view.ed->Close();
}

BENCHMARK(BM_GitPageRefresh)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GitCommandsAlone)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GitPageInstallFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GitPageBigDiff)->Unit(benchmark::kMillisecond);

}  // namespace
