#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/context.hpp"
#include "base/process.hpp"
#include "base/result.hpp"

namespace tavlen::gitx {

struct Git;

// One entry of git's configuration as "config --list --show-scope" prints it.
struct ConfigEntry {
  std::string scope;  // "system", "global", "local", "worktree", "command"
  std::string key;    // section and name in lower case, the subsection as written
  std::string value;
};

// What keeps a repository's own configuration (its .git/config, the files that includes, and
// a worktree's config) from making git run programs, or from choosing where git's HTTPS goes
// and which servers it trusts (the user's saved token goes along): a workspace often arrives
// with its .git folder, so that configuration is outside input, while the user's own (system,
// global, the environment) is honoured.
struct Overrides {
  // Each program-running or network key the repository sets, with the user's own value or one
  // that runs nothing and goes where git would go without it.
  std::vector<std::pair<std::string, std::string>> config;
  // Environment entries for the same purpose.
  std::vector<std::string> env;
  // The user's own core.sshCommand; empty when the user set none.
  std::string sshCommand;

  // Adds them to a prepared git command.
  void Apply(base::Command& cmd) const;
};

// Parses the NUL-separated output of "config --list --show-scope --includes -z".
std::vector<ConfigEntry> parseConfigList(std::string_view out);
// The overrides for a configuration read in that order.
Overrides overridesFor(const std::vector<ConfigEntry>& entries);
// Reads the configuration git sees in the folder (empty: the program's own) and gives its
// overrides.
base::Result<Overrides> repoOverrides(const base::Context& ctx, const Git& git,
                                      const std::string& dir);

}  // namespace tavlen::gitx
