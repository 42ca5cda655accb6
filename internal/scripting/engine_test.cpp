#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "base/file.hpp"
#include "base/format.hpp"
#include "base/process.hpp"
#include "base/strconv.hpp"
#include "base/strings.hpp"
#include "executor/server_script.hpp"
#include "internal/logger/logger.hpp"
#include "internal/scripting/docker_client.hpp"
#include "internal/scripting/engine.hpp"
#include "internal/scripting/executor.hpp"
#include "internal/scripting/local_engine.hpp"
#include "internal/scripting/local_http.hpp"
#include "internal/scripting/wire.hpp"
#include "tests/support/held_port.hpp"
#include "tests/support/process_tree.hpp"

namespace tavlen::scripting {
namespace {

using Json = nlohmann::json;

bool Alive(pid_t pid) {
  auto stat = base::ReadFile("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) return false;
  size_t paren = stat->rfind(')');
  return paren + 2 < stat->size() && (*stat)[paren + 2] != 'Z';
}

// A Python process that sleeps with these extra arguments, returned once it runs: right after
// the start the kernel may not have set the new program's arguments yet, and /proc shows none.
std::optional<base::Child> StartSleeper(std::vector<std::string> extra) {
  std::vector<std::string> args = {"-c", "import time; print('up', flush=True); time.sleep(60)"};
  args.insert(args.end(), extra.begin(), extra.end());
  auto child = base::Child::Start(base::Command(kSystemPython, std::move(args)), {});
  if (!child) {
    ADD_FAILURE() << child.error().Message();
    return std::nullopt;
  }
  pollfd p{child->StdoutFd(), POLLIN, 0};
  char buf[8];
  if (poll(&p, 1, 20000) != 1 || read(child->StdoutFd(), buf, sizeof buf) <= 0) {
    ADD_FAILURE() << "the sleeper did not start";
    return std::nullopt;
  }
  return std::move(*child);
}

bool Logged(std::string_view level, std::string_view text) {
  for (const logger::Log& l : logger::GetLogs()) {
    if (l.Level == level && l.Message.find(text) != std::string::npos) return true;
  }
  return false;
}

domain::ScriptingConfig DockerConfig(int port, std::string image = "registry.test/exec:2") {
  domain::ScriptingConfig c;
  c.Enabled = true;
  c.Language = "python";
  c.UseDocker = true;
  c.DockerImage = std::move(image);
  c.Port = port;
  return c;
}

const std::string kImageID = "sha256:" + std::string(64, 'a');
const std::string kManifest = "sha256:" + std::string(64, 'b');

// The fake Docker engine of tests/support over a state the test gives.
class FakeDocker {
 public:
  explicit FakeDocker(const Json& state) : dir_(std::move(*base::TempDir::Make("fake-docker"))) {
    EXPECT_TRUE(base::WriteFileAtomic(dir_.path() + "/state.json", state.dump()));
    base::Command cmd(kSystemPython,
                      {std::string(TAVLEN_SOURCE_DIR) + "/tests/support/fake_docker.py", "--dir",
                       dir_.path(), "--python", kSystemPython, "--server",
                       std::string(TAVLEN_SOURCE_DIR) + "/executor/server.py"});
    auto child =
        base::Child::Start(cmd, {.stdout_pipe = true, .stderr_mode = base::StderrMode::kInherit});
    EXPECT_TRUE(child) << child.error().Message();
    if (!child) return;
    child_.emplace(std::move(*child));
    // It says so once its socket listens, or ends its output when it fails; on a loaded machine
    // that may take long.
    std::string said;
    for (char c;;) {
      const ssize_t n = read(child_->StdoutFd(), &c, 1);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0 || c == '\n') break;
      said += c;
    }
    EXPECT_EQ(said, "listening");
  }
  ~FakeDocker() {
    if (child_) {
      child_->Signal(SIGTERM);
      child_->Wait(base::Context::Background().WithTimeout(std::chrono::seconds(5)));
    }
  }
  std::string Socket() const { return dir_.path() + "/docker.sock"; }
  std::shared_ptr<DockerClient> Client() {
    DockerSettings s;
    s.Host = "unix://" + Socket();
    return std::make_shared<DockerClient>(s);
  }
  std::vector<Json> Requests() const {
    std::vector<Json> out;
    std::ifstream in(dir_.path() + "/requests.jsonl");
    std::string line;
    while (std::getline(in, line)) out.push_back(Json::parse(line));
    return out;
  }
  Json State() const {
    auto text = base::ReadFile(dir_.path() + "/state.out.json");
    return text ? Json::parse(*text) : Json();
  }
  // "DELETE /containers/x": method and path without the version prefix and query.
  std::vector<std::string> Calls() const {
    std::vector<std::string> out;
    for (const Json& r : Requests()) {
      std::string path = r["path"];
      path = path.substr(0, path.find('?'));
      if (path.rfind("/v", 0) == 0) path = path.substr(path.find('/', 1));
      if (path.starts_with("/containers/") && path.ends_with("/start")) {
        path = "/containers/{id}/start";
      }
      out.push_back(r["method"].get<std::string>() + " " + path);
    }
    return out;
  }

 private:
  base::TempDir dir_;
  std::optional<base::Child> child_;
};

Json Image(std::string tag, std::string digest, std::string id = kImageID) {
  return {{"Id", id},
          {"RepoTags", Json::array({tag})},
          {"RepoDigests", Json::array({tag.substr(0, tag.rfind(':')) + "@" + digest})}};
}

TEST(DockerEngineTest, StartsAfterRemovingTheOldContainerOnly) {
  const testsupport::HeldPort held;
  const int port = held.Number();
  FakeDocker fake(
      {{"containers", Json::array({{{"Id", "old"}, {"Names", {"/tavlen-python-executor"}}},
                                   {{"Id", "other"}, {"Names", {"/tavlen-python-executor-2"}}}})},
       {"images", Json::array({Image("registry.test/exec:2", kManifest)})},
       {"registry", {{"registry.test/exec:2", kManifest}}}});
  PythonExecutor exec(DockerConfig(port), fake.Client());
  // A start that answers within its time-out asks the engine nothing more. The time-out is the
  // guard here, so that a slow start on a loaded machine adds no asks to the list.
  exec.SetStartTimeout(kStartGuard);
  ASSERT_TRUE(exec.Init(DockerConfig(port)));
  const std::string first_token = exec.Token();
  EXPECT_EQ(first_token.size(), 64u);

  std::vector<std::string> calls = fake.Calls();
  EXPECT_EQ(calls,
            (std::vector<std::string>{"GET /_ping", "GET /containers/json", "GET /containers/json",
                                      "DELETE /containers/old", "GET /images/json",
                                      "GET /distribution/registry.test/exec:2/json",
                                      "POST /containers/create", "POST /containers/{id}/start"}))
      << "no pull for an up-to-date image";
  const Json state = fake.State();
  std::vector<std::string> names;
  for (const Json& c : state["containers"]) names.push_back(c["Names"][0]);
  EXPECT_EQ(names,
            (std::vector<std::string>{"/tavlen-python-executor-2", "/tavlen-python-executor"}));

  // The create body holds the fixed settings.
  Json create;
  for (const Json& r : fake.Requests()) {
    if (r["method"] == "POST" &&
        r["path"].get<std::string>().find("/containers/create") != std::string::npos) {
      create = r["body"];
    }
  }
  const std::string key = std::to_string(port) + "/tcp";
  EXPECT_EQ(create["Image"], "registry.test/exec:2");
  EXPECT_EQ(create["Env"],
            Json::array({base::Sprintf("PORT=%d", port), "TAVLEN_EXECUTOR_TOKEN=" + first_token,
                         "TAVLEN_EXECUTOR_ALLOW_UNSANDBOXED=1"}));
  EXPECT_EQ(create["HostConfig"]["PortBindings"][key],
            Json::parse(base::Sprintf(R"([{"HostIp":"127.0.0.1","HostPort":"%d"}])", port)));
  EXPECT_EQ(create["ExposedPorts"], Json({{key, Json::object()}}));
  EXPECT_EQ(create["HostConfig"]["ReadonlyRootfs"], true);
  EXPECT_EQ(create["HostConfig"]["Tmpfs"], Json({{"/tmp", "rw,noexec,nosuid,size=64m"}}));
  EXPECT_EQ(create["HostConfig"]["CapDrop"], Json::array({"ALL"}));
  EXPECT_EQ(create["HostConfig"]["SecurityOpt"], Json::array({"no-new-privileges"}));
  EXPECT_EQ(create["HostConfig"]["Memory"], 536870912);
  EXPECT_EQ(create["HostConfig"]["NanoCpus"], 1000000000);
  EXPECT_EQ(create["HostConfig"]["PidsLimit"], 256);

  // The container's server answers with the token of this start.
  ExecParams p;
  auto ran = exec.Execute(base::Context::Background(), "tavlen.log('in container')", p);
  ASSERT_TRUE(ran) << ran.error().Message();
  EXPECT_EQ(ran->Prints, std::vector<std::string>{"in container"});

  // A second start removes the first container and holds a new token.
  ASSERT_TRUE(exec.Shutdown());
  PythonExecutor again(DockerConfig(port), fake.Client());
  ASSERT_TRUE(again.Init(DockerConfig(port)));
  EXPECT_NE(again.Token(), first_token);
  ASSERT_TRUE(again.Shutdown());
  names.clear();
  ASSERT_TRUE(fake.State().is_object()) << fake.State().dump();
  const Json after = fake.State();
  for (const Json& c : after["containers"]) names.push_back(c["Names"][0]);
  EXPECT_EQ(names, std::vector<std::string>{"/tavlen-python-executor-2"});
}

TEST(DockerEngineTest, ImageChecks) {
  struct Case {
    std::string name;
    Json state;
    bool pulled;
    bool removed;
  } cases[] = {
      {"registry unreachable: local image used",
       {{"images", Json::array({Image("registry.test/exec:2", kManifest)})},
        {"registry_unreachable", true}},
       false,
       false},
      {"outdated: removed and pulled",
       {{"images", Json::array({Image("registry.test/exec:2", kManifest)})},
        {"registry", {{"registry.test/exec:2", "sha256:" + std::string(64, 'c')}}}},
       true,
       true},
      {"missing: pulled", {{"registry", {{"registry.test/exec:2", kManifest}}}}, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    logger::Clear();
    const testsupport::HeldPort held;
    const int port = held.Number();
    FakeDocker fake(c.state);
    PythonExecutor exec(DockerConfig(port), fake.Client());
    base::Status st = exec.Init(DockerConfig(port));
    ASSERT_TRUE(st) << st.error().Message();
    auto calls = fake.Calls();
    auto has = [&](std::string_view call) {
      return std::find(calls.begin(), calls.end(), call) != calls.end();
    };
    EXPECT_EQ(has("POST /images/create"), c.pulled);
    EXPECT_EQ(has("DELETE /images/registry.test/exec:2"), c.removed);
    if (c.pulled) {
      // The whole stream was read before the container was made.
      auto pull = std::find(calls.begin(), calls.end(), "POST /images/create");
      auto create = std::find(calls.begin(), calls.end(), "POST /containers/create");
      EXPECT_LT(pull, create);
      EXPECT_TRUE(Logged(logger::kLevelInfo, "Pulling python executor docker image"));
    }
    if (c.state.value("registry_unreachable", false)) {
      EXPECT_TRUE(Logged(logger::kLevelError,
                         "Failed to get remote image digest for registry.test/exec:2"));
    }
    EXPECT_TRUE(exec.Shutdown());
  }
}

TEST(DockerEngineTest, FailuresNameTheirStep) {
  {
    const testsupport::HeldPort held;
    const int port = held.Number();
    FakeDocker fake({{"registry", {{"registry.test/exec:2", kManifest}}},
                     {"images", Json::array({Image("registry.test/exec:2", kManifest)})},
                     {"taken_ports", Json::array({port})}});
    PythonExecutor exec(DockerConfig(port), fake.Client());
    base::Status st = exec.Init(DockerConfig(port));
    ASSERT_FALSE(st);
    EXPECT_TRUE(st.error().Message().starts_with(
        "failed to run python executor container: failed to start container: "))
        << st.error().Message();
    EXPECT_NE(st.error().Message().find("port is already allocated"), std::string::npos);
  }
  {
    FakeDocker fake(Json{{"pull_fails_midway", true}});
    const testsupport::HeldPort held;  // the start ends before the port is used
    PythonExecutor exec(DockerConfig(held.Number()), fake.Client());
    base::Status st = exec.Init(DockerConfig(1));
    ASSERT_FALSE(st);
    EXPECT_TRUE(st.error().Message().starts_with("failed to read pull output: "))
        << st.error().Message();
  }
  FakeDocker fake(Json::object());
  auto client = fake.Client();
  for (auto [mapping, want] : {std::pair{"8000", "invalid port format: 8000"},
                               {"1:2:3", "invalid port format: 1:2:3"},
                               {"8000:http", "invalid container port: http"}}) {
    base::Status st = client->runContainer("img", "n", {mapping}, {});
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().Message(), want);
  }
}

// A container still starting when the start's time-out has passed is waited for while the engine
// says it runs, for its port and then for its health answer, and the console says so; one that
// ends fails the start at once with its exit code; a cancel ends the wait; past the guard the
// start fails as before. The time-out is cut to 100 ms; the gate holds the container's server.
TEST(DockerEngineTest, AContainerSlowToAnswerIsWaitedForWhileItRuns) {
  const std::string port_late = "has not taken connections on port %d within 100ms";
  const std::string health_late = "has not answered the health check on port %d within 100ms";
  struct Case {
    const char* name;
    bool listen;          // the port takes connections before the server does
    const char* release;  // told to the gate once the wait goes on; null: nothing
    bool cancel;          // the caller cancels once the wait goes on
    std::optional<std::chrono::milliseconds> guard;  // none: the engine's own
    std::string want;                                // the error, %d the port; empty: up
  } cases[] = {
      {"the port opens once released", false, "go", false, std::nullopt, ""},
      {"the health answer comes once released", true, "go", false, std::nullopt, ""},
      {"ends before its port opens", false, "exit 3", false, std::nullopt,
       "failed to wait for python executor port: the container tavlen-python-executor ended "
       "before it took connections on port %d: exit code 3"},
      {"ends before it answers", true, "exit 3", false, std::nullopt,
       "python executor is not answering on port %d: the container tavlen-python-executor ended "
       "before it answered: exit code 3"},
      {"cancelled while its port is waited for", false, nullptr, true, std::nullopt,
       "failed to wait for python executor port: waiting for port 127.0.0.1:%d: context "
       "canceled"},
      {"cancelled while its answer is waited for", true, nullptr, true, std::nullopt,
       "Get \"http://127.0.0.1:%d/health\": context canceled"},
      {"its port never opens", false, nullptr, false, std::chrono::milliseconds(300),
       "failed to wait for python executor port: timeout waiting for port 127.0.0.1:%d"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    logger::Clear();
    auto gates = base::TempDir::Make("container-gate");
    ASSERT_TRUE(gates);
    const std::string gate = gates->path() + "/gate";
    ASSERT_EQ(mkfifo(gate.c_str(), 0600), 0);
    // Held open for reading and writing, so that the line waits there whenever the container's
    // process opens the gate.
    const int gate_fd = open(gate.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(gate_fd, 0);
    const testsupport::HeldPort held;
    const int port = held.Number();
    FakeDocker fake({{"images", Json::array({Image("registry.test/exec:2", kManifest)})},
                     {"registry", {{"registry.test/exec:2", kManifest}}},
                     {"start_gate", {{"path", gate}, {"listen", c.listen}}}});
    auto client = fake.Client();
    if (c.guard) client->SetStartGuard(*c.guard);
    PythonExecutor exec(DockerConfig(port), client);
    exec.SetStartTimeout(std::chrono::milliseconds(100));
    const base::Context ctx = base::Context::Background().WithCancel();
    auto starting =
        std::async(std::launch::async, [&] { return exec.Init(ctx, DockerConfig(port)); });
    if (c.release || c.cancel) {
      // The console's word that the wait goes on past the time-out, or the start's end.
      const std::string goes_on = base::Sprintf(c.listen ? health_late : port_late, port);
      bool said = false;
      while (!said &&
             starting.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
        said = Logged(logger::kLevelInfo, goes_on);
      }
      EXPECT_TRUE(said || Logged(logger::kLevelInfo, goes_on)) << goes_on;
      if (c.release) {
        const std::string line = std::string(c.release) + "\n";
        ASSERT_EQ(write(gate_fd, line.data(), line.size()), static_cast<ssize_t>(line.size()));
      }
      if (c.cancel) ctx.Cancel();
    }
    const base::Status st = starting.get();
    close(gate_fd);
    if (c.want.empty()) {
      ASSERT_TRUE(st) << st.error().Message();
      // The run's answer is the verdict, however long a loaded machine takes to give it.
      exec.SetClientTimeout(std::chrono::minutes(10));
      auto ran = exec.Execute(base::Context::Background(), "print('late')", ExecParams{});
      ASSERT_TRUE(ran) << ran.error().Message();
      EXPECT_EQ(ran->Prints, std::vector<std::string>{"late"});
    } else {
      ASSERT_FALSE(st);
      EXPECT_EQ(st.error().Message(), base::Sprintf(c.want.c_str(), port));
    }
    EXPECT_TRUE(exec.Shutdown());
  }
}

// Between a start's failed tries: where asking costs an engine call, none is made before the
// time-out; past it at most one per interval; a failed ask fails the wait unless a cancel caused
// it; and the console hears once that the wait goes on while the server runs.
TEST(ServerWaitTest, AsksWhetherTheServerEndedSparinglyAndSaysOnceThatItGoesOn) {
  using std::chrono::hours;
  using std::chrono::milliseconds;
  using Answer = base::Result<std::optional<std::string>>;
  struct Case {
    const char* name;
    milliseconds timeout;
    bool ask_after_timeout;
    milliseconds interval;
    Answer answer;
    bool cancelled;
    int asks;          // over three failed tries, or up to the failing one
    std::string want;  // the wait's error; empty: it goes on
    int said;          // lines saying that it goes on
  } cases[] = {
      {"in time, asked past the time-out", hours(1), true, hours(1), std::nullopt, false, 0, "", 0},
      {"in time, asked from the first try", hours(1), false, hours(1), std::nullopt, false, 1, "",
       0},
      {"late, once per interval", milliseconds(0), true, hours(1), std::nullopt, false, 1, "", 1},
      {"late, at every try", milliseconds(0), true, milliseconds(0), std::nullopt, false, 3, "", 1},
      {"ended", milliseconds(0), true, hours(1), std::optional<std::string>("exit code 3"), false,
       1, "the script server ended before it answered: exit code 3", 0},
      {"ended, how unknown", milliseconds(0), true, hours(1), std::optional<std::string>(""), false,
       1, "the script server ended before it answered", 0},
      {"the ask fails", milliseconds(0), true, hours(1), base::Fail("engine gone"), false, 1,
       "engine gone", 0},
      {"the ask fails under a cancel", milliseconds(0), true, milliseconds(0),
       base::Fail("context canceled"), true, 3, "", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    logger::Clear();
    const base::Context ctx = base::Context::Background().WithCancel();
    if (c.cancelled) ctx.Cancel();
    int asks = 0;
    ServerWatch server;
    server.ended = [&] {
      ++asks;
      return c.answer;
    };
    server.guard = hours(1);
    server.interval = c.interval;
    server.ask_after_timeout = c.ask_after_timeout;
    ServerWait wait(&server, c.timeout, "answered the health check on port 1", "it answered");
    base::Status st = base::Ok();
    for (int i = 0; i < 3 && st; ++i) st = wait.GoOn(ctx);
    EXPECT_EQ(asks, c.asks);
    EXPECT_EQ(st ? std::string() : st.error().Message(), c.want);
    int said = 0;
    for (const logger::Log& l : logger::GetLogs()) {
      said += l.Message.find("it still runs, so the wait goes on") != std::string::npos;
    }
    EXPECT_EQ(said, c.said);
    EXPECT_FALSE(wait.Expired()) << "the guard holds it";
  }
}

TEST(DockerSettingsTest, FromEnvironment) {
  auto s = DockerSettingsFromEnv({{"DOCKER_HOST", "tcp://10.0.0.2:2376"},
                                  {"DOCKER_TLS_VERIFY", "1"},
                                  {"DOCKER_CERT_PATH", "/certs"},
                                  {"DOCKER_API_VERSION", "1.41"}});
  ASSERT_TRUE(s);
  EXPECT_EQ(s->Host, "tcp://10.0.0.2:2376");
  EXPECT_TRUE(s->TLSVerify);
  EXPECT_EQ(s->CertPath, "/certs");
  EXPECT_EQ(s->APIVersion, "1.41");
  EXPECT_EQ(DockerSettingsFromEnv({})->Host, "unix:///var/run/docker.sock");
  EXPECT_FALSE(DockerSettingsFromEnv({{"DOCKER_HOST", "ssh://x"}}));

  // An unusable DOCKER_HOST fails the start with its reason instead of running elsewhere.
  const char* was = std::getenv("DOCKER_HOST");
  const std::string saved = was ? was : "";
  setenv("DOCKER_HOST", "ssh://builder", 1);
  auto engine = DefaultEngine("/nonexistent");
  unsetenv("DOCKER_HOST");
  PythonExecutor exec(DockerConfig(1), engine);
  base::Status st = exec.Init(DockerConfig(1));
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(),
            "failed to check if container exists: failed to create docker client: unable to "
            "parse docker host \"ssh://builder\"");
  EXPECT_NE(std::dynamic_pointer_cast<LocalProcessEngine>(DefaultEngine("/nonexistent")), nullptr)
      << "without DOCKER_HOST the local process engine runs";
  if (was) setenv("DOCKER_HOST", saved.c_str(), 1);
}

// 50 runs at once through the program's own client, each printing its number and setting an
// environment key: every answer carries its own.
// What each run returns, not how fast: the exchange's limit is a guard far above its need, so
// that a busy machine does not turn a slow answer into a failure.
void ExpectRunsAtOnceKeepTheirOwn(PythonExecutor& exec) {
  constexpr int kRuns = 50;
  exec.SetClientTimeout(std::chrono::minutes(10));
  std::vector<base::Result<ExecResult>> results(kRuns, base::Fail("not run"));
  {
    std::vector<std::jthread> threads;
    for (int i = 0; i < kRuns; ++i) {
      threads.emplace_back([&exec, &results, i] {
        results[i] = exec.Execute(
            base::Context::Background(),
            base::Sprintf("import time\ntime.sleep(0.3)\nprint(%d)\ntavlen.set_env('n', %d)", i, i),
            ExecParams{});
      });
    }
  }
  for (int i = 0; i < kRuns; ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(results[i]) << results[i].error().Message();
    ASSERT_FALSE(results[i]->Error) << results[i]->Error->Error();
    EXPECT_EQ(results[i]->Prints, std::vector<std::string>{std::to_string(i)});
    EXPECT_EQ(results[i]->EnvSet, (std::map<std::string, nlohmann::json>{{"n", i}}));
  }
  exec.SetClientTimeout(kClientTimeout);
}

class LocalEngineTest : public ::testing::Test {
 protected:
  std::string Folder() const { return dir.path() + "/executor"; }
  base::TempDir dir = std::move(*base::TempDir::Make("local-engine"));
};

TEST_F(LocalEngineTest, StartRunStopAndNothingLeft) {
  const testsupport::HeldPort held;
  const int port = held.Number();
  auto engine =
      std::make_shared<LocalProcessEngine>(Folder(), std::string(executor::ServerScript()));
  PythonExecutor exec(DockerConfig(port), engine);
  ASSERT_TRUE(exec.Shutdown());
  base::Status st = exec.Init(DockerConfig(port));
  ASSERT_TRUE(st) << st.error().Message();

  struct stat info {};
  ASSERT_EQ(stat(Folder().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  ASSERT_EQ(stat(engine->ScriptPath().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  if (!engine->Sandboxed()) {
    ASSERT_EQ(stat(engine->HomeDir().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
  }
  const pid_t pid = engine->ServerPid();
  EXPECT_EQ(base::ReadFile(engine->PidFile()).value_or(""), std::to_string(pid) + "\n");

  auto ran = exec.Execute(base::Context::Background(), "import os\nprint(sorted(os.environ))",
                          ExecParams{});
  ASSERT_TRUE(ran) << ran.error().Message();
  ASSERT_EQ(ran->Prints.size(), 1u) << (ran->Error ? ran->Error->Error() : "");
  EXPECT_EQ(ran->Prints[0], "['HOME', 'LANG', 'PATH']") << "workers see neither port nor token";

  // Bound to 127.0.0.1 only: the port on another local address is closed.
  auto tcp = base::ReadFile("/proc/net/tcp");
  ASSERT_TRUE(tcp);
  const std::string local = base::Sprintf("0100007F:%04X", port);
  EXPECT_NE(tcp->find(local), std::string::npos);
  EXPECT_EQ(tcp->find(base::Sprintf("00000000:%04X", port)), std::string::npos);

  ASSERT_TRUE(exec.Shutdown());
  EXPECT_FALSE(Alive(pid));
  EXPECT_FALSE(base::Exists(engine->PidFile()));
  EXPECT_FALSE(base::Exists(engine->HomeDir()));
}

// The real server in the real sandbox, started the way the program starts it.
class SandboxTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new base::TempDir(std::move(*base::TempDir::Make("sandbox")));
    held_ = new testsupport::HeldPort();
    port_ = held_->Number();
    engine_ = new std::shared_ptr<LocalProcessEngine>(std::make_shared<LocalProcessEngine>(
        dir_->path() + "/executor", std::string(executor::ServerScript())));
    exec_ = new PythonExecutor(DockerConfig(port_), *engine_);
    started_ = exec_->Init(DockerConfig(port_));
  }
  static void TearDownTestSuite() {
    (void)exec_->Shutdown();
    delete exec_;
    delete engine_;
    delete held_;
    delete dir_;
  }
  void SetUp() override {
    if (auto problem = (*engine_)->KnownSandboxProblem()) GTEST_SKIP() << *problem;
    ASSERT_TRUE(started_) << started_.error().Message();
    ASSERT_TRUE((*engine_)->Sandboxed());
  }

  // One run straight to the server, with its own time-out.
  static ExecResult Run(const std::string& script, int timeout_ms = 10000) {
    Json body = {{"phase", "pre"},
                 {"protocol", "http"},
                 {"script", script},
                 {"timeout_ms", timeout_ms},
                 {"environment", {{"name", ""}, {"vars", nullptr}}},
                 {"request", nullptr}};
    LocalRequest req;
    req.Method = "POST";
    req.URL = base::Sprintf("http://127.0.0.1:%d/v2/execute", port_);
    req.Timeout = std::chrono::seconds(60);
    req.Headers = {{"Content-Type", "application/json"},
                   {std::string(kTokenHeader), exec_->Token()}};
    req.Body = body.dump();
    req.HasBody = true;
    auto res = LocalExchange(base::Context::Background(), req);
    EXPECT_TRUE(res) << res.error().Message();
    if (!res) return {};
    EXPECT_EQ(res->Status, 200) << res->Body;
    auto parsed = ParseExecResult(res->Body);
    EXPECT_TRUE(parsed) << res->Body;
    return parsed ? *parsed : ExecResult{};
  }
  static std::string Describe(const ExecResult& r) {
    return r.Error ? r.Error->Error() : base::Join(r.Prints, "\n");
  }

  static inline base::TempDir* dir_ = nullptr;
  static inline testsupport::HeldPort* held_ = nullptr;
  static inline int port_ = 0;
  static inline std::shared_ptr<LocalProcessEngine>* engine_ = nullptr;
  static inline PythonExecutor* exec_ = nullptr;
  static inline base::Status started_ = base::Ok();
};

// Live processes of this machine whose command line holds the marker.
std::vector<pid_t> ProcessesWith(const std::string& marker) {
  std::vector<pid_t> found;
  auto names = base::ReadDir("/proc");
  if (!names) return found;
  for (const auto& entry : *names) {
    auto pid = base::ParseInt(entry.name);
    if (!pid) continue;
    auto cmdline = base::ReadFile("/proc/" + entry.name + "/cmdline");
    if (cmdline && cmdline->find(marker) != std::string::npos && Alive(static_cast<pid_t>(*pid))) {
      found.push_back(static_cast<pid_t>(*pid));
    }
  }
  return found;
}

TEST_F(SandboxTest, UserFilesAreOutOfReach) {
  // A home outside /tmp (which the sandbox replaces anyway) with a key and the key file.
  const std::string home =
      std::string(TAVLEN_BINARY_DIR) + "/sandbox-home-" + std::to_string(getpid());
  ASSERT_TRUE(base::MkdirAll(home + "/.ssh", 0700));
  ASSERT_TRUE(base::MkdirAll(home + "/.config/tavlen/keychain", 0700));
  ASSERT_TRUE(base::WriteFileAtomic(home + "/.ssh/id_rsa", "PRIVATE KEY", 0600));
  ASSERT_TRUE(base::WriteFileAtomic(home + "/.config/tavlen/keychain/tavlen.json", "{}", 0600));
  const char* real_home = std::getenv("HOME");
  struct Case {
    std::string name, script;
  };
  const std::vector<Case> cases = {
      {"list the user's home",
       base::Sprintf("import os\nprint(os.listdir(%q))", real_home ? real_home : "/root")},
      {"list the fixture home", base::Sprintf("import os\nprint(os.listdir(%q))", home)},
      {"read a private key", base::Sprintf("print(open(%q).read())", home + "/.ssh/id_rsa")},
      {"read the key file",
       base::Sprintf("print(open(%q).read())", home + "/.config/tavlen/keychain/tavlen.json")},
      {"read the app's folder", base::Sprintf("print(open(%q).read())", (*engine_)->ScriptPath())},
      {"write the root", "open('/planted', 'w').write('x')"},
      {"write /usr", "open('/usr/planted', 'w').write('x')"},
      {"write /etc", "open('/etc/planted', 'w').write('x')"},
      {"write the executor", "open('/executor/server.py', 'a').write('x')"},
      {"write the fixture", base::Sprintf("open(%q, 'w').write('x')", home + "/planted")},
      {"uncover the sandbox's processes",
       "import ctypes, os\nif ctypes.CDLL(None).umount2(b'/proc', 2) == 0:\n"
       "    print(os.listdir('/proc'))\nelse:\n    raise OSError('umount failed')"},
      {"run a program from /tmp",
       "import os, subprocess\nopen('/tmp/p', 'w').write('#!/bin/sh\\necho ran\\n')\n"
       "os.chmod('/tmp/p', 0o755)\nprint(subprocess.run(['/tmp/p']).returncode)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExecResult r = Run(c.script);
    EXPECT_TRUE(r.Error) << "the script could: " << Describe(r);
  }
  EXPECT_FALSE(base::Exists(home + "/planted"));
  (void)base::RemoveAll(home);
}

TEST_F(SandboxTest, WhatAScriptSees) {
  // Only its own processes, no session bus or display, and a /tmp of its own that works.
  ExecResult r = Run(
      "import os\n"
      "print(sorted(os.environ))\n"
      "print(sorted(p for p in os.listdir('/proc') if p.isdigit()))\n"
      "print([p for p in ('/run/user', '/tmp/.X11-unix', '/run/dbus', '/home', '/root') "
      "if os.path.exists(p)])\n"
      "open('/tmp/mine', 'w').write('x')\n"
      "print(open('/tmp/mine').read(), os.statvfs('/tmp').f_blocks * os.statvfs('/tmp').f_frsize)");
  ASSERT_FALSE(r.Error) << Describe(r);
  ASSERT_EQ(r.Prints.size(), 4u);
  EXPECT_EQ(r.Prints[0], "['HOME', 'LANG', 'PATH']");
  // The run's init and the run.
  EXPECT_TRUE(r.Prints[1] == "[]" || r.Prints[1] == "['1', '2']") << r.Prints[1];
  EXPECT_EQ(r.Prints[2], "[]");
  EXPECT_EQ(r.Prints[3], "x 50331648");  // 48 MiB

  // Nothing of an earlier run is left for the next.
  r = Run("import os\nprint(os.path.exists('/tmp/mine'))");
  EXPECT_EQ(Describe(r), "False");

  // The console says whether scripts have a network, and why not.
  EXPECT_TRUE(Logged(logger::kLevelInfo, "scripts run without network access (") ||
              Logged(logger::kLevelInfo, "scripts reach the network through /"));
}

TEST_F(SandboxTest, LimitsAndFilterHoldInsideTheSandbox) {
  // Each must fail inside the program's own sandbox as it does for the server started alone.
  struct Case {
    std::string name, script;
  };
  const std::vector<Case> cases = {
      {"widen the CPU affinity", "import os\nos.sched_setaffinity(0, range(os.cpu_count()))"},
      {"write /dev", "open('/dev/planted', 'w').write('x')"},
      {"fill /dev/shm", "open('/dev/shm/big', 'wb').write(bytes(32 << 20))"},
      {"run a program from /dev/shm",
       "import os, subprocess\nopen('/dev/shm/p', 'w').write('#!/bin/sh\\necho ran\\n')\n"
       "os.chmod('/dev/shm/p', 0o755)\nsubprocess.run(['/dev/shm/p'])"},
      {"read the session keyring",
       base::Sprintf(
           "import ctypes, os\nif ctypes.CDLL(None, use_errno=True).syscall(%d, 0, -3, 0) "
           "< 0:\n    raise OSError(ctypes.get_errno(), 'keyctl')",
           static_cast<int>(SYS_keyctl))},
      {"hold 5 x 300 MiB",
       "import os\npids = []\nfor _ in range(5):\n    pid = os.fork()\n    if pid == 0:\n"
       "        try:\n            x = bytearray(300 << 20)\n            os._exit(0)\n"
       "        except MemoryError:\n            os._exit(3)\n    pids.append(pid)\n"
       "if any(os.waitstatus_to_exitcode(os.waitpid(p, 0)[1]) == 0 for p in pids):\n"
       "    print('held')\nelse:\n    raise MemoryError()"},
      // Held without a mapping, past the address space limit; or counted against the user's.
      {"hold a memfd", "import os\nos.posix_fallocate(os.memfd_create('pin'), 0, 1 << 20)"},
      {"make SysV shared memory",
       "import ctypes\nif ctypes.CDLL(None).shmget(0, 1 << 20, 0o1600) < 0:\n"
       "    raise OSError('shmget')"},
      {"make a SysV message queue",
       "import ctypes\nif ctypes.CDLL(None).msgget(0, 0o1600) < 0:\n    raise OSError('msgget')"},
      {"take 16 inotify instances",
       "import ctypes\nfor _ in range(16):\n    if ctypes.CDLL(None).inotify_init1(0) < 0:\n"
       "        raise OSError('inotify_init1')"},
      {"open an AF_VSOCK socket", "import socket\nsocket.socket(40, socket.SOCK_STREAM)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExecResult r = Run(c.script);
    EXPECT_TRUE(r.Error) << "the script could: " << Describe(r);
  }
  EXPECT_EQ(Describe(Run("open('/dev/shm/mine', 'w').write('x')\nprint('ok')")), "ok");
}

// The program bounds the server's own address space with a soft limit only, so that the server
// may give each process of a run what the run should get (where a cgroup holds the sum, the
// run's whole memory), which the server's health answer says and a run finds.
TEST_F(SandboxTest, TheServerKeepsItsOwnBoundAndARunGetsItsOwn) {
  auto limits = base::ReadFile("/proc/" + std::to_string((*engine_)->ServerPid()) + "/limits");
  ASSERT_TRUE(limits);
  std::vector<std::string> address_space;
  for (const std::string& line : base::Split(*limits, "\n")) {
    if (line.starts_with("Max address space")) address_space = base::Fields(line.substr(17));
  }
  ASSERT_EQ(address_space.size(), 3u) << *limits;
  const std::string environ =
      base::ReadFile("/proc/" + std::to_string((*engine_)->ServerPid()) + "/environ").value_or("");
  EXPECT_EQ(environ.find(kAllowUnsandboxedEnv), std::string::npos)
      << "a sandboxed server is never told to run scripts without namespaces";
  rlimit own{};
  ASSERT_EQ(getrlimit(RLIMIT_AS, &own), 0);
  EXPECT_EQ(address_space[0], std::to_string(512 << 20));
  EXPECT_EQ(address_space[1],
            own.rlim_max == RLIM_INFINITY ? "unlimited" : std::to_string(own.rlim_max))
      << "the program's bound of the server is no bound of a run's";

  LocalRequest ask;
  ask.URL = base::Sprintf("http://127.0.0.1:%d/health", port_);
  ask.Timeout = std::chrono::seconds(60);
  auto answer = LocalExchange(base::Context::Background(), ask);
  ASSERT_TRUE(answer) << answer.error().Message();
  const Json health = Json::parse(answer->Body);
  EXPECT_EQ(health["isolation"], "namespaces");
  EXPECT_EQ(health["limits_lowered"], Json::array());
  const int64_t process = health["process_memory_limit"];
  if (health["memory_bound"] == kMemoryByCgroup) EXPECT_EQ(process, health["memory_limit"]);
  EXPECT_EQ(Describe(Run("import resource\nprint(resource.getrlimit(resource.RLIMIT_AS))")),
            base::Sprintf("(%d, %d)", process, process));
}

TEST_F(SandboxTest, HostSharedMemoryStaysWithinTheRunsLimit) {
  // 1.5 GiB in memfds and 512 MiB in SysV shared memory, left unmapped: while the run holds
  // what it got, the host's shared memory has not grown past the run's 1 GiB.
  ExecResult r =
      Run("import ctypes, os\n"
          "libc = ctypes.CDLL(None, use_errno=True)\n"
          "libc.shmat.restype = ctypes.c_void_p\n"
          "def shmem_mib():\n"
          "    for line in open('/proc/meminfo'):\n"
          "        if line.startswith('Shmem:'):\n"
          "            return int(line.split()[1]) >> 10\n"
          "before = shmem_mib()\n"
          "held = []\n"
          "try:\n"
          "    for _ in range(24):\n"
          "        fd = os.memfd_create('pin')\n"
          "        held.append(fd)\n"
          "        os.posix_fallocate(fd, 0, 64 << 20)\n"
          "    print('memfds held')\n"
          "except OSError:\n"
          "    print('memfds refused')\n"
          "try:\n"
          "    for _ in range(8):\n"
          "        shm = libc.shmget(0, 64 << 20, 0o1600)\n"
          "        at = libc.shmat(shm, None, 0) if shm >= 0 else None\n"
          "        if at in (None, 2 ** 64 - 1):\n"
          "            raise OSError(ctypes.get_errno(), 'shm')\n"
          "        ctypes.memset(at, 1, 64 << 20)\n"
          "        libc.shmdt(ctypes.c_void_p(at))\n"
          "    print('shm held')\n"
          "except OSError:\n"
          "    print('shm refused')\n"
          "print(shmem_mib() - before)",
          60000);
  ASSERT_FALSE(r.Error) << Describe(r);
  ASSERT_EQ(r.Prints.size(), 3u) << Describe(r);
  EXPECT_EQ(r.Prints[0], "memfds refused");
  EXPECT_EQ(r.Prints[1], "shm refused");
  EXPECT_LE(std::stoll(r.Prints[2]), 1024) << "MiB of shared memory the run added to the host's";
}

TEST_F(SandboxTest, RunsAtOnceKeepTheirOwnResults) { ExpectRunsAtOnceKeepTheirOwn(*exec_); }

TEST_F(SandboxTest, NoAbstractSocketsOutside) {
  // A display server listens on an abstract socket too; a run's network namespace of its own
  // keeps it out on any kernel.
  const std::string name = "tavlen-sandbox-test-" + std::to_string(getpid());
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  memcpy(addr.sun_path + 1, name.data(), name.size());
  const socklen_t len = offsetof(sockaddr_un, sun_path) + 1 + name.size();
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), len), 0);
  ASSERT_EQ(listen(fd, 4), 0);
  ExecResult r = Run(base::Sprintf(
      "import socket\ns = socket.socket(socket.AF_UNIX)\ns.connect('\\0' + %q)\nprint('in')",
      name));
  EXPECT_TRUE(r.Error) << Describe(r);
  close(fd);
}

TEST_F(SandboxTest, HostLoopbackIsOutOfReachAndTextStaysUTF8) {
  // A service on the host's loopback (a capture proxy, a database, a dev server) is not the
  // script's to reach.
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  socklen_t alen = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &alen);
  ASSERT_EQ(listen(fd, 4), 0);
  std::jthread server([fd] {
    int c = accept(fd, nullptr, nullptr);
    if (c < 0) return;
    char buf[4096];
    (void)!read(c, buf, sizeof buf);
    const std::string answer =
        "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: close\r\n\r\nhello";
    (void)!write(c, answer.data(), answer.size());
    close(c);
  });
  ExecResult r = Run(base::Sprintf(
      "import urllib.request\nprint(urllib.request.urlopen('http://127.0.0.1:%d/').read()"
      ".decode())",
      ntohs(addr.sin_port)));
  ASSERT_TRUE(r.Error) << "the script reached the host's loopback: " << Describe(r);
  EXPECT_NE(r.Error->Message.find("Connection refused"), std::string::npos) << Describe(r);
  shutdown(fd, SHUT_RDWR);
  close(fd);

  // Bytes that are not UTF-8 come back as U+FFFD, through the program's own client.
  auto ran = exec_->Execute(base::Context::Background(),
                            "import sys\nsys.stdout.buffer.write(b'a\\xffb\\n')\n"
                            "print(b'c\\xfe'.decode('utf-8', 'surrogateescape'))",
                            ExecParams{});
  ASSERT_TRUE(ran) << ran.error().Message();
  EXPECT_EQ(ran->Prints, (std::vector<std::string>{"a\xEF\xBF\xBD"
                                                   "b",
                                                   "c\xEF\xBF\xBD"}));
}

TEST_F(SandboxTest, ForkBombIsBoundedAndTheServerAnswersNext) {
  ExecResult r =
      Run("import os\nr, w = os.pipe()\nn = 0\n"
          "try:\n"
          "    while n < 1000:\n"
          "        if os.fork() == 0:\n"
          "            os.read(r, 1)\n"
          "            os._exit(0)\n"
          "        n += 1\n"
          "except OSError:\n"
          "    pass\n"
          "print(n)",
          60000);
  ASSERT_FALSE(r.Error) << Describe(r);
  ASSERT_EQ(r.Prints.size(), 1u);
  EXPECT_LT(std::stoi(r.Prints[0]), 256) << "a run made more processes than the sandbox allows";
  EXPECT_EQ(Describe(Run("print('next')")), "next");
}

TEST_F(SandboxTest, NothingOutlivesTheRun) {
  // A double fork in a new session, a setsid grandchild whose parent exited, a child, and the
  // run itself clearing its parent-death signal and leaving its session. They stay within the
  // run's four processes: each parent that exits is waited for before the next process starts,
  // and a refused fork fails the run.
  const std::string marker = base::Sprintf("%d.%d", 400, getpid());
  const std::string script = base::Sprintf(
      "import ctypes, os, subprocess\n"
      "child = os.fork()\n"
      "if child == 0:\n"
      "    os.setsid()\n"
      "    try:\n"
      "        if os.fork() == 0:\n"
      "            os.execvp('sleep', ['sleep', %q])\n"
      "    except OSError:\n"
      "        os._exit(1)\n"
      "    os._exit(0)\n"
      "assert os.waitpid(child, 0)[1] == 0, 'the double fork was refused'\n"
      "sh = subprocess.Popen(['setsid', 'sh', '-c', 'sleep %s & exit 0'])\n"
      "assert sh.wait() == 0, 'the shell could not start its child'\n"
      "subprocess.Popen(['sleep', %q])\n"
      "ctypes.CDLL(None).prctl(1, 0, 0, 0, 0)\n"
      "os.setsid()\n"
      "os.execvp('sleep', ['sleep', %q])",
      marker, marker, marker, marker);
  ExecResult r = Run(script, 2000);
  ASSERT_TRUE(r.Error);
  EXPECT_EQ(r.Error->Type, "TimeoutError");
  // The server answers once the run's namespace is empty; and nothing comes back later.
  EXPECT_EQ(ProcessesWith(marker).size(), 0u) << "the script's processes outlived its time-out";
  std::this_thread::sleep_for(std::chrono::seconds(2));
  EXPECT_EQ(ProcessesWith(marker).size(), 0u) << "the script's processes outlived its time-out";
}

TEST_F(LocalEngineTest, WithoutASandboxScriptsRunOnlyWhenTheUserAllowedIt) {
  logger::Clear();
  const testsupport::HeldPort held;
  const int port = held.Number();
  auto engine = std::make_shared<LocalProcessEngine>(
      Folder(), std::string(executor::ServerScript()), kSystemPython, "/nonexistent/bwrap");
  PythonExecutor exec(DockerConfig(port), engine);
  base::Status st = exec.Init(DockerConfig(port));
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(),
            "failed to start the script server: scripts need a sandbox and bubblewrap "
            "(/nonexistent/bwrap) is not installed; to run them unsandboxed anyway, allow that "
            "under Settings > Scripting");
  EXPECT_EQ(engine->ServerPid(), 0) << "nothing was started";

  engine->AllowUnsandboxed(true);
  PythonExecutor allowed(DockerConfig(port), engine);
  st = allowed.Init(DockerConfig(port));
  ASSERT_TRUE(st) << st.error().Message();
  EXPECT_FALSE(engine->Sandboxed());
  EXPECT_EQ(engine->KnownSandboxProblem().value_or(""),
            "bubblewrap (/nonexistent/bwrap) is not installed");
  // The user's choice reaches the server, which without it runs no script where it cannot give
  // runs namespaces of their own.
  const std::string environ =
      base::ReadFile("/proc/" + std::to_string(engine->ServerPid()) + "/environ").value_or("");
  EXPECT_NE(environ.find(std::string(kAllowUnsandboxedEnv) + "=1"), std::string::npos);
  ExpectRunsAtOnceKeepTheirOwn(allowed);
  ASSERT_TRUE(allowed.Shutdown());

  // Said once in the log, however many starts.
  int said = 0;
  for (const logger::Log& l : logger::GetLogs()) {
    if (l.Message.find("scripts cannot be sandboxed") != std::string::npos) ++said;
  }
  EXPECT_EQ(said, 1);
}

// A server that takes connections but runs no script (its health says it refuses every run) fails
// the start, and the console never says it is up.
TEST_F(LocalEngineTest, AServerThatRefusesEveryRunIsNeverSaidToBeUp) {
  logger::Clear();
  const testsupport::HeldPort held;
  const int port = held.Number();
  const std::string script = R"(
import hashlib, hmac, json, os
from http.server import BaseHTTPRequestHandler, HTTPServer
token = os.environ.get('TAVLEN_EXECUTOR_TOKEN', '').encode()
class Refusing(BaseHTTPRequestHandler):
    def do_GET(self):
        body = json.dumps({'version': '2.0.0', 'api': [2], 'isolation': 'refused',
                           'isolation_problem': 'its limits cannot be set'}).encode()
        self.send_response(200)
        self.send_header('Content-Type', 'application/json')
        self.send_header('Content-Length', str(len(body)))
        challenge = self.headers.get('X-Tavlen-Challenge', '').encode()
        self.send_header('X-Tavlen-Proof', hmac.new(
            token, b'tavlen-executor-proof:' + challenge, hashlib.sha256).hexdigest())
        self.end_headers()
        self.wfile.write(body)
    def log_message(self, *args):
        pass
HTTPServer(('127.0.0.1', int(os.environ['PORT'])), Refusing).serve_forever()
)";
  auto engine =
      std::make_shared<LocalProcessEngine>(Folder(), script, kSystemPython, "/nonexistent/bwrap");
  engine->AllowUnsandboxed(true);
  PythonExecutor exec(DockerConfig(port), engine);
  const base::Status st = exec.Init(DockerConfig(port));
  ASSERT_FALSE(st);
  EXPECT_NE(st.error().Message().find("runs no script, since it cannot sandbox them: its limits "
                                      "cannot be set"),
            std::string::npos)
      << st.error().Message();
  ASSERT_TRUE(exec.Shutdown());
  for (const logger::Log& l : logger::GetLogs()) {
    EXPECT_EQ(l.Message.find(" is up"), std::string::npos) << l.Message;
  }
}

TEST_F(LocalEngineTest, ScriptRewrittenOnlyWhenItDiffers) {
  LocalProcessEngine engine(Folder(), "print('v2')\n");
  EXPECT_FALSE(engine.isImageUpToDate("img")->Exists);
  ASSERT_TRUE(engine.pullImage(base::Context::Background(), "img"));
  ImageState s = *engine.isImageUpToDate("img");
  EXPECT_TRUE(s.Exists && s.UpToDate);
  ASSERT_TRUE(base::WriteFileAtomic(engine.ScriptPath(), "edited\n", 0600));
  s = *engine.isImageUpToDate("img");
  EXPECT_TRUE(s.Exists && !s.UpToDate);
}

TEST_F(LocalEngineTest, LeftoverServerEndedStrangerLeftAlone) {
  ASSERT_TRUE(base::MkdirAll(Folder(), 0700));
  LocalProcessEngine engine(Folder(), std::string(executor::ServerScript()));
  ASSERT_TRUE(engine.pullImage(base::Context::Background(), "img"));

  // A process still running our script under the pid file: the next start ends it.
  auto leftover = StartSleeper({engine.ScriptPath()});
  ASSERT_TRUE(leftover);
  ASSERT_TRUE(base::WriteFileAtomic(engine.PidFile(), std::to_string(leftover->Pid()) + "\n"));
  EXPECT_TRUE(*engine.isContainerExists(kContainerName));
  ASSERT_TRUE(engine.forceRemoveContainer(kContainerName));
  EXPECT_EQ(leftover->Wait(base::Context::Background().WithTimeout(std::chrono::seconds(5))), -1);

  // A stranger under a stale pid file is not ours to end.
  auto stranger = StartSleeper({});
  ASSERT_TRUE(stranger);
  ASSERT_TRUE(base::WriteFileAtomic(engine.PidFile(), std::to_string(stranger->Pid()) + "\n"));
  EXPECT_FALSE(*engine.isContainerExists(kContainerName));
  ASSERT_TRUE(engine.forceRemoveContainer(kContainerName));
  EXPECT_TRUE(Alive(stranger->Pid()));
  EXPECT_FALSE(base::Exists(engine.PidFile()));
}

TEST_F(LocalEngineTest, ServerEndsWithItsParent) {
  // A helper process starts the server through the engine and is then killed by the signal.
  for (int sig : {SIGKILL, SIGTERM}) {
    SCOPED_TRACE(strsignal(sig));
    const std::string folder = Folder() + "/" + std::to_string(sig);
    const testsupport::HeldPort held;
    const int port = held.Number();
    base::Command helper(
        std::string(TAVLEN_BINARY_DIR) + "/internal/scripting/internal_scripting_test",
        {"--gtest_filter=LocalEngineHelper.StartAndWait"});
    helper.env = {"TAVLEN_ENGINE_HELPER_DIR=" + folder,
                  "TAVLEN_ENGINE_HELPER_PORT=" + std::to_string(port)};
    auto child = base::Child::Start(helper, {.stdout_pipe = false});
    ASSERT_TRUE(child) << child.error().Message();
    const std::string pid_file = folder + "/server.pid";
    pid_t server = 0;
    for (int i = 0; i < 2400 && !server; ++i) {
      auto text = base::ReadFile(pid_file);
      auto ready = base::ReadFile(folder + "/helper.ready");
      if (text && ready) server = std::stoi(*text);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_GT(server, 0);
    EXPECT_TRUE(Alive(server));
    kill(child->Pid(), sig);
    child->Wait();
    // The whole tree: bubblewrap's inner process, the server, its zygote and spare workers.
    std::set<pid_t> left;
    for (int i = 0; i < 1200 && !(left = testsupport::ProcessesNaming(folder)).empty(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_FALSE(Alive(server)) << "the server outlived the program that started it";
    EXPECT_TRUE(left.empty()) << left.size() << " processes of the server outlived the program";
  }
}

// A stop and a start on the same port at once, after runs: the new server gets the port.
TEST_F(LocalEngineTest, AStartRightAfterAStopGetsThePort) {
  const testsupport::HeldPort held;
  const int port = held.Number();
  auto engine =
      std::make_shared<LocalProcessEngine>(Folder(), std::string(executor::ServerScript()));
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    PythonExecutor exec(DockerConfig(port), engine);
    base::Status st = exec.Init(DockerConfig(port));
    ASSERT_TRUE(st) << st.error().Message();
    auto ran = exec.Execute(base::Context::Background(), "print(1)", ExecParams{});
    ASSERT_TRUE(ran) << ran.error().Message();
    ASSERT_TRUE(exec.Shutdown());
  }
}

// A server that ends before it listens fails the start at once, saying how it ended, in the
// sandbox and without it, instead of the caller's time-out passing first.
TEST_F(LocalEngineTest, AServerThatEndsBeforeItListensFailsAtOnceSayingHow) {
  const std::string server(executor::ServerScript());
  struct Case {
    const char* name;
    bool sandboxed;
    std::string script;
    std::string port_env;  // empty: the port the engine publishes
    const char* how;
  } cases[] = {
      {"the server refuses its port, sandboxed", true, server, "PORT=x", "exit status 2"},
      {"the server refuses its port, unsandboxed", false, server, "PORT=x", "exit status 2"},
      {"killed by a signal", false, "import os, signal\nos.kill(os.getpid(), signal.SIGKILL)\n", "",
       "signal: killed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const testsupport::HeldPort held;
    const std::string port = std::to_string(held.Number());
    LocalProcessEngine engine(Folder(), c.script, kSystemPython,
                              c.sandboxed ? kBubblewrap : "/nonexistent/bwrap");
    engine.AllowUnsandboxed(!c.sandboxed);
    if (c.sandboxed) {
      if (auto problem = engine.SandboxProblem()) {
        std::cout << "sandboxed case skipped: " << *problem << "\n";
        continue;
      }
    }
    ASSERT_TRUE(engine.pullImage(base::Context::Background(), "img"));
    ASSERT_TRUE(engine.runContainer("img", kContainerName, {port + ":" + port},
                                    {c.port_env.empty() ? "PORT=" + port : c.port_env}));
    EXPECT_EQ(engine.Sandboxed(), c.sandboxed);
    base::Status st = engine.waitForPort(base::Context::Background(), "127.0.0.1", port,
                                         std::chrono::seconds(10));
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().Message(),
              "the script server ended before it took connections on port " + port + ": " + c.how);
    ASSERT_TRUE(engine.forceRemoveContainer(kContainerName));
  }

  // What the console and the script's error say, through the executor's start.
  const testsupport::HeldPort held;
  auto engine = std::make_shared<LocalProcessEngine>(Folder(), "import sys\nsys.exit(3)\n",
                                                     kSystemPython, "/nonexistent/bwrap");
  engine->AllowUnsandboxed(true);
  PythonExecutor exec(DockerConfig(held.Number()), engine);
  base::Status st = exec.Init(DockerConfig(held.Number()));
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(),
            base::Sprintf("failed to wait for the script server's port: the script server ended "
                          "before it took connections on port %d: exit status 3",
                          held.Number()));
  ASSERT_TRUE(exec.Shutdown());
}

// A server still starting when the time-out a container gets has passed is waited for while it
// runs, and the console says so; a cancel ends that wait, and past the guard it fails as before.
TEST_F(LocalEngineTest, AServerSlowToListenIsWaitedForUpToTheGuard) {
  // The stand-in listens once the test writes a line to the gate. The test holds the gate open
  // for reading and writing, so that the line waits there whenever the stand-in opens it.
  const std::string gate = dir.path() + "/gate";
  ASSERT_EQ(mkfifo(gate.c_str(), 0600), 0);
  const std::string script = "GATE = " + Json(gate).dump() + R"(
import os, socket
with open(GATE) as gate:
    gate.readline()
s = socket.socket()
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(('127.0.0.1', int(os.environ['PORT'])))
s.listen(8)
while True:
    s.accept()[0].close()
)";
  constexpr auto kContainerTimeout = std::chrono::milliseconds(100);
  struct Case {
    const char* name;
    std::optional<std::chrono::milliseconds> guard;  // none: the engine's own
    bool release, cancel;
    std::string want;  // the error; empty: up
  } cases[] = {
      {"answers once released", std::nullopt, true, false, ""},
      {"cancelled while it waits", std::nullopt, false, true,
       "waiting for port 127.0.0.1:%d: context canceled"},
      {"never answers", std::chrono::milliseconds(300), false, false,
       "timeout waiting for port 127.0.0.1:%d"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    logger::Clear();
    const int gate_fd = open(gate.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(gate_fd, 0);
    const testsupport::HeldPort held;
    const std::string port = std::to_string(held.Number());
    LocalProcessEngine engine(Folder(), script, kSystemPython, "/nonexistent/bwrap");
    engine.AllowUnsandboxed(true);
    if (c.guard) engine.SetStartGuard(*c.guard);
    ASSERT_TRUE(engine.pullImage(base::Context::Background(), "img"));
    ASSERT_TRUE(engine.runContainer("img", kContainerName, {port + ":" + port}, {"PORT=" + port}));
    const base::Context ctx = base::Context::Background().WithCancel();
    auto waiting = std::async(std::launch::async, [&] {
      return engine.waitForPort(ctx, "127.0.0.1", port, kContainerTimeout);
    });
    // Its word that the wait goes on past the container's time-out, or its end.
    const std::string goes_on = "has not taken connections on port " + port + " within 100ms";
    bool said = false;
    while (!said && waiting.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
      said = Logged(logger::kLevelInfo, goes_on);
    }
    EXPECT_TRUE(said || Logged(logger::kLevelInfo, goes_on));
    if (c.release) ASSERT_EQ(write(gate_fd, "go\n", 3), 3);
    if (c.cancel) ctx.Cancel();
    const base::Status st = waiting.get();
    close(gate_fd);
    if (c.want.empty()) {
      EXPECT_TRUE(st) << st.error().Message();
    } else {
      ASSERT_FALSE(st);
      EXPECT_EQ(st.error().Message(), base::Sprintf(c.want.c_str(), held.Number()));
    }
    ASSERT_TRUE(engine.forceRemoveContainer(kContainerName));
  }
}

// A port another program holds fails the start with words that name it, and starts no server;
// on a free port the console names the local sandbox and says nothing of containers or images.
TEST_F(LocalEngineTest, ATakenPortIsNamedAndTheConsoleSpeaksOfTheLocalSandbox) {
  logger::Clear();
  const testsupport::HeldPort held;
  const int port = held.Number();
  auto engine =
      std::make_shared<LocalProcessEngine>(Folder(), std::string(executor::ServerScript()));
  {
    // Another program's listener on the port: it binds the held port as servers do.
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(listen(fd, 1), 0);
    PythonExecutor exec(DockerConfig(port), engine);
    base::Status st = exec.Init(DockerConfig(port));
    close(fd);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().Message(),
              base::Sprintf("failed to start the script server: port %d (127.0.0.1) is already in "
                            "use by another program; pick another port under Settings > Scripting",
                            port));
    EXPECT_EQ(engine->ServerPid(), 0);
  }
  PythonExecutor exec(DockerConfig(port), engine);
  base::Status st = exec.Init(DockerConfig(port));
  ASSERT_TRUE(st) << st.error().Message();
  ASSERT_TRUE(exec.Shutdown());
  EXPECT_TRUE(Logged(logger::kLevelInfo, engine->Sandboxed()
                                             ? "the script server in the local sandbox is up"
                                             : "the local script server is up, unsandboxed"));
  EXPECT_TRUE(Logged(logger::kLevelInfo, "stopped the local script server"));
  for (const logger::Log& l : logger::GetLogs()) {
    const std::string line = base::ToLowerASCII(l.Message);
    for (const char* word : {"docker", "container", "image"}) {
      EXPECT_EQ(line.find(word), std::string::npos) << l.Message;
    }
  }
}

// Run only as the helper of ServerEndsWithItsParent.
TEST(LocalEngineHelper, StartAndWait) {
  const char* folder = std::getenv("TAVLEN_ENGINE_HELPER_DIR");
  if (!folder) GTEST_SKIP() << "only run by LocalEngineTest.ServerEndsWithItsParent";
  const int port = std::atoi(std::getenv("TAVLEN_ENGINE_HELPER_PORT"));
  auto engine = std::make_shared<LocalProcessEngine>(folder, std::string(executor::ServerScript()));
  PythonExecutor exec(DockerConfig(port), engine);
  ASSERT_TRUE(exec.Init(DockerConfig(port)));
  ASSERT_TRUE(base::WriteFileAtomic(std::string(folder) + "/helper.ready", "1"));
  std::this_thread::sleep_for(std::chrono::seconds(60));
}

}  // namespace
}  // namespace tavlen::scripting
