/*
 * Runs git commands for branch listing and switching, merges and reverts, and settling the
 * conflicts these leave behind. Merge and Revert both hand their outcome to stopped, which uses
 * InProgress and the list of unmerged files to tell a halt on conflicts from a plain failure.
 * After such a halt, ConflictVersions reads the competing contents of a file, Resolve records the
 * chosen one, and Continue or Abort ends the operation. The methods keep no record of the
 * operation between calls: its state is read back from the git directory and the index each time.
 */
#include "internal/gitx/branch.hpp"

#include <algorithm>
#include <set>

#include "base/file.hpp"
#include "base/format.hpp"
#include "base/strings.hpp"
#include "internal/gitx/repo.hpp"

namespace tavlen::gitx {
namespace {

bool StartsWith(std::string_view s, std::string_view prefix) {
  // substr clamps its count, so an s shorter than the prefix just compares unequal.
  return s.substr(0, prefix.size()) == prefix;
}

bool EndsWith(std::string_view s, std::string_view suffix) {
  // The size check must come first: without it the unsigned subtraction would wrap for a short s
  // and substr would throw.
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// A name that git would read as an option (branch names can come from a remote).
base::Status CheckName(const std::string& name) {
  if (!name.empty() && name[0] == '-') {
    return base::Fail(base::Sprintf("%q can't be a branch name", name));
  }
  return base::Ok();
}

}  // namespace

std::string String(Op op) {
  switch (op) {
    case Op::OpMerge:
      return "merge";
    case Op::OpRevert:
      return "revert";
    case Op::OpRebase:
      return "rebase";
    case Op::OpCherryPick:
      return "cherry-pick";
    default:
      return "";
  }
}

base::Result<std::vector<Branch>> Repo::Branches(const base::Context& ctx) const {
  auto out = run(ctx, {"for-each-ref", "--format=%(refname)%00%(upstream:short)%00%(HEAD)",
                       "refs/heads", "refs/remotes"});
  if (!out) return base::Fail(out.error());
  std::vector<Branch> local, remote;
  // Both sets are filled from the local branches and used after the loop to drop remote branches
  // that a local one already stands for.
  std::set<std::string> upstreams, locals;
  for (const std::string& line : base::Split(base::TrimSpace(*out), "\n")) {
    // The length is given explicitly because a string_view built from the bare literal would stop
    // at the NUL and be empty.
    auto fields = base::Split(line, std::string_view("\0", 1));
    if (fields.size() < 3) continue;
    const std::string& ref = fields[0];
    if (StartsWith(ref, "refs/heads/")) {
      Branch b;
      b.Name = ref.substr(11);
      b.Upstream = fields[1];
      b.Current = fields[2] == "*";
      upstreams.insert(b.Upstream);
      locals.insert(b.Name);
      local.push_back(std::move(b));
    } else if (StartsWith(ref, "refs/remotes/") && !EndsWith(ref, "/HEAD")) {
      Branch b;
      b.Name = ref.substr(13);
      b.Remote = true;
      remote.push_back(std::move(b));
    }
  }
  for (Branch& b : remote) {
    if (upstreams.count(b.Name)) continue;
    // Only the first slash separates the remote from the branch: "origin/feature/x" is looked up
    // as "feature/x" and hidden if a local branch has that name, even one that tracks something
    // else.
    size_t slash = b.Name.find('/');
    if (slash != std::string::npos && locals.count(b.Name.substr(slash + 1))) continue;
    local.push_back(std::move(b));
  }
  return local;
}

base::Status Repo::Switch(const base::Context& ctx, const Branch& branch) const {
  TAVLEN_TRY(CheckName(branch.Name));
  if (branch.Remote) {
    // With --track git creates a local branch that follows the remote one; a plain checkout of
    // "origin/x" would detach HEAD.
    TAVLEN_TRY(run(ctx, {"checkout", "--quiet", "--track", branch.Name}));
  } else {
    TAVLEN_TRY(run(ctx, {"checkout", "--quiet", branch.Name}));
  }
  return base::Ok();
}

base::Status Repo::CreateBranch(const base::Context& ctx, const std::string& name) const {
  if (!run(ctx, {"check-ref-format", "--branch", name})) {
    return base::Fail(base::Sprintf("%q can't be a branch name", name));
  }
  TAVLEN_TRY(run(ctx, {"checkout", "--quiet", "-b", name}));
  return base::Ok();
}

std::pair<Op, std::string> Repo::InProgress(const base::Context& ctx) const {
  std::string dir = gitDir;
  // Git is asked for its directory only when gitDir is not set; if that fails, the answer is the
  // same as for no operation at all.
  if (dir.empty()) {
    auto out = run(ctx, {"rev-parse", "--absolute-git-dir"});
    if (!out) return {Op::OpNone, ""};
    dir = std::string(base::TrimSpace(*out));
  }
  auto has = [&](const char* entry) { return base::Exists(base::JoinPath(dir, entry)); };
  Op op = Op::OpNone;
  // The order decides when several markers exist: a rebase directory wins over any of the HEAD
  // files.
  if (has("rebase-merge") || has("rebase-apply")) {
    op = Op::OpRebase;
  } else if (has("MERGE_HEAD")) {
    op = Op::OpMerge;
  } else if (has("REVERT_HEAD")) {
    op = Op::OpRevert;
  } else if (has("CHERRY_PICK_HEAD")) {
    op = Op::OpCherryPick;
  }
  std::string message;
  if (op == Op::OpMerge || op == Op::OpRevert) {
    if (auto text = base::ReadFile(base::JoinPath(dir, "MERGE_MSG"))) {
      // Only the first line is kept; with no newline, find gives npos and substr takes the whole
      // text.
      message = std::string(base::TrimSpace(std::string_view(*text).substr(0, text->find('\n'))));
    }
  }
  return {op, message};
}

base::Result<bool> Repo::Merge(const base::Context& ctx, const std::string& branch) const {
  TAVLEN_TRY(CheckName(branch));
  auto r = run(ctx, {"merge", "--quiet", "--no-edit", branch});
  // A failed merge is not returned directly, since git also exits with an error when it merely
  // stops on conflicts.
  return stopped(ctx, r ? base::Ok() : base::Status(base::Fail(r.error())));
}

base::Result<bool> Repo::Revert(const base::Context& ctx, const gitx::Commit& commit) const {
  std::vector<std::string> args = {"revert", "--no-edit"};
  // A merge commit is undone against its first parent.
  if (commit.Parents.size() > 1) args.insert(args.end(), {"-m", "1"});
  args.push_back(commit.Hash);
  auto r = run(ctx, args);
  return stopped(ctx, r ? base::Ok() : base::Status(base::Fail(r.error())));
}

// Yields false if the command completed, true if it halted on conflicts, and the command's own
// error otherwise. Despite its name, the failure argument tests true on success.
base::Result<bool> Repo::stopped(const base::Context& ctx, const base::Status& failure) const {
  if (failure) return false;
  if (InProgress(ctx).first == Op::OpNone) return base::Fail(failure.error());
  // Conflicts are counted in the whole repository: in a shared repository they may all lie
  // outside the workspace, and the merge has still stopped.
  auto out = run(ctx, {"diff", "--name-only", "-z", "--diff-filter=U", "--ignore-submodules=all"});
  if (!out) return base::Fail(failure.error());
  std::vector<std::string> inside;
  bool any = false;
  for (const std::string& path : base::Split(*out, std::string_view("\0", 1))) {
    if (path.empty()) continue;
    // Set before rel filters the path, so conflicts that lie only outside the workspace still
    // count as a stop.
    any = true;
    if (auto p = rel(path)) inside.push_back(std::move(*p));
  }
  if (!any) return base::Fail(failure.error());
  keepOurs(ctx, inside);
  return true;
}

// Puts our version of each conflicted .yaml file into the working tree in place of the text with
// conflict markers. The index entries stay unmerged, so the files still count as conflicted and
// ConflictVersions can still read every side.
void Repo::keepOurs(const base::Context& ctx, const std::vector<std::string>& paths) const {
  for (const std::string& p : paths) {
    if (!EndsWith(p, ".yaml")) continue;
    // A file only the incoming side still has has no version of ours: ignored.
    (void)run(ctx, {"checkout", "--ours", "--", prefix + p});
  }
}

base::Status Repo::Abort(const base::Context& ctx, Op op) const {
  switch (op) {
    case Op::OpMerge:
      TAVLEN_TRY(run(ctx, {"merge", "--abort"}));
      return base::Ok();
    case Op::OpRevert:
      TAVLEN_TRY(run(ctx, {"revert", "--abort"}));
      return base::Ok();
    // Rebase and cherry-pick are recognised by InProgress but can't be ended from here.
    default:
      return base::Fail(base::Sprintf("aborting a %s needs a terminal", String(op)));
  }
}

base::Status Repo::Continue(const base::Context& ctx, Op op) const {
  switch (op) {
    case Op::OpMerge:
      // With --no-edit the commit takes the merge message git has already prepared.
      TAVLEN_TRY(run(ctx, {"commit", "--quiet", "--no-edit"}));
      return base::Ok();
    case Op::OpRevert:
      // The editor setting makes git take the prepared message without asking.
      TAVLEN_TRY(run(ctx, {"-c", "core.editor=true", "revert", "--continue"}));
      return base::Ok();
    default:
      return base::Fail(base::Sprintf("finishing a %s needs a terminal", String(op)));
  }
}

// Returns up to three contents of a conflicted file. An unset side means that the index has no
// such stage, for instance because that side deleted the file; a read error is never reported that
// way.
base::Result<Versions> Repo::ConflictVersions(const base::Context& ctx,
                                              const std::string& path) const {
  // The index lists the stages the file has; a stage it lists must be read, or the pane would
  // take a side whose version could not be read for one that deleted the file.
  const std::string want = spec(path);
  auto listing = run(ctx, {"ls-files", "--unmerged", "-z", "--", want});
  if (!listing) return base::Fail(listing.error());
  Versions v;
  // Ordered by git's stage numbers 1 to 3, so that stage minus one is the index.
  std::optional<std::string>* stages[] = {&v.Base, &v.Ours, &v.Theirs};
  for (const std::string& entry : base::Split(*listing, std::string_view("\0", 1))) {
    // "<mode> <object> <stage>\t<path>"
    size_t tab = entry.find('\t');
    // The pathspec can also match files below a folder, so only an entry with exactly this path is
    // taken.
    if (tab == std::string::npos || entry.substr(tab + 1) != want) continue;
    auto fields = base::Fields(entry.substr(0, tab));
    if (fields.size() != 3 || fields[2].size() != 1 || fields[2][0] < '1' || fields[2][0] > '3') {
      return base::Fail(base::Sprintf("git listed %q for %s", entry, path));
    }
    // For "100644 <object> 2", the character '2' gives index 1, which is Ours.
    const int stage = fields[2][0] - '1';
    auto blob = run(ctx, {"cat-file", "blob", fields[1]});
    if (!blob) {
      static const char* const sides[] = {"common", "own", "incoming"};
      return base::Fail(base::Wrap(
          blob.error(), base::Sprintf("reading the %s version of %s", sides[stage], path)));
    }
    *stages[stage] = std::move(*blob);
  }
  // A base version alone leaves nothing to choose between, so it is refused like a file with no
  // stages.
  if (!v.Ours && !v.Theirs) return base::Fail(base::Sprintf("%s is not in conflict", path));
  return v;
}

base::Status Repo::Resolve(const base::Context& ctx, const std::string& path,
                           const std::optional<std::string>& content) const {
  // No content means the file is to be deleted; an empty string is still content and writes an
  // empty file.
  if (!content) {
    TAVLEN_TRY(run(ctx, {"rm", "--quiet", "--force", "--", spec(path)}));
    return base::Ok();
  }
  std::string file = base::JoinPath(Dir, path);
  // The conflicted path comes from the repository; a linked folder on the way would take the
  // write out of the workspace.
  TAVLEN_TRY(base::CheckInside(Dir, file));
  // The folder may be gone if one side deleted its files, so it is created before the write, and
  // only after the check above has passed.
  TAVLEN_TRY(base::MkdirAll(base::DirName(file), base::kDirMode));
  TAVLEN_TRY(base::WriteFileAtomic(file, *content, base::kFileMode));
  // Adding the file replaces its conflict stages in the index with a single entry, which marks it
  // as resolved; it must follow the write, as git stages what is on disk.
  TAVLEN_TRY(run(ctx, {"add", "--", spec(path)}));
  return base::Ok();
}

}  // namespace tavlen::gitx
