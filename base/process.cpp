/*
 * Starts child programs, feeds them input and collects their output and exit status. Spawn finds
 * the program with LookPath, makes the pipes and uses posix_spawn, or ForkExec when the command
 * carries a setup that must run between fork and exec. RunCommand drives one child to its end in a
 * poll loop, with CommandOutput and RunWithTimeout on top; Child leaves the pipes and the waiting
 * to its owner. A child leads its own process group, so killpg with its pid reaches its
 * descendants there too. LookPath and ChildEnvironment share one PATH value behind a mutex.
 */
#include "base/process.hpp"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "base/file.hpp"
#include "base/format.hpp"
#include "base/strings.hpp"

extern char** environ;

namespace base {
namespace {

std::mutex path_mu;
std::optional<std::string> path_value;  // guarded by path_mu; read from the environment once

// How often a running child is checked for the end of its context or its own exit.
constexpr auto kSlice = std::chrono::milliseconds(20);
// After the child exits, how long output may go quiet before a grandchild that still holds the
// pipe is given up on.
constexpr auto kDrainAfterExit = std::chrono::milliseconds(500);

void IgnoreSigpipe() {
  // A child that closes its standard input early must give EPIPE on our write, not kill us.
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction old {};
    // Replaces only the default action; a handler the program installed itself stays in place.
    if (sigaction(SIGPIPE, nullptr, &old) == 0 && old.sa_handler == SIG_DFL) {
      struct sigaction ignore {};
      ignore.sa_handler = SIG_IGN;
      sigemptyset(&ignore.sa_mask);
      sigaction(SIGPIPE, &ignore, nullptr);
    }
  });
}

// Leaves -1 behind, so closing twice does nothing and never hits a number the system has since
// given to another file.
void CloseFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

// WEXITSTATUS has a meaning only after a normal exit, so a child ended by a signal gives -1.
int ExitCode(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

// The parent's pipe ends, -1 where no pipe was made. It has no destructor: whoever receives it
// must close the descriptors and reap the pid.
struct Spawned {
  pid_t pid = -1;
  int in = -1;
  int out = -1;
  int err = -1;
};

// posix_spawn's attribute and file-action objects, released on every path out.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
};

// Owns a pipe's read end (0) and write end (1) until Take hands one over, so an early return in
// Spawn or ForkExec closes whatever is still held.
struct PipePair {
  int fd[2] = {-1, -1};
  ~PipePair() {
    CloseFd(fd[0]);
    CloseFd(fd[1]);
  }
  Status Make() {
    // Close-on-exec from the moment of creation, so a child that another thread starts meanwhile
    // does not keep an end open and hold back the end of file.
    if (pipe2(fd, O_CLOEXEC) != 0) return Fail(PathError("pipe", "", errno));
    return Ok();
  }
  int Take(int i) {
    int f = fd[i];
    fd[i] = -1;
    return f;
  }
};

Result<Spawned> ForkExec(const Command& cmd, const std::string& exe, PipePair& in, PipePair& out,
                         PipePair& err, StderrMode mode);

Result<Spawned> Spawn(const Command& cmd, bool stdin_pipe, bool stdout_pipe, StderrMode mode,
                      bool new_session = false) {
  IgnoreSigpipe();
  auto exe = LookPath(cmd.program);
  if (!exe) return Fail(exe.error());

  PipePair in, out, err;
  if (stdin_pipe) TAVLEN_TRY(in.Make());
  if (stdout_pipe) TAVLEN_TRY(out.Make());
  if (mode == StderrMode::kCapture) TAVLEN_TRY(err.Make());
  if (cmd.setup) return ForkExec(cmd, *exe, in, out, err, mode);

  SpawnSetup s;
  auto* fa = &s.actions;
  if (stdin_pipe) {
    // The copy made by dup2 is not close-on-exec: descriptor 0 survives exec while the original
    // pipe ends close.
    posix_spawn_file_actions_adddup2(fa, in.fd[0], 0);
  } else {
    posix_spawn_file_actions_addopen(fa, 0, "/dev/null", O_RDONLY, 0);
  }
  if (stdout_pipe) {
    posix_spawn_file_actions_adddup2(fa, out.fd[1], 1);
  } else {
    posix_spawn_file_actions_addopen(fa, 1, "/dev/null", O_WRONLY, 0);
  }
  switch (mode) {
    case StderrMode::kCapture:
      posix_spawn_file_actions_adddup2(fa, err.fd[1], 2);
      break;
    case StderrMode::kMerge:
      // File actions run in the order they were added, so this must follow the setup of descriptor
      // 1; 2 then goes wherever 1 goes, pipe or /dev/null.
      posix_spawn_file_actions_adddup2(fa, 1, 2);
      break;
    case StderrMode::kDiscard:
      posix_spawn_file_actions_addopen(fa, 2, "/dev/null", O_WRONLY, 0);
      break;
    case StderrMode::kInherit:
      break;
  }
  // Descriptors that other threads opened without O_CLOEXEC stay out of the child too.
  posix_spawn_file_actions_addclosefrom_np(fa, 3);
  if (!cmd.dir.empty()) posix_spawn_file_actions_addchdir_np(fa, cmd.dir.c_str());

  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  // A new session is a new process group too, and outlives the program's terminal.
  posix_spawnattr_setflags(&s.attr, (new_session ? POSIX_SPAWN_SETSID : POSIX_SPAWN_SETPGROUP) |
                                        POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  // Group 0 means a new group numbered like the child's own pid, which is the number killpg is
  // given later.
  posix_spawnattr_setpgroup(&s.attr, 0);
  posix_spawnattr_setsigmask(&s.attr, &none);
  // We ignore SIGPIPE; the child must not inherit that.
  posix_spawnattr_setsigdefault(&s.attr, &all);

  std::vector<std::string> env = ChildEnvironment(cmd.env);
  std::vector<char*> envp;
  envp.reserve(env.size() + 1);
  // The pointers aim into env's strings, so env must stay unchanged until posix_spawn returns;
  // args and argv follow the same rule.
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> args;
  args.reserve(cmd.args.size() + 1);
  // argv[0] is the name as the caller wrote it; the path that LookPath found is used only to load
  // the program.
  args.push_back(cmd.program);
  args.insert(args.end(), cmd.args.begin(), cmd.args.end());
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  Spawned sp;
  int rc = posix_spawn(&sp.pid, exe->c_str(), fa, &s.attr, argv.data(), envp.data());
  if (rc != 0) {
    // posix_spawn returns one error number for all its steps, so ENOENT is blamed on the directory
    // when that does not exist, and on the program otherwise.
    if (!cmd.dir.empty() && rc == ENOENT && !Exists(cmd.dir)) {
      return Fail(PathError("chdir", cmd.dir, rc));
    }
    return Fail(PathError("fork/exec", *exe, rc));
  }
  // Takes out only the parent's ends. The child's ends close with the pairs on return; if the
  // parent kept the write end of out, it would never read end of file.
  sp.in = in.Take(1);
  sp.out = out.Take(0);
  sp.err = err.Take(0);
  return sp;
}

// The child's half of ForkExec: only async-signal-safe calls between fork and exec.
[[noreturn]] void ChildAfterFork(const Command& cmd, const char* exe, char** argv, char** envp,
                                 int in, int out, int err, StderrMode mode, pid_t parent,
                                 int report) {
  // Sends errno to the parent waiting in ForkExec, then leaves through _exit, which runs no exit
  // handlers and flushes no buffers copied from the parent. report is captured by reference
  // because it may move to another number below.
  auto fail = [&report](int e) {
    (void)!write(report, &e, sizeof e);
    _exit(127);
  };
  const ChildSetup& setup = *cmd.setup;
  if (setpgid(0, 0) != 0) fail(errno);
  // Before the death signal: changing credentials clears it.
  if (setup.gid >= 0) {
    // Groups go before the user: once setuid has given up root, the process may no longer change
    // them.
    if (setgroups(0, nullptr) != 0 || setgid(static_cast<gid_t>(setup.gid)) != 0) fail(errno);
  }
  if (setup.uid >= 0 && setuid(static_cast<uid_t>(setup.uid)) != 0) fail(errno);
  // After the user change, so that the new keyring belongs to the child's user.
  constexpr long kJoinSessionKeyring = 1;
  if (setup.new_session_keyring && syscall(SYS_keyctl, kJoinSessionKeyring, nullptr) < 0 &&
      errno != ENOSYS) {
    fail(errno);
  }
  if (setup.parent_death_signal != 0) {
    if (prctl(PR_SET_PDEATHSIG, setup.parent_death_signal) != 0) fail(errno);
    // The parent may have gone before the signal was armed.
    if (getppid() != parent) _exit(127);
  }
  for (const auto& [resource, value] : setup.limits) {
    // Sets the soft and the hard limit alike, so an unprivileged child cannot raise it again.
    rlimit r{static_cast<rlim_t>(value), static_cast<rlim_t>(value)};
    if (setrlimit(resource, &r) != 0) fail(errno);
  }
  for (const auto& [resource, value] : setup.soft_limits) {
    rlimit r{};
    if (getrlimit(resource, &r) != 0) fail(errno);
    // setrlimit refuses a soft limit above the hard one, so the value is capped: 4096 asked under
    // a hard limit of 1024 gives 1024.
    r.rlim_cur = std::min(static_cast<rlim_t>(value), r.rlim_max);
    if (setrlimit(resource, &r) != 0) fail(errno);
  }
  int null_fd = open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null_fd < 0) fail(errno);
  if (dup2(in >= 0 ? in : null_fd, 0) < 0) fail(errno);
  if (dup2(out >= 0 ? out : null_fd, 1) < 0) fail(errno);
  switch (mode) {
    case StderrMode::kCapture:
      if (dup2(err, 2) < 0) fail(errno);
      break;
    case StderrMode::kMerge:
      // Comes after descriptor 1 has been placed, so 2 joins the child's new output and not the
      // parent's.
      if (dup2(1, 2) < 0) fail(errno);
      break;
    case StderrMode::kDiscard:
      if (dup2(null_fd, 2) < 0) fail(errno);
      break;
    case StderrMode::kInherit:
      break;
  }
  if (!cmd.dir.empty() && chdir(cmd.dir.c_str()) != 0) fail(errno);
  // The highest descriptor the program may keep; the ranges closed below start right after it.
  int keep = 2;
  if (setup.inherit_fd >= 0) {
    // The report pipe must not be where the handed descriptor goes.
    if (report == kInheritedFd) {
      // Asks for a free number above the handed descriptor's place; the old number is then
      // replaced by the dup2 below.
      report = fcntl(report, F_DUPFD_CLOEXEC, kInheritedFd + 1);
      if (report < 0) _exit(127);
    }
    if (setup.inherit_fd == kInheritedFd) {
      // dup2 onto the same number does nothing and would leave close-on-exec set, so the flag is
      // cleared directly.
      if (fcntl(kInheritedFd, F_SETFD, 0) != 0) fail(errno);
    } else if (dup2(setup.inherit_fd, kInheritedFd) < 0) {
      fail(errno);
    }
    keep = kInheritedFd;
  }
  sigset_t none;
  sigemptyset(&none);
  // Default actions return before the mask is emptied, so a signal that was blocked until now
  // cannot run one of the parent's handlers in the child. The calls for SIGKILL and SIGSTOP fail,
  // which does not matter.
  for (int sig = 1; sig < NSIG; ++sig) signal(sig, SIG_DFL);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  // Everything but the report pipe (close-on-exec), the three standard descriptors and the
  // handed one.
  const unsigned first = static_cast<unsigned>(keep + 1);
  if (static_cast<unsigned>(report) > first) {
    // With keep at 2 and the report pipe at 7, this closes 3 to 6 and the next call closes 8 and
    // up.
    syscall(SYS_close_range, first, static_cast<unsigned>(report - 1), 0u);
  }
  syscall(SYS_close_range, static_cast<unsigned>(report + 1), ~0u, 0u);
  execve(exe, argv, envp);
  // Reached only when execve failed, since on success it does not return.
  fail(errno);
  _exit(127);
}

Result<Spawned> ForkExec(const Command& cmd, const std::string& exe, PipePair& in, PipePair& out,
                         PipePair& err, StderrMode mode) {
  // Everything the child needs is made before fork: it may not allocate.
  std::vector<std::string> env = cmd.setup->clean_environment ? cmd.env : ChildEnvironment(cmd.env);
  std::vector<char*> envp;
  // envp and argv point into env and args. The child works on its own copy of this memory, so they
  // need to be complete only by the time of fork.
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> args;
  args.push_back(cmd.program);
  args.insert(args.end(), cmd.args.begin(), cmd.args.end());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  PipePair report;
  TAVLEN_TRY(report.Make());
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid < 0) return Fail(PathError("fork/exec", exe, errno));
  if (pid == 0) {
    ChildAfterFork(cmd, exe.c_str(), argv.data(), envp.data(), in.fd[0], out.fd[1], err.fd[1], mode,
                   parent, report.fd[1]);
  }
  // Both sides set the group, so that killpg works however the two race.
  setpgid(pid, pid);
  // The read below ends only when no write end is left open, so the parent's own must go first.
  CloseFd(report.fd[1]);
  int child_errno = 0;
  ssize_t n;
  do {
    // A successful exec closes the child's end and the read gives 0 bytes; a failed step sends a
    // whole errno instead. Either way ForkExec returns only once the outcome of the exec is known.
    n = read(report.fd[0], &child_errno, sizeof child_errno);
  } while (n < 0 && errno == EINTR);
  if (n == static_cast<ssize_t>(sizeof child_errno)) {
    int status;
    // No caller will learn this pid, so the failed child is reaped here and leaves no zombie.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!cmd.dir.empty() && child_errno == ENOENT && !Exists(cmd.dir)) {
      return Fail(PathError("chdir", cmd.dir, child_errno));
    }
    return Fail(PathError("fork/exec", exe, child_errno));
  }
  Spawned sp;
  sp.pid = pid;
  sp.in = in.Take(1);
  sp.out = out.Take(0);
  sp.err = err.Take(0);
  return sp;
}

void SetNonBlocking(int fd) {
  if (fd < 0) return;
  int flags = fcntl(fd, F_GETFL);
  // The flag belongs to this end of the pipe alone; the child's end stays blocking, as ordinary
  // programs expect.
  if (flags >= 0) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

// Reads what the descriptor has; closes it at end of file or on an error.
// True when bytes arrived.
bool Drain(int& fd, std::string& into) {
  bool got = false;
  char buf[65536];
  for (;;) {
    // Needs a non-blocking descriptor: the loop stops at EAGAIN, end of file or an error, and a
    // blocking read would hold up the whole poll loop.
    ssize_t n = read(fd, buf, sizeof buf);
    if (n > 0) {
      into.append(buf, static_cast<size_t>(n));
      got = true;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return got;
    CloseFd(fd);
    return got;
  }
}

}  // namespace

// Once SetPath has been called, the environment's PATH is not consulted. Returns a copy, so no
// reference to the shared value leaves the lock.
std::string GetPath() {
  std::lock_guard lock(path_mu);
  if (!path_value) {
    const char* p = getenv("PATH");
    path_value = p ? p : "/usr/local/bin:/usr/bin:/bin";
  }
  return *path_value;
}

void SetPath(std::string path) {
  std::lock_guard lock(path_mu);
  path_value = std::move(path);
}

Result<std::string> LookPath(std::string_view name) {
  // Gives 0 for a file that can be run, otherwise the errno that says why not.
  auto executable = [](const std::string& p) -> int {
    struct stat st {};
    if (stat(p.c_str(), &st) != 0) return errno;
    // On a directory X_OK means it may be searched, so directories are ruled out by type first.
    if (S_ISDIR(st.st_mode)) return EISDIR;
    if (access(p.c_str(), X_OK) != 0) return errno;
    return 0;
  };
  if (name.empty()) return Fail(Error("exec: no program name given", kExecNotFound));
  // A name with a slash is taken as a path and not searched for, and its error keeps the exact
  // reason.
  if (name.find('/') != std::string_view::npos) {
    std::string p(name);
    if (int e = executable(p)) return Fail(PathError("exec", p, e));
    return p;
  }
  for (const std::string& dir : Split(GetPath(), ":")) {
    // Empty and relative entries would mean the current directory or something below it, so they
    // are skipped: ":bin:/usr/bin" searches only /usr/bin.
    if (dir.empty() || dir[0] != '/') continue;
    std::string candidate = JoinPath(dir, name);
    if (executable(candidate) == 0) return candidate;
  }
  return Fail(Error(Sprintf("exec: %q: executable file not found in $PATH", name), kExecNotFound));
}

// Later sources win: the program's own environment, then PATH from GetPath, then the overlay. A
// replaced entry keeps its first position, so HOME=/a followed by HOME=/b leaves one HOME=/b where
// the first stood.
std::vector<std::string> ChildEnvironment(const std::vector<std::string>& overlay) {
  std::vector<std::string> out;
  std::unordered_map<std::string, size_t> at;
  // The C library reads the first entry of a name, so each name appears once, with its last value.
  auto add = [&](std::string entry) {
    // Without a '=' find gives npos, and the whole entry becomes the name.
    std::string name = entry.substr(0, entry.find('='));
    auto [it, fresh] = at.emplace(std::move(name), out.size());
    if (fresh) {
      out.push_back(std::move(entry));
    } else {
      out[it->second] = std::move(entry);
    }
  };
  for (char** e = environ; e && *e; ++e) add(*e);
  add("PATH=" + GetPath());
  for (const std::string& e : overlay) add(e);
  return out;
}

Result<ProcessResult> RunCommand(const Context& ctx, const Command& cmd) {
  ProcessResult res;
  // A context that has already ended starts nothing and is not an error: the result carries
  // canceled and -1. An error from RunCommand means that the child could not be started.
  if (ctx.Done()) {
    res.code = -1;
    res.canceled = true;
    return res;
  }
  const bool has_input = cmd.input.has_value() && !cmd.input->empty();
  auto sp = Spawn(cmd, cmd.input.has_value(), true, cmd.stderr_mode);
  if (!sp) return Fail(sp.error());
  int in = sp->in, out = sp->out, err = sp->err;
  // An input that is present but empty still got a pipe; closing it at once gives the child end of
  // file. Without an input the descriptor is already -1.
  if (!has_input) CloseFd(in);
  SetNonBlocking(in);
  SetNonBlocking(out);
  SetNonBlocking(err);

  // Readable when the child ends, so its exit wakes the poll at once; without it the slices
  // notice the exit.
  int exit_fd = static_cast<int>(syscall(SYS_pidfd_open, sp->pid, 0));

  size_t written = 0;
  bool exited = false;
  int status = 0;
  auto quiet_since = std::chrono::steady_clock::now();
  // Exit alone does not end the loop, since output may still sit in the pipes; closed pipes alone
  // do not either, since a child can close them and run on.
  while (!exited || out >= 0 || err >= 0) {
    pollfd fds[4];
    int n = 0;
    if (out >= 0) fds[n++] = {out, POLLIN, 0};
    if (err >= 0) fds[n++] = {err, POLLIN, 0};
    if (in >= 0) fds[n++] = {in, POLLOUT, 0};
    // Left out once the child is reaped: it stays readable from then on and would make each poll
    // return at once.
    if (exit_fd >= 0 && !exited) fds[n++] = {exit_fd, POLLIN, 0};
    int timeout = static_cast<int>(kSlice.count());
    if (auto deadline = ctx.Deadline()) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          *deadline - std::chrono::steady_clock::now());
      // The cast drops part of a millisecond, so one is added: 4.7 ms left gives 5, and poll does
      // not wake just before the deadline and spin. A deadline well past gives 0.
      if (left.count() < timeout) timeout = std::max<int>(0, static_cast<int>(left.count()) + 1);
    }
    int ready = poll(fds, static_cast<nfds_t>(n), timeout);
    if (ready < 0 && errno != EINTR) break;
    bool got = false;
    if (ready > 0) {
      for (int i = 0; i < n; ++i) {
        // The exit descriptor matches none of the branches below; it only wakes the poll, and
        // waitpid does the reaping.
        if (!fds[i].revents) continue;
        if (fds[i].fd == out) {
          got |= Drain(out, res.out);
        } else if (fds[i].fd == err) {
          got |= Drain(err, res.err);
        } else if (fds[i].fd == in) {
          const std::string& data = *cmd.input;
          ssize_t w = write(in, data.data() + written, data.size() - written);
          if (w > 0) written += static_cast<size_t>(w);
          // A pipe takes only what fits, so written marks where the next round goes on. The last
          // byte closes the pipe to give the child end of file; a child that stopped reading
          // (EPIPE) closes it too, without failing the run.
          if ((w < 0 && errno != EAGAIN && errno != EINTR) || written == data.size()) CloseFd(in);
        }
      }
    }
    // Checked after the reads, so output that had arrived before the cancellation is kept in the
    // result.
    if (ctx.Done()) {
      killpg(sp->pid, SIGKILL);
      res.canceled = true;
      break;
    }
    auto now = std::chrono::steady_clock::now();
    if (got) quiet_since = now;
    if (!exited) {
      pid_t w = waitpid(sp->pid, &status, WNOHANG);
      if (w == sp->pid) {
        exited = true;
        // The quiet time counts from the exit, and each later arrival of bytes starts it again.
        quiet_since = now;
      }
    } else if (now - quiet_since > kDrainAfterExit) {
      // A grandchild holds the pipe; what the child itself wrote has been read.
      break;
    }
  }
  CloseFd(in);
  CloseFd(out);
  CloseFd(err);
  CloseFd(exit_fd);
  // Reached after a kill, for one: the child still has to be collected, or it would stay a zombie.
  if (!exited) {
    while (waitpid(sp->pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  // -1 stands for a canceled run, even if the child had exited by itself, and for death by a
  // signal; canceled tells the two apart.
  res.code = res.canceled ? -1 : ExitCode(status);
  return res;
}

// A run that exceeds the timeout comes back as a result with canceled set, not as an error.
Result<ProcessResult> RunWithTimeout(const Command& cmd, std::chrono::nanoseconds timeout) {
  return RunCommand(Context::Background().WithTimeout(timeout), cmd);
}

Result<std::string> CommandOutput(const Context& ctx, const Command& cmd) {
  auto r = RunCommand(ctx, cmd);
  if (!r) return Fail(r.error());
  if (r->canceled) {
    Error why = ctx.Err().value_or(Error(kCanceled));
    return Fail(Wrap(why, cmd.program));
  }
  if (r->code == 0) return std::move(r->out);
  std::string message = r->code < 0 ? Sprintf("%s: killed by a signal", cmd.program)
                                    : Sprintf("%s: exit status %d", cmd.program, r->code);
  // "bad flag\n" on standard error gives "tool: exit status 2: bad flag". detail is trimmed text
  // for the message only; a child that printed nothing there adds nothing.
  std::string_view detail = TrimSpace(r->err);
  if (!detail.empty()) message += ": " + std::string(detail);
  return Fail(Error(std::move(message), kExitFailure));
}

Status StartDetached(const Command& cmd) {
  // No pipes are made and all three standard streams are /dev/null, so the child cannot block on
  // us or write to our terminal.
  auto sp = Spawn(cmd, false, false, StderrMode::kDiscard, true);
  if (!sp) return Fail(sp.error());
  return Ok();
}

// Expects the raw status from waitpid, not an exit code: 256 reads as "exit status 1" and 9 as
// "signal: killed".
std::string ExitText(int raw_status) {
  if (WIFEXITED(raw_status)) return "exit status " + std::to_string(WEXITSTATUS(raw_status));
  if (WIFSIGNALED(raw_status)) {
    int sig = WTERMSIG(raw_status);
    switch (sig) {
      case SIGKILL:
        return "signal: killed";
      case SIGTERM:
        return "signal: terminated";
      case SIGINT:
        return "signal: interrupt";
      case SIGHUP:
        return "signal: hangup";
      case SIGSEGV:
        return "signal: segmentation fault";
      case SIGABRT:
        return "signal: aborted";
      case SIGPIPE:
        return "signal: broken pipe";
      default:
        return "signal: " + std::to_string(sig);
    }
  }
  return "exit status " + std::to_string(raw_status);
}

Status OpenURL(std::string_view target) {
  // The target is a single argument handed straight to exec, so no shell splits or expands it on
  // the way to the opener.
  Command cmd("xdg-open", {std::string(target)});
  cmd.stderr_mode = StderrMode::kDiscard;
  auto started = Child::Start(cmd, {.stdin_pipe = false, .stdout_pipe = false});
  if (!started) return Fail(started.error());
  // Detached: the reaper ends by itself when the opener does, and quit must not wait for an
  // opener that stays with the browser it started.
  std::thread([child = std::move(*started)]() mutable { (void)child.Wait(); }).detach();
  // Success means that the opener started, not that it opened anything.
  return Ok();
}

Result<Child> Child::Start(const Command& cmd, const Pipes& pipes) {
  auto sp = Spawn(cmd, pipes.stdin_pipe, pipes.stdout_pipe, pipes.stderr_mode);
  if (!sp) return Fail(sp.error());
  // From here the object owns the pid and the pipe ends; dropping it while the child runs kills
  // the child's group.
  Child c;
  c.pid_ = sp->pid;
  c.stdin_fd_ = sp->in;
  c.stdout_fd_ = sp->out;
  c.stderr_fd_ = sp->err;
  return c;
}

// The assignment calls CloseAll on this object first, so its members must already hold their empty
// defaults.
Child::Child(Child&& other) noexcept { *this = std::move(other); }

Child& Child::operator=(Child&& other) noexcept {
  if (this == &other) return *this;
  CloseAll();
  // The source is left without a pid or descriptors, so its destructor neither kills the child nor
  // closes the pipes that moved.
  pid_ = std::exchange(other.pid_, -1);
  reaped_ = std::exchange(other.reaped_, false);
  status_ = other.status_;
  stdin_fd_ = std::exchange(other.stdin_fd_, -1);
  stdout_fd_ = std::exchange(other.stdout_fd_, -1);
  stderr_fd_ = std::exchange(other.stderr_fd_, -1);
  return *this;
}

Child::~Child() { CloseAll(); }

void Child::CloseAll() {
  CloseFd(stdin_fd_);
  CloseFd(stdout_fd_);
  CloseFd(stderr_fd_);
  // Blocks until the killed child is collected. A reaped child is skipped, because its pid may by
  // now belong to a stranger.
  if (pid_ > 0 && !reaped_) {
    killpg(pid_, SIGKILL);
    while (waitpid(pid_, &status_, 0) < 0 && errno == EINTR) {
    }
  }
  pid_ = -1;
  reaped_ = false;
}

void Child::CloseStdin() { CloseFd(stdin_fd_); }

void Child::Signal(int sig) const {
  // Goes to the whole group, and only before the child is reaped, while the number is certain to
  // be its own.
  if (pid_ > 0 && !reaped_) killpg(pid_, sig);
}

// Empty means either that the child still runs or that there is none. After the first success the
// stored status answers, since waitpid can collect a child only once.
std::optional<int> Child::TryWait() {
  if (pid_ <= 0) return std::nullopt;
  if (!reaped_) {
    pid_t w = waitpid(pid_, &status_, WNOHANG);
    if (w != pid_) return std::nullopt;
    reaped_ = true;
  }
  return ExitCode(status_);
}

// Gives -1 for no child, an ended context or death by a signal. It reads no pipe: a child that
// fills its output pipe stops there, so the owner must drain it or Wait may not end.
int Child::Wait(const Context& ctx) {
  if (pid_ <= 0) return -1;
  while (!reaped_) {
    if (auto code = TryWait()) return *code;
    // Sleeps up to one slice between checks; an ended context kills the group, and the child is
    // reaped before returning so that the destructor has nothing left to kill.
    if (ctx.WaitFor(kSlice)) {
      killpg(pid_, SIGKILL);
      while (waitpid(pid_, &status_, 0) < 0 && errno == EINTR) {
      }
      reaped_ = true;
      return -1;
    }
  }
  return ExitCode(status_);
}

}  // namespace base
