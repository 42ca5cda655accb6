/*
 * Checks how git changes are read, committed and discarded, first on letter pairs and hand-written
 * porcelain records, then on temporary repositories changed by real git commands. The repository
 * tests share a pattern: build a base commit or leave the branch unborn, alter the working tree
 * and index, call one Repo operation, and compare the outcome with literal values or with what git
 * itself reports. Expected changes are built by hand and compared whole, so a wrong letter, old
 * path or order fails as surely as a wrong name. Setup order matters, since what is staged
 * beforehand decides which way a commit is made.
 */
#include "internal/gitx/status.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "base/file.hpp"
#include "base/format.hpp"
#include "internal/gitx/fixture_test.hpp"
#include "internal/gitx/repo.hpp"

namespace tavlen::gitx {
namespace {

using testing::G;
using testing::Read;
using testing::TempRepo;
using testing::Write;

using namespace std::string_literals;

// Sets the kind as given instead of deriving it through change(), so an expectation cannot repeat
// a mistake of the code under test. The default orig matches the empty OrigPath the parser leaves
// on anything but a rename.
Change C(std::string path, ChangeKind kind, char x, char y, std::string orig = "") {
  Change c;
  c.Path = std::move(path);
  c.OrigPath = std::move(orig);
  c.Kind = kind;
  c.Staged = x;
  c.Unstaged = y;
  return c;
}

// A staged addition wins unless the working-tree letter is D; after that a D on either side wins,
// and the rest is Modified. So A with M is Added, while M with D fails the first test and becomes
// Deleted. T has no branch of its own and falls through to Modified.
TEST(StatusTest, KindFromLettersAndNames) {
  struct Case {
    char x, y;
    ChangeKind kind;
  };
  const Case cases[] = {
      {'A', 'M', ChangeKind::Added},    {'A', '.', ChangeKind::Added},
      {'M', 'D', ChangeKind::Deleted},  {'.', 'D', ChangeKind::Deleted},
      {'D', '.', ChangeKind::Deleted},  {'.', 'M', ChangeKind::Modified},
      {'M', '.', ChangeKind::Modified}, {'M', 'M', ChangeKind::Modified},
      {'T', '.', ChangeKind::Modified},
  };
  for (const Case& c : cases) {
    Change got = change("p", c.x, c.y);
    EXPECT_EQ(got.Kind, c.kind) << c.x << c.y;
    EXPECT_EQ(got.Staged, c.x);
    EXPECT_EQ(got.Unstaged, c.y);
  }
  EXPECT_EQ(String(ChangeKind::Conflicted), "Conflicted");
  EXPECT_EQ(String(ChangeKind::Untracked), "Untracked");
  // The enum has a fixed underlying type, so 42 is a valid value without a name, and String() must
  // fall to its default.
  EXPECT_EQ(String(static_cast<ChangeKind>(42)), "Modified");
}

TEST(StatusTest, ParserSkipsMisshapenRecordsAndDropsOutsidePaths) {
  // The parser starts no git process, so a Repo with nothing but a prefix is enough here.
  Repo repo;
  repo.prefix = "team/api/";
  // The s suffix keeps the embedded NULs, where a plain C string would end at the first. A record
  // that begins with a digit needs a literal of its own, because "\0" directly followed by 1 would
  // be read as one octal escape. The last record deliberately has no closing NUL and no old path
  // after it.
  std::string out =
      "# branch.oid 0123abc\0# branch.head feature\0# branch.upstream origin/feature\0"
      "# branch.ab +x -2\0# branch.weird value\0"
      "1 .M N... 100644 100644 100644 aaa bbb team/api/a file.yaml\0"
      "1 AD N... 000000 100644 000000 aaa bbb team/api/gone.yaml\0"
      "1 .M too short\0"
      "1 .M N... 100644 100644 100644 aaa bbb docs/outside.md\0"
      "2 R. N... 100644 100644 100644 aaa bbb R100 team/api/new.yaml\0docs/old.yaml\0"
      "2 R. N... 100644 100644 100644 aaa bbb R90 team/api/b.yaml\0team/api/a.yaml\0"
      "u UU N... 100644 100644 100644 100644 a b c team/api/both.yaml\0"
      "u UU short\0"
      "? team/api/new dir/x.txt\0"
      "! team/api/ignored\0"
      "\0\0"
      "2 R. N... 100644 100644 100644 aaa bbb R100 team/api/last.yaml"s;
  Status st = repo.parseStatus(out);
  EXPECT_EQ(st.Head, "0123abc");
  EXPECT_EQ(st.Branch, "feature");
  EXPECT_EQ(st.Upstream, "origin/feature");
  // "+x" is not a number and counts as 0, without spoiling the "-2" beside it.
  EXPECT_EQ(st.Ahead, 0);
  EXPECT_EQ(st.Behind, 2);
  // Five records yield nothing: the AD pair, the two short ones, the path under docs/ and the "!"
  // line. A rename consumes the piece after it, so docs/old.yaml is never parsed as a record;
  // lying outside the prefix, it only leaves OrigPath empty. Spaces survive in "a file.yaml"
  // because the ninth field takes the rest of the record.
  std::vector<Change> want = {
      C("a file.yaml", ChangeKind::Modified, '.', 'M'),
      C("new.yaml", ChangeKind::Renamed, 'R', '.'),
      C("b.yaml", ChangeKind::Renamed, 'R', '.', "a.yaml"),
      C("both.yaml", ChangeKind::Conflicted, 'U', 'U'),
      C("new dir/x.txt", ChangeKind::Untracked, '?', '?'),
      C("last.yaml", ChangeKind::Renamed, 'R', '.'),
  };
  EXPECT_EQ(st.Changes, want);

  // The parenthesised words stand for a missing commit and a missing branch, and must not end up
  // in the fields as names.
  Status initial = repo.parseStatus("# branch.oid (initial)\0# branch.head (detached)\0"s);
  EXPECT_EQ(initial.Head, "");
  EXPECT_EQ(initial.Branch, "");
  EXPECT_TRUE(repo.parseStatus("").Changes.empty());
}

// git names the branch even before it has a commit, so Branch is filled while Head is empty.
// Detaching reverses that: Head is known and Branch is empty.
TEST(StatusTest, UnbornAndDetached) {
  auto ctx = base::Context::Background();
  TempRepo t;
  Write(t.path, "a.yaml", "a: 1\n");
  auto unborn = t.Open().Status(ctx);
  ASSERT_TRUE(unborn) << unborn.error().Message();
  EXPECT_EQ(unborn->Head, "");
  EXPECT_EQ(unborn->Branch, "main");
  EXPECT_EQ(unborn->Upstream, "");

  t.CommitAll("first");
  G(t.path, {"checkout", "--quiet", "--detach"});
  auto detached = t.Open().Status(ctx);
  ASSERT_TRUE(detached);
  EXPECT_EQ(detached->Branch, "");
  EXPECT_EQ(detached->Head, t.Head());
  EXPECT_TRUE(detached->Changes.empty());
}

// The two histories part after "base": one commit reaches the bare repository from the clone, and
// three stay local, which git reports as "+3 -1". The push with -u records the upstream, without
// which there would be nothing to count against.
TEST(StatusTest, AheadAndBehindABareUpstream) {
  auto ctx = base::Context::Background();
  auto dir = base::TempDir::Make();
  ASSERT_TRUE(dir);
  std::string bare = base::JoinPath(dir->path(), "up.git");
  std::string other = base::JoinPath(dir->path(), "other");
  G(dir->path(), {"init", "--quiet", "--bare", "-b", "main", bare});
  TempRepo t;
  Write(t.path, "a.txt", "0\n");
  t.CommitAll("base");
  G(t.path, {"remote", "add", "origin", bare});
  G(t.path, {"push", "--quiet", "-u", "origin", "main"});
  G(dir->path(), {"clone", "--quiet", bare, other});
  Write(other, "b.txt", "theirs\n");
  G(other, {"add", "-A"});
  G(other, {"commit", "--quiet", "-m", "theirs"});
  G(other, {"push", "--quiet"});
  for (int i = 1; i <= 3; ++i) {
    Write(t.path, "a.txt", std::to_string(i) + "\n");
    t.CommitAll("ours " + std::to_string(i));
  }
  // git counts against its local copy of the upstream branch, so without this fetch Behind would
  // still be 0.
  G(t.path, {"fetch", "--quiet"});
  auto st = t.Open().Status(ctx);
  ASSERT_TRUE(st);
  EXPECT_EQ(st->Branch, "main");
  EXPECT_EQ(st->Upstream, "origin/main");
  EXPECT_EQ(st->Ahead, 3);
  EXPECT_EQ(st->Behind, 1);
}

TEST(StatusTest, ChangesOfARealTree) {
  auto ctx = base::Context::Background();
  TempRepo t;
  Write(t.path, "kept.yaml", "k\n");
  Write(t.path, "old name.yaml", "r\n");
  t.CommitAll("base");
  Write(t.path, "kept.yaml", "k2\n");
  G(t.path, {"mv", "old name.yaml", "new name.yaml"});
  // Staged and then deleted from disk, this file gets the letters AD. The parser drops that pair,
  // so it is absent from the expected list.
  Write(t.path, "staged then gone.yaml", "x\n");
  G(t.path, {"add", "staged then gone.yaml"});
  ASSERT_TRUE(base::Remove(base::JoinPath(t.path, "staged then gone.yaml")));
  Write(t.path, "fresh/one.yaml", "1\n");
  Write(t.path, "fresh/two.yaml", "2\n");

  auto st = t.Open().Status(ctx);
  ASSERT_TRUE(st);
  // Tracked entries come first and untracked ones after them. The two files under fresh/ appear
  // separately because Status asks for all untracked files; by default git would report just the
  // folder.
  std::vector<Change> want = {
      C("kept.yaml", ChangeKind::Modified, '.', 'M'),
      C("new name.yaml", ChangeKind::Renamed, 'R', '.', "old name.yaml"),
      C("fresh/one.yaml", ChangeKind::Untracked, '?', '?'),
      C("fresh/two.yaml", ChangeKind::Untracked, '?', '?'),
  };
  EXPECT_EQ(st->Changes, want);
}

TEST(StatusTest, SubFolderWorkspaceSeesOnlyItsOwnPaths) {
  auto ctx = base::Context::Background();
  TempRepo t;
  Write(t.path, "docs/moved.yaml", "m\n");
  Write(t.path, "docs/readme.md", "r\n");
  Write(t.path, "team/api/a.yaml", "a\n");
  t.CommitAll("base");
  Write(t.path, "docs/readme.md", "changed\n");
  Write(t.path, "team/api/a.yaml", "changed\n");
  G(t.path, {"mv", "docs/moved.yaml", "team/api/moved.yaml"});

  auto st = t.Open("team/api").Status(ctx);
  ASSERT_TRUE(st);
  // With the pathspec limited to the workspace git sees no rename source, so the moved file reads
  // as added; a rename record whose old path lies outside is covered by the parser table.
  std::vector<Change> want = {
      C("a.yaml", ChangeKind::Modified, '.', 'M'),
      C("moved.yaml", ChangeKind::Added, 'A', '.'),
  };
  EXPECT_EQ(st->Changes, want);
}

// The names come one per line from the repository root, in git's sorted order. Without -z git
// quotes names that hold a newline, so this suits plain names only.
std::string TreeOf(const TempRepo& t, const std::string& rev) {
  return G(t.path, {"ls-tree", "-r", "--name-only", rev});
}

TEST(CommitTest, RenameDeletionAndOnlyTheListedPaths) {
  auto ctx = base::Context::Background();
  TempRepo t;
  Write(t.path, "a.yaml", "a\n");
  Write(t.path, "doomed.yaml", "d\n");
  Write(t.path, "staged.yaml", "s\n");
  t.CommitAll("base");

  // The rename is made on disk alone, so the index still lists a.yaml. It leaves the commit only
  // because Commit also passes the OrigPath of the change to update-index.
  ASSERT_TRUE(base::Rename(base::JoinPath(t.path, "a.yaml"), base::JoinPath(t.path, "b.yaml")));
  ASSERT_TRUE(base::Remove(base::JoinPath(t.path, "doomed.yaml")));
  Write(t.path, "staged.yaml", "s2\n");
  // A staged path outside the list makes Commit take its "--only" branch.
  G(t.path, {"add", "staged.yaml"});

  Repo repo = t.Open();
  // The leading dash would look like an option if the message were passed as a bare argument.
  std::string message = "-rename and delete\n\nsecond paragraph\n";
  auto hash = repo.Commit(ctx, message,
                          {C("b.yaml", ChangeKind::Renamed, 'R', '.', "a.yaml"),
                           C("doomed.yaml", ChangeKind::Deleted, '.', 'D')});
  ASSERT_TRUE(hash) << hash.error().Message();
  EXPECT_EQ(*hash, t.Head());
  EXPECT_EQ(TreeOf(t, "HEAD"), "b.yaml\nstaged.yaml\n");
  // The stored message keeps its own final newline, and log adds one more after the entry.
  EXPECT_EQ(G(t.path, {"log", "-1", "--format=%B"}), message + "\n");
  // The change staged before stays staged and out of the commit.
  EXPECT_EQ(G(t.path, {"show", "HEAD:staged.yaml"}), "s\n");
  EXPECT_EQ(G(t.path, {"diff", "--cached", "--name-only"}), "staged.yaml\n");
}

TEST(CommitTest, RefusalsStageNothing) {
  auto ctx = base::Context::Background();
  TempRepo t;
  Write(t.path, "a.yaml", "a\n");
  t.CommitAll("base");
  Write(t.path, "a.yaml", "a2\n");
  Write(t.path, "new.yaml", "n\n");
  Repo repo = t.Open();

  auto empty = repo.Commit(ctx, "m", {});
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().Message(), "nothing to commit");

  // The conflict sits between two changes that could be committed, so staging path by path up to
  // the refusal would leave a.yaml in the index and fail the check below.
  auto conflicted = repo.Commit(
      ctx, "m",
      {C("a.yaml", ChangeKind::Modified, '.', 'M'), C("c.yaml", ChangeKind::Conflicted, 'U', 'U'),
       C("new.yaml", ChangeKind::Untracked, '?', '?')});
  ASSERT_FALSE(conflicted);
  EXPECT_EQ(conflicted.error().Message(),
            "c.yaml has a merge conflict; resolve it before committing");
  EXPECT_EQ(G(t.path, {"diff", "--cached", "--name-only"}), "");
  EXPECT_EQ(G(t.path, {"rev-list", "--count", "HEAD"}), "1\n");
}

// With no HEAD yet, the staged diff lists the whole index, here just the requested file, so the
// plain commit branch is taken. The tree shows the path from the repository root, although the
// change was named relative to team/api.
TEST(CommitTest, SubFolderPathsAndFirstCommit) {
  auto ctx = base::Context::Background();
  TempRepo t;
  Write(t.path, "team/api/envs/dev.yaml", "x: 1\n");
  Write(t.path, "outside.txt", "o\n");
  Repo repo = t.Open("team/api");
  auto hash = repo.Commit(ctx, "first", {C("envs/dev.yaml", ChangeKind::Untracked, '?', '?')});
  ASSERT_TRUE(hash) << hash.error().Message();
  EXPECT_EQ(TreeOf(t, "HEAD"), "team/api/envs/dev.yaml\n");
}

TEST(CommitTest, ThirtyThousandFilesAndOddNames) {
  auto ctx = base::Context::Background();
  TempRepo t;
  Write(t.path, "keep.yaml", "k\n");
  Write(t.path, "doomed.yaml", "d\n");
  t.CommitAll("base");

  // Together the paths (over 3 MB) are longer than the system lets one argument list be.
  std::vector<Change> changes;
  for (int i = 0; i < 30000; ++i) {
    std::string dir = base::Sprintf("requests/folder-%02d", i / 1000);
    // An output stream does not create folders, so each is made at its first file: i = 0 makes
    // folder-00 and i = 29000 makes folder-29.
    if (i % 1000 == 0) ASSERT_TRUE(base::MkdirAll(base::JoinPath(t.path, dir)));
    std::string path = base::Sprintf(
        "%s/request-%06d-with-a-name-as-long-as-people-give-their-requests-now-and-then.yaml", dir,
        i);
    // Plain writes of one content: git stores it once, so the run costs little beyond the
    // number of paths (a synced write or an object per file would be most of it).
    std::ofstream(base::JoinPath(t.path, path)) << "n: 1\n";
    changes.push_back(C(path, ChangeKind::Untracked, '?', '?'));
  }
  // Each name would break a different shortcut: option parsing, newline-separated lists,
  // wildcards, splitting at spaces, pathspec magic, and git's quoting of non-ASCII bytes.
  const std::string odd[] = {"-dash.yaml", "new\nline.yaml", "star*.yaml", "space name.yaml",
                             ":(glob)magic.yaml", "\xC3\xA9t\xC3\xA9.yaml"};
  for (const std::string& name : odd) {
    Write(t.path, name, "o\n");
    changes.push_back(C(name, ChangeKind::Untracked, '?', '?'));
  }
  Write(t.path, "keep.yaml", "k2\n");
  changes.push_back(C("keep.yaml", ChangeKind::Modified, '.', 'M'));
  ASSERT_TRUE(base::Remove(base::JoinPath(t.path, "doomed.yaml")));
  changes.push_back(C("doomed.yaml", ChangeKind::Deleted, '.', 'D'));

  Repo repo = t.Open();
  auto hash = repo.Commit(ctx, "many", changes);
  ASSERT_TRUE(hash) << hash.error().Message();
  EXPECT_EQ(*hash, t.Head());
  EXPECT_EQ(G(t.path, {"rev-list", "--count", "HEAD"}), "2\n");
  std::string tree = G(t.path, {"ls-tree", "-r", "-z", "--name-only", "HEAD"});
  // Counting NULs counts the name with a newline once. The extra 1 is keep.yaml; doomed.yaml is
  // gone.
  EXPECT_EQ(std::count(tree.begin(), tree.end(), '\0'), 30000 + 6 + 1);
  for (const std::string& name : odd) {
    EXPECT_EQ(G(t.path, {"show", "HEAD:" + name}), "o\n") << name;
  }
  EXPECT_EQ(G(t.path, {"show", "HEAD:keep.yaml"}), "k2\n");
  EXPECT_EQ(G(t.path, {"status", "--porcelain", "--untracked-files=all"}), "");
}

TEST(CommitTest, OtherStagedChangesStayOutWhateverTheNames) {
  auto ctx = base::Context::Background();
  TempRepo t;
  Write(t.path, "-dash.yaml", "a\n");
  Write(t.path, "staged.yaml", "s\n");
  t.CommitAll("base");
  Write(t.path, "-dash.yaml", "a2\n");
  Write(t.path, "star*.yaml", "n\n");
  Write(t.path, "starry.yaml", "not picked\n");
  Write(t.path, "staged.yaml", "s2\n");
  // Staging these two forces the "--only" branch, where the paths are read as pathspecs. Taken as
  // a pattern, star*.yaml would also match starry.yaml.
  G(t.path, {"add", "staged.yaml", "starry.yaml"});

  Repo repo = t.Open();
  auto hash = repo.Commit(ctx, "two",
                          {C("-dash.yaml", ChangeKind::Modified, '.', 'M'),
                           C("star*.yaml", ChangeKind::Untracked, '?', '?')});
  ASSERT_TRUE(hash) << hash.error().Message();
  EXPECT_EQ(TreeOf(t, "HEAD"), "-dash.yaml\nstaged.yaml\nstar*.yaml\n");
  EXPECT_EQ(G(t.path, {"show", "HEAD:-dash.yaml"}), "a2\n");
  EXPECT_EQ(G(t.path, {"show", "HEAD:staged.yaml"}), "s\n");
  // A "*" in a name is no wildcard: the staged starry.yaml stays staged and out.
  EXPECT_EQ(G(t.path, {"diff", "--cached", "--name-only"}), "staged.yaml\nstarry.yaml\n");
}

// The steps share one repository, and each must undo its own change completely for the empty
// status afterwards to hold.
TEST(DiscardTest, EachKind) {
  auto ctx = base::Context::Background();
  TempRepo t;
  Write(t.path, "mod.yaml", "committed\n");
  Write(t.path, "old.yaml", "old\n");
  t.CommitAll("base");
  Write(t.path, "mod.yaml", "edited\n");
  Write(t.path, "added.yaml", "a\n");
  G(t.path, {"add", "added.yaml"});
  Write(t.path, "untracked.yaml", "u\n");
  G(t.path, {"mv", "old.yaml", "new.yaml"});
  Repo repo = t.Open();

  ASSERT_TRUE(repo.Discard(ctx, C("mod.yaml", ChangeKind::Modified, '.', 'M')));
  EXPECT_EQ(Read(t.path, "mod.yaml"), "committed\n");
  ASSERT_TRUE(repo.Discard(ctx, C("added.yaml", ChangeKind::Added, 'A', '.')));
  EXPECT_FALSE(base::Exists(base::JoinPath(t.path, "added.yaml")));
  ASSERT_TRUE(repo.Discard(ctx, C("untracked.yaml", ChangeKind::Untracked, '?', '?')));
  EXPECT_FALSE(base::Exists(base::JoinPath(t.path, "untracked.yaml")));
  // Undoing a rename takes two steps, removing the new path and then restoring the old one from
  // HEAD.
  ASSERT_TRUE(repo.Discard(ctx, C("new.yaml", ChangeKind::Renamed, 'R', '.', "old.yaml")));
  EXPECT_FALSE(base::Exists(base::JoinPath(t.path, "new.yaml")));
  EXPECT_EQ(Read(t.path, "old.yaml"), "old\n");
  EXPECT_TRUE(repo.Status(ctx)->Changes.empty());

  Write(t.path, "mod.yaml", "edited again\n");
  // Discard goes by the kind it is handed and does not ask git, so a merely edited file labelled
  // Conflicted is enough to test the refusal.
  auto refused = repo.Discard(ctx, C("mod.yaml", ChangeKind::Conflicted, 'U', 'U'));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Message(),
            "mod.yaml has a merge conflict; resolve it before discarding");
  EXPECT_EQ(Read(t.path, "mod.yaml"), "edited again\n");

  // The error from the file removal is passed on, so a caller can tell a file that is already gone
  // from other failures.
  auto gone = repo.Discard(ctx, C("never.yaml", ChangeKind::Untracked, '?', '?'));
  ASSERT_FALSE(gone);
  EXPECT_TRUE(gone.error().Is(base::kNotExist));
}

}  // namespace
}  // namespace tavlen::gitx
