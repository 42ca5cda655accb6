// The settings dialog around the settings panel.

#include "base/format.hpp"
#include "internal/prefs/manager.hpp"
#include "ui/app.hpp"
#include "zelk/ui/core/ctx.hpp"

namespace tavlen::ui {

namespace zui = zelk::ui;

// Prepare runs here and not in showSettingsDialog, because that one is also used to show the
// dialog again with the current draft and notes kept.
void App::openSettings(zui::Ctx& ctx) {
  if (!settingsPanel) return;
  settingsPanel->Prepare();
  showSettingsDialog(ctx);
}

void App::openProxySettings() {
  // There is no context parameter here, so the stored one is used; without it the call does
  // nothing.
  if (!settingsPanel || uiCtx == nullptr) return;
  settingsPanel->Prepare();
  // Chosen after Prepare, so the dialog opens on the Proxy page whatever page Prepare leaves
  // selected.
  settingsPanel->category = settings::catProxy;
  showSettingsDialog(*uiCtx);
}

void App::showSettingsDialog(zui::Ctx& ctx) {
  zui::DialogHost* host = ctx.Dialogs();
  if (!host || !settingsPanel) return;
  // Defaults and Save run on a later click and show the dialog again through this pointer, so the
  // context must still exist then.
  zui::Ctx* c = &ctx;
  zui::DialogOpts o;
  o.Title = "Settings";
  o.Width = 800;
  o.Height = 600;
  o.Body = [this](zui::Ctx& frame) { return settingsPanel->Layout(frame); };
  o.Actions.push_back({"Cancel", false, false, false, [this] { settingsPanel->Cancel(); }});
  // No Prepare before showing again: the draft has to stay on the defaults just loaded.
  o.Actions.push_back({"Defaults", false, false, false, [this, c] {
                         settingsPanel->LoadDefaults();
                         showSettingsDialog(*c);
                       }});
  o.Actions.push_back({"Save", true, false, false, [this, c] {
                         if (auto st = settingsPanel->Save(); !st) {
                           // The store kept the stored record: show its look again too.
                           settingsPanel->Cancel();
                           showError(st.error());
                           return;
                         }
                         // Reached only after a successful Save, so the other values are already
                         // stored when this asks about refused ones.
                         if (!settingsPanel->AllTaken()) {
                           // What was taken is saved; the notes stay in sight beside the rows
                           // that did not take what was typed.
                           const size_t n = settingsPanel->Notes().size();
                           toast(n == 1
                                     ? std::string("Saved, but one value was not taken as typed: "
                                                   "see the note in Settings")
                                     : base::Sprintf("Saved, but %d values were not taken as "
                                                     "typed: see the notes in Settings",
                                                     n));
                           // Again without Prepare, so the draft and its notes carry over into the
                           // new dialog.
                           showSettingsDialog(*c);
                           return;
                         }
                         toast("Settings saved");
                       }});
  o.OnDismiss = [this] { settingsPanel->Cancel(); };
  host->Show(std::move(o));
}

}  // namespace tavlen::ui
