/*
 * Drives the Security category as a user would, clicking buttons and dialog actions and then
 * checking the texts drawn. SecurityRig puts a real secret manager over a chosen keychain, or over
 * no store, and hands it to the panel with callbacks that record the clipboard and errors. The
 * tests cover a session without a manager, a full round of set-up, reveal, removal and paste, and
 * the texts for passphrase mode and the key-file store.
 */
#include <gtest/gtest.h>

#include "base/file.hpp"
#include "internal/keychain/keychain.hpp"
#include "internal/secret/manager.hpp"
#include "ui/secretui/secretui_testing.hpp"
#include "ui/settings/panel.hpp"
#include "ui/settings/settings_testing.hpp"

namespace tavlen::settings {
namespace {

using testing::SettingsUI;

// Lets the passphrase test import a key directly, without going through the set-up dialogs.
constexpr char kKey[] = "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=";

// The panel gets a raw pointer to the manager and lambdas that capture this, so a rig must not be
// copied or moved. Members are destroyed in reverse order, which takes ui down before m.
struct SecurityRig {
  explicit SecurityRig(std::shared_ptr<keychain::Keychain> chain, bool store = true)
      : chain(std::move(chain)) {
    // The parameter named chain was moved from and is now empty, so the member has to be named
    // through this.
    m = secret::Manager::New(store ? secret::NewOSStore(this->chain) : nullptr,
                             dir.path() + "/secret-key.yaml");
    secretui::Deps deps;
    deps.Manager = m.get();
    deps.Dialogs = [this] { return static_cast<zelk::ui::DialogHost*>(ui.host); };
    deps.Clipboard = [this](const std::string& s) { clip = s; };
    deps.Error = [this](const base::Error& e) { errors.push_back(e.Message()); };
    ui.p->SetSecrets(deps);
    // Shown after SetSecrets, so the category is drawn with the manager in place.
    ui.show(catSecurity);
  }
  // Turns a label into the button id by its position: a label at index 1 clicks "dlg-act-1". It
  // returns false when the open dialog has no such action, so callers assert on it.
  bool clickAction(const std::string& label) {
    for (size_t i = 0; i < ui.host->opts.Actions.size(); i++) {
      if (ui.host->opts.Actions[i].Label != label) continue;
      ui.clickButton("dlg-act-" + std::to_string(i));
      return true;
    }
    return false;
  }
  // An empty title means that no dialog is open.
  std::string title() const { return ui.host->Open() ? ui.host->opts.Title : ""; }

  base::TempDir dir = base::TempDir::Make("settings-sec").value();
  std::shared_ptr<keychain::Keychain> chain;
  std::unique_ptr<secret::Manager> m;
  SettingsUI ui;
  std::string clip;
  std::vector<std::string> errors;
};

TEST(SettingsSecurity, WithoutAManager) {
  SettingsUI ui;
  ui.show(catSecurity);
  EXPECT_TRUE(ui.shows("Secret key"));
  EXPECT_TRUE(ui.shows("Secrets are not available in this session."));
  // No button state means that the set-up button was not built at all.
  EXPECT_FALSE(ui.d.State<zelk::ui::buttonState>("secret-setup"));
}

TEST(SettingsSecurity, SetUpShowRemoveAndPasteBack) {
  SecurityRig r(keychain::NewMemory());
  EXPECT_TRUE(r.ui.shows("No key is set up yet."));
  r.ui.clickButton("secret-setup");
  ASSERT_EQ(r.title(), "Set up a secret key");
  ASSERT_TRUE(r.clickAction("Generate key"));
  ASSERT_TRUE(r.clickAction("Copy"));
  // Keeps the copied key, because the clipboard is the test's only source for it when pasting it
  // back later.
  const std::string key = r.clip;
  ASSERT_EQ(key.size(), 44u);
  r.ui.d.Repaint();
  EXPECT_TRUE(r.ui.shows("Key " + r.m->KeyID() + ", kept in Memory (unlocked)."));
  EXPECT_TRUE(r.ui.shows("Tavlen never writes the key itself to disk."));
  EXPECT_TRUE(r.ui.shows("Created " + shortDate(r.m->CreatedAt()) + "."));

  // "Show key", then "Yes": the key once, with the note.
  r.ui.clickButton("secret-reveal");
  ASSERT_EQ(r.title(), "Show secret key");
  ASSERT_TRUE(r.clickAction("Yes"));
  EXPECT_EQ(r.title(), "Your secret key");
  EXPECT_EQ(r.ui.field(secretui::kKeyOnceID)->value(), key);
  EXPECT_TRUE(r.ui.shows("Keep this somewhere safe. Anyone holding it can read your secret values."));
  ASSERT_TRUE(r.clickAction("Done"));

  // Removal in "os" mode names the store and deletes the keychain item.
  r.ui.clickButton("secret-forget");
  ASSERT_EQ(r.title(), "Remove the secret key");
  EXPECT_TRUE(r.ui.shows("The key is deleted from your Memory."));
  ASSERT_TRUE(r.clickAction("Yes"));
  // Looks in the keychain itself, not just at the panel's text.
  EXPECT_FALSE(r.chain->Get("tavlen", "master-key"));
  r.ui.d.Repaint();
  EXPECT_TRUE(r.ui.shows("(locked)."));
  EXPECT_TRUE(r.ui.d.State<zelk::ui::buttonState>("secret-reveal"));

  // "Replace with pasted key" takes the copied key back.
  r.ui.clickButton("secret-import");
  ASSERT_EQ(r.title(), "Paste your secret key");
  auto in = r.ui.field("__dialog-input");
  // Clicks just inside the field to focus it, so that the typed key lands there.
  r.ui.d.Click(in->host->Frame.X + 5, in->host->Frame.Y + 5);
  r.ui.d.Type(key);
  ASSERT_TRUE(r.clickAction("OK"));
  EXPECT_TRUE(r.m->Unlocked());
  EXPECT_TRUE(r.errors.empty());
}

TEST(SettingsSecurity, PassphraseModeAndKeyFileTexts) {
  {
    SecurityRig r(keychain::NewMemory(), false);
    ASSERT_TRUE(r.m->Import(kKey, secret::kModePassphrase));
    // Forgetting after the import leaves a configured but locked manager, the state in which the
    // passphrase has yet to be entered.
    ASSERT_TRUE(r.m->Forget());
    r.ui.d.Repaint();
    EXPECT_TRUE(r.ui.shows("kept in a passphrase, entered once per session (locked)."));
    r.ui.clickButton("secret-reveal");
    EXPECT_EQ(r.title(), "") << "Show key is disabled while locked";
    r.ui.clickButton("secret-forget");
    EXPECT_TRUE(r.ui.shows("The key is removed from memory. Secret values stay encrypted until "
                           "you enter your passphrase again."));
  }
  {
    SecurityRig r(keychain::NewKeyFile(base::TempDir::Make().value().path() + "/kc"));
    // No key is set up in this rig, so the note comes from the unconfigured branch.
    EXPECT_TRUE(r.ui.shows("Tavlen keeps the key in a file only you can read."));
    EXPECT_FALSE(r.ui.shows("never writes the key"));
  }
}

}  // namespace
}  // namespace tavlen::settings
