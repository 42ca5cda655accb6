/*
 * Checks the client side of a WebSocket connection from its pure helpers up to whole sessions
 * against a local peer. The session tests share one path: build a request, dial with a callback
 * that records events, act on the session, then compare the recorded list. The recorder is filled
 * from the session's own thread, so tests wait on it with a predicate and take a copy before they
 * look at it. It is declared ahead of the dial result, so the session is destroyed, and its thread
 * joined, while the recorder still exists. Tests that need the fixture server skip themselves when
 * it is not running.
 */
#include "internal/egress/websocket/session.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "base/background.hpp"
#include "base/strings.hpp"
#include "base/thread.hpp"
#include "internal/cookies/store.hpp"
#include "internal/egress/websocket/close_frame.hpp"
#include "tests/support/stalled_ws_peer.hpp"
#include "tests/support/test_servers.hpp"

namespace tavlen::egress::websocket {
namespace {

using namespace std::chrono_literals;

// Every event of one session, safe for the session's threads.
class Events {
 public:
  // The returned function holds a pointer to this object, so the object must stay at its address
  // and outlive the session that calls it.
  EventCallback Callback() {
    return [this](const Event& e) {
      std::lock_guard lock(mu_);
      events_.push_back(e);
      cv_.notify_all();
    };
  }
  // Waits until pred holds for the events so far; false after the time-out.
  bool WaitFor(const std::function<bool(const std::vector<Event>&)>& pred,
               std::chrono::milliseconds timeout = 60s) {
    // The predicate runs with mu_ held and must not call All(), which would lock the same mutex
    // again. It is tested once before any waiting, so events that arrived before the call count
    // too.
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, timeout, [&] { return pred(events_); });
  }
  // Waits for the session's last event, not for its thread to finish. A test that needs the thread
  // gone calls Close, waits on Done, or drops the session.
  bool WaitEnd(std::chrono::milliseconds timeout = 60s) {
    return WaitFor([](const auto& ev) { return Terminal(ev) > 0; }, timeout);
  }
  // Returns a copy, so a test can walk the list while the session's thread goes on appending.
  std::vector<Event> All() {
    std::lock_guard lock(mu_);
    return events_;
  }
  // Static and lock-free, because it also runs inside WaitFor predicates, where the lock is
  // already held.
  static int Terminal(const std::vector<Event>& ev) {
    int n = 0;
    // Each comparison adds 0 or 1. The direction is part of the test, so a "close" or "error" with
    // a direction other than kSystem would not count.
    for (const Event& e : ev) n += e.Dir == kSystem && (e.Kind == "close" || e.Kind == "error");
    return n;
  }
  static int Count(const std::vector<Event>& ev, std::string_view dir, std::string_view kind) {
    int n = 0;
    for (const Event& e : ev) n += e.Dir == dir && e.Kind == kind;
    return n;
  }

 private:
  // Guards events_; cv_ is notified after each append, which is what lets WaitFor return as soon
  // as its predicate holds instead of at the time-out.
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<Event> events_;
};

// Empty when the fixture gives no port for the name; REQUIRE_SERVER turns that into a skipped
// test.
std::optional<int> Port(std::string_view name) {
  return testsupport::ServerPort("ws_server", name);
}

// A macro and not a function, because GTEST_SKIP returns from the function it stands in, and
// because the two ports become locals of the test. The void casts keep a test that uses just one
// port free of unused-variable warnings. The last line has no semicolon; the caller writes it.
#define REQUIRE_SERVER()                                            \
  if (!Port("ws")) GTEST_SKIP() << "ws_server fixture not running"; \
  const int ws_port = *Port("ws");                                  \
  const int wss_port = *Port("wss");                                \
  (void)ws_port;                                                    \
  (void)wss_port

domain::WebSocketRequestSpec Spec(std::string url) {
  domain::WebSocketRequestSpec s;
  s.URL = std::move(url);
  return s;
}

std::string WsURL(int port, std::string_view path) {
  return "ws://127.0.0.1:" + std::to_string(port) + std::string(path);
}

// The ends of a session's event list: open first, one close or error last.
void ExpectWellFormed(const std::vector<Event>& ev) {
  // An ASSERT leaves this helper only, not the calling test. It has to come first, since front()
  // and back() on an empty vector are undefined.
  ASSERT_FALSE(ev.empty());
  EXPECT_EQ(ev.front().Kind, "open");
  // One terminal event in total, together with the check that the last event is a close or error,
  // rules out anything reported after the end.
  EXPECT_EQ(Events::Terminal(ev), 1);
  EXPECT_TRUE(ev.back().Kind == "close" || ev.back().Kind == "error") << ev.back().Kind;
}

// The echo server's report of the handshake it saw.
nlohmann::json Report(Session& s, Events& events) {
  // This text asks the echo server for its report instead of an echo. The answer is recognised by
  // the quoted word "headers", which the request text does not contain.
  EXPECT_TRUE(s.Send("text", "__handshake__"));
  nlohmann::json out;
  events.WaitFor([&](const auto& ev) {
    for (const Event& e : ev) {
      if (e.Dir == kReceived && e.Data.find("\"headers\"") != std::string::npos) {
        // Parsed inside the predicate while the event list is locked, so the matching event needs
        // no second search afterwards.
        out = nlohmann::json::parse(e.Data);
        return true;
      }
    }
    return false;
  });
  return out;
}

// Each entry of the report is a name and value pair. Repeated headers stay separate elements in
// order of arrival, which lets a test tell two header lines from one joined line.
std::vector<std::string> HeaderValues(const nlohmann::json& report, std::string_view name) {
  std::vector<std::string> out;
  for (const auto& h : report["headers"]) {
    if (base::EqualFoldASCII(h[0].get<std::string>(), name)) out.push_back(h[1]);
  }
  return out;
}

// An empty err marks a case that must succeed. The cases fix the rules: no scheme means wss, as in
// "localhost:8080/x", where "localhost" is not taken for a scheme; http and https map to ws and
// wss; surrounding blanks are dropped.
TEST(WebSocketURLTest, NormalizeURL) {
  struct Case {
    std::string in;
    std::string want;
    std::string err;
  } cases[] = {
      {"localhost:8080/x", "wss://localhost:8080/x", ""},
      {"  ws://h:1/p?q=1  ", "ws://h:1/p?q=1", ""},
      {"http://h/a", "ws://h/a", ""},
      {"HTTPS://h/a", "wss://h/a", ""},
      {"wss://h", "wss://h", ""},
      {"ftp://h", "", "unsupported URL scheme \"ftp\": use ws:// or wss://"},
      {"", "", "the URL is empty"},
      {"   ", "", "the URL is empty"},
      {"ws:///path", "", "the URL has no host"},
      {"ws://h:%zz/", "", "invalid URL: "},
      // What a request line cannot carry raw goes escaped; the user's own escapes as typed.
      {"ws://h/a b?q=hello world&n=caf\xc3\xa9&s=%41&p=5%",
       "ws://h/a%20b?q=hello%20world&n=caf%C3%A9&s=%41&p=5%25", ""},
  };
  for (const Case& c : cases) {
    auto got = normalizeURL(c.in);
    if (c.err.empty()) {
      ASSERT_TRUE(got) << c.in << ": " << got.error().Message();
      EXPECT_EQ(*got, c.want) << c.in;
    } else {
      ASSERT_FALSE(got) << c.in;
      // Compared as a prefix, because "invalid URL: " is followed by a detail that the table
      // leaves open. The other entries give their message in full.
      EXPECT_TRUE(got.error().Message().starts_with(c.err)) << got.error().Message();
    }
  }
  EXPECT_EQ(httpURL("wss://h/p"), "https://h/p");
  EXPECT_EQ(httpURL("ws://h/p"), "http://h/p");
  // A scheme other than ws or wss passes through unchanged.
  EXPECT_EQ(httpURL("tcp://h"), "tcp://h");
}

TEST(WebSocketURLTest, CloseInfoAndSubprotocols) {
  // The text is prefix, code, a space, the code's name, and then a dash with the reason if there
  // is one. The space after the number stays when the code has no name, so 4000 without a reason
  // ends in a blank.
  EXPECT_EQ(closeInfo("Server closed the connection", 1001, "bye"),
            "Server closed the connection: 1001 Going Away \u2014 bye");
  EXPECT_EQ(closeInfo("Server closed the connection", 4000, ""),
            "Server closed the connection: 4000 ");
  EXPECT_EQ(closeInfo("P", 1004, ""), "P: 1004 ");
  EXPECT_EQ(closeInfo("P", 1000, ""), "P: 1000 Normal Closure");
  // Names are trimmed first and blank ones dropped afterwards, so "  " does not become an empty
  // protocol; the order is kept.
  EXPECT_EQ(subprotocols({" chat ", "", "  ", "v2"}), (std::vector<std::string>{"chat", "v2"}));
}

// Runs each case through requestHeaders and then flatten. The cases depend on the order rows,
// auth, user agent: a token overwrites an Authorization row because auth comes later, while the
// agent is added only if no row has set it. Expected keys are in canonical form, so a row "x-a"
// comes out as "X-A".
TEST(WebSocketHeadersTest, RowsAuthAndUserAgent) {
  auto row = [](std::string k, std::string v, bool on = true) {
    domain::KeyValue kv;
    kv.Key = std::move(k);
    kv.Value = std::move(v);
    kv.Enable = on;
    return kv;
  };
  struct Case {
    std::string name;
    std::vector<domain::KeyValue> rows;
    domain::Auth auth;
    std::string agent;
    std::map<std::string, std::string> want;
  } cases[] = {
      {"empty key and disabled rows skipped",
       {row("", "x"), row("x-off", "1", false), row("x-a", "1")},
       {},
       "",
       {{"X-A", "1"}}},
      {"two rows of one key send both",
       {row("X-Two", "a"), row("x-two", "b")},
       {},
       "",
       {{"X-Two", "a, b"}}},
      {"basic with empty user sends nothing",
       {},
       {.Type = "basic", .BasicAuth = domain::BasicAuth{"", "pw"}},
       "",
       {}},
      {"basic with empty password still sends",
       {},
       {.Type = "basic", .BasicAuth = domain::BasicAuth{"user", ""}},
       "",
       {{"Authorization", "Basic dXNlcjo="}}},
      {"token replaces a row",
       {row("Authorization", "mine")},
       {.Type = "token", .TokenAuth = domain::TokenAuth{"t"}},
       "",
       {{"Authorization", "Bearer t"}}},
      {"apiKey with empty value sends nothing",
       {},
       {.Type = "apiKey", .APIKeyAuth = domain::APIKeyAuth{"x-key", ""}},
       "",
       {}},
      {"apiKey in canonical form",
       {},
       {.Type = "apiKey", .APIKeyAuth = domain::APIKeyAuth{"x-api-key", "k"}},
       "",
       {{"X-Api-Key", "k"}}},
      {"user agent added", {}, {}, "Tavlen/v1", {{"User-Agent", "Tavlen/v1"}}},
      {"user agent of a row wins",
       {row("user-agent", "mine")},
       {},
       "Tavlen/v1",
       {{"User-Agent", "mine"}}},
  };
  for (const Case& c : cases) {
    // A fresh spec for each case, so no rows or auth carry over from the one before.
    domain::WebSocketRequestSpec spec;
    spec.Headers = c.rows;
    spec.Auth = c.auth;
    EXPECT_EQ(flatten(requestHeaders(spec, c.agent)), c.want) << c.name;
  }
}

// Compares two views of one handshake: what Dial reports and what the server saw. The options are
// left at their defaults, so neither a user agent nor an extension offer may reach the wire.
TEST(WebSocketSessionTest, HandshakeCarriesRowsSubprotocolAndNoDefaultAgent) {
  REQUIRE_SERVER();
  Events events;
  auto spec = Spec(WsURL(ws_port, "/echo"));
  domain::KeyValue a{.Key = "X-Two", .Value = "a", .Enable = true};
  domain::KeyValue b{.Key = "X-Two", .Value = "b", .Enable = true};
  domain::KeyValue empty{.Key = "", .Value = "lost", .Enable = true};
  spec.Headers = {a, b, empty};
  spec.Subprotocols = {" unknown ", "chat"};
  auto r = Dial(base::Context::Background(), &spec, events.Callback(), {});
  // The message after << is evaluated only when the assertion fails, that is, when Err holds a
  // value, so the dereference is valid.
  ASSERT_FALSE(r.Err) << r.Err->Message();
  ASSERT_TRUE(r.Session && r.Handshake);
  EXPECT_EQ(r.Handshake->StatusCode, 101);
  EXPECT_EQ(r.Handshake->Subprotocol, "chat");
  // The flattened map joins both rows to "a, b" and leaves out the keyless row. It also holds none
  // of the headers the handshake itself adds, such as the subprotocol offer checked below.
  EXPECT_EQ(r.Handshake->RequestHeaders, (std::map<std::string, std::string>{{"X-Two", "a, b"}}));
  EXPECT_FALSE(r.Handshake->Timeline.empty());

  nlohmann::json report = Report(*r.Session, events);
  // On the wire the two rows stay two header lines; the joining happens only in the reported map.
  EXPECT_EQ(HeaderValues(report, "X-Two"), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(HeaderValues(report, "User-Agent").empty());
  EXPECT_EQ(HeaderValues(report, "Sec-WebSocket-Protocol"),
            (std::vector<std::string>{"unknown, chat"}));
  EXPECT_TRUE(report["extensions"].empty());
  EXPECT_TRUE(HeaderValues(report, "Sec-WebSocket-Extensions").empty());

  // Close joins the session's thread, so the list copied next is final and needs no waiting.
  r.Session->Close();
  auto ev = events.All();
  ExpectWellFormed(ev);
  EXPECT_EQ(ev.front().Info, "Connected to " + WsURL(ws_port, "/echo") + " (subprotocol chat)");
  EXPECT_EQ(ev.back().Info, "Disconnected");
}

// The counterpart of the default handshake: with Compression set the offer must appear, and a user
// agent from the options is sent because the request has no row for it.
TEST(WebSocketSessionTest, CompressionOfferedOnlyWhenAsked) {
  REQUIRE_SERVER();
  Events events;
  auto spec = Spec(WsURL(ws_port, "/echo"));
  DialOptions opts;
  opts.Compression = true;
  opts.UserAgent = "Tavlen/test";
  auto r = Dial(base::Context::Background(), &spec, events.Callback(), opts);
  ASSERT_FALSE(r.Err) << r.Err->Message();
  nlohmann::json report = Report(*r.Session, events);
  EXPECT_EQ(report["extensions"], nlohmann::json::array({"permessage-deflate"}));
  auto offer = HeaderValues(report, "Sec-WebSocket-Extensions");
  ASSERT_EQ(offer.size(), 1u);
  // Both directions must be offered without context takeover, which means that each message is
  // compressed on its own, with no state kept from the previous one.
  EXPECT_NE(offer[0].find("client_no_context_takeover"), std::string::npos);
  EXPECT_NE(offer[0].find("server_no_context_takeover"), std::string::npos);
  EXPECT_EQ(HeaderValues(report, "User-Agent"), (std::vector<std::string>{"Tavlen/test"}));
  // Compressed frames still carry the messages whole.
  std::string long_text(100000, 'a');
  ASSERT_TRUE(r.Session->Send("text", long_text));
  EXPECT_TRUE(events.WaitFor([&](const auto& ev) {
    for (const Event& e : ev) {
      if (e.Dir == kReceived && e.Data == long_text) return true;
    }
    return false;
  }));
}

// Follows one message of each kind out and back, and checks that refused input returns an error
// and leaves no trace in the event list.
TEST(WebSocketSessionTest, MessagesBothWaysAndTheirChecks) {
  REQUIRE_SERVER();
  Events events;
  auto spec = Spec(WsURL(ws_port, "/echo"));
  auto r = Dial(base::Context::Background(), &spec, events.Callback(), {});
  ASSERT_FALSE(r.Err) << r.Err->Message();
  Session& s = *r.Session;

  ASSERT_TRUE(s.Send("text", "hello"));
  ASSERT_TRUE(s.Send("json", R"({"a": [1, 2]})"));
  // Base64 groups with line breaks and blanks between them.
  ASSERT_TRUE(s.Send("binary", "AAEC\n /wA= "));
  // Refused before anything is sent: the sent list compared below holds just the three good
  // messages.
  auto bad_json = s.Send("json", "{nope");
  ASSERT_FALSE(bad_json);
  EXPECT_EQ(bad_json.error().Message(), "the message is not valid JSON");
  auto bad_b64 = s.Send("binary", "not base64!");
  ASSERT_FALSE(bad_b64);
  EXPECT_TRUE(bad_b64.error().Message().starts_with("a binary message must be base64: "))
      << bad_b64.error().Message();

  ASSERT_TRUE(
      events.WaitFor([](const auto& ev) { return Events::Count(ev, kReceived, "binary"); }));
  // The binary message was sent last and the echoes are expected in sending order, so once it is
  // back the text replies are in the list too and closing cuts none off.
  s.Close();
  auto ev = events.All();
  ExpectWellFormed(ev);
  std::vector<std::pair<std::string, std::string>> sent, received;
  for (const Event& e : ev) {
    if (e.Dir == kSent) sent.emplace_back(e.Kind, e.Data);
    if (e.Dir == kReceived) received.emplace_back(e.Kind, e.Data);
  }
  // A "json" message shows up as kind "text", and a binary event carries the decoded bytes, not
  // the base64. The explicit length 5 is needed because the data contains zero bytes, at which a
  // plain literal would end.
  const std::vector<std::pair<std::string, std::string>> want = {
      {"text", "hello"}, {"text", R"({"a": [1, 2]})"}, {"binary", std::string("\0\1\2\xff\0", 5)}};
  EXPECT_EQ(sent, want);
  EXPECT_EQ(received, want);

  // After the end: at once, and no event.
  const size_t before = events.All().size();
  // A send after the end has to fail at once instead of waiting for an I/O thread that no longer
  // runs.
  auto late = s.Send("text", "late");
  ASSERT_FALSE(late);
  s.Close();
  EXPECT_EQ(events.All().size(), before);
  EXPECT_TRUE(s.Done().Done());
}

// Every close code a server sends is its close, with the code's name, number and reason: the
// codes Beast refuses (1004-1006, 1014, 1015, 1016-2999) and a reason that is not UTF-8 included.
TEST(WebSocketSessionTest, ServerCloseTexts) {
  REQUIRE_SERVER();
  const std::string prefix = "Server closed the connection: ";
  struct Case {
    std::string path;
    std::string want;
  } cases[] = {
      {"/close1001", "1001 Going Away \u2014 bye"},
      {"/close4000", "4000 "},
      {"/close?code=1000", "1000 Normal Closure"},
      {"/close?code=1003&reason=no%20thanks", "1003 Unsupported Data \u2014 no thanks"},
      {"/close?code=1004", "1004 "},
      {"/close?code=1005", "1005 No Status"},
      {"/close?code=1006", "1006 Abnormal Closure"},
      {"/close?code=1011&reason=oops", "1011 Internal Error \u2014 oops"},
      {"/close?code=1012", "1012 Service Restart"},
      {"/close?code=1013", "1013 Try Again Later"},
      {"/close?code=1014", "1014 Bad Gateway"},
      {"/close?code=1014&reason=upstream%20down", "1014 Bad Gateway \u2014 upstream down"},
      {"/close?code=1015", "1015 "},
      {"/close?code=1016", "1016 "},
      {"/close?code=2999&reason=r", "2999  \u2014 r"},
      {"/close?code=3000", "3000 "},
      {"/close?code=4999&reason=last", "4999  \u2014 last"},
      {"/close?code=1000&reason=%FFok", "1000 Normal Closure \u2014 \uFFFDok"},
      {"/close?code=1014&reason=%C3%A9t%C3", "1014 Bad Gateway \u2014 \u00E9t\uFFFD"},
      // A close frame without a code reads as "no status".
      {"/close", "1005 No Status"},
  };
  // The full table runs over plain TCP. Over TLS one case is enough to show that the close frame
  // is also found in a decrypted stream, so the inner loop skips the rest.
  for (const bool secure : {false, true}) {
    for (const Case& c : cases) {
      if (secure && c.path != "/close?code=1014&reason=upstream%20down") continue;
      SCOPED_TRACE(c.path + (secure ? " over TLS" : ""));
      Events events;
      auto spec = Spec(secure ? "wss://127.0.0.1:" + std::to_string(wss_port) + c.path
                              : WsURL(ws_port, c.path));
      DialOptions opts;
      // Needed by the wss case: a dial with default options refuses the fixture's certificate, as
      // TLSVerifiedUnlessInsecure shows.
      opts.Insecure = true;
      auto r = Dial(base::Context::Background(), &spec, events.Callback(), opts);
      ASSERT_FALSE(r.Err) << r.Err->Message();
      // Wait for the server's close before calling Close. Closing first could end the session from
      // this side, with "Disconnected" in place of the text under test.
      ASSERT_TRUE(events.WaitEnd());
      // The context may end slightly after the last event is recorded, so this waits with a limit
      // instead of testing it once.
      EXPECT_TRUE(r.Session->Done().WaitFor(60s));
      r.Session->Close();
      auto ev = events.All();
      ExpectWellFormed(ev);
      EXPECT_EQ(ev.back().Kind, "close");
      EXPECT_EQ(ev.back().Info, prefix + c.want);
    }
  }
}

// The scanner finds the close frame behind the handshake's response and frames of every length
// form, masked or not, however the bytes are cut into reads.
TEST(CloseFrameScannerTest, FindsTheCloseFrameAcrossAnySplit) {
  // Bytes of a response and seven frames. Lengths up to 125 sit in the second byte; 0x7e announces
  // a 16-bit length, here 0x0100 = 256, and 0x7f a 64-bit one, here 0x10000 = 65536. The
  // 65536-byte payload repeats 0x88, the first byte of a close frame, so a scanner that searched
  // for that byte instead of skipping by length would stop too early. Explicit string lengths keep
  // the zero bytes.
  std::string wire = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n\r\n";
  wire += std::string("\x81\x05hello", 7);                             // short text
  wire += std::string("\x82\x7e\x01\x00", 4) + std::string(256, 'b');  // 16-bit length
  wire += std::string("\x82\x7f\0\0\0\0\0\x01\x00\x00", 10) + std::string(65536, '\x88');
  wire += std::string("\x89\x82\x01\x02\x03\x04", 6) + std::string("\x69\x6b", 2);  // masked ping
  wire += std::string("\x8a\x00", 2);                                               // empty pong
  // The code is two bytes, high byte first: 0x03f6 = 3 * 256 + 246 = 1014. With the four letters
  // of the reason the payload has 6 bytes, the length in the frame header.
  const std::string close = std::string("\x03\xf6", 2) + "gone";                    // 1014 "gone"
  wire += std::string("\x88\x06", 2) + close;
  wire += std::string("\x81\x02hi", 4);  // nothing after the close counts

  for (size_t cut :
       {size_t{1}, size_t{2}, size_t{3}, size_t{7}, size_t{64}, size_t{4096}, wire.size()}) {
    // The scanner keeps its position between feeds, so each way of cutting starts with a new one.
    // A cut of 1 splits every header, length and mask; wire.size() delivers everything in one
    // piece.
    CloseFrameScanner scanner;
    for (size_t at = 0; at < wire.size(); at += cut) {
      // substr shortens the last piece when fewer than cut bytes are left.
      scanner.Feed(std::string_view(wire).substr(at, cut));
    }
    ASSERT_TRUE(scanner.ClosePayload()) << cut;
    EXPECT_EQ(*scanner.ClosePayload(), close) << cut;
    auto frame = ParseClosePayload(*scanner.ClosePayload());
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->code, 1014);
    EXPECT_EQ(frame->reason, "gone");
  }

  // A masked close frame, and one cut off before its end, which is no close yet.
  CloseFrameScanner masked;
  // The scanner starts in the HTTP response and looks for frames only behind its blank line, so a
  // bare response has to be fed first.
  masked.Feed("HTTP/1.1 101 OK\r\n\r\n");
  // Header and mask key only; the announced two payload bytes are still to come.
  masked.Feed(std::string("\x88\x82\x10\x20\x30\x40", 6));
  EXPECT_FALSE(masked.ClosePayload());
  // Unmasking XORs each byte with the key: 0x13 ^ 0x10 = 0x03 and 0xd6 ^ 0x20 = 0xf6, which is
  // 1014 again.
  masked.Feed(std::string("\x13\xd6", 2));
  ASSERT_TRUE(masked.ClosePayload());
  EXPECT_EQ(ParseClosePayload(*masked.ClosePayload())->code, 1014);

  // A payload shorter than two bytes holds no code, so the result is empty. The session reports a
  // close frame without a payload as 1005, as the "/close" case above expects.
  EXPECT_FALSE(ParseClosePayload(""));
  EXPECT_FALSE(ParseClosePayload("\x03"));
}

// The limit is inclusive: 1000 bytes pass a limit of 1000 and 1001 do not. A limit of 0 selects
// the default, so 33554432 bytes pass and one more fails.
TEST(WebSocketSessionTest, ReadLimit) {
  REQUIRE_SERVER();
  struct Case {
    int64_t limit;
    int64_t size;
    bool fits;
  } cases[] = {
      {0, kDefaultReadLimit, true},
      {0, kDefaultReadLimit + 1, false},
      {1000, 1000, true},
      {1000, 1001, false},
  };
  for (const Case& c : cases) {
    Events events;
    auto spec = Spec(WsURL(ws_port, "/big?n=" + std::to_string(c.size)));
    DialOptions opts;
    opts.ReadLimit = c.limit;
    auto r = Dial(base::Context::Background(), &spec, events.Callback(), opts);
    ASSERT_FALSE(r.Err) << r.Err->Message();
    if (c.fits) {
      // Also stops at a terminal event, so a session that breaks is reported at once by the count
      // below instead of after 30 seconds.
      ASSERT_TRUE(events.WaitFor(
          [](const auto& ev) {
            return Events::Count(ev, kReceived, "binary") || Events::Terminal(ev);
          },
          30s));
      auto ev = events.All();
      ASSERT_EQ(Events::Count(ev, kReceived, "binary"), 1) << c.size;
      // The session is still open, so the last event is the message itself and not a close.
      EXPECT_EQ(static_cast<int64_t>(ev.back().Data.size()), c.size);
      r.Session->Close();
    } else {
      ASSERT_TRUE(events.WaitEnd(30s)) << c.size;
      auto ev = events.All();
      ExpectWellFormed(ev);
      // A message over the limit ends the session as an error, and no part of it is delivered as a
      // binary event.
      EXPECT_EQ(ev.back().Kind, "error") << c.size;
      EXPECT_TRUE(ev.back().Info.starts_with("Connection lost: ")) << ev.back().Info;
      EXPECT_EQ(Events::Count(ev, kReceived, "binary"), 0);
    }
  }
}

TEST(WebSocketSessionTest, PingsOutAndIn) {
  REQUIRE_SERVER();
  {
    Events events;
    auto spec = Spec(WsURL(ws_port, "/echo"));
    DialOptions opts;
    opts.PingInterval = 1s;
    // Taken before the dial, so the handshake time can only lengthen the measured span. Two pings
    // at 1 s take about 2 s; the bound of 1900 ms leaves 100 ms for timer inaccuracy.
    const auto t0 = std::chrono::steady_clock::now();
    auto r = Dial(base::Context::Background(), &spec, events.Callback(), opts);
    ASSERT_FALSE(r.Err) << r.Err->Message();
    ASSERT_TRUE(
        events.WaitFor([](const auto& ev) { return Events::Count(ev, kSent, "ping") >= 2; }));
    // One ping a second, not sooner (a busy machine only makes them later).
    EXPECT_GE(std::chrono::steady_clock::now() - t0, 1900ms);
    // The shared peer may be busy with another test's large message: the pongs may lag.
    EXPECT_TRUE(
        events.WaitFor([](const auto& ev) { return Events::Count(ev, kReceived, "pong") >= 2; }));
    r.Session->Close();
    ExpectWellFormed(events.All());
  }
  {
    // The other direction: with the default interval of 0 the session sends no pings of its own,
    // so the ones seen here come from the server and carry its payload "hi".
    Events events;
    auto spec = Spec(WsURL(ws_port, "/ping"));
    auto r = Dial(base::Context::Background(), &spec, events.Callback(), {});
    ASSERT_FALSE(r.Err) << r.Err->Message();
    ASSERT_TRUE(
        events.WaitFor([](const auto& ev) { return Events::Count(ev, kReceived, "ping") >= 2; }));
    r.Session->Close();
    auto ev = events.All();
    ExpectWellFormed(ev);
    EXPECT_EQ(Events::Count(ev, kSent, "ping"), 0);
    for (const Event& e : ev) {
      if (e.Kind == "ping") EXPECT_EQ(e.Data, "hi");
    }
  }
}

// A refused upgrade sets both Err and Handshake: no session exists, but status, headers and
// cookies of the answer remain readable. Both parts use one store and one EnvID, because the last
// dial relies on the cookie left by the 401.
TEST(WebSocketSessionTest, RefusedUpgradesKeepTheirAnswer) {
  REQUIRE_SERVER();
  auto store = cookies::NewMemoryStore();
  struct Case {
    std::string path;
    int64_t status;
    std::string header;
  } cases[] = {{"/refuse", 401, "X-Refused"}, {"/missing", 404, "X-Missing"}};
  for (const Case& c : cases) {
    Events events;
    auto spec = Spec(WsURL(ws_port, c.path));
    DialOptions opts;
    opts.Cookies = store.get();
    opts.EnvID = "env";
    auto r = Dial(base::Context::Background(), &spec, events.Callback(), opts);
    ASSERT_TRUE(r.Err) << c.path;
    EXPECT_FALSE(r.Session);
    ASSERT_TRUE(r.Handshake) << c.path;
    EXPECT_EQ(r.Handshake->StatusCode, c.status);
    EXPECT_EQ(r.Handshake->ResponseHeaders.count(c.header), 1u) << c.path;
    // "open" is the first event of a session, so a dial that yields no session reports nothing
    // through the callback.
    EXPECT_TRUE(events.All().empty());
    if (c.status == 401) {
      ASSERT_EQ(r.Handshake->Cookies.size(), 1u);
      EXPECT_EQ(r.Handshake->Cookies[0].Name, "refused");
      EXPECT_EQ(r.Handshake->CookieEvents.size(), 1u);
    }
  }
  // The refusal's cookie went into the jar and goes out with the next handshake.
  Events events;
  auto spec = Spec(WsURL(ws_port, "/echo"));
  DialOptions opts;
  opts.Cookies = store.get();
  opts.EnvID = "env";
  auto r = Dial(base::Context::Background(), &spec, events.Callback(), opts);
  ASSERT_FALSE(r.Err) << r.Err->Message();
  ASSERT_EQ(r.Handshake->SentCookies.size(), 1u);
  EXPECT_EQ(r.Handshake->SentCookies[0].Name, "refused");
  nlohmann::json report = Report(*r.Session, events);
  // SentCookies is the client's own account; the server's report confirms that the cookie really
  // went out.
  EXPECT_EQ(HeaderValues(report, "Cookie"), (std::vector<std::string>{"refused=1"}));
  EXPECT_EQ(r.Handshake->Cookies.size(), 1u);  // ws=1 from the echo path
}

// With default options the certificate check fails before any HTTP answer can arrive, so the
// result has no Handshake, unlike a refused upgrade.
TEST(WebSocketSessionTest, TLSVerifiedUnlessInsecure) {
  REQUIRE_SERVER();
  auto spec = Spec("wss://127.0.0.1:" + std::to_string(wss_port) + "/echo");
  Events refused_events;
  auto refused = Dial(base::Context::Background(), &spec, refused_events.Callback(), {});
  ASSERT_TRUE(refused.Err);
  EXPECT_FALSE(refused.Session);
  EXPECT_FALSE(refused.Handshake);

  Events events;
  DialOptions opts;
  opts.Insecure = true;
  auto r = Dial(base::Context::Background(), &spec, events.Callback(), opts);
  ASSERT_FALSE(r.Err) << r.Err->Message();
  bool tls_step = false;
  // The |= keeps an earlier match, since the TLS step may be followed by others in the timeline.
  for (const auto& step : r.Handshake->Timeline) tls_step |= step.Name == "TLS Handshake";
  EXPECT_TRUE(tls_step);
  ASSERT_TRUE(r.Session->Send("text", "over tls"));
  EXPECT_TRUE(events.WaitFor([](const auto& ev) { return Events::Count(ev, kReceived, "text"); }));
}

// Sets environment variables for one scope.
class ScopedEnv {
 public:
  // The names are kept as bare pointers and must outlive the object, as string literals do. The
  // values may be temporaries because setenv copies them; its last argument 1 replaces an existing
  // value.
  ScopedEnv(std::initializer_list<std::pair<const char*, std::string>> vars) {
    for (const auto& [k, v] : vars) {
      names_.push_back(k);
      setenv(k, v.c_str(), 1);
    }
  }
  ~ScopedEnv() {
    // Removes the variables instead of putting earlier values back, so each of them is unset after
    // the scope.
    for (const char* k : names_) unsetenv(k);
  }

 private:
  std::vector<const char*> names_;
};

// The host name lies under .invalid, which is reserved and does not resolve. A dial that succeeds
// must therefore have gone through the proxy, and one that bypasses it fails.
TEST(WebSocketSessionTest, ProxyTunnelFromTheEnvironment) {
  REQUIRE_SERVER();
  const std::string proxy = "http://127.0.0.1:" + std::to_string(*Port("proxy"));
  // Only the proxy reaches this name: it tunnels every name to the loopback address.
  auto spec = Spec("wss://tunnel.invalid:" + std::to_string(wss_port) + "/echo");
  DialOptions opts;
  opts.Insecure = true;
  {
    ScopedEnv env({{"https_proxy", proxy}});
    Events events;
    auto r = Dial(base::Context::Background(), &spec, events.Callback(), opts);
    ASSERT_FALSE(r.Err) << r.Err->Message();
    ASSERT_TRUE(r.Session->Send("text", "tunnelled"));
    EXPECT_TRUE(
        events.WaitFor([](const auto& ev) { return Events::Count(ev, kReceived, "text"); }));
  }
  {
    // The entry ".invalid" matches the host by its suffix, so the dial goes direct despite the
    // proxy and fails at the name lookup.
    ScopedEnv env({{"https_proxy", proxy}, {"no_proxy", "example.com,.invalid"}});
    Events events;
    auto r = Dial(base::Context::Background(), &spec, events.Callback(), opts);
    EXPECT_TRUE(r.Err);
  }
  {
    // A ws:// URL takes http_proxy, not https_proxy.
    ScopedEnv env({{"HTTPS_PROXY", proxy}});
    Events events;
    auto plain = Spec("ws://tunnel.invalid:" + std::to_string(ws_port) + "/echo");
    auto r = Dial(base::Context::Background(), &plain, events.Callback(), {});
    EXPECT_TRUE(r.Err);
  }
}

// Three limits on a dial: its own time-out, cancellation by the caller, and the end of the
// context's reach once the handshake is done. The first two must give distinguishable errors.
TEST(WebSocketSessionTest, ConnectTimeoutAndCancellation) {
  REQUIRE_SERVER();
  auto spec = Spec(WsURL(ws_port, "/slow"));
  {
    Events events;
    DialOptions opts;
    opts.ConnectTimeout = 1s;
    const auto t0 = std::chrono::steady_clock::now();
    auto r = Dial(base::Context::Background(), &spec, events.Callback(), opts);
    const auto took = std::chrono::steady_clock::now() - t0;
    ASSERT_TRUE(r.Err);
    EXPECT_TRUE(r.Err->Is(base::kDeadlineExceeded)) << r.Err->Message();
    // The peer answers after 3 s: the deadline, not the answer, ended the dial.
    EXPECT_GE(took, 900ms);
    EXPECT_FALSE(r.Session);
  }
  {
    Events events;
    auto ctx = base::Context::Background().WithCancel();
    // The thread works on a copy of ctx, and cancelling the copy also stops the dial that was
    // given the original. The jthread joins at the end of the block.
    std::jthread canceller([ctx] {
      std::this_thread::sleep_for(300ms);
      ctx.Cancel();
    });
    auto r = Dial(ctx, &spec, events.Callback(), {});
    ASSERT_TRUE(r.Err);
    EXPECT_TRUE(r.Err->Is(base::kCanceled)) << r.Err->Message();
  }
  {
    // Bounding the handshake only: the session outlives the dial's context.
    Events events;
    auto echo = Spec(WsURL(ws_port, "/echo"));
    auto ctx = base::Context::Background().WithCancel();
    auto r = Dial(ctx, &echo, events.Callback(), {});
    ASSERT_FALSE(r.Err) << r.Err->Message();
    // Cancelled only after Dial has returned, followed by a short pause in which a session still
    // tied to the context would have time to end.
    ctx.Cancel();
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(r.Session->Send("text", "still here"));
  }
}

// A null spec and an unsupported scheme are refused by their content alone. The third request is
// valid and gets as far as connecting; it has no Handshake because no HTTP answer came. None of
// the three produces an event.
TEST(WebSocketSessionTest, BadRequestsFailBeforeDialling) {
  Events events;
  auto none = Dial(base::Context::Background(), nullptr, events.Callback(), {});
  ASSERT_TRUE(none.Err);
  EXPECT_EQ(none.Err->Message(), "invalid websocket request");
  auto spec = Spec("ftp://h");
  auto bad = Dial(base::Context::Background(), &spec, events.Callback(), {});
  ASSERT_TRUE(bad.Err);
  EXPECT_EQ(bad.Err->Message(), "unsupported URL scheme \"ftp\": use ws:// or wss://");
  auto refused = Spec("ws://127.0.0.1:1/");
  auto r = Dial(base::Context::Background(), &refused, events.Callback(), {});
  ASSERT_TRUE(r.Err);
  EXPECT_FALSE(r.Handshake);
  EXPECT_TRUE(events.All().empty());
}

// Many sessions whose pings, sends and closes overlap: every session ends with one last event,
// and no thread outlives it (the sanitizer build checks the memory side).
TEST(WebSocketSessionTest, SendsAndPingsRacingClose) {
  REQUIRE_SERVER();
  constexpr int kSessions = 12;
  // Held by pointer because each callback keeps the address of its recorder, which would change
  // when the vector grows and moves its elements.
  std::vector<std::unique_ptr<Events>> all_events;
  std::vector<std::shared_ptr<Session>> sessions;
  DialOptions opts;
  opts.PingInterval = 5ms;
  for (int i = 0; i < kSessions; ++i) {
    all_events.push_back(std::make_unique<Events>());
    // Sessions 0, 3, 6 and 9 use "/ping", so pings from the server overlap with the session's own
    // 5 ms pings there.
    auto spec = Spec(WsURL(ws_port, i % 3 == 0 ? "/ping" : "/echo"));
    auto r = Dial(base::Context::Background(), &spec, all_events.back()->Callback(), opts);
    ASSERT_FALSE(r.Err) << r.Err->Message();
    sessions.push_back(r.Session);
  }
  std::vector<std::jthread> threads;
  for (int i = 0; i < kSessions; ++i) {
    for (int t = 0; t < 2; ++t) {
      threads.emplace_back([s = sessions[i]] {
        // The result is ignored on purpose: a send that loses the race against Close is expected
        // to fail. Two threads with 30 messages each make up to 60 sends per session.
        for (int k = 0; k < 30; ++k) (void)s->Send("text", "m" + std::to_string(k));
      });
    }
    threads.emplace_back([s = sessions[i], i] {
      // The delays run from 0 ms for session 0 to 33 ms for session 11, so the closes meet the
      // sends at different stages.
      std::this_thread::sleep_for(std::chrono::milliseconds(i * 3));
      s->Close();
    });
  }
  // Destroying the jthreads joins them and releases their copies of the session pointers. Only
  // then does the reset below drop the last owner and run the destructor.
  threads.clear();
  for (int i = 0; i < kSessions; ++i) {
    sessions[i].reset();
    auto ev = all_events[i]->All();
    ExpectWellFormed(ev);
    EXPECT_EQ(ev.back().Info, "Disconnected") << i;
  }
}

// Quit while a session closes or sends to a peer that stalls: the editor's close runs as a
// background job (as the window's does), quit cancels the jobs, and the end answers the
// operations in flight once; their aborted completions that follow change nothing.
TEST(WebSocketSessionTest, QuitWhileClosingOrSendingToAStalledPeer) {
  // Starts with no background job left, since cancelling and joining below are not limited to the
  // job this test starts.
  base::JoinBackground();
  struct Case {
    std::string name;
    bool sending;
  } cases[] = {{"closing", false}, {"sending", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Declared before the session, so the peer is still there, and still stalled, when the session
    // is torn down.
    testsupport::StalledWebSocketPeer peer;
    Events events;
    auto spec = Spec(peer.URL());
    auto r = Dial(base::Context::Background(), &spec, events.Callback(), {});
    ASSERT_FALSE(r.Err) << r.Err->Message();
    std::shared_ptr<Session> s = r.Session;
    // Declared before the sender thread, which writes to it, so it is destroyed only after that
    // thread has been joined.
    std::optional<base::Status> sent;
    std::jthread sender;
    if (c.sending) {
      // Far more than the socket buffers hold: the write stays in flight.
      sender = std::jthread([s, &sent] { sent = s->Send("text", std::string(64 << 20, 'x')); });
    }
    // The close frame, or the message's first bytes, reached the peer: the operation is in
    // flight when quit comes.
    if (c.sending) ASSERT_TRUE(peer.Receiving());
    base::StartBackground("ws-close", [s] { s->Close(); });
    // When closing, the close frame is the operation in flight, so this wait can only come after
    // the job has started. When sending, the message is already on its way before Close is called.
    if (!c.sending) ASSERT_TRUE(peer.Receiving());
    base::CancelBackground();
    // Returns only once the job has finished, so Close must give up on a peer that does not answer
    // after the cancellation.
    base::JoinBackground();
    // Assigning an empty jthread joins the running one. This must come before sent is read, or the
    // read would race with the thread's write; in the closing case there is nothing to join.
    sender = {};
    EXPECT_TRUE(s->Done().Done());
    if (c.sending) {
      ASSERT_TRUE(sent.has_value());
      EXPECT_FALSE(*sent) << "a write the peer never took counted as sent";
    }
    // Gone without a second answer to any operation.
    s.reset();
    // The job and the sender have finished, so these were the last owners and the session's
    // destructor has run. The list read next therefore includes anything that late completions
    // might have reported.
    r.Session.reset();
    auto ev = events.All();
    ExpectWellFormed(ev);
    EXPECT_EQ(ev.back().Info, "Disconnected");
  }
}

}  // namespace
}  // namespace tavlen::egress::websocket
