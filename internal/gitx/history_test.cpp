/*
 * Tests the history code at two levels. The parser tests feed handwritten git output, including
 * damaged records, to the parsing functions and need no repository. The others build small
 * histories in temporary repositories and check the log, change lists and patches that come back,
 * with the workspace at the repository's top and in a subfolder. In those tests the order of steps
 * matters: later checks rely on the commits and files that earlier lines created.
 */
#include "internal/gitx/history.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include "base/file.hpp"
#include "internal/gitx/fixture_test.hpp"
#include "internal/gitx/repo.hpp"

namespace tavlen::gitx {
namespace {

using testing::G;
using testing::TempRepo;
using testing::Write;

using namespace std::string_literals;

TEST(NewFileDiffTest, ExactText) {
  TempRepo t;
  Repo repo = t.Open();
  const std::string header = "diff --git a/envs/dev.yaml b/envs/dev.yaml\nnew file\n";
  struct Case {
    std::string content;
    std::string want;
  };
  // The s suffix on the NUL case makes a std::string of full length; as a plain literal it would
  // end after "a". The byte 0xE9 before a newline is not valid UTF-8, so that case is binary
  // without containing a NUL. The empty file gets the header alone, with no hunk.
  const Case cases[] = {
      {"a\nb\n", header + "--- /dev/null\n+++ b/envs/dev.yaml\n@@ -0,0 +1,2 @@\n+a\n+b\n"},
      {"a", header + "--- /dev/null\n+++ b/envs/dev.yaml\n@@ -0,0 +1,1 @@\n+a\n"
                     "\\ No newline at end of file\n"},
      {"\n", header + "--- /dev/null\n+++ b/envs/dev.yaml\n@@ -0,0 +1,1 @@\n+\n"},
      {"", header},
      {"a\0b\n"s, header + "Binary file b/envs/dev.yaml\n"},
      {"caf\xe9\n", header + "Binary file b/envs/dev.yaml\n"},
  };
  for (const Case& c : cases) {
    // The same file is overwritten for each case, so the expected header stays the same.
    Write(t.path, "envs/dev.yaml", c.content);
    auto diff = repo.newFileDiff("envs/dev.yaml");
    ASSERT_TRUE(diff);
    EXPECT_EQ(*diff, c.want) << c.content;
  }
  // A file that does not exist is a failure, not an empty diff.
  EXPECT_FALSE(repo.newFileDiff("envs/none.yaml"));

  // A new link shows its text, as git would commit it, never the file it names.
  auto outside = base::TempDir::Make();
  ASSERT_TRUE(outside);
  const std::string secret = base::JoinPath(outside->path(), "id_key");
  ASSERT_TRUE(base::WriteFileAtomic(secret, "PRIVATE\n"));
  ASSERT_EQ(::symlink(secret.c_str(), base::JoinPath(t.path, "envs/key.yaml").c_str()), 0);
  auto diff = repo.newFileDiff("envs/key.yaml");
  ASSERT_TRUE(diff);
  EXPECT_EQ(diff->find("PRIVATE"), std::string::npos) << *diff;
  // A link's text has no final newline, so the marker line has to follow it.
  EXPECT_NE(diff->find("+" + secret + "\n\\ No newline at end of file"), std::string::npos)
      << *diff;
}

TEST(HistoryParseTest, LogRecords) {
  // The literals are split after some separators because a hex escape takes in every hex digit
  // that follows: "\x1fAnn" would read the A as part of the escape. The input holds two good
  // records, the second with a newline in front, then one with two fields and an empty piece.
  std::string out =
      "h1\x1fs1\x1fp1 p2\x1f"
      "Ann\x1f"
      "ann@x\x1f"
      "1700000000\x1fSubject \x1f cut\0"
      "\nh2\x1fs2\x1f\x1f"
      "Bob\x1f"
      "bob@x\x1fnot-a-time\x1fRoot\0"
      "too\x1f"
      "few\0\0"s;
  auto commits = parseLog(out);
  // The two-field record and the empty piece are skipped without disturbing the others.
  ASSERT_EQ(commits.size(), 2u);
  EXPECT_EQ(commits[0].Hash, "h1");
  EXPECT_EQ(commits[0].Short, "s1");
  EXPECT_EQ(commits[0].Parents, (std::vector<std::string>{"p1", "p2"}));
  EXPECT_EQ(commits[0].Author, "Ann");
  EXPECT_EQ(commits[0].Email, "ann@x");
  ASSERT_TRUE(commits[0].When);
  EXPECT_EQ(commits[0].When->time_since_epoch(), std::chrono::seconds(1700000000));
  // The extra 0x1F ends the subject here; " cut" is an eighth field and is ignored.
  EXPECT_EQ(commits[0].Subject, "Subject ");
  EXPECT_EQ(commits[1].Hash, "h2");
  EXPECT_TRUE(commits[1].Parents.empty());
  // A time that is not a number leaves When empty, and the commit is still listed.
  EXPECT_FALSE(commits[1].When);
  EXPECT_EQ(commits[1].Subject, "Root");
}

TEST(HistoryParseTest, NameStatusRecords) {
  // No repository is opened: the parser uses nothing but the prefix to map paths.
  Repo repo;
  repo.prefix = "team/api/";
  // Besides plain records this holds a deletion outside the folder, a rename from outside it, a
  // copy, a type change, an empty piece and, at the end, a rename that lacks its new path.
  auto changes = repo.parseNameStatus(
      "M\0team/api/m.yaml\0A\0team/api/a.yaml\0D\0docs/outside.md\0"
      "R100\0docs/old.yaml\0team/api/moved.yaml\0C75\0team/api/src.yaml\0team/api/copy.yaml\0"
      "T\0team/api/t.yaml\0\0D\0team/api/d.yaml\0R100\0team/api/x.yaml\0"s);
  auto C = [](std::string path, ChangeKind kind, char x, std::string orig = "") {
    Change c;
    c.Path = std::move(path);
    c.OrigPath = std::move(orig);
    c.Kind = kind;
    c.Staged = x;
    c.Unstaged = '.';
    return c;
  };
  // Six changes remain. The outside deletion and the cut-off rename are gone, moved.yaml has no
  // original path because docs/ lies outside the prefix, and the copy counts as added but keeps
  // its 'C'.
  std::vector<Change> want = {
      C("m.yaml", ChangeKind::Modified, 'M'),    C("a.yaml", ChangeKind::Added, 'A'),
      C("moved.yaml", ChangeKind::Renamed, 'R'), C("copy.yaml", ChangeKind::Added, 'C', "src.yaml"),
      C("t.yaml", ChangeKind::Modified, 'T'),    C("d.yaml", ChangeKind::Deleted, 'D'),
  };
  EXPECT_EQ(changes, want);
}

TEST(HistoryTest, LogChangesAndPatches) {
  auto ctx = base::Context::Background();
  TempRepo t;
  Repo repo = t.Open();
  EXPECT_FALSE(repo.HasCommits(ctx));
  EXPECT_TRUE(repo.Log(ctx, 10)->empty());
  // Without the question first, the log of an unborn branch is git's failure.
  EXPECT_FALSE(repo.logCommits(ctx, 10));

  // Before the first commit a staged file is compared with the empty tree.
  Write(t.path, "a.yaml", "a: 1\n");
  G(t.path, {"add", "a.yaml"});
  auto first_diff = repo.Diff(ctx, Change{"a.yaml", "", ChangeKind::Added, 'A', '.'});
  ASSERT_TRUE(first_diff) << first_diff.error().Message();
  // git writes "new file mode" with the mode; the text composed for untracked files says just "new
  // file". Finding the mode shows that this diff came from git.
  EXPECT_NE(first_diff->find("new file mode"), std::string::npos) << *first_diff;
  EXPECT_NE(first_diff->find("+a: 1\n"), std::string::npos);

  Write(t.path, "b.yaml", "b: 1\n");
  t.CommitAll("root");
  EXPECT_TRUE(repo.HasCommits(ctx));
  G(t.path, {"checkout", "--quiet", "-b", "side"});
  Write(t.path, "side.yaml", "s\n");
  t.CommitAll("on side");
  G(t.path, {"checkout", "--quiet", "main"});
  // Gives main a commit of its own, so the merge below cannot fast-forward and has to create a
  // merge commit.
  Write(t.path, "a.yaml", "a: 2\n");
  t.CommitAll("on main");
  G(t.path, {"merge", "--quiet", "--no-edit", "side"});

  auto log = repo.Log(ctx, 10);
  ASSERT_TRUE(log);
  // Root, "on side", "on main" and the merge.
  ASSERT_EQ(log->size(), 4u);
  const Commit& merge = (*log)[0];
  EXPECT_EQ(merge.Parents.size(), 2u);
  EXPECT_EQ(merge.Subject, "Merge branch 'side'");
  EXPECT_EQ(merge.Author, "Test User");
  EXPECT_TRUE(merge.When);
  EXPECT_EQ(repo.Log(ctx, 1)->size(), 1u);
  const Commit& root = log->back();
  EXPECT_TRUE(root.Parents.empty());

  // The root commit through diff-tree: every file added.
  auto root_changes = repo.CommitChanges(ctx, root);
  ASSERT_TRUE(root_changes);
  ASSERT_EQ(root_changes->size(), 2u);
  for (const Change& c : *root_changes) EXPECT_EQ(c.Kind, ChangeKind::Added) << c.Path;
  auto root_patch = repo.CommitDiff(ctx, root, (*root_changes)[0]);
  ASSERT_TRUE(root_patch);
  EXPECT_NE(root_patch->find("+a: 1"), std::string::npos);

  // A merge against its first parent: only what the side branch brought.
  auto merge_changes = repo.CommitChanges(ctx, merge);
  ASSERT_TRUE(merge_changes);
  // The change to a.yaml is already in the first parent, so it must not be listed.
  ASSERT_EQ(merge_changes->size(), 1u);
  EXPECT_EQ((*merge_changes)[0].Path, "side.yaml");
  EXPECT_EQ((*merge_changes)[0].Kind, ChangeKind::Added);

  auto shown = repo.ShowFile(ctx, root.Hash, "a.yaml");
  ASSERT_TRUE(shown);
  // The content at the root commit, although HEAD already has "a: 2".
  EXPECT_EQ(*shown, "a: 1\n");
  auto absent = repo.ShowFile(ctx, "HEAD", "none.yaml");
  ASSERT_FALSE(absent);
  // Just the start is compared; the rest is git's own wording.
  EXPECT_EQ(absent.error().Message().rfind("git show: ", 0), 0u);

  // A rename's diff names both paths.
  G(t.path, {"mv", "b.yaml", "c.yaml"});
  // The move is staged but not committed, so the comparison with HEAD has to see it. Passing the
  // old path is what lets git report a rename.
  auto renamed = repo.Diff(ctx, Change{"c.yaml", "b.yaml", ChangeKind::Renamed, 'R', '.'});
  ASSERT_TRUE(renamed);
  EXPECT_NE(renamed->find("rename from b.yaml\nrename to c.yaml"), std::string::npos) << *renamed;

  // An untracked file is answered without git.
  Write(t.path, "new.yaml", "n\n");
  auto untracked = repo.Diff(ctx, Change{"new.yaml", "", ChangeKind::Untracked, '?', '?'});
  ASSERT_TRUE(untracked);
  // The header is the one newFileDiff writes, without a mode.
  EXPECT_EQ(untracked->rfind("diff --git a/new.yaml b/new.yaml\nnew file\n", 0), 0u);
}

// Makes three commits of which two touch team/api, then opens that folder as the workspace. Paths
// given and returned are relative to it, while the patch text keeps the repository's full paths.
TEST(HistoryTest, SubFolderWorkspaceHistory) {
  auto ctx = base::Context::Background();
  TempRepo t;
  Write(t.path, "team/api/a.yaml", "a\n");
  Write(t.path, "docs/r.md", "r\n");
  t.CommitAll("both");
  Write(t.path, "docs/r.md", "r2\n");
  t.CommitAll("docs only");
  Write(t.path, "team/api/envs/dev.yaml", "d\n");
  t.CommitAll("api only");

  Repo repo = t.Open("team/api");
  auto log = repo.Log(ctx, 10);
  ASSERT_TRUE(log);
  // "docs only" changes nothing below team/api and is left out.
  ASSERT_EQ(log->size(), 2u);
  EXPECT_EQ((*log)[0].Subject, "api only");
  EXPECT_EQ((*log)[1].Subject, "both");
  auto changes = repo.CommitChanges(ctx, (*log)[1]);
  ASSERT_TRUE(changes);
  // The commit also added docs/r.md, which lies outside the folder and must not appear.
  ASSERT_EQ(changes->size(), 1u);
  EXPECT_EQ((*changes)[0].Path, "a.yaml");
  // The last two fields are left at their defaults; CommitDiff reads just the two paths.
  auto patch = repo.CommitDiff(ctx, (*log)[0], Change{"envs/dev.yaml", "", ChangeKind::Added});
  ASSERT_TRUE(patch);
  EXPECT_NE(patch->find("b/team/api/envs/dev.yaml"), std::string::npos);
  // The short path works because ShowFile adds the folder's prefix before asking git.
  auto shown = repo.ShowFile(ctx, "HEAD", "envs/dev.yaml");
  ASSERT_TRUE(shown);
  EXPECT_EQ(*shown, "d\n");
}

}  // namespace
}  // namespace tavlen::gitx
