#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "base/process.hpp"
#include "internal/scripting/engine.hpp"
#include "internal/scripting/user_scope.hpp"

namespace tavlen::scripting {

inline constexpr char kSystemPython[] = "/usr/bin/python3";
inline constexpr char kBubblewrap[] = "/usr/bin/bwrap";

// Docker mode without Docker: the script server runs as a local process of ours, the steps of a
// container start mapped onto it. The "container" is the server process named by a pid file in
// the folder (0700); the "image" is server.py in that folder (0600), rewritten when its bytes
// differ from the program's own. The server runs in a bubblewrap sandbox that stands in for the
// container (the runtime read-only, a private /tmp, no home or user files, at most 256
// processes, a session keyring of its own; each run inside gets its own network namespace); it
// gets only PORT, TAVLEN_EXECUTOR_TOKEN, PATH, LANG, HOME and TAVLEN_EXECUTOR_PARENT_FD (a socket
// from the program that ends when the program does, or stops the server), resource limits and
// the parent-death signal. Where the sandbox cannot run, the start fails unless the user allowed
// unsandboxed scripts; then the server runs as a plain process with a private HOME. Where the
// user's service manager delegates the memory controller (user_scope.hpp), the sandbox starts in
// a scope of its own whose cgroup it gets, so that each run gets a cgroup holding its memory;
// where that scope cannot be made, the sandbox starts as it would without one.
//
// Not thread-safe: the script executor service calls it under its start/stop lock. Children are
// forked from one thread of the engine's own, which lives as long as the engine, because the
// parent-death signal fires when the forking thread ends.
class LocalProcessEngine final : public ExecutorEngine {
 public:
  LocalProcessEngine(std::string folder, std::string script, std::string python = kSystemPython,
                     std::string bubblewrap = kBubblewrap);
  ~LocalProcessEngine() override;

  base::Result<bool> isContainerExists(std::string_view name) override;
  base::Status forceRemoveContainer(std::string_view name) override;
  base::Result<ImageState> isImageUpToDate(std::string_view image) override;
  base::Status removeImage(std::string_view image) override;
  base::Status pullImage(const base::Context& ctx, std::string_view image) override;
  base::Status runContainer(std::string_view image, std::string_view name,
                            const std::vector<std::string>& ports,
                            const std::vector<std::string>& env) override;
  void ServerAnswered() override;
  base::Status waitForPort(const base::Context& ctx, std::string_view host, std::string_view port,
                           std::chrono::milliseconds timeout) override;
  bool RunsContainers() const override { return false; }
  // The server process: how it ended ("exit status 3", "signal: killed"), whatever the name.
  base::Result<std::optional<std::string>> containerEnded(const base::Context& ctx,
                                                          std::string_view name) override;
  ServerWatch startWatch(const base::Context& ctx, std::string_view name) override;

  std::string ScriptPath() const;
  std::string PidFile() const;
  std::string HomeDir() const;
  // The running server's process id, or 0.
  pid_t ServerPid() const { return child_ ? child_->Pid() : 0; }
  // Whether the last start ran inside bubblewrap. Any thread.
  bool Sandboxed() const { return sandboxed_; }
  // Whether the last start ran in a scope of its own (user_scope.hpp). Any thread.
  bool Scoped() const { return scoped_; }
  // What the next starts see of the user's service manager instead of the system's (tests).
  void SetScopeProbe(ScopeProbe probe) { scope_probe_ = std::move(probe); }
  // Why scripts cannot be sandboxed here: checked at the first call (under the start lock) and
  // logged once; none when they can.
  std::optional<std::string> SandboxProblem();
  // What the check found, without checking; any thread.
  std::optional<std::string> KnownSandboxProblem() const;
  // Why runs of the sandboxed server have no network ("/dev/net/tun cannot be opened: ..."), as
  // the check found it; none when they have one or the last start was unsandboxed. Any thread.
  std::optional<std::string> KnownNetworkProblem() const;
  // Whether a start without the sandbox is allowed (the user's explicit choice).
  void AllowUnsandboxed(bool allow) { allow_unsandboxed_ = allow; }

 private:
  // The process the pid file names when it is still our server; 0 otherwise.
  pid_t leftover() const;
  // Runs fn on the spawning thread and waits for it.
  void onSpawner(std::function<void()> fn);
  // Starts the server's command with the watch socket as its descriptor kInheritedFd; scoped:
  // the command is systemd-run's, which fails unless its launcher speaks (ScopeCommand).
  base::Status spawn(base::Command cmd, bool scoped);

  std::string folder_;
  std::string script_;
  std::string python_;
  std::string bubblewrap_;
  std::optional<base::Child> child_;
  // The program's end of the socket pair the running server watches; -1 when none runs.
  int watch_fd_ = -1;
  std::atomic<bool> sandboxed_ = false;
  std::atomic<bool> scoped_ = false;
  std::optional<ScopeProbe> scope_probe_;
  bool allow_unsandboxed_ = false;
  // When the running server was started.
  std::chrono::steady_clock::time_point started_at_;
  bool sandbox_checked_ = false;
  // Why the last start that could not plan a scope got none, as the console was told.
  std::string said_scope_why_;
  mutable std::mutex problem_mu_;
  std::optional<std::string> sandbox_problem_;  // guarded by problem_mu_
  // The runs' network as the sandbox check found it: the helper's path, or "none: " and why.
  std::string network_;  // guarded by problem_mu_

  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> tasks_;  // guarded by mu_
  std::jthread spawner_;
};

}  // namespace tavlen::scripting
