#include "internal/trust/trust.hpp"

#include <algorithm>

#include "base/encoding.hpp"
#include "base/file.hpp"
#include "base/format.hpp"
#include "base/yaml.hpp"
#include "internal/domain/workspace.hpp"
#include "internal/repository/yaml_file.hpp"

namespace tavlen::trust {

namespace {

constexpr std::string_view kRecordFile = "_workspace.yaml";

bool followsMoves(const std::string& disk) { return disk.find('@') != std::string::npos; }

// "inode@birth", as answers kept it before the device was part of the identity.
bool withoutDevice(const std::string& disk) {
  const size_t at = disk.find('@');
  return at != std::string::npos && disk.find(':') > at;
}

// Whether the identity kept with an answer is the folder's now. One kept without its device
// cannot tell a folder from its byte copy on another disk, so it is taken only where the caller
// found it at the answer's own path, and the answer then keeps the whole identity.
bool sameDisk(const std::string& kept, const std::string& now) {
  if (kept == now) return true;
  if (!withoutDevice(kept) || withoutDevice(now) || !followsMoves(now)) return false;
  return now.substr(now.find(':') + 1) == kept;
}

}  // namespace

std::string DiskIdentity(const base::FileIdentity& id) {
  std::string out = std::to_string(id.dev) + ":" + std::to_string(id.ino);
  if (id.born_ns != 0) return out + "@" + std::to_string(id.born_ns);
  if (id.generation) out += "#" + std::to_string(*id.generation);
  return out;
}

base::Result<Workspace> Identify(const std::string& folder) {
  auto real = base::RealPath(folder);
  if (!real) return base::Fail(real.error());
  auto disk = base::IdentityOf(*real);
  if (!disk) return base::Fail(disk.error());
  Workspace ws;
  ws.Folder = *real;
  ws.Name = base::BaseName(*real);
  ws.Disk = DiskIdentity(*disk);
  const std::string record = base::JoinPath(*real, kRecordFile);
  if (auto info = base::Stat(record); !info && info.error().Is(base::kNotExist)) return ws;
  // The record must lie in the folder: a link out of it would let another folder's record
  // stand for this one.
  TAVLEN_TRY(base::CheckInside(*real, record));
  auto read = repository::LoadFromYaml<domain::Workspace>(record);
  if (!read) {
    return base::Fail(
        base::Errorf("couldn't read the workspace record %s: %w", record, read.error()));
  }
  ws.ID = read->ID();
  if (!read->GetName().empty()) ws.Name = read->GetName();
  return ws;
}

Store::Store(std::string file) : file_(std::move(file)) {}

void Store::load() const {
  if (entries_) return;
  entries_.emplace();
  if (file_.empty()) return;
  // A list that cannot be read trusts nothing.
  auto text = base::ReadRegularFile(file_, 16 << 20);
  if (!text) return;
  auto root = base::yaml::Parse(*text);
  if (!root || !root->IsMapping()) return;
  auto scalar = [](const base::yaml::Node& item,
                   std::string_view key) -> std::optional<std::string> {
    const base::yaml::Node* n = item.Find(key);
    if (!n || !n->IsScalar()) return std::nullopt;
    return n->scalar();
  };
  if (const base::yaml::Node* folders = root->Find("folders"); folders && folders->IsSequence()) {
    for (const base::yaml::Node& item : folders->items()) {
      if (!item.IsMapping()) continue;
      auto folder = scalar(item, "folder");
      auto key = scalar(item, "key");
      if (folder && !folder->empty() && key && !key->empty()) keys_[*folder] = *key;
    }
  }
  const base::yaml::Node* list = root->Find("workspaces");
  if (!list || !list->IsSequence()) return;
  for (const base::yaml::Node& item : list->items()) {
    if (!item.IsMapping()) continue;
    auto folder = scalar(item, "folder");
    auto id = scalar(item, "id");
    auto trusted = scalar(item, "trusted");
    if (!folder || folder->empty() || !id) continue;
    entry e;
    e.ws = Workspace{*folder, *id, scalar(item, "name").value_or(""),
                     scalar(item, "disk").value_or("")};
    e.key = scalar(item, "key").value_or("");
    e.trusted = trusted && *trusted == "true";
    entries_->push_back(std::move(e));
  }
}

base::Status Store::save() const {
  if (file_.empty()) return base::Ok();
  base::yaml::Node list = base::yaml::Node::Sequence();
  for (const entry& e : *entries_) {
    base::yaml::Node item = base::yaml::Node::Mapping();
    item.Set("folder", base::yaml::Node::Text(e.ws.Folder));
    item.Set("id", base::yaml::Node::Text(e.ws.ID));
    if (!e.key.empty()) item.Set("key", base::yaml::Node::Text(e.key));
    if (!e.ws.Disk.empty()) item.Set("disk", base::yaml::Node::Text(e.ws.Disk));
    item.Set("name", base::yaml::Node::Text(e.ws.Name));
    item.Set("trusted", base::yaml::Node::Bool(e.trusted));
    list.Append(std::move(item));
  }
  base::yaml::Node folders = base::yaml::Node::Sequence();
  for (const auto& [folder, key] : keys_) {
    base::yaml::Node item = base::yaml::Node::Mapping();
    item.Set("folder", base::yaml::Node::Text(folder));
    item.Set("key", base::yaml::Node::Text(key));
    folders.Append(std::move(item));
  }
  base::yaml::Node root = base::yaml::Node::Mapping();
  root.Set("workspaces", std::move(list));
  root.Set("folders", std::move(folders));
  TAVLEN_TRY(base::MkdirAll(base::DirName(file_), base::kDirMode));
  return base::WriteFileAtomic(file_, base::yaml::Emit(root), base::kSecretFileMode);
}

std::string Store::keyOf(const std::string& folder) const {
  auto it = keys_.find(folder);
  return it == keys_.end() ? std::string() : it->second;
}

bool Store::stands(const entry& e, const std::string& disk) const {
  return e.key == keyOf(e.ws.Folder) && (e.ws.Disk.empty() || sameDisk(e.ws.Disk, disk));
}

bool Store::holds(const entry& e, const Workspace& ws) const {
  if (e.ws.ID != ws.ID) return false;
  if (followsMoves(e.ws.Disk) && !withoutDevice(e.ws.Disk)) return e.ws.Disk == ws.Disk;
  return e.ws.Folder == ws.Folder && stands(e, ws.Disk);
}

Answer Store::Get(const Workspace& ws) const {
  std::lock_guard lock(mu_);
  load();
  std::vector<entry>& list = *entries_;
  for (size_t i = 0; i < list.size(); ++i) {
    if (!holds(list[i], ws)) continue;
    const Answer answer = list[i].trusted ? Answer::Trusted : Answer::Refused;
    if (list[i].ws.Folder == ws.Folder && list[i].ws.Disk == ws.Disk) return answer;
    // The answer now names the folder where it is and what it is; answers about whatever stood
    // at that path before, and another about this workspace there, give way to it.
    list[i].ws.Folder = ws.Folder;
    list[i].ws.Disk = ws.Disk;
    list[i].key = keyOf(ws.Folder);
    std::vector<entry> kept;
    for (size_t j = 0; j < list.size(); ++j) {
      const entry& e = list[j];
      if (j != i && e.ws.Folder == ws.Folder && (e.ws.ID == ws.ID || !stands(e, ws.Disk))) {
        continue;
      }
      kept.push_back(e);
    }
    list.swap(kept);
    // Not written, the answer still holds: the folder is found again by its identity.
    (void)save();
    return answer;
  }
  return Answer::None;
}

base::Status Store::Set(const Workspace& ws, bool trusted) {
  if (ws.Folder.empty()) return base::Fail("a workspace without a folder can't be trusted");
  std::lock_guard lock(mu_);
  load();
  std::vector<entry>& list = *entries_;
  // Answers about the path that are not about the folder there now (an earlier key's, or a
  // folder's that stood there before), and one about this folder kept under the path it had
  // before, go; a folder answered for from now on has a key.
  std::erase_if(list, [&](const entry& e) {
    if (e.ws.Folder == ws.Folder) return !stands(e, ws.Disk);
    return e.ws.ID == ws.ID && followsMoves(e.ws.Disk) && e.ws.Disk == ws.Disk;
  });
  std::string& key = keys_[ws.Folder];
  const bool keyless = key.empty();
  if (keyless) key = base::NewUUID();
  auto it = std::find_if(list.begin(), list.end(), [&](const entry& e) { return e.ws.Same(ws); });
  if (it == list.end()) {
    list.push_back(entry{ws, key, trusted});
  } else {
    it->ws.Name = ws.Name;
    it->ws.Disk = ws.Disk;
    it->trusted = trusted;
  }
  // Older answers about the folder held while it had no key; they now carry the new one.
  if (keyless) {
    for (entry& e : list) {
      if (e.ws.Folder == ws.Folder) e.key = key;
    }
  }
  return save();
}

std::vector<Workspace> Store::Trusted() const {
  std::lock_guard lock(mu_);
  load();
  std::vector<Workspace> out;
  for (const entry& e : *entries_) {
    if (!e.trusted || e.key != keyOf(e.ws.Folder)) continue;
    // A folder that is gone keeps its line, to be revoked; another folder at its path does not.
    auto there = base::IdentityOf(e.ws.Folder);
    if (there && !stands(e, DiskIdentity(*there))) continue;
    out.push_back(e.ws);
  }
  return out;
}

base::Status Store::Adopted(const std::string& folder) {
  auto real = base::RealPath(folder);
  if (!real) return base::Fail(real.error());
  std::lock_guard lock(mu_);
  load();
  std::erase_if(*entries_, [&](const entry& e) { return e.ws.Folder == *real; });
  keys_[*real] = base::NewUUID();
  return save();
}

base::Status Store::ForgetGone(const std::string& id) {
  std::lock_guard lock(mu_);
  load();
  std::vector<std::string> gone;
  std::erase_if(*entries_, [&](const entry& e) {
    if (e.ws.ID != id || base::Exists(e.ws.Folder)) return false;
    gone.push_back(e.ws.Folder);
    return true;
  });
  if (gone.empty()) return base::Ok();
  for (const std::string& folder : gone) {
    // Another workspace's answer may still name the folder's key; it goes with the folder.
    std::erase_if(*entries_, [&](const entry& e) { return e.ws.Folder == folder; });
    keys_.erase(folder);
  }
  return save();
}

base::Error NotTrustedError(const Workspace& ws, Answer answer) {
  if (answer == Answer::Refused) {
    return base::Error(
        base::Sprintf("scripts of workspace %q are not trusted; trust it under Settings > "
                      "Scripting to run them",
                      ws.Name),
        kNotTrusted);
  }
  return base::Error(base::Sprintf("scripts of workspace %q are not trusted yet; answer the "
                                   "question about them, then try again",
                                   ws.Name),
                     kNotTrusted);
}

GateFunc Gate(std::shared_ptr<const Store> store,
              std::function<void(const base::Context& ctx, const Workspace&)> ask) {
  auto gate = [store = std::move(store), ask = std::move(ask)](const base::Context& ctx,
                                                               const std::string& folder) {
    if (folder.empty()) {
      return base::Status(
          base::Fail("scripts don't run: the request belongs to no workspace to trust"));
    }
    auto ws = Identify(folder);
    if (!ws) {
      return base::Status(base::Fail(
          base::Errorf("scripts don't run: the workspace can't be told apart: %w", ws.error())));
    }
    Answer answer = store->Get(*ws);
    if (answer == Answer::None && ask) {
      ask(ctx, *ws);
      answer = store->Get(*ws);
    }
    if (answer == Answer::Trusted) return base::Ok();
    return base::Status(base::Fail(NotTrustedError(*ws, answer)));
  };
  return gate;
}

}  // namespace tavlen::trust
