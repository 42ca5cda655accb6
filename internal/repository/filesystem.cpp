#include "internal/repository/filesystem.hpp"

#include <algorithm>
#include <chrono>
#include <functional>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "base/encoding.hpp"
#include "base/file.hpp"
#include "base/format.hpp"
#include "base/strconv.hpp"
#include "base/strings.hpp"
#include "internal/cookies/store.hpp"
#include "internal/domain/document.hpp"
#include "internal/gitx/repo.hpp"
#include "internal/repository/content_digest.hpp"
#include "internal/repository/legacy_test_case.hpp"
#include "internal/repository/local_secrets.hpp"
#include "internal/repository/path_element.hpp"
#include "internal/repository/yaml_file.hpp"

namespace tavlen::repository {
namespace {

constexpr std::string_view kYaml = ".yaml";
constexpr std::string_view kCollectionFile = "_collection.yaml";
constexpr std::string_view kWorkspaceFile = "_workspace.yaml";

std::string_view kindFolder(std::string_view kind) {
  if (kind == domain::kKindRequest) return "requests";
  if (kind == domain::kKindTestCase) return "testcases";
  if (kind == domain::kKindProtoFile) return "protofiles";
  if (kind == domain::kKindCollection) return "collections";
  if (kind == domain::kKindEnvironment) return "envs";
  return {};
}

// Whether anything is at the path; an answer other than "does not exist" is an error.
base::Result<bool> exists(const std::string& path) {
  auto info = base::Stat(path);
  if (info) return true;
  if (info.error().Is(base::kNotExist)) return false;
  return base::Fail(info.error());
}

bool hasSuffix(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// The name, or the first of name_1, name_2, ... with nothing at <folder>/<candidate><ext>.
// A folder that cannot be examined ends the search with that error.
base::Result<std::string> ensureUniqueName(const std::string& folder, const std::string& name,
                                           std::string_view ext) {
  for (int i = 0;; ++i) {
    std::string candidate = i == 0 ? name : base::Sprintf("%s_%d", name, i);
    auto taken = exists(base::JoinPath(folder, candidate + std::string(ext)));
    if (!taken) {
      return base::Fail(
          base::Errorf("failed to find a free name for %q in %s: %w", name, folder, taken.error()));
    }
    if (!*taken) return candidate;
  }
}

// Whether a document with another id is stored at the path.
base::Result<bool> doesFileNameExistWithDifferentID(const std::string& path,
                                                    const std::string& id) {
  if (auto there = exists(path); there && !*there) return false;
  auto dummy = LoadFromYaml<Dummy>(path);
  if (!dummy) {
    return base::Fail(
        base::Errorf("failed to load metadata from file %s: %w", path, dummy.error()));
  }
  return dummy->MetaData.ID != id;
}

// Whether the file holds the id, as far as can be read.
bool holdsID(const std::string& path, const std::string& id) {
  auto dummy = LoadFromYaml<Dummy>(path);
  return dummy && dummy->MetaData.ID == id;
}

// A name that would become "_workspace.yaml" or "_collection.yaml" (in any letter case, as a file
// system that ignores case would see it): loads pass over those files, and the document would be
// lost, or would replace the workspace's or a collection's own file.
base::Status checkDocumentName(const std::string& name) {
  TAVLEN_TRY(CheckPathElement("name", name));
  std::string lower = base::ToLowerASCII(name) + std::string(kYaml);
  if (lower == kCollectionFile || lower == kWorkspaceFile) {
    return base::Fail(base::Error(
        base::Sprintf("invalid name %q: %q is the name of a workspace's or collection's own file",
                      name, name + std::string(kYaml)),
        kBadPathElement));
  }
  return base::Ok();
}

// An update rewrites the file under the record's name. The caller's collection or name may be
// wrong; a file there that holds another document (by what was read or written there, else by
// the id it names) is never replaced.
base::Status checkNotAnotherDocument(const std::string& path, const std::string& id,
                                     const FileOwners& owners) {
  if (auto owner = owners.Owner(path)) {
    if (*owner == id) return base::Ok();
    return base::Fail(
        base::Sprintf("%s holds another document (ID %s); it is left as it is", path, *owner));
  }
  if (auto there = exists(path); !there || !*there) return base::Ok();
  auto dummy = LoadFromYaml<Dummy>(path);
  if (dummy && !dummy->MetaData.ID.empty() && dummy->MetaData.ID != id) {
    return base::Fail(base::Sprintf("%s holds another document (ID %s); it is left as it is", path,
                                    dummy->MetaData.ID));
  }
  return base::Ok();
}

base::Status renameEntity(const std::string& folder, const std::string& old_name,
                          const std::string& new_name) {
  std::string from = base::JoinPath(folder, old_name);
  std::string to = base::JoinPath(folder, new_name);
  if (auto there = exists(from); there && !*there) {
    return base::Fail(base::Sprintf("file %s does not exist", from));
  }
  if (auto moved = base::Rename(from, to); !moved) {
    return base::Fail(
        base::Errorf("failed to rename file from %s to %s: %w", from, to, moved.error()));
  }
  return base::Ok();
}

template <Entity T>
base::Status writeBytes(const std::string& path, const T& entity, bool update, FileOwners& owners) {
  auto data = entity.MarshalYaml();
  if (!data) return base::Fail(base::Sprintf("failed to marshal entity %s", entity.GetName()));
  if (update) TAVLEN_TRY(checkNotAnotherDocument(path, entity.ID(), owners));
  TAVLEN_TRY(base::WriteFileAtomic(path, *data, base::kFileMode));
  if (!entity.ID().empty()) owners.Set(entity.ID(), path, ContentDigest::Of(*data));
  return base::Ok();
}

// Writes <folder>/<name>.yaml; a create first makes the name unique in the folder. An update
// writes <folder>/<stem>.yaml when given the stem of the file the document is stored in.
template <Entity T>
base::Status writeFile(const std::string& folder, T& entity, bool update, FileOwners& owners,
                       const std::optional<std::string>& stem = std::nullopt) {
  TAVLEN_TRY(checkDocumentName(entity.GetName()));
  if (!update) {
    auto name = ensureUniqueName(folder, entity.GetName(), kYaml);
    if (!name) return base::Fail(name.error());
    entity.SetName(std::move(*name));
  }
  const std::string& file = update && stem ? *stem : entity.GetName();
  return writeBytes(base::JoinPath(folder, file + std::string(kYaml)), entity, update, owners);
}

// "_workspace.yaml" and "_collection.yaml" inside the document's folder.
template <Entity T>
base::Status writeMetadataFile(const std::string& folder, std::string_view file, const T& entity,
                               FileOwners& owners) {
  return writeBytes(base::JoinPath(folder, file), entity, true, owners);
}

// The workspace paths (relative, "/"-separated) among these that git tracks; none where there is
// no git or repository, or git fails, which leaves the other signs to tell.
std::unordered_set<std::string> trackedFiles(const std::string& workspace,
                                             const std::vector<std::string>& files) {
  std::vector<std::string> rel;
  for (const std::string& f : files) {
    if (f.size() > workspace.size() && f.starts_with(workspace) && f[workspace.size()] == '/') {
      rel.push_back(f.substr(workspace.size() + 1));
    }
  }
  if (rel.empty()) return {};
  // A git that stalls (a repository on a stuck network share) costs the load this much at most.
  const base::Context ctx = base::Context::Background().WithTimeout(std::chrono::seconds(20));
  auto git = gitx::Find(ctx);
  if (!git) return {};
  auto repo = gitx::Open(ctx, *git, workspace);
  if (!repo) return {};
  auto tracked = repo->Tracked(ctx, rel);
  if (!tracked) return {};
  std::unordered_set<std::string> out;
  for (const std::string& r : *tracked) out.insert(base::JoinPath(workspace, r));
  return out;
}

// When a file or folder was made, as far as the disk tells: its birth time where the file system
// keeps one, else the times of the last change and status change of what it holds (a copy gets
// both anew).
struct madeAt {
  int64_t born = 0;  // 0: not known
  int64_t changed = 0;
  int64_t statusChanged = 0;
};

madeAt madeAtOf(const std::string& path, const std::string& contents) {
  madeAt m;
  if (auto id = base::IdentityOf(path)) m.born = id->born_ns;
  if (auto stamp = base::StampOf(contents)) {
    m.changed = stamp->mtime_ns;
    m.statusChanged = stamp->ctime_ns;
  }
  return m;
}

// Whether a was made before b; none when the disk tells no difference.
std::optional<bool> madeBefore(const madeAt& a, const madeAt& b) {
  if (a.born != 0 && b.born != 0 && a.born != b.born) return a.born < b.born;
  if (a.changed != b.changed) return a.changed < b.changed;
  if (a.statusChanged != b.statusChanged) return a.statusChanged < b.statusChanged;
  return std::nullopt;
}

// The order in which a load's files take their ids: where files hold one id, the original comes
// first and keeps it, the others (copies made by hand) get ids of their own. The original is the
// file git tracks, else the one made first; the name decides last. Files that share no id keep
// their order.
std::vector<size_t> originalsFirst(const std::string& workspace,
                                   const std::vector<std::string>& ids,
                                   const std::vector<std::string>& paths) {
  std::vector<size_t> order(ids.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::unordered_map<std::string, std::vector<size_t>> byID;
  for (size_t i = 0; i < ids.size(); ++i) {
    if (!ids[i].empty()) byID[ids[i]].push_back(i);
  }
  std::vector<std::string> shared;
  for (const auto& [id, at] : byID) {
    if (at.size() < 2) continue;
    for (size_t i : at) shared.push_back(paths[i]);
  }
  if (shared.empty()) return order;
  const std::unordered_set<std::string> tracked = trackedFiles(workspace, shared);
  std::unordered_map<std::string, madeAt> made;
  for (const std::string& path : shared) made[path] = madeAtOf(path, path);
  auto older = [&](size_t x, size_t y) {
    const bool xTracked = tracked.contains(paths[x]);
    if (xTracked != tracked.contains(paths[y])) return xTracked;
    if (auto before = madeBefore(made[paths[x]], made[paths[y]])) return *before;
    return paths[x] < paths[y];
  };
  for (auto& [id, at] : byID) {
    if (at.size() < 2) continue;
    std::vector<size_t> ranked = at;
    std::sort(ranked.begin(), ranked.end(), older);
    // The id's places in the order, taken by its files oldest first.
    for (size_t k = 0; k < at.size(); ++k) order[at[k]] = ranked[k];
  }
  return order;
}

// Reads every "<name>.yaml" of the folder in name order; files that can't be read are skipped and
// added to skipped. A folder that can't be read gives nothing. action is given the document, its
// path, the digest of its bytes and where to note what is wrong with it, originals before the
// copies that share their ids; the notes are gathered in name order all the same.
template <class T>
std::vector<T> loadList(
    const std::string& root, const std::string& folder, size_t maxBytes, skippedFiles& skipped,
    const std::function<void(T&, const std::string&, const std::string&, skippedFiles&)>& action) {
  std::vector<T> out;
  auto entries = base::ReadDir(folder);
  if (!entries) return out;
  out.reserve(entries->size());
  struct read {
    std::optional<size_t> doc;  // in out
    std::string path;
    std::string digest;
    skippedFiles notes;
  };
  std::vector<read> files;
  for (const base::DirEntry& e : *entries) {
    if (!hasSuffix(e.name, kYaml) || e.name == kCollectionFile || e.name == kWorkspaceFile) {
      continue;
    }
    read& r = files.emplace_back();
    r.path = base::JoinPath(folder, e.name);
    if (auto inside = base::CheckInside(root, r.path); !inside) {
      r.notes.add(r.path, inside.error());
      continue;
    }
    auto doc = LoadFromYaml<T>(r.path, maxBytes, &r.digest);
    if (!doc) {
      r.notes.add(r.path, doc.error());
      continue;
    }
    r.doc = out.size();
    out.push_back(std::move(*doc));
  }
  std::vector<read*> loaded;
  std::vector<std::string> ids;
  std::vector<std::string> paths;
  for (read& r : files) {
    if (!r.doc) continue;
    loaded.push_back(&r);
    ids.push_back(out[*r.doc].MetaData.ID);
    paths.push_back(r.path);
  }
  for (size_t i : originalsFirst(root, ids, paths)) {
    read& r = *loaded[i];
    action(out[*r.doc], r.path, r.digest, r.notes);
  }
  for (read& r : files) skipped.take(std::move(r.notes));
  return out;
}

// The note on a document file listed under a fresh id because another file holds its id.
base::Error sharedIDNote(const std::string& other) {
  return base::Error(base::Sprintf("this file holds the same id as %s; both are listed, and this "
                                   "one gets an id of its own when it is first saved",
                                   other),
                     kSharedDocumentID);
}

template <class T>
LoadResult<T> failedLoad(base::Error err) {
  LoadResult<T> out;
  out.error = std::move(err);
  return out;
}

std::string idOf(const domain::Collection* col) { return col ? col->ID() : std::string(); }

}  // namespace

FilesystemV2::FilesystemV2(std::string data_dir, std::string workspace_name)
    : dataDir_(std::move(data_dir)), workspaceName_(std::move(workspace_name)) {}

base::Result<std::unique_ptr<FilesystemV2>> OpenLegacyData(std::string data_dir,
                                                           std::string workspace_name) {
  TAVLEN_TRY(CheckPathElement("workspace name", workspace_name));
  if (auto made = base::MkdirAll(data_dir, base::kDirMode); !made) {
    return base::Fail(base::Errorf("could not create directory %s: %w", data_dir, made.error()));
  }
  return std::unique_ptr<FilesystemV2>(
      new FilesystemV2(std::move(data_dir), std::move(workspace_name)));
}

base::Result<std::unique_ptr<FilesystemV2>> NewFilesystemV2(std::string data_dir,
                                                            std::string workspace_name) {
  std::string workspace = base::JoinPath(data_dir, workspace_name);
  auto repo = OpenLegacyData(std::move(data_dir), std::move(workspace_name));
  if (!repo) return base::Fail(repo.error());
  if (!base::Exists(workspace)) {
    if (auto made = base::MkdirAll(workspace, base::kDirMode); !made) {
      return base::Fail(
          base::Errorf("could not create workspace directory %s: %w", workspace, made.error()));
    }
  }
  return repo;
}

std::string FindWorkspaceFolder(const std::string& data_dir, const std::string& id,
                                const std::string& name) {
  if (id.empty() || !CheckPathElement("workspace name", name)) return name;
  // The id of the folder's record; none without a readable one.
  auto recordID = [&](const std::string& folder) -> std::optional<domain::Workspace> {
    const std::string dir = base::JoinPath(data_dir, folder);
    const std::string file = base::JoinPath(dir, kWorkspaceFile);
    if (!base::CheckInside(dir, file)) return std::nullopt;
    auto ws = LoadFromYaml<domain::Workspace>(file, kMaxDocumentBytes);
    if (!ws) return std::nullopt;
    return std::move(*ws);
  };
  if (base::Exists(base::JoinPath(data_dir, name))) {
    auto held = recordID(name);
    if (!held || held->ID() == id) return name;
  }
  auto entries = base::ReadDir(data_dir);
  if (!entries) return name;
  // Of folders holding the id, one named as its record, else the one made first: a copy made by
  // hand holds the id too, and the original may have been moved or renamed since.
  std::optional<std::string> found;
  madeAt foundMade;
  for (const base::DirEntry& e : *entries) {
    if (!e.is_dir || e.name.starts_with('.')) continue;
    auto held = recordID(e.name);
    if (!held || held->ID() != id) continue;
    if (e.name == held->GetName()) return e.name;
    const std::string dir = base::JoinPath(data_dir, e.name);
    const madeAt made = madeAtOf(dir, base::JoinPath(dir, kWorkspaceFile));
    if (!found || madeBefore(made, foundMade).value_or(false)) {
      found = e.name;
      foundMade = made;
    }
  }
  return found.value_or(name);
}

// ---- folders ----

base::Result<std::string> FilesystemV2::workspaceDir() const {
  TAVLEN_TRY(CheckPathElement("workspace name", workspaceName_));
  return base::JoinPath(dataDir_, workspaceName_);
}

base::Result<std::string> FilesystemV2::entityPath(std::string_view kind) const {
  std::string_view sub = kindFolder(kind);
  if (sub.empty()) return dataDir_;
  auto ws = workspaceDir();
  if (!ws) return base::Fail(ws.error());
  std::string folder = base::JoinPath(*ws, sub);
  // Checked before anything is made or read there: a linked folder would take both elsewhere.
  TAVLEN_TRY(base::CheckInside(*ws, folder));
  TAVLEN_TRY(base::MkdirAll(folder, base::kDirMode));
  return folder;
}

std::optional<std::string> FilesystemV2::collectionDir(const std::string& id,
                                                       const std::string& collections) const {
  if (id.empty()) return std::nullopt;
  std::optional<std::string> file = files_.File(id);
  if (!file || base::BaseName(*file) != kCollectionFile) return std::nullopt;
  const std::string dir = base::DirName(*file);
  if (base::DirName(dir) != collections) return std::nullopt;
  return base::BaseName(dir);
}

base::Result<std::string> FilesystemV2::requestFolder(const domain::Collection* col) const {
  if (!col) return entityPath(domain::kKindRequest);
  TAVLEN_TRY(CheckPathElement("collection name", col->GetName()));
  auto collections = entityPath(domain::kKindCollection);
  if (!collections) return base::Fail(collections.error());
  // A folder renamed outside keeps the collection's name in its file: the id knows the folder.
  const std::string dir = collectionDir(col->ID(), *collections).value_or(col->GetName());
  TAVLEN_TRY(CheckPathElement("collection folder", dir));
  std::string folder = base::JoinPath(*collections, dir);
  TAVLEN_TRY(checkInWorkspace(folder));
  // Writing into a remade folder without the collection's file would list nothing, and a
  // renamed one would then hold the collection twice.
  if (auto there = exists(base::JoinPath(folder, kCollectionFile)); there && !*there) {
    return base::Fail(base::Sprintf(
        "the folder of collection %s (collections/%s) is gone: it was renamed or removed outside "
        "the program. Reload the workspace to find the collection where it is now",
        base::Quote(col->GetName()), dir));
  }
  return folder;
}

base::Status FilesystemV2::checkInWorkspace(const std::string& path) const {
  auto ws = workspaceDir();
  if (!ws) return base::Fail(ws.error());
  return base::CheckInside(*ws, path);
}

base::Result<std::string> FilesystemV2::WorkspaceDir() const {
  std::shared_lock lock(switchMu_);
  return workspaceDir();
}

base::Result<std::string> FilesystemV2::EntityPath(std::string_view kind) const {
  std::shared_lock lock(switchMu_);
  return entityPath(kind);
}

void FilesystemV2::SetActiveWorkspace(std::string name) {
  std::unique_lock lock(switchMu_);
  if (name == workspaceName_) return;
  workspaceName_ = std::move(name);
  // Ids are only known from the workspace that was loaded; a stale entry would let an update
  // rename a file of the new workspace.
  entities_.Clear();
  files_.Clear();
}

void FilesystemV2::SetSecrets(std::shared_ptr<SecretCipher> cipher) {
  std::unique_lock lock(switchMu_);
  secrets_ = std::move(cipher);
}

void FilesystemV2::remember(const std::string& id, const std::string& name) {
  // The empty id is never recorded: documents without one would share it, and an update of one
  // would rename another's file.
  if (!id.empty()) entities_.Set(id, name);
}

std::optional<std::string> FilesystemV2::adopt(std::string& id, const std::string& name,
                                               const std::string& path, const std::string& digest,
                                               std::unordered_set<std::string>& seen,
                                               bool fresh_when_empty) {
  if (id.empty()) {
    if (!fresh_when_empty) return std::nullopt;
    id = base::NewUUID();
  }
  // Another file of this load, or one read earlier (another kind, an earlier load) that still
  // holds the id, keeps it; a file that no longer does was renamed or moved, and this one takes
  // the id over.
  const std::optional<std::string> other = files_.File(id);
  // A file that loses the id does not claim it: the file that keeps it may come later in the load.
  bool shared = seen.contains(id);
  if (!shared) shared = other && *other != path && holdsID(*other, id);
  if (!shared) {
    seen.insert(id);
    files_.Set(id, path, digest);
    remember(id, name);
    return std::nullopt;
  }
  // The file keeps the fresh id an earlier load gave it: a tab open on it still finds it.
  std::optional<std::string> before = files_.Owner(path);
  id = before && *before != id && !seen.contains(*before) ? *before : base::NewUUID();
  seen.insert(id);
  files_.Set(id, path, digest);
  remember(id, name);
  return other.value_or(std::string());
}

template <class T>
void FilesystemV2::nameAfterFile(T& doc, const std::string& path, const std::string& originalID) {
  std::string name = base::BaseName(path);
  if (name == kCollectionFile) {
    name = base::BaseName(base::DirName(path));
  } else if (hasSuffix(name, kYaml)) {
    name.resize(name.size() - kYaml.size());
  }
  if (!name.empty() && name != doc.GetName()) {
    doc.SetName(name);
    remember(doc.MetaData.ID, name);
  }
  // Its file named as the original ("X.yaml" copied from the "Y.yaml" of a request named "X"):
  // the label alone tells the two apart. Nothing of it is written.
  if constexpr (requires { doc.ListedAsCopy; }) {
    doc.ListedAsCopy = entities_.Get(originalID) == doc.GetName();
  }
}

std::optional<std::string> FilesystemV2::storedStem(const std::string& id,
                                                    const std::string& folder) const {
  if (id.empty()) return std::nullopt;
  const std::optional<std::string> file = files_.File(id);
  if (!file || base::DirName(*file) != folder) return std::nullopt;
  std::string name = base::BaseName(*file);
  if (!hasSuffix(name, kYaml) || name == kCollectionFile || name == kWorkspaceFile) {
    return std::nullopt;
  }
  name.resize(name.size() - kYaml.size());
  return name;
}

base::Status FilesystemV2::checkUpdateNames(const std::string& id, const std::string& name) const {
  TAVLEN_TRY(CheckPathElement("name", name));
  if (id.empty()) return base::Ok();
  if (auto stored = entities_.Get(id); stored && *stored != name) {
    TAVLEN_TRY(CheckPathElement("stored name", *stored));
  }
  return base::Ok();
}

// ---- loads ----

LoadResult<domain::Request> FilesystemV2::LoadRequests() {
  std::shared_lock lock(switchMu_);
  auto folder = entityPath(domain::kKindRequest);
  if (!folder) return failedLoad<domain::Request>(folder.error());
  std::unordered_set<std::string> seen;
  skippedFiles skipped;
  LoadResult<domain::Request> out;
  out.items = loadList<domain::Request>(
      *workspaceDir(), *folder, maxDocumentBytes_, skipped,
      [&](domain::Request& req, const std::string& path, const std::string& digest,
          skippedFiles& notes) {
        const std::string held = req.MetaData.ID;
        if (auto other = adopt(req.MetaData.ID, req.GetName(), path, digest, seen, true)) {
          nameAfterFile(req, path, held);
          notes.add(path, sharedIDNote(*other), true);
        }
      });
  out.error = skipped.err();
  return out;
}

LoadResult<domain::Environment> FilesystemV2::LoadEnvironments() {
  std::shared_lock lock(switchMu_);
  auto folder = entityPath(domain::kKindEnvironment);
  if (!folder) return failedLoad<domain::Environment>(folder.error());
  std::unordered_set<std::string> seen;
  skippedFiles skipped;
  LoadResult<domain::Environment> out;
  out.items = loadList<domain::Environment>(
      *workspaceDir(), *folder, maxDocumentBytes_, skipped,
      [&](domain::Environment& env, const std::string& path, const std::string& digest,
          skippedFiles& notes) {
        // Secret values are filed under the id the file names.
        openEnvironment(env);
        if (auto other = adopt(env.MetaData.ID, env.GetName(), path, digest, seen, false)) {
          nameAfterFile(env, path, {});
          notes.add(path, sharedIDNote(*other), true);
        }
      });
  out.error = skipped.err();
  return out;
}

LoadResult<domain::ProtoFile> FilesystemV2::LoadProtoFiles() {
  std::shared_lock lock(switchMu_);
  auto folder = entityPath(domain::kKindProtoFile);
  if (!folder) return failedLoad<domain::ProtoFile>(folder.error());
  std::unordered_set<std::string> seen;
  skippedFiles skipped;
  LoadResult<domain::ProtoFile> out;
  out.items = loadList<domain::ProtoFile>(
      *workspaceDir(), *folder, maxDocumentBytes_, skipped,
      [&](domain::ProtoFile& pf, const std::string& path, const std::string& digest,
          skippedFiles& notes) {
        if (auto other = adopt(pf.MetaData.ID, pf.GetName(), path, digest, seen, false)) {
          nameAfterFile(pf, path, {});
          notes.add(path, sharedIDNote(*other), true);
        }
      });
  out.error = skipped.err();
  return out;
}

LoadResult<domain::TestCase> FilesystemV2::LoadTestCases() {
  std::shared_lock lock(switchMu_);
  auto folder = entityPath(domain::kKindTestCase);
  if (!folder) return failedLoad<domain::TestCase>(folder.error());
  std::unordered_set<std::string> seen;
  skippedFiles skipped;
  LoadResult<domain::TestCase> out;
  out.items = loadList<domain::TestCase>(
      *workspaceDir(), *folder, maxDocumentBytes_, skipped,
      [&](domain::TestCase& tc, const std::string& path, const std::string& digest,
          skippedFiles& notes) {
        if (auto other = adopt(tc.MetaData.ID, tc.GetName(), path, digest, seen, false)) {
          nameAfterFile(tc, path, {});
          notes.add(path, sharedIDNote(*other), true);
        }
      });
  out.error = markLegacyTestCases(skipped.err());
  return out;
}

LoadResult<domain::Collection> FilesystemV2::LoadCollections() {
  std::shared_lock lock(switchMu_);
  auto folder = entityPath(domain::kKindCollection);
  if (!folder) return failedLoad<domain::Collection>(folder.error());
  auto entries = base::ReadDir(*folder);
  if (!entries) {
    return failedLoad<domain::Collection>(
        base::Errorf("failed to read collection directory: %w", entries.error()));
  }
  LoadResult<domain::Collection> out;
  std::unordered_set<std::string> seen;
  // Each folder's notes, gathered in name order whatever order the folders are read in.
  struct found {
    std::string dir;
    std::string file;
    std::string digest;
    std::optional<domain::Collection> col;
    skippedFiles notes;
  };
  std::vector<found> cols;
  for (const base::DirEntry& e : *entries) {
    if (!e.is_dir) continue;
    found& f = cols.emplace_back();
    f.dir = base::JoinPath(*folder, e.name);
    f.file = base::JoinPath(f.dir, kCollectionFile);
    if (auto inside = base::CheckInside(*workspaceDir(), f.file); !inside) {
      f.notes.add(f.file, inside.error());
      continue;
    }
    if (auto there = exists(f.file); there && !*there) continue;
    auto col = LoadFromYaml<domain::Collection>(f.file, maxDocumentBytes_, &f.digest);
    if (!col) {
      f.notes.add(f.file, col.error());
      continue;
    }
    f.col = std::move(*col);
  }
  // A copied collection folder holds its original's ids: the original's folder is read first and
  // keeps them, with those of its requests.
  std::vector<found*> read;
  std::vector<std::string> ids;
  std::vector<std::string> files;
  for (found& f : cols) {
    if (!f.col) continue;
    read.push_back(&f);
    ids.push_back(f.col->ID());
    files.push_back(f.file);
  }
  for (size_t i : originalsFirst(*workspaceDir(), ids, files)) {
    found& f = *read[i];
    domain::Collection* col = &*f.col;
    col->Spec.Requests = loadList<domain::Request>(
        *workspaceDir(), f.dir, maxDocumentBytes_, f.notes,
        [&](domain::Request& req, const std::string& path, const std::string& digest,
            skippedFiles& notes) {
          req.SetDefaultValues();
          const std::string held = req.MetaData.ID;
          if (auto other = adopt(req.MetaData.ID, req.GetName(), path, digest, seen, false)) {
            nameAfterFile(req, path, held);
            notes.add(path, sharedIDNote(*other), true);
          }
        });
    const std::string storedID = col->MetaData.ID;
    adopt(col->MetaData.ID, col->GetName(), f.file, f.digest, seen, false);
    if (!storedID.empty() && col->MetaData.ID != storedID) {
      nameAfterFile(*col, f.file, storedID);
      // A copied or split folder: each is listed, and each is written only to its own folder. Its
      // requests share their ids with the original's, which this one note tells for them all.
      f.notes.dropListed();
      const std::string other = files_.File(storedID).value_or("");
      const std::string where =
          other.empty() || other == f.file ? "another collection folder" : base::DirName(other);
      f.notes.add(f.file,
                  base::Error(base::Sprintf(
                      "this collection folder holds the same collection id as %s; it is listed "
                      "as another collection until one of the two folders is removed",
                      where)),
                  true);
    }
  }
  skippedFiles skipped;
  for (found& f : cols) {
    skipped.take(std::move(f.notes));
    if (f.col) out.items.push_back(std::move(*f.col));
  }
  out.error = skipped.err();
  return out;
}

LoadResult<domain::Workspace> FilesystemV2::LoadWorkspaces() {
  std::shared_lock lock(switchMu_);
  // Which folder keeps a shared id is read from and recorded in what earlier loads and writes
  // noted: one load or write at a time.
  std::lock_guard write(writeMu_);
  auto entries = base::ReadDir(dataDir_);
  if (!entries) {
    return failedLoad<domain::Workspace>(
        base::Errorf("failed to read workspace directory: %w", entries.error()));
  }
  LoadResult<domain::Workspace> out;
  skippedFiles skipped;
  struct listedFolder {
    std::string folder;
    std::string file;
  };
  std::vector<listedFolder> where;  // beside out.items
  std::optional<size_t> defaultAt;
  for (const base::DirEntry& e : *entries) {
    if (!e.is_dir || e.name.starts_with('.')) continue;
    std::string file = base::JoinPath(base::JoinPath(dataDir_, e.name), kWorkspaceFile);
    if (auto inside = base::CheckInside(base::JoinPath(dataDir_, e.name), file); !inside) {
      skipped.add(std::move(file), inside.error());
      continue;
    }
    if (auto there = exists(file); there && !*there) {
      if (e.name == kDefaultWorkspaceName) defaultAt = out.items.size();
      continue;
    }
    auto ws = LoadFromYaml<domain::Workspace>(file, maxDocumentBytes_);
    if (!ws) {
      skipped.add(std::move(file), ws.error());
      continue;
    }
    where.push_back({e.name, std::move(file)});
    out.items.push_back(std::move(*ws));
  }

  // A copied workspace folder carries its original's id. The original is the folder this
  // repository knew with the id, else the one open, else the one named as the program names
  // folders; the copy is another workspace, under an id of its own.
  std::unordered_map<std::string, std::vector<size_t>> byID;
  std::unordered_set<std::string> taken;
  for (size_t i = 0; i < out.items.size(); ++i) {
    const std::string& id = out.items[i].ID();
    if (id.empty()) continue;
    byID[id].push_back(i);
    taken.insert(id);
  }
  auto original = [&](const std::string& id, const std::vector<size_t>& at) {
    const std::optional<std::string> known = workspaceFiles_.File(id);
    for (size_t i : at) {
      if (known && where[i].file == *known) return i;
    }
    for (size_t i : at) {
      if (where[i].folder == workspaceName_) return i;
    }
    // Else the folder made first (a copy is made anew; the original may have been moved or
    // renamed since), then the one named as its record, then the first by name.
    auto made = [&](size_t i) {
      return madeAtOf(base::JoinPath(dataDir_, where[i].folder), where[i].file);
    };
    size_t first = at.front();
    madeAt firstMade = made(first);
    for (size_t i : at) {
      const madeAt m = made(i);
      std::optional<bool> before = madeBefore(m, firstMade);
      if (!before && where[i].folder == out.items[i].GetName() &&
          where[first].folder != out.items[first].GetName()) {
        before = true;
      }
      if (before.value_or(false)) {
        first = i;
        firstMade = m;
      }
    }
    return first;
  };
  std::unordered_map<std::string, size_t> originals;
  for (const auto& [id, at] : byID) {
    if (at.size() > 1) originals[id] = original(id, at);
  }
  for (size_t i = 0; i < out.items.size(); ++i) {
    domain::Workspace& ws = out.items[i];
    if (ws.ID().empty()) continue;
    if (auto it = originals.find(ws.ID()); it != originals.end() && it->second != i) {
      // The fresh id an earlier load gave the folder: a row or an open workspace still finds it.
      const std::optional<std::string> before = workspaceFiles_.Owner(where[i].file);
      ws.MetaData.ID = before && !taken.contains(*before) ? *before : base::NewUUID();
      taken.insert(ws.ID());
      skipped.add(where[i].file,
                  base::Error(base::Sprintf("the space folder %q is a copy of the folder %q: both "
                                            "are listed, and the copy gets an id of its own when "
                                            "it is opened",
                                            where[i].folder, where[it->second].folder),
                              kCopiedWorkspace),
                  true);
    }
    workspaces_.Set(ws.ID(), where[i].folder);
    workspaceFiles_.Set(ws.ID(), where[i].file);
  }
  // The space a first start makes has no record, and writing one would carry it into every clone
  // of it: it is listed under the id the app state gives it, so that it can be switched back to
  // once another space is active. A record holding that id wins.
  if (defaultAt && !taken.contains(std::string(kDefaultWorkspaceID))) {
    domain::Workspace def;
    def.ApiVersion = domain::kDocumentApiVersion;
    def.Kind = domain::kKindWorkspace;
    def.MetaData.ID = kDefaultWorkspaceID;
    def.MetaData.Name = kDefaultWorkspaceName;
    workspaces_.Set(def.ID(), def.GetName());
    out.items.insert(out.items.begin() + static_cast<std::ptrdiff_t>(*defaultAt), std::move(def));
  }
  out.error = skipped.err();
  return out;
}

base::Status FilesystemV2::OpenWorkspace(const domain::Workspace& ws) {
  std::unique_lock lock(switchMu_);
  std::lock_guard write(writeMu_);
  std::string folder = ws.GetName();
  const std::optional<std::string> file =
      ws.ID().empty() ? std::nullopt : workspaceFiles_.File(ws.ID());
  if (file) {
    folder = base::BaseName(base::DirName(*file));
    TAVLEN_TRY(CheckPathElement("workspace folder", folder));
    auto stored = LoadFromYaml<domain::Workspace>(*file, maxDocumentBytes_);
    if (!stored) {
      return base::Fail(
          base::Errorf("couldn't read the record of the space %q: %w", folder, stored.error()));
    }
    if (stored->ID() != ws.ID()) {
      // A copy listed under a fresh id: from now on its record tells it from its original.
      stored->MetaData.ID = ws.ID();
      if (auto written =
              writeMetadataFile(base::DirName(*file), kWorkspaceFile, *stored, workspaceFiles_);
          !written) {
        return base::Fail(base::Errorf("couldn't give the copied space %q an id of its own: %w",
                                       folder, written.error()));
      }
    }
  }
  TAVLEN_TRY(CheckPathElement("workspace name", folder));
  if (folder == workspaceName_) return base::Ok();
  workspaceName_ = std::move(folder);
  entities_.Clear();
  files_.Clear();
  return base::Ok();
}

// ---- creates ----

base::Status FilesystemV2::CreateRequest(domain::Request& req, const domain::Collection* col) {
  std::shared_lock lock(switchMu_);
  std::lock_guard write(writeMu_);
  TAVLEN_TRY(checkDocumentName(req.GetName()));
  auto folder = requestFolder(col);
  if (!folder) return base::Fail(folder.error());
  if (req.MetaData.ID.empty()) req.MetaData.ID = base::NewUUID();
  TAVLEN_TRY(writeFile(*folder, req, false, files_));
  remember(req.ID(), req.GetName());
  return base::Ok();
}

base::Status FilesystemV2::writeCollection(const std::string& folder, const std::string& name,
                                           const domain::Collection& col) {
  std::string dir = base::JoinPath(folder, name);
  TAVLEN_TRY(checkInWorkspace(dir));
  auto there = exists(dir);
  if (!there) {
    return base::Fail(base::Errorf("failed to check collection directory: %w", there.error()));
  }
  if (!*there) {
    if (auto made = base::MkdirAll(dir, base::kDirMode); !made) {
      return base::Fail(base::Errorf("failed to create collection directory: %w", made.error()));
    }
  }
  return writeMetadataFile(dir, kCollectionFile, col, files_);
}

base::Status FilesystemV2::CreateCollection(domain::Collection& col) {
  std::shared_lock lock(switchMu_);
  std::lock_guard write(writeMu_);
  TAVLEN_TRY(CheckPathElement("name", col.GetName()));
  auto folder = entityPath(domain::kKindCollection);
  if (!folder) return base::Fail(folder.error());
  auto name = ensureUniqueName(*folder, col.GetName(), "");
  if (!name) return base::Fail(name.error());
  col.SetName(std::move(*name));
  TAVLEN_TRY(writeCollection(*folder, col.GetName(), col));
  remember(col.ID(), col.GetName());
  return base::Ok();
}

base::Status FilesystemV2::writeEnvironmentFile(const std::string& folder, domain::Environment& env,
                                                bool update,
                                                const std::optional<std::string>& stem) {
  auto sealed = sealEnvironment(env);
  if (!sealed) return base::Fail(sealed.error());
  auto written = writeFile(folder, *sealed, update, files_, stem);
  env.SetName(sealed->GetName());
  return written;
}

base::Status FilesystemV2::CreateEnvironment(domain::Environment& env) {
  std::shared_lock lock(switchMu_);
  std::lock_guard write(writeMu_);
  TAVLEN_TRY(checkDocumentName(env.GetName()));
  auto folder = entityPath(domain::kKindEnvironment);
  if (!folder) return base::Fail(folder.error());
  TAVLEN_TRY(writeEnvironmentFile(*folder, env, false));
  remember(env.ID(), env.GetName());
  return base::Ok();
}

base::Status FilesystemV2::CreateProtoFile(domain::ProtoFile& pf) {
  std::shared_lock lock(switchMu_);
  std::lock_guard write(writeMu_);
  TAVLEN_TRY(checkDocumentName(pf.GetName()));
  auto folder = entityPath(domain::kKindProtoFile);
  if (!folder) return base::Fail(folder.error());
  TAVLEN_TRY(writeFile(*folder, pf, false, files_));
  remember(pf.ID(), pf.GetName());
  return base::Ok();
}

base::Status FilesystemV2::CreateTestCase(domain::TestCase& tc) {
  std::shared_lock lock(switchMu_);
  std::lock_guard write(writeMu_);
  TAVLEN_TRY(checkDocumentName(tc.GetName()));
  auto folder = entityPath(domain::kKindTestCase);
  if (!folder) return base::Fail(folder.error());
  if (tc.MetaData.ID.empty() || entities_.Has(tc.MetaData.ID)) tc.MetaData.ID = base::NewUUID();
  tc.ApiVersion = domain::kDocumentApiVersion;
  tc.Kind = domain::kKindTestCase;
  TAVLEN_TRY(writeFile(*folder, tc, false, files_));
  remember(tc.ID(), tc.GetName());
  return base::Ok();
}

base::Status FilesystemV2::writeWorkspace(const domain::Workspace& ws) {
  std::string dir = base::JoinPath(dataDir_, ws.GetName());
  auto there = exists(dir);
  if (!there) {
    return base::Fail(
        base::Errorf("failed to check workspace directory %s: %w", dir, there.error()));
  }
  if (!*there) {
    if (auto made = base::MkdirAll(dir, base::kDirMode); !made) {
      return base::Fail(
          base::Errorf("failed to create workspace directory %s: %w", dir, made.error()));
    }
  }
  TAVLEN_TRY(writeMetadataFile(dir, kWorkspaceFile, ws, workspaceFiles_));
  if (!ws.ID().empty()) workspaces_.Set(ws.ID(), ws.GetName());
  return base::Ok();
}

base::Status FilesystemV2::CreateWorkspace(domain::Workspace& ws) {
  std::shared_lock lock(switchMu_);
  std::lock_guard write(writeMu_);
  TAVLEN_TRY(CheckPathElement("name", ws.GetName()));
  auto name = ensureUniqueName(dataDir_, ws.GetName(), "");
  if (!name) return base::Fail(name.error());
  ws.SetName(std::move(*name));
  return writeWorkspace(ws);
}

// ---- deletes ----

namespace {

base::Status deleteFile(const std::string& path, FileOwners& owners) {
  if (auto removed = base::Remove(path); !removed) {
    return base::Fail(base::Errorf("failed to delete entity: %w", removed.error()));
  }
  owners.Forget(path);
  return base::Ok();
}

base::Status deleteFolder(const std::string& folder, const std::string& name) {
  TAVLEN_TRY(CheckPathElement("name", name));
  if (auto removed = base::RemoveAll(base::JoinPath(folder, name)); !removed) {
    return base::Fail(base::Errorf("failed to delete entity directory: %w", removed.error()));
  }
  return base::Ok();
}

}  // namespace

base::Result<std::string> FilesystemV2::documentFile(const std::string& folder,
                                                     const std::string& id,
                                                     const std::string& name) const {
  TAVLEN_TRY(CheckPathElement("name", name));
  if (auto stem = storedStem(id, folder)) {
    return base::JoinPath(folder, *stem + std::string(kYaml));
  }
  std::string path = base::JoinPath(folder, name + std::string(kYaml));
  // Named after the record but read as another document's: never taken for this one.
  if (auto owner = files_.Owner(path); owner && *owner != id) {
    return base::Fail(
        base::Sprintf("%s holds another document (ID %s); it is left as it is", path, *owner));
  }
  return path;
}

base::Status FilesystemV2::DeleteRequest(const domain::Request& req,
                                         const domain::Collection* col) {
  std::shared_lock lock(switchMu_);
  std::lock_guard write(writeMu_);
  TAVLEN_TRY(CheckPathElement("name", req.GetName()));
  auto folder = requestFolder(col);
  if (!folder) return base::Fail(folder.error());
  auto file = documentFile(*folder, req.ID(), req.GetName());
  if (!file) return base::Fail(file.error());
  TAVLEN_TRY(deleteFile(*file, files_));
  entities_.Delete(req.ID());
  return base::Ok();
}

base::Status FilesystemV2::DeleteCollection(const domain::Collection& col) {
  std::shared_lock lock(switchMu_);
  std::lock_guard write(writeMu_);
  TAVLEN_TRY(CheckPathElement("name", col.GetName()));
  auto folder = entityPath(domain::kKindCollection);
  if (!folder) return base::Fail(folder.error());
  TAVLEN_TRY(deleteFolder(*folder, collectionDir(col.ID(), *folder).value_or(col.GetName())));
  entities_.Delete(col.ID());
  return base::Ok();
}

base::Status FilesystemV2::DeleteEnvironment(const domain::Environment& env) {
  std::shared_lock lock(switchMu_);
  std::lock_guard write(writeMu_);
  // The id names the cookie jar and secrets files: refuse it before anything is removed.
  TAVLEN_TRY(cookies::CheckEnvironmentID(env.ID()));
  TAVLEN_TRY(CheckPathElement("name", env.GetName()));
  auto ws = workspaceDir();
  if (!ws) return base::Fail(ws.error());
  auto folder = entityPath(domain::kKindEnvironment);
  if (!folder) return base::Fail(folder.error());
  // The state files' paths are checked before anything is removed: a .state link out of the
  // workspace fails the delete as a whole.
  base::Result<std::string> jar = std::string();
  if (!env.ID().empty()) {
    jar = cookies::File(*ws, env.ID());
    if (!jar) return base::Fail(base::Errorf("failed to delete cookie jar: %w", jar.error()));
    if (auto secrets = localSecretsFile(*ws, env.ID()); !secrets) {
      return base::Fail(base::Errorf("failed to delete secret values: %w", secrets.error()));
    }
  }
  auto file = documentFile(*folder, env.ID(), env.GetName());
  if (!file) return base::Fail(file.error());
  TAVLEN_TRY(deleteFile(*file, files_));
  entities_.Delete(env.ID());
  // The jar of the empty id is the one of sends without an environment: not this one's to remove.
  if (env.ID().empty()) return base::Ok();
  if (auto removed = base::Remove(*jar); !removed && !removed.error().Is(base::kNotExist)) {
    return base::Fail(base::Errorf("failed to delete cookie jar: %w", removed.error()));
  }
  if (auto removed = removeLocalSecrets(*ws, env.ID()); !removed) {
    return base::Fail(base::Errorf("failed to delete secret values: %w", removed.error()));
  }
  return base::Ok();
}

base::Status FilesystemV2::DeleteProtoFile(const domain::ProtoFile& pf) {
  std::shared_lock lock(switchMu_);
  std::lock_guard write(writeMu_);
  TAVLEN_TRY(CheckPathElement("name", pf.GetName()));
  auto folder = entityPath(domain::kKindProtoFile);
  if (!folder) return base::Fail(folder.error());
  auto file = documentFile(*folder, pf.ID(), pf.GetName());
  if (!file) return base::Fail(file.error());
  TAVLEN_TRY(deleteFile(*file, files_));
  entities_.Delete(pf.ID());
  return base::Ok();
}

base::Status FilesystemV2::DeleteTestCase(const domain::TestCase& tc) {
  std::shared_lock lock(switchMu_);
  std::lock_guard write(writeMu_);
  TAVLEN_TRY(CheckPathElement("name", tc.GetName()));
  auto folder = entityPath(domain::kKindTestCase);
  if (!folder) return base::Fail(folder.error());
  auto file = documentFile(*folder, tc.ID(), tc.GetName());
  if (!file) return base::Fail(file.error());
  TAVLEN_TRY(deleteFile(*file, files_));
  entities_.Delete(tc.ID());
  return base::Ok();
}

base::Status FilesystemV2::DeleteWorkspace(const domain::Workspace& ws) {
  std::shared_lock lock(switchMu_);
  std::lock_guard write(writeMu_);
  TAVLEN_TRY(CheckPathElement("name", ws.GetName()));
  // The folder the workspace was read from or written to, which a folder copied or cloned in
  // under another name does not share with its name; a folder named after it that holds another
  // workspace is never removed in its place.
  std::string folder = ws.GetName();
  std::optional<std::string> own = ws.ID().empty() ? std::nullopt : workspaceFiles_.File(ws.ID());
  if (own) {
    folder = base::BaseName(base::DirName(*own));
  } else if (auto owner = workspaceFiles_.Owner(
                 base::JoinPath(base::JoinPath(dataDir_, folder), kWorkspaceFile));
             owner && *owner != ws.ID()) {
    return base::Fail(base::Sprintf("the folder %s holds another workspace",
                                    base::JoinPath(dataDir_, folder)));
  }
  TAVLEN_TRY(deleteFolder(dataDir_, folder));
  if (own) workspaceFiles_.Forget(*own);
  workspaces_.Delete(ws.ID());
  return base::Ok();
}

// ---- updates ----

namespace {

// Gives the stored file or folder <folder>/<stored><ext> the entity's name. When another
// document holds that name (clash_file tells which), the entity gets the next free name.
template <Entity T>
base::Status renameStored(std::string_view label, const std::string& folder, T& entity,
                          const std::string& stored, std::string_view ext,
                          const std::function<std::string(const std::string&)>& clash_file,
                          safemap::Map<std::string>& names, FileOwners& owners) {
  TAVLEN_TRY(CheckPathElement("stored name", stored + std::string(ext)));
  // The stored file must be this document's: a file that holds another is never moved.
  const std::string source_file = clash_file(stored);
  if (auto owner = owners.Owner(source_file); owner && *owner != entity.ID()) {
    return base::Fail(
        base::Sprintf("cannot rename %s with ID %s: %s holds another document (ID %s)", label,
                      entity.ID(), source_file, *owner));
  }
  // A file under the new name is replaced only when it is an earlier copy of this document; one
  // that was read or written as another document's is never.
  const std::string target_file = clash_file(entity.GetName());
  base::Result<bool> clash = false;
  if (auto owner = owners.Owner(target_file)) {
    clash = *owner != entity.ID();
  } else {
    clash = doesFileNameExistWithDifferentID(target_file, entity.ID());
  }
  if (!clash) {
    return base::Fail(base::Errorf("failed to check if another file with the same name exists: %w",
                                   clash.error()));
  }
  if (*clash) {
    auto name = ensureUniqueName(folder, entity.GetName(), ext);
    if (!name) return base::Fail(name.error());
    entity.SetName(std::move(*name));
  }
  std::string e(ext);
  if (auto renamed = renameEntity(folder, stored + e, entity.GetName() + e); !renamed) {
    return base::Fail(
        base::Sprintf("cannot rename %s with ID %s: %v", label, entity.ID(), renamed.error()));
  }
  owners.Forget(source_file);
  owners.Set(entity.ID(), clash_file(entity.GetName()));
  names.Set(entity.ID(), entity.GetName());
  return base::Ok();
}

}  // namespace

template <class T>
base::Status FilesystemV2::updateDocument(std::string_view label, const std::string& folder,
                                          T& entity) {
  TAVLEN_TRY(checkDocumentName(entity.GetName()));
  auto stored = entities_.Get(entity.ID());
  if (!stored || entity.ID().empty()) {
    return base::Fail(base::Sprintf("%s with ID %s not found", label, entity.ID()));
  }
  // Its folder removed outside: the document is written back into a new one.
  if (auto there = exists(folder); there && !*there) {
    if (auto made = base::MkdirAll(folder, base::kDirMode); !made) {
      return base::Fail(base::Errorf("failed to create the folder %s: %w", folder, made.error()));
    }
  }
  // The file it was read from or written to, whatever it is named (by hand, by another tool, by
  // a merge); only a document never read in this folder goes by its stored name.
  std::string stem = storedStem(entity.ID(), folder).value_or(*stored);
  if (*stored != entity.GetName()) {
    auto clash_file = [&folder](const std::string& name) {
      return base::JoinPath(folder, name + std::string(kYaml));
    };
    TAVLEN_TRY(renameStored(label, folder, entity, stem, kYaml, clash_file, entities_, files_));
    stem = entity.GetName();
  }
  if constexpr (std::is_same_v<T, domain::Environment>) {
    return writeEnvironmentFile(folder, entity, true, stem);
  } else {
    return writeFile(folder, entity, true, files_, stem);
  }
}

base::Status FilesystemV2::UpdateRequest(domain::Request& req, const domain::Collection* col) {
  std::shared_lock lock(switchMu_);
  std::lock_guard write(writeMu_);
  TAVLEN_TRY(checkDocumentName(req.GetName()));
  TAVLEN_TRY(checkUpdateNames(req.ID(), req.GetName()));
  auto folder = requestFolder(col);
  if (!folder) return base::Fail(folder.error());
  TAVLEN_TRY(updateDocument("request", *folder, req));
  // Saved, the copy holds an id of its own.
  req.ListedAsCopy = false;
  return base::Ok();
}

base::Status FilesystemV2::UpdateEnvironment(domain::Environment& env) {
  std::shared_lock lock(switchMu_);
  std::lock_guard write(writeMu_);
  TAVLEN_TRY(checkDocumentName(env.GetName()));
  TAVLEN_TRY(checkUpdateNames(env.ID(), env.GetName()));
  auto folder = entityPath(domain::kKindEnvironment);
  if (!folder) return base::Fail(folder.error());
  return updateDocument("environment", *folder, env);
}

base::Result<EnvironmentChange> RepositoryV2::ChangeEnvironment(
    std::string_view id, const std::function<void(domain::Environment&)>& change) {
  LoadResult<domain::Environment> loaded = LoadEnvironments();
  for (domain::Environment& env : loaded.items) {
    if (id.empty() || env.ID() != id) continue;
    EnvironmentChange out{env, false};
    change(out.env);
    if (out.env == env) return out;
    TAVLEN_TRY(UpdateEnvironment(out.env));
    out.written = true;
    out.digest = KnownDigest(out.env.ID());
    return out;
  }
  if (loaded.error && loaded.items.empty()) return base::Fail(*loaded.error);
  return base::Fail(base::Sprintf("environment with ID %s not found", id));
}

base::Result<EnvironmentChange> FilesystemV2::ChangeEnvironment(
    std::string_view id, const std::function<void(domain::Environment&)>& change) {
  std::shared_lock lock(switchMu_);
  std::lock_guard write(writeMu_);
  const std::string key(id);
  std::optional<std::string> path = key.empty() ? std::nullopt : files_.File(key);
  std::optional<std::string> stored = key.empty() ? std::nullopt : entities_.Get(key);
  if (!path || !stored) return base::Fail(base::Sprintf("environment with ID %s not found", id));
  auto env = LoadFromYaml<domain::Environment>(*path, maxDocumentBytes_);
  if (!env) {
    return base::Fail(base::Errorf("failed to read environment %s: %w", *path, env.error()));
  }
  // As a load gives it: secrets filed under the id the file names, then the id memory knows.
  openEnvironment(*env);
  env->MetaData.ID = key;
  env->SetName(*stored);
  EnvironmentChange out{*env, false};
  change(out.env);
  if (out.env == *env) return out;
  TAVLEN_TRY(checkDocumentName(out.env.GetName()));
  TAVLEN_TRY(checkUpdateNames(out.env.ID(), out.env.GetName()));
  auto folder = entityPath(domain::kKindEnvironment);
  if (!folder) return base::Fail(folder.error());
  TAVLEN_TRY(updateDocument("environment", *folder, out.env));
  out.written = true;
  out.digest = files_.Digest(key);
  return out;
}

base::Status FilesystemV2::UpdateProtoFile(domain::ProtoFile& pf) {
  std::shared_lock lock(switchMu_);
  std::lock_guard write(writeMu_);
  TAVLEN_TRY(checkDocumentName(pf.GetName()));
  TAVLEN_TRY(checkUpdateNames(pf.ID(), pf.GetName()));
  auto folder = entityPath(domain::kKindProtoFile);
  if (!folder) return base::Fail(folder.error());
  return updateDocument("proto file", *folder, pf);
}

base::Status FilesystemV2::UpdateTestCase(domain::TestCase& tc) {
  std::shared_lock lock(switchMu_);
  std::lock_guard write(writeMu_);
  TAVLEN_TRY(checkDocumentName(tc.GetName()));
  TAVLEN_TRY(checkUpdateNames(tc.ID(), tc.GetName()));
  auto folder = entityPath(domain::kKindTestCase);
  if (!folder) return base::Fail(folder.error());
  return updateDocument("test case", *folder, tc);
}

base::Status FilesystemV2::UpdateWorkspace(domain::Workspace& ws) {
  std::shared_lock lock(switchMu_);
  std::lock_guard write(writeMu_);
  TAVLEN_TRY(CheckPathElement("name", ws.GetName()));
  auto stored = workspaces_.Get(ws.ID());
  if (!stored || ws.ID().empty()) {
    return base::Fail(base::Sprintf("workspace with ID %s not found", ws.ID()));
  }
  if (*stored != ws.GetName()) {
    auto clash_file = [this](const std::string& name) {
      return base::JoinPath(base::JoinPath(dataDir_, name), kWorkspaceFile);
    };
    TAVLEN_TRY(renameStored("workspace", dataDir_, ws, *stored, "", clash_file, workspaces_,
                            workspaceFiles_));
  }
  return writeWorkspace(ws);
}

base::Status FilesystemV2::UpdateCollection(domain::Collection& col) {
  std::shared_lock lock(switchMu_);
  std::lock_guard write(writeMu_);
  TAVLEN_TRY(checkUpdateNames(col.ID(), col.GetName()));
  auto folder = entityPath(domain::kKindCollection);
  if (!folder) return base::Fail(folder.error());
  auto stored = col.ID().empty() ? std::nullopt : entities_.Get(col.ID());
  // Where the collection was read from: a folder renamed outside is written there, never
  // remade under the old name beside it.
  const std::optional<std::string> dir = collectionDir(col.ID(), *folder);
  if (dir) TAVLEN_TRY(CheckPathElement("collection folder", *dir));
  if (stored && *stored != col.GetName()) {
    const std::string& collections = *folder;
    auto clash_file = [&collections](const std::string& name) {
      return base::JoinPath(base::JoinPath(collections, name), kCollectionFile);
    };
    TAVLEN_TRY(renameStored("collection", *folder, col, dir.value_or(*stored), "", clash_file,
                            entities_, files_));
    return writeCollection(*folder, col.GetName(), col);
  }
  return writeCollection(*folder, dir.value_or(col.GetName()), col);
}

// ---- move ----

base::Status FilesystemV2::MoveRequest(domain::Request& req, const domain::Collection* from,
                                       const domain::Collection* to) {
  if (idOf(from) == idOf(to)) return base::Ok();
  std::shared_lock lock(switchMu_);
  std::lock_guard write(writeMu_);
  TAVLEN_TRY(checkDocumentName(req.GetName()));
  if (from) TAVLEN_TRY(CheckPathElement("collection name", from->GetName()));
  if (to) TAVLEN_TRY(CheckPathElement("collection name", to->GetName()));
  auto source = requestFolder(from);
  if (!source) return base::Fail(source.error());
  auto target = requestFolder(to);
  if (!target) return base::Fail(target.error());
  if (*source == *target) return base::Ok();

  const std::string old_name = req.GetName();
  auto clash = doesFileNameExistWithDifferentID(
      base::JoinPath(*target, old_name + std::string(kYaml)), req.ID());
  if (!clash) {
    return base::Fail(base::Errorf("failed to check if another file with the same name exists: %w",
                                   clash.error()));
  }

  // The request stays stored somewhere whatever fails: the target is written first, and the
  // record gets its old name and collection back when the move does not complete.
  domain::Request moved = req;
  if (moved.MetaData.ID.empty()) moved.MetaData.ID = base::NewUUID();
  moved.CollectionID = to ? to->ID() : std::string();
  moved.CollectionName = to ? to->GetName() : std::string();
  const std::string old_path = base::JoinPath(
      *source, storedStem(req.ID(), *source).value_or(old_name) + std::string(kYaml));
  TAVLEN_TRY(writeFile(*target, moved, false, files_));
  const std::string new_path = base::JoinPath(*target, moved.GetName() + std::string(kYaml));
  if (auto removed = base::Remove(old_path); !removed) {
    (void)base::Remove(new_path);
    files_.Forget(new_path);
    if (!req.ID().empty()) files_.Set(req.ID(), old_path);
    return base::Fail(base::Errorf("failed to delete entity: %w", removed.error()));
  }
  files_.Forget(old_path);
  req = std::move(moved);
  remember(req.ID(), req.GetName());
  return base::Ok();
}

// ---- digests ----

std::optional<std::string> FilesystemV2::KnownDigest(std::string_view id) {
  if (id.empty()) return std::nullopt;
  return files_.Digest(std::string(id));
}

std::optional<std::string> FilesystemV2::StoredDigest(std::string_view id) {
  std::shared_lock lock(switchMu_);
  if (id.empty()) return std::nullopt;
  std::optional<std::string> path = files_.File(std::string(id));
  if (!path) return std::nullopt;
  // Gone, unreadable or grown past what a load reads: none of them is what was read.
  auto file = base::RegularFileReader::Open(*path, maxDocumentBytes_);
  if (!file) return std::string();
  ContentDigest digest;
  char buf[16384];
  for (;;) {
    auto got = file->Read(buf, sizeof buf);
    if (!got) return std::string();
    if (*got == 0) break;
    digest.Add(std::string_view(buf, *got));
  }
  return digest.Text();
}

// ---- legacy files ----

base::Result<domain::Config> FilesystemV2::GetLegacyConfig() {
  std::shared_lock lock(switchMu_);
  std::string path = base::JoinPath(dataDir_, "config.yaml");
  if (auto there = exists(path); there && !*there) {
    domain::Config config;
    config.ApiVersion = domain::kDocumentApiVersion;
    config.Kind = "Config";
    config.MetaData.Name = "config";
    config.Spec.ActiveWorkspace =
        domain::ActiveWorkspace{std::string(kDefaultWorkspaceID), std::string(kDefaultWorkspaceName)};
    TAVLEN_TRY(SaveToYaml(path, config));
    return config;
  }
  return LoadFromYaml<domain::Config>(path);
}

base::Result<domain::Preferences> FilesystemV2::ReadLegacyPreferences() {
  std::shared_lock lock(switchMu_);
  auto ws = workspaceDir();
  if (!ws) return base::Fail(ws.error());
  std::string path = base::JoinPath(base::JoinPath(*ws, "preferences"), "preferences.yaml");
  TAVLEN_TRY(base::CheckInside(*ws, path));
  return LoadFromYaml<domain::Preferences>(path);
}

}  // namespace tavlen::repository
