// Screenshots of the WebSocket editor through the real renderer, fed by the WebSocket peer:
// ws_editor_session.png (a live session with text, JSON, binary and ping rows and a JSON detail),
// ws_editor_settings.png, ws_bar_level0.png and ws_bar_level4.png (the bar over a JSON draft,
// wide and narrow), ws_saved.png (the Saved tab with three messages) and
// ws_log_dropped_<size>.png (a log past its byte bound, the newest message selected) and
// ws_server_close_1014_<size>.png (a server's close with a code the WebSocket library refuses).
#include <gtest/gtest.h>

#include "base/thread.hpp"
#include "tests/support/test_servers.hpp"
#include "ui/container/websocket/websocket.hpp"
#include "ui/testkit/editor_kit.hpp"
#include "zelk/theme/theme.hpp"
#include "zelk/ui/core/styles.hpp"
#include "zelk/uitest/gallery_gui.hpp"
#include "zelk/uitest/recording_text.hpp"

namespace tavlen::ui::container::websocket {
namespace {

using namespace std::chrono_literals;

class WsEditorGui : public zelk::uitest::GalleryGui {
 protected:
  WsEditorGui(int width = 1200, int height = 640) : GalleryGui(width, height) {}
  void SetUp() override {
    GalleryGui::SetUp();
    zelk::ui::widgetStartup();
    ASSERT_TRUE(zelk::theme::Use("zelk-dark"));
    ASSERT_FALSE(t.Build().initErr);
    kit = std::make_unique<testkit::EditorKit>(t);
  }
  void TearDown() override {
    if (ed) ed->Close();
    ed.reset();
    kit.reset();
    base::JoinBackground();
    GalleryGui::TearDown();
  }
  zelk::uitest::Driver& host(const domain::Request& r, float width = 1200, float height = 640,
                             zelk::shape::TextEngine* text = nullptr) {
    ed = Container::Open(r, kit->Deps());
    ed->config = [this] { return cfg; };
    auto& d = kit->Host(*ed, width, height, text != nullptr ? text : engine.get());
    d.Ctx().SetIcons(sheet.get());
    return d;
  }
  static domain::Request Request(std::string url) {
    domain::Request r = domain::NewWebSocketRequest("Live feed");
    r.Spec.WebSocket->URL = std::move(url);
    r.Spec.WebSocket->Headers.clear();
    return r;
  }
  std::string PeerURL(std::string_view path) {
    auto port = testsupport::ServerPort("ws_server", "ws");
    EXPECT_TRUE(port) << "the ws_server fixture is not running";
    return "ws://127.0.0.1:" + std::to_string(port.value_or(1)) + std::string(path);
  }

  testkit::TestApp t;
  std::unique_ptr<testkit::EditorKit> kit;
  std::unique_ptr<Container> ed;
  domain::GlobalConfig cfg;
};

TEST_F(WsEditorGui, SessionWithEveryKindOfRowThenTheSettings) {
  domain::Request r = Request(PeerURL("/echo"));
  r.Spec.WebSocket->Settings.PingIntervalSec = 1;
  auto& d = host(r);
  Container* e = ed.get();
  e->connect();
  ASSERT_TRUE(kit->FramesUntil([e] { return e->state != stateConnecting; }));
  ASSERT_EQ(e->state, stateConnected) << e->errText;
  e->sendMessage("text", "hello there");
  e->sendMessage("json", R"({"order": 42, "items": ["tea", "scones"], "paid": true})");
  e->sendMessage("binary", "AAECAwQFBgcICQoLDA0ODxAREhM=");
  ASSERT_TRUE(kit->FramesUntil([e] {
    int pings = 0, received = 0;
    for (const auto& en : e->log.entries) {
      pings += en.ev.Kind == "ping" || en.ev.Kind == "pong";
      received += en.ev.Dir == "received" && en.ev.IsMessage();
    }
    return pings > 0 && received == 3;
  }));
  for (const auto& en : e->log.entries) {
    if (en.ev.Dir == "received" && en.ev.Kind == "text" && en.ev.Data.front() == '{') {
      e->log.selected = en.seq;
    }
  }
  e->log.showDetail();
  e->log.rebuild();
  d.Advance(1s);
  d.Repaint();
  Shoot(d, "ws_editor_session");

  e->reqActive = 4;
  d.Repaint();
  Shoot(d, "ws_editor_settings");
}

TEST_F(WsEditorGui, BarWideAndNarrowOverAJSONDraftAndTheSavedTab) {
  domain::Request r = Request(PeerURL("/echo"));
  r.Spec.WebSocket->MessageFormat = "json";
  r.Spec.WebSocket->Message = "{\n  \"type\": \"subscribe\",\n  \"channel\": \"{{channel}}\"\n}";
  r.Spec.WebSocket->SavedMessages = {
      {.ID = "1", .Name = "Subscribe", .Body = R"({"type": "subscribe"})", .Format = "json"},
      {.ID = "2", .Name = "Hello", .Body = "hello\nover two lines", .Format = "text"},
      {.ID = "3", .Name = "Frame", .Body = "AAEC", .Format = "binary"}};
  auto& d = host(r, 1200);
  for (int i = 0; i < 4; ++i) d.Repaint();
  EXPECT_EQ(ed->bar.level, 0);
  Shoot(d, "ws_bar_level0");

  d.Resize(420, 640);
  for (int i = 0; i < 6; ++i) d.Repaint();
  EXPECT_EQ(ed->bar.level, 4);
  Shoot(d, "ws_bar_level4");

  d.Resize(1200, 640);
  ed->reqActive = 1;
  for (int i = 0; i < 3; ++i) d.Repaint();
  Shoot(d, "ws_saved");
}

// A peer that sends 80 messages of 1 MiB: the log keeps the newest within its byte bound, says
// how many it dropped, and a click on the newest row shows it in full.
template <int W, int H>
class WsLogGui : public WsEditorGui {
 protected:
  WsLogGui() : WsEditorGui(W, H) {}
  void Run() {
    text = std::make_unique<zelk::uitest::RecordingText>(engine.get());
    auto& d = host(Request(PeerURL("/flood?n=80&s=1048576")), W, H, text.get());
    Container* e = ed.get();
    e->connect();
    // Until the 80th message or the session's end: 80 MiB take a while on a busy machine, and the
    // limit only ends a hang.
    ASSERT_TRUE(kit->FramesUntil(
        [e] { return e->log.counts().second == 80 || e->state == stateIdle; }, 600s));
    ASSERT_EQ(e->log.counts().second, 80) << e->errText;
    EXPECT_LE(e->log.bytes, kMaxLogBytes);
    // The connection's own event and the 80 messages.
    EXPECT_EQ(e->log.dropped + static_cast<int64_t>(e->log.len()), 81);
    text->drawn.clear();
    d.Repaint();
    // In the units of the messages' own sizes ("1.0 MB").
    const std::string note =
        std::to_string(e->log.dropped) + " older events were dropped to keep the log under 67 MB.";
    std::string all;
    for (const auto& t : text->drawn) all += t.text + "\n";
    EXPECT_NE(all.find(note), std::string::npos) << all;
    const auto& table = e->log.table;
    const zelk::render::Rect first = table->cellRect(table->currentColumns(), 0, 0);
    d.Click(first.X + 20, first.Y + first.H / 2);
    d.Repaint();
    ASSERT_NE(e->log.entry(), nullptr);
    EXPECT_EQ(e->log.entry()->seq, 81);
    Shoot(d, "ws_log_dropped_" + std::to_string(W) + "x" + std::to_string(H));
  }
  // Outlives the driver, which the base's TearDown ends.
  std::unique_ptr<zelk::uitest::RecordingText> text;
};

using WsLogLargeGui = WsLogGui<1200, 800>;
using WsLogSmallGui = WsLogGui<900, 600>;
TEST_F(WsLogLargeGui, LargeMessagesKeepTheNewestAndCountTheRest) { Run(); }
TEST_F(WsLogSmallGui, LargeMessagesKeepTheNewestAndCountTheRest) { Run(); }

// A server that closes with 1014 and a reason, a code the WebSocket library refuses: the user
// connects with the Connect button, and the log ends with the server's close, its code, name and
// reason. Scale 2 is the desktop's content scale (Xft.dpi 192) on a 1600x1000 screen.
template <int W, int H, int Scale>
class WsServerCloseGui : public WsEditorGui {
 protected:
  WsServerCloseGui() : WsEditorGui(W * Scale, H * Scale) {}
  void Run() {
    if (Scale != 1) {
      ASSERT_TRUE(engine->SetScale(Scale));
      renderer->ResizeLogical(W * Scale, H * Scale, W, H);
    }
    text = std::make_unique<zelk::uitest::RecordingText>(engine.get());
    auto& d = host(Request(PeerURL("/close?code=1014&reason=upstream%20down")), W, H, text.get());
    Container* e = ed.get();
    d.Repaint();
    const zelk::uitest::DrawnText* button = nullptr;
    for (const auto& t : text->drawn) {
      if (t.text == "Connect") button = &t;
    }
    ASSERT_NE(button, nullptr) << "no Connect button drawn";
    d.Click(button->x + 8, button->top + 6);
    const std::string want = "Server closed the connection: 1014 Bad Gateway \u2014 upstream down";
    ASSERT_TRUE(kit->FramesUntil([e] {
      // The session's end reaches the log and the button's state on frames of their own.
      return e->state == stateIdle && !e->log.entries.empty() &&
             e->log.entries.back().ev.Kind == "close";
    })) << e->errText;
    EXPECT_EQ(e->log.entries.back().ev.Info, want);
    // The newest row first; a click shows it in full, reason included.
    d.Repaint();
    const auto& table = e->log.table;
    const zelk::render::Rect first = table->cellRect(table->currentColumns(), 0, 0);
    d.Click(first.X + 20, first.Y + first.H / 2);
    text->drawn.clear();
    d.Repaint();
    // The detail may wrap the reason: its lines are drawn one after the other.
    std::string all;
    for (const auto& t : text->drawn) all += t.text;
    EXPECT_NE(all.find("upstream down"), std::string::npos) << all;
    Shoot(d, "ws_server_close_1014_" + std::to_string(W) + "x" + std::to_string(H) +
                 (Scale != 1 ? "_scale" + std::to_string(Scale) : ""));
  }
  std::unique_ptr<zelk::uitest::RecordingText> text;
};

using WsServerCloseLargeGui = WsServerCloseGui<1200, 800, 1>;
using WsServerCloseSmallGui = WsServerCloseGui<900, 600, 1>;
using WsServerCloseMinimumGui = WsServerCloseGui<900, 560, 1>;
using WsServerCloseScaledGui = WsServerCloseGui<800, 500, 2>;
TEST_F(WsServerCloseLargeGui, ARefusedCloseCodeIsTheServersClose) { Run(); }
TEST_F(WsServerCloseSmallGui, ARefusedCloseCodeIsTheServersClose) { Run(); }
TEST_F(WsServerCloseMinimumGui, ARefusedCloseCodeIsTheServersClose) { Run(); }
TEST_F(WsServerCloseScaledGui, ARefusedCloseCodeIsTheServersClose) { Run(); }

}  // namespace
}  // namespace tavlen::ui::container::websocket
