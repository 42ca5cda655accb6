// An environment open in a tab while the program itself writes it (a send's Extract action):
// the tab shows the write, keeps the user's edits, asks only about keys both changed, and the
// save check never takes the program's write for a change made elsewhere. Real sends to the
// test server through the application's send service.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/encoding.hpp"
#include "base/file.hpp"
#include "tests/support/test_servers.hpp"
#include "ui/app.hpp"
#include "ui/catalog.hpp"
#include "ui/container/env/editor.hpp"
#include "ui/doc_tabs.hpp"
#include "ui/testkit/testkit.hpp"
#include "zelk/ui/overlay/dialog.hpp"
#include "zelk/uitest/dialogs.hpp"
#include "zelk/uitest/driver.hpp"

namespace tavlen::ui {
namespace {

namespace zui = zelk::ui;

class EnvWritesFlow : public ::testing::Test {
 protected:
  void SetUp() override {
    port = testsupport::ServerPort("http_server", "http");
    if (!port) GTEST_SKIP() << "run through ctest: needs the http_server fixture";
    t.programEditors = true;
    App& app = t.Build();
    ASSERT_FALSE(app.initErr);
    d = std::make_unique<zelk::uitest::Driver>(app, 1600, 1000);
    d->Frame();
  }
  void TearDown() override {
    if (d) {
      t.app().Close();
      d.reset();
    }
  }
  App& app() { return t.app(); }

  // Environment "Dev" holding a=1 and b=2, open in a tab and active for sends.
  env::Container* openDev() {
    domain::Environment dev = domain::NewEnvironment("Dev");
    for (const char* key : {"a", "b"}) {
      domain::KeyValue kv;
      kv.ID = base::NewUUID();
      kv.Key = key;
      kv.Value = key == std::string("a") ? "1" : "2";
      kv.Enable = true;
      dev.Spec.Values.push_back(kv);
    }
    EXPECT_TRUE(app().repo->CreateEnvironment(dev));
    EXPECT_TRUE(app().catalog->Load());
    EXPECT_TRUE(app().catalog->SetActiveEnv(dev.ID()));
    envID = dev.ID();
    file = "envs/Dev.yaml";
    app().ws->OpenEnv(app().catalog->EnvironmentByID(envID));
    d->Repaint();
    return dynamic_cast<env::Container*>(app().ws->Active());
  }
  // A send whose Extract action writes the method the server saw ("GET") into the key.
  void extractInto(const std::string& key) {
    domain::Request req = domain::NewHTTPRequest("probe");
    req.Spec.HTTP->URL = testsupport::ServerURL("http", *port, "/echo");
    req.Spec.HTTP->Request->PostRequest.Type = domain::kPostRequestSetEnv;
    req.Spec.HTTP->Request->PostRequest.PostRequestSet = {key, 200, "responseBody", "$.method"};
    auto env = app().catalog->ActiveEnvironment();
    ASSERT_NE(env, nullptr);
    domain::Environment copy = *env;
    const sender::SendResult res = app().sender->Send(&req, &copy);
    ASSERT_TRUE(res.ok()) << (res.Err ? res.Err->Message() : "");
    d->Repaint();
  }
  // The user's edit: click the value cell, type at its end, Enter.
  void typeAfter(env::Container& ed, const std::string& key, const std::string& text) {
    zui::Table& tb = *ed.table;
    std::string rowID;
    for (const auto& r : tb.Rows) {
      if (r.cell("key") == key) rowID = r.ID;
    }
    ASSERT_FALSE(rowID.empty()) << key;
    const zelk::render::Rect r = tb.cellRect(tb.currentColumns(), tb.visiblePos(rowID),
                                             static_cast<size_t>(tb.columnIndex("value")));
    d->Click(r.X + 5, r.Y + r.H / 2);
    ASSERT_EQ(tb.editingColID, "value");
    d->Key(zelk::input::Key::End);
    d->Type(text);
    d->Key(zelk::input::Key::Enter);
    d->Repaint();
  }
  static std::string rows(const env::Container& ed) {
    std::string out;
    for (const auto& r : ed.table->Rows) out += r.cell("key") + "=" + r.cell("value") + ";";
    return out;
  }
  std::string stored() {
    std::string out;
    for (const auto& kv : app().repo->LoadEnvironments().items) {
      if (kv.ID() != envID) continue;
      for (const auto& v : kv.Spec.Values) out += v.Key + "=" + v.Value + ";";
    }
    return out;
  }
  void save() {
    d->Key(zelk::input::Key::S, zelk::input::kModCtrl);
    d->Repaint();
  }
  std::string dialogTitle() { return zelk::uitest::DialogTitle(*d); }
  bool click(const std::string& label) { return zelk::uitest::ClickDialogAction(*d, label); }

  testkit::TestApp t;
  std::optional<int> port;
  std::unique_ptr<zelk::uitest::Driver> d;
  std::string envID;
  std::string file;
};

// What the user typed (on which key, if any), which key the send writes, and what the tab, the
// question and the saved file come to.
struct writeCase {
  const char* name;
  const char* edited;  // "" for a clean tab
  const char* extracted;
  const char* tabAfterSend;
  const char* question;  // "" for none
  const char* answer;
  const char* savedFile;
};

const writeCase kWrites[] = {
    {"clean tab, new key", "", "seen", "a=1;b=2;seen=GET;", "", "", "a=1;b=2;seen=GET;"},
    {"clean tab, existing key", "", "b", "a=1;b=GET;", "", "", "a=1;b=GET;"},
    {"edited tab, another key", "a", "seen", "a=1x;b=2;seen=GET;", "", "",
     "a=1x;b=2;seen=GET;"},
    {"edited tab, the edited key, kept", "a", "a", "a=1x;b=2;", "Changed while you edited",
     "Keep my values", "a=1x;b=2;"},
    {"edited tab, the edited key, taken", "a", "a", "a=1x;b=2;", "Changed while you edited",
     "Take new values", "a=GET;b=2;"},
};

TEST_F(EnvWritesFlow, TheTabTakesTheProgramsWriteAndTheSaveCheckCountsItAsSeen) {
  for (const writeCase& c : kWrites) {
    SCOPED_TRACE(c.name);
    env::Container* ed = openDev();
    ASSERT_NE(ed, nullptr);
    const bool edited = c.edited[0] != '\0';
    if (edited) typeAfter(*ed, c.edited, "x");
    ASSERT_EQ(ed->Dirty(), edited);

    extractInto(c.extracted);
    EXPECT_EQ(dialogTitle(), c.question);
    EXPECT_EQ(rows(*ed), c.tabAfterSend) << "shown at once, the user's edit kept";
    if (c.answer[0] != '\0') ASSERT_TRUE(click(c.answer));
    // A tab whose rows are what the program wrote has nothing left to save.
    const bool left = std::string(c.answer) != "Take new values" && edited;
    EXPECT_EQ(ed->Dirty(), left);

    save();
    EXPECT_EQ(dialogTitle(), "") << "the program's own write is no change on disk";
    EXPECT_EQ(stored(), c.savedFile);
    EXPECT_FALSE(ed->Dirty());

    // A change made elsewhere after it is still asked about.
    const std::string path = *app().repo->WorkspaceDir() + "/" + file;
    auto text = base::ReadFile(path);
    ASSERT_TRUE(text);
    ASSERT_TRUE(base::WriteFileAtomic(path, *text + "# changed outside\n"));
    save();
    EXPECT_EQ(dialogTitle(), "Changed on disk");
    ASSERT_TRUE(click("Cancel"));

    app().ws->CloseAll();
    ASSERT_TRUE(app().repo->DeleteEnvironment(*app().catalog->EnvironmentByID(envID)));
    ASSERT_TRUE(app().catalog->Load());
  }
}

// A tab left in the background takes the write when it is shown again, and its save asks
// nothing.
TEST_F(EnvWritesFlow, ATabInTheBackgroundTakesTheWriteWhenShown) {
  env::Container* ed = openDev();
  ASSERT_NE(ed, nullptr);
  typeAfter(*ed, "a", "x");
  domain::Request other = domain::NewHTTPRequest("Other");
  ASSERT_TRUE(app().repo->CreateRequest(other, nullptr));
  ASSERT_TRUE(app().catalog->Load());
  app().ws->OpenRequest(app().catalog->RequestByID(other.ID()));
  d->Repaint();
  ASSERT_NE(app().ws->Active(), ed);

  extractInto("seen");
  extractInto("seen2");
  app().ws->Activate(0);
  d->Repaint();
  EXPECT_EQ(rows(*ed), "a=1x;b=2;seen=GET;seen2=GET;");
  save();
  EXPECT_EQ(dialogTitle(), "");
  EXPECT_EQ(stored(), "a=1x;b=2;seen=GET;seen2=GET;");
}

}  // namespace
}  // namespace tavlen::ui
