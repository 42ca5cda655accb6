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

void BodyFiles::load() const {
  if (chosen_) return;
  chosen_.emplace();
  if (list_.empty()) return;
  // A list that cannot be read allows nothing more than an empty one.
  auto text = base::ReadRegularFile(list_, 16 << 20);
  if (!text) return;
  auto root = base::yaml::Parse(*text);
  if (!root || !root->IsMapping()) return;
  const base::yaml::Node* files = root->Find("files");
  if (!files || !files->IsSequence()) return;
  for (const base::yaml::Node& item : files->items()) {
    if (item.IsScalar()) chosen_->insert(item.scalar());
  }
}

bool BodyFiles::chosen(const std::string& real) const {
  load();
  return chosen_->contains(real);
}

base::Status BodyFiles::Choose(const std::string& path) {
  auto real = base::RealPath(path);
  if (!real) return base::Fail(real.error());
  std::lock_guard lock(mu_);
  load();
  if (!chosen_->insert(*real).second || list_.empty()) return base::Ok();
  base::yaml::Node files = base::yaml::Node::Sequence();
  for (const std::string& p : *chosen_) files.Append(base::yaml::Node::Text(p));
  base::yaml::Node root = base::yaml::Node::Mapping();
  root.Set("files", std::move(files));
  TAVLEN_TRY(base::MkdirAll(base::DirName(list_), base::kDirMode));
  return base::WriteFileAtomic(list_, base::yaml::Emit(root), base::kSecretFileMode);
}

base::Result<std::string> BodyFiles::Resolve(const std::string& path) const {
  // A file that does not exist fails as its read would.
  auto real = base::RealPath(path);
  if (!real) return base::Fail(real.error());
  if (workspace_) {
    if (auto ws = workspace_(); ws && base::ResolvesInside(*ws, *real)) return *real;
  }
  std::lock_guard lock(mu_);
  if (chosen(*real)) return *real;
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
