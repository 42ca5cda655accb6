#include "ui/container/container.hpp"

#include <chrono>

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
  if (host != nullptr) host->ShowError("Error", err->Message(), nullptr);
}

void Deps::ShowError(const base::Status& st) const {
  if (!st) ShowError(std::optional<base::Error>(st.error()));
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
  if (host != nullptr) host->Show(message, zelk::ui::ToastVariant::Info, std::chrono::seconds(3));
}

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
  EnvironmentPtr active = deps.ActiveEnv();
  return CopyEnv(active.get());
}

}  // namespace tavlen::ui::container
