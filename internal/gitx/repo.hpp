#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/context.hpp"
#include "base/result.hpp"
#include "internal/gitx/branch.hpp"
#include "internal/gitx/git.hpp"
#include "internal/gitx/history.hpp"
#include "internal/gitx/status.hpp"

namespace tavlen::gitx {

// A repository opened for a workspace folder. Never changed after Open, so threads may share one;
// each call starts git processes of its own in Root. Paths given and returned are relative to the
// workspace folder with "/" separators.
class Repo {
 public:
  Git git;
  std::string Dir;   // the workspace folder as the caller gave it
  std::string Root;  // the repository's top-level folder, as git prints it
  // The workspace folder inside the repository with a trailing "/" ("team/api/"); empty at the
  // top level.
  std::string prefix;
  // The repository's git folder (a linked worktree's own), as Open found it; empty in a Repo made
  // without Open, where InProgress asks git for it.
  std::string gitDir;

  // True when the repository is exactly the workspace folder.
  bool Contained() const { return prefix.empty(); }

  // Workspace path to repository pathspec; "" stands for the whole workspace.
  std::string spec(std::string_view path) const;
  // Repository path to workspace path; none when it lies outside the workspace.
  std::optional<std::string> rel(std::string_view path) const;

  // Runs git in Root; standard output, or the error of the failure.
  base::Result<std::string> run(const base::Context& ctx,
                                const std::vector<std::string>& args) const;

  // The remote's name and URL ("origin" first); both empty when there is none.
  base::Result<std::pair<std::string, std::string>> Remote(const base::Context& ctx) const;
  base::Status SetRemote(const base::Context& ctx, const std::string& url) const;
  // The commit user name and e-mail; failures read as empty.
  std::pair<std::string, std::string> Identity(const base::Context& ctx) const;
  base::Status SetIdentity(const base::Context& ctx, const std::string& name,
                           const std::string& email) const;

  // Status, commit and discard.
  base::Result<gitx::Status> Status(const base::Context& ctx) const;
  gitx::Status parseStatus(std::string_view out) const;
  // Runs git with the NUL-separated paths on standard input (for "--pathspec-from-file=-").
  base::Result<std::string> runPaths(const base::Context& ctx, const std::vector<std::string>& args,
                                     std::string paths) const;
  // The workspace paths (of files) among these that git tracks (that its index holds).
  base::Result<std::vector<std::string>> Tracked(const base::Context& ctx,
                                                 const std::vector<std::string>& paths) const;
  // Repository paths of the changes: each Path, followed by its old path when it has one.
  std::vector<std::string> paths(const std::vector<Change>& changes) const;
  // Commits exactly the given changes with the message; the new commit's full hash.
  base::Result<std::string> Commit(const base::Context& ctx, const std::string& message,
                                   const std::vector<Change>& changes) const;
  // Throws away one change.
  base::Status Discard(const base::Context& ctx, const Change& change) const;

  // History and diffs.
  // True when HEAD names a commit; any failure reads as false.
  bool HasCommits(const base::Context& ctx) const;
  // The hash of the empty tree, the base of diffs before the first commit.
  base::Result<std::string> emptyTree(const base::Context& ctx) const;
  // The diff of a file git does not track yet, as git would print it.
  base::Result<std::string> newFileDiff(const std::string& path) const;
  // The unified diff of one working-tree change against the last commit.
  base::Result<std::string> Diff(const base::Context& ctx, const Change& change) const;
  // The file's bytes at a revision ("HEAD" or a hash).
  base::Result<std::string> ShowFile(const base::Context& ctx, const std::string& revision,
                                     const std::string& path) const;
  // The latest commits touching the workspace, newest first.
  base::Result<std::vector<gitx::Commit>> Log(const base::Context& ctx, int count) const;
  // The same without asking first whether HEAD names a commit: on an unborn branch git fails, so
  // a caller that knows the branch has commits (a status's Head) saves a process.
  base::Result<std::vector<gitx::Commit>> logCommits(const base::Context& ctx, int count) const;
  // The leading arguments of a commit's diff against its first parent (or of a root commit).
  std::vector<std::string> commitDiff(const gitx::Commit& commit,
                                      const std::vector<std::string>& options) const;
  std::vector<Change> parseNameStatus(std::string_view out) const;
  // The paths inside the workspace that the commit changed.
  base::Result<std::vector<Change>> CommitChanges(const base::Context& ctx,
                                                  const gitx::Commit& commit) const;
  // The patch of one file of the commit.
  base::Result<std::string> CommitDiff(const base::Context& ctx, const gitx::Commit& commit,
                                       const Change& change) const;

  // Branches, merge, revert and conflicted files.
  // Local branches, then remote ones that no local branch covers.
  base::Result<std::vector<Branch>> Branches(const base::Context& ctx) const;
  base::Status Switch(const base::Context& ctx, const Branch& branch) const;
  base::Status CreateBranch(const base::Context& ctx, const std::string& name) const;
  // The operation in progress and, for a merge or revert, the first line of its message; read
  // from the files git keeps in its folder.
  std::pair<Op, std::string> InProgress(const base::Context& ctx) const;
  // Whether the merge stopped on conflicts (which is no error).
  base::Result<bool> Merge(const base::Context& ctx, const std::string& branch) const;
  base::Result<bool> Revert(const base::Context& ctx, const gitx::Commit& commit) const;
  // Decides from a merge's or revert's failure whether it stopped on conflicts.
  base::Result<bool> stopped(const base::Context& ctx, const base::Status& failure) const;
  // Gives conflicted YAML files this branch's version, leaving the index in conflict.
  void keepOurs(const base::Context& ctx, const std::vector<std::string>& paths) const;
  base::Status Abort(const base::Context& ctx, Op op) const;
  base::Status Continue(const base::Context& ctx, Op op) const;
  base::Result<Versions> ConflictVersions(const base::Context& ctx, const std::string& path) const;
  // Writes the resolved file and stages it; absent content deletes it.
  base::Status Resolve(const base::Context& ctx, const std::string& path,
                       const std::optional<std::string>& content) const;

  // Remote operations. Empty user name and password: no credentials given.
  // Runs a remote command in Root and sorts its failure (remoteError).
  base::Status runRemote(const base::Context& ctx, const std::string& username,
                         const std::string& password, const std::vector<std::string>& args) const;
  // Fetches the remote; nothing without one.
  base::Status Fetch(const base::Context& ctx, const std::string& username,
                     const std::string& password) const;
  // Fast-forwards the branch from its upstream (set up first when missing); whether HEAD moved.
  base::Result<bool> Pull(const base::Context& ctx, const std::string& username,
                          const std::string& password, const gitx::Status& status) const;
  // The receive-pack command for a push to the remote. Over a local path git runs it here, in a
  // repository the workspace's configuration names, so its hooks are outside input too.
  std::string receivePack(const base::Context& ctx, const std::string& remote) const;
  // Pushes the branch, publishing it with an upstream when it has none.
  base::Status Push(const base::Context& ctx, const std::string& username,
                    const std::string& password, const gitx::Status& status) const;
};

// The repository that holds the folder; ErrNotRepo when none does.
base::Result<Repo> Open(const base::Context& ctx, const Git& git, const std::string& dir);

}  // namespace tavlen::gitx
