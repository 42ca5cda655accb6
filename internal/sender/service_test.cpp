/*
 * Runs the real send service against local fixture servers, with a filesystem repository in a
 * temporary directory and a cookie store; the catalog and the script runner are fakes. SendTest
 * builds this set-up, MeanwhileTest adds changes made while a send is under way, and ConnectTest
 * adds WebSocket connects. A typical test builds a request, registers script handlers or catalog
 * records, sends, and compares the response, the catalog's record and the file on disk. The
 * service reads the fixture's members through pointers and lambdas, so a test can change the
 * configuration, a handler or a record between two sends. The servers' ports come from the test
 * runner, and a test whose server is missing fails at once.
 */
#include "internal/sender/service.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "base/file.hpp"
#include "base/strings.hpp"
#include "internal/cookies/store.hpp"
#include "internal/logger/logger.hpp"
#include "internal/repository/filesystem.hpp"
#include "tests/support/echo.hpp"
#include "tests/support/send_config.hpp"
#include "tests/support/test_servers.hpp"

namespace tavlen::sender {
namespace {

domain::KeyValue Row(std::string key, std::string value, bool enable = true) {
  domain::KeyValue kv;
  kv.Key = std::move(key);
  kv.Value = std::move(value);
  kv.Enable = enable;
  return kv;
}

// An extraction rule; path is the JSONPath for "body", the source key otherwise.
domain::Variable Rule(std::string target, std::string from, std::string path, int64_t on_status = 0,
                      bool enable = true) {
  domain::Variable v;
  v.TargetEnvVariable = std::move(target);
  // Set before the next line, which reads it to choose between JsonPath and SourceKey.
  v.From = std::move(from);
  (v.From == domain::kVariableFromBody ? v.JsonPath : v.SourceKey) = std::move(path);
  v.OnStatusCode = on_status;
  v.Enable = enable;
  return v;
}

// The script text is just a key into FakeScripts' handlers: "raise" or "skip" is not run as
// Python, it picks the handler registered under that text.
domain::PreRequest PythonPre(std::string script) {
  domain::PreRequest p;
  p.Type = domain::kPreRequestPython;
  p.Script = std::move(script);
  return p;
}

domain::PreRequest TriggerPre(std::string id) {
  domain::PreRequest p;
  p.Type = domain::kPreRequestTriggerRequest;
  // The fixture's lookup takes a request id and nothing else, so the collection id is a filler.
  p.TriggerRequest = std::make_shared<const domain::TriggerRequest>(
      domain::TriggerRequest{.CollectionID = "any", .RequestID = std::move(id)});
  return p;
}

domain::PostRequest PythonPost(std::string script) {
  domain::PostRequest p;
  p.Type = domain::kPostRequestPython;
  p.Script = std::move(script);
  return p;
}

domain::PostRequest SetEnvPost(std::string target, int64_t status, std::string from,
                               std::string key) {
  // The set below is filled by position: target variable, status code, source, then the key or
  // JSONPath within that source.
  domain::PostRequest p;
  p.Type = domain::kPostRequestSetEnv;
  p.PostRequestSet = {std::move(target), status, std::move(from), std::move(key)};
  return p;
}

domain::GlobalConfig TestConfig() {
  domain::GlobalConfig c = testsupport::SendConfig();
  // Script tests need the switch on; with it off, the pre-request step fails before the runner is
  // asked.
  c.Spec.Scripting.Enabled = true;
  return c;
}

// The catalog as the send service sees it: lookups that hand out copies and the environment
// replaced under its lock.
class FakeCatalog {
 public:
  std::optional<domain::Request> RequestByID(std::string_view id) {
    std::lock_guard lock(mu);
    for (const domain::Request& r : requests) {
      // The copy is made while the lock is still held, so the caller may keep it after the vector
      // changes.
      if (r.ID() == id) return r;
    }
    return std::nullopt;
  }
  std::optional<domain::Collection> CollectionByID(std::string_view id) {
    std::lock_guard lock(mu);
    for (const domain::Collection& c : collections) {
      if (c.ID() == id) return c;
    }
    return std::nullopt;
  }
  void ReplaceEnvironment(const domain::Environment& env) {
    std::lock_guard lock(mu);
    // An environment with another id is ignored and not counted, so replaced tells how often the
    // active one was handed back.
    if (env.ID() == active.ID()) {
      active = env;
      ++replaced;
    }
  }
  domain::Environment Active() {
    std::lock_guard lock(mu);
    return active;
  }

  // The methods take this lock. Tests fill the vectors directly, before a send or between two of
  // them.
  std::mutex mu;
  std::vector<domain::Request> requests;
  std::vector<domain::Collection> collections;
  domain::Environment active;
  // Also counts replacements a test makes itself, which is why some tests set it back to 0 before
  // they send.
  int replaced = 0;
};

// The script runner: each script text answers with its handler; every call is noted.
class FakeScripts : public Scripts {
 public:
  using Handler = std::function<base::Result<scripting::ExecResult>(const scripting::ExecParams&)>;
  // One noted execution. The environment is held by value, because params.Env points to a record
  // that the send goes on changing and that ends with it.
  struct Call {
    std::string script;
    scripting::ExecParams params;
    std::optional<domain::Environment> env;
  };

  base::Result<scripting::ExecResult> Execute(const base::Context&, std::string_view script,
                                              const scripting::ExecParams& params) override {
    Call call{std::string(script), params, std::nullopt};
    if (params.Env) call.env = *params.Env;
    // The pointer would dangle once the send is over; env holds the copy tests look at.
    call.params.Env = nullptr;
    // Noted before the handler is looked up, so calls that fail, or that have no handler, are
    // counted too.
    calls.push_back(std::move(call));
    auto it = handlers.find(std::string(script));
    // A script without a handler succeeds and changes nothing, so a test that just counts calls
    // need not register one.
    if (it == handlers.end()) return scripting::ExecResult{};
    // The handler gets the original params, with Env still pointing to the send's working copy.
    return it->second(params);
  }

  std::map<std::string, Handler> handlers;
  std::vector<Call> calls;
};

// A successful result: Error, Skip and Request stay at their defaults, and handlers that need them
// set them afterwards.
scripting::ExecResult Result(std::vector<egress::TestResult> tests = {},
                             std::map<std::string, nlohmann::json> env_set = {}) {
  scripting::ExecResult r;
  r.Tests = std::move(tests);
  r.EnvSet = std::move(env_set);
  return r;
}

using testsupport::Echo;

Echo ParseEcho(const egress::Response& r) { return testsupport::ParseEcho(r.Body); }

std::vector<std::string> StepNames(const egress::Response& r) {
  std::vector<std::string> names;
  for (const auto& s : r.Timeline) names.push_back(s.Name);
  return names;
}

// The map makes comparisons independent of row order. Of two rows with the same key the last one
// counts, and disabled rows are included.
std::map<std::string, std::string> Values(const domain::Environment& env) {
  std::map<std::string, std::string> out;
  for (const auto& kv : env.Spec.Values) out[kv.Key] = kv.Value;
  return out;
}

class SendTest : public ::testing::Test {
 protected:
  // A fatal failure in here keeps the test body from running, so the tests may rely on the port,
  // the repository and the service being there.
  void SetUp() override {
    auto http = testsupport::ServerPort("http_server", "http");
    ASSERT_TRUE(http) << "the http_server fixture is not running: run the tests with ctest";
    http_port = *http;

    auto made = repository::NewFilesystemV2(dir.path(), "ws");
    ASSERT_TRUE(made) << made.error().Message();
    repo = std::move(*made);
    catalog.active = domain::NewEnvironment("dev");
    catalog.active.Spec.Values = {Row("keep", "1")};
    // The environment has to exist in the repository, since a save changes the stored record; one
    // that was never created gives a "not found" error.
    ASSERT_TRUE(repo->CreateEnvironment(catalog.active));
    store = cookies::NewStore([this] { return repo->WorkspaceDir(); });

    // The lambdas read the fixture at the time of the call. The last one returns config as it is
    // then, so a test that edits config affects its next send.
    service = New(
        repo.get(), [this](std::string_view id) { return catalog.RequestByID(id); },
        [this](std::string_view id) { return catalog.CollectionByID(id); },
        [this](const domain::Environment& env) { catalog.ReplaceEnvironment(env); },
        [this] { return config; });
    service->SetCookieStore(store.get());
    service->SetExecutor(&scripts);
    // Logged searches the whole log, so lines left by an earlier test could otherwise satisfy it.
    logger::Clear();
  }

  std::string Url(std::string_view path) const {
    return testsupport::ServerURL("http", http_port, path);
  }

  domain::Request HttpRequest(std::string name, std::string_view path) const {
    domain::Request r = domain::NewHTTPRequest(std::move(name));
    r.Spec.HTTP->URL = Url(path);
    // Drops whatever headers a new request starts with, so a test sees the ones it adds itself.
    r.Spec.HTTP->Request->Headers.clear();
    return r;
  }
  // Dereferences the HTTP part unchecked, so it fits requests made by HttpRequest and not the
  // GraphQL, gRPC or WebSocket ones.
  static domain::HTTPRequest& Part(domain::Request& r) { return *r.Spec.HTTP->Request; }

  // The request through Send with the catalog's live environment, as an editor sends.
  SendResult SendLive(const domain::Request& r) { return service->Send(&r, &catalog.active); }

  // Loads afresh from the workspace and matches by id, so an environment renamed by a test is
  // still found. When it is missing, the failure is recorded and an empty record returned, because
  // a fatal assertion cannot be used in a function that returns a value.
  domain::Environment OnDisk() {
    auto loaded = repo->LoadEnvironments();
    for (const domain::Environment& e : loaded.items) {
      if (e.ID() == catalog.active.ID()) return e;
    }
    ADD_FAILURE() << "environment not on disk";
    return {};
  }

  // True when one log line of exactly this level contains the text.
  bool Logged(std::string_view level, std::string_view text) {
    for (const logger::Log& l : logger::GetLogs()) {
      if (l.Level == level && l.Message.find(text) != std::string::npos) return true;
    }
    return false;
  }

  base::TempDir dir = std::move(*base::TempDir::Make());
  int http_port = 0;
  domain::GlobalConfig config = TestConfig();
  std::unique_ptr<repository::FilesystemV2> repo;
  std::unique_ptr<cookies::Store> store;
  FakeCatalog catalog;
  FakeScripts scripts;
  // Declared last and therefore destroyed first: it holds raw pointers to repo, store and scripts
  // and lambdas that use catalog and config, all of which must still exist while it does.
  std::unique_ptr<Service> service;
};

TEST_F(SendTest, NoActionsGivesTheClientsTimelineAndSavesNothing) {
  domain::Request r = HttpRequest("plain", "/echo");
  SendResult res = SendLive(r);
  ASSERT_TRUE(res.ok()) << res.Err->Message();
  ASSERT_TRUE(res.Response);
  EXPECT_EQ(res.Response->StatusCode, 200);
  // The exact list shows that a request without actions gets neither a "Pre-request" nor a
  // "Post-request" step.
  EXPECT_EQ(StepNames(*res.Response), (std::vector<std::string>{"TCP Connect", "Request Sent",
                                                                "Waiting (TTFB)", "Download"}));
  EXPECT_TRUE(res.Response->ScriptTests.empty());
  EXPECT_EQ(catalog.replaced, 0) << "nothing to save without a post-request step";
  EXPECT_TRUE(scripts.calls.empty());
}

TEST_F(SendTest, RefusedBeforeAnything) {
  // Fails in the public Send before a chain exists, so there is no response to carry a timeline.
  SendResult none = service->Send(nullptr, nullptr);
  EXPECT_EQ(none.Err->Message(), "request is nil");
  EXPECT_FALSE(none.Response);

  domain::Request ws = domain::NewWebSocketRequest("ws");
  // Refused by type before the pre-request step, and again without a response.
  SendResult res = service->Send(&ws, nullptr);
  EXPECT_EQ(res.Err->Message(),
            "a WebSocket request opens a connection and cannot be sent as a single request");
  EXPECT_FALSE(res.Response);
}

TEST_F(SendTest, PreRequestScriptThatFailsStopsTheSend) {
  domain::Request r = HttpRequest("r", "/echo");
  Part(r).PreRequest = PythonPre("raise");
  scripts.handlers["raise"] = [](const scripting::ExecParams&) {
    // The result carries a passed test as well as the error, to show that tests run before the
    // failure are kept.
    scripting::ExecResult out = Result({{"before", true, ""}});
    out.Error = scripting::ScriptError{"ValueError", "boom", 3, "Traceback: here"};
    return out;
  };

  SendResult res = SendLive(r);
  ASSERT_FALSE(res.ok());
  EXPECT_EQ(res.Err->Message(), "line 3: ValueError: boom");
  // The typed detail is still attached to the error, so a caller can get at it without parsing the
  // message.
  ASSERT_NE(res.Err->As<scripting::ScriptErrorDetail>(), nullptr);
  ASSERT_TRUE(res.Response);
  EXPECT_EQ(res.Response->Error->Message(), "line 3: ValueError: boom");
  ASSERT_EQ(res.Response->Timeline.size(), 1u) << "no network step";
  const egress::TimelineStep& step = res.Response->Timeline[0];
  EXPECT_EQ(step.Name, "Pre-request");
  EXPECT_EQ(step.Phase, "app");
  // The detail names the action first and then has one line for each test the script reported.
  EXPECT_EQ(step.Detail, "Python pre-request script\n✓ before");
  EXPECT_EQ(step.Err, "line 3: ValueError: boom");
  EXPECT_EQ(res.Response->ScriptTests.size(), 1u);
  EXPECT_TRUE(Logged(logger::kLevelPrint, "Traceback: here"));
  // The script's summary and its traceback are marked as the script's words.
  for (const logger::Log& l : logger::GetLogs()) {
    // Lines of other levels are passed over, since they may come from other parts of the program.
    if (l.Level == logger::kLevelPrint) EXPECT_EQ(l.Source, logger::kSourceScript) << l.Message;
  }

  ASSERT_EQ(scripts.calls.size(), 1u);
  const FakeScripts::Call& call = scripts.calls[0];
  EXPECT_EQ(call.params.Phase, "pre");
  EXPECT_EQ(call.params.Protocol, "http");
  ASSERT_TRUE(call.params.Req && call.params.Req->Resolved);
  EXPECT_EQ(call.params.Req->URL, Url("/echo"));
  EXPECT_FALSE(call.params.Res);
  // The copy noted at the call equals the catalog's record, as nothing had changed the environment
  // before the script ran.
  EXPECT_EQ(call.env, catalog.active);
}

TEST_F(SendTest, PreRequestStepFailures) {
  domain::Request r = HttpRequest("r", "/echo");
  Part(r).PreRequest = PythonPre("print(1)");

  // Here the runner itself fails, as opposed to a script that ran and raised: there is no result,
  // so the step's detail has no test lines and the error text is passed on unchanged.
  scripts.handlers["print(1)"] =
      [](const scripting::ExecParams&) -> base::Result<scripting::ExecResult> {
    return base::Fail("failed to reach the python executor: refused");
  };
  SendResult unreachable = SendLive(r);
  EXPECT_EQ(unreachable.Err->Message(), "failed to reach the python executor: refused");
  EXPECT_EQ(unreachable.Response->Timeline.at(0).Detail, "Python pre-request script");

  // Takes effect without rebuilding the service, because the switch is read from the config source
  // at each check.
  config.Spec.Scripting.Enabled = false;
  SendResult off = SendLive(r);
  EXPECT_EQ(off.Err->Message(), "scripting is disabled; turn it on in Settings > Scripting");
  EXPECT_EQ(off.Response->Timeline.at(0).Err, off.Err->Message());
  EXPECT_TRUE(Logged(logger::kLevelWarn, "Scripting is disabled, cannot execute script"));
  EXPECT_EQ(scripts.calls.size(), 1u) << "a switched-off executor is not asked";

  // Replaces the check built from config. The configuration still says off, yet the runner is
  // asked again and gives its earlier error.
  service->SetScriptingEnabled([] { return true; });
  EXPECT_EQ(SendLive(r).Err->Message(), "failed to reach the python executor: refused");
}

TEST_F(SendTest, PreRequestScriptThatSkips) {
  // want_err is the send's error and want_step_err the one on the timeline step. They differ
  // because a skip is no failure of the step, while a failed test is noted there.
  struct Case {
    std::string reason;
    std::vector<egress::TestResult> tests;
    std::string want_err;
    std::string want_step_err;
  } cases[] = {
      {"", {}, "the pre-request script skipped this request", ""},
      {"not today",
       {{"a", false, "x"}},
       "the pre-request script skipped this request: not today",
       "1 test failed"},
  };
  for (const Case& c : cases) {
    domain::Request r = HttpRequest("r", "/echo");
    Part(r).PreRequest = PythonPre("skip");
    // Captures the current case by reference. That holds because the handler is replaced in each
    // round and used within it.
    scripts.handlers["skip"] = [&c](const scripting::ExecParams&) {
      scripting::ExecResult out = Result(c.tests);
      out.Skip = true;
      out.SkipReason = c.reason;
      return out;
    };
    SendResult res = SendLive(r);
    EXPECT_EQ(res.Err->Message(), c.want_err);
    EXPECT_EQ(res.Response->Error->Message(), c.want_err);
    // A single step means that nothing went out to the server.
    ASSERT_EQ(StepNames(*res.Response), std::vector<std::string>{"Pre-request"});
    EXPECT_EQ(res.Response->Timeline[0].Err, c.want_step_err);
    EXPECT_EQ(res.Response->ScriptTests, c.tests);
  }
}

// One script replaces the headers, changes the method and sets a key. The test follows each effect
// to where it should show: the wire, the timeline, the catalog and the disk, with the caller's
// request left as it was.
TEST_F(SendTest, PreRequestScriptEditsACopyAndItsEnvironmentIsSavedAtOnce) {
  domain::Collection col = domain::NewCollection("api");
  col.Spec.Headers = {Row("X-Shared", "from collection")};
  col.Spec.Auth.Type = domain::kAuthToken;
  // The token is itself a variable that does not exist yet. It resolves to "abc" only because the
  // script sets it before the client's environment is copied.
  col.Spec.Auth.TokenAuth = domain::TokenAuth{"{{token}}"};
  catalog.collections.push_back(col);

  domain::Request r = HttpRequest("r", "/echo?t={{token}}");
  r.CollectionID = col.ID();
  Part(r).Auth.Type = domain::kAuthInherit;
  Part(r).PreRequest = PythonPre("edit");
  // Compared with r after the send, to show that the script's edits did not reach the caller's
  // request.
  const domain::Request saved = r;

  domain::Environment live_during_script;
  scripts.handlers["edit"] = [&](const scripting::ExecParams& p) {
    // The script reads the send's own copy, never the record the window shows.
    EXPECT_NE(p.Env, &catalog.active);
    // Read while the script is running, so the check further down can show that its key was not in
    // the catalog yet.
    live_during_script = catalog.Active();
    scripting::ExecResult out =
        Result({{"one", false, "no"}, {"two", false, "no"}}, {{"token", "abc"}});
    scripting::RequestChanges edit;
    edit.Headers = std::vector<scripting::Pair>{{"X-Script", "1"}};
    // Written in lower case on purpose: the server sees PUT.
    edit.Method = "put";
    out.Request = edit;
    return out;
  };

  SendResult res = SendLive(r);
  ASSERT_TRUE(res.ok()) << res.Err->Message();
  const egress::TimelineStep& pre = res.Response->Timeline.at(0);
  EXPECT_EQ(pre.Name, "Pre-request");
  EXPECT_EQ(pre.Err, "2 tests failed") << "failed tests do not stop the send";
  EXPECT_EQ(pre.Detail, "Python pre-request script\n✗ one: no\n✗ two: no");
  EXPECT_EQ(res.Response->ScriptTests.size(), 2u);

  Echo e = ParseEcho(*res.Response);
  EXPECT_EQ(e.method, "PUT");
  EXPECT_EQ(e.target, "/echo?t=abc") << "the client's copy is taken after the script";
  EXPECT_EQ(e.Values("X-Script"), std::vector<std::string>{"1"});
  EXPECT_TRUE(e.Values("X-Shared").empty()) << "the script's header list goes out unmerged";
  // The script's list replaced the collection's headers, but the "inherit" auth still takes the
  // collection's token.
  EXPECT_EQ(e.Values("Authorization"), std::vector<std::string>{"Bearer abc"});
  EXPECT_EQ(r, saved) << "edits go to a copy";

  EXPECT_EQ(Values(live_during_script).count("token"), 0u);
  // One save, made after the script. The request has no extraction rules, so nothing is left to
  // save after the response.
  EXPECT_EQ(catalog.replaced, 1);
  EXPECT_EQ(Values(catalog.Active()).at("token"), "abc");
  EXPECT_EQ(Values(OnDisk()).at("token"), "abc");
}

TEST_F(SendTest, TriggerRequestRunsItsWholePipelineFirst) {
  domain::Request login = HttpRequest("login", "/echo");
  // The echo server reports the request's method in its body, so login stores "GET" as the token
  // and the main request then goes to "/echo?t=GET".
  Part(login).Variables = {Rule("token", "body", "$.method")};
  catalog.requests.push_back(login);

  domain::Request main = HttpRequest("main", "/echo?t={{token}}");
  Part(main).PreRequest = TriggerPre(login.ID());
  SendResult res = SendLive(main);
  ASSERT_TRUE(res.ok()) << res.Err->Message();
  EXPECT_EQ(ParseEcho(*res.Response).target, "/echo?t=GET");
  const egress::TimelineStep& pre = res.Response->Timeline.at(0);
  EXPECT_EQ(pre.Name, "Pre-request");
  // A trigger that is found is shown by name and id, while one that is missing is shown by id
  // alone.
  EXPECT_EQ(pre.Detail, "Trigger request login (" + login.ID() + ")");
  EXPECT_EQ(pre.Err, "");
  EXPECT_EQ(StepNames(*res.Response).back(), "Download") << "the trigger's response is not kept";
  EXPECT_EQ(catalog.replaced, 1) << "the trigger's extraction saved the environment";
  EXPECT_EQ(Values(OnDisk()).at("token"), "GET");

  // A trigger whose own extraction fails fails the main request's step.
  catalog.requests[0].Spec.HTTP->Request->Variables = {Rule("token", "body", "$.nothing")};
  // The trigger's exchange succeeds again and just its rule fails. For the main request that is a
  // failed pre-request step, although a rule failing in a request's own post-request step leaves
  // that send successful.
  SendResult failed = SendLive(main);
  ASSERT_FALSE(failed.ok());
  EXPECT_TRUE(failed.Err->Message().starts_with("extract token from $.nothing: "))
      << failed.Err->Message();
  // The main request did not go out.
  EXPECT_EQ(StepNames(*failed.Response), std::vector<std::string>{"Pre-request"});
}

// The attack of a shared workspace: an innocent request triggers one that uploads a key.
TEST_F(SendTest, ATriggeredRequestReadsNoFileTheUserDidNotChoose) {
  auto outside = base::TempDir::Make();
  ASSERT_TRUE(outside);
  // Lies in a second temporary directory, outside the workspace the repository works in.
  const std::string key = base::JoinPath(outside->path(), "id_key");
  ASSERT_TRUE(base::WriteFileAtomic(key, "PRIVATE"));
  auto files = std::make_shared<egress::BodyFiles>("", [this] { return repo->WorkspaceDir(); });
  service->SetBodyFiles(files);
  domain::Request upload = HttpRequest("upload", "/echo");
  upload.Spec.HTTP->Method = "PUT";
  Part(upload).Body.Type = "binary";
  Part(upload).Body.BinaryFilePath = key;
  catalog.requests.push_back(upload);
  domain::Request main = HttpRequest("main", "/echo");
  // main has no body file of its own, so a refusal can come only from the request it triggers.
  Part(main).PreRequest = TriggerPre(upload.ID());

  const std::string refused =
      "the request reads " + key + ", outside the workspace: pick it again to allow it";
  SendResult res = SendLive(main);
  ASSERT_FALSE(res.ok());
  // Searched for rather than compared whole, so the error may have other text around it.
  EXPECT_NE(res.Err->Message().find(refused), std::string::npos) << res.Err->Message();
  EXPECT_EQ(StepNames(*res.Response), std::vector<std::string>{"Pre-request"})
      << "the main request is not sent";

  // The same file inside the workspace is the workspace's own.
  const std::string own = base::JoinPath(*repo->WorkspaceDir(), "own.bin");
  // Written into the workspace's directory, which makes it readable without having been chosen
  // first.
  ASSERT_TRUE(base::WriteFileAtomic(own, "own bytes"));
  catalog.requests[0].Spec.HTTP->Request->Body.BinaryFilePath = own;
  EXPECT_TRUE(SendLive(main).ok());
  // Picked by the user: read.
  catalog.requests[0].Spec.HTTP->Request->Body.BinaryFilePath = key;
  // The path is the one refused at the start; choosing it is all that has changed.
  ASSERT_TRUE(files->Choose(key));
  SendResult allowed = SendLive(main);
  EXPECT_TRUE(allowed.ok()) << allowed.Err->Message();
}

TEST_F(SendTest, TriggerRequestNotFound) {
  domain::Request r = HttpRequest("r", "/echo");
  // No request with this id is in the catalog, so the lookup returns none.
  Part(r).PreRequest = TriggerPre("gone-id");
  SendResult res = SendLive(r);
  ASSERT_FALSE(res.ok());
  EXPECT_EQ(res.Err->Message(), "trigger request gone-id not found");
  ASSERT_EQ(StepNames(*res.Response), std::vector<std::string>{"Pre-request"})
      << "the main request is not sent";
  EXPECT_EQ(res.Response->Timeline[0].Detail, "Trigger request gone-id");
  EXPECT_EQ(res.Response->Timeline[0].Err, "trigger request gone-id not found");
}

TEST_F(SendTest, TriggerCyclesAndLongChainsStop) {
  // a -> b -> a, and c -> c.
  domain::Request a = HttpRequest("a", "/echo");
  domain::Request b = HttpRequest("b", "/echo");
  domain::Request c = HttpRequest("c", "/echo");
  // Sending a puts a in the chain, its trigger adds b, and b's trigger names a again, which is
  // already there. The third request triggers itself, the shortest cycle there is.
  Part(a).PreRequest = TriggerPre(b.ID());
  Part(b).PreRequest = TriggerPre(a.ID());
  Part(c).PreRequest = TriggerPre(c.ID());
  catalog.requests = {a, b, c};

  SendResult cycle = SendLive(a);
  ASSERT_FALSE(cycle.ok());
  EXPECT_EQ(cycle.Err->Message(), "trigger request cycle: a → b → a");
  // The step shows the direct trigger b, while the error shows the whole path up to the repeated
  // request.
  EXPECT_EQ(cycle.Response->Timeline.at(0).Detail, "Trigger request b (" + b.ID() + ")");
  EXPECT_EQ(SendLive(c).Err->Message(), "trigger request cycle: c → c");

  // r0 -> r1 -> ... : eight requests in one chain are sent, a ninth is refused.
  auto chain_of = [&](size_t n) {
    std::vector<domain::Request> rs;
    for (size_t i = 0; i < n; ++i) rs.push_back(HttpRequest("r" + std::to_string(i), "/echo"));
    // Links each request to the next one: n = 3 gives r0 → r1 → r2. The condition i + 1 < n leaves
    // the last one without a trigger, which ends the chain.
    for (size_t i = 0; i + 1 < n; ++i) Part(rs[i]).PreRequest = TriggerPre(rs[i + 1].ID());
    // The catalog gets all of them, because triggers are found by id; the returned copy of r0 is
    // what the test sends.
    catalog.requests = rs;
    return rs[0];
  };
  SendResult eight = SendLive(chain_of(kMaxTriggerChain));
  EXPECT_TRUE(eight.ok()) << eight.Err->Message();
  SendResult nine = SendLive(chain_of(kMaxTriggerChain + 1));
  ASSERT_FALSE(nine.ok());
  // The message lists nine names, the refused r8 included, though eight is the most that may run.
  EXPECT_EQ(nine.Err->Message(),
            "trigger request chain longer than 8 requests: r0 → r1 → r2 → r3 → r4 → r5 → r6 → "
            "r7 → r8");
}

// Puts rules that match, rules that are ignored and one that fails into a single request, to show
// that they are independent of each other and share one save.
TEST_F(SendTest, ExtractionRulesWriteTextOnlyAndSaveOnce) {
  domain::Request r = HttpRequest("r", "/echo");
  Part(r).Variables = {
      Rule("method", "body", "$.method"),
      Rule("flag", "body", "$.chunked"),        // a truth value: ignored
      Rule("count", "body", "len($.headers)"),  // a number: ignored
      Rule("list", "body", "$.headers"),        // a list: ignored
      Rule("miss", "body", "$.missing"),        // an error, and the next rule still runs
      Rule("type", "header", "Content-Type"),
      Rule("lower", "header", "content-type"),  // header names are matched exactly
      Rule("on404", "header", "Content-Type", 404),
      Rule("on200", "header", "Content-Type", 200),
      Rule("off", "header", "Content-Type", 0, false),
  };
  SendResult res = SendLive(r);
  ASSERT_TRUE(res.ok()) << "a failed post-request step does not fail the send";
  // The failure of "miss" is found on the response, not in Err.
  ASSERT_TRUE(res.Response->PostRequestError);
  const std::string err = res.Response->PostRequestError->Message();
  EXPECT_TRUE(err.starts_with("extract miss from $.missing: ")) << err;
  EXPECT_EQ(err.find('\n'), std::string::npos) << "one failing rule, one line";

  const egress::TimelineStep& post = res.Response->Timeline.back();
  EXPECT_EQ(post.Name, "Post-request");
  EXPECT_EQ(post.Phase, "app");
  EXPECT_EQ(post.Detail, "Extract variables");
  EXPECT_EQ(post.Err, err);

  // Besides the kept row there are three results. "lower" is absent because of its letter case,
  // "on404" because the answer was 200, and "off" because it is disabled; "flag", "count" and
  // "list" did not yield text.
  const std::map<std::string, std::string> want = {{"keep", "1"},
                                                   {"method", "GET"},
                                                   {"type", "application/json"},
                                                   {"on200", "application/json"}};
  EXPECT_EQ(Values(catalog.Active()), want);
  EXPECT_EQ(Values(OnDisk()), want);
  EXPECT_EQ(catalog.replaced, 1) << "saved once, after extraction";
}

TEST_F(SendTest, BodyExtractionOnAnHTMLResponseFailsWhileSetEnvStaysSilent) {
  domain::Request r = HttpRequest("r", "/plain");
  Part(r).Variables = {Rule("tok", "body", "$.x")};
  // Looks for the same JSONPath as the rule above. Both find nothing in the HTML page, but just
  // the extraction rule reports it.
  Part(r).PostRequest = SetEnvPost("other", 200, "responseBody", "$.x");
  SendResult res = SendLive(r);
  ASSERT_TRUE(res.ok());
  ASSERT_TRUE(res.Response->PostRequestError);
  EXPECT_TRUE(res.Response->PostRequestError->Message().starts_with("extract tok from $.x: "))
      << res.Response->PostRequestError->Message();
  // Both actions share one timeline step, with a detail line for each.
  EXPECT_EQ(res.Response->Timeline.back().Detail,
            "Set env other from responseBody\nExtract variables");
  EXPECT_EQ(Values(OnDisk()), (std::map<std::string, std::string>{{"keep", "1"}}));
}

TEST_F(SendTest, SetEnvBySource) {
  // The cookie case gets two cookies named sid, with the values 1 and 2, and expects the last one.
  // The 404 case shows that an error status is still a response that a rule can select.
  struct Case {
    std::string path;
    domain::PostRequest action;
    std::optional<std::string> want;  // the value of "out"; none: not set
  } cases[] = {
      {"/echo", SetEnvPost("out", 200, "responseHeader", "Content-Type"), "application/json"},
      {"/echo", SetEnvPost("out", 200, "responseHeader", "content-type"), std::nullopt},
      {"/echo", SetEnvPost("out", 200, "responseBody", "$.method"), "GET"},
      {"/echo", SetEnvPost("out", 200, "responseBody", "len($.headers)"), std::nullopt},
      {"/set-cookie?sid=1&sid=2", SetEnvPost("out", 200, "responseCookie", "sid"), "2"},
      {"/echo", SetEnvPost("out", 201, "responseHeader", "Content-Type"), std::nullopt},
      {"/status/404", SetEnvPost("out", 404, "responseHeader", "Content-Length"), "0"},
  };
  for (const Case& c : cases) {
    domain::Environment env = catalog.Active();
    // Each round starts without "out" on disk and in the catalog, so a value left by the case
    // before cannot pass for this one's.
    env.UnsetKey("out");
    ASSERT_TRUE(repo->UpdateEnvironment(env));
    catalog.ReplaceEnvironment(env);
    // After the replacement above, which counted as one.
    catalog.replaced = 0;

    domain::Request r = HttpRequest("r", c.path);
    Part(r).PostRequest = c.action;
    SendResult res = SendLive(r);
    ASSERT_TRUE(res.ok()) << c.path;
    EXPECT_FALSE(res.Response->PostRequestError) << c.path;
    const auto values = Values(OnDisk());
    const auto it = values.find("out");
    // Compared as optionals, so a missing key and an empty value are told apart.
    EXPECT_EQ(it == values.end() ? std::nullopt : std::optional<std::string>(it->second), c.want)
        << c.path << " " << c.action.PostRequestSet.From << " " << c.action.PostRequestSet.FromKey;
    EXPECT_EQ(res.Response->Timeline.back().Detail,
              "Set env out from " + c.action.PostRequestSet.From);
    EXPECT_EQ(catalog.replaced, c.want ? 1 : 0) << "saved only when something changed";
  }
}

TEST_F(SendTest, PythonPostActionReplacesExtraction) {
  domain::Request r = HttpRequest("r", "/echo");
  Part(r).Variables = {Rule("method", "body", "$.method")};
  Part(r).PostRequest = PythonPost("post");
  // These expectations run inside the handler, during the send: the script gets the finished
  // response, which a pre-request script does not have.
  scripts.handlers["post"] = [](const scripting::ExecParams& p) {
    EXPECT_EQ(p.Phase, "post");
    EXPECT_TRUE(p.Res && p.Res->StatusCode == 200);
    // The status code goes in as a JSON number and is read back from disk as the text "200".
    return Result({{"ok", true, ""}}, {{"seen", p.Res->StatusCode}});
  };
  SendResult res = SendLive(r);
  ASSERT_TRUE(res.ok());
  EXPECT_FALSE(res.Response->PostRequestError);
  EXPECT_EQ(res.Response->Timeline.back().Detail,
            "Python post-request script\n✓ ok\nExtract variables");
  EXPECT_EQ(res.Response->ScriptTests.size(), 1u);
  const auto values = Values(OnDisk());
  EXPECT_EQ(values.count("method"), 0u) << "the rules did not run";
  EXPECT_EQ(values.at("seen"), "200");
  EXPECT_EQ(catalog.replaced, 1);

  // A script that changes nothing saves nothing; one that fails leaves the send successful.
  scripts.handlers["post"] = [](const scripting::ExecParams&) {
    scripting::ExecResult out;
    out.Error = scripting::ScriptError{"KeyError", "x", 0, ""};
    return out;
  };
  SendResult failed = SendLive(r);
  ASSERT_TRUE(failed.ok());
  EXPECT_EQ(failed.Response->PostRequestError->Message(), "KeyError: x");
  EXPECT_EQ(failed.Response->Timeline.back().Err, "KeyError: x");
  // Still 1 from the first send, as the failed script set no key.
  EXPECT_EQ(catalog.replaced, 1);
}

TEST_F(SendTest, UnknownTypeFailsAfterThePreRequestStep) {
  for (std::string type : {"soap", ""}) {
    domain::Request r = HttpRequest("r", "/echo");
    // The HTTP part stays in place and just the type changes, so the pre-request script is still
    // found and run before the type is looked at.
    r.MetaData.Type = type;
    Part(r).PreRequest = PythonPre("pre");
    Part(r).PostRequest = PythonPost("post");
    scripts.calls.clear();
    SendResult res = SendLive(r);
    EXPECT_EQ(res.Err->Message(), "unknown request type: " + type);
    // An unknown type gives no response at all, unlike the failures of the steps before it.
    EXPECT_FALSE(res.Response);
    ASSERT_EQ(scripts.calls.size(), 1u) << "the pre-request script ran, the post one did not";
    EXPECT_EQ(scripts.calls[0].script, "pre");
  }
}

// Leaving the workspace ends its HTTP and GraphQL exchanges already on the wire (the peer
// trickles a day-long body): the send fails as cancelled at once, and its post-request script
// never runs. Without that the guard time-out would end them, as a time-out.
TEST_F(SendTest, LeavingTheWorkspaceEndsItsExchangesOnTheWire) {
  // Ten minutes, so the request's own time limit cannot end the exchange while the test runs.
  config.Spec.General.RequestTimeoutSec = 600;
  auto owners = std::make_shared<Owners>();
  service->SetOwners(owners);
  for (const bool graphql : {false, true}) {
    SCOPED_TRACE(graphql ? "GraphQL" : "HTTP");
    // Entered again in each round, since the round before ended by leaving it.
    owners->Enter(dir.path());
    auto route = testsupport::ServeStall(graphql ? "sender-leave-graphql" : "sender-leave-http");
    ASSERT_TRUE(route);
    domain::Request r = HttpRequest("r", "/echo");
    if (graphql) {
      r = domain::NewGraphQLRequest("g");
      r.Spec.GraphQL->URL = route->URL();
      r.Spec.GraphQL->Query = "{ a }";
      r.Spec.GraphQL->PostRequest = PythonPost("post");
    } else {
      r.Spec.HTTP->URL = route->URL();
      Part(r).PostRequest = PythonPost("post");
    }
    // Set by the sending thread and read by the test's thread through the predicate below, hence
    // atomic.
    std::atomic<bool> done{false};
    SendResult res;
    // A jthread joins when it is destroyed, so a failed assertion that leaves this scope still
    // waits for the send before r and res end.
    std::jthread send([&] {
      res = SendLive(r);
      done = true;
    });
    // Leaving has to wait until the request reached the server; earlier, the send could be stopped
    // before its exchange began, which is a different path.
    ASSERT_TRUE(route->Arrived([&] { return done.load(); }));
    // Entering another directory ends the context of the owner that the running send took when it
    // started.
    owners->Enter(dir.path() + "/elsewhere");
    // res is written by the other thread and may be read only after this.
    send.join();
    ASSERT_FALSE(res.ok());
    EXPECT_TRUE(res.Err->Is(base::kCanceled)) << res.Err->Message();
    // The text says that the workspace was closed, not merely that the client's call was
    // cancelled.
    EXPECT_EQ(res.Err->Message(), OwnerLeftError().Message());
    ASSERT_TRUE(res.Response);
    EXPECT_EQ(res.Response->Error->Message(), res.Err->Message());
    EXPECT_TRUE(scripts.calls.empty());
  }
}

TEST_F(SendTest, CookiesAreSavedEvenWhenTheSendFails) {
  // The first hop sets a cookie, the second cannot connect.
  domain::Request r = HttpRequest("r", "/redirect-to?url=http://127.0.0.1:1/&cookie=sid=1");
  SendResult res = SendLive(r);
  ASSERT_FALSE(res.ok());
  ASSERT_TRUE(res.Response);
  EXPECT_EQ(res.Response->Error->Message(), res.Err->Message());
  // The file on disk is checked, because the save after a failed exchange is what this test is
  // about. Its path depends on the workspace and the environment's id.
  auto file = cookies::File(*repo->WorkspaceDir(), catalog.active.ID());
  ASSERT_TRUE(file);
  auto text = base::ReadFile(*file);
  ASSERT_TRUE(text) << "the jar was written";
  EXPECT_NE(text->find("sid"), std::string::npos) << *text;
}

// A cookies folder that cannot be read or written costs the sends their cookies, never the sends:
// each goes on without cookies, the failure is logged once, and the damage is left as it was.
TEST_F(SendTest, AnUnusableCookieJarSendsWithoutCookiesAndLogsOnce) {
  const std::string state = base::JoinPath(*repo->WorkspaceDir(), ".state");
  const std::string folder = base::JoinPath(state, "cookies");
  const std::string jar = *cookies::File(*repo->WorkspaceDir(), catalog.active.ID());
  struct Case {
    const char* name;
    std::function<void()> damage;
    // Permission bits do not stop root, so the case that relies on them is left out when the tests
    // run as root.
    bool needsNonRoot = false;
  };
  const Case cases[] = {
      {"the cookies folder is a file",
       [&] { ASSERT_TRUE(base::WriteFileAtomic(folder, "in the way")); }},
      {"the jar file is a folder", [&] { ASSERT_TRUE(base::MkdirAll(jar)); }},
      {"the cookies folder cannot be opened",
       [&] {
         ASSERT_TRUE(base::MkdirAll(folder));
         ASSERT_EQ(::chmod(folder.c_str(), 0), 0);
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needsNonRoot && ::geteuid() == 0) continue;  // root reads any folder
    ASSERT_TRUE(base::MkdirAll(state));
    c.damage();
    // A new store and an emptied log for each case, so that exactly one error can be expected each
    // time.
    store = cookies::NewStore([this] { return repo->WorkspaceDir(); });
    service->SetCookieStore(store.get());
    logger::Clear();

    // Three sends with one store show both halves of the rule: each succeeds, and the failure is
    // still logged a single time.
    for (int send = 0; send < 3; ++send) {
      SendResult res = SendLive(HttpRequest("r", "/set-cookie?sid=1"));
      ASSERT_TRUE(res.ok()) << res.Err->Message();
      ASSERT_TRUE(res.Response);
      EXPECT_EQ(res.Response->StatusCode, 200);
      EXPECT_EQ(res.Response->Cookies.size(), 1u) << "the response still shows its Set-Cookie";
      // The first answer set sid, yet the later sends do not carry it, because no jar is in use.
      EXPECT_TRUE(res.Response->SentCookies.empty());
      EXPECT_EQ(res.Response->RequestHeaders.count("Cookie"), 0u);
    }
    int cookieErrors = 0;
    for (const logger::Log& l : logger::GetLogs()) {
      // Counts every line that mentions cookies, so a second message with other wording would fail
      // the test as well.
      if (l.Message.find("cookie") != std::string::npos) {
        ++cookieErrors;
        EXPECT_EQ(l.Level, logger::kLevelError);
        EXPECT_NE(l.Message.find("sending without cookies"), std::string::npos) << l.Message;
      }
    }
    EXPECT_EQ(cookieErrors, 1);

    ::chmod(folder.c_str(), 0700);
    // The mode is put back first so that the folder can be read again for removal. The next case
    // then starts without a state folder.
    ASSERT_TRUE(base::RemoveAll(state));
  }
}

TEST_F(SendTest, EnvironmentSaveFailureIsReportedAndNotHandedBack) {
  // Active in the catalog but unknown to the repository, so the save after extraction has no
  // stored record to change.
  domain::Environment unsaved = domain::NewEnvironment("never-created");
  catalog.active = unsaved;
  domain::Request r = HttpRequest("r", "/echo");
  Part(r).Variables = {Rule("method", "body", "$.method")};
  SendResult res = SendLive(r);
  // The exchange worked; the failed save is reported as a post-request error.
  ASSERT_TRUE(res.ok());
  ASSERT_TRUE(res.Response->PostRequestError);
  EXPECT_NE(res.Response->PostRequestError->Message().find("not found"), std::string::npos)
      << res.Response->PostRequestError->Message();
  EXPECT_EQ(catalog.replaced, 0);
  EXPECT_EQ(catalog.Active(), unsaved) << "memory keeps what the workspace holds";
}

TEST_F(SendTest, WithoutEnvironmentNothingIsExtractedButScriptsRun) {
  domain::Request r = HttpRequest("r", "/echo");
  Part(r).Variables = {Rule("method", "body", "$.method")};
  Part(r).PostRequest = PythonPost("post");
  // With no environment there is nothing to write results into, but a script can still have tests
  // to run, so it is called.
  SendResult res = service->Send(&r, nullptr);
  ASSERT_TRUE(res.ok());
  ASSERT_EQ(scripts.calls.size(), 1u);
  EXPECT_FALSE(scripts.calls[0].env);

  // With the Python action gone the rules would be next in line. Without an environment they are
  // passed over, and that is not an error.
  Part(r).PostRequest = {};
  res = service->Send(&r, nullptr);
  ASSERT_TRUE(res.ok());
  EXPECT_FALSE(res.Response->PostRequestError);
  EXPECT_EQ(catalog.replaced, 0);
}

TEST_F(SendTest, WithACallbackTheCallersRecordIsNeverWrittenByTheSend) {
  std::vector<domain::Environment> told;
  // Built without lookups, which the send can do without as long as the request has no collection
  // and no trigger.
  auto editor_service = New(
      repo.get(), nullptr, nullptr,
      [&told](const domain::Environment& env) { told.push_back(env); }, [this] { return config; });
  domain::Environment live = catalog.Active();
  const domain::Environment before = live;
  domain::Request r = HttpRequest("r", "/echo");
  Part(r).PreRequest = PythonPre("pre");
  Part(r).Variables = {Rule("method", "body", "$.method")};
  // A new service starts without a runner; the fixture's was set on its own service.
  editor_service->SetExecutor(&scripts);
  scripts.handlers["pre"] = [](const scripting::ExecParams&) {
    return Result({}, {{"from_script", "yes"}});
  };

  ASSERT_TRUE(editor_service->Send(&r, &live).ok());
  EXPECT_EQ(live, before) << "the values travel through the callback only";
  ASSERT_EQ(told.size(), 2u) << "once after the script, once after extraction";
  // The first save holds the script's key alone. The second is made from the stored record, so it
  // has that key and the extracted one.
  EXPECT_EQ(Values(told[0]).count("method"), 0u);
  EXPECT_EQ(Values(told[0]).at("from_script"), "yes");
  EXPECT_EQ(Values(told[1]).at("method"), "GET");
  EXPECT_EQ(told[1], OnDisk());
}

TEST_F(SendTest, TestRunWithoutRepositoryKeepsValuesInItsOwnEnvironment) {
  // Without a repository and callbacks, persistEnv takes its last branch and copies the send's
  // environment into the caller's.
  auto run = New(nullptr, nullptr, nullptr, nullptr, [this] { return config; });
  auto memory = cookies::NewMemoryStore();
  run->SetCookieStore(memory.get());
  EXPECT_EQ(run->Cookies(), memory.get());

  domain::Environment env = catalog.Active();
  domain::Request r = HttpRequest("r", "/echo");
  Part(r).Variables = {Rule("method", "body", "$.method")};
  SendResult res = run->Send(&r, &env);
  ASSERT_TRUE(res.ok());
  EXPECT_EQ(Values(env).at("method"), "GET");
  // The fixture's repository still exists and still holds this environment, so a write by mistake
  // would show here.
  EXPECT_EQ(Values(OnDisk()).count("method"), 0u) << "nothing reaches the workspace";
}

// What a user or another send does while a send is under way: the send's pre-request script
// runs it, after the send copied the environment and before its extraction saves.
class MeanwhileTest : public SendTest {
 protected:
  // The request extracts "method" after running fn during its pre-request step.
  domain::Request Racing(std::function<void()> fn) {
    // fn is moved into the handler, which then owns it. It runs on the sending thread, in the
    // middle of the send.
    scripts.handlers["meanwhile"] = [fn = std::move(fn)](const scripting::ExecParams&) {
      fn();
      // The script itself changes nothing, so the send's one save is the extraction after the
      // response.
      return Result();
    };
    domain::Request r = HttpRequest("r", "/echo");
    Part(r).PreRequest = PythonPre("meanwhile");
    Part(r).Variables = {Rule("method", "body", "$.method")};
    return r;
  }
  // As an editor sends: with a copy of the catalog's active environment taken now.
  SendResult SendCopy(const domain::Request& r) {
    // Nothing done to the catalog during the send reaches this copy, which is what makes the
    // send's view out of date.
    domain::Environment env = catalog.Active();
    return service->Send(&r, &env);
  }
  // As the environment editor saves.
  void UserSaves(domain::Environment env) {
    // Writes the disk and then the catalog, so that both agree before the send goes on.
    ASSERT_TRUE(repo->UpdateEnvironment(env));
    catalog.ReplaceEnvironment(env);
  }
  std::vector<std::string> EnvFiles() {
    std::vector<std::string> names;
    // Lists the folder itself, so a file that a rename left behind or a save created again would
    // be seen.
    auto entries = base::ReadDir(*repo->EntityPath("Environment"));
    if (entries) {
      for (const base::DirEntry& e : *entries) names.push_back(e.name);
    }
    return names;
  }
};

TEST_F(MeanwhileTest, ValuesTheUserSavedDuringTheSendStay) {
  domain::Request r = Racing([this] {
    domain::Environment edited = catalog.Active();
    // The send copied {keep: 1} before this row was added. Writing that copy back whole would drop
    // b, while replaying just the change to "method" keeps it.
    edited.Spec.Values.push_back(Row("b", "2"));
    UserSaves(edited);
  });
  SendResult res = SendCopy(r);
  ASSERT_TRUE(res.ok()) << res.Err->Message();
  EXPECT_FALSE(res.Response->PostRequestError);
  const std::map<std::string, std::string> want = {{"keep", "1"}, {"b", "2"}, {"method", "GET"}};
  EXPECT_EQ(Values(OnDisk()), want);
  EXPECT_EQ(Values(catalog.Active()), want);
}

TEST_F(MeanwhileTest, OverlappingSendsKeepEachOthersResults) {
  domain::Request other = HttpRequest("other", "/echo");
  Part(other).Variables = {Rule("type", "header", "Content-Type")};
  // The inner send runs from start to end inside the outer one's script and saves "type", which
  // the outer copy does not have.
  domain::Request r = Racing([&] { ASSERT_TRUE(SendCopy(other).ok()); });
  SendResult res = SendCopy(r);
  ASSERT_TRUE(res.ok()) << res.Err->Message();
  const std::map<std::string, std::string> want = {
      {"keep", "1"}, {"type", "application/json"}, {"method", "GET"}};
  // Holds both results: the outer save added "method" to the record that the inner one had stored.
  EXPECT_EQ(Values(OnDisk()), want);
  EXPECT_EQ(Values(catalog.Active()), want);
}

TEST_F(MeanwhileTest, ARenameDuringTheSendIsKept) {
  domain::Request r = Racing([this] {
    domain::Environment renamed = catalog.Active();
    // The file is named after the environment, so this moves dev.yaml to prod.yaml while the send
    // still knows the old name.
    renamed.SetName("prod");
    UserSaves(renamed);
  });
  SendResult res = SendCopy(r);
  ASSERT_TRUE(res.ok()) << res.Err->Message();
  EXPECT_FALSE(res.Response->PostRequestError);
  // Exactly one file: the save found the record by its id and did not create dev.yaml again.
  EXPECT_EQ(EnvFiles(), std::vector<std::string>{"prod.yaml"});
  EXPECT_EQ(OnDisk().GetName(), "prod");
  EXPECT_EQ(Values(OnDisk()).at("method"), "GET");
  EXPECT_EQ(catalog.Active().GetName(), "prod");
}

TEST_F(MeanwhileTest, ADeletedEnvironmentIsNotWrittenBack) {
  // Deleted from the repository during the script; the save after extraction then finds no record
  // with that id.
  domain::Request r = Racing([this] { ASSERT_TRUE(repo->DeleteEnvironment(catalog.Active())); });
  SendResult res = SendCopy(r);
  ASSERT_TRUE(res.ok());
  ASSERT_TRUE(res.Response->PostRequestError);
  EXPECT_NE(res.Response->PostRequestError->Message().find("not found"), std::string::npos)
      << res.Response->PostRequestError->Message();
  // The failed save did not create the file again.
  EXPECT_TRUE(EnvFiles().empty());
}

TEST_F(SendTest, ASendThatChangesNothingWritesNothing) {
  // A comment only survives as long as nothing rewrites the file.
  const std::string file = *repo->EntityPath("Environment") + "/dev.yaml";
  domain::Environment with_method = catalog.Active();
  // Stored beforehand with the very value the second case extracts, so that case does note a
  // change but leaves the record as it was.
  with_method.SetKey("method", "GET");
  ASSERT_TRUE(repo->UpdateEnvironment(with_method));
  catalog.ReplaceEnvironment(with_method);
  const std::string text = "# kept by hand\n" + *base::ReadFile(file);
  ASSERT_TRUE(base::WriteFileAtomic(file, text));
  // The replacement above was the test's own and must not count as a save.
  catalog.replaced = 0;

  struct Case {
    std::string what;
    std::vector<domain::Variable> rules;
  } cases[] = {
      {"no rule matches", {Rule("x", "header", "X-Missing")}},
      {"the same value again", {Rule("method", "body", "$.method")}},
  };
  for (const Case& c : cases) {
    domain::Request r = HttpRequest("r", "/echo");
    Part(r).Variables = c.rules;
    domain::Environment env = catalog.Active();
    SendResult res = service->Send(&r, &env);
    ASSERT_TRUE(res.ok()) << c.what;
    EXPECT_FALSE(res.Response->PostRequestError) << c.what;
    // Compares the whole text, so even a rewrite with equal values would show, as it would lose
    // the comment line.
    EXPECT_EQ(*base::ReadFile(file), text) << c.what;
    EXPECT_EQ(catalog.replaced, 0) << c.what;
  }
}

TEST_F(SendTest, ExtractionReadsABodyTooLargeToBeCopied) {
  // Over 32 MiB the body is not copied into the response's JSON text; the rules read the body,
  // whole: 40 MiB holds 2,207,528 items of 19 bytes, then "end".
  domain::Request r = HttpRequest("r", "/large-json?bytes=41943040");
  // An item is 16 characters, two quotes and a comma, which makes 19 bytes. The 2,207,528 items
  // take the indexes 0 to 2207527, so index 2207528 is the closing "end".
  Part(r).Variables = {Rule("first", "body", "$.items[0]"),
                       Rule("last", "body", "$.items[2207528]")};
  SendResult res = SendLive(r);
  ASSERT_TRUE(res.ok()) << res.Err->Message();
  // Empty text here shows that the copy was skipped, so the two values can only have come from the
  // body.
  EXPECT_TRUE(res.Response->JSON.empty());
  EXPECT_FALSE(res.Response->PostRequestError) << res.Response->PostRequestError->Message();
  EXPECT_EQ(Values(OnDisk()).at("first"), "0123456789abcdef");
  EXPECT_EQ(Values(OnDisk()).at("last"), "end");
}

TEST_F(SendTest, GRPCStatusRuleMatchesOKAs200) {
  auto port = testsupport::ServerPort("grpc_server", "plain");
  ASSERT_TRUE(port) << "the grpc_server fixture is not running: run the tests with ctest";
  domain::Request r = domain::NewGRPCRequest("rpc");
  r.Spec.GRPC->ServerInfo.Address = "127.0.0.1:" + std::to_string(*port);
  // The listing comes from the server itself, so no .proto file is needed.
  r.Spec.GRPC->ServerInfo.ServerReflection = true;

  auto services = service->LoadGRPCServices(&r, &catalog.active);
  ASSERT_TRUE(services) << services.error().Message();
  ASSERT_EQ(services->size(), 3u);
  EXPECT_EQ((*services)[0].Name, "Alpha");
  // Listing works without a selected method, but an example body needs one.
  EXPECT_EQ(service->GRPCExampleBody(&r, &catalog.active).error().Message(), "no method selected");
  r.Spec.GRPC->LasSelectedMethod = "/a.Alpha/Get";
  auto example = service->GRPCExampleBody(&r, &catalog.active);
  ASSERT_TRUE(example) << example.error().Message();
  EXPECT_EQ(*example, "{\n  \"name\": \"string\"\n}");

  // The server's Metadata call answers with header x-header and trailer x-trailer.
  r.Spec.GRPC->LasSelectedMethod = "/a.Echo/Metadata";
  // The call ends with code 0. The rule for 200 matches, as 200 stands for OK with gRPC, and
  // stores "h1"; the rule for 5 does not.
  r.Spec.GRPC->Variables = {Rule("meta200", "metadata", "x-header", 200),
                            Rule("trailer5", "trailers", "x-trailer", 5)};
  r.Spec.GRPC->PostRequest = SetEnvPost("set200", 200, "responseTrailers", "x-trailer");
  SendResult res = SendLive(r);
  ASSERT_TRUE(res.ok()) << res.Err->Message();
  EXPECT_EQ(res.Response->Status, "OK");
  auto values = Values(OnDisk());
  EXPECT_EQ(values.at("meta200"), "h1");
  EXPECT_EQ(values.at("set200"), "t1");
  EXPECT_EQ(values.count("trailer5"), 0u);

  // Fail answers with the code asked for, and the same trailer.
  r.Spec.GRPC->LasSelectedMethod = "/a.Echo/Fail";
  // Makes the server end the call with code 5, so the two kinds of rule swap places: 5 equals 5,
  // while 200 stands for code 0 alone.
  r.Spec.GRPC->Body = R"({"code": 5, "message": "gone"})";
  r.Spec.GRPC->Variables = {Rule("trailer5", "trailers", "x-trailer", 5),
                            Rule("meta200b", "metadata", "x-header", 200)};
  // Without this the action from the call before would still be part of the request.
  r.Spec.GRPC->PostRequest = {};
  SendResult failed = SendLive(r);
  // Whether the send counts as failed is left open; the test needs the response and the values
  // taken from it.
  ASSERT_TRUE(failed.Response);
  EXPECT_EQ(failed.Response->Status, "NotFound");
  values = Values(OnDisk());
  EXPECT_EQ(values.at("trailer5"), "t1");
  EXPECT_EQ(values.count("meta200b"), 0u);

  // An HTTP response never stands in for anything: 200 is 200, and 0 (no answer) matches 0 only.
  egress::Response http0;
  // A default response has the effective code 0.
  EXPECT_FALSE(StatusMatches(200, http0, domain::kRequestTypeHTTP));
  EXPECT_TRUE(StatusMatches(200, http0, domain::kRequestTypeGRPC));
  // 200 is the one code that stands for OK, not the whole range of success codes.
  EXPECT_FALSE(StatusMatches(201, http0, domain::kRequestTypeGRPC));
}

// ---------------------------------------------------------------------------------------------
// WebSocket connect.

// Events of a session, safe for its threads.
class WsEvents {
 public:
  // The callback keeps this, so the object must outlive the session. The tests declare it before
  // the ConnectResult, which is therefore destroyed first.
  egress::websocket::EventCallback Callback() {
    return [this](const egress::websocket::Event& e) {
      std::lock_guard lock(mu_);
      events_.push_back(e);
      cv_.notify_all();
    };
  }
  // The data of the first received text holding needle.
  std::optional<std::string> WaitReceived(std::string_view needle) {
    std::unique_lock lock(mu_);
    std::optional<std::string> found;
    // The predicate goes through all events each time, so one that came in before the wait began
    // is found at once. After ten seconds without a match the result is none.
    cv_.wait_for(lock, std::chrono::seconds(10), [&] {
      for (const auto& e : events_) {
        if (e.Dir == egress::websocket::kReceived && e.Data.find(needle) != std::string::npos) {
          found = e.Data;
          return true;
        }
      }
      return false;
    });
    return found;
  }

 private:
  // Guards events_, which the session's threads fill while the test's thread reads.
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<egress::websocket::Event> events_;
};

class ConnectTest : public SendTest {
 protected:
  void SetUp() override {
    // Comes first, because the connects use the service, catalog and configuration it builds.
    SendTest::SetUp();
    auto ws = testsupport::ServerPort("ws_server", "ws");
    ASSERT_TRUE(ws) << "the ws_server fixture is not running: run the tests with ctest";
    ws_port = *ws;
  }
  domain::Request WsRequest(std::string_view path) const {
    domain::Request r = domain::NewWebSocketRequest("ws");
    r.Spec.WebSocket->URL = "ws://127.0.0.1:" + std::to_string(ws_port) + std::string(path);
    r.Spec.WebSocket->Headers.clear();
    return r;
  }
  // The header lines the echo path saw, name to values.
  std::map<std::string, std::vector<std::string>> Seen(egress::websocket::Session& session,
                                                       WsEvents& events) {
    // The echo path answers this text with a JSON report of the headers it was sent. The wait
    // below looks for "headers" with its quotes, which the text sent here does not contain.
    EXPECT_TRUE(session.Send("text", "__handshake__"));
    std::map<std::string, std::vector<std::string>> out;
    auto report = events.WaitReceived("\"headers\"");
    if (!report) {
      ADD_FAILURE() << "no handshake report";
      return out;
    }
    const nlohmann::json parsed = nlohmann::json::parse(*report);
    for (const auto& h : parsed["headers"]) {
      // Names are put in lower case to make lookups independent of how they were sent. Values are
      // collected in a list, so a header sent twice shows up as two.
      out[base::ToLowerASCII(h[0].get<std::string>())].push_back(h[1]);
    }
    return out;
  }
  int ws_port = 0;
};

TEST_F(ConnectTest, RefusedUpgradeGivesTheResponseAndSavesTheJar) {
  domain::Request r = WsRequest("/refuse");
  WsEvents events;
  ConnectResult got = service->ConnectWebSocket(base::Context::Background(), &r, &catalog.active,
                                                events.Callback());
  // A refused upgrade is an error and yet has a response, because the server did answer the
  // handshake.
  ASSERT_TRUE(got.Err);
  EXPECT_FALSE(got.Session);
  ASSERT_TRUE(got.Response);
  EXPECT_EQ(got.Response->StatusCode, 401);
  EXPECT_EQ(got.Response->ResponseHeaders["X-Refused"], "yes");
  ASSERT_EQ(got.Response->Cookies.size(), 1u);
  EXPECT_EQ(got.Response->CookieEvents.size(), 1u);
  EXPECT_EQ(got.Response->Error->Message(), got.Err->Message());
  EXPECT_FALSE(got.Response->Timeline.empty());
  EXPECT_GT(got.Response->TimePassed.count(), 0);
  // The jar went to disk after the dial.
  auto file = cookies::File(repo->WorkspaceDir().value(), catalog.active.ID());
  ASSERT_TRUE(file);
  auto saved = base::ReadFile(*file);
  ASSERT_TRUE(saved) << saved.error().Message();
  // Shows that the cookie from the refusing answer reached the disk though no session came about.
  EXPECT_NE(saved->find("refused"), std::string::npos);

  // A null request fails before any step, so there is no response, and the empty callback is not
  // needed.
  ConnectResult invalid =
      service->ConnectWebSocket(base::Context::Background(), nullptr, nullptr, {});
  ASSERT_TRUE(invalid.Err);
  EXPECT_EQ(invalid.Err->Message(), "invalid websocket request");
  EXPECT_FALSE(invalid.Response);
}

TEST_F(ConnectTest, CollectionHeadersAndInheritedAuthUnlessTheScriptSetsHeaders) {
  domain::Collection col = domain::NewCollection("c");
  // Uses a variable from the environment, where keep is 1, to show that the collection's values
  // are substituted after they are merged in.
  col.Spec.Headers = {Row("X-Col", "{{keep}}")};
  col.Spec.Auth.Type = "token";
  col.Spec.Auth.TokenAuth = domain::TokenAuth{"tok-{{keep}}"};
  catalog.collections.push_back(col);

  domain::Request r = WsRequest("/echo");
  r.CollectionID = col.ID();
  r.Spec.WebSocket->Auth.Type = "inherit";
  r.Spec.WebSocket->Headers = {Row("X-Own", "{{randomUUID4}}")};
  {
    // The inner scope ends the first session and its events before the second connect starts.
    WsEvents events;
    ConnectResult got = service->ConnectWebSocket(base::Context::Background(), &r, &catalog.active,
                                                  events.Callback());
    ASSERT_FALSE(got.Err) << got.Err->Message();
    ASSERT_TRUE(got.Session);
    auto seen = Seen(*got.Session, events);
    EXPECT_EQ(seen["x-col"], std::vector<std::string>{"1"});
    EXPECT_EQ(seen["authorization"], std::vector<std::string>{"Bearer tok-1"});
    ASSERT_EQ(seen["x-own"].size(), 1u);
    // The request's own header held a built-in variable, which was replaced by a generated UUID.
    EXPECT_TRUE(base::IsUUID(seen["x-own"][0]));
    // 101 is the status of an accepted upgrade.
    EXPECT_EQ(got.Response->StatusCode, 101);
    EXPECT_EQ(got.Response->RequestHeaders["X-Col"], "1");
    got.Session->Close();
  }

  r.Spec.WebSocket->PreRequest = PythonPre("edit headers");
  scripts.handlers["edit headers"] = [](const scripting::ExecParams&) {
    scripting::ExecResult res;
    res.Request = scripting::RequestChanges{};
    res.Request->Headers = std::vector<scripting::Pair>{{"X-Script", "s"}};
    return base::Result<scripting::ExecResult>(res);
  };
  WsEvents events;
  ConnectResult got = service->ConnectWebSocket(base::Context::Background(), &r, &catalog.active,
                                                events.Callback());
  ASSERT_FALSE(got.Err) << got.Err->Message();
  auto seen = Seen(*got.Session, events);
  EXPECT_EQ(seen["x-script"], std::vector<std::string>{"s"});
  EXPECT_EQ(seen.count("x-col"), 0u);
  // The inherited auth is gone together with the collection's headers. An HTTP send differs here:
  // it drops the headers but still resolves the auth.
  EXPECT_EQ(seen.count("authorization"), 0u);
  ASSERT_EQ(scripts.calls.size(), 1u);
  // Scripts of a WebSocket request are told the protocol "http".
  EXPECT_EQ(scripts.calls[0].params.Protocol, "http");
  ASSERT_EQ(StepNames(*got.Response).front(), "Pre-request");
}

TEST_F(ConnectTest, TheBuiltInEchoURLGetsNothingOfTheCollection) {
  domain::Collection col = domain::NewCollection("c");
  // The collection offers an Authorization value twice, as a plain header and through its auth, so
  // the checks below cover both ways it could be sent.
  col.Spec.Headers = {Row("Authorization", "Bearer col-secret")};
  col.Spec.Auth.Type = "token";
  col.Spec.Auth.TokenAuth = domain::TokenAuth{"inherited-token"};
  catalog.collections.push_back(col);
  domain::Request r = WsRequest("/echo");
  r.CollectionID = col.ID();
  r.Spec.WebSocket->Auth.Type = "inherit";
  r.Spec.WebSocket->Headers = {Row("X-Own", "mine")};

  // Prepared for the built-in URL (blanks around it too): only the request's own header.
  for (std::string url : {std::string(domain::kEchoWebSocketURL),
                          "  " + std::string(domain::kEchoWebSocketURL) + "\n"}) {
    domain::WebSocketRequestSpec own = *r.Spec.WebSocket;
    own.URL = url;
    // Asks for the prepared request without dialling, so the test needs no connection to the
    // public echo address.
    const domain::WebSocketRequestSpec prepared = service->webSocketSpec(own, &col, nullptr);
    const auto sent = egress::websocket::flatten(egress::websocket::requestHeaders(prepared, ""));
    EXPECT_EQ(sent.count("Authorization"), 0u) << url;
    EXPECT_EQ(sent.at("X-Own"), "mine");
    // The "inherit" type was not replaced by the collection's token auth either.
    EXPECT_NE(prepared.Auth.Type, "token");
  }

  // The same request at the peer's URL sends both.
  WsEvents events;
  ConnectResult got = service->ConnectWebSocket(base::Context::Background(), &r, &catalog.active,
                                                events.Callback());
  ASSERT_FALSE(got.Err) << got.Err->Message();
  auto seen = Seen(*got.Session, events);
  // One value and not two: the inherited auth takes the place of the collection's own
  // Authorization header.
  ASSERT_EQ(seen["authorization"].size(), 1u);
  EXPECT_EQ(seen["authorization"][0], "Bearer inherited-token");
  EXPECT_EQ(seen["x-own"], std::vector<std::string>{"mine"});
  got.Session->Close();
}

TEST_F(ConnectTest, PreRequestFailureAndSkip) {
  domain::Request r = WsRequest("/echo");
  r.Spec.WebSocket->PreRequest = PythonPre("skip");
  scripts.handlers["skip"] = [](const scripting::ExecParams&) {
    scripting::ExecResult res;
    res.Skip = true;
    res.SkipReason = "not now";
    res.Tests = {{"t", true, ""}};
    return base::Result<scripting::ExecResult>(res);
  };
  // An empty callback will do, as no session is opened that could have events.
  ConnectResult skipped =
      service->ConnectWebSocket(base::Context::Background(), &r, &catalog.active, {});
  ASSERT_TRUE(skipped.Err);
  // The wording says "connection" where a plain send says "request".
  EXPECT_EQ(skipped.Err->Message(), "the pre-request script skipped this connection: not now");
  EXPECT_FALSE(skipped.Session);
  ASSERT_TRUE(skipped.Response);
  EXPECT_EQ(skipped.Response->ScriptTests.size(), 1u);
  // The pre-request step alone: no dial was tried.
  EXPECT_EQ(skipped.Response->Timeline.size(), 1u);

  scripts.handlers["skip"] = [](const scripting::ExecParams&) {
    return base::Result<scripting::ExecResult>(base::Fail("boom"));
  };
  ConnectResult failed =
      service->ConnectWebSocket(base::Context::Background(), &r, &catalog.active, {});
  ASSERT_TRUE(failed.Err);
  EXPECT_NE(failed.Err->Message().find("boom"), std::string::npos) << failed.Err->Message();
  EXPECT_FALSE(failed.Session);
  ASSERT_TRUE(failed.Response && failed.Response->Error);
}

TEST_F(ConnectTest, ConnectTimeoutOfTheRequest) {
  config.Spec.General.RequestTimeoutSec = 30;
  domain::Request r = WsRequest("/slow");
  // The request's own limit comes before the general one set above.
  r.Spec.WebSocket->Settings.ConnectTimeoutSec = 1;
  const auto t0 = std::chrono::steady_clock::now();
  ConnectResult got = service->ConnectWebSocket(base::Context::Background(), &r, nullptr, {});
  const auto took = std::chrono::steady_clock::now() - t0;
  ASSERT_TRUE(got.Err);
  // The kind of the error separates a time-out from a connect that failed for another reason.
  EXPECT_TRUE(got.Err->Is(base::kDeadlineExceeded)) << got.Err->Message();
  // The peer answers after 3 s: the request's second, not the general 30, ended the connect.
  EXPECT_GE(took, std::chrono::milliseconds(900));
}

TEST_F(ConnectTest, WebSocketOptionsFromConfigurationAndRequest) {
  domain::WebSocketRequestSpec spec;
  config.Spec.General.RequestTimeoutSec = 30;
  config.Spec.General.ResponseSizeMb = 3;
  config.Spec.General.VaidateTLSCertificates = false;
  config.Spec.General.SendTavlenAgentHeader = false;
  auto o = service->webSocketOptions(spec, "env-1");
  // This request sets no limit of its own, so the general 30 seconds apply.
  EXPECT_EQ(o.ConnectTimeout, std::chrono::seconds(30));
  EXPECT_EQ(o.PingInterval, base::Duration{0});
  // The setting is in megabytes and the limit in bytes: 3 × 1048576 = 3145728.
  EXPECT_EQ(o.ReadLimit, 3 * 1048576);
  // The inverse of the setting: checking certificates switched off means insecure.
  EXPECT_TRUE(o.Insecure);
  EXPECT_FALSE(o.Compression);
  EXPECT_EQ(o.UserAgent, "");
  EXPECT_EQ(o.Cookies, store.get());
  EXPECT_EQ(o.EnvID, "env-1");

  // The request now has a limit of its own, and its 5 seconds win over the general 30.
  spec.Settings = {.ConnectTimeoutSec = 5, .PingIntervalSec = 10, .Compression = true};
  config.Spec.General.ResponseSizeMb = 0;
  config.Spec.General.VaidateTLSCertificates = true;
  config.Spec.General.SendTavlenAgentHeader = true;
  o = service->webSocketOptions(spec, "");
  EXPECT_EQ(o.ConnectTimeout, std::chrono::seconds(5));
  EXPECT_EQ(o.PingInterval, std::chrono::seconds(10));
  // A size of 0 is passed on as 0 and not replaced by a default.
  EXPECT_EQ(o.ReadLimit, 0);
  EXPECT_FALSE(o.Insecure);
  EXPECT_TRUE(o.Compression);
  // Only the start is compared, so the test does not depend on what follows it.
  EXPECT_TRUE(o.UserAgent.starts_with("Tavlen/"));
}

TEST_F(ConnectTest, ResolveTextLeavesTheEnvironmentAlone) {
  catalog.active.Spec.Values.push_back(Row("name", "world"));
  const domain::Environment before = catalog.active;
  std::string got = service->ResolveText("hi {{name}} {{randomUUID4}} {{keep}}", &catalog.active);
  ASSERT_TRUE(got.starts_with("hi world ")) << got;
  EXPECT_TRUE(got.ends_with(" 1")) << got;
  // "hi world " is 9 characters long, so the UUID starts at index 9 and takes 36 characters.
  EXPECT_TRUE(base::IsUUID(got.substr(9, 36))) << got;
  // The generated UUID was not added to the caller's rows.
  EXPECT_EQ(catalog.active, before);

  // Without an environment the built-in variable is still replaced, while the unknown name stays
  // in the text as it was written.
  std::string bare = service->ResolveText("hi {{name}} {{randInt}}", nullptr);
  EXPECT_TRUE(bare.starts_with("hi {{name}} ")) << bare;
  EXPECT_EQ(bare.find("{{randInt}}"), std::string::npos) << bare;
}

}  // namespace
}  // namespace tavlen::sender
