/*
 * Drives the git page through its form, buttons and menus, then checks both what the user sees and
 * what real git repositories hold afterwards. A test writes files, calls refresh() so the page
 * sees them, starts an action, and calls settle() before looking at the result. Between the start
 * and settle() the page's busy text is set, and some tests look at that moment on purpose.
 * Outcomes arrive through the fixture's toasts, errors, reloads and cloned, while dirty stands for
 * tabs with unsaved changes. The later GitRemote tests run the same page against a local HTTP
 * server that demands credentials.
 */
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "base/file.hpp"
#include "base/process.hpp"
#include "base/strings.hpp"
#include "base/thread.hpp"
#include "internal/gitx/fixture_test.hpp"
#include "internal/gitx/remote.hpp"
#include "ui/pages/git.hpp"
#include "ui/pages/git_fixture_test.hpp"
#include "zelk/ui/overlay/dialog.hpp"
#include "zelk/uitest/driver.hpp"

namespace tavlen::pages {
namespace {

namespace zui = zelk::ui;
using gitx::testing::G;
using gitx::testing::TempRepo;
using gitx::testing::Write;
using testing::byID;
using testing::GitActions;
using testing::labelOf;
using testing::textOf;

// Three changes are pending: a.txt is modified, b.txt and c.txt are new. The button needs both a
// ticked change and a message, and its tooltip names the missing one, ticks first.
TEST_F(GitActions, CommitBarFollowsTicksAndMessage) {
  Write(repo.path, "a.txt", "a");
  repo.CommitAll("first");
  Write(repo.path, "a.txt", "b");
  Write(repo.path, "b.txt", "b");
  Write(repo.path, "c.txt", "c");
  refresh();

  // With nothing ticked the label carries no count, so it reads "Commit" and not "Commit 0".
  page->includeAll(false);
  EXPECT_EQ(page->changes.table->Rows[0].cell("inc"), "");
  zui::ViewPtr v = bar();
  zui::Node* button = byID(v, "git-commit");
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(labelOf(button), "Commit");
  EXPECT_TRUE(button->disabled);
  EXPECT_EQ(button->tooltip, "Tick the changes to commit");

  page->includeAll(true);
  EXPECT_EQ(page->changes.table->Rows[0].cell("inc"), "1");
  // Blanks alone don't count as a message: the label already shows the three ticked changes, but
  // the button stays disabled.
  page->message = "   ";
  // A bar shows the page as it was when built, so it is built again after each change of state,
  // and button has to be looked up in the new tree.
  v = bar();
  button = byID(v, "git-commit");
  EXPECT_EQ(labelOf(button), "Commit 3");
  EXPECT_TRUE(button->disabled);
  EXPECT_EQ(button->tooltip, "Write a commit message");

  // The padding must not reach the commit: the log further down shows the subject as plain "Fix".
  page->message = "  Fix  ";
  v = bar();
  button = byID(v, "git-commit");
  EXPECT_FALSE(button->disabled);
  EXPECT_EQ(button->tooltip, "");
  EXPECT_NE(byID(v, "git-message"), nullptr);
  EXPECT_EQ(textOf(bar()).find("Unsaved tabs"), std::string::npos);
  // Unsaved tabs bring a warning into the bar, since the commit takes what is on disk.
  dirty = true;
  EXPECT_NE(textOf(bar()).find("Unsaved tabs are not in the commit until you save them"),
            std::string::npos);
  dirty = false;

  // Enter while the commit runs does nothing: the bar built then has it impossible.
  page->commit();
  EXPECT_EQ(page->busy, "Committing\u2026");
  // Built after commit() has set busy and before settle(), so this tree belongs to the running
  // commit.
  zui::ViewPtr during = bar();
  byID(during, "git-message")->onSubmit("Fix");
  EXPECT_TRUE(byID(during, "git-commit")->disabled);
  settle();
  EXPECT_EQ(toasts, std::vector<std::string>{"Committed 3 changes"});
  EXPECT_EQ(page->message, "");
  EXPECT_EQ(G(repo.path, {"log", "-1", "--format=%s"}), "Fix\n");
  // "first" plus "Fix" make two. The single toast above also shows that Enter started no second
  // commit.
  EXPECT_EQ(G(repo.path, {"rev-list", "--count", "HEAD"}), "2\n");

  // One changed file checks the singular wording, "1 change" and not "1 changes".
  Write(repo.path, "c.txt", "d");
  refresh();
  page->message = "One";
  page->commit();
  settle();
  EXPECT_EQ(toasts.back(), "Committed 1 change");
}

// A commit without a complete identity opens a dialog, and answering it stores the identity and
// goes on with the commit that was asked for, message included.
TEST_F(GitActions, IdentityIsAskedAndStoredInTheRepository) {
  Write(repo.path, "a.txt", "a");
  repo.CommitAll("first");
  // A value in the repository's own config wins over the user's global one, so an empty local name
  // makes the identity incomplete whatever the machine has configured.
  G(repo.path, {"config", "--local", "user.name", ""});
  G(repo.path, {"config", "--local", "user.email", "me@example.test"});
  Write(repo.path, "a.txt", "b");
  refresh();
  page->message = "With identity";
  // Nothing is ticked by hand here: a change found by refresh() is included from the start, which
  // is how the toast at the end can report 1 change.
  page->commit();
  settle();
  ASSERT_TRUE(host->Open());
  EXPECT_EQ(host->opts.Title, "Who is committing?");
  // The half that git does know is filled in, so the user has to add just the name.
  EXPECT_EQ(page->form.email, "me@example.test");
  EXPECT_EQ(page->form.name, "");
  // The count is still 1: the commit waits for the answer and has not been made.
  EXPECT_EQ(G(repo.path, {"rev-list", "--count", "HEAD"}), "1\n");

  page->form.name = "Ada";
  // A rejected address keeps the dialog open with both fields as typed, so nothing has to be
  // entered again.
  page->form.email = "not-an-address";
  press("Save and commit");
  ASSERT_TRUE(host->Open());
  EXPECT_NE(textOf(body()).find("Enter a name and an email address."), std::string::npos);
  EXPECT_EQ(page->form.name, "Ada");
  EXPECT_EQ(page->form.email, "not-an-address");

  // The blanks around the address are trimmed before it is stored, as the config value below
  // shows.
  page->form.email = " ada@example.test ";
  press("Save and commit");
  settle();
  EXPECT_EQ(G(repo.path, {"config", "--local", "user.name"}), "Ada\n");
  EXPECT_EQ(G(repo.path, {"config", "--local", "user.email"}), "ada@example.test\n");
  EXPECT_EQ(G(repo.path, {"log", "-1", "--format=%an %s"}), "Ada With identity\n");
  EXPECT_EQ(toasts, std::vector<std::string>{"Committed 1 change"});
}

// gitError turns known git errors into sentences for the user and lets unknown ones through
// unchanged, as "plain" shows. The wrapped ErrRemoteAhead checks that a known error is found
// beneath added context, whose "push" prefix doesn't show up in the sentence.
TEST_F(GitActions, ErrorsInTheUsersWords) {
  gitSnapshot s;
  s.status.Branch = "feature";
  struct Case {
    base::Error err;
    // May be null. The sentence then says "this branch" where it would otherwise name the
    // snapshot's branch.
    const gitSnapshot* snap;
    std::string want;
  };
  const std::vector<Case> cases = {
      {base::Error(gitx::ErrDiverged), &s,
       "This branch and the remote both have new commits. Tavlen can't combine them yet: merge "
       "or rebase in a terminal, then refresh."},
      {base::Wrap(base::Error(gitx::ErrRemoteAhead), "push"), &s,
       "The remote has commits this branch doesn't have. Pull them first, then push."},
      {base::Error(gitx::ErrNoRemoteBranch), &s,
       "The remote has no branch named feature yet. Push to create it."},
      {base::Error(gitx::ErrNoRemoteBranch), nullptr,
       "The remote has no branch named this branch yet. Push to create it."},
      {base::Error("plain"), &s, "plain"},
  };
  for (const Case& c : cases) EXPECT_EQ(gitError(c.err, c.snap).Message(), c.want);
}

// Discarding a rename has to undo both halves: the old path comes back and the new one goes.
TEST_F(GitActions, DiscardAsksThenRestores) {
  Write(repo.path, "requests/a.yaml", "kind: Request\nmetadata:\n  id: a\n  name: a\n");
  repo.CommitAll("first");
  G(repo.path, {"mv", "requests/a.yaml", "requests/b.yaml"});
  refresh();
  // git mv stages a removal and an addition, but the page shows them as one renamed entry, so one
  // discard covers both paths.
  ASSERT_EQ(page->changes.entries.size(), 1u);
  gitEntry e = page->changes.entries[0];

  dirty = true;
  // With unsaved tabs the refusal comes before the question: no dialog opens, one error is
  // reported and busy stays empty.
  page->confirmDiscard(e);
  EXPECT_FALSE(host->Open());
  EXPECT_EQ(errors, std::vector<std::string>{
                        "Save or close the tabs with unsaved changes first. Discarding replaces "
                        "workspace files, and those tabs would still hold the old versions."});
  EXPECT_TRUE(page->busy.empty());
  dirty = false;

  page->confirmDiscard(e);
  ASSERT_TRUE(host->Open());
  // The title says "a" although the file is now b.yaml; the question below it gives the new path.
  EXPECT_EQ(host->opts.Title, "Discard changes to a?");
  EXPECT_EQ(textOf(body()),
            "requests/b.yaml goes back to its old name, with the content the last commit has. "
            "This can't be undone.");
  press("Yes");
  settle();
  // Discarding rewrites workspace files, so the workspace is reloaded once. Success shows no
  // toast.
  EXPECT_EQ(reloads, 1);
  EXPECT_TRUE(toasts.empty());
  EXPECT_TRUE(base::Exists(base::JoinPath(repo.path, "requests/a.yaml")));
  EXPECT_FALSE(base::Exists(base::JoinPath(repo.path, "requests/b.yaml")));
  EXPECT_TRUE(page->snap->entries.empty());
}

// The question names a file whose name holds a bidi override escaped; the answer discards the
// real file.
TEST_F(GitActions, DiscardNamesTheFileEscaped) {
  Write(repo.path, "a.txt", "a");
  repo.CommitAll("first");
  const std::string path = "requests/\u202elmth.yaml";
  Write(repo.path, path, "kind: Request\n");
  refresh();
  // The whole requests folder is untracked. git status by default would list just the folder, but
  // the entry here is the file itself, which the question below names.
  ASSERT_EQ(page->changes.entries.size(), 1u);
  page->confirmDiscard(page->changes.entries[0]);
  ASSERT_TRUE(host->Open());
  EXPECT_EQ(host->opts.Title, "Discard changes to \\u202elmth?");
  EXPECT_EQ(textOf(body()),
            "requests/\\u202elmth.yaml is new since the last commit, so discarding deletes it. "
            "This can't be undone.");
  press("Yes");
  settle();
  // gtest evaluates what is streamed after an expectation only when it fails, so errors[0] is not
  // read while errors is empty.
  EXPECT_TRUE(errors.empty()) << errors[0];
  EXPECT_FALSE(base::Exists(base::JoinPath(repo.path, path)));
  EXPECT_TRUE(page->snap->entries.empty());
}

TEST_F(GitActions, SetUpMakesARepository) {
  auto plain = base::TempDir::Make("setup");
  ASSERT_TRUE(plain);
  // Points the page at a folder that is not a repository, in place of the fixture's own, so
  // refresh() must report ErrNotRepo.
  dir = plain->path();
  Write(dir, "_workspace.yaml", "kind: Workspace\n");
  refresh();
  ASSERT_TRUE(page->snap->err && page->snap->err->Is(gitx::ErrNotRepo));
  page->initRepo();
  settle();
  EXPECT_EQ(toasts,
            std::vector<std::string>{"Git is set up. Commit the workspace to start its history."});
  EXPECT_FALSE(page->snap->err);
  // symbolic-ref reads the name HEAD points to, which works even on a branch without a commit.
  EXPECT_EQ(G(dir, {"symbolic-ref", "--short", "HEAD"}), "main\n");
  // An unreadable or missing .gitignore becomes an empty string, so each of the three lines below
  // is then reported as missing.
  std::string ignore = base::ReadFile(base::JoinPath(dir, ".gitignore")).value_or("");
  for (const char* line : {".state/", ".DS_Store", "Thumbs.db"}) {
    EXPECT_NE(ignore.find(line), std::string::npos) << line;
  }
}

// The snapshot is passed in, so each state is made by editing a copy and needs no real remote.
// Starting from the page's own snapshot keeps a valid branch and head until a case blanks one.
TEST_F(GitActions, RemoteControlsByState) {
  Write(repo.path, "a.txt", "a");
  repo.CommitAll("first");
  refresh();
  // The comma runs body() first and then takes the driver's context.
  zui::Ctx& ctx = (body(), drv->Ctx());
  auto controls = [&](const gitSnapshot& s) {
    auto views = page->remoteActions(ctx, s);
    return zui::ViewPtr(zui::Row(views));
  };
  gitSnapshot s = *page->snap;
  EXPECT_EQ(textOf(controls(s)), "Connect remote");
  zui::ViewPtr none = controls(s);
  ASSERT_NE(byID(none, "git-connect"), nullptr);

  s.remote = "origin";
  s.remoteURL = "https://git.example.com/r.git";
  s.status.Ahead = 2;
  s.status.Behind = 3;
  // Pull carries the commits the branch is behind, 3, and Push those it is ahead, 2. At zero the
  // number is dropped and the buttons stay.
  auto v = controls(s);
  EXPECT_EQ(labelOf(byID(v, "git-pull")), "Pull 3");
  EXPECT_EQ(labelOf(byID(v, "git-push")), "Push 2");
  EXPECT_FALSE(byID(v, "git-pull")->disabled);
  EXPECT_EQ(byID(v, "git-remote-menu")->menuItems.size(), 3u);
  s.status.Ahead = s.status.Behind = 0;
  v = controls(s);
  EXPECT_EQ(labelOf(byID(v, "git-pull")), "Pull");
  EXPECT_EQ(labelOf(byID(v, "git-push")), "Push");

  // An SSH address has one menu item fewer than the HTTP one above. In RemoteDialog the last item
  // of an HTTP remote's menu forgets its saved token.
  s.remoteURL = "git@git.example.com:r.git";
  v = controls(s);
  EXPECT_EQ(byID(v, "git-remote-menu")->menuItems.size(), 2u);

  // An empty Branch means a detached HEAD: with no branch to pull into or push from, both buttons
  // are disabled.
  gitSnapshot detached = s;
  detached.status.Branch = "";
  v = controls(detached);
  EXPECT_TRUE(byID(v, "git-pull")->disabled);
  EXPECT_TRUE(byID(v, "git-push")->disabled);

  // An empty Head means the branch has no commit yet. There is nothing to push, but pulling can
  // still bring in the first commits.
  gitSnapshot unborn = s;
  unborn.status.Head = "";
  v = controls(unborn);
  EXPECT_FALSE(byID(v, "git-pull")->disabled);
  EXPECT_TRUE(byID(v, "git-push")->disabled);
}

// Follows one remote through connecting, saving, forgetting its token and changing it. An empty
// argument to showRemote connects a new remote, an address changes the present one.
TEST_F(GitActions, RemoteDialog) {
  Write(repo.path, "a.txt", "a");
  repo.CommitAll("first");
  refresh();
  page->showRemote("");
  ASSERT_TRUE(host->Open());
  EXPECT_EQ(host->opts.Title, "Connect a remote");
  EXPECT_EQ(byID(body(), "git-remote-user"), nullptr);
  EXPECT_EQ(textOf(body()).find("SSH"), std::string::npos);
  // The fields follow the address as it stands when the body is built: user name and token appear
  // for the HTTP address, while the SSH form gets an explanation in their place.
  page->form.url = "git@git.example.com:r.git";
  EXPECT_EQ(byID(body(), "git-remote-user"), nullptr);
  EXPECT_NE(textOf(body()).find("Tavlen connects over SSH"), std::string::npos);
  page->form.url = "http://127.0.0.1:9/r.git";
  ASSERT_NE(byID(body(), "git-remote-user"), nullptr);
  zui::Node* token = byID(body(), "git-remote-token");
  ASSERT_NE(token, nullptr);
  EXPECT_TRUE(token->password);
  EXPECT_NE(textOf(body()).find("A token you enter is saved in " + page->keys->Name()),
            std::string::npos);

  // Saving without an address keeps the dialog open and adds a problem line.
  page->form.url = "";
  press("Save");
  ASSERT_TRUE(host->Open());
  EXPECT_EQ(host->opts.Title, "Connect a remote");
  EXPECT_NE(textOf(body()).find("Enter the remote's URL."), std::string::npos);

  page->form.url = "http://127.0.0.1:9/r.git";
  page->form.username = "u";
  page->form.token = "t";
  press("Save");
  // The form is already empty before settle(), so the save must have taken its values along and
  // cannot read them from the form later.
  EXPECT_TRUE(page->form.url.empty());
  settle();
  EXPECT_EQ(toasts, std::vector<std::string>{"Remote saved"});
  EXPECT_EQ(G(repo.path, {"remote", "get-url", "origin"}), "http://127.0.0.1:9/r.git\n");
  // The credential is filed under scheme, host and port, without the path, so repositories on the
  // same host and port share it.
  auto saved = page->keys->Get("tavlen-git", "http://127.0.0.1:9");
  ASSERT_TRUE(saved);
  EXPECT_EQ(*saved, R"({"Username":"u","Password":"t"})");

  // Forgetting toasts, also with nothing saved.
  refresh();
  zui::ViewPtr controls = zui::Row(page->remoteActions(drv->Ctx(), *page->snap));
  auto menu = byID(controls, "git-remote-menu");
  ASSERT_NE(menu, nullptr);
  for (int i = 0; i < 2; ++i) {
    menu->menuItems.back().OnSelect();
    EXPECT_EQ(toasts.back(), "Forgot the token for 127.0.0.1:9");
  }
  EXPECT_FALSE(page->keys->Get("tavlen-git", "http://127.0.0.1:9"));
  EXPECT_TRUE(errors.empty());

  // Changing it shows the saved user name, never the token.
  ASSERT_TRUE(gitx::SaveAuth(*page->credentials(), "http://127.0.0.1:9/r.git", "u2", "secret"));
  page->showRemote("http://127.0.0.1:9/r.git");
  EXPECT_EQ(host->opts.Title, "Change the remote");
  EXPECT_EQ(page->form.username, "u2");
  EXPECT_EQ(page->form.token, "");
  // Dismissing the dialog clears the form too, so the address and name don't carry over into the
  // next one.
  dismiss();
  EXPECT_TRUE(page->form.url.empty());
}

TEST_F(GitActions, DirtyTabsRefusePullBeforeGit) {
  Write(repo.path, "a.txt", "a");
  repo.CommitAll("first");
  // This path leads nowhere, so a pull that got as far as git would fail with a different message
  // from the one expected below.
  G(repo.path, {"remote", "add", "origin", "/nonexistent"});
  refresh();
  dirty = true;
  page->pull();
  EXPECT_TRUE(page->busy.empty());
  EXPECT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("Pulling replaces workspace files"), std::string::npos);
}

// A bare upstream by path that a second clone moves ahead.
TEST_F(GitActions, PullReloadsOnlyWhenHeadMoves) {
  auto bare = base::TempDir::Make("bare");
  ASSERT_TRUE(bare);
  // -b main sets the HEAD of the bare repository, so the clone below checks out the branch that is
  // pushed here whatever default the machine's git has.
  G(bare->path(), {"init", "--quiet", "--bare", "-b", "main"});
  Write(repo.path, "a.txt", "a");
  repo.CommitAll("first");
  G(repo.path, {"remote", "add", "origin", bare->path()});
  G(repo.path, {"push", "--quiet", "-u", "origin", "main"});
  auto other = base::TempDir::Make("other");
  ASSERT_TRUE(other);
  std::string o = base::JoinPath(other->path(), "w");
  G(other->path(), {"clone", "--quiet", bare->path(), "w"});
  Write(o, "b.txt", "b");
  G(o, {"add", "-A"});
  G(o, {"commit", "--quiet", "-m", "theirs"});
  G(o, {"push", "--quiet"});

  refresh();
  // The other clone has pushed b.txt, so this pull moves HEAD: one reload, and the file arrives on
  // disk.
  page->pull();
  EXPECT_EQ(page->busy, "Pulling\u2026");
  settle();
  EXPECT_TRUE(errors.empty()) << errors[0];
  EXPECT_EQ(reloads, 1);
  EXPECT_EQ(toasts, std::vector<std::string>{"Pulled the latest changes"});
  EXPECT_TRUE(base::Exists(base::JoinPath(repo.path, "b.txt")));
  // Nothing new upstream this time: the reload count stays at 1 and the toast says so.
  page->pull();
  settle();
  EXPECT_EQ(reloads, 1);
  EXPECT_EQ(toasts.back(), "Already up to date");
}

TEST_F(GitActions, PullOfBranchWithoutRemoteBranch) {
  auto bare = base::TempDir::Make("bare");
  ASSERT_TRUE(bare);
  G(bare->path(), {"init", "--quiet", "--bare", "-b", "main"});
  Write(repo.path, "a.txt", "a");
  repo.CommitAll("first");
  G(repo.path, {"remote", "add", "origin", bare->path()});
  G(repo.path, {"push", "--quiet", "-u", "origin", "main"});
  // The remote is reachable and holds main, but feature exists only locally, so what fails is the
  // lookup of that branch.
  G(repo.path, {"switch", "--quiet", "-c", "feature"});
  refresh();
  page->pull();
  settle();
  EXPECT_EQ(errors,
            std::vector<std::string>{"The remote has no branch named feature yet. Push to create it."});
}

TEST_F(GitActions, PushRefusedWhenRemoteIsAhead) {
  auto bare = base::TempDir::Make("bare");
  ASSERT_TRUE(bare);
  G(bare->path(), {"init", "--quiet", "--bare", "-b", "main"});
  Write(repo.path, "a.txt", "a");
  repo.CommitAll("first");
  G(repo.path, {"remote", "add", "origin", bare->path()});
  G(repo.path, {"push", "--quiet", "-u", "origin", "main"});
  auto other = base::TempDir::Make("other");
  ASSERT_TRUE(other);
  std::string o = base::JoinPath(other->path(), "w");
  G(other->path(), {"clone", "--quiet", bare->path(), "w"});
  // An empty commit is enough to put the remote ahead. The local main has nothing new of its own,
  // so this is the remote-ahead case and not the diverged one.
  G(o, {"commit", "--quiet", "--allow-empty", "-m", "theirs"});
  G(o, {"push", "--quiet"});
  refresh();
  page->push();
  settle();
  EXPECT_EQ(errors, std::vector<std::string>{
                        "The remote has commits this branch doesn't have. Pull them first, then "
                        "push."});
}

// The authenticating server: bare repositories behind Basic credentials "u"/"p".
class GitRemote : public GitActions {
 protected:
  // Runs once for the whole suite, so the tests share one server. Each test uses a repository of
  // its own, r.git for the push and api.git for the clone, and so doesn't depend on what the other
  // left behind.
  static void SetUpTestSuite() {
    root_ = new base::TempDir(std::move(*base::TempDir::Make("git-http")));
    G(root_->path(), {"init", "--quiet", "--bare", "-b", "main", "r.git"});
    G(root_->path(), {"init", "--quiet", "--bare", "-b", "main", "api.git"});
    port_ = gitx::testing::StartGitServer(root_->path(), "git",
                                          {"--root", root_->path(), "--user", "u", "--password", "p"},
                                          server_);
  }
  static void TearDownTestSuite() {
    // The server goes first, since it serves out of the folder deleted next.
    server_.reset();
    delete root_;
    root_ = nullptr;
  }
  static std::string url(const std::string& name) {
    return "http://127.0.0.1:" + port_ + "/" + name;
  }

  // Owned by the suite: allocated in SetUpTestSuite, deleted in TearDownTestSuite.
  static base::TempDir* root_;
  static std::unique_ptr<base::Child> server_;
  static std::string port_;
};
base::TempDir* GitRemote::root_ = nullptr;
std::unique_ptr<base::Child> GitRemote::server_;
std::string GitRemote::port_;

// A push turned down for missing credentials opens the sign-in dialog and reports no error.
// Signing in saves what was typed and starts the push again by itself.
TEST_F(GitRemote, PushSignsInThenRetries) {
  Write(repo.path, "a.txt", "a");
  repo.CommitAll("first");
  G(repo.path, {"remote", "add", "origin", url("r.git")});
  refresh();
  page->push();
  settle();
  ASSERT_TRUE(host->Open());
  EXPECT_EQ(host->opts.Title, "Sign in to 127.0.0.1:" + port_);
  EXPECT_TRUE(errors.empty());

  page->form.username = "u";
  // The token is still empty, so the dialog stays open with a problem line and no push starts.
  press("Sign in");
  ASSERT_TRUE(host->Open());
  EXPECT_NE(textOf(body()).find("Enter a user name and a token."), std::string::npos);

  // A wrong token: saved, refused, the dialog again with the name and no problem line.
  page->form.token = "wrong";
  press("Sign in");
  EXPECT_EQ(page->busy, "Pushing\u2026");
  settle();
  ASSERT_TRUE(host->Open());
  EXPECT_EQ(page->form.username, "u");
  EXPECT_TRUE(page->form.problem.empty());
  EXPECT_EQ(textOf(body()).find("Enter a user name"), std::string::npos);

  page->form.token = "p";
  press("Sign in");
  EXPECT_EQ(page->busy, "Pushing\u2026");
  settle();
  EXPECT_TRUE(errors.empty()) << errors[0];
  EXPECT_EQ(toasts, std::vector<std::string>{"Pushed main to origin"});
  // The accepted token has replaced the wrong one that was saved under the same key.
  EXPECT_EQ(*page->keys->Get("tavlen-git", "http://127.0.0.1:" + port_),
            R"({"Username":"u","Password":"p"})");
}

TEST_F(GitRemote, CloneAdoptsTheRepository) {
  auto data = base::TempDir::Make("data");
  ASSERT_TRUE(data);
  dataDir = data->path();
  // Something to clone: one commit in api.git, without a workspace file.
  {
    // Pushed straight to the bare repository's path, past the server and its credentials. The
    // scope ends before cloning, so api.git is the one source left.
    TempRepo src;
    Write(src.path, "requests/a.yaml", "kind: Request\n");
    src.CommitAll("seed");
    G(src.path, {"push", "--quiet", base::JoinPath(root_->path(), "api.git"), "main"});
  }

  // No credentials: the dialog again, URL kept, nothing stored and nothing left behind.
  page->ShowClone();
  EXPECT_EQ(host->opts.Title, "Clone a space");
  page->form.url = url("api.git");
  press("Clone");
  EXPECT_EQ(toasts, std::vector<std::string>{"Cloning " + url("api.git") + "\u2026"});
  settle();
  ASSERT_TRUE(host->Open());
  // The refusal comes back into the dialog as a problem line, with the address still filled in.
  EXPECT_EQ(page->form.url, url("api.git"));
  EXPECT_EQ(page->form.problem, "127.0.0.1:" + port_ +
                                    " turned the credentials down. Enter a user name and an "
                                    "access token.");
  ASSERT_NE(byID(body(), "git-remote-user"), nullptr);

  // Wrong credentials are never stored.
  page->form.username = "u";
  page->form.token = "bad";
  page->form.problem.clear();
  press("Clone");
  settle();
  // The order is the reverse of the push sign-in, which saves and then retries: a clone stores the
  // credentials once the server has accepted them.
  EXPECT_FALSE(page->keys->Get("tavlen-git", "http://127.0.0.1:" + port_));
  ASSERT_TRUE(host->Open());

  page->form.username = "u";
  page->form.token = "p";
  page->form.problem.clear();
  press("Clone");
  settle();
  EXPECT_TRUE(errors.empty()) << errors[0];
  EXPECT_EQ(toasts.back(), "Cloned api");
  ASSERT_EQ(cloned.size(), 1u);
  // With no workspace file in the repository, the name comes from the last part of the address
  // without ".git".
  EXPECT_EQ(cloned[0].MetaData.Name, "api");
  EXPECT_TRUE(base::Exists(base::JoinPath(dataDir, "api/requests/a.yaml")));
  EXPECT_TRUE(page->keys->Get("tavlen-git", "http://127.0.0.1:" + port_));

  // The same workspace id again is refused, and no temporary folder stays.
  known = cloned;
  auto again = base::TempDir::Make("data2");
  dataDir = again->path();
  // Adopting the repository left new files in the clone. Committing and pushing them makes api.git
  // carry the workspace's identity, which the second clone then runs into.
  G(base::JoinPath(data->path(), "api"), {"add", "-A"});
  G(base::JoinPath(data->path(), "api"), {"commit", "--quiet", "-m", "workspace"});
  G(base::JoinPath(data->path(), "api"),
    {"push", "--quiet", "http://u:p@127.0.0.1:" + port_ + "/api.git", "main"});
  // ShowClone keeps an address that is already in the form, so it can be set before the dialog
  // opens.
  page->form.url = url("api.git");
  page->ShowClone();
  press("Clone");
  settle();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("couldn't clone " + url("api.git") + ": this repository holds the "
                           "workspace \"api\", which is already here as \"api\""),
            std::string::npos)
      << errors[0];
  auto entries = base::ReadDir(dataDir);
  ASSERT_TRUE(entries);
  // The duplicate is noticed after the repository has been fetched, so an empty folder shows that
  // the fetched copy was removed again.
  EXPECT_TRUE(entries->empty());

  // Cancel clears the form: the next dialog opens empty.
  page->form.url = "x";
  page->ShowClone();
  press("Cancel");
  page->ShowClone();
  EXPECT_EQ(page->form.url, "");
}

// The URL field is fed back what it reported, as every frame does: a space typed between two words
// stays, so a local repository in a folder with a space clones; the ends are trimmed on Clone.
TEST_F(GitActions, CloneKeepsSpacesTypedIntoTheURL) {
  auto data = base::TempDir::Make("data");
  auto shared = base::TempDir::Make("shared");
  ASSERT_TRUE(data && shared);
  dataDir = data->path();
  const std::string src = base::JoinPath(shared->path(), "Shared API");
  ASSERT_TRUE(base::MkdirAll(src, 0755));
  G(src, {"init", "--quiet", "-b", "main"});
  G(src, {"config", "user.name", "T"});
  G(src, {"config", "user.email", "t@example.com"});
  Write(src, "requests/a.yaml", "kind: Request\n");
  G(src, {"add", "-A"});
  G(src, {"commit", "--quiet", "-m", "seed"});

  page->ShowClone();
  // Two blanks in front, one inside the folder name and one at the end: the inner one must
  // survive, the outer ones must not hinder the clone.
  const std::string typed = "  file://" + src + " ";
  for (char c : typed) {
    // Looked up again for each character, because body() is rebuilt and the handler has to come
    // from the current tree.
    zui::Node* field = byID(body(), "git-clone-url");
    ASSERT_NE(field, nullptr);
    ASSERT_TRUE(field->onChange);
    // Appends to what the page kept, not to what was typed. If the page trimmed on each change,
    // "Shared " would shrink to "Shared" and the next letter would give "SharedA".
    field->onChange(page->form.url + c);
  }
  EXPECT_EQ(page->form.url, typed);
  press("Clone");
  settle();
  EXPECT_TRUE(errors.empty()) << errors[0];
  ASSERT_EQ(cloned.size(), 1u);
  EXPECT_EQ(cloned[0].MetaData.Name, "Shared API");
  EXPECT_TRUE(base::Exists(base::JoinPath(dataDir, "Shared API/requests/a.yaml")));
}

// A remote that takes the connection and never answers: the fetch hangs until its time-out unless
// closing the page ends it, as the window does before it waits for background work at exit.
TEST_F(GitActions, ClosingThePageEndsAHangingFetch) {
  int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  // The port in addr is zero, so the system picks a free one, and getsockname below reads it back
  // for the address.
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(listener, 4), 0);
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  std::string url = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/x.git";

  Write(repo.path, "a.txt", "a");
  repo.CommitAll("first");
  G(repo.path, {"remote", "add", "origin", url});
  refresh();
  page->fetch();
  EXPECT_EQ(page->busy, "Fetching\u2026");
  pollfd pfd{listener, POLLIN, 0};
  // Waits up to 30 seconds for git to connect, so that Close() meets a fetch that is really under
  // way and not one that has yet to start.
  ASSERT_EQ(::poll(&pfd, 1, 30000), 1) << "git never connected";
  // The connection is held open and nothing is written to it, which leaves git waiting for a
  // reply.
  int conn = ::accept(listener, nullptr, nullptr);

  page->Close();
  // Joins the fetch's thread: without the cancel this waits out the five-minute time-out.
  EXPECT_EQ(base::JoinBackground(), 1u);
  // The joined fetch has left its result for the page to pick up; applying it is what clears busy,
  // even after Close().
  page->applyPending();
  EXPECT_TRUE(page->busy.empty());
  if (conn >= 0) ::close(conn);
  ::close(listener);
}

}  // namespace
}  // namespace tavlen::pages
