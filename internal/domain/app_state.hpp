#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "base/yaml.hpp"
#include "internal/domain/metadata.hpp"

// What the user last had open ("app-state.yaml").
namespace tavlen::domain {

struct ActiveWorkspace {
  std::string ID;
  std::string Name;

  bool operator==(const ActiveWorkspace&) const = default;
};

struct SelectedEnvironment {
  std::string ID;
  std::string Name;

  bool operator==(const SelectedEnvironment&) const = default;
};

// The capture proxy page's pins; each list is left out of the file when empty.
struct ProxyState {
  std::vector<std::string> PinnedHosts;
  std::vector<std::string> PinnedApps;

  bool operator==(const ProxyState&) const = default;
};

struct AppStateSpec {
  std::optional<domain::ActiveWorkspace> ActiveWorkspace;
  std::optional<domain::SelectedEnvironment> SelectedEnvironment;
  std::optional<bool> DarkMode;     // the appearance chosen in the earlier file layout
  std::optional<ProxyState> Proxy;  // left out of the file when absent
  // The space folders, by identity on disk, already told to be copies: each is told once.
  std::vector<std::string> NotedSpaceCopies;

  bool operator==(const AppStateSpec&) const = default;
};

struct AppState {
  std::string ApiVersion;
  std::string Kind;
  domain::MetaData MetaData;
  AppStateSpec Spec;

  bool operator==(const AppState&) const = default;
};

// "Default Workspace" active, an empty selected environment, no dark mode, no proxy state.
AppState NewDefaultAppState();

base::yaml::Node ActiveWorkspaceToYaml(const std::optional<ActiveWorkspace>& w);
base::yaml::Node SelectedEnvironmentToYaml(const std::optional<SelectedEnvironment>& e);
// Present fields of a present record update the record already held (or a new one); null
// clears it; a missing key leaves it.
void ReadActiveWorkspace(const base::yaml::Reader& r, std::optional<ActiveWorkspace>& w);
void ReadSelectedEnvironment(const base::yaml::Reader& r, std::optional<SelectedEnvironment>& e);

base::yaml::Node AppStateToYaml(const AppState& s);
void ReadAppState(const base::yaml::Reader& r, AppState& s);

std::string MarshalAppState(const AppState& s);
// Decodes the YAML text over s (usually the default app state).
base::Status UnmarshalAppState(std::string_view text, AppState& s);

}  // namespace tavlen::domain
