/*
 * Reads a workspace folder's repository on background threads and turns the reading into table
 * rows for the page. Refresh starts readGit, which fills a snapshot; setSnapshot then hands it to
 * the changes and commits tables and drops selections and exclusions whose path or commit is gone.
 * Jobs deliver through the shared queue: doFor appends an action under the mutex, and applyPending
 * runs it later on the thread that polls. Since a result can arrive after the user has moved on,
 * Refresh checks a sequence number and load checks the view's key before touching the page.
 */
#include "ui/pages/git.hpp"

#include <time.h>

#include <algorithm>
#include <future>
#include <thread>

#include "base/file.hpp"
#include "base/format.hpp"
#include "base/printable.hpp"
#include "base/strings.hpp"
#include "base/thread.hpp"
#include "zelk/icons/builtin.hpp"
#include "zelk/theme/theme.hpp"
#include "zelk/ui/core/ctx.hpp"

namespace tavlen::pages {

namespace zui = zelk::ui;
namespace icons = zelk::icons;

namespace {

zui::TableColumn column(std::string id, std::string label, float width, bool sortable, bool locked) {
  zui::TableColumn c;
  c.ID = std::move(id);
  c.Label = std::move(label);
  c.Width = width;
  c.Sortable = sortable;
  c.Locked = locked;
  return c;
}

}  // namespace

// The pointer goes into entries, so it dies when setSnapshot assigns a new list; use it at once
// and keep the path instead. A path not listed gives null.
const gitEntry* gitDiffView::entry(const std::string& path) const {
  for (const gitEntry& e : entries) {
    if (e.change.Path == path) return &e;
  }
  return nullptr;
}

void gitDiffView::clearSelection() {
  sel.clear();
  // Emptying the key also disowns a load still running: its action finds a different key and
  // returns. That action will then not reset loading, so it has to happen here.
  key.clear();
  diff.clear();
  err.reset();
  loading = false;
}

// No job has started yet, so wake can be set without the mutex; later changes go through SetWake,
// which locks.
Git::Git(GitDeps d) : deps(std::move(d)) { jobs->wake = deps.Wake; }

std::unique_ptr<Git> NewGitPage(GitDeps deps) {
  auto g = std::make_unique<Git>(std::move(deps));
  // The callbacks hold this raw pointer. Moving the unique_ptr out to the caller leaves the page
  // at the same address, so it stays valid until the page is destroyed.
  Git* page = g.get();
  page->changes.table = newFileTable(true, [page](const std::string& id) { page->selectChange(id); });
  page->changes.table->OnCellChange = [page](const std::string& row, const std::string& col,
                                             const std::string& value) {
    // "inc" is the id newFileTable gives the toggle column; with a different id here, ticks would
    // be ignored without an error.
    if (col == "inc") page->setIncluded(row, value);
  };
  page->history.table =
      newFileTable(false, [page](const std::string& id) { page->selectCommitFile(id); });

  auto commits = zui::NewTable(
      {
          column("hash", "Commit", 104, false, true),
          column("subject", "Message", 0, false, false),
          column("author", "Author", 150, false, false),
          column("date", "Date", 140, false, true),
      },
      {});
  commits->Actions.clear();
  commits->Editable = false;
  commits->Selectable = true;
  commits->MinHeight = 120;
  commits->CellHighlight = [](const std::string&, const std::string& col, const std::string& text) {
    std::vector<zui::TextSpan> spans;
    // Looked up on each call rather than captured, so a later theme is picked up without
    // rebuilding the table.
    const zelk::theme::Theme* th = zelk::theme::Current();
    if (col == "hash" && !text.empty() && th != nullptr) {
      spans.push_back(zui::TextSpan{0, static_cast<int64_t>(text.size()), th->ForegroundMuted});
    }
    return spans;
  };
  commits->OnRowClick = [page](const std::string& id) { page->selectCommit(id); };
  page->commits = commits;
  return g;
}

void Git::setIncluded(const std::string& path, const std::string& value) {
  // The page stores what is left out, not what is ticked, so a change that turns up in a later
  // reading is included by default.
  if (value == "1") {
    excluded.erase(path);
  } else {
    excluded.insert(path);
  }
}

// --- Background jobs.

void Git::doFor(std::chrono::seconds timeout, gitJob job) {
  std::shared_ptr<shared> q = jobs;
  // The job holds only the shared queue and what it captured, never the page.
  base::StartBackground("git-job", [q, timeout, job = std::move(job)] {
    base::Context ctx = q->life.WithTimeout(timeout);
    std::function<void()> action = job(ctx);
    std::function<void()> wake;
    {
      // The lock covers just the hand-over. The job has already run without it, so a slow git
      // command never holds up a poll.
      std::lock_guard<std::mutex> lock(q->mu);
      q->pending.push_back(std::move(action));
      wake = q->wake;
    }
    // The result is queued before the wake, or a woken thread could find the queue empty and miss
    // it. The copy of wake is called outside the lock, so it may itself reach code that takes the
    // mutex.
    if (wake) wake();
    ctx.Cancel();
  });
}

void Git::SetWake(std::function<void()> wake) {
  std::lock_guard<std::mutex> lock(jobs->mu);
  jobs->wake = std::move(wake);
}

bool Git::applyPending() {
  std::vector<std::function<void()>> taken;
  {
    std::lock_guard<std::mutex> lock(jobs->mu);
    // Swapping empties the queue in one step and lets the actions run without the lock. Actions
    // such as Refresh start new jobs, whose threads need the same mutex to deliver.
    taken.swap(jobs->pending);
  }
  for (auto& action : taken) {
    if (action) action();
  }
  // Counts empty actions too: a job that returned nothing still leads to a repaint.
  return !taken.empty();
}

void Git::Poll(zui::Ctx& ctx) {
  if (applyPending()) ctx.MarkNeedsPaint();
}

void Git::Refresh() {
  // Numbers this reading so that just the newest one lands. If reading 1 is still running when
  // reading 2 starts, refreshSeq is 2; the action of 1 sees 2 != 1 and returns, leaving loading
  // true until 2 arrives.
  uint64_t n = ++refreshSeq;
  loading = true;
  std::string dir;
  std::optional<base::Error> dirErr;
  if (deps.Dir) {
    if (auto d = deps.Dir()) {
      dir = *d;
    } else {
      // A failure to name the folder is passed to readGit and comes back as the snapshot's err, so
      // it reaches the page the same way as a git failure.
      dirErr = d.error();
    }
  }
  // Another folder's reading must not stay on screen; the same folder's does until the new one.
  if (snap && snap->dir != dir) snap.reset();
  // Copied here because the job runs on another thread and must not read the page's gitPaths.
  std::optional<std::vector<std::string>> known = gitPaths;
  doJob([this, n, dir, dirErr, known](const base::Context& ctx) -> std::function<void()> {
    auto s = std::make_shared<gitSnapshot>(readGit(ctx, dir, dirErr, known ? &*known : nullptr));
    return [this, n, s] {
      if (refreshSeq != n) return;
      loading = false;
      setSnapshot(s);
    };
  });
}

void Git::load(gitDiffView& view, const std::string& key,
               std::function<base::Result<std::string>(const base::Context&)> job) {
  // The previous diff text stays in the view while the new one loads; key, loading and err change
  // at once.
  view.key = key;
  view.loading = true;
  view.err.reset();
  // The job must not follow this pointer; the action it returns does, on the polling thread.
  gitDiffView* v = &view;
  doJob([v, key, job = std::move(job)](const base::Context& ctx) -> std::function<void()> {
    auto r = std::make_shared<base::Result<std::string>>(job(ctx));
    return [v, key, r] {
      // Another selection has replaced the key since, and the load that goes with it will reset
      // loading.
      if (v->key != key) return;
      std::string bytes = *r ? **r : std::string();
      // Has to be worked out before diff is overwritten below. It holds when the load succeeded,
      // an editor exists for the current selection and the text is unchanged.
      bool same = *r && v->ed && v->edSel == v->sel && bytes == v->diff;
      v->loading = false;
      v->diff = std::move(bytes);
      v->err = *r ? std::nullopt : std::optional<base::Error>(r->error());
      // The same text keeps the editor and its scroll position.
      if (same) v->edKey = key;
    };
  });
}

void Git::setSnapshot(gitSnapshotPtr s) {
  snap = s;
  // Exclusions survive for paths still listed. Once a file drops out of the changes its exclusion
  // goes too, so it is included again if it changes later.
  std::set<std::string> kept;
  for (const gitEntry& e : s->entries) {
    if (excluded.count(e.change.Path)) kept.insert(e.change.Path);
  }
  excluded.swap(kept);
  changes.entries = s->entries;
  changes.table->SetRows(entryRows(changes.entries, changes.sel, &excluded));
  if (!changes.sel.empty()) {
    if (changes.entry(changes.sel) != nullptr) {
      // Selecting the path again makes its diff follow the new reading.
      selectChange(changes.sel);
    } else {
      changes.clearSelection();
    }
  }
  commits->SetRows(commitRows(s->commits, selCommit));
  // snap was replaced above, so this searches the new commits. It also holds when no commit was
  // selected, and then the history side is emptied as well.
  if (commitOf(selCommit) == nullptr) {
    selCommit.clear();
    history.entries.clear();
    history.table->SetRows({});
    history.clearSelection();
  }
}

void Git::Close() {
  CancelJobs();
  for (gitDiffView* v : {&changes, &history}) {
    if (v->ed) v->ed->Close();
    // With the pointer gone, a second Close skips this editor.
    v->ed.reset();
  }
}

const gitx::Commit* Git::commitOf(const std::string& hash) const {
  // The result points into the snapshot and is valid for as long as that snapshot is alive.
  if (!snap || hash.empty()) return nullptr;
  for (const gitx::Commit& c : snap->commits) {
    if (c.Hash == hash) return &c;
  }
  return nullptr;
}

// --- Reading.

std::string readItemFile(const base::Context& ctx, const gitx::Repo& repo, const std::string& dir,
                         const gitx::Change& change) {
  if (change.Kind == gitx::ChangeKind::Deleted) {
    auto r = repo.ShowFile(ctx, "HEAD", change.Path);
    return r ? *r : std::string();
  }
  // A link is read as its text, as git stores it, never as the file it names.
  const std::string file = base::JoinPath(dir, change.Path);
  if (auto info = base::Lstat(file); info && info->is_link) {
    return base::ReadLink(file).value_or(std::string());
  }
  // A file that can't be read gives an empty string here; its change is still listed, with the
  // item judged from the path and no content.
  return base::ReadFileNoFollow(file).value_or(std::string());
}

int typeRank(const std::string& type) {
  // The loop bound below counts these names by hand, so change both together. "Workspace" ranks 0
  // and "Proto file" 5; a type not listed gets 99 and ranks behind them.
  static const char* const kOrder[] = {"Workspace",   "Collection", "Request",
                                       "Environment", "Test case",  "Proto file"};
  for (int i = 0; i < 6; ++i) {
    if (type == kOrder[i]) return i;
  }
  return 99;
}

void sortEntries(std::vector<gitEntry>& entries) {
  std::stable_sort(entries.begin(), entries.end(), [](const gitEntry& a, const gitEntry& b) {
    if (a.item.Type == b.item.Type) return label(a.item) < label(b.item);
    return typeRank(a.item.Type) < typeRank(b.item.Type);
  });
}

gitSnapshot readGit(const base::Context& ctx, const std::string& dir,
                    const std::optional<base::Error>& dirErr,
                    const std::vector<std::string>* knownPaths) {
  gitSnapshot s;
  s.dir = dir;
  if (dirErr) {
    s.err = dirErr;
    return s;
  }
  auto git = knownPaths ? gitx::Find(ctx, *knownPaths) : gitx::Find(ctx);
  if (!git) {
    s.err = git.error();
    return s;
  }
  s.version = git->Version();
  auto repo = gitx::Open(ctx, *git, dir);
  if (!repo) {
    s.err = repo.error();
    return s;
  }
  auto r = std::make_shared<const gitx::Repo>(std::move(*repo));
  // Set before the readings that can fail, so a snapshot with an error may still carry a usable
  // repo.
  s.repo = r;
  // The readings are independent git processes: they run side by side, and their results are
  // taken in order, so the first failure still ends the reading as if they ran one by one. The
  // log does not wait to learn whether HEAD names a commit: the status tells that.
  auto remote = std::async(std::launch::async, [&] { return r->Remote(ctx); });
  // A future from std::async with this policy waits in its destructor. An early return below
  // therefore still waits for the remaining readings, which keeps the reference captures of r and
  // ctx valid.
  auto status = std::async(std::launch::async, [&] { return r->Status(ctx); });
  auto branches = std::async(std::launch::async, [&] { return r->Branches(ctx); });
  auto log = std::async(std::launch::async, [&] { return r->logCommits(ctx, 200); });
  auto fail = [&](const base::Error& e) {
    s.err = e;
    return s;
  };
  auto rem = remote.get();
  if (!rem) return fail(rem.error());
  s.remote = rem->first;
  s.remoteURL = rem->second;
  auto st = status.get();
  if (!st) return fail(st.error());
  s.status = *st;
  std::tie(s.op, s.opMsg) = r->InProgress(ctx);
  auto br = branches.get();
  if (!br) return fail(br.error());
  s.branches = *br;
  for (const gitx::Change& c : s.status.Changes) {
    std::string content = readItemFile(ctx, *r, dir, c);
    s.entries.push_back(gitEntry{c, itemFor(c.Path, content)});
  }
  sortEntries(s.entries);
  auto lg = log.get();
  // An unborn branch has no history, and git's log fails there.
  if (s.status.Head.empty()) return s;
  if (!lg) return fail(lg.error());
  s.commits = std::move(*lg);
  return s;
}

// --- Rows.

std::string changeLabel(const gitx::Change& change) {
  switch (change.Kind) {
    case gitx::ChangeKind::Added: return "Added";
    case gitx::ChangeKind::Deleted: return "Deleted";
    case gitx::ChangeKind::Renamed: return "Renamed";
    case gitx::ChangeKind::Untracked: return "New";
    case gitx::ChangeKind::Conflicted: return "Conflicted";
    default: return "Modified";
  }
}

std::vector<zui::TableRow> entryRows(const std::vector<gitEntry>& entries, const std::string& sel,
                                     const std::set<std::string>* excluded) {
  std::vector<zui::TableRow> rows;
  rows.reserve(entries.size());
  for (const gitEntry& e : entries) {
    zui::TableRow row;
    row.ID = e.change.Path;
    row.Selected = e.change.Path == sel;
    row.Icon = icon(e.item);
    auto& cells = row.cells();
    cells["change"] = changeLabel(e.change);
    // The id stays the path git gave: selection and every operation go by it.
    cells["item"] = base::Printable(label(e.item));
    cells["type"] = e.item.Type;
    // A rename from a.yaml to b.yaml reads "a.yaml → b.yaml"; without an old path the new one
    // stands alone.
    cells["file"] =
        e.change.Kind == gitx::ChangeKind::Renamed && !e.change.OrigPath.empty()
            ? base::Printable(e.change.OrigPath) + " \u2192 " + base::Printable(e.change.Path)
            : base::Printable(e.change.Path);
    // A left-out path gets no "inc" cell at all. The history table passes no set, having no such
    // column.
    if (excluded != nullptr && !excluded->count(e.change.Path)) cells["inc"] = "1";
    rows.push_back(std::move(row));
  }
  return rows;
}

std::string printableText(std::string_view text) {
  return base::Join(base::PrintableLines(text), "\n");
}

std::vector<zui::TextSpan> changeColor(const zelk::theme::Theme& th, const std::string&,
                                       const std::string& colID, const std::string& text) {
  if (colID != "change" || text.empty()) return {};
  zelk::render::Color c = th.Warning;
  // Goes by the words changeLabel returns, so a label changed there must change here too.
  // "Modified" matches none and keeps the warning colour.
  if (text == "New" || text == "Added") {
    c = th.Success;
  } else if (text == "Deleted" || text == "Conflicted") {
    c = th.Error;
  } else if (text == "Renamed") {
    c = th.Accent;
  }
  return {zui::TextSpan{0, static_cast<int64_t>(text.size()), c}};
}

std::string commitTime(const std::optional<base::Time>& when) {
  if (!when) return "";
  time_t secs = static_cast<time_t>(
      std::chrono::duration_cast<std::chrono::seconds>(when->time_since_epoch()).count());
  struct tm local {};
  if (::localtime_r(&secs, &local) == nullptr) return "";
  char buf[32];
  // The text "2024-03-05 14:07" takes 16 of the 32 bytes; n is its length without the terminator.
  size_t n = ::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M", &local);
  return std::string(buf, n);
}

std::vector<zui::TableRow> commitRows(const std::vector<gitx::Commit>& commits,
                                      const std::string& selected) {
  std::vector<zui::TableRow> rows;
  rows.reserve(commits.size());
  for (const gitx::Commit& c : commits) {
    zui::TableRow row;
    // The full hash, which commitOf compares; the short one is for display.
    row.ID = c.Hash;
    row.Selected = c.Hash == selected;
    row.Icon = icons::GitCommitHorizontal;
    auto& cells = row.cells();
    cells["hash"] = c.Short;
    cells["subject"] = base::Printable(c.Subject);
    cells["author"] = base::Printable(c.Author);
    cells["date"] = commitTime(c.When);
    rows.push_back(std::move(row));
  }
  return rows;
}

zui::TablePtr newFileTable(bool inclusion, std::function<void(const std::string&)> onClick) {
  std::vector<zui::TableColumn> cols;
  if (inclusion) {
    zui::TableColumn inc = column("inc", "", 40, false, true);
    inc.Kind = zui::ColumnToggle;
    inc.IconOn = icons::SquareCheck;
    inc.IconOff = icons::Square;
    inc.TooltipOn = "In the next commit";
    inc.TooltipOff = "Left out of the next commit";
    cols.push_back(std::move(inc));
  }
  // These ids are the keys entryRows fills its cells under, and "change" is also the one
  // changeColor looks for.
  cols.push_back(column("change", "Change", 120, true, false));
  cols.push_back(column("item", "Item", 0, true, false));
  cols.push_back(column("type", "Type", 110, true, false));
  cols.push_back(column("file", "File", 0, true, false));
  auto t = zui::NewTable(std::move(cols), {});
  t->Actions.clear();
  t->Editable = false;
  t->Selectable = true;
  t->MinHeight = 80;
  t->CellHighlight = [](const std::string& row, const std::string& col, const std::string& text) {
    const zelk::theme::Theme* th = zelk::theme::Current();
    if (th == nullptr) return std::vector<zui::TextSpan>{};
    return changeColor(*th, row, col, text);
  };
  t->OnRowClick = std::move(onClick);
  return t;
}

}  // namespace tavlen::pages
