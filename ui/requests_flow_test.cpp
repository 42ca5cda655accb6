// The requests page inside the whole application with the program's own editors: an imported
// collection, a move by drop, a duplicate, a curl import sent with Ctrl+Enter to the HTTP test
// server, and a delete.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "tests/support/test_servers.hpp"
#include "ui/app.hpp"
#include "ui/testkit/testkit.hpp"
#include "zelk/input/key.hpp"
#include "zelk/ui/core/hosts.hpp"
#include "zelk/uitest/driver.hpp"

namespace tavlen::ui {
namespace {

using namespace std::chrono_literals;
namespace zui = zelk::ui;

// A file is offered to the collection import first; what is no collection reaches the OpenAPI
// import, whose error then names what it found.
TEST(RequestsFlowTest, ImportedFilesReachTheImporterThatReadsThem) {
  testkit::TestApp t;
  App& app = t.Build();
  ASSERT_FALSE(app.initErr);
  pages::Requests& page = *app.requests;
  auto write = [&](const std::string& name, const std::string& text) {
    std::string path = t.root() + "/" + name;
    // The stream is a temporary that closes at the end of this statement, so the text is on disk
    // before the path reaches importPath.
    std::ofstream(path) << text;
    return path;
  };
  // Reads the repository rather than the tree, so it shows what was stored. Sorting keeps the
  // comparison free of load order.
  auto collections = [&] {
    std::vector<std::string> names;
    for (const auto& c : page.repo->LoadCollections().items) names.push_back(c.MetaData.Name);
    std::sort(names.begin(), names.end());
    return names;
  };

  ASSERT_TRUE(page.importPath(write(
      "api.json",
      R"({"openapi": "3.0.0", "info": {"title": "Pets"}, "servers": [{"url": "http://pets.test"}],
                     "paths": {"/pets": {"get": {"operationId": "list"}}}})")));
  // The name comes from info.title, not from the file name api.json.
  EXPECT_EQ(collections(), (std::vector<std::string>{"Pets"}));

  struct Case {
    std::string file, text, error;
  };
  // The first two must end with the OpenAPI importer's message, while the v1 collection must keep
  // its own and not fall through to that one.
  const std::vector<Case> refused = {
      {"swagger.yaml", "swagger: '2.0'\ninfo:\n  title: Old\npaths: {}\n",
       "only OpenAPI 3 is read"},
      {"env.json", R"({"id": "e", "name": "Staging", "values": []})", "only OpenAPI 3 is read"},
      {"v1.json", R"({"id": "c", "name": "Old", "order": [], "requests": []})",
       "this is a v1 Postman collection. Please export it as v2.1 and try again"},
  };
  for (const Case& c : refused) {
    auto st = page.importPath(write(c.file, c.text));
    ASSERT_FALSE(st) << c.file;
    EXPECT_NE(st.error().Message().find(c.error), std::string::npos)
        << c.file << ": " << st.error().Message();
  }
  // Three refused files later the list is unchanged: a failed import leaves no collection behind.
  EXPECT_EQ(collections(), (std::vector<std::string>{"Pets"}));
  app.Close();
}

TEST(RequestsFlowTest, ImportMoveDuplicateCurlSendAndDelete) {
  // Checked before the app is built, so a skipped run has nothing to close.
  auto port = testsupport::ServerPort("http_server", "http");
  if (!port) GTEST_SKIP() << "run through ctest: needs the http_server fixture";
  testkit::TestApp t;
  t.programEditors = true;
  App& app = t.Build();
  ASSERT_FALSE(app.initErr);
  zelk::uitest::Driver d(app, 1600, 1000);
  // The first paint runs App::Body, which stores the UI context and the wake function that later
  // steps may rely on.
  d.Repaint();
  pages::Requests& page = *app.requests;
  std::vector<std::string> errors;
  // Collects the page's errors instead of showing them; the list must still be empty at the end.
  page.err = [&](const base::Error& e) { errors.push_back(e.Message()); };

  std::string file = t.root() + "/users.json";
  std::ofstream(file) << R"({"info": {"name": "Users API",
      "schema": "https://schema.getpostman.com/json/collection/v2.1.0/collection.json"},
    "item": [{"name": "List users", "request": {"method": "GET", "url": {"raw": "https://api.example.test/users"}}}]})";
  ASSERT_TRUE(page.importPath(file));
  page.createCollection();
  page.Rebuild();
  auto top = page.tree->Root()->Children;
  // Searches the root nodes and one level below, loading children on demand. Labels must match
  // exactly, so "List users" never finds "List users (copy)". Each call walks the current tree, as
  // nodes may be replaced by a move or rebuild.
  auto named = [&](const std::string& label) -> zui::TreeNodePtr {
    for (const auto& n : page.tree->Root()->Children) {
      if (n->Label == label) return n;
      page.tree->ensureLoaded(*n);
      for (const auto& c : n->Children) {
        if (c->Label == label) return c;
      }
    }
    return nullptr;
  };
  page.tree->SetExpanded(named("Users API"), true);
  // List users moves into the new collection, then is duplicated there.
  page.drop(zui::DropEvent{named("List users"), named("New Collection"), zui::DropInto});
  auto moved = pages::refOf(named("List users"));
  ASSERT_TRUE(moved);
  // The catalog is asked by ID, which proves that the move reached the data and not just the tree.
  EXPECT_EQ(app.catalog->RequestByID(moved->ID)->CollectionName, "New Collection");
  page.duplicateRef("Request", moved->ID);
  EXPECT_NE(named("List users (copy)"), nullptr);

  // Curl import from the side panel's menu, sent with Ctrl+Enter.
  app.ws->CloseAll();
  // Set before importCurl: the test types nothing, so the command has to come from the clipboard.
  d.Clipboard().Set("curl " + testsupport::ServerURL("http", *port, "/echo?from=curl"));
  page.importCurl("", "");
  d.Repaint();
  const zelk::uitest::DrawnText* import = nullptr;
  // No break here: the last match wins, which is the one drawn latest.
  for (const auto& txt : d.Texts()) {
    if (txt.text == "Import") import = &txt;
  }
  ASSERT_NE(import, nullptr);
  d.Click(import->x + 2, import->top + 2);
  d.Repaint();
  // CloseAll left no tabs, so a count of 1 means the import opened exactly one.
  ASSERT_EQ(app.ws->count(), 1);
  std::string id = app.ws->Active()->ID();
  d.Key(zelk::input::Key::Enter, zelk::input::kModCtrl);
  bool ok = false;
  // The answer arrives in the background, so each turn waits 20 ms, repaints and looks again, for
  // 60 seconds at most. rfind at position 0 matches only a text's start: "200 OK" counts, "1200
  // ms" does not.
  for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
       !ok && std::chrono::steady_clock::now() < end;) {
    std::this_thread::sleep_for(20ms);
    d.Repaint();
    for (const auto& txt : d.Texts()) ok |= txt.text.rfind("200 ", 0) == 0;
  }
  EXPECT_TRUE(ok) << "no 200 status shown";

  // The request is still open in its tab, so the delete has to close that too: the count goes from
  // 1 to 0.
  page.deleteRef("Request", id);
  EXPECT_FALSE(app.catalog->RequestByID(id));
  EXPECT_EQ(app.ws->count(), 0);
  // errors[0] is evaluated only when the check fails, so an empty list is never indexed.
  EXPECT_TRUE(errors.empty()) << errors[0];
  app.Close();
}

}  // namespace
}  // namespace tavlen::ui
