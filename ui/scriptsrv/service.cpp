#include "ui/scriptsrv/service.hpp"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <utility>

#include "base/background.hpp"
#include "base/format.hpp"
#include "base/strings.hpp"
#include "base/thread.hpp"
#include "internal/logger/logger.hpp"
#include "internal/scripting/docker_client.hpp"
#include "internal/scripting/local_engine.hpp"

namespace tavlen::scriptsrv {
namespace {

bool Connect(const std::string& host, const std::string& port, int timeout_ms) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0) return false;
  bool ok = false;
  for (addrinfo* a = found; a && !ok; a = a->ai_next) {
    int fd = socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) continue;
    if (connect(fd, a->ai_addr, a->ai_addrlen) == 0) {
      ok = true;
    } else if (errno == EINPROGRESS) {
      pollfd p{fd, POLLOUT, 0};
      if (poll(&p, 1, timeout_ms) == 1) {
        int err = 0;
        socklen_t len = sizeof err;
        getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
        ok = err == 0;
      }
    }
    close(fd);
  }
  freeaddrinfo(found);
  return ok;
}

}  // namespace

base::Status probePort(int64_t port) {
  const std::string host(scripting::kExecutorHost);
  const std::string address = base::Sprintf("%s:%d", host, port);
  if (Connect(host, std::to_string(port), 2000)) return base::Ok();
  return base::Fail(
      base::Sprintf("nothing is listening on %s; start the script server first", address));
}

// What the service and its start jobs share: a job holds it, never the service, so that the
// service may go while a cancelled start still ends.
struct Service::core {
  ExecutorFactory newExecutor;
  Probe probe;
  std::function<bool()> runsContainers;
  std::function<std::optional<std::string>()> sandboxProblem;
  std::function<std::optional<std::string>()> networkProblem;
  // Whether a run told the console that scripts have no network: once for the program's life,
  // since the cause (the tunnel device, the helper) does not change while it runs.
  std::atomic<bool> offlineNoted = false;
  // Held for a whole stop-and-start and for a shutdown; taken before mu.
  std::mutex ops;
  mutable std::mutex mu;
  scriptsrv::State state = scriptsrv::State::Stopped;                          // guarded by mu
  std::optional<base::Error> err;                                              // guarded by mu
  domain::ScriptingConfig cfg;                                                 // guarded by mu
  std::shared_ptr<scripting::Executor> exec;                                   // guarded by mu
  std::function<void()> wake;                                                  // guarded by mu
  std::function<base::Status(const base::Context&, const std::string&)> gate;  // guarded by mu
  // The newest Restart; a run that is no longer the newest ends after its stop, so that quick
  // restarts end on the newest group whatever order their jobs take ops in.
  uint64_t generation = 0;  // guarded by mu
  // The newest start's; the next restart, a shutdown and quit cancel it.
  std::optional<base::Context> start;  // guarded by mu
  // The running executor that a failed run asked about (whether its server still answers);
  // while set, no other run asks, and once its restart is asked for none asks again.
  std::shared_ptr<scripting::Executor> asked;  // guarded by mu

  static void restart(const std::shared_ptr<core>& c, const domain::ScriptingConfig& cfg);
  static void reviveIfGone(const std::shared_ptr<core>& c,
                           const std::shared_ptr<scripting::Executor>& failed);

  void run(const base::Context& ctx, const domain::ScriptingConfig& want, uint64_t gen);
  void noteOffline();
  void stopLocked();
  void set(scriptsrv::State st, std::optional<base::Error> e,
           std::shared_ptr<scripting::Executor> ex, domain::ScriptingConfig c);
  void cancelStart() {
    std::optional<base::Context> ctx;
    {
      std::lock_guard lock(mu);
      ctx = start;
    }
    // Outside the lock: the cancel runs what waits on the context.
    if (ctx) ctx->Cancel();
  }
};

std::unique_ptr<Service> Service::New(ExecutorFactory factory, Probe probe,
                                      std::function<bool()> runs_containers,
                                      std::function<std::optional<std::string>()> sandbox_problem,
                                      std::function<std::optional<std::string>()> network_problem) {
  auto c = std::make_shared<core>();
  c->newExecutor = std::move(factory);
  c->probe = std::move(probe);
  c->runsContainers = std::move(runs_containers);
  c->sandboxProblem = std::move(sandbox_problem);
  c->networkProblem = std::move(network_problem);
  return std::unique_ptr<Service>(new Service(std::move(c)));
}

std::unique_ptr<Service> Service::NewForApp(const std::string& executor_folder) {
  std::shared_ptr<scripting::ExecutorEngine> engine = scripting::DefaultEngine(executor_folder);
  auto local = std::dynamic_pointer_cast<scripting::LocalProcessEngine>(engine);
  return New(
      [engine, local](const domain::ScriptingConfig& cfg)
          -> base::Result<std::shared_ptr<scripting::Executor>> {
        if (local) local->AllowUnsandboxed(cfg.AllowUnsandboxed);
        auto made = scripting::GetExecutor(cfg.Language, cfg, engine);
        if (!made) return base::Fail(made.error());
        return std::shared_ptr<scripting::Executor>(std::move(*made));
      },
      probePort, [engine] { return engine->RunsContainers(); },
      [local]() -> std::optional<std::string> {
        return local ? local->KnownSandboxProblem() : std::nullopt;
      },
      [local]() -> std::optional<std::string> {
        return local ? local->KnownNetworkProblem() : std::nullopt;
      });
}

Service::~Service() {
  c_->cancelStart();
  std::lock_guard lock(c_->mu);
  c_->wake = nullptr;
}

void Service::SetWake(std::function<void()> wake) {
  std::lock_guard lock(c_->mu);
  c_->wake = std::move(wake);
}

void Service::SetGate(std::function<base::Status(const base::Context&, const std::string&)> gate) {
  std::lock_guard lock(c_->mu);
  c_->gate = std::move(gate);
}

void Service::Restart(const domain::ScriptingConfig& cfg) { core::restart(c_, cfg); }

void Service::core::restart(const std::shared_ptr<core>& c, const domain::ScriptingConfig& cfg) {
  const base::Context ctx = base::BackgroundContext().WithCancel();
  std::optional<base::Context> old;
  uint64_t generation;
  std::function<void()> wake;
  {
    std::lock_guard lock(c->mu);
    generation = ++c->generation;
    old = std::exchange(c->start, ctx);
    // The running executor is about to be stopped: from here on it takes no new run, and
    // whoever waits for Running waits for this start, not the one being replaced.
    if (cfg.Enabled && c->state == scriptsrv::State::Running) {
      c->state = scriptsrv::State::Starting;
      wake = c->wake;
    }
  }
  if (wake) wake();
  // A start still under way (an image pull, say) is not waited for.
  if (old) old->Cancel();
  base::StartBackground("script-start",
                        [c, ctx, cfg, generation] { c->run(ctx, cfg, generation); });
}

// A run failed against the server the program started: if that server no longer answers, a new
// one takes its place, and the console says so once.
void Service::core::reviveIfGone(const std::shared_ptr<core>& c,
                                 const std::shared_ptr<scripting::Executor>& failed) {
  {
    std::lock_guard lock(c->mu);
    if (c->exec != failed || c->asked == failed) return;
    c->asked = failed;
  }
  base::StartBackground("script-alive", [c, failed] {
    const base::Status alive = failed->Alive(base::BackgroundContext());
    domain::ScriptingConfig cfg;
    {
      std::lock_guard lock(c->mu);
      if (alive || c->exec != failed) {
        // Answering (the run's own failure), or already replaced: a later failure may ask again.
        if (c->asked == failed) c->asked = nullptr;
        return;
      }
      cfg = c->cfg;
    }
    if (base::BackgroundContext().Done()) return;  // quitting
    logger::Warn(base::Sprintf(
        "scripting: the script server on port %d stopped answering (%s); starting a new one",
        cfg.Port, alive.error().Message()));
    restart(c, cfg);
  });
}

uint64_t Service::Restarts() const {
  std::lock_guard lock(c_->mu);
  return c_->generation;
}

void Service::Shutdown() {
  c_->cancelStart();
  std::unique_lock ops(c_->ops, std::try_to_lock);
  if (!ops.owns_lock()) {
    logger::Warn("scripting: executor still starting at exit; its start is cancelled");
    return;
  }
  c_->stopLocked();
}

std::pair<State, std::optional<base::Error>> Service::State() const {
  std::lock_guard lock(c_->mu);
  return {c_->state, c_->err};
}

std::string Service::Status() const {
  const core& c = *c_;
  std::lock_guard lock(c.mu);
  const bool containers = c.cfg.UseDocker && (!c.runsContainers || c.runsContainers());
  switch (c.state) {
    case scriptsrv::State::Starting:
      return containers ? "Starting · pulling and running " + c.cfg.DockerImage + "…" : "Starting…";
    case scriptsrv::State::Running: {
      // Said by the server itself: its runs get no namespaces of their own, as chosen.
      const std::string unsandboxed = c.exec ? c.exec->Unsandboxed() : std::string();
      if (containers) {
        std::string line = base::Sprintf("Running · Docker container %s on port %d",
                                         scripting::kContainerName, c.cfg.Port);
        if (!unsandboxed.empty()) line += " · runs share the container: " + unsandboxed;
        return line;
      }
      if (!c.cfg.UseDocker) {
        if (!unsandboxed.empty()) {
          return base::Sprintf("Running unsandboxed · server on port %d · %s", c.cfg.Port,
                               unsandboxed);
        }
        return base::Sprintf("Running · server on port %d", c.cfg.Port);
      }
      // Docker mode without a container engine: the local engine runs the server, in its sandbox,
      // or without one where none can be made and the user allowed that.
      if (auto problem = c.sandboxProblem ? c.sandboxProblem() : std::nullopt) {
        return base::Sprintf("Running unsandboxed · server on port %d · %s", c.cfg.Port, *problem);
      }
      if (!unsandboxed.empty()) {
        return base::Sprintf("Running unsandboxed · server on port %d · %s", c.cfg.Port,
                             unsandboxed);
      }
      return base::Sprintf("Running in the local sandbox · server on port %d", c.cfg.Port);
    }
    case scriptsrv::State::Failed:
      return "Failed · " + (c.err ? c.err->Message() : std::string());
    case scriptsrv::State::Stopped:
      break;
  }
  return "Stopped";
}

bool Service::RunsContainers() const { return !c_->runsContainers || c_->runsContainers(); }

base::Result<scripting::ExecResult> Service::Execute(const base::Context& ctx,
                                                     std::string_view script,
                                                     const scripting::ExecParams& params) {
  std::shared_ptr<scripting::Executor> exec;
  scriptsrv::State state;
  std::optional<base::Error> err;
  std::function<base::Status(const base::Context&, const std::string&)> gate;
  bool docker;
  {
    std::lock_guard lock(c_->mu);
    exec = c_->exec;
    state = c_->state;
    err = c_->err;
    gate = c_->gate;
    docker = c_->cfg.UseDocker;
  }
  if (gate) TAVLEN_TRY(gate(ctx, params.Workspace));
  if (exec && state == scriptsrv::State::Running) {
    if (docker) c_->noteOffline();
    auto res = exec->Execute(ctx, script, params);
    // Only a server the program started is the program's to replace.
    if (!res && docker && !ctx.Done()) core::reviveIfGone(c_, exec);
    return res;
  }
  if (state == scriptsrv::State::Starting) return base::Fail("script executor is still starting");
  if (state == scriptsrv::State::Failed && err) {
    return base::Fail(base::Errorf(
        "script executor failed to start: %w; restart it from Settings > Scripting", *err));
  }
  return base::Fail("script executor is not running; restart it from Settings > Scripting");
}

// Said where the script's own output appears, next to the first run it affects; the start's
// log line is easily far down by then.
void Service::core::noteOffline() {
  if (!networkProblem || offlineNoted.load()) return;
  std::optional<std::string> why = networkProblem();
  if (!why || offlineNoted.exchange(true)) return;
  logger::Info("scripting: scripts have no network access in this session: " + *why +
               "; a run reaches only a loopback of its own");
}

void Service::core::set(scriptsrv::State st, std::optional<base::Error> e,
                        std::shared_ptr<scripting::Executor> ex, domain::ScriptingConfig c) {
  std::function<void()> w;
  {
    std::lock_guard lock(mu);
    state = st;
    err = std::move(e);
    exec = std::move(ex);
    cfg = std::move(c);
    w = wake;
  }
  if (w) w();
}

void Service::core::stopLocked() {
  std::shared_ptr<scripting::Executor> running;
  {
    std::lock_guard lock(mu);
    running = exec;
  }
  if (running) {
    if (auto st = running->Shutdown(); !st) {
      logger::Error(base::Sprintf("scripting: stopping %s executor: %s", running->Name(),
                                  st.error().Message()));
    }
  }
  set(scriptsrv::State::Stopped, std::nullopt, nullptr, {});
}

void Service::core::run(const base::Context& ctx, const domain::ScriptingConfig& want,
                        uint64_t gen) {
  std::lock_guard lk(ops);
  {
    // A newer restart decides; its own run stops what is running. Stopping here as well would
    // end the newer start when that run took the lock first.
    std::lock_guard lock(mu);
    if (gen != generation) return;
  }
  stopLocked();
  if (!want.Enabled || ctx.Done()) return;
  set(scriptsrv::State::Starting, std::nullopt, nullptr, want);

  std::optional<base::Error> failure;
  std::shared_ptr<scripting::Executor> made_exec;
  auto made = newExecutor(want);
  if (!made) {
    failure = made.error();
  } else {
    made_exec = std::move(*made);
    if (auto st = made_exec->Shutdown(); !st) {
      logger::Warn(base::Sprintf("scripting: removing old executor: %s", st.error().Message()));
    }
    logger::Info(base::Sprintf("Starting %s script executor", made_exec->Name()));
    if (auto st = made_exec->Init(ctx, want); !st) {
      failure = st.error();
    } else if (!want.UseDocker && probe) {
      if (auto probed = probe(want.Port); !probed) failure = probed.error();
    }
  }
  if (ctx.Done()) {
    // Cancelled by a newer restart, a shutdown or quit: nothing of this start keeps running.
    if (made_exec) (void)made_exec->Shutdown();
    logger::Info("scripting: executor start cancelled");
    set(scriptsrv::State::Stopped, std::nullopt, nullptr, {});
    return;
  }
  if (failure) {
    // A start that failed once its server ran (no answer in time, the wrong program on the
    // port) leaves no server behind that nothing tracks.
    if (made_exec) (void)made_exec->Shutdown();
    logger::Error(base::Sprintf("scripting: %s", failure->Message()));
    set(scriptsrv::State::Failed, failure, nullptr, want);
    return;
  }
  // The program's own server says how its runs' memory is held, once for each start.
  if (want.UseDocker && runsContainers && !runsContainers()) {
    const std::string bound = made_exec->MemoryBound();
    if (bound == scripting::kMemoryByCgroup) {
      logger::Info("scripting: each run's memory is counted by the kernel (a cgroup per run)");
    } else if (bound == scripting::kMemoryByLimits) {
      const std::string why = made_exec->MemoryBoundWhy();
      logger::Info("scripting: each run's memory is bounded by limits per process (" +
                   (why.empty() ? std::string("no delegated cgroup here") : why) + ")");
    }
  }
  // Whoever started the server: what it says of its runs' sandbox and limits, once a start.
  if (const std::string why = made_exec->Unsandboxed(); !why.empty()) {
    logger::Warn(
        "scripting: scripts run unsandboxed: the script server gives them no namespaces "
        "of their own (" +
        why + "); a script runs as the server's user and reaches what that user can");
  }
  if (const std::vector<std::string> lowered = made_exec->LimitsLowered(); !lowered.empty()) {
    logger::Warn(
        "scripting: the script server was started under lower limits than its runs "
        "should get: " +
        base::Join(lowered, "; "));
  }
  logger::Info(base::Sprintf("%s script executor is running", made_exec->Name()));
  set(scriptsrv::State::Running, std::nullopt, made_exec, want);
}

}  // namespace tavlen::scriptsrv
