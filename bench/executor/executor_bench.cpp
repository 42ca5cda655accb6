// The script server started from the source tree with a fresh token; every run is one HTTP round
// trip from PythonExecutor::Execute to a worker process and back.
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

#include "base/process.hpp"
#include "internal/scripting/engine.hpp"
#include "internal/scripting/executor.hpp"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRuns = 200;
constexpr int kBareStarts = 50;
constexpr char kPython[] = "/usr/bin/python3";

int FreePort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  close(fd);
  return ntohs(addr.sin_port);
}

double MedianMS(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

void BM_TrivialPreScript(benchmark::State& state) {
  const int port = FreePort();
  const std::string token = tavlen::scripting::newToken().value();
  base::Command cmd(kPython, {"-I", std::string(TAVLEN_SOURCE_DIR) + "/executor/server.py"});
  cmd.env = {"PORT=" + std::to_string(port), "TAVLEN_EXECUTOR_TOKEN=" + token};
  auto server = base::Child::Start(
      cmd, {.stdin_pipe = false, .stdout_pipe = false, .stderr_mode = base::StderrMode::kInherit});
  if (!server) {
    state.SkipWithError(server.error().Message().c_str());
    return;
  }
  tavlen::domain::ScriptingConfig cfg;
  cfg.Port = port;
  tavlen::scripting::PythonExecutor exec(cfg);
  exec.SetToken(token);
  if (auto st = exec.Init(cfg); !st) {
    state.SkipWithError(st.error().Message().c_str());
    return;
  }
  tavlen::domain::Request r = tavlen::domain::NewHTTPRequest("bench");
  r.Spec.HTTP->URL = "http://svc.test/items?page=1";
  tavlen::scripting::ExecParams params;
  params.Req = tavlen::scripting::RequestDataFromDomain(&r, nullptr, nullptr);

  std::vector<double> runs, bare;
  for (auto _ : state) {
    runs.clear();
    bare.clear();
    for (int i = 0; i < kRuns; ++i) {
      const auto t0 = Clock::now();
      auto res = exec.Execute(base::Context::Background(), "request.headers['X-N'] = '1'", params);
      runs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
      if (!res || res->Error) {
        state.SkipWithError("a run failed");
        return;
      }
    }
    for (int i = 0; i < kBareStarts; ++i) {
      const auto t0 = Clock::now();
      auto res = base::RunCommand(base::Context::Background(),
                                  base::Command(kPython, {"-I", "-c", "pass"}));
      bare.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
      if (!res) {
        state.SkipWithError(res.error().Message().c_str());
        return;
      }
    }
  }
  state.counters["median_run_ms"] = MedianMS(runs);
  state.counters["median_python_start_ms"] = MedianMS(bare);
}
BENCHMARK(BM_TrivialPreScript)->Iterations(1)->Unit(benchmark::kMillisecond);

// A started server with its own client.
struct Server {
  std::optional<base::Child> child;
  std::optional<tavlen::scripting::PythonExecutor> exec;
};

std::unique_ptr<Server> StartServer(const std::string& script, std::string* error) {
  const int port = FreePort();
  const std::string token = tavlen::scripting::newToken().value();
  base::Command cmd(kPython, {"-I", script});
  cmd.env = {"PORT=" + std::to_string(port), "TAVLEN_EXECUTOR_TOKEN=" + token};
  auto child = base::Child::Start(
      cmd, {.stdin_pipe = false, .stdout_pipe = false, .stderr_mode = base::StderrMode::kInherit});
  if (!child) {
    *error = child.error().Message();
    return nullptr;
  }
  auto s = std::make_unique<Server>();
  s->child.emplace(std::move(*child));
  tavlen::domain::ScriptingConfig cfg;
  cfg.Port = port;
  s->exec.emplace(cfg);
  s->exec->SetToken(token);
  if (auto st = s->exec->Init(cfg); !st) {
    *error = st.error().Message();
    return nullptr;
  }
  return s;
}

// The start of a script before and after a change of the server: TAVLEN_BASELINE_SERVER names
// the older server.py. Runs alternate between the two so that both see the same machine.
void BM_ScriptStartAgainstBaseline(benchmark::State& state) {
  const char* baseline = std::getenv("TAVLEN_BASELINE_SERVER");
  if (!baseline || !*baseline) {
    state.SkipWithError("set TAVLEN_BASELINE_SERVER to the server.py to compare with");
    return;
  }
  std::string error;
  auto before = StartServer(baseline, &error);
  auto after = before ? StartServer(std::string(TAVLEN_SOURCE_DIR) + "/executor/server.py", &error)
                      : nullptr;
  if (!before || !after) {
    state.SkipWithError(error.c_str());
    return;
  }
  tavlen::domain::Request r = tavlen::domain::NewHTTPRequest("bench");
  r.Spec.HTTP->URL = "http://svc.test/items?page=1";
  tavlen::scripting::ExecParams params;
  params.Req = tavlen::scripting::RequestDataFromDomain(&r, nullptr, nullptr);
  constexpr int kPairs = 20;
  std::vector<double> old_ms, new_ms;
  for (auto _ : state) {
    for (int i = 0; i < kPairs; ++i) {
      for (auto [server, into] :
           {std::pair{before.get(), &old_ms}, std::pair{after.get(), &new_ms}}) {
        const auto t0 = Clock::now();
        auto res = server->exec->Execute(base::Context::Background(), "print(1)", params);
        into->push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        if (!res || res->Error) {
          state.SkipWithError("a run failed");
          return;
        }
      }
    }
  }
  state.counters["median_before_ms"] = MedianMS(old_ms);
  state.counters["median_after_ms"] = MedianMS(new_ms);
  state.counters["growth_ms"] = MedianMS(new_ms) - MedianMS(old_ms);
}
BENCHMARK(BM_ScriptStartAgainstBaseline)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
