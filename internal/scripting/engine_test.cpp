#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "base/file.hpp"
#include "base/format.hpp"
#include "base/process.hpp"
#include "base/strings.hpp"
#include "executor/server_script.hpp"
#include "internal/logger/logger.hpp"
#include "internal/scripting/docker_client.hpp"
#include "internal/scripting/executor.hpp"
#include "internal/scripting/local_engine.hpp"

namespace tavlen::scripting {
namespace {

using Json = nlohmann::json;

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

bool Alive(pid_t pid) {
  auto stat = base::ReadFile("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) return false;
  size_t paren = stat->rfind(')');
  return paren + 2 < stat->size() && (*stat)[paren + 2] != 'Z';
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
        base::Child::Start(cmd, {.stdout_pipe = false, .stderr_mode = base::StderrMode::kInherit});
    EXPECT_TRUE(child) << child.error().Message();
    if (child) child_.emplace(std::move(*child));
    for (int i = 0; i < 200 && !base::Exists(Socket()); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    // The file appears at bind, a moment before the listen.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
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
  const int port = FreePort();
  FakeDocker fake(
      {{"containers", Json::array({{{"Id", "old"}, {"Names", {"/tavlen-python-executor"}}},
                                   {{"Id", "other"}, {"Names", {"/tavlen-python-executor-2"}}}})},
       {"images", Json::array({Image("registry.test/exec:2", kManifest)})},
       {"registry", {{"registry.test/exec:2", kManifest}}}});
  PythonExecutor exec(DockerConfig(port), fake.Client());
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
            Json::array({base::Sprintf("PORT=%d", port), "TAVLEN_EXECUTOR_TOKEN=" + first_token}));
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
    const int port = FreePort();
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
    const int port = FreePort();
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
    PythonExecutor exec(DockerConfig(FreePort()), fake.Client());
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

class LocalEngineTest : public ::testing::Test {
 protected:
  std::string Folder() const { return dir.path() + "/executor"; }
  base::TempDir dir = std::move(*base::TempDir::Make("local-engine"));
};

TEST_F(LocalEngineTest, StartRunStopAndNothingLeft) {
  const int port = FreePort();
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
  ASSERT_EQ(stat(engine->HomeDir().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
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

TEST_F(LocalEngineTest, ScriptRewrittenOnlyWhenItDiffers) {
  LocalProcessEngine engine(Folder(), "print('v2')\n");
  EXPECT_FALSE(engine.isImageUpToDate("img")->Exists);
  ASSERT_TRUE(engine.pullImage("img"));
  ImageState s = *engine.isImageUpToDate("img");
  EXPECT_TRUE(s.Exists && s.UpToDate);
  ASSERT_TRUE(base::WriteFileAtomic(engine.ScriptPath(), "edited\n", 0600));
  s = *engine.isImageUpToDate("img");
  EXPECT_TRUE(s.Exists && !s.UpToDate);
}

TEST_F(LocalEngineTest, LeftoverServerEndedStrangerLeftAlone) {
  ASSERT_TRUE(base::MkdirAll(Folder(), 0700));
  LocalProcessEngine engine(Folder(), std::string(executor::ServerScript()));
  ASSERT_TRUE(engine.pullImage("img"));

  // A process still running our script under the pid file: the next start ends it.
  base::Command leftover_cmd(kSystemPython,
                             {"-c", "import time; time.sleep(60)", engine.ScriptPath()});
  auto leftover = base::Child::Start(leftover_cmd, {.stdout_pipe = false});
  ASSERT_TRUE(leftover);
  ASSERT_TRUE(base::WriteFileAtomic(engine.PidFile(), std::to_string(leftover->Pid()) + "\n"));
  EXPECT_TRUE(*engine.isContainerExists(kContainerName));
  ASSERT_TRUE(engine.forceRemoveContainer(kContainerName));
  EXPECT_EQ(leftover->Wait(base::Context::Background().WithTimeout(std::chrono::seconds(5))), -1);

  // A stranger under a stale pid file is not ours to end.
  auto stranger = base::Child::Start(base::Command("sleep", {"60"}), {.stdout_pipe = false});
  ASSERT_TRUE(stranger);
  ASSERT_TRUE(base::WriteFileAtomic(engine.PidFile(), std::to_string(stranger->Pid()) + "\n"));
  EXPECT_FALSE(*engine.isContainerExists(kContainerName));
  ASSERT_TRUE(engine.forceRemoveContainer(kContainerName));
  EXPECT_TRUE(Alive(stranger->Pid()));
  EXPECT_FALSE(base::Exists(engine.PidFile()));
}

TEST_F(LocalEngineTest, ServerEndsWithItsParent) {
  // A helper process starts the server through the engine and is then killed with SIGKILL.
  const int port = FreePort();
  base::Command helper(
      std::string(TAVLEN_BINARY_DIR) + "/internal/scripting/internal_scripting_test",
      {"--gtest_filter=LocalEngineHelper.StartAndWait"});
  helper.env = {"TAVLEN_ENGINE_HELPER_DIR=" + Folder(),
                "TAVLEN_ENGINE_HELPER_PORT=" + std::to_string(port)};
  auto child = base::Child::Start(helper, {.stdout_pipe = false});
  ASSERT_TRUE(child) << child.error().Message();
  const std::string pid_file = Folder() + "/server.pid";
  pid_t server = 0;
  for (int i = 0; i < 400 && !server; ++i) {
    auto text = base::ReadFile(pid_file);
    auto ready = base::ReadFile(Folder() + "/helper.ready");
    if (text && ready) server = std::stoi(*text);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_GT(server, 0);
  EXPECT_TRUE(Alive(server));
  kill(child->Pid(), SIGKILL);
  child->Wait();
  for (int i = 0; i < 100 && Alive(server); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_FALSE(Alive(server)) << "the server outlived the program that started it";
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
