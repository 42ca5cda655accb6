#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/context.hpp"
#include "base/error.hpp"
#include "base/file.hpp"
#include "base/result.hpp"

// Scripts arrive with workspaces that people share, so a workspace's scripts run only once the
// user said they may. The answers are kept in a file of the user's own configuration folder,
// never in a workspace, and each holds for one folder with one workspace id: a copy of the
// workspace elsewhere, or another workspace put into the same folder, is asked about again. An
// id travels with a repository (a fork carries it) and a copy put where the trusted folder was
// takes its path, so an answer names the folder by its identity on disk: it holds for that
// folder through edits, and through moves and renames where the file system tells when a folder
// was made, and never for another folder put at its path. Each folder the program makes or
// clones a workspace into also gets a key of its own, kept in that file: an answer holds only
// under the key its folder had when it was given, and a new repository at an old path asks
// again.
namespace tavlen::trust {

// A workspace as trust tells it apart.
struct Workspace {
  std::string Folder;  // real path
  std::string ID;      // its record's; empty when the folder has none
  std::string Name;    // shown only
  std::string Disk;    // the folder's identity on disk; empty in answers from before identities

  bool Same(const Workspace& other) const { return Folder == other.Folder && ID == other.ID; }
};

// The identity on disk kept with an answer: the file system's device and the folder's inode, with
// its birth time where the file system keeps one ("dev:inode@birth", which follows the folder
// through renames and moves on that file system), else its inode generation where the file system
// tells it ("dev:inode#generation"), which only confirms the folder at the answer's path.
std::string DiskIdentity(const base::FileIdentity& id);

// The workspace in this folder: the folder's real path and identity on disk with the id and name
// of its record ("_workspace.yaml"); a folder without one has no id and the folder's name.
base::Result<Workspace> Identify(const std::string& folder);

enum class Answer { None, Trusted, Refused };

// The user's answers. Every operation may be called from any thread.
class Store {
 public:
  // `file` keeps the answers (empty: they last as long as this object).
  explicit Store(std::string file);

  // An answer found for a folder that moved, or given before identities were kept, is brought up
  // to date in the file: it names where the folder is now, and what it is.
  Answer Get(const Workspace& ws) const;
  // Records the answer for the workspace and writes the file (0600).
  base::Status Set(const Workspace& ws, bool trusted);
  // The trusted workspaces in the order they were trusted, but for those whose path now holds
  // another folder.
  std::vector<Workspace> Trusted() const;
  // A workspace was just made or cloned into the folder: it gets a new key, and no answer given
  // about the folder before holds for it.
  base::Status Adopted(const std::string& folder);
  // The workspace with this id was deleted: the answers about it whose folders are gone are
  // forgotten with their folders' keys, so a folder made there later is asked about afresh.
  base::Status ForgetGone(const std::string& id);

 private:
  struct entry {
    Workspace ws;
    // The folder's key when the answer was given; empty in answers from before keys, which hold
    // while their folder has none.
    std::string key;
    bool trusted = false;
  };
  void load() const;                                   // mu_ held
  base::Status save() const;                           // mu_ held
  std::string keyOf(const std::string& folder) const;  // mu_ held
  // Whether the answer was given about the folder with this identity that is at its path now.
  bool stands(const entry& e, const std::string& disk) const;  // mu_ held
  // Whether the answer holds for the workspace, wherever its folder is.
  bool holds(const entry& e, const Workspace& ws) const;  // mu_ held

  const std::string file_;
  mutable std::mutex mu_;
  mutable std::optional<std::vector<entry>> entries_;  // guarded by mu_; read when first asked
  mutable std::map<std::string, std::string> keys_;    // folder to key; guarded by mu_
};

// Kind of the error of a script whose workspace is not trusted.
inline constexpr base::ErrorKind kNotTrusted{"workspace scripts not trusted"};

// The error a script run ends with while its workspace is not trusted.
base::Error NotTrustedError(const Workspace& ws, Answer answer);

// The check before every script run, on the run's thread, given the run's context and the folder
// of the workspace the script belongs to (never merely the one open now): that workspace is
// trusted, or the run fails with why. A workspace nobody answered for yet is handed to `ask`,
// which returns once the user's question about it is settled (answered, closed unanswered or
// not asked at all) or the context ended; the store's answer then decides, so the run that asked
// goes on once the user trusts the workspace.
using GateFunc = std::function<base::Status(const base::Context& ctx, const std::string& folder)>;
GateFunc Gate(std::shared_ptr<const Store> store,
              std::function<void(const base::Context& ctx, const Workspace&)> ask);

}  // namespace tavlen::trust
