// The Scripting and Language servers categories: they edit the draft like every row, while their
// status lines and Restart buttons follow the saved settings the services run with.

#include <utility>

#include "base/format.hpp"
#include "base/printable.hpp"
#include "base/strings.hpp"
#include "internal/prefs/manager.hpp"
#include "ui/langsrv/langsrv.hpp"
#include "ui/scriptsrv/service.hpp"
#include "ui/settings/panel.hpp"
#include "zelk/icons/builtin.hpp"
#include "zelk/theme/theme.hpp"
#include "zelk/ui/core/node.hpp"
#include "zelk/ui/widgets/button.hpp"
#include "zelk/ui/widgets/display_widgets.hpp"
#include "zelk/ui/widgets/form.hpp"
#include "zelk/ui/widgets/paragraph.hpp"
#include "zelk/ui/widgets/text.hpp"

namespace tavlen::settings {

namespace zui = zelk::ui;
namespace icons = zelk::icons;

// Draws the status from the saved settings, not the draft. Switching scripting on in the draft
// alone therefore still shows "Stopped" with Restart disabled. Returns null without a scripting
// service, and scriptingForm then leaves the section out.
zui::ViewPtr Panel::executorStatus(const zelk::theme::Theme& th) {
  if (!scripts) return nullptr;
  const domain::ScriptingConfig saved = store().GetGlobalConfig().Spec.Scripting;
  // Only the state is needed here. The reason for a failure is already part of the Status() text,
  // as in "Failed · unknown scripting executor: ruby".
  const auto [state, err] = scripts->State();
  (void)err;
  const std::string line = saved.Enabled ? scripts->Status() : "Stopped · scripting is disabled";
  // Requires saved.Enabled as well, so a failure left over from before scripting was disabled does
  // not colour the "Stopped" line as an error.
  const bool failed = saved.Enabled && state == scriptsrv::State::Failed;
  auto status =
      zui::Paragraph(line)
          ->Size(th.Typography.Caption.Size)
          ->Style(zui::Spec{}.TextColor(failed ? zui::TokenError : zui::TokenForegroundMuted))
          ->Grow(1);
  auto restart = zui::Button("scripting-restart", "Restart")
                     ->IconStart(icons::RefreshCw)
                     ->Disabled(!saved.Enabled || state == scriptsrv::State::Starting)
                     ->OnClick([this] {
                       // Reads the saved settings again at the click. The copy made while drawing
                       // may be out of date by then if the user has saved in between.
                       if (scripts) scripts->Restart(store().GetGlobalConfig().Spec.Scripting);
                     });
  return zui::Column(zui::Strong("Executor"),
                     wrapped(th,
                             "Runs pre/post-request scripts. Changes apply on Save; Restart "
                             "applies to the saved settings."),
                     zui::Row(status, restart)->Gap(th.Spacing.S))
      ->Gap(th.Spacing.S);
}

// Writes straight to the trust store, past the draft and mark(), which is why trust changes need
// no Save. A failed write goes to the error handler if one is set.
void Panel::setTrust(const trust::Workspace& ws, bool trusted) {
  if (!trust.Store) return;
  if (auto st = trust.Store->Set(ws, trusted); !st && trust.Error) trust.Error(st.error());
}

// Lists the open workspace first when it is not trusted, then the trusted ones with a Revoke
// button each. Returns null without a trust store, and the caller then adds nothing.
zui::ViewPtr Panel::trustedWorkspaces(const zelk::theme::Theme& th) {
  if (!trust.Store) return nullptr;
  std::vector<zui::ViewPtr> parts{
      zui::Strong("Trusted workspaces"),
      wrapped(th,
              "Scripts come with the workspaces you open, so a workspace's scripts run only once "
              "you trust it. Changes apply at once.")};
  std::optional<trust::Workspace> current;
  // Both a missing callback and an empty answer mean that no workspace is open. current then stays
  // empty, and neither the trust row nor an "Open" badge is drawn.
  if (trust.Current) {
    if (auto ws = trust.Current()) current = std::move(*ws);
  }
  const std::vector<trust::Workspace> trusted = trust.Store->Trusted();
  // Printable is applied only to what is displayed. The workspace passed to setTrust keeps its own
  // name and folder, so the store is asked about the real one.
  auto folderLine = [&th](const std::string& folder) {
    return zui::Paragraph(base::Printable(folder))
        ->Size(th.Typography.Caption.Size)
        ->Style(zui::Spec{}.TextColor(zui::TokenForegroundMuted));
  };
  // Tests for anything other than Trusted, so a workspace that has had no decision yet gets the
  // row just like one that was refused.
  if (current && trust.Store->Get(*current) != trust::Answer::Trusted) {
    // The click comes after this function has returned and current is gone, so the callback
    // captures its own copy.
    const trust::Workspace ws = *current;
    parts.push_back(
        zui::Row(zui::Column(wrapped(th, base::Sprintf("The open workspace, \u201c%s\u201d, is not "
                                                       "trusted: its scripts don't run.",
                                                       base::Printable(ws.Name))),
                             folderLine(ws.Folder))
                     ->Gap(th.Spacing.XS)
                     ->Grow(1)
                     ->Shrink(1),
                 zui::Button("trust-current", "Trust this workspace")
                     ->IconStart(icons::ShieldCheck)
                     ->OnClick([this, ws] { setTrust(ws, true); }))
            ->Gap(th.Spacing.S)
            ->Align(zelk::layout::Align::Center));
  }
  if (trusted.empty()) parts.push_back(wrapped(th, "No workspace is trusted."));
  for (size_t i = 0; i < trusted.size(); i++) {
    // Each row's callback holds its workspace by value. The index only makes the button id, such
    // as "trust-revoke-0", so a list that changes before the click cannot make Revoke act on a
    // different workspace.
    const trust::Workspace ws = trusted[i];
    const bool open = current && current->Same(ws);
    std::vector<zui::ViewPtr> name{zui::Strong(base::Printable(ws.Name))};
    if (open) name.push_back(zui::Badge("Open")->Tone(zui::ToneSuccess));
    parts.push_back(
        zui::Row(zui::Column(zui::Row(std::move(name))->Gap(th.Spacing.S), folderLine(ws.Folder))
                     ->Gap(th.Spacing.XS)
                     ->Grow(1)
                     ->Shrink(1),
                 zui::Button("trust-revoke-" + std::to_string(i), "Revoke")->OnClick([this, ws] {
                   setTrust(ws, false);
                 }))
            ->Gap(th.Spacing.S)
            ->Align(zelk::layout::Align::Center));
  }
  return zui::Column(zui::HLine(th.Stroke.Thin, th.Border),
                     zui::Column(std::move(parts))->Gap(th.Spacing.S))
      ->Gap(th.Spacing.M);
}

// Builds the rows from the draft, between a status section and a trust list that do not depend on
// it. Flipping a switch changes which rows the next frame has; the values behind hidden rows stay
// in the draft and return with their rows.
zui::ViewPtr Panel::scriptingForm(const zelk::theme::Theme& th) {
  domain::ScriptingConfig& sc = draft.Spec.Scripting;
  // Makes a setter for a field of any type: the outer lambda fixes the address, the inner one
  // stores the value and marks the change. The address is captured by value and points into the
  // draft, so the setter still works after this function returns.
  auto stored = [this](auto* field) {
    return [this, field](auto v) {
      *field = v;
      mark();
    };
  };
  std::vector<zui::FormItem> rows;
  rows.push_back(zui::FormSwitch("enable", "Enable",
                                 "Enable scripting for pre/post request triggers", sc.Enabled,
                                 stored(&sc.Enabled)));
  // One language: always shown as chosen, whatever is stored.
  rows.push_back(zui::FormSelect("language", "Language", "Scripting language",
                                 {{"Python", "python"}}, 0, [this, &sc](const std::string& v) {
                                   sc.Language = v;
                                   mark();
                                 }));
  // Without a container engine, Docker mode runs the server in the local sandbox: the switch
  // names what runs here, under the same stored key.
  const bool containers = !scripts || scripts->RunsContainers();
  if (containers) {
    rows.push_back(zui::FormSwitch("useDocker", "Use Docker", "Run the scripting engine in Docker",
                                   sc.UseDocker, stored(&sc.UseDocker)));
  } else {
    rows.push_back(zui::FormSwitch(
        "useDocker", "Use the local sandbox",
        "Run the scripting engine in a sandbox on this machine; no container engine runs here",
        sc.UseDocker, stored(&sc.UseDocker)));
  }
  // Stores the text exactly as typed, with no trimming. That is why FormText is enough here, while
  // the language server rows, which store a changed form, use FormTextDraft.
  auto text = [this](std::string id, std::string label, std::string desc, std::string* field) {
    return zui::FormText(std::move(id), std::move(label), std::move(desc), *field,
                         [this, field](const std::string& v) {
                           *field = v;
                           mark();
                         });
  };
  // Follows the draft's switch, not the saved one, so the rows match the choice on screen before
  // it is saved.
  if (sc.UseDocker) {
    // The image matters only where containers run; in the local sandbox the row would have no
    // effect.
    if (containers) {
      rows.push_back(text("dockerImage", "Docker image", "Image used when Docker is enabled",
                          &sc.DockerImage));
    }
    // Offered in both forms of Docker mode, with and without a container engine.
    rows.push_back(zui::FormSwitch(
        "allowUnsandboxed", "Allow unsandboxed scripts",
        "Only where no sandbox can be made: scripts then run as you and can read and change "
        "your files",
        sc.AllowUnsandboxed, stored(&sc.AllowUnsandboxed)));
  } else {
    rows.push_back(
        text("executablePath", "Executable path", "Local scripting binary", &sc.ExecutablePath));
    rows.push_back(text("serverScriptPath", "Server script path",
                        "Where Tavlen writes the server script", &sc.ServerScriptPath));
    rows.push_back(text("token", "Token",
                        "Start the server with TAVLEN_EXECUTOR_TOKEN=<this token> "
                        "PORT=<port> python3 -I executor/server.py",
                        &sc.Token));
  }
  // Outside the branches above, because both modes use the port.
  rows.push_back(numberRow("port", "Port", "HTTP port for the scripting server",
                           static_cast<double>(sc.Port), &sc.Port, 1, 65535, 1, nullptr));
  std::vector<zui::ViewPtr> parts;
  // Either section can be null, so each is tested before it joins the column. With neither, the
  // form stands alone.
  if (zui::ViewPtr status = executorStatus(th)) parts.push_back(status);
  parts.push_back(zui::Form("settings-scripting", std::move(rows)));
  if (zui::ViewPtr list = trustedWorkspaces(th)) parts.push_back(list);
  return zui::Column(std::move(parts))->Gap(th.Spacing.M)->Padding(th.Spacing.M);
}

// Draws one section for each configured server whose language is known. Edits go to the draft,
// while Install and Restart act at once through the install callback and the language service.
zui::ViewPtr Panel::languageServersForm(const zelk::theme::Theme& th) {
  std::vector<zui::ViewPtr> parts;
  parts.push_back(
      zui::Paragraph("Language servers add completion, hover, and diagnostics to code editors. A "
                     "server starts when an editor of its language is first shown and stops when "
                     "the last one closes. Changes apply on Save; Restart applies to the saved "
                     "settings.")
          ->Style(zui::Spec{}.TextColor(zui::TokenForegroundMuted)));
  auto& servers = draft.Spec.LanguageServers.Servers;
  for (size_t i = 0; i < servers.size(); i++) {
    // This reference serves only while the section is being built. Callbacks must go through at()
    // instead, since replacing the list would leave a captured reference dangling.
    const domain::LanguageServerConfig& entry = servers[i];
    std::optional<langsrv::Language> row = langsrv::ByID(entry.Language);
    // A skipped entry still counts in i. If the first of two entries is unknown, the second is
    // drawn with i = 1, and at() finds it at the same place in the draft's list.
    if (!row) continue;
    // Goes into every control id of the section, since widget state is looked up by id and the
    // same rows repeat for each server. Callbacks capture it by value because row ends with the
    // loop pass.
    const std::string id = row->ID;
    // By index: the list may be replaced (Defaults) while this frame's callbacks live.
    auto at = [this, i]() -> domain::LanguageServerConfig* {
      // Fetches the list anew on each call. If it has shrunk to two entries, a callback made for i
      // = 3 gets null and stores nothing.
      auto& list = draft.Spec.LanguageServers.Servers;
      return i < list.size() ? &list[i] : nullptr;
    };
    std::vector<zui::FormItem> items;
    items.push_back(zui::FormSwitch("lsp-enabled-" + id, "Enabled",
                                    "Run this server for " + row->Name + " editors", entry.Enabled,
                                    [this, at](bool v) {
                                      if (auto* e = at()) e->Enabled = v;
                                      mark();
                                    }));
    // Both text rows store a derived form; the draft keeps the typed text on screen meanwhile.
    items.push_back(zui::FormTextDraft("lsp-command-" + id, "Command", "Default: " + row->Command,
                                       entry.Command, [this, at](const std::string& v) {
                                         if (auto* e = at()) e->Command = base::TrimSpace(v);
                                         mark();
                                       }));
    // Shown joined and stored split: "--stdio --x" becomes the two arguments "--stdio" and "--x".
    items.push_back(zui::FormTextDraft("lsp-args-" + id, "Arguments", "Quote arguments with spaces",
                                       langsrv::JoinArgs(entry.Args),
                                       [this, at](const std::string& v) {
                                         if (auto* e = at()) e->Args = langsrv::SplitArgs(v);
                                         mark();
                                       }));
    // Without a language service the text is empty, but the paragraph is still added and takes up
    // the row's free width.
    const std::string status = lang ? lang->Status(entry) : "";
    std::vector<zui::ViewPtr> actions{zui::Paragraph(status)
                                          ->Size(th.Typography.Caption.Size)
                                          ->Style(zui::Spec{}.TextColor(zui::TokenForegroundMuted))
                                          ->Grow(1)};
    // Install is offered only for the default command, since a command the user changed is not
    // what the installer provides. Missing() comes last, so the look-up is made only when all else
    // holds, and never on a null service.
    if (row->Installer() && install && lang && entry.Command == row->Command &&
        lang->Missing(entry)) {
      // While an install runs, the button stays as a disabled progress label, so a second click
      // cannot start another run.
      const bool running = lang->Installing(id);
      actions.push_back(zui::Button("lsp-install-" + id, running ? "Installing…" : "Install")
                            ->Primary()
                            ->Disabled(running)
                            ->OnClick([this, id] {
                              if (install) install(id);
                            }));
    }
    // Drawn whether or not the command is missing. The service takes the row's ID and translates
    // it for the servers: "bash" arrives there as "shellscript".
    actions.push_back(
        zui::Button("lsp-restart-" + id, "Restart")->Ghost()->HoverFill()->OnClick([this, id] {
          if (lang) lang->Restart(id);
        }));
    parts.push_back(
        zui::Column(zui::HLine(th.Stroke.Thin, th.Border),
                    zui::Row(zui::Strong(row->Name),
                             zui::Paragraph(row->Note)
                                 ->Size(th.Typography.Caption.Size)
                                 ->Style(zui::Spec{}.TextColor(zui::TokenForegroundMuted))
                                 ->Grow(1))
                        ->Gap(th.Spacing.S),
                    zui::Form("settings-lsp-" + id, std::move(items)),
                    zui::Row(std::move(actions))->Gap(th.Spacing.S))
            ->Gap(th.Spacing.S));
  }
  return zui::Column(std::move(parts))->Gap(th.Spacing.M)->Padding(th.Spacing.M);
}

}  // namespace tavlen::settings
