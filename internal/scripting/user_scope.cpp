/*
 * Decides whether the script server can run in a systemd scope of its own and builds the command
 * line for it. ProbeUserScope gathers raw facts, PlanUserScope judges them in a fixed order and
 * stops at the first that fails, and ScopeCommand turns a plan with use set into arguments. The
 * Python launcher in those arguments reports the cgroup on its standard output before it becomes
 * the sandbox command.
 */
#include "internal/scripting/user_scope.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "base/file.hpp"
#include "base/process.hpp"
#include "base/strings.hpp"

namespace tavlen::scripting {
namespace {

// Runs in the new scope, alone in it, before bubblewrap: moves itself (and so bubblewrap and
// the server after it) into a leaf, since a cgroup that holds processes cannot hand the memory
// controller to cgroups below it; then runs bubblewrap with the scope bound where the server
// looks. The bus's whereabouts stay out of the sandbox.
constexpr char kLauncher[] = R"(import os, sys
mount, leaf, target, command = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4:]
env = {k: v for k, v in os.environ.items()
       if k not in ("XDG_RUNTIME_DIR", "DBUS_SESSION_BUS_ADDRESS")}
try:
    with open("/proc/self/cgroup") as f:
        path = [l[3:].rstrip("\n") for l in f if l.startswith("0::")][-1]
    scope = mount.rstrip("/") + path.rstrip("/")
    leaf = os.path.join(scope, leaf)
    os.mkdir(leaf)
    with open(os.path.join(leaf, "cgroup.procs"), "w") as f:
        f.write("%d" % os.getpid())
    command[1:1] = ["--bind", scope, target]
    said = "cgroup " + scope
except (OSError, IndexError) as e:
    said = "none: %s" % e
os.write(1, (said + "\n").encode())
null = os.open("/dev/null", os.O_WRONLY)
os.dup2(null, 1)
os.execve(command[0], command, env)
)";

bool IsSocket(const std::string& path) {
  struct stat info {};
  return !path.empty() && stat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

// mountinfo writes blanks and the like in paths as \ and three octal digits.
std::string Unescape(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // Needs a backslash and three octal digits: "\040" is octal 40, so 32, a blank. Anything
    // shorter or with another digit is copied as it stands.
    if (text[i] == '\\' && i + 3 < text.size() &&
        text.substr(i + 1, 3).find_first_not_of("01234567") == std::string_view::npos) {
      out += static_cast<char>(std::strtol(std::string(text.substr(i + 1, 3)).c_str(), nullptr, 8));
      i += 3;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Where a cgroup2 file system shows its whole tree (its root "/"), or empty.
std::string WholeCgroup2(std::string_view mountinfo) {
  for (std::string_view line : base::Split(mountinfo, "\n")) {
    std::vector<std::string> fields = base::Split(line, " ");
    size_t dash = 0;
    while (dash < fields.size() && fields[dash] != "-") ++dash;
    // Optional fields make the position of "-" vary, so it is searched for, and the file system
    // type follows it. Requiring five fields before it makes fields[3], the root, and fields[4],
    // the mount point, valid below.
    if (dash < 5 || dash + 1 >= fields.size() || fields[dash + 1] != "cgroup2") continue;
    // Any other root shows just a subtree, in which the manager's path built from "user.slice"
    // would not resolve.
    if (fields[3] == "/") return Unescape(fields[4]);
  }
  return {};
}

// Compares whole words, so that "cpu" would not be found in "cpuset".
bool HasWord(const std::string& text, std::string_view word) {
  for (const std::string& w : base::Fields(text)) {
    if (w == word) return true;
  }
  return false;
}

}  // namespace

ScopeProbe ProbeUserScope(uid_t uid) {
  ScopeProbe p;
  if (auto found = base::LookPath(kSystemdRun)) p.systemd_run = *found;
  if (const char* dir = std::getenv("XDG_RUNTIME_DIR")) p.runtime_dir = dir;
  if (const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS")) p.bus_address = bus;
  // An unreadable file becomes empty text, which PlanUserScope then reports as no cgroup v2.
  p.mountinfo = base::ReadFile("/proc/self/mountinfo").value_or("");
  p.uid = uid;
  return p;
}

ScopePlan PlanUserScope(const ScopeProbe& probe) {
  ScopePlan plan;
  if (probe.systemd_run.empty() || access(probe.systemd_run.c_str(), X_OK) != 0) {
    plan.why = "systemd-run is not installed";
    return plan;
  }
  std::string bus_socket;
  // In "unix:path=/run/user/1000/bus,guid=ab" the path ends at the comma; a ';' would begin
  // another address.
  if (std::string_view path; base::Cut(probe.bus_address, "unix:path=", nullptr, &path)) {
    bus_socket = std::string(path.substr(0, path.find_first_of(",;")));
  }
  const bool bus =
      (!probe.runtime_dir.empty() && (IsSocket(probe.runtime_dir + "/bus") ||
                                      IsSocket(probe.runtime_dir + "/systemd/private"))) ||
      IsSocket(bus_socket);
  if (!bus) {
    plan.why = "no user bus";
    return plan;
  }
  plan.cgroup_mount = WholeCgroup2(probe.mountinfo);
  if (plan.cgroup_mount.empty()) {
    plan.why = "no cgroup v2";
    return plan;
  }
  const std::string uid = std::to_string(probe.uid);
  const std::string manager = base::JoinPath(
      plan.cgroup_mount, "user.slice/user-" + uid + ".slice/user@" + uid + ".service");
  auto controllers = base::ReadFile(manager + "/cgroup.controllers");
  if (!controllers) {
    plan.why = "no user service manager";
    return plan;
  }
  if (!HasWord(*controllers, "memory")) {
    plan.why = "the user service manager has no memory controller to delegate";
    return plan;
  }
  plan.use = true;
  plan.systemd_run = probe.systemd_run;
  if (!probe.runtime_dir.empty()) plan.env.push_back("XDG_RUNTIME_DIR=" + probe.runtime_dir);
  if (!probe.bus_address.empty()) {
    plan.env.push_back("DBUS_SESSION_BUS_ADDRESS=" + probe.bus_address);
  }
  return plan;
}

// Needs a plan with use set, since an early return can leave cgroup_mount empty. The launcher
// fixes the order after its text: mount, leaf and target are argv[1] to argv[3], and the rest is
// command. command[0] must be a path, because execve does not search PATH, and the launcher
// inserts the bind option right after it.
std::vector<std::string> ScopeCommand(const ScopePlan& plan, const std::string& unit,
                                      const std::string& python,
                                      const std::vector<std::string>& command) {
  // clang-format off
  std::vector<std::string> args = {
      "--user", "--scope", "--quiet", "--collect", "--unit=" + unit,
      "--description=Tavlen script server", "-p", "Delegate=yes", "--",
      python, "-I", "-S", "-c", kLauncher, plan.cgroup_mount, kSandboxLeaf, kSandboxCgroup};
  // clang-format on
  args.insert(args.end(), command.begin(), command.end());
  return args;
}

}  // namespace tavlen::scripting
