// Starts the script server as the program does (its default engine with the real scope probe,
// the default settings, the Python executor's start and health check) and says on standard output
// how to reach it, so that a check from outside can drive the server the program would have:
//
//   port N / token HEX / memory_bound cgroup|limits / sandboxed 0|1 / scoped 0|1 / server_pid N
//   memory_bound_why WHY (empty where a cgroup holds each run)
//   console LINE (each console line of the start, as copied out of the console) / ready
//
// At end of file on standard input it stops the server as the program does, says its console
// lines again and "stopped", and ends. A start that fails says "failed WHY" and ends with 1.
//
//   executor_engine_probe FOLDER
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

#include "internal/domain/global_config.hpp"
#include "internal/logger/logger.hpp"
#include "internal/scripting/docker_client.hpp"
#include "internal/scripting/executor.hpp"
#include "internal/scripting/local_engine.hpp"
#include "tests/support/held_port.hpp"

namespace {

// What the console shows since the last call: its lines are all the start's reasons (why no
// scope, what holds each run's memory).
void SayConsole(size_t* said) {
  const std::vector<tavlen::logger::Log> logs = tavlen::logger::GetLogs();
  for (size_t i = *said; i < logs.size(); ++i) {
    std::printf("console %s\n", tavlen::logger::FormatLine(logs[i]).c_str());
  }
  *said = logs.size();
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  namespace scripting = tavlen::scripting;
  tavlen::domain::ScriptingConfig cfg = tavlen::domain::GetDefaultGlobalConfig().Spec.Scripting;
  cfg.Enabled = true;
  const tavlen::testsupport::HeldPort held;  // until the server's stop
  cfg.Port = held.Number();
  std::shared_ptr<scripting::ExecutorEngine> engine = scripting::DefaultEngine(argv[1]);
  auto local = std::dynamic_pointer_cast<scripting::LocalProcessEngine>(engine);
  if (!local) {
    std::printf("failed the default engine here is not the local sandbox (DOCKER_HOST is set)\n");
    return 1;
  }
  size_t said = 0;
  auto made = scripting::GetExecutor(cfg.Language, cfg, engine);
  if (!made) {
    std::printf("failed %s\n", made.error().Message().c_str());
    return 1;
  }
  auto* exec = dynamic_cast<scripting::PythonExecutor*>(made->get());
  if (auto st = (*made)->Init(cfg); !st || !exec) {
    SayConsole(&said);
    std::printf("failed %s\n", st ? "not the Python executor" : st.error().Message().c_str());
    return 1;
  }
  std::printf("port %lld\ntoken %s\nmemory_bound %s\nsandboxed %d\nscoped %d\nserver_pid %d\n",
              static_cast<long long>(cfg.Port), exec->Token().c_str(), exec->MemoryBound().c_str(),
              local->Sandboxed() ? 1 : 0, local->Scoped() ? 1 : 0,
              static_cast<int>(local->ServerPid()));
  std::printf("memory_bound_why %s\n", exec->MemoryBoundWhy().c_str());
  SayConsole(&said);
  std::printf("ready\n");
  std::fflush(stdout);

  std::string line;
  while (std::getline(std::cin, line)) {
  }
  const base::Status stopped = (*made)->Shutdown();
  SayConsole(&said);
  std::printf("stopped %s\n", stopped ? "ok" : stopped.error().Message().c_str());
  return stopped ? 0 : 1;
}
