#include <algorithm>

#include "base/file.hpp"
#include "base/format.hpp"
#include "internal/logger/logger.hpp"
#include "internal/prefs/manager.hpp"
#include "internal/trust/trust.hpp"
#include "ui/app.hpp"
#include "zelk/ui/core/hosts.hpp"

namespace tavlen::ui {

void App::reloadFromDisk() {
  if (!catalog || !ws) return;
  // The change on disk may have finished long after its action started: edits made meanwhile
  // are not thrown away unasked.
  ws->Settle();
  if (const int dirty = ws->DirtyCount(); dirty > 0) {
    const std::string tabs = dirty == 1 ? "1 tab" : std::to_string(dirty) + " tabs";
    confirmClose("Reload the workspace?",
                 "Its files changed on disk. Reloading closes " + tabs +
                     " with unsaved changes, which are lost. Reload now?",
                 [this] { doReloadFromDisk(); });
    return;
  }
  doReloadFromDisk();
}

void App::doReloadFromDisk() {
  if (!catalog || !ws) return;
  int page = navIndex;
  auto [ids, activeID] = ws->OpenIDs();
  ws->CloseAll();
  if (auto st = catalog->Load(); !st) showError(st.error());
  rebuildTrees();
  auto reopen = [this](const std::string& id) {
    for (const char* kind : {"Request", "Collection", "Environment", "TestCase"}) {
      if (openItem(kind, id)) return;
    }
  };
  for (const auto& id : ids) reopen(id);
  if (!activeID.empty()) reopen(activeID);
  navIndex = page;
}

bool App::openItem(std::string_view kind, const std::string& id) {
  if (!catalog || !ws) return false;
  if (kind == "Request") {
    if (RequestPtr r = catalog->RequestByID(id)) {
      navIndex = navRequests;
      ws->OpenRequest(r);
      return true;
    }
  } else if (kind == "Collection") {
    if (CollectionPtr c = catalog->CollectionByID(id)) {
      navIndex = navRequests;
      ws->OpenCollection(c);
      return true;
    }
  } else if (kind == "Environment") {
    if (EnvironmentPtr e = catalog->EnvironmentByID(id)) {
      navIndex = navEnvironments;
      ws->OpenEnv(e);
      return true;
    }
  } else if (kind == "TestCase") {
    if (TestCasePtr t = catalog->TestCaseByID(id)) {
      navIndex = navTests;
      ws->OpenTestCase(t);
      return true;
    }
  }
  return false;
}

namespace {
std::string counted(size_t n, std::string_view word) {
  if (n == 1) return "1 " + std::string(word);
  return base::Sprintf("%d %ss", n, word);
}
}  // namespace

std::string App::workspaceSummary() const {
  if (!catalog)
    return counted(0, "collection") + " \u00b7 " + counted(0, "request") + " \u00b7 " +
           counted(0, "environment");
  std::vector<CollectionPtr> cols = catalog->AllCollections();
  size_t requests = catalog->StandaloneRequests().size();
  for (const auto& c : cols) requests += c->Spec.Requests.size();
  return counted(cols.size(), "collection") + " \u00b7 " + counted(requests, "request") +
         " \u00b7 " + counted(catalog->AllEnvironments().size(), "environment");
}

void App::reportSkippedFiles() {
  if (!catalog) return;
  std::vector<repository::SkippedFile> all = catalog->DrainSkipped();
  std::vector<repository::SkippedFile> skipped;
  std::vector<repository::SkippedFile> listed;
  for (auto& f : all) (f.Listed ? listed : skipped).push_back(std::move(f));
  if (!listed.empty()) reportListedFiles(listed);
  if (skipped.empty()) return;
  for (const auto& f : skipped) {
    logger::Warn(base::Sprintf("Skipped %s, it could not be read: %v", f.Path, f.Err.Message()));
  }
  std::string title = skipped.size() == 1
                          ? std::string("1 file could not be read")
                          : base::Sprintf("%d files could not be read", skipped.size());
  notifs.Add(title + "; see the Console", zelk::ui::ToastVariant::Warning);
  if (uiCtx == nullptr) return;
  zelk::ui::ToastHost* toasts = uiCtx->Toasts();
  if (toasts == nullptr) return;
  zelk::ui::ToastOpts n;
  n.ID = "skipped-files";
  n.Title = title;
  n.Message = "They were skipped. The Console lists each file and what is wrong with it.";
  n.Variant = zelk::ui::ToastVariant::Warning;
  n.Duration = std::chrono::seconds(15);
  n.Actions = {zelk::ui::ToastAction{"Show console", false, [this] { console.Show(); }}};
  toasts->Notify(std::move(n));
}

void App::reportListedFiles(const std::vector<repository::SkippedFile>& all) {
  std::vector<repository::SkippedFile> folders;
  std::vector<repository::SkippedFile> documents;
  std::vector<repository::SkippedFile> copies;
  for (const auto& f : all) {
    logger::Warn(base::Sprintf("%s: %v", f.Path, f.Err.Message()));
    if (f.Err.Is(repository::kCopiedWorkspace)) {
      copies.push_back(f);
    } else if (f.Err.Is(repository::kSharedDocumentID)) {
      documents.push_back(f);
    } else {
      folders.push_back(f);
    }
  }
  if (!copies.empty()) reportCopiedWorkspaces(copies);
  // Besides copied spaces, only files and folders that hold the id of another are listed with a
  // problem.
  if (!folders.empty()) {
    notifyListed("shared-collection-ids",
                 folders.size() == 1
                     ? std::string("Collection in two folders")
                     : base::Sprintf("%d collections in two folders", folders.size()),
                 "Both are listed, and each is saved to its own folder. The Console names the "
                 "folders; remove the copy you do not want.");
  }
  if (!documents.empty()) {
    notifyListed("shared-document-ids",
                 documents.size() == 1
                     ? std::string("Document in two files")
                     : base::Sprintf("%d documents in two files", documents.size()),
                 "Both files are listed, and each is saved to its own file, the copy under an id "
                 "of its own. The Console names the files; remove the copy you do not want.");
  }
}

void App::notifyListed(std::string id, std::string title, std::string message) {
  notifs.Add(title + "; see the Console", zelk::ui::ToastVariant::Warning);
  if (uiCtx == nullptr) return;
  zelk::ui::ToastHost* toasts = uiCtx->Toasts();
  if (toasts == nullptr) return;
  zelk::ui::ToastOpts n;
  n.ID = std::move(id);
  n.Title = std::move(title);
  n.Message = std::move(message);
  n.Variant = zelk::ui::ToastVariant::Warning;
  n.Duration = std::chrono::seconds(15);
  n.Actions = {zelk::ui::ToastAction{"Show console", false, [this] { console.Show(); }}};
  toasts->Notify(std::move(n));
}

void App::reportCopiedWorkspaces(const std::vector<repository::SkippedFile>& all) {
  // Each copy is told once, not at every start: the folders told are kept, by their identity on
  // disk, in the app state. The newest are kept: a copy beyond them would be told again.
  constexpr size_t kNotedCopies = 64;
  domain::AppState state = prefs->GetAppState();
  std::vector<std::string>& noted = state.Spec.NotedSpaceCopies;
  std::vector<repository::SkippedFile> files;
  for (const auto& f : all) {
    auto disk = base::IdentityOf(base::DirName(f.Path));
    const std::string key = disk ? trust::DiskIdentity(*disk) : std::string();
    if (!key.empty() && std::find(noted.begin(), noted.end(), key) != noted.end()) continue;
    files.push_back(f);
    if (!key.empty()) noted.push_back(key);
  }
  if (files.empty()) return;
  if (noted.size() > kNotedCopies) {
    noted.erase(noted.begin(), noted.end() - static_cast<std::ptrdiff_t>(kNotedCopies));
  }
  if (auto st = prefs->UpdateAppState(state); !st) {
    logger::Warn("couldn't keep which space copies were told: " + st.error().Message());
  }
  std::string title = files.size() == 1 ? std::string("Space folder copied")
                                        : base::Sprintf("%d space folders copied", files.size());
  // One copy is named here; more are named in the Console.
  std::string message = files.size() == 1 ? files[0].Err.Message() : std::string();
  if (!message.empty() && message[0] >= 'a' && message[0] <= 'z') message[0] -= 'a' - 'A';
  notifyListed("copied-spaces", std::move(title),
               files.size() == 1
                   ? message + "."
                   : "Each copy is listed as a space of its own and gets an id of its own when "
                     "it is opened. The Console names the folders.");
}

}  // namespace tavlen::ui
