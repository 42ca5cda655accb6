/*
 * Drives the branch, merge, revert and conflict parts of the git page: it draws their views and
 * dialogs from the latest snapshot and runs the git work behind them. A user's step hands action()
 * a job that calls the repository and returns a closure, which reports the outcome and refreshes
 * the page. Merge and revert share afterStop(), since either can halt on conflicts. Conflicts are
 * then settled file by file through the one resolve state, which loadResolve() fills,
 * resolvePane() draws and saveResolution() turns into file content, until finish() or
 * confirmAbort() ends the operation.
 */
#include "base/format.hpp"
#include "base/printable.hpp"
#include "base/strings.hpp"
#include "ui/container/response_view.hpp"
#include "ui/container/title_row.hpp"
#include "ui/pages/git.hpp"
#include "ui/pages/proxy.hpp"
#include "zelk/icons/builtin.hpp"
#include "zelk/theme/theme.hpp"
#include "zelk/ui/core/ctx.hpp"
#include "zelk/ui/widgets/button.hpp"
#include "zelk/ui/widgets/paragraph.hpp"
#include "zelk/ui/widgets/select.hpp"
#include "zelk/ui/widgets/text.hpp"
#include "zelk/ui/widgets/toggles.hpp"

namespace tavlen::pages {

namespace zui = zelk::ui;
namespace icons = zelk::icons;
using zelk::layout::Align;

namespace {

// Falls back to theme::Current() when the context carries no theme, so callers can hold a
// reference without a null check.
const zelk::theme::Theme& themeOf(zui::Ctx& ctx) {
  const zelk::theme::Theme* th = ctx.Theme();
  return th != nullptr ? *th : *zelk::theme::Current();
}

std::string lower(const std::string& s) { return base::ToLowerASCII(s); }

zui::MenuItem menuEntry(std::string label, std::function<void()> run, bool disabled) {
  zui::MenuItem m;
  m.Label = std::move(label);
  m.OnSelect = std::move(run);
  m.Disabled = disabled;
  return m;
}

}  // namespace

// Callers splice the result into sentences such as "Abort the merge?". OpNone, like other values
// the switch doesn't list, gives an empty string.
std::string opName(gitx::Op op) {
  switch (op) {
    case gitx::Op::OpMerge: return "merge";
    case gitx::Op::OpRevert: return "revert";
    case gitx::Op::OpRebase: return "rebase";
    case gitx::Op::OpCherryPick: return "cherry-pick";
    default: return "";
  }
}

// Returns the remote's name with its slash, so that switchBranch() can cut it off by length:
// "origin/fix" gives "origin/", 7 characters, and leaves "fix". Only the first slash counts, so
// "origin/fix/auth" leaves "fix/auth". A local branch gives an empty prefix even when its name
// holds a slash.
std::string remotePrefix(const gitx::Branch& b) {
  if (!b.Remote) return "";
  size_t slash = b.Name.find('/');
  return slash == std::string::npos ? "" : b.Name.substr(0, slash + 1);
}

// Also false while there is no snapshot yet.
bool Git::inOperation() const { return snap && snap->op != gitx::Op::OpNone; }

// --- Branches.

zui::ViewPtr Git::branchPicker(zui::Ctx&, const gitSnapshot& s, const std::string& fallback) {
  std::vector<zui::SelectOption> options;
  // Stays -1 when no listed branch is current, as with a detached HEAD or a repository without
  // commits. The fallback option then takes the first place.
  int64_t selected = -1;
  for (const gitx::Branch& b : s.branches) {
    // options.size() is the index that the push below is about to fill.
    if (b.Current) selected = static_cast<int64_t>(options.size());
    // Drawn escaped, picked by the name git gave.
    const std::string shown = base::Printable(b.Name);
    options.push_back(zui::SelectOption{b.Remote ? shown + " (remote)" : shown, b.Name});
  }
  if (selected < 0) {
    // The empty value matches no branch in the callback, so choosing the fallback does nothing.
    options.insert(options.begin(), zui::SelectOption{fallback, ""});
    selected = 0;
  }
  // A copy for the callback, which runs after this call has returned, when the snapshot behind s
  // may have been replaced.
  std::vector<gitx::Branch> branches = s.branches;
  return zui::Select("git-branch", std::move(options))
      ->Width(220)
      ->Shrink(1)
      ->Selected(selected)
      ->Disabled(!busy.empty() || s.op != gitx::Op::OpNone)
      ->OnChange([this, branches](const std::string& v) {
        // Compares the raw names kept as option values, not the escaped labels. Skipping the
        // current branch keeps a repeated pick from starting a switch.
        for (const gitx::Branch& b : branches) {
          if (b.Name == v && !b.Current) switchBranch(b);
        }
      });
}

zui::ViewPtr Git::branchMenu(const gitSnapshot& s) {
  // While a job runs or git is in the middle of an operation, the items stay visible but disabled.
  bool blocked = !busy.empty() || s.op != gitx::Op::OpNone;
  std::vector<zui::MenuItem> items;
  // An empty Head means there is no commit yet for a new branch to start from.
  items.push_back(menuEntry("New branch\u2026", [this] { askNewBranch(); },
                            blocked || s.status.Head.empty()));
  // A detached HEAD has no branch to merge into, so the item is left out instead of disabled. With
  // fewer than two branches there is nothing to merge from.
  if (!s.status.Branch.empty()) {
    items.push_back(menuEntry(
        "Merge a branch into " + base::Printable(s.status.Branch) + "\u2026",
        [this] { askMerge(); }, blocked || s.branches.size() < 2));
  }
  return zui::IconButton("git-branch-menu", icons::GitBranchPlus)
      ->Tooltip("Branch actions")
      ->Menu(std::move(items));
}

void Git::switchBranch(const gitx::Branch& b) {
  if (blockedByDirty("Switching branches")) return;
  if (!snap || !snap->repo) return;
  // The job holds its own reference to the repository, so a refresh that replaces snap can't
  // destroy it during the run. The other jobs here do the same.
  std::shared_ptr<const gitx::Repo> repo = snap->repo;
  // The outer lambda does the repository work with captured values only; the closure it returns is
  // what touches the page. Keep that split when changing a job.
  action("Switching\u2026", [this, repo, b](const base::Context& ctx) -> std::function<void()> {
    base::Status st = repo->Switch(ctx, b);
    return [this, st, b] {
      if (!st) {
        fail(st.error());
        return;
      }
      // The files on disk now belong to another branch, so open tabs are reloaded before the page
      // refreshes.
      if (deps.Reload) deps.Reload();
      if (deps.Toast) {
        // Names the local branch: picking "origin/fix" reports "Switched to fix".
        deps.Toast("Switched to " + base::Printable(b.Name.substr(remotePrefix(b).size())));
      }
      Refresh();
    };
  });
}

void Git::askNewBranch() {
  zui::DialogHost* host = dialogs();
  if (host == nullptr || !snap) return;
  // Taken when the dialog opens, so the branch is created in the repository the user was looking
  // at. Unlike switchBranch(), this path neither checks for unsaved tabs nor reloads them.
  std::shared_ptr<const gitx::Repo> repo = snap->repo;
  zui::InputOpts o;
  o.Title = "New branch";
  o.Placeholder = "Branch name, such as fix/auth-headers";
  o.OnOK = [this, repo](const std::string& text) {
    // Trimming comes before the empty check, so a name of blanks alone is dropped without an
    // error. Other unusable names are left to CreateBranch(), whose error goes to fail().
    std::string name(base::TrimSpace(text));
    if (name.empty() || !repo) return;
    action("Creating branch\u2026", [this, repo, name](const base::Context& ctx) -> std::function<void()> {
      base::Status st = repo->CreateBranch(ctx, name);
      return [this, st, name] {
        if (!st) {
          fail(st.error());
          return;
        }
        if (deps.Toast) deps.Toast("Created and switched to " + base::Printable(name));
        Refresh();
      };
    });
  };
  host->ShowInputOpts(std::move(o));
}

// --- Merging.

void Git::askMerge() {
  zui::DialogHost* host = dialogs();
  if (host == nullptr || !snap) return;
  // Refused before the dialog opens, so nobody picks a branch for a merge that can't start.
  if (blockedByDirty("Merging")) return;
  std::vector<zui::SelectOption> options;
  for (const gitx::Branch& b : snap->branches) {
    if (!b.Current) options.push_back(zui::SelectOption{base::Printable(b.Name), b.Name});
  }
  // Reached when the current branch is the only one. front() below needs at least one option.
  if (options.empty()) return;
  // Shared by the dialog's body, which can be built more than once, and its Merge action, so a
  // pick survives redraws and reaches merge(). It starts as the first option, which makes pressing
  // Merge at once merge what the select shows.
  auto chosen = std::make_shared<std::string>(options.front().Value);
  std::string current = base::Printable(snap->status.Branch);
  zui::DialogOpts o;
  o.Title = "Merge into " + current;
  o.Width = 440;
  o.Height = 260;
  o.Body = [this, options, chosen, current](zui::Ctx& ctx) -> zui::ViewPtr {
    const auto& sp = themeOf(ctx).Spacing;
    int64_t sel = 0;
    // The select wants an index while chosen holds a name, so each draw looks the index up again.
    for (size_t i = 0; i < options.size(); ++i) {
      if (options[i].Value == *chosen) sel = static_cast<int64_t>(i);
    }
    return zui::Column(zui::Paragraph("Bring another branch's commits into " + current +
                                      ". Fields both branches changed differently are listed "
                                      "for you to choose from."),
                       zui::Select("git-merge-pick", options)
                           ->Selected(sel)
                           ->OnChange([chosen](const std::string& v) { *chosen = v; }))
        ->Gap(sp.M)
        ->Padding(sp.L);
  };
  o.Actions.push_back(zui::DialogAction{"Cancel", false, false, false, nullptr});
  o.Actions.push_back(
      zui::DialogAction{"Merge", true, false, false, [this, chosen] { merge(*chosen); }});
  host->Show(std::move(o));
}

void Git::merge(const std::string& branch) {
  // Checked here as well as in askMerge(): tabs can gain edits while the dialog is open, and
  // offerMerge() comes here without that first check.
  if (blockedByDirty("Merging")) return;
  if (!snap || !snap->repo) return;
  std::shared_ptr<const gitx::Repo> repo = snap->repo;
  action("Merging\u2026", [this, repo, branch](const base::Context& ctx) -> std::function<void()> {
    // Three outcomes: an error, true when git stopped on conflicts, false when the merge went
    // through. They are unpacked here because the closure below carries only plain values.
    auto r = repo->Merge(ctx, branch);
    std::optional<base::Error> err = r ? std::nullopt : std::optional<base::Error>(r.error());
    bool stopped = r && *r;
    return [this, err, stopped, branch] {
      afterStop(err, stopped, "Merged " + base::Printable(branch));
    };
  });
}

// The common end of merge() and revert(). Stopping on conflicts isn't an error: it moves the page
// to tab 0 and replaces the success text with a hint on what to do next. Tabs are reloaded either
// way, because a stopped merge has already changed files on disk.
void Git::afterStop(const std::optional<base::Error>& err, bool stopped, const std::string& text) {
  if (err) {
    fail(*err);
    return;
  }
  if (deps.Reload) deps.Reload();
  if (stopped) {
    tab = 0;
    if (deps.Toast) deps.Toast("Some fields changed on both sides. Pick a version for each, then finish.");
  } else if (deps.Toast) {
    deps.Toast(text);
  }
  Refresh();
}

// Turns the error into a question when this branch and its upstream have both moved on. Without a
// dialog host or a known upstream there is nothing to ask, so the error is shown as it is.
void Git::offerMerge(const base::Error& err) {
  zui::DialogHost* host = dialogs();
  // Copied now, so that the answer merges the upstream named in the question even if a refresh
  // changes the snapshot in between.
  std::string upstream = snap ? snap->status.Upstream : "";
  if (host == nullptr || upstream.empty()) {
    fail(err);
    return;
  }
  host->ShowAction(
      "Merge the remote's changes?",
      "This branch and " + base::Printable(upstream) +
          " both have new commits. Tavlen can merge them, field by field, and lists "
          "any field both sides changed differently for you to choose.",
      [this, upstream] { merge(upstream); }, nullptr);
}

// Call it only while an operation is under way: opName() gives an empty name for OpNone, and the
// warning sentence would have a hole in it. Merge and revert can be ended from here and get a
// conflict count with two buttons; other operations get a text that points to the terminal.
zui::ViewPtr Git::opBanner(zui::Ctx& ctx) {
  const auto& th = themeOf(ctx);
  const auto& sp = th.Spacing;
  gitx::Op op = snap ? snap->op : gitx::Op::OpNone;
  std::string name = opName(op);
  std::vector<zui::ViewPtr> items;
  if (op == gitx::Op::OpMerge || op == gitx::Op::OpRevert) {
    size_t conflicts = 0;
    // Counts files, not fields: a file with two clashing fields adds one.
    for (const gitEntry& e : changes.entries) {
      if (e.change.Kind == gitx::ChangeKind::Conflicted) ++conflicts;
    }
    std::string count = conflicts == 0   ? "Every conflict is resolved"
                        : conflicts == 1 ? "1 file has conflicts"
                                         : base::Sprintf("%d files have conflicts", conflicts);
    // snap can't be null here, because op is a merge or a revert only if it was read from a
    // snapshot.
    std::string title =
        !snap->opMsg.empty() ? base::Printable(snap->opMsg) : "A " + name + " is in progress";
    items.push_back(zui::Icon(icons::GitMerge, th.Metrics.IconSizeSM, th.Accent));
    items.push_back(zui::Column(zui::Strong(title), zui::Caption(count))->Gap(sp.XXS)->Grow(1));
    items.push_back(zui::Button("git-abort", "Abort")->Disabled(!busy.empty())->OnClick([this] {
      confirmAbort();
    }));
    // Waits for the count to reach zero, so a file still in conflict can't be committed from here.
    // Abort waits only for a running job.
    items.push_back(zui::Button("git-finish", op == gitx::Op::OpMerge ? "Finish merge" : "Finish revert")
                        ->Primary()
                        ->Disabled(!busy.empty() || conflicts > 0)
                        ->OnClick([this] { finish(); }));
  } else {
    items.push_back(zui::Icon(icons::TriangleAlert, th.Metrics.IconSizeSM, th.Warning));
    items.push_back(zui::Paragraph("A " + name +
                                   " is in progress. Finish or abort it in a terminal, then "
                                   "refresh.")
                        ->Grow(1));
  }
  return zui::Row(std::move(items))
      ->Gap(sp.S)
      ->Align(Align::Center)
      ->PaddingLeft(sp.M)
      ->PaddingRight(sp.M)
      ->PaddingTop(sp.S)
      ->PaddingBottom(sp.S);
}

void Git::confirmAbort() {
  zui::DialogHost* host = dialogs();
  if (host == nullptr) return;
  // Aborting puts files back to an earlier state, so unsaved tabs block it before the question is
  // asked.
  if (blockedByDirty("Aborting")) return;
  if (!snap || !snap->repo) return;
  std::shared_ptr<const gitx::Repo> repo = snap->repo;
  // Captured with the question, so the answer aborts the operation that the title names.
  gitx::Op op = snap->op;
  host->ShowAction("Abort the " + opName(op) + "?",
                   "The branch and its files go back to how they were before it started, and the "
                   "versions you picked are lost.",
                   [this, repo, op] {
                     action("Aborting\u2026", [this, repo, op](const base::Context& ctx) -> std::function<void()> {
                       base::Status st = repo->Abort(ctx, op);
                       return [this, st] {
                         if (!st) {
                           fail(st.error());
                           return;
                         }
                         if (deps.Reload) deps.Reload();
                         Refresh();
                       };
                     });
                   },
                   nullptr);
}

// Runs with unsaved tabs too and doesn't reload them, unlike the steps that replace workspace
// files. Conflicts aren't counted here: opBanner() does that and disables the button.
void Git::finish() {
  if (!snap || !snap->repo) return;
  std::shared_ptr<const gitx::Repo> repo = snap->repo;
  gitx::Op op = snap->op;
  action("Committing\u2026", [this, repo, op](const base::Context& ctx) -> std::function<void()> {
    base::Status st = repo->Continue(ctx, op);
    return [this, st, op] {
      if (!st) {
        fail(st.error());
        return;
      }
      if (deps.Toast) deps.Toast("Finished the " + opName(op));
      Refresh();
    };
  });
}

// --- Commit header and revert.

zui::ViewPtr Git::commitHeader(zui::Ctx& ctx) {
  // The selection may match no commit; the header is then left out.
  const gitx::Commit* c = commitOf(selCommit);
  if (c == nullptr) return nullptr;
  const auto& sp = themeOf(ctx).Spacing;
  // The button keeps its handler after this call, while c points at data held elsewhere, so the
  // handler gets a copy.
  gitx::Commit commit = *c;
  return zui::Row(zui::Column(zui::Strong(base::Printable(c->Subject)),
                              zui::Caption(c->Short + " \u00b7 " + base::Printable(c->Author) +
                                           " \u00b7 " + commitTime(c->When)))
                      ->Gap(sp.XXS)
                      ->Grow(1),
                  zui::Button("git-revert", "Revert")
                      ->IconStart(icons::Undo2)
                      ->Ghost()
                      ->HoverFill()
                      ->Tooltip("Make a new commit that undoes this one")
                      ->Disabled(!busy.empty() || inOperation())
                      ->OnClick([this, commit] { confirmRevert(commit); }))
      ->Gap(sp.S)
      ->Align(Align::Center)
      ->PaddingLeft(sp.S)
      ->PaddingRight(sp.S)
      ->PaddingTop(sp.XS)
      ->PaddingBottom(sp.XS);
}

void Git::confirmRevert(const gitx::Commit& commit) {
  zui::DialogHost* host = dialogs();
  if (host == nullptr) return;
  // Stands ahead of the dialog, so the question isn't asked while tabs hold unsaved edits.
  if (blockedByDirty("Reverting")) return;
  host->ShowAction(
      "Revert \u201c" + base::Printable(commit.Subject) + "\u201d?",
      "Tavlen makes a new commit that undoes its changes. The commit stays in the "
      "history.",
      [this, commit] { revert(commit); }, nullptr);
}

// Expects the check for unsaved tabs to be done already, as confirmRevert() does on the way in
// from the commit header.
void Git::revert(const gitx::Commit& commit) {
  if (!snap || !snap->repo) return;
  std::shared_ptr<const gitx::Repo> repo = snap->repo;
  action("Reverting\u2026", [this, repo, commit](const base::Context& ctx) -> std::function<void()> {
    // As with Merge(), true means that git stopped on conflicts, and afterStop() treats the two
    // alike.
    auto r = repo->Revert(ctx, commit);
    std::optional<base::Error> err = r ? std::nullopt : std::optional<base::Error>(r.error());
    bool stopped = r && *r;
    std::string text = "Reverted " + commit.Short;
    return [this, err, stopped, text] { afterStop(err, stopped, text); };
  });
}

// --- Conflict resolution.

std::pair<std::string, std::string> Git::sideNames() const {
  // Both names come back ready to draw, so callers must not escape them again. A detached HEAD has
  // no branch name and becomes "This branch". In a revert the other side isn't a branch, hence its
  // own name.
  std::string ours =
      snap && !snap->status.Branch.empty() ? base::Printable(snap->status.Branch) : "This branch";
  std::string theirs = snap && snap->op == gitx::Op::OpRevert ? "The revert" : "Incoming";
  return {ours, theirs};
}

// Reads the base, own and incoming versions of one file and merges them in a job, unless the state
// already belongs to this file and refresh.
void Git::loadResolve(const std::string& path) {
  // The refresh number is part of the key: "4:requests/users.yaml" no longer matches once a
  // refresh has raised it to 5, so the versions are read anew and earlier picks are dropped.
  std::string key = base::Sprintf("%d:%s", refreshSeq, path);
  if (key == resolve.key) return;
  // Replaces the whole state, so picks and errors of the previous file can't show up under this
  // one. The key is set before the job starts, which lets a repeated call return early instead of
  // starting a second job.
  resolve = gitResolve{};
  resolve.path = path;
  resolve.key = key;
  resolve.loading = true;
  if (!snap || !snap->repo) return;
  std::shared_ptr<const gitx::Repo> repo = snap->repo;
  doJob([this, repo, path, key](const base::Context& ctx) -> std::function<void()> {
    auto versions = repo->ConflictVersions(ctx, path);
    // When the job ends, exactly one of err, merged and whole is set, and resolvePane() chooses
    // its form by that.
    std::shared_ptr<yamlmerge::Result> merged;
    std::string whole;
    std::optional<base::Error> err;
    gitx::Versions v;
    if (!versions) {
      err = versions.error();
    } else {
      v = *versions;
      if (path.ends_with(".yaml")) {
        // Takes a reference, because a view into a by-value parameter would dangle. A side without
        // the file stays nullopt, which is how a deletion reaches the merge.
        auto toView = [](const std::optional<std::string>& s) {
          return s ? std::optional<std::string_view>(*s) : std::nullopt;
        };
        auto m = yamlmerge::Merge(toView(v.Base), toView(v.Ours), toView(v.Theirs));
        if (m) {
          merged = std::make_shared<yamlmerge::Result>(std::move(*m));
        } else {
          whole = "Tavlen can't merge this file field by field: " + m.error().Message();
        }
      } else {
        whole = "This isn't a Tavlen file, so Tavlen can't merge it field by field.";
      }
    }
    return [this, key, merged, whole, err, v] {
      // Another selection or a refresh may have replaced the state while the job ran. A late
      // result for the old key is dropped.
      if (resolve.key != key) return;
      resolve.loading = false;
      resolve.err = err;
      resolve.versions = v;
      resolve.merged = merged;
      resolve.whole = whole;
      // One open pick for each conflict, or an empty list when there is no field merge.
      resolve.sides.assign(merged ? merged->Conflicts.size() : 0, yamlmerge::SideNone);
    };
  });
}

// Draws one side of a conflict as a radio with its value below. A field that is gone shows
// "Removed" and a present one without text shows "Empty", so the two can't be mistaken for each
// other.
zui::ViewPtr Git::choice(zui::Ctx& ctx, const std::string& id, const std::string& side,
                         const yamlmerge::Value& value, bool selected, std::function<void()> click) {
  const auto& th = themeOf(ctx);
  zui::ViewPtr shown;
  if (yamlmerge::IsMissing(value)) {
    shown = ui::container::MutedParagraph("Removed");
  } else if (std::string text = yamlmerge::Show(value); !text.empty()) {
    shown = zui::Paragraph(printableText(text))->Style(zui::Spec{}.TextColor(zui::TokenForeground));
  } else {
    shown = ui::container::MutedParagraph("Empty");
  }
  auto col = zui::Column(zui::Radio(id, side)->Check(selected)->OnClick(std::move(click)),
                         zui::Column(shown)->PaddingLeft(th.Spacing.XL))
                 ->Gap(th.Spacing.XXS)
                 ->Padding(th.Spacing.S)
                 ->Radius(th.Radius.Medium)
                 ->Border(zui::TokenBorder, th.Stroke.Thin);
  if (selected) col->BackgroundColor(th.Selected);
  return col;
}

// The choice for files that have no field merge: one version or the other as a whole. A side
// without a version deleted the file, so its button offers the deletion and passes nullopt to
// resolveWith().
zui::ViewPtr Git::wholeFileChoice(zui::Ctx& ctx) {
  const auto& sp = themeOf(ctx).Spacing;
  auto [ours, theirs] = sideNames();
  // Lower-cased for the middle of a sentence: "Incoming" gives "Keep incoming's version". The own
  // side is a branch name and keeps its case.
  std::string other = lower(theirs);
  // The path and both versions are copied, so a button writes the content it was drawn for even if
  // loadResolve() has moved on to another file.
  std::string path = resolve.path;
  std::optional<std::string> o = resolve.versions.Ours;
  std::optional<std::string> t = resolve.versions.Theirs;
  auto keep = zui::Button("git-res-whole-o", o ? "Keep " + ours + "'s version"
                                               : "Delete it, as " + ours + " did")
                  ->Disabled(!busy.empty())
                  ->OnClick([this, path, o] { resolveWith(path, o); });
  auto take = zui::Button("git-res-whole-t", t ? "Keep " + other + "'s version"
                                               : "Delete it, as " + other + " did")
                  ->Disabled(!busy.empty())
                  ->OnClick([this, path, t] { resolveWith(path, t); });
  return zui::Column(ui::container::MutedParagraph(printableText(resolve.whole)),
                     zui::Row(keep, take)->Gap(sp.S))
      ->Gap(sp.M);
}

// The order of the checks matters: err, merged and whole mean something only once loading is over
// and the path matches.
zui::ViewPtr Git::resolvePane(zui::Ctx& ctx, const gitEntry& entry) {
  const auto& th = themeOf(ctx);
  const auto& sp = th.Spacing;
  auto head =
      zui::Column(zui::Strong(entry.item.Type + " \u00b7 " + base::Printable(label(entry.item))),
                  zui::Caption(base::Printable(entry.change.Path)))
          ->Gap(sp.XXS);
  // Until loadResolve() has reached this entry, the state describes another file, whose versions
  // mustn't appear under this name.
  if (resolve.path != entry.change.Path || resolve.loading) {
    return paneCard(th, {head, ui::container::MutedParagraph("Reading both versions\u2026")});
  }
  // No buttons here: a version that couldn't be read would otherwise look like one that was
  // deleted.
  if (resolve.err) {
    return paneCard(th, {head, zui::Paragraph(printableText(resolve.err->Message()))
                                   ->Style(zui::Spec{}.TextColor(zui::TokenError))});
  }
  if (!resolve.merged) return paneCard(th, {head, wholeFileChoice(ctx)});

  const auto& conflicts = resolve.merged->Conflicts;
  size_t n = conflicts.size();
  // A merge without clashes still needs a save, since the merged text is only in memory and the
  // file stays marked as conflicted until then.
  std::string intro =
      n == 0   ? "Both sides changed this file, in different fields. Tavlen merged them; save to "
                 "mark it resolved."
      : n == 1 ? "Both sides changed one field differently. Pick the version to keep; every "
                 "other change is merged."
               : base::Sprintf("Both sides changed %d fields differently. Pick the version to "
                               "keep for each; every other change is merged.",
                               n);
  auto [ours, theirs] = sideNames();
  std::vector<zui::ViewPtr> blocks;
  bool missing = false;
  for (size_t i = 0; i < n; ++i) {
    const yamlmerge::Conflict& c = conflicts[i];
    // A pick list shorter than the conflicts isn't read past its end; a conflict without an entry
    // counts as not picked.
    yamlmerge::Side pick = i < resolve.sides.size() ? resolve.sides[i] : yamlmerge::SideNone;
    if (pick == yamlmerge::SideNone) missing = true;
    blocks.push_back(
        zui::Column(
            zui::Strong(c.Path.empty() ? "The whole file" : base::Printable(c.Path)),
            choice(ctx, base::Sprintf("git-res-%d-o", i), ours, c.Ours, pick == yamlmerge::SideOurs,
                   [this, i] {
                     // The index is checked at click time, because loadResolve() may have emptied
                     // the picks after this pane was drawn.
                     if (i < resolve.sides.size()) resolve.sides[i] = yamlmerge::SideOurs;
                   }),
            choice(ctx, base::Sprintf("git-res-%d-t", i), theirs, c.Theirs,
                   pick == yamlmerge::SideTheirs,
                   [this, i] {
                     if (i < resolve.sides.size()) resolve.sides[i] = yamlmerge::SideTheirs;
                   }))
            ->Gap(sp.XS)
            ->PaddingBottom(sp.M));
  }
  std::vector<zui::ViewPtr> row;
  // With a single conflict these buttons would only repeat its two radios.
  if (n > 1) {
    row.push_back(zui::Button("git-res-all-o", "All from " + ours)->Ghost()->HoverFill()->OnClick([this] {
      for (auto& s : resolve.sides) s = yamlmerge::SideOurs;
    }));
    row.push_back(zui::Button("git-res-all-t", "All from " + lower(theirs))
                      ->Ghost()
                      ->HoverFill()
                      ->OnClick([this] {
                        for (auto& s : resolve.sides) s = yamlmerge::SideTheirs;
                      }));
  }
  row.push_back(zui::Spacer());
  // One open pick is enough to disable saving. With no conflicts missing stays false, so the
  // button is ready at once.
  auto save = zui::Button("git-res-save", "Mark resolved")
                  ->Primary()
                  ->Disabled(missing || !busy.empty())
                  ->OnClick([this] { saveResolution(); });
  if (missing) save->Tooltip("Pick a version for every field first");
  row.push_back(save);
  return paneCard(th, {head, zui::Paragraph(intro),
                       zui::Scroll("git-res-scroll", zui::Column(std::move(blocks))->Gap(sp.S))->Grow(1),
                       zui::Row(std::move(row))->Gap(sp.S)->Align(Align::Center)});
}

void Git::saveResolution() {
  if (!resolve.merged) return;
  // Apply() combines the merged fields with the picks. Choosing the side that deleted the whole
  // document yields no content, which resolveWith() passes on as a deletion.
  auto r = resolve.merged->Apply(resolve.sides);
  if (!r) {
    if (deps.Error) deps.Error(r.error());
    return;
  }
  resolveWith(resolve.path, *r);
}

// Both kinds of pane end here. No content means that the file is deleted. The job copies path and
// content, so callers may pass fields of resolve, which the next load resets.
void Git::resolveWith(const std::string& path, const std::optional<std::string>& content) {
  if (blockedByDirty("Resolving")) return;
  if (!snap || !snap->repo) return;
  std::shared_ptr<const gitx::Repo> repo = snap->repo;
  action("Resolving\u2026", [this, repo, path, content](const base::Context& ctx) -> std::function<void()> {
    base::Status st = repo->Resolve(ctx, path, content);
    return [this, st] {
      if (!st) {
        fail(st.error());
        return;
      }
      if (deps.Reload) deps.Reload();
      Refresh();
    };
  });
}

}  // namespace tavlen::pages
