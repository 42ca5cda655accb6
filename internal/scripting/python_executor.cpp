/*
 * Runs scripts on a Python server over HTTP and reports whether that server is usable. Init comes
 * first: it starts the server through the engine or relies on one started by hand, then polls its
 * health answer until it is good, and keeps what that answer says about memory bounds and
 * sandboxing. Execute then builds the JSON for a run, waits for a turn shared by the executors on
 * the same port, and maps the reply to a result or an error. When a token is held, health answers
 * and runs alike depend on the peer's proof that it knows the token.
 */
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "base/duration.hpp"
#include "base/format.hpp"
#include "base/strings.hpp"
#include "internal/logger/logger.hpp"
#include "internal/scripting/engine.hpp"
#include "internal/scripting/executor.hpp"
#include "internal/scripting/local_http.hpp"
#include "internal/scripting/wire.hpp"

namespace tavlen::scripting {
namespace {

// The "environment" object of a run: the name, and the usable values with later keys winning;
// no values at all give null, values that are all unusable an empty object.
OrderedJSON EnvironmentJSON(const domain::Environment* env) {
  // Without an environment this gives {"name": "", "vars": null}. Two usable values for the key
  // "host", "a" and then "b", leave "b".
  OrderedJSON out = OrderedJSON::object();
  out["name"] = env ? env->MetaData.Name : "";
  if (!env || env->Spec.Values.empty()) {
    out["vars"] = nullptr;
    return out;
  }
  OrderedJSON vars = OrderedJSON::object();
  for (const domain::KeyValue& kv : env->Spec.Values) {
    if (kv.Usable()) vars[kv.Key] = kv.Value;
  }
  out["vars"] = std::move(vars);
  return out;
}

// The turns of every executor of this process that talks to one port: all of them share the
// server's runs at once.
class Turns {
 public:
  // Entries are never erased, and std::map keeps its elements in place when others are added, so
  // the returned reference stays valid after the lock is released.
  static Turns& ForPort(int port) {
    static std::mutex mu;
    static std::map<int, Turns> all;
    std::lock_guard lock(mu);
    return all[port];
  }

  // Waits for a turn until ctx ends; false then.
  bool Take(const base::Context& ctx) {
    // A free turn is taken even when ctx has already ended, since ctx is looked at only while none
    // is free. Each true result must be matched by one Give, or the port has one turn fewer for
    // the rest of the process.
    std::unique_lock lock(mu_);
    while (free_ == 0) {
      if (ctx.Done()) return false;
      // ctx has no condition of ours to wake: look again now and then.
      cv_.wait_for(lock, std::chrono::milliseconds(50));
    }
    --free_;
    return true;
  }
  void Give() {
    {
      std::lock_guard lock(mu_);
      ++free_;
    }
    // Notifying after the inner block has released mu_ means that the woken waiter does not run
    // straight into a held lock.
    cv_.notify_one();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int free_ = kRunsAtOnce;
};

// For version 2, [1, 2] matches, while ["2"], [2.0] and a bare 2 do not. A server that sends no
// list is thus treated as one that lacks the version.
bool ListsVersion(const nlohmann::json& api, int version) {
  if (!api.is_array()) return false;
  for (const nlohmann::json& v : api) {
    if (v.is_number_integer() && v.get<int64_t>() == version) return true;
  }
  return false;
}

}  // namespace

// The language is compared without regard to case, so "Python" works too.
base::Result<std::unique_ptr<Executor>> GetExecutor(std::string_view language,
                                                    const domain::ScriptingConfig& cfg,
                                                    std::shared_ptr<ExecutorEngine> engine) {
  if (base::ToLowerASCII(language) == "python") {
    return std::unique_ptr<Executor>(std::make_unique<PythonExecutor>(cfg, std::move(engine)));
  }
  return base::Fail(base::Sprintf("unknown scripting executor: %s", language));
}

PythonExecutor::PythonExecutor(domain::ScriptingConfig cfg, std::shared_ptr<ExecutorEngine> engine)
    : cfg_(std::move(cfg)), engine_(std::move(engine)) {
  // A server started by hand holds the token of the settings; a Docker start makes its own.
  if (!cfg_.UseDocker) token_ = cfg_.Token;
}

std::string PythonExecutor::url(std::string_view path) const {
  return base::Sprintf("http://%s:%d%s", kExecutorHost, cfg_.Port, path);
}

// Makes a new challenge for each request, so that the proof in an earlier answer does not fit this
// one. The caller keeps the challenge and hands it to checkProof with the answer. Without a token
// neither the header nor the challenge is set.
LocalRequest PythonExecutor::healthRequest(std::string* challenge) const {
  LocalRequest req;
  req.URL = url("/health");
  req.Timeout = kClientTimeout;
  if (!token_.empty()) {
    auto fresh = newToken();
    *challenge = fresh ? *fresh : std::string();
    req.Headers.emplace_back(std::string(kChallengeHeader), *challenge);
  }
  return req;
}

// The proof is computed from the token and the challenge, so the health request never carries the
// token itself. An empty challenge, left when newToken failed, cannot be proved, and neither can
// an answer other than 200. The header's name is matched without regard to case, its value
// exactly.
base::Status PythonExecutor::checkProof(const LocalResponse& res,
                                        const std::string& challenge) const {
  if (token_.empty()) return base::Ok();
  if (res.Status == 200 && !challenge.empty()) {
    for (const auto& [name, value] : res.Headers) {
      if (base::EqualFoldASCII(name, kProofHeader) && value == ExecutorProof(token_, challenge)) {
        return base::Ok();
      }
    }
  }
  return base::Fail(
      base::Error(
          base::Sprintf("the program on %s:%d did not prove that it is the script server holding "
                        "Tavlen's token; restart it from Settings > Scripting",
                        kExecutorHost, cfg_.Port))
          .WithKind(kIdentityFailed));
}

namespace {

// A text of the health answer, cut to what one status line can show.
std::string HealthText(const nlohmann::json& health, std::string_view key) {
  // A missing key and a value that is not a string both give an empty text, so callers need no
  // check of their own.
  auto it = health.find(key);
  if (it == health.end() || !it->is_string()) return {};
  std::string text = it->get<std::string>();
  constexpr size_t kMost = 300;
  if (text.size() > kMost) {
    // The cut must not split a UTF-8 character. If bytes 298 to 300 form one character, n steps
    // back from 300 to 298 and the whole character is left out.
    size_t n = kMost;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    text = text.substr(0, n) + "…";
  }
  return text;
}

}  // namespace

// With Docker the engine brings the server up and the health check gets a watch on it, so that
// waiting can take the server's end into account. Without Docker nothing is started, and the check
// runs with the shorter-lived means of a plain budget and no watch.
base::Status PythonExecutor::Init(const base::Context& ctx, const domain::ScriptingConfig& cfg) {
  logger::Info(base::Sprintf("Python executor config port: %d", cfg.Port));
  if (cfg.UseDocker) {
    TAVLEN_TRY(initWithDocker(ctx, cfg));
    // The engine's port may take connections before the server does (a container's published
    // port does): the server may still be starting.
    ServerWatch server = engine_->startWatch(ctx, kContainerName);
    // It took connections already: whether it ended is asked only once the budget is spent.
    server.ask_after_timeout = true;
    TAVLEN_TRY(HealthCheck(ctx, start_timeout_, &server));
    // Reached only after the health check has passed, so the engine is not told of a server that
    // is too old, unproved or refusing to run scripts.
    engine_->ServerAnswered();
    return base::Ok();
  }
  if (token_.empty()) {
    return base::Fail(base::Sprintf(
        "the script server needs a token: set one under Settings > Scripting and start the "
        "server with TAVLEN_EXECUTOR_TOKEN=<token> PORT=%d python3 -I executor/server.py",
        cfg_.Port));
  }
  return HealthCheck(ctx, kHealthBudget);
}

base::Status PythonExecutor::HealthCheck(const base::Context& ctx,
                                         std::chrono::milliseconds budget) {
  return HealthCheck(ctx, budget, nullptr);
}

// Transport errors, statuses other than 200 and unreadable JSON are retried until the wait gives
// up. A failed proof, a missing API version and refused isolation end the check at once, because
// asking again would not change them.
base::Status PythonExecutor::HealthCheck(const base::Context& ctx, std::chrono::milliseconds budget,
                                         const ServerWatch* server) {
  ServerWait wait(server, budget, base::Sprintf("answered the health check on port %d", cfg_.Port),
                  "it answered");
  nlohmann::json health;
  for (;;) {
    std::optional<base::Error> failure;
    std::string challenge;
    // Built anew in each round, so every attempt has its own challenge.
    const LocalRequest req = healthRequest(&challenge);
    auto res = LocalExchange(ctx, req);
    // Only a 200 has to carry the proof; a 503 from a server still starting is an ordinary failure
    // and is retried.
    if (res && res->Status == 200) {
      // Something else on the port: asking again does not make it the server.
      TAVLEN_TRY(checkProof(*res, challenge));
    }
    if (!res) {
      failure = res.error();
    } else if (res->Status != 200) {
      failure = base::Error(base::Sprintf("health check returned %s", res->StatusLine));
    } else {
      // With exceptions turned off, malformed text comes back as a discarded value. Requiring an
      // object here also matters further down, where health.value would throw on any other type.
      health = nlohmann::json::parse(res->Body, nullptr, false);
      if (health.is_discarded() || !health.is_object()) {
        auto parsed = ParseExecResult(res->Body);  // only for the parser's message
        failure = base::Errorf("reading health check: %w",
                               parsed ? base::Error("expected a JSON object") : parsed.error());
      }
    }
    if (!failure) break;
    // When the caller has ended the wait, its own failure is returned without the claim that the
    // server is not answering.
    if (ctx.Done()) return base::Fail(*failure);
    // Once the budget is spent the last failure is the reason reported; before that, GoOn can end
    // the wait with a reason of its own.
    base::Status go_on = wait.Expired() ? base::Fail(*failure) : wait.GoOn(ctx);
    if (!go_on) {
      return base::Fail(base::Errorf("python executor is not answering on port %d: %w", cfg_.Port,
                                     go_on.error()));
    }
    ctx.WaitFor(kHealthInterval);
  }
  // A missing "api" becomes null, which lists no version and leads to the message that the server
  // is too old.
  if (ListsVersion(health.value("api", nlohmann::json()), kAPIVersion)) {
    auto bound = health.find("memory_bound");
    const bool cgroup =
        bound != health.end() && bound->is_string() && bound->get<std::string>() == kMemoryByCgroup;
    // Anything but the exact cgroup value, including no value at all, counts as the weaker bound
    // by limits, and only then is a reason kept.
    memory_bound_ = cgroup ? kMemoryByCgroup : kMemoryByLimits;
    memory_bound_why_ = cgroup ? std::string() : HealthText(health, "memory_bound_why");
    return readIsolation(health);
  }
  const std::string who = cfg_.UseDocker ? "image " + cfg_.DockerImage : "the script server";
  std::string version;
  if (auto it = health.find("version"); it != health.end() && it->is_string()) {
    version = it->get<std::string>();
  }
  return base::Fail(base::Sprintf(
      "%s is too old (version %q) for this Tavlen; update it to a version that supports "
      "scripting API v%d",
      who, version, kAPIVersion));
}

// Stores what the health answer says about isolation before deciding whether the start may go on,
// so the fields are up to date even when this fails.
base::Status PythonExecutor::readIsolation(const nlohmann::json& health) {
  const std::string isolation = HealthText(health, "isolation");
  std::string problem = HealthText(health, "isolation_problem");
  // unsandboxed_ doubles as the flag and the reason, so the reason must not be empty: otherwise an
  // unsandboxed server that gives none would look like a sandboxed one.
  if (problem.empty()) problem = "the server does not say why";
  unsandboxed_ = isolation == "unsandboxed" ? problem : std::string();
  // Cleared first so that a repeated health check replaces the list instead of adding to it.
  limits_lowered_.clear();
  if (auto lowered = health.find("limits_lowered");
      lowered != health.end() && lowered->is_array()) {
    for (const nlohmann::json& item : *lowered) {
      // The list comes from the server, so its length is bounded at 16 texts; items that are not
      // strings do not count towards that.
      if (item.is_string() && limits_lowered_.size() < 16) {
        // HealthText looks up a key, so the item is wrapped in a small object to get the same cut
        // at 300 bytes.
        limits_lowered_.push_back(HealthText(nlohmann::json{{"t", item}}, "t"));
      }
    }
  }
  if (isolation != "refused") return base::Ok();
  // The server runs no script: every run would fail with this, so the start does.
  const std::string how =
      cfg_.UseDocker ? "to run them unsandboxed anyway, allow that under Settings > Scripting"
                     : base::Sprintf("start it with %s=1 to run them unsandboxed anyway",
                                     kAllowUnsandboxedEnv);
  return base::Fail(base::Sprintf(
      "the script server runs no script, since it cannot sandbox them: %s; %s", problem, how));
}

// Asks once, with no retry and a time limit of its own, and leaves the stored isolation and memory
// fields alone. It takes no turn, so it need not wait behind the runs under way from this process.
base::Status PythonExecutor::Alive(const base::Context& ctx) {
  std::string challenge;
  LocalRequest req = healthRequest(&challenge);
  req.Timeout = kAliveLimit;
  auto res = LocalExchange(ctx, req);
  if (!res) return base::Fail(res.error());
  if (res->Status != 200) {
    return base::Fail(base::Sprintf("health check returned %s", res->StatusLine));
  }
  return checkProof(*res, challenge);
}

base::Result<ExecResult> PythonExecutor::Execute(const base::Context& ctx, std::string_view script,
                                                 const ExecParams& params) {
  std::string phase = params.Phase;
  // A run that has a response to look at is taken as a post script, one without as a pre script,
  // unless the caller names the phase.
  if (phase.empty()) phase = params.Res ? kPhasePost : kPhasePre;
  std::string protocol = params.Protocol.empty() ? std::string(kProtocolHTTP) : params.Protocol;

  OrderedJSON body = OrderedJSON::object();
  body["phase"] = phase;
  body["protocol"] = protocol;
  body["script"] = script;
  body["timeout_ms"] = kScriptTimeoutMS;
  body["environment"] = EnvironmentJSON(params.Env);
  // A missing request is sent as null, while a missing response leaves its key out altogether.
  body["request"] = params.Req ? ToJSON(*params.Req) : OrderedJSON();
  if (params.Res) body["response"] = ToJSON(*params.Res);

  LocalRequest req;
  req.Method = "POST";
  req.URL = url("/v2/execute");
  req.Timeout = client_timeout_;
  req.Headers.emplace_back("Content-Type", "application/json");
  if (!token_.empty()) req.Headers.emplace_back(std::string(kTokenHeader), token_);
  // A body that cannot be written as JSON fails here, before a turn is taken, so there is none to
  // give back.
  try {
    req.Body = DumpJSON(body);
  } catch (const std::exception& e) {
    return base::Fail(base::Sprintf("failed to marshal request: %s", e.what()));
  }
  req.HasBody = true;

  // A run waits for its turn without a limit of its own: the wait is no failure of the run.
  Turns& turns = Turns::ForPort(cfg_.Port);
  if (!turns.Take(ctx)) {
    return base::Fail(base::Errorf(
        "the run ended while it waited for its turn at the python executor (%d runs at once): %w",
        kRunsAtOnce, ctx.Err().value_or(base::Error(base::kCanceled))));
  }
  // With a token, the run goes out only on a connection whose peer proved it holds the token.
  std::string challenge;
  // healthRequest fills challenge before the exchange starts, and the lambda reads it by reference
  // once the answer is in. A failed check means that neither the script nor the token header is
  // sent.
  auto res =
      token_.empty()
          ? LocalExchange(ctx, req)
          : LocalExchangeChecked(
                ctx, healthRequest(&challenge),
                [&](const LocalResponse& answer) { return checkProof(answer, challenge); }, req);
  // The turn goes back as soon as the exchange is over, before the reply is examined. The returns
  // below all come after this line; one placed between Take and here would lose the turn.
  turns.Give();
  if (!res) {
    // Passed on unwrapped, since the peer was reached and the message already says what to do.
    if (res.error().Is(kIdentityFailed)) return base::Fail(res.error());
    // Out of time: say whose limit it was, not that the server could not be reached.
    if (res.error().Is(base::kDeadlineExceeded) && !ctx.Done()) {
      return base::Fail(base::Errorf(
          "the python executor did not answer within the client's limit of %s for one run: %w",
          base::FormatDuration(client_timeout_), res.error()));
    }
    // Here the caller's context has ended, by cancellation or by its own deadline, so neither the
    // server nor the client's limit is blamed.
    if (res.error().Is(base::kDeadlineExceeded) || res.error().Is(base::kCanceled)) {
      if (ctx.Done()) {
        return base::Fail(
            base::Errorf("the run at the python executor ended with its caller: %w", res.error()));
      }
    }
    if (res.error().Is(kBodyReadFailed)) {
      return base::Fail(base::Errorf("failed to read response: %w", res.error()));
    }
    return base::Fail(base::Errorf("failed to reach the python executor: %w", res.error()));
  }
  switch (res->Status) {
    case 200: {
      auto result = ParseExecResult(res->Body);
      if (!result) return base::Fail(base::Errorf("failed to parse response: %w", result.error()));
      return result;
    }
    case 401:
      return base::Fail(
          "the python executor rejected Tavlen's token; restart it from Settings > Scripting");
    case 404:
      return base::Fail(base::Sprintf(
          "the python executor does not support scripting API v%d; update it", kAPIVersion));
    default:
      break;
  }
  // The body need not be JSON. {"message": "busy"} reads as "python executor: busy"; a body
  // without a usable message falls through to the status line and the raw text.
  nlohmann::json answer = nlohmann::json::parse(res->Body, nullptr, false);
  if (answer.is_object()) {
    auto it = answer.find("message");
    if (it != answer.end() && it->is_string() && !it->get<std::string>().empty()) {
      return base::Fail(base::Sprintf("python executor: %s", it->get<std::string>()));
    }
  }
  return base::Fail(base::Sprintf("python executor returned %s: %s", res->StatusLine,
                                  base::TrimSpace(res->Body)));
}

}  // namespace tavlen::scripting
