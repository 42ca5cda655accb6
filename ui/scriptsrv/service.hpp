#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/context.hpp"
#include "base/error.hpp"
#include "base/result.hpp"
#include "internal/domain/global_config.hpp"
#include "internal/scripting/executor.hpp"
#include "internal/sender/service.hpp"

// The one script executor of the program: started and stopped on background threads, its state
// kept for the settings, and every script of the send services forwarded to it.
namespace tavlen::scriptsrv {

enum class State : int { Stopped = 0, Starting = 1, Running = 2, Failed = 3 };

using ExecutorFactory = std::function<base::Result<std::shared_ptr<scripting::Executor>>(
    const domain::ScriptingConfig&)>;
using Probe = std::function<base::Status(int64_t port)>;

// Null when something on 127.0.0.1 takes a TCP connection at the port within 2 seconds, else
// "nothing is listening on 127.0.0.1:<port>; start the script server first".
base::Status probePort(int64_t port);

class Service final : public sender::Scripts {
 public:
  // runs_containers says whether Docker mode really runs a container (the status texts name
  // one); none: it does. sandbox_problem says why Docker mode's stand-in cannot sandbox scripts
  // (the running status says so); none: it can. network_problem says why that stand-in's runs
  // have no network (the first such run says so in the console); none: they have one.
  static std::unique_ptr<Service> New(
      ExecutorFactory factory, Probe probe, std::function<bool()> runs_containers = nullptr,
      std::function<std::optional<std::string>()> sandbox_problem = nullptr,
      std::function<std::optional<std::string>()> network_problem = nullptr);
  // The program's service: Docker mode on the engine DefaultEngine picks (the local process
  // engine keeps its files in executor_folder).
  static std::unique_ptr<Service> NewForApp(const std::string& executor_folder);
  // Cancels a start under way and never waits for it: the start's job holds what it uses.
  ~Service() override;
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  // Called after every state change, outside the locks; may be called from any thread.
  void SetWake(std::function<void()> wake);
  // Asked before every script run, on the run's thread, with the run's context and the folder of
  // the workspace the script belongs to (ExecParams::Workspace); it may wait for the user's
  // answer while the context lasts. A failure is the run's error and the script never
  // reaches the executor. Every send, test run and trigger chain runs its scripts through
  // Execute, so this one check covers them all.
  void SetGate(
      std::function<base::Status(const base::Context& ctx, const std::string& workspace)> gate);
  // Cancels a start under way, then stops the running executor and starts one for cfg on a job
  // of the process-wide registry (base::StartBackground), whose cancel ends it too; returns at
  // once.
  void Restart(const domain::ScriptingConfig& cfg);
  // How many restarts were asked for since the service was made.
  uint64_t Restarts() const;
  // At exit: cancels a start under way, which then leaves no executor running, and stops the
  // running executor; never waits for a start.
  void Shutdown();
  // The state and the last start error, read together.
  std::pair<scriptsrv::State, std::optional<base::Error>> State() const;
  // One line for the settings: "Running · server on port 8000", "Running in the local sandbox ·
  // server on port 8000" when Docker mode runs no container.
  std::string Status() const;
  // Whether Docker mode runs a container here; where not, it runs the local sandbox.
  bool RunsContainers() const;
  // A run that fails against a server the program started asks, on a background job, whether
  // the server still answers; if not, the service restarts it once and says so in the console.
  base::Result<scripting::ExecResult> Execute(const base::Context& ctx, std::string_view script,
                                              const scripting::ExecParams& params) override;

 private:
  struct core;
  explicit Service(std::shared_ptr<core> c) : c_(std::move(c)) {}

  std::shared_ptr<core> c_;
};

}  // namespace tavlen::scriptsrv
