#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tavlen::gitx {

// What happened to one path.
enum class ChangeKind : int {
  Modified = 0,
  Added = 1,
  Deleted = 2,
  Renamed = 3,
  Untracked = 4,
  Conflicted = 5,
};
std::string String(ChangeKind kind);

// One changed path, relative to the workspace with "/" separators.
struct Change {
  std::string Path;      // the new path of a rename
  std::string OrigPath;  // old path of a rename or copy; empty when none or outside the workspace
  ChangeKind Kind = ChangeKind::Modified;
  char Staged = '.';    // git's index letter, "?" for an untracked file
  char Unstaged = '.';  // git's working-tree letter, "?" for an untracked file

  bool operator==(const Change&) const = default;
};

// The repository as seen from the workspace.
struct Status {
  std::string Branch;    // empty when HEAD is detached
  std::string Head;      // empty before the first commit
  std::string Upstream;  // short form, empty when none
  int Ahead = 0;
  int Behind = 0;
  std::vector<Change> Changes;  // in git's order

  // One "# key value" record of the porcelain output.
  void header(std::string_view record);
};

// The kind and letters of a path from git's two status letters.
Change change(std::string path, char x, char y);

}  // namespace tavlen::gitx
