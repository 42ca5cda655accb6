#include "internal/scripting/local_engine.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <future>
#include <utility>

#include "base/file.hpp"
#include "base/format.hpp"
#include "base/strconv.hpp"
#include "base/strings.hpp"
#include "internal/logger/logger.hpp"
#include "internal/scripting/executor.hpp"
#include "internal/scripting/user_scope.hpp"

namespace tavlen::scripting {
namespace {

// The server's own address space, as the container of Docker mode has: a soft limit only, so
// that the server may give a run's processes the run's whole memory where a cgroup holds the sum.
constexpr long long kAddressSpace = 512LL << 20;
constexpr long long kOpenFiles = 1024;
// Where the server script appears inside the sandbox.
constexpr char kSandboxScript[] = "/executor/server.py";
constexpr int kSandboxProcesses = 256;
constexpr long long kSandboxTmpBytes = 64LL << 20;
// Root is not held to a process limit: as root the sandbox runs as nobody.
constexpr int kNobody = 65534;
// How long a stop waits for the server's last processes to end.
constexpr std::chrono::seconds kStopWait{10};
// How long systemd-run may take to make the server's scope before the server starts without
// one: a user manager answers in milliseconds; a wedged one must not hold the start for long.
constexpr std::chrono::seconds kScopeWait{5};

// What name resolution, TLS and the dynamic linker read from /etc; nothing else of it.
constexpr const char* kEtcFiles[] = {
    "/etc/ld.so.cache",   "/etc/ld.so.conf",      "/etc/ld.so.conf.d",    "/etc/alternatives",
    "/etc/resolv.conf",   "/etc/hosts",           "/etc/host.conf",       "/etc/gai.conf",
    "/etc/nsswitch.conf", "/etc/services",        "/etc/protocols",       "/etc/localtime",
    "/etc/ssl/certs",     "/etc/ssl/openssl.cnf", "/etc/ca-certificates",
};

bool Alive(pid_t pid) {
  auto stat = base::ReadFile("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) return false;
  size_t paren = stat->rfind(')');
  return paren != std::string::npos && paren + 2 < stat->size() && (*stat)[paren + 2] != 'Z';
}

// Whether 127.0.0.1:port can still be bound; a taken port fails the start at once.
bool PortFree(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return true;
  // As the server binds: connections of an earlier server still closing do not count.
  const int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  close(fd);
  return ok;
}

// The sandbox: the system's programs and libraries (the Python runtime) and the few /etc files
// above, read-only; the server script from standard input; a private /tmp, /dev and /proc; user,
// process, IPC and host name namespaces of its own. No home, no session bus, no display socket.
// The server itself shares the host's network, to listen on its loopback; each run gets a
// network namespace of its own inside (server.py), with nothing of the host's loopback or its
// abstract sockets, and the outside network through slirp4netns where that can run.
// In a scope of its own the server keeps the host's cgroup namespace: it moves itself out of the
// leaf that bubblewrap's processes hold, which a namespace rooted at that leaf would forbid; each
// run still gets a cgroup namespace of its own.
std::vector<std::string> SandboxArgs(const std::string& marker,
                                     const std::vector<std::string>& command, bool scoped = false) {
  // clang-format off
  std::vector<std::string> args = {
      "--unshare-user", "--unshare-pid", "--unshare-ipc", "--unshare-uts"};
  if (!scoped) args.push_back("--unshare-cgroup-try");
  args.insert(args.end(), {
      "--die-with-parent", "--new-session", "--cap-drop", "ALL",
      "--ro-bind", "/usr", "/usr"});
  // clang-format on
  for (const char* top : {"/bin", "/sbin", "/lib", "/lib32", "/lib64", "/libx32"}) {
    struct stat info {};
    if (lstat(top, &info) != 0) continue;
    if (S_ISLNK(info.st_mode)) {
      char target[4096];
      const ssize_t n = readlink(top, target, sizeof target);
      if (n > 0) args.insert(args.end(), {"--symlink", std::string(target, n), top});
    } else if (S_ISDIR(info.st_mode)) {
      args.insert(args.end(), {"--ro-bind", top, top});
    }
  }
  for (const char* file : kEtcFiles) args.insert(args.end(), {"--ro-bind-try", file, file});
  // clang-format off
  args.insert(args.end(), {
      // The tunnel device, for the user-mode network the server gives each run.
      "--dev", "/dev", "--dev-bind-try", "/dev/net/tun", "/dev/net/tun", "--proc", "/proc",
      "--size", std::to_string(kSandboxTmpBytes), "--perms", "1777", "--tmpfs", "/tmp",
      "--ro-bind-data", "0", kSandboxScript,
      // Names the script on the command line, so that a later start knows its own server.
      "--setenv", "TAVLEN_EXECUTOR_SCRIPT", marker,
      "--chdir", "/tmp", "--remount-ro", "/", "--"});
  // clang-format on
  args.insert(args.end(), command.begin(), command.end());
  return args;
}

base::ChildSetup SandboxSetup() {
  base::ChildSetup setup;
  setup.parent_death_signal = SIGKILL;
  setup.clean_environment = true;
  setup.limits = {{RLIMIT_NOFILE, kOpenFiles}, {RLIMIT_CORE, 0}};
  setup.soft_limits = {{RLIMIT_AS, kAddressSpace}};
  setup.new_session_keyring = true;
  if (geteuid() == 0) setup.uid = setup.gid = kNobody;
  return setup;
}

uid_t SandboxUser() { return geteuid() == 0 ? kNobody : geteuid(); }

// The scope's name: the program's and one more for each start, so that no two clash.
std::string NewScopeUnit() {
  static std::atomic<uint64_t> starts = 0;
  return base::Sprintf("tavlen-scripts-%d-%d", static_cast<int>(getpid()), ++starts);
}

// The first line the child writes, or none at end of file or (timed_out set) past the guard.
std::optional<std::string> ReadLine(int fd, std::chrono::milliseconds guard, bool* timed_out) {
  const auto until = std::chrono::steady_clock::now() + guard;
  std::string line;
  *timed_out = false;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    pollfd p{fd, POLLIN, 0};
    const int ready = left.count() > 0 ? poll(&p, 1, static_cast<int>(left.count())) : 0;
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) *timed_out = true;
    if (ready <= 0) return std::nullopt;
    char c;
    const ssize_t n = read(fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    if (c == '\n') return line;
    if (line.size() < 4096) line += c;
  }
}

}  // namespace

LocalProcessEngine::LocalProcessEngine(std::string folder, std::string script, std::string python,
                                       std::string bubblewrap)
    : folder_(std::move(folder)),
      script_(std::move(script)),
      python_(std::move(python)),
      bubblewrap_(std::move(bubblewrap)) {
  spawner_ = std::jthread([this](std::stop_token stop) {
    for (;;) {
      std::function<void()> task;
      {
        std::unique_lock lock(mu_);
        cv_.wait(lock, [&] { return stop.stop_requested() || !tasks_.empty(); });
        if (tasks_.empty()) return;
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
      task();
    }
  });
}

LocalProcessEngine::~LocalProcessEngine() {
  (void)forceRemoveContainer("");
  {
    std::lock_guard lock(mu_);
    spawner_.request_stop();
  }
  cv_.notify_all();
}

void LocalProcessEngine::onSpawner(std::function<void()> fn) {
  std::promise<void> done;
  auto finished = done.get_future();
  {
    std::lock_guard lock(mu_);
    tasks_.push_back([&] {
      fn();
      done.set_value();
    });
  }
  cv_.notify_all();
  finished.wait();
}

std::string LocalProcessEngine::ScriptPath() const { return base::JoinPath(folder_, "server.py"); }
std::string LocalProcessEngine::PidFile() const { return base::JoinPath(folder_, "server.pid"); }
std::string LocalProcessEngine::HomeDir() const { return base::JoinPath(folder_, "home"); }

pid_t LocalProcessEngine::leftover() const {
  auto text = base::ReadFile(PidFile());
  if (!text) return 0;
  auto pid = base::ParseInt(base::TrimSpace(*text));
  if (!pid || *pid <= 1 || !Alive(static_cast<pid_t>(*pid))) return 0;
  // The id may belong to another program by now: only a process still running our script counts.
  auto cmdline = base::ReadFile("/proc/" + std::to_string(*pid) + "/cmdline");
  if (!cmdline) return 0;
  for (const std::string& arg : base::Split(*cmdline, std::string_view("\0", 1))) {
    if (arg == ScriptPath()) return static_cast<pid_t>(*pid);
  }
  return 0;
}

base::Result<bool> LocalProcessEngine::isContainerExists(std::string_view) {
  return (child_ && !child_->TryWait()) || leftover() != 0;
}

base::Status LocalProcessEngine::forceRemoveContainer(std::string_view name) {
  bool found = false;
  // End of file there: the server ends itself, and so does one that bubblewrap's inner process
  // still sets up after the signals below killed the outer one (its own parent-death signal is
  // armed only once the setup is done).
  if (watch_fd_ >= 0) shutdown(watch_fd_, SHUT_WR);
  if (child_) {
    found = true;
    child_->Signal(SIGTERM);
    if (child_->Wait(base::Context::Background().WithTimeout(std::chrono::seconds(2))) < 0) {
      child_->Signal(SIGKILL);
    }
    child_.reset();  // kills what is left of the group and reaps it
  }
  if (pid_t pid = leftover()) {
    found = true;
    killpg(pid, SIGTERM);
    for (int i = 0; i < 40 && Alive(pid); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (Alive(pid)) killpg(pid, SIGKILL);
  }
  if (watch_fd_ >= 0) {
    // The inner process and the server end after the outer one is reaped: the watch's other
    // end closes once each has, and only then is the port free for a start that follows.
    const auto until = std::chrono::steady_clock::now() + kStopWait;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          until - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      pollfd p{watch_fd_, POLLIN, 0};
      const int ready = poll(&p, 1, static_cast<int>(left.count()));
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) break;
      char buf[64];
      const ssize_t n = read(watch_fd_, buf, sizeof buf);
      if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) break;
    }
    close(std::exchange(watch_fd_, -1));
  }
  (void)base::Remove(PidFile());
  (void)base::RemoveAll(HomeDir());
  if (!name.empty() && found) logger::Info("scripting: stopped the local script server");
  return base::Ok();
}

base::Result<ImageState> LocalProcessEngine::isImageUpToDate(std::string_view) {
  auto have = base::ReadFile(ScriptPath());
  if (!have) return ImageState{};
  if (*have == script_) return ImageState{true, true};
  logger::Info(
      "scripting: the local script server's script differs from this program's; "
      "writing it anew");
  return ImageState{true, false};
}

base::Status LocalProcessEngine::removeImage(std::string_view image) {
  if (auto st = base::Remove(ScriptPath()); !st) {
    return base::Fail(base::Sprintf("failed to remove image %s: %s", image, st.error().Message()));
  }
  return base::Ok();
}

base::Status LocalProcessEngine::pullImage(const base::Context&, std::string_view) {
  if (auto st = base::MkdirAll(folder_, 0700); !st) {
    return base::Fail(base::Errorf("failed to pull image: %w", st.error()));
  }
  chmod(folder_.c_str(), 0700);
  if (auto st = base::WriteFileAtomic(ScriptPath(), script_, 0600); !st) {
    return base::Fail(base::Errorf("failed to pull image: %w", st.error()));
  }
  return base::Ok();
}

std::optional<std::string> LocalProcessEngine::SandboxProblem() {
  if (sandbox_checked_) return KnownSandboxProblem();
  sandbox_checked_ = true;
  std::optional<std::string> problem;
  std::string network;
  if (access(bubblewrap_.c_str(), X_OK) != 0) {
    problem = "bubblewrap (" + bubblewrap_ + ") is not installed";
  } else {
    // The real sandbox, asked whether a run inside it gets its own namespaces and limits.
    base::Command trial(bubblewrap_, SandboxArgs(ScriptPath(), {python_, "-I", kSandboxScript,
                                                                "--check-isolation"}));
    trial.env = {"PATH=/usr/local/bin:/usr/bin:/bin", "LANG=C.UTF-8", "HOME=/tmp"};
    trial.input = script_;
    trial.stderr_mode = base::StderrMode::kCapture;
    trial.setup = SandboxSetup();
    auto res =
        base::RunCommand(base::Context::Background().WithTimeout(std::chrono::seconds(20)), trial);
    if (!res) {
      problem = "bubblewrap cannot run: " + res.error().Message();
    } else if (res->code != 0) {
      std::string why(base::TrimSpace(res->err));
      if (size_t nl = why.rfind('\n'); nl != std::string::npos) why = why.substr(nl + 1);
      problem = why.empty() ? "the sandbox cannot isolate scripts here (no user namespaces)"
                            : "bubblewrap cannot make the sandbox: " + why;
    } else {
      for (std::string_view line : base::Split(res->out, "\n")) {
        if (line.starts_with("network: ")) network = std::string(line.substr(9));
      }
    }
  }
  if (problem) logger::Warn("scripting: scripts cannot be sandboxed: " + *problem);
  std::lock_guard lock(problem_mu_);
  sandbox_problem_ = problem;
  network_ = network;
  return problem;
}

std::optional<std::string> LocalProcessEngine::KnownSandboxProblem() const {
  std::lock_guard lock(problem_mu_);
  return sandbox_problem_;
}

std::optional<std::string> LocalProcessEngine::KnownNetworkProblem() const {
  if (!sandboxed_) return std::nullopt;
  std::lock_guard lock(problem_mu_);
  if (network_.empty()) return "no user-mode network";
  if (network_.starts_with("none: ")) return network_.substr(6);
  return std::nullopt;
}

base::Status LocalProcessEngine::runContainer(std::string_view, std::string_view,
                                              const std::vector<std::string>& ports,
                                              const std::vector<std::string>& env) {
  std::optional<PortMapping> port;
  for (const std::string& m : ports) {
    auto parsed = ParsePortMapping(m);
    if (!parsed) return base::Fail(parsed.error());
    port = *parsed;
  }
  if (!port) return base::Fail("no port to publish");
  if (!PortFree(port->Host)) {
    return base::Fail(base::Sprintf(
        "port %d (127.0.0.1) is already in use by another program; pick another port under "
        "Settings > Scripting",
        port->Host));
  }
  (void)base::RemoveAll(HomeDir());
  const std::optional<std::string> problem = SandboxProblem();
  if (problem && !allow_unsandboxed_) {
    return base::Fail("scripts need a sandbox and " + *problem +
                      "; to run them unsandboxed anyway, allow that under Settings > Scripting");
  }
  sandboxed_ = !problem;
  if (sandboxed_) {
    if (auto offline = KnownNetworkProblem()) {
      logger::Info("scripting: scripts run without network access (" + *offline +
                   "): each run has a loopback of its own only");
    } else {
      std::lock_guard lock(problem_mu_);
      logger::Info("scripting: scripts reach the network through " + network_ +
                   "; the services on this machine's loopback and its display stay out of reach");
    }
  }

  std::vector<std::string> server_env = env;
  server_env.push_back("PATH=/usr/local/bin:/usr/bin:/bin");
  server_env.push_back("LANG=C.UTF-8");
  scoped_ = false;
  if (!sandboxed_) {
    logger::Warn("scripting: the script server runs unsandboxed, as chosen in the settings");
    if (auto st = base::MkdirAll(HomeDir(), 0700); !st) return base::Fail(st.error());
    chmod(HomeDir().c_str(), 0700);
    server_env.push_back("HOME=" + HomeDir());
    // The user's choice, told to the server: without it a server that cannot give runs
    // namespaces of their own runs none.
    server_env.push_back(std::string(kAllowUnsandboxedEnv) + "=1");
    base::Command cmd(python_, {"-I", ScriptPath()}, HomeDir());
    cmd.setup = base::ChildSetup{};
    cmd.setup->parent_death_signal = SIGKILL;
    cmd.setup->clean_environment = true;
    cmd.setup->limits = {{RLIMIT_NOFILE, kOpenFiles}, {RLIMIT_CORE, 0}};
    cmd.setup->soft_limits = {{RLIMIT_AS, kAddressSpace}};
    cmd.setup->new_session_keyring = true;
    cmd.env = std::move(server_env);
    TAVLEN_TRY(spawn(std::move(cmd), false));
  } else {
    server_env.push_back("HOME=/tmp");
    const std::vector<std::string> server = {python_, "-I", kSandboxScript, "--max-processes",
                                             std::to_string(kSandboxProcesses)};
    const ScopePlan plan =
        PlanUserScope(scope_probe_ ? *scope_probe_ : ProbeUserScope(SandboxUser()));
    if (!plan.use && plan.why != said_scope_why_) {
      // Said once, and again only when the reason changes: each restart would repeat it.
      said_scope_why_ = plan.why;
      logger::Info("scripting: the script server gets no scope of its own (" + plan.why +
                   "), so no cgroup holds each run's memory: limits per process bound it");
    }
    if (plan.use) {
      // The server's per-run cgroups hang below the scope's cgroup, which it finds here.
      std::vector<std::string> scope_env = server_env;
      scope_env.push_back(std::string("TAVLEN_EXECUTOR_CGROUP_BASE=") + kSandboxCgroup);
      scope_env.insert(scope_env.end(), plan.env.begin(), plan.env.end());
      std::vector<std::string> sandbox = {bubblewrap_};
      const std::vector<std::string> args = SandboxArgs(ScriptPath(), server, true);
      sandbox.insert(sandbox.end(), args.begin(), args.end());
      base::Command cmd(plan.systemd_run, ScopeCommand(plan, NewScopeUnit(), python_, sandbox));
      cmd.setup = SandboxSetup();
      cmd.env = std::move(scope_env);
      if (auto st = spawn(std::move(cmd), true); st) {
        scoped_ = true;
      } else {
        logger::Info("scripting: the script server gets no scope of its own (" +
                     st.error().Message() + "); it starts as before");
      }
    }
    if (!scoped_) {
      base::Command cmd(bubblewrap_, SandboxArgs(ScriptPath(), server));
      cmd.setup = SandboxSetup();
      cmd.env = std::move(server_env);
      TAVLEN_TRY(spawn(std::move(cmd), false));
    }
  }
  logger::Info(sandboxed_ ? base::Sprintf("scripting: starting the script server in the local "
                                          "sandbox on port %d",
                                          port->Host)
                          : base::Sprintf("scripting: starting the local script server, "
                                          "unsandboxed, on port %d",
                                          port->Host));
  if (sandboxed_) {
    // bubblewrap copies the script into the sandbox from its standard input.
    std::string_view left = script_;
    while (!left.empty()) {
      const ssize_t n = write(child_->StdinFd(), left.data(), left.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      left.remove_prefix(static_cast<size_t>(n));
    }
    child_->CloseStdin();
  }
  if (auto st = base::WriteFileAtomic(PidFile(), std::to_string(child_->Pid()) + "\n", 0600); !st) {
    (void)forceRemoveContainer("");
    return base::Fail(st.error());
  }
  return base::Ok();
}

base::Status LocalProcessEngine::spawn(base::Command cmd, bool scoped) {
  // The server watches its end and ends at end of file: when the program is gone, however it
  // ended, or when it stops the server. Only this program holds the other end, which sees end
  // of file once every process holding the server's end has ended.
  int watch[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, watch) != 0) {
    return base::Fail(base::PathError("socketpair", "", errno));
  }
  cmd.env.push_back(base::Sprintf("TAVLEN_EXECUTOR_PARENT_FD=%d", base::kInheritedFd));
  cmd.setup->inherit_fd = watch[0];
  cmd.stderr_mode = base::StderrMode::kDiscard;

  std::optional<base::Result<base::Child>> started;
  onSpawner([&] {
    started = base::Child::Start(
        cmd, base::Child::Pipes{.stdin_pipe = sandboxed_, .stdout_pipe = scoped});
  });
  close(watch[0]);
  if (!*started) {
    close(watch[1]);
    return base::Fail(started->error());
  }
  if (scoped) {
    // The launcher says once it runs in the scope; systemd-run that failed ends without a word.
    bool timed_out = false;
    std::optional<std::string> said = ReadLine((*started)->StdoutFd(), kScopeWait, &timed_out);
    if (!said || !(said->starts_with("cgroup ") || said->starts_with("none"))) {
      std::string why = base::Sprintf("systemd-run did not answer within %d s",
                                      static_cast<int>(kScopeWait.count()));
      if (!timed_out) {
        // It wrote nothing and closed its output: it is ending, or has.
        (void)(*started)->Wait(base::Context::Background().WithTimeout(kScopeWait));
        why = "systemd-run: " + base::ExitText((*started)->RawStatus());
      }
      started.reset();  // kills what is left of the group and reaps it
      // Closed only now: the end of file there ends a server that started after all.
      close(watch[1]);
      return base::Fail(why);
    }
    if (said->starts_with("none")) {
      logger::Info("scripting: the script server's scope gives it no cgroup of its own (" +
                   said->substr(std::min<size_t>(said->size(), 6)) + ")");
    }
  }
  if (watch_fd_ >= 0) close(watch_fd_);
  watch_fd_ = watch[1];
  child_.emplace(std::move(**started));
  started_at_ = std::chrono::steady_clock::now();
  return base::Ok();
}

base::Result<std::optional<std::string>> LocalProcessEngine::containerEnded(
    const base::Context& ctx, std::string_view) {
  if (!child_) return std::nullopt;
  bool exited = child_->TryWait().has_value();
  if (!exited) {
    char c;
    if (watch_fd_ < 0 || recv(watch_fd_, &c, 1, MSG_PEEK | MSG_DONTWAIT) != 0) {
      return std::nullopt;
    }
    // Every process of the server has closed the watch as it ended; the status of the one we
    // started follows at once.
    const base::Context limit = ctx.WithTimeout(kStopWait);
    (void)child_->Wait(limit);
    if (ctx.Done()) return std::nullopt;  // the cancel is what the wait says
    exited = !limit.Done();
  }
  return exited ? base::ExitText(child_->RawStatus()) : std::string();
}

ServerWatch LocalProcessEngine::startWatch(const base::Context& ctx, std::string_view name) {
  ServerWatch watch = ExecutorEngine::startWatch(ctx, name);
  watch.name = "the script server";
  // Asking is cheap here, and a closed port on this machine refuses at once: a server that
  // ended fails the start at once.
  watch.interval = std::chrono::milliseconds(100);
  watch.ask_after_timeout = false;
  return watch;
}

base::Status LocalProcessEngine::waitForPort(const base::Context& ctx, std::string_view host,
                                             std::string_view port,
                                             std::chrono::milliseconds timeout) {
  // A server that ended fails the start at once, and one still starting on a busy machine is
  // waited for past the time-out a container gets, up to the guard.
  const ServerWatch server = startWatch(ctx, kContainerName);
  return WaitForTCPPort(ctx, host, port, timeout, server);
}

void LocalProcessEngine::ServerAnswered() {
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - started_at_);
  logger::Info(base::Sprintf(sandboxed_ ? "scripting: the script server in the local sandbox is "
                                          "up, %v after its start"
                                        : "scripting: the local script server is up, "
                                          "unsandboxed, %v after its start",
                             took));
}

}  // namespace tavlen::scripting
