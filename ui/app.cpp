#include "ui/app.hpp"

#include <mutex>

#include "base/file.hpp"
#include "base/format.hpp"
#include "base/printable.hpp"
#include "base/process.hpp"
#include "base/thread.hpp"
#include "internal/domain/legacy_config.hpp"
#include "internal/logger/logger.hpp"
#include "internal/prefs/config_dir.hpp"
#include "internal/prefs/manager.hpp"
#include "internal/testrun/new_sender.hpp"
#include "internal/version/agent_name.hpp"
#include "internal/version/version.hpp"
#include "ui/container/testcase/editor.hpp"
#include "ui/icons/badge.hpp"
#include "ui/pages/git.hpp"
#include "ui/theme.hpp"
#include "zelk/input/clipboard.hpp"
#include "zelk/ui/core/focus.hpp"
#include "zelk/ui/core/hosts.hpp"
#include "zelk/ui/core/window_host.hpp"
#include "zelk/ui/editor/editor.hpp"

namespace tavlen::ui {

namespace {

constexpr std::string_view kDefaultWorkspace = "Default Workspace";

std::string defaultExecutorDir() {
  auto dir = prefs::GetConfigDir();
  return dir ? *dir + "/executor" : std::string();
}

}  // namespace

std::unique_ptr<App> BuildApp(AppOptions opts) {
  auto app = std::make_unique<App>();
  static std::once_flag badges;
  std::call_once(badges, [] { icons::RegisterBadges(); });
  app->prefs = opts.prefs != nullptr ? opts.prefs : &prefs::GetInstance();
  domain::GlobalConfig config = app->prefs->GetGlobalConfig();
  App* self = app.get();
  prefs::Manager* store = app->prefs;
  // The user's theme from the first frame on, also over a start error.
  applyTavlenTheme(config.Spec.General.Theme);

  // Language servers, with the configured list applied; the first frame gives the wake.
  // The editors open their documents on the toolkit's manager: restarts and errors must be that
  // manager's too.
  app->lspManager = opts.lsp ? opts.lsp : zelk::ui::DefaultLSP();
  app->lang =
      langsrv::Service::New(langsrv::ManagerServers(app->lspManager),
                            opts.lspDir.empty() ? langsrv::workspaceDir() : opts.lspDir, nullptr);
  app->lang->Apply(config.Spec.LanguageServers.Servers);
  // The script executor, started once everything else is built.
  app->scripts = scriptsrv::Service::NewForApp(opts.executorDir.empty() ? defaultExecutorDir()
                                                                        : opts.executorDir);
  store->AddGlobalConfigChangeListener(
      [self, life = std::weak_ptr<int>(app->life_)](const domain::GlobalConfig& before,
                                                    const domain::GlobalConfig& after) {
        if (life.expired()) return;
        self->lang->Apply(after.Spec.LanguageServers.Servers);
        if (self->repo) {
          self->repo->SetMaxDocumentBytes(static_cast<size_t>(after.Spec.Data.MaxDocumentBytes()));
        }
        if (after.Spec.Scripting.Changed(before.Spec.Scripting)) {
          self->scripts->Restart(after.Spec.Scripting);
        }
      });
  // The settings panel edits a draft of the configuration; its look is previewed at once.
  app->settingsPanel = settings::Panel::New(
      app->lang, app->scripts.get(),
      [self](const std::string& id) { self->installLanguageServer(id); },
      [self](const domain::GlobalConfigSpec& spec) {
        self->hideNavbar = spec.General.HideNavbar;
        applyTavlenAppearance(spec.General, spec.Editor);
        self->invalidate();
      },
      store);
  app->pathRepair = std::jthread([lang = app->lang] {
    langsrv::FixPath();
    lang->PathReady();
  });

  // Self-update: the check starts on the first frame, even over a start error.
  UpdateDeps u;
  u.client = update::Client{nullptr, "", version::GetAgentName()};
  u.publicKey = std::string(update::BuiltInPublicKey());
  u.runningVersion = std::string(version::kVersion);
  u.platform = opts.platform ? opts.platform : std::make_shared<update::LinuxPlatform>();
  app->openURL =
      opts.openURL ? opts.openURL : [](const std::string& url) { return base::OpenURL(url); };
  u.openURL = app->openURL;
  u.toasts = [self]() -> zelk::ui::ToastHost* {
    return self->uiCtx != nullptr ? self->uiCtx->Toasts() : nullptr;
  };
  u.config = [store] { return store->GetGlobalConfig(); };
  u.history = [self](const std::string& text, zelk::ui::ToastVariant kind) {
    self->notifs.Add(text, kind);
  };
  u.showConsole = [self] { self->console.Show(); };
  u.hasDirty = [self] { return self->ws && self->ws->HasDirty(); };
  u.confirmClose = [self](const std::string& title, const std::string& message,
                          std::function<void()> yes) {
    self->confirmClose(title, message, std::move(yes));
  };
  u.closeWindow = [self] {
    // The restart has asked about unsaved tabs already.
    self->closing = true;
    if (self->uiCtx != nullptr && self->uiCtx->Window()) self->uiCtx->Window()->Close();
  };
  app->upd = std::make_unique<UpdateFlow>(std::move(u));

  domain::AppState state = app->prefs->GetAppState();
  std::string name;
  if (state.Spec.ActiveWorkspace) name = state.Spec.ActiveWorkspace->Name;
  if (name.empty()) name = kDefaultWorkspace;
  const std::string dataDir = app->prefs->GetWorkspacePath();
  // The state names the workspace; its id finds its folder, which a copy opened last time does
  // not share with its name.
  if (state.Spec.ActiveWorkspace) {
    name = repository::FindWorkspaceFolder(dataDir, state.Spec.ActiveWorkspace->ID, name);
  }
  // A workspace folder this start makes is the user's own: its scripts are trusted from the start.
  const bool madeHere = !base::Exists(base::JoinPath(dataDir, name));
  auto repo = repository::NewFilesystemV2(dataDir, name);
  if (!repo) {
    app->initErr = repo.error();
    return app;
  }
  app->repo = std::move(*repo);
  // The secret key's metadata and key store live in the configuration folder. Without one the
  // manager gets no store and no file (secrets stay unavailable) rather than writing key material
  // into the working folder, which may be a shared repository.
  auto configDir = opts.configDir ? opts.configDir() : prefs::GetConfigDir();
  std::shared_ptr<keychain::Keychain> keys = opts.keychain;
  if (configDir) {
    if (!keys) keys = std::shared_ptr<keychain::Keychain>(keychain::Default(*configDir));
    app->secrets = secret::Manager::New(secret::NewOSStore(keys), *configDir + "/secret-key.yaml");
  } else {
    app->configErr = configDir.error();
    logger::Warn("secrets are unavailable: " + configDir.error().Message());
    app->secrets = secret::Manager::New(nullptr, "");
  }
  app->repo->SetSecrets(app->secrets);
  // The answers about workspace scripts are the user's, kept beside the picked files; without a
  // configuration folder they last for this session.
  app->trust = std::make_shared<trust::Store>(configDir ? *configDir + "/trusted-workspaces.yaml"
                                                        : std::string());
  if (madeHere) {
    base::Status st = app->trustNew(base::JoinPath(dataDir, name));
    if (!st) logger::Warn("couldn't trust the new workspace's scripts: " + st.error().Message());
  }
  app->repo->SetMaxDocumentBytes(static_cast<size_t>(config.Spec.Data.MaxDocumentBytes()));
  app->catalog = std::make_unique<Catalog>(app->repo.get(), app->prefs);
  // The window opens while the workspace is read; its lists fill in when the read is done.
  app->startLoad();
  // The send service: look-ups copy the catalog's records under its lock; an environment the
  // pipeline changed goes back into the catalog.
  Catalog* cat = app->catalog.get();
  sender::RequestLookup requestLookup =
      [cat](std::string_view id) -> std::optional<domain::Request> {
    RequestPtr r = cat->RequestByID(id);
    if (!r) return std::nullopt;
    return *r;
  };
  sender::CollectionLookup collectionLookup =
      [cat](std::string_view id) -> std::optional<domain::Collection> {
    CollectionPtr c = cat->CollectionByID(id);
    if (!c) return std::nullopt;
    return *c;
  };
  app->sender = sender::New(
      app->repo.get(), requestLookup, collectionLookup,
      [cat](const domain::Environment& env) { cat->ReplaceEnvironment(env); },
      [store] { return store->GetGlobalConfig(); });
  // The file a send wrote is one its open tab has seen: the digest goes with the record.
  app->sender->SetEnvironmentWritten(
      [cat](const domain::Environment& env, const std::optional<std::string>& digest) {
        cat->ReplaceEnvironment(env, digest);
      });
  repository::FilesystemV2* repoPtr = app->repo.get();
  app->cookieStore =
      cookies::NewStore([repoPtr] { return repoPtr->WorkspaceDir(); }, cookies::PlainCodec());
  app->sender->SetCookieStore(app->cookieStore.get());
  app->sender->SetOwners(app->owners);
  app->enterWorkspace();
  // The files the user picked for request bodies are kept in the configuration folder, never in
  // a workspace; without one they are kept for this session only.
  app->bodyFiles = std::make_shared<egress::BodyFiles>(
      configDir ? *configDir + "/picked-files.yaml" : std::string(),
      [repoPtr] { return repoPtr->WorkspaceDir(); });
  app->sender->SetBodyFiles(app->bodyFiles);
  // Every script of a send, a test run or a trigger chain passes this one check first, against
  // the workspace the send, run or chain belongs to.
  // A run that finds its workspace unanswered waits for the user's answer, then goes on or not.
  app->scripts->SetGate(trust::Gate(
      app->trust, [ask = app->trustAsk](const base::Context& ctx, const trust::Workspace& ws) {
        ask->AskAndWait(ctx, ws);
      }));
  app->settingsPanel->SetTrust(
      settings::TrustDeps{app->trust, [self] { return self->currentWorkspace(); },
                          [self](const base::Error& err) { self->showError(err); }});
  cookieui::Deps cd;
  cd.Store = app->cookieStore.get();
  cd.Envs = [cat] { return cat->AllEnvironments(); };
  cd.ActiveEnv = [cat] { return cat->ActiveEnvironment(); };
  cd.Error = [self](const base::Error& err) { self->showError(err); };
  cd.Toast = [self](const std::string& message) { self->toast(message); };
  app->cookieDialog = cookieui::Dialog::New(std::move(cd));
  app->settingsPanel->SetSecrets(app->secretDeps());
  // Every test run sends through a service of its own with an in-memory cookie jar: a run never
  // writes the workspace's cookie files.
  app->runnerRequests = std::make_unique<testcase::catalogSource>(cat);
  testrun::Config rc;
  rc.NewSender =
      testrun::NewSender(requestLookup, collectionLookup, app->scripts.get(), app->bodyFiles);
  rc.Requests = app->runnerRequests.get();
  rc.SaveEnv = [repoPtr, cat](const domain::Environment& env) -> base::Status {
    domain::Environment copy = env;
    TAVLEN_TRY(repoPtr->UpdateEnvironment(copy));
    cat->ReplaceEnvironment(copy);
    return base::Ok();
  };
  app->runner = testrun::New(std::move(rc));

  app->ws = std::make_unique<Workspace>(
      [self] { return self->deps(); },
      [self](const std::string& title, const std::string& message, std::function<void()> yes) {
        self->confirmClose(title, message, std::move(yes));
      },
      opts.editors ? std::move(*opts.editors) : defaultEditors());
  app->ws->onTrees = [self] { self->rebuildTrees(); };
  app->ws->commitEdits = [self] {
    if (self->uiCtx != nullptr && self->uiCtx->Focus() != nullptr) {
      self->uiCtx->Focus()->CommitEdit();
    }
  };

  // The side pages.
  auto files = [self]() -> zelk::ui::FileDialog* {
    return self->uiCtx != nullptr ? self->uiCtx->Files() : nullptr;
  };
  auto dialogs = [self]() -> zelk::ui::DialogHost* {
    return self->uiCtx != nullptr ? self->uiCtx->Dialogs() : nullptr;
  };
  auto showErr = [self](const base::Error& e) { self->showError(e); };
  app->requests =
      pages::NewRequestsPage(app->repo.get(), cat, app->ws.get(), files, dialogs, showErr);
  app->requests->Toast = [self](const std::string& message) { self->toast(message); };
  auto load = [cat] { return cat->Load(); };
  app->envs = pages::NewEnvironmentsPage(
      app->repo.get(), [cat] { return cat->AllEnvironments(); },
      [cat](std::string_view id) { return cat->EnvironmentByID(id); }, load, app->ws.get(), files,
      showErr);
  app->envs->secrets = app->secretDeps();
  pages::TestsDeps td;
  td.Repo = app->repo.get();
  td.List = [cat] { return cat->AllTestCases(); };
  td.Get = [cat](std::string_view id) { return cat->TestCaseByID(id); };
  td.Load = load;
  td.WS = app->ws.get();
  td.Files = files;
  td.Error = showErr;
  // The menu has made the test case the active tab: its editor runs or exports it.
  td.Run = [self](const domain::TestCase&) {
    if (self->ws) self->ws->SendActive();
  };
  td.Export = [self](const domain::TestCase&) {
    if (!self->ws) return;
    if (auto* exporter = dynamic_cast<container::Exporter*>(self->ws->Active())) exporter->Export();
  };
  app->tests = pages::NewTestCasesPage(std::move(td));
  pages::WorkspacesDeps wd;
  wd.Repo = app->repo.get();
  wd.List = [cat] { return cat->Workspaces(); };
  wd.ActiveID = [cat] { return cat->ActiveWorkspaceID; };
  wd.Summary = [self] { return self->workspaceSummary(); };
  wd.Load = load;
  wd.Error = showErr;
  wd.Use = [self](const domain::Workspace& w) { self->switchWorkspace(w.MetaData.ID); };
  wd.Renamed = [self, cat](const domain::Workspace& w) {
    if (auto st = cat->SetActiveWorkspace(w); !st) self->showError(st.error());
  };
  wd.Created = [self, dataDir](const domain::Workspace& w) {
    if (base::Status st = self->trustNew(base::JoinPath(dataDir, w.MetaData.Name)); !st) {
      self->showError(base::Errorf("couldn't trust the new space's scripts: %w", st.error()));
    }
  };
  // What was said about a deleted workspace's scripts does not pass to what comes in its place.
  wd.Deleted = [self](const domain::Workspace& w) {
    if (base::Status st = self->trust->ForgetGone(w.ID()); !st) {
      logger::Warn("couldn't forget the deleted space's trust: " + st.error().Message());
    }
  };
  wd.Folder = [repoPtr](const std::string& id) { return repoPtr->WorkspaceFolder(id); };
  wd.Clone = [self] {
    if (self->git) self->git->ShowClone();
  };
  app->spaces = pages::NewWorkspacesPage(std::move(wd));

  app->ws->onSettings = [self] {
    if (self->uiCtx != nullptr) self->openSettings(*self->uiCtx);
  };
  if (configDir) {
    app->buildProxy(*configDir, std::move(opts.proxyRoots));
  } else {
    logger::Warn("the proxy keeps its certificate authority in the current folder: " +
                 configDir.error().Message());
    app->buildProxy(".", std::move(opts.proxyRoots));
  }
  app->buildGit(keys);

  config = store->GetGlobalConfig();
  app->hideNavbar = config.Spec.General.HideNavbar;
  applyTavlenAppearance(config.Spec.General, config.Spec.Editor);
  app->sender->SetExecutor(app->scripts.get());
  app->scripts->Restart(config.Spec.Scripting);
  return app;
}

App::~App() {
  // The read holds the catalog and the repository: it ends before they go.
  if (loading && loading->started) {
    loading->stop.request_stop();
    (void)loading->result.Receive();
  }
}

void WorkspaceLoad::Wake() {
  std::lock_guard lk(mu_);
  if (wake_) wake_();
}

void WorkspaceLoad::SetWake(std::function<void()> wake) {
  std::lock_guard lk(mu_);
  wake_ = std::move(wake);
}

void App::startLoad() {
  if (!catalog) return;
  if (loading) loading->stop.request_stop();
  auto load = std::make_shared<WorkspaceLoad>();
  load->started = true;
  if (wake) load->SetWake(wake);
  loading = load;
  Catalog* cat = catalog.get();
  base::StartBackground("ws-load", [load, cat] {
    Catalog::Snapshot snap = cat->Read(load->stop.get_token(), [&load](int steps) {
      load->steps = steps;
      load->Wake();
    });
    (void)load->result.TrySend(std::move(snap));
    load->Wake();
  });
}

void App::takeLoad() {
  if (!loading) return;
  std::optional<Catalog::Snapshot> snap = loading->result.TryReceive();
  if (!snap) return;
  bool stopped = loading->stop.stop_requested();
  loading.reset();
  // Stopped, or overtaken by a later load or a switch: a newer read decides what is shown.
  if (stopped || catalog->Stale(*snap)) return;
  bool first = std::exchange(firstLoad_, false);
  if (auto st = catalog->Apply(std::move(*snap)); !st) {
    if (first) {
      initErr = st.error();
    } else {
      showError(st.error());
    }
    return;
  }
  rebuildTrees();
  invalidate();
}

void App::finishLoad() {
  if (!loading) return;
  std::shared_ptr<WorkspaceLoad> load = loading;
  std::optional<Catalog::Snapshot> snap = load->result.Receive();
  if (!snap) return;
  // Put back for takeLoad, which decides what to show.
  (void)load->result.TrySend(std::move(*snap));
  takeLoad();
}

void App::invalidate() {
  if (wake) wake();
}

void App::showError(const std::optional<base::Error>& err) {
  if (!err || uiCtx == nullptr) return;
  if (auto* dialogs = uiCtx->Dialogs())
    dialogs->ShowError("Error", container::ShownLines(err->Message()), nullptr);
}

void App::toast(const std::string& message) {
  // Names in a notice come from files and peers. Text escaped already stays as it is.
  const std::string shown = base::Printable(message);
  notifs.Add(shown, zelk::ui::ToastVariant::Info);
  if (uiCtx == nullptr) return;
  if (auto* toasts = uiCtx->Toasts()) {
    toasts->Show(shown, zelk::ui::ToastVariant{}, std::chrono::seconds(3));
  }
}

void App::confirmClose(const std::string& title, const std::string& message,
                       std::function<void()> yes) {
  auto* dialogs = uiCtx != nullptr ? uiCtx->Dialogs() : nullptr;
  if (dialogs == nullptr) {
    // Nobody to ask before the first frame.
    if (yes) yes();
    return;
  }
  dialogs->ShowAction(title, message, std::move(yes), nullptr);
}

bool App::AllowClose() {
  if (closing) return true;
  if (ws) ws->Settle();
  int dirty = ws ? ws->DirtyCount() : 0;
  if (dirty == 0) return true;
  std::string message = dirty == 1
                            ? "1 tab has unsaved changes. Close anyway?"
                            : std::to_string(dirty) + " tabs have unsaved changes. Close anyway?";
  confirmClose("Unsaved changes", message, [this] {
    closing = true;
    if (uiCtx != nullptr && uiCtx->Window()) uiCtx->Window()->Close();
  });
  invalidate();
  return false;
}

void App::quit() {
  if (uiCtx != nullptr && uiCtx->Window()) uiCtx->Window()->Close();
}

void App::switchWorkspace(const std::string& id) {
  if (!catalog) return;
  WorkspacePtr target = catalog->WorkspaceByID(id);
  if (!target) return;
  if (ws) ws->Settle();
  if (ws && ws->HasDirty()) {
    confirmClose("Switch workspace?", "Switching workspace will close unsaved tabs. Continue?",
                 [this, w = *target] { doSwitchWorkspace(w); });
    return;
  }
  doSwitchWorkspace(*target);
}

void App::doSwitchWorkspace(const domain::Workspace& target) {
  if (ws) ws->CloseAll();
  // The repository follows the new workspace even when the application state cannot be
  // written: the switch is finished first so that the items shown and the folder saves go to
  // agree, then the write error is shown.
  base::Status saved = catalog->SetActiveWorkspace(target);
  // The sends, runs and chains of the workspace left end here; new ones belong to this one.
  enterWorkspace();
  base::Status loaded = catalog->Load();
  // The side trees list what the catalog now holds, whichever step failed.
  rebuildTrees();
  if (navIndex == navGit && shownNav == navGit && git) git->Refresh();
  if (!saved) {
    showError(saved.error());
  } else if (!loaded) {
    showError(loaded.error());
  }
}

base::Status App::trustNew(const std::string& folder) {
  // A new folder: nothing said about one that was there before holds for it.
  TAVLEN_TRY(trust->Adopted(folder));
  auto made = trust::Identify(folder);
  if (!made) return base::Fail(made.error());
  return trust->Set(*made, true);
}

void App::enterWorkspace() {
  std::string folder;
  if (repo) {
    if (auto dir = repo->WorkspaceDir()) folder = base::RealPath(*dir).value_or(*dir);
  }
  // Opening the open workspace again leaves nothing.
  if (!folder.empty() && owners->Current().Workspace == folder) return;
  owners->Enter(std::move(folder));
}

container::Deps App::deps() {
  container::Deps d;
  d.Repo = repo.get();
  d.Catalog = catalog.get();
  d.Dialogs = [this]() -> zelk::ui::DialogHost* {
    return uiCtx != nullptr ? uiCtx->Dialogs() : nullptr;
  };
  d.Files = [this]() -> zelk::ui::FileDialog* {
    return uiCtx != nullptr ? uiCtx->Files() : nullptr;
  };
  d.Toasts = [this]() -> zelk::ui::ToastHost* {
    return uiCtx != nullptr ? uiCtx->Toasts() : nullptr;
  };
  d.Wake = wake;
  Catalog* cat = catalog.get();
  d.ActiveEnv = [cat]() -> EnvironmentPtr {
    return cat != nullptr ? cat->ActiveEnvironment() : nullptr;
  };
  d.Report.Error = [this](const base::Error& err) { showError(err); };
  d.Report.Toast = [this](const std::string& message) { toast(message); };
  d.Sender = sender.get();
  d.Secrets = secrets.get();
  d.Tests = runner.get();
  d.BodyFiles = bodyFiles;
  d.Lang = lang.get();
  d.Clipboard = [this](const std::string& text) {
    if (uiCtx != nullptr && uiCtx->Clipboard() != nullptr) uiCtx->Clipboard()->Set(text);
  };
  d.ManageCookies = [this] { openCookies(); };
  return d;
}

secretui::Deps App::secretDeps() {
  secretui::Deps d;
  d.Manager = secrets.get();
  d.Dialogs = [this]() -> zelk::ui::DialogHost* {
    return uiCtx != nullptr ? uiCtx->Dialogs() : nullptr;
  };
  d.Clipboard = [this](const std::string& text) {
    if (uiCtx != nullptr && uiCtx->Clipboard() != nullptr) uiCtx->Clipboard()->Set(text);
  };
  d.Toast = [this](const std::string& message) { toast(message); };
  d.Error = [this](const base::Error& err) { showError(err); };
  d.Changed = [this] { invalidate(); };
  return d;
}

void App::openCookies() {
  if (cookieDialog && uiCtx != nullptr) cookieDialog->Show(*uiCtx);
}

void App::buildProxy(const std::string& configDir, std::vector<std::string> extraRoots) {
  ::tavlen::mitm::ServiceOptions so;
  so.ExtraRootsPEM = std::move(extraRoots);
  mitm = ::tavlen::mitm::Service::NewService(configDir + "/proxy", std::move(so));
  ::tavlen::mitm::Service* proxy = mitm.get();
  App* self = this;
  proxyPage = pages::NewProxyPage(
      proxy, [self] { return self->deps(); },
      [self](const base::Error& err) { self->showError(err); },
      [self](const std::string& text) { self->toast(text); }, [self] { self->openProxySettings(); },
      [self](domain::Request req) { return self->openCaptured(std::move(req)); },
      // The frame loop's handle once the window exists (Body): the guide's background checks
      // may end after the application is gone.
      nullptr, prefs);
  prefs->AddGlobalConfigChangeListener(
      [self, proxy, life = std::weak_ptr<int>(life_)](const domain::GlobalConfig& before,
                                                      const domain::GlobalConfig& after) {
        if (life.expired()) return;
        const domain::ProxyConfig& o = before.Spec.Proxy;
        const domain::ProxyConfig& n = after.Spec.Proxy;
        if (!n.Changed(o)) return;
        proxy->SetIgnoreHosts(n.IgnoreHosts);
        proxy->Store().SetLimits(static_cast<int>(n.FlowLimit()), n.MemoryLimitBytes());
        bool needsRestart = n.ListenPort() != o.ListenPort() || n.AllowLAN != o.AllowLAN ||
                            n.BodyLimitBytes() != o.BodyLimitBytes();
        if (needsRestart && proxy->Running()) {
          self->toast("Restart the proxy to apply its new settings");
        }
      });
}

base::Status App::openCaptured(domain::Request req) {
  if (!repo || !catalog) return base::Fail("no workspace is open");
  if (auto st = repo->CreateRequest(req, nullptr); !st) {
    return base::Fail(base::Errorf("couldn't save the request: %w", st.error()));
  }
  TAVLEN_TRY(catalog->Load());
  rebuildTrees();
  navIndex = navRequests;
  if (ws) {
    if (RequestPtr saved = catalog->RequestByID(req.MetaData.ID)) ws->OpenRequest(saved);
  }
  return base::Ok();
}

void App::rebuildTrees() {
  if (requests) requests->Rebuild();
  if (envs) envs->Rebuild();
  if (tests) tests->Rebuild();
}

std::string App::windowTitle() const {
  if (workspaceVisible() && ws) {
    std::string t = ws->ActiveTitle();
    if (!t.empty()) return base::Printable(t) + " \u2014 Tavlen";
  }
  return "Tavlen";
}

}  // namespace tavlen::ui
