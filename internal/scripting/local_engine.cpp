#include "internal/scripting/local_engine.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <future>

#include "base/file.hpp"
#include "base/format.hpp"
#include "base/strconv.hpp"
#include "base/strings.hpp"
#include "internal/logger/logger.hpp"

namespace tavlen::scripting {
namespace {

constexpr long long kAddressSpace = 512LL << 20;
constexpr long long kOpenFiles = 1024;
constexpr char kBubblewrap[] = "/usr/bin/bwrap";

bool Alive(pid_t pid) {
  auto stat = base::ReadFile("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) return false;
  size_t paren = stat->rfind(')');
  return paren != std::string::npos && paren + 2 < stat->size() && (*stat)[paren + 2] != 'Z';
}

// Whether 127.0.0.1:port can still be bound; a taken port fails the start at once.
bool PortFree(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return true;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  close(fd);
  return ok;
}

}  // namespace

LocalProcessEngine::LocalProcessEngine(std::string folder, std::string script, std::string python)
    : folder_(std::move(folder)), script_(std::move(script)), python_(std::move(python)) {
  spawner_ = std::jthread([this](std::stop_token stop) {
    for (;;) {
      std::function<void()> task;
      {
        std::unique_lock lock(mu_);
        cv_.wait(lock, [&] { return stop.stop_requested() || !tasks_.empty(); });
        if (tasks_.empty()) return;
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
      task();
    }
  });
}

LocalProcessEngine::~LocalProcessEngine() {
  (void)forceRemoveContainer("");
  {
    std::lock_guard lock(mu_);
    spawner_.request_stop();
  }
  cv_.notify_all();
}

void LocalProcessEngine::onSpawner(std::function<void()> fn) {
  std::promise<void> done;
  auto finished = done.get_future();
  {
    std::lock_guard lock(mu_);
    tasks_.push_back([&] {
      fn();
      done.set_value();
    });
  }
  cv_.notify_all();
  finished.wait();
}

std::string LocalProcessEngine::ScriptPath() const { return base::JoinPath(folder_, "server.py"); }
std::string LocalProcessEngine::PidFile() const { return base::JoinPath(folder_, "server.pid"); }
std::string LocalProcessEngine::HomeDir() const { return base::JoinPath(folder_, "home"); }

pid_t LocalProcessEngine::leftover() const {
  auto text = base::ReadFile(PidFile());
  if (!text) return 0;
  auto pid = base::ParseInt(base::TrimSpace(*text));
  if (!pid || *pid <= 1 || !Alive(static_cast<pid_t>(*pid))) return 0;
  // The id may belong to another program by now: only a process still running our script counts.
  auto cmdline = base::ReadFile("/proc/" + std::to_string(*pid) + "/cmdline");
  if (!cmdline) return 0;
  for (const std::string& arg : base::Split(*cmdline, std::string_view("\0", 1))) {
    if (arg == ScriptPath()) return static_cast<pid_t>(*pid);
  }
  return 0;
}

base::Result<bool> LocalProcessEngine::isContainerExists(std::string_view) {
  return (child_ && !child_->TryWait()) || leftover() != 0;
}

base::Status LocalProcessEngine::forceRemoveContainer(std::string_view name) {
  if (!name.empty()) logger::Info(base::Sprintf("Force removing container %s", name));
  bool found = false;
  if (child_) {
    found = true;
    child_->Signal(SIGTERM);
    if (child_->Wait(base::Context::Background().WithTimeout(std::chrono::seconds(2))) < 0) {
      child_->Signal(SIGKILL);
    }
    child_.reset();  // kills what is left of the group and reaps it
  }
  if (pid_t pid = leftover()) {
    found = true;
    killpg(pid, SIGTERM);
    for (int i = 0; i < 40 && Alive(pid); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (Alive(pid)) killpg(pid, SIGKILL);
  }
  (void)base::Remove(PidFile());
  (void)base::RemoveAll(HomeDir());
  if (!name.empty()) {
    logger::Info(found ? base::Sprintf("Force removed container %s", name)
                       : base::Sprintf("Container %s not found", name));
  }
  return base::Ok();
}

base::Result<ImageState> LocalProcessEngine::isImageUpToDate(std::string_view image) {
  auto have = base::ReadFile(ScriptPath());
  if (!have) return ImageState{};
  if (*have == script_) {
    logger::Info(base::Sprintf("Image %s is up to date (digest: %s)", image, "server.py"));
    return ImageState{true, true};
  }
  logger::Info(base::Sprintf("Image %s exists locally but is outdated (local: %s, remote: %s)",
                             image, "server.py", "embedded"));
  return ImageState{true, false};
}

base::Status LocalProcessEngine::removeImage(std::string_view image) {
  if (auto st = base::Remove(ScriptPath()); !st) {
    return base::Fail(base::Sprintf("failed to remove image %s: %s", image, st.error().Message()));
  }
  logger::Info(base::Sprintf("Removed image %s", image));
  return base::Ok();
}

base::Status LocalProcessEngine::pullImage(std::string_view) {
  if (auto st = base::MkdirAll(folder_, 0700); !st) {
    return base::Fail(base::Errorf("failed to pull image: %w", st.error()));
  }
  chmod(folder_.c_str(), 0700);
  if (auto st = base::WriteFileAtomic(ScriptPath(), script_, 0600); !st) {
    return base::Fail(base::Errorf("failed to pull image: %w", st.error()));
  }
  return base::Ok();
}

bool LocalProcessEngine::bubblewrapWorks() {
  if (bwrap_ok_) return *bwrap_ok_;
  bwrap_ok_ = false;
  if (access(kBubblewrap, X_OK) != 0) return false;
  base::Command trial(
      kBubblewrap, {"--ro-bind", "/", "/", "--tmpfs", "/tmp", "--unshare-pid", "--unshare-ipc",
                    "--die-with-parent", "--cap-drop", "ALL", "--new-session", "--", "/bin/true"});
  trial.stderr_mode = base::StderrMode::kDiscard;
  auto res =
      base::RunCommand(base::Context::Background().WithTimeout(std::chrono::seconds(5)), trial);
  bwrap_ok_ = res && res->code == 0;
  return *bwrap_ok_;
}

base::Status LocalProcessEngine::runContainer(std::string_view, std::string_view,
                                              const std::vector<std::string>& ports,
                                              const std::vector<std::string>& env) {
  std::optional<PortMapping> port;
  for (const std::string& m : ports) {
    auto parsed = ParsePortMapping(m);
    if (!parsed) return base::Fail(parsed.error());
    port = *parsed;
  }
  if (!port) return base::Fail("no port to publish");
  if (!PortFree(port->Host)) {
    return base::Fail(base::Sprintf("127.0.0.1:%d is already in use", port->Host));
  }
  (void)base::RemoveAll(HomeDir());
  if (auto st = base::MkdirAll(HomeDir(), 0700); !st) return base::Fail(st.error());
  chmod(HomeDir().c_str(), 0700);

  std::vector<std::string> server_env = env;
  server_env.push_back("PATH=/usr/local/bin:/usr/bin:/bin");
  server_env.push_back("LANG=C.UTF-8");
  server_env.push_back("HOME=" + HomeDir());

  base::Command cmd;
  sandboxed_ = bubblewrapWorks();
  if (sandboxed_) {
    cmd.program = kBubblewrap;
    // The folder is bound again after the tmpfs, in case it lies under /tmp.
    // clang-format off
    cmd.args = {"--ro-bind", "/", "/", "--dev", "/dev", "--proc", "/proc", "--tmpfs", "/tmp",
                "--ro-bind", folder_, folder_, "--bind", HomeDir(), HomeDir(),
                "--unshare-pid", "--unshare-ipc", "--die-with-parent", "--cap-drop", "ALL",
                "--new-session", "--", python_, "-I", ScriptPath()};
    // clang-format on
  } else {
    logger::Warn("scripting: bubblewrap is not available; the script server runs unsandboxed");
    cmd.program = python_;
    cmd.args = {"-I", ScriptPath()};
  }
  cmd.dir = HomeDir();
  cmd.env = std::move(server_env);
  cmd.stderr_mode = base::StderrMode::kDiscard;
  cmd.setup = base::ChildSetup{};
  cmd.setup->parent_death_signal = SIGKILL;
  cmd.setup->clean_environment = true;
  cmd.setup->limits = {{RLIMIT_AS, kAddressSpace}, {RLIMIT_NOFILE, kOpenFiles}, {RLIMIT_CORE, 0}};

  std::optional<base::Result<base::Child>> started;
  onSpawner([&] { started = base::Child::Start(cmd, base::Child::Pipes{.stdout_pipe = false}); });
  if (!*started) return base::Fail(started->error());
  child_.emplace(std::move(**started));
  if (auto st = base::WriteFileAtomic(PidFile(), std::to_string(child_->Pid()) + "\n", 0600); !st) {
    return base::Fail(st.error());
  }
  return base::Ok();
}

base::Status LocalProcessEngine::waitForPort(std::string_view host, std::string_view port,
                                             std::chrono::milliseconds timeout) {
  return WaitForTCPPort(host, port, timeout);
}

}  // namespace tavlen::scripting
