// The application's side of the language-server service: its notices become log lines, history
// entries and toasts; a missing server gets an install prompt; installs show their progress.

#include "base/format.hpp"
#include "internal/logger/logger.hpp"
#include "internal/prefs/manager.hpp"
#include "ui/app.hpp"
#include "zelk/ui/core/ctx.hpp"

namespace tavlen::ui {

namespace zui = zelk::ui;

namespace {

// One id per language, shared by the install prompt and the progress, failure, success and
// disabled toasts, so they all refer to the same toast.
std::string installToastID(const langsrv::Language& row) { return "lsp-install-" + row.ID; }

}  // namespace

// Drains the service's notices and then its install events. Each notice is logged; a missing
// server then goes to the install prompt, and any other goes to the history and, if the service
// allows it, to a toast.
void App::reportLanguageServers() {
  if (!lang) return;
  // Null until there is a UI context. Logging and history still work then; only the toasts are
  // skipped.
  zui::ToastHost* toasts = uiCtx != nullptr ? uiCtx->Toasts() : nullptr;
  for (const langsrv::Notice& n : lang->Drain()) {
    const zui::ToastVariant kind = n.Warning ? zui::ToastVariant::Warning : zui::ToastVariant::Error;
    // The server's error output goes in as the server's, each line marked (a row of the
    // program's holds one line), before the notice: the console, newest first, shows it below.
    if (!n.Output.empty()) logger::Output(logger::kSourceServer, n.Output);
    if (n.Warning) {
      logger::Warn(n.Message);
    } else {
      logger::Error(n.Message);
    }
    // The prompt takes the place of the history entry and the plain toast.
    if (n.Missing) {
      promptInstall(*n.Missing);
      continue;
    }
    notifs.Add(n.Message, kind);
    // The history gets every such notice, while n.Toast holds back repeats, such as a server that
    // exits twice in quick succession.
    if (n.Toast && toasts != nullptr) toasts->Show(n.Title, kind, std::chrono::seconds(6));
  }
  reportInstalls();
}

// Returns the command in effect and whether it differs from the table's default. An empty command
// in the settings is already filled in by Effective, so it counts as the default; a path such as
// /opt/x/pyright-langserver gives true.
std::pair<std::string, bool> App::languageServerConfig(const langsrv::Language& row) {
  const domain::GlobalConfig cfg = prefs->GetGlobalConfig();
  for (const auto& e : langsrv::Effective(cfg.Spec.LanguageServers.Servers)) {
    if (e.Language == row.ID) return {e.Command, e.Command != row.Command};
  }
  return {row.Command, false};
}

// Shows the install prompt for a missing server. Expects lang to be set, as reportLanguageServers
// has checked before calling.
void App::promptInstall(const langsrv::Language& row) {
  zui::ToastHost* toasts = uiCtx != nullptr ? uiCtx->Toasts() : nullptr;
  // No prompt without a toast host, after the user closed it for this language, or while an
  // install for it is already running.
  if (toasts == nullptr || lspPromptClosed.count(row.ID) || lang->Installing(row.ID)) return;
  const auto [command, custom] = languageServerConfig(row);
  const std::optional<langsrv::Installer> inst = row.Installer();
  // An installer provides the default command, so it is not offered when the settings name another
  // one; that case leads to the settings instead.
  const bool canInstall = inst && !custom;
  std::string message;
  if (custom) {
    message = base::Sprintf("Tavlen could not find %s, the command set for %s in Settings.",
                            command, row.Name);
  } else if (!inst) {
    message = base::Sprintf("Completion, hover, and diagnostics in %s editors need %s. Install it "
                            "with: %s",
                            row.Name, command, row.Install);
  } else {
    message = base::Sprintf("Completion, hover, and diagnostics in %s editors need %s. Install it "
                            "by running:\n%s",
                            row.Name, command, inst->String());
  }
  zui::ToastOpts o;
  o.ID = installToastID(row);
  o.Title = row.Name + " language server is not installed";
  o.Message = std::move(message);
  o.Variant = zui::ToastVariant::Warning;
  if (canInstall) {
    // The installer and the row are captured by value: the button may be pressed long after the
    // notice they came from is gone.
    o.Actions.push_back({"Install", true, [this, i = *inst, row] { startInstall(i, row); }, false});
  }
  if (custom) {
    o.Actions.push_back({"Open settings", true, [this] {
                           // Checked again when pressed, since the context may have changed after
                           // the toast was built.
                           if (uiCtx != nullptr) openSettings(*uiCtx);
                         },
                         false});
  } else if (!row.URL.empty()) {
    o.Actions.push_back({"Learn more", false, [this, url = row.URL] {
                           if (!openURL) return;
                           // A failure to open the page is only logged; the prompt's other actions
                           // do not depend on it.
                           if (auto st = openURL(url); !st) {
                             logger::Error(base::Sprintf("opening %s: %v", url, st.error()));
                           }
                         },
                         true});
  }
  o.Actions.push_back({"Disable", false, [this, row] { disableLanguageServer(row); }, false});
  // Only the notice's own close control silences the language for this run.
  o.OnDismiss = [this, id = row.ID] { lspPromptClosed[id] = true; };
  toasts->Notify(std::move(o));
}

// Starts an install by id, without looking at whether the prompt was closed. An unknown id, or no
// usable installer on PATH, ends it silently.
void App::installLanguageServer(const std::string& id) {
  std::optional<langsrv::Language> row = langsrv::ByID(id);
  if (!row) return;
  std::optional<langsrv::Installer> inst = row->Installer();
  if (!inst) return;
  startInstall(*inst, *row);
}

void App::startInstall(const langsrv::Installer& inst, const langsrv::Language& row) {
  // Install refuses while a run for the same language is under way, so a second press leaves no
  // history entry and no new toast.
  if (!lang || !lang->Install(inst.Tool, inst.Args, row)) return;
  notifs.Add(base::Sprintf("Installing the %s language server: %s", row.Name, inst.String()),
             zui::ToastVariant::Info);
  zui::ToastHost* toasts = uiCtx != nullptr ? uiCtx->Toasts() : nullptr;
  if (toasts == nullptr) return;
  zui::ToastOpts o;
  o.ID = installToastID(row);
  o.Title = "Installing the " + row.Name + " language server…";
  o.Message = "Running: " + inst.String() + "\nThe output is in the Console.";
  o.Variant = zui::ToastVariant::Info;
  o.Actions.push_back({"Show console", false, [this] { console.Show(); }, true});
  toasts->Notify(std::move(o));
}

// Turns install events into console lines while the tool runs, and into a log line, a history
// entry and a toast when it ends.
void App::reportInstalls() {
  if (!lang) return;
  zui::ToastHost* toasts = uiCtx != nullptr ? uiCtx->Toasts() : nullptr;
  for (const langsrv::InstallEvent& ev : lang->DrainInstalls()) {
    const langsrv::Language& row = ev.Language;
    if (!ev.Done) {
      logger::Output(logger::kSourceInstall, ev.Line);
      continue;
    }
    // Also set when the tool itself succeeded but the server's command still cannot be found, so
    // an exit status of 0 is not enough to reach the success branch.
    if (ev.Err) {
      const std::string text =
          base::Sprintf("Installing the %s language server failed: %v", row.Name, *ev.Err);
      logger::Error(text);
      notifs.Add(text, zui::ToastVariant::Error);
      if (toasts == nullptr) continue;
      zui::ToastOpts o;
      o.ID = installToastID(row);
      o.Title = "Could not install the " + row.Name + " language server";
      o.Message = ev.Err->Message() + "\nThe installer's output is in the Console.";
      o.Variant = zui::ToastVariant::Error;
      o.Actions.push_back({"Show console", false, [this] { console.Show(); }, true});
      o.Actions.push_back(
          {"Retry", true, [this, inst = ev.Installer, row] { startInstall(inst, row); }, false});
      toasts->Notify(std::move(o));
      continue;
    }
    const std::string text = base::Sprintf("Installed the %s language server.", row.Name);
    logger::Info(text);
    notifs.Add(text, zui::ToastVariant::Success);
    // Comes before the toast check so that the server restarts even when no toast can be shown.
    // The row's own id is right here, as the service translates it to the manager's.
    lang->Restart(row.ID);
    if (toasts == nullptr) continue;
    zui::ToastOpts o;
    o.ID = installToastID(row);
    o.Title = row.Name + " language server installed";
    o.Message = "It starts in open " + row.Name + " editors now.";
    o.Variant = zui::ToastVariant::Success;
    o.Duration = std::chrono::seconds(5);
    toasts->Notify(std::move(o));
  }
}

// Switches one language off in the saved settings, then logs and announces it.
void App::disableLanguageServer(const langsrv::Language& row) {
  domain::GlobalConfig cfg = prefs->GetGlobalConfig();
  // Starts from the effective list rather than the user's own, so a language that is on only by
  // default also has a row to switch off. The full list is what gets saved.
  std::vector<domain::LanguageServerConfig> list = langsrv::Effective(cfg.Spec.LanguageServers.Servers);
  for (auto& e : list) {
    if (e.Language == row.ID) e.Enabled = false;
  }
  cfg.Spec.LanguageServers.Servers = std::move(list);
  // When saving fails the error is shown and the function ends, so nothing claims that the server
  // was disabled.
  if (auto st = prefs->UpdateGlobalConfig(cfg); !st) {
    showError(st.error());
    return;
  }
  const std::string text =
      row.Name + " language server disabled. Turn it back on in Settings → Language servers.";
  logger::Info(text);
  notifs.Add(text, zui::ToastVariant::Info);
  zui::ToastHost* toasts = uiCtx != nullptr ? uiCtx->Toasts() : nullptr;
  if (toasts == nullptr) return;
  zui::ToastOpts o;
  o.ID = installToastID(row);
  o.Title = row.Name + " language server disabled";
  o.Message = "Turn it back on in Settings → Language servers.";
  o.Variant = zui::ToastVariant::Info;
  o.Duration = std::chrono::seconds(5);
  toasts->Notify(std::move(o));
}

}  // namespace tavlen::ui
