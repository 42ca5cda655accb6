/*
 * Drives the gRPC egress service against a running fixture server and against bare sockets that
 * stay silent, and checks listings, calls, cancellation, metadata, TLS and status decoding. Most
 * tests build a request aimed at the plain-text port, change the settings under test and send it,
 * then compare the resulting body, status, timeline and metadata lists. Refusals before a call
 * come back as an error result, while a call that started and failed comes back as a response
 * carrying its error. Stream limits, refused calls and background cancellation are state outside
 * the fixture object, so the tests that change them also put them back or join the work.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <thread>

#include "base/background.hpp"
#include "base/encoding.hpp"
#include "base/file.hpp"
#include "base/thread.hpp"
#include "internal/egress/grpc/service.hpp"
#include "tests/support/held_port.hpp"
#include "tests/support/test_servers.hpp"

namespace tavlen::egress::grpc {
namespace {

using std::chrono::milliseconds;

// Builds a path under the fixture servers' directory without checking that the file exists, so it
// also serves for a certificate that is meant to be missing.
std::string Cert(std::string_view name) {
  return testsupport::ServersDir() + "/" + std::string(name);
}

// Keeps just the step names, in timeline order. Durations differ from run to run, so whole steps
// could not be compared with a fixed list.
std::vector<std::string> StepNames(const Response& r) {
  std::vector<std::string> out;
  for (const auto& s : r.Timeline) out.push_back(s.Name);
  return out;
}

// GoogleTest constructs a new fixture object for every test, so each test starts with its own
// service and a listing cached by one test is not seen by the next.
class GRPCTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto p = testsupport::ServerPort("grpc_server", "plain");
    auto t = testsupport::ServerPort("grpc_server", "tls");
    auto m = testsupport::ServerPort("grpc_server", "mtls");
    // A fatal failure in SetUp keeps the test body from running, so no test goes on with an empty
    // address when a server port is unknown.
    ASSERT_TRUE(p && t && m) << "the grpc_server fixture is not running: run the tests with ctest";
    plain = "127.0.0.1:" + std::to_string(*p);
    tls = "127.0.0.1:" + std::to_string(*t);
    mtls = "127.0.0.1:" + std::to_string(*m);
  }

  // Starts from the defaults of a new request, which the tests below rely on: a plain-text
  // connection and a time-out of 0, meaning none. An empty method stands for "none selected",
  // which is enough for a listing but not for a send.
  domain::Request Req(std::string method, std::string body = "") const {
    domain::Request r = domain::NewGRPCRequest("t");
    auto& g = *r.Spec.GRPC;
    g.ServerInfo.Address = plain;
    g.ServerInfo.ServerReflection = true;
    g.LasSelectedMethod = std::move(method);
    g.Body = std::move(body);
    return r;
  }

  // Use this where the send must yield a response, even one that carries a call error. A refused
  // send is recorded as a failure and gives an empty Response, so the caller keeps running; tests
  // that expect a refusal call SendObject themselves.
  Response Send(const domain::Request& r, const domain::Collection* c = nullptr) {
    auto resp = service->SendObject(&r, nullptr, c);
    EXPECT_TRUE(resp) << resp.error().Message();
    return resp ? *resp : Response{};
  }

  std::unique_ptr<Service> service = NewDirect();
  std::string plain, tls, mtls;
};

TEST_F(GRPCTest, ReflectionListsServicesAndMethodsByName) {
  // No method is selected yet: listing needs just the address and a source of descriptors.
  domain::Request r = Req("");
  auto services = service->GetServicesFrom(&r, nullptr);
  ASSERT_TRUE(services) << services.error().Message();
  std::vector<std::string> got;
  for (const auto& s : *services) {
    // One line per service makes both orders visible in a single comparison: services by name,
    // then methods by name inside each.
    std::string line = s.Name + ":";
    for (const auto& m : s.Methods) line += " " + m.Name;
    got.push_back(line);
  }
  EXPECT_EQ(got, (std::vector<std::string>{"Alpha: Add Get", "Echo: Fail Metadata Slow Stream",
                                           "Zeta: Add Get"}));
  // With the sorted list above, service 1 is Echo and method 3 is Stream. The short name is for
  // display, while FullName carries the package and is the path used to call it.
  const domain::GRPCMethod& stream = (*services)[1].Methods[3];
  EXPECT_EQ(stream.FullName, "/a.Echo/Stream");
  EXPECT_TRUE(stream.IsStreamingServer);
  EXPECT_FALSE(stream.IsStreamingClient);

  // The reflection service is hidden from the list but its file stays in the cached registry.
  auto registry = service->protoFilesRegistry()->Get(r.MetaData.ID);
  ASSERT_TRUE(registry && *registry);
  bool reflection = false;
  for (const auto& s : ServicesOf(**registry)) {
    reflection |= s.FullName == "grpc.reflection.v1alpha.ServerReflection";
  }
  EXPECT_TRUE(reflection);

  // The same request, under the same id, now asks for an example body, which is later sent back
  // unchanged. The generated JSON must therefore be acceptable to the body parser as well as
  // readable.
  r.Spec.GRPC->LasSelectedMethod = "/a.Alpha/Add";
  auto example = service->GetRequestStructFrom(&r, nullptr);
  ASSERT_TRUE(example) << example.error().Message();
  auto j = nlohmann::json::parse(*example);
  EXPECT_EQ(j["m"], nlohmann::json({{"key_string", 123}}));
  // JSON object keys are strings, so a numeric map key has to appear quoted in the example.
  EXPECT_EQ(j["colors"], nlohmann::json({{"123456789", "COLOR_RED"}}));
  EXPECT_EQ(j["at"], nlohmann::json({{"nanos", 123}, {"seconds", 123}}));
  // One member of the oneof, the first: the server takes the example as it is.
  EXPECT_TRUE(j.contains("text"));
  // Naming a second member of the oneof would make the body unsendable: RequestsThatCannotBeSent
  // shows such a body being refused.
  EXPECT_FALSE(j.contains("number"));
  r.Spec.GRPC->Body = *example;
  Response sent = Send(r);
  EXPECT_FALSE(sent.Error) << sent.Error->Message();
  EXPECT_EQ(sent.Status, "OK");
}

// These cases fail before there is a call to report on, so SendObject gives an error and no
// Response. The exact texts are compared, so rewording a message means changing it here too.
TEST_F(GRPCTest, RequestsThatCannotBeSent) {
  // A request whose gRPC part is absent is treated like a null request: both give the same message
  // instead of being dereferenced.
  domain::Request none = Req("/a.Alpha/Get");
  none.Spec.GRPC.reset();
  EXPECT_EQ(service->SendObject(&none, nullptr, nullptr).error().Message(), "request not found");
  EXPECT_EQ(service->SendObject(nullptr, nullptr, nullptr).error().Message(), "request not found");
  EXPECT_EQ(service->GetServicesFrom(&none, nullptr).error().Message(), "request not found");

  domain::Request unselected = Req("");
  EXPECT_EQ(service->SendObject(&unselected, nullptr, nullptr).error().Message(),
            "no method selected");
  EXPECT_EQ(service->GetRequestStructFrom(&unselected, nullptr).error().Message(),
            "no method selected");

  // A method alone is not enough. With reflection off and no .proto files listed there is nowhere
  // to read the method's types from.
  domain::Request nothing = Req("/a.Alpha/Get");
  nothing.Spec.GRPC->ServerInfo.ServerReflection = false;
  EXPECT_EQ(service->GetServicesFrom(&nothing, nullptr).error().Message(),
            "no server reflection or proto files found");

  // The closing brace is missing, so the JSON is rejected on the client and nothing is sent.
  domain::Request badBody = Req("/a.Alpha/Get", "{\"name\": 5");
  EXPECT_FALSE(service->SendObject(&badBody, nullptr, nullptr));
  // The parser's message names no place in the body: it starts with its text.
  domain::Request twoOfOneof = Req("/a.Alpha/Add", R"({"text": "a", "number": 1})");
  auto refused = service->SendObject(&twoOfOneof, nullptr, nullptr);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().Message().starts_with("invalid value oneof field 'choice'"))
      << refused.error().Message();
  // The message shows the key in lower case: "Bad Key" is lowered first and checked afterwards.
  // The space is what makes it invalid, since gRPC metadata keys allow lower-case letters, digits,
  // '_', '-' and '.'.
  domain::Request badKey = Req("/a.Alpha/Get");
  badKey.Spec.GRPC->Metadata = {{"", "Bad Key", "v", true}};
  auto bad = service->SendObject(&badKey, nullptr, nullptr);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Message(), "invalid metadata key \"bad key\"");
}

TEST_F(GRPCTest, UnaryBodiesAndTimeline) {
  struct Case {
    std::string body, want;
  };
  // An empty body and one of white space alone both count as an empty message, so the greeting
  // ends after "hello ". An unknown field is ignored and does not fail the send.
  const std::vector<Case> cases = {
      {"", "{\n  \"message\": \"hello \"\n}"},
      {" \n\t ", "{\n  \"message\": \"hello \"\n}"},
      {R"({"name": "x", "unknown": 1})", "{\n  \"message\": \"hello x\"\n}"},
  };
  for (const Case& c : cases) {
    Response r = Send(Req("/a.Alpha/Get", c.body));
    // GoogleTest evaluates the streamed text only when the check fails, so r.Error is not
    // dereferenced while it is empty.
    EXPECT_FALSE(r.Error) << r.Error->Message();
    EXPECT_EQ(r.Body, c.want);
    // Size counts the formatted text and not the bytes on the wire: for the name "x" the body is
    // 26 characters, line breaks and indentation included.
    EXPECT_EQ(r.Size, static_cast<int64_t>(c.want.size()));
    EXPECT_EQ(r.Status, "OK");
    EXPECT_EQ(r.StatusCode, 0);
    EXPECT_TRUE(r.IsJSON);
    ASSERT_FALSE(r.Timeline.empty());
    EXPECT_EQ(r.Timeline[0].Name, "Connect");
    EXPECT_EQ(r.Timeline[0].Detail, plain + " (insecure)");
    for (const auto& s : r.Timeline) {
      EXPECT_EQ(s.Err, "") << s.Name;
      EXPECT_GE(s.Duration.count(), 0) << s.Name;
    }
    EXPECT_EQ(StepNames(r),
              (std::vector<std::string>{"Connect", "Request Sent", "Waiting", "Receive"}));
  }
}

TEST_F(GRPCTest, ServerStreams) {
  // The first message shows no "index" because its value is 0, and protobuf's JSON form leaves out
  // default values. Each message, the last one too, ends with an empty line.
  Response three = Send(Req("/a.Echo/Stream", R"({"count": 3})"));
  EXPECT_FALSE(three.Error);
  const std::string want =
      "// Message 0:\n{\n  \"message\": \"reply 0\"\n}\n\n"
      "// Message 1:\n{\n  \"message\": \"reply 1\",\n  \"index\": 1\n}\n\n"
      "// Message 2:\n{\n  \"message\": \"reply 2\",\n  \"index\": 2\n}\n\n";
  EXPECT_EQ(three.Body, want);
  EXPECT_EQ(three.Size, static_cast<int64_t>(want.size()));
  EXPECT_EQ(StepNames(three),
            (std::vector<std::string>{"Connect", "Request Sent", "Waiting", "Receive"}));

  // A stream that ends in an error gives no partial text: the body is empty, and the status text
  // appears both as the response's error and on the last timeline step.
  Response failed = Send(Req("/a.Echo/Stream", R"({"count": 5, "failAfter": 2})"));
  ASSERT_TRUE(failed.Error);
  EXPECT_EQ(failed.Error->Message(), "rpc error: code = Internal desc = failed after 2");
  EXPECT_EQ(failed.Body, "");
  EXPECT_EQ(failed.Status, "Internal");
  EXPECT_EQ(failed.Timeline.back().Err, "rpc error: code = Internal desc = failed after 2");
}

TEST_F(GRPCTest, StreamsKeepTheNewestMessagesWithinTheBound) {
  // The limit is a global, so it is put back by a destructor: a failing ASSERT returns from the
  // test early and would skip a plain assignment at the end.
  struct Restore {
    ~Restore() { StreamTextBytes = kMaxStreamTextBytes; }
  } restore;
  // In the format shown by ServerStreams a message with a four-digit index takes 65 characters, so
  // about 63 of the 2000 fit in 4096 and the rest must be counted as dropped.
  StreamTextBytes = 4096;
  Response r = Send(Req("/a.Echo/Stream", R"({"count": 2000})"));
  ASSERT_FALSE(r.Error) << r.Error->Message();
  int64_t dropped = 0;
  ASSERT_EQ(std::sscanf(r.Body.c_str(), "// %ld earlier messages dropped", &dropped), 1) << r.Body;
  size_t kept = 0;
  // The heading about dropped messages does not contain "// Message ", so this counts kept
  // messages alone. Searching on from at + 1 steps past the match just found.
  for (size_t at = r.Body.find("// Message "); at != std::string::npos;
       at = r.Body.find("// Message ", at + 1)) {
    ++kept;
  }
  EXPECT_EQ(dropped + static_cast<int64_t>(kept), 2000);
  // The 200 extra bytes leave room for text beyond the limit, such as the heading line.
  EXPECT_LE(r.Body.size(), 4096u + 200u);
  EXPECT_NE(r.Body.find("\"reply 1999\""), std::string::npos) << "the newest message is kept";
}

// Calls without a time-out run for hours unless cancelled: by their request's id (the editor),
// or all at once (quitting).
TEST_F(GRPCTest, CallsWithoutATimeOutAreCancelledAtOnce) {
  // The two cases cover both ways to cancel and both kinds of call. The unary call would sleep for
  // ten minutes and the stream would send two billion messages, so neither ends by itself within
  // the test.
  struct Case {
    const char* what;
    domain::Request req;
    std::function<void(const domain::Request&)> cancel;
  } cases[] = {
      {"unary by id", Req("/a.Echo/Slow", R"({"millis": 600000})"),
       [](const domain::Request& r) { CancelCalls(r.ID()); }},
      {"stream, all", Req("/a.Echo/Stream", R"({"count": 2000000000})"),
       [](const domain::Request&) { CancelAllCalls(); }},
  };
  for (Case& c : cases) {
    ASSERT_EQ(c.req.Spec.GRPC->Settings.TimeoutMilliseconds, 0) << c.what;
    // Asked again until the send returns: a cancel before the call started (the send still
    // loads the service or connects) finds nothing to end. A call that ran on ends "OK" or
    // never, not "Canceled".
    std::atomic<bool> returned{false};
    // The thread uses c and returned by reference, so it must be joined before they go out of
    // scope. Nothing between its start and the join may leave the loop body, because destroying a
    // joinable std::thread ends the process. Send is suitable here as it has no fatal assertion.
    std::thread canceller([&c, &returned] {
      // A cancel under some other id must leave this call running.
      CancelCalls("another request");
      while (!returned) {
        c.cancel(c.req);
        std::this_thread::sleep_for(milliseconds(50));
      }
    });
    Response r = Send(c.req);
    returned = true;
    canceller.join();
    EXPECT_EQ(r.Status, "Canceled") << c.what;
  }

  // Quitting: a call that starts while calls are refused ends as it starts; later ones run.
  RefuseCalls(true);
  const auto start = std::chrono::steady_clock::now();
  // This is the call that would sleep ten minutes, so returning within ten seconds shows it was
  // ended. The refusal is lifted before the checks, because it would otherwise apply to the sends
  // that follow.
  Response refused = Send(cases[0].req);
  RefuseCalls(false);
  EXPECT_EQ(refused.Status, "Canceled");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_EQ(Send(Req("/a.Alpha/Get", R"({"name": "x"})")).Status, "OK");
}

// A cancel that comes while the request's send has not started its call (it waits for its turn,
// runs a script, loads the service or connects) ends the call as it starts, and never outlives
// that send: a later send of the request runs.
TEST_F(GRPCTest, ACancelBeforeTheCallStartsEndsItAndNoLaterOne) {
  domain::Request slow = Req("/a.Echo/Slow", R"({"millis": 600000})");
  {
    // The open scope marks a send of this id as under way, so a cancel arriving now is held for
    // its call. With no scope open the same cancel has no lasting effect, as the first case below
    // checks.
    SendScope sending(slow.ID());
    CancelCalls(slow.ID());
    EXPECT_EQ(Send(slow).Status, "Canceled");
  }
  // A fast call under the slow request's id: if a cancel for that id were still remembered, this
  // call would come back "Canceled" instead of "OK".
  domain::Request quick = Req("/a.Alpha/Get", R"({"name": "x"})");
  quick.MetaData.ID = slow.ID();
  struct Case {
    const char* what;
    std::function<void()> before;
  } cases[] = {
      {"a cancel with no send under way", [&] { CancelCalls(slow.ID()); }},
      {"a send that ended before its call",
       [&] {
         // The scope closes without a call having started, and the cancel held for it has to go
         // with it.
         SendScope sending(slow.ID());
         CancelCalls(slow.ID());
       }},
      {"a cancel of another request's send",
       [&] {
         // Both scopes are open at once, which shows that a held cancel belongs to one id and not
         // to whichever call starts next.
         SendScope other("another request");
         CancelCalls("another request");
         SendScope sending(slow.ID());
         EXPECT_EQ(Send(quick).Status, "OK");
       }},
  };
  for (const Case& c : cases) {
    c.before();
    EXPECT_EQ(Send(quick).Status, "OK") << c.what;
  }
}

// The send's context cancels its call: one whose context ended before it started, and one
// cancelled from another thread while it runs. The method would sleep ten minutes; the guard
// time-out below it would end it as DeadlineExceeded.
TEST_F(GRPCTest, TheSendsContextCancelsItsCall) {
  for (const bool before : {true, false}) {
    SCOPED_TRACE(before ? "ended before" : "cancelled while running");
    domain::Request req = Req("/a.Echo/Slow", R"({"millis": 600000})");
    // The guard is five minutes, shorter than the method's ten, so a lost cancel ends the test
    // with the wrong status instead of stalling for the whole sleep.
    req.Spec.GRPC->Settings.TimeoutMilliseconds = 300000;
    const base::Context ctx = base::Context::Background().WithCancel();
    if (before) ctx.Cancel();
    std::optional<base::Result<Response>> got;
    // The sending thread writes got and this one reads it only after the join, which orders the
    // two accesses without a lock.
    std::thread send([&] { got = service->SendObject(ctx, &req, nullptr, nullptr); });
    ctx.Cancel();
    send.join();
    ASSERT_TRUE(got && *got) << (got ? got->error().Message() : "");
    EXPECT_EQ((*got)->Status, "Canceled");
  }
  EXPECT_EQ(Send(Req("/a.Alpha/Get", R"({"name": "x"})")).Status, "OK");
}

// Quit (the background registry's cancel) ends a listing whose server never answers: its
// reflection stream would otherwise wait out its time-out.
TEST(GRPCQuitTest, QuitEndsAReflectionListingThatGetsNoAnswer) {
  // Background work is shared beyond this test, so it is joined before the start and again after
  // the cancel, which keeps this cancel apart from other tests' work.
  base::JoinBackground();
  // Accepts nothing: the connection completes in the queue and no answer ever comes.
  const int peer = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The port stays 0, so the kernel picks a free one; getsockname then reads it back, in network
  // byte order, for the address below.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(peer, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(peer, 4), 0);
  socklen_t len = sizeof addr;
  getsockname(peer, reinterpret_cast<sockaddr*>(&addr), &len);
  domain::Request r = domain::NewGRPCRequest("silent");
  r.Spec.GRPC->ServerInfo.Address = "127.0.0.1:" + std::to_string(ntohs(addr.sin_port));
  r.Spec.GRPC->ServerInfo.ServerReflection = true;
  // An hour: a listing the quit did not end would not end here, whatever the machine's speed.
  r.Spec.GRPC->Settings.TimeoutMilliseconds = 3600 * 1000;
  // The listing blocks this thread, so the cancel has to come from another. A listening socket
  // polls as readable once a connection waits in its queue, so the cancel is not issued until the
  // listing has reached the server.
  std::thread quit([peer] {
    pollfd p{peer, POLLIN, 0};
    EXPECT_EQ(poll(&p, 1, -1), 1) << "the listing never reached the server";
    base::CancelBackground();
  });
  auto service = NewDirect();
  auto listed = service->GetServicesFrom(&r, nullptr);
  quit.join();
  close(peer);
  base::JoinBackground();
  ASSERT_FALSE(listed);
  EXPECT_NE(listed.error().Message().find("Cancel"), std::string::npos) << listed.error().Message();
}

TEST_F(GRPCTest, FailedCallsGiveAResponse) {
  // Standard gRPC codes end at 16. An unknown one still gives a response, named by its number, and
  // both numeric fields hold the same value.
  Response code17 = Send(Req("/a.Echo/Fail", R"({"code": 17, "message": "odd"})"));
  EXPECT_EQ(code17.Status, "Code(17)");
  EXPECT_EQ(code17.StatusCode, 17);
  EXPECT_EQ(code17.StatueCode, 17);
  ASSERT_TRUE(code17.Error);

  domain::Request slow = Req("/a.Echo/Slow", R"({"millis": 4000})");
  // The method sleeps for 4000 ms and the client gives up at 1500. A time between 1400 and 3500
  // shows that the time-out ended the call, not the method's own finish, with some slack for a
  // slow machine.
  slow.Spec.GRPC->Settings.TimeoutMilliseconds = 1500;
  Response late = Send(slow);
  EXPECT_EQ(late.Status, "DeadlineExceeded");
  EXPECT_GE(late.TimePassed, milliseconds(1400));
  EXPECT_LT(late.TimePassed, milliseconds(3500));

  // The registry stays cached under the id, so the send reaches for the closed port.
  domain::Request closed = Req("/a.Alpha/Get");
  // This listing must run while the address still points at the live server. Without a cached
  // registry the send would fail on loading the service and would not get as far as the call.
  ASSERT_TRUE(service->GetServicesFrom(&closed, nullptr));
  const testsupport::HeldPort held;  // nothing listens there
  closed.Spec.GRPC->ServerInfo.Address = "127.0.0.1:" + std::to_string(held.Number());
  Response down = Send(closed);
  EXPECT_EQ(down.Status, "Unavailable");
  EXPECT_EQ(down.StatusCode, 14);
  EXPECT_EQ(down.Body, "");
  ASSERT_TRUE(down.Error);
  // Without an answer there is no "Waiting" or "Receive" step; one "RPC" step carries the error
  // instead. The connect step takes no time and is marked ready although the port is closed, so
  // the failure shows up in the call.
  ASSERT_EQ(StepNames(down), (std::vector<std::string>{"Connect", "Request Sent", "RPC"}));
  EXPECT_EQ(down.Timeline[0].Detail, closed.Spec.GRPC->ServerInfo.Address + " (insecure) (ready)");
  EXPECT_EQ(down.Timeline[0].Duration.count(), 0);
  EXPECT_EQ(down.Timeline[1].Duration.count(), 0);
  EXPECT_EQ(down.Timeline[2].Err, down.Error->Message());
}

// No byte below a space nor DEL: what a screen shows as it is.
bool Readable(const std::string& s) {
  // The loop variable must be unsigned: where char is signed, bytes from 0x80 up would be negative
  // and count as below a space, so UTF-8 text would be rejected.
  for (unsigned char c : s) {
    if (c < 0x20 || c == 0x7f) return false;
  }
  return true;
}

TEST_F(GRPCTest, AFailedCallSaysWhatTheServerSaidAndBinaryMetadataReads) {
  // The length is given because the first byte is zero, and the constructor without a length would
  // stop there and give an empty string.
  const std::string bytes("\x00\x01\xff\n", 4);
  domain::Request r =
      Req("/a.Echo/Fail", R"({"code": 5, "message": "no such thing", "trailerBin": ")" +
                              base::Base64Encode(bytes) +
                              R"(", "detailTypes": ["type.googleapis.com/google.rpc.ErrorInfo",
                                "type.googleapis.com/google.rpc.BadRequest"]})");
  // The "-bin" ending marks a value as binary in gRPC, so raw bytes may be sent under this key;
  // the response's list then shows them as base64, here "Amlk".
  r.Spec.GRPC->Metadata = {{"", "x-id-bin", std::string("\x02id", 3), true}};
  Response resp = Send(r);
  EXPECT_EQ(resp.Status, "NotFound");
  ASSERT_TRUE(resp.Error);
  // As gives null when the error is of another type, so the pointer is checked before use. The
  // typed error lets callers read the code and message without parsing the text.
  const auto* st = resp.Error->As<CallStatus>();
  ASSERT_NE(st, nullptr) << resp.Error->Message();
  EXPECT_EQ(st->Code, 5);
  EXPECT_EQ(st->Message, "no such thing");
  ASSERT_TRUE(st->Rich) << "the details the server sent decode";
  // The last 0 is the count of details beyond the limit: both type names fit.
  EXPECT_EQ(*st->Rich, (RichStatus{5,
                                   "no such thing",
                                   {"type.googleapis.com/google.rpc.ErrorInfo",
                                    "type.googleapis.com/google.rpc.BadRequest"},
                                   0}));

  // Binary values read as base64, in every list; text values as they are.
  std::map<std::string, std::string> trailers;
  for (const auto& row : resp.Trailers) trailers[row.Key] = row.Value;
  EXPECT_EQ(trailers["x-raw-bin"], base::Base64Encode(bytes));
  EXPECT_EQ(trailers["x-trailer"], "t1");
  ASSERT_TRUE(trailers.contains("grpc-status-details-bin"));
  // Decoding the trailer again must give the same result as the error, which ties the displayed
  // base64 to the bytes the status was read from.
  auto details = base::Base64Decode(trailers["grpc-status-details-bin"]);
  ASSERT_TRUE(details);
  EXPECT_EQ(DecodeRichStatus(*details), st->Rich);
  ASSERT_EQ(resp.RequestMetadata.size(), 1u);
  EXPECT_EQ(resp.RequestMetadata[0].Value, base::Base64Encode(std::string("\x02id", 3)));
  for (const auto* rows : {&resp.RequestMetadata, &resp.ResponseMetadata, &resp.Trailers}) {
    for (const auto& row : *rows) EXPECT_TRUE(Readable(row.Value)) << row.Key;
  }

  // Without details the error still carries the code and the message, and no rich status.
  Response plain_fail = Send(Req("/a.Echo/Fail", R"({"code": 9, "message": "later"})"));
  ASSERT_TRUE(plain_fail.Error);
  const auto* bare = plain_fail.Error->As<CallStatus>();
  ASSERT_NE(bare, nullptr);
  EXPECT_EQ(bare->Code, 9);
  EXPECT_EQ(bare->Message, "later");
  EXPECT_FALSE(bare->Rich);
}

TEST(GRPCPieceTest, RichStatusFromHostileBytes) {
  // Field 3 (an Any) whose type URL is field 1, repeated past the bound.
  auto any = [](const std::string& type) {
    // 0x0a is field 1 and 0x1a is field 3, both length-delimited. For "t0" the inner part is 0a 02
    // and two characters, so the outer length is 4. A single length byte holds up to 127, so the
    // names must stay short.
    std::string inner = "\x0a" + std::string(1, static_cast<char>(type.size())) + type;
    return "\x1a" + std::string(1, static_cast<char>(inner.size())) + inner;
  };
  std::string many = "\x08\x03";  // code 3
  // With three details past the limit, the list must stop at kMaxDetailTypes while MoreDetails
  // counts the remaining 3, so a long status is cut without hiding that it was.
  for (size_t i = 0; i < kMaxDetailTypes + 3; ++i) many += any("t" + std::to_string(i));
  auto got = DecodeRichStatus(many);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->Code, 3);
  EXPECT_EQ(got->DetailTypes.size(), kMaxDetailTypes);
  EXPECT_EQ(got->MoreDetails, 3u);

  struct Case {
    const char* name;
    // Each input must give no status at all, not a partly filled one. In order: no bytes; a length
    // of 127 with two bytes left; a detail whose content is an unfinished tag; and a tag with wire
    // type 7, which protobuf does not define.
    std::string bytes;
  } none[] = {
      {"empty", ""},
      {"a length past the end", "\x12\x7fno"},
      {"a detail that is not a message", "\x1a\x02\xff\xff"},
      {"a bad wire type", "\x0f"},
  };
  for (const Case& c : none) EXPECT_FALSE(DecodeRichStatus(c.bytes)) << c.name;
}

TEST_F(GRPCTest, MetadataAndAuthReachTheServer) {
  domain::Collection coll;
  // The collection's rows are defaults. "X-Both" meets the request's "x-both" below, where names
  // match without regard to case and the request wins; a disabled row is not sent from either
  // side.
  coll.Spec.Headers = {{"", "X-Shared", "from-collection", true},
                       {"", "X-Both", "collection", true},
                       {"", "x-off", "hidden", false}};
  coll.Spec.Auth.Type = domain::kAuthToken;
  coll.Spec.Auth.TokenAuth = domain::TokenAuth{"T0K"};

  domain::Request r = Req("/a.Echo/Metadata");
  r.Spec.GRPC->Metadata = {
      {"", "x-both", "request", true}, {"", "X-Row", "r1", true}, {"", "x-disabled", "no", false}};
  // Inherit takes the collection's auth, so its token has to reach the server as a bearer header.
  r.Spec.GRPC->Auth.Type = domain::kAuthInherit;
  Response resp = Send(r, &coll);
  ASSERT_FALSE(resp.Error) << resp.Error->Message();
  // The method replies with the metadata it received, so these checks see what arrived, while
  // RequestMetadata further down is the client's own record.
  auto md = nlohmann::json::parse(resp.Body)["metadata"];
  EXPECT_EQ(md["x-shared"], "from-collection");
  EXPECT_EQ(md["x-both"], "request");
  EXPECT_EQ(md["x-row"], "r1");
  EXPECT_EQ(md["authorization"], "Bearer T0K");
  EXPECT_FALSE(md.contains("x-disabled") || md.contains("x-off"));
  EXPECT_NE(md["user-agent"].get<std::string>().find("Tavlen/v0.14.1 grpc-c++/"),
            std::string::npos);
  std::vector<std::string> sent;
  for (const auto& row : resp.RequestMetadata) sent.push_back(row.Key + "=" + row.Value);
  // The record is in key order with lower-case names, and it leaves out the user agent, which the
  // server does see.
  EXPECT_EQ(sent, (std::vector<std::string>{"authorization=Bearer T0K", "x-both=request",
                                            "x-row=r1", "x-shared=from-collection"}));
  ASSERT_EQ(resp.ResponseMetadata.size(), 1u);
  EXPECT_EQ(resp.ResponseMetadata[0].Key, "x-header");
  ASSERT_EQ(resp.Trailers.size(), 1u);
  EXPECT_EQ(resp.Trailers[0].Value, "t1");

  domain::Request basic = Req("/a.Echo/Metadata");
  basic.Spec.GRPC->Auth.Type = domain::kAuthBasic;
  // An empty password still keeps the colon: the encoded pair is "bob:" and not "bob".
  basic.Spec.GRPC->Auth.BasicAuth = domain::BasicAuth{"bob", ""};
  Response b = Send(basic);
  EXPECT_EQ(nlohmann::json::parse(b.Body)["metadata"]["authorization"],
            "Basic " + base::Base64Encode("bob:"));
}

TEST(GRPCPieceTest, MetadataMergeAuthSizesAndStatusNames) {
  using KV = domain::KeyValue;
  auto keys = [](const std::vector<KV>& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows) out.push_back(r.Key + "=" + r.Value);
    return out;
  };
  // "a" replaces "A" because names are compared without case. The disabled "b" does not displace
  // the collection's "B", and the disabled "D" is dropped, which leaves B=c and a=r.
  EXPECT_EQ(keys(mergeMetadata({{"", "A", "c", true}, {"", "B", "c", true}, {"", "D", "c", false}},
                               {{"", "a", "r", true}, {"", "b", "r", false}})),
            (std::vector<std::string>{"B=c", "a=r"}));

  domain::GRPCRequestSpec spec;
  spec.Auth.Type = domain::kAuthAPIKey;
  // An empty API key value still gives a header, whereas a token type without its token record
  // gives none.
  spec.Auth.APIKeyAuth = domain::APIKeyAuth{"X-Api-Key", ""};
  EXPECT_EQ(prepareAuth(spec), (AuthMetadata{"x-api-key", ""}));
  spec.Auth.Type = domain::kAuthToken;  // no token record
  EXPECT_EQ(prepareAuth(spec), std::nullopt);
  // prepareAuth is given just the request's spec, so "inherit" gives nothing here; the collection
  // has to be brought in by its caller.
  spec.Auth.Type = domain::kAuthInherit;
  EXPECT_EQ(prepareAuth(spec), std::nullopt);

  domain::GRPCSettings s;
  EXPECT_EQ(callSizeOptions(s), CallSizeOptions{});
  // 5000 MB is cut to 2047, or 2146435072 bytes. One more megabyte would be 2147483648, just past
  // the largest signed 32-bit value. Unset and negative sizes give no option at all.
  s.MaxReceiveMessageSizeMB = 5000;
  s.MaxSendMessageSizeMB = 4;
  EXPECT_EQ(callSizeOptions(s), (CallSizeOptions{2047LL * 1048576, 4LL * 1048576}));
  s.MaxReceiveMessageSizeMB = -1;
  EXPECT_EQ(callSizeOptions(s).MaxReceiveBytes, std::nullopt);

  EXPECT_EQ(StatusName(0), "OK");
  EXPECT_EQ(StatusName(16), "Unauthenticated");
  EXPECT_EQ(StatusName(17), "Code(17)");
  EXPECT_EQ(StatusName(-1), "Code(-1)");
}

TEST_F(GRPCTest, TLSVerifiesTheServer) {
  // Turns plain text off and sets a five-second time-out, so a handshake that cannot complete ends
  // as a failure and does not hold up the test.
  auto withTLS = [&](std::string address) {
    domain::Request r = Req("/a.Alpha/Get", R"({"name": "tls"})");
    r.Spec.GRPC->ServerInfo.Address = std::move(address);
    r.Spec.GRPC->Settings.Insecure = false;
    r.Spec.GRPC->Settings.TimeoutMilliseconds = 5000;
    return r;
  };

  // The same server and address as the next case, but without a root file: its certificate must be
  // refused, not accepted unchecked.
  domain::Request untrusted = withTLS(tls);
  EXPECT_FALSE(service->GetServicesFrom(&untrusted, nullptr));

  domain::Request trusted = withTLS(tls);
  trusted.Spec.GRPC->Settings.RootCertFile = Cert("cert.pem");
  Response ok = Send(trusted);
  EXPECT_FALSE(ok.Error) << ok.Error->Message();
  EXPECT_EQ(ok.Body, "{\n  \"message\": \"hello tls\"\n}");
  EXPECT_EQ(ok.Timeline[0].Detail, tls + " (TLS)");

  // The name checked against the certificate is the override, not the address.
  domain::Request named = withTLS("localhost:" + tls.substr(tls.find(':') + 1));
  named.Spec.GRPC->Settings.RootCertFile = Cert("cert.pem");
  named.Spec.GRPC->Settings.NameOverride = "wrong.example";
  EXPECT_FALSE(service->GetServicesFrom(&named, nullptr));
  named.Spec.GRPC->Settings.NameOverride = "localhost";
  EXPECT_TRUE(service->GetServicesFrom(&named, nullptr));

  domain::Request mutual = withTLS(mtls);
  mutual.Spec.GRPC->Settings.RootCertFile = Cert("cert.pem");
  // Trusting the server is not enough on this port: without a client certificate the listing
  // fails, and adding the certificate and its key makes the send succeed.
  EXPECT_FALSE(service->GetServicesFrom(&mutual, nullptr));
  mutual.Spec.GRPC->Settings.ClientCertFile = Cert("client_cert.pem");
  mutual.Spec.GRPC->Settings.ClientKeyFile = Cert("client_key.pem");
  Response m = Send(mutual);
  EXPECT_FALSE(m.Error) << m.Error->Message();
  EXPECT_EQ(m.Status, "OK");
}

TEST_F(GRPCTest, TLSSettingsThatCannotDial) {
  auto tmp = base::TempDir::Make("grpc-tls");
  ASSERT_TRUE(tmp);
  const std::string noPEM = base::JoinPath(tmp->path(), "roots.txt");
  ASSERT_TRUE(base::WriteFileAtomic(noPEM, "not a certificate\n"));

  // Each row holds one set of TLS files and a part of the message it must cause. A certificate and
  // a key are needed together, must belong to each other, and a root file must contain PEM data.
  struct Case {
    std::string root, cert, key, text;
  };
  const std::vector<Case> cases = {
      {"", Cert("client_cert.pem"), "",
       "mutual TLS needs both a client certificate and a client key"},
      {"", "", Cert("client_key.pem"),
       "mutual TLS needs both a client certificate and a client key"},
      {noPEM, "", "", "trusted root certificate " + noPEM + " holds no PEM certificate"},
      {"", Cert("client_cert.pem"), Cert("key.pem"), "tls: private key does not match public key"},
      {Cert("nowhere.pem"), "", "", Cert("nowhere.pem")},
  };
  for (const Case& c : cases) {
    domain::Request r = Req("/a.Alpha/Get");
    r.Spec.GRPC->ServerInfo.Address = tls;
    r.Spec.GRPC->Settings.Insecure = false;
    r.Spec.GRPC->Settings.RootCertFile = c.root;
    r.Spec.GRPC->Settings.ClientCertFile = c.cert;
    r.Spec.GRPC->Settings.ClientKeyFile = c.key;
    auto sent = service->SendObject(&r, nullptr, nullptr);
    ASSERT_FALSE(sent) << c.text;
    EXPECT_NE(sent.error().Message().find(c.text), std::string::npos) << sent.error().Message();
    auto listed = service->GetServicesFrom(&r, nullptr);
    ASSERT_FALSE(listed);
    // Sending and listing must explain a bad setting in the same words, so a user sees one message
    // whichever is tried first.
    EXPECT_EQ(listed.error().Message(), sent.error().Message());
  }
}

TEST_F(GRPCTest, ReflectionGivesUpOnASilentServer) {
  // Accepts connections (the kernel completes them) and never says a word.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // Port 0 lets the kernel choose a free port, which is read back below. No code here accepts a
  // connection, so the client connects and then waits.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(fd, 8), 0);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);

  domain::Request r = Req("");
  r.Spec.GRPC->ServerInfo.Address = "127.0.0.1:" + std::to_string(ntohs(addr.sin_port));
  // Half a second is the listing's own limit. The check on five seconds is loose on purpose, so a
  // slow machine passes while a listing that ignored the setting would not.
  r.Spec.GRPC->Settings.TimeoutMilliseconds = 500;
  const auto start = std::chrono::steady_clock::now();
  auto listed = service->GetServicesFrom(&r, nullptr);
  const auto took = std::chrono::steady_clock::now() - start;
  ::close(fd);
  ASSERT_FALSE(listed);
  EXPECT_NE(listed.error().Message().find("DeadlineExceeded"), std::string::npos)
      << listed.error().Message();
  EXPECT_LT(took, std::chrono::seconds(5));
  // A failed listing must not leave an entry in the cache, or a later use of this id would find it
  // instead of asking the server again.
  EXPECT_FALSE(service->protoFilesRegistry()->Has(r.MetaData.ID));
}

TEST_F(GRPCTest, ProtoFilesServeSendsToo) {
  domain::Request r = Req("/b.Zeta/Add", R"({"q": "files"})");
  const std::string protos = std::string(TAVLEN_SOURCE_DIR) + "/tests/support/grpc_server/protos";
  // The files replace reflection as the source of the types, but the call still goes to the plain
  // server. The import path is the root that holds b/zeta.proto.
  r.Spec.GRPC->ServerInfo.ServerReflection = false;
  r.Spec.GRPC->ServerInfo.ProtoFiles = {protos + "/b/zeta.proto"};
  r.Spec.GRPC->ServerInfo.ImportPaths = {protos};
  Response resp = Send(r);
  EXPECT_FALSE(resp.Error);
  EXPECT_EQ(resp.Body, "{\n  \"q\": \"add files\"\n}");
}

// A stored method path finds and calls the same method with or without its leading slash, by
// reflection and from .proto files, unary and streaming.
TEST_F(GRPCTest, MethodPathWithOrWithoutLeadingSlash) {
  const std::string protos = std::string(TAVLEN_SOURCE_DIR) + "/tests/support/grpc_server/protos";
  struct Case {
    std::string method, body, want;
    bool from_files;
  };
  // The pairs with and without a slash expect the same body, so a path is brought to one form both
  // for finding the method and for calling it.
  const Case cases[] = {
      {"a.Alpha/Get", R"({"name": "x"})", "{\n  \"message\": \"hello x\"\n}", false},
      {"/a.Alpha/Get", R"({"name": "x"})", "{\n  \"message\": \"hello x\"\n}", false},
      {"a.Echo/Stream", R"({"count": 1})", "// Message 0:\n{\n  \"message\": \"reply 0\"\n}\n\n",
       false},
      {"b.Zeta/Add", R"({"q": "files"})", "{\n  \"q\": \"add files\"\n}", true},
      {"/b.Zeta/Add", R"({"q": "files"})", "{\n  \"q\": \"add files\"\n}", true},
  };
  for (const Case& c : cases) {
    domain::Request r = Req(c.method, c.body);
    // Reflection is switched off for these rows, so a pass cannot come from the server's own
    // descriptors.
    if (c.from_files) {
      r.Spec.GRPC->ServerInfo.ServerReflection = false;
      r.Spec.GRPC->ServerInfo.ProtoFiles = {protos + "/b/zeta.proto"};
      r.Spec.GRPC->ServerInfo.ImportPaths = {protos};
    }
    Response resp = Send(r);
    EXPECT_FALSE(resp.Error) << c.method << ": " << resp.Error->Message();
    EXPECT_EQ(resp.Status, "OK") << c.method;
    EXPECT_EQ(resp.Body, c.want) << c.method;
  }
}

}  // namespace
}  // namespace tavlen::egress::grpc
