/*
 * Drives Runner::Run over whole test cases and checks the statuses, messages, attempts, captures,
 * events and saved environments that come out. RunnerTest gives the runner an in-memory request
 * source and a ScriptedSender, whose answer depends on the request's name and on how often that
 * name was sent. A test fills the scripts, runs a case, then reads the returned Run and what the
 * sender recorded. Sends may outlive the step that began them, so the sender locks its maps and
 * counts finished sends atomically. The last test uses the real send service and a loopback HTTP
 * server instead.
 */
#include "internal/testrun/runner.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "base/file.hpp"
#include "internal/testrun/new_sender.hpp"
#include "tests/support/test_servers.hpp"

namespace tavlen::testrun {
namespace {

using namespace std::chrono_literals;

class MemorySource : public RequestSource {
 public:
  std::vector<domain::Request> AllRequests() override { return requests; }
  // Compares the exact ID and gives a copy of the first match, or nullopt when there is none.
  std::optional<domain::Request> RequestByID(std::string_view id) override {
    for (const auto& r : requests) {
      if (r.ID() == id) return r;
    }
    return std::nullopt;
  }
  // Has no lock, so tests add requests before a run starts and leave the vector alone while it may
  // be read.
  std::vector<domain::Request> requests;
};

// A send held until the test lets it go; the test learns when it has begun.
struct Hold {
  // Reports its arrival before it waits, so awaitEntered can return while the send is still parked
  // here. Both waits test a flag, so a release that comes first lets enter pass straight through.
  void enter() {
    std::unique_lock lock(mu);
    entered = true;
    cv.notify_all();
    cv.wait(lock, [&] { return released; });
  }
  void awaitEntered() {
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return entered; });
  }
  void release() {
    std::lock_guard lock(mu);
    released = true;
    // Wakes all waiters, since several sends may be parked on one Hold, as in the time-out test.
    cv.notify_all();
  }
  std::mutex mu;
  std::condition_variable cv;
  // Both flags are guarded by mu and only go from false to true, so a released Hold stops no later
  // send.
  bool entered = false;
  bool released = false;
};

// Answers by request name: each call of a name takes the next script (the last one repeats).
class ScriptedSender : public Sender {
 public:
  struct Script {
    base::Duration delay{0};
    int64_t status = 200;
    std::string body;
    // Ends the send with this error alone: no response is built and finished is not raised.
    std::optional<std::string> err;
    // Travels inside a response that still has its status and body.
    std::optional<std::string> post_err;
    // Written into the environment given to Send after the delay, even when err is set. Send then
    // needs a non-null env.
    std::vector<std::pair<std::string, std::string>> set_env;
    // Waits for the owner's context to end (a minute at most) and answers whether it did.
    std::shared_ptr<std::promise<bool>> until_owner_ends;
    // Held before the delay until the test releases it, whatever the owner's context does.
    std::shared_ptr<Hold> hold;
  };
  // Chooses the script under the lock but waits and answers outside it, so one held send blocks
  // neither other sends nor Calls.
  SendOutcome Send(const domain::Request& request, domain::Environment* env,
                   const sender::Owner& owner) override {
    // A name without scripts keeps these defaults: status 200, an empty body and no delay.
    Script s;
    {
      std::lock_guard lock(mu);
      auto& list = scripts[request.GetName()];
      // Counted before any wait, so Calls already shows a send that has only begun. n is the
      // number of earlier calls.
      const size_t n = calls[request.GetName()]++;
      // With two scripts, calls 0, 1 and 2 take entries 0, 1 and 1. The empty check comes first
      // because size() - 1 would wrap around on an empty list.
      if (!list.empty()) s = list[std::min(n, list.size() - 1)];
      // Adds one entry for each call, empty when the request has no Request part. Spec.HTTP itself
      // must be set.
      seen_headers.push_back(request.Spec.HTTP->Request ? request.Spec.HTTP->Request->Headers
                                                        : std::vector<domain::KeyValue>{});
    }
    if (s.until_owner_ends) {
      // A promise accepts a value only once, so a script with until_owner_ends must serve a single
      // send and not a retry.
      s.until_owner_ends->set_value(owner.Context.WaitFor(std::chrono::minutes(1)));
      return SendOutcome{.Response = std::nullopt, .Err = base::Error("cancelled")};
    }
    if (s.hold) s.hold->enter();
    std::this_thread::sleep_for(s.delay);
    for (const auto& [k, v] : s.set_env) setVar(env, k, v);
    SendOutcome out;
    if (s.err) {
      out.Err = base::Error(*s.err);
      return out;
    }
    egress::Response r;
    r.StatusCode = s.status;
    r.Body = s.body;
    if (s.post_err) r.PostRequestError = base::Error(*s.post_err);
    out.Response = std::move(r);
    // Raised after the environment was written and the response built, so a test that sees the
    // count knows that work is over. Sends that end in err or in the cancelled branch return
    // earlier and are not counted.
    finished.fetch_add(1);
    return out;
  }
  int Calls(const std::string& name) {
    std::lock_guard lock(mu);
    return static_cast<int>(calls[name]);
  }

  // Guards scripts, calls and seen_headers inside Send. Tests fill scripts without it, so they do
  // that while no send is choosing one.
  std::mutex mu;
  std::map<std::string, std::vector<Script>> scripts;
  std::map<std::string, size_t> calls;
  std::vector<std::vector<domain::KeyValue>> seen_headers;
  std::atomic<int> finished{0};
};

domain::TestAssertion StatusIs(int code) {
  domain::TestAssertion a;
  a.Target = "status";
  a.Op = "eq";
  a.Value = base::yaml::Node::Int(code);
  return a;
}

// Leaves retry, time-out, captures and overrides at their defaults; tests set them on the returned
// step.
domain::TestStep Step(std::string id, std::string ref, std::vector<domain::TestAssertion> a = {}) {
  domain::TestStep s;
  s.ID = std::move(id);
  s.Request.Ref = std::move(ref);
  s.Assert = std::move(a);
  return s;
}

// Builds a new source, sender and runner for each test. The runner's configuration points at src
// and its callbacks capture the fixture, so runner is declared last and is therefore destroyed
// before the members it uses.
class RunnerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"login", "get", "slow", "cleanup"}) {
      src.requests.push_back(domain::NewHTTPRequest(name));
    }
    sender = std::make_shared<ScriptedSender>();
    Config c;
    // Gives out the same sender each time, so scripts, call counts and seen headers carry over
    // from one run to the next within a test.
    c.NewSender = [this] { return sender; };
    c.Requests = &src;
    c.SaveEnv = [this](const domain::Environment& env) -> base::Status {
      // Recorded before the error is returned, so a save that fails shows up in saved as well.
      saved.push_back(env);
      if (save_error) return base::Fail(*save_error);
      return base::Ok();
    };
    runner = New(std::move(c));
  }
  domain::TestCase Case(std::vector<domain::TestStep> steps) {
    domain::TestCase tc = domain::NewTestCase("flow");
    tc.Spec.Steps = std::move(steps);
    return tc;
  }
  // Renders each step as id:status:message. A step with no message ends in a colon, as in
  // "a:passed:".
  static std::vector<std::string> Statuses(const testrun::Run& r) {
    std::vector<std::string> out;
    for (const auto& s : r.Steps) out.push_back(s.StepID + ":" + s.Status + ":" + s.Message);
    return out;
  }

  MemorySource src;
  std::shared_ptr<ScriptedSender> sender;
  std::vector<domain::Environment> saved;
  std::optional<std::string> save_error;
  std::unique_ptr<Runner> runner;
};

TEST_F(RunnerTest, RetriesUntilAPassWithTheDelayBetween) {
  sender->scripts["get"] = {{.status = 500}, {.status = 500}, {.status = 200}};
  domain::TestStep step = Step("a", "get", {StatusIs(200)});
  // Two retries after the first attempt, 100ms apart, allow three attempts in all.
  step.Retry = domain::TestRetry{2, 100ms};
  const auto t0 = std::chrono::steady_clock::now();
  testrun::Run r = runner->Run(base::Context::Background(), Case({step}), {});
  const auto took = std::chrono::steady_clock::now() - t0;
  ASSERT_EQ(r.Steps.size(), 1u);
  EXPECT_EQ(r.Steps[0].Status, "passed");
  EXPECT_EQ(r.Steps[0].Attempts, 3);
  // Three attempts have two waits of 100ms between them. Only a lower bound is checked, since a
  // busy machine may take longer.
  EXPECT_GE(took, 200ms);
  EXPECT_EQ(r.Status, "passed");

  sender->calls.clear();
  // One script repeats for each call, so all three attempts get 500 and the last failure becomes
  // the step's result.
  sender->scripts["get"] = {{.status = 500}};
  r = runner->Run(base::Context::Background(), Case({step}), {});
  EXPECT_EQ(r.Steps[0].Attempts, 3);
  EXPECT_EQ(r.Steps[0].Status, "failed");
  EXPECT_EQ(r.Steps[0].Message, "1 of 1 assertions failed");
  EXPECT_EQ(r.Status, "failed");

  // Calls is compared with 1 below, so the three calls of the run before must be forgotten first.
  sender->calls.clear();
  sender->scripts["get"] = {{.status = 200}};
  r = runner->Run(base::Context::Background(), Case({step}), {});
  EXPECT_EQ(r.Steps[0].Attempts, 1);
  EXPECT_EQ(sender->Calls("get"), 1);
}

TEST_F(RunnerTest, TimeOutsAndTheirFallback) {
  // The send answers only once both runs are over: each time-out ends its step first, however
  // busy the machine.
  auto hold = std::make_shared<Hold>();
  sender->scripts["slow"] = {{.hold = hold}};
  domain::TestStep step = Step("a", "slow");
  step.Timeout = 2s;
  testrun::Run r = runner->Run(base::Context::Background(), Case({step}), {});
  EXPECT_EQ(r.Steps[0].Status, "error");
  EXPECT_EQ(r.Steps[0].Message, "no response within 2s");

  // This step sets no time-out of its own, so the one in the case's options applies, and the
  // message names that value.
  domain::TestCase tc = Case({Step("b", "slow")});
  tc.Spec.Options.Timeout = 100ms;
  r = runner->Run(base::Context::Background(), tc, {});
  EXPECT_EQ(r.Steps[0].Message, "no response within 100ms");
  EXPECT_EQ(r.Status, "error");
  // Both sends are still parked on this one Hold, and a single release lets both go. Their script
  // copies share ownership of it, so it lives until they have left.
  hold->release();
}

TEST_F(RunnerTest, CancellationDuringASendAndADelay) {
  // The send is held until the run has returned, and the retry waits an hour: a run that waited
  // for either would never return, so its return is the verdict, however busy the machine.
  sender->scripts["get"] = {{.status = 500}};
  for (bool during_delay : {false, true}) {
    auto hold = std::make_shared<Hold>();
    sender->scripts["slow"] = {{.hold = hold}};
    // In the delay round the 500 fails the assertion and puts the step into its retry wait. In the
    // other round the step is stuck inside its send.
    domain::TestStep first = during_delay ? Step("a", "get", {StatusIs(200)}) : Step("a", "slow");
    if (during_delay) first.Retry = domain::TestRetry{3, std::chrono::hours(1)};
    domain::TestCase tc = Case({first, Step("b", "get")});
    tc.Spec.Setup = {Step("s", "login")};
    tc.Spec.Teardown = {Step("t", "cleanup")};
    auto ctx = base::Context::Background().WithCancel();
    // finished is not reset between rounds, so each round counts from where it started.
    const int answered = sender->finished.load();
    std::jthread cancel([&, ctx] {
      if (during_delay) {
        // Setup's answer, then the first attempt's 500: the retry's wait is next.
        while (sender->finished.load() < answered + 2) std::this_thread::sleep_for(1ms);
      } else {
        // Cancelling only once the send has begun makes step a "cancelled"; a cancel before that
        // would leave it "skipped".
        hold->awaitEntered();
      }
      ctx.Cancel();
    });
    testrun::Run r = runner->Run(ctx, tc, {});
    // Must follow Run, or the send could answer before the cancellation is seen. In the round
    // without a delay three sends finish in the end: setup, teardown and this one. Step b is
    // skipped and adds nothing.
    hold->release();
    // The held send ends now; its count must not reach the next round's.
    if (!during_delay) {
      while (sender->finished.load() < answered + 3) std::this_thread::sleep_for(1ms);
    }
    // The step in progress is cancelled, the one not yet begun is skipped, and teardown still runs
    // to a pass.
    EXPECT_EQ(Statuses(r), (std::vector<std::string>{"s:passed:", "a:cancelled:run cancelled",
                                                     "b:skipped:run cancelled", "t:passed:"}))
        << during_delay;
    EXPECT_EQ(r.Status, "cancelled");
  }

  auto done = base::Context::Background().WithCancel();
  // Cancelled before Run is called: setup and main steps are skipped without a send, while
  // teardown runs all the same.
  done.Cancel();
  domain::TestCase tc = Case({Step("a", "get")});
  tc.Spec.Setup = {Step("s", "login")};
  tc.Spec.Teardown = {Step("t", "cleanup")};
  testrun::Run r = runner->Run(done, tc, {});
  EXPECT_EQ(Statuses(r), (std::vector<std::string>{"s:skipped:run cancelled",
                                                   "a:skipped:run cancelled", "t:passed:"}));
  EXPECT_EQ(r.Status, "cancelled");
}

TEST_F(RunnerTest, SelectionAbortAndContinueOnFailure) {
  sender->scripts["get"] = {{.status = 500}};
  domain::TestCase tc =
      Case({Step("a", "login"), Step("b", "get", {StatusIs(200)}), Step("c", "login")});
  Options only;
  // Steps left out of the selection are skipped without spoiling the verdict, so the run still
  // passes although b would have failed.
  only.Only = {"a"};
  testrun::Run r = runner->Run(base::Context::Background(), tc, only);
  EXPECT_EQ(Statuses(r), (std::vector<std::string>{"a:passed:", "b:skipped:not selected",
                                                   "c:skipped:not selected"}));
  EXPECT_EQ(r.Status, "passed");

  // With no selection b runs and fails, and c is skipped with a message that names b.
  r = runner->Run(base::Context::Background(), tc, {});
  EXPECT_EQ(Statuses(r)[2], "c:skipped:step b did not pass");

  // An abort reason wins over the selection.
  tc.Spec.Setup = {Step("s", "get", {StatusIs(200)})};
  r = runner->Run(base::Context::Background(), tc, only);
  // Setup results come first, so index 1 is step a. It is selected, yet the failed setup step
  // keeps it from running.
  EXPECT_EQ(Statuses(r)[1], "a:skipped:setup step s did not pass");

  tc.Spec.Setup.clear();
  tc.Spec.Steps[1].ContinueOnFailure = true;
  // The flag on b lets c run, but b's failure still decides the run's status.
  r = runner->Run(base::Context::Background(), tc, {});
  EXPECT_EQ(Statuses(r)[2], "c:passed:");
  EXPECT_EQ(r.Status, "failed");
  tc.Spec.Steps[1].ContinueOnFailure = false;
  tc.Spec.Options.ContinueOnFailure = true;
  // The same effect now comes from the case's options, with the flag on the step itself off.
  r = runner->Run(base::Context::Background(), tc, {});
  EXPECT_EQ(Statuses(r)[2], "c:passed:");

  for (auto& s : tc.Spec.Steps) s.Disabled = true;
  r = runner->Run(base::Context::Background(), tc, {});
  EXPECT_EQ(r.Status, "passed");
  // Counts lists only statuses that occurred: three disabled steps give a single entry, and a run
  // with nothing but skipped steps passes.
  EXPECT_EQ(r.Counts(), (std::map<std::string, int>{{"skipped", 3}}));
}

TEST_F(RunnerTest, BodyCutCapturesAndPostRequestErrors) {
  sender->scripts["get"] = {{.body = std::string(70000, 'x')}};
  sender->scripts["login"] = {{.body = R"({"token": "t-1"})"}};
  sender->scripts["slow"] = {{.post_err = "boom"}};
  domain::TestStep get = Step("big", "get");
  domain::TestStep login = Step("login", "login", {StatusIs(500)});
  // One path exists in the body and the other does not. Both captures are expected in the result,
  // the missing one included.
  login.Capture = {{"token", "body", "", "$.token"}, {"missing", "body", "", "$.none"}};
  domain::TestStep use = Step("use", "get");
  use.With = domain::TestStepOverrides{};
  use.With->Headers = {{"Authorization", "Bearer {{token}}"}};
  domain::TestStep missing = Step("miss", "login");
  missing.Capture = {{"nothing", "body", "", "$.nope"}};
  domain::TestCase tc = Case({get, login, use, missing, Step("post", "slow")});
  // Several steps here are meant to fail; without this the first of them would cause the later
  // ones to be skipped.
  tc.Spec.Options.ContinueOnFailure = true;
  testrun::Run r = runner->Run(base::Context::Background(), tc, {});
  ASSERT_EQ(r.Steps.size(), 5u);
  ASSERT_TRUE(r.Steps[0].Response);
  // The kept body is cut to 65536 bytes, while Size still reports the 70000 that arrived.
  EXPECT_EQ(r.Steps[0].Response->Body.size(), 65536u);
  EXPECT_TRUE(r.Steps[0].Response->Truncated);
  EXPECT_EQ(r.Steps[0].Response->Size, 70000);
  // Captures are taken after failed assertions too.
  EXPECT_EQ(r.Steps[1].Status, "failed");
  // This step has a failed assertion and a missing capture, and the assertion is the one its
  // message reports.
  EXPECT_EQ(r.Steps[1].Message, "1 of 1 assertions failed");
  ASSERT_EQ(r.Steps[1].Captures.size(), 2u);
  EXPECT_EQ(r.Steps[1].Captures[0].Value, "t-1");
  EXPECT_EQ(r.Steps[3].Status, "failed");
  // With no assertion to fail, the missing capture alone fails the step and supplies the message.
  EXPECT_EQ(r.Steps[3].Message, "capture nothing: not found");
  // A response did arrive, but the post-request error makes the step an error, not a failure.
  EXPECT_EQ(r.Steps[4].Status, "error");
  EXPECT_EQ(r.Steps[4].Message, "post-request: boom");
  // The run has both failed and error steps, and error takes precedence in its status.
  EXPECT_EQ(r.Status, "error");
  // The override reached the copy that was sent; the placeholder stays for the send service.
  bool found = false;
  for (const auto& hs : sender->seen_headers) {
    for (const auto& h : hs) found |= h.Key == "Authorization" && h.Value == "Bearer {{token}}";
  }
  EXPECT_TRUE(found);
}

TEST_F(RunnerTest, SavingTheEnvironment) {
  domain::Environment env = domain::NewEnvironment("dev");
  domain::KeyValue kv;
  kv.Key = "token";
  kv.Value = "old";
  kv.Enable = true;
  env.Spec.Values = {kv};
  domain::TestCase tc = Case({Step("a", "login")});
  tc.Spec.Options.PersistEnv = true;
  Options opts;
  opts.Env = env;
  testrun::Run r = runner->Run(base::Context::Background(), tc, opts);
  // PersistEnv is on, but the send changed no variable, so there is nothing to save.
  EXPECT_TRUE(saved.empty());
  EXPECT_EQ(r.EnvName, "dev");

  sender->scripts["login"] = {{.set_env = {{"token", "new"}}}};
  r = runner->Run(base::Context::Background(), tc, opts);
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0].Spec.Values[0].Value, "new");
  // The run works on its own copy: the new value reaches SaveEnv, while the environment the caller
  // passed keeps the old one.
  EXPECT_EQ(opts.Env->Spec.Values[0].Value, "old");
  EXPECT_EQ(r.Status, "passed");

  save_error = "disk full";
  // The step itself passes again; the failed save alone turns the run into an error and fills the
  // run's message.
  r = runner->Run(base::Context::Background(), tc, opts);
  EXPECT_EQ(r.Message, "save environment: disk full");
  EXPECT_EQ(r.Status, "error");
}

TEST_F(RunnerTest, EventsAndJSON) {
  sender->scripts["get"] = {{.status = 404, .err = "refused"}};
  std::vector<std::pair<int, std::string>> events;
  std::vector<StepResult> kept;
  Options opts;
  // Step events carry a step, and the run's final event carries only the run, so Step must be
  // tested before either is read. In the expected list kind 0 is a step starting, 1 a step ending
  // and 2 the run ending.
  opts.OnEvent = [&](const Event& e) {
    if (e.Step) {
      events.emplace_back(static_cast<int>(e.Kind), e.Step->StepID + ":" + e.Step->Status);
      // Copies the step as it was at the event, so the first entry still says "running" after the
      // step has ended.
      kept.push_back(*e.Step);
    } else {
      events.emplace_back(static_cast<int>(e.Kind), e.Run->Status);
    }
  };
  domain::TestCase tc = Case({Step("a", "login"), Step("b", "get"), Step("c", "nowhere")});
  // Step b ends in an error, and c must still run to reach its unknown request.
  tc.Spec.Options.ContinueOnFailure = true;
  testrun::Run r = runner->Run(base::Context::Background(), tc, opts);
  EXPECT_EQ(events, (std::vector<std::pair<int, std::string>>{{0, "a:running"},
                                                              {1, "a:passed"},
                                                              {0, "b:running"},
                                                              {1, "b:error"},
                                                              {0, "c:running"},
                                                              {1, "c:error"},
                                                              {2, "error"}}));
  EXPECT_EQ(kept[0].Status, "running");
  EXPECT_EQ(r.Steps[1].Message, "refused");
  EXPECT_EQ(r.Steps[2].Message, "request \"nowhere\" not found");
  // The lookup fails before anything is sent, so no attempt is counted.
  EXPECT_EQ(r.Steps[2].Attempts, 0);

  nlohmann::json j = r;
  EXPECT_EQ(j["caseName"], "flow");
  // No environment was given, so the key is left out and not written as empty text.
  EXPECT_FALSE(j.contains("envName"));
  EXPECT_TRUE(j["duration"].is_number_integer());
  // The dot shows that the start time is written with a fraction of a second.
  EXPECT_TRUE(j["started"].get<std::string>().find('.') != std::string::npos);
  EXPECT_EQ(j["steps"][0]["request"]["protocol"], "http");
  EXPECT_EQ(j["steps"][0]["response"]["status"], 200);
  EXPECT_FALSE(j["steps"][0]["response"].contains("truncated"));
  // A count of zero is left out of the JSON, just as a body that was not cut has no "truncated"
  // key.
  EXPECT_FALSE(j["steps"][2].contains("attempts"));
  EXPECT_EQ(j["steps"][2]["message"], "request \"nowhere\" not found");
}

// A send the step gives up on is ended, whether at the step's time-out or at the run's stop: the
// context it was given ends.
TEST_F(RunnerTest, ASendTheStepGivesUpOnIsEnded) {
  for (const bool stop : {false, true}) {
    SCOPED_TRACE(stop ? "the run stopped" : "the step timed out");
    // Each round needs its own promise, since one can be fulfilled only once.
    auto ended = std::make_shared<std::promise<bool>>();
    std::future<bool> answer = ended->get_future();
    sender->scripts["slow"] = {{.until_owner_ends = ended}};
    domain::TestStep step = Step("a", "slow");
    if (!stop) step.Timeout = 50ms;
    const base::Context ctx = base::Context::Background().WithCancel();
    std::jthread stopper;
    if (stop) {
      // Waits for the send to begin before it cancels. If the step were stopped earlier, nothing
      // would be sent, the promise would stay unset and answer.get() would block.
      stopper = std::jthread([this, ctx] {
        while (sender->Calls("slow") == 0) std::this_thread::sleep_for(1ms);
        ctx.Cancel();
      });
    }
    testrun::Run r = runner->Run(ctx, Case({step}), {});
    EXPECT_EQ(r.Steps[0].Status, stop ? "cancelled" : "error");
    // Waits for the send's own answer: true means its context ended within the minute.
    EXPECT_TRUE(answer.get());
    // Assigning an empty jthread joins the old one, so the thread is gone before the counts are
    // cleared.
    stopper = {};
    std::lock_guard lock(sender->mu);
    // The stopper polls for a count above zero; one left over from this round would make the next
    // cancel too early.
    sender->calls.clear();
  }
}

// A send that ends after Run has returned touches only what it owns; its result is dropped.
TEST_F(RunnerTest, AbandonedSendOutlivesTheRun) {
  // The send sleeps 300ms against a time-out of 50ms, so it is still asleep when Run returns and
  // writes "late" into its environment well after that.
  sender->scripts["slow"] = {{.delay = 300ms, .set_env = {{"late", "1"}}}};
  domain::TestStep step = Step("a", "slow");
  step.Timeout = 50ms;
  {
    testrun::Run r = runner->Run(base::Context::Background(), Case({step}), {});
    EXPECT_EQ(r.Steps[0].Status, "error");
  }
  // Destroys the runner while the send is normally still asleep, so the send has to finish without
  // it.
  runner.reset();
  // Polls for up to 60 seconds, which leaves a slow machine ample room; normally the wait is over
  // after about 300ms.
  for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
       sender->finished.load() == 0 && std::chrono::steady_clock::now() < end;)
    std::this_thread::sleep_for(10ms);
  EXPECT_EQ(sender->finished.load(), 1);
}

}  // namespace
}  // namespace tavlen::testrun

namespace tavlen::testrun {
namespace {

// The whole way through the send service against the loopback HTTP server: a setup step captures
// a value from a JSON body, the main step sends it in a header, a teardown step runs last.
TEST(RunnerEndToEndTest, CaptureThenSendThroughTheSendService) {
  auto port = testsupport::ServerPort("http_server", "http");
  ASSERT_TRUE(port) << "the http_server fixture is not running: run the tests with ctest";
  auto url = [&](std::string_view path) { return testsupport::ServerURL("http", *port, path); };
  MemorySource src;
  auto add = [&](std::string name, std::string path) {
    domain::Request r = domain::NewHTTPRequest(std::move(name));
    r.Spec.HTTP->Method = "GET";
    r.Spec.HTTP->URL = url(path);
    // Starts from an empty list, so X-Token can come only from the step's override.
    r.Spec.HTTP->Request->Headers.clear();
    src.requests.push_back(std::move(r));
  };
  add("token", "/echo/tok-42");
  add("use", "/echo/use");
  add("bye", "/echo/bye");
  Config c;
  // A request of the workspace that names a file outside it.
  auto outside = base::TempDir::Make();
  ASSERT_TRUE(outside);
  const std::string key = base::JoinPath(outside->path(), "id_key");
  ASSERT_TRUE(base::WriteFileAtomic(key, "PRIVATE"));
  add("upload", "/echo/upload");
  src.requests.back().Spec.HTTP->Method = "PUT";
  src.requests.back().Spec.HTTP->Request->Body.Type = "binary";
  // The body is read from a file in a temporary directory, which lies outside the workspace path
  // given to BodyFiles below.
  src.requests.back().Spec.HTTP->Request->Body.BinaryFilePath = key;
  auto files = std::make_shared<egress::BodyFiles>(
      "", [] { return base::Result<std::string>("/nonexistent/workspace"); });
  // The lookup refers to src, which must therefore outlive the runner and its sends.
  c.NewSender = NewSender([&](std::string_view id) { return src.RequestByID(id); },
                          [](std::string_view) { return std::optional<domain::Collection>(); },
                          nullptr, files, [] { return false; });
  c.Requests = &src;
  auto runner = New(std::move(c));

  domain::TestCase tc = domain::NewTestCase("e2e");
  domain::TestStep setup = Step("login", "token", {StatusIs(200)});
  // The server reports the path it was asked for as "target", so token becomes "/echo/tok-42".
  setup.Capture = {{"token", "body", "", "$.target"}};
  domain::TestStep use = Step("use", "use", {StatusIs(200)});
  use.With = domain::TestStepOverrides{};
  use.With->Headers = {{"X-Token", "{{token}}"}};
  domain::TestAssertion sent;
  sent.Target = "text";
  sent.Op = "contains";
  // This step asks for /echo/use, so the other path can appear in the reply only through the
  // X-Token header. That shows the send service replaced {{token}}, which the scripted sender
  // leaves as it is.
  sent.Value = base::yaml::Node::Text("/echo/tok-42");
  use.Assert.push_back(sent);
  tc.Spec.Setup = {setup};
  tc.Spec.Steps = {use};
  tc.Spec.Teardown = {Step("bye", "bye", {StatusIs(200)})};
  testrun::Run r = runner->Run(base::Context::Background(), tc, {});
  ASSERT_EQ(r.Steps.size(), 3u);
  for (const auto& s : r.Steps) EXPECT_EQ(s.Status, "passed") << s.StepID << ": " << s.Message;
  EXPECT_EQ(r.Steps[0].Captures[0].Value, "/echo/tok-42");
  EXPECT_EQ(r.Status, "passed");

  // A run reads body files only as the application's own sends do.
  domain::TestCase upload = domain::NewTestCase("upload");
  upload.Spec.Steps = {Step("up", "upload", {StatusIs(200)})};
  testrun::Run refused = runner->Run(base::Context::Background(), upload, {});
  ASSERT_EQ(refused.Steps.size(), 1u);
  EXPECT_NE(refused.Steps[0].Status, "passed");
  // The message must name the refused file, so that the user can tell which one to pick again.
  EXPECT_NE(refused.Steps[0].Message.find("the request reads " + key +
                                          ", outside the workspace: pick it again to allow it"),
            std::string::npos)
      << refused.Steps[0].Message;
}

}  // namespace
}  // namespace tavlen::testrun
