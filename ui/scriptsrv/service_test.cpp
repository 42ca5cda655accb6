/*
 * Exercises the script executor service from its state machine up to real sends. The first tests
 * give it a fake executor whose start, failures and liveness the test steers through shared
 * atomics, and read the outcome from the state, the status line and the process-wide console log.
 * Later ones put the real Python executor in front of a small health server, start the program's
 * own local server and kill it, and run sends and test runs through the trust gate. Restarts work
 * on background threads, so a test polls with Eventually or joins the background jobs before it
 * checks what a restart did. The log is shared by all tests of the process, which is why line
 * counts are taken after a clear.
 */
#include "ui/scriptsrv/service.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <thread>

#include "base/background.hpp"
#include "base/file.hpp"
#include "base/format.hpp"
#include "base/thread.hpp"
#include "internal/logger/logger.hpp"
#include "internal/repository/filesystem.hpp"
#include "internal/repository/yaml_file.hpp"
#include "internal/scripting/engine.hpp"
#include "internal/testrun/new_sender.hpp"
#include "internal/testrun/runner.hpp"
#include "internal/trust/trust.hpp"
#include "tests/support/echo.hpp"
#include "tests/support/held_port.hpp"
#include "tests/support/test_servers.hpp"

namespace tavlen::scriptsrv {
namespace {

using namespace std::chrono_literals;

// The level must match exactly, the text may stand anywhere in the message. It looks through the
// whole log kept so far, so a line left by an earlier test counts too unless the log was cleared.
bool Logged(std::string_view level, std::string_view text) {
  for (const logger::Log& l : logger::GetLogs()) {
    if (l.Level == level && l.Message.find(text) != std::string::npos) return true;
  }
  return false;
}

// Opens when Open is called; Init of the fake executor waits on it.
class Latch {
 public:
  // The flag is set under the mutex and never goes back, so one Open releases every waiter,
  // present and future.
  void Open() {
    std::lock_guard lock(mu_);
    open_ = true;
    cv_.notify_all();
  }
  // The predicate is checked before sleeping, so a Wait that comes after Open returns at once, and
  // a spurious wake-up goes back to sleep.
  void Wait() {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return open_; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool open_ = false;
};

// Init waits on the latch when there is one; with endless set it waits as an image pull that
// never ends would, until its start is cancelled.
class FakeExecutor : public scripting::Executor {
 public:
  // The latch and the counter are borrowed: they must outlive the executor, which a start's
  // background job may hold longer than the test expects. A null latch means Init does not wait;
  // the counter is used without a null check.
  FakeExecutor(Latch* latch, std::optional<base::Error> init_error, std::atomic<int>* shutdowns,
               bool endless = false)
      : latch_(latch),
        init_error_(std::move(init_error)),
        shutdowns_(shutdowns),
        endless_(endless) {}
  base::Result<scripting::ExecResult> Execute(const base::Context&, std::string_view script,
                                              const scripting::ExecParams&) override {
    // Read on each run, so a test can make an executor that is already running fail, with no
    // restart.
    if (failing && *failing) return base::Fail("failed to reach the python executor: refused");
    scripting::ExecResult r;
    // The port comes from Init, not from the run. The text "ran x on port 8000" therefore shows
    // both that the script arrived and that this executor was started with the expected settings.
    r.Prints.push_back("ran " + std::string(script) + " on port " + std::to_string(port));
    return r;
  }
  base::Status Init(const base::Context& ctx, const domain::ScriptingConfig& cfg) override {
    port = cfg.Port;
    // WaitFor answers true when the context ended, and then Err holds the reason, which is
    // returned as the start's failure. The hour is only a bound; a test is expected to cancel long
    // before it.
    if (endless_ && ctx.WaitFor(std::chrono::hours(1))) return base::Fail(*ctx.Err());
    // This wait does not look at the context, so a start held by the latch goes on only when the
    // test opens it. Tests of cancelling use endless instead.
    if (latch_) latch_->Wait();
    if (init_error_) return base::Fail(*init_error_);
    return base::Ok();
  }
  std::string Name() const override { return "Fake"; }
  base::Status Shutdown() override {
    // Counts calls and not stopped servers: the service also calls Shutdown on a fresh executor
    // before its Init, and that call is part of the numbers the tests expect.
    ++*shutdowns_;
    return base::Ok();
  }
  base::Status Alive(const base::Context&) override {
    // Counted before the answer is chosen, so a question that ends in a failure is counted as
    // well.
    if (asked) ++*asked;
    if (answering && !*answering) return base::Fail("connection refused");
    return base::Ok();
  }
  int64_t port = 0;
  // When set: runs fail while *failing; Alive counts in *asked and fails unless *answering.
  std::atomic<bool>* failing = nullptr;
  // Both pointers are optional: with answering null the executor always counts as alive, and with
  // asked null nothing is counted.
  std::atomic<bool>* answering = nullptr;
  std::atomic<int>* asked = nullptr;

 private:
  Latch* latch_;
  std::optional<base::Error> init_error_;
  std::atomic<int>* shutdowns_;
  bool endless_;
};

// The defaults describe a server started by hand on port 8000. With docker true the service starts
// the server itself, and the image name then shows up in the status while it starts.
domain::ScriptingConfig Cfg(bool enabled, int64_t port = 8000, bool docker = false) {
  domain::ScriptingConfig c;
  c.Enabled = enabled;
  c.Language = "python";
  c.UseDocker = docker;
  c.DockerImage = "registry.test/exec:2";
  c.Port = port;
  return c;
}

// A generous guard: on a busy machine a start through the sandbox takes its time.
template <class F>
bool Eventually(F f, std::chrono::milliseconds limit = 120s) {
  // The steady clock keeps the limit right even when the system time is changed during the wait.
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (f()) return true;
    std::this_thread::sleep_for(5ms);
  }
  // One last look after the limit, so a condition that became true during the final sleep is not
  // reported as a failure.
  return f();
}

class ServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    logger::Clear();
    // The three callbacks capture the fixture and read its members when they are called, on
    // whatever thread the service uses. A test therefore changes a member first and calls Restart
    // afterwards, and the next start sees the new value.
    service = Service::New(
        [this](const domain::ScriptingConfig& cfg)
            -> base::Result<std::shared_ptr<scripting::Executor>> {
          // Gives the tests a start that fails before any executor exists: a config with the
          // language "lua" ends here.
          if (cfg.Language != "python") {
            return base::Fail(base::Sprintf("unknown scripting executor: %s", cfg.Language));
          }
          auto made = std::make_shared<FakeExecutor>(latch, init_error, &shutdowns, endless);
          // The switches are handed over by address, so every executor the fixture makes,
          // including one made by an automatic restart, follows the same flags and adds to the
          // same counters.
          made->failing = &failing;
          made->answering = &answering;
          made->asked = &asked;
          return std::shared_ptr<scripting::Executor>(std::move(made));
        },
        [this](int64_t) { return probe_ok ? base::Ok() : base::Fail("probe failed"); },
        [this] { return containers.load(); });
    service->SetWake([this] { ++wakes; });
  }

  scriptsrv::State Now() { return service->State().first; }

  // Neither this pointer nor init_error and probe_ok is atomic, so they are set before the Restart
  // whose job reads them and left alone while that job may be running.
  Latch* latch = nullptr;
  // Atomic because a test changes it while a start's job may be reading it.
  std::atomic<bool> endless{false};
  std::optional<base::Error> init_error;
  bool probe_ok = true;
  std::atomic<bool> containers{true};
  std::atomic<int> shutdowns{0};
  std::atomic<int> wakes{0};
  std::atomic<bool> failing{false};
  std::atomic<bool> answering{true};
  std::atomic<int> asked{0};
  // Declared last and so destroyed first, while the members its callbacks use still exist.
  std::unique_ptr<Service> service;
};

// Holds the start inside Init with a latch, since the Starting state would otherwise pass too
// quickly to be seen. The wake count is compared at each stage: 2 while starting and 3 once
// running, so a missed or doubled wake shows up.
TEST_F(ServiceTest, StartsThroughStartingToRunningWakingOncePerChange) {
  Latch gate;
  latch = &gate;
  EXPECT_EQ(service->Status(), "Stopped");
  service->Restart(Cfg(true));
  ASSERT_TRUE(Eventually([&] { return Now() == State::Starting; }));
  EXPECT_EQ(service->Status(), "Starting…");
  EXPECT_EQ(wakes.load(), 2) << "Stopped, then Starting";

  // The three refusals, the first while starting.
  auto r = service->Execute(base::Context::Background(), "x", {});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "script executor is still starting");

  gate.Open();
  ASSERT_TRUE(Eventually([&] { return Now() == State::Running; }));
  EXPECT_EQ(wakes.load(), 3);
  EXPECT_EQ(service->Status(), "Running · server on port 8000");
  // The same call that was refused a moment ago now goes through, which shows that the refusal
  // came from the state and left nothing behind.
  auto ran = service->Execute(base::Context::Background(), "x", {});
  ASSERT_TRUE(ran);
  EXPECT_EQ(ran->Prints.at(0), "ran x on port 8000");
  EXPECT_EQ(shutdowns.load(), 1) << "the fresh executor's clean-up";
  EXPECT_TRUE(Logged(logger::kLevelInfo, "Starting Fake script executor"));
  EXPECT_TRUE(Logged(logger::kLevelInfo, "Fake script executor is running"));

  service->Restart(Cfg(false));
  // The second call is the running executor being stopped: 1 from the clean-up plus 1 makes 2, and
  // a disabled config starts no new one. The state alone would not do here, since it does not tell
  // that the executor was shut down.
  ASSERT_TRUE(Eventually([&] { return shutdowns.load() == 2 && Now() == State::Stopped; }));
  EXPECT_EQ(service->Status(), "Stopped");
  r = service->Execute(base::Context::Background(), "x", {});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(),
            "script executor is not running; restart it from Settings > Scripting");
}

TEST_F(ServiceTest, FailuresAndStatusTexts) {
  // The same factory error is followed to each place a user can meet it: the status line, the
  // error of a run, and the console with its "scripting: " prefix.
  domain::ScriptingConfig lua = Cfg(true);
  lua.Language = "lua";
  service->Restart(lua);
  ASSERT_TRUE(Eventually([&] { return Now() == State::Failed; }));
  EXPECT_EQ(service->Status(), "Failed · unknown scripting executor: lua");
  auto r = service->Execute(base::Context::Background(), "x", {});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(),
            "script executor failed to start: unknown scripting executor: lua; restart it from "
            "Settings > Scripting");
  EXPECT_TRUE(Logged(logger::kLevelError, "scripting: unknown scripting executor: lua"));

  probe_ok = false;
  service->Restart(Cfg(true, 9000));
  // Waits for the text and not for the state, because the state was already Failed from the start
  // before and would satisfy the check too early.
  ASSERT_TRUE(Eventually([&] { return service->Status() == "Failed · probe failed"; }));

  // Docker mode: the probe is not asked, and the texts name the container unless the engine
  // runs none.
  Latch gate;
  latch = &gate;
  // probe_ok is still false at this point, so a start that asked the probe would fail; getting to
  // Running proves that it did not.
  service->Restart(Cfg(true, 9001, true));
  ASSERT_TRUE(Eventually([&] { return Now() == State::Starting; }));
  EXPECT_EQ(service->Status(), "Starting · pulling and running registry.test/exec:2…");
  containers = false;
  // The status is put together on each call: flipping the flag changes the text while the same
  // start is still held by the latch. The image is named only where a container is really run.
  EXPECT_EQ(service->Status(), "Starting…");
  containers = true;
  gate.Open();
  ASSERT_TRUE(Eventually([&] { return Now() == State::Running; }));
  EXPECT_EQ(service->Status(), "Running · Docker container tavlen-python-executor on port 9001");
  EXPECT_TRUE(service->RunsContainers());
  containers = false;
  EXPECT_FALSE(service->RunsContainers());
  EXPECT_EQ(service->Status(), "Running in the local sandbox · server on port 9001");

  service->Shutdown();
  // Read without polling: Shutdown has to leave the state at Stopped by the time it returns.
  EXPECT_EQ(Now(), State::Stopped);
}

// A start that would take long (an image pull) is cancelled by a shutdown, by quit's cancel of
// the background jobs and by a newer restart; none waits for it, and it leaves nothing running.
TEST_F(ServiceTest, AStartUnderWayIsCancelledNotWaitedFor) {
  // Ends jobs left over from other tests first. The check for zero background threads below looks
  // at the whole process and would otherwise count them.
  base::JoinBackground();
  endless = true;
  const std::vector<std::pair<std::string, std::function<void()>>> cancels = {
      {"shutdown", [this] { service->Shutdown(); }},
      {"quit", [] { base::CancelBackground(); }},
      {"restart",
       [this] {
         // Cleared before the restart so that nothing started from here on could hang. The config
         // is disabled as well, so the newer restart ends in Stopped like the other two ways.
         endless = false;
         service->Restart(Cfg(false));
       }},
  };
  for (const auto& [name, cancel] : cancels) {
    SCOPED_TRACE(name);
    endless = true;
    // Reset for each way of cancelling, so the expected 2 is the same in all three rounds.
    shutdowns = 0;
    service->Restart(Cfg(true));
    // Makes sure there is a start to cancel; a cancel sent earlier could come before the job had
    // got anywhere.
    ASSERT_TRUE(Eventually([&] { return Now() == State::Starting; }));
    cancel();
    // The join returns once the cancelled start has ended: nothing of it is left to wait for.
    base::JoinBackground();
    EXPECT_EQ(base::BackgroundThreads(), 0u);
    EXPECT_EQ(Now(), State::Stopped) << service->Status();
    EXPECT_EQ(shutdowns.load(), 2) << "the clean-up before the start, and the start's own undoing";
  }
  EXPECT_TRUE(Logged(logger::kLevelInfo, "scripting: executor start cancelled"));

  // The service may go with a start under way; the start's job ends by itself.
  endless = true;
  service->Restart(Cfg(true));
  ASSERT_TRUE(Eventually([&] { return Now() == State::Starting; }));
  // The service is destroyed while Init is still waiting. The destructor cancels the start without
  // waiting, so the join that follows is what keeps the fixture's counters alive until the job has
  // let go of them.
  service.reset();
  base::JoinBackground();
}

// A failed run asks whether the server the program started still answers: one that answers is
// kept; one that does not is replaced once however many runs failed, and the console says so
// once. A server started by hand is not asked about.
TEST_F(ServiceTest, AServerThatStopsAnsweringIsReplacedOnce) {
  // Starts with no jobs left from earlier tests, so that the joins below wait for this test's
  // questions and restarts and nothing else.
  base::JoinBackground();
  auto lines = [] {
    int n = 0;
    for (const logger::Log& l : logger::GetLogs()) {
      n += l.Message.find("stopped answering") != std::string::npos ? 1 : 0;
    }
    return n;
  };
  auto run = [&] { return service->Execute(base::Context::Background(), "x", {}); };
  // Docker mode is what makes this a server the program started; only then does a failed run lead
  // to the question whether it still answers.
  service->Restart(Cfg(true, 9100, true));
  ASSERT_TRUE(Eventually([&] { return Now() == State::Running; }));
  // Kept as a baseline, since the restart asked for by the test itself is already in the count.
  // The checks below look at the difference.
  const uint64_t restarts = service->Restarts();

  failing = true;
  EXPECT_FALSE(run());
  // The question is asked on a background job after the run has already returned its error, so the
  // counter is settled only once that job has ended.
  base::JoinBackground();
  EXPECT_EQ(asked.load(), 1);
  EXPECT_EQ(service->Restarts(), restarts) << "a server that answers is kept";

  answering = false;
  // Five failures in a row may raise several questions about the same dead server, yet the restart
  // count has to rise by exactly 1. The flag failing stays set throughout; that does not keep the
  // replacement from reaching Running, because a start does not go through Execute.
  for (int i = 0; i < 5; ++i) EXPECT_FALSE(run());
  base::JoinBackground();
  EXPECT_EQ(service->Restarts(), restarts + 1);
  EXPECT_EQ(Now(), State::Running) << service->Status();
  EXPECT_EQ(lines(), 1);
  EXPECT_TRUE(Logged(logger::kLevelWarn,
                     "scripting: the script server on port 9100 stopped answering (connection "
                     "refused); starting a new one"));

  // With docker false the server belongs to the user, and the service has no business replacing
  // it.
  service->Restart(Cfg(true, 9101, false));
  base::JoinBackground();
  ASSERT_EQ(Now(), State::Running);
  // Cleared after the new start has settled, so that the questions about the previous server do
  // not blur the check for zero.
  asked = 0;
  EXPECT_FALSE(run());
  base::JoinBackground();
  EXPECT_EQ(asked.load(), 0);
  EXPECT_EQ(lines(), 1);
  service->Shutdown();
}

TEST(ServiceSandboxTest, RunningWithoutASandboxSaysSo) {
  // The callback captures this variable by reference, so the test can take the problem away later
  // without a restart.
  std::optional<std::string> problem = "bubblewrap (/usr/bin/bwrap) is not installed";
  std::atomic<int> shutdowns{0};
  auto service = Service::New(
      [&shutdowns](
          const domain::ScriptingConfig&) -> base::Result<std::shared_ptr<scripting::Executor>> {
        return std::shared_ptr<scripting::Executor>(
            std::make_shared<FakeExecutor>(nullptr, std::nullopt, &shutdowns));
      },
      nullptr, [] { return false; }, [&problem] { return problem; });
  service->Restart(Cfg(true, 9002, true));
  ASSERT_TRUE(Eventually([&] { return service->State().first == State::Running; }));
  EXPECT_EQ(service->Status(),
            "Running unsandboxed · server on port 9002 · bubblewrap (/usr/bin/bwrap) is not "
            "installed");
  // The problem is asked for again on each status call: the same running executor changes from
  // "unsandboxed" to "in the local sandbox".
  problem.reset();
  EXPECT_EQ(service->Status(), "Running in the local sandbox · server on port 9002");
  service->Shutdown();
}

// Counts messages of any level that contain the text; a message that contains it twice still
// counts once.
int LinesWith(std::string_view text) {
  int n = 0;
  for (const logger::Log& l : logger::GetLogs()) {
    if (l.Message.find(text) != std::string::npos) ++n;
  }
  return n;
}

// The three cases separate the two conditions for the notice: there must be a problem, and the
// server must be one the program runs in Docker mode. Either one alone gives no line.
TEST(ServiceNetworkTest, TheFirstRunWithoutANetworkSaysWhyOnce) {
  struct Case {
    std::string name;
    bool docker;
    std::optional<std::string> problem;
    int lines;
  };
  const std::vector<Case> cases = {
      {"sandbox without a network", true, "/dev/net/tun cannot be opened: Permission denied", 1},
      {"sandbox with a network", true, std::nullopt, 0},
      // A server the user runs: its network is not the program's to know.
      {"own server", false, "/dev/net/tun cannot be opened: Permission denied", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case gets a clean log and a service of its own. The notice is given once per service,
    // so a shared one would stay silent in a later case.
    logger::Clear();
    std::atomic<int> shutdowns{0};
    auto service = Service::New(
        [&shutdowns](
            const domain::ScriptingConfig&) -> base::Result<std::shared_ptr<scripting::Executor>> {
          return std::shared_ptr<scripting::Executor>(
              std::make_shared<FakeExecutor>(nullptr, std::nullopt, &shutdowns));
        },
        [](int64_t) { return base::Ok(); }, [] { return false; }, [] { return std::nullopt; },
        [&c] { return c.problem; });
    EXPECT_EQ(LinesWith("no network access"), 0) << "said before any run";
    // Restarts within the program's life do not say it again.
    for (int start = 0; start < 2; ++start) {
      service->Restart(Cfg(true, 9003, c.docker));
      ASSERT_TRUE(Eventually([&] { return service->State().first == State::Running; }));
      for (int run = 0; run < 2; ++run) {
        ASSERT_TRUE(service->Execute(base::Context::Background(), "x", {}));
      }
    }
    // For the case without a problem, value_or puts an empty reason into the searched text; the
    // expected count there is 0 anyway.
    EXPECT_EQ(LinesWith("scripting: scripts have no network access in this session: " +
                        c.problem.value_or("") + "; a run reaches only a loopback of its own"),
              c.lines);
    service->Shutdown();
  }
}

// Six restarts are asked for without waiting between them, and the port tells which one won: only
// port 6 may be left at the end. The burst is repeated because the threads interleave differently
// each time.
TEST_F(ServiceTest, QuickRestartsEndOnTheNewestGroup) {
  for (int round = 0; round < 5; ++round) {
    for (int64_t port = 1; port <= 6; ++port) service->Restart(Cfg(true, port));
    ASSERT_TRUE(Eventually([&] {
      return Now() == State::Running && service->Status() == "Running · server on port 6";
    }));
    // Give any straggler time to take the lock: the state must not move.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(service->Status(), "Running · server on port 6");
  }
}

TEST(ProbePortTest, ListenerAndClosedPort) {
  // Held: once the listener has closed, nobody else listens there.
  const testsupport::HeldPort held;
  // A port reserved for this test matters for the second half, where the refused connection must
  // not be answered by some other program.
  const int port = held.Number();
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  const int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(fd, 4), 0);
  // Nobody calls accept here: once listen was called, the kernel completes the connection from the
  // backlog, and that is all the probe needs.
  EXPECT_TRUE(probePort(port));
  // Closing the only listener makes the next connection attempt fail, which leads to the second
  // outcome with the port in its text.
  close(fd);
  base::Status closed = probePort(port);
  ASSERT_FALSE(closed);
  EXPECT_EQ(
      closed.error().Message(),
      base::Sprintf("nothing is listening on 127.0.0.1:%d; start the script server first", port));
}

// True while the process exists and is not a zombie. A killed process that its parent has not
// collected yet still has a stat file, so the existence of the file alone would report it as
// running.
bool Alive(pid_t pid) {
  auto stat = base::ReadFile("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) return false;
  // The line has the form "123 (name) S 1 ...", and the name may itself hold spaces and
  // parentheses. Searching from the end finds the one that closes the name: in "123 (a) b) S 1"
  // the state S stands two characters after the last one.
  size_t paren = stat->rfind(')');
  return paren + 2 < stat->size() && (*stat)[paren + 2] != 'Z';
}

// Kills every process that names text on its command line or in its environment: here the
// server's bubblewrap processes and the server itself, as a crash or the OOM killer would.
int KillNaming(const std::string& text) {
  int killed = 0;
  // Given so that a failure to open /proc sets this code and leaves the loop empty instead of
  // throwing.
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = e.path().filename().string();
    // Names made of digits alone are processes; entries such as "meminfo" are skipped, which also
    // keeps stoi from failing.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = std::stoi(name);
    // The test must not kill itself, whatever its own command line or environment holds.
    if (pid == getpid()) continue;
    for (const char* file : {"/cmdline", "/environ"}) {
      // Both files separate their entries with NUL bytes, which a std::string search passes over
      // without trouble. A process that has ended, or whose files may not be read, yields nothing
      // and is left out.
      auto got = base::ReadFile(e.path().string() + file);
      if (got && got->find(text) != std::string::npos) {
        killed += kill(pid, SIGKILL) == 0 ? 1 : 0;
        // Stops after the first file that matches, so that a process naming the text in both is
        // killed and counted once.
        break;
      }
    }
  }
  return killed;
}

// Runs the program's own wiring from end to end: the service as the app makes it, a real script
// server, a real HTTP exchange with the echo fixture, then a killed server and a final stop. It
// needs the http_server fixture to be running.
TEST(ServiceEndToEndTest, DockerModeOnTheLocalEngineRunsScriptsOfASend) {
  auto http = testsupport::ServerPort("http_server", "http");
  ASSERT_TRUE(http) << "the http_server fixture is not running: run the tests with ctest";
  base::TempDir dir = std::move(*base::TempDir::Make("scriptsrv"));
  const std::string folder = dir.path() + "/config/executor";
  logger::Clear();
  auto service = Service::NewForApp(folder);
  const testsupport::HeldPort held;
  const int port = held.Number();
  domain::ScriptingConfig cfg = Cfg(true, port, true);
  service->Restart(cfg);
  // The start's own guard (a minute) ends a start that never serves; the test's is beyond it.
  ASSERT_TRUE(Eventually([&] {
    // Stopped is excluded as well as Starting, because it is also the state seen before the
    // start's job has begun. What is left is Running or Failed, and the next line prints the
    // status if it was the latter.
    return service->State().first != State::Starting && service->State().first != State::Stopped;
  }));
  ASSERT_EQ(service->State().first, State::Running) << service->Status();
  EXPECT_FALSE(service->RunsContainers());
  EXPECT_EQ(service->Status(),
            base::Sprintf("Running in the local sandbox · server on port %d", port));
  auto pid_text = base::ReadFile(folder + "/server.pid");
  ASSERT_TRUE(pid_text);
  // Remembered now, because the file will hold another number after the server is replaced, and
  // the end of the test checks that this first process is gone too.
  const pid_t pid = std::stoi(*pid_text);

  auto repo = repository::NewFilesystemV2(dir.path() + "/data", "ws");
  ASSERT_TRUE(repo);
  domain::Environment env = domain::NewEnvironment("dev");
  ASSERT_TRUE((*repo)->CreateEnvironment(env));
  domain::GlobalConfig config;
  config.Spec.General.HTTPVersion = "http/1.1";
  config.Spec.General.RequestTimeoutSec = 30;
  config.Spec.General.ResponseSizeMb = 10;
  config.Spec.Scripting = cfg;
  auto sender = sender::New(
      repo->get(), [](std::string_view) { return std::nullopt; },
      [](std::string_view) { return std::nullopt; }, [](const domain::Environment&) {},
      [&] { return config; });
  // The sender gets a bare pointer. The service is declared earlier in this test, so it is
  // destroyed later than the sender that uses it.
  sender->SetExecutor(service.get());

  domain::Request r = domain::NewHTTPRequest("r");
  r.Spec.HTTP->URL = testsupport::ServerURL("http", *http, "/echo");
  // Removes the request's default headers, so that X-Pre can only come from the pre-request
  // script.
  r.Spec.HTTP->Request->Headers.clear();
  r.Spec.HTTP->Request->PreRequest.Type = domain::kPreRequestPython;
  r.Spec.HTTP->Request->PreRequest.Script = "request.headers['X-Pre'] = 'yes'";
  r.Spec.HTTP->Request->PostRequest.Type = domain::kPostRequestPython;
  r.Spec.HTTP->Request->PostRequest.Script =
      "tavlen.test('echoed', lambda: None)\ntavlen.set_env('code', response.status_code)";
  sender::SendResult res = sender->Send(&r, &env);
  ASSERT_TRUE(res.ok()) << res.Err->Message();
  // The fixture sends back the headers it received, so the value seen here proves that the script
  // ran before the request went out and that its change was sent.
  EXPECT_EQ(testsupport::ParseEcho(res.Response->Body).Values("X-Pre"),
            std::vector<std::string>{"yes"});
  ASSERT_EQ(res.Response->ScriptTests.size(), 1u);
  EXPECT_TRUE(res.Response->ScriptTests[0].Passed);
  // Where the sandbox's runs have no network, the first of the two scripts said so, once.
  const bool offline = LinesWith("scripts run without network access (") > 0;
  EXPECT_EQ(LinesWith("scripts have no network access in this session: "), offline ? 1 : 0);

  // The start said once how the runs' memory is held.
  EXPECT_EQ(LinesWith("scripting: each run's memory is "), 1);

  // The server gone: the send whose script finds it gone fails, the service starts a new one and
  // says so once, and the next send runs its scripts again.
  const uint64_t restarts = service->Restarts();
  // The search text is this test's temporary folder, which no other server names, so another
  // script server on the machine is not touched. The check above 0 keeps the test from going on
  // with the server still alive.
  ASSERT_GT(KillNaming(folder), 0);
  // The send that discovers the loss is not repeated on the new server: it fails, and the restart
  // helps only the sends after it.
  EXPECT_FALSE(sender->Send(&r, &env).ok());
  ASSERT_TRUE(Eventually([&] { return service->Restarts() == restarts + 1; }));
  // The question's job starts the new start's job before it ends: the join waits for both.
  base::JoinBackground();
  ASSERT_EQ(service->State().first, State::Running) << service->Status();
  EXPECT_EQ(LinesWith("stopped answering"), 1);
  res = sender->Send(&r, &env);
  ASSERT_TRUE(res.ok()) << res.Err->Message();
  ASSERT_EQ(res.Response->ScriptTests.size(), 1u);
  // A successful send against the new server must not bring about a further restart.
  EXPECT_EQ(service->Restarts(), restarts + 1);
  EXPECT_EQ(LinesWith("scripting: each run's memory is "), 2) << "said again for the new server";
  pid_text = base::ReadFile(folder + "/server.pid");
  ASSERT_TRUE(pid_text);
  const pid_t second = std::stoi(*pid_text);

  cfg.Enabled = false;
  service->Restart(cfg);
  ASSERT_TRUE(Eventually([&] {
    // The state says only what the service believes, so both processes, the killed one and its
    // replacement, are looked up in /proc as well.
    return service->State().first == State::Stopped && !Alive(pid) && !Alive(second);
  })) << "the server outlived the stop";
  EXPECT_FALSE(base::Exists(folder + "/server.pid"));
}

// An engine that starts nothing: the server it stands for is the test's.
class NoEngine : public scripting::ExecutorEngine {
 public:
  // The callback receives the token that the executor would have given to a container, so the test
  // can pass it to its own server.
  explicit NoEngine(std::function<void(std::string)> token) : token_(std::move(token)) {}
  base::Result<bool> isContainerExists(std::string_view) override { return false; }
  base::Status forceRemoveContainer(std::string_view) override { return base::Ok(); }
  base::Result<scripting::ImageState> isImageUpToDate(std::string_view) override {
    // With this answer and the calls around it that succeed without doing anything, the executor
    // can go through its start while no image or container exists.
    return scripting::ImageState{true, true};
  }
  base::Status removeImage(std::string_view) override { return base::Ok(); }
  base::Status pullImage(const base::Context&, std::string_view) override { return base::Ok(); }
  base::Status runContainer(std::string_view, std::string_view, const std::vector<std::string>&,
                            const std::vector<std::string>& env) override {
    for (const std::string& e : env) {
      // The prefix is 22 characters long, so "TAVLEN_EXECUTOR_TOKEN=abc" hands over "abc". Other
      // environment entries are ignored.
      if (e.starts_with("TAVLEN_EXECUTOR_TOKEN=")) token_(e.substr(22));
    }
    return base::Ok();
  }
  base::Status waitForPort(const base::Context&, std::string_view, std::string_view,
                           std::chrono::milliseconds) override {
    // There is nothing to wait for: the test's server is listening before the engine is made.
    return base::Ok();
  }
  bool RunsContainers() const override { return false; }
  base::Result<std::optional<std::string>> containerEnded(const base::Context&,
                                                          std::string_view) override {
    // No value means that the container has not ended, so the start is not given up early.
    return std::nullopt;
  }

 private:
  std::function<void(std::string)> token_;
};

// A script server's /health on 127.0.0.1 that proves the token it is given and answers with
// the given body.
class FakeHealth {
 public:
  // The body is fixed for the life of the server; what changes between answers is the proof, which
  // depends on the token and on the caller's challenge.
  explicit FakeHealth(std::string body) : body_(std::move(body)) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port in the address is still 0, so the kernel picks a free one, and getsockname below
    // reads back which it was.
    EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    EXPECT_EQ(listen(fd_, 16), 0);
    socklen_t len = sizeof addr;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    // Started last, when the socket is listening and the port is known, so the thread never sees
    // half-made members.
    thread_ = std::jthread([this](std::stop_token stop) { serve(stop); });
  }
  ~FakeHealth() {
    // The order matters: the thread is told to stop and joined before the descriptor is closed,
    // since it polls that descriptor until it ends.
    thread_.request_stop();
    thread_.join();
    close(fd_);
  }
  int Port() const { return port_; }
  // Called from the start's job while the serving thread may be reading the token, hence the lock.
  void SetToken(std::string token) {
    std::lock_guard lock(mu_);
    token_ = std::move(token);
  }

 private:
  void serve(const std::stop_token& stop) {
    while (!stop.stop_requested()) {
      pollfd p{fd_, POLLIN, 0};
      // The 50 ms limit lets the loop look at the stop request regularly, so the destructor does
      // not hang on an idle socket. A timeout and an error are treated alike: look again.
      if (poll(&p, 1, 50) != 1) continue;
      const int conn = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (conn < 0) continue;
      std::string request;
      char buf[4096];
      // Reads until the blank line that ends the headers, which may take several reads. A client
      // that closes early or a read error ends the loop, and whatever has arrived is answered. The
      // path is not looked at, so every request gets the same answer.
      while (request.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = read(conn, buf, sizeof buf);
        if (n <= 0) break;
        request.append(buf, static_cast<size_t>(n));
      }
      std::string challenge;
      for (const std::string& line : base::Split(request, "\r\n")) {
        std::string_view name, value;
        // Header names are compared without regard to case, as HTTP requires. Cutting at the colon
        // leaves the space after it in the value, so that is trimmed before the proof is computed.
        if (base::Cut(line, ":", &name, &value) &&
            base::EqualFoldASCII(name, scripting::kChallengeHeader)) {
          challenge = std::string(base::TrimSpace(value));
        }
      }
      std::string token;
      {
        // The token is copied in a short block of its own, so the lock is not held while the
        // answer is computed and written.
        std::lock_guard lock(mu_);
        token = token_;
      }
      // The proof shows that this server knows the token without sending the token itself. The
      // length is taken from the body: {"version": "1"} gives Content-Length: 16.
      const std::string answer = base::Sprintf(
          "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n%s: %s\r\nContent-Length: "
          "%d\r\nConnection: close\r\n\r\n%s",
          scripting::kProofHeader, scripting::ExecutorProof(token, challenge),
          static_cast<int>(body_.size()), body_);
      (void)!write(conn, answer.data(), answer.size());
      close(conn);
    }
  }

  std::string body_;
  int fd_ = -1;
  int port_ = 0;
  std::mutex mu_;
  std::string token_;  // guarded by mu_
  std::jthread thread_;
};

// What /health says of the runs' memory becomes one console line for each start of the
// program's own server; a real container, whose engine bounds it, gets none.
TEST(ServiceMemoryBoundTest, EachStartSaysOnceWhichBoundHolds) {
  // Only the exact word "cgroup" leads to this line. The cases below show that a missing entry or
  // one of the wrong type counts as limits, so the console never promises the kernel's count
  // without the server saying so.
  const std::string cgroup =
      "scripting: each run's memory is counted by the kernel (a cgroup per run)";
  const std::string limits =
      "scripting: each run's memory is bounded by limits per process (no delegated cgroup here)";
  struct Case {
    std::string name;
    std::string health;
    bool containers;
    std::string line;  // empty: none
  };
  // In the case that gives a reason, the server's memory_bound_why takes the place of the usual
  // words in the parentheses.
  const std::vector<Case> cases = {
      {"cgroup", R"({"version": "1", "api": [2], "memory_bound": "cgroup"})", false, cgroup},
      {"limits", R"({"version": "1", "api": [2], "memory_bound": "limits"})", false, limits},
      {"a server that does not say", R"({"version": "1", "api": [2]})", false, limits},
      {"an unknown word", R"({"version": "1", "api": [2], "memory_bound": 7})", false, limits},
      // A fallback from the program's scope to limits, with the server's reason.
      {"limits, and why",
       R"({"version": "1", "api": [2], "memory_bound": "limits", "memory_bound_why": "the scope )"
       R"(the program made for the server cannot hold runs' cgroups: its cgroup has no memory )"
       R"(controller"})",
       false,
       "scripting: each run's memory is bounded by limits per process (the scope the program "
       "made for the server cannot hold runs' cgroups: its cgroup has no memory controller)"},
      {"a real container", R"({"version": "1", "api": [2], "memory_bound": "cgroup"})", true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    logger::Clear();
    // Made before the engine and the service and so destroyed after them; the engine's callback
    // refers to it.
    FakeHealth health(c.health);
    auto engine = std::make_shared<NoEngine>([&](std::string t) { health.SetToken(std::move(t)); });
    auto service = Service::New(
        [engine](const domain::ScriptingConfig& cfg)
            -> base::Result<std::shared_ptr<scripting::Executor>> {
          return std::shared_ptr<scripting::Executor>(
              std::make_shared<scripting::PythonExecutor>(cfg, engine));
        },
        nullptr, [&c] { return c.containers; });
    // The second start shows that the line belongs to each start and not to the service's life:
    // after start 2 there must be 2 of them.
    for (int start = 1; start <= 2; ++start) {
      service->Restart(Cfg(true, health.Port(), true));
      ASSERT_TRUE(Eventually([&] {
        // The state may still be Running from the start before, so the count of "executor is
        // running" lines has to reach this start's number too.
        return service->State().first == State::Running &&
               LinesWith("executor is running") == start;
      })) << service->Status();
      // First the common beginning is counted, which catches an extra line with the wrong wording,
      // then the exact line expected by the case.
      EXPECT_EQ(LinesWith("each run's memory is"), c.line.empty() ? 0 : start);
      if (!c.line.empty()) EXPECT_EQ(LinesWith(c.line), start);
    }
    service->Shutdown();
  }
}

// What a server says of its runs' sandbox and limits reaches the status and the console, for a
// server the program started (locally or in a container) or one started by hand; a server that
// runs no script fails the start with its reason and what to do.
TEST(ServiceSandboxTest, WhatTheServerSaysOfItsRunsReachesTheStatusAndTheConsole) {
  // The server's own words, which must come through unchanged in the status and, for an
  // unsandboxed server, in the console.
  const std::string why = "user namespaces cannot be made here: this kernel lacks one of them";
  const std::string unsandboxed =
      R"({"version": "1", "api": [2], "isolation": "unsandboxed", "isolation_problem": ")" + why +
      R"("})";
  const std::string refused =
      R"({"version": "1", "api": [2], "isolation": "refused", "isolation_problem": ")" + why +
      R"("})";
  const std::string warned =
      "scripting: scripts run unsandboxed: the script server gives them "
      "no namespaces of their own (" +
      why + ")";
  const std::string lowered =
      "scripting: the script server was started under lower limits than its runs should get: "
      "address space of a process: 512 MiB, not 1024 MiB; open files: 32, not 64";
  // Two settings make the three modes: kByHand turns Docker mode off, while kLocal and kContainer
  // keep it on and differ in whether the engine is said to run containers.
  enum class Mode { kLocal, kContainer, kByHand };
  struct Case {
    std::string name;
    Mode mode;
    std::string health;
    std::string status;  // %d: the port
    std::string console;
  };
  // The same report reads differently by mode. A refusal by the program's own server points to the
  // settings, while one started by hand is told which variable to start it with. Lowered limits
  // reach the console only and leave the status as it is.
  const std::vector<Case> cases = {
      {"local, unsandboxed", Mode::kLocal, unsandboxed,
       "Running unsandboxed · server on port %d · " + why, warned},
      {"container, unsandboxed", Mode::kContainer, unsandboxed,
       "Running · Docker container tavlen-python-executor on port %d · runs share the "
       "container: " +
           why,
       warned},
      {"by hand, unsandboxed", Mode::kByHand, unsandboxed,
       "Running unsandboxed · server on port %d · " + why, warned},
      {"local, refused", Mode::kLocal, refused,
       "Failed · the script server runs no script, since it cannot sandbox them: " + why +
           "; to run them unsandboxed anyway, allow that under Settings > Scripting",
       "scripting: the script server runs no script"},
      {"by hand, refused", Mode::kByHand, refused,
       "Failed · the script server runs no script, since it cannot sandbox them: " + why +
           "; start it with TAVLEN_EXECUTOR_ALLOW_UNSANDBOXED=1 to run them unsandboxed anyway",
       "scripting: the script server runs no script"},
      {"local, in namespaces, limits lowered", Mode::kLocal,
       R"({"version": "1", "api": [2], "isolation": "namespaces", "limits_lowered": )"
       R"(["address space of a process: 512 MiB, not 1024 MiB", "open files: 32, not 64"]})",
       "Running in the local sandbox · server on port %d", lowered},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    logger::Clear();
    FakeHealth health(c.health);
    auto engine = std::make_shared<NoEngine>([&](std::string t) { health.SetToken(std::move(t)); });
    auto service = Service::New(
        [engine](const domain::ScriptingConfig& cfg)
            -> base::Result<std::shared_ptr<scripting::Executor>> {
          return std::shared_ptr<scripting::Executor>(
              std::make_shared<scripting::PythonExecutor>(cfg, engine));
        },
        nullptr, [&c] { return c.mode == Mode::kContainer; });
    domain::ScriptingConfig cfg = Cfg(true, health.Port(), c.mode != Mode::kByHand);
    // A server started by hand gets no token from the engine, so the test gives the same one to
    // the config and to the server; otherwise the proof would not match.
    if (c.mode == Mode::kByHand) {
      cfg.Token = "by-hand";
      health.SetToken(cfg.Token);
    }
    service->Restart(cfg);
    ASSERT_TRUE(Eventually([&] {
      const State s = service->State().first;
      // Both ends are accepted here because the refused cases are meant to fail; the status
      // compared next tells them apart.
      return s == State::Running || s == State::Failed;
    })) << service->Status();
    // Only texts with a place for the port are formatted; the Failed ones name no port and are
    // compared as they stand.
    EXPECT_EQ(service->Status(), c.status.find("%d") == std::string::npos
                                     ? c.status
                                     : base::Sprintf(c.status, health.Port()));
    EXPECT_EQ(LinesWith(c.console), 1);
    // The warning must not appear with a refusal or with lowered limits, so a case that expects
    // another console line checks for none of these.
    EXPECT_EQ(LinesWith("scripts run unsandboxed"), c.console == warned ? 1 : 0);
    service->Shutdown();
  }
}

// The executor below the gate: counts the scripts that reached it.
class CountingExecutor : public scripting::Executor {
 public:
  // The optional callback runs in the middle of a script, which lets a test change the world while
  // one is under way.
  explicit CountingExecutor(std::atomic<int>* runs, std::function<void()> during = nullptr)
      : runs_(runs), during_(std::move(during)) {}
  base::Result<scripting::ExecResult> Execute(const base::Context&, std::string_view,
                                              const scripting::ExecParams&) override {
    // Counted before the callback, so a script during which the workspace is left still counts as
    // having run.
    ++*runs_;
    if (during_) during_();
    return scripting::ExecResult{};
  }
  base::Status Init(const base::Context&, const domain::ScriptingConfig&) override {
    return base::Ok();
  }
  std::string Name() const override { return "Counting"; }
  base::Status Shutdown() override { return base::Ok(); }

 private:
  std::atomic<int>* runs_;
  std::function<void()> during_;
};

// Stands in for the program's stored requests. A lookup returns a copy, or no value when no
// request has the ID.
class RequestList : public testrun::RequestSource {
 public:
  std::vector<domain::Request> AllRequests() override { return requests; }
  std::optional<domain::Request> RequestByID(std::string_view id) override {
    for (const auto& r : requests) {
      if (r.ID() == id) return r;
    }
    return std::nullopt;
  }
  std::vector<domain::Request> requests;
};

// A cloned workspace's scripts, wired as the program wires them: the send service and every test
// run's send service run scripts through the one executor service, whose gate asks the trust
// store about the workspace each send or run belongs to.
class TrustGateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto http = testsupport::ServerPort("http_server", "http");
    ASSERT_TRUE(http) << "the http_server fixture is not running: run the tests with ctest";
    auto made = base::TempDir::Make("trustgate");
    ASSERT_TRUE(made);
    dir.emplace(std::move(*made));
    const std::string data = dir->path() + "/data";
    ASSERT_TRUE(base::MkdirAll(data + "/Shared"));
    domain::Workspace record = domain::NewWorkspace("Shared");
    ASSERT_TRUE(repository::SaveToYaml(data + "/Shared/_workspace.yaml", record));
    // The user's own workspace, trusted.
    ASSERT_TRUE(base::MkdirAll(data + "/Mine"));
    ASSERT_TRUE(
        repository::SaveToYaml(data + "/Mine/_workspace.yaml", domain::NewWorkspace("Mine")));
    // Resolved once, so that the trust store and the owners get the same form of each path even
    // when the temporary folder is reached through a link.
    shared = *base::RealPath(data + "/Shared");
    mine = *base::RealPath(data + "/Mine");
    auto r = repository::NewFilesystemV2(data, "Shared");
    ASSERT_TRUE(r);
    repo = std::move(*r);

    store = std::make_shared<trust::Store>(dir->path() + "/config/trusted-workspaces.yaml");
    service = Service::New(
        [this](
            const domain::ScriptingConfig&) -> base::Result<std::shared_ptr<scripting::Executor>> {
          return std::shared_ptr<scripting::Executor>(
              std::make_shared<CountingExecutor>(&runs, [this] {
                // The flag is read at the time of the run, so a test can switch it on after the
                // service has started.
                if (leaveDuringScript) owners->Enter(mine);
              }));
        },
        [](int64_t) { return base::Ok(); });
    // Only this workspace gets an answer. The shared one is neither trusted nor refused, which is
    // a third state with an error text of its own.
    ASSERT_TRUE(store->Set(*trust::Identify(mine), true));
    // The question is only written down and never answered, so a script of an undecided workspace
    // fails at once instead of waiting for a user. The list is locked because the gate is asked on
    // the thread of the run.
    service->SetGate(trust::Gate(store, [this](const base::Context&, const trust::Workspace& ws) {
      std::lock_guard lock(mu);
      asked.push_back(ws);
    }));
    service->Restart(Cfg(true));
    // Needed before any send: until the state is Running, Execute refuses scripts for a reason
    // that has nothing to do with trust.
    ASSERT_TRUE(Eventually([&] { return service->State().first == State::Running; }));

    config.Spec.General.HTTPVersion = "http/1.1";
    config.Spec.General.RequestTimeoutSec = 30;
    config.Spec.General.ResponseSizeMb = 10;
    config.Spec.Scripting = Cfg(true);
    url = testsupport::ServerURL("http", *http, "/echo");

    // The URL has to be set by now, since Request copies it into each request it makes.
    pre = Request("pre");
    pre.Spec.HTTP->Request->PreRequest.Type = domain::kPreRequestPython;
    pre.Spec.HTTP->Request->PreRequest.Script = "request.headers['X-Pre'] = 'yes'";
    post = Request("post");
    post.Spec.HTTP->Request->PostRequest.Type = domain::kPostRequestPython;
    post.Spec.HTTP->Request->PostRequest.Script = "tavlen.set_env('code', 1)";
    // A request without a script of its own that sends `pre` first.
    triggering = Request("triggering");
    auto trigger = std::make_shared<domain::TriggerRequest>();
    trigger->CollectionID = "none";
    trigger->RequestID = pre.ID();
    triggering.Spec.HTTP->Request->PreRequest.Type = domain::kPreRequestTriggerRequest;
    triggering.Spec.HTTP->Request->PreRequest.TriggerRequest = trigger;
    requests.requests = {pre, post, triggering};

    // The lookups hold a bare pointer to the fixture's list. It is declared before the sender and
    // the runner, so it outlives both.
    RequestList* list = &requests;
    sender = sender::New(
        repo.get(), [list](std::string_view id) { return list->RequestByID(id); },
        [](std::string_view) { return std::nullopt; }, [](const domain::Environment&) {},
        [this] { return config; });
    sender->SetExecutor(service.get());
    // Makes the shared workspace the current one; a send without an explicit owner then belongs to
    // it.
    owners->Enter(shared);
    sender->SetOwners(owners);

    testrun::Config rc;
    // The runner makes its own send services, and they get the same executor service as the sender
    // above. That is why the one gate also covers the steps of a test run.
    rc.NewSender = testrun::NewSender([list](std::string_view id) { return list->RequestByID(id); },
                                      [](std::string_view) { return std::nullopt; }, service.get(),
                                      nullptr, [] { return true; });
    rc.Requests = &requests;
    rc.SaveEnv = [](const domain::Environment&) { return base::Ok(); };
    runner = testrun::New(std::move(rc));
  }

  domain::Request Request(const std::string& name) const {
    domain::Request r = domain::NewHTTPRequest(name);
    // A fixed ID, such as "id-pre", is what the trigger and the test step use to refer to a
    // request.
    r.MetaData.ID = "id-" + name;
    r.Spec.HTTP->URL = url;
    r.Spec.HTTP->Request->Headers.clear();
    return r;
  }

  // What each way of running a script reports: the send's error, the post-request error, the
  // trigger's error and the test step's message.
  std::vector<std::string> RunAll() {
    // The order of the four results is fixed, since the tests read them by index: 0 pre-request, 1
    // post-request, 2 trigger, 3 test step.
    std::vector<std::string> out;
    domain::Environment env = domain::NewEnvironment("dev");
    sender::SendResult a = sender->Send(&pre, &env);
    out.push_back(a.Err ? a.Err->Message() : "ok");
    sender::SendResult b = sender->Send(&post, &env);
    // A post-request script runs after the exchange, so its failure sits on the response and does
    // not become the error of the send.
    out.push_back(!b.Response                    ? "no response"
                  : b.Response->PostRequestError ? b.Response->PostRequestError->Message()
                                                 : "ok");
    sender::SendResult c = sender->Send(&triggering, &env);
    out.push_back(c.Err ? c.Err->Message() : "ok");
    domain::TestCase tc = domain::NewTestCase("flow");
    domain::TestStep step;
    step.ID = "s";
    step.Request.ID = pre.ID();
    tc.Spec.Steps = {step};
    testrun::Options opts;
    // The run is tied to the workspace that is open now, so its steps are gated like the sends
    // above.
    opts.Owner = owners->Current();
    testrun::Run run = runner->Run(base::Context::Background(), tc, opts);
    // Status and message are joined, so a step that passes without a message reads "passed: ".
    out.push_back(run.Steps.empty() ? "no step"
                                    : run.Steps[0].Status + ": " + run.Steps[0].Message);
    return out;
  }

  std::optional<base::TempDir> dir;
  std::string shared, mine;
  std::shared_ptr<sender::Owners> owners = std::make_shared<sender::Owners>();
  std::atomic<bool> leaveDuringScript{false};
  std::unique_ptr<repository::FilesystemV2> repo;
  std::shared_ptr<trust::Store> store;
  std::atomic<int> runs{0};
  std::mutex mu;
  std::vector<trust::Workspace> asked;
  std::unique_ptr<Service> service;
  domain::GlobalConfig config;
  std::string url;
  domain::Request pre, post, triggering;
  RequestList requests;
  std::unique_ptr<sender::Service> sender;
  std::unique_ptr<testrun::Runner> runner;
};

// Takes one workspace through its three answers, undecided, refused and trusted, with the same
// four ways of running a script each time. The service is not restarted in between, so a new
// answer has to count from the next run on.
TEST_F(TrustGateTest, UntrustedScriptsRunNowhereAndEachRunSaysWhy) {
  const std::string yet =
      "scripts of workspace \"Shared\" are not trusted yet; answer the question about them, then "
      "try again";
  std::vector<std::string> got = RunAll();
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0], yet);
  EXPECT_EQ(got[1], yet) << "the exchange happened, its post-request script did not run";
  // A trigger and a test step put their own words around the error, so here the reason is searched
  // for instead of compared.
  EXPECT_NE(got[2].find(yet), std::string::npos) << got[2];
  EXPECT_EQ(got[3].rfind("error: ", 0), 0u) << got[3];
  EXPECT_NE(got[3].find(yet), std::string::npos) << got[3];
  EXPECT_EQ(runs.load(), 0);
  {
    std::lock_guard lock(mu);
    ASSERT_FALSE(asked.empty());
    // Identified from the path as it was put together, not from the resolved one, and it still has
    // to be the same workspace as the one the gate asked about.
    auto id = trust::Identify(dir->path() + "/data/Shared");
    ASSERT_TRUE(id);
    for (const trust::Workspace& ws : asked) EXPECT_TRUE(ws.Same(*id));
  }

  // Refused: still nothing runs, and the text says where to change it.
  ASSERT_TRUE(store->Set(asked[0], false));
  got = RunAll();
  EXPECT_EQ(got[0],
            "scripts of workspace \"Shared\" are not trusted; trust it under Settings > Scripting "
            "to run them");
  EXPECT_EQ(runs.load(), 0);

  // Trusted: every way runs its script.
  ASSERT_TRUE(store->Set(asked[0], true));
  got = RunAll();
  EXPECT_EQ(got, (std::vector<std::string>{"ok", "ok", "ok", "passed: "}));
  // One script for each of the four ways. The two rounds before added nothing, so the total is
  // exactly 4.
  EXPECT_EQ(runs.load(), 4);
}

TEST_F(TrustGateTest, ScriptsAreGatedOnTheirOwnWorkspaceWhicheverIsOpen) {
  domain::Environment env = domain::NewEnvironment("dev");
  // Sent from the shared workspace, whose scripts nobody trusted, after the user went to a
  // trusted one: the script still answers to its own workspace.
  const sender::Owner fromShared = owners->Current();
  // Entering another workspace ends the context of the owner taken just before, which the
  // cancelled sends below rely on.
  owners->Enter(mine);
  // Names the shared workspace but with a context that does not end, so the send gets as far as
  // the gate. The test can then tell a refusal for lack of trust from a cancellation.
  sender::Owner stillOpen{shared, base::Context::Background()};
  sender::SendResult r = sender->Send(&post, &env, stillOpen);
  // There is a response because the exchange itself needs no trust; only the script after it was
  // held back.
  ASSERT_TRUE(r.Response);
  ASSERT_TRUE(r.Response->PostRequestError);
  EXPECT_TRUE(r.Response->PostRequestError->Is(trust::kNotTrusted))
      << r.Response->PostRequestError->Message();
  EXPECT_EQ(runs.load(), 0);

  // The workspace it was sent from was left: nothing of the send goes on.
  const std::string cancelled = "cancelled: the workspace the request belongs to was closed";
  // With the ended owner all three kinds of request fail as a whole, and with a cancellation
  // instead of the trust error.
  for (const domain::Request* request : {&pre, &post, &triggering}) {
    r = sender->Send(request, &env, fromShared);
    ASSERT_TRUE(r.Err) << request->GetName();
    EXPECT_TRUE(r.Err->Is(base::kCanceled)) << r.Err->Message();
  }
  domain::TestCase tc = domain::NewTestCase("flow");
  domain::TestStep step;
  step.ID = "s";
  step.Request.ID = pre.ID();
  tc.Spec.Steps = {step};
  testrun::Options opts;
  opts.Owner = fromShared;
  // The context of the run itself is alive; it is the owner in the options that has ended, and
  // that alone must keep the step from passing.
  testrun::Run run = runner->Run(base::Context::Background(), tc, opts);
  ASSERT_EQ(run.Steps.size(), 1u);
  EXPECT_NE(run.Steps[0].Status, testrun::kPassed);
  EXPECT_NE(run.Steps[0].Message.find(cancelled), std::string::npos) << run.Steps[0].Message;
  EXPECT_EQ(runs.load(), 0);

  // The open, trusted workspace's own sends run their scripts.
  r = sender->Send(&post, &env);
  ASSERT_TRUE(r.Response);
  EXPECT_FALSE(r.Response->PostRequestError) << r.Response->PostRequestError->Message();
  // Still only 1 in the whole test: the refused script and the cancelled ones never reached the
  // executor.
  EXPECT_EQ(runs.load(), 1);
}

TEST_F(TrustGateTest, LeavingTheWorkspaceEndsAChainBetweenItsSteps) {
  // A trusted workspace is needed here, otherwise the gate would stop the script that is meant to
  // do the leaving.
  owners->Enter(mine);
  domain::Environment env = domain::NewEnvironment("dev");
  // The trigger's pre-request script runs; the user leaves while it does. Neither the trigger's
  // exchange nor the request that triggered it goes out.
  leaveDuringScript = true;
  // The script enters the same workspace again, and this too ends the owner the send started with:
  // what counts is the visit, not the path.
  sender::SendResult r = sender->Send(&triggering, &env);
  ASSERT_TRUE(r.Err);
  EXPECT_TRUE(r.Err->Is(base::kCanceled)) << r.Err->Message();
  // The script that was already running is allowed to finish; the chain is cut at the next step.
  EXPECT_EQ(runs.load(), 1);
  ASSERT_TRUE(r.Response);
  // The timeline may hold steps of the program itself, but a step of any other phase would mean
  // that a request had gone out.
  for (const egress::TimelineStep& s : r.Response->Timeline) {
    EXPECT_EQ(s.Phase, egress::kPhaseApp) << "no exchange: " << s.Name;
  }
}

}  // namespace
}  // namespace tavlen::scriptsrv
