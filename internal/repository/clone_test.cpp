/*
 * Checks AdoptClone, CloneName and EnsureGitignore, the last two through tables of cases. The
 * adoption and ignore-file tests use real files in temporary folders. The fixture lays out a data
 * folder with a clone waiting inside it, and its tests compare the result or message as well as
 * what is left on disk.
 */
#include "internal/repository/clone.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "base/encoding.hpp"
#include "base/file.hpp"
#include "internal/repository/gitignore.hpp"
#include "internal/repository/yaml_file.hpp"

namespace tavlen::repository {
namespace {

// A failed read marks the test as failed but does not end it; the caller goes on with an empty
// text.
std::string Read(const std::string& path) {
  auto text = base::ReadFile(path);
  EXPECT_TRUE(text) << path;
  return text ? *text : "";
}

// The ASSERT macros return from this helper only: after a failed write the test is marked as
// failed, yet its caller runs on.
void Write(const std::string& path, const std::string& content) {
  ASSERT_TRUE(base::MkdirAll(base::DirName(path)));
  ASSERT_TRUE(base::WriteFileAtomic(path, content));
}

TEST(CloneNameTest, TakesTheLastPathElementWithoutGit) {
  struct Case {
    const char* url;
    const char* name;
  };
  // The two dotted rows reach the fallback differently: ".git" loses its suffix and leaves
  // nothing, while ".hidden" is turned down for its leading dot.
  for (const Case& c : std::vector<Case>{
           {"https://git.example.com/team/api.git", "api"},
           {"git@git.example.com:api.git", "api"},
           {"https://git.example.com/team/api/", "api"},
           {"https://git.example.com/team/api///", "api"},
           {"https://git.example.com/team/.git", "Cloned workspace"},
           {"https://git.example.com/team/.hidden", "Cloned workspace"},
           {"", "Cloned workspace"},
           {"plain", "plain"},
           {"/", "Cloned workspace"},
       }) {
    EXPECT_EQ(CloneName(c.url), c.name) << c.url;
  }
}

class AdoptCloneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto dir = base::TempDir::Make("tavlen-clone");
    ASSERT_TRUE(dir);
    tmp_.emplace(std::move(*dir));
    data_ = tmp_->path();
    clone_ = base::JoinPath(data_, ".clone-1");
    // No "_workspace.yaml" is written here, so each test decides whether there is one. This
    // request file is the marker that shows where the folder ended up.
    Write(base::JoinPath(clone_, "requests/x.yaml"), "metadata: {id: x, name: x}\n");
  }

  std::optional<base::TempDir> tmp_;
  std::string data_;
  std::string clone_;
};

TEST_F(AdoptCloneTest, ACloneWithoutWorkspaceFileBecomesTheDefaultName) {
  auto ws = AdoptClone(data_, clone_, "api", {});
  ASSERT_TRUE(ws) << ws.error().Message();
  EXPECT_EQ(ws->GetName(), "api");
  EXPECT_TRUE(base::IsUUID(ws->ID()));
  EXPECT_EQ(ws->Kind, "Workspace");
  EXPECT_FALSE(base::Exists(clone_));
  std::string folder = base::JoinPath(data_, "api");
  auto stored = LoadFromYaml<domain::Workspace>(base::JoinPath(folder, "_workspace.yaml"));
  ASSERT_TRUE(stored);
  EXPECT_EQ(*stored, *ws);
  EXPECT_TRUE(base::Exists(base::JoinPath(folder, "requests/x.yaml")));
  EXPECT_EQ(Read(base::JoinPath(folder, ".gitignore")), ".state/\n.DS_Store\nThumbs.db\n");
}

TEST_F(AdoptCloneTest, RefusalsMoveNothing) {
  // Passed to AdoptClone in the list only, with no folder on disk. As the name "Theirs" is free
  // too, the first case can be refused only by the id comparison.
  domain::Workspace known = domain::NewWorkspace("Mine");
  struct Case {
    const char* name;
    std::string workspace_file;  // empty: none
    std::string message;
  };
  Write(base::JoinPath(data_, "Taken"), "a plain file takes the name too");
  // In the backslash case the single-quoted YAML holds one backslash, which the quoting in the
  // message doubles.
  const std::vector<Case> cases = {
      {"known id", "metadata: {id: " + known.ID() + ", name: Theirs}\n",
       "this repository holds the workspace \"Theirs\", which is already here as \"Mine\""},
      {"name taken", "metadata: {id: new-id, name: Taken}\n",
       "a workspace named \"Taken\" already exists; rename it first"},
      {"hidden name", "metadata: {id: new-id, name: .secret}\n",
       "the repository's workspace name \".secret\" can't be a folder name"},
      {"dot dot", "metadata: {id: new-id, name: ..}\n",
       "the repository's workspace name \"..\" can't be a folder name"},
      {"slash", "metadata: {id: new-id, name: a/b}\n",
       "the repository's workspace name \"a/b\" can't be a folder name"},
      {"backslash", "metadata: {id: new-id, name: 'a\\b'}\n",
       "the repository's workspace name \"a\\\\b\" can't be a folder name"},
      {"empty", "metadata: {id: new-id}\n",
       "the repository's workspace name \"\" can't be a folder name"},
      {"broken", "metadata: [x\n", "the repository's _workspace.yaml could not be read: "},
  };
  // The cases share one clone and replace only its record, so each relies on the refusal before it
  // having left the folder in place.
  for (const Case& c : cases) {
    std::string file = base::JoinPath(clone_, "_workspace.yaml");
    Write(file, c.workspace_file);
    auto ws = AdoptClone(data_, clone_, "api", {known});
    ASSERT_FALSE(ws) << c.name;
    // Only the start is compared, because the "broken" message goes on with the cause given by the
    // loader.
    EXPECT_EQ(ws.error().Message().substr(0, c.message.size()), c.message) << c.name;
    EXPECT_TRUE(base::Exists(base::JoinPath(clone_, "requests/x.yaml"))) << c.name;
    EXPECT_EQ(Read(file), c.workspace_file) << c.name;
  }
  // A dangling link takes the name as well.
  ASSERT_EQ(::symlink("/nonexistent", base::JoinPath(data_, "Linked").c_str()), 0);
  // The name and id pass the earlier checks, so only the link can cause this refusal. A check that
  // followed the link would find nothing at its end and let the move go on.
  Write(base::JoinPath(clone_, "_workspace.yaml"), "metadata: {id: new-id, name: Linked}\n");
  EXPECT_FALSE(AdoptClone(data_, clone_, "api", {known}));
  EXPECT_TRUE(base::Exists(clone_));
}

// Gives 0 when there is no file, so a file created afterwards counts as changed.
ino_t Inode(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

TEST(EnsureGitignoreTest, AppendsOnlyTheMissingEntries) {
  struct Case {
    const char* name;
    std::optional<std::string> before;  // none: no file
    std::string after;
  };
  const std::vector<Case> cases = {
      {"missing", std::nullopt, ".state/\n.DS_Store\nThumbs.db\n"},
      {"empty", "", ".state/\n.DS_Store\nThumbs.db\n"},
      {"no final line feed", "node_modules", "node_modules\n.state/\n.DS_Store\nThumbs.db\n"},
      {"trimmed lines count", "  .state/ \r\n.DS_Store\n", "  .state/ \r\n.DS_Store\nThumbs.db\n"},
      {"without slash", ".state\n.DS_Store\nThumbs.db\n",
       ".state\n.DS_Store\nThumbs.db\n.state/\n"},
      {"all present", "Thumbs.db\n.state/\n.DS_Store\n", "Thumbs.db\n.state/\n.DS_Store\n"},
  };
  for (const Case& c : cases) {
    auto tmp = base::TempDir::Make("tavlen-ignore");
    ASSERT_TRUE(tmp);
    std::string path = base::JoinPath(tmp->path(), ".gitignore");
    if (c.before) Write(path, *c.before);
    // For "missing" this is 0 and the case's earlier text is none, which equals no string: both
    // sides of the later comparison are then false, as expected.
    ino_t inode = Inode(path);
    ASSERT_TRUE(EnsureGitignore(tmp->path())) << c.name;
    EXPECT_EQ(Read(path), c.after) << c.name;
    // A file that holds every entry is not written at all.
    EXPECT_EQ(Inode(path) == inode, c.before == c.after) << c.name;
    EXPECT_EQ(base::Stat(path)->mode, 0644u) << c.name;
  }
}

}  // namespace
}  // namespace tavlen::repository
