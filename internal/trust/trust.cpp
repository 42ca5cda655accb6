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

}  // namespace

base::Result<Workspace> Identify(const std::string& folder) {
  auto real = base::RealPath(folder);
  if (!real) return base::Fail(real.error());
  Workspace ws;
  ws.Folder = *real;
  ws.Name = base::BaseName(*real);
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
    e.ws = Workspace{*folder, *id, scalar(item, "name").value_or("")};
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

bool Store::holds(const entry& e) const { return e.key == keyOf(e.ws.Folder); }

Answer Store::Get(const Workspace& ws) const {
  std::lock_guard lock(mu_);
  load();
  for (const entry& e : *entries_) {
    if (e.ws.Same(ws) && holds(e)) return e.trusted ? Answer::Trusted : Answer::Refused;
  }
  return Answer::None;
}

base::Status Store::Set(const Workspace& ws, bool trusted) {
  if (ws.Folder.empty()) return base::Fail("a workspace without a folder can't be trusted");
  std::lock_guard lock(mu_);
  load();
  std::vector<entry>& list = *entries_;
  // Answers that no longer hold for the folder (an earlier key's) go; a folder answered for
  // from now on has a key.
  std::erase_if(list, [&](const entry& e) { return e.ws.Folder == ws.Folder && !holds(e); });
  std::string& key = keys_[ws.Folder];
  const bool keyless = key.empty();
  if (keyless) key = base::NewUUID();
  auto it = std::find_if(list.begin(), list.end(), [&](const entry& e) { return e.ws.Same(ws); });
  if (it == list.end()) {
    list.push_back(entry{ws, key, trusted});
  } else {
    it->ws.Name = ws.Name;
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
    if (e.trusted && holds(e)) out.push_back(e.ws);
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
