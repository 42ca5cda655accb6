#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "internal/domain/environment.hpp"
#include "internal/domain/test_case.hpp"
#include "internal/domain/workspace.hpp"
#include "ui/pages/requests.hpp"
#include "ui/secretui/secretui.hpp"
#include "zelk/layout/element.hpp"

// The environments, test cases and workspaces pages. UI thread only.
namespace tavlen::pages {

// The flat list of the environments page and the test cases page: leaves under a new root, the
// filter applied.
void rebuildFlat(zelk::ui::Tree& tree, std::vector<zelk::ui::TreeNodePtr> nodes,
                 const std::string& query);
// The side panel of a flat list page: the heading, "Import" and "New", the search field that
// filters the tree, then the body.
zelk::ui::ViewPtr listSide(zelk::ui::Ctx& ctx, const std::string& title,
                           const std::string& idPrefix, std::string& query,
                           const zelk::ui::TreePtr& tree, std::function<void()> onImport,
                           std::function<void()> onNew, zelk::ui::ViewPtr body);
// A side panel's "Import" and "New", at its right end.
zelk::ui::ViewPtr sideActions(float gap, zelk::ui::ViewPtr importButton,
                              zelk::ui::ViewPtr newButton);
// The least widths of a side panel and of the document beside it, in points.
inline constexpr float kSidePanelLeast = 160;
inline constexpr float kDocumentLeast = 560;

// A page's side panel (width points where there is room) beside its documents; the documents
// alone while the panel is closed.
zelk::ui::ViewPtr sideSplit(const std::string& id, bool sideOpen, zelk::ui::ViewPtr side,
                            zelk::ui::ViewPtr tabs, float width = 250);

class Environments {
 public:
  void Rebuild();
  void Create() { create(); }
  zelk::ui::ViewPtr Layout(zelk::ui::Ctx& ctx);

  void activate(const zelk::ui::TreeNodePtr& node);
  std::vector<zelk::ui::MenuItem> menu(const zelk::ui::TreeNodePtr& node);
  void create();
  void duplicateID(const std::string& id);
  void deleteID(const std::string& id);
  void importFile();
  zelk::ui::ViewPtr side(zelk::ui::Ctx& ctx);

  std::string query;
  zelk::ui::TreePtr tree;
  repository::RepositoryV2* repo = nullptr;
  std::function<std::vector<EnvironmentPtr>()> list;
  std::function<EnvironmentPtr(std::string_view)> get;
  std::function<base::Status()> load;
  workspace* ws = nullptr;
  std::function<zelk::ui::FileDialog*()> files;
  std::function<void(const base::Error&)> err;
  // Asked for the secret key when an imported environment holds secrets and none is usable.
  secretui::Deps secrets;
  bool SideOpen = false;

 private:
  void refresh();
  void importEnvironment(const std::string& path);
};

std::unique_ptr<Environments> NewEnvironmentsPage(
    repository::RepositoryV2* repo, std::function<std::vector<EnvironmentPtr>()> list,
    std::function<EnvironmentPtr(std::string_view)> get, std::function<base::Status()> load,
    workspace* ws, std::function<zelk::ui::FileDialog*()> files,
    std::function<void(const base::Error&)> err);

struct TestsDeps {
  repository::RepositoryV2* Repo = nullptr;
  std::function<std::vector<TestCasePtr>()> List;
  std::function<TestCasePtr(std::string_view)> Get;
  std::function<base::Status()> Load;
  workspace* WS = nullptr;
  std::function<zelk::ui::FileDialog*()> Files;
  std::function<void(const base::Error&)> Error;
  // Optional: without them the menu has no "Run" or "Export".
  std::function<void(const domain::TestCase&)> Run;
  std::function<void(const domain::TestCase&)> Export;
};

class TestCases {
 public:
  void Rebuild();
  void Create();
  zelk::ui::ViewPtr Layout(zelk::ui::Ctx& ctx);

  void activate(const zelk::ui::TreeNodePtr& node);
  std::vector<zelk::ui::MenuItem> menu(const zelk::ui::TreeNodePtr& node);
  void add(domain::TestCase tc);
  void duplicate(const std::string& id);
  void remove(const std::string& id);
  void importFile();
  // The file's test case added, or the error shown.
  void importPath(const std::string& path);
  zelk::ui::ViewPtr side(zelk::ui::Ctx& ctx);

  TestsDeps d;
  std::string query;
  zelk::ui::TreePtr tree;
  bool SideOpen = false;
};

std::unique_ptr<TestCases> NewTestCasesPage(TestsDeps deps);

struct WorkspacesDeps {
  repository::RepositoryV2* Repo = nullptr;
  std::function<std::vector<ui::container::WorkspacePtr>()> List;
  std::function<std::string()> ActiveID;
  std::function<std::string()> Summary;  // optional
  std::function<base::Status()> Load;
  std::function<void(const base::Error&)> Error;
  std::function<void(const domain::Workspace&)> Use;
  std::function<void(const domain::Workspace&)> Renamed;  // optional
  std::function<void()> Clone;                            // optional
  // The folder a workspace is kept in, by id; optional. A card names it when it differs from
  // the workspace's name, as it does for a copied folder.
  std::function<std::optional<std::string>(const std::string&)> Folder;
  // A workspace made here by the user, told once it is written; optional.
  std::function<void(const domain::Workspace&)> Created;
  // A workspace deleted here, told once its folder is gone; optional.
  std::function<void(const domain::Workspace&)> Deleted;
};

class Workspaces {
 public:
  zelk::ui::ViewPtr Layout(zelk::ui::Ctx& ctx);

  std::vector<ui::container::WorkspacePtr> visible() const;
  static bool isDefault(const domain::Workspace& w);
  void reload();
  void create(const std::string& name);
  void rename(const domain::Workspace& w, const std::string& name);
  void remove(const domain::Workspace& w);
  zelk::ui::ViewPtr card(zelk::ui::Ctx& ctx, const ui::container::WorkspacePtr& w);

  WorkspacesDeps deps;
  std::string query;

 private:
  void fail(std::string_view format, const base::Error& e) const;
  zelk::ui::ViewPtr cards(zelk::ui::Ctx& ctx,
                          const std::vector<ui::container::WorkspacePtr>& shown);

  // Only the cards near the scrolled-to part are built; spacers stand for the others. Their
  // heights are the ones laid out last, by workspace id; the cards built in the previous frame
  // are kept to read them.
  std::unordered_map<std::string, float> cardHeights;
  float typicalCard = 0;
  std::vector<std::pair<std::string, zelk::layout::ElementPtr>> builtCards;
};

std::unique_ptr<Workspaces> NewWorkspacesPage(WorkspacesDeps deps);

}  // namespace tavlen::pages
