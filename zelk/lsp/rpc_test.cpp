/*
 * Drives an rpcConn against a scripted Peer that plays the server at the level of raw bytes and
 * frames. Blocking calls run in std::async while the test thread reads the request, writes the
 * answer and then collects the result. Reading the request frame first also proves that the call
 * is registered before the test replies, cancels or breaks the stream. The cases cover framing,
 * reply matching, cancellation, server requests, notifications, connection loss and the nesting
 * limit.
 */
#include "zelk/lsp/rpc.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "zelk/lsp/lsp_test_peer.hpp"

namespace zelk::lsp {
namespace {

using json = nlohmann::json;
using testing::Peer;

// The 27 bytes announced in the first frame are 25 of JSON and two trailing spaces. Were the
// spaces left unread, they would stand before the next header and spoil it.
TEST(RPCTest, HeadersAreReadAsTheFramingSays) {
  Peer peer;
  auto conn = rpcConn::newRPC(peer.stream(), nullptr);
  auto first = std::async(std::launch::async, [&] { return conn->call("a", "{}"); });
  EXPECT_EQ(json::parse(peer.ReadFrame())["id"], 1);
  // Other headers are ignored, spaces around the number too.
  peer.Write("Content-Type: x\r\nContent-Length:   27  \r\n\r\n{\"id\":1,\"result\":{\"x\":1}}  ");
  auto r = first.get();
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(json::parse(*r), json::parse(R"({"x":1})"));

  // An empty body and a batch are skipped; a string id completes nothing; the next frame counts.
  auto second = std::async(std::launch::async, [&] {
    // The limit makes a lost reply fail the test instead of hanging it.
    return conn->callTimeout("b", "", std::chrono::milliseconds(1500));
  });
  json req = json::parse(peer.ReadFrame());
  EXPECT_EQ(req["id"], 2);
  EXPECT_EQ(req["params"], nullptr);
  peer.Write("Content-Length: 0\r\n\r\n");
  peer.WriteFrame(R"([{"id":2,"result":1}])");
  peer.WriteFrame(R"({"id":"2","result":"string id"})");
  // The id matches the pending call, but the numeric method makes ParseMessage discard the whole
  // message.
  peer.WriteFrame(R"({"id":2,"method":5})");
  peer.WriteFrame(R"({"id":2,"result":"right"})");
  // Dropped on either path: the slot already holds a reply, or the caller has removed the id from
  // the map.
  peer.WriteFrame(R"({"id":2,"result":"second reply dropped"})");
  r = second.get();
  ASSERT_TRUE(r) << r.error().Message();
  // Results are raw JSON text, so a string result keeps its quotes.
  EXPECT_EQ(*r, "\"right\"");
}

TEST(RPCTest, RepliesTimeOutsAndIds) {
  Peer peer;
  auto conn = rpcConn::newRPC(peer.stream(), nullptr);
  auto timed = conn->callTimeout("slow", "{}", std::chrono::milliseconds(50));
  ASSERT_FALSE(timed);
  EXPECT_EQ(timed.error().Message(), "lsp: request timed out");
  // The request was written before the wait began, so its frame is still there to read after the
  // timeout.
  EXPECT_EQ(json::parse(peer.ReadFrame())["id"], 1);

  auto err = std::async(std::launch::async, [&] { return conn->call("x", "{}"); });
  EXPECT_EQ(json::parse(peer.ReadFrame())["id"], 2);  // ids keep growing after a time-out
  // With both members present, the error decides the outcome and the null result is ignored.
  peer.WriteFrame(R"({"id":2,"result":null,"error":{"code":-32601,"message":"nope"}})");
  auto r = err.get();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "lsp rpc error -32601: nope");
  ASSERT_NE(r.error().As<rpcError>(), nullptr);
  EXPECT_EQ(r.error().As<rpcError>()->code, -32601);

  auto null_result = std::async(std::launch::async, [&] { return conn->call("y", "{}"); });
  EXPECT_EQ(json::parse(peer.ReadFrame())["id"], 3);
  peer.WriteFrame(R"({"id":3,"result":null})");
  EXPECT_EQ(null_result.get().value(), "null");

  auto absent = std::async(std::launch::async, [&] { return conn->call("z", "{}"); });
  EXPECT_EQ(json::parse(peer.ReadFrame())["id"], 4);
  peer.WriteFrame(R"({"id":4})");
  // A reply without a result still completes the call, with empty text rather than the "null" of
  // the call before.
  EXPECT_EQ(absent.get().value(), "");
}

TEST(RPCTest, CancelledContextSendsCancelRequest) {
  Peer peer;
  auto conn = rpcConn::newRPC(peer.stream(), nullptr);
  auto ctx = base::Context::Background().WithCancel();
  auto call = std::async(std::launch::async, [&] { return conn->callCtx(ctx, "hover", "{}"); });
  EXPECT_EQ(json::parse(peer.ReadFrame())["id"], 1);
  ctx.Cancel();
  auto r = call.get();
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Is(base::kCanceled));
  // The cancel notice is written before callCtx returns, so it is the next frame here. It names
  // the call in its params and has no id of its own, being a notification.
  json cancel = json::parse(peer.ReadFrame());
  EXPECT_EQ(cancel["method"], "$/cancelRequest");
  EXPECT_EQ(cancel["params"], json::parse(R"({"id":1})"));
  EXPECT_FALSE(cancel.contains("id"));
}

TEST(RPCTest, ServerRequestsGetDefaultOrHandlerAnswers) {
  {
    Peer peer;
    auto conn = rpcConn::newRPC(peer.stream(), nullptr);
    peer.WriteFrame(
        R"({"id":"abc","method":"workspace/configuration","params":{"items":[{},{},{}]}})");
    json reply = json::parse(peer.ReadFrame());
    EXPECT_EQ(reply["id"], "abc");  // a string id stays a string
    EXPECT_EQ(reply["result"], json::parse("[null,null,null]"));
    peer.WriteFrame(R"({"id":7,"method":"window/workDoneProgress/create","params":{}})");
    reply = json::parse(peer.ReadFrame());
    EXPECT_EQ(reply["id"], 7);
    // Checked before the lookup, because operator[] on a mutable json object inserts a null for a
    // missing key and the next comparison would then pass anyway.
    EXPECT_TRUE(reply.contains("result"));
    EXPECT_EQ(reply["result"], nullptr);
  }
  Peer peer;
  std::string got_method;
  auto conn =
      rpcConn::newRPC(peer.stream(), nullptr, [&](const std::string& method, const std::string&) {
        // Set on the detached handler thread. The answer is written only after the handler
        // returns, so once the reply has been read the value is in place.
        got_method = method;
        return std::string(R"({"answered":true})");
      });
  peer.WriteFrame(R"({"id":9,"method":"workspace/configuration","params":{"items":[{}]}})");
  json reply = json::parse(peer.ReadFrame());
  EXPECT_EQ(reply["id"], 9);
  EXPECT_EQ(reply["result"], json::parse(R"({"answered":true})"));
  EXPECT_EQ(got_method, "workspace/configuration");
}

// After any of these inputs the reader cannot find another frame, so it closes the connection and
// the blocked call ends with the closed-pipe error. The lower-case name is not recognised and -1
// counts as missing, so both leave the block without a length. 70000000 exceeds the limit of
// 67108864 and is refused before any body is read.
TEST(RPCTest, BrokenFramesEndTheConnection) {
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"lower-case header", "content-length: 2\r\n\r\n{}"},
      {"not a number", "Content-Length: two\r\n\r\n{}"},
      {"negative", "Content-Length: -1\r\n\r\n"},
      {"over 64 MiB", "Content-Length: 70000000\r\n\r\n{"},
      {"end of stream", ""},
  };
  for (const Case& c : cases) {
    Peer peer;
    auto conn = rpcConn::newRPC(peer.stream(), nullptr);
    auto waiting = std::async(std::launch::async, [&] { return conn->call("w", "{}"); });
    peer.ReadFrame();
    // Empty bytes stand for the peer closing its sending side.
    if (c.bytes.empty()) {
      peer.CloseWrite();
    } else {
      peer.Write(c.bytes);
    }
    auto r = waiting.get();
    ASSERT_FALSE(r) << c.what;
    EXPECT_TRUE(r.error().Is(kClosedPipe)) << c.what << ": " << r.error().Message();
    // closed_ is raised before waiters are woken, so it is already visible when the call returns.
    EXPECT_TRUE(conn->Closed()) << c.what;
    // A call on a closed connection returns the closed-pipe error at once.
    auto late = conn->call("late", "{}");
    ASSERT_FALSE(late);
    EXPECT_TRUE(late.error().Is(kClosedPipe)) << c.what;
  }
}

TEST(RPCTest, NotificationsRunInOrderOnTheReadLoop) {
  Peer peer;
  // Declared before conn, so they outlive it: its destructor joins the reader thread that uses
  // them.
  std::vector<std::string> seen;
  std::promise<void> done;
  auto conn = rpcConn::newRPC(peer.stream(), [&](const std::string& m, const std::string& p) {
    seen.push_back(m + " " + p);
    if (seen.size() == 2) done.set_value();
  });
  peer.WriteFrame(R"({"method":"one","params":{"a":1}})");
  peer.WriteFrame(R"({"method":"two"})");
  // The reader fills seen without a lock; waiting for the promise, set after the second entry,
  // orders those writes before the read below.
  done.get_future().wait();
  // The second message had no params, so the handler got empty text after the space.
  EXPECT_EQ(seen, (std::vector<std::string>{R"(one {"a":1})", "two "}));
  ASSERT_TRUE(conn->notify("note", ""));
  json n = json::parse(peer.ReadFrame());
  EXPECT_EQ(n["jsonrpc"], "2.0");
  EXPECT_EQ(n["params"], nullptr);
}

// Nested(2) gives [[]].
std::string Nested(size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// A million levels in a reply, a notification and a server request: the read loop lives, the
// call gets a clear error, the request an error reply, and the next message is read as usual.
TEST(RPCTest, DeeplyNestedMessagesAreRefused) {
  Peer peer;
  std::vector<std::string> notes;
  std::mutex mu;
  bool asked = false;
  auto conn = rpcConn::newRPC(
      peer.stream(),
      [&](const std::string& method, const std::string&) {
        std::lock_guard lock(mu);
        notes.push_back(method);
      },
      [&](const std::string&, const std::string&) {
        asked = true;
        return std::string("null");
      });
  auto deep = std::async(std::launch::async, [&] { return conn->call("a", "{}"); });
  EXPECT_EQ(json::parse(peer.ReadFrame())["id"], 1);
  peer.WriteFrame(R"({"id":1,"result":)" + Nested(1'000'000) + "}");
  auto r = deep.get();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "lsp rpc error -32600: lsp: message nested deeper than 512 levels");

  peer.WriteFrame(R"({"method":"deep/note","params":)" + Nested(1'000'000) + "}");
  peer.WriteFrame(R"({"id":5,"method":"deep/request","params":)" + Nested(1'000'000) + "}");
  // The refused notification has no id and gets no answer, so the first frame back belongs to the
  // request.
  json reply = json::parse(peer.ReadFrame());
  EXPECT_EQ(reply["id"], 5);
  EXPECT_EQ(reply["error"]["code"], -32600);
  EXPECT_FALSE(asked);

  // Brackets inside strings are not nesting; real messages nest a few levels.
  auto fine = std::async(std::launch::async, [&] { return conn->call("b", "{}"); });
  EXPECT_EQ(json::parse(peer.ReadFrame())["id"], 2);
  // The string holds 2000 brackets, an escaped quote and one more bracket. Counting those would
  // pass the limit of 512; outside strings the message nests only 103 levels, three around the
  // value and 100 from Nested.
  const std::string text = "\"" + std::string(2000, '[') + "\\\"[\"";
  peer.WriteFrame(R"({"id":2,"result":{"a":[)" + text + R"(,)" + Nested(100) + "]}}");
  r = fine.get();
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(json::parse(*r)["a"][0], json::parse(text));
  peer.WriteFrame(R"({"method":"shallow/note","params":{}})");
  // This call acts as a barrier: the reader takes frames in order, so once its reply is in, the
  // notification before it has been handled.
  auto fin = std::async(std::launch::async, [&] { return conn->call("c", "{}"); });
  EXPECT_EQ(json::parse(peer.ReadFrame())["id"], 3);
  peer.WriteFrame(R"({"id":3,"result":1})");
  ASSERT_TRUE(fin.get());
  std::lock_guard lock(mu);
  EXPECT_EQ(notes, std::vector<std::string>{"shallow/note"});
}

TEST(RPCTest, ServerRequestResultDefaults) {
  EXPECT_EQ(serverRequestResult("workspace/configuration", R"({"items":[1,2]})"), "[null,null]");
  EXPECT_EQ(serverRequestResult("workspace/configuration", R"({"items":5})"), "[]");
  EXPECT_EQ(serverRequestResult("workspace/configuration", ""), "[]");
  EXPECT_EQ(serverRequestResult("client/registerCapability", "{}"), "null");
}

}  // namespace
}  // namespace zelk::lsp
