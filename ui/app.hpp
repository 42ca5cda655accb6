#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>

#include "base/channel.hpp"
#include "base/context.hpp"
#include "base/error.hpp"
#include "internal/cookies/store.hpp"
#include "internal/keychain/keychain.hpp"
#include "internal/mitm/service.hpp"
#include "internal/repository/filesystem.hpp"
#include "internal/secret/manager.hpp"
#include "internal/sender/service.hpp"
#include "internal/testrun/overrides.hpp"
#include "internal/testrun/runner.hpp"
#include "internal/trust/trust.hpp"
#include "internal/update/install.hpp"
#include "ui/catalog.hpp"
#include "ui/console.hpp"
#include "ui/container/container.hpp"
#include "ui/cookieui/dialog.hpp"
#include "ui/doc_tabs.hpp"
#include "ui/langsrv/langsrv.hpp"
#include "ui/pages/proxy.hpp"
#include "ui/pages/requests.hpp"
#include "ui/pages/side_pages.hpp"
#include "ui/scriptsrv/service.hpp"
#include "ui/settings/panel.hpp"
#include "ui/update_flow.hpp"
#include "zelk/lsp/manager.hpp"
#include "zelk/ui/core/app.hpp"
#include "zelk/ui/core/ctx.hpp"
#include "zelk/ui/overlay/command.hpp"

namespace tavlen::prefs {
class Manager;
}
namespace tavlen::pages {
class Git;
}

namespace tavlen::ui {

// What BuildApp takes from the process; tests give temporary folders in their own store.
struct AppOptions {
  prefs::Manager* prefs = nullptr;  // null: the process's configuration store
  // The document editors; unset: the program's own (defaultEditors).
  std::optional<EditorFactories> editors;
  // Null: the toolkit's manager, the one editors open their documents on.
  std::shared_ptr<zelk::lsp::Manager> lsp;
  // The language servers' document folder; empty: "lsp-workspace" in the older configuration
  // folder, else in the temporary folder.
  std::string lspDir;
  // The script executor's files; empty: "executor" in the configuration folder.
  std::string executorDir;
  // Null: the install folder of the running program.
  std::shared_ptr<update::Platform> platform;
  // Null: the desktop's opener.
  std::function<base::Status(const std::string& url)> openURL;
  // The key store of the secret key; null: the desktop's, else a key file.
  std::shared_ptr<keychain::Keychain> keychain;
  // Null: the process's configuration folder.
  std::function<base::Result<std::string>()> configDir;
  // Tests only: extra roots the capture proxy trusts for upstream certificates.
  std::vector<std::string> proxyRoots;
};

// A workspace whose scripts wait for the user's answer, handed from a script run's thread to the
// window, which asks on its next frame; the runs that asked wait until the question is settled.
class TrustAsk : public std::enable_shared_from_this<TrustAsk> {
 public:
  // Any thread; returns at once.
  void Ask(const trust::Workspace& ws);
  // A script run's thread: Ask, then wait until the question is settled or ctx ends.
  void AskAndWait(const base::Context& ctx, const trust::Workspace& ws);
  // Any thread: told after every Ask.
  void SetWake(std::function<void()> wake);
  // UI thread: the workspace to ask about, once.
  std::optional<trust::Workspace> Take();
  // UI thread: the question was answered, closed unanswered or not asked; the runs waiting on it
  // read the answer (if any) and go on.
  void Settle();

 private:
  std::mutex mu_;
  std::condition_variable settled_;
  std::optional<trust::Workspace> pending_;  // guarded by mu_
  uint64_t settles_ = 0;                     // guarded by mu_
  std::function<void()> wake_;               // guarded by mu_
};

// A read of the workspace on a thread of the process-wide registry, shared with that thread.
struct WorkspaceLoad {
  std::stop_source stop;
  bool started = false;       // a thread runs the read (UI thread)
  std::atomic<int> steps{0};  // of Catalog::kReadSteps, for the progress line
  // The read's one result, also when stopped: a waiter is never left hanging.
  base::Channel<Catalog::Snapshot> result{1};

  // Any thread: asks the window for a frame, once it has one.
  void Wake();
  // UI thread, from the first frame on.
  void SetWake(std::function<void()> wake);

 private:
  std::mutex mu_;
  std::function<void()> wake_;  // guarded by mu_
};

// Navigation entries, the rail's positions.
enum navPage : int {
  navRequests = 0,
  navEnvironments = 1,
  navTests = 2,
  navProxy = 3,
  navGit = 4,
  navWorkspaces = 5,
};

// The application record: the root of what the window shows and the owner of the run's
// services. Made once inside the window by BuildApp; Close releases it.
class App : public zelk::ui::App,
            public zelk::ui::Closer,
            public zelk::ui::KeyHook,
            public zelk::ui::CloseGuard {
 public:
  ~App() override;

  zelk::ui::ViewPtr Body(zelk::ui::Ctx& ctx) override;
  void Close() override;
  bool OnKey(zelk::ui::Ctx&, zelk::input::Key, zelk::input::Mod) override { return false; }
  // The user closes the window: with unsaved tabs ask first.
  bool AllowClose() override;
  // Ctrl+Q and the palette's quit: the window's own close, so unsaved tabs are asked about the
  // same way.
  void quit();

  void invalidate();
  void showError(const std::optional<base::Error>& err);
  void toast(const std::string& message);
  void confirmClose(const std::string& title, const std::string& message,
                    std::function<void()> yes);
  // "About Tavlen"; a second call while it shows replaces it with the same dialog.
  void openAbout(zelk::ui::Ctx& ctx);
  std::string windowTitle() const;
  // Opens the item of the kind ("Request", "Collection", "Environment", "TestCase") in a tab on
  // its page; false for another kind or an id the catalog does not have.
  bool openItem(std::string_view kind, const std::string& id);
  // Closes every tab, loads the workspace again and reopens the tabs whose items remain. With
  // unsaved changes it asks first, as they would be lost; "No" leaves everything as it is.
  void reloadFromDisk();
  void doReloadFromDisk();
  // "2 collections · 1 request · 0 environments".
  std::string workspaceSummary() const;
  // Every frame: files the last load could not read, logged and announced once.
  void reportSkippedFiles();
  // Files read and listed all the same that the user should know about (two folders of one
  // collection id, two files of one document id): the Console names each, a toast says what it
  // means.
  void reportListedFiles(const std::vector<repository::SkippedFile>& files);
  // Workspace folders listed under a fresh id because another folder holds theirs.
  void reportCopiedWorkspaces(const std::vector<repository::SkippedFile>& files);
  // The notice of listed files: a line in the notifications and a toast that opens the Console.
  void notifyListed(std::string id, std::string title, std::string message);
  // Reads the workspace off the UI thread; a read under way is stopped and never shown. The
  // frames that follow show its progress and then its lists.
  void startLoad();
  // UI thread, every frame: shows the read once it has finished.
  void takeLoad();
  // Waits for the read under way and shows it, for callers that need the lists at once.
  void finishLoad();
  // Every frame: the language servers' notices (logged, in the history, the install prompt) and
  // install events.
  void reportLanguageServers();
  // The command in force for the language and whether it differs from the built-in one.
  std::pair<std::string, bool> languageServerConfig(const langsrv::Language& row);
  void promptInstall(const langsrv::Language& row);
  // The settings' install callback: the language's first available installer.
  void installLanguageServer(const std::string& id);
  void startInstall(const langsrv::Installer& inst, const langsrv::Language& row);
  void reportInstalls();
  // Saves every effective entry, this language's switched off.
  void disableLanguageServer(const langsrv::Language& row);
  // The cookie dialog, when it and a frame context exist.
  void openCookies();
  // Every frame: asks about the workspace whose scripts were held back, unless a dialog is open.
  void askTrust();
  void showTrustDialog(const trust::Workspace& ws);
  // The open workspace as trust tells it apart. Any thread.
  base::Result<trust::Workspace> currentWorkspace() const;
  // "Users / Create user: pre-request script", one line for each script of the open workspace.
  std::vector<std::string> scriptLines() const;
  // Prepares the settings panel, then shows its dialog.
  void openSettings(zelk::ui::Ctx& ctx);
  // The settings dialog on its Proxy category, when a frame context exists: the proxy page's
  // way to its settings.
  void openProxySettings();
  void showSettingsDialog(zelk::ui::Ctx& ctx);
  // The secret-key dialogs' bundle over the window.
  secretui::Deps secretDeps();
  // A fresh dependencies bundle for a document editor.
  container::Deps deps();
  // A request built from a captured exchange: saved as a new standalone request, then opened
  // on the requests page.
  base::Status openCaptured(domain::Request req);
  // The side pages' trees after the catalog changed.
  void rebuildTrees();
  // The capture proxy with its certificate folder in the configuration folder, and the
  // listener that applies its settings.
  void buildProxy(const std::string& configDir, std::vector<std::string> extraRoots = {});
  // The command table of this frame.
  std::vector<zelk::ui::CommandPtr> commandTable(zelk::ui::Ctx& ctx);
  // The code editor that has the keyboard, kept while the palette opened from it shows (the
  // palette then has the keyboard): the editor commands act on it.
  std::weak_ptr<zelk::ui::Editor> commandEditor;
  std::weak_ptr<zelk::ui::Editor> refocusEditor;  // to get the keyboard back at the next build
  void registerCommands(zelk::ui::Ctx& ctx);
  // The document tabs show on the requests, environments and test cases pages.
  bool workspaceVisible() const;
  void showWorkspace();
  // Asks first when a tab has unsaved changes.
  void switchWorkspace(const std::string& id);
  // Makes the repository's workspace the owner of the sends that start from now on.
  void enterWorkspace();
  // A workspace folder this program just made is the user's own: a key of its own, trusted.
  base::Status trustNew(const std::string& folder);
  void doSwitchWorkspace(const domain::Workspace& target);

  // The parts of the frame.
  zelk::ui::ViewPtr topBar(zelk::ui::Ctx& ctx);
  zelk::ui::ViewPtr nav(zelk::ui::Ctx& ctx);
  zelk::ui::ViewPtr pageView(zelk::ui::Ctx& ctx);
  zelk::ui::ViewPtr footer(zelk::ui::Ctx& ctx);

  prefs::Manager* prefs = nullptr;
  std::unique_ptr<repository::FilesystemV2> repo;
  std::unique_ptr<Catalog> catalog;
  // The read under way off the UI thread; none once it was shown or dropped.
  std::shared_ptr<WorkspaceLoad> loading;
  std::unique_ptr<Workspace> ws;
  std::unique_ptr<pages::Requests> requests;
  std::unique_ptr<pages::Environments> envs;
  std::unique_ptr<pages::TestCases> tests;
  std::unique_ptr<pages::Workspaces> spaces;
  std::unique_ptr<sender::Service> sender;
  // Whose sends, runs and chains start now: the open workspace's folder, and a context that
  // switching to another workspace ends.
  std::shared_ptr<sender::Owners> owners = std::make_shared<sender::Owners>();
  std::shared_ptr<egress::BodyFiles> bodyFiles;
  std::unique_ptr<cookies::Store> cookieStore;
  std::unique_ptr<cookieui::Dialog> cookieDialog;
  std::unique_ptr<settings::Panel> settingsPanel;
  // Languages whose install prompt the user closed in this run.
  std::map<std::string, bool> lspPromptClosed;
  // The runner's view of the catalog.
  std::unique_ptr<testrun::RequestSource> runnerRequests;
  std::unique_ptr<testrun::Runner> runner;
  // The capture proxy; none without a configuration folder to keep its certificate in.
  std::unique_ptr<mitm::Service> mitm;
  // The Proxy page over it, made right after it.
  pages::ProxyPtr proxyPage;
  // The Git page over the active workspace's folder.
  std::unique_ptr<pages::Git> git;
  void buildGit(std::shared_ptr<keychain::Keychain> keys);
  std::shared_ptr<zelk::lsp::Manager> lspManager;
  std::shared_ptr<langsrv::Service> lang;
  std::unique_ptr<scriptsrv::Service> scripts;
  // Which workspaces' scripts may run, and the workspace waiting to be asked about.
  std::shared_ptr<trust::Store> trust;
  std::shared_ptr<TrustAsk> trustAsk = std::make_shared<TrustAsk>();
  std::unique_ptr<UpdateFlow> upd;
  std::shared_ptr<secret::Manager> secrets;
  ConsolePanel console;
  NotificationHistory notifs;
  // The one opener of web addresses.
  std::function<base::Status(const std::string& url)> openURL;
  // Why the configuration folder could not be had: told once on the first frame.
  std::optional<base::Error> configErr;
  // Repairs the search path from the login shell, then tells the language servers.
  std::jthread pathRepair;
  int navIndex = navRequests;
  int shownNav = -1;
  std::optional<base::Error> initErr;
  std::function<void()> wake;
  zelk::ui::Ctx* uiCtx = nullptr;
  bool notifsOpen = false;
  bool sideOpen = true;
  bool hideNavbar = false;
  // Set once the application itself closes the window: the close guard lets it through.
  bool closing = false;

 private:
  bool closed_ = false;
  // No read has been shown yet: its failure is the start error.
  bool firstLoad_ = true;
  // Configuration listeners outlive the application; they act only while this lives.
  std::shared_ptr<int> life_ = std::make_shared<int>(0);
  friend std::unique_ptr<App> BuildApp(AppOptions opts);
};

// Builds the application; a workspace that cannot be opened or loaded becomes the start error
// shown in place of the interface.
std::unique_ptr<App> BuildApp(AppOptions opts = {});

}  // namespace tavlen::ui
