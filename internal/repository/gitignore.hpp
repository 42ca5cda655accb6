#pragma once

#include <string>

#include "base/result.hpp"

namespace tavlen::repository {

// Appends to <folder>/.gitignore the entries ".state/", ".DS_Store" and "Thumbs.db" that no line
// holds yet (lines compare trimmed); a file that holds all three is not written.
base::Status EnsureGitignore(const std::string& folder);

}  // namespace tavlen::repository
