/*
 * Carries out what the user asks of the repository: set-up, commits, discards, remotes, pulls,
 * pushes and clones. An operation copies what it needs from the page, runs through action on a
 * background thread, and returns a step that reports the outcome and usually refreshes. Remote
 * operations go through network, which adds saved credentials and turns a refused sign-in into a
 * dialog that retries. The dialogs share one form, whose problem text marks a dialog reopened
 * after rejected input, so it has to be cleared on every way out. Background code must keep to its
 * copies; page fields belong to the returned steps.
 */
#include <stdlib.h>

#include <memory>

#include "base/file.hpp"
#include "base/format.hpp"
#include "base/printable.hpp"
#include "base/strings.hpp"
#include "base/url.hpp"
#include "internal/gitx/remote.hpp"
#include "internal/repository/clone.hpp"
#include "internal/repository/gitignore.hpp"
#include "ui/container/response_view.hpp"
#include "ui/container/title_row.hpp"
#include "ui/pages/git.hpp"
#include "zelk/icons/builtin.hpp"
#include "zelk/theme/theme.hpp"
#include "zelk/ui/core/ctx.hpp"
#include "zelk/ui/widgets/button.hpp"
#include "zelk/ui/widgets/paragraph.hpp"
#include "zelk/ui/widgets/text.hpp"
#include "zelk/ui/widgets/text_field.hpp"

namespace tavlen::pages {

namespace zui = zelk::ui;
namespace icons = zelk::icons;
using zelk::layout::Align;

namespace {

// Ten times the 30 seconds doJob gives a reading, since a push or clone depends on the network and
// on how much there is to send.
constexpr auto kActionTimeout = std::chrono::seconds(300);
constexpr std::string_view kExampleURL = "https://git.example.com/team/api.git";
constexpr std::string_view kExampleSSH = "git@git.example.com:team/api.git";

std::string trimmed(std::string_view s) { return std::string(base::TrimSpace(s)); }

// Fields hold what was typed (trimming each keystroke would eat the space before the next word of
// a path); the ends are trimmed once, when the form is sent.
gitForm submitted(gitForm f) {
  // Name and email are left as typed; askIdentity trims those itself.
  f.url = trimmed(f.url);
  f.username = trimmed(f.username);
  f.token = trimmed(f.token);
  return f;
}

const zelk::theme::Theme& themeOf(zui::Ctx& ctx) {
  // A context without a theme falls back to the current one, which must then exist, as it is
  // dereferenced.
  const zelk::theme::Theme* th = ctx.Theme();
  return th != nullptr ? *th : *zelk::theme::Current();
}

// The form dialogs' body: a column with gap S and padding L.
zui::ViewPtr formBody(zui::Ctx& ctx, std::vector<zui::ViewPtr> views) {
  const auto& sp = themeOf(ctx).Spacing;
  return zui::Column(std::move(views))->Gap(sp.S)->Padding(sp.L)->Grow(1);
}

// The git credential store seen through the program's keychain.
class keychainBridge final : public gitx::Keychain {
 public:
  // The pointer is used without a check, so it must not be null; credentials() builds a bridge
  // just when a keychain is set.
  explicit keychainBridge(std::shared_ptr<keychain::Keychain> k) : k_(std::move(k)) {}
  base::Result<std::string> Get(const std::string& service, const std::string& account) override {
    auto r = k_->Get(service, account);
    // The git code knows a missing entry by its own error, not the keychain's. Without this
    // translation, "nothing saved" would look like a broken keychain; other errors pass through as
    // they are.
    if (!r && r.error().Is(keychain::kNotFound)) {
      return base::Fail(base::Error(gitx::ErrKeychainNotFound));
    }
    return r;
  }
  base::Status Set(const std::string& service, const std::string& account,
                   const std::string& value) override {
    return k_->Set(service, account, value);
  }
  base::Status Delete(const std::string& service, const std::string& account) override {
    auto st = k_->Delete(service, account);
    // Deleting an entry that isn't there is translated in the same way as in Get.
    if (!st && st.error().Is(keychain::kNotFound)) {
      return base::Fail(base::Error(gitx::ErrKeychainNotFound));
    }
    return st;
  }

 private:
  std::shared_ptr<keychain::Keychain> k_;
};

zui::MenuItem menuItem(std::string label, std::function<void()> run, bool disabled) {
  zui::MenuItem m;
  m.Label = std::move(label);
  m.OnSelect = std::move(run);
  m.Disabled = disabled;
  return m;
}

}  // namespace

// The new error holds text and no kind, so a later Is check can't recognise what it was made from.
base::Error gitMessage(std::string sentence) { return base::Error(std::move(sentence)); }

base::Error gitError(const base::Error& err, const gitSnapshot* snap) {
  // Gives known kinds of failure a sentence that tells the user what to do next; other errors come
  // back unchanged with their own text.
  if (err.Is(gitx::ErrDiverged)) {
    return gitMessage(
        "This branch and the remote both have new commits. Tavlen can't combine them yet: merge "
        "or rebase in a terminal, then refresh.");
  }
  if (err.Is(gitx::ErrRemoteAhead)) {
    return gitMessage("The remote has commits this branch doesn't have. Pull them first, then push.");
  }
  if (err.Is(gitx::ErrNoRemoteBranch)) {
    // With the branch "main" the sentence says "no branch named main yet"; without a snapshot or a
    // branch name it says "this branch".
    std::string branch = snap != nullptr && !snap->status.Branch.empty()
                             ? base::Printable(snap->status.Branch)
                             : "this branch";
    return gitMessage("The remote has no branch named " + branch + " yet. Push to create it.");
  }
  return err;
}

std::string hostOf(const std::string& url) {
  auto u = base::ParseUrl(url);
  if (!u || u->host.empty()) return url;
  return u->host;
}

zui::NodePtr fieldLabel(const std::string& text) {
  return zui::Text(text)->Style(zui::Spec{}.TextColor(zui::TokenForegroundMuted));
}

// --- The runner and its failures.

void Git::action(std::string caption, gitJob job) {
  // Set before the job starts, so the next layout already shows the buttons of commitBar and
  // remoteActions as disabled.
  busy = std::move(caption);
  doFor(kActionTimeout, [this, job = std::move(job)](const base::Context& ctx) {
    std::function<void()> step = job(ctx);
    return std::function<void()>([this, step = std::move(step)] {
      // Cleared before the step runs, because a step may start another action. After the identity
      // is saved, for example, the step calls commit, whose new caption would be wiped if this
      // came second.
      busy.clear();
      if (step) step();
    });
  });
}

// Rewording and escaping leave an error with text alone. Callers that treat a kind specially, as
// network does with ErrNeedsAuth and ErrDiverged, must test for it before coming here.
void Git::fail(const base::Error& err) {
  // git's own text quotes the names it failed on.
  if (deps.Error) deps.Error(gitMessage(printableText(gitError(err, snap.get()).Message())));
  // A command that failed may still have changed something, so the page reads the state again
  // instead of trusting the old snapshot.
  Refresh();
}

bool Git::blockedByDirty(const std::string& verb) {
  // Callers stop when this returns true. The verb starts a sentence, so it is passed as "Pulling"
  // or "Discarding".
  if (!deps.HasDirty || !deps.HasDirty()) return false;
  if (deps.Error) {
    deps.Error(gitMessage("Save or close the tabs with unsaved changes first. " + verb +
                          " replaces workspace files, and those tabs would still hold the old "
                          "versions."));
  }
  return true;
}

// Null when the window offers no dialogs; the dialogs here then return without showing anything.
zui::DialogHost* Git::dialogs() { return deps.Dialogs ? deps.Dialogs() : nullptr; }

std::unique_ptr<gitx::Keychain> Git::credentials() {
  // Without a keychain each call gets a new, empty memory store, so what is written to it lasts no
  // longer than that object.
  if (!keys) return std::make_unique<gitx::MemoryKeychain>();
  return std::make_unique<keychainBridge>(keys);
}

std::string Git::keychainName() const { return keys ? keys->Name() : "Keychain"; }

zui::ViewPtr Git::formProblem() {
  // Null stands for "no problem", and the dialog bodies test for it before adding the paragraph.
  if (form.problem.empty()) return nullptr;
  return zui::Paragraph(printableText(form.problem))->Style(zui::Spec{}.TextColor(zui::TokenError));
}

// --- Set-up, commit, identity, discard.

void Git::initRepo() {
  if (!snap) return;
  std::string dir = snap->dir;
  // The job looks for git itself, as there may be no repo object yet, and works from copies of the
  // folder and the search paths.
  std::optional<std::vector<std::string>> known = gitPaths;
  action("Setting up\u2026", [this, dir, known](const base::Context& ctx) -> std::function<void()> {
    auto git = known ? gitx::Find(ctx, *known) : gitx::Find(ctx);
    base::Status st;
    if (!git) {
      st = base::Fail(git.error());
    } else {
      st = gitx::Init(ctx, *git, dir);
      // Runs just after a successful init. Either failure ends up in st and is reported by the
      // same step.
      if (st) st = repository::EnsureGitignore(dir);
    }
    return [this, st] {
      if (!st) {
        fail(st.error());
        return;
      }
      if (deps.Toast) deps.Toast("Git is set up. Commit the workspace to start its history.");
      Refresh();
    };
  });
}

std::vector<gitx::Change> Git::included() const {
  std::vector<gitx::Change> out;
  // Walks the listed changes and not the exclusions, so an excluded path that is no longer listed
  // has no effect.
  for (const gitEntry& e : changes.entries) {
    if (!excluded.count(e.change.Path)) out.push_back(e.change);
  }
  return out;
}

zui::ViewPtr Git::commitBar(zui::Ctx& ctx) {
  const auto& sp = themeOf(ctx).Spacing;
  size_t n = included().size();
  std::string msg = trimmed(message);
  // A message of nothing but spaces counts as empty, because the trimmed text is tested.
  bool possible = n > 0 && !msg.empty() && busy.empty();
  auto field = zui::TextField("git-message", message)
                   ->Placeholder("Commit message")
                   ->OnChange([this](const std::string& v) { message = v; })
                   ->OnSubmit([this, possible](const std::string&) {
                     // The Enter key doesn't pass through the disabled button, and commit()
                     // doesn't look at busy, so the condition is checked here as well.
                     if (possible) commit();
                   })
                   ->Grow(1);
  // Shows how many changes go in: with three listed and one left out it reads "Commit 2".
  auto button = zui::Button("git-commit", n == 0 ? "Commit" : base::Sprintf("Commit %d", n))
                    ->Primary()
                    ->IconStart(icons::GitCommitHorizontal)
                    ->Disabled(!possible)
                    ->OnClick([this] { commit(); });
  // Names one missing thing at a time, the selection before the message.
  if (n == 0) {
    button->Tooltip("Tick the changes to commit");
  } else if (msg.empty()) {
    button->Tooltip("Write a commit message");
  }
  std::vector<zui::ViewPtr> second = {
      zui::Button("git-all", "Select all")->Ghost()->HoverFill()->OnClick([this] {
        includeAll(true);
      }),
      zui::Button("git-none", "Select none")->Ghost()->HoverFill()->OnClick([this] {
        includeAll(false);
      }),
      zui::Spacer()};
  if (deps.HasDirty && deps.HasDirty()) {
    second.push_back(zui::Caption("Unsaved tabs are not in the commit until you save them")
                         ->Style(zui::Spec{}.TextColor(zui::TokenWarning)));
  }
  return zui::Column(zui::Row(field, button)->Gap(sp.S)->Align(Align::Center),
                     zui::Row(std::move(second))->Gap(sp.XXS)->Align(Align::Center))
      ->Gap(sp.XS)
      ->PaddingLeft(sp.S)
      ->PaddingRight(sp.S)
      ->PaddingTop(sp.XS)
      ->PaddingBottom(sp.XS);
}

void Git::includeAll(bool include) {
  for (const gitEntry& e : changes.entries) {
    if (include) {
      excluded.erase(e.change.Path);
    } else {
      excluded.insert(e.change.Path);
    }
  }
  // The ticks are cells made by entryRows from the excluded set, so the rows are rebuilt to show
  // the change at once.
  changes.table->SetRows(entryRows(changes.entries, changes.sel, &excluded));
}

void Git::commit() {
  // The choice and the message are fixed here; ticking or typing while the job runs doesn't alter
  // this commit.
  std::vector<gitx::Change> picked = included();
  std::string msg = trimmed(message);
  if (picked.empty() || msg.empty() || !snap || !snap->repo) return;
  std::shared_ptr<const gitx::Repo> repo = snap->repo;
  action("Committing\u2026", [this, repo, picked, msg](const base::Context& ctx) -> std::function<void()> {
    auto [name, email] = repo->Identity(ctx);
    // Checked before committing, so nothing has been written yet when the name or email is
    // missing.
    if (name.empty() || email.empty()) {
      // Passing commit() as the follow-up starts over from the page's state once the identity is
      // saved, picking up the current ticks and message.
      return [this, name, email] { askIdentity(name, email, [this] { commit(); }); };
    }
    auto r = repo->Commit(ctx, msg, picked);
    size_t n = picked.size();
    std::optional<base::Error> err = r ? std::nullopt : std::optional<base::Error>(r.error());
    return [this, err, n] {
      if (err) {
        fail(*err);
        return;
      }
      // Happens on success alone; after a failure the message is still there for another try.
      message.clear();
      if (deps.Toast) {
        deps.Toast(n == 1 ? "Committed 1 change" : base::Sprintf("Committed %d changes", n));
      }
      Refresh();
    };
  });
}

void Git::askIdentity(const std::string& name, const std::string& email,
                      std::function<void()> then) {
  zui::DialogHost* host = dialogs();
  if (host == nullptr) return;
  // An empty problem means a fresh opening, which takes the given values. When reopened after
  // rejected input the form is kept, so the user goes on from what was typed.
  if (form.problem.empty()) {
    form = gitForm{};
    form.name = name;
    form.email = email;
  }
  zui::DialogOpts o;
  o.Title = "Who is committing?";
  o.Width = 440;
  o.Height = 330;
  o.Body = [this](zui::Ctx& ctx) {
    std::vector<zui::ViewPtr> views;
    views.push_back(zui::Paragraph(
        "Git records a name and email with every commit. Tavlen sets them for this repository "
        "only."));
    if (auto p = formProblem()) views.push_back(p);
    views.push_back(fieldLabel("Name"));
    views.push_back(zui::TextField("git-id-name", form.name)
                        ->Placeholder("Ada Lovelace")
                        ->OnChange([this](const std::string& v) { form.name = v; }));
    views.push_back(fieldLabel("Email"));
    views.push_back(zui::TextField("git-id-email", form.email)
                        ->Placeholder("ada@example.com")
                        ->OnChange([this](const std::string& v) { form.email = v; }));
    return formBody(ctx, std::move(views));
  };
  o.OnDismiss = [this] { form = gitForm{}; };
  o.Actions.push_back(zui::DialogAction{"Cancel", false, false, false, [this] { form = gitForm{}; }});
  o.Actions.push_back(zui::DialogAction{"Save and commit", true, false, false, [this, then] {
    std::string n = trimmed(form.name);
    std::string e = trimmed(form.email);
    if (n.empty() || e.find('@') == std::string::npos) {
      form.problem = "Enter a name and an email address.";
      askIdentity(n, e, then);
      return;
    }
    // The trimmed values are already in n and e, so the form can be emptied before the job starts.
    form = gitForm{};
    if (!snap || !snap->repo) return;
    std::shared_ptr<const gitx::Repo> repo = snap->repo;
    action("Committing\u2026", [this, repo, n, e, then](const base::Context& ctx) -> std::function<void()> {
      base::Status st = repo->SetIdentity(ctx, n, e);
      return [this, st, then] {
        if (!st) {
          fail(st.error());
          return;
        }
        // Goes on just when the identity was stored. Otherwise commit would find it missing again
        // and reopen this dialog.
        if (then) then();
      };
    });
  }});
  host->Show(std::move(o));
}

void Git::confirmDiscard(const gitEntry& entry) {
  // Checked before the dialog opens, so the user isn't asked to confirm something that can't go
  // ahead.
  if (blockedByDirty("Discarding")) return;
  zui::DialogHost* host = dialogs();
  if (host == nullptr) return;
  const gitx::Change& c = entry.change;
  // For display only; the discard itself uses the raw path inside the copied change.
  const std::string path = base::Printable(c.Path);
  std::string sentence;
  switch (c.Kind) {
    case gitx::ChangeKind::Added:
    case gitx::ChangeKind::Untracked:
      sentence = path + " is new since the last commit, so discarding deletes it.";
      break;
    case gitx::ChangeKind::Deleted:
      sentence = path + " comes back the way the last commit has it.";
      break;
    case gitx::ChangeKind::Renamed:
      sentence = path + " goes back to its old name, with the content the last commit has.";
      break;
    default:
      sentence = "Your changes to " + path + " are lost.";
      break;
  }
  std::string what = base::Printable(label(entry.item));
  std::shared_ptr<const gitx::Repo> repo = snap ? snap->repo : nullptr;
  // The entry belongs to a list that a refresh can replace while the dialog is open, so the
  // callback keeps its own copy of the change.
  gitx::Change change = c;
  host->ShowAction("Discard changes to " + what + "?", sentence + " This can't be undone.",
                   [this, repo, change] {
                     if (!repo) return;
                     action("Discarding\u2026", [this, repo, change](const base::Context& ctx) -> std::function<void()> {
                       base::Status st = repo->Discard(ctx, change);
                       return [this, st] {
                         if (!st) {
                           fail(st.error());
                           return;
                         }
                         // The file on disk has changed, so the program reloads its workspace
                         // before the page reads the repository again.
                         if (deps.Reload) deps.Reload();
                         Refresh();
                       };
                     });
                   },
                   nullptr);
}

// --- Remotes.

std::vector<zui::ViewPtr> Git::remoteActions(zui::Ctx&, const gitSnapshot& s) {
  bool b = !busy.empty();
  const gitx::Status& st = s.status;
  std::vector<zui::ViewPtr> out;
  // Without a remote there is nothing to pull from or push to, so connecting one is the single
  // action offered.
  if (s.remote.empty()) {
    out.push_back(zui::Button("git-connect", "Connect remote")
                      ->IconStart(icons::Link)
                      ->Disabled(b)
                      ->OnClick([this] { showRemote(""); }));
    return out;
  }
  // Three commits behind gives "Pull 3", none gives plain "Pull". An empty branch name disables
  // the button, as there is no branch to bring up to date.
  out.push_back(
      zui::Button("git-pull", st.Behind > 0 ? base::Sprintf("Pull %d", st.Behind) : "Pull")
          ->IconStart(icons::ArrowDown)
          ->Ghost()
          ->HoverFill()
          ->Tooltip("Bring in new commits from " + base::Printable(s.remote))
          ->Disabled(b || st.Branch.empty())
          ->OnClick([this] { pull(); }));
  // Needs a commit as well as a branch: on a branch with no commits yet Head is empty and there is
  // nothing to send.
  out.push_back(zui::Button("git-push", st.Ahead > 0 ? base::Sprintf("Push %d", st.Ahead) : "Push")
                    ->IconStart(icons::ArrowUp)
                    ->Ghost()
                    ->HoverFill()
                    ->Tooltip("Send this branch's commits to " + base::Printable(s.remote))
                    ->Disabled(b || st.Branch.empty() || st.Head.empty())
                    ->OnClick([this] { push(); }));
  std::vector<zui::MenuItem> items;
  items.push_back(menuItem("Fetch", [this] { fetch(); }, b));
  // Copied for the menu callbacks, which can run after the snapshot behind s has been replaced.
  std::string url = s.remoteURL;
  items.push_back(menuItem("Change remote\u2026", [this, url] { showRemote(url); }, b));
  if (gitx::IsHTTP(url)) {
    // Stays enabled while an action runs, since it works on the saved credentials and not on the
    // repository.
    items.push_back(menuItem("Forget saved token", [this, url] {
                                    auto k = credentials();
                                    if (auto st = gitx::ForgetAuth(*k, url); !st) {
                                      if (deps.Error) deps.Error(st.error());
                                      return;
                                    }
                                    if (deps.Toast) {
                                      deps.Toast("Forgot the token for " +
                                                 base::Printable(hostOf(url)));
                                    }
                                  }, false));
  }
  out.push_back(zui::IconButton("git-remote-menu", icons::Ellipsis)->Tooltip("More")->Menu(std::move(items)));
  return out;
}

void Git::network(std::string caption, remoteOp op, std::function<void()> k) {
  if (!snap) return;
  std::string url = snap->remoteURL;
  // Held as a shared_ptr because a std::function needs captures it can copy, which a unique_ptr is
  // not.
  std::shared_ptr<gitx::Keychain> creds = credentials();
  action(caption, [this, url, creds, caption, op, k](const base::Context& ctx) -> std::function<void()> {
    // Credentials are read inside the job on every run, so a retry after signing in looks them up
    // afresh. op runs on this background thread too and must not touch the page; k runs on the UI
    // thread.
    gitx::Auth auth = gitx::LoadAuth(*creds, url);
    base::Status st = op(ctx, auth.Username, auth.Password);
    std::string user = auth.Username;
    return [this, st, url, user, caption, op, k] {
      // Asking for a token makes sense for HTTP alone; an SSH remote that refuses the sign-in
      // falls through to fail.
      if (!st && st.error().Is(gitx::ErrNeedsAuth) && gitx::IsHTTP(url)) {
        // The retry repeats the whole call with the same op and k, so a pull interrupted by the
        // sign-in still ends with its own reload and toast.
        askToken(url, user, [this, caption, op, k] { network(caption, op, k); });
        return;
      }
      // Tested before the general failure, because this case gets its own offer to merge.
      if (!st && st.error().Is(gitx::ErrDiverged)) {
        offerMerge(st.error());
        return;
      }
      if (!st) {
        fail(st.error());
        return;
      }
      // Reached on success alone; the branches above have each dealt with their failure and
      // returned.
      if (k) k();
    };
  });
}

void Git::fetch() {
  if (!snap || !snap->repo) return;
  std::shared_ptr<const gitx::Repo> repo = snap->repo;
  network("Fetching\u2026",
          [repo](const base::Context& ctx, const std::string& u, const std::string& p) {
            return repo->Fetch(ctx, u, p);
          },
          [this] { Refresh(); });
}

void Git::pull() {
  // A pull can rewrite workspace files, so unsaved tabs stop it before anything is contacted.
  if (blockedByDirty("Pulling")) return;
  if (!snap || !snap->repo) return;
  std::shared_ptr<const gitx::Repo> repo = snap->repo;
  // The operation works from the status as it was when the user clicked, even if a refresh
  // replaces the snapshot meanwhile.
  gitx::Status status = snap->status;
  // Carries one answer from the background operation to the UI step: whether the pull brought
  // anything in. It is written before doFor queues the step under the mutex and read after that,
  // so it needs no lock of its own.
  auto moved = std::make_shared<bool>(false);
  network("Pulling\u2026",
          [repo, status, moved](const base::Context& ctx, const std::string& u,
                                const std::string& p) -> base::Status {
            auto r = repo->Pull(ctx, u, p, status);
            if (!r) return base::Fail(r.error());
            *moved = *r;
            return base::Ok();
          },
          [this, moved] {
            // The program reloads just when something came in. The page refreshes either way.
            if (*moved) {
              if (deps.Reload) deps.Reload();
              if (deps.Toast) deps.Toast("Pulled the latest changes");
            } else if (deps.Toast) {
              deps.Toast("Already up to date");
            }
            Refresh();
          });
}

void Git::push() {
  if (!snap || !snap->repo) return;
  std::shared_ptr<const gitx::Repo> repo = snap->repo;
  gitx::Status status = snap->status;
  std::string remote = snap->remote;
  // There is no check for unsaved tabs, unlike in pull. The branch and remote named in the toast
  // are those from the moment of the click.
  network(
      "Pushing\u2026",
      [repo, status](const base::Context& ctx, const std::string& u, const std::string& p) {
        return repo->Push(ctx, u, p, status);
      },
      [this, status, remote] {
        if (deps.Toast) {
          deps.Toast("Pushed " + base::Printable(status.Branch) + " to " + base::Printable(remote));
        }
        Refresh();
      });
}

std::vector<zui::ViewPtr> Git::tokenFields(zui::Ctx&) {
  std::vector<zui::ViewPtr> v;
  v.push_back(fieldLabel("User name"));
  v.push_back(zui::TextField("git-remote-user", form.username)
                  ->Placeholder("Your user name on the server")
                  ->OnChange([this](const std::string& s) { form.username = s; }));
  v.push_back(fieldLabel("Access token"));
  v.push_back(zui::TextField("git-remote-token", form.token)
                  ->Password(true)
                  ->Placeholder("A personal access token with repository access")
                  ->OnChange([this](const std::string& s) { form.token = s; }));
  // Keep this paragraph last: askToken removes the final element to put its own text there.
  v.push_back(ui::container::MutedParagraph("Leave these empty to use the credentials git already has. A token you "
                        "enter is saved in " +
                        keychainName() + " and used for every repository on this server."));
  return v;
}

void Git::showRemote(const std::string& current) {
  zui::DialogHost* host = dialogs();
  if (host == nullptr) return;
  // As in askIdentity, an empty problem marks a fresh opening. The given URL is filled in then,
  // and the typed one is kept otherwise.
  if (form.problem.empty()) {
    form = gitForm{};
    form.url = current;
    // Just the user name is filled in from the saved credentials. The token field starts empty,
    // and saveRemote leaves the stored token alone when it stays so.
    if (!current.empty()) form.username = gitx::LoadAuth(*credentials(), current).Username;
  }
  // Taken when the dialog opens, so the URL is saved to the repository the dialog was opened for,
  // even if the page has moved to another folder.
  std::shared_ptr<const gitx::Repo> repo = snap ? snap->repo : nullptr;
  zui::DialogOpts o;
  o.Title = current.empty() ? "Connect a remote" : "Change the remote";
  o.Width = 520;
  o.Height = 430;
  o.Body = [this](zui::Ctx& ctx) {
    std::vector<zui::ViewPtr> views;
    views.push_back(zui::Paragraph(
        "The repository to push this workspace to and pull it from, such as " +
        std::string(kExampleURL) + " or " + std::string(kExampleSSH) + "."));
    if (auto p = formProblem()) views.push_back(p);
    views.push_back(fieldLabel("URL"));
    views.push_back(zui::TextField("git-remote-url", form.url)
                        ->Placeholder(std::string(kExampleURL))
                        ->OnChange([this](const std::string& s) { form.url = s; }));
    // Goes by the URL typed so far, so the fields change with it: token fields for an HTTP
    // address, the SSH note for other text, and neither while the field is empty.
    if (gitx::IsHTTP(trimmed(form.url))) {
      for (auto& v : tokenFields(ctx)) views.push_back(std::move(v));
    } else if (!form.url.empty()) {
      views.push_back(ui::container::MutedParagraph(
          "Tavlen connects over SSH with your SSH keys and agent, the same way git does in a "
          "terminal."));
    }
    return formBody(ctx, std::move(views));
  };
  o.OnDismiss = [this] { form = gitForm{}; };
  o.Actions.push_back(zui::DialogAction{"Cancel", false, false, false, [this] { form = gitForm{}; }});
  o.Actions.push_back(zui::DialogAction{"Save", true, false, false, [this, current, repo] {
    form = submitted(form);
    if (form.url.empty()) {
      form.problem = "Enter the remote's URL.";
      showRemote(current);
      return;
    }
    // The form is emptied once its values are copied, so the token doesn't linger there or turn up
    // in the next dialog.
    gitForm f = form;
    form = gitForm{};
    if (repo) saveRemote(repo, f);
  }});
  host->Show(std::move(o));
}

void Git::saveRemote(std::shared_ptr<const gitx::Repo> repo, const gitForm& f) {
  std::shared_ptr<gitx::Keychain> creds = credentials();
  action("Connecting\u2026", [this, repo, f, creds](const base::Context& ctx) -> std::function<void()> {
    base::Status st = repo->SetRemote(ctx, f.url);
    // The token is saved after the remote was accepted, and just when one was entered. If the
    // saving fails the remote is already set, and the refresh in fail shows it.
    if (st && !f.token.empty()) st = gitx::SaveAuth(*creds, f.url, f.username, f.token);
    return [this, st] {
      if (!st) {
        fail(st.error());
        return;
      }
      if (deps.Toast) deps.Toast("Remote saved");
      Refresh();
    };
  });
}

void Git::askToken(const std::string& url, const std::string& user, std::function<void()> retry) {
  zui::DialogHost* host = dialogs();
  if (host == nullptr) return;
  // A first opening takes the user name that was refused; a reopened dialog keeps what the user
  // entered.
  if (form.problem.empty()) {
    form = gitForm{};
    form.url = url;
    form.username = user;
  }
  // Escaped for display; the raw URL is what the credentials are saved under.
  std::string host_ = base::Printable(hostOf(url));
  zui::DialogOpts o;
  o.Title = "Sign in to " + host_;
  o.Width = 480;
  o.Height = 400;
  o.Body = [this, host_](zui::Ctx& ctx) {
    std::vector<zui::ViewPtr> views;
    views.push_back(zui::Paragraph(host_ +
                                   " needs a user name and an access token to reach this "
                                   "repository. Most servers no longer take an account password "
                                   "here."));
    if (auto p = formProblem()) views.push_back(p);
    auto fields = tokenFields(ctx);
    // Drops the closing hint of tokenFields, which allows empty fields. This dialog requires both,
    // so its own sentence follows instead.
    fields.pop_back();
    for (auto& v : fields) views.push_back(std::move(v));
    views.push_back(ui::container::MutedParagraph("Tavlen saves the token in " + keychainName() +
                              " and uses it for every repository on this server."));
    return formBody(ctx, std::move(views));
  };
  o.OnDismiss = [this] { form = gitForm{}; };
  o.Actions.push_back(zui::DialogAction{"Cancel", false, false, false, [this] { form = gitForm{}; }});
  o.Actions.push_back(zui::DialogAction{"Sign in", true, false, false, [this, url, retry] {
    form = submitted(form);
    // Both are required here: "ada" with no token reopens the dialog with the name kept and the
    // problem shown.
    if (form.username.empty() || form.token.empty()) {
      form.problem = "Enter a user name and a token.";
      askToken(url, form.username, retry);
      return;
    }
    std::string u = form.username;
    std::string t = form.token;
    form = gitForm{};
    // The token has to be saved before the retry, because network takes credentials from the
    // keychain and not from this form. If saving fails, the retry is skipped and the error shown.
    if (auto st = gitx::SaveAuth(*credentials(), url, u, t); !st) {
      if (deps.Error) deps.Error(base::Errorf("couldn't save the token: %w", st.error()));
      return;
    }
    if (retry) retry();
  }});
  host->Show(std::move(o));
}

// --- Cloning.

void Git::ShowClone() {
  // Unlike the other dialogs, this one shows the form as it finds it. That lets clone put the
  // rejected values and a problem back before opening it again.
  zui::DialogHost* host = dialogs();
  if (host == nullptr) return;
  zui::DialogOpts o;
  o.Title = "Clone a space";
  o.Width = 520;
  o.Height = 430;
  o.Body = [this](zui::Ctx& ctx) {
    std::vector<zui::ViewPtr> views;
    views.push_back(zui::Paragraph(
        "Clone a Git repository that holds a Tavlen workspace, such as one a teammate pushed. "
        "Secret values aren't in the repository: set them on this machine after cloning."));
    if (auto p = formProblem()) views.push_back(p);
    views.push_back(fieldLabel("Repository URL"));
    views.push_back(zui::TextField("git-clone-url", form.url)
                        ->Placeholder(std::string(kExampleURL))
                        ->OnChange([this](const std::string& s) { form.url = s; }));
    if (gitx::IsHTTP(trimmed(form.url))) {
      for (auto& v : tokenFields(ctx)) views.push_back(std::move(v));
    }
    return formBody(ctx, std::move(views));
  };
  o.OnDismiss = [this] { form = gitForm{}; };
  o.Actions.push_back(zui::DialogAction{"Cancel", false, false, false, [this] { form = gitForm{}; }});
  o.Actions.push_back(zui::DialogAction{"Clone", true, false, false, [this] {
    form = submitted(form);
    if (form.url.empty()) {
      form.problem = "Enter the repository's URL.";
      ShowClone();
      return;
    }
    // Copied and cleared first, since clone may fill the form again later, when the server refuses
    // the credentials.
    gitForm f = form;
    form = gitForm{};
    clone(f);
  }});
  host->Show(std::move(o));
}

void Git::clone(const gitForm& f) {
  // The window's callbacks are called here on the UI thread, and the job gets their results as
  // copies.
  std::string data = deps.DataDir ? deps.DataDir() : std::string();
  std::vector<domain::Workspace> known = deps.Workspaces ? deps.Workspaces() : std::vector<domain::Workspace>{};
  if (deps.Toast) deps.Toast("Cloning " + base::Printable(f.url) + "\u2026");
  std::shared_ptr<gitx::Keychain> creds = credentials();
  std::optional<std::vector<std::string>> paths = gitPaths;
  action("Cloning\u2026", [this, f, data, known, creds, paths](const base::Context& ctx) -> std::function<void()> {
    // The search paths are passed as a pointer to the job's own copy, which lives until the call
    // returns.
    auto [ws, err] = cloneWorkspace(ctx, data, known, f.url, f.username, f.token, *creds,
                                    paths ? &*paths : nullptr);
    return [this, f, ws, err] {
      // Both parts can be set at once: a workspace with an error means that just saving the token
      // failed. A refused sign-in is therefore tested together with a missing workspace.
      if (!ws && err && err->Is(gitx::ErrNeedsAuth)) {
        // Puts the whole form back, URL and user name included, so the user corrects the
        // credentials without typing the rest again.
        form = f;
        form.problem = gitx::IsHTTP(f.url)
                           ? hostOf(f.url) +
                                 " turned the credentials down. Enter a user name and an access "
                                 "token."
                           : err->Message();
        ShowClone();
        return;
      }
      if (ws) {
        // The clone itself worked, so the error is shown and the new workspace is still announced
        // and handed over.
        if (err && deps.Error) deps.Error(*err);
        if (deps.Toast) deps.Toast("Cloned " + base::Printable(ws->MetaData.Name));
        if (deps.Cloned) deps.Cloned(*ws);
        return;
      }
      if (err && deps.Error) {
        deps.Error(gitMessage(
            printableText(base::Sprintf("couldn't clone %s: %s", f.url, err->Message()))));
      }
    };
  });
}

std::pair<std::optional<domain::Workspace>, std::optional<base::Error>> cloneWorkspace(
    const base::Context& ctx, const std::string& dataDir,
    const std::vector<domain::Workspace>& known, const std::string& url,
    const std::string& username, const std::string& token, gitx::Keychain& keys,
    const std::vector<std::string>* knownPaths) {
  using out = std::pair<std::optional<domain::Workspace>, std::optional<base::Error>>;
  auto git = knownPaths ? gitx::Find(ctx, *knownPaths) : gitx::Find(ctx);
  if (!git) return out{std::nullopt, git.error()};
  std::string user = username;
  std::string pass = token;
  // Without a typed token the saved pair is used whole, so the user name and the password come
  // from the same place.
  if (token.empty()) {
    gitx::Auth saved = gitx::LoadAuth(keys, url);
    user = saved.Username;
    pass = saved.Password;
  }
  // A private folder of the data folder: the clone is moved into place or removed whole.
  std::string templ = base::JoinPath(dataDir, ".clone-XXXXXX");
  // mkdtemp writes the generated name over the X's, so it needs a writable buffer that ends with a
  // zero byte.
  std::vector<char> buf(templ.begin(), templ.end());
  buf.push_back('\0');
  if (::mkdtemp(buf.data()) == nullptr) {
    return out{std::nullopt, base::PathError("mkdtemp", templ, errno)};
  }
  std::string tmp(buf.data());
  if (auto st = gitx::Clone(ctx, *git, url, tmp, user, pass); !st) {
    (void)base::RemoveAll(tmp);
    return out{std::nullopt, st.error()};
  }
  // From here the folder either becomes the workspace or, on failure, is removed, so no half-made
  // clone is left in the data folder.
  auto ws = repository::AdoptClone(dataDir, tmp, repository::CloneName(url), known);
  if (!ws) {
    (void)base::RemoveAll(tmp);
    return out{std::nullopt, ws.error()};
  }
  // Saved last, once the clone has shown that the credentials work and the workspace is in place.
  // Credentials that came from the keychain are not written back.
  if (!token.empty()) {
    if (auto st = gitx::SaveAuth(keys, url, username, token); !st) {
      // Returns the workspace along with the error, because a token that couldn't be saved is no
      // reason to give up a finished clone.
      return out{*ws, base::Errorf("cloned, but couldn't save the token: %w", st.error())};
    }
  }
  return out{*ws, std::nullopt};
}

}  // namespace tavlen::pages
