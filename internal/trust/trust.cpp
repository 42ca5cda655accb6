#include "internal/trust/trust.hpp"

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
  const base::yaml::Node* list = root->Find("workspaces");
  if (!list || !list->IsSequence()) return;
  auto scalar = [](const base::yaml::Node& item,
                   std::string_view key) -> std::optional<std::string> {
    const base::yaml::Node* n = item.Find(key);
    if (!n || !n->IsScalar()) return std::nullopt;
    return n->scalar();
  };
  for (const base::yaml::Node& item : list->items()) {
    if (!item.IsMapping()) continue;
    auto folder = scalar(item, "folder");
    auto id = scalar(item, "id");
    auto trusted = scalar(item, "trusted");
    if (!folder || folder->empty() || !id) continue;
    entry e;
    e.ws = Workspace{*folder, *id, scalar(item, "name").value_or("")};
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
    item.Set("name", base::yaml::Node::Text(e.ws.Name));
    item.Set("trusted", base::yaml::Node::Bool(e.trusted));
    list.Append(std::move(item));
  }
  base::yaml::Node root = base::yaml::Node::Mapping();
  root.Set("workspaces", std::move(list));
  TAVLEN_TRY(base::MkdirAll(base::DirName(file_), base::kDirMode));
  return base::WriteFileAtomic(file_, base::yaml::Emit(root), base::kSecretFileMode);
}

Answer Store::Get(const Workspace& ws) const {
  std::lock_guard lock(mu_);
  load();
  for (const entry& e : *entries_) {
    if (e.ws.Same(ws)) return e.trusted ? Answer::Trusted : Answer::Refused;
  }
  return Answer::None;
}

base::Status Store::Set(const Workspace& ws, bool trusted) {
  if (ws.Folder.empty()) return base::Fail("a workspace without a folder can't be trusted");
  std::lock_guard lock(mu_);
  load();
  std::vector<entry>& list = *entries_;
  auto it = std::find_if(list.begin(), list.end(), [&](const entry& e) { return e.ws.Same(ws); });
  if (it == list.end()) {
    list.push_back(entry{ws, trusted});
  } else {
    it->ws.Name = ws.Name;
    it->trusted = trusted;
  }
  return save();
}

std::vector<Workspace> Store::Trusted() const {
  std::lock_guard lock(mu_);
  load();
  std::vector<Workspace> out;
  for (const entry& e : *entries_) {
    if (e.trusted) out.push_back(e.ws);
  }
  return out;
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

std::function<base::Status(const std::string& folder)> Gate(
    std::shared_ptr<const Store> store, std::function<void(const Workspace&)> ask) {
  auto gate = [store = std::move(store), ask = std::move(ask)](const std::string& folder) {
    if (folder.empty()) {
      return base::Status(
          base::Fail("scripts don't run: the request belongs to no workspace to trust"));
    }
    auto ws = Identify(folder);
    if (!ws) {
      return base::Status(base::Fail(
          base::Errorf("scripts don't run: the workspace can't be told apart: %w", ws.error())));
    }
    const Answer answer = store->Get(*ws);
    if (answer == Answer::Trusted) return base::Ok();
    if (answer == Answer::None && ask) ask(*ws);
    return base::Status(base::Fail(NotTrustedError(*ws, answer)));
  };
  return gate;
}

}  // namespace tavlen::trust
