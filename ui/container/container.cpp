/*
 * Implements what editors share: reporting through optional callbacks, detecting that a document's
 * file changed underneath them, and making working copies. Deps prefers a callback from Report and
 * falls back to a dialog or toast host where there is one, so an editor can run with none of them
 * set. StoredCopy compares file digests from the repository and is consulted through
 * CheckUnchanged before a write.
 */
#include "ui/container/container.hpp"

#include <chrono>

#include "base/printable.hpp"
#include "base/strings.hpp"
#include "internal/repository/repository.hpp"

namespace tavlen::ui::container {

void Deps::ReportDirty(bool dirty) const {
  if (Report.Dirty) Report.Dirty(dirty);
}

void Deps::ReportTitle(const std::string& title) const {
  if (Report.Title) Report.Title(title);
}

void Deps::ShowError(const std::optional<base::Error>& err) const {
  if (!err) return;
  if (Report.Error) {
    Report.Error(*err);
    return;
  }
  zelk::ui::DialogHost* host = Dialogs ? Dialogs() : nullptr;
  // Only this fallback escapes the message; Report.Error above receives the error unchanged.
  if (host != nullptr) host->ShowError("Error", ShownLines(err->Message()), nullptr);
}

std::string ShownLines(std::string_view text) {
  return base::Join(base::PrintableLines(text), "\n");
}

void Deps::ShowError(const base::Status& st) const {
  if (!st) ShowError(std::optional<base::Error>(st.error()));
}

base::Status Deps::CheckUnchanged() const { return Stored ? Stored->Check() : base::Ok(); }

StoredCopy::StoredCopy(repository::RepositoryV2* repo, std::string id)
    : repo_(repo), id_(std::move(id)) {
  ReadAgain();
}

// Passes when there is nothing to compare: no repository, no digest seen, or none available now.
// Having seen "a1", a digest of "b2" means changed and an empty one means deleted. Equality is
// tested first, so after Accept on a deleted file both are empty and the save goes through.
base::Status StoredCopy::Check() const {
  if (repo_ == nullptr || !seen_) return base::Ok();
  std::optional<std::string> now = repo_->StoredDigest(id_);
  if (!now || *now == *seen_) return base::Ok();
  if (now->empty()) {
    return base::Fail(base::Error("the file was deleted since this tab read it", kChangedOnDisk));
  }
  return base::Fail(base::Error("the file changed on disk since this tab read it", kChangedOnDisk));
}

bool StoredCopy::Gone() const {
  if (repo_ == nullptr) return false;
  std::optional<std::string> now = repo_->StoredDigest(id_);
  return now && now->empty();
}

// Takes the digest the repository remembers, not that of the file now, so a later change made
// elsewhere still shows. If it knows none, seen_ becomes empty and Check stops comparing.
void StoredCopy::ReadAgain() {
  if (repo_ != nullptr) seen_ = repo_->KnownDigest(id_);
}

void StoredCopy::Accept() {
  if (repo_ == nullptr) return;
  // If no digest can be had, the earlier one stays and the check remains in force.
  if (std::optional<std::string> now = repo_->StoredDigest(id_)) seen_ = std::move(now);
}

void Deps::WakeNow() const {
  if (Wake) Wake();
}

void Deps::Toast(const std::string& message) const {
  if (Report.Toast) {
    Report.Toast(message);
    return;
  }
  zelk::ui::ToastHost* host = Toasts ? Toasts() : nullptr;
  if (host != nullptr)
    host->Show(base::Printable(message), zelk::ui::ToastVariant::Info, std::chrono::seconds(3));
}

// This and the functions below capture a whole copy of Deps, so they may outlive the editor. The
// plain pointers in the copy must still be valid when called, and callbacks replaced later are not
// picked up.
std::function<void(bool)> Deps::ReportDirtyFunc() const {
  return [d = *this](bool dirty) { d.ReportDirty(dirty); };
}

std::function<void(const std::string&)> Deps::ReportTitleFunc() const {
  return [d = *this](const std::string& title) { d.ReportTitle(title); };
}

std::function<void(const std::optional<base::Error>&)> Deps::ShowErrorFunc() const {
  return [d = *this](const std::optional<base::Error>& err) { d.ShowError(err); };
}

std::function<void()> Deps::WakeNowFunc() const {
  return [d = *this] { d.WakeNow(); };
}

std::function<void(const std::string&)> Deps::ToastFunc() const {
  return [d = *this](const std::string& message) { d.Toast(message); };
}

std::optional<domain::Request> CopyRequest(const domain::Request* req) {
  if (req == nullptr) return std::nullopt;
  domain::Request out = *req;
  // An HTTP spec without a request part gets an empty one, so users of the copy find it present.
  if (out.Spec.HTTP && !out.Spec.HTTP->Request) out.Spec.HTTP->Request = domain::HTTPRequest{};
  return out;
}

std::optional<domain::Collection> CopyCollection(const domain::Collection* col) {
  if (col == nullptr) return std::nullopt;
  return *col;
}

std::optional<domain::Environment> CopyEnv(const domain::Environment* env) {
  if (env == nullptr) return std::nullopt;
  return *env;
}

std::optional<domain::Environment> ActiveEnvCopy(const Deps& deps) {
  if (!deps.ActiveEnv) return std::nullopt;
  // The local shared pointer keeps the environment alive while it is copied, even if another
  // becomes active.
  EnvironmentPtr active = deps.ActiveEnv();
  return CopyEnv(active.get());
}

}  // namespace tavlen::ui::container
