/*
 * Runs the application inside a fresh temporary folder, with an in-memory keychain and a link
 * opener that only records. The constructor stores quiet default settings, the test then adjusts
 * preferences and the public switches, and Build turns them into an App; SeedShop needs that App
 * to exist. Preferences live outside the App, so they carry over when it is built again.
 */
#include "ui/testkit/testkit.hpp"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "ui/langsrv/langsrv.hpp"

namespace tavlen::ui::testkit {

TestApp::TestApp() {
  // mkdtemp overwrites the six X characters in place, so the string must be writable and
  // afterwards holds the real path.
  std::string tmpl = (std::filesystem::temp_directory_path() / "tavlen-app-XXXXXX").string();
  if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  root_ = tmpl;
  std::filesystem::create_directories(configDir());
  prefs_ = std::make_unique<prefs::Manager>(prefs::Folders{configDir(), dataDir()});
  domain::GlobalConfig c = prefs_->GetGlobalConfig();
  c.Spec.Scripting.Enabled = false;
  c.Spec.General.CheckForUpdates = false;
  // No language server starts unless a test configures one.
  c.Spec.LanguageServers.Servers = langsrv::Effective({});
  for (auto& server : c.Spec.LanguageServers.Servers) server.Enabled = false;
  (void)prefs_->UpdateGlobalConfig(c);
}

// The application goes before its folders and before the preferences it points to. The error code
// overload keeps a failed removal from throwing out of the destructor.
TestApp::~TestApp() {
  if (app_) app_->Close();
  app_.reset();
  std::error_code ec;
  std::filesystem::remove_all(root_, ec);
}

// On a second call the old App is destroyed only after the new one is built, and references to it
// become invalid.
App& TestApp::Build() {
  AppOptions opts;
  opts.prefs = prefs_.get();
  if (!programEditors) opts.editors = editors.Factories();
  opts.lspDir = root_ + "/lsp-workspace";
  opts.executorDir = root_ + "/executor";
  // Nothing here installs or restarts: the platform only answers the start-up questions.
  opts.platform = std::make_shared<update::LinuxPlatform>(
      update::LinuxPlatform::Options{.executable = root_ + "/bin/tavlen"});
  // A simulated failure returns before recording, so openedURLs holds only the addresses that were
  // opened successfully.
  opts.openURL = [this](const std::string& url) -> base::Status {
    if (openFailure) return base::Fail(base::Error(*openFailure));
    openedURLs.push_back(url);
    return base::Ok();
  };
  opts.keychain = keychain::NewMemory();
  // The function is copied here, so setting configDirFn after Build has no effect on this App.
  opts.configDir =
      configDirFn ? configDirFn : [this]() -> base::Result<std::string> { return configDir(); };
  opts.proxyRoots = proxyRoots;
  app_ = BuildApp(std::move(opts));
  // Tests start from the loaded workspace, as a user does once the lists are in.
  if (!loadInBackground) app_->finishLoad();
  return *app_;
}

bool TestApp::UseLocalScripts(int port) {
  domain::GlobalConfig c = prefs_->GetGlobalConfig();
  c.Spec.Scripting.Enabled = true;
  c.Spec.Scripting.Language = "python";
  c.Spec.Scripting.UseDocker = true;
  c.Spec.Scripting.Port = port;
  return static_cast<bool>(prefs_->UpdateGlobalConfig(c));
}

bool TestApp::NoRequestTimeOut() {
  domain::GlobalConfig c = prefs_->GetGlobalConfig();
  c.Spec.General.RequestTimeoutSec = 0;
  return static_cast<bool>(prefs_->UpdateGlobalConfig(c));
}

// Stops at the first failure and leaves what was already created in place. "List" and "Buy" are
// not part of the returned Shop, so a test has to look them up in the repository.
base::Result<TestApp::Shop> TestApp::SeedShop() {
  Shop shop{domain::NewCollection("Shop"), domain::NewHTTPRequest("Ping"),
            domain::NewEnvironment("Dev")};
  if (auto st = app_->repo->CreateCollection(shop.col); !st) return base::Fail(st.error());
  for (const char* name : {"List", "Buy"}) {
    domain::Request r = domain::NewHTTPRequest(name);
    if (auto st = app_->repo->CreateRequest(r, &shop.col); !st) return base::Fail(st.error());
  }
  // The null collection is what makes "Ping" a standalone request.
  if (auto st = app_->repo->CreateRequest(shop.loose, nullptr); !st) {
    return base::Fail(st.error());
  }
  if (auto st = app_->repo->CreateEnvironment(shop.env); !st) return base::Fail(st.error());
  return shop;
}

}  // namespace tavlen::ui::testkit
