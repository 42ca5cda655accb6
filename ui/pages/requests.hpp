#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "internal/importer/importer.hpp"
#include "internal/repository/repository.hpp"
#include "ui/container/container.hpp"
#include "zelk/ui/core/ctx.hpp"
#include "zelk/ui/core/hosts.hpp"
#include "zelk/ui/core/menu.hpp"
#include "zelk/ui/core/view.hpp"
#include "zelk/ui/editor/editor.hpp"
#include "zelk/ui/tree/tree.hpp"

namespace tavlen::pages {

using ui::container::CollectionPtr;
using ui::container::EnvironmentPtr;
using ui::container::RequestPtr;
using ui::container::TestCasePtr;

// The payload of a side-panel tree node: which item the row stands for ("Collection",
// "Request", "Environment", "TestCase"). Pages find the item again by id at every use.
struct NodeRef {
  std::string Kind;
  std::string ID;
};

// The catalog as the requests page reads and reloads it.
using RequestsCatalog = ui::container::Catalog;

// The document tabs as the side pages drive them.
class workspace {
 public:
  virtual ~workspace() = default;
  virtual void CloseByID(const std::string& id) = 0;
  virtual zelk::ui::ViewPtr Layout(zelk::ui::Ctx& ctx) = 0;
  virtual void OpenCollection(const CollectionPtr& col) = 0;
  virtual void OpenEnv(const EnvironmentPtr& env) = 0;
  virtual void OpenRequest(const RequestPtr& req) = 0;
  virtual void OpenTestCase(const TestCasePtr& tc) = 0;
};

// The node's reference; none for the root and for nodes without one.
std::optional<NodeRef> refOf(const zelk::ui::TreeNodePtr& node);
// Reloads the catalog after a change; a failed reload is logged and the page goes on with what
// the catalog holds.
void reloadCatalog(const std::function<base::Status()>& load);
// The hidden root of a side page's tree.
zelk::ui::TreeNodePtr newRootNode();

// The requests page: a tree of collections and standalone requests beside the document tabs,
// with creation, duplication, deletion, moves by drag and drop, and imports. UI thread only.
class Requests {
 public:
  Requests(repository::RepositoryV2* repo, RequestsCatalog* cat, workspace* ws,
           std::function<zelk::ui::FileDialog*()> files,
           std::function<zelk::ui::DialogHost*()> dialogs,
           std::function<void(const base::Error&)> err);

  void Rebuild();
  zelk::ui::ViewPtr Layout(zelk::ui::Ctx& ctx);
  // Imports the importable files dropped on the window this frame.
  void TakeDroppedFiles(zelk::ui::Ctx& ctx);

  // Tree.
  void expandCollections(const std::vector<std::string>& ids);
  zelk::ui::TreeNodePtr requestNode(const RequestPtr& req) const;
  void syncTreeLabels();
  zelk::ui::TreeIcon iconFor(const zelk::ui::TreeNode& node, bool open) const;
  void activate(const zelk::ui::TreeNodePtr& node);

  // Drag and drop.
  struct dropPlan {
    RequestPtr request;
    CollectionPtr to;  // none: the top level
  };
  std::optional<dropPlan> resolveDrop(const zelk::ui::DropEvent& ev) const;
  // The destination of a drop; none: refused; a null collection: the top level.
  std::optional<CollectionPtr> dropCollection(const zelk::ui::DropEvent& ev) const;
  bool canDrop(const zelk::ui::DropEvent& ev) const;
  void drop(const zelk::ui::DropEvent& ev);

  // Menus and actions.
  std::vector<zelk::ui::MenuItem> newMenuItems();
  std::vector<zelk::ui::MenuItem> menu(const zelk::ui::TreeNodePtr& node);
  void createRequest(const std::string& kind, const std::string& nodeKind,
                     const std::string& nodeID);
  void createCollection();
  void duplicateRef(const std::string& kind, const std::string& id);
  void deleteRef(const std::string& kind, const std::string& id);
  zelk::ui::ViewPtr side(zelk::ui::Ctx& ctx);

  // Imports.
  void importFile();
  // What the import left out comes back in its report.
  base::Result<importer::ImportReport> importPath(const std::string& path);
  void importCurl(const std::string& nodeKind, const std::string& nodeID);
  void saveCurl(const std::string& text, const std::string& nodeKind, const std::string& nodeID);
  CollectionPtr collectionFor(const std::string& nodeKind, const std::string& nodeID) const;
  std::vector<zelk::ui::MenuItem> importMenuItems();

  std::string query;
  zelk::ui::TreePtr tree;
  repository::RepositoryV2* repo;
  RequestsCatalog* cat;
  workspace* ws;
  std::function<zelk::ui::FileDialog*()> files;
  std::function<zelk::ui::DialogHost*()> dialogs;
  std::function<void(const base::Error&)> err;
  // Shows a short message (an import's notes); may be unset.
  std::function<void(const std::string&)> Toast;
  bool SideOpen = false;

 private:
  void fail(const base::Error& e) const {
    if (err) err(e);
  }
  // The notes of a finished import, one message each.
  void tell(const importer::ImportReport& report) const;
  // The catalog again and the tree rebuilt: what every successful change ends with.
  void refresh();
  // Writes the new request, then refreshes and opens it; a failed write is shown.
  void createAndOpen(domain::Request req, const CollectionPtr& col);
};

// The page with its callbacks set and its tree built.
std::unique_ptr<Requests> NewRequestsPage(repository::RepositoryV2* repo, RequestsCatalog* cat,
                                          workspace* ws,
                                          std::function<zelk::ui::FileDialog*()> files,
                                          std::function<zelk::ui::DialogHost*()> dialogs,
                                          std::function<void(const base::Error&)> err);

// ".json", ".yaml", ".yml" and ".proto", by the last element's extension in any case.
bool importableExt(const std::string& path);

}  // namespace tavlen::pages
