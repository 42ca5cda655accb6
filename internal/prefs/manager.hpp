#pragma once

#include <functional>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "internal/domain/app_state.hpp"
#include "internal/domain/global_config.hpp"

// The one live copy of the global configuration and the app state, their files
// ("global-config.yaml", "app-state.yaml" in the configuration folder), and the listeners that
// hear every configuration change. Every operation may be called from any thread.
namespace tavlen::prefs {

using GlobalConfigChangeListener = std::function<void(const domain::GlobalConfig& old_config,
                                                      const domain::GlobalConfig& new_config)>;
using AppStateChangeListener =
    std::function<void(const domain::AppState& old_state, const domain::AppState& new_state)>;

// Where the store keeps its files, for a store that must not look at the environment (tests).
struct Folders {
  std::string Config;  // holds global-config.yaml and app-state.yaml
  std::string Legacy;  // the earlier layout's folder, also the default data folder
};

class Manager {
 public:
  // Folders from the environment: GetConfigDir and LegacyConfigDir, asked when needed.
  Manager();
  explicit Manager(Folders folders);
  Manager(const Manager&) = delete;
  Manager& operator=(const Manager&) = delete;

  // Reads both files over their defaults and migrates from the earlier layout when one is
  // missing. A file that is present but unusable is copied aside, logged, and replaced by the
  // defaults in memory only: it stays as it is until its record is next updated. The error is
  // that of the folder, the migration or the first save.
  base::Status Load();
  // Writes the configuration, then the app state.
  base::Status Save();

  // A copy of the live configuration (the defaults become live first when none is held). Answers
  // from memory.
  domain::GlobalConfig GetGlobalConfig();
  // The live configuration's data folder.
  std::string GetWorkspacePath();
  domain::AppState GetAppState();

  // Makes a copy of the record live, writes its file and then, outside the lock, calls the
  // listeners in registration order with (old, new). A failed write calls no listener and returns
  // "failed to save global config: ..." (or "... app state: ..."); the configuration's previous
  // record is live again, while the app state keeps the new one (a workspace switch reads it).
  base::Status UpdateGlobalConfig(const domain::GlobalConfig& config);
  base::Status UpdateAppState(const domain::AppState& state);

  void AddGlobalConfigChangeListener(GlobalConfigChangeListener listener);
  void AddAppStateChangeListener(AppStateChangeListener listener);

 private:
  friend Manager& GetInstance();

  // A settings file that was present at load but could not be used; a copy of it must exist
  // before it is overwritten.
  struct UnusableFile {
    std::string path;
    std::optional<std::string> content;  // absent when the file could not be read at all
    bool kept = false;
  };

  base::Result<std::string> ConfigDir() const;
  std::pair<std::string, base::Status> LegacyDir() const;
  domain::GlobalConfig DefaultGlobalConfig() const;
  base::Result<std::string> FilePath(std::string_view name) const;

  // Reads one file into the live record; returns whether the file was there.
  template <class T, class Decode>
  bool ReadRecord(const std::string& path, std::optional<T>& live, const T& defaults,
                  Decode&& decode, std::optional<UnusableFile>& unusable, bool& decoded,
                  std::string_view what);
  base::Status Migrate(bool config_found, bool state_found);
  // Before the file at path is replaced, an unusable file there must have its copy.
  static base::Status KeepBeforeReplacing(std::optional<UnusableFile>& unusable,
                                          const std::string& path);
  // Both write under the exclusive lock, through a temporary file and a rename.
  base::Status WriteGlobalConfigLocked();
  base::Status WriteAppStateLocked();
  base::Status SaveLocked(bool skip_unusable);
  // The records Load could not make become the defaults.
  void FillDefaultsLocked();

  std::optional<Folders> folders_;

  mutable std::shared_mutex mu_;
  // Guarded by mu_.
  std::optional<domain::GlobalConfig> global_config_;
  std::optional<domain::AppState> app_state_;
  std::vector<GlobalConfigChangeListener> global_config_change_listeners_;
  std::vector<AppStateChangeListener> app_state_change_listeners_;
  std::optional<UnusableFile> unusable_global_config_;
  std::optional<UnusableFile> unusable_app_state_;
};

// The process-wide store, made and loaded on first use. When loading fails the records it could
// not read are the defaults, and the log says why.
Manager& GetInstance();

// The same operations on the process-wide store.
domain::GlobalConfig GetGlobalConfig();
std::string GetWorkspacePath();
domain::AppState GetAppState();
base::Status UpdateGlobalConfig(const domain::GlobalConfig& config);
base::Status UpdateAppState(const domain::AppState& state);
void AddGlobalConfigChangeListener(GlobalConfigChangeListener listener);

}  // namespace tavlen::prefs
