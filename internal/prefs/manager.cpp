#include "internal/prefs/manager.hpp"

#include <mutex>
#include <utility>

#include "base/file.hpp"
#include "base/format.hpp"
#include "internal/domain/legacy_config.hpp"
#include "internal/logger/logger.hpp"
#include "internal/prefs/config_dir.hpp"
#include "internal/prefs/file_copy.hpp"
#include "internal/repository/filesystem.hpp"
#include "internal/util/make_dir.hpp"

namespace tavlen::prefs {
Manager::Manager() = default;

Manager::Manager(Folders folders) : folders_(std::move(folders)) {}

base::Result<std::string> Manager::ConfigDir() const {
  if (!folders_) return GetConfigDir();
  TAVLEN_TRY(base::MkdirAll(folders_->Config, base::kDirMode));
  return folders_->Config;
}

std::pair<std::string, base::Status> Manager::LegacyDir() const {
  if (!folders_) return domain::LegacyConfigDir();
  return {folders_->Legacy, util::MakeDir(folders_->Legacy)};
}

domain::GlobalConfig Manager::DefaultGlobalConfig() const {
  // As with the package defaults, a folder that could not be made still names the data folder.
  auto [dir, status] = LegacyDir();
  (void)status;
  return domain::NewDefaultGlobalConfig(std::move(dir));
}

base::Result<std::string> Manager::FilePath(std::string_view name) const {
  auto dir = ConfigDir();
  if (!dir) return base::Fail(dir.error());
  return base::JoinPath(*dir, name);
}

template <class T, class Decode>
bool Manager::ReadRecord(const std::string& path, std::optional<T>& live, const T& defaults,
                         Decode&& decode, std::optional<UnusableFile>& unusable, bool& decoded,
                         std::string_view what) {
  decoded = false;
  auto text = base::ReadFile(path);
  if (!text && text.error().Is(base::kNotExist)) return false;

  std::optional<base::Error> problem;
  UnusableFile file{path, std::nullopt, false};
  if (text) {
    T record = defaults;
    auto status = decode(*text, record);
    if (status) {
      live = std::move(record);
      decoded = true;
      unusable.reset();
      return true;
    }
    problem = status.error();
    file.content = std::move(*text);
  } else {
    problem = text.error();
  }

  // The user's file is not thrown away: it is copied aside now, and never replaced without a
  // copy, so a typo costs nothing once it is fixed.
  auto copy = KeepCopy(file.path, file.content);
  file.kept = copy.has_value();
  if (copy) {
    logger::Error(base::Sprintf(
        "%s could not be read: %v. Tavlen started with %s; the unreadable file is kept as %s", path,
        *problem, what, *copy));
  } else {
    logger::Error(base::Sprintf(
        "%s could not be read: %v. Tavlen started with %s; the file could not be copied aside "
        "(%v), so it is not replaced until it can be",
        path, *problem, what, copy.error()));
  }
  unusable = std::move(file);
  if (!live) live = defaults;
  return true;
}

base::Status Manager::Load() {
  std::unique_lock lock(mu_);
  auto dir = ConfigDir();
  if (!dir) return base::Fail(dir.error());

  bool config_decoded = false;
  bool config_found = ReadRecord(base::JoinPath(*dir, kGlobalConfigFile), global_config_,
                                 DefaultGlobalConfig(), domain::UnmarshalGlobalConfig,
                                 unusable_global_config_, config_decoded, "default settings");
  if (config_decoded && global_config_->Spec.Scripting.UpgradeExecutorImage()) {
    if (auto written = WriteGlobalConfigLocked(); !written) {
      logger::Warn(base::Sprintf("Saving the upgraded script runner image: %v", written.error()));
    }
  }

  bool state_decoded = false;
  bool state_found = ReadRecord(base::JoinPath(*dir, kAppStateFile), app_state_,
                                domain::NewDefaultAppState(), domain::UnmarshalAppState,
                                unusable_app_state_, state_decoded, "the default app state");

  if (config_found && state_found) return base::Ok();
  if (auto migrated = Migrate(config_found, state_found); !migrated) {
    return base::Fail(base::Errorf("failed to load or migrate preferences: %w", migrated.error()));
  }
  if (auto saved = SaveLocked(true); !saved) {
    return base::Fail(base::Errorf("failed to save after migration: %w", saved.error()));
  }
  return base::Ok();
}

base::Status Manager::Migrate(bool config_found, bool state_found) {
  auto [legacy, status] = LegacyDir();
  if (!status) {
    return base::Fail(base::Errorf("failed to get legacy config dir: %w", status.error()));
  }
  auto repo = repository::OpenLegacyData(legacy, std::string(repository::kDefaultWorkspaceName));
  if (!repo) return base::Fail(repo.error());
  auto legacy_config = (*repo)->GetLegacyConfig();

  if (!config_found) global_config_ = DefaultGlobalConfig();
  if (!state_found) {
    // Reading errors of the legacy files only leave the defaults in place.
    domain::AppState state = domain::NewDefaultAppState();
    if (legacy_config) {
      if (legacy_config->Spec.ActiveWorkspace) {
        state.Spec.ActiveWorkspace = legacy_config->Spec.ActiveWorkspace;
      }
      if (legacy_config->Spec.SelectedEnvironment) {
        state.Spec.SelectedEnvironment = legacy_config->Spec.SelectedEnvironment;
      }
    }
    if (auto prefs = (*repo)->ReadLegacyPreferences()) {
      state.Spec.DarkMode = prefs->Spec.DarkMode;
      if (!state.Spec.SelectedEnvironment || state.Spec.SelectedEnvironment->ID.empty()) {
        state.Spec.SelectedEnvironment = prefs->Spec.SelectedEnvironment;
      }
    }
    app_state_ = std::move(state);
  }
  return base::Ok();
}

base::Status Manager::KeepBeforeReplacing(std::optional<UnusableFile>& unusable,
                                          const std::string& path) {
  if (!unusable || unusable->kept || unusable->path != path) return base::Ok();
  auto copy = KeepCopy(unusable->path, unusable->content);
  if (!copy) {
    return base::Fail(
        base::Errorf("could not keep a copy of the unreadable %s: %w", path, copy.error()));
  }
  unusable->kept = true;
  logger::Info(base::Sprintf("The unreadable %s is kept as %s", path, *copy));
  return base::Ok();
}

base::Status Manager::WriteGlobalConfigLocked() {
  if (!global_config_) return base::Fail("global config is nil");
  auto path = FilePath(kGlobalConfigFile);
  if (!path) return base::Fail(path.error());
  TAVLEN_TRY(KeepBeforeReplacing(unusable_global_config_, *path));
  TAVLEN_TRY(
      base::WriteFileAtomic(*path, domain::MarshalGlobalConfig(*global_config_), base::kFileMode));
  unusable_global_config_.reset();
  return base::Ok();
}

base::Status Manager::WriteAppStateLocked() {
  if (!app_state_) return base::Fail("app state is nil");
  auto path = FilePath(kAppStateFile);
  if (!path) return base::Fail(path.error());
  TAVLEN_TRY(KeepBeforeReplacing(unusable_app_state_, *path));
  TAVLEN_TRY(base::WriteFileAtomic(*path, domain::MarshalAppState(*app_state_), base::kFileMode));
  unusable_app_state_.reset();
  return base::Ok();
}

base::Status Manager::SaveLocked(bool skip_unusable) {
  // After a migration an unusable file is left as it is: only the user's next update of that
  // record replaces it.
  if (!(skip_unusable && unusable_global_config_)) {
    if (auto written = WriteGlobalConfigLocked(); !written) {
      return base::Fail(base::Errorf("failed to save global config: %w", written.error()));
    }
  }
  if (!(skip_unusable && unusable_app_state_)) {
    if (auto written = WriteAppStateLocked(); !written) {
      return base::Fail(base::Errorf("failed to save app state: %w", written.error()));
    }
  }
  return base::Ok();
}

base::Status Manager::Save() {
  std::unique_lock lock(mu_);
  return SaveLocked(false);
}

void Manager::FillDefaultsLocked() {
  if (!global_config_) global_config_ = DefaultGlobalConfig();
  if (!app_state_) app_state_ = domain::NewDefaultAppState();
}

domain::GlobalConfig Manager::GetGlobalConfig() {
  {
    std::shared_lock lock(mu_);
    if (global_config_) return *global_config_;
  }
  std::unique_lock lock(mu_);
  if (!global_config_) global_config_ = DefaultGlobalConfig();
  return *global_config_;
}

std::string Manager::GetWorkspacePath() {
  {
    std::shared_lock lock(mu_);
    if (global_config_) return global_config_->Spec.Data.WorkspacePath;
  }
  std::unique_lock lock(mu_);
  if (!global_config_) global_config_ = DefaultGlobalConfig();
  return global_config_->Spec.Data.WorkspacePath;
}

domain::AppState Manager::GetAppState() {
  {
    std::shared_lock lock(mu_);
    if (app_state_) return *app_state_;
  }
  std::unique_lock lock(mu_);
  if (!app_state_) app_state_ = domain::NewDefaultAppState();
  return *app_state_;
}

base::Status Manager::UpdateGlobalConfig(const domain::GlobalConfig& config) {
  domain::GlobalConfig old_config;
  domain::GlobalConfig new_config = config;
  std::vector<GlobalConfigChangeListener> listeners;
  {
    std::unique_lock lock(mu_);
    // Kept to put back when the write fails: otherwise every fresh read would follow an unsaved
    // record while the services the listeners steer keep the old one.
    std::optional<domain::GlobalConfig> previous = global_config_;
    old_config = global_config_ ? *global_config_ : DefaultGlobalConfig();
    global_config_ = config;
    if (auto written = WriteGlobalConfigLocked(); !written) {
      global_config_ = std::move(previous);
      return base::Fail(base::Errorf("failed to save global config: %w", written.error()));
    }
    listeners = global_config_change_listeners_;
  }
  // Outside the lock: a listener may read the store or update it again.
  for (const auto& listener : listeners) listener(old_config, new_config);
  return base::Ok();
}

base::Status Manager::UpdateAppState(const domain::AppState& state) {
  domain::AppState old_state;
  domain::AppState new_state = state;
  std::vector<AppStateChangeListener> listeners;
  {
    std::unique_lock lock(mu_);
    old_state = app_state_ ? std::move(*app_state_) : domain::NewDefaultAppState();
    app_state_ = state;
    if (auto written = WriteAppStateLocked(); !written) {
      return base::Fail(base::Errorf("failed to save app state: %w", written.error()));
    }
    listeners = app_state_change_listeners_;
  }
  for (const auto& listener : listeners) listener(old_state, new_state);
  return base::Ok();
}

void Manager::AddGlobalConfigChangeListener(GlobalConfigChangeListener listener) {
  std::unique_lock lock(mu_);
  global_config_change_listeners_.push_back(std::move(listener));
}

void Manager::AddAppStateChangeListener(AppStateChangeListener listener) {
  std::unique_lock lock(mu_);
  app_state_change_listeners_.push_back(std::move(listener));
}

Manager& GetInstance() {
  static Manager& instance = []() -> Manager& {
    static Manager manager;
    if (auto loaded = manager.Load(); !loaded) {
      logger::Error(base::Sprintf("Could not load the settings: %v", loaded.error()));
    }
    std::unique_lock lock(manager.mu_);
    manager.FillDefaultsLocked();
    return manager;
  }();
  return instance;
}

domain::GlobalConfig GetGlobalConfig() { return GetInstance().GetGlobalConfig(); }
std::string GetWorkspacePath() { return GetInstance().GetWorkspacePath(); }
domain::AppState GetAppState() { return GetInstance().GetAppState(); }
base::Status UpdateGlobalConfig(const domain::GlobalConfig& config) {
  return GetInstance().UpdateGlobalConfig(config);
}
base::Status UpdateAppState(const domain::AppState& state) {
  return GetInstance().UpdateAppState(state);
}
void AddGlobalConfigChangeListener(GlobalConfigChangeListener listener) {
  GetInstance().AddGlobalConfigChangeListener(std::move(listener));
}

}  // namespace tavlen::prefs
