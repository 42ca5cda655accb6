#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/context.hpp"
#include "base/result.hpp"

namespace base {

// Every child process of the program starts here: from an argument list, never through a shell,
// in a process group of its own, with the one process-wide PATH below.

// Set on LookPath failures: no executable of that name on PATH.
inline constexpr ErrorKind kExecNotFound{"executable file not found in $PATH"};

// The PATH that executables are searched in and that every child gets. It starts as the
// environment's PATH and is changed only through SetPath: nothing calls setenv once threads run.
std::string GetPath();
void SetPath(std::string path);
// The executable a name stands for. A name with a "/" is checked as it is; any other name is
// searched in the absolute folders of GetPath() (relative entries are skipped, so the working
// folder never supplies a program).
Result<std::string> LookPath(std::string_view name);

// Where a child's standard error goes.
enum class StderrMode {
  kCapture,  // a pipe of its own (ProcessResult::err, Child::StderrFd)
  kMerge,    // the stdout pipe, so the order of the two is kept
  kDiscard,  // /dev/null
  kInherit,  // the program's own standard error
};

// What a child sets up for itself between fork and exec. Any of it makes the start take the
// fork/exec path instead of posix_spawn.
struct ChildSetup {
  // Sent to the child when the thread that started it ends (PR_SET_PDEATHSIG): start such a
  // child from a thread that lives as long as the child is wanted. 0: none.
  int parent_death_signal = 0;
  // (RLIMIT_*, value) pairs, set as both the soft and the hard limit.
  std::vector<std::pair<int, long long>> limits;
  // (RLIMIT_*, value) pairs set as the soft limit only, the hard one kept: a bound the child
  // keeps to itself while it may still give its own children more.
  std::vector<std::pair<int, long long>> soft_limits;
  // The child gets exactly Command::env (no PATH or anything else of the program's own).
  bool clean_environment = false;
  // Run the child as this user and group, with no supplementary groups (needs root). -1: keep.
  int uid = -1;
  int gid = -1;
  // Give the child a new, empty session keyring, so that it cannot read the keys of the session
  // the program was started from. Where the kernel has no keyrings the child keeps none anyway.
  bool new_session_keyring = false;
  // A descriptor of the program's handed to the child as descriptor 3 (kInheritedFd); -1: none.
  // The read end of a pipe whose write end only the program holds tells the child, by end of
  // file, that the program is gone, however it ended and whoever forked the child.
  int inherit_fd = -1;
};
inline constexpr int kInheritedFd = 3;

struct Command {
  Command() = default;
  Command(std::string program, std::vector<std::string> args = {}, std::string dir = {})
      : program(std::move(program)), args(std::move(args)), dir(std::move(dir)) {}

  // A name found through LookPath, or a path.
  std::string program;
  // The arguments after the program name.
  std::vector<std::string> args;
  // Working folder; empty keeps the program's own.
  std::string dir;
  // "NAME=value" entries laid over the program's environment; a later entry for a name wins.
  std::vector<std::string> env;
  // Bytes written to standard input, which is then closed (Run only). None: /dev/null.
  std::optional<std::string> input;
  StderrMode stderr_mode = StderrMode::kCapture;
  // None: the child starts through posix_spawn with nothing set up.
  std::optional<ChildSetup> setup;
};

struct ProcessResult {
  std::string out;
  std::string err;  // empty unless stderr_mode is kCapture
  // The exit status; -1 when the process died by a signal (which is what a cancelled run does).
  int code = 0;
  // True when the context ended while the process ran and its group was killed.
  bool canceled = false;
};

// Runs the command to its end and collects its output. The error is a start failure only (no
// such program, a working folder that cannot be entered); any exit status is a result. When the
// context ends, the whole process group gets SIGKILL, reading stops and the child is reaped.
Result<ProcessResult> RunCommand(const Context& ctx, const Command& cmd);

// RunCommand with a time-out: past it the process group is killed, the child reaped, and the
// result has canceled set.
Result<ProcessResult> RunWithTimeout(const Command& cmd, std::chrono::nanoseconds timeout);

// Set on CommandOutput errors for a process that ran and failed.
inline constexpr ErrorKind kExitFailure{"process failed"};
// Standard output of a run that exited with 0; otherwise "<program>: exit status N: <stderr>"
// (kind kExitFailure) or the start failure.
Result<std::string> CommandOutput(const Context& ctx, const Command& cmd);

// The environment a child of this command gets: the program's own, PATH from GetPath(), then the
// overlay, each name once with the last value given.
std::vector<std::string> ChildEnvironment(const std::vector<std::string>& overlay);

// How a process ended, in the wording users of other tools know: "exit status 3", "signal: killed".
std::string ExitText(int raw_status);

// Opens a web address or a file with the desktop's opener (xdg-open), given as its one argument.
// Returns the start error only; a thread reaps the opener.
Status OpenURL(std::string_view target);

// Starts a program that lives on by itself (the program's own new copy after an update): a new
// session, standard streams on /dev/null, never waited for or killed by this process.
Status StartDetached(const Command& cmd);

// A started child that the caller talks to over pipes (language servers, the script server).
// Destroying it kills the child's process group and reaps it.
class Child {
 public:
  struct Pipes {
    bool stdin_pipe = false;  // else /dev/null
    bool stdout_pipe = true;  // else /dev/null
    StderrMode stderr_mode = StderrMode::kDiscard;
  };
  static Result<Child> Start(const Command& cmd, const Pipes& pipes);

  Child(Child&& other) noexcept;
  Child& operator=(Child&& other) noexcept;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child();

  pid_t Pid() const { return pid_; }
  // The parent's ends of the pipes (-1 when not piped); the object closes them.
  int StdinFd() const { return stdin_fd_; }
  int StdoutFd() const { return stdout_fd_; }
  int StderrFd() const { return stderr_fd_; }
  void CloseStdin();
  // Sends the signal to the whole process group.
  void Signal(int sig) const;
  // Blocks until the child ends; the exit status, or -1 for a signal. The group is killed first
  // when the context ends.
  int Wait(const Context& ctx = Context::Background());
  // The status once the child has ended, without blocking.
  std::optional<int> TryWait();
  // The raw wait status once reaped (for ExitText).
  int RawStatus() const { return status_; }

 private:
  Child() = default;
  void CloseAll();
  pid_t pid_ = -1;
  bool reaped_ = false;
  int status_ = 0;
  int stdin_fd_ = -1;
  int stdout_fd_ = -1;
  int stderr_fd_ = -1;
};

}  // namespace base
