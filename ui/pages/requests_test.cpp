/*
 * Drives the requests page inside a complete test app and checks both what the tree shows and what
 * the catalog holds afterwards. A base fixture seeds two collections and two standalone requests
 * through the repository, loads the catalog and rebuilds the page; a second fixture adds files to
 * import. Tests name items by label, with ids giving the matching id, and the page's errors are
 * collected for checking. Page actions refresh on their own, while direct repository writes need a
 * catalog load and, for the tree, a Rebuild.
 */
#include "ui/pages/requests.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/file.hpp"
#include "internal/domain/collection.hpp"
#include "internal/domain/request.hpp"
#include "internal/importer/importer.hpp"
#include "ui/app.hpp"
#include "ui/testkit/testkit.hpp"
#include "zelk/uitest/driver.hpp"

namespace tavlen::pages {
namespace {

namespace fs = std::filesystem;
namespace zui = zelk::ui;
using ui::testkit::TestApp;

// Collections A (a1, a2) and B (b1), standalone s1 and s2.
class RequestsPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app = &t.Build();
    ASSERT_FALSE(app->initErr);
    colA = seedCollection("A", {"a1", "a2"});
    colB = seedCollection("B", {"b1"});
    for (const char* name : {"s1", "s2"}) {
      domain::Request r = domain::NewHTTPRequest(name);
      ASSERT_TRUE(app->repo->CreateRequest(r, nullptr));
      ids[name] = r.MetaData.ID;
    }
    // The seeds went straight to the repository, so the catalog must load them before the page can
    // build its tree from it.
    ASSERT_TRUE(app->catalog->Load());
    page = app->requests.get();
    page->err = [this](const base::Error& e) { errors.push_back(e.Message()); };
    page->Rebuild();
  }
  // Uses EXPECT because ASSERT returns without a value and so does not compile in a function that
  // returns one. Ids are keyed by name, so seeded names must differ from each other.
  std::string seedCollection(const std::string& name, std::vector<std::string> requests) {
    domain::Collection c = domain::NewCollection(name);
    EXPECT_TRUE(app->repo->CreateCollection(c));
    for (const auto& rn : requests) {
      domain::Request r = domain::NewHTTPRequest(rn);
      EXPECT_TRUE(app->repo->CreateRequest(r, &c));
      ids[rn] = r.MetaData.ID;
    }
    ids[name] = c.MetaData.ID;
    return c.MetaData.ID;
  }
  // The node of the item, expanding collections to find requests inside them.
  zui::TreeNodePtr node(const std::string& name) {
    // Returns the first label that matches, going through a collection's requests before the next
    // top row. The node belongs to the current tree; a Rebuild creates new nodes, so tests look
    // nodes up again after an action.
    for (const auto& top : page->tree->Root()->Children) {
      if (top->Label == name) return top;
      if (!top->Leaf) {
        // Children are loaded lazily, so a collection's requests must be loaded before they can be
        // found.
        page->tree->ensureLoaded(*top);
        for (const auto& child : top->Children) {
          if (child->Label == name) return child;
        }
      }
    }
    return nullptr;
  }
  // The labels of the visible rows from top to bottom, so expansion and the filter both show in
  // the result.
  std::vector<std::string> rows() {
    std::vector<std::string> out;
    for (const auto& n : page->tree->Rows()) out.push_back(n->Label);
    return out;
  }
  // Reads the catalog, not the tree. An unknown collection gives an empty list.
  std::vector<std::string> requestsOf(const std::string& colID) {
    // Sorted: the catalog lists a collection's requests in its own order.
    std::vector<std::string> out;
    if (auto c = app->catalog->CollectionByID(colID)) {
      for (const auto& r : c->Spec.Requests) out.push_back(r.MetaData.Name);
    }
    std::sort(out.begin(), out.end());
    return out;
  }
  std::vector<std::string> labels(const std::vector<zui::MenuItem>& items) {
    std::vector<std::string> out;
    for (const auto& i : items) out.push_back(i.Separator ? "-" : i.Label);
    return out;
  }

  TestApp t;
  ui::App* app = nullptr;
  Requests* page = nullptr;
  std::string colA, colB;
  std::map<std::string, std::string> ids;
  std::vector<std::string> errors;
};

TEST_F(RequestsPageTest, RebuildKeepsExpandedCollectionsAndTheSearch) {
  EXPECT_EQ(rows(), (std::vector<std::string>{"A", "B", "s1", "s2"}));
  page->tree->SetExpanded(node("A"), true);
  page->createCollection();
  EXPECT_TRUE(errors.empty());
  // A stays open and shows a1 and a2; B was not open, so b1 is not listed.
  EXPECT_EQ(rows(), (std::vector<std::string>{"A", "a1", "a2", "B", "New Collection", "s1", "s2"}));
  // The new collection opened in a tab.
  EXPECT_EQ(t.editors.log->live.back()->title, "New Collection");

  page->query = "a2";
  page->Rebuild();
  EXPECT_EQ(rows(), (std::vector<std::string>{"A", "a2"}));
  // The request is created, but its name does not match the search, so the rows stay the same
  // until the query is cleared.
  page->createRequest("http", "", "");
  EXPECT_EQ(rows(), (std::vector<std::string>{"A", "a2"}));
  page->query.clear();
  page->Rebuild();
  // The seven rows from above plus the new request: A, a1, a2, B, New Collection, New Request, s1
  // and s2.
  EXPECT_EQ(rows().size(), 8u);  // New Request joined the top level
}

// Runs the table through resolveDrop first, which changes nothing, and then performs three real
// moves.
TEST_F(RequestsPageTest, DropsMoveRequestsBetweenCollectionsOnly) {
  struct Case {
    const char* source;
    const char* target;  // "" for below the last row
    zui::DropPos pos;
    const char* want;  // destination name, "top" or "" for refused
  };
  // The refused rows are drops that would leave the request where it is, such as s2 beside s1 or
  // a1 beside a2, and drops whose source is a collection. A request row stands for its own
  // collection, so a1 onto b1 goes to B, while a drop before B itself goes to the top level.
  const Case cases[] = {
      {"s2", "A", zui::DropBefore, ""},  {"s2", "s1", zui::DropAfter, ""},
      {"s2", "s1", zui::DropBefore, ""}, {"a1", "a2", zui::DropAfter, ""},
      {"A", "B", zui::DropInto, ""},     {"A", "", zui::DropInto, ""},
      {"a1", "b1", zui::DropBefore, "B"}, {"a1", "b1", zui::DropAfter, "B"},
      {"a1", "B", zui::DropBefore, "top"}, {"a1", "", zui::DropInto, "top"},
      {"s1", "A", zui::DropInto, "A"},
  };
  for (const Case& c : cases) {
    zui::DropEvent ev{node(c.source), *c.target ? node(c.target) : nullptr, c.pos};
    ASSERT_TRUE(ev.Source) << c.source;
    auto plan = page->resolveDrop(ev);
    std::string got = !plan ? "" : plan->to ? plan->to->MetaData.Name : "top";
    EXPECT_EQ(got, c.want) << c.source << " onto " << c.target << " at " << c.pos;
    EXPECT_EQ(page->canDrop(ev), plan.has_value());
  }

  // The moves, on disk through the repository: s1 into A (A expands), a1 into B, a2 to the top.
  page->drop(zui::DropEvent{node("s1"), node("A"), zui::DropInto});
  EXPECT_EQ(requestsOf(colA), (std::vector<std::string>{"a1", "a2", "s1"}));
  EXPECT_TRUE(node("A")->Expanded());
  page->drop(zui::DropEvent{node("a1"), node("b1"), zui::DropBefore});
  EXPECT_EQ(requestsOf(colB), (std::vector<std::string>{"a1", "b1"}));
  page->drop(zui::DropEvent{node("a2"), nullptr, zui::DropInto});
  EXPECT_EQ(requestsOf(colA), (std::vector<std::string>{"s1"}));
  // The reload reads the moves back from the repository, so the check does not rest on the page's
  // own state.
  ASSERT_TRUE(app->catalog->Load());
  std::vector<std::string> loose;
  for (const auto& r : app->catalog->StandaloneRequests()) loose.push_back(r->MetaData.Name);
  std::sort(loose.begin(), loose.end());
  // s1 went into A and a2 came out of it, so a2 and s2 are left at the top level.
  EXPECT_EQ(loose, (std::vector<std::string>{"a2", "s2"}));
  EXPECT_TRUE(errors.empty());
}

// Compares the whole menus in order, then runs items taken from them by index.
TEST_F(RequestsPageTest, MenusAndWhereNewRequestsGo) {
  std::vector<std::string> common = {"New HTTP request", "New gRPC request", "New GraphQL request",
                                     "New WebSocket request", "New collection", "Import",
                                     "Import curl"};
  EXPECT_EQ(labels(page->menu(nullptr)), common);
  std::vector<std::string> request = common;
  request.insert(request.end(), {"Duplicate", "Delete"});
  EXPECT_EQ(labels(page->menu(node("a1"))), request);
  std::vector<std::string> collection = {"Open"};
  collection.insert(collection.end(), request.begin(), request.end());
  EXPECT_EQ(labels(page->menu(node("A"))), collection);
  EXPECT_EQ(labels(page->newMenuItems()),
            (std::vector<std::string>{"HTTP request", "gRPC request", "GraphQL request",
                                      "WebSocket request", "-", "Collection"}));

  // From a request inside A: standalone. From A itself: inside A.
  page->menu(node("a1"))[0].OnSelect();
  // A keeps its two requests, and the new one joins s1 and s2 as the third standalone request.
  EXPECT_EQ(requestsOf(colA).size(), 2u);
  EXPECT_EQ(app->catalog->StandaloneRequests().size(), 3u);
  // In a collection's menu "Open" is index 0 and "New HTTP request" index 1, so index 2 is the
  // gRPC item.
  page->menu(node("A"))[2].OnSelect();  // "New gRPC request"
  ASSERT_EQ(requestsOf(colA).size(), 3u);
  bool grpc = false;
  for (const auto& r : app->catalog->CollectionByID(colA)->Spec.Requests) {
    grpc |= r.MetaData.Name == "New Request" && r.Spec.GRPC.has_value();
  }
  EXPECT_TRUE(grpc);
  EXPECT_EQ(app->ws->count(), 2);
}

TEST_F(RequestsPageTest, DuplicatesAndDeletes) {
  page->duplicateRef("Request", ids["a1"]);
  EXPECT_EQ(requestsOf(colA), (std::vector<std::string>{"a1", "a1 (copy)", "a2"}));
  page->duplicateRef("Collection", colA);
  auto cols = app->catalog->AllCollections();
  // The page does not name a collection's copy itself, unlike a request's, so there is no space
  // before the bracket here.
  auto copy = std::find_if(cols.begin(), cols.end(),
                           [](const auto& c) { return c->MetaData.Name == "A(copy)"; });
  ASSERT_NE(copy, cols.end());
  EXPECT_EQ(requestsOf((*copy)->MetaData.ID),
            (std::vector<std::string>{"a1", "a1 (copy)", "a2"}));

  // Deleting a collection closes its own tab, not those of its requests.
  app->ws->OpenCollection(app->catalog->CollectionByID(colB));
  app->ws->OpenRequest(app->catalog->RequestByID(ids["b1"]));
  // Four tabs: the copied request, the copied collection, B and b1.
  ASSERT_EQ(app->ws->count(), 4);
  page->deleteRef("Collection", colB);
  EXPECT_EQ(app->ws->count(), 3);
  auto [open, active] = app->ws->OpenIDs();
  EXPECT_NE(std::find(open.begin(), open.end(), ids["b1"]), open.end());
  EXPECT_FALSE(app->catalog->CollectionByID(colB));
  page->deleteRef("Request", ids["s1"]);
  EXPECT_FALSE(app->catalog->RequestByID(ids["s1"]));
  // A stale id does nothing.
  page->deleteRef("Request", ids["s1"]);
  page->duplicateRef("Request", ids["s1"]);
  EXPECT_TRUE(errors.empty());
}

TEST_F(RequestsPageTest, RequestLabelsFollowAReloadCollectionLabelsWaitForARebuild) {
  page->tree->SetExpanded(node("A"), true);
  // Catalog items are const, so the test edits copies and writes those.
  domain::Request a1 = *app->catalog->RequestByID(ids["a1"]);
  a1.MetaData.Name = "renamed";
  domain::Collection a = *app->catalog->CollectionByID(colA);
  ASSERT_TRUE(app->repo->UpdateRequest(a1, &a));
  a.MetaData.Name = "Renamed A";
  ASSERT_TRUE(app->repo->UpdateCollection(a));
  // Only the catalog is loaded here. The page does not rebuild, so the tree keeps its old nodes.
  ASSERT_TRUE(app->catalog->Load());
  zelk::uitest::Driver d([this](zui::Ctx& ctx) { return page->side(ctx); }, 400, 600);
  d.Repaint();
  // Drawing the side panel calls syncTreeLabels, which renames request rows from the catalog; the
  // label of a collection row is set in Rebuild, so "A" is still shown.
  EXPECT_NE(d.FindText("renamed"), nullptr);
  EXPECT_NE(d.FindText("A"), nullptr);
  page->Rebuild();
  d.Repaint();
  EXPECT_NE(d.FindText("Renamed A"), nullptr);
}

// --- Imports.

const char* kPostman = R"({
  "info": {"name": "Users API",
           "schema": "https://schema.getpostman.com/json/collection/v2.1.0/collection.json"},
  "item": [
    {"name": "Admin", "item": [
      {"name": "List users", "request": {"method": "GET", "url": {"raw": "https://api.example.test/users"}}}]},
    {"name": "Create user", "request": {"method": "POST", "url": {"raw": "https://api.example.test/users"}}}
  ]})";

const char* kOpenAPIYAML = R"(openapi: 3.0.0
info:
  title: Pets
  version: "1"
servers:
  - url: https://pets.example.test
paths:
  /pets:
    get:
      summary: List pets
      responses:
        "200":
          description: ok
)";

// An OpenAPI document that the tests save with the same extension as the Postman sample, so
// importPath has to tell them apart by content.
const char* kOpenAPIJSON = R"({"openapi": "3.0.0", "info": {"title": "Stores", "version": "1"},
  "servers": [{"url": "https://stores.example.test"}],
  "paths": {"/stores": {"get": {"summary": "List stores",
                                 "responses": {"200": {"description": "ok"}}}}}})";

const char* kProto = R"(syntax = "proto3";
package demo;
service Greeter { rpc Hello (HelloRequest) returns (HelloReply); }
message HelloRequest { string name = 1; }
message HelloReply { string msg = 1; }
)";

class RequestImportsTest : public RequestsPageTest {
 protected:
  // The stream is a temporary that is flushed and closed at the end of its statement, so the file
  // is complete when the path is returned.
  std::string write(const std::string& name, const std::string& content) {
    fs::create_directories(t.root() + "/in");
    std::string path = t.root() + "/in/" + name;
    std::ofstream(path) << content;
    return path;
  }
  std::vector<std::string> collectionNames() {
    std::vector<std::string> out;
    for (const auto& c : app->catalog->AllCollections()) out.push_back(c->MetaData.Name);
    return out;
  }
};

TEST_F(RequestImportsTest, ImportableExtensions) {
  for (const char* yes : {"a.json", "/x/API.JSON", "b.yaml", "c.YML", "d.proto", "/p.q/e.json"}) {
    EXPECT_TRUE(importableExt(yes)) << yes;
  }
  // These fail for different reasons: no dot at all, a dot only in a directory name, or a last
  // extension that is not on the list.
  for (const char* no : {"json", "/x.json/readme", "a.txt", "a.json.bak", "noext"}) {
    EXPECT_FALSE(importableExt(no)) << no;
  }
}

TEST_F(RequestImportsTest, FilesByKindWithPostmanFirst) {
  ASSERT_TRUE(page->importPath(write("users.json", kPostman)));
  // A JSON OpenAPI document leaves no empty collection of a refused Postman import behind.
  ASSERT_TRUE(page->importPath(write("stores.json", kOpenAPIJSON)));
  ASSERT_TRUE(page->importPath(write("pets.yaml", kOpenAPIYAML)));
  ASSERT_TRUE(app->catalog->Load());
  std::vector<std::string> names = collectionNames();
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"A", "B", "Pets", "Stores", "Users API"}));

  // Neither importer takes it: what is no Postman collection goes on to the OpenAPI import,
  // whose error is the one given back.
  auto bad = page->importPath(write("notes.yaml", "just: text\n"));
  ASSERT_FALSE(bad);
  auto postman = importer::ImportPostmanCollectionFromFile(t.root() + "/in/notes.yaml",
                                                                   *app->repo);
  ASSERT_FALSE(postman);
  EXPECT_NE(bad.error().Message(), postman.error().Message());
  EXPECT_NE(bad.error().Message().find("only OpenAPI 3 is read"), std::string::npos)
      << bad.error().Message();

  // A .proto goes to the proto importer with its own path.
  std::string proto = write("greeter.proto", kProto);
  auto st = page->importPath(proto);
  ASSERT_TRUE(st) << st.error().Message();
  ASSERT_TRUE(app->catalog->Load());
  bool found = false;
  for (const auto& r : app->catalog->AllRequests()) {
    if (r->Spec.GRPC) {
      found = true;
      EXPECT_EQ(r->Spec.GRPC->ServerInfo.ProtoFiles, (std::vector<std::string>{proto}));
    }
  }
  EXPECT_TRUE(found);
}

TEST_F(RequestImportsTest, DroppedFilesOnTheRequestsPageOnly) {
  std::string txt = write("notes.txt", "hello");
  std::string json = write("users.json", kPostman);
  std::string bad = write("api.json", "{not json");
  zelk::uitest::Driver d(*app, 1200, 800);
  d.Repaint();

  // Another page takes nothing.
  app->navIndex = ui::navEnvironments;
  d.Mouse().Drop({json});
  d.Repaint();
  // Still A and B: the environments page left the dropped file alone.
  EXPECT_EQ(collectionNames().size(), 2u);

  app->navIndex = ui::navRequests;
  std::vector<std::string> left;
  page->err = [&](const base::Error& e) { errors.push_back(e.Message()); };
  // Sets the list and calls the method directly, so the result can be checked without a whole
  // frame in between.
  d.Mouse().Dropped = {txt, json, bad};
  page->TakeDroppedFiles(d.Ctx());
  EXPECT_EQ(d.Mouse().Dropped, (std::vector<std::string>{txt}));
  ASSERT_EQ(errors.size(), 1u);
  // A search for the prefix from position 0 returns 0 only if the message starts with it.
  EXPECT_EQ(errors[0].rfind("import api.json: ", 0), 0u) << errors[0];
  // The good file is in the tree.
  bool shown = false;
  for (const auto& n : page->tree->Root()->Children) shown |= n->Label == "Users API";
  EXPECT_TRUE(shown);
}

TEST_F(RequestImportsTest, HostileNamesWriteNothingOutsideTheWorkspace) {
  std::string hostile = R"({"info": {"name": "../../escaped",
      "schema": "https://schema.getpostman.com/json/collection/v2.1.0/collection.json"},
      "item": [{"name": "../../../x", "request": {"method": "GET", "url": {"raw": "https://e.test"}}}]})";
  std::string path = write("hostile.json", hostile);
  // A sorted list of the paths under the test root, since directory iteration has no fixed order.
  auto before = [&] {
    std::vector<std::string> all;
    for (const auto& e : fs::recursive_directory_iterator(t.root())) all.push_back(e.path());
    std::sort(all.begin(), all.end());
    return all;
  };
  // Taken after the input file is written, so that file is in both lists.
  std::vector<std::string> was = before();
  auto st = page->importPath(path);
  ASSERT_FALSE(st);
  // The Postman importer's own error comes back, not an OpenAPI one, because the file was
  // recognised as a Postman collection.
  EXPECT_NE(st.error().Message().find("invalid name"), std::string::npos) << st.error().Message();
  EXPECT_EQ(before(), was);
}

TEST_F(RequestImportsTest, CurlDialogPrefillsFromTheClipboardAndImportsWhereAsked) {
  zelk::uitest::Driver d(*app, 1200, 800);
  d.Repaint();
  // The blanks around the command check that the dialog trims it.
  d.Clipboard().Set("  curl https://api.example.test/v1/items -H 'X-Key: 1'\n ");
  page->importCurl("Request", ids["a1"]);
  // The clipboard is read when the dialog body is first drawn, so it must be set before this
  // frame.
  d.Repaint();
  ASSERT_TRUE(d.Ctx().Dialogs()->Open());
  EXPECT_NE(d.FindText("Import curl command"), nullptr);
  EXPECT_NE(d.FindText("curl https://api.example.test/v1/items -H 'X-Key: 1'"), nullptr);
  // The dialog's button, drawn after the side panel's "Import".
  const zelk::uitest::DrawnText* import = nullptr;
  // Keeps the last match, since later texts replace earlier ones.
  for (const auto& txt : d.Texts()) {
    if (txt.text == "Import") import = &txt;
  }
  ASSERT_NE(import, nullptr);
  d.Click(import->x + 2, import->top + 2);
  d.Repaint();
  EXPECT_FALSE(d.Ctx().Dialogs()->Open());
  // In A, like the request it was asked on, and open in a tab.
  ASSERT_EQ(requestsOf(colA).size(), 3u);
  RequestPtr made = app->catalog->RequestByID(t.editors.log->live.back()->id);
  ASSERT_TRUE(made);
  EXPECT_EQ(made->CollectionID, colA);
  EXPECT_EQ(made->Spec.HTTP->URL, "https://api.example.test/v1/items");

  // Other text: an empty editor; Cancel and Escape create nothing.
  d.Clipboard().Set("not a command");
  size_t count = app->catalog->AllRequests().size();
  page->importCurl("", "");
  d.Repaint();
  EXPECT_EQ(d.FindText("not a command"), nullptr);
  const auto* cancel = d.FindText("Cancel");
  ASSERT_NE(cancel, nullptr);
  d.Click(cancel->x + 2, cancel->top + 2);
  d.Repaint();
  EXPECT_FALSE(d.Ctx().Dialogs()->Open());
  page->importCurl("", "");
  d.Repaint();
  d.Key(zelk::input::Key::Escape);
  d.Repaint();
  EXPECT_FALSE(d.Ctx().Dialogs()->Open());
  EXPECT_EQ(app->catalog->AllRequests().size(), count);

  // A parse error reaches the error callback and creates nothing.
  page->saveCurl("curl", "", "");
  // A bare "curl" is refused by the parser, before anything is written.
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(app->catalog->AllRequests().size(), count);
}

}  // namespace
}  // namespace tavlen::pages
