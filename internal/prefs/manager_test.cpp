/*
 * Runs the store against real files in temporary folders and judges it by what is on disk, what
 * the getters return, what the log holds and which listeners were called. Most tests share a
 * fixture that hands the store explicit folders; two go through the environment instead, one with
 * stores of its own and one with the process-wide store. A typical test writes files, loads a
 * store, compares, and then loads another store on the same folders to see what a restart would
 * find. The log is shared by the whole process, so it has to be cleared before a test may count
 * its entries.
 */
#include "internal/prefs/manager.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/file.hpp"
#include "internal/domain/legacy_config.hpp"
#include "internal/logger/logger.hpp"
#include "internal/prefs/config_dir.hpp"
#include "tests/support/scoped_env.hpp"

namespace tavlen::prefs {
namespace {

using domain::AppState;
using domain::GlobalConfig;

using testsupport::ScopedEnv;

// A file that can't be read marks the test failed but does not stop it: the caller gets an empty
// text instead of the value of a failed result.
std::string Read(const std::string& path) {
  auto text = base::ReadFile(path);
  EXPECT_TRUE(text) << path;
  return text ? *text : "";
}

// Creates the parent folders first, so a test can place a file deep in a layout that does not
// exist yet. ASSERT needs a void function and returns only from this helper: after a failed write
// the calling test is marked failed but runs on.
void Write(const std::string& path, const std::string& content) {
  ASSERT_TRUE(base::MkdirAll(base::DirName(path)));
  ASSERT_TRUE(base::WriteFileAtomic(path, content));
}

// Returns copies in logged order, so the result is unaffected by what is logged or cleared later.
std::vector<logger::Log> LogsAt(std::string_view level) {
  std::vector<logger::Log> out;
  for (const logger::Log& l : logger::GetLogs()) {
    if (l.Level == level) out.push_back(l);
  }
  return out;
}

bool Contains(const std::string& s, std::string_view part) {
  return s.find(part) != std::string::npos;
}

// Gives each test a data folder and a legacy folder below one temporary root. Only the paths are
// made here; the folders themselves appear when Write or Load creates them, so a test that writes
// nothing sees a first start.
class ManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto tmp = base::TempDir::Make("prefs-test");
    ASSERT_TRUE(tmp);
    // The member is optional because the folder can only be made here, after construction.
    // Emplacing also replaces an earlier folder, which lets a table test call SetUp again for a
    // fresh start.
    tmp_.emplace(std::move(*tmp));
    config_dir_ = base::JoinPath(tmp_->path(), "share/tavlen");
    legacy_dir_ = base::JoinPath(tmp_->path(), "config/tavlen");
    config_file_ = base::JoinPath(config_dir_, "global-config.yaml");
    state_file_ = base::JoinPath(config_dir_, "app-state.yaml");
    // Entries left by an earlier test in the same process would break the checks on log counts and
    // on an empty log.
    logger::Clear();
  }

  Folders folders() const { return {config_dir_, legacy_dir_}; }
  // The data folder inside the default configuration is the legacy folder, so expected records
  // must be built with this test's own path.
  GlobalConfig Defaults() const { return domain::NewDefaultGlobalConfig(legacy_dir_); }
  // For "w1" the workspace is {w1, "Work w1"}, which differs from the default one, so a store that
  // wrongly fell back to defaults is noticed.
  AppState StateWithWorkspace(const std::string& id) const {
    AppState s = domain::NewDefaultAppState();
    s.Spec.ActiveWorkspace = domain::ActiveWorkspace{id, "Work " + id};
    return s;
  }

  std::optional<base::TempDir> tmp_;
  std::string config_dir_, legacy_dir_, config_file_, state_file_;
};

TEST_F(ManagerTest, FirstStartInAnEmptyHomeUsesTheLinuxFolders) {
  // An absent value stands for a variable that is not set, where the folders fall back to those
  // below HOME. With "xdg-data" and "xdg-config" set, the settings go to xdg-data/tavlen and the
  // legacy folder is xdg-config/tavlen, and HOME plays no part.
  struct Case {
    std::string name;
    std::optional<std::string> data_home, config_home;
    std::string want_config_dir, want_legacy_dir;  // below the test's home
  } cases[] = {
      {"home only", std::nullopt, std::nullopt, "home/.local/share/tavlen", "home/.config/tavlen"},
      {"xdg folders", "xdg-data", "xdg-config", "xdg-data/tavlen", "xdg-config/tavlen"},
  };
  for (const Case& c : cases) {
    // Each row needs an empty home of its own, or the second would find the first one's files. The
    // variables stay set until the end of the iteration, because a store made without folders asks
    // the environment when it needs them, and two stores are loaded here.
    auto tmp = base::TempDir::Make("prefs-home");
    ASSERT_TRUE(tmp);
    auto under = [&](const std::string& rel) { return base::JoinPath(tmp->path(), rel); };
    ScopedEnv home("HOME", under("home"));
    ScopedEnv data("XDG_DATA_HOME",
                   c.data_home ? std::optional(under(*c.data_home)) : std::nullopt);
    ScopedEnv conf("XDG_CONFIG_HOME",
                   c.config_home ? std::optional(under(*c.config_home)) : std::nullopt);
    std::string config_dir = under(c.want_config_dir);
    std::string legacy_dir = under(c.want_legacy_dir);

    Manager first;
    auto loaded = first.Load();
    ASSERT_TRUE(loaded) << c.name << ": " << loaded.error().Message();
    EXPECT_EQ(*GetConfigDir(), config_dir) << c.name;

    std::string config_text = Read(base::JoinPath(config_dir, "global-config.yaml"));
    std::string state_text = Read(base::JoinPath(config_dir, "app-state.yaml"));
    // Comparing the text rather than a decoded record also catches a field that is missing from
    // the file, which decoding over the defaults would hide.
    EXPECT_EQ(config_text, domain::MarshalGlobalConfig(domain::NewDefaultGlobalConfig(legacy_dir)))
        << c.name;
    // Spelled out in full instead of marshalled, so that a change to key names, key order or the
    // writing of empty values shows up here. A dark mode that was not chosen is written as null,
    // not as false.
    EXPECT_EQ(state_text,
              "apiVersion: v1\nkind: AppState\nmetadata:\n  id: \"\"\n  name: app-state\nspec:\n"
              "  activeWorkspace:\n    id: default\n    name: Default Workspace\n"
              "  selectedEnvironment:\n    id: \"\"\n    name: \"\"\n  darkMode: null\n")
        << c.name;
    EXPECT_EQ(base::Stat(config_dir)->mode, 0755u);
    EXPECT_EQ(base::Stat(base::JoinPath(config_dir, "global-config.yaml"))->mode, 0644u);
    // Starting in an empty home also creates the earlier layout: its workspace folder and a
    // config.yaml naming the default workspace.
    EXPECT_TRUE(base::Stat(base::JoinPath(legacy_dir, "Default Workspace"))->is_dir) << c.name;
    domain::Config legacy;
    ASSERT_TRUE(domain::UnmarshalConfig(Read(base::JoinPath(legacy_dir, "config.yaml")), legacy));
    EXPECT_EQ(legacy.Kind, "Config");
    EXPECT_EQ(legacy.GetName(), "config");
    EXPECT_EQ(legacy.Spec.ActiveWorkspace,
              (domain::ActiveWorkspace{"default", "Default Workspace"}));
    EXPECT_EQ(first.GetWorkspacePath(), legacy_dir);

    // A second start reads both back and writes nothing.
    Manager second;
    ASSERT_TRUE(second.Load());
    EXPECT_EQ(second.GetGlobalConfig(), first.GetGlobalConfig()) << c.name;
    EXPECT_EQ(second.GetAppState(), first.GetAppState()) << c.name;
    EXPECT_EQ(Read(base::JoinPath(config_dir, "global-config.yaml")), config_text);
    EXPECT_EQ(Read(base::JoinPath(config_dir, "app-state.yaml")), state_text);
    EXPECT_TRUE(logger::GetLogs().empty());
  }
}

TEST_F(ManagerTest, MigratesTheLegacyFilesOnce) {
  Write(base::JoinPath(legacy_dir_, "config.yaml"),
        "apiVersion: v1\nkind: Config\nmetadata: {name: config}\n"
        "spec: {activeWorkspace: {id: w1, name: Work}}\n");
  // The preferences are looked up below "Default Workspace" even though the active workspace in
  // config.yaml is called "Work".
  std::string prefs_file =
      base::JoinPath(legacy_dir_, "Default Workspace/preferences/preferences.yaml");
  Write(prefs_file,
        "apiVersion: v1\nkind: Preferences\nmetadata: {name: preferences}\n"
        "spec: {darkMode: false, selectedEnvironment: {id: e1, name: Staging}}\n");

  Manager m(folders());
  ASSERT_TRUE(m.Load());
  AppState want = domain::NewDefaultAppState();
  want.Spec.ActiveWorkspace = domain::ActiveWorkspace{"w1", "Work"};
  want.Spec.SelectedEnvironment = domain::SelectedEnvironment{"e1", "Staging"};
  // False is a choice of its own, distinct from no choice, so it has to survive the migration and
  // reach the file as "darkMode: false" rather than null.
  want.Spec.DarkMode = false;
  EXPECT_EQ(m.GetAppState(), want);
  EXPECT_TRUE(Contains(Read(state_file_), "darkMode: false"));
  EXPECT_EQ(m.GetGlobalConfig(), Defaults());

  // Both files exist now: changed legacy files are not read again.
  Write(prefs_file, "spec: {darkMode: true, selectedEnvironment: {id: e2, name: Prod}}\n");
  Manager again(folders());
  ASSERT_TRUE(again.Load());
  EXPECT_EQ(again.GetAppState(), want);
}

// Both legacy files name an environment: e9 in config.yaml beats e1 in the preferences. Dark mode
// is given only by the preferences and still comes through, so the two files are merged field by
// field. A null active workspace becomes the default one.
TEST_F(ManagerTest, LegacySelectedEnvironmentWinsOverThePreferences) {
  Write(base::JoinPath(legacy_dir_, "config.yaml"),
        "spec: {activeWorkspace: null, selectedEnvironment: {id: e9, name: Nine}}\n");
  Write(base::JoinPath(legacy_dir_, "Default Workspace/preferences/preferences.yaml"),
        "spec: {darkMode: true, selectedEnvironment: {id: e1, name: One}}\n");
  Manager m(folders());
  ASSERT_TRUE(m.Load());
  AppState s = m.GetAppState();
  EXPECT_EQ(s.Spec.ActiveWorkspace, (domain::ActiveWorkspace{"default", "Default Workspace"}));
  EXPECT_EQ(s.Spec.SelectedEnvironment, (domain::SelectedEnvironment{"e9", "Nine"}));
  EXPECT_EQ(s.Spec.DarkMode, true);
}

TEST_F(ManagerTest, DeletedAppStateIsRebuiltWhileTheConfigurationSurvives) {
  // One key is enough for a usable file, since it is read over the defaults: the timeout becomes 5
  // and everything else keeps its default value.
  Write(config_file_, "spec:\n  general:\n    timeoutSec: 5\n");
  Write(base::JoinPath(legacy_dir_, "config.yaml"),
        "spec: {activeWorkspace: {id: w1, name: Work}}\n");
  Manager m(folders());
  ASSERT_TRUE(m.Load());
  GlobalConfig want = Defaults();
  want.Spec.General.RequestTimeoutSec = 5;
  EXPECT_EQ(m.GetGlobalConfig(), want);
  EXPECT_EQ(m.GetAppState().Spec.ActiveWorkspace, (domain::ActiveWorkspace{"w1", "Work"}));
  // Checks that no value is held at all; a stored false would count as a value and fail here.
  EXPECT_FALSE(m.GetAppState().Spec.DarkMode);  // no legacy preferences
  // The migration saved both files.
  GlobalConfig on_disk = Defaults();
  ASSERT_TRUE(domain::UnmarshalGlobalConfig(Read(config_file_), on_disk));
  EXPECT_EQ(on_disk, want);
  EXPECT_TRUE(base::Exists(state_file_));
}

TEST_F(ManagerTest, AnOldExecutorImageIsUpgradedWhileLoading) {
  Write(config_file_, "spec: {scripting: {dockerImage: 'tavlen/python-executor:latest'}}\n");
  // The app state must be present. Without it the migration would run and save both files, and the
  // new image in the file would not show that the upgrade saves by itself.
  Write(state_file_, domain::MarshalAppState(domain::NewDefaultAppState()));
  Manager m(folders());
  ASSERT_TRUE(m.Load());
  EXPECT_EQ(m.GetGlobalConfig().Spec.Scripting.DockerImage, "tavlen/python-executor:0.3.1");
  EXPECT_TRUE(Contains(Read(config_file_), "dockerImage: tavlen/python-executor:0.3.1"));
  EXPECT_TRUE(logger::GetLogs().empty());
}

TEST_F(ManagerTest, AFailedImageUpgradeSaveIsAWarningAndLoadingGoesOn) {
  std::string old_text = "spec: {scripting: {dockerImage: 'tavlen/python-executor:0.1.0'}}\n";
  Write(config_file_, old_text);
  // With both files in place no migration runs, so the upgrade is the only save that Load attempts
  // under the limit below.
  Write(state_file_, domain::MarshalAppState(StateWithWorkspace("w1")));

  // Writing any file longer than the limit fails with EFBIG, even for root.
  struct rlimit old_limit {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  // Exceeding the limit also raises SIGXFSZ, which ends the process by default. It has to be
  // ignored before the limit is lowered, so that the write returns an error instead.
  auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old_limit;
  // Only the soft limit is lowered. The hard limit stays, so even an unprivileged process can
  // raise the soft one again afterwards. The marshalled configuration is longer than 100 bytes, so
  // saving it fails.
  small.rlim_cur = 100;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  Manager m(folders());
  // The result is kept and checked only after the limit and the handler are restored: a failing
  // ASSERT returns at once and would leave the limit in force for the tests that follow.
  auto loaded = m.Load();
  ::setrlimit(RLIMIT_FSIZE, &old_limit);
  std::signal(SIGXFSZ, old_handler);

  ASSERT_TRUE(loaded) << loaded.error().Message();
  EXPECT_EQ(m.GetGlobalConfig().Spec.Scripting.DockerImage, "tavlen/python-executor:0.3.1");
  EXPECT_EQ(m.GetAppState(), StateWithWorkspace("w1"));
  auto warnings = LogsAt("warn");
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_TRUE(warnings[0].Message.starts_with("Saving the upgraded script runner image: "))
      << warnings[0].Message;
  // The failed write hit the temporary file, so the old text is still whole although the live
  // record already has the new image.
  EXPECT_EQ(Read(config_file_), old_text);
  // The next successful save writes the upgraded value.
  ASSERT_TRUE(m.Save());
  EXPECT_TRUE(Contains(Read(config_file_), "tavlen/python-executor:0.3.1"));
}

TEST_F(ManagerTest, AFileThatDoesNotParseIsKeptAndTheProgramStartsOnDefaults) {
  struct Case {
    std::string name;
    bool broken_config;  // else the app state is broken
    // The texts cover two ways to be unusable: broken YAML, and sound YAML whose value has the
    // wrong type ("five" for a number). Both must be treated alike.
    std::string text;
  } cases[] = {
      {"config syntax", true, "spec:\n  general: {timeoutSec: 5\n  editor: [\n"},
      {"config type", true, "spec:\n  general:\n    timeoutSec: five\n"},
      {"app state syntax", false, "spec: {activeWorkspace: {id: w1\n"},
  };
  for (const Case& c : cases) {
    // Gives each row new folders and an empty log; otherwise the copies and the error of the row
    // before would be counted again.
    SetUp();
    GlobalConfig good_config = Defaults();
    good_config.Spec.General.Theme = "dark";
    AppState good_state = StateWithWorkspace("w1");
    Write(config_file_, c.broken_config ? c.text : domain::MarshalGlobalConfig(good_config));
    Write(state_file_, c.broken_config ? domain::MarshalAppState(good_state) : c.text);
    std::string broken_path = c.broken_config ? config_file_ : state_file_;

    Manager m(folders());
    auto loaded = m.Load();
    ASSERT_TRUE(loaded) << c.name << ": " << loaded.error().Message();
    // Defaults for the broken record only; the other one is the user's.
    EXPECT_EQ(m.GetGlobalConfig(), c.broken_config ? Defaults() : good_config) << c.name;
    EXPECT_EQ(m.GetAppState(), c.broken_config ? good_state : domain::NewDefaultAppState())
        << c.name;
    // The log says why and where the copy is.
    auto errors = LogsAt("error");
    ASSERT_EQ(errors.size(), 1u) << c.name;
    EXPECT_TRUE(Contains(errors[0].Message, broken_path + " could not be read: "))
        << errors[0].Message;
    EXPECT_TRUE(Contains(errors[0].Message, "kept as " + broken_path + ".bak"))
        << errors[0].Message;
    // Nothing is lost: the file is untouched and its copy is beside it.
    EXPECT_EQ(Read(broken_path), c.text) << c.name;
    EXPECT_EQ(Read(broken_path + ".bak"), c.text) << c.name;

    // Starting again reuses the copy instead of piling up new ones.
    Manager again(folders());
    // The file still has the text that the .bak copy holds, so that copy serves again and no
    // .bak.2 is made.
    ASSERT_TRUE(again.Load());
    EXPECT_FALSE(base::Exists(broken_path + ".bak.2")) << c.name;

    // The first update replaces the file; the copy stays.
    if (c.broken_config) {
      GlobalConfig changed = m.GetGlobalConfig();
      changed.Spec.General.RequestTimeoutSec = 7;
      // This store still remembers that the file was unusable. It may replace the file now because
      // the copy was made during loading.
      ASSERT_TRUE(m.UpdateGlobalConfig(changed));
      GlobalConfig on_disk = Defaults();
      ASSERT_TRUE(domain::UnmarshalGlobalConfig(Read(config_file_), on_disk));
      EXPECT_EQ(on_disk, changed);
    } else {
      ASSERT_TRUE(m.UpdateAppState(StateWithWorkspace("w2")));
      EXPECT_TRUE(Contains(Read(state_file_), "id: w2"));
    }
    EXPECT_EQ(Read(broken_path + ".bak"), c.text) << c.name;

    // Another broken text gets a copy of its own.
    Write(broken_path, c.text + "# changed\n{");
    Manager third(folders());
    ASSERT_TRUE(third.Load());
    // The name .bak is taken by a copy with different content, so the next number is used and the
    // first copy is left alone.
    EXPECT_EQ(Read(broken_path + ".bak.2"), c.text + "# changed\n{") << c.name;
    EXPECT_EQ(Read(broken_path + ".bak"), c.text) << c.name;
  }
}

// The missing app state starts a migration, which normally saves both records. Here the save has
// to leave out the configuration, whose live record is only the defaults, and still write the app
// state.
TEST_F(ManagerTest, ABrokenConfigurationIsNotOverwrittenByTheMigration) {
  std::string broken = "spec: [\n";
  Write(config_file_, broken);
  Manager m(folders());
  ASSERT_TRUE(m.Load());
  EXPECT_EQ(m.GetGlobalConfig(), Defaults());
  EXPECT_EQ(Read(config_file_), broken);
  EXPECT_EQ(Read(config_file_ + ".bak"), broken);
  EXPECT_EQ(m.GetAppState(), domain::NewDefaultAppState());
  EXPECT_TRUE(base::Exists(state_file_));
}

TEST_F(ManagerTest, AnUnreadableFileThatCannotBeCopiedIsNeverReplaced) {
  // A folder where the file should be: it cannot be read, linked or replaced.
  ASSERT_TRUE(base::MkdirAll(base::JoinPath(config_file_, "inside")));
  // A present app state keeps the migration out, so the one error counted below comes from reading
  // the configuration.
  Write(state_file_, domain::MarshalAppState(StateWithWorkspace("w1")));
  Manager m(folders());
  ASSERT_TRUE(m.Load());
  EXPECT_EQ(m.GetGlobalConfig(), Defaults());
  EXPECT_EQ(m.GetAppState(), StateWithWorkspace("w1"));
  auto errors = LogsAt("error");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_TRUE(Contains(errors[0].Message, "could not be copied aside")) << errors[0].Message;

  // Even an update to values equal to the live ones writes the file, so it must first secure a
  // copy. That fails, and the update stops before touching what is there.
  auto updated = m.UpdateGlobalConfig(Defaults());
  ASSERT_FALSE(updated);
  EXPECT_TRUE(updated.error().Message().starts_with(
      "failed to save global config: could not keep a copy of the unreadable " + config_file_))
      << updated.error().Message();
  EXPECT_TRUE(base::Exists(base::JoinPath(config_file_, "inside")));
}

TEST_F(ManagerTest, ListenersHearEveryChangeAfterTheLockIsReleased) {
  Manager m(folders());
  ASSERT_TRUE(m.Load());
  std::vector<std::pair<int64_t, int64_t>> heard;  // (old, new) timeouts
  int64_t seen_inside = -1;
  m.AddGlobalConfigChangeListener([&](const GlobalConfig& old_c, const GlobalConfig& new_c) {
    heard.emplace_back(old_c.Spec.General.RequestTimeoutSec, new_c.Spec.General.RequestTimeoutSec);
    // Takes the store's lock from inside a listener. The mutex is not recursive, so this would
    // hang if listeners were called while the lock is held.
    seen_inside = m.GetGlobalConfig().Spec.General.RequestTimeoutSec;
  });
  // A second listener that updates the store again, once.
  m.AddGlobalConfigChangeListener([&](const GlobalConfig&, const GlobalConfig& new_c) {
    // The condition ends the recursion: the nested update brings 61, which no longer matches.
    if (new_c.Spec.General.RequestTimeoutSec == 60) {
      GlobalConfig again = new_c;
      again.Spec.General.RequestTimeoutSec = 61;
      EXPECT_TRUE(m.UpdateGlobalConfig(again));
    }
  });

  GlobalConfig c = m.GetGlobalConfig();
  c.Spec.General.RequestTimeoutSec = 60;
  ASSERT_TRUE(m.UpdateGlobalConfig(c));
  // The default is 30. Updating to 60 tells the first listener (30, 60); the second listener then
  // updates to 61, which tells the first one (60, 61) before the outer call returns. Each pair
  // carries the records of its own update, not whatever is live by then.
  EXPECT_EQ(heard, (std::vector<std::pair<int64_t, int64_t>>{{30, 60}, {60, 61}}));
  EXPECT_EQ(seen_inside, 61);  // the nested update ran inside the first notification
  EXPECT_EQ(m.GetGlobalConfig().Spec.General.RequestTimeoutSec, 61);

  // A failed write: the previous record stays live, the caller gets the cause, nobody is told.
  heard.clear();
  ASSERT_TRUE(base::Remove(config_file_));
  // A folder with something in it cannot be replaced by renaming a file onto it, so the next write
  // fails whatever the user's rights are.
  ASSERT_TRUE(base::MkdirAll(base::JoinPath(config_file_, "in-the-way")));
  c.Spec.General.RequestTimeoutSec = 9;
  auto failed = m.UpdateGlobalConfig(c);
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().Message().starts_with("failed to save global config: "))
      << failed.error().Message();
  // The message must be longer than its prefix, meaning that the cause follows it.
  EXPECT_GT(failed.error().Message().size(), std::string("failed to save global config: ").size());
  EXPECT_EQ(m.GetGlobalConfig().Spec.General.RequestTimeoutSec, 61);
  EXPECT_TRUE(heard.empty());
}

TEST_F(ManagerTest, AppStateUpdatesWriteAndNotify) {
  Manager m(folders());
  ASSERT_TRUE(m.Load());
  std::vector<std::string> heard;
  m.AddAppStateChangeListener([&](const AppState& old_s, const AppState& new_s) {
    // Dereferences both workspaces without a check, which holds because the default state and the
    // one set below each name one.
    heard.push_back(old_s.Spec.ActiveWorkspace->ID + "->" + new_s.Spec.ActiveWorkspace->ID);
  });
  AppState s = m.GetAppState();
  // Fills an optional nested record with one full and one empty list, so that the comparison with
  // the file covers these as well.
  s.Spec.Proxy = domain::ProxyState{{"api.example.com"}, {}};
  s.Spec.ActiveWorkspace->ID = "w2";
  ASSERT_TRUE(m.UpdateAppState(s));
  EXPECT_EQ(heard, std::vector<std::string>{"default->w2"});
  AppState on_disk = domain::NewDefaultAppState();
  ASSERT_TRUE(domain::UnmarshalAppState(Read(state_file_), on_disk));
  EXPECT_EQ(on_disk, s);

  ASSERT_TRUE(base::Remove(state_file_));
  ASSERT_TRUE(base::MkdirAll(base::JoinPath(state_file_, "in-the-way")));
  auto failed = m.UpdateAppState(domain::NewDefaultAppState());
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().Message().starts_with("failed to save app state: "));
  EXPECT_EQ(heard.size(), 1u);
  // The default state is live although it was not written and no listener heard of it; the
  // configuration test above expects the opposite, the old record back.
  EXPECT_EQ(m.GetAppState(), domain::NewDefaultAppState());
}

TEST_F(ManagerTest, WritesReplaceTheFileWholeThroughARename) {
  Manager m(folders());
  ASSERT_TRUE(m.Load());
  struct stat before {};
  ASSERT_EQ(::stat(config_file_.c_str(), &before), 0);
  GlobalConfig c = m.GetGlobalConfig();
  c.Spec.Proxy.IgnoreHosts = {"corp.example"};
  ASSERT_TRUE(m.UpdateGlobalConfig(c));
  struct stat after {};
  ASSERT_EQ(::stat(config_file_.c_str(), &after), 0);
  // Both files exist until the rename, so the new one can't have been given the old one's inode
  // number; equal numbers would mean the file was rewritten in place.
  EXPECT_NE(before.st_ino, after.st_ino);  // a new file took the name; the old one was never cut
  // The mask drops the file type bits. The mode comes along with the renamed temporary file, so it
  // has to be right on that file.
  EXPECT_EQ(after.st_mode & 07777, 0644u);
  auto entries = base::ReadDir(config_dir_);
  ASSERT_TRUE(entries);
  std::vector<std::string> names;
  for (const auto& e : *entries) names.push_back(e.name);
  // Exactly two names: no temporary file is left behind by the first save or by the update.
  EXPECT_EQ(names, (std::vector<std::string>{"app-state.yaml", "global-config.yaml"}));
}

// Save stops at the first missing record, and the configuration comes first. Once the getter has
// installed the defaults, the second Save gets past it and names the app state. A getter therefore
// fills in only its own record.
TEST_F(ManagerTest, SavingBeforeLoadingNamesTheMissingRecord) {
  Manager m(folders());
  auto saved = m.Save();
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().Message(), "failed to save global config: global config is nil");
  // Asking installs the defaults.
  EXPECT_EQ(m.GetGlobalConfig(), Defaults());
  saved = m.Save();
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().Message(), "failed to save app state: app state is nil");
  EXPECT_EQ(m.GetWorkspacePath(), legacy_dir_);
}

TEST_F(ManagerTest, ReadersAndWritersOnManyThreads) {
  Manager m(folders());
  ASSERT_TRUE(m.Load());
  // Listeners run outside the lock on the thread that made the update, so several may count at the
  // same time.
  std::atomic<int> notified = 0;
  m.AddGlobalConfigChangeListener([&](const GlobalConfig&, const GlobalConfig&) { ++notified; });
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t) {
    threads.emplace_back([&m, t] {
      for (int i = 0; i < 20; ++i) {
        GlobalConfig c = m.GetGlobalConfig();
        // Each thread writes its own range, for example 100 to 119 for t = 1, so no two updates
        // carry the same value. Reading and updating are two separate calls, so another thread may
        // get in between and the last update wins.
        c.Spec.General.UIFontSize = 100 * t + i;
        EXPECT_TRUE(m.UpdateGlobalConfig(c));
      }
    });
  }
  for (int t = 0; t < 3; ++t) {
    threads.emplace_back([&m] {
      for (int i = 0; i < 500; ++i) {
        GlobalConfig c = m.GetGlobalConfig();
        EXPECT_EQ(c.Kind, "GlobalConfig");
        (void)m.GetAppState();
      }
    });
  }
  for (auto& t : threads) t.join();
  // Three writers with 20 updates each make 60 calls; updates are not merged, even when they
  // follow closely.
  EXPECT_EQ(notified.load(), 60);
  GlobalConfig on_disk = Defaults();
  ASSERT_TRUE(domain::UnmarshalGlobalConfig(Read(config_file_), on_disk));
  // Which update came last is not known, but the file must match it: the record and the file
  // change under one exclusive lock, so they can't end up in different orders.
  EXPECT_EQ(on_disk, m.GetGlobalConfig());
}

// The only test that reaches the process-wide store; its home is a temporary folder.
TEST(PrefsSingletonTest, PackageFunctionsActOnTheProcessWideStore) {
  auto tmp = base::TempDir::Make("prefs-singleton");
  ASSERT_TRUE(tmp);
  // The home must be set before the first use of the process-wide store, since that use also loads
  // it and would otherwise read and write the real user's files.
  ScopedEnv home("HOME", tmp->path());
  ScopedEnv data("XDG_DATA_HOME", std::nullopt);
  ScopedEnv conf("XDG_CONFIG_HOME", std::nullopt);
  logger::Clear();

  Manager& m = GetInstance();
  EXPECT_EQ(&m, &GetInstance());
  EXPECT_EQ(GetWorkspacePath(), tmp->path() + "/.config/tavlen");
  // The listener outlives the test inside the store, so it owns what it writes to.
  auto heard = std::make_shared<std::atomic<bool>>(false);
  AddGlobalConfigChangeListener(
      [heard](const GlobalConfig&, const GlobalConfig&) { *heard = true; });
  GlobalConfig c = GetGlobalConfig();
  c.Spec.General.Theme = "dark";
  ASSERT_TRUE(UpdateGlobalConfig(c));
  EXPECT_TRUE(*heard);
  AppState s = GetAppState();
  s.Spec.DarkMode = true;
  ASSERT_TRUE(UpdateAppState(s));
  EXPECT_TRUE(
      Contains(Read(tmp->path() + "/.local/share/tavlen/global-config.yaml"), "theme: dark"));
  EXPECT_TRUE(
      Contains(Read(tmp->path() + "/.local/share/tavlen/app-state.yaml"), "darkMode: true"));
  // Covers the first load as well as both updates, because the log was cleared before the store
  // was made.
  EXPECT_TRUE(logger::GetLogs().empty());
}

}  // namespace
}  // namespace tavlen::prefs
