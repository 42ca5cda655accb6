#include "base/file.hpp"
#include "internal/logger/logger.hpp"
#include "internal/prefs/manager.hpp"
#include "ui/app.hpp"
#include "ui/pages/git.hpp"
#include "zelk/ui/core/hosts.hpp"

namespace tavlen::ui {

void App::buildGit(std::shared_ptr<keychain::Keychain> keys) {
  App* self = this;
  pages::GitDeps d;
  d.Dir = [self]() -> base::Result<std::string> {
    if (!self->repo) return base::Fail("no workspace is open");
    return self->repo->WorkspaceDir();
  };
  d.Open = [self](const std::string& kind, const std::string& id) {
    return self->openItem(kind, id);
  };
  d.Container = [self] { return self->deps(); };
  d.Dialogs = [self]() -> zelk::ui::DialogHost* {
    return self->uiCtx != nullptr ? self->uiCtx->Dialogs() : nullptr;
  };
  d.Error = [self](const base::Error& err) { self->showError(err); };
  d.Toast = [self](const std::string& text) { self->toast(text); };
  // The frame's wake is set on the first frame (SetWake); before it there is nothing to wake.
  d.HasDirty = [self] { return self->ws && self->ws->HasDirty(); };
  d.Reload = [self] { self->reloadFromDisk(); };
  d.DataDir = [self] { return self->prefs->GetWorkspacePath(); };
  d.Workspaces = [self] {
    std::vector<domain::Workspace> out;
    if (self->catalog) {
      for (const auto& w : self->catalog->Workspaces()) out.push_back(*w);
    }
    return out;
  };
  d.Cloned = [self](const domain::Workspace& w) {
    // The clone's folder gets a key of its own before anything of it runs: an answer about a
    // repository that was at the same path before does not hold for this one.
    const std::string folder = base::JoinPath(self->prefs->GetWorkspacePath(), w.MetaData.Name);
    if (auto st = self->trust ? self->trust->Adopted(folder) : base::Ok(); !st) {
      logger::Warn("couldn't key the cloned space's folder: " + st.error().Message());
    }
    if (!self->catalog) return;
    if (auto st = self->catalog->Load(); !st) self->showError(st.error());
    self->switchWorkspace(w.MetaData.ID);
    self->navIndex = navGit;
  };
  git = pages::NewGitPage(std::move(d));
  git->prefs = prefs;
  git->keys = std::move(keys);
}

}  // namespace tavlen::ui
