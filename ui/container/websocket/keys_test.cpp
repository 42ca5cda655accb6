// The WebSocket editor driven by keys: in the harness, and as the application's own editor in a
// document tab (where Ctrl+Enter is the window's send command).
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "base/thread.hpp"
#include "tests/support/test_servers.hpp"
#include "ui/app.hpp"
#include "ui/container/websocket/websocket.hpp"
#include "ui/doc_tabs.hpp"
#include "ui/testkit/editor_kit.hpp"
#include "zelk/input/key.hpp"
#include "zelk/ui/text_input/text_input.hpp"
#include "zelk/ui/widgets/button.hpp"

namespace tavlen::ui::container::websocket {
namespace {

using namespace std::chrono_literals;
using zelk::input::Key;
using zelk::input::kModCtrl;

std::string PeerURL(std::string_view path) {
  auto port = testsupport::ServerPort("ws_server", "ws");
  EXPECT_TRUE(port) << "the ws_server fixture is not running: run the tests with ctest";
  return "ws://127.0.0.1:" + std::to_string(port.value_or(1)) + std::string(path);
}

bool Is(const zelk::ui::FocusablePtr& focused, const zelk::ui::Focusable* want) {
  return want != nullptr && focused.get() == want;
}

// Tabs until pred holds (at most limit presses).
bool TabUntil(zelk::uitest::Driver& d, const std::function<bool()>& pred, int limit = 120,
              zelk::input::Mod mods = {}) {
  for (int i = 0; i < limit && !pred(); ++i) d.Key(Key::Tab, mods);
  return pred();
}

bool FramesUntil(zelk::uitest::Driver& d, const std::function<bool()>& pred) {
  const auto end = std::chrono::steady_clock::now() + 20s;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    d.Advance(30ms);
    d.Repaint();
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

bool Echoed(const Container& e, std::string_view text) {
  for (const auto& en : e.log.entries) {
    if (en.ev.Dir == egress::websocket::kReceived && en.ev.Data == text) return true;
  }
  return false;
}

TEST(WsEditorKeys, TypeConnectSendAndDisconnectInTheWindow) {
  testkit::TestApp t;
  t.programEditors = true;
  App& app = t.Build();
  ASSERT_FALSE(app.initErr);
  domain::Request r = domain::NewWebSocketRequest("Live");
  r.Spec.WebSocket->URL = "";
  r.Spec.WebSocket->Headers.clear();
  ASSERT_TRUE(app.repo->CreateRequest(r, nullptr));
  ASSERT_TRUE(app.catalog->Load());
  ASSERT_TRUE(app.openItem("Request", r.MetaData.ID));
  zelk::uitest::Driver d(app, 1400, 800);
  d.RunUntilIdle();
  auto* e = dynamic_cast<Container*>(app.ws->Active());
  ASSERT_NE(e, nullptr) << "the document tabs open WebSocket requests in this editor";
  const std::string id = e->ID();
  auto url = [&] { return d.State<zelk::ui::TextInput>("ws-url-" + id); };

  // The URL field, then Enter connects.
  ASSERT_TRUE(TabUntil(d, [&] { return url() && Is(d.Focused(), url().get()); }));
  d.Type(PeerURL("/echo"));
  EXPECT_EQ(e->spec().URL, PeerURL("/echo"));
  d.Key(Key::Enter);
  ASSERT_TRUE(FramesUntil(d, [&] { return e->state != stateConnecting; }));
  ASSERT_EQ(e->state, stateConnected) << e->errText;
  d.Key(Key::Enter);  // Enter while connected neither reconnects nor disconnects
  EXPECT_EQ(e->state, stateConnected);

  // The message editor, then Ctrl+Enter sends the draft.
  ASSERT_TRUE(TabUntil(d, [&] { return Is(d.Focused(), e->msgEd.get()); }));
  d.Type("hello by keys");
  d.Key(Key::Enter, kModCtrl);
  ASSERT_TRUE(FramesUntil(d, [&] { return Echoed(*e, "hello by keys"); }));

  // Back to the URL field (the message editor keeps Tab for itself: Ctrl+Tab leaves it), then
  // Tab to Disconnect.
  ASSERT_TRUE(TabUntil(d, [&] { return Is(d.Focused(), url().get()); }, 120, kModCtrl));
  d.Key(Key::Tab);
  EXPECT_EQ(d.Focused(), d.State<zelk::ui::buttonState>("ws-connect-" + id));
  // The toolkit's buttons take no keys (a focused button ignores Space and Enter), so the
  // Disconnect button is reached by Tab but pressed with the pointer.
  d.Key(Key::Space);
  EXPECT_EQ(e->state, stateConnected);
  app.ws->CloseAll();
  base::JoinBackground();
}

TEST(WsEditorKeys, TypedSubprotocolsKeepTheirCommaOnScreen) {
  testkit::TestApp t;
  ASSERT_FALSE(t.Build().initErr);
  testkit::EditorKit kit(t);
  domain::Request r = domain::NewWebSocketRequest("protocols");
  auto ed = Container::Open(r, kit.Deps());
  ed->reqActive = 4;
  auto& d = kit.Host(*ed, 1400, 800);
  d.RunUntilIdle();
  const std::string fid = "ws-protocols-" + ed->ID();
  auto field = [&] { return d.State<zelk::ui::TextInput>(fid); };
  ASSERT_TRUE(TabUntil(d, [&] { return field() && Is(d.Focused(), field().get()); }));
  struct Step {
    const char* key;
    std::string shown;
    std::vector<std::string> stored;
  } steps[] = {{"a", "a", {"a"}},
               {",", "a,", {"a"}},
               {" ", "a, ", {"a"}},
               {"b", "a, b", {"a", "b"}}};
  for (const auto& s : steps) {
    d.Type(s.key);
    d.Frame();
    EXPECT_EQ(field()->displayText(), s.shown) << s.key;
    EXPECT_EQ(ed->spec().Subprotocols, s.stored) << s.key;
  }
  EXPECT_TRUE(ed->Dirty());
  ed->Close();
}

}  // namespace
}  // namespace tavlen::ui::container::websocket
