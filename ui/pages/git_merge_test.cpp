/*
 * Runs the git page's branch, merge, revert and conflict flows against real temporary
 * repositories, and checks the drawn views, the toasts and errors, and the files git leaves
 * behind. Tests build a history with git commands, refresh the page, then act through its methods
 * or through the handlers of widgets found by id. Git work ends asynchronously, so settle() comes
 * between starting a job and checking its outcome. A view shows the state at the time it was
 * drawn, so after a change a test draws the pane again and looks its widgets up anew.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/file.hpp"
#include "base/printable.hpp"
#include "base/strings.hpp"
#include "internal/gitx/fixture_test.hpp"
#include "ui/pages/git.hpp"
#include "ui/pages/git_fixture_test.hpp"
#include "zelk/ui/widgets/select.hpp"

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

// URL, VALUE and GET are placeholders that request() fills in.
const std::string kRequest =
    "kind: Request\n"
    "metadata:\n"
    "  id: req-users\n"
    "  name: users\n"
    "spec:\n"
    "  url: URL\n"
    "  method: GET\n"
    "  headers:\n"
    "    - id: h1\n"
    "      key: X-Api\n"
    "      value: VALUE\n";

// Each replacement runs over the text left by the one before, so arguments must not contain a
// later placeholder: a url with VALUE in it would be changed by the second step. The value lands
// in the YAML unquoted: null gives a YAML null, and an empty argument leaves the key with nothing
// after it.
std::string request(const std::string& url, const std::string& value,
                    const std::string& method = "GET") {
  std::string s = base::ReplaceAll(kRequest, "URL", url);
  s = base::ReplaceAll(s, "VALUE", value);
  return base::ReplaceAll(s, "GET", method);
}

// Joins label and value, so one comparison covers the name that is drawn and the name that goes to
// git. The pointer form of any_cast gives null instead of throwing, so a node that isn't a select
// yields an empty list.
std::vector<std::string> optionLabels(zui::Node* select) {
  std::vector<std::string> out;
  if (auto* d = std::any_cast<zui::selectData>(&select->extra)) {
    for (const auto& o : d->options) out.push_back(o.Label + "=" + o.Value);
  }
  return out;
}

// Two branches that change the same two fields of a request and one line of a plain file.
class GitBranches : public GitActions {
 protected:
  // Leaves main checked out. Since the base commit both branches have changed the url, the header
  // value and notes.txt, so a merge stops on two files: the request with two clashing fields, and
  // the plain file as a whole.
  void conflicting() {
    Write(repo.path, "requests/users.yaml", request("http://x/v1", "one"));
    Write(repo.path, "notes.txt", "line\n");
    repo.CommitAll("base");
    G(repo.path, {"switch", "--quiet", "-c", "incoming"});
    Write(repo.path, "requests/users.yaml", request("http://x/v2", "two"));
    Write(repo.path, "notes.txt", "theirs\n");
    repo.CommitAll("incoming change");
    G(repo.path, {"switch", "--quiet", "main"});
    Write(repo.path, "requests/users.yaml", request("http://x/v3", "three"));
    Write(repo.path, "notes.txt", "ours\n");
    repo.CommitAll("main change");
  }
  zui::ViewPtr header() {
    body();
    return page->header(drv->Ctx());
  }
  zui::ViewPtr changesPane() {
    body();
    return page->changesPane(drv->Ctx());
  }
  zui::ViewPtr pane(const std::string& path) {
    body();
    const gitEntry* e = page->changes.entry(path);
    // EXPECT instead of ASSERT, because a fatal assertion needs a function that returns void. The
    // null result then tells the caller that the path isn't in the change list.
    EXPECT_NE(e, nullptr) << path;
    return e ? page->resolvePane(drv->Ctx(), *e) : nullptr;
  }
  void mergeIncoming() {
    // merge() does nothing without a snapshot, so the page has to be refreshed first.
    refresh();
    page->merge("incoming");
    settle();
  }
  // Selects a conflicted file and waits for its versions.
  void select(const std::string& path) {
    page->selectChange(path);
    // Finished jobs reach the page when applyPending() runs, so the loop has to call it and not
    // just sleep. It ends as soon as loading turns false and gives up after 60 seconds.
    for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
         page->resolve.loading && std::chrono::steady_clock::now() < end;) {
      page->applyPending();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // A fatal failure leaves only this helper; the calling test goes on with its next line.
    ASSERT_FALSE(page->resolve.loading);
  }
};

using GitBranch = GitBranches;
using GitMerge = GitBranches;
using GitResolve = GitBranches;
using GitRevert = GitBranches;

TEST_F(GitBranch, PickerAndMenu) {
  // A bare repository on disk plays the remote, so push and fetch need no network.
  auto bare = base::TempDir::Make("bare");
  ASSERT_TRUE(bare);
  G(bare->path(), {"init", "--quiet", "--bare", "-b", "main"});
  Write(repo.path, "a.txt", "a");
  repo.CommitAll("first");
  G(repo.path, {"remote", "add", "origin", bare->path()});
  // "main:fix" pushes main under a second name, which gives the remote a branch without a local
  // counterpart.
  G(repo.path, {"push", "--quiet", "origin", "main", "main:fix"});
  G(repo.path, {"fetch", "--quiet"});
  G(repo.path, {"branch", "--quiet", "feature"});
  refresh();
  zui::ViewPtr h = header();
  zui::Node* pick = byID(h, "git-branch");
  ASSERT_NE(pick, nullptr);
  // The remote's main isn't listed beside the local one, while origin/fix is, having no local
  // branch.
  EXPECT_EQ(optionLabels(pick), (std::vector<std::string>{"feature=feature", "main=main",
                                                          "origin/fix (remote)=origin/fix"}));
  // Index 1 is main, which comes after feature.
  EXPECT_EQ(pick->selected, 1);
  EXPECT_FALSE(pick->disabled);
  zui::Node* menu = byID(h, "git-branch-menu");
  ASSERT_EQ(menu->menuItems.size(), 2u);
  EXPECT_EQ(menu->menuItems[1].Label, "Merge a branch into main\u2026");
  EXPECT_FALSE(menu->menuItems[0].Disabled);
  EXPECT_FALSE(menu->menuItems[1].Disabled);

  // A remote branch: switched to a local one, tabs reloaded, named without its remote.
  pick->onChange("origin/fix");
  settle();
  EXPECT_TRUE(errors.empty()) << errors[0];
  // A switch replaces files, so the tabs are reloaded once.
  EXPECT_EQ(reloads, 1);
  EXPECT_EQ(toasts, std::vector<std::string>{"Switched to fix"});
  EXPECT_EQ(page->snap->status.Branch, "fix");

  // A new branch: trimmed, no reload.
  page->askNewBranch();
  ASSERT_TRUE(host->Open());
  EXPECT_EQ(host->opts.Title, "New branch");
  host->Close();
  page->askNewBranch();
  auto ok = host->opts.Actions.back();
  EXPECT_EQ(ok.Label, "OK");
  // The blanks around the name must not reach git.
  host->inputValue = "  topic  ";
  press("OK");
  settle();
  EXPECT_EQ(toasts.back(), "Created and switched to topic");
  // Still the one reload from the switch above: creating a branch adds none.
  EXPECT_EQ(reloads, 1);
  EXPECT_EQ(page->snap->status.Branch, "topic");

  page->askNewBranch();
  host->inputValue = "a b";
  press("OK");
  settle();
  // Comparing the whole list also shows that the earlier steps raised no error.
  EXPECT_EQ(errors, std::vector<std::string>{"\"a b\" can't be a branch name"});

  // Detached: the first option names the commit and is selected.
  std::string head = headOf(repo.path);
  G(repo.path, {"switch", "--quiet", "--detach"});
  refresh();
  h = header();
  pick = byID(h, "git-branch");
  // The trailing "=" is the fallback's empty value: the label ends with 7 characters of the
  // commit's hash, and no branch name follows.
  EXPECT_EQ(optionLabels(pick).at(0), "Detached at " + head.substr(0, 7) + "=");
  EXPECT_EQ(pick->selected, 0);
  // Only the item for a new branch is left, as there is no current branch to merge into.
  EXPECT_EQ(byID(h, "git-branch-menu")->menuItems.size(), 1u);
}

TEST_F(GitBranch, FreshRepositoryMenu) {
  refresh();
  zui::ViewPtr h = header();
  zui::Node* menu = byID(h, "git-branch-menu");
  // The branch has a name before its first commit, so both items are there. They are disabled
  // because there is no commit to branch from and no second branch to merge.
  ASSERT_EQ(menu->menuItems.size(), 2u);
  EXPECT_TRUE(menu->menuItems[0].Disabled);
  EXPECT_TRUE(menu->menuItems[1].Disabled);
  // A branch without commits isn't in the branch list, so the picker shows its name as the
  // fallback, with an empty value.
  EXPECT_EQ(optionLabels(byID(h, "git-branch")).at(0), "main=");
}

// A branch named with a bidi override: the picker, the menu, the merge dialog and the toasts
// show it escaped, and git gets the name as it is.
TEST_F(GitBranch, NamesFromOutsideShowEscapedAndReachGitAsTheyAre) {
  // U+202E makes the text after it run from right to left, so this name would be drawn as
  // "fixpng.ex". The escape takes exactly four hex digits, so the x that follows belongs to the
  // name.
  const std::string fix = "fix\u202exe.gnp";
  const std::string shown = "fix\\u202exe.gnp";
  Write(repo.path, "a.txt", "a");
  repo.CommitAll("first");
  G(repo.path, {"branch", "--quiet", fix});
  refresh();
  zui::ViewPtr h = header();
  EXPECT_EQ(optionLabels(byID(h, "git-branch")),
            (std::vector<std::string>{shown + "=" + fix, "main=main"}));
  // The handler gets the option's value, so this is the raw name and not the escaped label.
  byID(h, "git-branch")->onChange(fix);
  settle();
  EXPECT_TRUE(errors.empty()) << errors[0];
  EXPECT_EQ(page->snap->status.Branch, fix);
  EXPECT_EQ(toasts, std::vector<std::string>{"Switched to " + shown});
  h = header();
  EXPECT_EQ(byID(h, "git-branch-menu")->menuItems.at(1).Label,
            "Merge a branch into " + shown + "\u2026");

  page->askMerge();
  ASSERT_TRUE(host->Open());
  EXPECT_EQ(host->opts.Title, "Merge into " + shown);
  EXPECT_NE(textOf(body()).find("Bring another branch's commits into " + shown + "."),
            std::string::npos)
      << textOf(body());
  // Nothing was picked in the dialog, so its first option is merged, which is main.
  press("Merge");
  settle();
  EXPECT_TRUE(errors.empty()) << errors[0];
  // Both branches are at the same commit, so there is nothing to bring in, and that still counts
  // as merged and not as stopped.
  EXPECT_EQ(toasts.back(), "Merged main");

  // git's failure quotes the name it was given; the error shows it escaped.
  page->merge("gone\u202eenog");
  settle();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("gone\\u202eenog"), std::string::npos) << errors[0];
  // The raw character must not appear in the message. The output for a failed check is escaped
  // too, so that the log stays readable.
  EXPECT_EQ(errors[0].find("\u202e"), std::string::npos) << base::Printable(errors[0]);
}

TEST_F(GitMerge, StopsOnConflictsThenFinishes) {
  conflicting();
  // Starts away from tab 0, so the check below proves that the stop moved the page there.
  page->tab = 1;
  mergeIncoming();
  EXPECT_TRUE(errors.empty()) << errors[0];
  EXPECT_EQ(toasts,
            std::vector<std::string>{
                "Some fields changed on both sides. Pick a version for each, then finish."});
  EXPECT_EQ(page->tab, 0);
  // The stopped merge has already written to the workspace, so the tabs are reloaded here as well.
  EXPECT_EQ(reloads, 1);
  ASSERT_EQ(page->snap->op, gitx::Op::OpMerge);
  zui::ViewPtr v = changesPane();
  EXPECT_NE(textOf(v).find("2 files have conflicts"), std::string::npos)
      << textOf(v) << " / " << G(repo.path, {"status", "--porcelain"});
  EXPECT_EQ(labelOf(byID(v, "git-finish")), "Finish merge");
  EXPECT_TRUE(byID(v, "git-finish")->disabled);
  // During the merge the banner's finish button is the way to commit, so the usual commit button
  // is gone.
  EXPECT_EQ(byID(v, "git-commit"), nullptr);
  // During the merge the branch controls are off.
  zui::ViewPtr h = header();
  EXPECT_TRUE(byID(h, "git-branch")->disabled);
  for (const auto& item : byID(h, "git-branch-menu")->menuItems) EXPECT_TRUE(item.Disabled);

  // The plain file: keep main's version.
  select("notes.txt");
  zui::ViewPtr p = pane("notes.txt");
  // The buttons below are pressed: without this pane the test cannot go on.
  ASSERT_NE(textOf(p).find("This isn't a Tavlen file, so Tavlen can't merge it field by field."),
            std::string::npos)
      << textOf(p);
  EXPECT_EQ(labelOf(byID(p, "git-res-whole-o")), "Keep main's version");
  EXPECT_EQ(labelOf(byID(p, "git-res-whole-t")), "Keep incoming's version");
  // Writes this side's version through resolveWith(), which marks the file resolved.
  byID(p, "git-res-whole-o")->onClick();
  settle();
  // One of the two files is settled. The request still counts once, although two of its fields
  // clash.
  EXPECT_NE(textOf(changesPane()).find("1 file has conflicts"), std::string::npos);
  EXPECT_EQ(base::ReadFile(base::JoinPath(repo.path, "notes.txt")).value_or(""), "ours\n");

  // The request: two conflicts, all from incoming.
  select("requests/users.yaml");
  p = pane("requests/users.yaml");
  EXPECT_NE(textOf(p).find("Both sides changed 2 fields differently."), std::string::npos);
  EXPECT_EQ(labelOf(byID(p, "git-res-all-o")), "All from main");
  EXPECT_EQ(labelOf(byID(p, "git-res-all-t")), "All from incoming");
  // Two conflicts and no picks yet, so saving is off and the tooltip gives the reason.
  EXPECT_TRUE(byID(p, "git-res-save")->disabled);
  EXPECT_EQ(byID(p, "git-res-save")->tooltip, "Pick a version for every field first");
  // One pick is made for this side first, so the "all" button has to overwrite a pick as well as
  // fill an open one.
  byID(p, "git-res-0-o")->onClick();
  EXPECT_EQ(page->resolve.sides[0], yamlmerge::SideOurs);
  byID(p, "git-res-all-t")->onClick();
  // The view above was drawn while picks were open; a new one is needed to see the save button
  // enabled.
  p = pane("requests/users.yaml");
  EXPECT_FALSE(byID(p, "git-res-save")->disabled);
  byID(p, "git-res-save")->onClick();
  settle();
  EXPECT_TRUE(errors.empty()) << errors[0];
  std::string doc = base::ReadFile(base::JoinPath(repo.path, "requests/users.yaml")).value_or("");
  // Both fields must come from incoming, including the url that was first picked from main.
  EXPECT_NE(doc.find("http://x/v2"), std::string::npos) << doc;
  EXPECT_NE(doc.find("value: two"), std::string::npos) << doc;
  v = changesPane();
  EXPECT_NE(textOf(v).find("Every conflict is resolved"), std::string::npos);
  EXPECT_FALSE(byID(v, "git-finish")->disabled);

  // Finishing needs no guard.
  dirty = true;
  byID(v, "git-finish")->onClick();
  settle();
  EXPECT_EQ(toasts.back(), "Finished the merge");
  EXPECT_EQ(page->snap->op, gitx::Op::OpNone);
  // %p prints the short parent hashes with blanks between them, so a blank means at least two
  // parents: a real merge commit.
  EXPECT_EQ(G(repo.path, {"log", "-1", "--format=%p"}).find(' ') != std::string::npos, true);
  // An empty status shows that nothing was left uncommitted.
  EXPECT_EQ(G(repo.path, {"status", "--porcelain"}), "");
}

TEST_F(GitMerge, DirtyTabsRefuseMergeAndAbort) {
  conflicting();
  refresh();
  dirty = true;
  page->askMerge();
  EXPECT_FALSE(host->Open());
  // Called past the dialog to show that merge() refuses by itself. An empty busy proves that no
  // job was started.
  page->merge("incoming");
  EXPECT_TRUE(page->busy.empty());
  // One refusal from askMerge() and one from merge().
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_NE(errors[0].find("Merging replaces workspace files"), std::string::npos);
  dirty = false;

  // The dialog lists every branch but the current one.
  page->askMerge();
  ASSERT_TRUE(host->Open());
  EXPECT_EQ(host->opts.Title, "Merge into main");
  EXPECT_EQ(host->opts.Width, 440);
  EXPECT_EQ(optionLabels(byID(body(), "git-merge-pick")),
            std::vector<std::string>{"incoming=incoming"});
  // The dialog's first option is incoming, so pressing Merge without a pick starts the conflicting
  // merge.
  press("Merge");
  settle();
  ASSERT_EQ(page->snap->op, gitx::Op::OpMerge);

  dirty = true;
  page->confirmAbort();
  // The refusal comes before the question, so no dialog may be open.
  EXPECT_FALSE(host->Open());
  dirty = false;
  page->confirmAbort();
  EXPECT_EQ(host->opts.Title, "Abort the merge?");
  press("Yes");
  settle();
  EXPECT_EQ(page->snap->op, gitx::Op::OpNone);
  // During the merge git had written conflict markers into this file; after the abort it holds
  // main's text again.
  EXPECT_EQ(base::ReadFile(base::JoinPath(repo.path, "notes.txt")).value_or(""), "ours\n");
}

TEST_F(GitMerge, RebaseInTerminalShowsOnlyAWarning) {
  conflicting();
  G(repo.path, {"switch", "--quiet", "incoming"});
  // Replaying incoming's commit on main hits the same clashes, so git stops and exits with an
  // error. That result is dropped on purpose, and the check of op below proves that the rebase is
  // still open.
  base::Command cmd("git", {"rebase", "main"}, repo.path);
  (void)base::RunCommand(base::Context::Background(), cmd);
  refresh();
  ASSERT_EQ(page->snap->op, gitx::Op::OpRebase);
  zui::ViewPtr v = changesPane();
  EXPECT_NE(
      textOf(v).find("A rebase is in progress. Finish or abort it in a terminal, then refresh."),
      std::string::npos)
      << textOf(v);
  // A rebase can't be ended from this page, so neither button may be drawn.
  EXPECT_EQ(byID(v, "git-abort"), nullptr);
  EXPECT_EQ(byID(v, "git-finish"), nullptr);
}

TEST_F(GitMerge, DivergedPullOffersToMergeTheUpstream) {
  auto bare = base::TempDir::Make("bare");
  ASSERT_TRUE(bare);
  G(bare->path(), {"init", "--quiet", "--bare", "-b", "main"});
  Write(repo.path, "a.txt", "a");
  repo.CommitAll("first");
  G(repo.path, {"switch", "--quiet", "-c", "feature"});
  G(repo.path, {"remote", "add", "origin", bare->path()});
  // "-u" records the upstream. Without one, offerMerge() would only show the error.
  G(repo.path, {"push", "--quiet", "-u", "origin", "feature"});
  auto other = base::TempDir::Make("other");
  std::string o = base::JoinPath(other->path(), "w");
  // The second clone plays another person: its commit reaches the remote while this repository
  // commits something else, so the two histories diverge.
  G(other->path(), {"clone", "--quiet", "-b", "feature", bare->path(), "w"});
  Write(o, "b.txt", "b");
  G(o, {"add", "-A"});
  G(o, {"commit", "--quiet", "-m", "theirs"});
  G(o, {"push", "--quiet"});
  // Each side adds a different file, so the merge accepted below goes through without conflicts.
  Write(repo.path, "c.txt", "c");
  repo.CommitAll("mine");
  G(repo.path, {"fetch", "--quiet"});
  refresh();
  // git refuses a push the same way whether or not this side moved too; a pull tells the two
  // apart.
  page->pull();
  settle();
  ASSERT_TRUE(host->Open()) << (errors.empty() ? "" : errors[0]);
  EXPECT_EQ(host->opts.Title, "Merge the remote's changes?");
  EXPECT_NE(textOf(body()).find("This branch and origin/feature both have new commits."),
            std::string::npos);
  press("Yes");
  settle();
  EXPECT_EQ(toasts.back(), "Merged origin/feature");
  // b.txt was committed only in the other clone, so its presence here shows that the remote's
  // commit was merged.
  EXPECT_TRUE(base::Exists(base::JoinPath(repo.path, "b.txt")));
}

TEST_F(GitResolve, PaneStates) {
  // Different fields on each side: merged, nothing to pick.
  Write(repo.path, "requests/users.yaml", request("http://x/v1", "one"));
  Write(repo.path, "requests/gone.yaml", request("http://x/g", "g"));
  Write(repo.path, "notes.txt", "line\n");
  repo.CommitAll("base");
  G(repo.path, {"switch", "--quiet", "-c", "incoming"});
  Write(repo.path, "requests/users.yaml", request("http://x/v2", "one"));
  Write(repo.path, "requests/gone.yaml", request("http://x/g2", "g"));
  // The deletions go opposite ways: incoming drops notes.txt, which main edits, and main drops
  // requests/gone.yaml, which incoming edits.
  G(repo.path, {"rm", "--quiet", "notes.txt"});
  repo.CommitAll("incoming");
  G(repo.path, {"switch", "--quiet", "main"});
  // Main changes the method and the header value, while incoming changed only the url, so no field
  // clashes.
  Write(repo.path, "requests/users.yaml", request("http://x/v1", "", "POST"));
  G(repo.path, {"rm", "--quiet", "requests/gone.yaml"});
  Write(repo.path, "notes.txt", "ours\n");
  repo.CommitAll("main");
  mergeIncoming();
  ASSERT_EQ(page->snap->op, gitx::Op::OpMerge);

  select("requests/users.yaml");
  zui::ViewPtr p = pane("requests/users.yaml");
  std::string text = textOf(p);
  EXPECT_NE(text.find("Both sides changed this file, in different fields. Tavlen merged them; "
                      "save to mark it resolved."),
            std::string::npos)
      << text;
  // With nothing to pick, saving is possible at once.
  EXPECT_FALSE(byID(p, "git-res-save")->disabled);
  EXPECT_EQ(byID(p, "git-res-all-o"), nullptr);

  // One side deleted the document: the whole file, "Removed" on that side.
  select("requests/gone.yaml");
  p = pane("requests/gone.yaml");
  text = textOf(p);
  EXPECT_NE(text.find("Both sides changed one field differently."), std::string::npos) << text;
  EXPECT_NE(text.find("The whole file"), std::string::npos);
  EXPECT_NE(text.find("Removed"), std::string::npos);
  // With one conflict the "all" buttons would repeat its two radios, so they are left out.
  EXPECT_EQ(byID(p, "git-res-all-o"), nullptr);
  EXPECT_TRUE(byID(p, "git-res-save")->disabled);
  // A refresh reads the versions again and forgets the picks.
  byID(p, "git-res-0-o")->onClick();
  refresh();
  // The refresh reads the versions of the selected file again, so this waits as select() does but
  // without selecting anew, which keeps the refresh as the only cause of the reset.
  for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
       page->resolve.loading && std::chrono::steady_clock::now() < end;) {
    page->applyPending();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Still one conflict, but the pick for this side made before the refresh is gone.
  EXPECT_EQ(page->resolve.sides, std::vector<yamlmerge::Side>{yamlmerge::SideNone});
  p = pane("requests/gone.yaml");
  byID(p, "git-res-0-o")->onClick();
  // Dirty tabs: only the refusal.
  dirty = true;
  // Drawn again, because the pane above was drawn before the pick.
  p = pane("requests/gone.yaml");
  byID(p, "git-res-save")->onClick();
  // An empty busy shows that resolveWith() returned before it started a job.
  EXPECT_TRUE(page->busy.empty());
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("Resolving replaces workspace files"), std::string::npos);
  dirty = false;
  byID(p, "git-res-save")->onClick();
  settle();
  // This side had deleted the document, so keeping its version removes the file.
  EXPECT_FALSE(base::Exists(base::JoinPath(repo.path, "requests/gone.yaml")));

  // A plain file the other side deleted.
  select("notes.txt");
  p = pane("notes.txt");
  EXPECT_EQ(labelOf(byID(p, "git-res-whole-o")), "Keep main's version");
  // Incoming has no version of the file, so its button offers the deletion instead of a version to
  // keep.
  EXPECT_EQ(labelOf(byID(p, "git-res-whole-t")), "Delete it, as incoming did");
  EXPECT_NE(textOf(p).find("File \u00b7 notes.txt"), std::string::npos);

  // This side's version lost from the repository: the pane says so and offers no deletion.
  ASSERT_TRUE(gitx::testing::LoseObject(repo.path, ":2:notes.txt"));
  // ":2:notes.txt" is git's notation for stage 2 in the index, which during a merge holds this
  // side's version. The refresh is needed to have the versions read again instead of showing those
  // already loaded.
  refresh();
  select("notes.txt");
  p = pane("notes.txt");
  // A version that can't be read isn't a deleted one. Taking it for one would put a button here
  // that deletes the file.
  EXPECT_EQ(byID(p, "git-res-whole-o"), nullptr);
  EXPECT_EQ(byID(p, "git-res-whole-t"), nullptr);
  EXPECT_NE(textOf(p).find("reading the own version of notes.txt"), std::string::npos) << textOf(p);
}

// An HTTP request as the editor saves it: the query rows ("id:key=value") stand for the URL.
std::string httpRequest(const std::string& url, const std::vector<std::string>& rows) {
  std::string s =
      "kind: Request\nmetadata:\n  id: req-echo\n  name: echo\nspec:\n  http:\n"
      "    method: GET\n    url: " +
      url + "\n    request:\n      queryParams:\n";
  for (const std::string& row : rows) {
    // For "k:keep=1" the colon is at 1 and the equals sign at 6, so the id is "k", the key is the
    // 4 characters from position 2, "keep", and the value is "1". A row needs both signs, in this
    // order.
    const size_t colon = row.find(':');
    const size_t eq = row.find('=');
    s += "        - id: " + row.substr(0, colon) +
         "\n          key: " + row.substr(colon + 1, eq - colon - 1) +
         "\n          value: " + row.substr(eq + 1) + "\n          enable: true\n";
  }
  return s;
}

// A conflicted file, this side's branch and a value from outside hold a bidi override: the pane
// shows each escaped, and the pick is saved into the real file.
TEST_F(GitResolve, NamesAndValuesFromOutsideShowEscaped) {
  const std::string rlo = "\u202e";
  const std::string path = "requests/" + rlo + "users.yaml";
  Write(repo.path, path, request("http://x/v1", "one"));
  repo.CommitAll("base");
  G(repo.path, {"switch", "--quiet", "-c", "incoming"});
  // The sides differ only in the url, so the pane has a single conflict, with the ids git-res-0-o
  // and git-res-0-t.
  Write(repo.path, path, request("http://x/v2" + rlo + "evil", "one"));
  repo.CommitAll("incoming");
  G(repo.path, {"switch", "--quiet", "main"});
  // Renames the current branch instead of creating one, so its history stays that of main.
  G(repo.path, {"branch", "--quiet", "-m", "ma" + rlo + "in"});
  Write(repo.path, path, request("http://x/v3", "one"));
  repo.CommitAll("ours");
  mergeIncoming();
  ASSERT_EQ(page->snap->op, gitx::Op::OpMerge);

  select(path);
  zui::ViewPtr p = pane(path);
  ASSERT_NE(p, nullptr);
  const std::string text = textOf(p);
  EXPECT_NE(text.find("requests/\\u202eusers.yaml"), std::string::npos) << text;
  EXPECT_NE(text.find("http://x/v2\\u202eevil"), std::string::npos) << text;
  EXPECT_NE(text.find("ma\\u202ein"), std::string::npos) << text;
  // The checks above show that the path, the value and the branch name were drawn escaped; this
  // one shows that the raw character is nowhere else in the pane.
  EXPECT_EQ(text.find(rlo), std::string::npos) << base::Printable(text);

  byID(p, "git-res-0-t")->onClick();
  p = pane(path);
  byID(p, "git-res-save")->onClick();
  settle();
  EXPECT_TRUE(errors.empty()) << errors[0];
  // Escaping is for display alone: the saved file holds the real character.
  EXPECT_NE(base::ReadFile(base::JoinPath(repo.path, path)).value_or("").find("http://x/v2" + rlo),
            std::string::npos);
}

TEST_F(GitResolve, QueryChangesMergeAndAParameterIsOneQuestion) {
  // A parameter stands both in the url and in a row, so the two have to agree in every version
  // written here.
  Write(repo.path, "requests/params.yaml",
        httpRequest("http://x/echo?keep=1&drop=1", {"k:keep=1", "d:drop=1"}));
  Write(repo.path, "requests/via.yaml", httpRequest("http://x/echo?via=x", {"q0:via=x"}));
  repo.CommitAll("base");
  G(repo.path, {"switch", "--quiet", "-c", "incoming"});
  Write(repo.path, "requests/params.yaml",
        httpRequest("http://x/echo?keep=1&drop=1&add=1", {"k:keep=1", "d:drop=1", "a:add=1"}));
  Write(repo.path, "requests/via.yaml", httpRequest("http://x/echo?via=branch", {"q0:via=branch"}));
  repo.CommitAll("incoming");
  G(repo.path, {"switch", "--quiet", "main"});
  Write(repo.path, "requests/params.yaml", httpRequest("http://x/echo?keep=1", {"k:keep=1"}));
  Write(repo.path, "requests/via.yaml", httpRequest("http://x/echo?via=main", {"q0:via=main"}));
  repo.CommitAll("main");
  mergeIncoming();
  ASSERT_EQ(page->snap->op, gitx::Op::OpMerge);

  // Each side changed another parameter: nothing to ask, and both changes are saved.
  select("requests/params.yaml");
  zui::ViewPtr p = pane("requests/params.yaml");
  EXPECT_NE(textOf(p).find("Both sides changed this file, in different fields."), std::string::npos)
      << textOf(p);
  // No conflict means no radios, only the save button.
  EXPECT_EQ(byID(p, "git-res-0-o"), nullptr);
  byID(p, "git-res-save")->onClick();
  settle();
  // Starting from keep and drop, main removed drop and incoming added add, which leaves
  // keep=1&add=1. The whole file is compared, so the url, the rows and the layout all have to
  // match.
  EXPECT_EQ(base::ReadFile(base::JoinPath(repo.path, "requests/params.yaml")).value_or(""),
            httpRequest("http://x/echo?keep=1&add=1", {"k:keep=1", "a:add=1"}));

  // Both changed one parameter: one question, and its pick is the URL's and the row's.
  select("requests/via.yaml");
  p = pane("requests/via.yaml");
  const std::string text = textOf(p);
  EXPECT_NE(text.find("Both sides changed one field differently."), std::string::npos) << text;
  // The question is named after the row by its key, via, although the url changed along with it.
  EXPECT_NE(text.find("spec.http.request.queryParams[via].value"), std::string::npos) << text;
  EXPECT_NE(byID(p, "git-res-0-t"), nullptr);
  // The clash in the url must not become a second question, which would have the index 1.
  EXPECT_EQ(byID(p, "git-res-1-o"), nullptr);
  byID(p, "git-res-0-t")->onClick();
  p = pane("requests/via.yaml");
  byID(p, "git-res-save")->onClick();
  settle();
  EXPECT_TRUE(errors.empty()) << errors[0];
  // The pick for the row has also set the url, since both now say via=branch.
  EXPECT_EQ(base::ReadFile(base::JoinPath(repo.path, "requests/via.yaml")).value_or(""),
            httpRequest("http://x/echo?via=branch", {"q0:via=branch"}));
}

TEST_F(GitResolve, ValuesEmptyNullAndRevertNames) {
  Write(repo.path, "requests/users.yaml", request("http://x/v1", "one"));
  repo.CommitAll("base");
  Write(repo.path, "requests/users.yaml", request("http://x/v2", "null"));
  repo.CommitAll("to revert");
  Write(repo.path, "requests/users.yaml", request("null", "\"\""));
  repo.CommitAll("later");
  refresh();
  // Commits are listed newest first, so index 1 is the middle one. The assertion below guards that
  // order.
  gitx::Commit target = page->snap->commits[1];
  ASSERT_EQ(target.Subject, "to revert");
  page->revert(target);
  settle();
  ASSERT_EQ(page->snap->op, gitx::Op::OpRevert);
  select("requests/users.yaml");
  zui::ViewPtr p = pane("requests/users.yaml");
  std::string text = textOf(p);
  EXPECT_NE(text.find("The revert"), std::string::npos) << text;
  // The other side is called "The revert", lower-cased here because it stands inside a sentence.
  EXPECT_EQ(labelOf(byID(p, "git-res-all-t")), "All from the revert");
  // The YAML null is drawn as the word, while the empty string gets the label "Empty", so the two
  // stay distinct.
  EXPECT_NE(text.find("null"), std::string::npos);
  EXPECT_NE(text.find("Empty"), std::string::npos);
  zui::ViewPtr v = changesPane();
  EXPECT_EQ(labelOf(byID(v, "git-finish")), "Finish revert");
  page->confirmAbort();
  EXPECT_EQ(host->opts.Title, "Abort the revert?");
}

TEST_F(GitRevert, RevertsFromTheCommitHeader) {
  Write(repo.path, "a.txt", "a\n");
  repo.CommitAll("first");
  G(repo.path, {"switch", "--quiet", "-c", "side"});
  Write(repo.path, "b.txt", "b\n");
  repo.CommitAll("side");
  G(repo.path, {"switch", "--quiet", "main"});
  Write(repo.path, "a.txt", "a2\n");
  repo.CommitAll("Say \"hi\"");
  G(repo.path, {"merge", "--quiet", "--no-ff", "-m", "merge side", "side"});
  refresh();
  // Two parents prove that the newest commit is the merge, as the rest of the test needs.
  ASSERT_EQ(page->snap->commits[0].Parents.size(), 2u);

  // A merge commit reverts against its first parent.
  page->selectCommit(page->snap->commits[0].Hash);
  settle();
  body();
  zui::ViewPtr h = page->commitHeader(drv->Ctx());
  ASSERT_NE(byID(h, "git-revert"), nullptr);
  EXPECT_FALSE(byID(h, "git-revert")->disabled);
  dirty = true;
  byID(h, "git-revert")->onClick();
  // Unsaved tabs stop confirmRevert() before it opens its dialog, with one error.
  EXPECT_FALSE(host->Open());
  EXPECT_EQ(errors.size(), 1u);
  dirty = false;
  byID(h, "git-revert")->onClick();
  ASSERT_TRUE(host->Open());
  EXPECT_EQ(host->opts.Title, "Revert \u201cmerge side\u201d?");
  // Read before the revert, which puts a new commit at index 0.
  std::string shortHash = page->snap->commits[0].Short;
  press("Yes");
  // Checked before settle(): the job has been started, but its outcome hasn't reached the page, so
  // the button must be disabled.
  EXPECT_EQ(page->busy, "Reverting\u2026");
  h = page->commitHeader(drv->Ctx());
  EXPECT_TRUE(byID(h, "git-revert")->disabled);
  settle();
  EXPECT_EQ(toasts.back(), "Reverted " + shortHash);
  // Compared with its first parent, the merge had added b.txt, so undoing it removes that file.
  EXPECT_FALSE(base::Exists(base::JoinPath(repo.path, "b.txt")));
  // rfind with position 0 matches only at the start, so this tests for a prefix.
  EXPECT_EQ(page->snap->commits[0].Subject.rfind("Revert", 0), 0u);

  // Quotes stay as they are inside the title.
  const gitx::Commit* quoted = nullptr;
  // The pointer leads into the snapshot's own list and stays valid only because no refresh comes
  // before its last use.
  for (const auto& c : page->snap->commits) {
    if (c.Subject == "Say \"hi\"") quoted = &c;
  }
  ASSERT_NE(quoted, nullptr);
  page->confirmRevert(*quoted);
  EXPECT_EQ(host->opts.Title, "Revert \u201cSay \"hi\"\u201d?");
}

}  // namespace
}  // namespace tavlen::pages
