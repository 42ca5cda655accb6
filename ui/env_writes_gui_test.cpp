// In the real window's frame through the real text engine and renderer under Xvfb: an
// environment open in a tab while a send's Extract action writes it shows the write, keeps the
// user's edit, asks about the key both changed, and saves without a "Changed on disk" question;
// a request whose collection folder was removed outside says in plain words why it is not
// saved; a collection found in two folders is told. Screenshots: screenshots/env-writes-*.png.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/encoding.hpp"
#include "base/file.hpp"
#include "base/thread.hpp"
#include "tests/support/test_servers.hpp"
#include "ui/app.hpp"
#include "ui/catalog.hpp"
#include "ui/container/env/editor.hpp"
#include "ui/container/http/http.hpp"
#include "ui/doc_tabs.hpp"
#include "ui/testkit/testkit.hpp"
#include "ui/testkit/window_gui.hpp"
#include "zelk/ui/text_input/text_input.hpp"
#include "zelk/ui/widgets/button.hpp"
#include "zelk/uitest/dialogs.hpp"
#include "zelk/uitest/driver.hpp"
#include "zelk/uitest/gallery_gui.hpp"
#include "zelk/uitest/recording_text.hpp"

namespace tavlen::ui {
namespace {

using namespace std::chrono_literals;
namespace zui = zelk::ui;

// Ctrl+1 goes to the first tab.
constexpr zelk::input::Key kDigit1 =
    static_cast<zelk::input::Key>(static_cast<int64_t>(zelk::input::Key::Digit0) + 1);

// W x H points drawn at Scale pixels a point.
template <int W, int H, int Scale = 1>
class EnvWritesGui : public testkit::ServedAppGui {
 public:
  EnvWritesGui() : ServedAppGui(W, H, Scale) {}
  std::string shotName(const std::string& what) const {
    const std::string name = "env-writes-" + what + "-" + shotSize();
    return name;
  }
  void keys(zelk::input::Key k, zelk::input::Mod mods = {}) {
    d->Key(k, mods);
    settle();
  }
  void clickButton(const std::string& id) {
    auto st = d->State<zui::buttonState>(id);
    ASSERT_TRUE(st && st->el) << id;
    d->Click(st->el->Frame.X + st->el->Frame.W / 2, st->el->Frame.Y + st->el->Frame.H / 2);
    settle();
  }
  std::string title() { return zelk::uitest::DialogTitle(*d); }
  bool clickAction(const std::string& label) {
    const bool clicked = zelk::uitest::ClickDialogAction(*d, label);
    settle();
    return clicked;
  }
  // Click into the key's value cell, go to its end, type, Enter.
  void typeAfter(env::Container& ed, const std::string& key, const std::string& typed) {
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
    d->Type(typed);
    d->Key(zelk::input::Key::Enter);
    settle();
  }
  static std::string rows(const env::Container& ed) {
    std::string out;
    for (const auto& r : ed.table->Rows) out += r.cell("key") + "=" + r.cell("value") + ";";
    return out;
  }
  // A request whose Extract action writes the method the server saw into the key.
  std::string extractRequest(const std::string& name, const std::string& key) {
    domain::Request req = domain::NewHTTPRequest(name);
    req.Spec.HTTP->URL = testsupport::ServerURL("http", *port, "/echo");
    req.Spec.HTTP->Request->PostRequest.Type = domain::kPostRequestSetEnv;
    req.Spec.HTTP->Request->PostRequest.PostRequestSet = {key, 200, "responseBody", "$.method"};
    EXPECT_TRUE(app().repo->CreateRequest(req, nullptr));
    return req.ID();
  }
  // Opens the request, clicks its Send button and waits for the response.
  void send(const std::string& id) {
    app().ws->OpenRequest(app().catalog->RequestByID(id));
    settle();
    auto* ed = dynamic_cast<container::httpc::Container*>(app().ws->Active());
    ASSERT_NE(ed, nullptr);
    clickButton("http-send-" + id);
    for (const auto end = std::chrono::steady_clock::now() + 60s;
         (!ed->haveResult || ed->pending) && std::chrono::steady_clock::now() < end;) {
      std::this_thread::sleep_for(10ms);
      d->Advance(16ms);
      d->Repaint();
    }
    ASSERT_TRUE(ed->haveResult) << ed->errText;
    settle();
  }
  std::string stored(const std::string& id) {
    std::string out;
    for (const auto& e : app().repo->LoadEnvironments().items) {
      if (e.ID() != id) continue;
      for (const auto& v : e.Spec.Values) out += v.Key + "=" + v.Value + ";";
    }
    return out;
  }

  // The user edits a, a send writes seen: the tab shows both; Ctrl+S asks nothing. The user
  // edits a again and a send writes a: the tab asks, and keeps the user's value.
  void ExtractIntoAnOpenEnvironment() {
    domain::Environment dev = domain::NewEnvironment("Dev");
    for (const auto& [key, value] : {std::pair{"a", "1"}, std::pair{"b", "2"}}) {
      domain::KeyValue kv;
      kv.ID = base::NewUUID();
      kv.Key = key;
      kv.Value = value;
      kv.Enable = true;
      dev.Spec.Values.push_back(kv);
    }
    ASSERT_TRUE(app().repo->CreateEnvironment(dev));
    const std::string seen = extractRequest("Extract seen", "seen");
    const std::string clash = extractRequest("Extract a", "a");
    ASSERT_TRUE(app().catalog->Load());
    ASSERT_TRUE(app().catalog->SetActiveEnv(dev.ID()));
    app().ws->OpenEnv(app().catalog->EnvironmentByID(dev.ID()));
    settle();
    auto* ed = dynamic_cast<env::Container*>(app().ws->Active());
    ASSERT_NE(ed, nullptr);
    typeAfter(*ed, "a", "x");
    ASSERT_TRUE(ed->Dirty());

    send(seen);
    keys(kDigit1, zelk::input::kModCtrl);
    ASSERT_EQ(app().ws->Active(), ed) << "Ctrl+1 shows the environment's tab";
    EXPECT_EQ(rows(*ed), "a=1x;b=2;seen=GET;");
    EXPECT_TRUE(shows("GET"));
    Shoot(*d, shotName("merged"));
    keys(zelk::input::Key::S, zelk::input::kModCtrl);
    EXPECT_EQ(title(), "") << "the program's write is no change on disk";
    EXPECT_EQ(stored(dev.ID()), "a=1x;b=2;seen=GET;");
    Shoot(*d, shotName("saved"));

    typeAfter(*ed, "a", "y");
    send(clash);
    keys(kDigit1, zelk::input::kModCtrl);
    ASSERT_EQ(title(), "Changed while you edited");
    EXPECT_TRUE(shows("\"a\""));
    Shoot(*d, shotName("asked"));
    ASSERT_TRUE(clickAction("Keep my values"));
    EXPECT_EQ(rows(*ed), "a=1xy;b=2;seen=GET;");
    keys(zelk::input::Key::S, zelk::input::kModCtrl);
    EXPECT_EQ(title(), "");
    EXPECT_EQ(stored(dev.ID()), "a=1xy;b=2;seen=GET;");
  }

  // The collection's folder removed outside under an edited request: Overwrite says why it
  // cannot write, in plain words, and the next Ctrl+S asks again.
  void CollectionFolderGone() {
    auto shop = t->SeedShop();
    ASSERT_TRUE(shop) << shop.error().Message();
    ASSERT_TRUE(app().catalog->Load());
    for (const auto& r : app().catalog->AllRequests()) {
      if (r->MetaData.Name == "List") app().ws->OpenRequest(r);
    }
    settle();
    auto* ed = dynamic_cast<container::httpc::Container*>(app().ws->Active());
    ASSERT_NE(ed, nullptr);
    auto url = d->State<zui::TextInput>("http-url-" + ed->ID());
    ASSERT_TRUE(url);
    d->Click(url->host->Frame.X + url->host->Frame.W - 8,
             url->host->Frame.Y + url->host->Frame.H / 2);
    d->Key(zelk::input::Key::End);
    d->Type("/v2");
    settle();
    ASSERT_TRUE(ed->Dirty());
    ASSERT_TRUE(base::RemoveAll(*app().repo->WorkspaceDir() + "/collections/Shop"));
    for (int round = 0; round < 2; ++round) {
      SCOPED_TRACE(round);
      keys(zelk::input::Key::S, zelk::input::kModCtrl);
      ASSERT_EQ(title(), "Changed on disk");
      if (round == 0) Shoot(*d, shotName("gone-asked"));
      ASSERT_TRUE(clickAction("Overwrite"));
      ASSERT_EQ(title(), "Error");
      EXPECT_TRUE(shows("renamed or removed outside the program"));
      EXPECT_FALSE(shows("No such file"));
      if (round == 0) Shoot(*d, shotName("gone-error"));
      ASSERT_TRUE(clickAction("OK"));
      EXPECT_TRUE(ed->Dirty());
    }
  }
  // A copy of a collection's folder made outside: the load says so in a notice.
  void TwoFoldersOfOneCollection() {
    auto shop = t->SeedShop();
    ASSERT_TRUE(shop) << shop.error().Message();
    const std::string cols = *app().repo->WorkspaceDir() + "/collections/";
    ASSERT_TRUE(base::MkdirAll(cols + "Shop copy", base::kDirMode));
    auto file = base::ReadFile(cols + "Shop/_collection.yaml");
    ASSERT_TRUE(file);
    ASSERT_TRUE(base::WriteFileAtomic(cols + "Shop copy/_collection.yaml", *file));
    ASSERT_TRUE(app().catalog->Load());
    settle();
    // The window's list of notices, where the load's notice stays.
    app().notifsOpen = true;
    settle();
    EXPECT_TRUE(shows("Collection in two folders; see the Console"));
    Shoot(*d, shotName("two-folders"));
  }
  bool shows(const std::string& part) { return shown().find(part) != std::string::npos; }
};

using EnvWritesLargeGui = EnvWritesGui<1200, 800>;
using EnvWritesSmallGui = EnvWritesGui<900, 600>;
// The window's minimum size.
using EnvWritesMinimumGui = EnvWritesGui<900, 560>;
// Desktop scale 2 (Xft.dpi 192) on a 1600x1000 pixel screen: 800x500 points.
using EnvWritesScaledGui = EnvWritesGui<800, 500, 2>;

TEST_F(EnvWritesLargeGui, ExtractIntoAnOpenEnvironment) { ExtractIntoAnOpenEnvironment(); }
TEST_F(EnvWritesSmallGui, ExtractIntoAnOpenEnvironment) { ExtractIntoAnOpenEnvironment(); }
TEST_F(EnvWritesMinimumGui, ExtractIntoAnOpenEnvironment) { ExtractIntoAnOpenEnvironment(); }
TEST_F(EnvWritesScaledGui, ExtractIntoAnOpenEnvironment) { ExtractIntoAnOpenEnvironment(); }
TEST_F(EnvWritesLargeGui, CollectionFolderGone) { CollectionFolderGone(); }
TEST_F(EnvWritesSmallGui, CollectionFolderGone) { CollectionFolderGone(); }
TEST_F(EnvWritesMinimumGui, CollectionFolderGone) { CollectionFolderGone(); }
TEST_F(EnvWritesScaledGui, CollectionFolderGone) { CollectionFolderGone(); }
TEST_F(EnvWritesLargeGui, TwoFoldersOfOneCollection) { TwoFoldersOfOneCollection(); }
TEST_F(EnvWritesSmallGui, TwoFoldersOfOneCollection) { TwoFoldersOfOneCollection(); }
TEST_F(EnvWritesMinimumGui, TwoFoldersOfOneCollection) { TwoFoldersOfOneCollection(); }
TEST_F(EnvWritesScaledGui, TwoFoldersOfOneCollection) { TwoFoldersOfOneCollection(); }

}  // namespace
}  // namespace tavlen::ui
