/*
 * Keeps open documents as tabs: an editor in docs, its tab model at the same index in tabs, and a
 * record of the stored file under the document's id. Opening builds an editor through the
 * factories, then adds a tab or switches to the one already there. Closing settles any cell in
 * edit first and asks about unsaved changes on the user's paths. Callbacks that may run later find
 * their tab by id, and a save that meets a file changed on disk leads to a choice of overwriting
 * or reloading.
 */
#include "ui/doc_tabs.hpp"

#include "base/format.hpp"
#include "base/printable.hpp"
#include "base/strconv.hpp"
#include "zelk/icons/builtin.hpp"
#include "zelk/theme/theme.hpp"
#include "zelk/ui/core/ctx.hpp"
#include "zelk/ui/core/hosts.hpp"
#include "zelk/ui/core/node.hpp"
#include "zelk/ui/core/token.hpp"
#include "zelk/ui/widgets/button.hpp"
#include "zelk/ui/widgets/display_widgets.hpp"
#include "zelk/ui/widgets/tabs.hpp"

namespace tavlen::ui {

namespace zui = zelk::ui;
namespace icons = zelk::icons;
using container::Container;

// A kind with no label here comes back as it is, so the tab switcher still has a detail to show.
std::string kindLabel(const std::string& kind) {
  if (kind == container::kKindCollection) return "Collection";
  if (kind == container::kKindEnvironment) return "Environment";
  if (kind == container::kKindRequestGRPC) return "gRPC request";
  if (kind == container::kKindRequestHTTP) return "HTTP request";
  if (kind == container::kKindRequestGraphQL) return "GraphQL request";
  if (kind == container::kKindRequestWebSocket) return "WebSocket request";
  return kind;
}

icons::Icon kindIcon(const std::string& kind) {
  if (kind == container::kKindCollection) return icons::Folder;
  if (kind == container::kKindEnvironment) return icons::FolderPlus;
  return icons::File;
}

Workspace::Workspace(std::function<container::Deps()> deps, Confirm confirm,
                     EditorFactories factories)
    : deps(std::move(deps)), confirm(std::move(confirm)), factories(std::move(factories)) {}

// The deps are made before the editor exists and their reporters look for the document's id, so
// the editor's ID() has to return that same id or its reports would find no tab.
void Workspace::OpenRequest(const container::RequestPtr& req) {
  if (!req) return;
  openSpec s;
  s.request = req;
  s.deps = containerDeps(req->MetaData.ID);
  open(std::move(s));
}

void Workspace::OpenCollection(const container::CollectionPtr& col) {
  if (!col) return;
  openSpec s;
  s.collection = col;
  s.deps = containerDeps(col->MetaData.ID);
  open(std::move(s));
}

void Workspace::OpenEnv(const container::EnvironmentPtr& env) {
  if (!env) return;
  openSpec s;
  s.environment = env;
  s.deps = containerDeps(env->MetaData.ID);
  open(std::move(s));
}

void Workspace::OpenTestCase(const container::TestCasePtr& tc) {
  if (!tc) return;
  openSpec s;
  s.testCase = tc;
  s.deps = containerDeps(tc->MetaData.ID);
  open(std::move(s));
}

// The editor is built before the check for an open tab because the id is asked of the editor, not
// of the spec. A document that is already open therefore costs a short-lived second editor, which
// is closed again.
void Workspace::open(openSpec spec) {
  auto made = openContainer(spec);
  if (!made) {
    if (deps) deps().ShowError(made.error());
    return;
  }
  std::unique_ptr<Container> editor = std::move(*made);
  std::string id = editor->ID();
  if (int at = indexOf(id); at >= 0) {
    // The open editor keeps its state, unsaved edits included.
    editor->Close();
    active = at;
    return;
  }
  // Only a new tab gets here. Replacing the record of an open tab would part the map from the copy
  // its editor's callbacks refresh.
  stored[id] = spec.deps.Stored;
  TabModel tab;
  tab.Title = base::Printable(editor->Title());
  tab.Modified = editor->Dirty();
  tabs.push_back(std::move(tab));
  docs.push_back(std::move(editor));
  active = count() - 1;
}

namespace {

// A missing factory and a factory that returns null give the same error, so a successful result
// holds a real editor and callers need no null check.
template <class Item>
base::Result<std::unique_ptr<Container>> make(const EditorFactory<Item>& factory,
                                              std::string_view kind, const Item& item,
                                              const container::Deps& deps) {
  if (!factory) return base::Fail(base::Sprintf("no editor for %s documents", kind));
  std::unique_ptr<Container> c = factory(item, deps);
  if (!c) return base::Fail(base::Sprintf("no editor for %s documents", kind));
  return c;
}

}  // namespace

// The first document set decides, in the order environment, test case, collection, request; the
// callers fill just one.
base::Result<std::unique_ptr<Container>> Workspace::openContainer(const openSpec& spec) {
  if (spec.environment) {
    return make(factories.Environment, container::kKindEnvironment, spec.environment, spec.deps);
  }
  if (spec.testCase) {
    return make(factories.TestCase, container::kKindTestCase, spec.testCase, spec.deps);
  }
  if (spec.collection) {
    return make(factories.Collection, container::kKindCollection, spec.collection, spec.deps);
  }
  if (spec.request) {
    const std::string& type = spec.request->MetaData.Type;
    if (type == "grpc") {
      return make(factories.GRPCRequest, container::kKindRequestGRPC, spec.request, spec.deps);
    }
    if (type == "graphql") {
      return make(factories.GraphQLRequest, container::kKindRequestGraphQL, spec.request,
                  spec.deps);
    }
    if (type == "websocket") {
      return make(factories.WebSocketRequest, container::kKindRequestWebSocket, spec.request,
                  spec.deps);
    }
    // Any other type, an empty one included, opens in the HTTP editor.
    return make(factories.HTTPRequest, container::kKindRequestHTTP, spec.request, spec.deps);
  }
  return base::Fail("open spec has no document");
}

// Builds the deps for one document: the application's own, with the reporters replaced by ones
// bound to this id. The stored copy is shared by the editor's deps, the Saved callback and the
// stored map, so a change made through one is seen by the others.
container::Deps Workspace::containerDeps(const std::string& id) {
  container::Deps d = deps ? deps() : container::Deps{};
  d.OpenCollection = [this](const container::CollectionPtr& col) { OpenCollection(col); };
  // Taken now, from the same load as the catalog's item the editor opens on.
  auto copy = std::make_shared<container::StoredCopy>(d.Repo, id);
  d.Stored = copy;
  container::Reporter r;
  // The index is looked up on each report because tabs move. A report that comes when no tab has
  // this id is dropped.
  r.Dirty = [this, id](bool dirty) {
    if (int at = indexOf(id); at >= 0) tabs[at].Modified = dirty;
  };
  r.Title = [this, id](const std::string& title) {
    if (int at = indexOf(id); at >= 0) tabs[at].Title = base::Printable(title);
  };
  container::Catalog* catalog = d.Catalog;
  // The order matters: the copy takes in the file just written, then the catalog is loaded, and
  // only then are the trees told, so they can draw from the new lists. A failed load does not undo
  // the save and is ignored.
  r.Saved = [this, catalog, copy] {
    copy->ReadAgain();
    if (catalog != nullptr) (void)catalog->Load();
    if (onTrees) onTrees();
  };
  // The editors' own save buttons and renames report here.
  r.Error = [this, id, show = d.ShowErrorFunc()](const base::Error& err) {
    if (err.Is(container::kChangedOnDisk) && indexOf(id) >= 0) {
      askStoredChange(id);
      return;
    }
    show(err);
  };
  r.Toast = d.Report.Toast;
  d.Report = std::move(r);
  return d;
}

int Workspace::indexOf(const std::string& id) {
  for (int i = 0; i < count(); ++i) {
    if (docs[i]->ID() == id) return i;
  }
  return -1;
}

Container* Workspace::Active() {
  if (active < 0 || active >= count()) return nullptr;
  return docs[active].get();
}

std::string Workspace::ActiveTitle() {
  Container* c = Active();
  return c != nullptr ? c->Title() : "";
}

void Workspace::Activate(int index) {
  if (index >= 0 && index < count()) active = index;
}

void Workspace::Step(int step) {
  int n = count();
  if (n == 0) return;
  // The remainder of a negative number is negative in C++, hence the second step. With 3 tabs,
  // active 0 and step -1, r is -1 and (3 - 1) % 3 gives 2, the last tab.
  int r = (active + step) % n;
  active = (n + r) % n;
}

// Settling comes before the dirty check, so that a value still being typed counts. With no confirm
// callback set, the tab closes without a question.
void Workspace::requestClose(int index) {
  if (index < 0 || index >= count()) return;
  // A cell in edit is a change to ask about, not one to lose.
  Settle();
  std::string id = docs[index]->ID();
  if (docs[index]->Dirty() && confirm) {
    // By id: tabs opened or closed before the answer move the indices.
    confirm("Unsaved changes",
            base::Quote(docs[index]->Title()) + " has unsaved changes. Close anyway?",
            [this, id] { CloseByID(id); });
    return;
  }
  drop(index);
}

// Closes the tabs that pick selects, with one question for all of them. The ids are collected
// first since each drop shifts the later indices, and CloseByID passes over a tab that went away
// before the answer.
void Workspace::closeWhere(const std::function<bool(int)>& pick) {
  Settle();
  std::vector<std::string> ids;
  int dirty = 0;
  for (int i = 0; i < count(); ++i) {
    if (!pick(i)) continue;
    ids.push_back(docs[i]->ID());
    if (docs[i]->Dirty()) dirty++;
  }
  if (ids.empty()) return;
  auto closeAll = [this, ids] {
    for (const auto& id : ids) CloseByID(id);
  };
  if (dirty > 0 && confirm) {
    confirm("Unsaved changes",
            dirty == 1 ? std::string("1 tab has unsaved changes. Close anyway?")
                       : base::Sprintf("%d tabs have unsaved changes. Close anyway?", dirty),
            closeAll);
    return;
  }
  closeAll();
}

std::vector<zui::MenuItem> Workspace::tabMenu(int index) {
  if (index < 0 || index >= count()) return {};
  int n = count();
  bool anyClean = false;
  // Decides only whether Close Saved is enabled; which tabs are clean is checked again when the
  // item is chosen.
  for (auto& d : docs) anyClean = anyClean || !d->Dirty();
  std::vector<zui::MenuItem> items;
  auto item = [](std::string label, bool enabled, std::function<void()> run) {
    zui::MenuItem m;
    m.Label = std::move(label);
    m.Disabled = !enabled;
    m.OnSelect = std::move(run);
    return m;
  };
  // The menu's actions find their tab by id when chosen: a reload while the menu is open moves
  // the indices, and a tab gone meanwhile takes nothing with it.
  const std::string id = docs[index]->ID();
  // Turns a rule on two indices, the candidate's and the menu tab's, into an action. With the menu
  // tab at 2 of 5, i > at picks 3 and 4.
  auto relative = [this, id](std::function<bool(int, int)> keep) {
    return [this, id, keep] {
      const int at = indexOf(id);
      if (at < 0) return;
      closeWhere([at, keep](int i) { return keep(i, at); });
    };
  };
  items.push_back(item("Close", true, [this, id] {
    if (int at = indexOf(id); at >= 0) requestClose(at);
  }));
  items.push_back(item("Close Others", n >= 2, relative([](int i, int at) { return i != at; })));
  items.push_back(
      item("Close to the Right", index < n - 1, relative([](int i, int at) { return i > at; })));
  items.push_back(
      item("Close to the Left", index > 0, relative([](int i, int at) { return i < at; })));
  zui::MenuItem sep;
  sep.Separator = true;
  items.push_back(sep);
  // Picks after settling and takes clean tabs only, so closeWhere counts no dirty ones and asks
  // nothing.
  items.push_back(item("Close Saved", anyClean,
                       [this] { closeWhere([this](int i) { return !docs[i]->Dirty(); }); }));
  items.push_back(item("Close All", true, [this] { closeWhere([](int) { return true; }); }));
  return items;
}

// Closes without asking, dirty or not; the question, where there is one, has been answered by
// then.
void Workspace::CloseByID(const std::string& id) {
  if (int at = indexOf(id); at >= 0) drop(at);
}

// Closes every editor without asking, so unsaved edits are lost; a caller that wants a question
// has to put it first.
void Workspace::CloseAll() {
  Settle();
  for (auto& d : docs) d->Close();
  docs.clear();
  tabs.clear();
  stored.clear();
  active = 0;
  zelk::ui::ReleaseFreeHeapSoon();
}

void Workspace::drop(int index) {
  if (index < 0 || index >= count()) return;
  // Written while the editor is there to take it: a cell left in edit would otherwise be
  // committed when the focus leaves it, into the editor gone by then.
  Settle();
  // The id comes from the editor, so the record has to go before the editor is erased.
  stored.erase(docs[index]->ID());
  docs[index]->Close();
  docs.erase(docs.begin() + index);
  tabs.erase(tabs.begin() + index);
  // Keeps the same document active when an earlier tab goes: with active 3, closing 1 gives 2.
  // Closing the active tab leaves the index alone, so its right neighbour takes over, or the new
  // last tab if there was none. With no tabs left, it ends at 0.
  if (index < active) active--;
  if (active >= count()) active = count() - 1;
  if (active < 0) active = 0;
  // A closed editor frees its documents, responses and views at once, its widget states with
  // the next frame and its threads' share as they end: give those pages back then.
  zelk::ui::ReleaseFreeHeapSoon();
}

std::pair<std::vector<std::string>, std::string> Workspace::OpenIDs() {
  std::vector<std::string> ids;
  for (auto& d : docs) ids.push_back(d->ID());
  Container* a = Active();
  return {ids, a != nullptr ? a->ID() : ""};
}

bool Workspace::HasDirty() { return DirtyCount() > 0; }

int Workspace::DirtyCount() {
  int n = 0;
  for (auto& d : docs) n += d->Dirty() ? 1 : 0;
  return n;
}

// Settles first so that the cell in edit is part of what is saved. The error comes back as a
// result here, while an editor's own save button goes through its reporter; both treat a changed
// file alike.
void Workspace::SaveActive() {
  Settle();
  Container* c = Active();
  if (c == nullptr) return;
  if (auto st = c->Save(); !st) saveFailed(c->ID(), st.error());
}

// The question needs a tab to overwrite from or reload, so a changed file whose tab is closed is
// shown as a plain error.
void Workspace::saveFailed(const std::string& id, const base::Error& err) {
  if (err.Is(container::kChangedOnDisk) && indexOf(id) >= 0) {
    askStoredChange(id);
    return;
  }
  if (deps) deps().ShowError(err);
}

// Only puts the question and returns; the write or the reload happens later in the chosen action.
// Those actions carry the id, not the index, because tabs can move while the dialog is open.
void Workspace::askStoredChange(const std::string& id) {
  const int at = indexOf(id);
  auto copy = stored.find(id);
  if (at < 0 || copy == stored.end() || !copy->second) return;
  container::Deps d = deps ? deps() : container::Deps{};
  zui::DialogHost* dialogs = d.Dialogs ? d.Dialogs() : nullptr;
  const std::string name = base::Quote(docs[at]->Title());
  const bool gone = copy->second->Gone();
  if (dialogs == nullptr) {
    // Nobody to ask: nothing is written.
    d.ShowError(base::Error(name + (gone ? " was deleted on disk; it was not saved"
                                         : " changed on disk; it was not saved")));
    return;
  }
  std::string message =
      gone ? name +
                 " was deleted on disk since this tab read it. Overwrite writes the tab's copy "
                 "again; Reload from disk closes the tab."
           : name +
                 " changed on disk since this tab read it. Overwrite the file with the tab's "
                 "copy, or reload the file and drop the tab's edits?";
  std::vector<zui::DialogAction> actions;
  actions.push_back({"Cancel", false, false, false, nullptr});
  actions.push_back({"Reload from disk", false, false, false, [this, id] { reloadTab(id); }});
  actions.push_back({"Overwrite", true, false, false, [this, id] { overwrite(id); }});
  dialogs->ShowChoice("Changed on disk", message, std::move(actions), nullptr);
}

// Saves over the changed file by first accepting its present state as the known one. The checks
// are repeated because the tab may have been closed while the question was open.
void Workspace::overwrite(const std::string& id) {
  const int at = indexOf(id);
  auto copy = stored.find(id);
  if (at < 0 || copy == stored.end() || !copy->second) return;
  // Holds the record by its own pointer, so it stays alive even if the map entry is erased during
  // the save.
  const std::shared_ptr<container::StoredCopy> seen = copy->second;
  // A file gone from where the tab read it may be elsewhere now (its folder renamed): the
  // workspace is read again so that the write goes where the document is.
  if (seen->Gone()) {
    container::Deps d = deps ? deps() : container::Deps{};
    if (d.Catalog != nullptr && d.Catalog->Load() && onTrees) onTrees();
  }
  // A copy of the contents, not of the pointer: after a failed save it is written back into the
  // same object, which the editor's callbacks share.
  const container::StoredCopy before = *seen;
  seen->Accept();
  if (auto st = docs[at]->Save(); !st) {
    // Nothing was written: the next save asks again.
    *seen = before;
    saveFailed(id, st.error());
  }
}

// Finds the current document in the catalog by id, with requests as the default for kinds not
// named. Returns nothing when there is no catalog or it has no such document.
std::optional<openSpec> Workspace::specFromCatalog(const std::string& id, const std::string& kind) {
  container::Deps d = deps ? deps() : container::Deps{};
  if (d.Catalog == nullptr) return std::nullopt;
  openSpec s;
  if (kind == container::kKindEnvironment) {
    s.environment = d.Catalog->EnvironmentByID(id);
    if (!s.environment) return std::nullopt;
  } else if (kind == container::kKindTestCase) {
    s.testCase = d.Catalog->TestCaseByID(id);
    if (!s.testCase) return std::nullopt;
  } else if (kind == container::kKindCollection) {
    s.collection = d.Catalog->CollectionByID(id);
    if (!s.collection) return std::nullopt;
  } else {
    s.request = d.Catalog->RequestByID(id);
    if (!s.request) return std::nullopt;
  }
  return s;
}

// Drops the tab's edits for what is on disk, in the order load, look up, build, swap. The old
// editor is closed only once the new one exists, so a failed load or build leaves the tab as it
// was.
void Workspace::reloadTab(const std::string& id) {
  if (indexOf(id) < 0) return;
  Settle();
  container::Deps d = deps ? deps() : container::Deps{};
  if (d.Catalog != nullptr) {
    if (auto st = d.Catalog->Load(); !st) {
      // The lists stay as they were: the tab keeps its copy rather than reopen a stale one.
      d.ShowError(st);
      return;
    }
  }
  if (onTrees) onTrees();
  // Searched again, since settling, loading and the tree callback can run code that moves or
  // closes tabs.
  const int at = indexOf(id);
  if (at < 0) return;
  std::optional<openSpec> spec = specFromCatalog(id, docs[at]->Kind());
  // The document is no longer in the catalog, so there is nothing to reopen and the tab goes.
  if (!spec) {
    drop(at);
    return;
  }
  // Made after the load, so that the new record of the file belongs to the item just looked up.
  spec->deps = containerDeps(id);
  auto made = openContainer(*spec);
  if (!made) {
    d.ShowError(made.error());
    return;
  }
  docs[at]->Close();
  // Replaced in place: the tab keeps its position, and active need not change.
  docs[at] = std::move(*made);
  stored[id] = spec->deps.Stored;
  tabs[at].Title = base::Printable(docs[at]->Title());
  tabs[at].Modified = docs[at]->Dirty();
  zelk::ui::ReleaseFreeHeapSoon();
}

void Workspace::SendActive() {
  Settle();
  if (Container* c = Active()) c->Send();
}

zui::ViewPtr Workspace::Layout(zui::Ctx& ctx) {
  const zelk::theme::Theme* th = ctx.Theme();
  if (docs.empty()) return emptyWorkspace(ctx);
  // Guards the docs[active] below; docs is known not to be empty here.
  if (active < 0 || active >= count()) active = 0;
  // Title and dirty mark are read from the editors at each layout, so the strip is right even if
  // an editor changed without reporting it. Icon and tooltip are set only for editors that offer
  // them.
  for (int i = 0; i < count(); ++i) {
    Container* c = docs[i].get();
    tabs[i].Modified = c->Dirty();
    tabs[i].Title = base::Printable(c->Title());
    if (auto* iconer = dynamic_cast<container::TabIconer*>(c); iconer && th) {
      auto [icon, colour] = iconer->TabIcon(*th);
      tabs[i].Icon = icon;
      tabs[i].IconColor = colour;
    }
    if (auto* tipper = dynamic_cast<container::TabTooltiper*>(c)) {
      tabs[i].Tooltip = base::Printable(tipper->TabTooltip());
    }
  }
  zui::ViewPtr body = docs[active]->Layout(ctx);
  if (!body) body = zui::Column();
  auto strip =
      zui::Tabs("workspace-tabs", tabs)
          ->Closable(true)
          ->Attached()
          ->Selected(active)
          ->OnSelectItem([this](int64_t i, const std::string&) { Activate(static_cast<int>(i)); })
          ->OnTabClose([this](int64_t i) { requestClose(static_cast<int>(i)); })
          ->OnTabContextMenu([this](int64_t i) { return tabMenu(static_cast<int>(i)); });
  if (th != nullptr) strip->TabBackground(th->Surface);
  return zui::Column(strip, zui::Column(body)->Grow(1))->Grow(1)->Background(zui::TokenSurface);
}

// The list is a snapshot: labels and enabled states hold for the moment of the call, while most
// actions read the active tab when run. It has to be built again after tabs change.
std::vector<zui::CommandPtr> Workspace::commands(zui::Ctx& ctx, bool visible,
                                                 const std::function<void()>& show) {
  int n = count();
  // Commands on the current tab need the workspace on screen. Go to Tab asks only for an open tab,
  // because choosing one calls show first.
  bool usable = visible && n > 0;
  std::vector<zui::CommandPtr> out;
  out.push_back(zui::Section("Tabs"));
  // The command keeps this pointer, so the context must outlive the list.
  zui::Ctx* c = &ctx;
  out.push_back(zui::Item("tab.goto", "Go to Tab\u2026")
                    ->Icon(icons::Search)
                    ->Shortcut("\u2318P")
                    ->Enabled(n > 0)
                    ->Run([c] {
                      if (auto* cmds = c->Commands()) cmds->ShowScope("tabs", "Go to tab\u2026");
                    }));
  out.push_back(zui::Item("tab.close", "Close Tab")
                    ->Icon(icons::X)
                    ->Shortcut("\u2318W")
                    ->Enabled(usable)
                    ->Run([this] { requestClose(active); }));
  out.push_back(
      zui::Item("tab.closeOthers", "Close Other Tabs")->Enabled(usable && n > 1)->Run([this] {
        // Copied so that the tab to keep is fixed before closeWhere settles and picks.
        int keep = active;
        closeWhere([keep](int i) { return i != keep; });
      }));
  out.push_back(zui::Item("tab.closeAll", "Close All Tabs")->Enabled(usable)->Run([this] {
    closeWhere([](int) { return true; });
  }));
  out.push_back(zui::Item("tab.next", "Next Tab")
                    ->Icon(icons::ChevronRight)
                    ->Shortcut("\u2318\u21e7]")
                    ->Enabled(usable && n > 1)
                    ->Run([this] { Step(1); }));
  out.push_back(zui::Item("tab.prev", "Previous Tab")
                    ->Icon(icons::ChevronLeft)
                    ->Shortcut("\u2318\u21e7[")
                    ->Enabled(usable && n > 1)
                    ->Run([this] { Step(-1); }));
  // Digits 1 to 8 mean that position and 9 means the last tab. With 12 tabs, 8 activates index 7
  // and 9 activates index 11; with 3 tabs, 4 to 8 are disabled and 9 activates index 2.
  for (int k = 1; k <= 9; ++k) {
    out.push_back(zui::Cmd(base::Sprintf("tab.jump.%d", k))
                      ->Shortcut(base::Sprintf("\u2318%d", k))
                      ->Hidden(true)
                      ->Enabled(usable && (k == 9 || k <= n))
                      ->Run([this, k] {
                        if (k == 9) {
                          Activate(count() - 1);
                        } else {
                          Activate(k - 1);
                        }
                      }));
  }
  out.push_back(zui::Section("Open tabs")->Scope("tabs"));
  for (int i = 0; i < n; ++i) {
    std::string kind = docs[i]->Kind();
    std::string detail = kindLabel(kind);
    if (docs[i]->Dirty()) detail += " \u00b7 unsaved";
    if (i == active) detail += " \u00b7 current";
    out.push_back(zui::Item(base::Sprintf("tab.open.%d", i), base::Printable(docs[i]->Title()))
                      ->Detail(detail)
                      ->Icon(kindIcon(kind))
                      ->Scope("tabs")
                      ->Run([this, i, show] {
                        if (show) show();
                        Activate(i);
                      }));
  }
  return out;
}

}  // namespace tavlen::ui
