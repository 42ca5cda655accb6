#include "internal/prefs/legacy_files.hpp"

#include "base/file.hpp"
#include "base/format.hpp"

namespace tavlen::prefs {

base::Status OpenLegacyWorkspace(const std::string& legacy_dir) {
  if (auto made = base::MkdirAll(legacy_dir, base::kDirMode); !made) {
    return base::Fail(base::Errorf("could not create directory %s: %w", legacy_dir, made.error()));
  }
  std::string workspace = base::JoinPath(legacy_dir, kDefaultWorkspaceName);
  if (!base::Exists(workspace)) {
    if (auto made = base::MkdirAll(workspace, base::kDirMode); !made) {
      return base::Fail(
          base::Errorf("could not create workspace directory %s: %w", workspace, made.error()));
    }
  }
  return base::Ok();
}

base::Result<domain::Config> GetLegacyConfig(const std::string& legacy_dir) {
  std::string path = base::JoinPath(legacy_dir, "config.yaml");
  auto info = base::Stat(path);
  if (!info && info.error().Is(base::kNotExist)) {
    domain::Config c;
    c.ApiVersion = "v1";
    c.Kind = "Config";
    c.MetaData.Name = "config";
    c.Spec.ActiveWorkspace = domain::ActiveWorkspace{"default", std::string(kDefaultWorkspaceName)};
    TAVLEN_TRY(
        base::WriteFileAtomic(path, base::yaml::Emit(domain::ConfigToYaml(c)), base::kFileMode));
    return c;
  }
  auto text = base::ReadFile(path);
  if (!text) return base::Fail(text.error());
  domain::Config c;
  TAVLEN_TRY(domain::UnmarshalConfig(*text, c));
  return c;
}

base::Result<domain::Preferences> ReadLegacyPreferences(const std::string& legacy_dir) {
  std::string path = base::JoinPath(base::JoinPath(legacy_dir, kDefaultWorkspaceName),
                                    "preferences/preferences.yaml");
  auto text = base::ReadFile(path);
  if (!text) return base::Fail(text.error());
  domain::Preferences p;
  TAVLEN_TRY(domain::UnmarshalPreferences(*text, p));
  return p;
}

}  // namespace tavlen::prefs
