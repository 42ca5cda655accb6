#include "internal/egress/body_files.hpp"

#include <limits>

#include "base/file.hpp"
#include "base/format.hpp"
#include "base/yaml.hpp"

namespace tavlen::egress {

base::Error NotChosenError(const std::string& path) {
  return base::Error(
      base::Sprintf("the request reads %s, outside the workspace: pick it again to allow it", path),
      kFileNotChosen);
}

BodyFiles::BodyFiles(std::string list, WorkspaceDir workspace)
    : list_(std::move(list)), workspace_(std::move(workspace)) {}

std::string BodyFiles::workspace() const {
  if (!workspace_) return "";
  auto dir = workspace_();
  if (!dir) return "";
  return base::RealPath(*dir).value_or(*dir);
}

void BodyFiles::load() const {
  if (chosen_) return;
  chosen_.emplace();
  if (list_.empty()) return;
  // A list that cannot be read allows nothing more than an empty one. Choices from before they
  // were kept per workspace ("files") name no workspace and allow nothing: the file is picked
  // again where it is wanted.
  auto text = base::ReadRegularFile(list_, 16 << 20);
  if (!text) return;
  auto root = base::yaml::Parse(*text);
  if (!root || !root->IsMapping()) return;
  const base::yaml::Node* picked = root->Find("picked");
  if (!picked || !picked->IsSequence()) return;
  for (const base::yaml::Node& item : picked->items()) {
    if (!item.IsMapping()) continue;
    const base::yaml::Node* ws = item.Find("workspace");
    const base::yaml::Node* file = item.Find("file");
    if (!ws || !ws->IsScalar() || !file || !file->IsScalar()) continue;
    chosen_->emplace(ws->scalar(), file->scalar());
  }
}

base::Status BodyFiles::Choose(const std::string& path) {
  auto real = base::RealPath(path);
  if (!real) return base::Fail(real.error());
  const std::string ws = workspace();
  std::lock_guard lock(mu_);
  load();
  if (!chosen_->emplace(ws, *real).second || list_.empty()) return base::Ok();
  base::yaml::Node picked = base::yaml::Node::Sequence();
  for (const auto& [folder, file] : *chosen_) {
    base::yaml::Node item = base::yaml::Node::Mapping();
    item.Set("workspace", base::yaml::Node::Text(folder));
    item.Set("file", base::yaml::Node::Text(file));
    picked.Append(std::move(item));
  }
  base::yaml::Node root = base::yaml::Node::Mapping();
  root.Set("picked", std::move(picked));
  TAVLEN_TRY(base::MkdirAll(base::DirName(list_), base::kDirMode));
  return base::WriteFileAtomic(list_, base::yaml::Emit(root), base::kSecretFileMode);
}

base::Result<std::string> BodyFiles::Resolve(const std::string& path) const {
  // A file that does not exist fails as its read would.
  auto real = base::RealPath(path);
  if (!real) return base::Fail(real.error());
  const std::string ws = workspace();
  if (!ws.empty() && base::ResolvesInside(ws, *real)) return *real;
  std::lock_guard lock(mu_);
  load();
  if (chosen_->contains({ws, *real})) return *real;
  return base::Fail(NotChosenError(path));
}

base::Result<std::string> BodyFiles::Read(const std::string& path) const {
  auto real = Resolve(path);
  if (!real) return base::Fail(real.error());
  // The resolved path: a link changed after the check cannot send another file. A FIFO or a
  // device is refused rather than read without end.
  return base::ReadRegularFile(*real, std::numeric_limits<size_t>::max());
}

}  // namespace tavlen::egress
