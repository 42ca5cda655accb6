#include "internal/gitx/git.hpp"

#include <map>
#include <mutex>
#include <optional>

#include "base/file.hpp"
#include "base/format.hpp"
#include "base/strings.hpp"
#include "internal/gitx/repo_config.hpp"

namespace tavlen::gitx {
namespace {

std::string_view TrimPrefix(std::string_view s, std::string_view prefix) {
  if (s.substr(0, prefix.size()) == prefix) s.remove_prefix(prefix.size());
  return s;
}

// The programs that answered "--version", by path: the identity they had then and their version.
struct Answered {
  std::mutex mu;
  std::map<std::string, std::pair<base::FileStamp, std::string>> byPath;
};

Answered& answered() {
  static Answered a;
  return a;
}

}  // namespace

std::string ExitError::Error() const {
  std::string sub = Args.empty() ? "" : Args.front();
  if (!Message.empty()) return "git " + sub + ": " + Message;
  return base::Sprintf("git %s failed with exit code %d", sub, Code);
}

base::Command Git::command(std::string dir, const std::vector<std::string>& args) const {
  base::Command cmd(path, {"-c", "core.quotepath=false", "-c", "color.ui=false"}, std::move(dir));
  // A repository that arrives with its .git folder must not run programs through its hooks, its
  // file-system monitor, a pager or an "ext::" remote; runCmd deals with the rest.
  cmd.args.insert(cmd.args.end(), {"--no-pager", "-c", "core.fsmonitor=false", "-c",
                                   "core.hooksPath=/dev/null", "-c", "protocol.ext.allow=never"});
  // Nor does any command go into a submodule, where git would read that repository's own
  // configuration; options passed this way reach the git processes a command starts there too.
  cmd.args.insert(cmd.args.end(),
                  {"-c", "submodule.recurse=false", "-c", "fetch.recurseSubmodules=false", "-c",
                   "push.recurseSubmodules=no", "-c", "diff.ignoreSubmodules=all", "-c",
                   "status.submoduleSummary=false"});
  cmd.args.insert(cmd.args.end(), args.begin(), args.end());
  // Never prompt on a terminal, never take locks for reads, pathspecs are plain file names, and
  // messages are the untranslated ones the errors are matched against. No operation needs an
  // editor, so none is ever started.
  cmd.env = {"GIT_TERMINAL_PROMPT=0", "GIT_OPTIONAL_LOCKS=0", "GIT_LITERAL_PATHSPECS=1", "LC_ALL=C",
             "GIT_EDITOR=:",          "GIT_SEQUENCE_EDITOR=:"};
  return cmd;
}

std::vector<std::string> knownPaths() { return {"/usr/local/bin/git", "/usr/bin/git"}; }

base::Result<Git> Find(const base::Context& ctx) { return Find(ctx, knownPaths()); }

base::Result<Git> Find(const base::Context& ctx, const std::vector<std::string>& known) {
  std::vector<std::string> candidates;
  if (auto onPath = base::LookPath("git")) candidates.push_back(*onPath);
  for (const std::string& p : known) {
    auto info = base::Stat(p);
    if (info && !info->is_dir) candidates.push_back(p);
  }
  Answered& seen = answered();
  for (const std::string& candidate : candidates) {
    Git git{candidate, ""};
    std::optional<base::FileStamp> id = base::StampOf(candidate);
    if (id) {
      std::lock_guard<std::mutex> lock(seen.mu);
      auto it = seen.byPath.find(candidate);
      if (it != seen.byPath.end() && it->second.first == *id) {
        git.version = it->second.second;
        return git;
      }
    }
    auto r = base::RunCommand(ctx, git.command("", {"--version"}));
    if (!r || r->canceled || r->code != 0) continue;
    git.version = std::string(base::TrimSpace(TrimPrefix(r->out, "git version")));
    if (id) {
      std::lock_guard<std::mutex> lock(seen.mu);
      seen.byPath[candidate] = {*id, git.version};
    }
    return git;
  }
  return base::Fail(base::Error(ErrNoGit));
}

base::Status Init(const base::Context& ctx, const Git& git, const std::string& dir) {
  std::string configured;
  if (auto r = base::RunCommand(ctx, git.command(dir, {"config", "--get", "init.defaultBranch"}));
      r && r->code == 0) {
    configured = std::string(base::TrimSpace(r->out));
  }
  std::vector<std::string> args;
  if (configured.empty()) {
    args = {"-c", "init.defaultBranch=main", "init", "--quiet"};
  } else {
    args = {"init", "--quiet"};
  }
  auto r = runCmd(ctx, git.command(dir, args), args);
  if (!r) return base::Fail(r.error());
  return base::Ok();
}

namespace {

// Subcommands that read refs or configuration only and never start a program the
// configuration names: they save the process that reads the repository's configuration.
bool runsNoConfiguredProgram(const std::vector<std::string>& args) {
  size_t i = 0;
  while (i + 1 < args.size() && args[i] == "-c") i += 2;
  if (i >= args.size()) return false;
  // "remote" only lists and names URLs here: its other forms may fetch.
  if (args[i] == "remote") {
    return i + 1 == args.size() || args[i + 1] == "get-url" || args[i + 1] == "set-url";
  }
  static const std::string_view kReadOnly[] = {"rev-parse", "config", "for-each-ref",
                                               "symbolic-ref", "hash-object"};
  for (std::string_view sub : kReadOnly) {
    if (args[i] == sub) return true;
  }
  return false;
}

}  // namespace

base::Result<std::string> runCmd(const base::Context& ctx, const base::Command& cmd,
                                 const std::vector<std::string>& args) {
  if (runsNoConfiguredProgram(args)) {
    auto r = base::RunCommand(ctx, cmd);
    TAVLEN_TRY(runError(args, r));
    return std::move(r->out);
  }
  auto overrides = repoOverrides(ctx, Git{cmd.program, ""}, cmd.dir);
  if (!overrides) {
    // The command would fail on the same configuration: its failure names the command.
    if (const ExitError* e = overrides.error().As<ExitError>()) {
      return base::Fail(exitError(args, e->Code, e->Message));
    }
    return base::Fail(overrides.error());
  }
  base::Command guarded = cmd;
  overrides->Apply(guarded);
  auto r = base::RunCommand(ctx, guarded);
  TAVLEN_TRY(runError(args, r));
  return std::move(r->out);
}

base::Status runError(const std::vector<std::string>& args,
                      const base::Result<base::ProcessResult>& result) {
  if (!result) return base::Fail(result.error());
  if (!result->canceled && result->code == 0) return base::Ok();
  return base::Fail(exitError(args, result->canceled ? -1 : result->code, result->err));
}

base::Error exitError(std::vector<std::string> args, int code, std::string_view stderr_text) {
  auto detail = std::make_shared<ExitError>();
  detail->Args = std::move(args);
  detail->Code = code;
  std::string_view m = base::TrimSpace(stderr_text);
  m = TrimPrefix(m, "fatal: ");
  m = TrimPrefix(m, "error: ");
  detail->Message = std::string(m);
  return base::Error(detail->Error()).WithDetail(std::move(detail));
}

}  // namespace tavlen::gitx
