#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.hpp"
#include "base/result.hpp"
#include "internal/domain/global_config.hpp"
#include "internal/scripting/exec_params.hpp"
#include "internal/scripting/exec_result.hpp"
#include "internal/scripting/local_http.hpp"

// The program's side of the script executor: a local HTTP server that runs Python scripts and
// answers with what they did.
namespace tavlen::scripting {

// The protocol version this program speaks; /v2/execute carries it.
inline constexpr int kAPIVersion = 2;
// What every run asks the executor to limit a script to.
inline constexpr int64_t kScriptTimeoutMS = 10000;
// The whole exchange of one request to the executor.
inline constexpr std::chrono::seconds kClientTimeout{15};
// Runs the script server runs at once; a run waits here for one of these turns before its
// exchange (and its clock) starts, since a run waiting at the server would spend its time there.
inline constexpr int kRunsAtOnce = 16;
inline constexpr std::chrono::seconds kHealthBudget{10};
inline constexpr std::chrono::milliseconds kHealthInterval{200};
// How long one question whether a running server still answers waits.
inline constexpr std::chrono::seconds kAliveLimit{5};
inline constexpr std::string_view kTokenHeader = "X-Tavlen-Token";
// A holder of the token proves it by answering a random challenge with ExecutorProof.
inline constexpr std::string_view kChallengeHeader = "X-Tavlen-Challenge";
inline constexpr std::string_view kProofHeader = "X-Tavlen-Proof";
// Where the script server listens, and the only address this program asks it at.
inline constexpr std::string_view kExecutorHost = "127.0.0.1";
inline constexpr std::string_view kContainerName = "tavlen-python-executor";
// Set to 1 in the server's environment where running scripts without namespaces of their own
// was chosen (the user's unsandboxed start; a container, which is the runs' sandbox): without
// it, a server that cannot make them runs no script.
inline constexpr std::string_view kAllowUnsandboxedEnv = "TAVLEN_EXECUTOR_ALLOW_UNSANDBOXED";

class ExecutorEngine;
struct ServerWatch;

// A script executor. Init and Shutdown are called one at a time by the service that owns it;
// after a successful Init any number of threads may call Execute.
class Executor {
 public:
  virtual ~Executor() = default;
  // One script run. A failing script is no error here: the result carries it.
  virtual base::Result<ExecResult> Execute(const base::Context& ctx, std::string_view script,
                                           const ExecParams& params) = 0;
  // Makes the executor ready: starts it in Docker mode, then waits for its health check. ctx
  // ends a start still under way (a restart, the program quitting).
  virtual base::Status Init(const base::Context& ctx, const domain::ScriptingConfig& cfg) = 0;
  base::Status Init(const domain::ScriptingConfig& cfg) {
    return Init(base::Context::Background(), cfg);
  }
  virtual std::string Name() const = 0;
  // Stops what Init started; in Docker mode removes the executor's container.
  virtual base::Status Shutdown() = 0;
  // Whether the server answers now, asked once within kAliveLimit; Ok where nothing is asked.
  virtual base::Status Alive(const base::Context& ctx) {
    (void)ctx;
    return base::Ok();
  }
  // How the server bounds each run's memory, as the last Init found: kMemoryByCgroup or
  // kMemoryByLimits; empty where nothing says.
  virtual std::string MemoryBound() const { return {}; }
  // Why no cgroup holds each run where MemoryBound is kMemoryByLimits, as the server says it;
  // empty where it does not.
  virtual std::string MemoryBoundWhy() const { return {}; }
  // Why the server's runs get no namespaces of their own, as the last Init found: running them
  // so was chosen, and this is what the console and the status say. Empty where they get them
  // or nothing says.
  virtual std::string Unsandboxed() const { return {}; }
  // The limits of a run that the server was started under lower ones of ("address space of a
  // process: 512 MiB, not 1024 MiB"), as the last Init found.
  virtual std::vector<std::string> LimitsLowered() const { return {}; }
};

// A cgroup per run holds its memory, counted by the kernel.
inline constexpr std::string_view kMemoryByCgroup = "cgroup";
// Limits per process bound a run's memory; what a server that does not say has.
inline constexpr std::string_view kMemoryByLimits = "limits";

// The executor of the named language ("python" in any case); any other fails with
// "unknown scripting executor: <language>". engine runs Docker mode's start; without one that
// mode fails.
base::Result<std::unique_ptr<Executor>> GetExecutor(
    std::string_view language, const domain::ScriptingConfig& cfg,
    std::shared_ptr<ExecutorEngine> engine = nullptr);

// Set on the error of a server that did not prove it holds the token.
inline constexpr base::ErrorKind kIdentityFailed{"the script server did not prove its token"};

// The hexadecimal HMAC-SHA256 of "tavlen-executor-proof:" and the challenge under the token.
std::string ExecutorProof(std::string_view token, std::string_view challenge);

// The Python executor: talks to the script server on 127.0.0.1 at the configured port. With a
// token (made by a Docker start, or set for a server started by hand), the server must prove it
// holds the token on the connection a run then goes out on.
class PythonExecutor final : public Executor {
 public:
  explicit PythonExecutor(domain::ScriptingConfig cfg,
                          std::shared_ptr<ExecutorEngine> engine = nullptr);

  base::Result<ExecResult> Execute(const base::Context& ctx, std::string_view script,
                                   const ExecParams& params) override;
  using Executor::Init;
  base::Status Init(const base::Context& ctx, const domain::ScriptingConfig& cfg) override;
  std::string Name() const override { return "Python"; }
  base::Status Shutdown() override;
  // One health exchange, with the token's proof when a token is held.
  base::Status Alive(const base::Context& ctx) override;
  // From the health check's "memory_bound": only "cgroup" is kMemoryByCgroup.
  std::string MemoryBound() const override { return memory_bound_; }
  // From the health check's "memory_bound_why".
  std::string MemoryBoundWhy() const override { return memory_bound_why_; }
  // From the health check's "isolation" ("unsandboxed") and "isolation_problem"; a server that
  // says "refused" fails Init with its reason.
  std::string Unsandboxed() const override { return unsandboxed_; }
  // From the health check's "limits_lowered".
  std::vector<std::string> LimitsLowered() const override { return limits_lowered_; }

  // The token sent with every run; a start stores a new one before the server runs. Not to be
  // called while runs are in flight.
  void SetToken(std::string token) { token_ = std::move(token); }
  const std::string& Token() const { return token_; }
  const domain::ScriptingConfig& Config() const { return cfg_; }
  // The limit of one run's exchange: kClientTimeout, shorter in tests.
  void SetClientTimeout(std::chrono::milliseconds limit) { client_timeout_ = limit; }
  // How long a Docker start waits for the port and then the health answer before it asks the
  // engine whether the container still runs: kHealthBudget, shorter in tests.
  void SetStartTimeout(std::chrono::milliseconds limit) { start_timeout_ = limit; }

  // The health check: asks until the server answers or the budget is spent, then checks that
  // it speaks this program's protocol version.
  base::Status HealthCheck(std::chrono::milliseconds budget) {
    return HealthCheck(base::Context::Background(), budget);
  }
  base::Status HealthCheck(const base::Context& ctx, std::chrono::milliseconds budget);

 private:
  // server: past the budget, one that still runs is waited for up to its guard, and one that
  // ended fails the check at once.
  base::Status HealthCheck(const base::Context& ctx, std::chrono::milliseconds budget,
                           const ServerWatch* server);
  base::Status initWithDocker(const base::Context& ctx, const domain::ScriptingConfig& cfg);
  std::string url(std::string_view path) const;
  // GET /health, with a new challenge when a token is held (challenge receives it).
  LocalRequest healthRequest(std::string* challenge) const;
  // Reads what a health answer says of the runs' isolation and limits; fails where the server
  // runs no script.
  base::Status readIsolation(const nlohmann::json& health);
  // Whether the answer carries the proof for the challenge.
  base::Status checkProof(const LocalResponse& res, const std::string& challenge) const;

  domain::ScriptingConfig cfg_;
  std::string token_;
  std::shared_ptr<ExecutorEngine> engine_;
  std::chrono::milliseconds client_timeout_ = kClientTimeout;
  std::chrono::milliseconds start_timeout_ = kHealthBudget;
  std::string memory_bound_;
  std::string memory_bound_why_;
  std::string unsandboxed_;
  std::vector<std::string> limits_lowered_;
};

}  // namespace tavlen::scripting
