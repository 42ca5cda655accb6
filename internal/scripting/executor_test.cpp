#include "internal/scripting/executor.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "base/file.hpp"
#include "base/format.hpp"
#include "base/strings.hpp"
#include "internal/repository/filesystem.hpp"
#include "internal/scripting/wire.hpp"
#include "internal/sender/service.hpp"
#include "tests/support/echo.hpp"
#include "tests/support/test_servers.hpp"

namespace tavlen::scripting {
namespace {

domain::KeyValue Row(std::string key, std::string value, bool enable = true) {
  domain::KeyValue kv;
  kv.Key = std::move(key);
  kv.Value = std::move(value);
  kv.Enable = enable;
  return kv;
}

// A token given here is held by the executor from its constructor on; an empty one means that
// health checks carry no challenge and runs no token header. The image is there for the messages
// of Docker mode, which name it.
domain::ScriptingConfig Config(int port, bool docker = false, std::string token = "") {
  domain::ScriptingConfig c;
  c.Enabled = true;
  c.Language = "python";
  c.UseDocker = docker;
  c.DockerImage = "registry.test/executor:2";
  c.Port = port;
  c.Token = std::move(token);
  return c;
}

// A stand-in script server on a loopback port: answers each path with a canned status and body,
// and records every request it got. Holding a token, it answers challenges with the proof; it
// keeps a connection open for more requests unless told to close after each answer.
class FakeExecutor {
 public:
  // The reason goes into the status line and comes back in error texts, such as "503 Service
  // Unavailable".
  struct Answer {
    int status = 200;
    std::string reason = "OK";
    std::string body;
  };
  struct Seen {
    std::string method;
    std::string path;
    std::map<std::string, std::string> headers;  // lower-case names
    std::string body;
  };

  // The address is zeroed, so the port asked for is 0 and the kernel picks a free one, which
  // getsockname then reads back. Listening starts before the thread does: a client that connects
  // right after construction waits in the queue and is not refused.
  FakeExecutor() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    listen(fd_, 16);
    socklen_t len = sizeof addr;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::jthread([this](std::stop_token stop) { Serve(stop); });
  }
  // The thread is joined before the socket is closed, because Serve still polls fd_ until it sees
  // the stop. A client that keeps its connection open can delay this by up to the two seconds that
  // Handle waits for data.
  ~FakeExecutor() {
    thread_.request_stop();
    thread_.join();
    close(fd_);
  }

  int Port() const { return port_; }
  // Replaces an earlier answer for the same path; the next request sees the new one, so one server
  // can go through many cases. The path is compared whole, with any query.
  void Set(const std::string& path, Answer a) {
    std::lock_guard lock(mu_);
    answers_[path] = std::move(a);
  }
  // With an empty token, challenges stay unanswered. With a token other than the executor's, a
  // proof is sent but does not match.
  void Hold(std::string token, bool close_after_answer = false) {
    std::lock_guard lock(mu_);
    token_ = std::move(token);
    close_ = close_after_answer;
  }
  // A copy, so that a test can walk it while the serving thread goes on adding requests.
  std::vector<Seen> Requests() {
    std::lock_guard lock(mu_);
    return seen_;
  }

 private:
  // Serves one connection at a time; others wait in the listen queue until Handle is done with the
  // current one. The 50 ms poll bounds how long a stop goes unnoticed while no client is there.
  void Serve(std::stop_token stop) {
    while (!stop.stop_requested()) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      int c = accept(fd_, nullptr, nullptr);
      if (c < 0) continue;
      while (Handle(c)) {
      }
      close(c);
    }
  }

  // One request and its answer; false when the connection is done.
  bool Handle(int c) {
    // The buffer starts empty for each request and is dropped afterwards, so a client has to wait
    // for its answer before it sends the next request on the same connection.
    std::string in;
    char buf[4096];
    size_t head_end = std::string::npos;
    size_t want = 0;
    for (;;) {
      pollfd p{c, POLLIN, 0};
      // Also ends a kept-open connection that has gone quiet for two seconds, so that Serve gets
      // back to accepting others.
      if (poll(&p, 1, 2000) <= 0) return false;
      ssize_t n = read(c, buf, sizeof buf);
      if (n <= 0) return false;
      in.append(buf, static_cast<size_t>(n));
      // The head is parsed once, in the round that completes it; later rounds only add body bytes.
      if (head_end == std::string::npos) {
        head_end = in.find("\r\n\r\n");
        if (head_end == std::string::npos) continue;
        Seen s;
        auto lines = base::Split(in.substr(0, head_end), "\r\n");
        auto first = base::Split(lines[0], " ");
        s.method = first[0];
        s.path = first.size() > 1 ? first[1] : "";
        for (size_t i = 1; i < lines.size(); ++i) {
          std::string_view k, v;
          if (base::Cut(lines[i], ":", &k, &v)) {
            s.headers[base::ToLowerASCII(k)] = std::string(base::TrimSpace(v));
          }
        }
        // A request without the header, such as a GET, has no body to wait for. The lookup works
        // whatever case the client wrote, since the names were lowered above.
        want = s.headers.count("content-length") ? std::stoul(s.headers["content-length"]) : 0;
        // Recorded as soon as the head is whole, with the body still empty. It stays the last
        // entry until the body is filled in below, because no other connection is served
        // meanwhile.
        std::lock_guard lock(mu_);
        seen_.push_back(std::move(s));
      }
      // The 4 is the blank line's "\r\n\r\n": a head of 100 bytes and a body of 20 are complete at
      // 124 bytes.
      if (in.size() >= head_end + 4 + want) break;
    }
    Answer a;
    std::string extra;
    bool keep = true;
    {
      std::lock_guard lock(mu_);
      seen_.back().body = in.substr(head_end + 4, want);
      // A path without a set answer gets a 404, which a run reports as a server that does not
      // support the API.
      auto it = answers_.find(seen_.back().path);
      if (it != answers_.end())
        a = it->second;
      else
        a = {404, "Not Found", "404 page not found"};
      // The proof needs both a held token and a challenge. It is made with the program's own
      // ExecutorProof, so these tests show that the proof is demanded, not that its formula
      // matches the Python server's; the fixture tests cover that.
      auto challenge = seen_.back().headers.find("x-tavlen-challenge");
      if (!token_.empty() && challenge != seen_.back().headers.end()) {
        extra = "X-Tavlen-Proof: " + ExecutorProof(token_, challenge->second) + "\r\n";
      }
      // Copied under the lock, so the header sent below and the return value agree even if Hold is
      // called in between.
      keep = !close_;
    }
    // The exact length tells the client where the answer ends, which it could not otherwise know
    // on a connection that stays open.
    std::string out = "HTTP/1.1 " + std::to_string(a.status) + " " + a.reason +
                      "\r\nContent-Length: " + std::to_string(a.body.size()) + "\r\n" + extra +
                      (keep ? "" : "Connection: close\r\n") + "\r\n" + a.body;
    (void)!write(c, out.data(), out.size());
    return keep;
  }

  // This and the port are written before the thread starts and not changed while it runs, so they
  // need no lock.
  int fd_ = -1;
  int port_ = 0;
  std::mutex mu_;
  std::map<std::string, Answer> answers_;  // guarded by mu_
  std::vector<Seen> seen_;                 // guarded by mu_
  std::string token_;                      // guarded by mu_
  bool close_ = false;                     // guarded by mu_
  std::jthread thread_;
};

// For messages that end in text from a parser or the HTTP client, which these tests do not fix.
bool StartsWith(std::string_view s, std::string_view prefix) { return s.starts_with(prefix); }

// Says nothing of isolation or memory, and Init still accepts it: those fields are optional, while
// "api" has to list 2.
constexpr char kHealthy[] = R"({"version":"2.0.0","api":[2]})";
constexpr char kEmptyResult[] = R"({"env_set":{},"prints":[]})";

TEST(GetExecutorTest, PicksPythonInAnyCase) {
  auto py = GetExecutor("PYTHON", Config(1));
  ASSERT_TRUE(py) << py.error().Message();
  EXPECT_EQ((*py)->Name(), "Python");
  auto lua = GetExecutor("lua", Config(1));
  ASSERT_FALSE(lua);
  EXPECT_EQ(lua.error().Message(), "unknown scripting executor: lua");
}

// The "api" list decides, not the version: "0.9" with [1] is refused, "3" with [1,2] is accepted,
// and an answer without the list counts as too old. The version is only quoted in the message.
// Docker mode changes the wording, since there it is the image that needs the update.
TEST(HealthCheckTest, VersionRule) {
  struct Case {
    std::string body;
    bool docker;
    std::string want;  // empty: ready
  } cases[] = {
      {R"({"version":"0.1","api":[1]})", false,
       "the script server is too old (version \"0.1\") for this Tavlen; update it to a version "
       "that supports scripting API v2"},
      {R"({"version":"0.9","api":[1]})", true,
       "image registry.test/executor:2 is too old (version \"0.9\") for this Tavlen; update it to "
       "a version that supports scripting API v2"},
      {R"({"version":"3","api":[1,2]})", false, ""},
      {R"({"version":"x"})", false,
       "the script server is too old (version \"x\") for this Tavlen; update it to a version that "
       "supports scripting API v2"},
  };
  for (const Case& c : cases) {
    FakeExecutor fake;
    fake.Set("/health", {200, "OK", c.body});
    // HealthCheck is called directly, so the Docker case needs no container engine; Init would
    // fail without one.
    PythonExecutor exec(Config(fake.Port(), c.docker));
    base::Status st = exec.HealthCheck(std::chrono::seconds(2));
    if (c.want.empty()) {
      EXPECT_TRUE(st) << st.error().Message();
    } else {
      ASSERT_FALSE(st) << c.body;
      EXPECT_EQ(st.error().Message(), c.want);
    }
  }
}

// A 503 counts as not ready yet and is asked again. When the budget is spent, the message carries
// what the last answer said.
TEST(HealthCheckTest, RetriesUntilTheBudgetEnds) {
  FakeExecutor fake;
  fake.Set("/health", {503, "Service Unavailable", "starting"});
  PythonExecutor exec(Config(fake.Port()));
  const auto start = std::chrono::steady_clock::now();
  base::Status st = exec.HealthCheck(std::chrono::milliseconds(700));
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(),
            base::Sprintf("python executor is not answering on port %d: health check returned "
                          "503 Service Unavailable",
                          fake.Port()));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(700));
  // At 200 ms apart, 700 ms has room for questions at about 0, 200, 400 and 600 ms; asking for
  // three leaves slack on a slow machine.
  EXPECT_GE(fake.Requests().size(), 3u) << "asks every 200 ms";

  fake.Set("/health", {200, "OK", "not json"});
  // With no budget the server is still asked once: the error comes from reading its body. A 200
  // alone does not make it ready.
  st = exec.HealthCheck(std::chrono::milliseconds(0));
  ASSERT_FALSE(st);
  EXPECT_NE(st.error().Message().find("reading health check: "), std::string::npos)
      << st.error().Message();
}

// Whether a running server still answers is asked once, and only a proven answer counts.
TEST(HealthCheckTest, AliveAsksOnceAndWantsTheProof) {
  // The fake holds no token here, so the second case is a healthy server that cannot answer the
  // challenge.
  struct Case {
    const char* name;
    int status;
    std::string token;
    bool alive;
  } cases[] = {
      {"answers, no token held", 200, "", true},
      {"answers without the proof", 200, "t", false},
      {"unavailable", 503, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeExecutor fake;
    fake.Set("/health", {c.status, c.status == 200 ? "OK" : "Service Unavailable",
                         R"({"version":"3","api":[2]})"});
    PythonExecutor exec(Config(fake.Port(), false, c.token));
    EXPECT_EQ(static_cast<bool>(exec.Alive(base::Context::Background())), c.alive);
    // Failures are not retried either, unlike in HealthCheck, which would turn a quick question
    // into a wait.
    EXPECT_EQ(fake.Requests().size(), 1u);
  }
  // The server is gone at the end of the block, which leaves a port that was free a moment ago and
  // has no listener. A fixed number could belong to some other program.
  int port;
  {
    FakeExecutor closed;
    port = closed.Port();
  }
  PythonExecutor gone(Config(port, false, "t"));
  EXPECT_FALSE(gone.Alive(base::Context::Background()));
}

// One slow test: a closed port is asked for the whole 10 seconds.
TEST(HealthCheckTest, NothingListeningFailsAfterTenSeconds) {
  int port;
  {
    FakeExecutor closed;
    port = closed.Port();
  }
  PythonExecutor exec(Config(port, false, "t"));
  const auto start = std::chrono::steady_clock::now();
  // The config carries a token because Init refuses one without it and would then report that
  // instead of the silent port.
  base::Status st = exec.Init(Config(port, false, "t"));
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(st);
  EXPECT_TRUE(StartsWith(st.error().Message(),
                         base::Sprintf("python executor is not answering on port %d: ", port)))
      << st.error().Message();
  // The lower bound shows that refused connections are retried for all of kHealthBudget; the upper
  // one leaves three seconds for a slow machine.
  EXPECT_GE(took, std::chrono::seconds(10));
  EXPECT_LT(took, std::chrono::seconds(13));
}

// A request but no environment and no response, so the phase comes out as "pre" and the protocol
// as "http" unless a test sets more.
ExecParams SomeParams() {
  ExecParams p;
  domain::Request r = domain::NewHTTPRequest("r");
  r.Spec.HTTP->URL = "http://svc.test/a";
  p.Req = RequestDataFromDomain(&r, nullptr, nullptr);
  return p;
}

TEST(ExecuteTest, BodyAndHeaders) {
  FakeExecutor fake;
  fake.Set("/v2/execute", {200, "OK", kEmptyResult});
  PythonExecutor exec(Config(fake.Port()));

  domain::Environment env = domain::NewEnvironment("dev");
  domain::KeyValue locked = Row("locked", "x");
  locked.Locked = true;
  domain::KeyValue unset = Row("unset", "x");
  unset.Unset = true;
  // Of these five rows only "a" reaches the script: the disabled, locked and unset ones are left
  // out, and of two rows with one key the later wins, giving {"a":"3"}.
  env.Spec.Values = {Row("a", "1"), Row("off", "2", false), locked, unset, Row("a", "3")};
  ExecParams p = SomeParams();
  p.Env = &env;
  ASSERT_TRUE(exec.Execute(base::Context::Background(), "print(1)", p));

  ExecParams post = SomeParams();
  post.Res = ResponseData{};
  domain::Environment empty = domain::NewEnvironment("none");
  post.Env = &empty;
  ASSERT_TRUE(exec.Execute(base::Context::Background(), "", post));

  ExecParams all_unusable = SomeParams();
  domain::Environment off = domain::NewEnvironment("off");
  // An environment whose rows are all unusable is sent with vars {}, while one without rows, or no
  // environment at all, is sent with null. The cases before and after this one cover the other
  // two.
  off.Spec.Values = {Row("x", "1", false)};
  all_unusable.Env = &off;
  all_unusable.Phase = "post";
  all_unusable.Protocol = "grpc";
  ASSERT_TRUE(exec.Execute(base::Context::Background(), "", all_unusable));
  ASSERT_TRUE(exec.Execute(base::Context::Background(), "", ExecParams{}));

  auto seen = fake.Requests();
  // One request per run: without a token no health exchange goes ahead of it, so seen[i] is the
  // i-th run above.
  ASSERT_EQ(seen.size(), 4u);
  for (const auto& s : seen) EXPECT_EQ(s.headers.count("x-tavlen-token"), 0u) << "no token held";
  EXPECT_EQ(seen[0].headers.at("content-type"), "application/json");
  EXPECT_EQ(seen[0].headers.at("host"), base::Sprintf("127.0.0.1:%d", fake.Port()));

  // ordered_json keeps the keys as they were sent; the plain json type would sort them and hide a
  // changed order.
  auto body = [&](size_t i) { return nlohmann::ordered_json::parse(seen[i].body); };
  auto first = body(0);
  std::vector<std::string> keys;
  for (const auto& [k, v] : first.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"phase", "protocol", "script", "timeout_ms",
                                            "environment", "request"}));
  EXPECT_EQ(first["phase"], "pre");
  EXPECT_EQ(first["protocol"], "http");
  // This is kScriptTimeoutMS, the limit the server puts on the script, and not the longer limit of
  // the exchange.
  EXPECT_EQ(first["timeout_ms"], 10000);
  EXPECT_EQ(first["environment"].dump(), R"({"name":"dev","vars":{"a":"3"}})");
  EXPECT_EQ(first["request"]["url"], "http://svc.test/a");

  auto second = body(1);
  EXPECT_EQ(second["phase"], "post") << "a response snapshot makes it a post run";
  EXPECT_EQ(second["environment"].dump(), R"({"name":"none","vars":null})");
  EXPECT_TRUE(second.contains("response"));
  auto third = body(2);
  EXPECT_EQ(third["environment"].dump(), R"({"name":"off","vars":{}})");
  EXPECT_EQ(third["protocol"], "grpc");
  auto fourth = body(3);
  EXPECT_EQ(fourth["environment"].dump(), R"({"name":"","vars":null})");
  EXPECT_TRUE(fourth["request"].is_null());
  EXPECT_FALSE(fourth.contains("response"));
}

TEST(ExecuteTest, TokenGoesOnlyToAServerThatProvesItHoldsIt) {
  // The server holds the token of the settings: every run is preceded, on its own connection,
  // by a challenge the server answers; the token never travels on the health check.
  FakeExecutor fake;
  fake.Set("/health", {200, "OK", kHealthy});
  fake.Set("/v2/execute", {200, "OK", kEmptyResult});
  fake.Hold("secret-token");
  const domain::ScriptingConfig cfg = Config(fake.Port(), false, "secret-token");
  PythonExecutor exec(cfg);
  ASSERT_TRUE(exec.Init(cfg));
  ASSERT_TRUE(exec.Execute(base::Context::Background(), "", SomeParams()));
  auto seen = fake.Requests();
  // The health check of Init, the challenge ahead of the run, and the run itself.
  ASSERT_EQ(seen.size(), 3u);
  std::set<std::string> challenges;
  for (size_t i : {0u, 1u}) {
    EXPECT_EQ(seen[i].path, "/health");
    EXPECT_EQ(seen[i].headers.count("x-tavlen-token"), 0u);
    // A set drops duplicates, so two entries mean that the second challenge was not a repeat. A
    // repeated one could be answered with a recorded proof by a program without the token.
    challenges.insert(seen[i].headers.at("x-tavlen-challenge"));
  }
  EXPECT_EQ(challenges.size(), 2u) << "a new challenge every time";
  EXPECT_EQ(seen[2].path, "/v2/execute");
  EXPECT_EQ(seen[2].headers.at("x-tavlen-token"), "secret-token");

  // Something else on the port (another token, or none), or a server that will not keep the
  // checked connection: the start or the run fails and the token never reaches it.
  struct Case {
    // An empty want stands for the message about the missing proof, which is put together below
    // because it names the fake's port.
    std::string name, held;
    bool close;
    std::string want;
  } cases[] = {
      {"another token", "other-token", false, ""},
      {"no token", "", false, ""},
      {"closes the checked connection", "secret-token", true,
       "failed to reach the python executor: Post"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeExecutor other;
    other.Set("/health", {200, "OK", kHealthy});
    other.Set("/v2/execute", {200, "OK", kEmptyResult});
    other.Hold(c.held, c.close);
    const domain::ScriptingConfig ocfg = Config(other.Port(), false, "secret-token");
    const std::string want =
        !c.want.empty() ? c.want
                        : base::Sprintf(
                              "the program on 127.0.0.1:%d did not prove that it is the script "
                              "server holding Tavlen's token; restart it from Settings > Scripting",
                              other.Port());
    PythonExecutor run(ocfg);
    base::Status st = run.Init(ocfg);
    // The closing server does prove its token, so the outcome of Init is left open for it. Its run
    // has to fail, because the token may go out only on the connection that was checked, and that
    // one is gone.
    if (!c.close) {
      ASSERT_FALSE(st);
      EXPECT_EQ(st.error().Message(), want);
    }
    // Tried even after a failed Init: each run asks for the proof again and does not lean on an
    // earlier check.
    auto r = run.Execute(base::Context::Background(), "", SomeParams());
    ASSERT_FALSE(r);
    EXPECT_TRUE(StartsWith(r.error().Message(), want)) << r.error().Message();
    for (const auto& s : other.Requests()) {
      EXPECT_EQ(s.headers.count("x-tavlen-token"), 0u) << s.path;
    }
  }

  // A server started by hand without a token in the settings is not used at all.
  PythonExecutor tokenless(Config(fake.Port()));
  base::Status st = tokenless.Init(Config(fake.Port()));
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(),
            base::Sprintf("the script server needs a token: set one under Settings > Scripting "
                          "and start the server with TAVLEN_EXECUTOR_TOKEN=<token> PORT=%d "
                          "python3 -I executor/server.py",
                          fake.Port()));
}

// A 200 has to parse, 401 and 404 have texts of their own, and other statuses use the "message" of
// a JSON body. Where that is empty or the body is no JSON, the status and the trimmed body are
// shown: "  <html>x</html>\n" becomes "<html>x</html>".
TEST(ExecuteTest, StatusTexts) {
  struct Case {
    FakeExecutor::Answer answer;
    std::string want;
  } cases[] = {
      {{200, "OK", "<html>"}, "failed to parse response: "},
      {{401, "Unauthorized", ""},
       "the python executor rejected Tavlen's token; restart it from Settings > Scripting"},
      {{404, "Not Found", "404 page not found"},
       "the python executor does not support scripting API v2; update it"},
      {{500, "Internal Server Error", R"({"message":"boom"})"}, "python executor: boom"},
      {{500, "Internal Server Error", R"({"message":""})"},
       R"(python executor returned 500 Internal Server Error: {"message":""})"},
      {{502, "Bad Gateway", "  <html>x</html>\n"},
       "python executor returned 502 Bad Gateway: <html>x</html>"},
  };
  FakeExecutor fake;
  PythonExecutor exec(Config(fake.Port()));
  for (const Case& c : cases) {
    fake.Set("/v2/execute", c.answer);
    auto r = exec.Execute(base::Context::Background(), "", SomeParams());
    ASSERT_FALSE(r) << c.want;
    // The rest of this message is the JSON parser's own text, so only its start is compared.
    if (c.answer.status == 200) {
      EXPECT_TRUE(StartsWith(r.error().Message(), c.want)) << r.error().Message();
    } else {
      EXPECT_EQ(r.error().Message(), c.want);
    }
  }
}

TEST(ExecuteTest, UnreachableAndCancelled) {
  int port;
  {
    FakeExecutor closed;
    port = closed.Port();
  }
  PythonExecutor exec(Config(port));
  auto r = exec.Execute(base::Context::Background(), "", SomeParams());
  ASSERT_FALSE(r);
  EXPECT_TRUE(StartsWith(r.error().Message(), "failed to reach the python executor: Post "))
      << r.error().Message();

  base::Context ctx = base::Context::Background().WithCancel();
  // Cancelled before the call while nothing listens on the port either: the caller's cancel has to
  // win over the failed connection, so that it is not reported as a broken server.
  ctx.Cancel();
  r = exec.Execute(ctx, "", SomeParams());
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Is(base::kCanceled)) << r.error().Message();
}

// A server that takes connections and never answers; it counts the runs it holds at once.
class SilentExecutor {
 public:
  SilentExecutor() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    // The queue is longer than the number of runs started, so a burst of connections waits here
    // and is not turned away, which would spoil the count.
    listen(fd_, 128);
    socklen_t len = sizeof addr;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::jthread([this](std::stop_token stop) { Serve(stop); });
  }
  ~SilentExecutor() {
    thread_.request_stop();
    thread_.join();
    close(fd_);
  }
  int Port() const { return port_; }
  // The highest number of connections open together so far. It does not fall when they close, so
  // it can be read after the runs have ended.
  int MostAtOnce() {
    std::lock_guard lock(mu_);
    return most_;
  }

 private:
  void Serve(std::stop_token stop) {
    // Used by the serving thread alone, so it needs no lock; only the maximum is shared.
    std::vector<int> open;
    while (!stop.stop_requested()) {
      // Rebuilt every round: slot 0 is the listening socket and the rest are the open connections.
      // One accepted in this round gets its slot in the next, so the loop below does not read from
      // it yet.
      std::vector<pollfd> p{{fd_, POLLIN, 0}};
      for (int c : open) p.push_back({c, POLLIN, 0});
      if (poll(p.data(), p.size(), 20) <= 0) continue;
      if (p[0].revents & POLLIN) {
        if (int c = accept(fd_, nullptr, nullptr); c >= 0) open.push_back(c);
      }
      for (size_t i = 1; i < p.size(); ++i) {
        char buf[4096];
        // Request bytes are read and dropped. A read of 0 or less means that the client has gone,
        // and its connection leaves the list before the count below; otherwise a run that takes
        // over a freed turn would be counted on top of the one before it.
        if ((p[i].revents & (POLLIN | POLLHUP)) && read(p[i].fd, buf, sizeof buf) <= 0) {
          close(p[i].fd);
          std::erase(open, p[i].fd);
        }
      }
      std::lock_guard lock(mu_);
      most_ = std::max<int>(most_, static_cast<int>(open.size()));
    }
    for (int c : open) close(c);
  }

  int fd_ = -1;
  int port_ = 0;
  std::mutex mu_;
  int most_ = 0;  // guarded by mu_
  std::jthread thread_;
};

TEST(ExecuteTest, RunsWaitTheirTurnAndATimeOutNamesItsLimit) {
  // More runs than the server runs at once: the rest wait for a turn without failing for the
  // wait, each exchange gets the whole client limit, and the end says which limit it was.
  SilentExecutor silent;
  // No Init, since its health check would get no answer here, and no token, so each run connects
  // straight for its own exchange.
  PythonExecutor exec(Config(silent.Port()));
  exec.SetClientTimeout(std::chrono::milliseconds(300));
  // With 16 turns this makes 20 runs, of which four have to wait until earlier ones time out after
  // 300 ms.
  constexpr int kRuns = kRunsAtOnce + 4;
  // Filled with errors up front, so a run that did not store its result fails the text check
  // below. Each thread writes its own element, and the vector does not grow, so no lock is needed.
  std::vector<base::Result<ExecResult>> results(kRuns, base::Fail("not run"));
  {
    // The threads join at the end of this block, so every result is in before the checks read
    // them.
    std::vector<std::jthread> threads;
    for (int i = 0; i < kRuns; ++i) {
      threads.emplace_back([&, i] {
        results[i] = exec.Execute(base::Context::Background(), "", SomeParams());
      });
    }
  }
  for (const auto& r : results) {
    ASSERT_FALSE(r);
    EXPECT_TRUE(StartsWith(r.error().Message(),
                           "the python executor did not answer within the client's limit of "
                           "300ms for one run: Post "))
        << r.error().Message();
    // The longer text keeps its error kind, so callers can still tell a time-out from other
    // failures.
    EXPECT_TRUE(r.error().Is(base::kDeadlineExceeded));
  }
  EXPECT_LE(silent.MostAtOnce(), kRunsAtOnce);

  // A caller that gives up while its run waits for a turn: the message says so.
  SilentExecutor full;
  PythonExecutor busy(Config(full.Port()));
  // Long enough that the holders give up their turns only when cancelled, not by timing out in the
  // middle of the test.
  busy.SetClientTimeout(std::chrono::minutes(10));
  std::vector<std::jthread> holders;
  base::Context hold = base::Context::Background().WithCancel();
  for (int i = 0; i < kRunsAtOnce; ++i) {
    holders.emplace_back([&] { (void)busy.Execute(hold, "", SomeParams()); });
  }
  // Once every turn is taken, a run waits; its caller gives up.
  for (int i = 0; i < 60000 && full.MostAtOnce() < kRunsAtOnce; ++i) {
    // At most 60000 naps of 10 ms, ten minutes in all; the loop ends as soon as the server has
    // seen 16 connections together. Without this wait the run below could find a free turn and
    // fail with another message.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(full.MostAtOnce(), kRunsAtOnce);
  base::Context waiting = base::Context::Background().WithCancel();
  // Cancelled before the call, so the test need not guess when the run has begun to wait. With
  // every turn taken, the wait is where the cancel is noticed.
  waiting.Cancel();
  auto r = busy.Execute(waiting, "", SomeParams());
  // Ends the held runs before the checks, as the threads are joined when the test returns and
  // would otherwise sit out their ten-minute limit.
  hold.Cancel();
  ASSERT_FALSE(r);
  EXPECT_TRUE(StartsWith(r.error().Message(),
                         "the run ended while it waited for its turn at the python executor"))
      << r.error().Message();
  EXPECT_TRUE(r.error().Is(base::kCanceled));
}

TEST(ExecuteTest, DockerModeWithoutAnEngineFailsClearly) {
  PythonExecutor exec(Config(1, true));
  base::Status st = exec.Init(Config(1, true));
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(),
            "cannot start the python executor: no container engine is set up");
  // Shutdown after a start that failed has no container to remove and is no error.
  EXPECT_TRUE(exec.Shutdown());
}

// The real script server of the executor_server fixture, with the fixture's token.
class RealServerTest : public ::testing::Test {
 protected:
  // A failed ASSERT here keeps the test body from running, so a missing fixture gives one clear
  // message and not a row of failed runs.
  void SetUp() override {
    auto port = testsupport::ServerPort("executor_server", "exec");
    ASSERT_TRUE(port) << "the executor_server fixture is not running: run the tests with ctest";
    std::ifstream in(testsupport::ServersDir() + "/executor_server.token");
    std::getline(in, token);
    ASSERT_EQ(token.size(), 64u);
    cfg = Config(*port);
    exec = std::make_unique<PythonExecutor>(cfg);
    // The config has no token, so it has to be stored before Init, which refuses to go on without
    // one. Init keeps the stored token though the config it gets has none.
    exec->SetToken(token);
    ASSERT_TRUE(exec->Init(cfg));
  }

  // A failed exchange fails the test and yields an empty result. A script that failed is not
  // caught here: it comes back in Error, for the test to check.
  ExecResult Run(std::string_view script, const ExecParams& p) {
    auto r = exec->Execute(base::Context::Background(), script, p);
    EXPECT_TRUE(r) << r.error().Message();
    return r ? *r : ExecResult{};
  }

  std::string token;
  domain::ScriptingConfig cfg;
  std::unique_ptr<PythonExecutor> exec;
};

TEST_F(RealServerTest, PreScriptEditsComeBackAlone) {
  domain::Request r = domain::NewHTTPRequest("r");
  r.Spec.HTTP->URL = "http://svc.test/items?page=1&size=10";
  r.Spec.HTTP->Request->Headers = {Row("Accept", "text/plain")};
  domain::Environment env = domain::NewEnvironment("dev");
  env.Spec.Values = {Row("token", "t1")};
  ExecParams p;
  p.Req = RequestDataFromDomain(&r, &env, nullptr);
  p.Env = &env;
  ExecResult res =
      Run("request.headers['X-Token'] = tavlen.get_env('token')\n"
          "request.query.set('page', '2')\n"
          "tavlen.set_env('seen', 'yes')\n",
          p);
  ASSERT_FALSE(res.Error) << res.Error->Error();
  ASSERT_TRUE(res.Request);
  // Only headers and query were touched, so the other members of want stay unset, and the
  // comparison shows that nothing else came back. A touched part comes back as a whole list, with
  // the unchanged "Accept" and "size" in it.
  RequestChanges want;
  want.Headers = std::vector<Pair>{{"Accept", "text/plain"}, {"X-Token", "t1"}};
  want.Query = std::vector<Pair>{{"page", "2"}, {"size", "10"}};
  EXPECT_EQ(*res.Request, want);
  EXPECT_EQ(EnvText(res.EnvSet.at("seen")), "yes");
  EXPECT_TRUE(res.ApplyEnv(&env));

  // The changed query is written back into the URL: page goes from 1 to 2 in its old place, and
  // size stays.
  ApplyChanges(&r, &*res.Request);
  EXPECT_EQ(r.Spec.HTTP->URL, "http://svc.test/items?page=2&size=10");
}

TEST_F(RealServerTest, PostScriptTestsPrintsAndLog) {
  ExecParams p = SomeParams();
  ResponseData resp;
  resp.StatusCode = 201;
  resp.Body = R"({"id": 5})";
  p.Res = resp;
  ExecResult res =
      Run("import tavlen\n"
          "tavlen.test('created', lambda: None)\n"
          "def wrong():\n"
          "    assert response.status_code == 200, 'expected 200'\n"
          "tavlen.test('status', wrong)\n"
          "@tavlen.test('id')\n"
          "def _():\n"
          "    assert response.json()['id'] == 5\n"
          "print('id', response.json()['id'])\n"
          "tavlen.log('done')\n",
          p);
  ASSERT_FALSE(res.Error) << res.Error->Error();
  // The failed assertion ends only its own test: "id" still runs after it, and the run as a whole
  // has no Error. Prints and log lines share one list, in the order they were made, after the
  // tests.
  EXPECT_EQ(res.Summary(), "✓ created\n✗ status: AssertionError: expected 200\n✓ id\nid 5\ndone");
  EXPECT_EQ(res.FailedTests(), 1);
  // A script that edits nothing leaves this empty, so there is no set of unchanged values to
  // apply.
  EXPECT_FALSE(res.Request);
}

TEST_F(RealServerTest, SkipErrorsAndTimeOut) {
  ExecResult skip = Run("tavlen.skip('no token yet')", SomeParams());
  EXPECT_TRUE(skip.Skip);
  EXPECT_EQ(skip.SkipReason, "no token yet");

  ExecResult err = Run("x = 1\ny = x / 0\n", SomeParams());
  ASSERT_TRUE(err.Error);
  // The line is counted in the user's script, with nothing added for what the server puts around
  // it.
  EXPECT_EQ(err.Error->Error(), "line 2: ZeroDivisionError: division by zero");
  EXPECT_NE(err.Error->Traceback.find("y = x / 0"), std::string::npos);

  const auto start = std::chrono::steady_clock::now();
  ExecResult loop = Run("while True: pass", SomeParams());
  // The server stops the script at 10 s, ahead of the client's 15 s. A bound of 14 s shows that
  // its answer came first, so the endless loop arrives as a script's error and not as a failed
  // exchange.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(14));
  ASSERT_TRUE(loop.Error);
  EXPECT_EQ(loop.Error->Type, "TimeoutError");
}

TEST_F(RealServerTest, WrongOrMissingTokenIsRefused) {
  // A wrong token fails the server's proof before the run goes out; no token at all is refused.
  struct Case {
    std::string token, want;
  } cases[] = {
      {"0123", base::Sprintf("the program on 127.0.0.1:%d did not prove that it is the script "
                             "server holding Tavlen's token; restart it from Settings > Scripting",
                             cfg.Port)},
      {"", "the python executor rejected Tavlen's token; restart it from Settings > Scripting"},
  };
  for (const Case& c : cases) {
    // Init is left out because it would already stop both cases. Without a token there is no
    // challenge, so that run reaches the server, which answers 401.
    PythonExecutor other(cfg);
    other.SetToken(c.token);
    auto r = other.Execute(base::Context::Background(), "", SomeParams());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Message(), c.want);
  }
}

// The send service with the executor as its script runner, against the HTTP test server.
class ExecutorScripts : public sender::Scripts {
 public:
  explicit ExecutorScripts(Executor* e) : exec(e) {}
  base::Result<ExecResult> Execute(const base::Context& ctx, std::string_view script,
                                   const ExecParams& params) override {
    return exec->Execute(ctx, script, params);
  }
  // Not owned; the fixture's executor has to outlive this object.
  Executor* exec;
};

TEST_F(RealServerTest, SendThroughTheSendService) {
  auto http = testsupport::ServerPort("http_server", "http");
  ASSERT_TRUE(http);
  // Declared before the repository that keeps its files there, so it is destroyed after it.
  base::TempDir dir = std::move(*base::TempDir::Make());
  auto repo = repository::NewFilesystemV2(dir.path(), "ws");
  ASSERT_TRUE(repo);
  domain::Environment env = domain::NewEnvironment("dev");
  env.Spec.Values = {Row("key", "k-1")};
  // Stored before the send, so that the post script's change has a saved environment to land in
  // and can be loaded again at the end.
  ASSERT_TRUE((*repo)->CreateEnvironment(env));
  domain::GlobalConfig config;
  config.Spec.General.HTTPVersion = "http/1.1";
  config.Spec.General.RequestTimeoutSec = 30;
  config.Spec.General.ResponseSizeMb = 10;
  config.Spec.Scripting.Enabled = true;
  // Guards saved, which the service writes through the callback below.
  std::mutex mu;
  domain::Environment saved;
  auto service = sender::New(
      repo->get(), [](std::string_view) { return std::nullopt; },
      [](std::string_view) { return std::nullopt; },
      [&](const domain::Environment& e) {
        std::lock_guard lock(mu);
        saved = e;
      },
      [&] { return config; });
  ExecutorScripts scripts(exec.get());
  service->SetExecutor(&scripts);

  domain::Request r = domain::NewHTTPRequest("r");
  r.Spec.HTTP->URL = testsupport::ServerURL("http", *http, "/echo");
  r.Spec.HTTP->Request->Headers.clear();
  r.Spec.HTTP->Request->PreRequest.Type = domain::kPreRequestPython;
  r.Spec.HTTP->Request->PreRequest.Script =
      "request.headers['X-From-Script'] = tavlen.get_env('key')";
  r.Spec.HTTP->Request->PostRequest.Type = domain::kPostRequestPython;
  // The script sets a number; the environment holds text, so the row looked for below is "200".
  r.Spec.HTTP->Request->PostRequest.Script = "tavlen.set_env('status', response.status_code)";

  sender::SendResult res = service->Send(&r, &env);
  ASSERT_TRUE(res.ok()) << res.Err->Message();
  testsupport::Echo echo = testsupport::ParseEcho(res.Response->Body);
  // The echo server returns the headers it received, so this shows that the pre script read the
  // environment and that its edit went out with the request.
  EXPECT_EQ(echo.Values("X-From-Script"), std::vector<std::string>{"k-1"});
  std::lock_guard lock(mu);
  ASSERT_EQ(saved.ID(), env.ID());
  // Read again through the repository, since the copy in saved would not show that the change was
  // stored.
  auto loaded = (*repo)->LoadEnvironments();
  bool found = false;
  for (const domain::Environment& e : loaded.items) {
    for (const domain::KeyValue& kv : e.Spec.Values) {
      if (kv.Key == "status" && kv.Value == "200") found = true;
    }
  }
  EXPECT_TRUE(found) << "the post script's change is saved";
}

}  // namespace
}  // namespace tavlen::scripting
