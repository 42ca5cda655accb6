/*
 * Checks the git integration against the git installed on the machine, temporary repositories and
 * small shell scripts that take git's place. The finder tests swap the process-wide PATH inside
 * scoped blocks and count version questions through a log file that the scripts append to. The
 * runner tests compare the built command line without starting it, then drive a failing, a
 * cancelled and an unstartable command through the same error path. The rest open or initialise
 * repositories and read the result back with plain git commands, so a setter is not judged by its
 * matching getter alone.
 */
#include "internal/gitx/git.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <thread>

#include "base/file.hpp"
#include "base/strings.hpp"
#include "internal/gitx/fixture_test.hpp"
#include "internal/gitx/repo.hpp"

namespace tavlen::gitx {
namespace {

using testing::G;
using testing::TempRepo;
using testing::Write;

// Sets the process PATH for one test and puts the old one back.
class ScopedPath {
 public:
  // The initialiser list reads the old PATH before the body overwrites it; the other way round,
  // the new value would be saved and restored.
  explicit ScopedPath(std::string path) : saved_(base::GetPath()) {
    base::SetPath(std::move(path));
  }
  // Runs on an early return too, so a failed ASSERT inside a block does not leave the changed PATH
  // to the next test.
  ~ScopedPath() { base::SetPath(saved_); }

 private:
  std::string saved_;
};

// Resolves links in a path, because a repository's Root is compared in resolved form and the
// temporary folder may itself lie behind a link. A path that cannot be resolved comes back
// unchanged.
std::string RealPath(const std::string& p) {
  char buf[PATH_MAX];
  return realpath(p.c_str(), buf) ? buf : p;
}

TEST(FindTest, PathFirstThenKnownPlacesEachCheckedWithVersion) {
  auto ctx = base::Context::Background();
  // Looked up before any block changes PATH; later blocks hide the real git and reach it through
  // this path.
  auto real = base::LookPath("git");
  ASSERT_TRUE(real);
  auto dir = base::TempDir::Make();
  ASSERT_TRUE(dir);
  std::string broken = base::JoinPath(dir->path(), "broken");
  std::string empty = base::JoinPath(dir->path(), "empty");
  ASSERT_TRUE(base::MkdirAll(broken));
  ASSERT_TRUE(base::MkdirAll(empty));
  // Executable and startable, but it ends with status 1, so it is rejected for its answer and not
  // for being absent.
  ASSERT_TRUE(base::WriteFileAtomic(base::JoinPath(broken, "git"), "#!/bin/sh\nexit 1\n", 0755));

  {
    // The first git on PATH fails "--version": the next candidate is taken.
    ScopedPath path(broken + ":" + base::DirName(*real));
    auto git = Find(ctx, {*real});
    ASSERT_TRUE(git) << git.error().Message();
    EXPECT_EQ(git->path, *real);
    // Compares two characters, so any 2.x release passes; the test needs an installed git of that
    // major version.
    EXPECT_EQ(git->Version().substr(0, 2), "2.");
  }
  {
    // Nothing on PATH; a known place that exists answers.
    ScopedPath path(empty);
    auto git = Find(ctx, {"/nonexistent/git", *real});
    ASSERT_TRUE(git);
    EXPECT_EQ(git->path, *real);
  }
  {
    // Neither: a folder and a missing file are no candidates.
    ScopedPath path(empty);
    // The second entry is an existing folder, so existence alone must not make a candidate.
    auto git = Find(ctx, {"/nonexistent/git", empty});
    ASSERT_FALSE(git);
    EXPECT_TRUE(git.error().Is(ErrNoGit));
    EXPECT_EQ(git.error().Message(), "git is not installed");
  }
}

// A git that answers "--version" itself, writing a line to the log each time, and hands every
// other command to the real one.
void WriteRecordingGit(const std::string& path, const std::string& version, const std::string& log,
                       const std::string& real) {
  // The pattern matches when the joined arguments end in "--version", so options in front of it do
  // not matter. Each match appends one "v" line, which makes the log's word count the number of
  // questions. The paths stand in single quotes in the script and so must not contain one. A
  // failed ASSERT here returns from this helper, not from the calling test.
  ASSERT_TRUE(base::WriteFileAtomic(path,
                                    "#!/bin/sh\ncase \"$*\" in *--version) echo v >> '" + log +
                                        "'; echo 'git version " + version +
                                        "'; exit 0;; esac\nexec '" + real + "' \"$@\"\n",
                                    0755));
}

TEST(FindTest, VersionIsAskedOncePerProgramFile) {
  auto ctx = base::Context::Background();
  auto real = base::LookPath("git");
  ASSERT_TRUE(real);
  auto dir = base::TempDir::Make();
  ASSERT_TRUE(dir);
  std::string one = base::JoinPath(dir->path(), "one");
  std::string two = base::JoinPath(dir->path(), "two");
  std::string empty = base::JoinPath(dir->path(), "empty");
  for (const std::string& d : {one, two, empty}) ASSERT_TRUE(base::MkdirAll(d));
  std::string log = base::JoinPath(dir->path(), "versions.log");
  // A log that does not exist yet reads as empty text and counts as 0.
  auto asked = [&] {
    return static_cast<int>(base::Fields(base::ReadFile(log).value_or("")).size());
  };
  WriteRecordingGit(base::JoinPath(one, "git"), "9.1.0", log, *real);
  WriteRecordingGit(base::JoinPath(two, "git"), "9.2.0", log, *real);

  {
    ScopedPath path(one);
    // Three searches, one question: the second and third must take the version from the record.
    for (int i = 0; i < 3; ++i) {
      auto git = Find(ctx, {});
      ASSERT_TRUE(git) << git.error().Message();
      EXPECT_EQ(git->path, base::JoinPath(one, "git"));
      EXPECT_EQ(git->Version(), "9.1.0");
    }
    EXPECT_EQ(asked(), 1);

    // The found program still runs git's commands.
    TempRepo t;
    // This search is answered from the record as well: the count is still 1 before the replacement
    // below and exactly 2 after it.
    auto repo = Open(ctx, *Find(ctx, {}), t.path);
    ASSERT_TRUE(repo) << repo.error().Message();
    EXPECT_EQ(repo->Root, RealPath(t.path));

    // Replaced in place (as a package upgrade does): asked again.
    WriteRecordingGit(base::JoinPath(one, "git"), "9.1.1", log, *real);
    // "9.1.1" is as long as "9.1.0", so the script's size stays the same and the change has to be
    // noticed through another part of the file's identity.
    EXPECT_EQ(Find(ctx, {})->Version(), "9.1.1");
    EXPECT_EQ(asked(), 2);
    EXPECT_EQ(Find(ctx, {})->Version(), "9.1.1");
    EXPECT_EQ(asked(), 2);
  }
  {
    // Another PATH finds its own git; coming back needs no new question.
    ScopedPath path(two + ":" + one);
    // The folder "two" comes first on PATH, so its program is asked for the first time and the
    // count goes from 2 to 3. The git in "one" is not asked again.
    EXPECT_EQ(Find(ctx, {})->Version(), "9.2.0");
    EXPECT_EQ(asked(), 3);
  }
  {
    ScopedPath path(one);
    // Expects the replaced version, 9.1.1, from the record: searching another PATH in between must
    // not drop it.
    EXPECT_EQ(Find(ctx, {})->Version(), "9.1.1");
    EXPECT_EQ(asked(), 3);
  }
  {
    // Known places count as candidates by their own path.
    ScopedPath path(empty);
    // This file was already asked when its folder was on PATH. Reached as a known place it has the
    // same path and identity, so the count stays 3.
    auto git = Find(ctx, {base::JoinPath(two, "git")});
    ASSERT_TRUE(git);
    EXPECT_EQ(git->path, base::JoinPath(two, "git"));
    EXPECT_EQ(asked(), 3);
    // A program that answered once is no candidate once it is gone.
    ASSERT_TRUE(base::Remove(base::JoinPath(two, "git")));
    // The recorded version must not be enough: the file has to exist at the time of the search.
    auto none = Find(ctx, {base::JoinPath(two, "git")});
    ASSERT_FALSE(none);
    EXPECT_TRUE(none.error().Is(ErrNoGit));
  }
}

// The prefixes go in a fixed order, one "fatal: " and then one "error: ". So "fatal: error: x"
// becomes "x", while "error: fatal: x" loses just "error: " and keeps "fatal: x". With no message
// left, the text falls back to the exit code. The text names the first argument, "commit", and
// leaves out "--quiet".
TEST(ExitErrorTest, TextFromStderr) {
  struct Case {
    std::string stderr_text;
    int code;
    std::string message;
    std::string text;
  };
  const Case cases[] = {
      {"fatal: error: x", 128, "x", "git commit: x"},
      {"error: fatal: x", 1, "fatal: x", "git commit: fatal: x"},
      {"  fatal: fatal: twice \n", 128, "fatal: twice", "git commit: fatal: twice"},
      {"", -1, "", "git commit failed with exit code -1"},
      {"\n", 1, "", "git commit failed with exit code 1"},
  };
  for (const Case& c : cases) {
    base::Error e = exitError({"commit", "--quiet"}, c.code, c.stderr_text);
    const ExitError* detail = e.As<ExitError>();
    ASSERT_NE(detail, nullptr);
    EXPECT_EQ(detail->Message, c.message) << c.stderr_text;
    EXPECT_EQ(detail->Code, c.code);
    EXPECT_EQ(e.Message(), c.text);
    EXPECT_EQ(detail->Error(), c.text);
    // Wrapping keeps the detail reachable.
    EXPECT_EQ(base::Wrap(e, "pull").As<ExitError>(), detail);
  }
}

// Compares the prepared command without running it. "a b" must stay a single argument, and the
// environment list is compared with its order.
TEST(RunnerTest, CommonCommandLine) {
  Git git{"/usr/bin/git", "2.39"};
  base::Command cmd = git.command("/w", {"status", "--", "a b"});
  EXPECT_EQ(cmd.program, "/usr/bin/git");
  EXPECT_EQ(cmd.dir, "/w");
  EXPECT_EQ(cmd.args, testing::CommonArgs({"status", "--", "a b"}));
  EXPECT_EQ(cmd.env, (std::vector<std::string>{"GIT_TERMINAL_PROMPT=0", "GIT_OPTIONAL_LOCKS=0",
                                               "GIT_LITERAL_PATHSPECS=1", "LC_ALL=C",
                                               "GIT_EDITOR=:", "GIT_SEQUENCE_EDITOR=:"}));
}

// Covers three endings of a command: a failure status, a kill through the context, and a program
// that cannot be started. The first two carry an ExitError; the last must not, so that callers can
// tell them apart.
TEST(RunnerTest, FailureBecomesExitErrorAndCancelKills) {
  TempRepo t;
  Repo repo = t.Open();
  auto ctx = base::Context::Background();
  auto bad = repo.run(ctx, {"rev-parse", "--verify", "no-such-ref"});
  ASSERT_FALSE(bad);
  const ExitError* e = bad.error().As<ExitError>();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->Args, (std::vector<std::string>{"rev-parse", "--verify", "no-such-ref"}));
  EXPECT_EQ(e->Code, 128);
  // The leading "fatal: " is gone, and the operation is named by its first argument.
  EXPECT_EQ(bad.error().Message(), "git rev-parse: Needed a single revision");

  // A git command that runs until it is cancelled.
  auto cancel = ctx.WithCancel();
  // Holds the cancel context by reference. It is declared after that context, so its destructor
  // joins the thread before the context is destroyed.
  std::jthread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    cancel.Cancel();
  });
  // An alias that starts with "!" is run by git as a shell command, which gives a long-running git
  // without touching the repository.
  std::vector<std::string> args = {"-c", "alias.slow=!sleep 30", "slow"};
  auto start = std::chrono::steady_clock::now();
  auto slow = runCmd(cancel, repo.git.command(repo.Root, args), args);
  // Half the command's 30 s: room for a busy machine.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
  ASSERT_FALSE(slow);
  ASSERT_NE(slow.error().As<ExitError>(), nullptr);
  EXPECT_EQ(slow.error().As<ExitError>()->Code, -1);
  // The arguments begin with "-c", so that is the name in the text; with nothing on standard error
  // the exit code, -1, is shown.
  EXPECT_EQ(slow.error().Message(), "git -c failed with exit code -1");

  // A start failure is no ExitError.
  Git missing{"/nonexistent/git", ""};
  auto start_failure = runCmd(ctx, missing.command("", {"--version"}), {"--version"});
  ASSERT_FALSE(start_failure);
  EXPECT_EQ(start_failure.error().As<ExitError>(), nullptr);
}

TEST(OpenTest, SubFolderTopLevelAndNoRepository) {
  TempRepo t;
  Write(t.path, "team/api/envs/dev.yaml", "a: 1\n");
  auto ctx = base::Context::Background();

  // Dir keeps the path as it was opened, while Root is the resolved one. The prefix ends in a
  // slash, which is why "team/apiary/x" is outside the folder although it begins with "team/api".
  Repo sub = t.Open("team/api");
  EXPECT_EQ(sub.prefix, "team/api/");
  EXPECT_EQ(sub.Root, RealPath(t.path));
  EXPECT_EQ(sub.Dir, base::JoinPath(t.path, "team/api"));
  EXPECT_FALSE(sub.Contained());
  EXPECT_EQ(sub.spec("envs/dev.yaml"), "team/api/envs/dev.yaml");
  // The empty path means the workspace folder itself: the prefix without its slash, or "." at the
  // top level.
  EXPECT_EQ(sub.spec(""), "team/api");
  EXPECT_EQ(sub.rel("team/api/envs/dev.yaml"), "envs/dev.yaml");
  EXPECT_EQ(sub.rel("docs/readme.md"), std::nullopt);
  EXPECT_EQ(sub.rel("team/apiary/x"), std::nullopt);
  EXPECT_EQ(sub.gitDir, base::JoinPath(RealPath(t.path), ".git"));

  Repo top = t.Open();
  EXPECT_EQ(top.prefix, "");
  EXPECT_TRUE(top.Contained());
  EXPECT_EQ(top.spec(""), ".");
  EXPECT_EQ(top.spec("a b/c*.yaml"), "a b/c*.yaml");
  EXPECT_EQ(top.rel("docs/readme.md"), "docs/readme.md");
  EXPECT_EQ(top.gitDir, sub.gitDir);

  auto outside = base::TempDir::Make();
  ASSERT_TRUE(outside);
  auto none = Open(ctx, testing::FoundGit(), outside->path());
  ASSERT_FALSE(none);
  EXPECT_TRUE(none.error().Is(ErrNotRepo));
  // A folder outside a repository is reported as its own kind of error, without git's failure
  // attached.
  EXPECT_EQ(none.error().As<ExitError>(), nullptr);
}

TEST(InitTest, MainUnlessConfiguredAndFailureNamesOption) {
  auto ctx = base::Context::Background();
  Git git = testing::FoundGit();
  auto dir = base::TempDir::Make();
  ASSERT_TRUE(dir);
  std::string fresh = base::JoinPath(dir->path(), "fresh");
  ASSERT_TRUE(base::MkdirAll(fresh));
  ASSERT_TRUE(Init(ctx, git, fresh));
  // HEAD names its branch before the first commit exists, so no commit is needed to read it.
  EXPECT_EQ(G(fresh, {"symbolic-ref", "HEAD"}), "refs/heads/main\n");

  // A configured default branch is kept: this git sees "trunk" configured, and an added
  // "-c init.defaultBranch=main" would come after it and win.
  std::string wrapper = base::JoinPath(dir->path(), "git-trunk");
  ASSERT_TRUE(base::WriteFileAtomic(
      wrapper, "#!/bin/sh\nexec " + git.path + " -c init.defaultBranch=trunk \"$@\"\n", 0755));
  std::string configured = base::JoinPath(dir->path(), "configured");
  ASSERT_TRUE(base::MkdirAll(configured));
  ASSERT_TRUE(Init(ctx, Git{wrapper, ""}, configured));
  EXPECT_EQ(G(configured, {"symbolic-ref", "HEAD"}), "refs/heads/trunk\n");

  std::string broken = base::JoinPath(dir->path(), "broken");
  // A .git that is a file with unusable content makes "git init" fail in this folder.
  Write(broken, ".git", "not a gitfile\n");
  auto failed = Init(ctx, git, broken);
  ASSERT_FALSE(failed);
  ASSERT_NE(failed.error().As<ExitError>(), nullptr);
  // The failed arguments start with "-c", which shows that the default-branch option was added for
  // a git with no configured default.
  EXPECT_EQ(failed.error().Message().rfind("git -c: ", 0), 0u) << failed.error().Message();
}

TEST(RemoteTest, PicksOriginAndSetsOrChangesTheRemote) {
  auto ctx = base::Context::Background();
  TempRepo t;
  Repo repo = t.Open();
  // Having no remote is a success with two empty strings, not an error.
  auto none = repo.Remote(ctx);
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, (std::pair<std::string, std::string>{"", ""}));

  // "-" would be an option to git: refused, and nothing is added.
  auto refused = repo.SetRemote(ctx, "--upload-pack=touch /tmp/x");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Message(), "\"--upload-pack=touch /tmp/x\" is not a remote address");
  EXPECT_EQ(G(t.path, {"remote"}), "");

  ASSERT_TRUE(repo.SetRemote(ctx, "/srv/a.git"));
  EXPECT_EQ(*repo.Remote(ctx), (std::pair<std::string, std::string>{"origin", "/srv/a.git"}));
  // The second call changes the address of the existing remote; the listing below must still show
  // a single name.
  ASSERT_TRUE(repo.SetRemote(ctx, "/srv/b.git"));
  EXPECT_EQ(G(t.path, {"remote"}), "origin\n");
  EXPECT_EQ(repo.Remote(ctx)->second, "/srv/b.git");

  TempRepo u;
  G(u.path, {"remote", "add", "upstream", "/srv/up.git"});
  Repo up = u.Open();
  // Without an "origin" the existing remote is picked, and SetRemote changes that one instead of
  // adding another.
  EXPECT_EQ(*up.Remote(ctx), (std::pair<std::string, std::string>{"upstream", "/srv/up.git"}));
  ASSERT_TRUE(up.SetRemote(ctx, "/srv/up2.git"));
  EXPECT_EQ(G(u.path, {"remote"}), "upstream\n");
  EXPECT_EQ(up.Remote(ctx)->second, "/srv/up2.git");
  G(u.path, {"remote", "add", "origin", "/srv/o.git"});
  // Once "origin" exists it is preferred, although "upstream" was there first.
  EXPECT_EQ(up.Remote(ctx)->first, "origin");
}

TEST(IdentityTest, ReadsAndSetsTheRepositoryIdentity) {
  auto ctx = base::Context::Background();
  TempRepo t;
  Repo repo = t.Open();
  EXPECT_EQ(repo.Identity(ctx),
            (std::pair<std::string, std::string>{"Test User", "test@example.test"}));
  ASSERT_TRUE(repo.SetIdentity(ctx, "Ada Q", "ada@example.test"));
  // "--local" reads the repository's own configuration, so this shows where the identity was
  // written.
  EXPECT_EQ(G(t.path, {"config", "--local", "user.name"}), "Ada Q\n");
  EXPECT_EQ(repo.Identity(ctx), (std::pair<std::string, std::string>{"Ada Q", "ada@example.test"}));
}

}  // namespace
}  // namespace tavlen::gitx
