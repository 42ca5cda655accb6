/*
 * Drives an environment editor with simulated clicks and typing, then checks its table, the
 * reports its host received and the rows in the repository. open() stores the rows and calls
 * reopen(), which loads the catalog and builds the editor over the stored record, so it must run
 * before any helper that uses ed, the table or d. stored() loads the catalog again, so it shows
 * what was written and not what the tab holds. Tests that seal values first make a key, either
 * directly or by clicking through the dialogs. A derived fixture starts with a sealed row whose
 * key is gone.
 */
#include "ui/container/env/editor.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/file.hpp"
#include "internal/repository/filesystem.hpp"
#include "internal/secret/manager.hpp"
#include "ui/catalog.hpp"
#include "ui/container/kv_table.hpp"
#include "ui/testkit/editor_kit.hpp"
#include "ui/testkit/testkit.hpp"
#include "zelk/ui/overlay/dialog.hpp"
#include "zelk/ui/widgets/button.hpp"
#include "zelk/uitest/dialogs.hpp"

namespace tavlen::env {
namespace {

// The caller picks the id, because the tests address rows by it later, as in cell("b", "value").
// Unset is left alone here; open() derives it.
domain::KeyValue kv(std::string id, std::string key, std::string value, bool secret = false,
                    bool enable = true) {
  domain::KeyValue r;
  r.ID = std::move(id);
  r.Key = std::move(key);
  r.Value = std::move(value);
  r.Enable = enable;
  r.Secret = secret;
  return r;
}

class EnvEditor : public ::testing::Test {
 protected:
  void SetUp() override {
    app.Build();
    // The kit is made over the app, so the app has to be built first.
    kit = std::make_unique<ui::testkit::EditorKit>(app);
  }
  void TearDown() override {
    // The editor goes before the kit, which gave it its Deps and hosts it. It can already be null
    // here, since one test releases it itself.
    if (ed) ed->Close();
    ed.reset();
    kit.reset();
  }
  ui::App& a() { return app.app(); }
  secret::Manager& secrets() { return *a().secrets; }
  // Stores the environment and opens the editor over the catalog's record.
  void open(std::vector<domain::KeyValue> rows) {
    domain::Environment e = domain::NewEnvironment("Dev");
    // An empty secret stands for one entered on another machine: never stored here.
    for (domain::KeyValue& r : rows) r.Unset = r.Secret && r.Value.empty();
    e.Spec.Values = std::move(rows);
    auto made = a().repo->CreateEnvironment(e);
    ASSERT_TRUE(made) << made.error().Message();
    envID = e.ID();
    reopen();
  }
  void reopen() {
    if (ed) ed->Close();
    // Loading again makes the record reflect the key's present state: a secret stored under a key
    // that was since forgotten comes back locked.
    ASSERT_TRUE(a().catalog->Load());
    auto stored = a().catalog->EnvironmentByID(envID);
    ASSERT_NE(stored, nullptr);
    auto c = Open(*stored, kit->Deps());
    // Open hands out the base type; the cast gives the tests the table and the locked, unset and
    // revealed sets. It is unchecked, so it holds only as long as Open makes this Container.
    ed.reset(static_cast<Container*>(c.release()));
    d = &kit->Host(*ed);
    d->Frame();
  }
  // The stored rows as the repository loads them now.
  std::vector<domain::KeyValue> stored() {
    // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that returns a
    // value. An environment that is not found gives an empty list.
    EXPECT_TRUE(a().catalog->Load());
    auto e = a().catalog->EnvironmentByID(envID);
    return e ? e->Spec.Values : std::vector<domain::KeyValue>{};
  }
  zelk::ui::Table& table() { return *ed->table; }
  zelk::render::Rect cell(const std::string& rowID, const std::string& col) {
    return table().cellRect(table().currentColumns(), table().visiblePos(rowID),
                            static_cast<size_t>(table().columnIndex(col)));
  }
  // Edits as a user would: a click opens the cell, Enter ends the edit. The old text is selected
  // first so that typing replaces it; otherwise 8080 typed into a cell holding 80 would be added
  // to it.
  void editCell(const std::string& rowID, const std::string& col, const std::string& text) {
    const zelk::render::Rect r = cell(rowID, col);
    d->Click(r.X + 5, r.Y + r.H / 2);
    ASSERT_EQ(table().editingRowID, rowID);
    table().editField->SelectAll();
    d->Type(text);
    d->Key(zelk::input::Key::Enter);
  }
  void toggleSecret(const std::string& rowID) {
    const zelk::render::Rect s = table().toggleSlotRect(cell(rowID, "sec"));
    d->Click(s.X + 2, s.Y + 2);
  }
  std::string dialogTitle() { return zelk::uitest::DialogTitle(*d); }
  bool clickDialog(const std::string& label) { return zelk::uitest::ClickDialogAction(*d, label); }
  // A key exists and is open, as after the set-up dialogs.
  void withKey() { ASSERT_TRUE(secrets().Generate(secret::kModeOS)); }
  // Clicks Save; whether it saved.
  bool clickSave() {
    d->Repaint();
    const zelk::uitest::DrawnText* label = d->FindText("Save");
    if (label == nullptr) return false;
    // The count of saves before and after the click tells whether the button worked: a disabled
    // Save still has a label to click, but the count stays the same.
    const int before = kit->report.saved;
    d->Click(label->x + 5, label->top + 5);
    return kit->report.saved > before;
  }

  // Every text drawn, joined by blanks: wrapped paragraphs read whole.
  std::string screen() {
    d->Repaint();
    std::string out;
    for (const auto& t : d->Texts()) out += t.text + " ";
    return out;
  }
  bool shows(const std::string& text) { return screen().find(text) != std::string::npos; }

  ui::testkit::TestApp app;
  std::unique_ptr<ui::testkit::EditorKit> kit;
  std::unique_ptr<Container> ed;
  // Not owned: it points at the driver the kit returned for the current editor, and each reopen()
  // sets it anew.
  zelk::uitest::Driver* d = nullptr;
  std::string envID;
};

TEST_F(EnvEditor, OpensCleanAndTheFirstEditEnablesSave) {
  open({kv("a", "host", "h1"), kv("b", "port", "80")});
  EXPECT_EQ(ed->ID(), envID);
  EXPECT_EQ(ed->Kind(), "environment");
  EXPECT_EQ(ed->Title(), "Dev");
  EXPECT_FALSE(ed->Dirty());
  EXPECT_FALSE(clickSave()) << "disabled on open";
  editCell("b", "value", "8080");
  EXPECT_TRUE(ed->Dirty());
  // Exactly one report: opening sent none and the edit sent a single true.
  EXPECT_EQ(kit->report.dirty, (std::vector<bool>{true}));
  ASSERT_TRUE(clickSave());
  EXPECT_FALSE(ed->Dirty());
  EXPECT_EQ(kit->report.dirty.back(), false);
  EXPECT_EQ(kit->report.saved, 1);
  EXPECT_EQ(kit->report.toasts, (std::vector<std::string>{"Environment saved"}));
  EXPECT_EQ(stored()[1].Value, "8080");
  EXPECT_FALSE(clickSave()) << "disabled again until the next edit";
}

// The window's focus holds the table into the next frame: an edit that ends after the editor
// went (its tab closed) touches nothing of it.
TEST_F(EnvEditor, AnEditEndingAfterTheEditorWentTouchesNothing) {
  open({kv("a", "k", "")});
  const zelk::render::Rect r = cell("a", "value");
  d->Click(r.X + 5, r.Y + r.H / 2);
  ASSERT_EQ(table().editingRowID, "a");
  d->Type("typed");
  // A second shared pointer keeps the table alive after the editor is destroyed, so the Blur below
  // ends a running edit that has no editor behind it.
  const zelk::ui::TablePtr kept = ed->table;
  const size_t dirtyReports = kit->report.dirty.size();
  ed->Close();
  ed.reset();
  kept->Blur();
  EXPECT_FALSE(kept->editing());
  EXPECT_EQ(kit->report.dirty.size(), dirtyReports) << "nothing reported for the editor gone";
  // The typed text was never saved, so the stored value is still the empty one.
  EXPECT_EQ(stored()[0].Value, "");
}

TEST_F(EnvEditor, CompletionOffersTheTablesOwnEnabledRows) {
  open({kv("a", "host", "h1"), kv("b", "off", "x", false, false), kv("c", "url", "")});
  ui::container::AddKVRow(table(), [this] { ed->markDirty(); });
  (*table().Rows.back().Cells)["key"] = "fresh";
  // The caret stands at 2, right after the two braces. The cell belongs to row c, whose own key is
  // offered too.
  const auto [items, start, end] = table().CellSuggest("c", "value", "{{", 2);
  std::vector<std::string> names;
  for (const auto& s : items) names.push_back(s.Label);
  // Checked first so that begin() + 3 stays in range. Only the first three names are compared, as
  // other suggestions may follow the table's rows.
  ASSERT_GE(names.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 3),
            (std::vector<std::string>{"host", "url", "fresh"}));
  EXPECT_EQ(std::find(names.begin(), names.end(), "off"), names.end());
}

TEST_F(EnvEditor, MarkingSecretAsksForTheKeyAndCancelUnmarks) {
  open({kv("a", "token", "abc")});
  toggleSecret("a");
  EXPECT_EQ(dialogTitle(), "Set up a secret key");
  ASSERT_TRUE(clickDialog("Cancel"));
  EXPECT_FALSE(ui::container::rowIsSecret(table(), "a")) << "the mark goes back";
  // With a key made by the dialogs the mark stays.
  toggleSecret("a");
  ASSERT_TRUE(clickDialog("Generate key"));
  // Generating the key leads to another dialog, and Done has to close that one as well.
  EXPECT_NE(dialogTitle(), "");
  ASSERT_TRUE(clickDialog("Done"));
  EXPECT_TRUE(ui::container::rowIsSecret(table(), "a"));
  EXPECT_TRUE(secrets().Unlocked());
}

TEST_F(EnvEditor, SaveAsksForTheKeyOnlyForValuesToSeal) {
  open({kv("a", "host", "h"), kv("u", "apiKey", "", true)});
  // The stored secret was never entered here: it is unset, and still empty it needs no key.
  ASSERT_EQ(ed->unset, (std::set<std::string>{"u"}));
  editCell("a", "value", "h2");
  // Row u is secret and empty, so open() stored it as unset; only the plain row changed and no
  // dialog comes up.
  ASSERT_TRUE(ed->Save());
  EXPECT_EQ(dialogTitle(), "");
  EXPECT_EQ(stored()[0].Value, "h2");

  // A newly marked row counts as a value to seal even while empty: Cancel writes nothing.
  ui::container::AddKVRow(table(), [this] { ed->markDirty(); });
  const std::string id = table().Rows.back().ID;
  (*table().Rows.back().Cells)["key"] = "newSecret";
  (*table().Rows.back().Cells)["sec"] = "1";
  // Save reports success although it has only opened the dialog. Whether anything was written
  // shows in Dirty and in the stored rows, still 2 after Cancel.
  ASSERT_TRUE(ed->Save());
  EXPECT_EQ(dialogTitle(), "Set up a secret key");
  ASSERT_TRUE(clickDialog("Cancel"));
  EXPECT_TRUE(ed->Dirty());
  EXPECT_EQ(stored().size(), 2u) << "nothing written";

  // With the key made, the save goes through by itself.
  ASSERT_TRUE(ed->Save());
  ASSERT_TRUE(clickDialog("Generate key"));
  ASSERT_TRUE(clickDialog("Done"));
  // No second Save call is made: closing the last dialog lets the waiting save finish, which
  // brings the stored rows from 2 to 3.
  EXPECT_FALSE(ed->Dirty());
  EXPECT_EQ(stored().size(), 3u);
  EXPECT_EQ(kit->report.toasts.back(), "Environment saved");
}

TEST_F(EnvEditor, UnsetBannerFollowsTheLastSavedState) {
  open({kv("u", "apiKey", "", true), kv("v", "other", "", true)});
  // The key can be made after open(), because both secrets are empty and there was nothing to
  // seal.
  withKey();
  const std::string both =
      "Not set on this machine: apiKey, other. Secret values are not shared with the workspace; "
      "enter them to use them.";
  EXPECT_TRUE(shows(both));
  // A renamed key shows under its old name until the save.
  editCell("u", "key", "apiKey2");
  editCell("u", "value", "k-1");
  EXPECT_TRUE(shows(both));
  ASSERT_TRUE(ed->Save());
  EXPECT_EQ(ed->unset, (std::set<std::string>{"v"}));
  // The word after the full stop proves that the list ends with "other".
  EXPECT_TRUE(shows("Not set on this machine: other. Secret"));
  // This text is also the start of "machine: apiKey2", so the check covers the old name and the
  // new one.
  EXPECT_FALSE(shows("machine: apiKey")) << "a saved value is no longer unset";
}

// A stored secret sealed with a key this machine no longer has.
class LockedEnv : public EnvEditor {
 protected:
  // The order makes the lock: the key must exist while open() stores the secret, and be forgotten
  // before reopen() loads it again. The key's text is kept so that a test can import it later.
  void SetUp() override {
    EnvEditor::SetUp();
    auto k = secrets().Generate(secret::kModeOS);
    ASSERT_TRUE(k);
    key = *k;
    open({kv("p", "plain", "1"), kv("s", "token", "s3cret", true)});
    ASSERT_TRUE(secrets().Forget());
    reopen();
    ASSERT_EQ(ed->locked, (std::set<std::string>{"s"}));
    // The cell of a locked row holds the sealed text, and the tests compare against it to see that
    // the row was left untouched.
    sealed = table().Rows[1].cell("value");
    ASSERT_NE(sealed, "s3cret");
  }
  std::string key;
  std::string sealed;
};

TEST_F(LockedEnv, LockedRowsStayMaskedAndReadOnly) {
  EXPECT_TRUE(table().Masked("s", "value"));
  for (const auto& a : table().Actions) {
    EXPECT_FALSE(a.visible("s") && a.Icon.Name == "eye") << "no reveal action";
  }
  // Called directly, as there is no button to click: the method itself must refuse a locked row
  // too.
  ed->toggleReveal("s");
  EXPECT_TRUE(ed->revealed.empty());
  EXPECT_TRUE(table().Masked("s", "value"));
  EXPECT_TRUE(shows("Some values are still encrypted: the secret key is not available."));

  // Edits of the key, the value and the mark are put back with no change call.
  editCell("s", "value", "typed");
  editCell("s", "key", "renamed");
  toggleSecret("s");
  EXPECT_EQ(table().Rows[1].cell("value"), sealed);
  EXPECT_EQ(table().Rows[1].cell("key"), "token");
  EXPECT_TRUE(ui::container::rowIsSecret(table(), "s"));
  EXPECT_FALSE(ed->Dirty());
  EXPECT_TRUE(kit->report.dirty.empty());

  // A save keeps the sealed text, which opens again with the key.
  editCell("p", "value", "2");
  ASSERT_TRUE(ed->Save());
  // The key has to be back before stored() loads the rows, or the secret would come back locked
  // and could not be compared.
  ASSERT_TRUE(secrets().Import(key, secret::kModeOS));
  const auto rows = stored();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1].Value, "s3cret");
  EXPECT_FALSE(rows[1].Locked);

  // The row can still be deleted.
  d->Frame();
  const zelk::render::Rect del = table().actionSlot(cell("s", "act"), 1);
  d->Click(del.X + 3, del.Y + 3);
  EXPECT_EQ(table().rowIndex("s"), -1);
  // Deleting is a change like others: the row leaves the table and the tab is dirty again.
  EXPECT_TRUE(ed->Dirty());
}

TEST_F(LockedEnv, UnlockFillsTheLockedRowsAndKeepsEdits) {
  editCell("p", "value", "edited");
  ui::container::AddKVRow(table(), [this] { ed->markDirty(); });
  (*table().Rows.back().Cells)["key"] = "added";
  ASSERT_TRUE(secrets().Import(key, secret::kModeOS));
  // Only the row that was locked takes its value from the store. Row p keeps "edited" although "1"
  // is stored, and the added row, which the store does not know, stays.
  ed->reloadValues();
  EXPECT_TRUE(ed->locked.empty());
  ASSERT_EQ(table().Rows.size(), 3u);
  EXPECT_EQ(table().Rows[0].cell("value"), "edited") << "edits stay";
  EXPECT_EQ(table().Rows[1].cell("value"), "s3cret") << "the opened value";
  EXPECT_EQ(table().Rows[2].cell("key"), "added");
  EXPECT_TRUE(ed->Dirty());
  ed->toggleReveal("s");
  EXPECT_FALSE(table().Masked("s", "value")) << "an unlocked row can be revealed";
  // TearDown closes this editor once more, so Close has to bear a second call.
  ed->Close();
  EXPECT_TRUE(ed->revealed.empty()) << "closing forgets what was shown";
  EXPECT_TRUE(table().Masked("s", "value"));
}

}  // namespace
}  // namespace tavlen::env
