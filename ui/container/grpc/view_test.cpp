// The gRPC editor's view: the settings form, and the editor in a document tab of the window
// driven through the keyboard.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "tests/support/test_servers.hpp"
#include "ui/container/grpc/grpc.hpp"
#include "ui/testkit/editor_kit.hpp"
#include "zelk/ui/text_input/text_input.hpp"
#include "zelk/ui/widgets/select.hpp"
#include "zelk/ui/widgets/tabs.hpp"
#include "zelk/ui/widgets/toggles.hpp"

namespace tavlen::ui::container::grpc {
namespace {

using testkit::EditorKit;
using testkit::TestApp;
using zelk::input::Key;

// Tab (or Shift+Tab) until the focusable has the focus.
bool TabUntil(zelk::uitest::Driver& d, const std::function<const void*()>& target,
              zelk::input::Mod mods = {}, int limit = 60) {
  for (int i = 0; i < limit; ++i) {
    const void* want = target();
    if (want != nullptr && d.Focused().get() == want) return true;
    d.Key(Key::Tab, mods);
  }
  return false;
}

// Tab until the widget kept under id (of type T) has the focus.
template <class T>
bool TabTo(zelk::uitest::Driver& d, const std::string& id, zelk::input::Mod mods = {}) {
  return TabUntil(
      d,
      [&d, id]() -> const void* {
        auto st = d.State<T>(id);
        return st ? static_cast<const zelk::ui::Focusable*>(st.get()) : nullptr;
      },
      mods);
}

class GrpcEditorViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(t.Build().initErr);
    kit = std::make_unique<EditorKit>(t);
  }
  void TearDown() override {
    if (ed) ed->Close();
    ed.reset();
    kit.reset();
  }
  TestApp t;
  std::unique_ptr<EditorKit> kit;
  std::unique_ptr<Container> ed;
};

TEST_F(GrpcEditorViewTest, SettingsRowsAndTheMutualTLSAlert) {
  const char* alert = "Mutual TLS needs both a client certificate and its key.";
  domain::Request r = domain::NewGRPCRequest("s");
  r.Spec.GRPC->Settings.Insecure = false;
  r.Spec.GRPC->Settings.RootCertFile = "/certs/root.pem";
  ed = Container::Open(r, kit->Deps());
  Container& e = *ed;
  e.reqActive = 4;
  auto& d = kit->Host(e, 1200, 900);
  d.Frame();
  const std::string id = e.ID();
  EXPECT_NE(d.FindText("Trusted root certificate"), nullptr);
  EXPECT_EQ(d.FindText(alert), nullptr);

  struct Case {
    std::string cert, key;
    bool alerted;
  };
  for (const Case& c : std::vector<Case>{{"/c.pem", "", true},
                                         {"", "/k.pem", true},
                                         {"/c.pem", "/k.pem", false},
                                         {"", "", false}}) {
    e.spec().Settings.ClientCertFile = c.cert;
    e.spec().Settings.ClientKeyFile = c.key;
    d.Repaint();
    EXPECT_EQ(d.FindText(alert) != nullptr, c.alerted) << c.cert << "|" << c.key;
  }

  // Plain text through the keyboard (the switch takes a typed blank) hides the TLS rows and the alert and keeps their values.
  e.spec().Settings.ClientCertFile = "/c.pem";
  d.Repaint();
  ASSERT_TRUE(TabTo<zelk::ui::toggleState>(d, "grpc-insecure-" + id));
  d.Type(" ");
  d.Repaint();
  EXPECT_TRUE(e.spec().Settings.Insecure);
  EXPECT_TRUE(e.Dirty());
  EXPECT_EQ(d.FindText("Trusted root certificate"), nullptr);
  EXPECT_EQ(d.FindText(alert), nullptr);
  d.Type(" ");
  d.Repaint();
  EXPECT_FALSE(e.spec().Settings.Insecure);
  EXPECT_NE(d.FindText("Trusted root certificate"), nullptr);
  EXPECT_NE(d.FindText(alert), nullptr);
  EXPECT_EQ(e.spec().Settings.RootCertFile, "/certs/root.pem");
  EXPECT_EQ(e.spec().Settings.ClientCertFile, "/c.pem");

  // A time-out typed with a fraction is stored cut toward zero.
  ASSERT_TRUE(TabTo<zelk::ui::TextInput>(d, "grpc-timeout-" + id));
  d.Key(Key::A, zelk::input::kModCtrl);
  d.Type("250.9");
  d.Key(Key::Enter);
  d.Repaint();
  EXPECT_EQ(e.spec().Settings.TimeoutMilliseconds, 250);
}

// Through the window: a stored request in a document tab, its address typed, the method chosen,
// a body typed, Ctrl+Enter invokes and Ctrl+S saves.
TEST(GrpcEditorAppTest, TypeInvokeAndSaveInADocumentTab) {
  auto port = testsupport::ServerPort("grpc_server", "plain");
  ASSERT_TRUE(port) << "the grpc_server fixture is not running";
  const std::string address = "127.0.0.1:" + std::to_string(*port);
  TestApp t;
  t.programEditors = true;
  App& app = t.Build();
  ASSERT_FALSE(app.initErr);
  domain::Request stored = domain::NewGRPCRequest("Greeter");
  stored.Spec.GRPC->ServerInfo.ServerReflection = true;
  stored.Spec.GRPC->Settings.Insecure = true;
  stored.Spec.GRPC->Services = {
      {"a.Alpha", {{"/a.Alpha/Add", "Add"}, {"/a.Alpha/Get", "Get"}}}};
  ASSERT_TRUE(app.repo->CreateRequest(stored, nullptr));
  ASSERT_TRUE(app.catalog->Load());
  RequestPtr req = app.catalog->RequestByID(stored.ID());
  ASSERT_TRUE(req);

  zelk::uitest::Driver d(app, 1400, 800);
  d.Frame();
  app.ws->OpenRequest(req);
  d.Frame();
  auto* e = dynamic_cast<Container*>(app.ws->Active());
  ASSERT_NE(e, nullptr) << "the window opens gRPC requests in their editor";
  const std::string id = e->ID();
  d.Repaint();

  ASSERT_TRUE(TabTo<zelk::ui::TextInput>(d, "grpc-addr-" + id));
  d.Key(Key::A, zelk::input::kModCtrl);
  d.Type(address);
  EXPECT_EQ(e->spec().ServerInfo.Address, address);

  // The toolkit's select takes no keys: its menu is opened and picked with the pointer.
  auto select = d.State<zelk::ui::selectState>("grpc-method-" + id);
  ASSERT_TRUE(select && select->el);
  const auto& box = select->el->Frame;
  d.Click(box.X + 10, box.Y + box.H / 2);
  d.Repaint();
  const auto* get = d.FindText("/a.Alpha/Get");
  ASSERT_NE(get, nullptr);
  // The second drawn label is the menu's row.
  const zelk::uitest::DrawnText* row = nullptr;
  for (const auto& txt : d.Texts()) {
    if (txt.text == "/a.Alpha/Get") row = &txt;
  }
  ASSERT_NE(row, nullptr);
  d.Click(row->x + 4, row->top + 4);
  d.Repaint();
  EXPECT_EQ(e->spec().LasSelectedMethod, "/a.Alpha/Get");

  // The request tab strip by Tab, Right to Settings, and on to the form; back to the body.
  ASSERT_TRUE(TabTo<zelk::ui::tabsState>(d, "grpc-req-tabs-" + id));
  for (int i = 0; i < 4; ++i) d.Key(Key::Right);
  d.Repaint();
  EXPECT_EQ(e->reqActive, 4);
  EXPECT_TRUE(TabTo<zelk::ui::toggleState>(d, "grpc-insecure-" + id));
  ASSERT_TRUE(TabTo<zelk::ui::tabsState>(d, "grpc-req-tabs-" + id, zelk::input::kModShift));
  for (int i = 0; i < 4; ++i) d.Key(Key::Left);
  d.Repaint();
  EXPECT_EQ(e->reqActive, 0);
  ASSERT_TRUE(TabUntil(d, [e]() -> const void* {
    return static_cast<const zelk::ui::Focusable*>(e->bodyEd.get());
  }));
  d.Key(Key::A, zelk::input::kModCtrl);
  d.Type(R"({"name": "typed"})");
  d.Key(Key::Enter, zelk::input::kModCtrl);
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (e->pending && std::chrono::steady_clock::now() < end) {
    d.Advance(std::chrono::milliseconds(30));
    d.Repaint();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(e->lastResp);
  ASSERT_TRUE(e->errText.empty()) << e->errText;
  EXPECT_NE(std::string(e->respEd->Bytes()).find("hello typed"), std::string::npos);
  d.Repaint();
  bool drawn = false;  // the Response tab shows the message
  for (const auto& txt : d.Texts()) drawn = drawn || txt.text.find("hello typed") != std::string::npos;
  EXPECT_TRUE(drawn);

  d.Key(Key::S, zelk::input::kModCtrl);
  d.Frame();
  EXPECT_FALSE(e->Dirty());
  ASSERT_TRUE(app.catalog->Load());
  auto saved = app.catalog->RequestByID(id);
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->Spec.GRPC->ServerInfo.Address, address);
  EXPECT_EQ(saved->Spec.GRPC->LasSelectedMethod, "/a.Alpha/Get");
  EXPECT_EQ(saved->Spec.GRPC->Body, R"({"name": "typed"})");
}

}  // namespace
}  // namespace tavlen::ui::container::grpc
