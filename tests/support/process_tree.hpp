#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "base/file.hpp"

namespace tavlen::testsupport {

// Running processes naming text on their command line (bubblewrap names the server script
// there) or in their environment (the server itself), and every process below them; never this
// process. Zombies are skipped: they hold nothing.
inline std::set<pid_t> ProcessesNaming(const std::string& text) {
  std::map<pid_t, pid_t> parent;
  std::set<pid_t> found;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = e.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = std::stoi(name);
    auto stat = base::ReadFile(e.path().string() + "/stat");
    if (!stat) continue;
    const size_t paren = stat->rfind(')');
    if (paren == std::string::npos || paren + 4 >= stat->size() || (*stat)[paren + 2] == 'Z') {
      continue;
    }
    parent[pid] = std::atoi(stat->c_str() + paren + 4);
    for (const char* file : {"/cmdline", "/environ"}) {
      auto got = base::ReadFile(e.path().string() + file);
      if (got && got->find(text) != std::string::npos) found.insert(pid);
    }
  }
  found.erase(getpid());
  for (bool grew = true; grew;) {
    grew = false;
    for (const auto& [pid, ppid] : parent) grew |= found.count(ppid) && found.insert(pid).second;
  }
  return found;
}

}  // namespace tavlen::testsupport
