/*
 * Edits one environment as a table of keys and values, some of them secrets that can be sealed.
 * env is the state last loaded or saved, the table holds what the user sees and types, and dirty
 * tells of unsaved edits. Writes made by the program are merged into the table at each Layout and
 * before each Save, key by key when there are unsaved edits. After env takes new values, the
 * locked and unset id sets have to follow it. Callbacks that may run late hold a weak pointer to
 * alive_ and stop once it has expired.
 */
#include "ui/container/env/editor.hpp"

#include <vector>

#include "base/encoding.hpp"
#include "base/strconv.hpp"
#include "internal/repository/repository.hpp"
#include "internal/secret/manager.hpp"
#include "ui/container/assist.hpp"
#include "ui/container/kv_table.hpp"
#include "ui/container/title_row.hpp"
#include "ui/icons/badge.hpp"
#include "zelk/icons/builtin.hpp"
#include "zelk/theme/theme.hpp"
#include "zelk/ui/core/chord.hpp"
#include "zelk/ui/core/ctx.hpp"
#include "zelk/ui/widgets/button.hpp"
#include "zelk/ui/widgets/text_field.hpp"

namespace tavlen::env {

namespace zui = zelk::ui;
namespace container = ui::container;

std::unique_ptr<container::Container> Open(const domain::Environment& stored, Deps deps) {
  std::unique_ptr<Container> c(new Container());
  c->env = *container::CopyEnv(&stored);
  c->deps = std::move(deps);
  c->trackUnavailable();
  // The callbacks below keep this plain pointer. The object is on the heap, so its address stays
  // the same when the unique_ptr is returned.
  Container* self = c.get();
  container::SecretsUI s;
  s.Revealed = [self](const std::string& id) { return self->revealed.contains(id); };
  s.ToggleReveal = [self](const std::string& id) { self->toggleReveal(id); };
  s.OnMarkSecret = [self](const std::string& id) { self->ensureKey(id); };
  s.Locked = [self](const std::string& id) { return self->locked.contains(id); };
  c->table = container::NewSecretKVTable(
      "env-" + c->env.MetaData.ID, [self] { self->markDirty(); }, std::move(s));
  // A sealed value is bound to its row's key: an edit of a locked row's key, value or mark would
  // store typed text as sealed text, or lose the value. Such edits are put back. The table may
  // outlive the editor (the window's focus holds it until the next frame): an edit ending then
  // has no document to go to.
  auto onCell = c->table->OnCellChange;
  c->table->OnCellChange = [self, onCell, alive = std::weak_ptr<bool>(c->alive_)](
                               const std::string& rowID, const std::string& colID,
                               const std::string& value) {
    if (alive.expired()) return;
    if (self->putBackLocked(rowID, colID)) return;
    if (onCell) onCell(rowID, colID, value);
  };
  container::LoadKV(*c->table, c->env.Spec.Values);
  // Completion offers this table's own enabled rows as they stand, not the active environment.
  ui::vars::Source src;
  src.Extra = [self] { return container::EnvEntries(*self->table); };
  container::AssistKV(c->table, src);
  // The record opened on already holds the program's writes so far.
  if (c->deps.Catalog != nullptr) c->taken = c->deps.Catalog->LastWrite(c->env.MetaData.ID).seq;
  return c;
}

Container::~Container() { *alive_ = false; }

// closed keeps a later Layout or Save from merging program writes, and makes a pending "Take new
// values" answer do nothing. The revealed ids are dropped, so no row stays revealed.
void Container::Close() {
  closed = true;
  revealed.clear();
}

std::pair<zelk::icons::Icon, zelk::render::Color> Container::TabIcon(
    const zelk::theme::Theme& theme) {
  return ui::icons::Env(theme);
}

// Sets the mark without comparing, so typing a value and typing it back still leaves the tab dirty
// until a save or recomputeDirty.
void Container::markDirty() {
  dirty = true;
  deps.ReportDirty(true);
}

void Container::toggleReveal(const std::string& rowID) {
  if (locked.contains(rowID)) return;
  if (!revealed.erase(rowID)) revealed.insert(rowID);
}

// Rebuilds both sets from env, so ids of rows that are no longer locked or unset drop out.
// rowsAsStored reads the sets back into the rows, so stale ids would end up in a save.
void Container::trackUnavailable() {
  locked.clear();
  unset.clear();
  for (const domain::KeyValue& kv : env.Spec.Values) {
    if (kv.Locked) locked.insert(kv.ID);
    if (kv.Unset) unset.insert(kv.ID);
  }
}

// Returns true when the edit was dealt with here and must not reach the table's own handler.
// Columns other than key, value and sec pass even on a locked row. The cells are restored from
// env, which still has the stored text.
bool Container::putBackLocked(const std::string& rowID, const std::string& colID) {
  if (!locked.contains(rowID) || (colID != "key" && colID != "value" && colID != "sec")) {
    return false;
  }
  const int64_t i = table->rowIndex(rowID);
  if (i < 0) return true;
  for (const domain::KeyValue& kv : env.Spec.Values) {
    if (kv.ID != rowID) continue;
    zui::TableCells& cells = table->Rows[static_cast<size_t>(i)].cells();
    cells["key"] = kv.Key;
    cells["value"] = kv.Value;
    cells["sec"] = kv.Secret ? "1" : "";
    break;
  }
  return true;
}

// Toast, error and wake go out as bound functions, which hold their own copy of deps, so they can
// still be called after this editor is gone.
secretui::Deps Container::secretDeps() const {
  secretui::Deps s;
  s.Manager = deps.Secrets;
  s.Dialogs = deps.Dialogs;
  s.Clipboard = deps.Clipboard;
  s.Toast = deps.ToastFunc();
  const auto showError = deps.ShowErrorFunc();
  s.Error = [showError](const base::Error& err) { showError(err); };
  s.Changed = deps.WakeNowFunc();
  return s;
}

void Container::ensureKey(const std::string& rowID) {
  std::weak_ptr<bool> alive = alive_;
  secretui::EnsureKey(secretDeps(), [this, alive, rowID](bool ok) {
    if (ok || alive.expired()) return;
    // Looked up by id when the answer comes, since rows may have been added or removed meanwhile.
    // Without a key the value cannot be sealed, so the mark is taken off again.
    const int64_t i = table->rowIndex(rowID);
    if (i >= 0) table->Rows[static_cast<size_t>(i)].cells()["sec"] = "";
  });
}

std::vector<domain::KeyValue> Container::rowsAsStored() const {
  std::vector<domain::KeyValue> rows = container::DumpKV(*table);
  for (domain::KeyValue& kv : rows) {
    kv.Locked = locked.contains(kv.ID);
    // An unset secret stays so while it is empty. Typing "x" makes Unset false, and Save then
    // treats it as a secret to seal.
    kv.Unset = unset.contains(kv.ID) && kv.Secret && kv.Value.empty();
  }
  return rows;
}

namespace {

// The pointer leads into rows and holds until that vector changes. With a repeated key the first
// row is used.
const domain::KeyValue* entryOf(const std::vector<domain::KeyValue>& rows, const std::string& key) {
  for (const domain::KeyValue& kv : rows) {
    if (kv.Key == key) return &kv;
  }
  return nullptr;
}

// Same key, same stored state; row ids aside.
bool sameEntry(const domain::KeyValue* a, const domain::KeyValue* b) {
  // A missing entry is a state of its own: two missing ones are equal, so a key deleted on both
  // sides is no conflict, while missing against present counts as a change.
  if (a == nullptr || b == nullptr) return a == b;
  return a->Value == b->Value && a->Enable == b->Enable && a->Secret == b->Secret &&
         a->Locked == b->Locked && a->Unset == b->Unset;
}

// Compares by position, so the same rows in another order count as different.
bool sameRows(const std::vector<domain::KeyValue>& a, const std::vector<domain::KeyValue>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].Key != b[i].Key || !sameEntry(&a[i], &b[i])) return false;
  }
  return true;
}

}  // namespace

// Makes the table row of key match entry: none removes it, an unknown key adds a row, and a known
// one is overwritten in place, keeping its id and position. It changes the table alone; callers
// then reapply the filter and recompute dirty.
void Container::putEntry(const std::string& key, const std::optional<domain::KeyValue>& entry) {
  int64_t at = -1;
  for (size_t i = 0; i < table->Rows.size(); ++i) {
    if (table->Rows[i].cell("key") == key) {
      at = static_cast<int64_t>(i);
      break;
    }
  }
  if (!entry) {
    if (at >= 0) table->RemoveRow(table->Rows[static_cast<size_t>(at)].ID);
    return;
  }
  if (at < 0) {
    auto cells = std::make_shared<zui::TableCells>();
    (*cells)["key"] = entry->Key;
    (*cells)["value"] = entry->Value;
    if (entry->Secret) (*cells)["sec"] = "1";
    table->AddRow(entry->ID.empty() ? base::NewUUID() : entry->ID, std::move(cells), entry->Enable,
                  zelk::icons::Icon());
    return;
  }
  zui::TableRow& row = table->Rows[static_cast<size_t>(at)];
  row.cells()["value"] = entry->Value;
  row.cells()["sec"] = entry->Secret ? "1" : "";
  row.Selected = entry->Enable;
}

void Container::recomputeDirty() {
  // This can clear dirty as well as set it: if the program wrote the very value the user typed,
  // nothing is left to save.
  const bool now = !sameRows(rowsAsStored(), env.Spec.Values);
  if (now == dirty) return;
  dirty = now;
  deps.ReportDirty(dirty);
}

bool Container::takeProgramWrites() {
  if (closed || deps.Catalog == nullptr) return false;
  const container::EnvironmentWrite w = deps.Catalog->LastWrite(env.MetaData.ID);
  if (!w.env || w.seq <= taken) return false;
  // taken is the number of the last write dealt with, so the same write is not merged again at the
  // next Layout.
  taken = w.seq;
  domain::Environment theirs = *container::CopyEnv(w.env.get());
  // What the program wrote is in the tab now, so the file it left is no change made elsewhere.
  if (deps.Stored && w.digest) deps.Stored->Saw(*w.digest);
  if (!dirty) {
    const bool sameValues = sameRows(env.Spec.Values, theirs.Spec.Values);
    env = std::move(theirs);
    if (!sameValues) {
      trackUnavailable();
      container::LoadKV(*table, env.Spec.Values);
      table->SetFilter(query);
    }
    deps.ReportTitle(env.MetaData.Name);
    deps.WakeNow();
    return false;
  }
  // Key by key against the state the tab last loaded or saved: a key only the program changed
  // takes the program's entry, one only the user changed keeps the user's.
  const std::vector<domain::KeyValue> base = env.Spec.Values;
  const std::vector<domain::KeyValue> mine = rowsAsStored();
  std::vector<std::string> keys;
  std::set<std::string> listed;
  // A const name for theirs: the braced list below needs its pointers to have one type, and
  // &theirs.Spec.Values would be a non-const one.
  const domain::Environment& stored = theirs;
  for (const std::vector<domain::KeyValue>* list : {&mine, &stored.Spec.Values, &base}) {
    for (const domain::KeyValue& kv : *list) {
      if (!kv.Key.empty() && listed.insert(kv.Key).second) keys.push_back(kv.Key);
    }
  }
  std::vector<std::pair<std::string, std::optional<domain::KeyValue>>> both;
  for (const std::string& key : keys) {
    const domain::KeyValue* b = entryOf(base, key);
    const domain::KeyValue* m = entryOf(mine, key);
    const domain::KeyValue* t = entryOf(theirs.Spec.Values, key);
    // Nothing to do when the program left the key alone or both sides ended up the same. With base
    // 1: mine 1 and theirs 2 takes the 2; mine 3 and theirs 1 keeps the 3; mine 3 and theirs 2
    // goes to both and is asked about. Theirs missing leaves entry empty, which removes the row.
    if (sameEntry(b, t) || sameEntry(m, t)) continue;
    std::optional<domain::KeyValue> entry;
    if (t != nullptr) entry = *t;
    if (sameEntry(b, m)) {
      putEntry(key, entry);
    } else {
      both.emplace_back(key, std::move(entry));
    }
  }
  // theirs is moved away here, so this comes after the loop that reads it. It becomes the new
  // base, against which recomputeDirty finds the user's remaining edits.
  env = std::move(theirs);
  trackUnavailable();
  table->SetFilter(query);
  recomputeDirty();
  deps.ReportTitle(env.MetaData.Name);
  deps.WakeNow();
  zui::DialogHost* dialogs = deps.Dialogs ? deps.Dialogs() : nullptr;
  // With no dialog host the user's values stay, and the false lets Save go on to write them.
  if (both.empty() || dialogs == nullptr) return false;
  std::string names;
  for (size_t i = 0; i < both.size(); ++i) {
    if (i > 0) names += i + 1 == both.size() ? " and " : ", ";
    names += base::Quote(both[i].first);
  }
  std::weak_ptr<bool> alive = alive_;
  std::vector<zui::DialogAction> actions;
  actions.push_back({"Take new values", false, false, false, [this, alive, both] {
                       if (alive.expired() || closed) return;
                       for (const auto& [key, entry] : both) putEntry(key, entry);
                       table->SetFilter(query);
                       recomputeDirty();
                     }});
  // No callback is needed: the table has kept the user's values for these keys all along.
  actions.push_back({"Keep my values", true, false, false, nullptr});
  dialogs->ShowChoice(
      "Changed while you edited",
      base::Quote(env.MetaData.Name) +
          " was changed by the program (a send, a script or a test run) while this tab had "
          "unsaved edits. Its other changes are in the tab; you and the program both changed " +
          names + ". Keep your values or take the new ones?",
      std::move(actions), nullptr);
  // Tells Save to stop and wait for the answer; Layout ignores the result.
  return true;
}

base::Status Container::Save() {
  // A question about keys both changed comes first; the save waits for the next Ctrl+S.
  if (takeProgramWrites()) return {};
  std::vector<domain::KeyValue> rows = rowsAsStored();
  bool toSeal = false;
  for (const domain::KeyValue& kv : rows) {
    // A locked value is already sealed text and an unset one is empty, so neither needs the key.
    if (kv.Secret && !kv.Locked && !kv.Unset) toSeal = true;
  }
  if (toSeal && deps.Secrets != nullptr && !deps.Secrets->Unlocked()) {
    std::weak_ptr<bool> alive = alive_;
    // The ok result returned below means the save is waiting, not done. Once the key is there, the
    // callback calls Save again from the top, which merges and checks anew. That inner result has
    // no caller to return to, hence ShowError.
    secretui::EnsureKey(secretDeps(), [this, alive](bool ok) {
      if (!ok || alive.expired()) return;
      deps.ShowError(Save());
    });
    return {};
  }
  if (deps.Repo == nullptr) return tl::unexpected(base::Error("no repository to save to"));
  TAVLEN_TRY(deps.CheckUnchanged());
  // The rows go into a copy, so if UpdateEnvironment fails, env, the id sets and dirty stay as
  // they are and the user can try again.
  domain::Environment next = env;
  next.Spec.Values = std::move(rows);
  if (base::Status st = deps.Repo->UpdateEnvironment(next); !st) return st;
  env = std::move(next);
  trackUnavailable();
  if (deps.Catalog != nullptr) {
    if (auto copy = container::CopyEnv(&env)) deps.Catalog->ReplaceEnvironment(*copy);
    // Our own write: nothing to take in.
    taken = deps.Catalog->LastWrite(env.MetaData.ID).seq;
  }
  dirty = false;
  deps.ReportDirty(false);
  if (deps.Report.Saved) deps.Report.Saved();
  deps.Toast("Environment saved");
  return {};
}

void Container::reloadValues() {
  if (deps.Catalog == nullptr) return;
  if (base::Status st = deps.Catalog->Load(); !st) {
    deps.ShowError(st);
    return;
  }
  const container::EnvironmentPtr stored = deps.Catalog->EnvironmentByID(env.MetaData.ID);
  if (!stored) return;
  // Kept before trackUnavailable clears it: rows that have been opened are no longer locked in the
  // new env.
  const std::set<std::string> wasLocked = locked;
  env = *container::CopyEnv(stored.get());
  trackUnavailable();
  // Only the rows that were sealed take the opened values: rows typed since the last save stay.
  for (const domain::KeyValue& kv : env.Spec.Values) {
    if (!wasLocked.contains(kv.ID)) continue;
    const int64_t i = table->rowIndex(kv.ID);
    if (i < 0) continue;
    zui::TableCells& cells = table->Rows[static_cast<size_t>(i)].cells();
    cells["key"] = kv.Key;
    cells["value"] = kv.Value;
    cells["sec"] = kv.Secret ? "1" : "";
  }
  table->SetFilter(query);
}

zui::ViewPtr Container::titleRow(const zelk::theme::Theme& th, const std::string& id) {
  zui::NodePtr search = zui::TextField("env-search-" + id, query)
                            ->Placeholder("Search...")
                            ->IconStart(zelk::icons::Search)
                            ->Width(200)
                            ->OnChange([this](const std::string& text) {
                              // query is kept as well as applied, because loading or merging rows
                              // later sets the filter again from it.
                              query = text;
                              table->SetFilter(text);
                            });
  zui::NodePtr add =
      zui::Button("env-add-" + id, "Add")->IconStart(zelk::icons::Plus)->OnClick([this] {
        container::AddKVRow(*table, [this] { markDirty(); });
      });
  zui::NodePtr save = zui::Button("env-save-" + id, "Save")
                          ->Primary()
                          ->IconStart(zelk::icons::Save)
                          ->Hint(zui::MustParseChord("\u2318S").Label())
                          ->Disabled(!dirty)
                          ->OnClick([this] { deps.ShowError(Save()); });
  return container::SimpleTitleRow(
      th, id, env.MetaData.Name,
      [this](const std::string& text) { container::RenameEnvironment(env, text, deps); },
      {search, add, save});
}

zui::ViewPtr Container::lockedBanner(const zelk::theme::Theme& th) {
  if (locked.empty()) return zui::Row();
  std::weak_ptr<bool> alive = alive_;
  return zui::Row(container::MutedParagraph(
                      "Some values are still encrypted: the secret key is not available.")
                      ->Grow(1),
                  zui::Button("env-unlock-" + env.MetaData.ID, "Unlock")
                      ->IconStart(zelk::icons::Key)
                      ->OnClick([this, alive] {
                        secretui::EnsureKey(secretDeps(), [this, alive](bool ok) {
                          if (ok && !alive.expired()) reloadValues();
                        });
                      }))
      ->Gap(th.Spacing.S)
      ->Align(zelk::layout::Align::Center)
      ->PaddingLeft(th.Spacing.M)
      ->PaddingRight(th.Spacing.M)
      ->PaddingTop(th.Spacing.S);
}

zui::ViewPtr Container::unsetBanner(const zelk::theme::Theme& th) {
  // Built from env and unset, not from the table, so a key stays listed while its value is being
  // typed and leaves once a save stores it.
  std::string keys;
  for (const domain::KeyValue& kv : env.Spec.Values) {
    if (!unset.contains(kv.ID)) continue;
    if (!keys.empty()) keys += ", ";
    keys += kv.Key;
  }
  if (keys.empty()) return zui::Row();
  return zui::Row(container::MutedParagraph("Not set on this machine: " + keys +
                                            ". Secret values are not shared with the workspace; "
                                            "enter them to use them.")
                      ->Grow(1))
      ->PaddingLeft(th.Spacing.M + th.Spacing.MNudge)
      ->PaddingRight(th.Spacing.M)
      ->PaddingTop(th.Spacing.S);
}

zui::ViewPtr Container::Layout(zui::Ctx& ctx) {
  // Runs before anything is drawn, so this frame already shows what the program wrote.
  takeProgramWrites();
  const zelk::theme::Theme& th = ctx.Theme() ? *ctx.Theme() : *zelk::theme::Current();
  return zui::Column(
             titleRow(th, env.MetaData.ID),
             container::MutedParagraph("Only checked variables are used. Unchecked ones are kept "
                                       "but ignored in requests and scripts.")
                 ->PaddingLeft(th.Spacing.M + th.Spacing.MNudge)
                 ->PaddingRight(th.Spacing.M)
                 ->PaddingBottom(th.Spacing.S),
             zui::HLine(th.Stroke.Thin, th.Border), lockedBanner(th), unsetBanner(th),
             zui::ViewOf(table)->Grow(1))
      ->Grow(1);
}

}  // namespace tavlen::env
