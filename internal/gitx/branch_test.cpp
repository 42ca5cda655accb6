/*
 * Drives Repo against real git repositories in temporary folders, covering branches, merges,
 * reverts and conflict resolution. Set-up goes through G, Write and CommitAll, the operation under
 * test through a Repo, and the outcome is read back through Repo, plain git or the file system. A
 * full merge here runs in a fixed order: Merge stops, ConflictVersions yields the sides, yamlmerge
 * joins the YAML fields, Resolve stores each result, and Continue commits; Abort is the other way
 * out. Merge and Revert answer true when git stopped on conflicts, while an operation that could
 * not run is an error. The last tests carry the merged text on into the request parser, so text
 * and meaning are both checked.
 */
#include "internal/gitx/branch.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include "base/file.hpp"
#include "internal/domain/request.hpp"
#include "internal/domain/url_params.hpp"
#include "internal/gitx/fixture_test.hpp"
#include "internal/gitx/repo.hpp"
#include "internal/yamlmerge/merge.hpp"

namespace tavlen::gitx {
namespace {

using testing::G;
using testing::LoseObject;
using testing::Read;
using testing::TempRepo;
using testing::Write;

// The arguments follow the field order of Branch, so the first flag is Remote and the second
// Current: B("main", false, true, "origin/main") is the checked-out local main.
Branch B(std::string name, bool remote, bool current, std::string upstream) {
  return Branch{std::move(name), remote, current, std::move(upstream)};
}

TEST(BranchTest, ListingHidesRemoteBranchesThatLocalOnesCover) {
  auto ctx = base::Context::Background();
  auto dir = base::TempDir::Make();
  ASSERT_TRUE(dir);
  TempRepo seed;
  Write(seed.path, "a.yaml", "a\n");
  seed.CommitAll("base");
  G(seed.path, {"branch", "feature"});
  // The seed goes through a bare copy first, so that the clone has a remote with both branches but
  // only main as a local one. That leaves origin/feature as the one remote branch no local branch
  // covers.
  std::string bare = base::JoinPath(dir->path(), "r.git");
  G(dir->path(), {"clone", "--quiet", "--bare", seed.path, bare});
  std::string clone = base::JoinPath(dir->path(), "clone");
  G(dir->path(), {"clone", "--quiet", bare, clone});
  Repo repo = testing::TempRepo::OpenPath(clone);

  auto listed = repo.Branches(ctx);
  ASSERT_TRUE(listed);
  // origin/main is missing because it is main's upstream. The origin/HEAD reference that a clone
  // sets up gets no entry either.
  EXPECT_EQ(*listed, (std::vector<Branch>{B("main", false, true, "origin/main"),
                                          B("origin/feature", true, false, "")}));

  // Switching to the remote branch makes a local one that tracks it.
  ASSERT_TRUE(repo.Switch(ctx, B("origin/feature", true, false, "")));
  // Switching to "origin/feature" must land on a branch called "feature"; checking out the remote
  // name itself would detach HEAD, and this command would print "HEAD".
  EXPECT_EQ(G(clone, {"rev-parse", "--abbrev-ref", "HEAD"}), "feature\n");
  EXPECT_EQ(G(clone, {"rev-parse", "--abbrev-ref", "feature@{upstream}"}), "origin/feature\n");
  ASSERT_TRUE(repo.Switch(ctx, B("main", false, false, "origin/main")));
  EXPECT_EQ(G(clone, {"rev-parse", "--abbrev-ref", "HEAD"}), "main\n");

  // A local branch without upstream hides a remote branch of its name on any remote.
  G(clone, {"branch", "--quiet", "--unset-upstream", "feature"});
  // The second remote points at the same bare repository, so after the fetch there are four remote
  // branches: feature and main on both origin and upstream. None may be listed: upstream/main is
  // hidden by the local main although main tracks origin/main.
  G(clone, {"remote", "add", "upstream", bare});
  G(clone, {"fetch", "--quiet", "upstream"});
  listed = repo.Branches(ctx);
  ASSERT_TRUE(listed);
  EXPECT_EQ(*listed, (std::vector<Branch>{B("feature", false, false, ""),
                                          B("main", false, true, "origin/main")}));
}

TEST(BranchTest, CreateAndRefuseNames) {
  auto ctx = base::Context::Background();
  TempRepo t;
  Write(t.path, "a.yaml", "a\n");
  t.CommitAll("base");
  Repo repo = t.Open();
  // git allows no space in a reference name. The refusal has the program's own wording, and the
  // empty listing below shows that nothing was created.
  auto bad = repo.CreateBranch(ctx, "a b");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Message(), "\"a b\" can't be a branch name");
  EXPECT_EQ(G(t.path, {"branch", "--list", "a b"}), "");

  ASSERT_TRUE(repo.CreateBranch(ctx, "topic"));
  // CreateBranch also switches to the new branch, so HEAD has left main. The end of the test
  // relies on this: HEAD still being on topic shows that both refused names changed nothing.
  EXPECT_EQ(G(t.path, {"rev-parse", "--abbrev-ref", "HEAD"}), "topic\n");

  // Names from a remote that git would read as options.
  auto sw = repo.Switch(ctx, B("--orphan=x", false, false, ""));
  ASSERT_FALSE(sw);
  EXPECT_EQ(sw.error().Message(), "\"--orphan=x\" can't be a branch name");
  auto merged = repo.Merge(ctx, "-Xtheirs");
  ASSERT_FALSE(merged);
  EXPECT_EQ(merged.error().Message(), "\"-Xtheirs\" can't be a branch name");
  EXPECT_EQ(G(t.path, {"rev-parse", "--abbrev-ref", "HEAD"}), "topic\n");
}

TEST(BranchTest, OpNamesAndRefusalsRunNoGit) {
  EXPECT_EQ(String(Op::OpNone), "");
  EXPECT_EQ(String(Op::OpCherryPick), "cherry-pick");
  // Op has int as its fixed underlying type, so 9 is a valid value of it even though no enumerator
  // has it; String answers with an empty text as it does for OpNone.
  EXPECT_EQ(String(static_cast<Op>(9)), "");
  // A git that cannot start: a refusal that ran it would say so.
  Repo repo;
  repo.git = Git{"/nonexistent/git", ""};
  repo.Root = "/";
  auto ctx = base::Context::Background();
  struct Case {
    base::Status got;
    std::string text;
  };
  // The operation's name is put into the text as it is. OpNone has an empty name, which is why two
  // spaces stand between "a" and "needs" in those rows.
  const Case cases[] = {
      {repo.Abort(ctx, Op::OpRebase), "aborting a rebase needs a terminal"},
      {repo.Abort(ctx, Op::OpNone), "aborting a  needs a terminal"},
      {repo.Continue(ctx, Op::OpCherryPick), "finishing a cherry-pick needs a terminal"},
      {repo.Continue(ctx, Op::OpNone), "finishing a  needs a terminal"},
  };
  for (const Case& c : cases) {
    ASSERT_FALSE(c.got);
    EXPECT_EQ(c.got.error().Message(), c.text);
  }
}

// main and "other" edit one YAML document and one text file differently from their base; both
// add "added.yaml"; main deletes "gone.yaml", which "other" edits.
struct Conflicted {
  TempRepo t;
  // With a sub-folder, the same files are made below it: Conflicted("docs") gives docs/doc.yaml
  // and so on. Tests use this to place every conflict outside the workspace they open.
  Conflicted(const std::string& sub = "") {
    std::string p = sub.empty() ? "" : sub + "/";
    Write(t.path, p + "doc.yaml", "name: base\nspec:\n  url: u\n  method: GET\n");
    Write(t.path, p + "notes.txt", "base\n");
    Write(t.path, p + "gone.yaml", "g: 1\n");
    t.CommitAll("base");
    G(t.path, {"checkout", "--quiet", "-b", "other"});
    // Against the base, this side changes spec.url and spec.method, while main changes name and
    // spec.url. Field by field only spec.url is disputed; for git, which compares lines, the file
    // conflicts.
    Write(t.path, p + "doc.yaml", "name: base\nspec:\n  url: theirs\n  method: POST\n");
    Write(t.path, p + "notes.txt", "theirs\n");
    Write(t.path, p + "added.yaml", "who: theirs\n");
    Write(t.path, p + "gone.yaml", "g: 2\n");
    t.CommitAll("other side");
    // Going back to main restores the base content and takes added.yaml away again, so the writes
    // below start from the common ancestor. Committing both sides from there is what makes the
    // histories diverge.
    G(t.path, {"checkout", "--quiet", "main"});
    Write(t.path, p + "doc.yaml", "name: ours\nspec:\n  url: ours\n  method: GET\n");
    Write(t.path, p + "notes.txt", "ours\n");
    Write(t.path, p + "added.yaml", "who: ours\n");
    // A constructor cannot use the ASSERT macros, as they return a value, so a failed removal is
    // only recorded here.
    EXPECT_TRUE(base::Remove(base::JoinPath(t.path, p + "gone.yaml")));
    t.CommitAll("our side");
  }
};

TEST(MergeTest, StopsOnConflictsKeepingOurYaml) {
  auto ctx = base::Context::Background();
  Conflicted c;
  Repo repo = c.t.Open();
  auto stopped = repo.Merge(ctx, "other");
  ASSERT_TRUE(stopped) << stopped.error().Message();
  EXPECT_TRUE(*stopped);
  // The file is our version as a whole, not a partial merge: method is still GET although only the
  // other side changed it. Taking over such fields is left to the resolution. The text file below
  // keeps git's conflict markers instead.
  EXPECT_EQ(Read(c.t.path, "doc.yaml"), "name: ours\nspec:\n  url: ours\n  method: GET\n");
  EXPECT_NE(Read(c.t.path, "notes.txt").find("<<<<<<<"), std::string::npos);
  auto st = repo.Status(ctx);
  ASSERT_TRUE(st);
  std::vector<std::string> conflicted;
  for (const Change& ch : st->Changes) {
    if (ch.Kind == ChangeKind::Conflicted) conflicted.push_back(ch.Path);
  }
  EXPECT_EQ(conflicted,
            (std::vector<std::string>{"added.yaml", "doc.yaml", "gone.yaml", "notes.txt"}));
  auto [op, message] = repo.InProgress(ctx);
  EXPECT_EQ(op, Op::OpMerge);
  EXPECT_EQ(message, "Merge branch 'other'");

  auto both_added = repo.ConflictVersions(ctx, "added.yaml");
  ASSERT_TRUE(both_added);
  // With no common ancestor, stage 1 is absent, which differs from an ancestor that was empty.
  // Likewise gone.yaml below lacks stage 2, because our side deleted it.
  EXPECT_FALSE(both_added->Base);
  EXPECT_EQ(both_added->Ours, "who: ours\n");
  EXPECT_EQ(both_added->Theirs, "who: theirs\n");
  auto deleted_here = repo.ConflictVersions(ctx, "gone.yaml");
  ASSERT_TRUE(deleted_here);
  EXPECT_EQ(deleted_here->Base, "g: 1\n");
  EXPECT_FALSE(deleted_here->Ours);
  EXPECT_EQ(deleted_here->Theirs, "g: 2\n");
  // A path without any conflict entry is an error. Three absent versions would otherwise look like
  // a file that was deleted everywhere.
  auto clean = repo.ConflictVersions(ctx, "nothing.yaml");
  ASSERT_FALSE(clean);
  EXPECT_EQ(clean.error().Message(), "nothing.yaml is not in conflict");

  // Deleting and emptying resolve files.
  ASSERT_TRUE(repo.Resolve(ctx, "gone.yaml", std::nullopt));
  EXPECT_FALSE(base::Exists(base::JoinPath(c.t.path, "gone.yaml")));
  // An engaged but empty string empties the file and keeps it, while nullopt above deletes it.
  // Callers must not turn one into the other.
  ASSERT_TRUE(repo.Resolve(ctx, "notes.txt", std::string()));
  EXPECT_EQ(Read(c.t.path, "notes.txt"), "");
  // Lists the paths still unmerged in the index. Both resolved files have left it, so Resolve has
  // to stage its result as well as change the working file.
  EXPECT_EQ(G(c.t.path, {"diff", "--name-only", "--diff-filter=U"}), "added.yaml\ndoc.yaml\n");

  // Aborting works with two files resolved and two still open, and it takes the resolutions back
  // too: the status is empty afterwards, so gone.yaml and notes.txt match our commit again.
  ASSERT_TRUE(repo.Abort(ctx, Op::OpMerge));
  EXPECT_EQ(repo.InProgress(ctx).first, Op::OpNone);
  EXPECT_TRUE(repo.Status(ctx)->Changes.empty());
}

TEST(MergeTest, InProgressReadsTheWorktreesOwnGitFolder) {
  auto ctx = base::Context::Background();
  Conflicted c;
  auto other = base::TempDir::Make("worktree");
  ASSERT_TRUE(other);
  std::string wt = base::JoinPath(other->path(), "wt");
  // The linked worktree checks out a new branch made from main, so merging "other" there meets the
  // same conflicts as in the main folder. The extra commit gives it the sub-folder that is opened
  // as the workspace.
  G(c.t.path, {"worktree", "add", "--quiet", "-b", "side", wt, "main"});
  Write(wt, "team/keep.txt", "k\n");
  G(wt, {"add", "team/keep.txt"});
  G(wt, {"commit", "--quiet", "-m", "keep"});

  // A workspace in a sub-folder of a linked worktree: its merge state lives in the worktree's
  // own folder under the main repository's.
  Repo sub = TempRepo::OpenPath(base::JoinPath(wt, "team"));
  EXPECT_NE(sub.gitDir.find("/.git/worktrees/"), std::string::npos) << sub.gitDir;
  auto stopped = sub.Merge(ctx, "other");
  ASSERT_TRUE(stopped) << stopped.error().Message();
  EXPECT_TRUE(*stopped);
  auto [op, message] = sub.InProgress(ctx);
  EXPECT_EQ(op, Op::OpMerge);
  // The prepared message names the target branch here, unlike the one on main, so it can only come
  // from the worktree's own merge.
  EXPECT_EQ(message, "Merge branch 'other' into side");
  // The main folder has no merge running: both share one object store, but each working folder has
  // its own operation state.
  EXPECT_EQ(c.t.Open().InProgress(ctx).first, Op::OpNone);

  // A Repo made without Open asks git for the folder and reads the same.
  Repo byHand;
  // Only git and Root are copied and gitDir stays at its default, so InProgress has to find the
  // folder by itself. The whole pair is compared, operation and message.
  byHand.git = sub.git;
  byHand.Root = sub.Root;
  EXPECT_EQ(byHand.InProgress(ctx), sub.InProgress(ctx));

  ASSERT_TRUE(sub.Abort(ctx, Op::OpMerge));
  EXPECT_EQ(sub.InProgress(ctx).first, Op::OpNone);
}

TEST(MergeTest, FailureWithoutConflictsIsAnError) {
  auto ctx = base::Context::Background();
  Conflicted c;
  Repo repo = c.t.Open();
  // An unknown branch must not come back as "stopped", or a caller would look for conflicts that
  // do not exist. The prefix is built by ExitError from the first argument, so "merge" has to stay
  // the first of the arguments reported; rfind with position 0 tests for a prefix.
  auto unknown = repo.Merge(ctx, "no-such-branch");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().Message().rfind("git merge: ", 0), 0u) << unknown.error().Message();

  // Local edits that the merge would overwrite block it before it starts.
  Write(c.t.path, "notes.txt", "uncommitted\n");
  auto blocked = repo.Merge(ctx, "other");
  ASSERT_FALSE(blocked);
  // git refused before starting, so there is nothing to abort and the uncommitted text is
  // untouched.
  EXPECT_EQ(repo.InProgress(ctx).first, Op::OpNone);
  EXPECT_EQ(Read(c.t.path, "notes.txt"), "uncommitted\n");
}

TEST(MergeTest, StoppedWhenEveryConflictLiesOutsideTheWorkspace) {
  auto ctx = base::Context::Background();
  Conflicted c("docs");
  Write(c.t.path, "team/api/a.yaml", "a\n");
  c.t.CommitAll("workspace");
  Repo repo = c.t.Open("team/api");
  // The merge covers the whole repository although the workspace is only team/api. The result must
  // be true even though the workspace's own status is empty, so an empty list of changes does not
  // mean that a merge is finished.
  auto stopped = repo.Merge(ctx, "other");
  ASSERT_TRUE(stopped) << stopped.error().Message();
  EXPECT_TRUE(*stopped);
  EXPECT_TRUE(repo.Status(ctx)->Changes.empty());
  // Only the workspace's YAML files get our version; these lie outside and keep git's text.
  EXPECT_NE(Read(c.t.path, "docs/doc.yaml").find("<<<<<<<"), std::string::npos);
  EXPECT_EQ(repo.InProgress(ctx).first, Op::OpMerge);
}

TEST(RevertTest, MergeCommitAndStoppedRevert) {
  auto ctx = base::Context::Background();
  TempRepo t;
  Write(t.path, "a.yaml", "a: 1\n");
  t.CommitAll("base");
  G(t.path, {"checkout", "--quiet", "-b", "side"});
  Write(t.path, "side.yaml", "s\n");
  t.CommitAll("side");
  G(t.path, {"checkout", "--quiet", "main"});
  Write(t.path, "main.yaml", "m\n");
  t.CommitAll("main");
  // Both branches have a commit of their own since the base, so git cannot fast-forward and makes
  // a commit with two parents.
  G(t.path, {"merge", "--quiet", "--no-edit", "side"});
  Repo repo = t.Open();

  auto log = repo.Log(ctx, 1);
  ASSERT_TRUE(log);
  ASSERT_EQ((*log)[0].Parents.size(), 2u);
  // git reverts a merge commit only when told which parent to keep as the main line. The first one
  // is right here: side.yaml, which came in with the merge, goes, and main.yaml stays. The answer
  // false means that the revert finished without stopping.
  auto reverted = repo.Revert(ctx, (*log)[0]);
  ASSERT_TRUE(reverted) << reverted.error().Message();
  EXPECT_FALSE(*reverted);
  EXPECT_FALSE(base::Exists(base::JoinPath(t.path, "side.yaml")));
  EXPECT_TRUE(base::Exists(base::JoinPath(t.path, "main.yaml")));

  // A revert that conflicts stops; Continue finishes it with the prepared message.
  Write(t.path, "a.yaml", "a: 2\n");
  t.CommitAll("two");
  std::string two = t.Head();
  Write(t.path, "a.yaml", "a: 3\n");
  t.CommitAll("three");
  // A commit made by hand is enough for Revert. The single parent marks it as an ordinary commit,
  // and "x" names no real one.
  gitx::Commit target;
  target.Hash = two;
  target.Parents = {"x"};
  // Undoing "two" means changing a: 2 back to a: 1, but the line already reads a: 3, so git cannot
  // apply it and stops.
  auto conflict = repo.Revert(ctx, target);
  ASSERT_TRUE(conflict) << conflict.error().Message();
  EXPECT_TRUE(*conflict);
  auto [op, message] = repo.InProgress(ctx);
  EXPECT_EQ(op, Op::OpRevert);
  EXPECT_EQ(message, "Revert \"two\"");
  EXPECT_EQ(Read(t.path, "a.yaml"), "a: 3\n");  // ours, no markers
  // The conflict has to be resolved before Continue, since git does not commit while the index
  // holds unmerged paths.
  ASSERT_TRUE(repo.Resolve(ctx, "a.yaml", std::string("a: 1\n")));
  ASSERT_TRUE(repo.Continue(ctx, Op::OpRevert));
  EXPECT_EQ(repo.InProgress(ctx).first, Op::OpNone);
  EXPECT_EQ(G(t.path, {"log", "-1", "--format=%s"}), "Revert \"two\"\n");
}

TEST(ResolveTest, NeverWritesThroughALinkOutOfTheWorkspace) {
  auto ctx = base::Context::Background();
  TempRepo t;
  Repo repo = t.Open();
  auto outside = base::TempDir::Make();
  ASSERT_TRUE(outside);
  // envs is a link in the workspace that leads to another folder, so envs/dev.yaml looks like an
  // inner path but would be written outside. Besides the kind of error, the test checks that the
  // target folder stayed empty.
  ASSERT_EQ(::symlink(outside->path().c_str(), base::JoinPath(t.path, "envs").c_str()), 0);
  auto st = repo.Resolve(ctx, "envs/dev.yaml", std::string("a: 1\n"));
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().Is(base::kOutsideFolder)) << st.error().Message();
  EXPECT_TRUE(base::ReadDir(outside->path())->empty());
}

// A version the index lists but git cannot read (an object lost from the repository) is an
// error, never a side that deleted the file: the pane would offer the deletion and take it.
TEST(MergeTest, AVersionThatCannotBeReadIsAnErrorNotADeletion) {
  auto ctx = base::Context::Background();
  struct Case {
    const char* path;
    int stage;
    const char* side;
  };
  // The stages are git's numbers for the versions: 1 the ancestor, 2 ours, 3 theirs. Each row
  // takes one that does exist in the conflict, so its absence can only come from the lost object.
  for (const Case& k : {Case{"added.yaml", 2, "own"}, Case{"gone.yaml", 3, "incoming"},
                        Case{"gone.yaml", 1, "common"}}) {
    SCOPED_TRACE(k.path + std::string(" stage ") + std::to_string(k.stage));
    // Losing an object damages the repository for good, so each row starts from a new one.
    Conflicted c;
    Repo repo = c.t.Open();
    ASSERT_TRUE(*repo.Merge(ctx, "other"));
    // git stores equal contents once, so losing an object hits every path with that text. These
    // three texts occur in one file only, and doc.yaml can still be read below.
    ASSERT_TRUE(LoseObject(c.t.path, ":" + std::to_string(k.stage) + ":" + k.path));

    auto v = repo.ConflictVersions(ctx, k.path);
    ASSERT_FALSE(v);
    EXPECT_NE(
        v.error().Message().find(std::string("reading the ") + k.side + " version of " + k.path),
        std::string::npos)
        << v.error().Message();
    // The other conflicted files still read whole.
    auto doc = repo.ConflictVersions(ctx, "doc.yaml");
    ASSERT_TRUE(doc) << doc.error().Message();
    EXPECT_EQ(doc->Ours, "name: ours\nspec:\n  url: ours\n  method: GET\n");
  }
}

TEST(MergeTest, EndToEndFieldByFieldResolution) {
  auto ctx = base::Context::Background();
  Conflicted c;
  Repo repo = c.t.Open();
  ASSERT_TRUE(*repo.Merge(ctx, "other"));

  auto versions = repo.ConflictVersions(ctx, "doc.yaml");
  ASSERT_TRUE(versions);
  auto merged = yamlmerge::Merge(versions->Base, versions->Ours, versions->Theirs);
  ASSERT_TRUE(merged) << merged.error().Message();
  // name was changed by ours alone and method by theirs alone, so both are taken without a
  // question. Only spec.url was changed on both sides.
  ASSERT_EQ(merged->Conflicts.size(), 1u);
  EXPECT_EQ(merged->Conflicts[0].Path, "spec.url");
  // Apply takes one side for each conflict, in the order of Conflicts. Its result is checked
  // twice, first for an error and then for holding a document at all, before **doc reaches the
  // text.
  auto doc = merged->Apply({yamlmerge::SideTheirs});
  ASSERT_TRUE(doc);
  ASSERT_TRUE(*doc);
  ASSERT_TRUE(repo.Resolve(ctx, "doc.yaml", **doc));

  for (const char* path : {"added.yaml", "gone.yaml", "notes.txt"}) {
    auto v = repo.ConflictVersions(ctx, path);
    ASSERT_TRUE(v) << path;
    // The optional is passed on as it is, so a side that deleted the file would delete it here.
    // For gone.yaml theirs holds "g: 2", which brings back the file our side had removed.
    ASSERT_TRUE(repo.Resolve(ctx, path, v->Theirs));
  }
  ASSERT_TRUE(repo.Continue(ctx, Op::OpMerge));

  auto log = repo.Log(ctx, 1);
  ASSERT_TRUE(log);
  // Two parents show that Continue recorded a merge and not an ordinary commit on main.
  EXPECT_EQ((*log)[0].Parents.size(), 2u);
  auto committed = repo.ShowFile(ctx, "HEAD", "doc.yaml");
  ASSERT_TRUE(committed);
  // name comes from ours, url from the side picked and method from the only side that changed it.
  EXPECT_EQ(*committed, "name: ours\nspec:\n  url: theirs\n  method: POST\n");
  auto st = repo.Status(ctx);
  ASSERT_TRUE(st);
  EXPECT_TRUE(st->Changes.empty());
  EXPECT_EQ(repo.InProgress(ctx).first, Op::OpNone);
}

// Replaces the first occurrence only. A text that is not found fails the test, so that a changed
// document cannot turn an edit into no edit unnoticed.
std::string Replaced(std::string s, const std::string& from, const std::string& to) {
  size_t at = s.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) s.replace(at, from.size(), to);
  return s;
}

TEST(MergeTest, ResolvedRequestKeepsWhatNobodyEditedAndLoads) {
  // Values the program reads but a rewrite would change, in rows neither side touched.
  const std::string base_doc =
      "apiVersion: v1\nkind: Request\nmetadata:\n  id: r1\n  name: Orders\n  type: http\n"
      "spec:\n  http:\n    method: GET\n    url: https://api.example.test/v1\n"
      "    request:\n      headers:\n"
      "        - id: h1\n          key: X-Id\n          value: 007\n          enable: yes\n"
      "        - id: h2\n          key: X-Version\n          value: 1.10\n          enable: on\n"
      "      postRequest:\n        type: setEnv\n        set:\n          target: token\n"
      "          statusCode: 2_00\n          from: responseBody\n";
  // The copy keeps the id h2, so two rows of our document share one id. Matching rows by id alone
  // could not tell which of them the other side edited.
  const std::string copied_row =
      "        - id: h2\n          key: X-Version-Copy\n          value: 1.10\n"
      "          enable: on\n";
  TempRepo t;
  Write(t.path, "req.yaml", base_doc);
  t.CommitAll("base");
  G(t.path, {"checkout", "--quiet", "-b", "other"});
  std::string theirs = Replaced(base_doc, "/v1\n", "/v2\n");
  theirs = Replaced(theirs, "value: 1.10\n", "value: 1.20\n");
  Write(t.path, "req.yaml", theirs);
  t.CommitAll("other side");
  G(t.path, {"checkout", "--quiet", "main"});
  // Ours changes the URL too, and copies row h2 by hand under its own id.
  std::string ours = Replaced(base_doc, "/v1\n", "/v3\n");
  // Placed in front of postRequest, the copy comes after the original row, which makes the
  // original the first match for "value: 1.10".
  ours = Replaced(ours, "      postRequest:", copied_row + "      postRequest:");
  Write(t.path, "req.yaml", ours);
  t.CommitAll("our side");

  auto ctx = base::Context::Background();
  Repo repo = t.Open();
  auto stopped = repo.Merge(ctx, "other");
  ASSERT_TRUE(stopped && *stopped);
  auto versions = repo.ConflictVersions(ctx, "req.yaml");
  ASSERT_TRUE(versions);
  auto merged = yamlmerge::Merge(versions->Base, versions->Ours, versions->Theirs);
  ASSERT_TRUE(merged) << merged.error().Message();
  ASSERT_EQ(merged->Conflicts.size(), 1u);
  EXPECT_EQ(merged->Conflicts[0].Path, "spec.http.url");
  auto doc = merged->Apply({yamlmerge::SideOurs});
  ASSERT_TRUE(doc && *doc);
  ASSERT_TRUE(repo.Resolve(ctx, "req.yaml", **doc));
  ASSERT_TRUE(repo.Continue(ctx, Op::OpMerge));

  // Byte for byte ours with theirs' one edit to the original row; the copy stays as written.
  auto committed = repo.ShowFile(ctx, "HEAD", "req.yaml");
  ASSERT_TRUE(committed);
  // The expected text is ours, with /v3 as picked, and 1.10 turned into 1.20 in the first match,
  // the original h2. Comparing whole texts also catches a rewrite of 007, yes, on or 2_00.
  EXPECT_EQ(*committed, Replaced(ours, "value: 1.10\n", "value: 1.20\n"));
  auto req = domain::Request::UnmarshalYaml(*committed);
  ASSERT_TRUE(req) << req.error().Message();
  const auto& headers = req->Spec.HTTP->Request->Headers;
  ASSERT_EQ(headers.size(), 3u);
  // Read as numbers and written back, 007 and 1.20 would lose their zeros; the header values must
  // arrive as they were typed.
  EXPECT_EQ(headers[0].Value, "007");
  EXPECT_TRUE(headers[0].Enable);
  EXPECT_EQ(headers[1].Value, "1.20");
  EXPECT_EQ(headers[2].Key, "X-Version-Copy");
  EXPECT_TRUE(headers[2].Enable);
  EXPECT_EQ(req->Spec.HTTP->Request->PostRequest.PostRequestSet.StatusCode, 200);
  // G fails the test when git does, so this call checks that the objects written during the
  // resolution are valid.
  G(t.path, {"fsck", "--no-progress"});
  EXPECT_EQ(G(t.path, {"status", "--porcelain"}), "");
}

// A request as the editor saves it after the URL was typed: its query rows made from the URL,
// keeping the ids of the rows before.
std::string TypedRequest(const std::string& url, const std::vector<domain::KeyValue>& before,
                         bool keepIDs = true) {
  domain::Request req = domain::NewHTTPRequest("echo");
  req.MetaData.ID = "r1";
  req.Spec.HTTP->URL = url;
  // Everything after the first '?' is the query, so "/echo?via=main" gives "via=main". The URL
  // needs a '?': without one, npos + 1 wraps to 0 and the whole URL would count as the query.
  const std::string query = url.substr(url.find('?') + 1);
  req.Spec.HTTP->Request->QueryParams =
      keepIDs ? domain::ParseQueryParamsKeepingIDs(query, before) : domain::ParseQueryParams(query);
  auto text = req.MarshalYaml();
  EXPECT_TRUE(text) << text.error().Message();
  return text ? *text : "";
}

// Reads the rows back from the saved text, so that their ids are those in the document. Text that
// cannot be parsed fails the test and gives no rows, as does a request without an HTTP part.
std::vector<domain::KeyValue> QueryOf(const std::string& doc) {
  auto req = domain::Request::UnmarshalYaml(doc);
  EXPECT_TRUE(req) << req.error().Message();
  if (!req || !req->Spec.HTTP || !req->Spec.HTTP->Request) return {};
  return req->Spec.HTTP->Request->QueryParams;
}

TEST(MergeTest, BranchesChangingQueryParametersLeaveURLAndRowsInLine) {
  struct Case {
    const char* name;
    std::string ours, theirs;  // URLs typed on each branch over the base's
    bool keepIDs;              // false: each branch made its rows afresh, as older versions did
    std::vector<std::string> conflicts;
    yamlmerge::Side pick;  // for every conflict
    std::string wantURL;
    std::vector<std::string> wantRows;  // key=value, in order
  };
  const std::string base_url = "http://127.0.0.1/echo?via=base";
  // The row is named by its key and not by its id, so the same path is expected when both branches
  // gave the row a new id.
  const std::string value_path = "spec.http.request.queryParams[via].value";
  const Case cases[] = {
      // One parameter both branches changed is one question, for the URL and the row together.
      {"one parameter, incoming picked",
       "/echo?via=main",
       "/echo?via=branch",
       true,
       {value_path},
       yamlmerge::SideTheirs,
       "/echo?via=branch",
       {"via=branch"}},
      {"one parameter, ours picked",
       "/echo?via=main",
       "/echo?via=branch",
       true,
       {value_path},
       yamlmerge::SideOurs,
       "/echo?via=main",
       {"via=main"}},
      {"one parameter here, another added there",
       "/echo?via=main",
       "/echo?via=base&page=2",
       true,
       {},
       yamlmerge::SideNone,
       "/echo?via=main&page=2",
       {"via=main", "page=2"}},
      {"rows made afresh, incoming picked",
       "/echo?via=main",
       "/echo?via=branch",
       false,
       {value_path},
       yamlmerge::SideTheirs,
       "/echo?via=branch",
       {"via=branch"}},
      {"rows made afresh, one URL",
       "/echo?via=same",
       "/echo?via=same",
       false,
       {},
       yamlmerge::SideNone,
       "/echo?via=same",
       {"via=same"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string base_doc = TypedRequest(base_url, {});
    // Both branches start from these rows, as an editor that loaded the base would. With keepIDs
    // the edited via row keeps its id, which the last check of the loop compares.
    const std::vector<domain::KeyValue> base_rows = QueryOf(base_doc);
    ASSERT_EQ(base_rows.size(), 1u);
    TempRepo t;
    Write(t.path, "echo.yaml", base_doc);
    t.CommitAll("base");
    G(t.path, {"checkout", "--quiet", "-b", "other"});
    Write(t.path, "echo.yaml", TypedRequest("http://127.0.0.1" + c.theirs, base_rows, c.keepIDs));
    t.CommitAll("other side");
    G(t.path, {"checkout", "--quiet", "main"});
    Write(t.path, "echo.yaml", TypedRequest("http://127.0.0.1" + c.ours, base_rows, c.keepIDs));
    t.CommitAll("our side");

    auto ctx = base::Context::Background();
    Repo repo = t.Open();
    auto stopped = repo.Merge(ctx, "other");
    // The merge has to stop in every case, even where no field is disputed. In the last one both
    // URLs are equal, but rows made afresh have different ids, so the two texts still clash.
    ASSERT_TRUE(stopped && *stopped);
    auto versions = repo.ConflictVersions(ctx, "echo.yaml");
    ASSERT_TRUE(versions);
    auto merged = yamlmerge::Merge(versions->Base, versions->Ours, versions->Theirs);
    ASSERT_TRUE(merged) << merged.error().Message();
    std::vector<std::string> paths;
    for (const yamlmerge::Conflict& conflict : merged->Conflicts) paths.push_back(conflict.Path);
    EXPECT_EQ(paths, c.conflicts);
    // One pick for each conflict found. Without conflicts the list is empty and the pick of the
    // case, SideNone, goes unused.
    auto doc = merged->Apply(std::vector<yamlmerge::Side>(paths.size(), c.pick));
    ASSERT_TRUE(doc && *doc);
    ASSERT_TRUE(repo.Resolve(ctx, "echo.yaml", **doc));
    ASSERT_TRUE(repo.Continue(ctx, Op::OpMerge));

    auto committed = repo.ShowFile(ctx, "HEAD", "echo.yaml");
    ASSERT_TRUE(committed);
    auto req = domain::Request::UnmarshalYaml(*committed);
    ASSERT_TRUE(req) << req.error().Message();
    EXPECT_EQ(req->Spec.HTTP->URL, "http://127.0.0.1" + c.wantURL);
    const std::vector<domain::KeyValue> rows = QueryOf(*committed);
    std::vector<std::string> pairs;
    for (const domain::KeyValue& kv : rows) {
      EXPECT_TRUE(kv.Enable);
      pairs.push_back(kv.Key + "=" + kv.Value);
    }
    EXPECT_EQ(pairs, c.wantRows);
    // URL and rows store the same parameters twice. Merging them separately could leave "page=2"
    // in one and not in the other, so their agreement is checked as well as each value.
    EXPECT_TRUE(domain::QueryParamsAgree(req->Spec.HTTP->URL, rows));
    // The row the branches both edited is still the base's row.
    if (c.keepIDs) EXPECT_EQ(rows.at(0).ID, base_rows[0].ID);
  }
}

}  // namespace
}  // namespace tavlen::gitx
