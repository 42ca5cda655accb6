// The HTTP editor's view: the link between the URL and the parameter tables, the body tab, the
// buttons and the split, and the response pane after a failure.
#include <gtest/gtest.h>

#include "base/encoding.hpp"
#include "base/file.hpp"

#include <chrono>
#include <thread>
#include "tests/support/test_servers.hpp"
#include "ui/container/http/http.hpp"
#include "ui/container/kv_table.hpp"
#include "ui/testkit/editor_kit.hpp"
#include "zelk/ui/panes/splitter.hpp"
#include "zelk/ui/widgets/text_field.hpp"

namespace tavlen::ui::container::httpc {
namespace {

using testkit::EditorKit;
using testkit::TestApp;

std::vector<std::string> Keys(const zelk::ui::Table& t) {
  std::vector<std::string> out;
  for (const auto& kv : DumpKV(t)) out.push_back(kv.Key);
  return out;
}

class HttpPanesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    App& app = t.Build();
    ASSERT_FALSE(app.initErr);
    kit = std::make_unique<EditorKit>(t);
  }
  void TearDown() override {
    for (auto& e : eds) e->Close();
    eds.clear();
    kit.reset();
  }
  Container& Open(domain::Request r) {
    eds.push_back(Container::Open(r, kit->Deps()));
    eds.back()->config = [this] { return cfg; };
    return *eds.back();
  }
  Container& OpenURL(const std::string& url) {
    domain::Request r = domain::NewHTTPRequest("r");
    r.Spec.HTTP->URL = url;
    return Open(r);
  }

  TestApp t;
  std::unique_ptr<EditorKit> kit;
  std::vector<std::unique_ptr<Container>> eds;
  domain::GlobalConfig cfg;
};

TEST_F(HttpPanesTest, PathRowsFollowTheURL) {
  Container& e = OpenURL("");
  e.urlChanged(nullptr, "{{base}}/users/{id}/posts/{postId}");
  EXPECT_EQ(Keys(*e.pathParams), (std::vector<std::string>{"id", "postId"}));
  auto rows = DumpKV(*e.pathParams);
  rows[1].Value = "42";
  LoadKV(*e.pathParams, rows);
  const std::string postID = rows[1].ID;
  e.urlChanged(nullptr, "{{base}}/users/{uid}/posts/{postId}");
  rows = DumpKV(*e.pathParams);
  ASSERT_EQ(Keys(*e.pathParams), (std::vector<std::string>{"uid", "postId"}));
  EXPECT_EQ(rows[0].Value, "");
  EXPECT_EQ(rows[1].Value, "42");
  EXPECT_EQ(rows[1].ID, postID);
  EXPECT_TRUE(DumpKV(*e.queryParams).empty());
  EXPECT_TRUE(e.Dirty());
}

TEST_F(HttpPanesTest, QueryRowsAndTheURLFollowEachOther) {
  Container& e = OpenURL("");
  e.urlChanged(nullptr, "{{base}}/items?limit=10&sort=name");
  auto rows = DumpKV(*e.queryParams);
  ASSERT_EQ(Keys(*e.queryParams), (std::vector<std::string>{"limit", "sort"}));

  // Unticking sort (the table's change callback follows every edit).
  rows[1].Enable = false;
  LoadKV(*e.queryParams, rows);
  e.queryParamsChanged();
  EXPECT_EQ(e.req.Spec.HTTP->URL, "{{base}}/items?limit=10");
  // A key without a value stays in the table only.
  rows.push_back({.ID = "new", .Key = "page", .Value = "", .Enable = true});
  LoadKV(*e.queryParams, rows);
  e.queryParamsChanged();
  EXPECT_EQ(e.req.Spec.HTTP->URL, "{{base}}/items?limit=10");
  EXPECT_EQ(Keys(*e.queryParams).size(), 3u);

  // Deleting the last row cuts the URL at its "?"; clearing the URL empties both tables.
  e.urlChanged(nullptr, "https://h/{p}?a=1");
  ASSERT_EQ(DumpKV(*e.queryParams).size(), 1u);
  LoadKV(*e.queryParams, {});
  e.queryParamsChanged();
  EXPECT_EQ(e.req.Spec.HTTP->URL, "https://h/{p}");
  e.urlChanged(nullptr, "");
  EXPECT_TRUE(DumpKV(*e.queryParams).empty());
  EXPECT_TRUE(DumpKV(*e.pathParams).empty());
}

// Typing in the URL edits the rows it names instead of replacing them, so a merge of two
// branches that changed one parameter sees one row changed on both sides.
TEST_F(HttpPanesTest, QueryRowsKeepTheirIDsWhileTheURLIsTyped) {
  Container& e = OpenURL("");
  e.urlChanged(nullptr, "/items?limit=10&sort=name");
  const auto before = DumpKV(*e.queryParams);
  ASSERT_EQ(before.size(), 2u);
  e.urlChanged(nullptr, "/items?limit=2");
  e.urlChanged(nullptr, "/items?limit=20&sort=name");
  auto rows = DumpKV(*e.queryParams);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].ID, before[0].ID);
  EXPECT_EQ(rows[0].Value, "20");
  EXPECT_NE(rows[1].ID, before[1].ID) << "sort was gone for a keystroke and comes back new";
  const std::string sortID = rows[1].ID;

  e.urlChanged(nullptr, "/items?sort=name&page=2&limit=20");
  rows = DumpKV(*e.queryParams);
  ASSERT_EQ(Keys(*e.queryParams), (std::vector<std::string>{"sort", "page", "limit"}));
  EXPECT_EQ(rows[0].ID, sortID);
  EXPECT_EQ(rows[2].ID, before[0].ID);
  EXPECT_NE(rows[1].ID, before[0].ID);
  EXPECT_NE(rows[1].ID, sortID);
}

TEST_F(HttpPanesTest, BodyKinds) {
  domain::Request r = domain::NewHTTPRequest("r");
  r.Spec.HTTP->Request->Body.Type = "";
  r.Spec.HTTP->Request->Body.Data = "{}";
  ASSERT_TRUE(t.app().repo->CreateRequest(r, nullptr));
  Container& e = Open(r);
  e.reqActive = 1;
  auto& d = kit->Host(e);
  d.Frame();
  EXPECT_EQ(e.req.Spec.HTTP->Request->Body.Type, "json");
  EXPECT_FALSE(e.Dirty());
  ASSERT_TRUE(e.Save());
  ASSERT_TRUE(t.app().catalog->Load());
  EXPECT_EQ(t.app().catalog->RequestByID(e.ID())->Spec.HTTP->Request->Body.Type, "json");

  e.bodyKindChosen("xml");
  EXPECT_TRUE(e.Dirty());
  EXPECT_EQ(std::string(e.bodyEd->Bytes()), "{}");
  d.Frame();

  // A kind outside the list stays; the select shows None over the plain editor.
  domain::Request upper = domain::NewHTTPRequest("u");
  upper.Spec.HTTP->Request->Body.Type = "JSON";
  Container& u = Open(upper);
  u.reqActive = 1;
  auto& du = kit->Host(u);
  du.Frame();
  EXPECT_EQ(u.req.Spec.HTTP->Request->Body.Type, "JSON");
  EXPECT_NE(du.FindText("None"), nullptr);
}

// The snippet is of what is on screen: a header row added since the last save is in it, and
// opening the dialog leaves the editor dirty.
TEST_F(HttpPanesTest, CodeShowsTheUnsavedEditsAndTheBodyKindsHaveTheirPanes) {
  Container& e = OpenURL("https://api.example.test/items");
  auto& d = kit->Host(e);
  d.Frame();
  AddKVRow(*e.headers, [&e] { e.markDirty(); });
  auto rows = DumpKV(*e.headers);
  ASSERT_FALSE(rows.empty());
  rows.back().Key = "X-Code-Check";
  rows.back().Value = "on-screen";
  rows.back().Enable = true;
  LoadKV(*e.headers, rows);
  e.markDirty();
  d.Frame();
  auto code = d.FindText("Code");
  ASSERT_NE(code, nullptr);
  d.Click(code->x + 2, code->top + 2);
  d.Frame();
  d.Frame();
  EXPECT_NE(d.FindText("Generate code"), nullptr);
  bool headerShown = false;
  for (const auto& t : d.Texts()) headerShown |= t.text.find("X-Code-Check: on-screen") != std::string::npos;
  EXPECT_TRUE(headerShown) << "the snippet lacks the header typed since the last save";
  EXPECT_TRUE(e.Dirty());

  // The Body tab of a second editor, chosen before its first frame.
  Container& b = OpenURL("https://api.example.test/upload");
  b.reqActive = 1;
  auto& db = kit->Host(b);
  b.bodyKindChosen("binary");
  db.Frame();
  EXPECT_NE(db.FindText("Choose file\u2026"), nullptr);
  // The form-data pane is laid out over the body's fields (its table is tested with the pane).
  b.bodyKindChosen("formData");
  db.Frame();
  EXPECT_EQ(b.req.Spec.HTTP->Request->Body.Type, "formData");
}

// A reload frees the editor while its file dialog is still open: the late confirm must not
// write into the freed request, and the reopened editor's own pick still lands.
TEST_F(HttpPanesTest, FilePickConfirmedAfterTheEditorWasReloaded) {
  domain::Request r = domain::NewHTTPRequest("upload");
  domain::FormField f;
  f.ID = "f1";
  f.Type = "file";
  f.Key = "pic";
  f.Enable = true;
  r.Spec.HTTP->Request->Body.Type = "formData";
  r.Spec.HTTP->Request->Body.FormData.Fields = {f};

  struct tc {
    std::string kind;
    std::function<std::vector<std::string>(const Container&)> picked;
  };
  const std::vector<tc> cases = {
      {"formData",
       [](const Container& e) { return e.req.Spec.HTTP->Request->Body.FormData.Fields[0].Files; }},
      {"binary",
       [](const Container& e) {
         const std::string& p = e.req.Spec.HTTP->Request->Body.BinaryFilePath;
         return p.empty() ? std::vector<std::string>{} : std::vector<std::string>{p};
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    r.Spec.HTTP->Request->Body.Type = c.kind;
    kit->files.shows.clear();
    auto openPick = [&]() -> Container& {
      Container& e = Open(r);
      e.reqActive = 1;
      auto& d = kit->Host(e);
      d.Frame();
      const auto* pick = d.FindText("Choose file\u2026");
      EXPECT_NE(pick, nullptr);
      if (pick != nullptr) d.Click(pick->x + 2, pick->top + 4);
      return e;
    };
    openPick();
    ASSERT_EQ(kit->files.shows.size(), 1u);
    auto stale = kit->files.shows[0].OnConfirm;
    // What a reload does to the open editor.
    eds.back()->Close();
    eds.pop_back();
    stale({"/data/late.png"});

    Container& fresh = openPick();
    ASSERT_EQ(kit->files.shows.size(), 2u);
    EXPECT_TRUE(c.picked(fresh).empty()) << "the freed editor's pick reached the new one";
    kit->files.shows[1].OnConfirm({"/data/now.png"});
    EXPECT_EQ(c.picked(fresh), std::vector<std::string>{"/data/now.png"});
    EXPECT_TRUE(fresh.Dirty());
  }
}

TEST_F(HttpPanesTest, SaveButtonAndSplitFollowTheEditor) {
  Container& e = OpenURL("https://h/");
  auto& d = kit->Host(e);
  d.Frame();
  const std::string id = e.ID();
  auto split = d.State<zelk::ui::splitState>("http-split-" + id);
  ASSERT_TRUE(split);
  EXPECT_EQ(split->axis, zelk::ui::AxisHorizontal);
  auto save = d.FindText("Save");
  ASSERT_NE(save, nullptr);
  // Disabled: a click does nothing.
  d.Click(save->x + 2, save->top + 2);
  EXPECT_EQ(kit->report.saved, 0);

  e.urlChanged(nullptr, "https://h/x");
  cfg.Spec.General.UseHorizontalSplit = true;
  d.Frame();
  EXPECT_EQ(d.State<zelk::ui::splitState>("http-split-" + id)->axis, zelk::ui::AxisVertical);
  save = d.FindText("Save");
  ASSERT_NE(save, nullptr);
  d.Click(save->x + 2, save->top + 2);
  EXPECT_EQ(kit->report.errors.size(), 1u) << "a request the repository does not hold";
  EXPECT_TRUE(e.Dirty());
}

TEST_F(HttpPanesTest, AfterAFailureTheTabsShowTheError) {
  Container& e = OpenURL("http://127.0.0.1:1/x");
  auto& d = kit->Host(e);
  e.Send();
  ASSERT_TRUE(kit->FramesUntil([&e] { return !e.pending; }));
  ASSERT_TRUE(e.respErr);
  for (int64_t tab : {0, 1, 2, 3}) {
    SCOPED_TRACE(tab);
    e.respActive = tab;
    d.Repaint();
    // The error text (wrapped in lines) is drawn by the error view only.
    bool shown = false;
    for (const auto& t : d.Texts()) shown = shown || t.text.find("port 1") != std::string::npos;
    EXPECT_EQ(shown, tab != 3) << e.errText;
  }
  EXPECT_NE(d.FindText("Request failed"), nullptr);
}

// Through the window: the seeded request in a document tab, its URL typed and sent with Enter,
// then saved with the shell's Ctrl+S.
TEST(HttpEditorAppTest, TypeSendAndSaveInADocumentTab) {
  auto port = testsupport::ServerPort("http_server", "http");
  ASSERT_TRUE(port) << "the http_server fixture is not running";
  TestApp t;
  App& app = t.Build();
  ASSERT_FALSE(app.initErr);
  ASSERT_TRUE(t.SeedShop());
  ASSERT_TRUE(app.catalog->Load());
  app.ws->factories.HTTPRequest = [](const RequestPtr& r, Deps d) {
    return std::unique_ptr<container::Container>(Container::Open(*r, std::move(d)));
  };
  RequestPtr ping;
  for (const auto& r : app.catalog->StandaloneRequests()) {
    if (r->MetaData.Name == "Ping") ping = r;
  }
  ASSERT_TRUE(ping);
  zelk::uitest::Driver d(app, 1400, 800);
  d.Frame();
  app.ws->OpenRequest(ping);
  d.Frame();
  auto* e = dynamic_cast<Container*>(app.ws->Active());
  ASSERT_NE(e, nullptr);
  d.Repaint();
  const auto* field = d.FindText(ping->Spec.HTTP->URL);
  ASSERT_NE(field, nullptr);
  d.Click(field->x + 4, field->top + 4);
  d.Key(zelk::input::Key::A, zelk::input::kModCtrl);
  const std::string url = testsupport::ServerURL("http", *port, "/echo?q=1");
  d.Type(url);
  EXPECT_EQ(e->req.Spec.HTTP->URL, url);
  ASSERT_EQ(DumpKV(*e->queryParams).size(), 1u);
  AddKVRow(*e->headers, [e] { e->markDirty(); });
  auto rows = DumpKV(*e->headers);
  rows.back().Key = "X-Typed";
  rows.back().Value = "yes";
  LoadKV(*e->headers, rows);
  e->bodyKindChosen("json");
  e->bodyEd->SetText(R"({"a":1})");

  d.Key(zelk::input::Key::Enter);
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (e->pending && std::chrono::steady_clock::now() < end) {
    d.Advance(std::chrono::milliseconds(30));
    d.Repaint();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(e->haveResult);
  ASSERT_FALSE(e->respErr) << e->errText;
  const std::string& echo = e->lastResp->Body;
  EXPECT_NE(echo.find("\"target\": \"/echo?q=1\""), std::string::npos) << echo;
  EXPECT_NE(echo.find("X-Typed"), std::string::npos) << echo;
  EXPECT_NE(echo.find(base::Base64Encode(R"({"a":1})")), std::string::npos) << echo;

  d.Key(zelk::input::Key::S, zelk::input::kModCtrl);
  d.Frame();
  EXPECT_FALSE(e->Dirty());
  ASSERT_TRUE(app.catalog->Load());
  auto stored = app.catalog->RequestByID(ping->ID());
  ASSERT_TRUE(stored);
  const domain::HTTPRequestSpec& h = *stored->Spec.HTTP;
  EXPECT_EQ(h.URL, url);
  ASSERT_EQ(h.Request->QueryParams.size(), 1u);
  EXPECT_EQ(h.Request->QueryParams[0].Key, "q");
  ASSERT_FALSE(h.Request->Headers.empty());
  EXPECT_EQ(h.Request->Headers.back().Key, "X-Typed");
  EXPECT_EQ(h.Request->Headers.back().Value, "yes");
  EXPECT_EQ(h.Request->Body.Type, "json");
  EXPECT_EQ(h.Request->Body.Data, R"({"a":1})");
}

}  // namespace
}  // namespace tavlen::ui::container::httpc
