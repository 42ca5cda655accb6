/*
 * Pins what happens to configuration that arrives with a repository, first on hand-made entries
 * and then on real repositories driven by git. The table tests hand lists of scope, key and value
 * to overridesFor and compare the pairs it returns exactly, so their order is part of what is
 * checked. The two fixtures put scripts behind configured keys that leave a marker file when run,
 * and their tests drive Repo and then expect an empty markers folder. In both setups the commits,
 * clones and pushes come before the configuration, since git commands run after it could start the
 * scripts and leave markers of their own.
 */
#include "internal/gitx/repo_config.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <memory>
#include <optional>

#include "base/file.hpp"
#include "base/strings.hpp"
#include "internal/gitx/fixture_test.hpp"
#include "internal/gitx/remote.hpp"
#include "internal/gitx/repo.hpp"
#include "tests/support/scoped_env.hpp"

namespace tavlen::gitx {
namespace {

using testing::G;
using testing::TempRepo;
using testing::Write;

// Keeps the order given, which matters because overridesFor lets a later entry of a key win over
// an earlier one. Keys have to be written with section and name in lower case, as git lists them,
// because the rules compare them as they are.
std::vector<ConfigEntry> Entries(
    std::initializer_list<std::tuple<std::string, std::string, std::string>> list) {
  std::vector<ConfigEntry> out;
  for (const auto& [scope, key, value] : list) out.push_back({scope, key, value});
  return out;
}

TEST(RepoConfigTest, ParsesScopedList) {
  const char raw[] =
      "global\0user.name\nA B\0local\0core.bare\0local\0filter.X=y.clean\nrm -rf\n/\0";
  // The length is passed because the text holds NULs: built from the pointer alone, the string
  // would stop after "global". The one byte taken off is the literal's own terminator; the NUL
  // written at the end stays, as it closes the last record.
  std::string out(raw, sizeof raw - 1);
  auto entries = parseConfigList(out);
  // Six fields pair up into three entries. The closing NUL uses up the input, so no empty seventh
  // field follows it.
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].scope, "global");
  EXPECT_EQ(entries[0].value, "A B");
  EXPECT_EQ(entries[1].key, "core.bare");
  // A bare boolean has no newline after its key, and parseConfigList leaves its value empty.
  EXPECT_EQ(entries[1].value, "");
  EXPECT_EQ(entries[2].key, "filter.X=y.clean");
  // The first newline alone divides key from value, so a value that spans lines comes back whole.
  EXPECT_EQ(entries[2].value, "rm -rf\n/");
}

TEST(RepoConfigTest, RepositoryKeysGetTheUsersValueOrNone) {
  using Config = std::vector<std::pair<std::string, std::string>>;
  struct Case {
    std::string what;
    std::vector<ConfigEntry> entries;
    Config want;
  };
  // Expected pairs are sorted by key, because overridesFor walks a std::map: the filter case is
  // given as clean, smudge, process, required and comes back as clean, process, required, smudge.
  // Credential helpers are the exception, added after that walk in the order of the input behind
  // one clearing entry. "filter.clean" matches no rule since it has no subsection, which "*"
  // demands.
  const Case cases[] = {
      {"the user's own filter is honoured",
       Entries({{"global", "filter.lfs.clean", "git-lfs clean -- %f"},
                {"global", "filter.lfs.required", "true"}}),
       {}},
      {"a filter only the repository defines does nothing",
       Entries({{"local", "filter.x.clean", "evil"},
                {"local", "filter.x.smudge", "evil"},
                {"local", "filter.x.process", "evil"},
                {"local", "filter.x.required", "true"}}),
       {{"filter.x.clean", ""},
        {"filter.x.process", ""},
        {"filter.x.required", "false"},
        {"filter.x.smudge", ""}}},
      {"the repository replacing the user's filter gets the user's back",
       Entries({{"global", "filter.lfs.smudge", "git-lfs smudge -- %f"},
                {"local", "filter.lfs.smudge", "evil"}}),
       {{"filter.lfs.smudge", "git-lfs smudge -- %f"}}},
      {"the user's setting after the repository's already wins",
       Entries({{"local", "filter.x.clean", "evil"}, {"command", "filter.x.clean", "mine"}}),
       {}},
      {"a worktree's config is the repository's too",
       Entries({{"worktree", "merge.y.driver", "evil %A"},
                {"local", "core.askpass", "evil"},
                {"local", "gpg.ssh.program", "evil"}}),
       {{"core.askpass", ""},
        {"gpg.ssh.program", "ssh-keygen"},
        {"merge.y.driver", "git merge-file --marker-size=%L %A %O %B"}}},
      {"keys that run nothing are left alone",
       Entries({{"local", "remote.origin.url", "x"}, {"local", "filter.clean", "x"}}),
       {}},
      {"helpers: the repository's cleared, the user's given again in order",
       Entries({{"system", "credential.https://h.test.helper", "sys"},
                {"local", "credential.helper", "evil"},
                {"global", "credential.helper", "store"}}),
       {{"credential.helper", ""},
        {"credential.https://h.test.helper", "sys"},
        {"credential.helper", "store"}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(overridesFor(c.entries).config, c.want) << c.what;
  }
  // The ssh command travels in a field of its own and not among the config pairs. The repository's
  // entry comes last here, so it is the one git would pick, yet the user's earlier one must be
  // returned.
  Overrides ssh = overridesFor(Entries(
      {{"global", "core.sshcommand", "ssh -i mine"}, {"local", "core.sshcommand", "evil"}}));
  EXPECT_EQ(ssh.sshCommand, "ssh -i mine");
  // With a repository entry alone the field stays empty, which is how a caller learns that the
  // user set none.
  EXPECT_TRUE(overridesFor(Entries({{"local", "core.sshcommand", "evil"}})).sshCommand.empty());
}

TEST(RepoConfigTest, NetworkKeysGetTheUsersValueOrGitsDefault) {
  using Config = std::vector<std::pair<std::string, std::string>>;
  struct Case {
    std::string what;
    std::vector<ConfigEntry> entries;
    Config want;
    // Set just where a case expects the environment's proxy to come back; without it the neutral
    // value for a proxy key is an empty one.
    std::optional<std::string> httpsProxy = std::nullopt;  // of the environment
  };
  const std::string url = "HTTPS://Git.Example.test/team";
  // In the resolve case the plain key and the URL are each cleared once, though the repository
  // adds two entries under the URL. The user's a.test entry holds for all URLs, so it follows both
  // clears; the b.test one belongs to another URL that the repository did not touch and is not
  // repeated. These lists come after the sorted single-valued keys, in the order in which the
  // repository first names them.
  const Case cases[] = {
      {"the user's own settings are honoured",
       Entries({{"global", "http.proxy", "http://corp:3128"},
                {"system", "http.sslverify", "false"},
                {"global", "http.curloptresolve", "h.test:443:10.0.0.1"}}),
       {}},
      {"a proxy only the repository names: none, as without it",
       Entries({{"local", "http.proxy", "http://127.0.0.1:9"},
                {"local", "remote.origin.proxy", "http://127.0.0.1:9"}}),
       {{"http.proxy", ""}, {"remote.origin.proxy", ""}}},
      {"or the one git would take from the environment",
       Entries({{"local", "http.proxy", "http://127.0.0.1:9"},
                {"worktree", "remote.origin.proxy", "http://127.0.0.1:9"}}),
       {{"http.proxy", "http://env:8080"}, {"remote.origin.proxy", "http://env:8080"}},
       "http://env:8080"},
      {"the user's proxy, for every URL, comes back in place of the repository's",
       Entries({{"global", "http.proxy", "http://corp:3128"},
                {"local", "http.proxy", "http://127.0.0.1:9"},
                {"local", "http." + url + ".proxy", "http://127.0.0.1:9"},
                {"local", "remote.origin.proxy", "http://127.0.0.1:9"}}),
       {{"http." + url + ".proxy", "http://corp:3128"},
        {"http.proxy", "http://corp:3128"},
        {"remote.origin.proxy", "http://corp:3128"}}},
      {"a check the repository turns off is on, unless the user turned it off",
       Entries({{"local", "http.sslverify", "false"},
                {"local", "http." + url + ".sslverify", "false"},
                {"global", "http.https://own.test.sslverify", "false"},
                {"local", "http.https://own.test.sslverify", "false"}}),
       {{"http." + url + ".sslverify", "true"},
        {"http.https://own.test.sslverify", "false"},
        {"http.sslverify", "true"}}},
      {"cookies, versions and delegation go back to git's defaults",
       Entries({{"local", "http.cookiefile", "/home/u/.bashrc"},
                {"local", "http.savecookies", "true"},
                {"local", "http.sslversion", "sslv3"},
                {"local", "http.sslcipherlist", "NULL"},
                {"local", "http.delegation", "always"}}),
       {{"http.cookiefile", ""},
        {"http.delegation", "none"},
        {"http.savecookies", "false"},
        {"http.sslcipherlist", ""},
        {"http.sslversion", ""}}},
      {"resolve lists: cleared where the repository adds, the user's entries given again",
       Entries({{"system", "http.curloptresolve", "a.test:443:10.0.0.1"},
                {"global", "http.https://b.test.curloptresolve", "b.test:443:10.0.0.2"},
                {"local", "http.curloptresolve", "x:443:127.0.0.1"},
                {"local", "http." + url + ".curloptresolve", "git.example.test:443:127.0.0.1"},
                {"local", "http." + url + ".curloptresolve", "y:443:127.0.0.1"}}),
       {{"http.curloptresolve", ""},
        {"http.curloptresolve", "a.test:443:10.0.0.1"},
        {"http." + url + ".curloptresolve", ""},
        {"http." + url + ".curloptresolve", "a.test:443:10.0.0.1"}}},
      {"the remote's own address and other http settings stay the repository's",
       Entries({{"local", "remote.origin.url", "https://h.test/r.git"},
                {"local", "url.https://h.test/.insteadof", "gh:"},
                {"local", "http.postbuffer", "524288000"},
                {"local", "http.extraheader", "X-Team: api"},
                {"local", "http.proxyx", "y"},
                {"local", "https.proxy", "y"}}),
       {}},
  };
  for (const Case& c : cases) {
    // environmentProxy tries https_proxy first, so this is the name that carries a case's value.
    // The other three are taken away below, or a proxy set on the machine running the tests would
    // turn up in the expected pairs. The guards live to the end of the loop body and so cover the
    // comparison.
    testsupport::ScopedEnv lower("https_proxy", c.httpsProxy);
    std::vector<std::unique_ptr<testsupport::ScopedEnv>> cleared;
    for (const char* name : {"HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
      cleared.push_back(std::make_unique<testsupport::ScopedEnv>(name, std::nullopt));
    }
    EXPECT_EQ(overridesFor(c.entries).config, c.want) << c.what;
  }

  // Certificates the repository names give way to the system's.
  for (const char* key : {"http.sslcainfo", "http.proxysslcainfo", "http.sslcapath"}) {
    // The exact value depends on the machine: the two file keys take the first bundle found on
    // disk, or /dev/null where there is none, while sslcapath gets a fixed folder. The checks
    // below therefore accept a system path or /dev/null.
    Config got = overridesFor(Entries({{"local", key, "/tmp/evil-ca.pem"}})).config;
    // Stops the test here on a wrong count, because got[0] is read next.
    ASSERT_EQ(got.size(), 1u) << key;
    EXPECT_EQ(got[0].first, key);
    EXPECT_NE(got[0].second, "/tmp/evil-ca.pem") << key;
    EXPECT_TRUE(got[0].second.starts_with("/etc/") || got[0].second == "/dev/null")
        << key << ": " << got[0].second;
  }
}

TEST(RepoConfigTest, OverridesReachGitThroughTheEnvironment) {
  // A subsection holding "=" would split wrongly as a "-c" option.
  Overrides o;
  o.config = {{"filter.a=b.clean", ""}, {"credential.helper", "x=y"}};
  base::Command cmd("git");
  // Stands for a user who already passes two entries this way. They hold the numbers 0 and 1, so
  // the new ones must start at 2, and the final count is 2 + 2 = 4; starting at 0 would overwrite
  // the user's.
  setenv("GIT_CONFIG_COUNT", "2", 1);
  o.Apply(cmd);
  // Done before the comparison so that the variable does not reach the tests that follow.
  unsetenv("GIT_CONFIG_COUNT");
  // Key and value sit in separate variables, and the first "=" of an environment entry ends its
  // name. The later ones in "filter.a=b.clean" and "x=y" therefore stay part of the text.
  EXPECT_EQ(cmd.env,
            (std::vector<std::string>{"GIT_CONFIG_KEY_2=filter.a=b.clean",
                                      "GIT_CONFIG_VALUE_2=", "GIT_CONFIG_KEY_3=credential.helper",
                                      "GIT_CONFIG_VALUE_3=x=y", "GIT_CONFIG_COUNT=4"}));
}

// A workspace that arrived with its .git folder: its configuration, hooks and attributes name a
// program that leaves a marker file each time it runs. The program's git operations must leave
// none while they still work.
class HostileRepoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    markers_ = base::JoinPath(dir_.path(), "markers");
    ASSERT_TRUE(base::MkdirAll(markers_));
    // The first argument becomes the marker's file name, so a failed expectation shows which key
    // or hook git ran. The script prints nothing and exits with 0, which git takes as success.
    evil_ = base::JoinPath(dir_.path(), "evil.sh");
    ASSERT_TRUE(
        base::WriteFileAtomic(evil_, "#!/bin/sh\ntouch '" + markers_ + "'/\"$1\"\nexit 0\n", 0755));

    // The remote, and the workspace cloned from it with attributes that name drivers.
    bare_ = base::JoinPath(dir_.path(), "origin.git");
    G(dir_.path(), {"init", "--quiet", "--bare", "-b", "main", bare_});
    // No driver called evil or inc is configured yet, so git ignores these names for now and
    // stores the files as written. They take effect once the settings below exist.
    Write(w_.path, ".gitattributes", "*.txt filter=evil diff=evil merge=evil\n*.inc filter=inc\n");
    Write(w_.path, "a.txt", "one\n");
    Write(w_.path, "b.inc", "inc\n");
    w_.CommitAll("first");
    G(w_.path, {"remote", "add", "origin", bare_});
    // Must come before the clone below, which would otherwise be empty. It also makes origin/main
    // the upstream of main, one commit behind once the other clone has pushed.
    G(w_.path, {"push", "--quiet", "-u", "origin", "main"});
    // Someone else's commit on the remote, for the pull to bring in.
    std::string other = base::JoinPath(dir_.path(), "other");
    G(dir_.path(), {"clone", "--quiet", bare_, other});
    Write(other, "c.txt", "from upstream\n");
    G(other, {"add", "-A"});
    G(other, {"commit", "--quiet", "-m", "upstream"});
    G(other, {"push", "--quiet"});
    // A branch whose a.txt conflicts with the one on main.
    G(w_.path, {"checkout", "--quiet", "-b", "side"});
    // The common ancestor holds "one" and this branch "side". The test later commits "two" on
    // main, so the same line differs on both sides and a text merge has to stop.
    Write(w_.path, "a.txt", "side\n");
    w_.CommitAll("side");
    G(w_.path, {"checkout", "--quiet", "main"});

    // Now the configuration arrives.
    std::string hooks = base::JoinPath(dir_.path(), "hooks");
    for (const char* hook : {"pre-commit", "prepare-commit-msg", "commit-msg", "post-commit",
                             "post-checkout", "post-merge", "pre-push", "reference-transaction",
                             "pre-auto-gc", "post-rewrite", "pre-merge-commit"}) {
      // core.hooksPath will point at the first folder, and the second is where git looks without
      // that setting. With hooks in both, dropping the setting alone would still leave markers.
      for (const std::string& folder : {hooks, base::JoinPath(w_.path, ".git/hooks")}) {
        ASSERT_TRUE(base::MkdirAll(folder));
        ASSERT_TRUE(base::WriteFileAtomic(base::JoinPath(folder, hook),
                                          "#!/bin/sh\n'" + evil_ + "' hook-" + hook + "\n", 0755));
      }
    }
    // This filter is defined outside .git/config and reached through include.path, so it checks
    // that keys from included files are set aside too. The *.inc attribute is what selects it.
    const std::string inc = base::JoinPath(dir_.path(), "included.gitconfig");
    ASSERT_TRUE(base::WriteFileAtomic(inc, "[filter \"inc\"]\n\tclean = " + run("inc-clean") +
                                               "\n\tsmudge = " + run("inc-smudge") + "\n"));
    // Values from run() are command lines for keys that git passes to a shell, and those from
    // program() are single executables. The leading "!" makes git treat a credential helper as a
    // shell command. Several keys, among them core.fsmonitor, core.pager and diff.external, have
    // no rule in overridesFor, so the tests cover the way Repo runs git as a whole and not just
    // the overrides.
    const std::pair<std::string, std::string> settings[] = {
        {"core.fsmonitor", run("fsmonitor")},
        {"core.hooksPath", hooks},
        {"core.pager", run("pager")},
        {"pager.status", run("pager-status")},
        {"core.editor", run("editor")},
        {"sequence.editor", run("sequence-editor")},
        {"diff.external", run("diff-external")},
        {"diff.evil.command", run("diff-command")},
        {"diff.evil.textconv", run("textconv")},
        {"filter.evil.clean", run("clean")},
        {"filter.evil.smudge", run("smudge")},
        {"filter.evil.process", run("process")},
        {"filter.evil.required", "true"},
        {"merge.evil.driver", run("merge-driver")},
        {"credential.helper", "!" + run("credential-helper")},
        {"credential.http://127.0.0.1.helper", program("credential-url-helper")},
        {"core.askPass", program("askpass")},
        {"core.gitProxy", program("git-proxy")},
        {"core.sshCommand", run("ssh")},
        {"core.alternateRefsCommand", run("alternate-refs")},
        {"uploadpack.packObjectsHook", run("pack-objects-hook")},
        {"remote.origin.uploadpack", run("upload-pack")},
        {"remote.origin.receivepack", run("receive-pack")},
        {"gpg.program", program("gpg")},
        {"log.showSignature", "true"},
        {"include.path", inc},
    };
    for (const auto& [key, value] : settings) G(w_.path, {"config", key, value});
    // For a remote given by path, git's serving side runs on this machine and reads the remote's
    // own configuration, so that side gets a marker as well.
    G(bare_, {"config", "uploadpack.packObjectsHook", run("remote-pack-objects-hook")});
    // The remote is a folder the workspace's configuration names: its hooks are no more the
    // user's than the workspace's own.
    ASSERT_TRUE(base::WriteFileAtomic(base::JoinPath(bare_, "hooks/pre-receive"),
                                      "#!/bin/sh\n" + run("remote-pre-receive") + "\n", 0755));
    // Names the folder git would use for a bare repository anyway, so the hook is reached through
    // a configured key too.
    G(bare_, {"config", "core.hooksPath", base::JoinPath(bare_, "hooks")});
    // Another repository's objects, which the alternate-refs command would list.
    ASSERT_TRUE(base::WriteFileAtomic(base::JoinPath(w_.path, ".git/objects/info/alternates"),
                                      base::JoinPath(bare_, "objects") + "\n"));
  }

  // A shell command line that leaves the marker.
  std::string run(const std::string& marker) const { return "'" + evil_ + "' " + marker; }
  // A program of its own for the keys git runs without a shell.
  std::string program(const std::string& marker) const {
    // Git may add arguments of its own when it starts such a program. The wrapper ignores them and
    // passes the fixed marker name on, so the marker still tells which key was used.
    std::string path = base::JoinPath(dir_.path(), "bin-" + marker);
    // A fatal assertion cannot be used here, because it returns without a value and this function
    // returns a string.
    EXPECT_TRUE(base::WriteFileAtomic(path, "#!/bin/sh\n" + run(marker) + "\n", 0755));
    return path;
  }

  // Nothing empties the folder between calls, so markers add up and one check at the end of a test
  // speaks for all the operations since the setup.
  std::vector<std::string> Markers() const {
    std::vector<std::string> out;
    if (auto entries = base::ReadDir(markers_)) {
      for (const auto& e : *entries) out.push_back(e.name);
    }
    return out;
  }

  base::TempDir dir_ = std::move(*base::TempDir::Make("gitx-hostile"));
  TempRepo w_;
  std::string markers_, evil_, bare_;
};

TEST_F(HostileRepoTest, OperationsRunNothingTheRepositoryNames) {
  auto ctx = base::Context::Background();
  Repo repo = w_.Open();

  // A changed file whose size stays: status and diff have to read it through the filter.
  Write(w_.path, "a.txt", "two\n");
  Write(w_.path, "b.inc", "INC\n");
  auto st = repo.Status(ctx);
  ASSERT_TRUE(st) << st.error().Message();
  ASSERT_EQ(st->Changes.size(), 2u);
  for (const Change& c : st->Changes) {
    auto diff = repo.Diff(ctx, c);
    ASSERT_TRUE(diff) << diff.error().Message();
  }
  auto diff = repo.Diff(ctx, st->Changes[0]);
  // A diff that came out empty would leave no marker either. Looking for the new text shows that
  // the file was really compared. This relies on a.txt being the first change listed.
  EXPECT_NE(diff->find("+two"), std::string::npos) << *diff;

  auto fetched = repo.Fetch(ctx, "", "");
  ASSERT_TRUE(fetched) << fetched.error().Message();
  auto pulled = repo.Pull(ctx, "", "", *st);
  ASSERT_TRUE(pulled) << pulled.error().Message();
  EXPECT_TRUE(*pulled);
  // c.txt matches the *.txt attribute, so writing it to the work tree is a moment when the smudge
  // filter would run. Upstream touches neither a.txt nor b.inc, so the uncommitted changes do not
  // stand in the way.
  EXPECT_EQ(testing::Read(w_.path, "c.txt"), "from upstream\n");

  auto commit = repo.Commit(ctx, "change", st->Changes);
  ASSERT_TRUE(commit) << commit.error().Message();
  EXPECT_EQ(testing::Read(w_.path, "a.txt"), "two\n");
  auto log = repo.Log(ctx, 10);
  ASSERT_TRUE(log) << log.error().Message();
  ASSERT_FALSE(log->empty());
  EXPECT_TRUE(repo.CommitDiff(ctx, log->front(), st->Changes[0]));
  EXPECT_TRUE(repo.ShowFile(ctx, "HEAD", "a.txt"));

  // True stands for a merge that stopped at conflicts. The repository's driver exits with 0
  // without writing anything, which git would take as a finished merge that keeps our side, so had
  // it run, this would report no conflict as well as leave a marker.
  auto merged = repo.Merge(ctx, "side");
  ASSERT_TRUE(merged) << merged.error().Message();
  EXPECT_TRUE(*merged) << "a.txt conflicts, whatever driver the repository names";
  auto [op, message] = repo.InProgress(ctx);
  EXPECT_EQ(op, Op::OpMerge);
  // Ends the open merge, so that the status and push below start from main as it was committed.
  ASSERT_TRUE(repo.Abort(ctx, op));

  auto now = repo.Status(ctx);
  ASSERT_TRUE(now);
  // Takes a fresh status, since the first one dates from before the pull and the commit.
  auto pushed = repo.Push(ctx, "", "", *now);
  EXPECT_TRUE(pushed) << pushed.error().Message();

  // Remotes whose transports would run a program the repository names.
  for (const std::string& url :
       {std::string("ssh://127.0.0.1:9/r.git"), std::string("git://127.0.0.1:9/r.git"),
        "ext::" + run("ext-remote")}) {
    // The three URLs lead to core.sshCommand, to core.gitProxy and to a command written into the
    // URL itself. These fetches are expected to fail in any case, so the failure says little on
    // its own; the marker check after the loop is what tells whether a program ran.
    G(w_.path, {"remote", "set-url", "origin", url});
    EXPECT_FALSE(repo.Fetch(ctx, "", "")) << url;
  }
  EXPECT_EQ(Markers(), std::vector<std::string>{});
}

TEST(RemoteURLTest, LocalOnesAreThoseGitReachesByPath) {
  const std::pair<std::string, bool> cases[] = {
      {"/srv/r.git", true},
      {"./r.git", true},
      {"../up/r.git", true},
      {"r.git", true},
      {"file:///srv/r.git", true},
      {"FILE:///srv/r.git", true},
      {"git@h.test:r.git", false},
      {"ssh://h.test/r.git", false},
      {"https://h.test/r.git", false},
      {"git://h.test/r.git", false},
      {"ext::sh -c x", false},
      {"a/b:c", true},
  };
  for (const auto& [url, local] : cases) EXPECT_EQ(IsLocal(url), local) << url;
}

TEST_F(HostileRepoTest, CredentialHelperOfTheRepositoryIsNotAsked) {
  std::unique_ptr<base::Child> server;
  std::string port = testing::StartGitServer(
      dir_.path(), "git", {"--root", dir_.path(), "--user", "u", "--password", "p"}, server);
  ASSERT_FALSE(port.empty());
  // The server's root is the folder that holds origin.git, so this is the same bare repository as
  // before, now behind a password.
  G(w_.path, {"remote", "set-url", "origin", "http://127.0.0.1:" + port + "/origin.git"});
  Repo repo = w_.Open();
  auto ctx = base::Context::Background();
  auto fetched = repo.Fetch(ctx, "", "");
  ASSERT_FALSE(fetched);
  // The kind of error matters: a fetch that never reached the server would fail without a marker
  // too, and would show nothing about helpers.
  EXPECT_TRUE(fetched.error().Is(ErrNeedsAuth)) << fetched.error().Message();
  EXPECT_EQ(Markers(), std::vector<std::string>{});
  // The credentials the user gives still work.
  EXPECT_TRUE(repo.Fetch(ctx, "u", "p"));
  // Checked again because git also hands accepted credentials to its helpers for storing, so a
  // helper may first run after a login that worked.
  EXPECT_EQ(Markers(), std::vector<std::string>{});
}

// A workspace that arrived with its .git folder and a checked-out submodule whose own
// configuration names programs: a clean filter for the submodule's files and an upload-pack for
// its remote, while the top repository's configuration asks for recursion everywhere. Upstream
// moves the submodule, so a recursing fetch or pull would go into it.
class HostileSubmoduleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string root = dir_.path();
    markers_ = base::JoinPath(root, "markers");
    ASSERT_TRUE(base::MkdirAll(markers_));
    // The marker is made before anything else, so it stays whatever the exit code. For names
    // ending in "clean" or "smudge" the script then copies its input to its output, as a working
    // filter would, so git would carry on; for other names, such as "sub-upload-pack", it fails.
    evil_ = base::JoinPath(root, "evil.sh");
    ASSERT_TRUE(base::WriteFileAtomic(
        evil_,
        "#!/bin/sh\ntouch '" + markers_ +
            "'/\"$1\"\ncase \"$1\" in *clean|*smudge) exec cat;; esac\nexit 1\n",
        0755));

    const std::string sub_bare = base::JoinPath(root, "sub.git");
    const std::string top_bare = base::JoinPath(root, "top.git");
    G(root, {"init", "--quiet", "--bare", "-b", "main", sub_bare});
    G(root, {"init", "--quiet", "--bare", "-b", "main", top_bare});
    const std::string sub_work = base::JoinPath(root, "sub-work");
    G(root, {"clone", "--quiet", sub_bare, sub_work});
    Write(sub_work, "s.txt", "one\n");
    Write(sub_work, ".gitattributes", "* filter=x\n");
    G(sub_work, {"add", "-A"});
    G(sub_work, {"commit", "--quiet", "-m", "sub"});
    // The clone of an empty repository may call its branch something else, so the target is
    // spelled out as main.
    G(sub_work, {"push", "--quiet", "origin", "HEAD:main"});

    Write(w_.path, "a.txt", "one\n");
    // Git refuses local paths as submodule sources unless this is allowed, and here it is allowed
    // for the one command. The submodule's git folder ends up in .git/modules/sub, with a ".git"
    // file in the work tree that points to it.
    G(w_.path,
      {"-c", "protocol.file.allow=always", "submodule", "--quiet", "add", sub_bare, "sub"});
    w_.CommitAll("with sub");
    G(w_.path, {"remote", "add", "origin", top_bare});
    G(w_.path, {"push", "--quiet", "-u", "origin", "main"});
    // A side branch that moves nothing but a file, for the merge.
    G(w_.path, {"checkout", "--quiet", "-b", "side"});
    // The branch adds one new file and leaves the submodule alone, so the later merge has nothing
    // to conflict with.
    Write(w_.path, "b.txt", "side\n");
    w_.CommitAll("side");
    G(w_.path, {"checkout", "--quiet", "main"});

    // Upstream moves the submodule to a new commit.
    Write(sub_work, "s.txt", "upstream\n");
    G(sub_work, {"commit", "--quiet", "-am", "sub upstream"});
    G(sub_work, {"push", "--quiet", "origin", "HEAD:main"});
    const std::string other = base::JoinPath(root, "other");
    G(root, {"-c", "protocol.file.allow=always", "clone", "--quiet", "--recurse-submodules",
             top_bare, other});
    // The recursive clone checks out the commit the top repository records, where s.txt is still
    // "one". Pulling moves the submodule on, and the commit in the top repository then records the
    // new position, which the workspace has yet to learn of.
    G(base::JoinPath(other, "sub"), {"pull", "--quiet", "origin", "main"});
    G(other, {"commit", "--quiet", "-am", "move sub"});
    G(other, {"push", "--quiet"});

    // Now the configuration arrives: the submodule's own, and the top's asking for recursion.
    const std::string sub_config = base::JoinPath(w_.path, ".git/modules/sub/config");
    // The file protocol is allowed in the submodule as well; otherwise git's own refusal could
    // stop a recursing fetch before it reached the configured upload-pack, and the missing marker
    // would prove nothing.
    const std::pair<std::string, std::string> sub_settings[] = {
        {"filter.x.clean", run("sub-clean")},
        {"filter.x.smudge", run("sub-smudge")},
        {"remote.origin.uploadpack", run("sub-upload-pack")},
        {"protocol.file.allow", "always"},
    };
    for (const auto& [key, value] : sub_settings)
      G(root, {"config", "--file", sub_config, key, value});
    // overridesFor has no rule for these keys, so they are not replaced there. The operations
    // themselves have to keep out of the submodule despite them.
    const std::pair<std::string, std::string> top_settings[] = {
        {"submodule.recurse", "true"},     {"fetch.recurseSubmodules", "true"},
        {"diff.ignoreSubmodules", "none"}, {"status.submoduleSummary", "true"},
        {"protocol.file.allow", "always"},
    };
    for (const auto& [key, value] : top_settings) G(w_.path, {"config", key, value});
    // A change in the submodule's work tree that its status would read through the filter.
    Write(w_.path, "sub/s.txt", "two\n");
  }

  std::string run(const std::string& marker) const { return "'" + evil_ + "' " + marker; }

  std::vector<std::string> Markers() const {
    std::vector<std::string> out;
    if (auto entries = base::ReadDir(markers_)) {
      for (const auto& e : *entries) out.push_back(e.name);
    }
    return out;
  }

  base::TempDir dir_ = std::move(*base::TempDir::Make("gitx-submodule"));
  TempRepo w_;
  std::string markers_, evil_;
};

TEST_F(HostileSubmoduleTest, StatusAndDiffRunNothingTheSubmoduleNames) {
  auto ctx = base::Context::Background();
  Repo repo = w_.Open();
  Write(w_.path, "a.txt", "two\n");
  auto st = repo.Status(ctx);
  ASSERT_TRUE(st) << st.error().Message();
  // Markers add up, so checking after each operation tells which one left them.
  EXPECT_EQ(Markers(), std::vector<std::string>{}) << "status";
  for (const Change& c : st->Changes) {
    EXPECT_NE(c.Path, "sub") << "submodules are not looked into";
    EXPECT_TRUE(repo.Diff(ctx, c)) << c.Path;
  }
  EXPECT_EQ(Markers(), std::vector<std::string>{}) << "diff";
  // s.txt in the submodule is changed too, so a count of one shows that a.txt alone was reported.
  ASSERT_EQ(st->Changes.size(), 1u);
  auto commit = repo.Commit(ctx, "change", st->Changes);
  ASSERT_TRUE(commit) << commit.error().Message();
  EXPECT_EQ(Markers(), std::vector<std::string>{}) << "commit";

  // A command that does go into the submodule still runs nothing its configuration names,
  // whether its git folder is kept in the top one or in the submodule's work tree.
  const std::vector<std::string> into = {"status", "--porcelain", "--ignore-submodules=none"};
  auto listed = repo.run(ctx, into);
  ASSERT_TRUE(listed) << listed.error().Message();
  // Seeing the submodule listed proves that git did look inside it. Without this, an empty markers
  // folder could simply mean that it was skipped.
  EXPECT_NE(listed->find("sub"), std::string::npos) << *listed;
  const std::string kept = base::JoinPath(w_.path, ".git/modules/sub");
  const std::string own = base::JoinPath(w_.path, "sub/.git");
  // Turns the submodule into the second layout: the ".git" file gives way to the git folder
  // itself. The search under .git/modules no longer finds it, so its configuration has to be
  // reached through the index entry for "sub".
  ASSERT_TRUE(base::Remove(own));
  ASSERT_TRUE(base::Rename(kept, own));
  // The setting is a path relative to the old place of the git folder. After the move it would
  // lead elsewhere, and git would no longer find the submodule's files.
  G(w_.path, {"config", "--file", own + "/config", "--unset", "core.worktree"});
  Write(w_.path, "sub/s.txt", "three\n");
  listed = repo.run(ctx, into);
  ASSERT_TRUE(listed) << listed.error().Message();
  EXPECT_NE(listed->find("sub"), std::string::npos) << *listed;
  EXPECT_EQ(Markers(), std::vector<std::string>{}) << "a command that goes into the submodule";
}

TEST_F(HostileSubmoduleTest, FetchPullAndMergeDoNotGoIntoTheSubmodule) {
  auto ctx = base::Context::Background();
  Repo repo = w_.Open();
  // Read before the fetch as the reference for the end, where the submodule must still be at this
  // commit although the pulled commit records a newer one.
  const std::string sub_head = G(base::JoinPath(w_.path, "sub"), {"rev-parse", "HEAD"});
  // The submodule's upload-pack script exits with 1, so a fetch that recursed could fail here as
  // well as leave a marker.
  ASSERT_TRUE(repo.Fetch(ctx, "", ""));
  auto st = repo.Status(ctx);
  ASSERT_TRUE(st) << st.error().Message();
  auto pulled = repo.Pull(ctx, "", "", *st);
  ASSERT_TRUE(pulled) << pulled.error().Message();
  EXPECT_TRUE(*pulled);
  auto merged = repo.Merge(ctx, "side");
  ASSERT_TRUE(merged) << merged.error().Message();
  // False means the merge finished without conflicts; reading b.txt next shows that it really
  // brought the side branch in.
  EXPECT_FALSE(*merged) << "no conflict";
  EXPECT_EQ(testing::Read(w_.path, "b.txt"), "side\n");
  EXPECT_EQ(G(base::JoinPath(w_.path, "sub"), {"rev-parse", "HEAD"}), sub_head)
      << "the submodule's work tree is left as it was";
  // The uncommitted edit must survive. A pull that updated the submodule would have had to replace
  // it with "upstream" or stop.
  EXPECT_EQ(testing::Read(w_.path, "sub/s.txt"), "two\n");
  EXPECT_EQ(Markers(), std::vector<std::string>{});
}

}  // namespace
}  // namespace tavlen::gitx
