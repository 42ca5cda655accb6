// The script server started from the source tree with a fresh token; every run is one HTTP round
// trip from PythonExecutor::Execute to a worker process and back.
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "base/file.hpp"
#include "base/process.hpp"
#include "base/strings.hpp"
#include "executor/server_script.hpp"
#include "internal/scripting/engine.hpp"
#include "internal/scripting/executor.hpp"
#include "internal/scripting/local_engine.hpp"
#include "tests/support/held_port.hpp"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRuns = 200;
constexpr int kBareStarts = 50;
constexpr char kPython[] = "/usr/bin/python3";

using tavlen::testsupport::HeldPort;

// The vector is taken by value, so the sort leaves the caller's samples in their order. For an
// even count the upper of the two middle values is returned: 200 samples give index 100, the 101st
// smallest. No samples give 0.
double MedianMS(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

void BM_TrivialPreScript(benchmark::State& state) {
  const HeldPort held;
  const int port = held.Number();
  const std::string token = tavlen::scripting::newToken().value();
  // With -I Python ignores the PYTHON* variables and the user's site directory, so the settings of
  // the machine do not shift the start time.
  base::Command cmd(kPython, {"-I", std::string(TAVLEN_SOURCE_DIR) + "/executor/server.py"});
  // The server gets the same port and token that cfg.Port and SetToken give the client below; with
  // a different pair the two could not talk.
  cmd.env = {"PORT=" + std::to_string(port), "TAVLEN_EXECUTOR_TOKEN=" + token};
  // No pipes are made, since nothing here would read them and a full one would block the server.
  // Its error messages go straight to the terminal.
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
  // Init runs before the loop, so whatever it waits for stays out of the samples.
  if (auto st = exec.Init(cfg); !st) {
    state.SkipWithError(st.error().Message().c_str());
    return;
  }
  tavlen::domain::Request r = tavlen::domain::NewHTTPRequest("bench");
  r.Spec.HTTP->URL = "http://svc.test/items?page=1";
  tavlen::scripting::ExecParams params;
  params.Req = tavlen::scripting::RequestDataFromDomain(&r, nullptr, nullptr);

  std::vector<double> runs, bare;
  // The body runs once and takes its own samples, 200 scripts and then 50 bare starts. The time
  // the framework reports covers all of them together, so the medians in the counters are the
  // figures to read.
  for (auto _ : state) {
    runs.clear();
    bare.clear();
    for (int i = 0; i < kRuns; ++i) {
      const auto t0 = Clock::now();
      auto res = exec.Execute(base::Context::Background(), "request.headers['X-N'] = '1'", params);
      runs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
      // Either kind of failure, no result or a result with Error set, ends the benchmark, so no
      // median is formed from a failed run.
      if (!res || res->Error) {
        state.SkipWithError("a run failed");
        return;
      }
    }
    for (int i = 0; i < kBareStarts; ++i) {
      const auto t0 = Clock::now();
      // The floor for the figure above: an interpreter that starts, does nothing and exits, with
      // no server between.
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
// One iteration is fixed because the inner loops already repeat the work; otherwise the framework
// could choose to repeat the whole set.
BENCHMARK(BM_TrivialPreScript)->Iterations(1)->Unit(benchmark::kMillisecond);

// A started server with its own client.
struct Server {
  // Members are destroyed in reverse order: the client first, then the child process, and the port
  // last.
  HeldPort port;
  // Both optionals stay empty until StartServer fills them, because each needs the port number
  // first.
  std::optional<base::Child> child;
  std::optional<tavlen::scripting::PythonExecutor> exec;
};

// Starts the given script and connects a client to it. On failure it returns null and puts the
// reason in *error; a child that had already started is then destroyed together with the Server.
std::unique_ptr<Server> StartServer(const std::string& script, std::string* error,
                                    const std::vector<std::string>& extra = {}) {
  auto s = std::make_unique<Server>();
  const int port = s->port.Number();
  const std::string token = tavlen::scripting::newToken().value();
  base::Command cmd(kPython, {"-I", script});
  // The extra arguments follow the script path, so they reach the script and not the interpreter.
  cmd.args.insert(cmd.args.end(), extra.begin(), extra.end());
  cmd.env = {"PORT=" + std::to_string(port), "TAVLEN_EXECUTOR_TOKEN=" + token};
  auto child = base::Child::Start(
      cmd, {.stdin_pipe = false, .stdout_pipe = false, .stderr_mode = base::StderrMode::kInherit});
  if (!child) {
    *error = child.error().Message();
    return nullptr;
  }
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
  // An empty value counts as unset; either way the benchmark is skipped and no server is started.
  if (!baseline || !*baseline) {
    state.SkipWithError("set TAVLEN_BASELINE_SERVER to the server.py to compare with");
    return;
  }
  std::string error;
  auto before = StartServer(baseline, &error);
  // The second server starts only if the first one did, so error holds the message of the start
  // that failed.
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
      // Each pair runs the older server first and the current one right after it, which gives 20
      // samples for each. The raw pointers only borrow; before and after keep the ownership.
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
  // This is the difference of the two medians, not the median of the pairwise differences. It is
  // negative when the newer script is faster.
  state.counters["growth_ms"] = MedianMS(new_ms) - MedianMS(old_ms);
}
BENCHMARK(BM_ScriptStartAgainstBaseline)->Iterations(1)->Unit(benchmark::kMillisecond);

// CPU seconds of the process tree below root: what every live process used, and what the ended
// ones it reaped did, from /proc.
double TreeCPUSeconds(pid_t root) {
  // Both maps are filled in one pass before the tree is walked, since /proc may list a child
  // before its parent.
  std::map<pid_t, std::vector<pid_t>> children;
  std::map<pid_t, double> cpu;
  // /proc counts CPU time in clock ticks; at 100 ticks a second, 250 ticks are 2.5 seconds.
  const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
  std::error_code ec;
  // With the error code given, a /proc that cannot be opened yields an empty loop and the total is
  // 0.
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    // Only the entries named by digits alone are processes; names such as self or meminfo are
    // passed over.
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    auto stat = base::ReadFile("/proc/" + name + "/stat");
    // A process can end between the listing and this read, so a failed read is skipped and is not
    // an error.
    if (!stat) continue;
    // The last parenthesis is searched for because the process name may itself contain spaces and
    // parentheses.
    const size_t paren = stat->rfind(')');
    if (paren == std::string::npos) continue;
    // After the name: state ppid ... utime(14) stime(15) cutime(16) cstime(17).
    std::vector<std::string> f;
    // Skipping the parenthesis and the space makes f[0] field 3, so field n is f[n - 3]: the
    // parent is f[1], and fields 14 to 17 are f[11] to f[14].
    for (std::string_view part : base::Split(std::string_view(*stat).substr(paren + 2), " ")) {
      f.emplace_back(part);
    }
    if (f.size() < 15) continue;
    const pid_t pid = static_cast<pid_t>(std::stol(name));
    children[static_cast<pid_t>(std::stol(f[1]))].push_back(pid);
    // The last two values cover children that have ended and been waited for. Those have left
    // /proc, so their time is not counted twice.
    cpu[pid] = (std::stod(f[11]) + std::stod(f[12]) + std::stod(f[13]) + std::stod(f[14])) / tick;
  }
  double total = 0;
  std::vector<pid_t> todo{root};
  while (!todo.empty()) {
    const pid_t pid = todo.back();
    todo.pop_back();
    // A pid without an entry adds 0, as the map creates it with that value. A root that has ended
    // therefore gives 0 and not an error.
    total += cpu[pid];
    for (pid_t c : children[pid]) todo.push_back(c);
  }
  return total;
}

// Counts only children that have ended and been waited for, so a server still running adds
// nothing. The value grows over the life of the process, so callers take the difference of two
// readings.
double ChildrenCPUSeconds() {
  rusage u{};
  getrusage(RUSAGE_CHILDREN, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct Cost {
  double cpu_s = 0;
  double wall_ms = 0;
};

// Runs of `pass` through a started server: CPU seconds of its process tree and wall time, per
// run. The tree settles before and after, so spare workers made ahead are counted as well.
std::optional<Cost> RunCost(tavlen::scripting::PythonExecutor& exec, pid_t root, int runs) {
  tavlen::scripting::ExecParams params;
  auto once = [&] {
    auto res = exec.Execute(base::Context::Background(), "pass", params);
    return res && !res->Error;
  };
  // One run before the first reading keeps first-use costs out of the average.
  if (!once()) return std::nullopt;
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const double cpu0 = TreeCPUSeconds(root);
  const auto t0 = Clock::now();
  double wall = 0;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    if (!once()) return std::nullopt;
    // Only the calls themselves are summed, so the one-second waits never enter the wall time,
    // while CPU work done during the last wait does enter the CPU figure.
    wall += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  }
  (void)t0;
  std::this_thread::sleep_for(std::chrono::seconds(1));
  // If 20 runs raise the tree from 1.0 to 2.0 CPU seconds and take 600 ms in total, the result is
  // 0.05 s and 30 ms a run.
  return Cost{(TreeCPUSeconds(root) - cpu0) / runs, wall / runs};
}

// What one run costs: through the program's sandbox (every isolation), through the server with
// no namespaces for its runs, and the start of a bare interpreter, side by side.
void BM_RunCostSideBySide(benchmark::State& state) {
  constexpr int kCostRuns = 20;
  auto dir = base::TempDir::Make("executor-bench");
  if (!dir) {
    state.SkipWithError(dir.error().Message().c_str());
    return;
  }
  tavlen::domain::ScriptingConfig cfg;
  cfg.Enabled = true;
  cfg.Language = "python";
  cfg.UseDocker = true;
  cfg.DockerImage = "local/executor";
  const HeldPort held;
  cfg.Port = held.Number();
  // The engine is shared with the executor because the benchmark asks it later for Sandboxed and
  // ServerPid.
  auto engine = std::make_shared<tavlen::scripting::LocalProcessEngine>(
      dir->path() + "/executor", std::string(tavlen::executor::ServerScript()));
  tavlen::scripting::PythonExecutor sandboxed(cfg, engine);
  if (auto st = sandboxed.Init(cfg); !st) {
    state.SkipWithError(st.error().Message().c_str());
    return;
  }
  // Without a sandbox the first row would measure something other than its label says, so the
  // comparison is skipped.
  if (!engine->Sandboxed()) {
    state.SkipWithError("no sandbox here");
    return;
  }
  std::string error;
  auto plain = StartServer(std::string(TAVLEN_SOURCE_DIR) + "/executor/server.py", &error,
                           {"--no-namespaces"});
  if (!plain) {
    state.SkipWithError(error.c_str());
    return;
  }
  std::optional<Cost> box, bare;
  Cost python;
  for (auto _ : state) {
    box = RunCost(sandboxed, engine->ServerPid(), kCostRuns);
    bare = RunCost(*plain->exec, plain->child->Pid(), kCostRuns);
    // Read after both RunCost calls, so the difference below holds just the bare interpreter
    // starts.
    const double cpu0 = ChildrenCPUSeconds();
    double wall = 0;
    for (int i = 0; i < kCostRuns; ++i) {
      const auto start = Clock::now();
      auto res = base::RunCommand(base::Context::Background(),
                                  base::Command(kPython, {"-I", "-c", "pass"}));
      wall += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
      if (!res) {
        state.SkipWithError(res.error().Message().c_str());
        return;
      }
    }
    python = {(ChildrenCPUSeconds() - cpu0) / kCostRuns, wall / kCostRuns};
  }
  (void)sandboxed.Shutdown();
  if (!box || !bare) {
    state.SkipWithError("a run failed");
    return;
  }
  std::printf("%-34s %10s %10s\n", "per run of `pass`", "CPU-s", "wall ms");
  for (const auto& [name, c] : {std::pair{"through the sandbox", *box},
                                std::pair{"through the server, no namespaces", *bare},
                                std::pair{"python3 -I -c pass", python}}) {
    std::printf("%-34s %10.4f %10.1f\n", name, c.cpu_s, c.wall_ms);
  }
  state.counters["sandbox_cpu_s"] = box->cpu_s;
  state.counters["sandbox_wall_ms"] = box->wall_ms;
  state.counters["plain_cpu_s"] = bare->cpu_s;
  state.counters["plain_wall_ms"] = bare->wall_ms;
  state.counters["python_cpu_s"] = python.cpu_s;
  state.counters["python_wall_ms"] = python.wall_ms;
}
BENCHMARK(BM_RunCostSideBySide)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
