/*
 * Drives the Git page against real temporary repositories, with the window replaced by callbacks
 * that record what the page asks for. Readings finish in the background: a refresh or a selection
 * starts one, its result lands in a queue behind a mutex, and the page's state changes once a test
 * runs that queue. So a test first edits files or the recorder's folder, then starts the reading,
 * settles it, and only then checks the snapshot, the table rows and the selection. A second
 * fixture adds a drawing harness to the first, for checks on the text that reaches the screen.
 * Each test starts from a clean tree with one commit.
 */
#include "ui/pages/git.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "base/file.hpp"
#include "base/printable.hpp"
#include "base/process.hpp"
#include "base/strings.hpp"
#include "internal/gitx/fixture_test.hpp"
#include "zelk/theme/theme.hpp"
#include "zelk/uitest/driver.hpp"

namespace tavlen::pages {
namespace {

using gitx::testing::G;
using gitx::testing::TempRepo;
using gitx::testing::Write;

// The fixture workspace as the repository writes it, committed once.
void seedWorkspace(const std::string& dir) {
  // Tests quote these paths, ids and names, and UnbornBranchReadsAsNoHistory counts all seven
  // files, so an added or renamed file must be followed up there. The commit itself is made in
  // SetUp.
  Write(dir, "_workspace.yaml", "kind: Workspace\nmetadata:\n  id: ws-1\n  name: Shop\n");
  Write(dir, "collections/users/_collection.yaml",
        "kind: Collection\nmetadata:\n  id: col-1\n  name: users\n");
  Write(dir, "collections/users/list.yaml",
        "kind: Request\nmetadata:\n  id: req-list\n  name: list\nspec:\n  url: http://x/users\n");
  Write(dir, "collections/users/get.yaml",
        "kind: Request\nmetadata:\n  id: req-get\n  name: get\nspec:\n  url: http://x/users/1\n");
  Write(dir, "requests/ping.yaml", "kind: Request\nmetadata:\n  id: req-ping\n  name: ping\n");
  Write(dir, "envs/dev.yaml", "kind: Environment\nmetadata:\n  id: env-dev\n  name: dev\n");
  // Holds no document, so it gives the tests a changed path without an item to open.
  Write(dir, "notes.txt", "hello\n");
}

// What the page asked of the window.
struct Recorder {
  std::vector<std::pair<std::string, std::string>> opened;
  std::vector<std::string> toasts;
  std::vector<std::string> errors;
  // What Open answers the page; false stands for an item the workspace does not have, which the
  // page reports with a toast.
  bool openResult = true;
  std::string dir;
  // When set, it wins over dir and the folder lookup fails.
  std::optional<base::Error> dirErr;

  // The callbacks capture this, so the recorder must stay in place and outlive the page that holds
  // them.
  GitDeps deps() {
    GitDeps d;
    d.Dir = [this]() -> base::Result<std::string> {
      // Both fields are read at every call, so a test can switch the folder or make it fail
      // between two refreshes without building a new page.
      if (dirErr) return base::Fail(*dirErr);
      return dir;
    };
    d.Open = [this](const std::string& kind, const std::string& id) {
      opened.emplace_back(kind, id);
      return openResult;
    };
    d.Toast = [this](const std::string& t) { toasts.push_back(t); };
    d.Error = [this](const base::Error& e) { errors.push_back(e.Message()); };
    // No window loop runs here to be woken; settle and takeQueued poll the queue instead.
    d.Wake = [] {};
    return d;
  }
};

// True while the snapshot, either diff pane or a commit's file list is still being read. A new
// kind of background reading needs its flag here, or settle would return before its result is in.
bool inFlight(const Git& g) {
  return g.loading || g.changes.loading || g.history.loading || g.commitBusy;
}

// Runs queued results until no reading is in flight.
void settle(Git& g) {
  // The steady clock keeps the 60 second limit independent of changes to the system time.
  for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
       std::chrono::steady_clock::now() < end;) {
    // Results run before the flags are read, so a flag that a result clears or sets counts in the
    // same pass.
    g.applyPending();
    if (!inFlight(g)) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // FAIL returns from this helper only; the calling test goes on with its next statement.
  FAIL() << "the page never settled";
}

// Waits until n results are queued and takes them without running them.
std::vector<std::function<void()>> takeQueued(Git& g, size_t n) {
  for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
       std::chrono::steady_clock::now() < end;) {
    {
      // Results are queued from other threads. The lock ends with this block, before the sleep, so
      // they can be added while this thread waits.
      std::lock_guard<std::mutex> lock(g.jobs->mu);
      if (g.jobs->pending.size() >= n) {
        std::vector<std::function<void()>> out;
        // Takes the whole queue, which may hold more than n, and leaves it empty, so a later
        // settle cannot run these results a second time.
        out.swap(g.jobs->pending);
        return out;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // FAIL needs a function returning void, so the failure is recorded without leaving and an empty
  // list goes back.
  ADD_FAILURE() << "fewer than " << n << " results arrived";
  return {};
}

// Keeps the order of the entries, so comparing the result checks the page's sorting as well as its
// content.
std::vector<std::string> paths(const std::vector<gitEntry>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e.change.Path);
  return out;
}

// Gives each test its own repository, recorder and page. Members are destroyed in reverse order,
// so the page goes before the recorder its callbacks point to and before the repository it reads.
class GitPage : public ::testing::Test {
 protected:
  // The files are committed before the page exists, so a test that edits nothing sees no changes.
  // The page has read nothing yet; each test starts its own first refresh.
  void SetUp() override {
    rec.dir = repo.path;
    seedWorkspace(repo.path);
    repo.CommitAll("first");
    page = NewGitPage(rec.deps());
  }
  void TearDown() override { page->Close(); }

  // Reads the repository and waits for the result. The assertion holds for failed readings too,
  // since those install a snapshot with err set; a test that needs a good reading checks err
  // itself.
  void refresh() {
    page->Refresh();
    settle(*page);
    ASSERT_TRUE(page->snap);
  }

  TempRepo repo;
  Recorder rec;
  std::unique_ptr<Git> page;
};

TEST_F(GitPage, ReadsChangesAsSortedItems) {
  // An edited request, a new one, a deleted environment, a rename and a plain file.
  Write(repo.path, "collections/users/list.yaml",
        "kind: Request\nmetadata:\n  id: req-list\n  name: list\nspec:\n  url: http://x/all\n");
  Write(repo.path, "collections/users/add.yaml",
        "kind: Request\nmetadata:\n  id: req-add\n  name: add\n");
  // The removal and the rename are staged by git while the edits around them are not, so the list
  // has to merge both states.
  G(repo.path, {"rm", "--quiet", "envs/dev.yaml"});
  G(repo.path, {"mv", "requests/ping.yaml", "requests/pong.yaml"});
  Write(repo.path, "extra.txt", "x\n");
  refresh();
  const gitSnapshot& s = *page->snap;
  // The streamed message is evaluated only when the assertion fails, and then err is set, so the
  // dereference is never reached with an empty err.
  ASSERT_FALSE(s.err) << s.err->Message();
  // Requests by label: the renamed one keeps its document's name "ping".
  EXPECT_EQ(paths(s.entries),
            (std::vector<std::string>{"requests/pong.yaml", "collections/users/add.yaml",
                                      "collections/users/list.yaml", "envs/dev.yaml", "extra.txt"}));
  // The deleted document keeps its item from HEAD.
  EXPECT_EQ(s.entries[3].item, (gitItem{"Environment", "env-dev", "dev", "Environment", ""}));

  const auto& rows = page->changes.table->Rows;
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[0].cell("change"), "Renamed");
  // A rename shows both paths in the cell, while the entry's own path is the new one.
  EXPECT_EQ(rows[0].cell("file"), "requests/ping.yaml \u2192 requests/pong.yaml");
  EXPECT_EQ(rows[1].cell("change"), "New");
  EXPECT_EQ(rows[1].cell("item"), "users / add");
  // A change is included unless the user has taken it out.
  EXPECT_EQ(rows[1].cell("inc"), "1");
  EXPECT_EQ(rows[2].cell("change"), "Modified");
  EXPECT_EQ(rows[3].cell("change"), "Deleted");
  EXPECT_EQ(rows[4].cell("type"), "File");
  EXPECT_EQ(rows[4].cell("item"), "extra.txt");

  const zelk::theme::Theme& th = *zelk::theme::Current();
  struct Colour {
    std::string text;
    zelk::render::Color want;
  };
  // Each caption must give one span in its theme colour, ending at the caption's length: 3 for
  // "New", 10 for "Conflicted".
  for (const Colour& c : std::vector<Colour>{{"New", th.Success},
                                             {"Added", th.Success},
                                             {"Deleted", th.Error},
                                             {"Conflicted", th.Error},
                                             {"Renamed", th.Accent},
                                             {"Modified", th.Warning}}) {
    auto spans = changeColor(th, "r", "change", c.text);
    ASSERT_EQ(spans.size(), 1u) << c.text;
    EXPECT_EQ(spans[0].Color, c.want) << c.text;
    EXPECT_EQ(spans[0].End, static_cast<int64_t>(c.text.size()));
  }
  // An empty caption gets no colour, and neither does another column, even when its text happens
  // to be "New".
  EXPECT_TRUE(changeColor(th, "r", "change", "").empty());
  EXPECT_TRUE(changeColor(th, "r", "item", "New").empty());
}

TEST_F(GitPage, OnlyTheNewestRefreshInstalls) {
  Write(repo.path, "notes.txt", "changed\n");
  // Both orders of arrival: the first refresh's result is dropped either way.
  for (bool reversed : {false, true}) {
    // Both refreshes start before any result is run, so two results are outstanding for one page.
    page->Refresh();
    page->Refresh();
    auto results = takeQueued(*page, 2);
    ASSERT_EQ(results.size(), 2u);
    // Cleared so that a non-null snapshot afterwards proves that one of these two results
    // installed it.
    page->snap.reset();
    // Which result belongs to which refresh is not known; run them one at a time and watch.
    if (reversed) std::swap(results[0], results[1]);
    results[0]();
    bool firstInstalled = page->snap != nullptr;
    // Only the newest result installs and ends the loading. If results[0] is the older one, it
    // leaves snap null and loading true, and results[1] does both; otherwise results[0] does both
    // and results[1] must change nothing.
    EXPECT_EQ(page->loading, !firstInstalled);
    results[1]();
    EXPECT_TRUE(page->snap);
    EXPECT_FALSE(page->loading);
    settle(*page);
  }
  // An older result run after the newest changes nothing.
  page->Refresh();
  // Taking each result before the next refresh starts makes it certain which one is older, unlike
  // in the loop above.
  auto first = takeQueued(*page, 1);
  page->Refresh();
  auto second = takeQueued(*page, 1);
  // Holding the old snapshot keeps it alive, so a new one cannot reuse its address and pass for it
  // in the comparisons below.
  gitSnapshotPtr before = page->snap;
  first[0]();
  EXPECT_EQ(page->snap, before);
  EXPECT_TRUE(page->loading);
  second[0]();
  EXPECT_NE(page->snap, before);
  EXPECT_FALSE(page->loading);
}

TEST_F(GitPage, FolderChangeDropsTheReadingAndDirFailureIsAlone) {
  refresh();
  gitSnapshotPtr old = page->snap;
  page->Refresh();
  // Checked before settle, while the second result is still waiting to be run.
  EXPECT_EQ(page->snap, old) << "the same folder keeps its reading on screen";
  settle(*page);

  TempRepo other;
  rec.dir = other.path;
  page->Refresh();
  EXPECT_FALSE(page->snap) << "another folder drops it at once";
  // Drawn before settle, with Layout alone, so the frame shows the page between dropping the old
  // reading and installing the new one.
  zelk::uitest::Driver d([&](zelk::ui::Ctx& c) { return page->Layout(c); });
  d.Repaint();
  EXPECT_NE(d.FindText("Reading the repository\u2026"), nullptr);
  settle(*page);

  // Without a folder there is nothing to ask git about, so the snapshot carries the error alone,
  // with neither a version nor a repository.
  rec.dirErr = base::Error("no workspace folder");
  refresh();
  ASSERT_TRUE(page->snap->err);
  EXPECT_EQ(page->snap->err->Message(), "no workspace folder");
  EXPECT_TRUE(page->snap->version.empty());
  EXPECT_FALSE(page->snap->repo);
}

TEST_F(GitPage, CommitInTerminalDropsPathsAndExclusions) {
  Write(repo.path, "notes.txt", "changed\n");
  Write(repo.path, "requests/ping.yaml", "kind: Request\nmetadata:\n  id: req-ping\n  name: p2\n");
  refresh();
  // An empty "inc" value excludes the path and "1" includes it again, so ping.yaml ends up
  // included and notes.txt alone stays excluded.
  page->changes.table->OnCellChange("notes.txt", "inc", "");
  page->changes.table->OnCellChange("requests/ping.yaml", "inc", "");
  page->changes.table->OnCellChange("requests/ping.yaml", "inc", "1");
  page->changes.table->OnCellChange("notes.txt", "item", "");  // other columns are ignored
  EXPECT_EQ(page->excluded, (std::set<std::string>{"notes.txt"}));
  // Commits both edited files behind the page's back, so both paths leave the list. The exclusion
  // has to go with them, or notes.txt would come back unticked after its next edit.
  G(repo.path, {"commit", "--quiet", "-am", "terminal"});
  refresh();
  EXPECT_TRUE(page->snap->entries.empty());
  EXPECT_TRUE(page->excluded.empty());
  // Back in the list, the path is included again.
  Write(repo.path, "notes.txt", "again\n");
  refresh();
  EXPECT_EQ(page->changes.table->Rows.at(0).cell("inc"), "1");
}

TEST_F(GitPage, UnbornBranchReadsAsNoHistory) {
  // A fresh repository with a file, then a branch without commits in a repository that has some:
  // no history and no error, and the changes and branch still read.
  TempRepo fresh;
  Write(fresh.path, "requests/ping.yaml", "kind: Request\nmetadata:\n  id: p\n  name: ping\n");
  rec.dir = fresh.path;
  refresh();
  EXPECT_FALSE(page->snap->err) << page->snap->err->Message();
  EXPECT_TRUE(page->snap->commits.empty());
  EXPECT_EQ(paths(page->snap->entries), (std::vector<std::string>{"requests/ping.yaml"}));
  EXPECT_EQ(page->snap->status.Branch, "main");

  rec.dir = repo.path;
  refresh();
  EXPECT_EQ(page->snap->commits.size(), 1u);
  // An orphan checkout keeps the index and the working files but has no commit to compare with, so
  // all seven seeded files count as changes below.
  G(repo.path, {"checkout", "--quiet", "--orphan", "fresh"});
  refresh();
  EXPECT_FALSE(page->snap->err) << page->snap->err->Message();
  EXPECT_TRUE(page->snap->commits.empty());
  EXPECT_EQ(page->snap->status.Branch, "fresh");
  EXPECT_EQ(page->snap->status.Head, "");
  EXPECT_EQ(page->snap->entries.size(), 7u);
  EXPECT_EQ(page->snap->op, gitx::Op::OpNone);
}

TEST_F(GitPage, SelectionFollowsRefreshes) {
  Write(repo.path, "notes.txt", "changed\n");
  Write(repo.path, "requests/ping.yaml", "kind: Request\nmetadata:\n  id: req-ping\n  name: p2\n");
  refresh();
  page->selectChange("notes.txt");
  settle(*page);
  ASSERT_FALSE(page->changes.err);
  EXPECT_NE(page->changes.diff.find("+changed"), std::string::npos);
  // Nothing is drawn in this test, so the editor is brought up to date by a direct call.
  page->syncEditor(page->changes);
  zelk::ui::EditorPtr ed = page->changes.ed;
  ASSERT_TRUE(ed);
  // The key marks one reading of the diff, not its text: it changes with the refresh below even
  // though the text is the same.
  std::string key = page->changes.key;

  // Still changed, the same text: read again under a new key, the editor stays.
  refresh();
  EXPECT_EQ(page->changes.sel, "notes.txt");
  EXPECT_NE(page->changes.key, key);
  page->syncEditor(page->changes);
  // The same pointer shows that the editor was kept, not rebuilt with equal text.
  EXPECT_EQ(page->changes.ed, ed);

  // Changed text: a new editor.
  Write(repo.path, "notes.txt", "other\n");
  refresh();
  page->syncEditor(page->changes);
  EXPECT_NE(page->changes.ed, ed);

  // No longer changed: the selection and its diff go.
  G(repo.path, {"checkout", "--", "notes.txt"});
  refresh();
  EXPECT_EQ(page->changes.sel, "");
  EXPECT_EQ(page->changes.diff, "");
  EXPECT_FALSE(page->changes.loading);
}

TEST_F(GitPage, HistoryListsTheNewest200) {
  // 204 empty commits on main in one fast-import: as many runs of git commit cost seconds.
  const std::string head(base::TrimSpace(G(repo.path, {"rev-parse", "HEAD"})));
  // The commits get times from 204 seconds ago up to one second ago, so their dates rise in the
  // same order as their numbers.
  const long long now = std::chrono::duration_cast<std::chrono::seconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
  std::string stream;
  for (int i = 0; i < 204; ++i) {
    const std::string message = "c" + std::to_string(i);
    // For i = 203 this writes the time now - 1, "data 4" and "c203"; the data count must match the
    // message's bytes. No file commands follow, so each commit keeps its parent's tree.
    stream += "commit refs/heads/main\ncommitter T <t@example.com> " + std::to_string(now - 204 + i) +
              " +0000\ndata " + std::to_string(message.size()) + "\n" + message + "\n";
    // The first commit names the seed commit as its parent. The later ones leave this out and
    // continue from the branch's tip within the stream.
    if (i == 0) stream += "from " + head + "\n";
  }
  G(repo.path, {"fast-import", "--quiet"}, stream);
  refresh();
  ASSERT_EQ(page->snap->commits.size(), 200u);
  EXPECT_EQ(page->commits->Rows.size(), 200u);
  EXPECT_EQ(page->commits->Rows[0].cell("subject"), "c203");
  // With the seed commit there are 205, and the 200 newest run from c203 down to c4, so this is
  // c4.
  std::string oldest = page->snap->commits.back().Hash;
  page->selectCommit(oldest);
  settle(*page);
  EXPECT_EQ(page->selCommit, oldest);
  // One more commit moves the list to c5 as its oldest. The selected c4 is no longer listed, so
  // the selection and its files must be cleared.
  G(repo.path, {"commit", "--quiet", "--allow-empty", "-m", "push out"});
  refresh();
  EXPECT_EQ(page->selCommit, "");
  EXPECT_TRUE(page->history.entries.empty());
}

TEST_F(GitPage, CommitFilesAndDiffs) {
  Write(repo.path, "requests/ping.yaml", "kind: Request\nmetadata:\n  id: req-ping\n  name: p2\n");
  repo.CommitAll("one file");
  G(repo.path, {"rm", "--quiet", "envs/dev.yaml"});
  Write(repo.path, "notes.txt", "more\n");
  repo.CommitAll("two files");
  refresh();
  // Newest first: index 0 changes two files, index 1 one file, and index 2 is the seed commit.
  ASSERT_EQ(page->snap->commits.size(), 3u);

  // One file: selected with its diff at once.
  std::string one = page->snap->commits[1].Hash;
  page->selectCommit(one);
  settle(*page);
  ASSERT_EQ(page->history.entries.size(), 1u);
  EXPECT_EQ(page->history.sel, "requests/ping.yaml");
  EXPECT_NE(page->history.diff.find("+  name: p2"), std::string::npos) << page->history.diff;
  // The date depends on when the test runs, so only its length is checked.
  EXPECT_EQ(page->commits->Rows[1].cell("date").size(), 16u);

  // Clicking the selected commit again does nothing.
  page->selectCommit(one);
  // Checked without settling, since a reading started by mistake would still have its flag set
  // here.
  EXPECT_FALSE(page->commitBusy);

  // The deleted document is named from the parent's content.
  std::string two = page->snap->commits[0].Hash;
  page->selectCommit(two);
  settle(*page);
  ASSERT_EQ(page->history.entries.size(), 2u);
  EXPECT_EQ(page->history.entries[0].item.ID, "env-dev");
  // With more than one file, none is picked for the user.
  EXPECT_EQ(page->history.sel, "");
  // Files of a finished commit can't be taken in or out, so the cell is empty, not "1".
  EXPECT_EQ(page->history.table->Rows[0].cell("inc"), "");
}

TEST_F(GitPage, DiffEditorShowsAtMostTwoMebibytes) {
  const size_t limit = 2097152;
  const std::string notice = "\n\u2026 the diff is too long to show in full\n";
  // Counted in bytes: the ellipsis takes three in UTF-8.
  EXPECT_EQ(notice.size(), 42u);
  // The two sides of the limit: 2097152 bytes show whole, while 2097153 are cut to 2097152 and
  // followed by the 42 bytes of the notice.
  for (size_t size : {limit, limit + 1}) {
    gitDiffView& v = page->changes;
    v.diff = std::string(size, 'x');
    // Each size gets its own key, as a new reading would have.
    v.key = "k" + std::to_string(size);
    v.loading = false;
    page->syncEditor(v);
    ASSERT_TRUE(v.ed);
    std::string shown(v.ed->Bytes());
    if (size == limit) {
      EXPECT_EQ(shown, v.diff);
    } else {
      EXPECT_EQ(shown, std::string(limit, 'x') + notice);
      // Only the editor's text is cut; the pane keeps the full diff.
      EXPECT_EQ(v.diff.size(), limit + 1);
    }
  }
}

// The page drawn by the harness.
class GitPageView : public GitPage {
 protected:
  void draw() {
    // Built at the first draw, when SetUp has already made the page, and then reused, so later
    // frames and clicks go to the same driver.
    if (!d) d = std::make_unique<zelk::uitest::Driver>(
                [this](zelk::ui::Ctx& c) {
                  // Poll comes before Layout, so the frame is laid out from the state Poll leaves.
                  page->Poll(c);
                  return page->Layout(c);
                },
                1400, 900);
    d->Repaint();
  }
  // Draws first, so a test can set a field of the page and ask at once. A miss prints all drawn
  // texts to help with a failure; checks that expect a miss print them as well.
  bool shows(const std::string& text) {
    draw();
    if (d->FindText(text) != nullptr) return true;
    for (const auto& t : d->Texts()) std::cerr << "[" << t.text << "] ";
    std::cerr << "\n";
    return false;
  }
  void click(const std::string& text) {
    draw();
    const auto* t = d->FindText(text);
    ASSERT_NE(t, nullptr) << text;
    // The small offset moves the click from the corner of the text to a point inside it.
    d->Click(t->x + 2, t->top + 2);
  }
  std::unique_ptr<zelk::uitest::Driver> d;
};

TEST_F(GitPageView, TrackingCaptions) {
  struct Case {
    gitx::Status st;
    std::string want;
  };
  auto st = [](std::string head, std::string up, int ahead, int behind) {
    gitx::Status s;
    s.Branch = "main";
    s.Head = std::move(head);
    s.Upstream = std::move(up);
    s.Ahead = ahead;
    s.Behind = behind;
    return s;
  };
  // The captions are decided in order: an empty head wins even with an upstream set, then a
  // missing upstream, then the two counts. A count of zero is left out, so 2 and 0 give "2 ahead"
  // without a "behind" part.
  const std::vector<Case> cases = {
      {st("", "origin/main", 0, 0), "No commits yet"},
      {st("abc", "", 0, 0), "Not tracking a remote branch"},
      {st("abc", "origin/main", 0, 0), "Up to date with origin/main"},
      {st("abc", "origin/main", 2, 0), "2 ahead of origin/main"},
      {st("abc", "origin/main", 2, 3), "2 ahead, 3 behind origin/main"},
      {st("abc", "origin/main", 0, 3), "3 behind origin/main"},
  };
  refresh();
  for (const Case& c : cases) {
    // The status is replaced in a copy of the snapshot, so every case can be drawn without a
    // remote or a new reading.
    auto s = std::make_shared<gitSnapshot>(*page->snap);
    s->status = c.st;
    page->snap = s;
    EXPECT_TRUE(shows(c.want)) << c.want;
  }
  auto s = std::make_shared<gitSnapshot>(*page->snap);
  s->status.Branch = "";
  s->status.Head = "0123456789abcdef";
  // A detached head is on no branch, so the flags copied from the real reading are cleared to
  // match.
  for (auto& b : s->branches) b.Current = false;
  page->snap = s;
  // The test engine's wide glyphs elide the branch select's label before its chevron.
  draw();
  bool detached = false;
  for (const auto& t : d->Texts()) detached = detached || t.text.rfind("Detached at 0123", 0) == 0;
  EXPECT_TRUE(detached);
}

TEST_F(GitPageView, SharedRepositoryShowsOnlyItsFiles) {
  // A second workspace inside the first one's repository: the page is pointed at api, while git's
  // root stays one level above.
  Write(repo.path, "api/_workspace.yaml", "kind: Workspace\nmetadata:\n  id: sub\n");
  repo.CommitAll("sub");
  Write(repo.path, "api/notes.txt", "x\n");
  Write(repo.path, "outside.txt", "x\n");
  rec.dir = base::JoinPath(repo.path, "api");
  refresh();
  // Paths count from the workspace, so api/notes.txt reads as notes.txt, and outside.txt is left
  // out.
  EXPECT_EQ(paths(page->snap->entries), std::vector<std::string>{"notes.txt"});
  EXPECT_TRUE(shows("Shared repository"));
  EXPECT_FALSE(page->snap->repo->Contained());
  std::string tooltip;
  // The tooltip is read from the node with this id, not from the drawn text; views of other types
  // are skipped by the cast.
  for (const auto& v : page->branchInfo(d->Ctx(), *page->snap)) {
    auto* n = dynamic_cast<zelk::ui::Node*>(v.get());
    if (n != nullptr && n->id == "git-shared") tooltip = n->tooltip;
  }
  // Git is asked for the root because its answer can differ from repo.path, for instance when the
  // temporary folder is reached through a symlink.
  std::string root = std::string(base::TrimSpace(G(repo.path, {"rev-parse", "--show-toplevel"})));
  EXPECT_EQ(tooltip, "The repository starts at " + root +
                         ", above this workspace. Only this workspace's files are shown.");
}

TEST_F(GitPageView, EmptyAndFailureStates) {
  refresh();
  EXPECT_TRUE(shows("No changes"));
  EXPECT_TRUE(shows("Everything in this workspace matches the last commit."));

  // No commits and no files: this needs another text than a clean tree, since there is no last
  // commit to match.
  TempRepo fresh;
  rec.dir = fresh.path;
  refresh();
  EXPECT_TRUE(shows("The repository has no commits, and this workspace has no files to commit."));
  EXPECT_TRUE(shows("No commits yet"));
  // Switches to the history directly; shows draws again, so the new tab is seen at once.
  page->tab = 1;
  EXPECT_TRUE(shows("No history yet"));
  page->tab = 0;

  auto plain = base::TempDir::Make("plain");
  ASSERT_TRUE(plain);
  rec.dir = plain->path();
  refresh();
  EXPECT_TRUE(page->snap->err && page->snap->err->Is(gitx::ErrNotRepo));
  EXPECT_TRUE(shows("This workspace is not in a Git repository"));
  EXPECT_TRUE(shows("Set up Git"));

  // A folder that does not exist is a different failure from one outside a repository, so it gets
  // the general text and a retry, not the setup offer.
  rec.dir = base::JoinPath(plain->path(), "missing");
  refresh();
  EXPECT_TRUE(shows("Git could not read the repository"));
  EXPECT_TRUE(shows("Check again"));
}

TEST_F(GitPageView, NotInstalledOpensTheDownloadPage) {
  auto bin = base::TempDir::Make("nogit");
  ASSERT_TRUE(bin);
  std::string log = base::JoinPath(bin->path(), "opened");
  std::string script = base::JoinPath(bin->path(), "xdg-open");
  // Stands in for the desktop's opener and appends its first argument to the log, one line per
  // call. It names /bin/sh in full and uses the shell's own echo, so it works with the reduced
  // search path.
  ASSERT_TRUE(base::WriteFileAtomic(script, "#!/bin/sh\necho \"$1\" >> '" + log + "'\n"));
  ::chmod(script.c_str(), 0755);
  // The search path belongs to the whole process, so it is put back right after each step that
  // needs the reduced one; other tests rely on finding git.
  std::string saved = base::GetPath();
  // Only the folder with the opener: /bin is /usr/bin here and holds git.
  base::SetPath(bin->path());
  // With this list empty and no git on the search path, the refresh has to end in ErrNoGit.
  page->gitPaths = std::vector<std::string>{};
  page->Refresh();
  settle(*page);
  base::SetPath(saved);
  ASSERT_TRUE(page->snap->err);
  ASSERT_TRUE(page->snap->err->Is(gitx::ErrNoGit)) << page->snap->err->Message();
  EXPECT_TRUE(shows("Git is not installed"));
  EXPECT_TRUE(shows(
      "Tavlen uses the Git installed on this computer. Install it with your system's package "
      "manager, for example: sudo apt install git."));
  // Set again so that the click finds the script above instead of a real opener.
  base::SetPath(bin->path());
  click("Download Git");
  base::SetPath(saved);
  std::string opened;
  // The script runs as its own process, so the log may appear only some time after the click;
  // until then a failed read counts as empty.
  for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
       opened.empty() && std::chrono::steady_clock::now() < end;) {
    opened = base::ReadFile(log).value_or("");
    if (opened.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Exactly one line also proves that the page was opened once.
  EXPECT_EQ(opened, std::string(kGitDownloadURL) + "\n");
  EXPECT_TRUE(rec.errors.empty());
}

TEST_F(GitPageView, DiffPaneStates) {
  Write(repo.path, "notes.txt", "changed\n");
  Write(repo.path, "requests/ping.yaml", "kind: Request\nmetadata:\n  id: req-ping\n  name: p2\n");
  ::chmod(base::JoinPath(repo.path, "envs/dev.yaml").c_str(), 0755);
  refresh();
  EXPECT_TRUE(shows("Changes (3)"));
  EXPECT_TRUE(shows("Select a change to see its diff."));

  // git prints a mode change's headers; a diff without any text gets the note.
  page->selectChange("envs/dev.yaml");
  settle(*page);
  EXPECT_TRUE(shows("new mode 100755"));
  // Emptied by hand, because git's headers for a mode change already count as text.
  page->changes.diff.clear();
  EXPECT_TRUE(shows("No content changes. Only the file's mode or its staged state differs."));

  // Another file shows "Loading…" until its diff comes; the same file keeps its diff meanwhile.
  page->selectChange("notes.txt");
  EXPECT_TRUE(shows("Loading\u2026"));
  settle(*page);
  EXPECT_FALSE(shows("Loading\u2026"));
  page->selectChange("notes.txt");
  EXPECT_FALSE(shows("Loading\u2026"));
  settle(*page);

  // Open: absent for a plain file, present for a request; a missing item toasts.
  EXPECT_FALSE(shows("Open"));
  page->selectChange("requests/ping.yaml");
  settle(*page);
  // Open still gets the request's kind and id, but reports failure, which leads to the toast.
  rec.openResult = false;
  click("Open");
  EXPECT_EQ(rec.opened, (std::vector<std::pair<std::string, std::string>>{{"Request", "req-ping"}}));
  EXPECT_EQ(rec.toasts, std::vector<std::string>{"This item is not in the workspace"});
  EXPECT_TRUE(shows("Request \u00b7 p2"));
}

TEST_F(GitPageView, DeletedItemHasNoOpen) {
  G(repo.path, {"rm", "--quiet", "requests/ping.yaml"});
  refresh();
  page->selectChange("requests/ping.yaml");
  settle(*page);
  // The item is named from the last commit, but the workspace has no such document any more, so
  // there is nothing to open.
  EXPECT_TRUE(shows("Request \u00b7 ping"));
  EXPECT_FALSE(shows("Open"));
  // The inclusion column stands first, narrow and without a heading.
  const auto& inc = page->changes.table->Columns.at(0);
  EXPECT_EQ(inc.ID, "inc");
  EXPECT_EQ(inc.Label, "");
  EXPECT_EQ(inc.Width, 40);
  EXPECT_TRUE(inc.Locked);
}

// Names from outside (a collection folder, a file, a rename, a branch, a commit's summary and
// author) hold a bidi override, isolates and a carriage return: every one shows escaped, so that
// no row reads as another, while selection and git go by the real paths.
TEST_F(GitPageView, NamesFromOutsideShowEscapedAndWorkByTheirRealPaths) {
  const std::string rlo = "\u202e";
  // Drawn raw, the override would turn round the letters after it, so that the name seems to end
  // in "html".
  const std::string folder = "audit " + rlo + "lmth.exe";
  const std::string request = "collections/" + folder + "/list\u2066.yaml";
  const std::string carriage = "notes\rREADME.txt";
  const std::string renamed = "requests/po\u2067ng.yaml";
  // This edit is committed at once, so it feeds the history checks and stays out of the list of
  // changes.
  Write(repo.path, "notes.txt", "by eve\n");
  G(repo.path, {"-c", "user.name=Eve " + rlo + "evE", "-c", "user.email=eve@example.test", "commit",
                "--quiet", "-a", "-m", "Fix " + rlo + "gnp.exe\n\nthe body"});
  G(repo.path, {"switch", "--quiet", "-c", "feature" + rlo + "x"});
  // The document has no name, so the label falls back to the folder's name and brings the override
  // into the item cells.
  Write(repo.path, "collections/" + folder + "/_collection.yaml",
        "kind: Collection\nmetadata:\n  id: col-x\n");
  Write(repo.path, request, "kind: Request\nmetadata:\n  id: req-x\n  name: list\n");
  Write(repo.path, carriage, "x\n");
  G(repo.path, {"mv", "requests/ping.yaml", renamed});
  refresh();
  ASSERT_FALSE(page->snap->err) << page->snap->err->Message();

  struct Row {
    std::string id;  // the path git gave
    std::string item;
    std::string file;
  };
  const std::vector<Row> want = {
      {"collections/" + folder + "/_collection.yaml", "audit \\u202elmth.exe",
       "collections/audit \\u202elmth.exe/_collection.yaml"},
      {request, "audit \\u202elmth.exe / list",
       "collections/audit \\u202elmth.exe/list\\u2066.yaml"},
      {renamed, "ping", "requests/ping.yaml \u2192 requests/po\\u2067ng.yaml"},
      {carriage, "notes\\rREADME.txt", "notes\\rREADME.txt"},
  };
  const auto& rows = page->changes.table->Rows;
  ASSERT_EQ(rows.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(want[i].file);
    EXPECT_EQ(rows[i].ID, want[i].id);
    EXPECT_EQ(rows[i].cell("item"), want[i].item);
    EXPECT_EQ(rows[i].cell("file"), want[i].file);
  }
  const auto& commits = page->commits->Rows;
  ASSERT_FALSE(commits.empty());
  EXPECT_EQ(commits[0].cell("subject"), "Fix \\u202egnp.exe");
  EXPECT_EQ(commits[0].cell("author"), "Eve \\u202eevE");

  // A row picked by its id reads the real file; the pane names it escaped.
  page->selectChange(rows[3].ID);
  settle(*page);
  ASSERT_FALSE(page->changes.err) << page->changes.err->Message();
  EXPECT_NE(page->changes.diff.find("+x"), std::string::npos) << page->changes.diff;
  EXPECT_TRUE(shows("notes\\rREADME.txt"));
  page->selectChange(rows[1].ID);
  settle(*page);
  EXPECT_TRUE(shows("Request \u00b7 audit \\u202elmth.exe / list"));
  draw();
  bool branch = false;
  for (const auto& t : d->Texts()) {
    // Compared by its start only, since the select may shorten a long label.
    branch = branch || t.text.starts_with("feature\\u202ex");
    // No drawn text on the whole page may hold any of these characters, not just the cells checked
    // above.
    for (const std::string& raw :
         {rlo, std::string("\r"), std::string("\u2066"), std::string("\u2067")}) {
      EXPECT_EQ(t.text.find(raw), std::string::npos) << "drawn raw: " << base::Printable(t.text);
    }
  }
  EXPECT_TRUE(branch) << "the branch picker names the branch escaped";

  // History: the commit's summary and author in its header too.
  page->tab = 1;
  page->selectCommit(commits[0].ID);
  settle(*page);
  draw();
  std::string header;
  for (const auto& t : d->Texts()) {
    // Finds the header by the author between its separators; the text stays empty, and the check
    // below fails, if none is drawn.
    if (t.text.find(" \u00b7 Eve ") != std::string::npos) header = t.text;
  }
  EXPECT_NE(header.find(" \u00b7 Eve \\u202eevE \u00b7 "), std::string::npos) << header;
  EXPECT_TRUE(shows("Fix \\u202egnp.exe"));
}

}  // namespace
}  // namespace tavlen::pages
