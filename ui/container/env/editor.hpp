#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "internal/domain/environment.hpp"
#include "ui/container/container.hpp"
#include "ui/secretui/secretui.hpp"
#include "zelk/ui/table/table.hpp"

namespace zelk::theme {
struct Theme;
}

// The editor of one environment: its variables in the secret key-value table, filtered, added,
// marked secret, revealed, renamed and saved. It edits its own copy; secret values are sealed by
// the repository on save, after the key dialogs when the key is not open. UI thread only.
namespace tavlen::env {

using ui::container::Deps;

class Container final : public ui::container::Container, public ui::container::TabIconer {
 public:
  ~Container() override;

  void Close() override;
  bool Dirty() override { return dirty; }
  std::string ID() override { return env.MetaData.ID; }
  ui::container::Kind Kind() override { return std::string(ui::container::kKindEnvironment); }
  zelk::ui::ViewPtr Layout(zelk::ui::Ctx& ctx) override;
  base::Status Save() override;
  void Send() override {}
  std::string Title() override { return env.MetaData.Name; }
  std::pair<zelk::icons::Icon, zelk::render::Color> TabIcon(
      const zelk::theme::Theme& theme) override;

  // The state last loaded or saved; the table holds the edits.
  domain::Environment env;
  Deps deps;
  zelk::ui::TablePtr table;
  std::string query;
  std::set<std::string> revealed;
  // Rows still sealed on this machine, and secret rows with no value here, by row id.
  std::set<std::string> locked;
  std::set<std::string> unset;
  bool dirty = false;
  bool closed = false;
  // The catalog's number of the program's last write that this tab took in.
  uint64_t taken = 0;

  void markDirty();
  void toggleReveal(const std::string& rowID);
  // The user marked the row secret: the key must be there, else the mark goes back.
  void ensureKey(const std::string& rowID);
  secretui::Deps secretDeps() const;
  void trackUnavailable();
  // After an unlock: the opened values go into the rows that were sealed; other rows stay as
  // edited.
  void reloadValues();
  // Takes in what the program itself wrote of this environment since the tab last looked (a
  // send's extracted or script values, a test run): a clean tab shows it as written; a tab with
  // edits keeps them and takes the other keys, and asks about keys both changed. True when it
  // asked.
  bool takeProgramWrites();
  // The table's rows as a save would store them.
  std::vector<domain::KeyValue> rowsAsStored() const;
  zelk::ui::ViewPtr titleRow(const zelk::theme::Theme& th, const std::string& id);
  zelk::ui::ViewPtr lockedBanner(const zelk::theme::Theme& th);
  zelk::ui::ViewPtr unsetBanner(const zelk::theme::Theme& th);

 private:
  friend std::unique_ptr<ui::container::Container> Open(const domain::Environment& stored,
                                                        Deps deps);
  Container() = default;
  // A locked row's cell edit: put back from the stored row, without a change call.
  bool putBackLocked(const std::string& rowID, const std::string& colID);
  // Makes the first row with the key hold the entry, or removes it when there is none.
  void putEntry(const std::string& key, const std::optional<domain::KeyValue>& entry);
  // Dirty again only when the rows differ from the stored state.
  void recomputeDirty();
  // Continuations of the key dialogs outlive nothing: they check this first.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The editor over a copy of the environment (ids kept).
std::unique_ptr<ui::container::Container> Open(const domain::Environment& stored, Deps deps);

}  // namespace tavlen::env
