/*
 * Gives the git tests their repositories, files and servers. G runs plain git for set-up and
 * checks, while FoundGit and TempRepo::Open lead to the Repo under test, so expectations do not
 * depend on the code they test. Most helpers record a failure and return a fallback value, so a
 * test goes on after a failed step and may report further failures.
 */
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/file.hpp"
#include "base/process.hpp"
#include "base/strings.hpp"
#include "internal/gitx/repo.hpp"

namespace tavlen::gitx::testing {

// Runs git in the folder for a test's set-up and fails the test when git fails; input, when
// given, is its standard input.
inline std::string G(const std::string& dir, std::vector<std::string> args,
                     std::optional<std::string> input = std::nullopt) {
  // The command is built here and not by Git::command, so the options of CommonArgs are not added;
  // LC_ALL=C keeps git's messages untranslated.
  base::Command cmd("git", std::move(args), dir);
  cmd.env = {"LC_ALL=C"};
  cmd.input = std::move(input);
  auto r = base::RunCommand(base::Context::Background(), cmd);
  EXPECT_TRUE(r && r->code == 0) << "git " << base::Join(cmd.args, " ") << ": "
                                 << (r ? r->err : r.error().Message());
  return r ? r->out : "";
}

// The options every git command starts with, before its own arguments.
inline std::vector<std::string> CommonArgs(std::vector<std::string> own) {
  // The order matters to a test that compares whole argument lists: it has to match what
  // Git::command puts in front, and a change there needs the same change here.
  std::vector<std::string> args = {"-c",
                                   "core.quotepath=false",
                                   "-c",
                                   "color.ui=false",
                                   "--no-pager",
                                   "-c",
                                   "core.fsmonitor=false",
                                   "-c",
                                   "core.hooksPath=/dev/null",
                                   "-c",
                                   "protocol.ext.allow=never",
                                   "-c",
                                   "submodule.recurse=false",
                                   "-c",
                                   "fetch.recurseSubmodules=false",
                                   "-c",
                                   "push.recurseSubmodules=no",
                                   "-c",
                                   "diff.ignoreSubmodules=all",
                                   "-c",
                                   "status.submoduleSummary=false"};
  args.insert(args.end(), own.begin(), own.end());
  return args;
}

// Makes missing parent folders first. A failed ASSERT leaves only this function, and the calling
// test runs on.
inline void Write(const std::string& dir, const std::string& path, const std::string& content) {
  std::string full = base::JoinPath(dir, path);
  ASSERT_TRUE(base::MkdirAll(base::DirName(full)));
  ASSERT_TRUE(base::WriteFileAtomic(full, content));
}

// A file that cannot be read gives "<missing>", which differs from the empty text of an empty
// file.
inline std::string Read(const std::string& dir, const std::string& path) {
  return base::ReadFile(base::JoinPath(dir, path)).value_or("<missing>");
}

// Deletes the loose object a revision names (":2:path", a side's version in a conflict), as a
// repository that lost it would be; false when it could not be deleted.
inline bool LoseObject(const std::string& dir, const std::string& revision) {
  // A loose object lies in a folder named by the first two digits of its hash, in a file named by
  // the rest: "ab12..." is ab/12... . The size check covers an empty answer from rev-parse. Packed
  // objects, and folders whose .git is a file, are not handled.
  std::string object(base::TrimSpace(G(dir, {"rev-parse", revision})));
  return object.size() > 2 &&
         static_cast<bool>(base::Remove(
             base::JoinPath(dir, ".git/objects/" + object.substr(0, 2) + "/" + object.substr(2))));
}

inline Git FoundGit() {
  auto git = Find(base::Context::Background());
  EXPECT_TRUE(git) << git.error().Message();
  return git ? *git : Git{"git", ""};
}

// A temporary folder holding a fresh repository with branch "main".
struct TempRepo {
  // dir is declared before path, which is read from it, and it owns the folder, so a TempRepo must
  // outlive each Repo opened in it.
  base::TempDir dir = std::move(*base::TempDir::Make("gitx"));
  std::string path = dir.path();

  TempRepo() { G(path, {"init", "--quiet", "-b", "main"}); }

  // Stages deletions as well as new and changed files. git refuses a commit without changes, which
  // fails the test.
  void CommitAll(const std::string& message) {
    G(path, {"add", "-A"});
    G(path, {"commit", "--quiet", "-m", message});
  }
  std::string Head() const { return std::string(base::TrimSpace(G(path, {"rev-parse", "HEAD"}))); }
  Repo Open(const std::string& sub = "") const {
    return OpenPath(sub.empty() ? path : base::JoinPath(path, sub));
  }
  // Static, so that it also opens clones and linked worktrees that no TempRepo made.
  static Repo OpenPath(const std::string& dir) {
    auto repo = gitx::Open(base::Context::Background(), FoundGit(), dir);
    EXPECT_TRUE(repo) << repo.error().Message();
    return repo ? *repo : Repo{};
  }
};

// Starts tests/support/git_http_server.py (or another script there that writes its port the
// same way) with the arguments; its port, once it listens.
inline std::string StartGitServer(const std::string& state_dir, const std::string& name,
                                  std::vector<std::string> args,
                                  std::unique_ptr<base::Child>& child,
                                  const std::string& script = "git_http_server.py") {
  std::string port_file = base::JoinPath(state_dir, name + ".port");
  args.insert(args.begin(), std::string(TAVLEN_SOURCE_DIR) + "/tests/support/" + script);
  args.insert(args.end(), {"--port-file", port_file});
  base::Child::Pipes pipes;
  pipes.stdout_pipe = false;
  auto started = base::Child::Start(base::Command("/usr/bin/python3", std::move(args)), pipes);
  EXPECT_TRUE(started) << started.error().Message();
  if (!started) return "";
  // The caller owns the process from here on, even when the port is not reported in time.
  child = std::make_unique<base::Child>(std::move(*started));
  // Looks for the port file every 20 ms for at most 60 s. A server that did not start shows up
  // below as a file that cannot be read, and the port is then empty.
  for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
       !base::Exists(port_file) && std::chrono::steady_clock::now() < end;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  auto port = base::ReadFile(port_file);
  EXPECT_TRUE(port) << "the git HTTP server " << name << " did not start";
  return port ? std::string(base::TrimSpace(*port)) : "";
}

}  // namespace tavlen::gitx::testing
