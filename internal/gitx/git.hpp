#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/context.hpp"
#include "base/process.hpp"
#include "base/result.hpp"

// The workspace's git integration: every operation builds an argument list and runs the `git`
// command-line tool as a child process. The package starts no threads; its only state is Find's
// record of the programs that answered "--version", behind a lock of its own. Every call blocks
// until its git processes end and is killed when its context ends.
namespace tavlen::gitx {

inline constexpr base::ErrorKind ErrNoGit{"git is not installed"};
inline constexpr base::ErrorKind ErrNotRepo{"not a git repository"};

// A git command that ended with a failure status. Carried as the detail of the error that
// runError returns; the error's text is Error().
struct ExitError : base::ErrorDetail {
  // The operation's own arguments, without the common options.
  std::vector<std::string> Args;
  // The exit status; -1 for a signal (a cancelled or timed-out command).
  int Code = 0;
  // Standard error, trimmed, then without one leading "fatal: " and one leading "error: ".
  std::string Message;

  std::string Error() const;
};

// The git program that was found.
struct Git {
  std::string path;
  std::string version;

  const std::string& Version() const { return version; }
  // The common command line of every git process: the options, the folder (empty: the
  // program's own) and the environment entries; the caller binds it to a context when it runs.
  base::Command command(std::string dir, const std::vector<std::string>& args) const;
};

// The fixed places git is looked for after PATH, on this platform.
std::vector<std::string> knownPaths();
// The first git of PATH, then of the known places, that answers "--version". A program answers
// once per process: its version is kept with the file's identity (device, inode, size, change
// times), so a git replaced, edited or re-linked in place is asked again, and a changed PATH or
// list of known places finds its own candidates each time.
base::Result<Git> Find(const base::Context& ctx);
base::Result<Git> Find(const base::Context& ctx, const std::vector<std::string>& known);

// Creates a repository in the folder with "main" as its first branch unless the user configured
// another default.
base::Status Init(const base::Context& ctx, const Git& git, const std::string& dir);

// Runs a prepared command; its standard output, or the error that runError makes of a failure.
base::Result<std::string> runCmd(const base::Context& ctx, const base::Command& cmd,
                                 const std::vector<std::string>& args);
// A start failure unchanged; a failure status (or a kill) as an ExitError with these arguments.
base::Status runError(const std::vector<std::string>& args,
                      const base::Result<base::ProcessResult>& result);
// The ExitError for the arguments, code and standard error.
base::Error exitError(std::vector<std::string> args, int code, std::string_view stderr_text);

}  // namespace tavlen::gitx
