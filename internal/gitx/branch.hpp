#pragma once

#include <optional>
#include <string>

namespace tavlen::gitx {

struct Branch {
  std::string Name;  // a local name, or the remote's short name with the remote ("origin/x")
  bool Remote = false;
  bool Current = false;
  std::string Upstream;  // a local branch's upstream in short form

  bool operator==(const Branch&) const = default;
};

// The multi-step operation in progress.
enum class Op : int {
  OpNone = 0,
  OpMerge = 1,
  OpRevert = 2,
  OpRebase = 3,
  OpCherryPick = 4,
};
std::string String(Op op);

// The three versions of a conflicted file; each absent or present (a present one may be empty).
struct Versions {
  std::optional<std::string> Base;    // the common ancestor (stage 1)
  std::optional<std::string> Ours;    // this branch (stage 2)
  std::optional<std::string> Theirs;  // the incoming side (stage 3)
};

}  // namespace tavlen::gitx
