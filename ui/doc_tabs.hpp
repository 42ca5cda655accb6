#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/result.hpp"
#include "ui/container/container.hpp"
#include "ui/pages/requests.hpp"
#include "zelk/ui/core/ctx.hpp"
#include "zelk/ui/core/menu.hpp"
#include "zelk/ui/overlay/command.hpp"
#include "zelk/ui/widgets/tabs.hpp"

namespace tavlen::ui {

// Makes the editor of one kind of document; an empty function: that editor is not built yet.
template <class Item>
using EditorFactory =
    std::function<std::unique_ptr<container::Container>(const Item& item, container::Deps deps)>;

// The editors the document tabs open, one per kind of document.
struct EditorFactories {
  EditorFactory<container::EnvironmentPtr> Environment;
  EditorFactory<container::TestCasePtr> TestCase;
  EditorFactory<container::CollectionPtr> Collection;
  EditorFactory<container::RequestPtr> HTTPRequest;
  EditorFactory<container::RequestPtr> GRPCRequest;
  EditorFactory<container::RequestPtr> GraphQLRequest;
  EditorFactory<container::RequestPtr> WebSocketRequest;
};

// The program's own editors (the application's default).
EditorFactories defaultEditors();

using zelk::ui::TabModel;

// What to open: exactly one item is set.
struct openSpec {
  container::RequestPtr request;
  container::CollectionPtr collection;
  container::EnvironmentPtr environment;
  container::TestCasePtr testCase;
  container::Deps deps;
};

// The document tabs: every open editor, one per tab, never two for the same document. UI thread
// only.
class Workspace : public pages::workspace {
 public:
  using Confirm = std::function<void(const std::string& title, const std::string& message,
                                     std::function<void()> yes)>;

  Workspace(std::function<container::Deps()> deps, Confirm confirm, EditorFactories factories);

  void OpenRequest(const container::RequestPtr& req) override;
  void OpenCollection(const container::CollectionPtr& col) override;
  void OpenEnv(const container::EnvironmentPtr& env) override;
  void OpenTestCase(const container::TestCasePtr& tc) override;
  void open(openSpec spec);
  base::Result<std::unique_ptr<container::Container>> openContainer(const openSpec& spec);
  container::Deps containerDeps(const std::string& id);

  container::Container* Active();
  std::string ActiveTitle();
  void Activate(int index);
  void Step(int step);
  // Asks first when the tab has unsaved changes; the answer closes that document wherever its
  // tab is by then.
  void requestClose(int index);
  void closeWhere(const std::function<bool(int)>& pick);
  std::vector<zelk::ui::MenuItem> tabMenu(int index);
  void CloseByID(const std::string& id) override;
  void CloseAll();
  void drop(int index);
  std::pair<std::vector<std::string>, std::string> OpenIDs();
  // Writes a table cell still being typed into into its document (commitEdits): what reads,
  // counts or takes away documents calls this first.
  void Settle() {
    if (commitEdits) commitEdits();
  }
  bool HasDirty();
  int DirtyCount();
  // A failed save is shown; a file changed on disk is asked about (askStoredChange).
  void SaveActive();
  void SendActive();
  zelk::ui::ViewPtr Layout(zelk::ui::Ctx& ctx) override;
  // The welcome view shown while no tab is open: the logo and the main shortcuts.
  zelk::ui::ViewPtr emptyWorkspace(zelk::ui::Ctx& ctx);
  std::vector<zelk::ui::CommandPtr> commands(zelk::ui::Ctx& ctx, bool visible,
                                             const std::function<void()>& show);

  int count() const { return static_cast<int>(docs.size()); }

  std::vector<TabModel> tabs;
  std::vector<std::unique_ptr<container::Container>> docs;
  int active = 0;
  std::function<container::Deps()> deps;
  Confirm confirm;
  std::function<void()> onTrees;
  std::function<void()> onSettings;
  // Ends the edit of the window's focused widget keeping what was typed.
  std::function<void()> commitEdits;
  EditorFactories factories;

  // Asks what to do when the file of the tab's document is no longer what the tab read (changed
  // or deleted elsewhere): write the tab's copy over it, read the file again into the tab, or
  // leave both as they are.
  void askStoredChange(const std::string& id);
  // Writes the tab's copy over whatever the file holds now.
  void overwrite(const std::string& id);
  // Reloads the catalog and opens the document afresh in the same tab, dropping the tab's edits;
  // a document no longer on disk closes its tab.
  void reloadTab(const std::string& id);

 private:
  int indexOf(const std::string& id);
  void saveFailed(const std::string& id, const base::Error& err);
  // The document the catalog now has for an editor's id and kind, as an open spec.
  std::optional<openSpec> specFromCatalog(const std::string& id, const std::string& kind);

  // What each open tab read of its document's file, by id.
  std::unordered_map<std::string, std::shared_ptr<container::StoredCopy>> stored;
};

// "HTTP request", "Collection"… and the kind text itself for any other kind.
std::string kindLabel(const std::string& kind);
zelk::icons::Icon kindIcon(const std::string& kind);

}  // namespace tavlen::ui
