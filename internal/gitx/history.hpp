#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/time.hpp"

namespace tavlen::gitx {

// One commit of the history.
struct Commit {
  std::string Hash;
  std::string Short;
  std::vector<std::string> Parents;  // empty for a root commit, two or more for a merge
  std::string Author;
  std::string Email;
  // The author time (an instant; the page shows it in local time); none when git's field is not
  // a number.
  std::optional<base::Time> When;
  std::string Subject;
};

// Commits of `git log -z` with the seven fields joined by 0x1F; pieces of another shape are
// skipped.
std::vector<Commit> parseLog(std::string_view out);

}  // namespace tavlen::gitx
