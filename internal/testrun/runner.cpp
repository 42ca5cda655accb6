#include "internal/testrun/runner.hpp"

#include <cstdlib>
#include <set>

#include "base/channel.hpp"
#include "base/encoding.hpp"
#include "base/format.hpp"
#include "base/thread.hpp"
#include "internal/variables/variables.hpp"

namespace tavlen::testrun {
namespace {

using Clock = std::chrono::steady_clock;
using json = nlohmann::json;

int64_t Nanos(base::Duration d) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(d).count();
}

RequestSummary Summarize(const domain::Request& r) {
  RequestSummary s{r.ID(), RefOf(r), r.MetaData.Type, "", ""};
  if (r.Spec.HTTP) {
    s.Method = r.Spec.HTTP->Method;
    s.URL = r.Spec.HTTP->URL;
  } else if (r.Spec.GraphQL) {
    s.URL = r.Spec.GraphQL->URL;
  } else if (r.Spec.WebSocket) {
    s.URL = r.Spec.WebSocket->URL;
  } else if (r.Spec.GRPC) {
    s.Method = r.Spec.GRPC->LasSelectedMethod;
    s.URL = r.Spec.GRPC->ServerInfo.Address;
  }
  return s;
}

// One run: the record being built, the scope and the sender all belong to the run's thread.
class Execution {
 public:
  Execution(const Config& config, const domain::TestCase& tc, const Options& options)
      : config_(config), tc_(tc), options_(options) {}

  testrun::Run Go(const base::Context& ctx) {
    run_.ID = base::NewUUID();
    run_.CaseID = tc_.ID();
    run_.CaseName = tc_.GetName();
    run_.Status = std::string(kRunning);
    run_.Started = base::Now();
    const auto t0 = Clock::now();
    if (options_.Env) {
      run_.EnvName = options_.Env->GetName();
      scope_ = newScope(&*options_.Env);
    } else {
      domain::Environment empty;
      empty.ApiVersion = "v1";
      empty.Kind = "Environment";
      scope_ = newScope(&empty);
    }
    sender_ = config_.NewSender ? config_.NewSender() : nullptr;
    // One set of built-in variables serves all the run's test variables.
    StringMap dynamic;
    for (const auto& [k, v] : variables::GetVariables()) dynamic[k] = v;
    scope_.setTestVars(tc_.Spec.Variables, config_.Getenv, dynamic);

    const std::set<std::string> only(options_.Only.begin(), options_.Only.end());
    std::string abort;
    for (const domain::TestStep& step : tc_.Spec.Setup) {
      std::string reason = procedure(ctx, "setup", abort, step);
      abort = reason;
      if (abort.empty() && !Good(run_.Steps.back().Status)) {
        abort = "setup step " + step.ID + " did not pass";
      }
    }
    for (const domain::TestStep& step : tc_.Spec.Steps) {
      if (abort.empty() && !only.empty() && !only.contains(step.ID)) {
        skip("steps", step, "not selected");
        continue;
      }
      abort = procedure(ctx, "steps", abort, step);
      if (abort.empty() && !Good(run_.Steps.back().Status) && !step.ContinueOnFailure &&
          !tc_.Spec.Options.ContinueOnFailure) {
        abort = "step " + step.ID + " did not pass";
      }
    }
    const base::Context teardown = options_.Teardown.value_or(base::Context::Background());
    for (const domain::TestStep& step : tc_.Spec.Teardown) {
      procedure(teardown, "teardown", "", step);
    }

    if (tc_.Spec.Options.PersistEnv && options_.Env && config_.SaveEnv && scope_.changed()) {
      domain::Environment fresh = copyEnv(*options_.Env);
      scope_.applyChanges(&fresh);
      if (auto saved = config_.SaveEnv(fresh); !saved) {
        run_.Message = "save environment: " + saved.error().Message();
      }
    }
    run_.Duration = std::chrono::duration_cast<base::Duration>(Clock::now() - t0);
    run_.Status = runStatus(ctx);
    if (options_.OnEvent) {
      Event e;
      e.Kind = EventKind::RunFinished;
      e.Run = &run_;
      options_.OnEvent(e);
    }
    return std::move(run_);
  }

 private:
  static bool Good(std::string_view status) { return status == kPassed || status == kSkipped; }

  std::string name(const domain::TestStep& step) const {
    if (!step.Name.empty()) return step.Name;
    if (!step.Request.Ref.empty()) return step.Request.Ref;
    return step.ID;
  }

  void finished(const StepResult& r) {
    run_.Steps.push_back(r);
    if (options_.OnEvent) {
      Event e;
      e.Kind = EventKind::StepFinished;
      e.Step = r;
      options_.OnEvent(e);
    }
  }

  void skip(const std::string& section, const domain::TestStep& step, const std::string& why) {
    StepResult r;
    r.Section = section;
    r.StepID = step.ID;
    r.Name = name(step);
    r.Status = std::string(kSkipped);
    r.Message = why;
    finished(r);
  }

  std::string procedure(const base::Context& ctx, const std::string& section,
                        const std::string& abort, const domain::TestStep& step) {
    if (!abort.empty()) {
      skip(section, step, abort);
      return abort;
    }
    if (step.Disabled) {
      skip(section, step, "disabled");
      return "";
    }
    if (ctx.Done()) {
      skip(section, step, "run cancelled");
      return "run cancelled";
    }
    StepResult r;
    r.Section = section;
    r.StepID = step.ID;
    r.Name = name(step);
    r.Status = std::string(kRunning);
    if (options_.OnEvent) {
      Event e;
      e.Kind = EventKind::StepStarted;
      e.Step = r;
      options_.OnEvent(e);
    }
    runStep(ctx, step, r);
    finished(r);
    return r.Status == kCancelled ? "run cancelled" : "";
  }

  void runStep(const base::Context& ctx, const domain::TestStep& step, StepResult& r) {
    const auto t0 = Clock::now();
    struct Stamp {
      StepResult& r;
      Clock::time_point t0;
      ~Stamp() { r.Duration = std::chrono::duration_cast<base::Duration>(Clock::now() - t0); }
    } stamp{r, t0};

    if (!config_.Requests) {
      r.Status = std::string(kError);
      r.Message = "no request source";
      return;
    }
    auto request = Resolve(*config_.Requests, step.Request.ID, step.Request.Ref);
    if (!request) {
      r.Status = std::string(kError);
      r.Message = request.error().Message();
      return;
    }
    r.Request = Summarize(*request);
    const base::Duration timeout =
        step.Timeout.count() > 0 ? step.Timeout : tc_.Spec.Options.Timeout;
    const int64_t attempts = step.Retry ? std::max<int64_t>(step.Retry->Count, 0) + 1 : 1;
    const base::Duration delay = step.Retry ? step.Retry->Delay : base::Duration{0};

    std::optional<egress::Response> last;
    for (int64_t n = 1; n <= attempts; ++n) {
      if (n > 1 && !wait(ctx, delay)) {
        r.Status = std::string(kCancelled);
        r.Message = "run cancelled";
        break;
      }
      r.Attempts = n;
      last = attempt(ctx, *request, timeout, step, r);
      if (r.Status == kPassed || r.Status == kCancelled) break;
    }
    if (last && r.Status != kError && r.Status != kCancelled) {
      auto [captures, values] = Capture(&*last, step.Capture);
      r.Captures = captures;
      for (const auto& [k, v] : values) scope_.vars[k] = v;
      for (const CaptureResult& c : captures) {
        if (!c.Error.empty() && r.Status == kPassed) {
          r.Status = std::string(kFailed);
          r.Message = base::Sprintf("capture %s: %s", c.Var, c.Error);
        }
      }
    }
  }

  // Waits the delay; false when the run was cancelled first.
  static bool wait(const base::Context& ctx, base::Duration delay) {
    if (delay <= base::Duration{0}) return !ctx.Done();
    return !ctx.WaitFor(delay);
  }

  std::optional<egress::Response> attempt(const base::Context& ctx, const domain::Request& request,
                                          base::Duration timeout, const domain::TestStep& step,
                                          StepResult& r) {
    // The send thread owns its copies: an abandoned send may outlive the run.
    auto copy = std::make_shared<domain::Request>(request);
    applyOverrides(copy.get(), step.With ? &*step.With : nullptr);
    StringMap step_vars;
    if (step.With) step_vars = scope_.stepVars(step.With->Variables);
    auto env = std::make_shared<domain::Environment>(scope_.stepEnv(&step_vars));
    const StringMap before = snapshot(*env);

    auto slot = std::make_shared<base::Channel<SendOutcome>>(1);
    std::shared_ptr<Sender> sender = sender_;
    // The step's own context under its owner's: a send the step gives up on (its time-out, the
    // run's stop) is ended, not left on the wire.
    const sender::Owner owner{options_.Owner.Workspace, options_.Owner.Context.WithCancel()};
    base::StartBackground("testrun-send", [sender, copy, env, slot, owner] {
      SendOutcome out;
      if (sender) {
        out = sender->Send(*copy, env.get(), owner);
      } else {
        out.Err = base::Error("no sender");
      }
      slot->TrySend(std::move(out));
    });

    const base::Context limit = timeout > base::Duration{0} ? ctx.WithTimeout(timeout) : ctx;
    std::optional<SendOutcome> got;
    while (!(got = slot->ReceiveFor(std::chrono::milliseconds(5)))) {
      if (limit.Done()) {
        got = slot->TryReceive();
        if (!got) break;
      }
    }
    r.Response.reset();
    r.Assertions.clear();
    r.Message.clear();
    if (!got) {
      if (ctx.Done()) {
        r.Status = std::string(kCancelled);
        r.Message = "run cancelled";
      } else {
        r.Status = std::string(kError);
        r.Message = base::Sprintf("no response within %v", timeout);
      }
      owner.Context.Cancel();
      limit.Cancel();
      return std::nullopt;
    }
    if (timeout > base::Duration{0}) limit.Cancel();
    scope_.merge(before, *env);

    std::vector<AssertionResult> script;
    if (got->Response) {
      for (const egress::TestResult& t : got->Response->ScriptTests) {
        AssertionResult a;
        a.Source = std::string(kSourceScript);
        a.Path = t.Name;
        a.Passed = t.Passed;
        a.Message = t.Error;
        script.push_back(std::move(a));
      }
    }
    if (got->Err || !got->Response) {
      r.Status = std::string(kError);
      r.Message = got->Err ? got->Err->Message() : "no response";
      r.Assertions = std::move(script);
      return std::nullopt;
    }
    const egress::Response& resp = *got->Response;
    ResponseSummary sum;
    sum.Status = resp.EffectiveStatusCode();
    sum.Size = resp.Size > 0 ? resp.Size : static_cast<int64_t>(resp.Body.size());
    sum.Time = resp.TimePassed;
    sum.Headers = resp.ResponseHeaders;
    sum.Body = resp.Body.substr(0, kMaxSummaryBody);
    sum.Truncated = resp.Body.size() > kMaxSummaryBody;
    r.Response = std::move(sum);

    std::vector<domain::TestAssertion> asserts = step.Assert;
    // Step variables join the scope for the expected values.
    scope expanded = scope_;
    for (const auto& [k, v] : step_vars) expanded.vars[k] = v;
    r.Assertions = Evaluate(&resp, asserts, &expanded);
    r.Assertions.insert(r.Assertions.end(), script.begin(), script.end());
    int failed = 0;
    for (const auto& a : r.Assertions) failed += !a.Passed;
    if (resp.PostRequestError) {
      r.Status = std::string(kError);
      r.Message = "post-request: " + resp.PostRequestError->Message();
    } else if (failed > 0) {
      r.Status = std::string(kFailed);
      r.Message = base::Sprintf("%d of %d assertions failed", failed, r.Assertions.size());
    } else {
      r.Status = std::string(kPassed);
    }
    return resp;
  }

  testrun::Status runStatus(const base::Context& ctx) const {
    if (ctx.Done()) return std::string(kCancelled);
    bool failed = false;
    for (const StepResult& s : run_.Steps) {
      if (s.Status == kError || s.Status == kCancelled) return std::string(kError);
      if (s.Status == kFailed) failed = true;
    }
    if (failed) return std::string(kFailed);
    if (!run_.Message.empty()) return std::string(kError);
    return std::string(kPassed);
  }

  const Config& config_;
  const domain::TestCase& tc_;
  const Options& options_;
  testrun::Run run_;
  scope scope_;
  std::shared_ptr<Sender> sender_;
};

}  // namespace

std::map<std::string, int> Run::Counts() const {
  std::map<std::string, int> out;
  for (const StepResult& s : Steps) ++out[s.Status];
  return out;
}

void to_json(json& j, const RequestSummary& r) {
  j = json{{"id", r.ID}, {"name", r.Name}, {"protocol", r.Protocol}};
  if (!r.Method.empty()) j["method"] = r.Method;
  if (!r.URL.empty()) j["url"] = r.URL;
}

void to_json(json& j, const ResponseSummary& r) {
  j = json{{"status", r.Status}, {"size", r.Size}, {"time", Nanos(r.Time)}};
  if (!r.Headers.empty()) j["headers"] = r.Headers;
  if (!r.Body.empty()) j["body"] = r.Body;
  if (r.Truncated) j["truncated"] = true;
}

void to_json(json& j, const StepResult& r) {
  j = json{{"section", r.Section}, {"stepId", r.StepID}, {"name", r.Name}, {"status", r.Status}};
  if (r.Attempts) j["attempts"] = r.Attempts;
  if (r.Duration.count()) j["duration"] = Nanos(r.Duration);
  if (r.Request) j["request"] = *r.Request;
  if (r.Response) j["response"] = *r.Response;
  if (!r.Assertions.empty()) j["assertions"] = r.Assertions;
  if (!r.Captures.empty()) j["captures"] = r.Captures;
  if (!r.Message.empty()) j["message"] = r.Message;
}

void to_json(json& j, const Run& r) {
  j = json{{"id", r.ID}, {"caseId", r.CaseID}, {"caseName", r.CaseName}};
  if (!r.EnvName.empty()) j["envName"] = r.EnvName;
  j["status"] = r.Status;
  j["started"] = base::FormatRFC3339(r.Started, true);
  j["duration"] = Nanos(r.Duration);
  j["steps"] = r.Steps;
  if (!r.Message.empty()) j["message"] = r.Message;
}

Runner::Runner(Config config) : config_(std::move(config)) {
  if (!config_.Getenv) {
    config_.Getenv = [](std::string_view name) {
      const char* v = std::getenv(std::string(name).c_str());
      return std::string(v ? v : "");
    };
  }
}

testrun::Run Runner::Run(const base::Context& ctx, const domain::TestCase& tc,
                         const Options& options) const {
  return Execution(config_, tc, options).Go(ctx);
}

std::unique_ptr<Runner> New(Config config) { return std::make_unique<Runner>(std::move(config)); }

}  // namespace tavlen::testrun
