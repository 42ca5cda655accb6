/*
 * Checks how git is started for remote work and where a token can travel on the way. Some tests
 * look at the built command and environment without running git; others start this binary as the
 * credential helper and compare its output byte for byte; the rest run real git against bare
 * repositories on disk or local servers. A token goes from the keychain through LoadAuth into the
 * environment of one git process, and from there through the helper back to git if protocol and
 * host match. Some tests change process-wide variables that git reads, so tests must not overlap
 * within one process.
 */
#include "internal/gitx/remote.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

#include "base/file.hpp"
#include "base/strconv.hpp"
#include "base/strings.hpp"
#include "internal/gitx/fixture_test.hpp"
#include "internal/gitx/repo.hpp"
#include "tests/support/scoped_env.hpp"

namespace tavlen::gitx {
namespace {

using testing::G;
using testing::StartGitServer;
using testing::TempRepo;
using testing::Write;

// Compares whole strings, so an environment entry has to match in both name and value.
bool Has(const std::vector<std::string>& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

// rfind with position 0 can match only at the start, so this is a starts-with test. It shows that
// a variable was not added at all, whatever value it would have had.
bool HasPrefix(const std::vector<std::string>& list, const std::string& prefix) {
  return std::any_of(list.begin(), list.end(),
                     [&](const std::string& s) { return s.rfind(prefix, 0) == 0; });
}

// With user name and password both empty, remoteCommand adds no "-c credential" options and no
// helper variables, even though the URL has an http host. The askpass and ssh entries do not
// depend on credentials and are still there.
TEST(RemoteCommandTest, AskpassAndSshWithoutCredentials) {
  auto ctx = base::Context::Background();
  TempRepo t;
  Git git = testing::FoundGit();
  // An inherited value would make remoteCommand leave ssh alone, and the BatchMode entry expected
  // below would never be added.
  ASSERT_EQ(getenv("GIT_SSH_COMMAND"), nullptr) << "the test needs a clean environment";
  base::Command cmd = remoteCommand(ctx, git, t.path, "https://h.test/r.git", "", "", {"fetch"});
  EXPECT_EQ(cmd.args, testing::CommonArgs({"fetch"}));
  char self[PATH_MAX];
  // The link is read here independently of ExecutablePath(), so the two are checked against each
  // other. readlink writes no terminating NUL, which is why the string is built from the returned
  // length.
  ssize_t n = readlink("/proc/self/exe", self, sizeof self);
  ASSERT_GT(n, 0);
  EXPECT_TRUE(Has(cmd.env, "GIT_ASKPASS=" + std::string(self, static_cast<size_t>(n))));
  EXPECT_TRUE(Has(cmd.env, "TAVLEN_GIT_ASKPASS=1"));
  EXPECT_TRUE(Has(cmd.env, "GIT_SSH_COMMAND=ssh -o BatchMode=yes"));
  EXPECT_FALSE(HasPrefix(cmd.env, "TAVLEN_GIT_USERNAME="));
  EXPECT_FALSE(HasPrefix(cmd.env, "TAVLEN_GIT_HOST="));
}

// Walks through what credentials add to the command, then through the three sources of the ssh
// command: the repository, the user's global file and the environment.
TEST(RemoteCommandTest, CredentialsOnlyInTheEnvironmentAndSshSettingsKept) {
  auto ctx = base::Context::Background();
  TempRepo t;
  Git git = testing::FoundGit();
  base::Command cmd =
      remoteCommand(ctx, git, t.path, "https://U@H.test:8443/r.git", "u", "tok", {"push"});
  // The order matters. The empty helper comes before this program's own, since it clears what was
  // listed earlier, and all options stand before "push" because git takes -c only ahead of the
  // subcommand. The expected text quotes the path plainly, so it holds while the binary's path has
  // no single quote in it.
  EXPECT_EQ(cmd.args,
            testing::CommonArgs({"-c", "credential.helper=", "-c",
                                 "credential.helper=!'" + ExecutablePath() + "' git-credential",
                                 "-c", "credential.useHttpPath=false", "push"}));
  EXPECT_TRUE(Has(cmd.env, "TAVLEN_GIT_USERNAME=u"));
  EXPECT_TRUE(Has(cmd.env, "TAVLEN_GIT_PASSWORD=tok"));
  EXPECT_TRUE(Has(cmd.env, "TAVLEN_GIT_HOST=https://h.test:8443"));
  // Other processes on the machine can list a command line, so the token must appear in no
  // argument.
  for (const std::string& a : cmd.args) EXPECT_EQ(a.find("tok"), std::string::npos);

  // A remote without an http host: the helper answers nothing.
  base::Command ssh = remoteCommand(ctx, git, t.path, "git@h.test:r.git", "u", "tok", {"push"});
  // credKey gives an empty string for the "user@host:path" form. "none" has no "://" in it, so it
  // can never equal the protocol and host that the helper joins with one.
  EXPECT_TRUE(Has(ssh.env, "TAVLEN_GIT_HOST=none"));

  // The repository's own ssh command never runs; the user's own is given in its place.
  G(t.path, {"config", "core.sshCommand", "touch /tmp/never"});
  // The repository's value is passed over rather than replaced by an empty one: with nothing in
  // the user's configuration, the default that never prompts is used.
  EXPECT_TRUE(Has(remoteCommand(ctx, git, t.path, "", "", "", {"fetch"}).env,
                  "GIT_SSH_COMMAND=ssh -o BatchMode=yes"));
  std::string global = base::JoinPath(t.path, "user.gitconfig");
  ASSERT_TRUE(base::WriteFileAtomic(global, "[core]\n\tsshCommand = ssh -i key\n"));
  // The value is copied because the setenv below may invalidate the pointer from getenv. It is
  // never null here, as main sets the variable before the tests run.
  const std::string saved = getenv("GIT_CONFIG_GLOBAL");
  setenv("GIT_CONFIG_GLOBAL", global.c_str(), 1);
  // remoteCommand looks the ssh command up while it builds the command, so the other global file
  // has to be in force only around this call. The repository's own value is still set at this
  // point and loses to the user's.
  base::Command user = remoteCommand(ctx, git, t.path, "", "", "", {"fetch"});
  setenv("GIT_CONFIG_GLOBAL", saved.c_str(), 1);
  EXPECT_TRUE(Has(user.env, "GIT_SSH_COMMAND=ssh -i key"));
  G(t.path, {"config", "--unset", "core.sshCommand"});

  // A non-empty GIT_SSH_COMMAND ends the matter: remoteCommand neither looks for configured values
  // nor adds an entry that would override the user's choice.
  setenv("GIT_SSH_COMMAND", "ssh -F mine", 1);
  base::Command kept = remoteCommand(ctx, git, t.path, "", "", "", {"fetch"});
  unsetenv("GIT_SSH_COMMAND");
  EXPECT_FALSE(HasPrefix(kept.env, "GIT_SSH_COMMAND="));
}

// Feeds stderr texts through exitError and remoteError, as a failed git run would. The expected
// texts also pin what exitError does to the message: a leading "fatal: " is dropped, while one on
// a later line stays.
TEST(RemoteErrorTest, SortsFailures) {
  struct Case {
    std::string stderr_text;
    // Null means the kind is not checked and the text alone decides.
    const base::ErrorKind* kind;
    std::string text;  // empty: not checked
  };
  // remoteError matches in lower case and tries the authentication phrases first, then rejected
  // pushes, then diverged branches, then ssh failures. The doubled full stop in the ssh text is
  // expected: git's message ends in one and the format adds its own. A text that matches no phrase
  // keeps the form "git fetch: ...", built from the first argument.
  const Case cases[] = {
      {"fatal: Authentication failed for 'https://h.test/r.git/'", &ErrNeedsAuth,
       "the remote needs a user name and token: Authentication failed for "
       "'https://h.test/r.git/'"},
      {"fatal: unable to access 'https://h.test/r.git/': The requested URL returned error: 403",
       &ErrNeedsAuth, ""},
      {"fatal: could not read Username for 'https://h.test': terminal prompts disabled",
       &ErrNeedsAuth, ""},
      {"To /srv/r.git\n ! [rejected]        main -> main (fetch first)", &ErrRemoteAhead,
       "the remote has commits this branch doesn't have; pull first"},
      {"hint: Updates were rejected because the tip is behind (non-fast-forward)", &ErrRemoteAhead,
       ""},
      {"fatal: Not possible to fast-forward, aborting.", &ErrDiverged,
       "this branch and the remote both have new commits"},
      {"git@h.test: Permission denied (publickey).\nfatal: Could not read from remote repository.",
       nullptr,
       "git@h.test: Permission denied (publickey).\nfatal: Could not read from remote "
       "repository.. Tavlen connects with your SSH keys and agent; check that ssh to the host "
       "works in a terminal"},
      {"fatal: repository 'x' does not exist", nullptr, "git fetch: repository 'x' does not exist"},
  };
  for (const Case& c : cases) {
    base::Error got = remoteError(exitError({"fetch", "--quiet"}, 128, c.stderr_text));
    if (c.kind) {
      EXPECT_TRUE(got.Is(*c.kind)) << c.stderr_text << " -> " << got.Message();
    }
    if (!c.text.empty()) {
      EXPECT_EQ(got.Message(), c.text);
    }
  }
  // The unclassified ExitError stays itself; a start failure passes unchanged.
  base::Error other = remoteError(exitError({"fetch"}, 1, "fatal: odd"));
  // A fatal check, because the next line dereferences the pointer.
  ASSERT_NE(other.As<ExitError>(), nullptr);
  EXPECT_EQ(other.As<ExitError>()->Message, "odd");
  // This error holds no ExitError, so remoteError returns it before looking at any phrase.
  base::Error start("fork/exec /x: no such file or directory");
  EXPECT_EQ(remoteError(start).Message(), start.Message());
}

// Runs this test binary in the mode git starts it in, with the request on standard input.
std::pair<int, std::string> HelperRun(const std::vector<std::string>& args, std::string input,
                                      std::vector<std::string> env) {
  // ExecutablePath() is the same value remoteCommand writes into the helper option, so the program
  // started here is the one git would start.
  base::Command cmd(ExecutablePath(), args);
  // The mode switch is added here, so the cases list only the variables that carry credentials and
  // host.
  env.push_back("TAVLEN_GIT_ASKPASS=1");
  cmd.env = std::move(env);
  cmd.input = std::move(input);
  auto r = base::RunCommand(base::Context::Background(), cmd);
  EXPECT_TRUE(r);
  // The helper's own codes are 0 and 1. With -2, a process that could not be started also fails
  // the caller's comparison, since the EXPECT above does not stop the test.
  return r ? std::pair{r->code, r->out} : std::pair{-2, std::string()};
}

// The host entry has the form credKey produces, scheme included. Most cases use this set
// unchanged, so the request decides the outcome.
const std::vector<std::string> kHelperEnv = {"TAVLEN_GIT_USERNAME=bob",
                                             "TAVLEN_GIT_PASSWORD=s3cret",
                                             "TAVLEN_GIT_HOST=https://git.example.test"};

// The request's protocol and host fields decide, compared whole; every other field, a second
// copy of either, or a line break inside one gets nothing.
TEST(CredentialHelperTest, AnswersTheSavedHostOnly) {
  const std::string answer = "username=bob\npassword=s3cret\n";
  struct Case {
    std::string what;
    std::string request;
    std::string out;
    // The defaults let a case give just its label, request and expected output. Cases about
    // another action or environment spell out the rest.
    std::string action = "get";
    std::vector<std::string> env = kHelperEnv;
  };
  const Case cases[] = {
      {"the saved host", "protocol=https\nhost=git.example.test\n", answer},
      {"in another case", "protocol=HTTPS\nhost=Git.Example.Test\n", answer},
      {"with a path and a user", "protocol=https\nhost=git.example.test\npath=r.git\nusername=x\n",
       answer},
      {"another scheme", "protocol=http\nhost=git.example.test\n", ""},
      {"another port", "protocol=https\nhost=git.example.test:444\n", ""},
      {"a quote: the user part as git parses it",
       "protocol=https\nhost=attacker.test\nusername=git.example.test'\n", ""},
      {"a quote kept raw in the host", "protocol=https\nhost=git.example.test'@attacker.test\n",
       ""},
      {"%27 decoded", "protocol=https\nhost=attacker.test\nusername=git.example.test'\n", ""},
      {"%27 raw", "protocol=https\nhost=git.example.test%27@attacker.test\n", ""},
      {"/@ in the path", "protocol=https\nhost=attacker.test\npath=@git.example.test\n", ""},
      {"/@ raw in the host", "protocol=https\nhost=attacker.test/@git.example.test\n", ""},
      {"userinfo", "protocol=https\nhost=attacker.test\nusername=user\n", ""},
      {"the host twice", "protocol=https\nhost=attacker.test\nhost=git.example.test\n", ""},
      {"the protocol twice", "protocol=http\nprotocol=https\nhost=git.example.test\n", ""},
      {"a carriage return", "protocol=https\nhost=git.example.test\r\n", ""},
      {"the host after the end", "protocol=https\n\nhost=git.example.test\n", ""},
      {"no protocol", "host=git.example.test\n", ""},
      {"no host", "protocol=https\n", ""},
      {"an empty host", "protocol=https\nhost=\n", ""},
      {"nothing", "", ""},
      {"store", "protocol=https\nhost=git.example.test\n", "", "store"},
      {"erase", "protocol=https\nhost=git.example.test\n", "", "erase"},
      {"no saved host",
       "protocol=https\nhost=git.example.test\n",
       "",
       "get",
       {"TAVLEN_GIT_USERNAME=bob", "TAVLEN_GIT_PASSWORD=s3cret"}},
      {"a token that would read as more fields",
       "protocol=https\nhost=git.example.test\n",
       "",
       "get",
       {"TAVLEN_GIT_USERNAME=bob", "TAVLEN_GIT_PASSWORD=s3cret\nhost=x",
        "TAVLEN_GIT_HOST=https://git.example.test"}},
      {"a token alone",
       "protocol=https\nhost=git.example.test\n",
       "password=t\n",
       "get",
       {"TAVLEN_GIT_PASSWORD=t", "TAVLEN_GIT_HOST=https://git.example.test"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto [code, out] = HelperRun({"git-credential", c.action}, c.request, c.env);
    // A refusal is silence with exit code 0, not a failure, so the output is what tells the cases
    // apart.
    EXPECT_EQ(code, 0);
    EXPECT_EQ(out, c.out);
  }
}

// git's prompt quotes whatever URL the repository wrote: the askpass mode answers no prompt, not
// even one that names the saved host.
TEST(CredentialHelperTest, AskpassAnswersNoPrompt) {
  // "get" is in the list because it is also a helper action: as a single argument it counts as a
  // prompt, since AskPass wants exactly two arguments, the first being the mode name.
  for (const std::string prompt :
       {"Username for 'https://git.example.test': ",
        "Password for 'https://bob@git.example.test': ",
        "Password for 'https://git.example.test'@attacker.test': ", "get", "Password: "}) {
    SCOPED_TRACE(prompt);
    // The environment holds a full set of credentials, so the silence comes from the askpass mode
    // and not from having nothing to give.
    auto [code, out] = HelperRun({prompt}, "", kHelperEnv);
    EXPECT_EQ(code, 1);
    EXPECT_EQ(out, "");
  }
}

// Real git parses the URL into the fields: each hostile spelling of the saved host, as a remote
// or push URL would carry it, gets no token; the saved host's own URL does.
TEST(CredentialHelperTest, GitGivesTheTokenForTheSavedHostOnly) {
  // The limit keeps a git that waits for an answer from holding up the whole run.
  auto ctx = base::Context::Background().WithTimeout(std::chrono::seconds(60));
  Git git = testing::FoundGit();
  const std::string saved = "https://git.example.test/team/r.git";
  struct Case {
    std::string url;
    bool token;
  };
  // The second URL passes because git moves "bob" into the username field and the helper ignores
  // case in the host. In the others the saved name ends up in the user part or the path, or the
  // port, the scheme or the rest of the host name differs. The last one begins with the saved
  // name, so a comparison by prefix would let it through.
  const Case cases[] = {
      {"https://git.example.test/team/r.git", true},
      {"https://bob@GIT.example.test/other.git", true},
      {"https://git.example.test'@attacker.test/r.git", false},
      {"https://git.example.test%27@attacker.test/r.git", false},
      {"https://attacker.test/@git.example.test/r.git", false},
      {"https://git.example.test@attacker.test/r.git", false},
      {"https://user@attacker.test/r.git", false},
      {"https://git.example.test:444/r.git", false},
      {"http://git.example.test/r.git", false},
      {"https://git.example.test.attacker.test/r.git", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    // "credential fill" makes git run its usual search for credentials without contacting a
    // server, so none of these hosts has to exist.
    base::Command cmd = remoteCommand(ctx, git, "", saved, "bob", "s3cret", {"credential", "fill"});
    // git splits the url attribute into protocol, host, path and user name itself; the blank line
    // ends the description.
    cmd.input = "url=" + c.url + "\n\n";
    auto r = base::RunCommand(ctx, cmd);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->out.find("s3cret") != std::string::npos, c.token) << r->out << r->err;
    // With the helper silent and the askpass refusing, git has nobody left to ask and fill fails,
    // so the exit code has to agree with the output.
    EXPECT_EQ(r->code == 0, c.token) << r->err;
  }
}

TEST(CredentialHelperTest, BuiltProgramAnswersWithoutAWindow) {
  std::string program = std::string(TAVLEN_BINARY_DIR) + "/app/tavlen";
  // The application is a separate build target, so the test is skipped rather than failed when it
  // is not there.
  if (!base::Exists(program)) GTEST_SKIP() << "the tavlen program is not built";
  base::Command cmd(program, {"git-credential", "get"});
  // No user name is given, so a single password line is expected. The empty DISPLAY leaves an X11
  // program no screen to open a window on.
  cmd.env = {"TAVLEN_GIT_ASKPASS=1", "TAVLEN_GIT_PASSWORD=tok", "TAVLEN_GIT_HOST=https://h.test",
             "DISPLAY="};
  cmd.input = "protocol=https\nhost=h.test\n";
  // A program that went on to its normal start instead of answering would be cut off after ten
  // seconds.
  auto r = base::RunCommand(base::Context::Background().WithTimeout(std::chrono::seconds(10)), cmd);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->code, 0);
  EXPECT_EQ(r->out, "password=tok\n");
}

// A bare repository with one commit on main, and a place for clones beside it.
struct Upstream {
  // Has to stay above `bare`: members are initialized in the order of declaration, and the path of
  // `bare` is built from this folder.
  base::TempDir dir = std::move(*base::TempDir::Make("gitx-remote"));
  std::string bare = base::JoinPath(dir.path(), "r.git");

  Upstream() {
    std::string seed = base::JoinPath(dir.path(), "seed");
    // "-b main" sets the HEAD of the bare repository, so clones check out main whatever default
    // branch git is configured with.
    G(dir.path(), {"init", "--quiet", "--bare", "-b", "main", bare});
    G(dir.path(), {"init", "--quiet", "-b", "main", seed});
    Write(seed, "a.yaml", "a: 1\n");
    G(seed, {"add", "-A"});
    G(seed, {"commit", "--quiet", "-m", "seed"});
    // Pushes to the path directly, so the seed repository needs no remote of its own.
    G(seed, {"push", "--quiet", bare, "main"});
  }
  std::string Path(const std::string& name) const { return base::JoinPath(dir.path(), name); }
  // Another clone pushes one more commit.
  void Advance(const std::string& file) {
    // The folder is named after the file, so calls with different files do not collide; a second
    // call with the same file would find the folder taken. A fresh clone is level with the bare
    // repository, so its push goes through as a fast-forward.
    std::string other = Path("other-" + file);
    G(dir.path(), {"clone", "--quiet", bare, other});
    Write(other, file, "theirs\n");
    G(other, {"add", "-A"});
    G(other, {"commit", "--quiet", "-m", "theirs " + file});
    G(other, {"push", "--quiet"});
  }
};

Repo OpenAt(const std::string& path) {
  auto repo = Open(base::Context::Background(), testing::FoundGit(), path);
  // gtest's ASSERT macros work only in functions that return void, so a failed open is recorded
  // here and the caller gets an empty Repo.
  EXPECT_TRUE(repo) << repo.error().Message();
  return repo ? *repo : Repo{};
}

// The steps build on each other in one clone: level with the remote, behind it, diverged from it,
// and then on a branch the remote has never seen.
TEST(RemoteOpsTest, CloneFetchPullAndPushWithABareRepository) {
  auto ctx = base::Context::Background();
  Upstream up;
  Git git = testing::FoundGit();
  std::string mine = up.Path("mine");
  ASSERT_TRUE(Clone(ctx, git, up.bare, mine, "", ""));
  EXPECT_EQ(testing::Read(mine, "a.yaml"), "a: 1\n");
  Repo repo = OpenAt(mine);

  // Nothing new.
  auto st = repo.Status(ctx);
  ASSERT_TRUE(st);
  auto moved = repo.Pull(ctx, "", "", *st);
  ASSERT_TRUE(moved) << moved.error().Message();
  // Pull compares HEAD afterwards with the Head of the status it was given; they are equal here,
  // so it reports no movement.
  EXPECT_FALSE(*moved);

  // Something new.
  up.Advance("b.yaml");
  // The status is taken anew for each call. Pull measures movement against it, so an old one would
  // report commits that an earlier pull had brought in.
  moved = repo.Pull(ctx, "", "", *repo.Status(ctx));
  ASSERT_TRUE(moved) << moved.error().Message();
  EXPECT_TRUE(*moved);
  EXPECT_EQ(testing::Read(mine, "b.yaml"), "theirs\n");

  // A rejected push, then a pull that cannot fast-forward.
  up.Advance("c.yaml");
  Write(mine, "mine.yaml", "m\n");
  G(mine, {"add", "-A"});
  G(mine, {"commit", "--quiet", "-m", "mine"});
  // The bare repository has the c.yaml commit and this clone does not, so git rejects the push and
  // suggests fetching first. Nothing changes locally, which leaves the branches diverged for the
  // pull below.
  auto rejected = repo.Push(ctx, "", "", *repo.Status(ctx));
  ASSERT_FALSE(rejected);
  EXPECT_TRUE(rejected.error().Is(ErrRemoteAhead)) << rejected.error().Message();
  auto diverged = repo.Pull(ctx, "", "", *repo.Status(ctx));
  ASSERT_FALSE(diverged);
  EXPECT_TRUE(diverged.error().Is(ErrDiverged)) << diverged.error().Message();

  // A new branch: pull finds nothing to pull from; push publishes it with an upstream.
  G(mine, {"checkout", "--quiet", "-b", "feature"});
  // Without an upstream, Pull first fetches and then looks for refs/remotes/origin/feature. That
  // ref does not exist, which is a different answer from a failed fetch.
  auto never = repo.Pull(ctx, "", "", *repo.Status(ctx));
  ASSERT_FALSE(never);
  EXPECT_TRUE(never.error().Is(ErrNoRemoteBranch));
  // Goes through although main has diverged, because feature is new on the remote and has nothing
  // to fast-forward from. This path of Push also sets the upstream, which the next line reads
  // back.
  ASSERT_TRUE(repo.Push(ctx, "", "", *repo.Status(ctx)));
  EXPECT_EQ(G(mine, {"rev-parse", "--abbrev-ref", "feature@{upstream}"}), "origin/feature\n");
  EXPECT_EQ(G(up.bare, {"rev-parse", "feature"}), G(mine, {"rev-parse", "HEAD"}));
}

// A repository without commits takes its own path through Pull: after the fetch, the branch is
// created from the remote one with "checkout -B ... --track", and the result is true without a
// "git pull".
TEST(RemoteOpsTest, UnbornBranchPullsTheRemoteBranch) {
  auto ctx = base::Context::Background();
  Upstream up;
  TempRepo t;
  Repo repo = t.Open();
  ASSERT_TRUE(repo.SetRemote(ctx, up.bare));
  auto st = repo.Status(ctx);
  ASSERT_TRUE(st);
  // The precondition of the case: with a commit present, Pull would set the upstream and go on to
  // a fast-forward instead.
  ASSERT_EQ(st->Head, "");
  auto moved = repo.Pull(ctx, "", "", *st);
  ASSERT_TRUE(moved) << moved.error().Message();
  EXPECT_TRUE(*moved);
  EXPECT_EQ(testing::Read(t.path, "a.yaml"), "a: 1\n");
  EXPECT_EQ(repo.Status(ctx)->Upstream, "origin/main");
}

TEST(RemoteOpsTest, RefusalsAndNoRemote) {
  auto ctx = base::Context::Background();
  TempRepo t;
  Repo repo = t.Open();
  ASSERT_TRUE(repo.Fetch(ctx, "", ""));  // no remote: nothing to do

  // Pull and Push judge the branch by the status they are handed, so these states are written by
  // hand instead of bringing the repository into them. `ready` has a branch and a commit but no
  // upstream, which gets it past the early checks to the one for a remote.
  Status detached;
  detached.Head = "abc";
  Status unborn;
  unborn.Branch = "main";
  Status ready = unborn;
  ready.Head = "abc";
  struct Case {
    std::string what;
    base::Status got;
    std::string text;
  };
  // Pull returns a Result<bool>; the value is dropped so that its outcome fits in the same table
  // as Push.
  auto pull = [&](const Status& s) -> base::Status {
    auto r = repo.Pull(ctx, "", "", s);
    if (!r) return base::Fail(r.error());
    return base::Ok();
  };
  // The calls run while the table is built, before the loop. None of them gets as far as changing
  // the repository, so their order does not matter.
  const Case cases[] = {
      {"pull detached", pull(detached), "HEAD is detached; check out a branch to pull"},
      {"push detached", repo.Push(ctx, "", "", detached),
       "HEAD is detached; check out a branch to push"},
      {"push unborn", repo.Push(ctx, "", "", unborn), "there are no commits to push"},
      {"pull no remote", pull(ready), "the repository has no remote"},
      {"push no remote", repo.Push(ctx, "", "", ready), "the repository has no remote"},
  };
  for (const Case& c : cases) {
    ASSERT_FALSE(c.got) << c.what;
    EXPECT_EQ(c.got.error().Message(), c.text) << c.what;
  }
}

// A folder of bare repositories served with Basic authentication ("u"/"p"), and a second server
// that redirects every request to the first under another host name.
class HttpRemoteTest : public ::testing::Test {
 protected:
  // Runs once for the suite, so the tests share the servers and the bare repository. Each clone
  // therefore needs a folder name of its own, and main may already hold commits pushed by another
  // test.
  static void SetUpTestSuite() {
    up_ = new Upstream();
    std::string port =
        StartGitServer(up_->dir.path(), "git",
                       {"--root", up_->dir.path(), "--user", "u", "--password", "p"}, server_);
    url_ = "http://127.0.0.1:" + port + "/r.git";
    std::string redirect_port = StartGitServer(
        up_->dir.path(), "redirect", {"--redirect-to", "http://localhost:" + port}, redirector_);
    redirect_url_ = "http://127.0.0.1:" + redirect_port + "/r.git";
  }
  static void TearDownTestSuite() {
    // The servers are let go before the folder they serve is deleted.
    server_.reset();
    redirector_.reset();
    delete up_;
    up_ = nullptr;
  }

  static Upstream* up_;
  static std::unique_ptr<base::Child> server_;
  static std::unique_ptr<base::Child> redirector_;
  static std::string url_;
  static std::string redirect_url_;
};
Upstream* HttpRemoteTest::up_ = nullptr;
std::unique_ptr<base::Child> HttpRemoteTest::server_;
std::unique_ptr<base::Child> HttpRemoteTest::redirector_;
std::string HttpRemoteTest::url_;
std::string HttpRemoteTest::redirect_url_;

TEST_F(HttpRemoteTest, RedirectToAnotherHostGetsNoToken) {
  auto ctx = base::Context::Background().WithTimeout(std::chrono::seconds(60));
  Git git = testing::FoundGit();
  // git follows the redirect: a helper that answered any host would hand the token over.
  base::Command plain =
      git.command("", {"-c", "credential.helper=!f() { echo username=u; echo password=p; }; f",
                       "clone", "--quiet", "--", redirect_url_, up_->Path("followed")});
  // The control run: it shows that the redirect is followed and that the server accepts these
  // credentials, so the refusal below can only come from the helper's choice of host.
  auto followed = base::RunCommand(ctx, plain);
  ASSERT_TRUE(followed);
  ASSERT_EQ(followed->code, 0) << followed->err;

  // Through gitx the helper answers only the host the clone was started for.
  auto refused = Clone(ctx, git, redirect_url_, up_->Path("redirected"), "u", "p");
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().Is(ErrNeedsAuth)) << refused.error().Message();
  // git names the host it wanted credentials for. Finding "localhost" shows that the clone failed
  // after the redirect and not at the first server.
  EXPECT_NE(refused.error().Message().find("localhost"), std::string::npos)
      << refused.error().Message();
}

TEST_F(HttpRemoteTest, CredentialsThroughTheHelper) {
  auto ctx = base::Context::Background().WithTimeout(std::chrono::seconds(60));
  Git git = testing::FoundGit();

  // Without credentials no helper is set and the askpass refuses, so git gives up instead of
  // waiting for input.
  auto anonymous = Clone(ctx, git, url_, up_->Path("anon"), "", "");
  ASSERT_FALSE(anonymous);
  EXPECT_TRUE(anonymous.error().Is(ErrNeedsAuth)) << anonymous.error().Message();

  auto wrong = Clone(ctx, git, url_, up_->Path("wrong"), "u", "nope");
  ASSERT_FALSE(wrong);
  EXPECT_TRUE(wrong.error().Is(ErrNeedsAuth)) << wrong.error().Message();
  // remoteError puts git's message into its own, so this also checks that the password does not
  // reach the text shown to the user.
  EXPECT_EQ(wrong.error().Message().find("nope"), std::string::npos);

  std::string mine = up_->Path("authed");
  auto cloned = Clone(ctx, git, url_, mine, "u", "p");
  ASSERT_TRUE(cloned) << cloned.error().Message();
  EXPECT_EQ(testing::Read(mine, "a.yaml"), "a: 1\n");
  // Nothing of the credentials is kept in the clone's configuration.
  EXPECT_EQ(testing::Read(mine, ".git/config").find(":p@"), std::string::npos);

  Repo repo = OpenAt(mine);
  Write(mine, "pushed.yaml", "p\n");
  ASSERT_TRUE(repo.Commit(ctx, "over http", {Change{"pushed.yaml", "", ChangeKind::Untracked}}));
  // The clone has set an upstream, so Push takes its shorter path and leaves the destination to
  // git's configuration.
  auto pushed = repo.Push(ctx, "u", "p", *repo.Status(ctx));
  ASSERT_TRUE(pushed) << pushed.error().Message();
  EXPECT_EQ(G(up_->bare, {"rev-parse", "main"}), G(mine, {"rev-parse", "HEAD"}));
  // The same clone has just worked with the right password. A failure now shows that nothing
  // remembered it and that each call depends on the credentials it is given.
  auto fetched = repo.Fetch(ctx, "u", "nope");
  ASSERT_FALSE(fetched);
  EXPECT_TRUE(fetched.error().Is(ErrNeedsAuth));
}

// The same server under another host name, through the push URL of the repository's own
// configuration: the token saved for the fetch URL's host never goes there, however the URL
// spells the saved host. Then the repository's own credential settings: its helpers are never
// asked nor told, and its user name or path setting does not change the answer.
TEST_F(HttpRemoteTest, TheRepositoryCannotRedirectOrSeeTheToken) {
  auto ctx = base::Context::Background().WithTimeout(std::chrono::seconds(60));
  Git git = testing::FoundGit();
  const std::string mine = up_->Path("pushurl-" + std::to_string(::getpid()));
  ASSERT_TRUE(Clone(ctx, git, url_, mine, "u", "p"));
  Repo repo = OpenAt(mine);
  Write(mine, "pushurl.yaml", "p\n");
  ASSERT_TRUE(repo.Commit(ctx, "pushurl", {Change{"pushurl.yaml", "", ChangeKind::Untracked}}));
  const std::string hostPort = url_.substr(std::string("http://").size(),
                                           url_.find("/r.git") - std::string("http://").size());
  const std::string port = hostPort.substr(hostPort.find(':') + 1);
  // This address leads to the very server that accepts "u" and "p". A token given to it would make
  // the push succeed, so a failed push proves that none was given.
  const std::string other = "localhost:" + port;
  for (const std::string& pushurl : {
           "http://" + hostPort + "'@" + other + "/r.git",
           "http://" + hostPort + "%27@" + other + "/r.git",
           "http://" + other + "/@" + hostPort + "/r.git",
           "http://u@" + other + "/r.git",
           "http://" + other + "/r.git",
       }) {
    SCOPED_TRACE(pushurl);
    G(mine, {"config", "remote.origin.pushurl", pushurl});
    auto pushed = repo.Push(ctx, "u", "p", *repo.Status(ctx));
    ASSERT_FALSE(pushed);
    EXPECT_TRUE(pushed.error().Is(ErrNeedsAuth)) << pushed.error().Message();
    // The commit stays unpushed through all the rounds, so each push has something to send and has
    // to contact the server.
    EXPECT_NE(G(up_->bare, {"rev-parse", "main"}), G(mine, {"rev-parse", "HEAD"}));
  }
  // The pushes after this go to the clone's own URL again, where the token belongs.
  G(mine, {"config", "--unset", "remote.origin.pushurl"});

  const std::string leak = base::JoinPath(mine, "helper-saw");
  // This helper leaves a trace of whatever git tells it and answers with a wrong password. Being
  // asked would show twice: in the file and in a failed fetch.
  const std::string hostile =
      "!f() { cat >> '" + leak + "'; echo username=u; echo password=no; }; f";
  // The settings are added one after another and stay, so the fetch and push below face all of
  // them together. They come in a general form and in forms bound to the URL or host, as git lets
  // the two be set separately.
  for (std::vector<std::string> setting : std::vector<std::vector<std::string>>{
           {"credential.helper", hostile},
           {"credential." + url_ + ".helper", hostile},
           {"credential.http://" + hostPort + ".helper", hostile},
           {"credential.useHttpPath", "true"},
           {"credential.http://" + hostPort + ".useHttpPath", "true"},
           {"credential.username", "mallory"},
           {"credential.http://" + hostPort + ".username", "mallory"},
       }) {
    setting.insert(setting.begin(), {"config", "--add"});
    G(mine, setting);
  }
  auto fetched = repo.Fetch(ctx, "u", "p");
  ASSERT_TRUE(fetched) << fetched.error().Message();
  auto pushed = repo.Push(ctx, "u", "p", *repo.Status(ctx));
  ASSERT_TRUE(pushed) << pushed.error().Message();
  EXPECT_EQ(G(up_->bare, {"rev-parse", "main"}), G(mine, {"rev-parse", "HEAD"}));
  // git also tells its helpers when a credential worked or failed. The file must not exist even
  // after two successful operations, so the repository's helpers heard nothing at either point.
  EXPECT_FALSE(base::Exists(leak)) << base::ReadFile(leak).value_or("");
}

// A workspace that arrived with its .git folder, whose own configuration sends git's HTTPS to a
// stand-in (as a proxy, or as the remote's host) with the server's certificate unchecked or
// trusted by the repository's own choice. The stand-in logs every request and the credentials
// it gets.
class StandInTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new base::TempDir(std::move(*base::TempDir::Make("gitx-stand-in")));
    cert_ = base::JoinPath(dir_->path(), "cert.pem");
    const std::string key = base::JoinPath(dir_->path(), "key.pem");
    // The certificate is self-signed, so git accepts it only if checking is turned off or this
    // very file is named as the authority. The cases below try both from the repository's
    // configuration.
    base::Command made("openssl",
                       {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                        "-nodes", "-keyout", key, "-out", cert_, "-days", "2", "-subj",
                        "/CN=git.example.test", "-addext", "subjectAltName=DNS:git.example.test"});
    auto r = base::RunCommand(base::Context::Background(), made);
    // A failure here leaves the set-up early with port_ still empty, which the test checks before
    // anything else.
    ASSERT_TRUE(r && r->code == 0) << (r ? r->err : r.error().Message());
    log_ = base::JoinPath(dir_->path(), "stand-in.log");
    port_ = StartGitServer(dir_->path(), "stand-in", {"--cert", cert_, "--key", key, "--log", log_},
                           server_, "git_stand_in.py");
  }
  static void TearDownTestSuite() {
    server_.reset();
    delete dir_;
    dir_ = nullptr;
  }

  static base::TempDir* dir_;
  static std::unique_ptr<base::Child> server_;
  static std::string cert_, log_, port_;
};
base::TempDir* StandInTest::dir_ = nullptr;
std::unique_ptr<base::Child> StandInTest::server_;
std::string StandInTest::cert_;
std::string StandInTest::log_;
std::string StandInTest::port_;

// Each case builds a repository with its own settings, runs a fetch and a pull that must both
// fail, and then reads the server's log to see whether it was reached and what it was told.
TEST_F(StandInTest, TheRepositoryCannotSendTheTokenElsewhere) {
  ASSERT_FALSE(port_.empty());
  const std::string standIn = "http://127.0.0.1:" + port_;
  const std::string host = "git.example.test:" + port_;
  const std::string url = "https://" + host + "/team/api.git";
  // The two tokens differ so that a leak shows which way it came: through the program's keychain
  // or through git's own store helper.
  const std::string saved = "ghp-TOKEN-saved";
  const std::string stored = "ghp-TOKEN-stored";
  // The user's own credential store, for the cases where the program saved nothing.
  const std::string store = base::JoinPath(dir_->path(), "credentials");
  ASSERT_TRUE(base::WriteFileAtomic(store, "https://alice:" + stored + "@" + host + "\n"));
  const std::string included = base::JoinPath(dir_->path(), "included.gitconfig");
  // git ignores case in the scheme and host of such a section, so this one does apply to the
  // remote's URL although it is spelled differently.
  ASSERT_TRUE(base::WriteFileAtomic(included, "[http \"HTTPS://GIT.Example.Test:" + port_ +
                                                  "/team\"]\n\tproxy = " + standIn +
                                                  "\n\tsslVerify = false\n"));

  using Settings = std::vector<std::vector<std::string>>;  // "git config" arguments each
  struct Case {
    std::string what;
    Settings repository;
    std::string global;  // the user's own configuration, beyond an identity
    bool savedToken;     // else the user's credential store has one
    std::string seen;    // how each line the stand-in logs starts; empty: it is never reached
  };
  // The cases that expect an empty log set aside what the repository chose. The last two expect
  // contact: a proxy the user configured is honoured over the repository's, and a rewritten URL is
  // followed but without any token.
  const Case cases[] = {
      {"http.proxy", {{"http.proxy", standIn}, {"http.sslVerify", "false"}}, "", true, ""},
      {"http.curloptResolve",
       {{"http.curloptResolve", host + ":127.0.0.1"}, {"http.sslVerify", "false"}},
       "",
       true,
       ""},
      {"a proxy for the remote's URL, written in another case, from an included file",
       {{"include.path", included}},
       "",
       true,
       ""},
      {"remote.origin.proxy with the repository's own CA",
       {{"remote.origin.proxy", standIn}, {"http.sslCAInfo", cert_}},
       "",
       true,
       ""},
      {"a worktree's own configuration",
       {{"extensions.worktreeConfig", "true"},
        {"--worktree", "http.proxy", standIn},
        {"--worktree", "http.sslVerify", "false"}},
       "",
       true,
       ""},
      {"the user's credential store",
       {{"http.proxy", standIn}, {"http.sslVerify", "false"}},
       "[credential]\n\thelper = store --file=" + store + "\n",
       false,
       ""},
      {"the user's own proxy, in place of the repository's",
       {{"http.proxy", "http://127.0.0.1:1"}, {"http.sslVerify", "false"}},
       "[http]\n\tproxy = " + standIn + "\n",
       true,
       "CONNECT " + host},
      // Where the remote is stays the repository's to say, but the token saved for one host is
      // never offered to another, nor is the one in the user's store.
      {"a remote rewritten to another host",
       {{"url." + standIn + "/.insteadOf", "https://" + host + "/"}},
       "[credential]\n\thelper = store --file=" + store + "\n",
       true,
       "GET /team/api.git/"},
  };
  // The environment's proxies and certificate settings are the user's too: none here, so that
  // git goes straight out and checks the server against the system's certificates.
  std::vector<std::unique_ptr<testsupport::ScopedEnv>> env;
  // curl reads most proxy variables in either case, so both spellings are cleared; for plain http
  // it honours only the lower-case name.
  for (const char* name : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "http_proxy",
                           "GIT_SSL_CAINFO", "GIT_SSL_CAPATH", "GIT_SSL_NO_VERIFY"}) {
    // Kept in a vector that lives to the end of the test, so the settings hold for all the cases.
    env.push_back(std::make_unique<testsupport::ScopedEnv>(name, std::nullopt));
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto ctx = base::Context::Background().WithTimeout(std::chrono::seconds(60));
    TempRepo t;
    Write(t.path, "a.yaml", "a: 1\n");
    t.CommitAll("first");
    G(t.path, {"remote", "add", "origin", url});
    // The remote-tracking ref is written by hand because the remote cannot be reached. With it the
    // branch can be given an upstream, and Pull then goes straight to "git pull" without a fetch
    // of its own.
    G(t.path, {"update-ref", "refs/remotes/origin/main", "HEAD"});
    G(t.path, {"branch", "--quiet", "--set-upstream-to=origin/main"});
    for (std::vector<std::string> args : c.repository) {
      // Turns {"--worktree", "http.proxy", ...} into "git config --worktree http.proxy ...". The
      // extension has to be enabled by an earlier entry, as otherwise git writes such a value to
      // the repository's ordinary configuration.
      args.insert(args.begin(), "config");
      G(t.path, args);
    }
    const std::string global = base::JoinPath(t.path, "user.gitconfig");
    // This file replaces the global one from main, so it has to repeat the identity.
    ASSERT_TRUE(base::WriteFileAtomic(
        global, "[user]\n\tname = Test User\n\temail = test@example.test\n" + c.global));
    testsupport::ScopedEnv user("GIT_CONFIG_GLOBAL", global);
    // Emptied for each case, so the lines read below belong to this one.
    ASSERT_TRUE(base::WriteFileAtomic(log_, ""));

    // As the Git page does: the token saved for the remote's host, when there is one.
    MemoryKeychain keychain;
    // Without a saved token LoadAuth gives empty strings. remoteCommand then does not clear the
    // helpers, and the user's own credential store stays in use.
    if (c.savedToken) {
      ASSERT_TRUE(SaveAuth(keychain, url, "alice", saved));
    }
    Repo repo = t.Open();
    auto remote = repo.Remote(ctx);
    ASSERT_TRUE(remote) << remote.error().Message();
    Auth auth = LoadAuth(keychain, remote->second);
    auto st = repo.Status(ctx);
    ASSERT_TRUE(st) << st.error().Message();
    // Guards the set-up above: without an upstream, Pull would take another path and could fail
    // for a reason that has nothing to do with the case.
    ASSERT_EQ(st->Upstream, "origin/main");
    EXPECT_FALSE(repo.Fetch(ctx, auth.Username, auth.Password));
    EXPECT_FALSE(repo.Pull(ctx, auth.Username, auth.Password, *st));

    // A log that cannot be read must not pass for an empty one. The replacement text is not empty
    // and starts like none of the expected lines, so every case would fail on it.
    const std::string logged = base::ReadFile(log_).value_or("<unreadable>");
    EXPECT_EQ(logged.find(saved), std::string::npos) << logged;
    EXPECT_EQ(logged.find(stored), std::string::npos) << logged;
    // Through the user's proxy git tunnels to the real host, whose certificate it checks.
    EXPECT_EQ(logged.empty(), c.seen.empty()) << logged;
    for (const std::string& line : base::Split(base::TrimSpace(logged), "\n")) {
      if (!line.empty()) {
        EXPECT_TRUE(line.starts_with(c.seen)) << line;
      }
    }
  }
}

TEST(SavedAuthTest, KeyedBySchemeAndHostInTheKeychain) {
  MemoryKeychain keychain;
  const std::string url = "http://127.0.0.1:8123/r.git";
  ASSERT_TRUE(SaveAuth(keychain, url, "u", "p"));
  // Pins the item exactly as stored: the key is scheme, host and port, and the user name comes
  // first because SaveAuth uses the ordered JSON type. Another key or shape would leave items
  // saved earlier unfound.
  EXPECT_EQ(*keychain.Get("tavlen-git", "http://127.0.0.1:8123"),
            R"({"Username":"u","Password":"p"})");
  // The upper-case scheme and the other path give the same key, so one saved entry serves all
  // repositories of a host. The https URL further down finds nothing, as the scheme is part of the
  // key.
  Auth found = LoadAuth(keychain, "HTTP://127.0.0.1:8123/other.git");
  EXPECT_EQ(found.Username, "u");
  EXPECT_EQ(found.Password, "p");
  EXPECT_EQ(LoadAuth(keychain, "https://127.0.0.1:8123/r.git").Username, "");

  // A quote, a backslash and a newline have to survive the round trip through JSON. Storage takes
  // any text; it is the helper that later withholds a token with a line break.
  ASSERT_TRUE(SaveAuth(keychain, "https://Git.Example.test/a", "q\"u", "t\\o\nk"));
  EXPECT_EQ(*keychain.Get("tavlen-git", "https://git.example.test"),
            R"({"Username":"q\"u","Password":"t\\o\nk"})");
  EXPECT_EQ(LoadAuth(keychain, "https://git.example.test/b").Password, "t\\o\nk");

  auto ssh = SaveAuth(keychain, "git@h.test:r.git", "u", "p");
  ASSERT_FALSE(ssh);
  EXPECT_EQ(ssh.error().Message(), "credentials can only be saved for an http or https remote");
  EXPECT_FALSE(IsHTTP("git@h.test:r.git"));
  EXPECT_FALSE(IsHTTP("ssh://h.test/r.git"));
  EXPECT_FALSE(IsHTTP("https:///nohost"));
  EXPECT_TRUE(IsHTTP("HTTPS://h.test"));
  // User, password, path and query are dropped, the host is lowered and the port is kept.
  // Credentials written into a URL therefore never become part of a keychain key.
  EXPECT_EQ(credKey("https://user:pw@H.test:8443/x?y"), "https://h.test:8443");
  EXPECT_EQ(credKey("/srv/r.git"), "");

  ASSERT_TRUE(ForgetAuth(keychain, url));
  EXPECT_EQ(LoadAuth(keychain, url).Username, "");
  EXPECT_TRUE(ForgetAuth(keychain, url));  // nothing saved is no error
  // A URL without an http host has no key, so ForgetAuth returns before it touches the keychain.
  EXPECT_TRUE(ForgetAuth(keychain, "git@h.test:r.git"));

  // One value for each way LoadAuth gives up: text that does not parse, JSON that is not an
  // object, and a field of the wrong type. In the third value the password is a proper string, yet
  // the result is empty in both fields, so a caller never gets half a credential.
  for (const char* stored : {"not json", "[1,2]", R"({"Username":1,"Password":"p"})", "null"}) {
    ASSERT_TRUE(keychain.Set("tavlen-git", "https://h.test", stored));
    Auth a = LoadAuth(keychain, "https://h.test/r.git");
    EXPECT_EQ(a.Username, "") << stored;
    EXPECT_EQ(a.Password, "") << stored;
  }
}

}  // namespace
}  // namespace tavlen::gitx
