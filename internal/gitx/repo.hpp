#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/context.hpp"
#include "base/result.hpp"
#include "internal/gitx/git.hpp"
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
  // Repository paths of the changes: each Path, followed by its old path when it has one.
  std::vector<std::string> paths(const std::vector<Change>& changes) const;
  // Commits exactly the given changes with the message; the new commit's full hash.
  base::Result<std::string> Commit(const base::Context& ctx, const std::string& message,
                                   const std::vector<Change>& changes) const;
  // Throws away one change.
  base::Status Discard(const base::Context& ctx, const Change& change) const;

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
  // Pushes the branch, publishing it with an upstream when it has none.
  base::Status Push(const base::Context& ctx, const std::string& username,
                    const std::string& password, const gitx::Status& status) const;
};

// The repository that holds the folder; ErrNotRepo when none does.
base::Result<Repo> Open(const base::Context& ctx, const Git& git, const std::string& dir);

}  // namespace tavlen::gitx
