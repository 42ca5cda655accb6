#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.hpp"
#include "base/result.hpp"

// Where Docker mode runs the executor: the container engine's operations that a start needs.
// Two kinds exist: the Docker Engine API, and a local process standing in for the container.
namespace tavlen::scripting {

struct ImageState {
  bool Exists = false;
  bool UpToDate = false;
};

// How long a start waits for a server that runs but does not answer yet: it answers within a
// second or two on a quiet machine, and took up to 14 s at load 130 (ten copies of the engine
// tests beside busy loops).
inline constexpr std::chrono::seconds kStartGuard{60};

// A server that a start's waits watch besides its port or its health answer.
struct ServerWatch {
  // What the texts call it: "the script server", "the container tavlen-python-executor".
  std::string name = "the script server";
  // How the server ended ("exit code 3"; empty when that is unknown), once it has; none while it
  // runs; an error when that cannot be found out.
  std::function<base::Result<std::optional<std::string>>()> ended;
  // While the server runs without answering, the wait goes on past the caller's time-out up to
  // this: a busy machine may take that long to start it.
  std::chrono::milliseconds guard{0};
  // Between tries of the port, and the least time between asks of ended.
  std::chrono::milliseconds interval{100};
  // ended is first asked once the caller's time-out has passed: where each ask is a call to the
  // engine, a start that answers in time makes none.
  bool ask_after_timeout = false;
};

// One wait for a server of our own, asked after each failed try whether it goes on: it ends at
// the later of the time-out and the guard, asks ended at most once per interval, and says once in
// the log that it goes on past the time-out. With no server it ends at the time-out and asks
// nothing. not_yet and ended_before finish "<name> has not ..." and "<name> ended before ...".
class ServerWait {
 public:
  ServerWait(const ServerWatch* server, std::chrono::milliseconds timeout, std::string not_yet,
             std::string ended_before);
  bool Expired() const;
  // Ok, or why the wait fails: the server ended, or the ask failed (under ctx's cancel a failed
  // ask goes on, and the caller reports the cancel).
  base::Status GoOn(const base::Context& ctx);

 private:
  const ServerWatch* server_;  // outlives the wait
  std::chrono::milliseconds timeout_;
  std::chrono::milliseconds limit_;
  std::string not_yet_;
  std::string ended_before_;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point next_ask_ = start_;
  bool said_slow_ = false;
};

class ExecutorEngine {
 public:
  virtual ~ExecutorEngine() = default;

  // Whether a container of exactly that name exists, running or not.
  virtual base::Result<bool> isContainerExists(std::string_view name) = 0;
  // Removes that container by force; none is no error.
  virtual base::Status forceRemoveContainer(std::string_view name) = 0;
  virtual base::Result<ImageState> isImageUpToDate(std::string_view image) = 0;
  virtual base::Status removeImage(std::string_view image) = 0;
  // ctx ends a pull still running (the program quitting).
  virtual base::Status pullImage(const base::Context& ctx, std::string_view image) = 0;
  // ports: "host:container" texts; env: "NAME=value" entries in order.
  virtual base::Status runContainer(std::string_view image, std::string_view name,
                                    const std::vector<std::string>& ports,
                                    const std::vector<std::string>& env) = 0;
  virtual base::Status waitForPort(const base::Context& ctx, std::string_view host,
                                   std::string_view port, std::chrono::milliseconds timeout) = 0;
  // Whether what runs is a real container (the service's status texts say so).
  virtual bool RunsContainers() const = 0;
  // How the named container ended ("exit code 3"; empty when unknown), once it has or is gone;
  // none while it runs. A start that outlasts its time-out asks, to tell a slow server from a
  // dead one; ctx ends the ask.
  virtual base::Result<std::optional<std::string>> containerEnded(const base::Context& ctx,
                                                                  std::string_view name) = 0;
  // What a start's waits for the named container watch: containerEnded, asked once a second
  // past the time-out, and the guard. ctx must outlive the watch.
  virtual ServerWatch startWatch(const base::Context& ctx, std::string_view name);
  // The server this engine started answered its health check and runs scripts: only now is
  // it up (a server that refuses every run, or is the wrong program, never is).
  virtual void ServerAnswered() {}
  // How long a start waits for a container that runs but does not answer yet (tests).
  void SetStartGuard(std::chrono::milliseconds guard) { start_guard_ = guard; }

 protected:
  std::chrono::milliseconds start_guard_ = kStartGuard;
};

// 32 random bytes as 64 lower-case hexadecimal digits.
base::Result<std::string> newToken();

}  // namespace tavlen::scripting

namespace tavlen::scripting {

// One "host:container" port mapping, checked: "invalid port format: %s" without exactly one
// ":", "invalid container port: %s" when the container side is not a TCP port.
struct PortMapping {
  int Host = 0;
  int Container = 0;
};
base::Result<PortMapping> ParsePortMapping(std::string_view mapping);

// Waits until host:port takes TCP connections: tries with a 1-second connect time-out, sleeps a
// second between tries, and gives up after timeout ("timeout waiting for port %s:%s") or when
// ctx ends.
base::Status WaitForTCPPort(const base::Context& ctx, std::string_view host, std::string_view port,
                            std::chrono::milliseconds timeout);

// WaitForTCPPort for a server of our own: fails, with how it ended, at the first ask after the
// server ends; says in the log when the wait outlasts timeout and goes on to server.guard; ctx
// ends it at once.
base::Status WaitForTCPPort(const base::Context& ctx, std::string_view host, std::string_view port,
                            std::chrono::milliseconds timeout, const ServerWatch& server);

}  // namespace tavlen::scripting
