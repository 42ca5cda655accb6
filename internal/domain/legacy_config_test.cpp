/*
 * Tests the legacy folder lookup and the YAML round trip of the two legacy records. The folder
 * tests work in a temporary directory with environment variables overridden for the length of a
 * scope, and also check the workspace path in the default global config. The record test parses
 * samples, checks their fields, writes them out and reads them again.
 */
#include "internal/domain/legacy_config.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "base/file.hpp"
#include "internal/domain/global_config.hpp"
#include "tests/support/scoped_env.hpp"

namespace tavlen::domain {
namespace {

using testsupport::ScopedEnv;

TEST(LegacyConfigDirTest, FollowsXdgConfigHomeThenHome) {
  auto tmp = base::TempDir::Make();
  ASSERT_TRUE(tmp);
  std::string xdg = base::JoinPath(tmp->path(), "xdg");
  std::string home = base::JoinPath(tmp->path(), "home");

  {
    ScopedEnv x("XDG_CONFIG_HOME", xdg);
    ScopedEnv h("HOME", home);
    // The umask belongs to the whole process, so it is put back right after the call, before an
    // assertion can leave the test early. 027 clears group write and all access for others: 0777
    // becomes 0750.
    mode_t old = ::umask(027);
    auto [dir, status] = LegacyConfigDir();
    ::umask(old);
    ASSERT_TRUE(status) << status.error().Message();
    EXPECT_EQ(dir, xdg + "/tavlen");
    auto info = base::Stat(dir);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->mode, 0750u);  // 0777 under the umask
  }
  {
    // An empty XDG_CONFIG_HOME has to count as unset. The home folder does not exist yet either,
    // so this also checks that parents are made.
    ScopedEnv x("XDG_CONFIG_HOME", "");
    ScopedEnv h("HOME", home);
    auto [dir, status] = LegacyConfigDir();
    ASSERT_TRUE(status);
    EXPECT_EQ(dir, home + "/.config/tavlen");
    EXPECT_TRUE(base::Stat(dir)->is_dir);
    EXPECT_EQ(GetDefaultGlobalConfig().Spec.Data.WorkspacePath, dir);
  }
  {
    ScopedEnv x("XDG_CONFIG_HOME", std::nullopt);
    ScopedEnv h("HOME", std::nullopt);
    auto [dir, status] = LegacyConfigDir();
    EXPECT_EQ(dir, "");
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().Message(), "neither $XDG_CONFIG_HOME nor $HOME are defined");
    EXPECT_EQ(GetDefaultGlobalConfig().Spec.Data.WorkspacePath, "");
  }
}

TEST(LegacyConfigDirTest, AFileInTheWayIsReportedWithThePath) {
  auto tmp = base::TempDir::Make();
  ASSERT_TRUE(tmp);
  // A regular file takes the folder's name, so the directory cannot be made. HOME is left alone
  // because a non-empty XDG_CONFIG_HOME is used first.
  ASSERT_TRUE(base::WriteFileAtomic(base::JoinPath(tmp->path(), "tavlen"), "not a folder"));
  ScopedEnv x("XDG_CONFIG_HOME", tmp->path());
  auto [dir, status] = LegacyConfigDir();
  EXPECT_EQ(dir, tmp->path() + "/tavlen");
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().Message(), "path exists but is not a directory: " + dir);
  // The defaults still name the folder.
  EXPECT_EQ(GetDefaultGlobalConfig().Spec.Data.WorkspacePath, dir);
}

TEST(LegacyRecordsTest, ConfigAndPreferencesReadTheirFiles) {
  Config c;
  ASSERT_TRUE(UnmarshalConfig(
      "apiVersion: v1\nkind: Config\nmetadata: {name: config}\n"
      "spec:\n  activeWorkspace: {id: w1, name: Work}\n  selectedEnvironment: null\n",
      c));
  EXPECT_EQ(c.GetName(), "config");
  ASSERT_TRUE(c.Spec.ActiveWorkspace);
  EXPECT_EQ(*c.Spec.ActiveWorkspace, (ActiveWorkspace{"w1", "Work"}));
  EXPECT_FALSE(c.Spec.SelectedEnvironment);
  std::string yaml = base::yaml::Emit(ConfigToYaml(c));
  // An empty optional is written as an explicit null, not left out.
  EXPECT_NE(yaml.find("selectedEnvironment: null"), std::string::npos) << yaml;
  Config back;
  ASSERT_TRUE(UnmarshalConfig(yaml, back));
  EXPECT_EQ(back, c);

  Preferences p;
  ASSERT_TRUE(UnmarshalPreferences(
      "apiVersion: v1\nkind: Preferences\nmetadata: {id: p1, name: preferences}\n"
      "spec: {darkMode: true, selectedEnvironment: {id: e1, name: Staging}}\n",
      p));
  EXPECT_EQ(p.ID(), "p1");
  EXPECT_EQ(p.GetKind(), "Preferences");
  EXPECT_TRUE(p.Spec.DarkMode);
  EXPECT_EQ(p.Spec.SelectedEnvironment, (SelectedEnvironment{"e1", "Staging"}));
  // Renaming before writing makes the comparison below cover the new name too.
  p.SetName("renamed");
  auto bytes = p.MarshalYaml();
  ASSERT_TRUE(bytes);
  Preferences p2;
  ASSERT_TRUE(UnmarshalPreferences(*bytes, p2));
  EXPECT_EQ(p2, p);

  // The text is well-formed YAML, so the failure comes from decoding "maybe" as a bool, not from
  // parsing.
  EXPECT_FALSE(UnmarshalPreferences("spec: {darkMode: maybe}", p2));
}

}  // namespace
}  // namespace tavlen::domain
