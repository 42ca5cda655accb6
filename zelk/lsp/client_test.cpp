/*
 * Checks the language client from the server's side: a Peer plays the server over a socket pair,
 * reading the frames the client writes and sending hand-made replies. Handshake() gets a test past
 * initialize and initialized, so the next frame the peer reads belongs to the test itself. Calls
 * that block for a reply run in std::async while the test thread answers. Pushed notifications and
 * answers to ask() come in on another thread, so tests wait on a promise or condition variable
 * before looking at results. The last test needs no peer and feeds the reply parsers raw JSON.
 */
#include "zelk/lsp/client.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <condition_variable>
#include <future>
#include <nlohmann/json.hpp>
#include <set>

#include "zelk/lsp/lsp_test_peer.hpp"

namespace zelk::lsp {
namespace {

using json = nlohmann::json;
using testing::Peer;

// Runs newClient against the peer, answering initialize with the given capabilities.
std::unique_ptr<client> Handshake(Peer& peer, const std::string& capabilities,
                                  json* init_params = nullptr, clientHooks hooks = {},
                                  const std::string& root = "file:///work/proj") {
  // newClient() returns only after the handshake, so it needs its own thread while this one plays
  // the server. With a deferred launch it would not start until get(), and the ReadFrame() below
  // would wait forever.
  auto made = std::async(std::launch::async,
                         [&] { return client::newClient(peer.stream(), root, std::move(hooks)); });
  json init = json::parse(peer.ReadFrame());
  if (init_params) *init_params = init["params"];
  // The reply has a fixed id of 1, which relies on initialize being the first request of the
  // connection.
  peer.WriteFrame(R"({"jsonrpc":"2.0","id":1,"result":{"capabilities":)" + capabilities + "}}");
  // Reading this frame here also keeps it out of the way of the caller's first ReadFrame().
  json initialized = json::parse(peer.ReadFrame());
  EXPECT_EQ(initialized["method"], "initialized");
  EXPECT_EQ(initialized["params"], json::object());
  auto c = made.get();
  // The streamed message is evaluated only when the check fails, so error() is not asked of a
  // successful result.
  EXPECT_TRUE(c) << c.error().Message();
  // A failed handshake gives null, so callers assert on the pointer before they use it.
  return c ? std::move(*c) : nullptr;
}

TEST(ClientTest, InitializeParamsFollowTheTable) {
  Peer peer;
  json p;
  clientHooks hooks;
  hooks.initOptions = R"({"opt":1})";
  // The root ends in a slash on purpose: both URIs must keep it, while the folder name must come
  // out as "proj" and not as an empty string.
  auto c = Handshake(peer, "{}", &p, hooks, "file:///work/proj/");
  ASSERT_TRUE(c);
  EXPECT_EQ(p["processId"], static_cast<int64_t>(::getpid()));
  EXPECT_EQ(p["clientInfo"], json::parse(R"({"name":"zelk"})"));
  EXPECT_EQ(p["rootUri"], "file:///work/proj/");
  EXPECT_EQ(p["workspaceFolders"], json::parse(R"([{"uri":"file:///work/proj/","name":"proj"}])"));
  EXPECT_EQ(p["initializationOptions"], json::parse(R"({"opt":1})"));
  const json want_caps = json::parse(R"({
    "general": {"positionEncodings": ["utf-8", "utf-16"]},
    "textDocument": {
      "synchronization": {"dynamicRegistration": false},
      "completion": {"dynamicRegistration": false},
      "hover": {"contentFormat": ["plaintext", "markdown"]},
      "publishDiagnostics": {"relatedInformation": false},
      "definition": {"linkSupport": true},
      "references": {},
      "rename": {"prepareSupport": false},
      "formatting": {},
      "rangeFormatting": {},
      "documentSymbol": {"hierarchicalDocumentSymbolSupport": true},
      "signatureHelp": {"signatureInformation": {
        "documentationFormat": ["plaintext", "markdown"],
        "parameterInformation": {"labelOffsetSupport": true}}},
      "codeAction": {"codeActionLiteralSupport": {"codeActionKind": {"valueSet": [
        "", "quickfix", "refactor", "refactor.extract", "refactor.inline", "refactor.rewrite",
        "source", "source.organizeImports", "source.fixAll"]}}}
    },
    "workspace": {"applyEdit": true, "workspaceEdit": {"documentChanges": true}, "symbol": {},
                  "configuration": true}
  })");
  // Comparing one key at a time makes a failure name the capability that differs; the size check
  // after the loop then catches keys the client sends beyond the wanted ones.
  for (auto it = want_caps.begin(); it != want_caps.end(); ++it) {
    EXPECT_EQ(p["capabilities"][it.key()], it.value()) << it.key();
  }
  EXPECT_EQ(p["capabilities"].size(), want_caps.size());
  // The six are processId, clientInfo, rootUri, workspaceFolders, initializationOptions and
  // capabilities. A new member in the params must be added to this test too.
  EXPECT_EQ(p.size(), 6u);
}

TEST(ClientTest, FolderNamesAndEncodings) {
  struct Case {
    const char* root;
    const char* name;
  } names[] = {{"file:///a/b", "b"}, {"file:///a/b//", "b"}, {"", "."}, {"///", "/"}};
  for (const Case& c : names) {
    json p = json::parse(initializeParams(c.root, ""));
    EXPECT_EQ(p["workspaceFolders"][0]["name"], c.name) << c.root;
    // Empty options leave the member out altogether; it is not sent as null or as an empty object.
    EXPECT_FALSE(p.contains("initializationOptions"));
  }
  // A missing or empty encoding falls back to utf-16, the protocol's default. utf-32 is taken as
  // the server states it, although the client offers only utf-8 and utf-16.
  struct Enc {
    const char* caps;
    const char* encoding;
  } encodings[] = {{"{}", "utf-16"},
                   {R"({"positionEncoding":"utf-8"})", "utf-8"},
                   {R"({"positionEncoding":"utf-32"})", "utf-32"},
                   {R"({"positionEncoding":""})", "utf-16"}};
  for (const Enc& e : encodings) {
    Peer peer;
    auto c = Handshake(peer, e.caps);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->encoding(), e.encoding) << e.caps;
  }
  Peer peer;
  auto c =
      Handshake(peer, R"({"hoverProvider":true,"completionProvider":{"triggerCharacters":["."]}})");
  // Capabilities are kept as JSON text under their names, so a boolean reads as the string "true"
  // and an object has to be parsed again.
  EXPECT_EQ(c->caps().at("hoverProvider"), "true");
  EXPECT_EQ(json::parse(c->caps().at("completionProvider"))["triggerCharacters"][0], ".");
}

TEST(ClientTest, SilentServerFailsTheHandshake) {
  Peer peer;
  // The peer never answers, so only the 100 ms limit passed here can end the call.
  auto c = client::newClient(peer.stream(), "file:///p", {}, std::chrono::milliseconds(100));
  ASSERT_FALSE(c);
  EXPECT_EQ(c.error().Message(), "lsp: request timed out");
}

TEST(ClientTest, DiagnosticsMessagesAndTheEventQueue) {
  Peer peer;
  std::vector<std::string> messages;
  std::atomic<int> activity{0};
  std::promise<void> second_list;
  int lists = 0;
  clientHooks hooks;
  // The vector has no lock: both showMessage frames are sent before the lists, and the test reads
  // it only after the promise is set.
  hooks.message = [&](int64_t type, const std::string& text) {
    messages.push_back(std::to_string(type) + ":" + text);
  };
  hooks.activity = [&] {
    // The count equals 2 just once, which matters because a second set_value() on the same promise
    // would throw. Only the lists are expected to count as activity; a call for a message would
    // release the wait too early.
    if (++activity == 2 && ++lists) second_list.set_value();
  };
  auto c = Handshake(peer, "{}", nullptr, hooks);
  ASSERT_TRUE(c);
  peer.WriteFrame(R"({"method":"window/showMessage","params":{"type":1,"message":"boom"}})");
  // A type that is not a number makes the message unusable, so the hook must not see it.
  peer.WriteFrame(R"({"method":"window/showMessage","params":{"type":"x","message":"skipped"}})");
  peer.WriteFrame(R"({"method":"textDocument/publishDiagnostics","params":{"uri":"file:///a",
    "diagnostics":[{"range":{"start":{"line":1,"character":2},"end":{"line":1,"character":5}},
    "severity":1,"code":"E1","source":"x","message":"first"}]}})");
  peer.WriteFrame(R"({"method":"textDocument/publishDiagnostics","params":{"uri":"file:///a",
    "diagnostics":[{"message":"second"}]}})");
  second_list.get_future().wait();
  EXPECT_EQ(messages, std::vector<std::string>{"1:boom"});
  auto diags = c->diagnostics("file:///a");
  ASSERT_EQ(diags.size(), 1u);
  EXPECT_EQ(diags[0].message, "second");
  EXPECT_TRUE(c->diagnostics("file:///b").empty());

  c->enqueue(EventKind::EventHover, "file:///b", 4, {}, Hover{R"("text")", std::nullopt});
  EXPECT_TRUE(c->drain("file:///c").empty());
  // Two lists since the last drain are one piece of news: read the latest.
  auto a = c->drain("file:///a");
  ASSERT_EQ(a.size(), 1u);
  EXPECT_EQ(a[0].Kind, EventKind::EventDiagnostics);
  // Diagnostics answer no request, so their event has the request id 0.
  EXPECT_EQ(a[0].ReqID, 0);
  EXPECT_TRUE(c->drain("file:///a").empty());
  auto b = c->drain("file:///b");
  ASSERT_EQ(b.size(), 1u);
  EXPECT_EQ(b[0].ReqID, 4);
  EXPECT_EQ(b[0].Hover->Text(), "text");
}

TEST(ClientTest, DocumentNotificationsCompletionAndHover) {
  Peer peer;
  auto c = Handshake(peer, "{}");
  ASSERT_TRUE(c);
  c->didOpen("file:///a.py", "python", 1, "print(1)\n");
  json open = json::parse(peer.ReadFrame());
  EXPECT_EQ(open["method"], "textDocument/didOpen");
  EXPECT_EQ(open["params"], json::parse(R"({"textDocument":{"uri":"file:///a.py",
      "languageId":"python","version":1,"text":"print(1)\n"}})"));
  c->didChange("file:///a.py", 2, "x");
  // A change carries the whole new text with no range, so the server replaces the document and
  // needs no position arithmetic.
  EXPECT_EQ(json::parse(peer.ReadFrame())["params"],
            json::parse(R"({"textDocument":{"uri":"file:///a.py","version":2},
                            "contentChanges":[{"text":"x"}]})"));
  // Text that is not UTF-8 is still sent, its bad bytes as U+FFFD.
  c->didChange("file:///a.py", 3, "ok\xff\"");
  // The three bytes ef bf bd are U+FFFD in UTF-8. The quote after the bad byte shows that the text
  // following it survives and is still escaped properly.
  EXPECT_EQ(json::parse(peer.ReadFrame())["params"]["contentChanges"][0]["text"],
            "ok\xef\xbf\xbd\"");
  c->didClose("file:///a.py");
  EXPECT_EQ(json::parse(peer.ReadFrame())["params"],
            json::parse(R"({"textDocument":{"uri":"file:///a.py"}})"));

  // completion() blocks until its reply arrives, so it runs aside while this thread reads the
  // request and answers it.
  auto done = std::async(std::launch::async, [&] { return c->completion("file:///a.py", {0, 3}); });
  json req = json::parse(peer.ReadFrame());
  EXPECT_EQ(req["params"]["position"], json::parse(R"({"line":0,"character":3})"));
  // The reply repeats the request's own id through dump(), which keeps its JSON type, so the test
  // does not depend on how ids are numbered.
  peer.WriteFrame(
      R"({"id":)" + req["id"].dump() +
      R"(,"result":{"isIncomplete":false,"items":[{"label":"print","insertText":"print("}]}})");
  auto items = done.get();
  ASSERT_TRUE(items);
  ASSERT_EQ(items->size(), 1u);
  // insertText wins over label when both are there.
  EXPECT_EQ((*items)[0].Insert(), "print(");

  auto hovered = std::async(std::launch::async, [&] { return c->hover("file:///a.py", {0, 1}); });
  req = json::parse(peer.ReadFrame());
  peer.WriteFrame(R"({"id":)" + req["id"].dump() + R"(,"result":null})");
  auto h = hovered.get();
  // Two layers are checked: the call succeeded, yet the optional inside is empty because a null
  // result means there is nothing to show.
  ASSERT_TRUE(h);
  EXPECT_FALSE(h->has_value());
}

// Many lists for files nobody drains leave one entry per file; the drained file gets one event.
TEST(ClientTest, DiagnosticsKeepOnlyTheLatestListPerFile) {
  Peer peer;
  auto c = Handshake(peer, "{}");
  ASSERT_TRUE(c);
  // Calls onNotify() directly and not through the socket, so each list has been handled when the
  // call returns and the test needs no waiting.
  auto publish = [&](const std::string& uri, const std::string& message) {
    c->onNotify("textDocument/publishDiagnostics",
                json{{"uri", uri}, {"diagnostics", json::array({{{"message", message}}})}}.dump());
  };
  for (int i = 0; i < 20000; ++i) publish("file:///other" + std::to_string(i % 50), "x");
  for (int i = 0; i < 3; ++i) publish("file:///mine", "list " + std::to_string(i));
  c->onNotify("textDocument/publishDiagnostics", R"({"uri":"file:///gone","diagnostics":[]})");

  auto mine = c->drain("file:///mine");
  ASSERT_EQ(mine.size(), 1u);
  EXPECT_EQ(mine[0].Kind, EventKind::EventDiagnostics);
  ASSERT_EQ(c->diagnostics("file:///mine").size(), 1u);
  EXPECT_EQ(c->diagnostics("file:///mine")[0].message, "list 2");
  // Draining uses up the event but not the list, which diagnostics() can still read. A list
  // published later is news again, as the end of the test shows.
  EXPECT_TRUE(c->drain("file:///mine").empty());
  EXPECT_EQ(c->drain("file:///other7").size(), 1u);
  EXPECT_EQ(c->drain("file:///gone").size(), 1u);  // an emptied list is news too
  EXPECT_TRUE(c->diagnostics("file:///gone").empty());
  publish("file:///mine", "again");
  EXPECT_EQ(c->drain("file:///mine").size(), 1u);
}

TEST(ClientTest, AskedRequestsAreSupersededAndExpire) {
  Peer peer;
  std::mutex mu;
  std::condition_variable cv;
  int activity = 0;
  std::vector<std::string> failures;
  clientHooks hooks;
  // The hooks run on another thread than the test, so the counter and the failures share mu, and
  // each change wakes waitFor().
  hooks.activity = [&] {
    std::lock_guard lock(mu);
    ++activity;
    cv.notify_all();
  };
  auto c = Handshake(peer, "{}", nullptr, hooks);
  ASSERT_TRUE(c);
  auto failed = [&](const base::Error& e) {
    std::lock_guard lock(mu);
    failures.push_back(e.Message());
    cv.notify_all();
  };
  auto waitFor = [&](const std::function<bool()>& done) {
    std::unique_lock lock(mu);
    // The predicate runs with mu held, so the lambdas passed in may read the shared state without
    // locking. The ten seconds only bound a failing run.
    return cv.wait_for(lock, std::chrono::seconds(10), done);
  };
  const std::string uri = "file:///a.py";

  // The first argument names the asker and the fifth is the request id that comes back as ReqID.
  // Asker and kind together decide which open request a new one replaces.
  c->ask(1, EventKind::EventHover, uri, {0, 1}, 7, failed);
  json first = json::parse(peer.ReadFrame());
  EXPECT_EQ(first["method"], "textDocument/hover");
  // The same asker again: the first is given up before the second leaves.
  c->ask(1, EventKind::EventHover, uri, {0, 2}, 8, failed);
  json cancel = json::parse(peer.ReadFrame());
  EXPECT_EQ(cancel["method"], "$/cancelRequest");
  EXPECT_EQ(cancel["params"]["id"], first["id"]);
  json second = json::parse(peer.ReadFrame());
  EXPECT_EQ(second["params"]["position"]["character"], 2);
  // Another kind and another asker do not touch what is open.
  c->ask(1, EventKind::EventCompletion, uri, {0, 3}, 9, failed);
  json completion = json::parse(peer.ReadFrame());
  EXPECT_EQ(completion["method"], "textDocument/completion");
  // Taken after the completion request has left, so that request's deadline may count from
  // slightly earlier than this. The second of slack in the check on expire() covers the gap.
  const auto asked = std::chrono::steady_clock::now();
  c->ask(2, EventKind::EventHover, uri, {0, 4}, 10, failed);
  json other = json::parse(peer.ReadFrame());
  EXPECT_EQ(other["method"], "textDocument/hover");

  // The late answer to the first is dropped; the second's becomes the event.
  peer.WriteFrame(R"({"id":)" + first["id"].dump() + R"(,"result":{"contents":"old"}})");
  peer.WriteFrame(R"({"id":)" + second["id"].dump() + R"(,"result":{"contents":"new"}})");
  // Replies are sent in order, old before new. A count of exactly 1 therefore shows that the old
  // answer raised no activity.
  ASSERT_TRUE(waitFor([&] { return activity == 1; }));

  // Nothing is due before its time; past it the rest are given up.
  auto next = c->expire(asked);
  // expire() returns the time when the next open request falls due, or nothing when none is left
  // open.
  ASSERT_TRUE(next);
  EXPECT_GE(*next - asked, kRequestTimeout - std::chrono::seconds(1));
  EXPECT_FALSE(c->expire(*next + std::chrono::milliseconds(1)));
  // A set is used because the order in which the two requests are cancelled does not matter here.
  std::set<json> cancelled;
  for (int i = 0; i < 2; ++i) {
    json f = json::parse(peer.ReadFrame());
    EXPECT_EQ(f["method"], "$/cancelRequest");
    cancelled.insert(f["params"]["id"]);
  }
  EXPECT_EQ(cancelled, (std::set<json>{completion["id"], other["id"]}));
  peer.WriteFrame(R"({"id":)" + other["id"].dump() + R"(,"result":{"contents":"late"}})");

  // An error reply goes to the failure function, not to the queue.
  c->ask(3, EventKind::EventCompletion, uri, {0, 5}, 11, failed);
  json broken = json::parse(peer.ReadFrame());
  peer.WriteFrame(R"({"id":)" + broken["id"].dump() +
                  R"(,"error":{"code":-32603,"message":"boom"}})");
  ASSERT_TRUE(waitFor([&] { return !failures.empty(); }));
  // One entry only: requests that were superseded or that expired do not call the failure
  // function.
  EXPECT_EQ(failures, std::vector<std::string>{"lsp rpc error -32603: boom"});

  auto events = c->drain(uri);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].Kind, EventKind::EventHover);
  EXPECT_EQ(events[0].ReqID, 8);
  EXPECT_EQ(events[0].Hover->Text(), "new");

  // Forgetting an asker gives up its request; a closed connection ends the rest quietly.
  c->ask(4, EventKind::EventHover, uri, {0, 6}, 12, failed);
  json forgotten = json::parse(peer.ReadFrame());
  c->forget(4);
  json f = json::parse(peer.ReadFrame());
  EXPECT_EQ(f["method"], "$/cancelRequest");
  EXPECT_EQ(f["params"]["id"], forgotten["id"]);
  c->ask(5, EventKind::EventHover, uri, {0, 7}, 13, failed);
  (void)peer.ReadFrame();
  // Only the peer's writing side is shut, which the client sees as the end of the stream. The
  // request of asker 5 fails with it, while the forgotten one of asker 4 adds no failure.
  peer.CloseWrite();
  ASSERT_TRUE(waitFor([&] { return failures.size() == 2; }));
  EXPECT_EQ(failures[1], base::Error(kClosedPipe).Message());
  EXPECT_TRUE(c->drain(uri).empty());
  EXPECT_FALSE(c->expire(std::chrono::steady_clock::now() + std::chrono::hours(1)));
}

TEST(ClientTest, ShutdownSendsExitAfterTwoSecondsOfSilence) {
  Peer peer;
  auto c = Handshake(peer, "{}");
  ASSERT_TRUE(c);
  auto start = std::chrono::steady_clock::now();
  // The peer reads the shutdown request but leaves it unanswered, so exit can follow only once the
  // client stops waiting. The check for 1900 ms leaves some slack below the two seconds.
  auto stopped = std::async(std::launch::async, [&] { c->shutdown(); });
  EXPECT_EQ(json::parse(peer.ReadFrame())["method"], "shutdown");
  json exit = json::parse(peer.ReadFrame());
  EXPECT_EQ(exit["method"], "exit");
  stopped.get();
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1900));
  EXPECT_EQ(peer.ReadFrame(), "");  // the pipes are closed
}

TEST(ProtocolTest, CompletionRepliesAndHoverText) {
  // Input that is empty, null or of the wrong shape yields no items and no error. Both a bare
  // array and an object with "items" are accepted.
  struct Completion {
    const char* raw;
    size_t items;
  } completions[] = {
      {"", 0},
      {"null", 0},
      {R"({"isIncomplete":true,"items":[]})", 0},
      {R"([{"label":"a"},{"label":"b"}])", 2},
      {R"({"items":[{"label":"a"}]})", 1},
      {"5", 0},
      {R"({"items":5})", 0},
      {R"([{"label":3}])", 0},
  };
  for (const Completion& c : completions) {
    EXPECT_EQ(parseCompletion(c.raw).size(), c.items) << c.raw;
  }
  CompletionItem item;
  item.label = "lbl";
  // Without an insert text the label is what gets inserted.
  EXPECT_EQ(item.Insert(), "lbl");

  // In an array each readable entry ends with a newline and others are skipped, so "a", "b" and 5
  // give "a\nb\n". An entry with no value still adds an empty line, while a value of the wrong
  // type adds nothing.
  struct HoverCase {
    const char* contents;
    const char* text;
  } hovers[] = {
      {"", ""},
      {R"({"kind":"markdown","value":"**b**"})", "**b**"},
      {R"({"kind":"markdown","value":""})", ""},
      {R"("plain")", "plain"},
      {R"(["a", {"language":"go","value":"b"}, 5])", "a\nb\n"},
      {R"(["a", {"language":"go"}])", "a\n\n"},
      {R"([{"value":7}])", ""},
      {"42", ""},
  };
  for (const HoverCase& h : hovers) {
    Hover hover{h.contents, std::nullopt};
    EXPECT_EQ(hover.Text(), h.text) << h.contents;
  }
}

}  // namespace
}  // namespace zelk::lsp
