#pragma once

// The application as window benchmarks build it: over a data folder the benchmark wrote once per
// process, with its own configuration folder beside it, scripting and update checks off, secrets
// in memory and nothing opened in a browser.

#include <functional>
#include <optional>
#include <string>

#include "base/file.hpp"
#include "internal/keychain/keychain.hpp"
#include "internal/prefs/manager.hpp"
#include "internal/repository/filesystem.hpp"
#include "ui/app.hpp"

namespace tavlen::bench {

// root/data with its "Default Workspace", root/config, and the options of BuildApp over them.
struct AppFolder {
  std::optional<base::TempDir> dir;
  std::optional<prefs::Manager> prefs;
  bool ok = false;

  // Makes the folders once (later calls do nothing) and lets fill write the default workspace
  // through the repository; ok tells whether everything went well.
  void Make(const std::string& prefix,
            const std::function<bool(repository::FilesystemV2&)>& fill) {
    if (dir) return;
    auto made = base::TempDir::Make(prefix);
    if (!made) return;
    dir.emplace(std::move(*made));
    std::string data = base::JoinPath(dir->path(), "data");
    auto repo = repository::NewFilesystemV2(data, "Default Workspace");
    if (!repo || !fill(**repo)) return;
    prefs.emplace(prefs::Folders{base::JoinPath(dir->path(), "config"), data});
    if (!prefs->Load()) return;
    auto c = prefs->GetGlobalConfig();
    c.Spec.Scripting.Enabled = false;
    c.Spec.General.CheckForUpdates = false;
    ok = static_cast<bool>(prefs->UpdateGlobalConfig(c));
  }

  ui::AppOptions Options() {
    ui::AppOptions o;
    o.prefs = &*prefs;
    o.lspDir = base::JoinPath(dir->path(), "lsp-workspace");
    o.executorDir = base::JoinPath(dir->path(), "executor");
    o.keychain = keychain::NewMemory();
    std::string config = base::JoinPath(dir->path(), "config");
    o.configDir = [config]() -> base::Result<std::string> { return config; };
    o.openURL = [](const std::string&) { return base::Ok(); };
    return o;
  }
};

}  // namespace tavlen::bench
