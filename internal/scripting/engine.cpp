/*
 * Waits for a server's TCP port to open and checks port mappings. Both public waits share one
 * loop: try to connect, ask ServerWait whether to go on, sleep, and try again. ServerWait keeps
 * the clock of a single wait and uses the ServerWatch to tell a slow server from an ended one.
 * startWatch builds such a watch on top of the engine's containerEnded.
 */
#include "internal/scripting/engine.hpp"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

#include "base/format.hpp"
#include "base/strconv.hpp"
#include "base/strings.hpp"
#include "internal/logger/logger.hpp"

namespace tavlen::scripting {
namespace {

using Clock = std::chrono::steady_clock;

// Tries the host's addresses in turn until one connects. The limit holds for each address, not for
// the whole call: two silent addresses at 1 second take about 2 seconds, plus the name lookup.
bool ConnectOnce(const std::string& host, const std::string& port,
                 std::chrono::milliseconds limit) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0) return false;
  bool ok = false;
  for (addrinfo* a = found; a && !ok; a = a->ai_next) {
    int fd = socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) continue;
    if (connect(fd, a->ai_addr, a->ai_addrlen) == 0) {
      ok = true;
    } else if (errno == EINPROGRESS) {
      // A pending connect turns writable when it fails as well as when it succeeds, so SO_ERROR
      // has to tell which it was.
      pollfd p{fd, POLLOUT, 0};
      if (poll(&p, 1, static_cast<int>(limit.count())) == 1) {
        int err = 0;
        socklen_t len = sizeof err;
        getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
        ok = err == 0;
      }
    }
    // A connection that worked is closed too; it only served to show that the port is open.
    close(fd);
  }
  freeaddrinfo(found);
  return ok;
}

base::Status WaitForPort(const base::Context& ctx, std::string_view host, std::string_view port,
                         std::chrono::milliseconds timeout, const ServerWatch* server) {
  logger::Info(base::Sprintf("Waiting for executor port %s", port));
  // An IPv6 address may come in brackets.
  std::string h(host);
  // getaddrinfo wants the bare address: "[::1]" becomes "::1".
  if (h.size() > 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
  const std::string p(port);
  ServerWait wait(server, timeout, base::Sprintf("taken connections on port %s", port),
                  base::Sprintf("it took connections on port %s", port));
  // The limit is checked only between tries, so the last try and sleep may run past it. With a
  // limit of zero no try is made.
  while (!wait.Expired()) {
    if (ConnectOnce(h, p, std::chrono::seconds(1))) return base::Ok();
    TAVLEN_TRY(wait.GoOn(ctx));
    if (ctx.WaitFor(server ? server->interval : std::chrono::seconds(1))) {
      return base::Fail(base::Errorf("waiting for port %s:%s: %w", host, port, *ctx.Err()));
    }
  }
  logger::Error(base::Sprintf("Timeout waiting for port %s:%s", host, port));
  return base::Fail(base::Sprintf("timeout waiting for port %s:%s", host, port));
}

}  // namespace

// A watched server gets the longer of the two times: a 10-second timeout with a 60-second guard
// waits up to 60 seconds, a 90-second timeout stays at 90. The clock starts at construction.
ServerWait::ServerWait(const ServerWatch* server, std::chrono::milliseconds timeout,
                       std::string not_yet, std::string ended_before)
    : server_(server),
      timeout_(timeout),
      limit_(server ? std::max(timeout, server->guard) : timeout),
      not_yet_(std::move(not_yet)),
      ended_before_(std::move(ended_before)) {}

bool ServerWait::Expired() const { return Clock::now() - start_ >= limit_; }

base::Status ServerWait::GoOn(const base::Context& ctx) {
  if (!server_) return base::Ok();
  const Clock::time_point now = Clock::now();
  const bool late = now - start_ >= timeout_;
  // next_ask_ begins at the start time, so the first permitted ask is not held back by the
  // interval.
  if (server_->ended && (late || !server_->ask_after_timeout) && now >= next_ask_) {
    next_ask_ = now + server_->interval;
    auto how = server_->ended();
    // When ctx has ended, a failed ask is probably just the cancel itself, so it falls through and
    // the caller's own check of ctx reports it.
    if (!how && !ctx.Done()) return base::Fail(how.error());
    // The outer value says the ask worked, the inner one that the server has ended. With "exit
    // code 3" the text closes with ": exit code 3"; an empty reason adds nothing.
    if (how && *how) {
      return base::Fail(base::Sprintf("%s ended before %s%s", server_->name, ended_before_,
                                      (*how)->empty() ? "" : ": " + **how));
    }
  }
  // Comes after the ask, so a server just found to have ended is not logged as still running.
  if (late && !said_slow_) {
    said_slow_ = true;
    logger::Info(
        base::Sprintf("scripting: %s has not %s within %v; it still runs, so the wait "
                      "goes on (at most %v in all)",
                      server_->name, not_yet_, timeout_, limit_));
  }
  return base::Ok();
}

// The name is copied into the callback, but the engine and ctx are only referred to, so both must
// outlive the watch.
ServerWatch ExecutorEngine::startWatch(const base::Context& ctx, std::string_view name) {
  ServerWatch watch;
  watch.name = "the container " + std::string(name);
  watch.ended = [this, &ctx, container = std::string(name)] {
    return containerEnded(ctx, container);
  };
  watch.guard = start_guard_;
  watch.interval = std::chrono::seconds(1);
  watch.ask_after_timeout = true;
  return watch;
}

// The container side is checked first, so "x:0" is reported as an invalid container port. Port 0
// passes on the host side only: "0:8000" gives 0 and 8000, while "8000:0" fails.
base::Result<PortMapping> ParsePortMapping(std::string_view mapping) {
  auto parts = base::Split(mapping, ":");
  if (parts.size() != 2) return base::Fail(base::Sprintf("invalid port format: %s", mapping));
  auto container = base::ParseInt(parts[1]);
  if (!container || *container < 1 || *container > 65535) {
    return base::Fail(base::Sprintf("invalid container port: %s", parts[1]));
  }
  auto host = base::ParseInt(parts[0]);
  if (!host || *host < 0 || *host > 65535) {
    return base::Fail(base::Sprintf("invalid port format: %s", mapping));
  }
  return PortMapping{static_cast<int>(*host), static_cast<int>(*container)};
}

base::Status WaitForTCPPort(const base::Context& ctx, std::string_view host, std::string_view port,
                            std::chrono::milliseconds timeout) {
  // Without a server, GoOn agrees at once and only the timeout or ctx ends the wait.
  return WaitForPort(ctx, host, port, timeout, nullptr);
}

base::Status WaitForTCPPort(const base::Context& ctx, std::string_view host, std::string_view port,
                            std::chrono::milliseconds timeout, const ServerWatch& server) {
  // The pointer is used only during this call, so a temporary watch will do.
  return WaitForPort(ctx, host, port, timeout, &server);
}

}  // namespace tavlen::scripting
