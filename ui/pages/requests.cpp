/*
 * Runs the side panel of saved requests: a tree of collections and standalone requests, the menus
 * and drag and drop that change them, and the handover to the document tabs. Tree rows hold a kind
 * and an id, and actions on a row look the item up in the catalog again, so a row whose item is
 * gone leads to nothing. Changes go to the repository first; on success refresh reloads the
 * catalog and rebuilds the tree, then the item is opened, closed or expanded. A failed write goes
 * to the err callback. NewRequestsPage must set up the tree before the first Rebuild.
 */
#include "ui/pages/requests.hpp"

#include <algorithm>
#include <string_view>
#include <unordered_map>

#include "base/encoding.hpp"
#include "base/printable.hpp"
#include "internal/domain/collection.hpp"
#include "internal/domain/request.hpp"
#include "internal/domain/request_name.hpp"
#include "internal/logger/logger.hpp"
#include "ui/icons/badge.hpp"
#include "ui/pages/side_pages.hpp"
#include "zelk/icons/builtin.hpp"
#include "zelk/theme/theme.hpp"
#include "zelk/ui/core/node.hpp"
#include "zelk/ui/core/token.hpp"
#include "zelk/ui/panes/splitter.hpp"
#include "zelk/ui/widgets/menu_button.hpp"
#include "zelk/ui/widgets/text.hpp"
#include "zelk/ui/widgets/text_field.hpp"

namespace tavlen::pages {

namespace zui = zelk::ui;
namespace zicons = zelk::icons;
using zui::TreeNode;
using zui::TreeNodePtr;

namespace {

// These strings are the values of NodeRef::Kind on this page. The import code compares kinds with
// the same literals written out, so a change here must be made there too.
constexpr std::string_view kCollection = "Collection";
constexpr std::string_view kRequest = "Request";

zui::NodePtr withID(zui::NodePtr n, std::string id) {
  n->id = std::move(id);
  return n;
}

domain::Request newRequestOfKind(const std::string& kind) {
  if (kind == "grpc") return domain::NewGRPCRequest("New Request");
  if (kind == "graphql") return domain::NewGraphQLRequest("New Request");
  if (kind == "websocket") return domain::NewWebSocketRequest("New Request");
  return domain::NewHTTPRequest("New Request");
}

}  // namespace

std::optional<NodeRef> refOf(const TreeNodePtr& node) {
  if (!node) return std::nullopt;
  if (const auto* ref = std::any_cast<NodeRef>(&node->Data)) return *ref;
  return std::nullopt;
}

void reloadCatalog(const std::function<base::Status()>& load) {
  // The change itself is written; the tree is rebuilt from what the catalog still holds.
  if (auto st = load(); !st) logger::Warn("reloading the workspace: " + st.error().Message());
}

TreeNodePtr newRootNode() {
  auto root = std::make_shared<TreeNode>();
  root->Label = "root";
  // Data is a plain string, not a NodeRef, so refOf gives nothing for the root. The tree loader
  // depends on that to tell the root from a collection.
  root->Data = std::string("root");
  return root;
}

Requests::Requests(repository::RepositoryV2* repo, RequestsCatalog* cat, workspace* ws,
                   std::function<zui::FileDialog*()> files,
                   std::function<zui::DialogHost*()> dialogs,
                   std::function<void(const base::Error&)> err)
    : repo(repo),
      cat(cat),
      ws(ws),
      files(std::move(files)),
      dialogs(std::move(dialogs)),
      err(std::move(err)) {}

std::unique_ptr<Requests> NewRequestsPage(repository::RepositoryV2* repo, RequestsCatalog* cat,
                                          workspace* ws,
                                          std::function<zui::FileDialog*()> files,
                                          std::function<zui::DialogHost*()> dialogs,
                                          std::function<void(const base::Error&)> err) {
  auto p = std::make_unique<Requests>(repo, cat, ws, std::move(files), std::move(dialogs),
                                      std::move(err));
  p->tree = zui::NewTree(newRootNode());
  // The callbacks hold the bare page pointer. It stays valid when the unique_ptr is moved, since
  // the page itself stays in place on the heap, but the callbacks must not run after the page is
  // destroyed.
  Requests* self = p.get();
  p->tree->IconFor = [self](const TreeNode& n, bool open) { return self->iconFor(n, open); };
  p->tree->OnActivate = [self](const TreeNodePtr& n) { self->activate(n); };
  p->tree->ContextMenu = [self](const TreeNodePtr& n) { return self->menu(n); };
  p->tree->CanDrop = [self](const zui::DropEvent& ev) { return self->canDrop(ev); };
  p->tree->OnDrop = [self](const zui::DropEvent& ev) { self->drop(ev); };
  p->Rebuild();
  return p;
}

void Requests::refresh() {
  reloadCatalog([this] { return cat->Load(); });
  Rebuild();
}

void Requests::Rebuild() {
  std::vector<TreeNodePtr> top;
  for (const auto& col : cat->AllCollections()) {
    auto n = std::make_shared<TreeNode>();
    n->Label = base::Printable(col->MetaData.Name);
    n->Icon = zicons::Folder;
    n->Data = NodeRef{std::string(kCollection), col->MetaData.ID};
    top.push_back(std::move(n));
  }
  for (const auto& req : cat->StandaloneRequests()) top.push_back(requestNode(req));

  // The loader must be in place before SetRoot below. The root gets the prepared top rows, a
  // collection is looked up by id when its rows are wanted, and a request or a vanished collection
  // gets no children.
  tree->Loader = [this, top](const TreeNodePtr& node) -> std::vector<TreeNodePtr> {
    std::optional<NodeRef> ref = refOf(node);
    if (!ref) return top;
    std::vector<TreeNodePtr> out;
    if (ref->Kind != kCollection) return out;
    CollectionPtr col = cat->CollectionByID(ref->ID);
    if (!col) return out;
    // The aliasing pointer points at a request inside the collection but shares ownership of the
    // whole collection, so the request stays valid while the row is built.
    for (const auto& r : col->Spec.Requests) out.push_back(requestNode(RequestPtr(col, &r)));
    return out;
  };

  // The expanded ids must be read before SetRoot replaces the old nodes. The new nodes are
  // different objects, so the id is what carries the state over. With A open and B closed, only
  // A's id is kept and only A is opened again.
  std::vector<std::string> expanded;
  if (TreeNodePtr old = tree->Root()) {
    for (const auto& child : old->Children) {
      std::optional<NodeRef> ref = refOf(child);
      if (ref && child->Expanded()) expanded.push_back(ref->ID);
    }
  }
  tree->SetRoot(newRootNode());
  expandCollections(expanded);
  tree->SetFilter(query);
  tree->Rebuild();
}

void Requests::expandCollections(const std::vector<std::string>& ids) {
  TreeNodePtr root = tree->Root();
  if (!root) return;
  for (const auto& child : root->Children) {
    std::optional<NodeRef> ref = refOf(child);
    if (!ref || child->Leaf || child->Expanded()) continue;
    if (std::find(ids.begin(), ids.end(), ref->ID) != ids.end()) tree->SetExpanded(child, true);
  }
}

TreeNodePtr Requests::requestNode(const RequestPtr& req) const {
  auto n = std::make_shared<TreeNode>();
  n->Label = base::Printable(domain::RequestDisplayName(req.get()));
  n->Icon = ui::icons::Badge(req.get());
  n->Leaf = true;
  n->Data = NodeRef{std::string(kRequest), req->MetaData.ID};
  return n;
}

// Refreshes the names of request rows that are already loaded, without loading more. Collection
// rows keep the label Rebuild gave them until the next Rebuild.
void Requests::syncTreeLabels() {
  TreeNodePtr root = tree->Root();
  if (!root) return;
  // Runs every frame over every loaded row: one index of the catalog, not a search per row.
  std::vector<RequestPtr> all = cat->AllRequests();
  // The keys are views of the ids inside the requests and the values point at elements of all, so
  // all must stay unchanged while the map is in use. If two requests share an id, emplace keeps
  // the first.
  std::unordered_map<std::string_view, const RequestPtr*> byID;
  byID.reserve(all.size());
  for (const auto& r : all) {
    if (r) byID.emplace(r->MetaData.ID, &r);
  }
  auto walk = [&](auto& self, const TreeNodePtr& n) -> void {
    for (const auto& child : n->Children) {
      const auto* ref = std::any_cast<NodeRef>(&child->Data);
      if (ref != nullptr && ref->Kind == kRequest) {
        if (auto it = byID.find(ref->ID); it != byID.end()) {
          child->Label = base::Printable(domain::RequestDisplayName(it->second->get()));
        }
      }
      self(self, child);
    }
  };
  walk(walk, root);
}

zui::TreeIcon Requests::iconFor(const TreeNode& node, bool open) const {
  const zelk::theme::Theme* th = zelk::theme::Current();
  const auto* ref = std::any_cast<NodeRef>(&node.Data);
  if (ref != nullptr && ref->Kind == kRequest) {
    // The badge comes from the catalog's current request, so it follows catalog changes without a
    // rebuild. The icon stored on the node, in the muted colour, serves when the id is no longer
    // found.
    if (RequestPtr req = cat->RequestByID(ref->ID)) {
      return {ui::icons::Badge(req.get()), ui::icons::Color(req.get(), th)};
    }
    if (!node.Icon.Empty()) return {node.Icon, th->ForegroundMuted};
    return {ui::icons::Badge(nullptr), ui::icons::Color(nullptr, th)};
  }
  if (ref != nullptr && ref->Kind == kCollection) {
    if (open) return {node.OpenIcon.Empty() ? zicons::FolderOpen : node.OpenIcon, th->Accent};
    return {node.ClosedIcon.Empty() ? zicons::Folder : node.ClosedIcon, th->Accent};
  }
  return {node.Icon.Empty() ? zicons::File : node.Icon, th->ForegroundMuted};
}

void Requests::activate(const TreeNodePtr& node) {
  std::optional<NodeRef> ref = refOf(node);
  if (!ref) return;
  if (ref->Kind == kRequest) {
    if (RequestPtr req = cat->RequestByID(ref->ID)) ws->OpenRequest(req);
  } else if (ref->Kind == kCollection) {
    if (CollectionPtr col = cat->CollectionByID(ref->ID)) ws->OpenCollection(col);
  }
}

// Turns the row and position into a destination. A request row stands for the place it is in: its
// collection, or the top level if it has none. A collection row takes the request only on
// DropInto; before or after it means the top level. No target row means the top level too. A
// collection id the catalog no longer knows refuses the drop.
std::optional<CollectionPtr> Requests::dropCollection(const zui::DropEvent& ev) const {
  std::optional<NodeRef> target = refOf(ev.Target);
  if (!target) return CollectionPtr{};
  if (target->Kind == kRequest) {
    std::optional<NodeRef> parent = refOf(ev.Target->Parent());
    if (parent && parent->Kind == kCollection) {
      CollectionPtr col = cat->CollectionByID(parent->ID);
      if (!col) return std::nullopt;
      return col;
    }
    return CollectionPtr{};
  }
  if (target->Kind == kCollection) {
    if (ev.Pos != zui::DropInto) return CollectionPtr{};
    CollectionPtr col = cat->CollectionByID(target->ID);
    if (!col) return std::nullopt;
    return col;
  }
  return std::nullopt;
}

// Shared by canDrop and drop, so what is offered and what is carried out follow the same rules.
// Only requests can be moved.
std::optional<Requests::dropPlan> Requests::resolveDrop(const zui::DropEvent& ev) const {
  std::optional<NodeRef> source = refOf(ev.Source);
  if (!source || source->Kind != kRequest) return std::nullopt;
  RequestPtr req = cat->RequestByID(source->ID);
  if (!req) return std::nullopt;
  std::optional<CollectionPtr> to = dropCollection(ev);
  if (!to) return std::nullopt;
  std::string toID = *to ? (*to)->MetaData.ID : std::string();
  // A move to where the request already is gets refused, so rows cannot be reordered. An empty id
  // stands for the top level on both sides: a standalone s2 dropped before collection A gives an
  // empty toID, equal to its own empty CollectionID.
  if (toID == req->CollectionID) return std::nullopt;
  return dropPlan{req, *to};
}

bool Requests::canDrop(const zui::DropEvent& ev) const { return resolveDrop(ev).has_value(); }

void Requests::drop(const zui::DropEvent& ev) {
  std::optional<dropPlan> plan = resolveDrop(ev);
  if (!plan) return;
  CollectionPtr from =
      plan->request->CollectionID.empty() ? nullptr : cat->CollectionByID(plan->request->CollectionID);
  domain::Request moved = *plan->request;
  if (auto st = repo->MoveRequest(moved, from.get(), plan->to.get()); !st) {
    fail(st.error());
    return;
  }
  refresh();
  // The refresh replaced the nodes, so the target is opened by id. A move to the top level has
  // nothing to open.
  if (plan->to) expandCollections({plan->to->MetaData.ID});
}

std::vector<zui::MenuItem> Requests::newMenuItems() {
  auto make = [this](std::string kind) { return [this, kind] { createRequest(kind, "", ""); }; };
  std::vector<zui::MenuItem> items;
  items.push_back(zui::MenuItem{.Label = "HTTP request", .OnSelect = make("http")});
  items.push_back(zui::MenuItem{.Label = "gRPC request", .OnSelect = make("grpc")});
  items.push_back(zui::MenuItem{.Label = "GraphQL request", .OnSelect = make("graphql")});
  items.push_back(zui::MenuItem{.Label = "WebSocket request", .OnSelect = make("websocket")});
  items.push_back(zui::MenuItem{.Separator = true});
  items.push_back(zui::MenuItem{.Label = "Collection", .OnSelect = [this] { createCollection(); }});
  return items;
}

std::vector<zui::MenuItem> Requests::menu(const TreeNodePtr& node) {
  // No node, or one without a reference, gives an empty kind: the items for creating and importing
  // remain, and new requests go to the top level.
  NodeRef ref = refOf(node).value_or(NodeRef{});
  std::vector<zui::MenuItem> items;
  if (ref.Kind == kCollection) {
    items.push_back(zui::MenuItem{.Label = "Open", .OnSelect = [this, node] { activate(node); }});
  }
  for (auto [label, kind] : {std::pair{"New HTTP request", "http"}, std::pair{"New gRPC request", "grpc"},
                             std::pair{"New GraphQL request", "graphql"},
                             std::pair{"New WebSocket request", "websocket"}}) {
    // The closure copies the kind and the reference instead of keeping the node, so a tree rebuild
    // before the click leaves it usable; the id is looked up again on selection.
    items.push_back(zui::MenuItem{.Label = label, .OnSelect = [this, kind = std::string(kind), ref] {
                                    createRequest(kind, ref.Kind, ref.ID);
                                  }});
  }
  items.push_back(zui::MenuItem{.Label = "New collection", .OnSelect = [this] { createCollection(); }});
  items.push_back(zui::MenuItem{.Label = "Import", .OnSelect = [this] { importFile(); }});
  items.push_back(zui::MenuItem{.Label = "Import curl",
                                .OnSelect = [this, ref] { importCurl(ref.Kind, ref.ID); }});
  if (ref.Kind == kRequest || ref.Kind == kCollection) {
    items.push_back(
        zui::MenuItem{.Label = "Duplicate", .OnSelect = [this, ref] { duplicateRef(ref.Kind, ref.ID); }});
    items.push_back(
        zui::MenuItem{.Label = "Delete", .OnSelect = [this, ref] { deleteRef(ref.Kind, ref.ID); }});
  }
  return items;
}

// Only a collection node gives the new request a home. Asked on a request inside collection A, it
// still creates a standalone one, unlike the curl import, which uses that request's collection. A
// collection that has gone also leads to a standalone request.
void Requests::createRequest(const std::string& kind, const std::string& nodeKind,
                             const std::string& nodeID) {
  domain::Request req = newRequestOfKind(kind);
  CollectionPtr col;
  if (nodeKind == kCollection) col = cat->CollectionByID(nodeID);
  if (col) {
    req.CollectionID = col->MetaData.ID;
    req.CollectionName = col->MetaData.Name;
  }
  createAndOpen(std::move(req), col);
}

void Requests::createAndOpen(domain::Request req, const CollectionPtr& col) {
  if (auto st = repo->CreateRequest(req, col.get()); !st) {
    fail(st.error());
    return;
  }
  refresh();
  RequestPtr created = cat->RequestByID(req.MetaData.ID);
  // The catalog's own copy is preferred after the reload. If the reload did not bring it, the
  // request just written is opened instead, so a tab is opened either way.
  ws->OpenRequest(created ? created : std::make_shared<const domain::Request>(req));
}

void Requests::createCollection() {
  domain::Collection col = domain::NewCollection("New Collection");
  col.ApiVersion = "v1";
  col.Kind = "Collection";
  col.MetaData.ID = base::NewUUID();
  col.Spec.Requests.clear();
  if (auto st = repo->CreateCollection(col); !st) {
    fail(st.error());
    return;
  }
  refresh();
  CollectionPtr created = cat->CollectionByID(col.MetaData.ID);
  ws->OpenCollection(created ? created : std::make_shared<const domain::Collection>(col));
}

// A request copy stays in the collection of its source, or at the top level if the source has
// none.
void Requests::duplicateRef(const std::string& kind, const std::string& id) {
  if (kind == kRequest) {
    RequestPtr src = cat->RequestByID(id);
    if (!src) return;
    domain::Request copy = src->Clone();
    copy.MetaData.Name = src->MetaData.Name + " (copy)";
    createAndOpen(std::move(copy), src->CollectionID.empty() ? nullptr
                                                          : cat->CollectionByID(src->CollectionID));
    return;
  }
  if (kind == kCollection) {
    CollectionPtr src = cat->CollectionByID(id);
    if (!src) return;
    domain::Collection copy = src->Clone();
    if (auto st = repo->CreateCollection(copy); !st) {
      fail(st.error());
      return;
    }
    for (const auto& r : copy.Spec.Requests) {
      domain::Request req = r;
      if (auto st = repo->CreateRequest(req, &copy); !st) {
        fail(st.error());
        return;
      }
    }
    refresh();
    CollectionPtr created = cat->CollectionByID(copy.MetaData.ID);
    ws->OpenCollection(created ? created : std::make_shared<const domain::Collection>(copy));
  }
}

// The tab is closed only after the repository has deleted the item, so a failed delete leaves it
// open. Deleting a collection closes the collection's tab; tabs of its requests are not touched
// here.
void Requests::deleteRef(const std::string& kind, const std::string& id) {
  if (kind == kRequest) {
    RequestPtr req = cat->RequestByID(id);
    if (!req) return;
    CollectionPtr col = req->CollectionID.empty() ? nullptr : cat->CollectionByID(req->CollectionID);
    if (auto st = repo->DeleteRequest(*req, col.get()); !st) {
      fail(st.error());
      return;
    }
    ws->CloseByID(id);
  } else if (kind == kCollection) {
    CollectionPtr col = cat->CollectionByID(id);
    if (!col) return;
    if (auto st = repo->DeleteCollection(*col); !st) {
      fail(st.error());
      return;
    }
    ws->CloseByID(id);
  }
  refresh();
}

zui::ViewPtr Requests::side(zui::Ctx& ctx) {
  syncTreeLabels();
  const zelk::theme::Theme* th = ctx.Theme();
  float s = th != nullptr ? th->Spacing.S : 8;
  auto importButton = withID(zui::MenuButton("Import", importMenuItems()), "req-import")
                          ->OnClick([this] { importFile(); });
  auto newButton = withID(zui::MenuButton("New", newMenuItems()), "req-new")
                       ->Primary()
                       ->IconStart(zicons::Plus)
                       ->Placement(zui::PlaceAbove)
                       ->OnClick([this] { createRequest("http", "", ""); });
  auto search = zui::TextField("req-search", query)
                    ->Placeholder("Search...")
                    ->IconStart(zicons::Search)
                    ->Margin(s)
                    ->OnChange([this](const std::string& text) {
                      // The text is kept in query as well as given to the tree, because Rebuild
                      // applies query again after it replaces the root.
                      query = text;
                      tree->SetFilter(text);
                      tree->Rebuild();
                    });
  return zui::Column(zui::Overline("Requests")->Margin(s), sideActions(s, importButton, newButton),
                     search, zui::ViewOf(tree)->Grow(1))
      ->Grow(1)
      ->Gap(s)
      ->Background(zui::TokenChrome);
}

zui::ViewPtr Requests::Layout(zui::Ctx& ctx) {
  zui::ViewPtr tabs = ws->Layout(ctx);
  return sideSplit("req-page-split", SideOpen, SideOpen ? side(ctx) : nullptr, tabs);
}

}  // namespace tavlen::pages
