// The WebSocket editor's connection cycle against the WebSocket peer of tests/support, the real
// repository of a TestApp and the real send service.
#include "ui/container/websocket/websocket.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "base/thread.hpp"
#include "tests/support/stalled_ws_peer.hpp"
#include "tests/support/test_servers.hpp"
#include "ui/testkit/editor_kit.hpp"
#include "zelk/theme/theme.hpp"

namespace tavlen::ui::container::websocket {
namespace {

using namespace std::chrono_literals;
using testkit::EditorKit;
using testkit::TestApp;

// When no fixture port is found, the EXPECT records a failure without stopping the test, and port
// 1 stands in so that the URL is still well formed.
std::string PeerURL(std::string_view path) {
  auto port = testsupport::ServerPort("ws_server", "ws");
  EXPECT_TRUE(port) << "the ws_server fixture is not running: run the tests with ctest";
  return "ws://127.0.0.1:" + std::to_string(port.value_or(1)) + std::string(path);
}

// Starts from the domain's new WebSocket request and clears its header list, so no default header
// of the spec goes into a test's handshake.
domain::Request WS(std::string name, std::string url) {
  domain::Request r = domain::NewWebSocketRequest(std::move(name));
  r.Spec.WebSocket->URL = std::move(url);
  r.Spec.WebSocket->Headers.clear();
  return r;
}

// Holds one editor at a time. The members are destroyed in reverse order, the editor first, then
// the kit that hosts it and last the app, which is the same order TearDown follows by hand.
class WsEditorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    App& app = t.Build();
    // A fatal failure here skips the test body but not TearDown, which therefore has to cope with
    // a null kit and a null ed.
    ASSERT_FALSE(app.initErr);
    kit = std::make_unique<EditorKit>(t);
  }
  void TearDown() override {
    // ed is null when a test opened nothing or has already reset it. The join comes last, after
    // the editor has been closed and destroyed, so that its background threads end before the next
    // test starts.
    if (ed) ed->Close();
    ed.reset();
    kit.reset();
    base::JoinBackground();
  }
  // adjust changes the dependencies before the container gets them. The returned reference points
  // to the object ed owns, so it is valid only until the next Open or ed.reset().
  Container& Open(const domain::Request& r, std::function<void(Deps&)> adjust = nullptr) {
    Deps d = kit->Deps();
    if (adjust) adjust(d);
    ed = Container::Open(r, d);
    kit->Host(*ed);
    return *ed;
  }
  bool Until(const std::function<bool()>& pred) { return kit->FramesUntil(pred); }
  // Call it after connect: in the idle state the wait ends at once and the result is false. False
  // also covers an attempt that failed and one still connecting when Until gives up, so read
  // errText for the reason.
  bool Connected() {
    return Until([this] { return ed->state != stateConnecting; }) && ed->state == stateConnected;
  }
  // The received texts in the log, oldest first.
  std::vector<std::string> Received() const {
    std::vector<std::string> out;
    for (const auto& e : ed->log.entries) {
      if (e.ev.Dir == egress::websocket::kReceived && e.ev.IsMessage()) out.push_back(e.ev.Data);
    }
    return out;
  }
  bool LogHas(std::string_view kind, std::string_view info_prefix = "") const {
    for (const auto& e : ed->log.entries) {
      // Searching backwards from position 0 can match only at index 0, which makes this a prefix
      // test. The empty default prefix matches any Info, so then the kind alone decides.
      if (e.ev.Kind == kind && e.ev.Info.rfind(info_prefix, 0) == 0) return true;
    }
    return false;
  }

  TestApp t;
  std::unique_ptr<EditorKit> kit;
  std::unique_ptr<Container> ed;
};

// The first case removes both parts of an HTTP request, so Open has to create the WebSocket part
// with the echo URL. The last case shows that a format already stored is left alone.
TEST(WsEditorModelTest, OpeningFillsWhatTheStoredRequestLacks) {
  domain::Request bare = domain::NewHTTPRequest("was http");
  bare.Spec.HTTP.reset();
  bare.Spec.WebSocket.reset();
  domain::Request emptyFormat = WS("empty format", "ws://x/");
  emptyFormat.Spec.WebSocket->MessageFormat = "";
  domain::Request json = WS("json", "ws://x/");
  json.Spec.WebSocket->MessageFormat = "json";
  struct Case {
    const char* name;
    domain::Request req;
    std::string url, format, auth, pre;
  } cases[] = {
      {"no WebSocket part", bare, std::string(domain::kEchoWebSocketURL), "text", "none", "none"},
      {"empty format", emptyFormat, "ws://x/", "text", "none", "none"},
      {"json kept", json, "ws://x/", "json", "none", "none"},
  };
  for (auto& c : cases) {
    auto e = Container::Open(c.req, Deps{});
    const auto& s = *e->req.Spec.WebSocket;
    EXPECT_EQ(s.URL, c.url) << c.name;
    EXPECT_EQ(s.MessageFormat, c.format) << c.name;
    EXPECT_EQ(s.Auth.Type, c.auth) << c.name;
    EXPECT_EQ(s.PreRequest.Type, c.pre) << c.name;
    EXPECT_EQ(e->statusText({}), "Not connected") << c.name;
    // Values that Open filled in must not count as the user's changes, or such a request would
    // look edited as soon as it is opened.
    EXPECT_FALSE(e->Dirty()) << c.name;
    e->Close();
  }
}

// Sets the state by hand instead of connecting, so each status text can be checked without a peer
// and with a time chosen by the test.
TEST(WsEditorModelTest, StatusLineByState) {
  auto e = Container::Open(WS("s", "ws://x/"), Deps{});
  const zelk::theme::Theme& th = *zelk::theme::Current();
  const zelk::ui::TimePoint t0{};
  e->state = stateConnected;
  e->connected = t0;
  Event up;
  up.Dir = "sent";
  up.Kind = "text";
  Event down = up;
  down.Dir = "received";
  e->log.add({up, down, down});
  // 125700 ms is 125.7 s; the fraction is dropped, which leaves 2 minutes and 5 seconds. The
  // counts come from the one sent and two received events added above.
  EXPECT_EQ(e->statusText(t0 + 125700ms), "Connected  2m5s  \u2191 1  \u2193 2");
  EXPECT_EQ(e->statusText(t0), "Connected  0s  \u2191 1  \u2193 2");
  EXPECT_EQ(e->statusStyle(th), th.Success);
  e->state = stateConnecting;
  EXPECT_EQ(e->statusText(t0), "Connecting\u2026");
  EXPECT_EQ(e->statusStyle(th), th.ForegroundMuted);
  e->state = stateIdle;
  // A stored handshake is what turns the idle text from "Not connected" into "Disconnected".
  e->handshake = egress::Response{};
  EXPECT_EQ(e->statusText(t0), "Disconnected");
  EXPECT_EQ(e->statusStyle(th), th.ForegroundMuted);
  // The handshake is still set here, so this also shows that an error text takes precedence over
  // "Disconnected".
  e->errText = "boom";
  EXPECT_EQ(e->statusText(t0), "Connection failed");
  EXPECT_EQ(e->statusStyle(th), th.Error);
  e->Close();
}

TEST(WsEditorModelTest, HandshakeHeadersTextAndSplitList) {
  egress::Response r;
  r.StatusCode = 101;
  // The names go in as b, A and are expected out as A, b, so the text sorts them. This pair does
  // not tell whether case counts, since A comes before b either way.
  r.RequestHeaders = {{"b", "2"}, {"A", "1"}};
  r.ResponseHeaders = {{"Upgrade", "websocket"}};
  EXPECT_EQ(Container::handshakeHeaders(r),
            "# --- Request Headers ---\nA: 1\nb: 2\n\n# --- Response Headers (101) ---\n"
            "Upgrade: websocket\n");

  // Parts are trimmed and empty ones dropped: " x ,, y " splits into three parts, of which the
  // middle one is empty, and gives x and y, while a lone comma gives an empty list.
  struct {
    const char* in;
    std::vector<std::string> want;
  } lists[] = {{" x ,, y ", {"x", "y"}}, {",", {}}, {"", {}}, {"a, b", {"a", "b"}}, {"a,", {"a"}}};
  for (const auto& c : lists) EXPECT_EQ(splitList(c.in), c.want) << c.in;

  // Fractions are cut off, not rounded (1.9 gives 1), and the result is held between 0 and 3600:
  // 4000 becomes 3600 and -3 becomes 0.
  struct {
    double in;
    int64_t want;
  } secs[] = {{12.9, 12}, {4000, 3600}, {-3, 0}, {0, 0}, {1.9, 1}, {3600, 3600}};
  for (const auto& c : secs) EXPECT_EQ(wholeSeconds(c.in), c.want) << c.in;
}

// Send acts by state: when idle it connects, when connected it sends the draft. The first call
// therefore leaves "hello peer" unsent, and the echo list below holds it exactly once.
TEST_F(WsEditorTest, ModEnterConnectsThenSendsTheDraftAndTheEchoIsLogged) {
  Container& e = Open(WS("echo", PeerURL("/echo")));
  e.msgEd->SetText("hello peer");
  e.Send();
  EXPECT_EQ(e.state, stateConnecting);
  // A changed attempt number would show that the second Send had started another connection.
  const int64_t attempt = e.attempt;
  e.Send();  // nothing while connecting
  EXPECT_EQ(e.attempt, attempt);
  ASSERT_TRUE(Connected()) << e.errText;
  EXPECT_TRUE(LogHas("open"));
  e.Send();
  ASSERT_TRUE(Until([this] { return !Received().empty(); }));
  EXPECT_EQ(Received(), std::vector<std::string>{"hello peer"});
  // One message out and one back; the "open" entry in the same log adds to neither count.
  EXPECT_EQ(e.log.counts(), (std::pair<int64_t, int64_t>{1, 1}));
  ASSERT_TRUE(e.handshake);
  EXPECT_EQ(e.handshake->StatusCode, 101);
  EXPECT_NE(std::string(e.respHdrEd->Bytes()).find("# --- Response Headers (101) ---"),
            std::string::npos);

  // The state changes at once, while the close event reaches the log only in a later frame. That
  // is why the state is checked directly and the log is waited for.
  e.disconnect();
  EXPECT_EQ(e.state, stateIdle);
  EXPECT_EQ(e.statusText(kit->driver().Now()), "Disconnected");
  ASSERT_TRUE(Until([this] { return LogHas("close"); }));
  EXPECT_TRUE(e.handshake);  // the handshake tabs stay
  EXPECT_FALSE(e.handshake->Timeline.empty());
}

TEST_F(WsEditorTest, RefusedHandshakeFailsWithTheStatusInHeadersAndLog) {
  Container& e = Open(WS("refused", PeerURL("/refuse")));
  e.connect();
  // The assertion needs the attempt to end in failure; the texts checked next show that it ended
  // with the peer's answer and not by running out of time.
  ASSERT_FALSE(Connected());
  EXPECT_EQ(e.statusText(kit->driver().Now()), "Connection failed");
  EXPECT_EQ(e.errText,
            "The server answered the handshake with 401 instead of switching protocols. See the "
            "Headers tab.");
  EXPECT_NE(std::string(e.respHdrEd->Bytes()).find("# --- Response Headers (401) ---"),
            std::string::npos);
  EXPECT_NE(std::string(e.respHdrEd->Bytes()).find("X-Refused: yes"), std::string::npos);
  EXPECT_TRUE(LogHas("error", "Could not connect: "));
  EXPECT_EQ(e.log.len(), 1u);               // the Messages tab shows the error panel
  EXPECT_TRUE(kit->report.errors.empty());  // no dialog
}

TEST_F(WsEditorTest, ThePeersCloseIsLoggedAndEndsTheSession) {
  Container& e = Open(WS("closing", PeerURL("/close1001")));
  e.connect();
  // Connected() would be unreliable here, as the peer may close before any frame sees the
  // connected state. Idle together with a handshake means that the session was opened and has
  // ended.
  ASSERT_TRUE(Until([&e] { return e.state == stateIdle && e.handshake; }));
  // A close by the peer is a normal end, so there is no error text and the status keeps the muted
  // style.
  EXPECT_TRUE(e.errText.empty()) << e.errText;
  EXPECT_TRUE(LogHas("close"));
  bool bye = false;
  for (const auto& en : e.log.entries) bye |= en.ev.Info.find("bye") != std::string::npos;
  EXPECT_TRUE(bye);
  EXPECT_EQ(e.statusText(kit->driver().Now()), "Disconnected");
  EXPECT_EQ(e.statusStyle(*zelk::theme::Current()), zelk::theme::Current()->ForegroundMuted);
}

TEST_F(WsEditorTest, CancelledAttemptsLateResultIsDroppedAndItsSessionClosed) {
  Container& e = Open(WS("slow", PeerURL("/slow")));
  e.connect();
  // Gives the attempt time to get under way, so that disconnect has something to cancel.
  std::this_thread::sleep_for(50ms);
  e.disconnect();
  EXPECT_EQ(e.state, stateIdle);
  EXPECT_EQ(e.statusText(kit->driver().Now()), "Not connected");  // the very first attempt
  // Runs a frame so that a result already waiting would be applied now and show up in the status.
  kit->driver().Frame();
  EXPECT_EQ(e.statusText(kit->driver().Now()), "Not connected");

  // Only the second attempt applies; the first one's result (if any) never changes the state.
  e.req.Spec.WebSocket->URL = PeerURL("/echo");
  e.connect();
  ASSERT_TRUE(Connected()) << e.errText;
  // Leaves time for a late result of the first attempt. Taken for the second one's, it would
  // change the state or the error text checked below.
  std::this_thread::sleep_for(100ms);
  kit->driver().Frame();
  EXPECT_EQ(e.state, stateConnected);
  EXPECT_TRUE(e.errText.empty());
}

TEST_F(WsEditorTest, SendFailuresToastAndKeepTheSessionVariablesResolveAndOrderHolds) {
  domain::Environment env = domain::NewEnvironment("dev");
  env.Spec.Values = {domain::KeyValue{.Key = "name", .Value = "world", .Enable = true}};
  auto shared = std::make_shared<const domain::Environment>(env);
  // The callback captures the shared pointer by value, so the environment lives as long as the
  // dependencies that hold the callback.
  Container& e = Open(WS("send", PeerURL("/echo")),
                      [shared](Deps& d) { d.ActiveEnv = [shared] { return shared; }; });
  e.sendMessage("text", "too early");
  EXPECT_EQ(kit->report.toasts, std::vector<std::string>{"Connect first"});
  e.connect();
  ASSERT_TRUE(Connected()) << e.errText;

  // "@@" is not valid base64, so this message fails before it is sent. The wait is for two toasts
  // because "Connect first" is already in the list.
  e.sendMessage("binary", "@@");
  ASSERT_TRUE(Until([this] { return kit->report.toasts.size() >= 2; }));
  EXPECT_EQ(kit->report.toasts[1].rfind("Not sent: a binary message must be base64: ", 0), 0u)
      << kit->report.toasts[1];
  EXPECT_EQ(e.state, stateConnected);

  // The templated message is the first of 51 sent without waiting in between. An echo list equal
  // to want shows that neither resolving the variable nor the burst changes their order.
  e.sendMessage("text", "hello {{name}}");
  for (int i = 0; i < 50; ++i) e.sendMessage("text", "n" + std::to_string(i));
  ASSERT_TRUE(Until([this] { return Received().size() >= 51; }));
  std::vector<std::string> want = {"hello world"};
  for (int i = 0; i < 50; ++i) want.push_back("n" + std::to_string(i));
  EXPECT_EQ(Received(), want);
  // The sent entry must hold the resolved text, so that the log shows what went to the peer and
  // not the template.
  bool sentResolved = false;
  for (const auto& en : e.log.entries) {
    sentResolved |= en.ev.Dir == egress::websocket::kSent && en.ev.Data == "hello world";
  }
  EXPECT_TRUE(sentResolved);
}

TEST_F(WsEditorTest, PreRequestScriptHeaderReachesThePeer) {
  ASSERT_TRUE(kit->EnableScripts());
  domain::Request r = WS("scripted", PeerURL("/echo"));
  r.Spec.WebSocket->PreRequest.Type = "python";
  r.Spec.WebSocket->PreRequest.Script = "request.headers['X-From-Script'] = 'yes'\n";
  Container& e = Open(r);
  ASSERT_TRUE(e.preScript);
  e.connect();
  ASSERT_TRUE(Connected()) << e.errText;
  // The header is looked for in the peer's reply to this text, so the check covers what arrived
  // there and not what the editor meant to send.
  e.sendMessage("text", "__handshake__");
  ASSERT_TRUE(Until([this] { return !Received().empty(); }));
  EXPECT_NE(Received()[0].find("X-From-Script"), std::string::npos) << Received()[0];
}

TEST_F(WsEditorTest, CloseReturnsAtOnceWhileConnectedAndWhileConnecting) {
  // Peers that never answer the close (connected) or the handshake (connecting), and no time-out:
  // a close that waited for the handshake would never return, so its return is the verdict,
  // however busy the machine.
  ASSERT_TRUE(t.NoRequestTimeOut());
  for (const bool answers : {true, false}) {
    SCOPED_TRACE(answers ? "connected" : "connecting");
    auto peer = std::make_unique<testsupport::StalledWebSocketPeer>(answers);
    ASSERT_NE(peer->Port(), 0);
    Container& e = Open(WS("close", peer->URL("/")));
    e.connect();
    if (answers) {
      ASSERT_TRUE(Connected()) << e.errText;
    } else {
      // Without this wait Close could run before the handshake had begun, and the case would prove
      // nothing about closing during it.
      ASSERT_TRUE(peer->Connected()) << "the attempt never reached the peer";
    }
    e.Close();
    // The editor is destroyed before the peer goes away, so threads that still wait on the peer
    // have to manage without it.
    ed.reset();
    peer.reset();            // what still waits on the peer ends on its reset
    base::JoinBackground();  // every connect, writer and close thread ends
    EXPECT_EQ(base::BackgroundThreads(), 0u);
  }
}

TEST_F(WsEditorTest, ABackgroundTabKeepsTheNewestEventsAndCountsTheRest) {
  Container& e = Open(WS("flood", PeerURL("/echo")));
  Event in;
  in.Dir = "received";
  in.Kind = "text";
  // The events go straight into the editor's queue with no frame in between, as when the tab is
  // not drawn. Of the 5003 texts "0" to "5002" the newest 5000 stay, so "0", "1" and "2" are gone.
  // Sequence numbers start at 1, which gives the text "3" the number 4.
  for (int i = 0; i < 5003; ++i) {
    in.Data = std::to_string(i);
    e.events->put(in);
  }
  e.drain(kit->driver().Now());
  ASSERT_EQ(e.log.len(), 5000u);
  EXPECT_EQ(e.log.entries.front().ev.Data, "3");
  EXPECT_EQ(e.log.entries.front().seq, 4);
  EXPECT_EQ(e.log.entries.back().seq, 5003);
  // The count covers dropped events too: 5003 received, though 5000 are kept.
  EXPECT_EQ(e.log.counts(), (std::pair<int64_t, int64_t>{0, 5003}));
}

TEST_F(WsEditorTest, ABackgroundTabHoldsAtMostTheByteBoundWithItsLog) {
  Container& e = Open(WS("big", PeerURL("/echo")));
  Event in;
  in.Dir = "received";
  in.Kind = "binary";
  // Each message is 8 MiB, so the first six fit within the bound and none of them is dropped.
  in.Data = std::string(size_t{8} << 20, 'b');
  for (int i = 0; i < 6; ++i) e.events->put(in);
  e.drain(kit->driver().Now());
  ASSERT_EQ(e.log.len(), 6u);  // 48 MiB
  // In the background: the queue and the log together stay within the bound.
  for (int i = 0; i < 20; ++i) {
    // Every message is filled with a letter of its own, from 'c' for the first to 'c' + 19 for the
    // last, so the newest entry can be recognised by its first byte.
    in.Data = std::string(size_t{8} << 20, static_cast<char>('c' + i));
    e.events->put(in);
    // The lock covers the read of pendingBytes and ends with the loop body, so it is free again
    // before the next put.
    std::lock_guard lock(e.events->mu);
    EXPECT_LE(e.events->pendingBytes + e.log.bytes, kMaxLogBytes) << i;
  }
  e.drain(kit->driver().Now());
  EXPECT_LE(e.log.bytes, kMaxLogBytes);
  EXPECT_EQ(e.log.entries.back().ev.Data.front(), 'c' + 19);  // the newest arrived
  // The 6 events drained earlier and the 20 put since make 26; numbering runs on over dropped
  // events.
  EXPECT_EQ(e.log.entries.back().seq, 26);
  EXPECT_EQ(e.log.counts(), (std::pair<int64_t, int64_t>{0, 26}));
  // Each event is either still in the log or counted as dropped, so the two add up to all 26.
  EXPECT_EQ(e.log.dropped + static_cast<int64_t>(e.log.len()), 26);
}

}  // namespace
}  // namespace tavlen::ui::container::websocket
