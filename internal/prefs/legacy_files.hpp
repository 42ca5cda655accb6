#pragma once

#include <string>

#include "base/result.hpp"
#include "internal/domain/legacy_config.hpp"

// The reads of the earlier file layout that the one-time migration needs: the same steps the
// workspace repository takes when it opens the legacy folder as its data folder.
namespace tavlen::prefs {

inline constexpr std::string_view kDefaultWorkspaceName = "Default Workspace";

// Makes the legacy folder and its "Default Workspace" folder when they are missing.
base::Status OpenLegacyWorkspace(const std::string& legacy_dir);

// "config.yaml" of the legacy folder; a missing file is first written with the defaults.
base::Result<domain::Config> GetLegacyConfig(const std::string& legacy_dir);

// "Default Workspace/preferences/preferences.yaml"; a missing file is an error like any other.
base::Result<domain::Preferences> ReadLegacyPreferences(const std::string& legacy_dir);

}  // namespace tavlen::prefs
