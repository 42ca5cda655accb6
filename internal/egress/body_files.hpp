#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "base/result.hpp"

namespace tavlen::egress {

// Which local files a request body may read. A workspace often comes from someone else, so a path
// in its YAML alone must not make a send upload the user's other files: a file is read when it
// lies inside the active workspace's folder (every link resolved), or when the user chose it on
// this machine with a file picker while that workspace was open; a choice made for one workspace
// allows nothing to another that names the same path. Choices are kept in a file of the user's
// own configuration folder, never in a workspace. Every operation may be called from any thread.
class BodyFiles {
 public:
  using WorkspaceDir = std::function<base::Result<std::string>()>;

  // `list` is the file that keeps the choices (empty: they last as long as this object).
  BodyFiles(std::string list, WorkspaceDir workspace);

  // Records a file the user picked for the active workspace, by its real path.
  base::Status Choose(const std::string& path);
  // The real path to read for a path a request names, or the error that ends the send.
  base::Result<std::string> Resolve(const std::string& path) const;
  // The file's bytes, read from its real path once Resolve allowed it.
  base::Result<std::string> Read(const std::string& path) const;

 private:
  // The active workspace's real folder; empty when there is none.
  std::string workspace() const;
  void load() const;  // mu_ held

  const std::string list_;
  const WorkspaceDir workspace_;
  mutable std::mutex mu_;
  // Workspace folder and file, both real paths; guarded by mu_; read when first asked.
  mutable std::optional<std::set<std::pair<std::string, std::string>>> chosen_;
};

// Kind of the error for a file a send may not read.
inline constexpr base::ErrorKind kFileNotChosen{"file outside the workspace"};

// The error of a send that names a file it may not read.
base::Error NotChosenError(const std::string& path);

}  // namespace tavlen::egress
