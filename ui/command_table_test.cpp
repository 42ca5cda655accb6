/*
 * Checks the command table against a built test App, partly by finding rows by id and running
 * them, partly by sending keys through a Driver. Since rows hold text and flags from the moment
 * they were built, the tests ask for a new table after changing state they want to see in it. The
 * shop fixture serves the tests of the catalog, quit, tab and language server commands; the fold
 * test builds its own App because it needs real editors.
 */
#include <gtest/gtest.h>

#include "internal/domain/collection.hpp"
#include "internal/domain/environment.hpp"
#include "internal/domain/request.hpp"
#include "ui/app.hpp"
#include "ui/testkit/testkit.hpp"
#include "zelk/input/key.hpp"
#include "zelk/ui/editor/editor.hpp"
#include "zelk/uitest/driver.hpp"

namespace tavlen::ui {
namespace {

using testkit::TestApp;
using zelk::uitest::Driver;

// Counts up from Digit0, so n must be 0 to 9 and the digit keys must be numbered in a row:
// digit(4) is Digit0 + 4.
zelk::input::Key digit(int n) {
  return static_cast<zelk::input::Key>(static_cast<int>(zelk::input::Key::Digit0) + n);
}

// Gives the first row with this id, or nullptr when there is none, which some tests expect as
// proof that a row was left out.
zelk::ui::CommandPtr find(const std::vector<zelk::ui::CommandPtr>& table, const std::string& id) {
  for (const auto& c : table) {
    if (c->id == id) return c;
  }
  return nullptr;
}

class CommandTableTest : public ::testing::Test {
 protected:
  // The order matters: the App must exist before it can be seeded, and the catalog is loaded after
  // seeding so that the Open section has rows.
  void SetUp() override {
    App& app = t.Build();
    ASSERT_FALSE(app.initErr);
    ASSERT_TRUE(t.SeedShop());
    ASSERT_TRUE(app.catalog->Load());
  }

  // Opens the three requests through their open commands: List, Buy, Ping.
  void openThree(Driver& d) {
    d.Frame();
    // The table is built once before the loop, so opening a request does not change the list being
    // walked. The rfind at position 0 is a prefix test.
    for (const auto& c : t.app().commandTable(d.Ctx())) {
      if (c->id.rfind("open.req.", 0) == 0) c->run();
    }
    d.Frame();
    // A failed ASSERT leaves just this helper, and the calling test goes on.
    ASSERT_EQ(t.app().ws->count(), 3);
  }

  TestApp t;
};

TEST_F(CommandTableTest, OpenCommandsFollowTheCatalog) {
  Driver d(t.app(), 1200, 800);
  d.Frame();
  std::vector<std::string> rows;
  // True from the "Open" header until the next header; headers themselves are not collected.
  bool inOpen = false;
  for (const auto& c : t.app().commandTable(d.Ctx())) {
    if (c->section) inOpen = c->title == "Open";
    if (inOpen && !c->section) rows.push_back(c->title + " | " + c->detail);
  }
  // A collection's requests follow it, in the collection's order.
  std::vector<std::string> want = {"Dev | Environment", "Shop | Collection"};
  for (const auto& r : t.app().catalog->AllCollections()[0]->Spec.Requests) {
    want.push_back(r.MetaData.Name + " | Shop");
  }
  want.push_back("Ping | Request");
  // The wanted rows are partly read from the catalog itself, so a seed without requests would
  // still match. The count pins it: Dev, Shop, its two requests and Ping make 5.
  ASSERT_EQ(want.size(), 5u);
  EXPECT_EQ(rows, want);
  auto table = t.app().commandTable(d.Ctx());
  // No frame is needed before the checks, as the handler sets the page and opens the tab directly.
  find(table, "open.env." + t.app().catalog->AllEnvironments()[0]->MetaData.ID)->run();
  EXPECT_EQ(t.app().navIndex, navEnvironments);
  EXPECT_EQ(t.app().ws->ActiveTitle(), "Dev");
  EXPECT_EQ(t.app().windowTitle(), "Dev \u2014 Tavlen");
  // The Git page's and the settings' commands act.
  EXPECT_TRUE(find(table, "git.refresh")->enabled);
  EXPECT_TRUE(find(table, "app.settings")->enabled);
  // "New test case" goes to the test cases page and opens a new one.
  ASSERT_TRUE(find(table, "tests.new")->enabled);
  find(table, "tests.new")->run();
  EXPECT_EQ(t.app().navIndex, navTests);
  EXPECT_EQ(t.app().ws->ActiveTitle(), "New Test Case");
  // The table writes these chords with the Command sign, and the label is expected to read Ctrl
  // here.
  EXPECT_EQ(find(table, "app.settings")->shortcut.Label(), "Ctrl+,");
  EXPECT_EQ(find(table, "file.save")->shortcut.Label(), "Ctrl+S");
}

// Ctrl+Q and the palette's row ask the window to close the way its close button does: the
// window's close guard then asks about unsaved tabs (the window test shows the question).
TEST_F(CommandTableTest, QuitFromTheKeyboardAndThePalette) {
  Driver d(t.app(), 1200, 800);
  d.Frame();
  auto quit = find(t.app().commandTable(d.Ctx()), "app.quit");
  ASSERT_NE(quit, nullptr);
  EXPECT_EQ(quit->title, "Quit Tavlen");
  EXPECT_EQ(quit->shortcut.Label(), "Ctrl+Q");
  EXPECT_TRUE(quit->enabled);
  EXPECT_FALSE(quit->hidden);
  EXPECT_TRUE(quit->scope.empty());

  d.Key(zelk::input::Key::Q, zelk::input::kModCtrl);
  d.Frame();
  // The test host counts close requests and the App keeps running, so the same run can go on to
  // try the palette; the count adds up to 2 below.
  EXPECT_EQ(d.Host().closes, 1);

  // Found in the palette by its name, and run from it.
  d.Key(zelk::input::Key::K, zelk::input::kModCtrl);
  d.Frame();
  ASSERT_TRUE(d.Ctx().Commands()->IsOpen());
  d.Type("quit");
  d.Frame();
  d.Key(zelk::input::Key::Enter);
  d.Frame();
  EXPECT_EQ(d.Host().closes, 2);
}

TEST_F(CommandTableTest, JumpChordsFollowTheTabCount) {
  Driver d(t.app(), 1200, 800);
  openThree(d);
  Workspace& ws = *t.app().ws;
  // Starting from the first tab makes the jump to the last one visible.
  ws.Activate(0);
  d.Key(digit(9), zelk::input::kModCtrl);
  d.Frame();
  // With three tabs there is no ninth, yet Ctrl+9 goes to the last, index 2. Ctrl+4 has no tab to
  // go to and leaves index 2 active, while Ctrl+2 goes to index 1.
  EXPECT_EQ(ws.active, 2);
  d.Key(digit(4), zelk::input::kModCtrl);
  d.Frame();
  EXPECT_EQ(ws.active, 2);
  EXPECT_FALSE(find(t.app().commandTable(d.Ctx()), "tab.jump.4")->enabled);
  d.Key(digit(2), zelk::input::kModCtrl);
  d.Frame();
  EXPECT_EQ(ws.active, 1);
}

TEST_F(CommandTableTest, TabCommandsOffThePagesWithTabs) {
  Driver d(t.app(), 1200, 800);
  openThree(d);
  App& app = t.app();
  // Git lies outside the pages with tabs, so closing is disabled and Ctrl+W must leave all three
  // tabs open, while going to a tab stays possible.
  app.navIndex = navGit;
  d.Frame();
  auto table = app.commandTable(d.Ctx());
  EXPECT_FALSE(find(table, "tab.close")->enabled);
  EXPECT_TRUE(find(table, "tab.goto")->enabled);
  d.Key(zelk::input::Key::W, zelk::input::kModCtrl);
  d.Frame();
  EXPECT_EQ(app.ws->count(), 3);

  app.ws->Activate(2);
  dynamic_cast<testkit::FakeEditor*>(app.ws->docs[2].get())->dirty = true;
  // The details are text made at build time, so a new table is needed to see the unsaved mark and
  // the new active tab.
  table = app.commandTable(d.Ctx());
  auto pick = find(table, "tab.open.0");
  ASSERT_NE(pick, nullptr);
  EXPECT_EQ(pick->scope, "tabs");
  EXPECT_EQ(find(table, "tab.open.2")->detail, "HTTP request \u00b7 unsaved \u00b7 current");
  EXPECT_EQ(find(table, "tab.open.1")->detail, "HTTP request");
  pick->run();
  // Running the row does two things: it leaves Git for Requests and activates tab 0.
  EXPECT_EQ(app.navIndex, navRequests);
  EXPECT_EQ(app.ws->active, 0);

  // One tab: no stepping, no "Close Others".
  dynamic_cast<testkit::FakeEditor*>(app.ws->docs[2].get())->dirty = false;
  // Keeps index 0 alone. The dirty flag was cleared first, so no unsaved tab is among those
  // closed.
  app.ws->closeWhere([](int i) { return i > 0; });
  ASSERT_EQ(app.ws->count(), 1);
  table = app.commandTable(d.Ctx());
  for (const char* id : {"tab.next", "tab.prev", "tab.closeOthers"}) {
    EXPECT_FALSE(find(table, id)->enabled) << id;
  }
  // Enabled again because the tab row run above moved the App to Requests.
  for (const char* id : {"tab.close", "tab.closeAll"}) EXPECT_TRUE(find(table, id)->enabled) << id;
}

}  // namespace
}  // namespace tavlen::ui

namespace tavlen::ui {
namespace {

TEST_F(CommandTableTest, LanguageServerCommandsFollowTheEnabledEntries) {
  Driver d(t.app(), 1200, 800);
  d.Frame();
  domain::GlobalConfig c = t.prefs().GetGlobalConfig();
  std::vector<std::string> want = {"lsp.restart"};
  // Built from the same list and in the same order as the table, so the comparison checks the
  // order too, with the general restart row first.
  for (const auto& e : langsrv::Effective(c.Spec.LanguageServers.Servers)) {
    if (e.Enabled) want.push_back("lsp.restart." + langsrv::ByID(e.Language)->ID);
  }
  // Builds a new table on each call, so the second call sees the changed preferences.
  auto ids = [&] {
    std::vector<std::string> got;
    bool in = false;
    for (const auto& cmd : t.app().commandTable(d.Ctx())) {
      if (cmd->section) in = cmd->title == "Language servers";
      if (in && !cmd->section) got.push_back(cmd->id);
    }
    return got;
  };
  EXPECT_EQ(ids(), want);

  // Switching one server off drops its command.
  std::vector<domain::LanguageServerConfig> servers = langsrv::Effective(c.Spec.LanguageServers.Servers);
  ASSERT_FALSE(servers.empty());
  // Flips the flag whichever way it stood, so the check below compares the row's presence with the
  // new value instead of assuming it is off.
  servers[0].Enabled = !servers[0].Enabled;
  c.Spec.LanguageServers.Servers = servers;
  ASSERT_TRUE(t.prefs().UpdateGlobalConfig(c));
  std::vector<std::string> after = ids();
  std::string first = "lsp.restart." + langsrv::ByID(servers[0].Language)->ID;
  EXPECT_EQ(std::find(after.begin(), after.end(), first) != after.end(), servers[0].Enabled);

  auto table = t.app().commandTable(d.Ctx());
  find(table, "lsp.restart")->run();
  EXPECT_EQ(t.app().notifs.items.back().text, "Language servers restarted");
  // The first id is the general restart row, so more than one means at least one language has its
  // own.
  if (after.size() > 1) {
    auto one = find(table, after[1]);
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(one->title.rfind("Restart ", 0), 0u);
    one->run();
    // Cuts the 8 characters of "Restart " and the 16 of " language server": a title of 26
    // characters, "Restart Go language server", leaves the 2 of "Go".
    std::string name = one->title.substr(8, one->title.size() - 8 - std::string(" language server").size());
    EXPECT_EQ(t.app().notifs.items.back().text, name + " language server restarted");
  }
}

}  // namespace
}  // namespace tavlen::ui

namespace tavlen::ui {
namespace {

using zelk::input::Key;
using zelk::input::kModAlt;
using zelk::input::kModCtrl;
using zelk::input::kModShift;

// The fold commands of the code editor with the keyboard: in the palette opened from it, and on
// chords the window does not take first (Ctrl+K opens the palette, Ctrl+Shift+[ steps the tabs).
TEST(EditorCommands, FoldFromThePaletteAndByChords) {
  // Not a CommandTableTest, as that fixture's SetUp has already called Build and programEditors is
  // set before it here.
  TestApp t;
  t.programEditors = true;
  App& app = t.Build();
  ASSERT_FALSE(app.initErr);
  domain::Request r = domain::NewWebSocketRequest("Live");
  ASSERT_TRUE(app.repo->CreateRequest(r, nullptr));
  ASSERT_TRUE(app.catalog->Load());
  ASSERT_TRUE(app.openItem("Request", r.MetaData.ID));
  Driver d(app, 1400, 800);
  d.RunUntilIdle();
  EXPECT_EQ(find(app.commandTable(d.Ctx()), "editor.foldAll"), nullptr);  // no editor yet
  zelk::ui::EditorPtr ed;
  // Tabs through the focusable widgets until one is an editor, and gives up after 120 presses so a
  // missing editor fails the test and does not hang it.
  for (int i = 0; i < 120 && !ed; ++i) {
    d.Key(Key::Tab);
    ed = std::dynamic_pointer_cast<zelk::ui::Editor>(d.Focused());
  }
  ASSERT_TRUE(ed) << "no code editor takes the keyboard";
  ed->SetText("{\n  \"a\": {\n    \"b\": 1\n  }\n}");
  d.Frame();
  using Folds = std::vector<std::pair<int64_t, int64_t>>;

  auto palette = [&](const std::string& query) {
    d.Key(Key::K, kModCtrl);
    ASSERT_TRUE(d.Ctx().Commands()->IsOpen());
    d.Type(query);
    d.Frame();
    // The Frame after Enter is needed, because the focus returns to the editor when a table is
    // built with the palette closed.
    d.Key(Key::Enter);
    d.Frame();
    EXPECT_FALSE(d.Ctx().Commands()->IsOpen());
    EXPECT_EQ(d.Focused(), ed) << "the keyboard goes back to the editor";
  };
  palette("Fold All");
  EXPECT_EQ(ed->Folds(), (Folds{{0, 4}, {1, 3}}));
  palette("Unfold All");
  EXPECT_TRUE(ed->Folds().empty());
  ed->SetSelection(8, 8);  // on the line of "a"
  // This query also begins the title "Editor: Fold All". The single pair {1, 3} shows that the
  // plain Fold ran, since Fold All would give {0, 4} as well.
  palette("Editor: Fold");
  EXPECT_EQ(ed->Folds(), (Folds{{1, 3}}));
  palette("Editor: Unfold");
  EXPECT_TRUE(ed->Folds().empty());
  EXPECT_EQ(find(app.commandTable(d.Ctx()), "editor.foldAll")->trailing, "Ctrl+Alt+Shift+[");

  // Sent straight to the focused editor. With Shift the chord folds everything, without it just
  // the block at the cursor.
  d.Key(Key::LeftBracket, kModCtrl | kModAlt | kModShift);
  EXPECT_EQ(ed->Folds(), (Folds{{0, 4}, {1, 3}}));
  d.Key(Key::RightBracket, kModCtrl | kModAlt | kModShift);
  EXPECT_TRUE(ed->Folds().empty());
  ed->SetSelection(8, 8);
  d.Key(Key::LeftBracket, kModCtrl | kModAlt);
  EXPECT_EQ(ed->Folds(), (Folds{{1, 3}}));
  d.Key(Key::RightBracket, kModCtrl | kModAlt);
  EXPECT_TRUE(ed->Folds().empty());
  EXPECT_FALSE(d.Ctx().Commands()->IsOpen());

  // With the keyboard elsewhere the commands are gone.
  d.Focus().Focus(nullptr);
  // With the palette closed and nothing focused, the build clears commandEditor and leaves out the
  // whole Editor section.
  EXPECT_EQ(find(app.commandTable(d.Ctx()), "editor.foldAll"), nullptr);
  app.ws->CloseAll();
}

}  // namespace
}  // namespace tavlen::ui
