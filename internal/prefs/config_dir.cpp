#include "internal/prefs/config_dir.hpp"

#include <cstdlib>

#include "base/file.hpp"

namespace tavlen::prefs {

base::Result<std::string> GetConfigDir() {
  std::string data_home;
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) {
    data_home = xdg;
  } else {
    const char* home = std::getenv("HOME");
    if (!home || !*home) return base::Fail("$HOME is not defined");
    data_home = base::JoinPath(home, ".local/share");
  }
  std::string dir = base::JoinPath(data_home, "tavlen");
  TAVLEN_TRY(base::MkdirAll(dir, base::kDirMode));
  return dir;
}

}  // namespace tavlen::prefs
