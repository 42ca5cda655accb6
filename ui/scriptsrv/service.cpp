#include "ui/scriptsrv/service.hpp"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "base/format.hpp"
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

std::unique_ptr<Service> Service::New(ExecutorFactory factory, Probe probe,
                                      std::function<bool()> runs_containers,
                                      std::function<std::optional<std::string>()> sandbox_problem) {
  return std::unique_ptr<Service>(new Service(std::move(factory), std::move(probe),
                                              std::move(runs_containers),
                                              std::move(sandbox_problem)));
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
      });
}

Service::Service(ExecutorFactory factory, Probe probe, std::function<bool()> runs_containers,
                 std::function<std::optional<std::string>()> sandbox_problem)
    : newExecutor_(std::move(factory)),
      probe_(std::move(probe)),
      runsContainers_(std::move(runs_containers)),
      sandboxProblem_(std::move(sandbox_problem)) {}

Service::~Service() {
  std::vector<std::jthread> threads;
  {
    std::lock_guard lock(threads_mu_);
    threads.swap(threads_);
  }
  for (std::jthread& t : threads) {
    if (t.joinable()) t.join();
  }
}

void Service::SetWake(std::function<void()> wake) {
  std::lock_guard lock(mu_);
  wake_ = std::move(wake);
}

void Service::SetGate(std::function<base::Status()> gate) {
  std::lock_guard lock(mu_);
  gate_ = std::move(gate);
}

void Service::Restart(const domain::ScriptingConfig& cfg) {
  uint64_t generation;
  {
    std::lock_guard lock(mu_);
    generation = ++generation_;
  }
  std::lock_guard lock(threads_mu_);
  threads_.emplace_back([this, cfg, generation] { run(cfg, generation); });
}

uint64_t Service::Restarts() const {
  std::lock_guard lock(mu_);
  return generation_;
}

void Service::Shutdown() {
  std::unique_lock ops(ops_, std::try_to_lock);
  if (!ops.owns_lock()) {
    logger::Warn("scripting: executor still starting at exit; leaving it");
    return;
  }
  stopLocked();
}

std::pair<State, std::optional<base::Error>> Service::State() const {
  std::lock_guard lock(mu_);
  return {state_, err_};
}

std::string Service::Status() const {
  std::lock_guard lock(mu_);
  const bool containers = cfg_.UseDocker && (!runsContainers_ || runsContainers_());
  switch (state_) {
    case scriptsrv::State::Starting:
      return containers ? "Starting · pulling and running " + cfg_.DockerImage + "…" : "Starting…";
    case scriptsrv::State::Running: {
      if (containers) {
        return base::Sprintf("Running · Docker container %s on port %d", scripting::kContainerName,
                             cfg_.Port);
      }
      std::string line = base::Sprintf("Running · server on port %d", cfg_.Port);
      if (cfg_.UseDocker && sandboxProblem_) {
        if (auto problem = sandboxProblem_()) line += " · NOT sandboxed: " + *problem;
      }
      return line;
    }
    case scriptsrv::State::Failed:
      return "Failed · " + (err_ ? err_->Message() : std::string());
    case scriptsrv::State::Stopped:
      break;
  }
  return "Stopped";
}

base::Result<scripting::ExecResult> Service::Execute(const base::Context& ctx,
                                                     std::string_view script,
                                                     const scripting::ExecParams& params) {
  std::shared_ptr<scripting::Executor> exec;
  scriptsrv::State state;
  std::optional<base::Error> err;
  std::function<base::Status()> gate;
  {
    std::lock_guard lock(mu_);
    exec = exec_;
    state = state_;
    err = err_;
    gate = gate_;
  }
  if (gate) TAVLEN_TRY(gate());
  if (exec) return exec->Execute(ctx, script, params);
  if (state == scriptsrv::State::Starting) return base::Fail("script executor is still starting");
  if (state == scriptsrv::State::Failed && err) {
    return base::Fail(base::Errorf(
        "script executor failed to start: %w; restart it from Settings > Scripting", *err));
  }
  return base::Fail("script executor is not running; restart it from Settings > Scripting");
}

void Service::set(scriptsrv::State state, std::optional<base::Error> err,
                  std::shared_ptr<scripting::Executor> exec, domain::ScriptingConfig cfg) {
  std::function<void()> wake;
  {
    std::lock_guard lock(mu_);
    state_ = state;
    err_ = std::move(err);
    exec_ = std::move(exec);
    cfg_ = std::move(cfg);
    wake = wake_;
  }
  if (wake) wake();
}

void Service::stopLocked() {
  std::shared_ptr<scripting::Executor> exec;
  {
    std::lock_guard lock(mu_);
    exec = exec_;
  }
  if (exec) {
    if (auto st = exec->Shutdown(); !st) {
      logger::Error(
          base::Sprintf("scripting: stopping %s executor: %s", exec->Name(), st.error().Message()));
    }
  }
  set(scriptsrv::State::Stopped, std::nullopt, nullptr, {});
}

void Service::run(domain::ScriptingConfig cfg, uint64_t generation) {
  std::lock_guard ops(ops_);
  {
    // A newer restart decides; its own run stops what is running. Stopping here as well would
    // end the newer start when that run took the lock first.
    std::lock_guard lock(mu_);
    if (generation != generation_) return;
  }
  stopLocked();
  if (!cfg.Enabled) return;
  set(scriptsrv::State::Starting, std::nullopt, nullptr, cfg);

  std::optional<base::Error> failure;
  std::shared_ptr<scripting::Executor> exec;
  auto made = newExecutor_(cfg);
  if (!made) {
    failure = made.error();
  } else {
    exec = std::move(*made);
    if (auto st = exec->Shutdown(); !st) {
      logger::Warn(base::Sprintf("scripting: removing old executor: %s", st.error().Message()));
    }
    logger::Info(base::Sprintf("Starting %s script executor", exec->Name()));
    if (auto st = exec->Init(cfg); !st) {
      failure = st.error();
    } else if (!cfg.UseDocker && probe_) {
      if (auto probed = probe_(cfg.Port); !probed) failure = probed.error();
    }
  }
  if (failure) {
    logger::Error(base::Sprintf("scripting: %s", failure->Message()));
    set(scriptsrv::State::Failed, failure, nullptr, cfg);
    return;
  }
  logger::Info(base::Sprintf("%s script executor is running", exec->Name()));
  set(scriptsrv::State::Running, std::nullopt, exec, cfg);
}

}  // namespace tavlen::scriptsrv
