/*
 * Builds three pages: environments and test cases, each a filterable flat tree beside a tab area,
 * and spaces, drawn as a scrolling column of cards. A tree node carries a kind and an ID instead
 * of the record, so actions on a node look the record up again when they run. Changes go to the
 * repository first; if that fails, the error is reported and the action ends, otherwise the
 * catalog is reloaded so the lists show the result. The spaces page keeps no tree: each layout
 * filters and sorts the list again and builds just the cards near the visible part, placed by
 * heights measured in earlier frames.
 */
#include "ui/pages/side_pages.hpp"

#include <algorithm>

#include "base/encoding.hpp"
#include "base/format.hpp"
#include "base/printable.hpp"
#include "base/strconv.hpp"
#include "base/strings.hpp"
#include "base/unicode.hpp"
#include "internal/importer/importer.hpp"
#include "internal/logger/logger.hpp"
#include "internal/repository/yaml_file.hpp"
#include "ui/container/title_row.hpp"
#include "zelk/icons/builtin.hpp"
#include "zelk/theme/theme.hpp"
#include "zelk/ui/core/node.hpp"
#include "zelk/ui/core/spec.hpp"
#include "zelk/ui/core/token.hpp"
#include "zelk/ui/panes/scroll_view.hpp"
#include "zelk/ui/panes/splitter.hpp"
#include "zelk/ui/widgets/alert_card.hpp"
#include "zelk/ui/widgets/button.hpp"
#include "zelk/ui/widgets/display_widgets.hpp"
#include "zelk/ui/widgets/paragraph.hpp"
#include "zelk/ui/widgets/text.hpp"
#include "zelk/ui/widgets/text_field.hpp"

namespace tavlen::pages {

namespace zui = zelk::ui;
namespace zicons = zelk::icons;
using zui::TreeNode;
using zui::TreeNodePtr;

namespace {

// Kinds stored in a node's NodeRef. The menus compare against them before offering actions that
// need a record, so the value given to leaf() and the one tested in menu() must stay the same.
constexpr std::string_view kEnvironment = "Environment";
constexpr std::string_view kTestCase = "TestCase";

zui::TreePtr newFlatTree() { return zui::NewTree(newRootNode()); }

// Makes a childless row. The label goes through Printable because names are user data, while the
// NodeRef keeps the plain ID that the lookups need.
TreeNodePtr leaf(const std::string& label, const zicons::Icon& icon, std::string_view kind,
                 const std::string& id) {
  auto n = std::make_shared<TreeNode>();
  n->Label = base::Printable(label);
  n->Icon = icon;
  n->Leaf = true;
  n->Data = NodeRef{std::string(kind), id};
  return n;
}

// Falls back to the current global theme when the context has none. The global pointer is
// dereferenced without a test, so a current theme must exist by the first layout.
const zelk::theme::Theme& themeOf(zui::Ctx& ctx) {
  const zelk::theme::Theme* th = ctx.Theme();
  return th != nullptr ? *th : *zelk::theme::Current();
}

}  // namespace

// Refills a tree from a ready list. The loader ignores the node it is asked about and returns the
// whole list, which suits a one-level tree whose nodes are all marked as leaves. Loader, root and
// filter are set before Rebuild so that it works from the new nodes, and passing the query again
// keeps the user's search in force after a reload.
void rebuildFlat(zui::Tree& tree, std::vector<TreeNodePtr> nodes, const std::string& query) {
  tree.Loader = [nodes = std::move(nodes)](const TreeNodePtr&) { return nodes; };
  tree.SetRoot(newRootNode());
  tree.SetFilter(query);
  tree.Rebuild();
}

// Lays out the panel the two tree pages share: title, buttons, search field, then the body given
// by the caller. The idPrefix keeps widget IDs apart, for example "env-search" and "tests-search".
zui::ViewPtr listSide(zui::Ctx& ctx, const std::string& title, const std::string& idPrefix,
                      std::string& query, const zui::TreePtr& tree, std::function<void()> onImport,
                      std::function<void()> onNew, zui::ViewPtr body) {
  float s = themeOf(ctx).Spacing.S;
  auto importButton = zui::Button(idPrefix + "-import", "Import")->OnClick(std::move(onImport));
  auto newButton = zui::Button(idPrefix + "-new", "New")
                       ->Primary()
                       ->IconStart(zicons::Plus)
                       ->OnClick(std::move(onNew));
  // The change handler runs after this call has returned, so it writes through a pointer to the
  // caller's string. That string must outlive the field, which is why the pages pass a member and
  // not a local. The tree is captured as a shared pointer and stays alive by itself.
  std::string* q = &query;
  auto search = zui::TextField(idPrefix + "-search", query)
                    ->Placeholder("Search...")
                    ->IconStart(zicons::Search)
                    ->Margin(s)
                    ->OnChange([q, tree](const std::string& text) {
                      *q = text;
                      // Typing filters the nodes already loaded; the catalog isn't read again.
                      tree->SetFilter(text);
                      tree->Rebuild();
                    });
  return zui::Column(zui::Overline(title)->Margin(s), sideActions(s, importButton, newButton),
                     search, std::move(body))
      ->Grow(1)
      ->Gap(s)
      ->Background(zui::TokenChrome);
}

zui::ViewPtr sideActions(float gap, zui::ViewPtr importButton, zui::ViewPtr newButton) {
  // A side panel narrowed to its least puts "New" under "Import" rather than past its edge.
  return zui::Row(std::move(importButton), std::move(newButton))
      ->Justify(zelk::layout::Justify::End)
      ->Wrap()
      ->Gap(gap)
      ->MarginRight(gap);
}

zui::ViewPtr sideSplit(const std::string& id, bool sideOpen, zui::ViewPtr side, zui::ViewPtr tabs,
                       float width) {
  // With the panel closed the tabs take the whole area and side is ignored, so callers may pass
  // null for it.
  if (!sideOpen) return tabs;
  // In a narrow window the side panel gives way, down to its least, before the document beside it
  // narrows past the room its editors' rows need.
  return zui::Splitter(id, zui::AxisHorizontal, std::move(side), std::move(tabs))
      ->Sizes(width, 0)
      ->MinSizes(kSidePanelLeast, kDocumentLeast)
      ->HandleOnHover()
      ->Grow(1);
}

// --- Environments.

std::unique_ptr<Environments> NewEnvironmentsPage(
    repository::RepositoryV2* repo, std::function<std::vector<EnvironmentPtr>()> list,
    std::function<EnvironmentPtr(std::string_view)> get, std::function<base::Status()> load,
    workspace* ws, std::function<zui::FileDialog*()> files,
    std::function<void(const base::Error&)> err) {
  // Takes its collaborators as callbacks and plain pointers. The repository and the workspace
  // aren't owned here and must outlive the page.
  auto p = std::make_unique<Environments>();
  p->repo = repo;
  p->list = std::move(list);
  p->get = std::move(get);
  p->load = std::move(load);
  p->ws = ws;
  p->files = std::move(files);
  p->err = std::move(err);
  p->tree = newFlatTree();
  // The tree's handlers keep the raw page address. It stays valid when the unique_ptr is handed
  // over, since the object itself doesn't move, but the tree must not call them after the page is
  // gone.
  Environments* self = p.get();
  p->tree->OnActivate = [self](const TreeNodePtr& n) { self->activate(n); };
  p->tree->ContextMenu = [self](const TreeNodePtr& n) { return self->menu(n); };
  // Fills the tree at once, so list must already be callable when the page is made.
  p->Rebuild();
  return p;
}

// Reloads the catalog before refilling the tree; in the other order the rows would be built from
// the list as it was before the change.
void Environments::refresh() {
  reloadCatalog(load);
  Rebuild();
}

// Makes one row per listed environment, in the order list() gives, and leaves the stored search
// text applied.
void Environments::Rebuild() {
  std::vector<TreeNodePtr> nodes;
  for (const auto& env : list()) {
    nodes.push_back(leaf(env->MetaData.Name, zicons::FolderPlus, kEnvironment, env->MetaData.ID));
  }
  rebuildFlat(*tree, std::move(nodes), query);
}

void Environments::activate(const TreeNodePtr& node) {
  std::optional<NodeRef> ref = refOf(node);
  if (!ref) return;
  // The record may have gone since the row was built; a null result opens nothing.
  if (EnvironmentPtr env = get(ref->ID)) ws->OpenEnv(env);
}

// New and Import are offered everywhere, also where the node holds no reference; Duplicate and
// Delete need an environment row.
std::vector<zui::MenuItem> Environments::menu(const TreeNodePtr& node) {
  std::vector<zui::MenuItem> items;
  items.push_back(zui::MenuItem{.Label = "New", .OnSelect = [this] { create(); }});
  items.push_back(zui::MenuItem{.Label = "Import", .OnSelect = [this] { importFile(); }});
  std::optional<NodeRef> ref = refOf(node);
  if (ref && ref->Kind == kEnvironment) {
    // The handlers run later, so they hold their own copy of the ID and don't depend on the node
    // or on this local reference.
    std::string id = ref->ID;
    items.push_back(zui::MenuItem{.Label = "Duplicate", .OnSelect = [this, id] { duplicateID(id); }});
    items.push_back(zui::MenuItem{.Label = "Delete", .OnSelect = [this, id] { deleteID(id); }});
  }
  return items;
}

// Stores an empty environment under a fresh UUID, then opens it. Nothing is opened when storing
// fails.
void Environments::create() {
  domain::Environment env = domain::NewEnvironment("New Environment");
  env.ApiVersion = "v1";
  env.Kind = "Environment";
  env.MetaData.ID = base::NewUUID();
  env.Spec.Values.clear();
  if (auto st = repo->CreateEnvironment(env); !st) {
    err(st.error());
    return;
  }
  refresh();
  // Prefers the catalog's object, so the tab works on the same record as the list. If the reload
  // didn't bring the new ID in, the local copy is opened instead and the user still gets a tab.
  EnvironmentPtr made = get(env.MetaData.ID);
  ws->OpenEnv(made ? made : std::make_shared<const domain::Environment>(env));
}

// Stores a clone with a marked name, so "Staging" gives "Staging (copy)", and duplicating that
// gives "Staging (copy) (copy)". An ID that no longer resolves is ignored.
void Environments::duplicateID(const std::string& id) {
  EnvironmentPtr src = get(id);
  if (!src) return;
  domain::Environment copy = src->Clone();
  copy.MetaData.Name += " (copy)";
  if (auto st = repo->CreateEnvironment(copy); !st) {
    err(st.error());
    return;
  }
  refresh();
  EnvironmentPtr made = get(copy.MetaData.ID);
  ws->OpenEnv(made ? made : std::make_shared<const domain::Environment>(copy));
}

void Environments::deleteID(const std::string& id) {
  EnvironmentPtr env = get(id);
  if (!env) return;
  if (auto st = repo->DeleteEnvironment(*env); !st) {
    err(st.error());
    return;
  }
  // The tab is closed after the delete has succeeded, so a failed delete leaves the user's open
  // tab alone.
  ws->CloseByID(id);
  refresh();
}

// Does nothing when no dialog provider is set or it returns null. Confirming with an empty
// selection also does nothing, and of several paths the first is used.
void Environments::importFile() {
  zui::FileDialog* dialog = files ? files() : nullptr;
  if (dialog == nullptr) return;
  zui::FileDialogOpts o;
  o.Title = "Import environment";
  o.Mode = zui::FileDialogOpen;
  o.Filters = {zui::FileFilter{"JSON", {".json"}}};
  o.OnConfirm = [this](const std::vector<std::string>& paths) {
    if (!paths.empty()) importEnvironment(paths[0]);
  };
  dialog->Show(std::move(o));
}

void Environments::importEnvironment(const std::string& path) {
  auto read = importer::ReadPostmanEnvironmentFile(path);
  if (!read) {
    err(read.error());
    return;
  }
  // Shared ownership, because save may run from the key callback after this function has returned.
  // Each copy of the save lambda then refers to the same environment.
  auto env = std::make_shared<domain::Environment>(std::move(*read));
  auto save = [this, env] {
    if (auto st = importer::SaveImportedEnvironment(*env, *repo); !st) {
      err(st.error());
      return;
    }
    refresh();
  };
  // Without secrets no key is needed, so the environment is saved at once and the user isn't asked
  // for one.
  if (!importer::HoldsSecrets(*env)) {
    save();
    return;
  }
  // Secret values are sealed when saved: without a usable key, the key is set up or unlocked
  // first, and nothing is written when the user declines.
  secretui::EnsureKey(secrets, [save](bool ok) {
    if (ok) save();
  });
}

zui::ViewPtr Environments::side(zui::Ctx& ctx) {
  return listSide(ctx, "Environments", "env", query, tree, [this] { importFile(); },
                  [this] { create(); }, zui::ViewOf(tree)->Grow(1));
}

// The side view is built just when the panel is open; sideSplit doesn't touch the null passed
// otherwise.
zui::ViewPtr Environments::Layout(zui::Ctx& ctx) {
  zui::ViewPtr tabs = ws->Layout(ctx);
  return sideSplit("env-page-split", SideOpen, SideOpen ? side(ctx) : nullptr, tabs);
}

// --- Test cases.

std::unique_ptr<TestCases> NewTestCasesPage(TestsDeps deps) {
  // Same wiring as the environments page: the handlers keep the raw page address, and the
  // dependencies must be in place before Rebuild because it calls d.List.
  auto p = std::make_unique<TestCases>();
  p->d = std::move(deps);
  p->tree = newFlatTree();
  TestCases* self = p.get();
  p->tree->OnActivate = [self](const TreeNodePtr& n) { self->activate(n); };
  p->tree->ContextMenu = [self](const TreeNodePtr& n) { return self->menu(n); };
  p->Rebuild();
  return p;
}

void TestCases::Rebuild() {
  std::vector<TreeNodePtr> nodes;
  for (const auto& tc : d.List()) {
    nodes.push_back(leaf(tc->MetaData.Name, zicons::FlaskConical, kTestCase, tc->MetaData.ID));
  }
  rebuildFlat(*tree, std::move(nodes), query);
}

// Builds an empty test case with a new UUID and leaves storing, reloading and opening to add(),
// the path that duplicate and import also take.
void TestCases::Create() {
  domain::TestCase tc = domain::NewTestCase("New Test Case");
  tc.ApiVersion = "v1";
  tc.Kind = "TestCase";
  tc.MetaData.ID = base::NewUUID();
  tc.Spec.Steps.clear();
  add(std::move(tc));
}

void TestCases::activate(const TreeNodePtr& node) {
  std::optional<NodeRef> ref = refOf(node);
  if (!ref) return;
  if (TestCasePtr tc = d.Get(ref->ID)) d.WS->OpenTestCase(tc);
}

std::vector<zui::MenuItem> TestCases::menu(const TreeNodePtr& node) {
  std::vector<zui::MenuItem> items;
  std::optional<NodeRef> ref = refOf(node);
  // Separates a click on a test case from one elsewhere in the tree. The ID stays empty in the
  // second case, and no item that uses it is added then.
  bool row = ref && ref->Kind == kTestCase;
  std::string id = row ? ref->ID : std::string();
  // Run and Export act on the test case's own tab, opened first.
  auto inTab = [this, id](const std::function<void(const domain::TestCase&)>& action) {
    return [this, id, action] {
      TestCasePtr tc = d.Get(id);
      if (!tc) return;
      d.WS->OpenTestCase(tc);
      action(*tc);
    };
  };
  // Run and Export are optional dependencies; an unset one leaves its item out, and Run takes its
  // separator with it.
  if (row && d.Run) {
    items.push_back(zui::MenuItem{.Label = "Run", .OnSelect = inTab(d.Run)});
    items.push_back(zui::MenuItem{.Separator = true});
  }
  items.push_back(zui::MenuItem{.Label = "New", .OnSelect = [this] { Create(); }});
  items.push_back(zui::MenuItem{.Label = "Import", .OnSelect = [this] { importFile(); }});
  if (!row) return items;
  if (d.Export) items.push_back(zui::MenuItem{.Label = "Export", .OnSelect = inTab(d.Export)});
  items.push_back(zui::MenuItem{.Label = "Duplicate", .OnSelect = [this, id] { duplicate(id); }});
  items.push_back(zui::MenuItem{.Label = "Delete", .OnSelect = [this, id] { remove(id); }});
  return items;
}

// The common end of create, duplicate and import: store, reload, refill the tree, open the tab.
// The reload comes before d.Get so the new ID can be found; if it still isn't, the tab opens on
// the local copy.
void TestCases::add(domain::TestCase tc) {
  if (auto st = d.Repo->CreateTestCase(tc); !st) {
    d.Error(st.error());
    return;
  }
  reloadCatalog(d.Load);
  Rebuild();
  TestCasePtr made = d.Get(tc.MetaData.ID);
  d.WS->OpenTestCase(made ? made : std::make_shared<const domain::TestCase>(tc));
}

void TestCases::duplicate(const std::string& id) {
  TestCasePtr src = d.Get(id);
  if (!src) return;
  domain::TestCase copy = src->Clone();
  copy.MetaData.Name += " (copy)";
  add(std::move(copy));
}

// Deletes the stored record first. The tab and the row go once that has worked, so an error leaves
// both in place.
void TestCases::remove(const std::string& id) {
  TestCasePtr tc = d.Get(id);
  if (!tc) return;
  if (auto st = d.Repo->DeleteTestCase(*tc); !st) {
    d.Error(st.error());
    return;
  }
  d.WS->CloseByID(id);
  reloadCatalog(d.Load);
  Rebuild();
}

void TestCases::importFile() {
  zui::FileDialog* dialog = d.Files ? d.Files() : nullptr;
  if (dialog == nullptr) return;
  zui::FileDialogOpts o;
  o.Title = "Import test case";
  o.Mode = zui::FileDialogOpen;
  o.Filters = {zui::FileFilter{"YAML", {".yaml", ".yml"}}};
  o.OnConfirm = [this](const std::vector<std::string>& paths) {
    if (!paths.empty()) importPath(paths[0]);
  };
  dialog->Show(std::move(o));
}

void TestCases::importPath(const std::string& path) {
  auto tc = repository::LoadFromYaml<domain::TestCase>(path);
  if (!tc) {
    d.Error(base::Errorf("%s is not a test case file: %w", path, tc.error()));
    return;
  }
  // Loading without an error doesn't settle what the file describes, so the declared Kind is
  // checked as well before anything is stored.
  if (tc->Kind != "TestCase") {
    d.Error(base::Error(path + " is not a test case file"));
    return;
  }
  // A file without a name would give a blank row in the tree, so it gets a fixed one.
  if (tc->MetaData.Name.empty()) tc->MetaData.Name = "Imported Test Case";
  add(std::move(*tc));
}

zui::ViewPtr TestCases::side(zui::Ctx& ctx) {
  const zelk::theme::Theme& th = themeOf(ctx);
  zui::ViewPtr body;
  // Tests the full list, not the filtered tree: a search that matches nothing keeps the tree on
  // screen, and the hint appears just when there are no test cases at all.
  if (d.List().empty()) {
    body = zui::Column(zui::Strong("No test cases"),
                       zui::Paragraph("A test case sends your requests in order and checks their "
                                      "responses.")
                           ->Style(zui::Spec{}.TextColor(zui::TokenForegroundMuted)))
               ->Gap(th.Spacing.XS)
               ->Padding(th.Spacing.M)
               ->Grow(1);
  } else {
    body = zui::ViewOf(tree)->Grow(1);
  }
  return listSide(ctx, "Test cases", "tests", query, tree, [this] { importFile(); },
                  [this] { Create(); }, body);
}

zui::ViewPtr TestCases::Layout(zui::Ctx& ctx) {
  zui::ViewPtr tabs = d.WS->Layout(ctx);
  return sideSplit("tests-page-split", SideOpen, SideOpen ? side(ctx) : nullptr, tabs);
}

// --- Workspaces.

std::unique_ptr<Workspaces> NewWorkspacesPage(WorkspacesDeps deps) {
  auto p = std::make_unique<Workspaces>();
  p->deps = std::move(deps);
  return p;
}

// A space counts as default by its ID or by its exact name, so one with another ID that is named
// "Default Workspace" is protected too.
bool Workspaces::isDefault(const domain::Workspace& w) {
  return w.MetaData.ID == "default" || w.MetaData.Name == "Default Workspace";
}

// Returns the spaces whose folded name contains the folded, trimmed query, sorted by folded name.
// A query of " api " finds "Billing API"; an empty or blank query keeps every space.
std::vector<ui::container::WorkspacePtr> Workspaces::visible() const {
  std::string q = base::unicode::FoldString(base::TrimSpace(query));
  // Each name folded once, not at every comparison.
  std::vector<std::pair<std::string, ui::container::WorkspacePtr>> keyed;
  for (const auto& w : deps.List()) {
    std::string key = base::unicode::FoldString(w->MetaData.Name);
    if (q.empty() || key.find(q) != std::string::npos) keyed.emplace_back(std::move(key), w);
  }
  // The stable sort keeps names that fold to the same text in the order of List(), so their cards
  // don't swap places between layouts.
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<ui::container::WorkspacePtr> out;
  out.reserve(keyed.size());
  for (auto& [key, w] : keyed) out.push_back(std::move(w));
  return out;
}

// The format must hold one %w, which takes the underlying error.
void Workspaces::fail(std::string_view format, const base::Error& e) const {
  deps.Error(base::Errorf(format, e));
}

// No view is refilled here, because the cards are made from deps.List() again at each layout.
void Workspaces::reload() {
  if (auto st = deps.Load(); !st) deps.Error(st.error());
}

void Workspaces::create(const std::string& name) {
  std::string trimmed(base::TrimSpace(name));
  domain::Workspace w;
  w.ApiVersion = "v1";
  w.Kind = "Workspace";
  w.MetaData.ID = base::NewUUID();
  // A name of blanks alone counts as empty: "  " gives "New Space", while " Team " is stored as
  // "Team".
  w.MetaData.Name = trimmed.empty() ? "New Space" : trimmed;
  if (auto st = deps.Repo->CreateWorkspace(w); !st) {
    fail("failed to create space: %w", st.error());
    return;
  }
  if (deps.Created) deps.Created(w);
  reload();
}

void Workspaces::rename(const domain::Workspace& w, const std::string& name) {
  // An empty result means there is no name to store, so the repository isn't touched.
  std::optional<std::string> typed = ui::container::TypedName(w.MetaData.Name, name);
  if (!typed) return;
  // Changes a copy, so the ID and the other fields are kept and the caller's record stays as it
  // was if the update fails.
  domain::Workspace renamed = w;
  renamed.MetaData.Name = std::move(*typed);
  if (auto st = deps.Repo->UpdateWorkspace(renamed); !st) {
    fail("failed to rename space: %w", st.error());
    return;
  }
  // Renamed is called just for the active space; other spaces need no more than the reload.
  if (renamed.MetaData.ID == deps.ActiveID() && deps.Renamed) deps.Renamed(renamed);
  reload();
}

void Workspaces::remove(const domain::Workspace& w) {
  // Repeats the test behind the disabled button, since the active space may have changed between
  // opening the confirmation dialog and accepting it.
  if (isDefault(w) || w.MetaData.ID == deps.ActiveID()) return;
  if (auto st = deps.Repo->DeleteWorkspace(w); !st) {
    fail("failed to delete space: %w", st.error());
    return;
  }
  if (deps.Deleted) deps.Deleted(w);
  reload();
}

zui::ViewPtr Workspaces::card(zui::Ctx& ctx, const ui::container::WorkspacePtr& w) {
  const zelk::theme::Theme& th = themeOf(ctx);
  bool active = w->MetaData.ID == deps.ActiveID();
  bool def = isDefault(*w);
  const std::string& id = w->MetaData.ID;

  std::vector<zui::ViewPtr> nameRow = {zui::Strong(base::Printable(w->MetaData.Name))};
  if (active) nameRow.push_back(zui::Badge("Active")->Tone(zui::ToneSuccess));
  if (def) nameRow.push_back(zui::Badge("Default")->Tone(zui::ToneNeutral));
  // The active card shows the summary instead of this invitation, and "Open now." when no summary
  // callback is set or it returns an empty text.
  std::string text = "Switch to this space to work with its requests.";
  if (active) {
    text = deps.Summary ? deps.Summary() : std::string();
    if (text.empty()) text = "Open now.";
  }
  std::vector<zui::ViewPtr> lines = {
      zui::Row(std::move(nameRow))->Gap(th.Spacing.S)->Align(zelk::layout::Align::Center)};
  // Rows of one name (a folder copied beside its original) are told apart by their folders.
  if (std::optional<std::string> folder = deps.Folder ? deps.Folder(id) : std::nullopt;
      folder && *folder != w->MetaData.Name) {
    lines.push_back(ui::container::MutedParagraph(base::Sprintf("In the folder %q", *folder)));
  }
  lines.push_back(ui::container::MutedParagraph(text));
  auto info = zui::Column(std::move(lines))->Gap(th.Spacing.XS)->Grow(1)->Shrink(1);

  // The click handlers run after this function has returned. They hold the space by value, so a
  // reload in between doesn't affect them, but the context by pointer, so it must still exist when
  // a button is pressed.
  zui::Ctx* c = &ctx;
  domain::Workspace record = *w;
  std::vector<zui::ViewPtr> actions;
  if (!active) {
    actions.push_back(zui::Button("ws-use-" + id, "Switch")
                          ->IconStart(zicons::ArrowRightLeft)
                          ->OnClick([this, record] { deps.Use(record); }));
  }
  actions.push_back(zui::IconButton("ws-edit-" + id, zicons::Pencil)
                        ->Disabled(def)
                        ->Tooltip(def ? "The default space can't be renamed" : "Rename")
                        ->OnClick([this, c, record] {
                          if (zui::DialogHost* dialogs = c->Dialogs()) {
                            dialogs->ShowInputValue(
                                "Rename space", "Space name",
                                ui::container::ShownName(record.MetaData.Name),
                                [this, record](const std::string& name) { rename(record, name); },
                                nullptr);
                          }
                        }));
  // Default is tested before active, so a space that is both gets the reason that switching away
  // wouldn't change.
  std::string delTip = def ? "The default space can't be deleted"
                       : active ? "Switch to another space to delete this one"
                                : "Delete";
  actions.push_back(zui::IconButton("ws-del-" + id, zicons::Trash2)
                        ->Disabled(def || active)
                        ->Tooltip(delTip)
                        ->OnClick([this, c, record] {
                          if (zui::DialogHost* dialogs = c->Dialogs()) {
                            dialogs->ShowAction(
                                "Delete space?",
                                base::Sprintf("%q and all its collections, requests and "
                                              "environments will be deleted. This can't be undone.",
                                              record.MetaData.Name),
                                [this, record] { remove(record); }, nullptr);
                          }
                        }));

  auto body = zui::Row(zui::Icon(zicons::Boxes, th.Metrics.IconSizeMD,
                                 active ? th.Accent : th.ForegroundMuted),
                       info, zui::Row(std::move(actions))->Gap(th.Spacing.XS)->Align(zelk::layout::Align::Center))
                  ->Gap(th.Spacing.M)
                  ->Align(zelk::layout::Align::Center);
  return zui::Card("", "", body)->Elevated();
}

namespace {

// A view that lays out its child and hands the child's element to the page, which reads the
// laid-out height in the next frame.
class keptView : public zui::View {
 public:
  // The out pointer is written during Layout, not here, so its target must stay at the same
  // address until the view has been laid out.
  keptView(zui::ViewPtr inner, zelk::layout::ElementPtr* out) : inner_(std::move(inner)), out_(out) {}
  zelk::layout::ElementPtr Layout(zui::Ctx& ctx) override {
    zelk::layout::ElementPtr el = inner_->Layout(ctx);
    *out_ = el;
    return el;
  }

 private:
  zui::ViewPtr inner_;
  zelk::layout::ElementPtr* out_;
};

// A card's height before it was ever laid out: one line of name and one of text beside the
// buttons, in the card's padding.
constexpr float kCardGuess = 76;

}  // namespace

// Builds the cards near the visible part and puts spacers in place of the rest, so a long list
// costs little while the scroll range stays that of the whole column. Expects at least one card:
// with none, the total height would come out as minus one gap.
zui::ViewPtr Workspaces::cards(zui::Ctx& ctx, const std::vector<ui::container::WorkspacePtr>& shown) {
  const zelk::theme::Theme& th = themeOf(ctx);
  const float gap = th.Spacing.M;
  const float pad = th.Spacing.L;
  // Collects the heights laid out in the last frame. Entries without an element or with no height
  // are skipped, so an earlier measurement isn't replaced by zero.
  for (const auto& [id, el] : builtCards) {
    if (el && el->Frame.H > 0) {
      cardHeights[id] = el->Frame.H;
      typicalCard = el->Frame.H;
    }
  }
  builtCards.clear();
  // Uses the card's own measured height, else the last height measured on any card, else the fixed
  // guess. Positions thus settle as more cards are seen.
  auto heightOf = [&](const std::string& id) {
    auto it = cardHeights.find(id);
    if (it != cardHeights.end()) return it->second;
    return typicalCard > 0 ? typicalCard : kCardGuess;
  };

  // Where each card starts in the column, and the column's height.
  const size_t n = shown.size();
  // Holds one entry more than there are cards, so tops[i + 1] - gap is the bottom of card i, also
  // for the last. Three cards of 76 with a gap of 12 give 0, 88, 176 and 264, and a total of 252,
  // as no gap follows the last card.
  std::vector<float> tops(n + 1);
  float y = 0;
  for (size_t i = 0; i < n; ++i) {
    tops[i] = y;
    y += heightOf(shown[i]->MetaData.ID) + gap;
  }
  tops[n] = y;
  const float total = y - gap;

  // The cards from one viewport above the visible part to one below it.
  auto sv = ctx.Widget<zui::ScrollView>("ws-scroll", [] { return zui::NewScrollView(nullptr); });
  float viewH = sv && sv->host ? sv->host->Frame.H : 0;
  // Before the scroll area has been laid out its height is unknown, and the window's height stands
  // in for it.
  if (viewH <= 0) viewH = ctx.Viewport().second;
  // Converts the scroll position to column coordinates: the column begins below the padding that
  // Layout puts around it.
  const float off = (sv ? sv->scrollY : 0) - pad;
  // With 100 cards of 76, a gap of 12, a view of 600 and an offset of 2000, cards that end above
  // 1400 are skipped, so from is 16. Cards are then taken while they start at 3200 or higher up,
  // so to is 37 and 21 cards are built.
  size_t from = 0;
  while (from < n && tops[from + 1] - gap < off - viewH) ++from;
  size_t to = from;
  while (to < n && tops[to] <= off + 2 * viewH) ++to;

  std::vector<zui::ViewPtr> column;
  // The column adds a gap after the spacer, hence the subtraction: for from = 16 the spacer is
  // 1396 high and the card starts at 1408. Shrink and grow are off because any other height would
  // shift the cards.
  if (from > 0) column.push_back(zui::Spacer()->Height(tops[from] - gap)->Shrink(0)->Grow(0));
  // All entries are made before any address is taken. Adding one in the loop below could move the
  // vector's storage and leave the views already made with dangling pointers.
  builtCards.reserve(to - from);
  for (size_t i = from; i < to; ++i) builtCards.emplace_back(shown[i]->MetaData.ID, nullptr);
  for (size_t i = from; i < to; ++i) {
    column.push_back(std::make_shared<keptView>(card(ctx, shown[i]), &builtCards[i - from].second));
  }
  // Starts where the first omitted card would, after the column's own gap, and reaches to the end
  // of the full column.
  if (to < n) column.push_back(zui::Spacer()->Height(total - tops[to])->Shrink(0)->Grow(0));

  return zui::Column(std::move(column))->MaxWidth(760)->Gap(gap)->Grow(1);
}

zui::ViewPtr Workspaces::Layout(zui::Ctx& ctx) {
  const zelk::theme::Theme& th = themeOf(ctx);
  // The dialog handler uses the context when the button is pressed, so the context must outlive
  // this call.
  zui::Ctx* c = &ctx;
  auto search = zui::TextField("ws-search", query)
                    ->Placeholder("Search spaces")
                    ->IconStart(zicons::Search)
                    ->Width(220)
                    ->OnChange([this](const std::string& text) { query = text; });
  auto clone = zui::Button("ws-clone", "Clone")
                   ->IconStart(zicons::GitBranch)
                   ->Tooltip("Clone a space from a Git repository")
                   ->OnClick([this] {
                     if (deps.Clone) deps.Clone();
                   });
  auto add = zui::Button("ws-new", "New Space")
                 ->Primary()
                 ->IconStart(zicons::Plus)
                 ->OnClick([this, c] {
                   if (zui::DialogHost* dialogs = c->Dialogs()) {
                     dialogs->ShowInput("New space", "Space name",
                                        [this](const std::string& name) { create(name); }, nullptr);
                   }
                 });
  auto header =
      zui::Row(zui::Column(zui::Row(zui::Title("Spaces"), zui::Spacer(), search, clone, add)
                               ->Gap(th.Spacing.S)
                               ->Align(zelk::layout::Align::Center),
                           ui::container::MutedParagraph(
                               "Each space keeps its own collections, requests and environments."))
                   ->MaxWidth(760)
                   ->Gap(th.Spacing.XS)
                   ->Grow(1))
          ->Justify(zelk::layout::Justify::Center)
          ->Padding(th.Spacing.L);

  std::vector<ui::container::WorkspacePtr> shown = visible();
  zui::ViewPtr body;
  // cards() is called just for a non-empty list. The two empty states tell apart having no spaces
  // from a search that finds none.
  if (!shown.empty()) {
    body = zui::Scroll("ws-scroll", zui::Row(cards(ctx, shown))
                                        ->Justify(zelk::layout::Justify::Center)
                                        ->Padding(th.Spacing.L))
               ->Grow(1);
  } else if (query.empty()) {
    body = zui::EmptyState("No spaces", "Create a space to get started.")
               ->EmptyIcon(zicons::Boxes)
               ->Grow(1);
  } else {
    body = zui::EmptyState("No matches", base::Sprintf("No space matches %q.", query))
               ->EmptyIcon(zicons::Search)
               ->Grow(1);
  }
  return zui::Column(header, zui::HLine(th.Stroke.Thin, th.Border), body)
      ->Grow(1)
      ->Background(zui::TokenSurface);
}

}  // namespace tavlen::pages
