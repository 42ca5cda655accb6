#pragma once

#include <string>

#include "base/result.hpp"

namespace tavlen::prefs {

inline constexpr std::string_view kGlobalConfigFile = "global-config.yaml";
inline constexpr std::string_view kAppStateFile = "app-state.yaml";

// The configuration folder, $XDG_DATA_HOME/tavlen, else $HOME/.local/share/tavlen, made with its
// parents (0755) whenever it is asked for. It is never the default data folder, which lives under
// $XDG_CONFIG_HOME.
base::Result<std::string> GetConfigDir();

}  // namespace tavlen::prefs
