#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "internal/domain/workspace.hpp"

namespace tavlen::repository {

// Turns a freshly cloned repository in clone_dir into a workspace folder of the data folder: its
// "_workspace.yaml" (written with default_name and a new id when missing) names the workspace,
// and the folder is moved to <data>/<name> and given its ".gitignore". Fails, moving nothing,
// when the name cannot be a folder name, when a known workspace has the same id, or when
// anything exists at the target.
base::Result<domain::Workspace> AdoptClone(const std::string& data_dir,
                                           const std::string& clone_dir,
                                           const std::string& default_name,
                                           const std::vector<domain::Workspace>& known);

// A workspace name from the URL that was cloned: its last path element without ".git", or
// "Cloned workspace" when that is empty or begins with ".".
std::string CloneName(std::string_view url);

}  // namespace tavlen::repository
