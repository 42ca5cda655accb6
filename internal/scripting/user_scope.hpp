#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// A scope of the user's service manager for the local script server: where the user's desktop
// runs a systemd user manager on cgroup v2 that has the memory controller, the server starts in
// a transient scope with delegation, so that it can give each run a cgroup that the kernel holds
// to its memory limit. Elsewhere the server starts as before and its runs are bounded by limits
// per process.
namespace tavlen::scripting {

inline constexpr char kSystemdRun[] = "systemd-run";
// Where the scope's cgroup appears inside the sandbox, and the leaf of the scope that the
// sandbox's own processes (bubblewrap's) move to, so that the scope itself holds none and can
// hand the memory controller on to the runs' cgroups beside it.
inline constexpr char kSandboxCgroup[] = "/sys/fs/cgroup";
inline constexpr char kSandboxLeaf[] = "tavlen-sandbox";

// What the start looks at: read from the system by ProbeUserScope, given by tests.
struct ScopeProbe {
  std::string systemd_run;  // the tool's path; empty: not installed
  std::string runtime_dir;  // XDG_RUNTIME_DIR
  std::string bus_address;  // DBUS_SESSION_BUS_ADDRESS
  std::string mountinfo;    // the text of /proc/self/mountinfo
  uid_t uid = 0;            // the user the sandbox runs as, whose service manager counts
};

struct ScopePlan {
  bool use = false;
  std::string systemd_run;
  // Where cgroup v2's whole tree is mounted here ("/sys/fs/cgroup").
  std::string cgroup_mount;
  // The environment systemd-run needs to find the user's service manager.
  std::vector<std::string> env;
  // Why the server gets no scope of its own, when it gets none.
  std::string why;
};

// The system's answer for the sandbox's user: file checks only, nothing started or asked over
// a bus, so that a desktop without a user manager pays nothing at the server's start.
ScopeProbe ProbeUserScope(uid_t uid);

// Whether a scope of its own can give the server a delegated memory controller: systemd-run is
// there, a user bus socket is there, cgroup v2's whole tree is mounted and the user manager's
// cgroup (user.slice/user-UID.slice/user@UID.service) has the memory controller.
ScopePlan PlanUserScope(const ScopeProbe& probe);

// The arguments of plan.systemd_run that start `command` (bubblewrap and its arguments) in a
// new scope named unit, with delegation, ended and forgotten with its processes: python runs the
// launcher, which moves itself into the scope's leaf
// kSandboxLeaf, says on its standard output "cgroup <scope directory>" (or "none: <why>") and
// then runs bubblewrap with the scope's directory bound read-write at kSandboxCgroup.
std::vector<std::string> ScopeCommand(const ScopePlan& plan, const std::string& unit,
                                      const std::string& python,
                                      const std::vector<std::string>& command);

}  // namespace tavlen::scripting
