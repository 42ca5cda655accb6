/*
 * Drives the secret-key dialogs from the outside, with clicks, keys and typed text, and checks
 * what comes back to the caller. A table test starts a manager in one of five states, replays a
 * list of steps and compares the reports, the errors and the title left open; the other tests look
 * closer at single dialogs, at absent callbacks and at what ends up on disk. Each test gets its
 * own temporary directory, and managers built on the same metadata path share that file, which is
 * how a later session is imitated. A frame is drawn after a flow is opened, before input is sent
 * to it.
 */
#include "ui/secretui/secretui.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/file.hpp"
#include "internal/keychain/keychain.hpp"
#include "internal/secret/manager.hpp"
#include "ui/secretui/secretui_testing.hpp"

namespace tavlen::secretui {
namespace {

using testing::KeyUI;

// The id under which the field of the toolkit's input dialog is found, used wherever a key is
// pasted.
constexpr char kDialogInput[] = "__dialog-input";
constexpr char kKey[] = "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=";

// One path through the dialogs: the manager it starts from, the steps, what reaches the caller.
enum class Start { Unlocked, Fresh, FreshNoStore, KeyMissing, PassphraseLocked };

// One input to the dialogs. The text in what is a label for Click and the characters for Type and
// Paste; Escape ignores it.
struct Step {
  enum Kind { Click, Escape, Type, Paste } kind;
  std::string what;  // the action's label, or the text typed
};
Step click(std::string label) { return {Step::Click, std::move(label)}; }
Step esc() { return {Step::Escape, ""}; }
Step type(std::string text) { return {Step::Type, std::move(text)}; }
// Also a Type step: the loop that runs the steps turns a lone tab into a key press, so it moves
// the focus to the next field and adds no text.
Step tab() { return {Step::Type, "\t"}; }
// Typed into the input dialog's field, clicked first: the action that opened the dialog keeps
// the focus on the button at its place.
Step paste(std::string text) { return {Step::Paste, std::move(text)}; }

// One row of the flow table. The reports and errors are whole lists, so a report that comes twice
// fails the row just as a missing one does.
struct FlowCase {
  std::string name;
  Start start;
  std::vector<Step> steps;
  std::vector<bool> reports;
  std::string dialogAfter;  // the title still open, "" for none
  std::vector<std::string> errors;
};

// The metadata of a key derived from "right horse", made once: each derivation costs 600,000
// rounds.
const std::string& passphraseMeta() {
  // Made on the first call and kept for the whole run. The file's text is held in memory, so each
  // locked case can write its own copy into its own directory without deriving a key again.
  static const std::string text = [] {
    auto dir = base::TempDir::Make();
    const std::string path = dir->path() + "/secret-key.yaml";
    auto m = secret::Manager::New(nullptr, path);
    EXPECT_TRUE(m->SetPassphrase("right horse"));
    return base::ReadFile(path).value_or("");
  }();
  return text;
}

// Builds a manager in the wanted state, with its metadata at secret-key.yaml in dir. A test that
// needs an untouched start must pass a fresh directory, since a file left there by an earlier
// manager counts as configured.
std::unique_ptr<secret::Manager> managerFor(Start start, const std::string& dir) {
  const std::string path = dir + "/secret-key.yaml";
  switch (start) {
    // Import makes the key usable in this manager right away, so EnsureKey has nothing to ask.
    case Start::Unlocked: {
      auto m = secret::Manager::New(secret::NewOSStore(keychain::NewMemory()), path);
      EXPECT_TRUE(m->Import(kKey, secret::kModeOS));
      return m;
    }
    case Start::Fresh:
      return secret::Manager::New(secret::NewOSStore(keychain::NewMemory()), path);
    case Start::FreshNoStore:
      return secret::Manager::New(nullptr, path);
    case Start::KeyMissing: {
      // Configured in "os" mode by one keychain, read back with another that lacks the item.
      EXPECT_TRUE(
          secret::Manager::New(secret::NewOSStore(keychain::NewMemory()), path)->Import(kKey, "os"));
      // The first manager is gone, but its metadata is still at path. This one is therefore
      // configured yet finds no key, which leads to "Secret key not found" and not to the set-up
      // dialog.
      return secret::Manager::New(secret::NewOSStore(keychain::NewMemory()), path);
    }
    case Start::PassphraseLocked:
      // The metadata goes in before the manager is made, so it starts configured and locked, and
      // "right horse" is what opens it.
      EXPECT_TRUE(base::WriteFileAtomic(path, passphraseMeta(), 0600));
      return secret::Manager::New(nullptr, path);
  }
  return nullptr;
}

// Runs each row against a new directory, manager and dialog host, so no row sees what another one
// stored.
TEST(SecretUIFlow, EveryPathReportsOnce) {
  // For example, "paste existing" starts with an empty memory keychain, clicks through to the
  // input dialog, types the key with two spaces before it and one after, and clicks OK. The
  // expected {true} shows that the spaces around a key are dropped. "AAAA" fails for its length,
  // as it decodes to 3 bytes and not 32, while "not found: another key" has a proper shape and
  // fails for not matching the metadata.
  const std::vector<FlowCase> cases = {
      {"unlocked opens nothing", Start::Unlocked, {}, {true}, "", {}},
      {"set-up cancel", Start::Fresh, {click("Cancel")}, {false}, "", {}},
      {"set-up dismiss", Start::Fresh, {esc()}, {false}, "", {}},
      {"generate then done", Start::Fresh, {click("Generate key"), click("Done")}, {true}, "", {}},
      // The key is set before it is shown: closing its dialog any way goes on.
      {"generate then copy", Start::Fresh, {click("Generate key"), click("Copy")}, {true}, "", {}},
      {"generate then dismiss", Start::Fresh, {click("Generate key"), esc()}, {true}, "", {}},
      {"paste existing", Start::Fresh,
       {click("Paste existing key"), paste("  " + std::string(kKey) + " "), click("OK")},
       {true}, "", {}},
      {"paste a short key", Start::Fresh,
       {click("Paste existing key"), paste("AAAA"), click("OK")},
       {false}, "", {"invalid secret key: expected 32 bytes, base64 encoded"}},
      {"paste cancel", Start::Fresh, {click("Paste existing key"), click("Cancel")}, {false}, "", {}},
      {"paste dismiss", Start::Fresh, {click("Paste existing key"), esc()}, {false}, "", {}},
      {"no store: passphrase", Start::FreshNoStore,
       {click("Set passphrase"), type("pw one"), tab(), type("pw one"), click("Set passphrase")},
       {true}, "", {}},
      {"choose: empty closes", Start::FreshNoStore,
       {click("Set passphrase"), click("Set passphrase")}, {}, "", {}},
      {"choose: cancel", Start::FreshNoStore, {click("Set passphrase"), click("Cancel")}, {false},
       "", {}},
      {"choose: dismiss", Start::FreshNoStore, {click("Set passphrase"), esc()}, {false}, "", {}},
      {"choose: mismatch reopens", Start::FreshNoStore,
       {click("Set passphrase"), type("pw one"), tab(), type("pw on"), click("Set passphrase")},
       {}, "Choose a passphrase", {}},
      {"not found: paste key", Start::KeyMissing,
       {click("Paste key"), paste(kKey), click("OK")}, {true}, "", {}},
      {"not found: another key", Start::KeyMissing,
       {click("Paste key"), paste("BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBA="), click("OK")},
       {false}, "", {"secret key does not match the one used for this data"}},
      {"not found: cancel", Start::KeyMissing, {click("Cancel")}, {false}, "", {}},
      {"not found: dismiss", Start::KeyMissing, {esc()}, {false}, "", {}},
      {"not found: paste then cancel", Start::KeyMissing, {click("Paste key"), esc()}, {false}, "", {}},
      {"unlock: right", Start::PassphraseLocked, {type("right horse"), click("Unlock")}, {true},
       "", {}},
      {"unlock: wrong", Start::PassphraseLocked, {type("wrong horse"), click("Unlock")}, {false},
       "", {"wrong passphrase"}},
      {"unlock: empty closes", Start::PassphraseLocked, {click("Unlock")}, {}, "", {}},
      {"unlock: cancel", Start::PassphraseLocked, {click("Cancel")}, {false}, "", {}},
      {"unlock: dismiss", Start::PassphraseLocked, {esc()}, {false}, "", {}},
  };
  for (const FlowCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto dir = base::TempDir::Make();
    ASSERT_TRUE(dir);
    auto m = managerFor(c.start, dir->path());
    // Takes a plain pointer, so the manager is declared first and outlives the dialogs.
    KeyUI ui(m.get());
    // With a handler set, failures are collected here. Without one, the toolkit's "Secret key"
    // dialog would open and the title check below would find it.
    ui.deps.Error = [&ui](const base::Error& e) { ui.errors.push_back(e.Message()); };
    EnsureKey(ui.deps, ui.continuation());
    ui.d.Frame();
    // The steps are empty for this start, so the check has to be made here: the report must come
    // without a dialog.
    if (c.start == Start::Unlocked) {
      EXPECT_FALSE(ui.host->Open());
    }
    for (const Step& s : c.steps) {
      switch (s.kind) {
        case Step::Click:
          // A missing action ends the whole test, because the steps after it would go to the wrong
          // dialog. The message gives the title that was open instead.
          ASSERT_TRUE(ui.Click(s.what)) << "no action " << s.what << " in " << ui.Title();
          break;
        case Step::Escape:
          ui.d.Key(zelk::input::Key::Escape);
          break;
        case Step::Paste:
          // Clicks into the field first; otherwise the text would go to the button that still has
          // the focus.
          ui.FocusField(kDialogInput);
          ui.d.Type(s.what);
          break;
        case Step::Type:
          if (s.what == "\t") {
            ui.d.Key(zelk::input::Key::Tab);
          } else {
            ui.d.Type(s.what);
          }
          break;
      }
    }
    EXPECT_EQ(ui.reports, c.reports);
    EXPECT_EQ(ui.Title(), c.dialogAfter);
    EXPECT_EQ(ui.errors, c.errors);
    // Only the successful paths left the key usable; failures changed nothing.
    const bool ok = !c.reports.empty() && c.reports.back();
    // Unlocked rows are left out because their key was usable before the flow began. Rows with
    // "generate" in the name are left out too, so the name of a new row decides whether it gets
    // these checks. For a row without reports, such as the mismatch, ok is false and the manager
    // must still be locked.
    if (c.start != Start::Unlocked && c.name.find("generate") == std::string::npos) {
      EXPECT_EQ(m->Unlocked(), ok);
      EXPECT_EQ(ui.changes, ok ? 1 : 0);
    }
  }
}

// Covers the flows when the caller lacks a manager, a dialog host or a continuation.
TEST(SecretUIFlow, WithoutAManagerOrHost) {
  KeyUI ui(nullptr);
  EnsureKey(ui.deps, ui.continuation());
  // The report is there before a frame is drawn: the failure does not wait for the error dialog to
  // be closed.
  EXPECT_EQ(ui.reports, std::vector<bool>{false});
  ui.d.Frame();
  // No Error given: the toolkit's error dialog.
  EXPECT_EQ(ui.Title(), "Secret key");
  EXPECT_TRUE(ui.Shows("secrets are not available in this session"));

  // Without a dialog host every flow fails at once, and ShowKeyOnce continues.
  auto dir = base::TempDir::Make();
  auto m = secret::Manager::New(secret::NewOSStore(keychain::NewMemory()), dir->path() + "/k");
  // Only the manager is set. Dialogs is empty, so host() gives null, and fail() has neither a
  // handler nor a dialog to use.
  Deps bare;
  bare.Manager = m.get();
  std::vector<bool> got;
  EnsureKey(bare, [&](bool ok) { got.push_back(ok); });
  PasteKey(bare, [&](bool ok) { got.push_back(ok); });
  int shown = 0;
  ShowKeyOnce(bare, kKey, [&] { shown++; }, "t", "n");
  // One false from EnsureKey and one from PasteKey, both before the calls return.
  EXPECT_EQ(got, (std::vector<bool>{false, false}));
  EXPECT_EQ(shown, 1);
  // Continuations may be absent.
  EnsureKey(bare, nullptr);
}

// The same bad key is pasted twice, first without an Error callback and then with one. Both rounds
// can share the manager because a refused key leaves it unconfigured.
TEST(SecretUIFlow, ErrorsGoToTheCallerWhenItHasAWay) {
  auto dir = base::TempDir::Make();
  auto m = managerFor(Start::Fresh, dir->path());
  for (bool own : {false, true}) {
    SCOPED_TRACE(own);
    KeyUI ui(m.get());
    if (own) ui.deps.Error = [&ui](const base::Error& e) { ui.errors.push_back(e.Message()); };
    PasteKey(ui.deps, ui.continuation());
    ui.d.Frame();
    // Typed without clicking the field: PasteKey opened this dialog directly, so no earlier button
    // holds the focus.
    ui.d.Type("not a key");
    ASSERT_TRUE(ui.Click("OK"));
    EXPECT_EQ(ui.reports, std::vector<bool>{false});
    EXPECT_EQ(ui.Title(), own ? "" : "Secret key");
    EXPECT_EQ(ui.errors.size(), own ? 1u : 0u);
  }
}

// The note and the actions of the set-up dialog depend on where the key can be kept. Memory offers
// generating, a key file adds a passphrase as the alternative, and without a store generating is
// not offered at all.
TEST(SecretUIFlow, SetUpDialogPerStore) {
  struct Case {
    std::string name;
    std::shared_ptr<keychain::Keychain> chain;  // null: no store
    std::string note;
    std::vector<std::string> actions;
  };
  auto dir = base::TempDir::Make();
  const std::vector<Case> cases = {
      {"memory", keychain::NewMemory(),
       "Tavlen will keep the key in your Memory and never write it to disk in plain text.",
       {"Cancel", "Paste existing key", "Generate key"}},
      {"key file", keychain::NewKeyFile(dir->path() + "/keychain"),
       "No keyring answers here, so Tavlen keeps the key in a file in its configuration folder "
       "that only you can read. Set a passphrase instead to keep it off the disk.",
       {"Cancel", "Paste existing key", "Set passphrase", "Generate key"}},
      {"none", nullptr,
       "No system keyring is reachable here, so the key is derived from a passphrase you enter "
       "once per session.",
       {"Cancel", "Paste existing key", "Set passphrase"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case has its own metadata file, such as "memory.yaml", so each manager starts
    // unconfigured and gets the set-up dialog.
    auto m = secret::Manager::New(c.chain ? secret::NewOSStore(c.chain) : nullptr,
                                  dir->path() + "/" + c.name + ".yaml");
    KeyUI ui(m.get());
    EnsureKey(ui.deps, ui.continuation());
    ui.d.Frame();
    EXPECT_EQ(ui.Title(), "Set up a secret key");
    EXPECT_EQ(ui.Actions(), c.actions);
    // The last action is the primary one: "Generate key" where there is a store, "Set passphrase"
    // where there is none.
    EXPECT_TRUE(ui.host->opts.Actions.back().Primary);
    EXPECT_EQ(ui.host->opts.Width, 520);
    EXPECT_EQ(ui.host->opts.Height, 240);
    EXPECT_TRUE(ui.Shows(c.note)) << c.note;
  }
}

TEST(SecretUIFlow, NoStorePastedKeyIsAdoptedForAPassphrase) {
  auto dir = base::TempDir::Make();
  auto m = managerFor(Start::FreshNoStore, dir->path());
  KeyUI ui(m.get());
  EnsureKey(ui.deps, ui.continuation());
  ui.d.Frame();
  ASSERT_TRUE(ui.Click("Paste existing key"));
  ui.FocusField(kDialogInput);
  ui.d.Type(kKey);
  ASSERT_TRUE(ui.Click("OK"));
  EXPECT_EQ(ui.reports, std::vector<bool>{true});
  // There is no store to hold the pasted key, so the mode becomes "passphrase" although no
  // passphrase was asked for.
  EXPECT_EQ(m->Mode(), "passphrase");
}

TEST(SecretUIFlow, KeyShownOnceCopyAndNoClipboard) {
  auto dir = base::TempDir::Make();
  auto m = managerFor(Start::Fresh, dir->path());
  KeyUI ui(m.get());
  EnsureKey(ui.deps, ui.continuation());
  ui.d.Frame();
  ASSERT_TRUE(ui.Click("Generate key"));
  EXPECT_EQ(ui.Title(), "Your secret key");
  EXPECT_EQ(ui.Actions(), (std::vector<std::string>{"Copy", "Done"}));
  auto field = ui.d.State<zelk::ui::TextInput>(kKeyOnceID);
  ASSERT_NE(field, nullptr);
  const std::string key = field->value();
  // 32 bytes take 44 characters in base64: ten groups of 3 bytes give 40, and the last 2 bytes
  // give 3 more and one "=".
  EXPECT_EQ(key.size(), 44u);
  EXPECT_TRUE(field->disabled);
  EXPECT_EQ(key, m->Reveal().value());
  ASSERT_TRUE(ui.Click("Copy"));
  EXPECT_EQ(ui.clip, key);
  EXPECT_EQ(ui.toasts, std::vector<std::string>{"Secret key copied"});
  // Copy closes the dialog as Done does, so the flow reports here without another click.
  EXPECT_EQ(ui.reports, std::vector<bool>{true});
  EXPECT_TRUE(m->Unlocked());

  // Without a clipboard callback the dialog offers no "Copy". The continuation is null as well,
  // which ShowKeyOnce accepts.
  ui.deps.Clipboard = nullptr;
  ShowKeyOnce(ui.deps, key, nullptr, "Your secret key", "note");
  ui.d.Frame();
  EXPECT_EQ(ui.Actions(), std::vector<std::string>{"Done"});
  EXPECT_EQ(ui.host->opts.Width, 560);
  EXPECT_EQ(ui.host->opts.Height, 220);
}

TEST(SecretUIFlow, MismatchKeepsTextsThenAPassphraseUnlocksAFreshManager) {
  auto dir = base::TempDir::Make();
  auto m = managerFor(Start::FreshNoStore, dir->path());
  KeyUI ui(m.get());
  EnsureKey(ui.deps, ui.continuation());
  ui.d.Frame();
  ASSERT_TRUE(ui.Click("Set passphrase"));
  EXPECT_EQ(ui.host->opts.Height, 240);
  EXPECT_FALSE(ui.Shows("The passphrases don't match."));
  // Keyboard only: type, Tab, type again, Enter.
  ui.d.Type("correct");
  ui.d.Key(zelk::input::Key::Tab);
  ui.d.Type("corect");
  ui.d.Key(zelk::input::Key::Enter);
  ASSERT_EQ(ui.Title(), "Choose a passphrase");
  EXPECT_TRUE(ui.Shows("The passphrases don't match."));
  const zelk::uitest::DrawnText* msg = ui.d.FindText("The passphrases don't match.");
  ASSERT_NE(msg, nullptr);
  EXPECT_EQ(msg->colour, zelk::theme::Current()->Error);
  // Both texts survive the reopening, so a slip in one field does not mean typing both again.
  // Nothing is configured or reported until they match.
  EXPECT_EQ(ui.d.State<zelk::ui::TextInput>(kPassphraseID)->value(), "correct");
  EXPECT_EQ(ui.d.State<zelk::ui::TextInput>(kPassphraseRepeatID)->value(), "corect");
  EXPECT_FALSE(m->Configured());
  EXPECT_TRUE(ui.reports.empty());

  // Mend the repeat: Backspace over the last three letters, then the right ones.
  ui.FocusField(kPassphraseRepeatID);
  // "corect" less three letters is "cor", and "rect" makes it "correct".
  for (int i = 0; i < 3; i++) ui.d.Key(zelk::input::Key::Backspace);
  ui.d.Type("rect");
  ui.d.Key(zelk::input::Key::Enter);
  EXPECT_EQ(ui.reports, std::vector<bool>{true});
  EXPECT_EQ(ui.Title(), "");

  // The next session unlocks with it.
  auto fresh = secret::Manager::New(nullptr, dir->path() + "/secret-key.yaml");
  EXPECT_FALSE(fresh->Unlocked());
  EXPECT_TRUE(fresh->UnlockWithPassphrase("correct"));
  // Neither passphrase stands in any file.
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir->path())) {
    if (!e.is_regular_file()) continue;
    const std::string text = base::ReadFile(e.path().string()).value_or("");
    EXPECT_EQ(text.find("correct"), std::string::npos) << e.path();
  }
}

TEST(SecretUIFlow, NotFoundNamesTheStore) {
  auto dir = base::TempDir::Make();
  auto m = managerFor(Start::KeyMissing, dir->path());
  KeyUI ui(m.get());
  EnsureKey(ui.deps, ui.continuation());
  ui.d.Frame();
  EXPECT_EQ(ui.Title(), "Secret key not found");
  EXPECT_TRUE(ui.Shows("Tavlen could not read the secret key from your Memory."));
  // Generating is not offered here, since the metadata accepts no key but the one it was made
  // with.
  EXPECT_EQ(ui.Actions(), (std::vector<std::string>{"Cancel", "Paste key"}));
  EXPECT_EQ(ui.host->opts.Height, 220);
}

// The key-file store from set-up to unlocking after Forget, through the dialogs.
TEST(SecretUIFlow, KeyFileEndToEnd) {
  auto dir = base::TempDir::Make();
  const std::string chainDir = dir->path() + "/config/keychain";
  const std::string meta = dir->path() + "/config/secret-key.yaml";
  std::shared_ptr<keychain::Keychain> chain = keychain::NewKeyFile(chainDir);
  auto m = secret::Manager::New(secret::NewOSStore(chain), meta);
  KeyUI ui(m.get());
  EnsureKey(ui.deps, ui.continuation());
  ui.d.Frame();
  ASSERT_TRUE(ui.Click("Generate key"));
  ASSERT_TRUE(ui.Click("Copy"));
  const std::string key = ui.clip;
  ASSERT_EQ(key.size(), 44u);
  ASSERT_EQ(ui.reports, std::vector<bool>{true});
  // Cleared so that the check after Unlock sees that flow's report alone.
  ui.reports.clear();
  // Forget takes the key away but leaves the metadata, so Unlock asks for the lost key and does
  // not start a new set-up.
  ASSERT_TRUE(m->Forget());
  EXPECT_FALSE(m->Unlocked());

  Unlock(ui.deps, ui.continuation());
  ui.d.Frame();
  EXPECT_EQ(ui.Title(), "Secret key not found");
  ASSERT_TRUE(ui.Click("Paste key"));
  ui.FocusField(kDialogInput);
  ui.d.Type(key);
  ASSERT_TRUE(ui.Click("OK"));
  EXPECT_EQ(ui.reports, std::vector<bool>{true});
  EXPECT_TRUE(m->Unlocked());
  EXPECT_EQ(m->Mode(), "os");

  int holding = 0;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir->path())) {
    if (!e.is_regular_file()) continue;
    const std::string text = base::ReadFile(e.path().string()).value_or("");
    // Files without the key, such as the metadata, are passed over. What remains must be a single
    // file in the keychain directory.
    if (text.find(key) == std::string::npos) continue;
    holding++;
    EXPECT_EQ(e.path().parent_path().string(), chainDir);
    struct stat st {};
    ASSERT_EQ(stat(e.path().c_str(), &st), 0);
    // The mask drops the file type bits and keeps the permissions: 0100600 becomes 0600, readable
    // and writable by the owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  }
  EXPECT_EQ(holding, 1);
}

TEST(SecretUIFlow, KeyboardReachesTheActionsButButtonsTakeNoKeys) {
  auto dir = base::TempDir::Make();
  auto m = managerFor(Start::Fresh, dir->path());
  KeyUI ui(m.get());
  EnsureKey(ui.deps, ui.continuation());
  ui.d.Frame();
  // Gives the label of the focused action, or "" when the focus is elsewhere. The toolkit numbers
  // the buttons in the order of Actions, so "dlg-act-2" is "Generate key" here. The state is
  // checked for null first, so that a button without one is not taken for the focused one.
  auto focusedAction = [&ui]() -> std::string {
    for (size_t i = 0; i < ui.host->opts.Actions.size(); i++) {
      auto st = ui.d.State<zelk::ui::buttonState>("dlg-act-" + std::to_string(i));
      if (st && ui.d.Focused() == st) return ui.host->opts.Actions[i].Label;
    }
    return "";
  };
  // The limit of five keeps the loop from running on if Tab never reaches the action; the
  // assertion after it then fails.
  for (int i = 0; i < 5 && focusedAction() != "Generate key"; i++) {
    ui.d.Key(zelk::input::Key::Tab);
  }
  ASSERT_EQ(focusedAction(), "Generate key");
  // The toolkit's buttons take no keys: Enter on the focused action does nothing, so the
  // set-up dialog needs the pointer; Escape is its one key.
  ui.d.Key(zelk::input::Key::Enter);
  EXPECT_EQ(ui.Title(), "Set up a secret key");
  EXPECT_FALSE(m->Configured());
  ui.d.Key(zelk::input::Key::Escape);
  EXPECT_EQ(ui.reports, std::vector<bool>{false});
}

}  // namespace
}  // namespace tavlen::secretui
