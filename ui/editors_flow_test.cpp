// The environment and collection editors inside the whole application: opened from the command
// table, edited with the mouse and keyboard, saved with Ctrl+S, and their values sent through
// the send service to the HTTP test server.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/file.hpp"
#include "internal/secret/manager.hpp"
#include "tests/support/echo.hpp"
#include "tests/support/test_servers.hpp"
#include "ui/app.hpp"
#include "ui/catalog.hpp"
#include "ui/container/collection/editor.hpp"
#include "ui/container/env/editor.hpp"
#include "ui/container/kv_table.hpp"
#include "ui/doc_tabs.hpp"
#include "ui/testkit/testkit.hpp"
#include "zelk/ui/overlay/commands.hpp"
#include "zelk/ui/overlay/dialog.hpp"
#include "zelk/ui/text_input/text_input.hpp"
#include "zelk/ui/widgets/button.hpp"
#include "zelk/ui/widgets/editable_label.hpp"
#include "zelk/ui/widgets/tabs.hpp"
#include "zelk/uitest/dialogs.hpp"
#include "zelk/uitest/driver.hpp"

namespace tavlen::ui {
namespace {

using namespace std::chrono_literals;
namespace zui = zelk::ui;

// Runs the whole application under a driver that plays the user. Tests write documents through the
// repository, call reload so the catalog sees them, open an editor with run, and fetch it with
// active.
class EditorsFlow : public ::testing::Test {
 protected:
  void SetUp() override {
    port = testsupport::ServerPort("http_server", "http");
    // The skip leaves SetUp before the driver exists. TearDown still runs, which is why it tests d
    // first.
    if (!port) GTEST_SKIP() << "run through ctest: needs the http_server fixture";
    // Set before Build, which makes the application these tests open editors in.
    t.programEditors = true;
    App& app = t.Build();
    ASSERT_FALSE(app.initErr);
    d = std::make_unique<zelk::uitest::Driver>(app, 1600, 1000);
    d->Frame();
  }
  void TearDown() override {
    if (d) {
      // The application closes while its driver is still there; the driver goes next, and the
      // TestApp last, as a member.
      t.app().Close();
      d.reset();
    }
  }
  App& app() { return t.app(); }
  // Looks the command up in a freshly built table and repaints, so the opened editor is drawn when
  // this returns. An unknown ID records a failure without stopping the test, so callers check the
  // editor they get next.
  void run(const std::string& id) {
    for (auto& c : app().commandTable(d->Ctx())) {
      if (c->id == id) {
        c->run();
        d->Repaint();
        return;
      }
    }
    ADD_FAILURE() << "no command " << id;
  }
  template <class T>
  T* active() {
    // Null when the active tab holds another kind of editor or there is none; callers assert on it
    // before use.
    return dynamic_cast<T*>(app().ws->Active());
  }
  void reload() {
    // A failed ASSERT leaves this helper, not the test that called it.
    ASSERT_TRUE(app().catalog->Load());
    d->Repaint();
  }
  std::string dialogTitle() { return zelk::uitest::DialogTitle(*d); }
  bool clickDialog(const std::string& label) { return zelk::uitest::ClickDialogAction(*d, label); }
  zelk::render::Rect cell(zui::Table& tb, const std::string& rowID, const std::string& col) {
    // The row is found by its position among the visible rows, not its index in Rows, so the
    // rectangle matches what is drawn while a filter is set.
    return tb.cellRect(tb.currentColumns(), tb.visiblePos(rowID),
                       static_cast<size_t>(tb.columnIndex(col)));
  }
  void typeInCell(zui::Table& tb, const std::string& rowID, const std::string& col,
                  const std::string& text) {
    const zelk::render::Rect r = cell(tb, rowID, col);
    // The click lands 5 points in from the left edge at mid height, and opens the cell for
    // editing.
    d->Click(r.X + 5, r.Y + r.H / 2);
    // Stops here if another cell, or none, took the click, so the text is not typed elsewhere.
    ASSERT_EQ(tb.editingColID, col);
    // Moves the caret behind the existing text, so typing appends: "x" typed into a cell holding
    // "h" gives "hx". Enter then commits the edit.
    d->Key(zelk::input::Key::End);
    d->Type(text);
    d->Key(zelk::input::Key::Enter);
  }
  // Every file of the workspace outside .state that holds the text.
  std::vector<std::string> filesHolding(const std::string& text) {
    std::vector<std::string> out;
    const std::string ws = *app().repo->WorkspaceDir();
    for (const auto& f : std::filesystem::recursive_directory_iterator(ws)) {
      if (!f.is_regular_file()) continue;
      // Paths are compared relative to the workspace, so the .state test looks at the first folder
      // below it and not at where the workspace itself lies.
      const std::string rel = std::filesystem::relative(f.path(), ws).string();
      if (rel.starts_with(".state")) continue;
      auto body = base::ReadFile(f.path().string());
      if (body && body->find(text) != std::string::npos) out.push_back(rel);
    }
    return out;
  }
  // Takes the request by value because Send is given a pointer to it. The active environment is
  // copied for the same reason, and a null pointer is passed when none is active.
  testsupport::Echo send(domain::Request req) {
    auto env = app().catalog->ActiveEnvironment();
    domain::Environment copy = env ? *env : domain::Environment{};
    const sender::SendResult res = app().sender->Send(&req, env ? &copy : nullptr);
    EXPECT_TRUE(res.ok()) << (res.Err ? res.Err->Message() : "");
    // With no response an empty Echo is returned, so the caller's comparisons fail instead of
    // reading through a null pointer.
    if (!res.Response) return {};
    return testsupport::ParseEcho(res.Response->Body);
  }
  std::string url(const std::string& path) const {
    // Dereferences port, which holds a value once SetUp has got past its skip.
    return testsupport::ServerURL("http", *port, path);
  }

  testkit::TestApp t;
  std::optional<int> port;
  // Declared after t, so it is destroyed first even when TearDown did not reset it; it refers to
  // the application inside t.
  std::unique_ptr<zelk::uitest::Driver> d;
};

// "Add" puts the keys typed next into the new row's key: the user clicks and types, Tab moves on
// to the value. The second click's press and release come in one frame, as a quick click does.
TEST_F(EditorsFlow, AddTypesIntoTheNewRow) {
  domain::Environment dev = domain::NewEnvironment("Dev");
  ASSERT_TRUE(app().repo->CreateEnvironment(dev));
  reload();
  run("open.env." + dev.ID());
  auto* ed = active<env::Container>();
  ASSERT_NE(ed, nullptr);
  zui::Table& tb = *ed->table;
  for (int n = 1; n <= 2; n++) {
    // Searched again on each pass, since the button's text belongs to the latest drawing and the
    // added row may have changed the layout.
    const auto* add = d->FindText("Add");
    ASSERT_NE(add, nullptr);
    if (n == 1) {
      d->Click(add->x + 3, add->top + 3);
    } else {
      d->QuickClick(add->x + 3, add->top + 3);
    }
    d->RunUntilIdle(10);
    ASSERT_EQ(tb.Rows.size(), static_cast<size_t>(n));
    // No cell is clicked first: the text reaches the key cell because adding the row left it open
    // for editing.
    d->Type("key" + std::to_string(n));
    d->Key(zelk::input::Key::Tab);
    d->Type("value");
    d->Key(zelk::input::Key::Enter);
    d->RunUntilIdle(10);
  }
  ASSERT_EQ(tb.Rows.size(), 2u);
  std::vector<std::string> got;
  for (const auto& r : tb.Rows) got.push_back(r.cell("key") + "=" + r.cell("value"));
  EXPECT_EQ(got, (std::vector<std::string>{"key1=value", "key2=value"}));
}

TEST_F(EditorsFlow, SecretTokenIsSealedSentAndUnlocked) {
  domain::Environment dev = domain::NewEnvironment("Dev");
  ASSERT_TRUE(app().repo->CreateEnvironment(dev));
  reload();
  run("open.env." + dev.ID());
  auto* ed = active<env::Container>();
  ASSERT_NE(ed, nullptr) << "the environment editor opens from its command";
  zui::Table& tb = *ed->table;

  // "Add", then the key and value typed, then the row marked secret through the key dialogs.
  const auto* add = d->FindText("Add");
  ASSERT_NE(add, nullptr);
  d->Click(add->x + 3, add->top + 3);
  ASSERT_EQ(tb.Rows.size(), 1u);
  // The ID is kept as a copy because it names the same row again after the save, the reload and
  // the reopening below.
  const std::string row = tb.Rows[0].ID;
  typeInCell(tb, row, "key", "token");
  typeInCell(tb, row, "value", "s3cret");
  // The switch fills just part of its cell, so the click is aimed at the slot's own rectangle.
  const zelk::render::Rect sec = tb.toggleSlotRect(cell(tb, row, "sec"));
  d->Click(sec.X + 2, sec.Y + 2);
  // No key exists yet, so marking the row secret first asks for one; the mark is checked after
  // both dialogs are answered.
  EXPECT_EQ(dialogTitle(), "Set up a secret key");
  ASSERT_TRUE(clickDialog("Generate key"));
  ASSERT_TRUE(clickDialog("Done"));
  ASSERT_TRUE(ui::container::rowIsSecret(tb, row));
  // Read now, while the key is still held; after Forget below, this copy is what gets pasted back.
  const std::string key = *app().secrets->Reveal();

  d->Key(zelk::input::Key::S, zelk::input::kModCtrl);
  EXPECT_FALSE(ed->Dirty()) << "Ctrl+S saved";
  const std::string ws = *app().repo->WorkspaceDir();
  // The search leaves out .state, where the sealed value is kept; the loop below checks that
  // something was stored there.
  EXPECT_TRUE(filesHolding("s3cret").empty()) << "the value reaches no shared file";
  const auto yaml = base::ReadFile(ws + "/envs/Dev.yaml");
  ASSERT_TRUE(yaml) << "envs/Dev.yaml";
  EXPECT_NE(yaml->find("token"), std::string::npos);
  bool sealedKept = false;
  for (const auto& f : std::filesystem::recursive_directory_iterator(ws + "/.state/secrets")) {
    if (f.is_regular_file()) sealedKept = true;
  }
  EXPECT_TRUE(sealedKept);

  // Chosen in the top bar, the environment fills the request's template.
  ASSERT_TRUE(app().catalog->SetActiveEnv(dev.ID()));
  domain::Request req = domain::NewHTTPRequest("r");
  req.Spec.HTTP->Method = "GET";
  req.Spec.HTTP->URL = url("/echo");
  // The request part is optional and has to exist before its headers can be set.
  req.Spec.HTTP->Request.emplace();
  domain::KeyValue auth;
  auth.ID = "a";
  auth.Key = "Authorization";
  auth.Value = "Bearer {{token}}";
  auth.Enable = true;
  req.Spec.HTTP->Request->Headers = {auth};
  // The template "Bearer {{token}}" arrives as "Bearer s3cret", which shows that the sealed value
  // was opened for sending.
  EXPECT_EQ(send(req).Values("Authorization"), (std::vector<std::string>{"Bearer s3cret"}));

  // Without the key the value stays sealed; "Unlock" with the same key opens it.
  app().ws->CloseAll();
  // Forgotten after the tabs are closed and before the reload, so the environment is read again
  // without a key. The earlier ed pointer belonged to a closed tab and is fetched anew.
  ASSERT_TRUE(app().secrets->Forget());
  reload();
  run("open.env." + dev.ID());
  ed = active<env::Container>();
  ASSERT_NE(ed, nullptr);
  EXPECT_EQ(ed->locked.size(), 1u);
  EXPECT_TRUE(ed->table->Masked(row, "value"));
  const auto* unlock = d->FindText("Unlock");
  ASSERT_NE(unlock, nullptr);
  d->Click(unlock->x + 3, unlock->top + 3);
  EXPECT_EQ(dialogTitle(), "Secret key not found");
  ASSERT_TRUE(clickDialog("Paste key"));
  EXPECT_EQ(dialogTitle(), "Paste your secret key");
  auto field = d->State<zui::TextInput>("__dialog-input");
  // The field's frame is needed for the click, and host is what gives it, so both are checked
  // first.
  ASSERT_TRUE(field && field->host);
  d->Click(field->host->Frame.X + 5, field->host->Frame.Y + field->host->Frame.H / 2);
  d->Type(key);
  d->Key(zelk::input::Key::Enter);
  d->Repaint();
  EXPECT_TRUE(app().secrets->Unlocked()) << dialogTitle();
  // The editor was neither closed nor reloaded: unlocking opened the value in the table already on
  // screen.
  EXPECT_TRUE(ed->locked.empty());
  EXPECT_EQ(ed->table->Rows[0].cell("value"), "s3cret");
}

TEST_F(EditorsFlow, CollectionAuthAndHeadersReachTheServer) {
  domain::Environment dev = domain::NewEnvironment("Dev");
  domain::KeyValue e;
  e.ID = "e";
  e.Key = "env";
  e.Value = "staging";
  e.Enable = true;
  dev.Spec.Values = {e};
  ASSERT_TRUE(app().repo->CreateEnvironment(dev));
  domain::Collection col = domain::NewCollection("Shop");
  ASSERT_TRUE(app().repo->CreateCollection(col));
  domain::Request req = domain::NewHTTPRequest("Ping");
  req.Spec.HTTP->Method = "GET";
  req.Spec.HTTP->URL = url("/echo");
  req.Spec.HTTP->Request.emplace();
  // "inherit" makes the request use its collection's auth, so the token typed into the collection
  // editor below is the one sent.
  req.Spec.HTTP->Request->Auth.Type = "inherit";
  // Passing the collection stores the request inside it; without that there would be nothing to
  // inherit from.
  ASSERT_TRUE(app().repo->CreateRequest(req, &col));
  reload();
  ASSERT_TRUE(app().catalog->SetActiveEnv(dev.ID()));

  run("open.col." + col.ID());
  auto* ed = active<collection::Container>();
  ASSERT_NE(ed, nullptr) << "the collection editor opens from its command";
  // Headers tab, then a header row typed.
  const auto* hdr = d->FindText("Headers");
  ASSERT_NE(hdr, nullptr);
  d->Click(hdr->x + 3, hdr->top + 3);
  ASSERT_EQ(ed->active, 1);
  d->Repaint();
  const auto* add = d->FindText("Headers");
  ASSERT_NE(add, nullptr);
  // The row is added by a direct call rather than a click, with a callback that marks the editor
  // changed. The repaint after it lays the row out before its cells are clicked.
  ui::container::AddKVRow(*ed->headers, [ed] { ed->markDirty(); });
  d->Repaint();
  const std::string row = ed->headers->Rows[0].ID;
  typeInCell(*ed->headers, row, "key", "X-Env");
  typeInCell(*ed->headers, row, "value", "{{env}}");
  // Auth tab: Bearer picked from the select's menu (the select has no keys of its own), the
  // token typed.
  const auto* au = d->FindText("Auth");
  ASSERT_NE(au, nullptr);
  d->Click(au->x + 3, au->top + 3);
  ASSERT_EQ(ed->active, 2);
  d->Repaint();
  // "None" is the select's current choice, so clicking that text opens its menu; "Bearer" can be
  // found after the repaint has drawn the menu.
  const auto* none = d->FindText("None");
  ASSERT_NE(none, nullptr);
  d->Click(none->x + 3, none->top + 3);
  d->Repaint();
  const auto* bearer = d->FindText("Bearer");
  ASSERT_NE(bearer, nullptr);
  d->Click(bearer->x + 3, bearer->top + 3);
  d->Repaint();
  // The label and the stored type differ: choosing "Bearer" stores "token".
  ASSERT_EQ(ed->authType, "token");
  auto token = d->State<zui::TextInput>("col-token-" + col.ID());
  ASSERT_NE(token, nullptr);
  d->Click(token->host->Frame.X + 5, token->host->Frame.Y + 5);
  d->Type("tok-42");
  d->Key(zelk::input::Key::S, zelk::input::kModCtrl);
  EXPECT_FALSE(ed->Dirty());
  // Read without a reload, so this also checks that saving updated the catalog.
  EXPECT_EQ(app().catalog->CollectionByID(col.ID())->Spec.Auth.Type, "token");

  auto stored = app().catalog->RequestByID(req.ID());
  ASSERT_NE(stored, nullptr);
  const testsupport::Echo echo = send(*stored);
  // The request itself has neither header. The collection's token "tok-42" arrives as "Bearer
  // tok-42", and its "{{env}}" header is filled from the active environment as "staging".
  EXPECT_EQ(echo.Values("Authorization"), (std::vector<std::string>{"Bearer tok-42"}));
  EXPECT_EQ(echo.Values("X-Env"), (std::vector<std::string>{"staging"}));
}

// Tab walks the title, the search field, "Add" and the table; Ctrl+S saves; the collection's tab
// strip follows the arrow keys.
TEST_F(EditorsFlow, KeyboardWalksTheEditors) {
  domain::Environment dev = domain::NewEnvironment("Dev");
  domain::KeyValue kv;
  kv.ID = "k";
  kv.Key = "host";
  kv.Value = "h";
  kv.Enable = true;
  dev.Spec.Values = {kv};
  ASSERT_TRUE(app().repo->CreateEnvironment(dev));
  domain::Collection col = domain::NewCollection("Shop");
  ASSERT_TRUE(app().repo->CreateCollection(col));
  reload();
  run("open.env." + dev.ID());
  auto* ed = active<env::Container>();
  ASSERT_NE(ed, nullptr);
  auto title = d->State<zui::editableLabelState>("title-" + dev.ID());
  // The label's element is there once it has been drawn, so this checks that the editor is on
  // screen before focus moves to it.
  ASSERT_TRUE(title && title->el);
  d->Focus().Focus(title);
  d->Repaint();
  ASSERT_EQ(d->Focused(), title);
  d->Key(zelk::input::Key::Tab);
  EXPECT_EQ(d->Focused(), d->State<zui::TextInput>("env-search-" + dev.ID())) << "search";
  d->Type("ho");
  // The filter stays set for the rest of the environment part; "host" contains "ho", so the row is
  // still visible when its cell is clicked below.
  EXPECT_EQ(ed->table->Filter, "ho");
  d->Key(zelk::input::Key::Tab);
  EXPECT_EQ(d->Focused(), d->State<zui::buttonState>("env-add-" + dev.ID())) << "Add";
  d->Key(zelk::input::Key::Tab);
  // Save may or may not be a stop on the way to the table. The test accepts both, pressing Tab
  // once more when the focus is on Save.
  const bool onSave = d->Focused() == d->State<zui::buttonState>("env-save-" + dev.ID());
  if (onSave) d->Key(zelk::input::Key::Tab);
  EXPECT_EQ(d->Focused(), ed->table) << "then the table" << (onSave ? " (after Save)" : "");
  // A cell edit starts with a click; Ctrl+S saves it.
  typeInCell(*ed->table, "k", "value", "x");
  EXPECT_TRUE(ed->Dirty());
  d->Key(zelk::input::Key::S, zelk::input::kModCtrl);
  EXPECT_FALSE(ed->Dirty()) << "Ctrl+S saved";
  // The stored "h" with "x" appended gives "hx".
  EXPECT_EQ(app().catalog->EnvironmentByID(dev.ID())->Spec.Values[0].Value, "hx");

  run("open.col." + col.ID());
  auto* ced = active<collection::Container>();
  ASSERT_NE(ced, nullptr);
  auto strip = d->State<zui::tabsState>("col-tabs-" + col.ID());
  ASSERT_NE(strip, nullptr);
  d->Focus().Focus(strip);
  // Right twice moves active to 1 and then 2, and Left brings it back to 1.
  d->Key(zelk::input::Key::Right);
  EXPECT_EQ(ced->active, 1);
  d->Key(zelk::input::Key::Right);
  EXPECT_EQ(ced->active, 2);
  d->Key(zelk::input::Key::Left);
  EXPECT_EQ(ced->active, 1);
}

}  // namespace
}  // namespace tavlen::ui
