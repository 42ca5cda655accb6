#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/context.hpp"
#include "base/error.hpp"
#include "base/result.hpp"
#include "internal/domain/workspace.hpp"
#include "internal/gitx/keychain.hpp"
#include "internal/gitx/repo.hpp"
#include "internal/keychain/keychain.hpp"
#include "internal/yamlmerge/merge.hpp"
#include "ui/container/container.hpp"
#include "ui/pages/gititems.hpp"
#include "zelk/ui/core/hosts.hpp"
#include "zelk/ui/core/node.hpp"
#include "zelk/ui/editor/editor.hpp"
#include "zelk/ui/table/table.hpp"

namespace tavlen::prefs {
class Manager;
}
namespace zelk::theme {
struct Theme;
}

namespace tavlen::pages {

// What the window gives the Git page. Dir, Open, Dialogs, Wake, HasDirty and Reload may be
// absent: the page then skips the call (no HasDirty counts as no unsaved changes).
struct GitDeps {
  std::function<base::Result<std::string>()> Dir;
  std::function<bool(const std::string& kind, const std::string& id)> Open;
  std::function<ui::container::Deps()> Container;
  std::function<zelk::ui::DialogHost*()> Dialogs;
  std::function<void(const base::Error&)> Error;
  std::function<void(const std::string&)> Toast;
  std::function<void()> Wake;  // any thread
  std::function<bool()> HasDirty;
  std::function<void()> Reload;
  std::function<std::string()> DataDir;
  std::function<std::vector<domain::Workspace>()> Workspaces;
  std::function<void(const domain::Workspace&)> Cloned;
};

// One changed file with the workspace item it stores.
struct gitEntry {
  gitx::Change change;
  gitItem item;
};

// One reading of the repository, made whole on a background job.
struct gitSnapshot {
  std::optional<base::Error> err;  // the first failure; what was read before it stays
  std::string dir;
  std::string version;
  std::shared_ptr<const gitx::Repo> repo;
  gitx::Status status;
  std::vector<gitEntry> entries;
  std::vector<gitx::Commit> commits;
  std::string remote;
  std::string remoteURL;
  std::vector<gitx::Branch> branches;
  gitx::Op op = gitx::Op::OpNone;
  std::string opMsg;
};
using gitSnapshotPtr = std::shared_ptr<const gitSnapshot>;

// A file list with the diff of its selected file.
struct gitDiffView {
  zelk::ui::TablePtr table;
  std::vector<gitEntry> entries;
  std::string sel;
  std::string key;
  std::string diff;
  bool loading = false;
  std::optional<base::Error> err;
  zelk::ui::EditorPtr ed;
  std::string edKey;
  std::string edSel;

  const gitEntry* entry(const std::string& path) const;
  // Empties the selection and its diff.
  void clearSelection();
};

// Values typed in the remote, token and identity dialogs.
struct gitForm {
  std::string url;
  std::string username;
  std::string token;
  std::string name;
  std::string email;
  std::string problem;
};

// The conflict being resolved.
struct gitResolve {
  std::string path;
  std::string key;
  bool loading = false;
  std::optional<base::Error> err;
  std::shared_ptr<yamlmerge::Result> merged;
  std::string whole;
  gitx::Versions versions;
  std::vector<yamlmerge::Side> sides;
};

// A background job: runs with its own context and returns what the UI thread then does.
using gitJob = std::function<std::function<void()>(const base::Context&)>;
// A remote operation with the user name and token to offer (both empty: none saved).
using remoteOp = std::function<base::Status(const base::Context&, const std::string& username,
                                            const std::string& token)>;

// The Git page: the workspace folder's changes, history, branches and remotes. Every git command
// runs on a background job; results come back as actions that Poll runs on the UI thread.
class Git {
 public:
  // The queue the jobs share with the page. A job that ends after the page closed (or was
  // destroyed) only touches this.
  struct shared {
    std::mutex mu;
    std::vector<std::function<void()>> pending;
    std::function<void()> wake;  // guarded by mu
    // Every job's context descends from this one, so closing the page ends a push or clone at
    // once rather than after its time-out.
    base::Context life = base::Context::Background().WithCancel();
  };

  GitDeps deps;
  std::shared_ptr<shared> jobs = std::make_shared<shared>();
  uint64_t refreshSeq = 0;
  bool loading = false;
  gitSnapshotPtr snap;
  int tab = 0;
  gitDiffView changes;
  std::set<std::string> excluded;
  std::string message;
  std::string busy;
  gitForm form;
  gitResolve resolve;
  zelk::ui::TablePtr commits;
  std::string selCommit;
  std::string commitKey;
  bool commitBusy = false;
  std::optional<base::Error> commitErr;
  gitDiffView history;

  // The configuration store the split direction is read from; null: side by side.
  prefs::Manager* prefs = nullptr;
  // The places git is looked for after PATH; none: the platform's.
  std::optional<std::vector<std::string>> gitPaths;
  // Where git credentials are saved; null: nothing is kept.
  std::shared_ptr<keychain::Keychain> keys;

  Git(const Git&) = delete;
  Git& operator=(const Git&) = delete;
  explicit Git(GitDeps d);

  // Starts a new reading of the repository.
  void Refresh();
  // The thread-safe wake the jobs call once their result is queued (the window's, once it has
  // one).
  void SetWake(std::function<void()> wake);
  // Runs the queued results; marks the frame for repaint when it ran any.
  void Poll(zelk::ui::Ctx& ctx);
  bool applyPending();
  // Runs the job on a background thread with a context ending after the time-out.
  void doFor(std::chrono::seconds timeout, gitJob job);
  // doFor with 30 seconds, the time-out of every reading.
  void doJob(gitJob job) { doFor(std::chrono::seconds(30), std::move(job)); }
  void load(gitDiffView& view, const std::string& key,
            std::function<base::Result<std::string>(const base::Context&)> job);
  void setSnapshot(gitSnapshotPtr s);
  // Ends the jobs in flight: their git processes are killed and their results still queued.
  void CancelJobs() { jobs->life.Cancel(); }
  // CancelJobs, then closes the diff editors.
  void Close();

  // The page's view and its parts (layout).
  zelk::ui::ViewPtr Layout(zelk::ui::Ctx& ctx);
  zelk::ui::ViewPtr header(zelk::ui::Ctx& ctx);
  std::vector<zelk::ui::ViewPtr> branchInfo(zelk::ui::Ctx& ctx, const gitSnapshot& s);
  zelk::ui::ViewPtr body(zelk::ui::Ctx& ctx);
  zelk::ui::ViewPtr notInstalled(zelk::ui::Ctx& ctx);
  zelk::ui::ViewPtr changesPane(zelk::ui::Ctx& ctx);
  zelk::ui::ViewPtr historyPane(zelk::ui::Ctx& ctx);
  zelk::ui::ViewPtr splitPane(zelk::ui::Ctx& ctx, const std::string& id, zelk::ui::ViewPtr first,
                              zelk::ui::ViewPtr second);
  zelk::ui::ViewPtr diffPane(zelk::ui::Ctx& ctx, gitDiffView& view, const gitEntry* entry,
                             const std::string& hint);
  void syncEditor(gitDiffView& view);

  // Selection.
  void selectChange(const std::string& path);
  void selectCommit(const std::string& hash);
  void selectCommitFile(const std::string& path);
  void openItem(const gitEntry* entry);
  void setIncluded(const std::string& path, const std::string& value);

  // Actions: one runs at a time under its busy caption, for at most 300 seconds.
  void action(std::string caption, gitJob job);
  // Shows the error in the page's wording, then reads the repository again.
  void fail(const base::Error& err);
  // True, after telling the user, while document tabs hold unsaved changes.
  bool blockedByDirty(const std::string& verb);
  zelk::ui::DialogHost* dialogs();
  std::unique_ptr<gitx::Keychain> credentials();
  std::string keychainName() const;
  zelk::ui::ViewPtr formProblem();
  void initRepo();
  // The listed changes not left out, in list order.
  std::vector<gitx::Change> included() const;
  zelk::ui::ViewPtr commitBar(zelk::ui::Ctx& ctx);
  void includeAll(bool include);
  void commit();
  void askIdentity(const std::string& name, const std::string& email, std::function<void()> then);
  void confirmDiscard(const gitEntry& entry);

  // Remotes.
  std::vector<zelk::ui::ViewPtr> remoteActions(zelk::ui::Ctx& ctx, const gitSnapshot& s);
  void network(std::string caption, remoteOp op, std::function<void()> k);
  void fetch();
  void pull();
  void push();
  std::vector<zelk::ui::ViewPtr> tokenFields(zelk::ui::Ctx& ctx);
  void showRemote(const std::string& current);
  void saveRemote(std::shared_ptr<const gitx::Repo> repo, const gitForm& f);
  void askToken(const std::string& url, const std::string& user, std::function<void()> retry);
  // Both sides moved: offers to merge the upstream branch, else the error as any other.
  void offerMerge(const base::Error& err);

  // Branches and the merge flow.
  bool inOperation() const;
  zelk::ui::ViewPtr branchPicker(zelk::ui::Ctx& ctx, const gitSnapshot& s,
                                 const std::string& fallback);
  zelk::ui::ViewPtr branchMenu(const gitSnapshot& s);
  void switchBranch(const gitx::Branch& b);
  void askNewBranch();
  void askMerge();
  void merge(const std::string& branch);
  // The end of a merge or revert: a failure, a stop on conflicts or the success text.
  void afterStop(const std::optional<base::Error>& err, bool stopped, const std::string& text);
  zelk::ui::ViewPtr opBanner(zelk::ui::Ctx& ctx);
  void confirmAbort();
  void finish();
  void confirmRevert(const gitx::Commit& commit);
  void revert(const gitx::Commit& commit);

  // Conflict resolution of the selected conflicted file.
  // This side's and the other side's names.
  std::pair<std::string, std::string> sideNames() const;
  void loadResolve(const std::string& path);
  zelk::ui::ViewPtr resolvePane(zelk::ui::Ctx& ctx, const gitEntry& entry);
  zelk::ui::ViewPtr choice(zelk::ui::Ctx& ctx, const std::string& id, const std::string& side,
                           const yamlmerge::Value& value, bool selected,
                           std::function<void()> click);
  zelk::ui::ViewPtr wholeFileChoice(zelk::ui::Ctx& ctx);
  void saveResolution();
  void resolveWith(const std::string& path, const std::optional<std::string>& content);

  // Cloning a space into the data folder.
  void ShowClone();
  void clone(const gitForm& f);

  // The commit header of the History tab.
  zelk::ui::ViewPtr commitHeader(zelk::ui::Ctx& ctx);

  const gitx::Commit* commitOf(const std::string& hash) const;
};

std::unique_ptr<Git> NewGitPage(GitDeps deps);

// One reading of the folder; stops at the first failure, keeping what was read.
gitSnapshot readGit(const base::Context& ctx, const std::string& dir,
                    const std::optional<base::Error>& dirErr,
                    const std::vector<std::string>* knownPaths = nullptr);
// The content a change's item is read from: HEAD's for a deleted file, else the file on disk;
// empty on failure.
std::string readItemFile(const base::Context& ctx, const gitx::Repo& repo, const std::string& dir,
                         const gitx::Change& change);
int typeRank(const std::string& type);
void sortEntries(std::vector<gitEntry>& entries);
// The file tables' rows; with an exclusion set, the "inc" cell of each included path.
std::vector<zelk::ui::TableRow> entryRows(const std::vector<gitEntry>& entries,
                                          const std::string& sel,
                                          const std::set<std::string>* excluded);
std::string changeLabel(const gitx::Change& change);
// Text from outside of many lines (a failure's text, a field's value) as the page draws it: each
// line escaped as base::Printable escapes a name, the line breaks kept. Names (paths, branches,
// remotes, authors, commit summaries) are drawn through base::Printable itself; operations keep
// the raw text.
std::string printableText(std::string_view text);
std::vector<zelk::ui::TextSpan> changeColor(const zelk::theme::Theme& th, const std::string& rowID,
                                            const std::string& colID, const std::string& text);
std::vector<zelk::ui::TableRow> commitRows(const std::vector<gitx::Commit>& commits,
                                           const std::string& selected);
// "2024-03-05 14:07" in local time; empty without a time.
std::string commitTime(const std::optional<base::Time>& when);
// A file table: the inclusion column first when asked.
zelk::ui::TablePtr newFileTable(bool inclusion, std::function<void(const std::string&)> onClick);
// A centred empty state with buttons.
zelk::ui::ViewPtr gitEmpty(const zelk::theme::Theme& th, const zelk::icons::Icon& icon,
                           const std::string& title, const std::string& text,
                           std::vector<zelk::ui::ViewPtr> buttons);

// "merge", "revert", "rebase", "cherry-pick".
std::string opName(gitx::Op op);
// "origin/" of a remote-tracking branch "origin/x"; empty otherwise.
std::string remotePrefix(const gitx::Branch& b);
// An error whose text is a finished sentence for the user.
base::Error gitError(const base::Error& err, const gitSnapshot* snap);
base::Error gitMessage(std::string sentence);
// The URL's host with its port; the whole text when it has none.
std::string hostOf(const std::string& url);
zelk::ui::NodePtr fieldLabel(const std::string& text);
// Clones into a private folder of the data folder and adopts it as a workspace; the folder goes
// on any failure. A workspace may come with an error when only saving the token failed.
std::pair<std::optional<domain::Workspace>, std::optional<base::Error>> cloneWorkspace(
    const base::Context& ctx, const std::string& dataDir,
    const std::vector<domain::Workspace>& known, const std::string& url,
    const std::string& username, const std::string& token, gitx::Keychain& keys,
    const std::vector<std::string>* knownPaths = nullptr);

// Where "Download Git" goes.
inline constexpr std::string_view kGitDownloadURL = "https://git-scm.com/downloads";

}  // namespace tavlen::pages
