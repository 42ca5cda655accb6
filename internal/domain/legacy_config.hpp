#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/result.hpp"
#include "base/yaml.hpp"
#include "internal/domain/app_state.hpp"
#include "internal/domain/metadata.hpp"

// The records of the earlier file layout, read once when the settings are migrated, and the
// folder that layout used.
namespace tavlen::domain {

// "config.yaml" in the legacy folder.
struct ConfigSpec {
  std::optional<domain::ActiveWorkspace> ActiveWorkspace;
  std::optional<domain::SelectedEnvironment> SelectedEnvironment;

  bool operator==(const ConfigSpec&) const = default;
};

struct Config {
  std::string ApiVersion;
  std::string Kind;
  domain::MetaData MetaData;
  ConfigSpec Spec;

  const std::string& GetName() const { return MetaData.Name; }
  void SetName(std::string name) { MetaData.Name = std::move(name); }
  bool operator==(const Config&) const = default;
};

// "preferences/preferences.yaml" in the legacy "Default Workspace" folder.
struct PrefSpec {
  bool DarkMode = false;
  domain::SelectedEnvironment SelectedEnvironment;

  bool operator==(const PrefSpec&) const = default;
};

struct Preferences {
  std::string ApiVersion;
  std::string Kind;
  domain::MetaData MetaData;
  PrefSpec Spec;

  // What the repository needs to treat it as a stored document.
  const std::string& ID() const { return MetaData.ID; }
  const std::string& GetKind() const { return Kind; }
  const std::string& GetName() const { return MetaData.Name; }
  void SetName(std::string name) { MetaData.Name = std::move(name); }
  base::Result<std::string> MarshalYaml() const;
  bool operator==(const Preferences&) const = default;
};

base::yaml::Node ConfigToYaml(const Config& c);
void ReadConfig(const base::yaml::Reader& r, Config& c);
base::Status UnmarshalConfig(std::string_view text, Config& c);

base::yaml::Node PreferencesToYaml(const Preferences& p);
void ReadPreferences(const base::yaml::Reader& r, Preferences& p);
base::Status UnmarshalPreferences(std::string_view text, Preferences& p);

// The earlier configuration folder and default data folder: $XDG_CONFIG_HOME/tavlen, else
// $HOME/.config/tavlen, made (with its parents, 0777 before the umask) when missing. The path is
// given even when making it failed; it is empty, with the error "neither $XDG_CONFIG_HOME nor
// $HOME are defined", when neither variable is set.
std::pair<std::string, base::Status> LegacyConfigDir();

}  // namespace tavlen::domain
