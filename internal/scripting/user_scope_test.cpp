#include "internal/scripting/user_scope.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <thread>

#include "base/file.hpp"
#include "base/format.hpp"
#include "base/process.hpp"
#include "base/strconv.hpp"
#include "base/strings.hpp"
#include "executor/server_script.hpp"
#include "internal/logger/logger.hpp"
#include "internal/scripting/executor.hpp"
#include "internal/scripting/local_engine.hpp"
#include "tests/support/held_port.hpp"
#include "tests/support/process_tree.hpp"

namespace tavlen::scripting {
namespace {

// The user the sandbox runs as: root's sandbox runs as nobody.
uid_t SandboxUser() { return geteuid() == 0 ? 65534 : geteuid(); }

// This process's cgroup v2 path, which the launcher (a child of ours here) finds as its own.
std::string OwnCgroupPath() {
  for (const std::string& line :
       base::Split(base::ReadFile("/proc/self/cgroup").value_or(""), "\n")) {
    if (line.starts_with("0::")) return line.substr(3);
  }
  return "/";
}

void WriteScript(const std::string& path, const std::string& body) {
  ASSERT_TRUE(base::WriteFileAtomic(path, "#!/bin/sh\n" + body, 0755));
}

std::vector<std::string> Lines(const std::string& path) {
  std::vector<std::string> out;
  for (const std::string& l : base::Split(base::ReadFile(path).value_or(""), "\n")) {
    if (!l.empty()) out.push_back(l);
  }
  return out;
}

// A user session in a temp folder, as the start sees one: systemd-run (a script that writes
// down its arguments and environment, then runs what follows "--", as a scope's does), the user
// bus socket, and cgroup v2's whole tree with the user manager's cgroup. Open to all: as root
// the sandbox and so systemd-run run as nobody.
class FakeSession {
 public:
  explicit FakeSession(std::string controllers = "cpu io memory pids")
      : dir_(std::move(*base::TempDir::Make("user-scope"))) {
    chmod(dir_.path().c_str(), 0755);
    for (const char* sub : {"/bin", "/run", "/log"}) {
      EXPECT_TRUE(base::MkdirAll(dir_.path() + sub, 0777));
      chmod((dir_.path() + sub).c_str(), sub == std::string("/log") ? 0777 : 0755);
    }
    WriteScript(SystemdRun(),
                "printf '%s\\n' \"$@\" > " + Log() +
                    "/args\n"
                    "printf 'XDG_RUNTIME_DIR=%s\\n' \"$XDG_RUNTIME_DIR\" > " +
                    Log() +
                    "/env\n"
                    "while [ $# -gt 0 ] && [ \"$1\" != -- ]; do shift; done\nshift\nexec \"$@\"\n");
    // The bus: a socket file, as the user manager leaves one.
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string bus = dir_.path() + "/run/bus";
    std::strncpy(addr.sun_path, bus.c_str(), sizeof addr.sun_path - 1);
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0) << bus;
    close(fd);
    const std::string uid = std::to_string(SandboxUser());
    const std::string manager =
        Root() + "/user.slice/user-" + uid + ".slice/user@" + uid + ".service";
    EXPECT_TRUE(base::MkdirAll(manager, 0777));
    EXPECT_TRUE(base::WriteFileAtomic(manager + "/cgroup.controllers", controllers + "\n"));
    // Where the launcher finds its scope: its own cgroup, below the fake tree's root.
    EXPECT_TRUE(base::MkdirAll(Scope(), 0777));
    for (std::string d = Scope(); d.size() >= Root().size(); d = d.substr(0, d.rfind('/'))) {
      chmod(d.c_str(), 0777);
    }
  }

  std::string Root() const { return dir_.path() + "/cgroup fs"; }
  std::string Scope() const {
    const std::string own = OwnCgroupPath();
    return own == "/" ? Root() : Root() + own;
  }
  std::string SystemdRun() const { return dir_.path() + "/bin/systemd-run"; }
  std::string Log() const { return dir_.path() + "/log"; }
  std::string Path() const { return dir_.path(); }
  // cgroup v2 mounted whole at Root (its blank written as mountinfo writes it).
  std::string Mountinfo() const {
    return "25 1 8:1 / / rw,relatime - ext4 /dev/sda1 rw\n"
           "31 25 0:26 / " +
           base::ReplaceAll(Root(), " ", "\\040") +
           " rw,nosuid,nodev,noexec,relatime - cgroup2 cgroup2 rw,nsdelegate\n";
  }
  ScopeProbe Probe() const {
    return ScopeProbe{SystemdRun(), dir_.path() + "/run", "", Mountinfo(), SandboxUser()};
  }

 private:
  base::TempDir dir_;
};

TEST(UserScopeTest, PlanFollowsWhatTheSessionHas) {
  FakeSession session;
  FakeSession no_memory("cpu io pids");
  const ScopeProbe good = session.Probe();
  struct Case {
    std::string name;
    ScopeProbe probe;
    std::string why;  // empty: a scope
  };
  std::vector<Case> cases;
  cases.push_back({"all there", good, ""});
  {
    ScopeProbe p = good;
    p.runtime_dir.clear();
    p.bus_address = "unix:path=" + session.Path() + "/run/bus,guid=1";
    cases.push_back({"bus from its address only", p, ""});
  }
  {
    ScopeProbe p = good;
    p.systemd_run.clear();
    cases.push_back({"no systemd-run", p, "systemd-run is not installed"});
    p.systemd_run = session.Path() + "/bin/none";
    cases.push_back({"systemd-run missing where named", p, "systemd-run is not installed"});
  }
  {
    ScopeProbe p = good;
    p.runtime_dir = session.Path() + "/log";
    cases.push_back({"a runtime folder without a bus", p, "no user bus"});
    p.runtime_dir.clear();
    cases.push_back({"no runtime folder", p, "no user bus"});
    p.bus_address = "unix:path=" + session.Path() + "/bin/systemd-run";
    cases.push_back({"a bus address that is no socket", p, "no user bus"});
  }
  {
    // This machine's kind: memory on cgroup v1, cgroup v2 beside it without controllers.
    ScopeProbe p = good;
    p.mountinfo =
        "36 32 0:33 / /sys/fs/cgroup/memory rw,relatime - cgroup cgroup rw,memory\n"
        "42 32 0:39 / " +
        session.Root() + "/nowhere rw,relatime - cgroup2 cgroup2 rw\n";
    cases.push_back({"hybrid tree", p, "no user service manager"});
    p.mountinfo = "36 32 0:33 / /sys/fs/cgroup/memory rw,relatime - cgroup cgroup rw,memory\n";
    cases.push_back({"cgroup v1 only", p, "no cgroup v2"});
    // A container's view: only its own part of the tree.
    p.mountinfo = "31 25 0:26 /docker/abc " + session.Root() + " rw - cgroup2 cgroup2 rw\n";
    cases.push_back({"part of the tree", p, "no cgroup v2"});
  }
  {
    ScopeProbe p = good;
    p.uid = SandboxUser() + 1;
    cases.push_back({"another user's manager", p, "no user service manager"});
    p = no_memory.Probe();
    cases.push_back({"no memory controller", p,
                     "the user service manager has no memory controller to delegate"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ScopePlan plan = PlanUserScope(c.probe);
    EXPECT_EQ(plan.use, c.why.empty());
    EXPECT_EQ(plan.why, c.why);
    if (!plan.use) continue;
    EXPECT_EQ(plan.cgroup_mount, session.Root());
    EXPECT_EQ(plan.systemd_run, session.SystemdRun());
    if (!c.probe.runtime_dir.empty()) {
      EXPECT_EQ(plan.env, std::vector<std::string>{"XDG_RUNTIME_DIR=" + c.probe.runtime_dir});
    } else {
      EXPECT_EQ(plan.env,
                std::vector<std::string>{"DBUS_SESSION_BUS_ADDRESS=" + c.probe.bus_address});
    }
  }
}

// The command line: systemd-run's part asks for a scope with delegation that goes with its
// processes; the launcher after "--" really moves itself into the scope's leaf and hands
// bubblewrap (here a recorder) the scope's directory, or, where it cannot, starts it unchanged.
TEST(UserScopeTest, TheLauncherMovesIntoTheLeafAndBindsTheScope) {
  FakeSession session;
  const std::string recorder = session.Path() + "/bin/recorder";
  WriteScript(recorder, "echo $$ > " + session.Log() + "/pid\nprintf '%s\\n' \"$@\" > " +
                            session.Log() + "/args\nenv > " + session.Log() +
                            "/env\necho from-the-command\n");
  for (bool reachable : {true, false}) {
    SCOPED_TRACE(reachable ? "scope reachable" : "scope out of reach");
    ScopePlan plan = PlanUserScope(session.Probe());
    ASSERT_TRUE(plan.use) << plan.why;
    if (!reachable) plan.cgroup_mount = session.Path() + "/none";
    const std::vector<std::string> args =
        ScopeCommand(plan, "tavlen-scripts-1-2", kSystemPython, {recorder, "--unshare-user", "x"});
    const auto dash = std::find(args.begin(), args.end(), "--");
    ASSERT_NE(dash, args.end());
    const std::vector<std::string> before(args.begin(), dash);
    for (const char* want : {"--user", "--scope", "--collect", "--unit=tavlen-scripts-1-2"}) {
      EXPECT_NE(std::find(before.begin(), before.end(), want), before.end()) << want;
    }
    const auto p = std::find(before.begin(), before.end(), "-p");
    ASSERT_NE(p, before.end());
    EXPECT_EQ(*(p + 1), "Delegate=yes");
    ASSERT_EQ(*(dash + 1), kSystemPython);

    (void)base::RemoveAll(session.Scope() + "/" + kSandboxLeaf);
    base::Command launch(*(dash + 1), std::vector<std::string>(dash + 2, args.end()));
    launch.env = {"XDG_RUNTIME_DIR=/run/user/7", "DBUS_SESSION_BUS_ADDRESS=unix:path=/x", "KEPT=1"};
    launch.setup = base::ChildSetup{};
    launch.setup->clean_environment = true;
    auto ran = base::RunCommand(base::Context::Background(), launch);
    ASSERT_TRUE(ran) << ran.error().Message();
    ASSERT_EQ(ran->code, 0) << ran->err;
    const std::string pid = base::Join(Lines(session.Log() + "/pid"), "");
    std::vector<std::string> want_args = {"--unshare-user", "x"};
    if (reachable) {
      EXPECT_EQ(ran->out, "cgroup " + session.Scope() + "\n") << "and nothing of the command's";
      EXPECT_EQ(base::ReadFile(session.Scope() + "/" + kSandboxLeaf + "/cgroup.procs").value_or(""),
                pid);
      want_args.insert(want_args.begin(), {"--bind", session.Scope(), kSandboxCgroup});
    } else {
      EXPECT_TRUE(ran->out.starts_with("none: ")) << ran->out;
      EXPECT_EQ(ran->out.find("from-the-command"), std::string::npos);
    }
    EXPECT_EQ(Lines(session.Log() + "/args"), want_args);
    const std::string env = base::ReadFile(session.Log() + "/env").value_or("");
    EXPECT_NE(env.find("KEPT=1"), std::string::npos);
    EXPECT_EQ(env.find("XDG_RUNTIME_DIR"), std::string::npos) << "the bus stays outside";
    EXPECT_EQ(env.find("DBUS_SESSION_BUS_ADDRESS"), std::string::npos);
  }
}

domain::ScriptingConfig LocalConfig(int port) {
  domain::ScriptingConfig c;
  c.Enabled = true;
  c.Language = "python";
  c.UseDocker = true;
  c.Port = port;
  return c;
}

bool Logged(std::string_view text) {
  for (const logger::Log& l : logger::GetLogs()) {
    if (l.Message.find(text) != std::string::npos) return true;
  }
  return false;
}

// The real server in the real sandbox, started through a systemd-run that execs what follows
// "--" (as a scope's does) or one that fails: in a scope the sandbox's processes sit in the
// scope's leaf and the sandbox gets the scope; a failing systemd-run leaves the start as it was
// without one. Either way the stop leaves nothing behind.
TEST(UserScopeEngineTest, TheServerStartsInItsScopeOrAsBefore) {
  for (bool fails : {false, true}) {
    SCOPED_TRACE(fails ? "systemd-run fails" : "systemd-run makes the scope");
    logger::Clear();
    FakeSession session;
    if (fails) WriteScript(session.SystemdRun(), "echo 'Failed to connect to bus' >&2\nexit 1\n");
    const std::string folder = session.Path() + "/executor";
    auto engine =
        std::make_shared<LocalProcessEngine>(folder, std::string(executor::ServerScript()));
    if (auto problem = engine->SandboxProblem()) GTEST_SKIP() << *problem;
    engine->SetScopeProbe(session.Probe());
    const testsupport::HeldPort held;
    const int port = held.Number();
    PythonExecutor exec(LocalConfig(port), engine);
    base::Status st = exec.Init(LocalConfig(port));
    ASSERT_TRUE(st) << st.error().Message();
    ASSERT_TRUE(engine->Sandboxed());
    EXPECT_EQ(engine->Scoped(), !fails);
    const pid_t pid = engine->ServerPid();
    const std::string cmdline =
        base::ReadFile("/proc/" + std::to_string(pid) + "/cmdline").value_or("");
    const std::string environ =
        base::ReadFile("/proc/" + std::to_string(pid) + "/environ").value_or("");
    const std::string bind =
        std::string("--bind\0", 7) + session.Scope() + '\0' + kSandboxCgroup + '\0';
    if (!fails) {
      const std::vector<std::string> args = Lines(session.Log() + "/args");
      for (const char* want : {"--user", "--scope", "--collect", "Delegate=yes"}) {
        EXPECT_NE(std::find(args.begin(), args.end(), want), args.end()) << want;
      }
      EXPECT_NE(
          std::find_if(args.begin(), args.end(),
                       [](const std::string& a) {
                         return a.starts_with(base::Sprintf("--unit=tavlen-scripts-%d-", getpid()));
                       }),
          args.end());
      EXPECT_EQ(Lines(session.Log() + "/env"),
                std::vector<std::string>{"XDG_RUNTIME_DIR=" + session.Path() + "/run"});
      // systemd-run and the launcher became bubblewrap: the process the engine started.
      EXPECT_EQ(base::ReadFile(session.Scope() + "/" + kSandboxLeaf + "/cgroup.procs").value_or(""),
                std::to_string(pid));
      EXPECT_NE(cmdline.find(bind), std::string::npos);
      EXPECT_EQ(cmdline.find("--unshare-cgroup"), std::string::npos);
      EXPECT_NE(environ.find(std::string("TAVLEN_EXECUTOR_CGROUP_BASE=") + kSandboxCgroup),
                std::string::npos);
      EXPECT_EQ(environ.find("XDG_RUNTIME_DIR"), std::string::npos);
    } else {
      EXPECT_TRUE(
          Logged("scripting: the script server gets no scope of its own (systemd-run: "
                 "exit status 1); it starts as before"));
      EXPECT_EQ(cmdline.find(bind), std::string::npos);
      EXPECT_NE(cmdline.find("--unshare-cgroup-try"), std::string::npos);
      EXPECT_FALSE(base::Exists(session.Scope() + "/" + kSandboxLeaf));
    }
    auto ran = exec.Execute(base::Context::Background(), "print(6 * 7)", ExecParams{});
    ASSERT_TRUE(ran) << ran.error().Message();
    EXPECT_EQ(ran->Prints, std::vector<std::string>{"42"})
        << (ran->Error ? ran->Error->Error() : "");
    // A fake tree holds no cgroup: whatever the server, its runs are bounded by limits.
    EXPECT_EQ(exec.MemoryBound(), kMemoryByLimits);

    ASSERT_TRUE(exec.Shutdown());
    std::set<pid_t> left = testsupport::ProcessesNaming(folder);
    EXPECT_TRUE(left.empty()) << left.size() << " processes of the server outlived its stop";
    EXPECT_EQ(testsupport::ProcessesNaming(session.Path()).size(), 0u);
  }
}

// Where no scope can be planned, the console says why, once for as long as the reason holds:
// restarts of the server do not repeat it.
TEST(UserScopeEngineTest, TheConsoleSaysOnceWhyTheServerGotNoScope) {
  logger::Clear();
  FakeSession session;
  const std::string folder = session.Path() + "/executor";
  auto engine = std::make_shared<LocalProcessEngine>(folder, std::string(executor::ServerScript()));
  if (auto problem = engine->SandboxProblem()) GTEST_SKIP() << *problem;
  ScopeProbe no_bus = session.Probe();
  no_bus.runtime_dir.clear();
  ScopeProbe no_tool = session.Probe();
  no_tool.systemd_run.clear();
  const std::string said = "scripting: the script server gets no scope of its own (";
  struct Start {
    ScopeProbe probe;
    int lines;  // said so far
  };
  for (const Start& start : {Start{no_bus, 1}, Start{no_bus, 1}, Start{no_tool, 2}}) {
    engine->SetScopeProbe(start.probe);
    const testsupport::HeldPort held;
    const int port = held.Number();
    PythonExecutor exec(LocalConfig(port), engine);
    base::Status st = exec.Init(LocalConfig(port));
    ASSERT_TRUE(st) << st.error().Message();
    EXPECT_FALSE(engine->Scoped());
    ASSERT_TRUE(exec.Shutdown());
    int lines = 0;
    for (const logger::Log& l : logger::GetLogs()) lines += l.Message.starts_with(said) ? 1 : 0;
    EXPECT_EQ(lines, start.lines);
  }
  EXPECT_TRUE(Logged(said + "no user bus), so no cgroup holds each run's memory: limits per "
                            "process bound it"));
  EXPECT_TRUE(Logged(said + "systemd-run is not installed)"));
}

// Quitting however the program ends leaves no server: a helper process starts the server in its
// scope and is killed.
TEST(UserScopeEngineTest, AKilledProgramLeavesNoServerInItsScope) {
  base::TempDir out = std::move(*base::TempDir::Make("user-scope-helper"));
  base::Command helper(
      std::string(TAVLEN_BINARY_DIR) + "/internal/scripting/internal_scripting_test",
      {"--gtest_filter=UserScopeEngineHelper.StartAndWait"});
  helper.env = {"TAVLEN_SCOPE_HELPER_OUT=" + out.path()};
  auto child = base::Child::Start(helper, {.stdout_pipe = false});
  ASSERT_TRUE(child) << child.error().Message();
  std::optional<std::string> ready;
  for (int i = 0; i < 2400 && !ready && !child->TryWait(); ++i) {
    if (auto text = base::ReadFile(out.path() + "/ready")) ready = *text;
    if (!ready) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (base::Exists(out.path() + "/skipped")) GTEST_SKIP() << "no sandbox here";
  ASSERT_TRUE(ready) << "the helper did not start the server";
  const std::vector<std::string> said = base::Split(*ready, "\n");
  ASSERT_GE(said.size(), 2u);
  const std::string session = said[0], folder = said[1];
  EXPECT_FALSE(testsupport::ProcessesNaming(folder).empty());
  kill(child->Pid(), SIGKILL);
  child->Wait();
  std::set<pid_t> left;
  for (int i = 0; i < 1200 && !(left = testsupport::ProcessesNaming(folder)).empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(left.empty()) << left.size() << " processes of the server outlived the program";
  (void)base::RemoveAll(session);
}

// Run only as the helper of AKilledProgramLeavesNoServerInItsScope.
TEST(UserScopeEngineHelper, StartAndWait) {
  const char* out = std::getenv("TAVLEN_SCOPE_HELPER_OUT");
  if (!out)
    GTEST_SKIP() << "only run by UserScopeEngineTest.AKilledProgramLeavesNoServerInItsScope";
  auto* session = new FakeSession();  // left for the test to remove
  const std::string folder = session->Path() + "/executor";
  auto engine = std::make_shared<LocalProcessEngine>(folder, std::string(executor::ServerScript()));
  if (engine->SandboxProblem()) {
    ASSERT_TRUE(base::WriteFileAtomic(std::string(out) + "/skipped", "1"));
    return;
  }
  engine->SetScopeProbe(session->Probe());
  const testsupport::HeldPort held;
  const int port = held.Number();
  PythonExecutor exec(LocalConfig(port), engine);
  ASSERT_TRUE(exec.Init(LocalConfig(port)));
  ASSERT_TRUE(engine->Scoped());
  ASSERT_TRUE(base::WriteFileAtomic(std::string(out) + "/ready", session->Path() + "\n" + folder));
  std::this_thread::sleep_for(std::chrono::seconds(60));
}

}  // namespace
}  // namespace tavlen::scripting
