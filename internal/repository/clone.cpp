/*
 * Turns a fresh clone into a workspace folder, working inside the clone until the move. AdoptClone
 * first obtains the record, then checks its name, its id and the target path, and renames the
 * folder only once all three pass. CloneName derives a name from a URL by its text alone, without
 * touching the disk.
 */
#include "internal/repository/clone.hpp"

#include <filesystem>
#include <system_error>

#include "base/encoding.hpp"
#include "base/file.hpp"
#include "base/format.hpp"
#include "internal/repository/gitignore.hpp"
#include "internal/repository/path_element.hpp"
#include "internal/repository/yaml_file.hpp"

namespace tavlen::repository {
namespace {

// Not even a dangling link is at the path (a rename would fail on it or replace it).
bool nothingAt(const std::string& path) {
  std::error_code ec;
  auto status = std::filesystem::symlink_status(path, ec);
  // Any other error, such as a folder that may not be searched, counts as something being there,
  // so the adoption is refused rather than tried.
  if (ec) return ec == std::errc::no_such_file_or_directory;
  return status.type() == std::filesystem::file_type::not_found;
}

}  // namespace

base::Result<domain::Workspace> AdoptClone(const std::string& data_dir,
                                           const std::string& clone_dir,
                                           const std::string& default_name,
                                           const std::vector<domain::Workspace>& known) {
  std::string file = base::JoinPath(clone_dir, "_workspace.yaml");
  domain::Workspace ws;
  // Only a file reported as absent gets a new record. Any other stat error goes on to the load, so
  // an unreadable record is reported and not overwritten.
  if (auto info = base::Stat(file); !info && info.error().Is(base::kNotExist)) {
    ws = domain::NewWorkspace(default_name);
    TAVLEN_TRY(SaveToYaml(file, ws));
  } else {
    auto read = LoadFromYaml<domain::Workspace>(file);
    if (!read) {
      return base::Fail(
          base::Errorf("the repository's _workspace.yaml could not be read: %w", read.error()));
    }
    ws = std::move(*read);
  }

  const std::string& name = ws.GetName();
  if (name.empty() || name.find_first_of("/\\") != std::string::npos || name.front() == '.' ||
      !CheckPathElement("workspace name", name)) {
    return base::Fail(
        base::Sprintf("the repository's workspace name %q can't be a folder name", name));
  }
  for (const domain::Workspace& k : known) {
    if (k.ID() == ws.ID()) {
      return base::Fail(
          base::Sprintf("this repository holds the workspace %q, which is already here as %q", name,
                        k.GetName()));
    }
  }
  std::string target = base::JoinPath(data_dir, name);
  if (!nothingAt(target)) {
    return base::Fail(base::Sprintf("a workspace named %q already exists; rename it first", name));
  }
  TAVLEN_TRY(base::Rename(clone_dir, target));
  TAVLEN_TRY(EnsureGitignore(target));
  return ws;
}

std::string CloneName(std::string_view url) {
  while (!url.empty() && url.back() == '/') url.remove_suffix(1);
  if (size_t cut = url.find_last_of("/:"); cut != std::string_view::npos) {
    url.remove_prefix(cut + 1);
  }
  if (url.ends_with(".git")) url.remove_suffix(4);
  if (url.empty() || url.front() == '.') return "Cloned workspace";
  return std::string(url);
}

}  // namespace tavlen::repository
