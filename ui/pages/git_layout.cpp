/*
 * Builds the Git page's views from the current snapshot and starts the loads that follow a
 * selection. Layout stacks a header over a body, and the body shows either a message about the
 * repository's state or one of two tabs, changes and history. Both tabs draw diffs through the
 * same pane, which keeps its text in an editor owned by a gitDiffView. The select functions set
 * the selection and start a keyed load; later frames draw whatever the fields then hold, so
 * loading, error and empty states are told apart by the order in which they are tested.
 */
#include <algorithm>

#include "base/format.hpp"
#include "base/printable.hpp"
#include "base/process.hpp"
#include "internal/prefs/manager.hpp"
#include "ui/container/response_view.hpp"
#include "ui/container/title_row.hpp"
#include "ui/pages/git.hpp"
#include "ui/pages/proxy.hpp"
#include "zelk/icons/builtin.hpp"
#include "zelk/theme/theme.hpp"
#include "zelk/ui/core/ctx.hpp"
#include "zelk/ui/panes/splitter.hpp"
#include "zelk/ui/widgets/button.hpp"
#include "zelk/ui/widgets/display_widgets.hpp"
#include "zelk/ui/widgets/paragraph.hpp"
#include "zelk/ui/widgets/tabs.hpp"
#include "zelk/ui/widgets/text.hpp"

namespace tavlen::pages {

namespace zui = zelk::ui;
namespace icons = zelk::icons;
using zelk::layout::Align;
using zelk::layout::Justify;

namespace {

// The diff pane never shows more than this of a diff.
constexpr size_t kDiffShowLimit = 2097152;
// Added after the cut text, so a shortened diff is longer than kDiffShowLimit by the length of
// this notice.
constexpr std::string_view kDiffCutNotice = "\n\u2026 the diff is too long to show in full\n";

// Falls back to the current theme when the context carries none. The result is a reference to a
// theme the caller does not own.
const zelk::theme::Theme& themeOf(zui::Ctx& ctx) {
  const zelk::theme::Theme* th = ctx.Theme();
  return th != nullptr ? *th : *zelk::theme::Current();
}

// A failure's text, which may quote names from outside.
zui::NodePtr errorText(const std::string& text) {
  return zui::Paragraph(printableText(text))->Style(zui::Spec{}.TextColor(zui::TokenError));
}

zui::TabModel tabModel(std::string title) {
  zui::TabModel t;
  t.Title = std::move(title);
  return t;
}

// The order of the tests matters: without a commit the upstream is not looked at, and the counts
// are read only once an upstream is known. With upstream origin/main, 2 ahead and 0 behind gives
// "2 ahead of origin/main", and 2 ahead and 3 behind gives "2 ahead, 3 behind origin/main". The
// last return is reached only with Ahead at zero and Behind not zero.
std::string trackingText(const gitx::Status& st) {
  if (st.Head.empty()) return "No commits yet";
  if (st.Upstream.empty()) return "Not tracking a remote branch";
  const std::string upstream = base::Printable(st.Upstream);
  if (st.Ahead == 0 && st.Behind == 0) return "Up to date with " + upstream;
  if (st.Behind == 0) return base::Sprintf("%d ahead of %s", st.Ahead, upstream);
  if (st.Ahead != 0) {
    return base::Sprintf("%d ahead, %d behind %s", st.Ahead, st.Behind, upstream);
  }
  return base::Sprintf("%d behind %s", st.Behind, upstream);
}

}  // namespace

// Fills the free space and centres its rows both ways. The buttons are moved into one row in the
// order given, so callers put the main action where they want it.
zui::ViewPtr gitEmpty(const zelk::theme::Theme& th, const icons::Icon& icon,
                      const std::string& title, const std::string& text,
                      std::vector<zui::ViewPtr> buttons) {
  const auto& sp = th.Spacing;
  return zui::Column(
             zui::Row(zui::Icon(icon, 2 * th.Metrics.IconSizeMD, th.ForegroundMuted))
                 ->Justify(Justify::Center),
             zui::Row(zui::Subtitle(title))->Justify(Justify::Center),
             zui::Paragraph(text)->TextAlign(Align::Center)->Style(
                 zui::Spec{}.TextColor(zui::TokenForegroundMuted)),
             zui::Row(std::move(buttons))->Gap(sp.S)->Justify(Justify::Center)->MarginTop(sp.S))
      ->Grow(1)
      ->Gap(sp.M)
      ->PaddingLeft(sp.XXL)
      ->PaddingRight(sp.XXL)
      ->PaddingTop(sp.L)
      ->PaddingBottom(sp.L)
      ->Justify(Justify::Center);
}

zui::ViewPtr Git::Layout(zui::Ctx& ctx) {
  const auto& th = themeOf(ctx);
  return zui::Column(header(ctx), zui::HLine(th.Stroke.Thin, th.Border),
                     zui::Column(body(ctx))->Grow(1))
      ->Grow(1)
      ->Background(zui::TokenSurface);
}

zui::ViewPtr Git::header(zui::Ctx& ctx) {
  const auto& sp = themeOf(ctx).Spacing;
  std::vector<zui::ViewPtr> items;
  items.push_back(zui::Title("Git"));
  // Guards both dereferences of snap below: branch details and remote actions need a snapshot that
  // was read without an error.
  bool ok = snap && !snap->err;
  if (ok) {
    for (auto& v : branchInfo(ctx, *snap)) items.push_back(std::move(v));
  }
  items.push_back(zui::Spacer());
  // busy is both flag and caption: empty means no operation is running, otherwise it holds the
  // text to show.
  if (!busy.empty()) items.push_back(zui::Caption(busy));
  if (ok) {
    for (auto& v : remoteActions(ctx, *snap)) items.push_back(std::move(v));
  }
  // Offered in every state, also without a snapshot or after an error, since reading again is the
  // way out of those. It is held back by loading alone, not by busy.
  items.push_back(zui::Button("git-refresh", "Refresh")
                      ->IconStart(icons::RefreshCw)
                      ->Ghost()
                      ->HoverFill()
                      ->Disabled(loading)
                      ->OnClick([this] { Refresh(); }));
  return zui::Row(std::move(items))
      ->Gap(sp.S)
      ->Align(Align::Center)
      ->PaddingLeft(sp.M)
      ->PaddingRight(sp.M)
      ->PaddingTop(sp.S)
      ->PaddingBottom(sp.S);
}

std::vector<zui::ViewPtr> Git::branchInfo(zui::Ctx& ctx, const gitSnapshot& s) {
  std::vector<zui::ViewPtr> out;
  const gitx::Status& st = s.status;
  // An empty branch name is taken as a detached head, shown by the first seven characters of its
  // hash: 3f2a9c1d04 becomes "Detached at 3f2a9c1".
  std::string branch =
      !st.Branch.empty() ? base::Printable(st.Branch) : "Detached at " + st.Head.substr(0, 7);
  out.push_back(branchPicker(ctx, s, branch));
  out.push_back(branchMenu(s));
  // In a narrow window the branch picker and this line give way; the buttons after them never do.
  const std::string tracking = trackingText(st);
  // The tooltip repeats the whole text, because the caption may be cut with an ellipsis.
  out.push_back(zui::Caption(tracking)->Ellipsis(zui::EllipsisEnd)->Tooltip(tracking));
  // Contained is false when the repository's root lies above the workspace, so the badge explains
  // why changes elsewhere in that repository are not listed.
  if (s.repo && !s.repo->Contained()) {
    auto badge = zui::Badge("Shared repository")
                     ->Tooltip("The repository starts at " + base::Printable(s.repo->Root) +
                               ", above this workspace. Only this workspace's files are shown.");
    badge->id = "git-shared";
    out.push_back(badge);
  }
  return out;
}

// Tests run from least to most known: no snapshot, then the two errors that have their own remedy,
// then any other error, then the tabs. The general error test must stay after the specific ones or
// it would swallow them, and nothing may read snap before the first test.
zui::ViewPtr Git::body(zui::Ctx& ctx) {
  const auto& th = themeOf(ctx);
  if (!snap) return emptyMessage(th, icons::GitBranch, "Reading the repository\u2026", "");
  if (snap->err && snap->err->Is(gitx::ErrNoGit)) return notInstalled(ctx);
  // The button is primary only where it stands alone; beside "Set up Git" it is left plain so that
  // one action leads.
  auto checkAgain = [this](bool primary) {
    auto b = zui::Button("git-check", "Check again")
                 ->IconStart(icons::RefreshCw)
                 ->Disabled(loading)
                 ->OnClick([this] { Refresh(); });
    if (primary) b->Primary();
    return b;
  };
  if (snap->err && snap->err->Is(gitx::ErrNotRepo)) {
    auto init = zui::Button("git-init", "Set up Git")
                    ->Primary()
                    ->IconStart(icons::GitBranchPlus)
                    ->Disabled(!busy.empty())
                    ->OnClick([this] { initRepo(); });
    return gitEmpty(th, icons::GitBranch, "This workspace is not in a Git repository",
                    "Set up a repository in its folder, " + base::Printable(snap->dir) +
                        ", to keep a history of its changes and share them "
                        "through a remote. Local secrets and cookies stay out of it.",
                    {init, checkAgain(false)});
  }
  if (snap->err) {
    return gitEmpty(th, icons::TriangleAlert, "Git could not read the repository",
                    printableText(snap->err->Message()), {checkAgain(true)});
  }
  // The count is left out at zero: no entries gives "Changes", three give "Changes (3)".
  size_t n = snap->entries.size();
  std::vector<zui::TabModel> tabs = {
      tabModel(n > 0 ? base::Sprintf("Changes (%d)", n) : "Changes"), tabModel("History")};
  auto strip = zui::Tabs("git-tabs", std::move(tabs))
                   ->Selected(tab)
                   ->Closable(false)
                   ->TabBackground(th.Background)
                   ->OnSelectItem([this](int64_t i, const std::string&) { tab = static_cast<int>(i); });
  // Any tab index other than 1 falls to the changes pane.
  zui::ViewPtr pane = tab == 1 ? historyPane(ctx) : changesPane(ctx);
  return zui::Column(strip, zui::Column(pane)->Grow(1))->Grow(1);
}

zui::ViewPtr Git::notInstalled(zui::Ctx& ctx) {
  auto download = zui::Button("git-download", "Download Git")
                      ->IconStart(icons::Download)
                      ->OnClick([this] {
                        // Opening the browser can fail; the error goes to the window's callback if
                        // one is set and is otherwise dropped.
                        if (auto st = base::OpenURL(kGitDownloadURL); !st && deps.Error) {
                          deps.Error(st.error());
                        }
                      });
  auto check = zui::Button("git-check", "Check again")
                   ->Primary()
                   ->IconStart(icons::RefreshCw)
                   ->Disabled(loading)
                   ->OnClick([this] { Refresh(); });
  return gitEmpty(themeOf(ctx), icons::GitBranch, "Git is not installed",
                  "Tavlen uses the Git installed on this computer. Install it with your "
                  "system's package manager, for example: sudo apt install git.",
                  {download, check});
}

zui::ViewPtr Git::changesPane(zui::Ctx& ctx) {
  const auto& th = themeOf(ctx);
  if (changes.entries.empty()) {
    // An empty list means two different things: with a commit the workspace matches it, without
    // one there is nothing to commit yet.
    bool head = snap && !snap->status.Head.empty();
    return emptyMessage(th, icons::CircleCheck, "No changes",
                        head ? "Everything in this workspace matches the last commit."
                             : "The repository has no commits, and this workspace has no files "
                               "to commit.");
  }
  std::vector<zui::ViewPtr> first;
  // While an operation is in progress its banner takes the commit bar's place, so the two are
  // never shown together.
  if (inOperation()) {
    first.push_back(opBanner(ctx));
  } else {
    first.push_back(commitBar(ctx));
  }
  first.push_back(zui::ViewOf(changes.table)->Grow(1));
  auto left = zui::Column(std::move(first))->Gap(th.Spacing.XS)->Grow(1);
  // The selected path is looked up again on each build. If no entry has it, diffPane gets null and
  // shows the hint instead.
  return splitPane(ctx, "git-changes", left,
                   diffPane(ctx, changes, changes.entry(changes.sel),
                            "Select a change to see its diff."));
}

zui::ViewPtr Git::historyPane(zui::Ctx& ctx) {
  const auto& th = themeOf(ctx);
  if (!snap || snap->commits.empty()) {
    return emptyMessage(th, icons::GitCommitHorizontal, "No history yet",
                        "Commits that change this workspace show here.");
  }
  zui::ViewPtr detail;
  // commitBusy is tested before the file list because selectCommit empties that list first;
  // otherwise a commit still loading would be reported as having changed no files.
  if (selCommit.empty()) {
    detail = paneCard(th, {ui::container::MutedParagraph("Select a commit to see what it changed.")});
  } else if (commitBusy) {
    detail = paneCard(th, {ui::container::MutedParagraph("Loading\u2026")});
  } else if (commitErr) {
    detail = paneCard(th, {errorText(commitErr->Message())});
  } else if (!history.entries.empty()) {
    std::vector<zui::ViewPtr> col;
    // commitHeader may return null, in which case the file table takes the whole column.
    if (auto h = commitHeader(ctx)) col.push_back(std::move(h));
    col.push_back(zui::ViewOf(history.table)->Grow(1));
    detail = splitPane(ctx, "git-commit", zui::Column(std::move(col))->Gap(th.Spacing.XS)->Grow(1),
                       diffPane(ctx, history, history.entry(history.sel),
                                "Select a file to see its diff."));
  } else {
    detail = paneCard(th, {ui::container::MutedParagraph("This commit changed no files in this workspace.")});
  }
  return zui::Splitter("git-history-split", zui::AxisVertical, zui::ViewOf(commits)->Grow(1),
                       detail)
      ->Percents(35, 65)
      ->HandleOnHover()
      ->Grow(1);
}

zui::ViewPtr Git::splitPane(zui::Ctx&, const std::string& id, zui::ViewPtr first,
                            zui::ViewPtr second) {
  // The setting names the direction of the dividing line, so UseHorizontalSplit puts the panes one
  // above the other. Without prefs they sit side by side.
  bool stacked = prefs != nullptr && prefs->GetGlobalConfig().Spec.General.UseHorizontalSplit;
  // The suffix turns "git-changes" into "git-changes-split", giving each caller's splitter its own
  // id.
  return zui::Splitter(id + "-split", stacked ? zui::AxisVertical : zui::AxisHorizontal,
                       zui::Column(std::move(first))->Grow(1), std::move(second))
      ->Percents(45, 55)
      ->HandleOnHover()
      ->Grow(1);
}

zui::ViewPtr Git::diffPane(zui::Ctx& ctx, gitDiffView& view, const gitEntry* entry,
                           const std::string& hint) {
  const auto& th = themeOf(ctx);
  if (entry == nullptr) return paneCard(th, {ui::container::MutedParagraph(hint)});
  // The tab is recognised by the address of the view, so callers must pass the page's own changes
  // member and not a copy. Conflict handling, Open and Discard depend on it and do not appear for
  // history.
  bool inChanges = &view == &changes;
  if (inChanges && entry->change.Kind == gitx::ChangeKind::Conflicted) {
    return resolvePane(ctx, *entry);
  }
  const std::string name = base::Printable(label(entry->item));
  std::string title = entry->item.Type == "File" ? name : entry->item.Type + " \u00b7 " + name;
  std::vector<zui::ViewPtr> buttons;
  if (inChanges) {
    // Open needs an item with an ID and a file that still exists, so a deleted file gets only
    // Discard.
    if (!entry->item.ID.empty() && entry->change.Kind != gitx::ChangeKind::Deleted) {
      // The click runs after this build, when the entry list may have been replaced, so the
      // handler holds a copy rather than the entry pointer.
      gitEntry copy = *entry;
      buttons.push_back(zui::Button("git-open-item", "Open")
                            ->IconStart(icons::SquareArrowOutUpRight)
                            ->Ghost()
                            ->HoverFill()
                            ->OnClick([this, copy] { openItem(&copy); }));
    }
    gitEntry target = *entry;
    buttons.push_back(zui::Button("git-discard", "Discard")
                          ->IconStart(icons::Undo2)
                          ->Ghost()
                          ->HoverFill()
                          ->Disabled(!busy.empty())
                          ->Tooltip("Put this file back the way the last commit has it")
                          ->OnClick([this, target] { confirmDiscard(target); }));
  }
  auto head =
      zui::Row(zui::Column(zui::Strong(title), zui::Caption(base::Printable(entry->change.Path)))
                   ->Gap(th.Spacing.XXS)
                   ->Grow(1),
               zui::Row(std::move(buttons))->Gap(th.Spacing.XS))
          ->Gap(th.Spacing.S)
          ->Align(Align::Center);
  zui::ViewPtr content;
  // Loading shows only if the editor has nothing for the selected path. When the same path is read
  // again after a refresh, the old diff stays on screen until the new one arrives, which avoids a
  // flicker.
  if (view.loading && (!view.ed || view.edSel != view.sel)) {
    content = ui::container::MutedParagraph("Loading\u2026");
  } else if (view.err) {
    content = errorText(view.err->Message());
  } else if (view.loading || !view.diff.empty()) {
    syncEditor(view);
    ui::container::Deps services = deps.Container ? deps.Container() : ui::container::Deps{};
    content = zui::Column(ui::container::ResponseEditorMenu(view.ed, ctx, "changes.diff", services))
                  ->Grow(1);
  } else {
    content = ui::container::MutedParagraph("No content changes. Only the file's mode or its staged state differs.");
  }
  return paneCard(th, {head, content});
}

// Called on each build of a diff, so it returns early unless a finished load brought a new key. A
// diff that changed under an unchanged key would not be shown; each load therefore needs a key
// that changes with its content.
void Git::syncEditor(gitDiffView& view) {
  if (view.loading || (view.ed && view.edKey == view.key)) return;
  std::string text;
  if (view.diff.size() > kDiffShowLimit) {
    text.reserve(kDiffShowLimit + kDiffCutNotice.size());
    text.append(view.diff, 0, kDiffShowLimit);
    text.append(kDiffCutNotice);
  } else {
    text = view.diff;
  }
  // Must come before diffTokens: the tokens are computed from the same text the editor receives,
  // so the colours line up with it.
  text = diffShown(text);
  view.edKey = view.key;
  view.edSel = view.sel;
  auto hl = std::make_unique<staticHighlighter>(diffTokens(text));
  view.ed = ui::container::ReplaceEditor(view.ed, text, std::move(hl));
}

// --- Selection.

void Git::selectChange(const std::string& path) {
  const gitEntry* e = changes.entry(path);
  // Checked before anything is written, so an unknown path or a missing repository leaves the
  // current selection alone.
  if (e == nullptr || !snap || !snap->repo) return;
  changes.sel = path;
  // A conflicted file is loaded for resolving instead of as a diff, matching diffPane, which sends
  // it to resolvePane.
  if (e->change.Kind == gitx::ChangeKind::Conflicted) {
    loadResolve(path);
    return;
  }
  // The job owns a share of the repository and a copy of the change, so a refresh that replaces
  // snap cannot pull them away while it runs.
  std::shared_ptr<const gitx::Repo> repo = snap->repo;
  gitx::Change change = e->change;
  // The refresh number is part of the key because a working file can change under the same path:
  // a.txt goes from "4:a.txt" to "5:a.txt" after a refresh, and the editor is rebuilt.
  load(changes, base::Sprintf("%d:%s", refreshSeq, path),
       [repo, change](const base::Context& ctx) { return repo->Diff(ctx, change); });
}

void Git::selectCommit(const std::string& hash) {
  const gitx::Commit* c = commitOf(hash);
  // Choosing the commit that is already selected stops here, so its files are not read again.
  if (c == nullptr || !snap->repo || selCommit == hash) return;
  selCommit = hash;
  // Names the commit whose answer is awaited; the job's result is compared with it before being
  // applied.
  commitKey = hash;
  commitBusy = true;
  commitErr.reset();
  // Clears the previous commit's files, rows and selection at once, so they never appear under the
  // new commit while it loads.
  history.entries.clear();
  history.table->SetRows({});
  history.clearSelection();
  std::shared_ptr<const gitx::Repo> repo = snap->repo;
  gitx::Commit commit = *c;
  // Works in two steps: this function gathers the files into local data, and the function it
  // returns writes the result to the page's fields.
  doJob([this, repo, commit](const base::Context& ctx) -> std::function<void()> {
    auto files = repo->CommitChanges(ctx, commit);
    // Shared so that copying the returned function does not copy the list.
    auto entries = std::make_shared<std::vector<gitEntry>>();
    std::optional<base::Error> err;
    if (files) {
      for (const gitx::Change& ch : *files) {
        std::string rev = commit.Hash;
        // A deleted file is no longer in the commit itself, so its content, from which the item is
        // derived, is read from the first parent.
        if (ch.Kind == gitx::ChangeKind::Deleted && !commit.Parents.empty()) {
          rev = commit.Parents.front();
        }
        // A failed read counts as empty content, so the file is still listed instead of failing
        // the whole commit.
        auto content = repo->ShowFile(ctx, rev, ch.Path);
        entries->push_back(gitEntry{ch, itemFor(ch.Path, content ? *content : std::string())});
      }
      sortEntries(*entries);
    } else {
      err = files.error();
    }
    std::string hash = commit.Hash;
    return [this, hash, entries, err] {
      // Drops late answers. If A is chosen and then B, A's result finds commitKey at B and
      // returns, leaving commitBusy set until B's own result arrives.
      if (commitKey != hash) return;
      commitBusy = false;
      commitErr = err;
      history.entries = *entries;
      history.table->SetRows(entryRows(history.entries, "", nullptr));
      // A commit with a single file opens its diff directly; with more, the user picks one.
      if (history.entries.size() == 1) selectCommitFile(history.entries.front().change.Path);
    };
  });
}

void Git::selectCommitFile(const std::string& path) {
  const gitEntry* e = history.entry(path);
  const gitx::Commit* c = commitOf(selCommit);
  if (e == nullptr || c == nullptr || !snap->repo) return;
  history.sel = path;
  std::shared_ptr<const gitx::Repo> repo = snap->repo;
  gitx::Commit commit = *c;
  gitx::Change change = e->change;
  // Unlike in selectChange the key has no refresh number, since a commit's content is fixed by its
  // hash. The hash keeps the same path in two commits apart.
  load(history, commit.Hash + ":" + path, [repo, commit, change](const base::Context& ctx) {
    return repo->CommitDiff(ctx, commit, change);
  });
}

void Git::openItem(const gitEntry* entry) {
  if (entry == nullptr || entry->item.ID.empty() || !deps.Open) return;
  // Open reports false when it could not show the item, for instance one listed by an old commit,
  // and the toast tells the user so.
  if (!deps.Open(entry->item.Kind, entry->item.ID) && deps.Toast) {
    deps.Toast("This item is not in the workspace");
  }
}

}  // namespace tavlen::pages
