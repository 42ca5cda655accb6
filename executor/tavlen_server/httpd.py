"""The HTTP server: scripting API v2 on 127.0.0.1, a worker per run."""

import json
import os
import sys

from .isolation.cgroup import RUN_CGROUP_PREFIX, _read_text, delegated_cgroup, own_cgroup_dir
from .isolation.limits import (MEMORY_LIMIT, RUN_HELPER_TASKS, RUN_TASK_LIMIT, lowered_limits,
                               process_memory_limit, run_bounds_said)
from .isolation.linux import _libc
from .isolation.namespaces import namespaces_problem, network_helper, sandbox_trial
from .isolation.syscalls import user_notification_works
from .workers import MAX_BODY, MAX_RUNS_AT_ONCE, Workers, Zygote, _error_result, execute

VERSION = "2.0.0"
API_VERSIONS = [2]
# Set to 1 by whoever chose to run scripts where the server cannot give them namespaces of their
# own: the program's unsandboxed start, a container that is the runs' sandbox, a user by hand.
ALLOW_UNSANDBOXED = "TAVLEN_EXECUTOR_ALLOW_UNSANDBOXED"
# Connections that may wait to be accepted; the default of 5 resets a burst of sends.
LISTEN_BACKLOG = 128
THREAD_STACK_SIZE = 1 << 20
# The server's threads besides one per connection: spares, parent watch, network helpers' reapers.
SERVER_THREADS = 32


def proof(token, challenge):
    """What the server answers to a challenge: only a holder of the token can give it."""
    import hashlib
    import hmac

    return hmac.new(token.encode("utf-8"), b"tavlen-executor-proof:" + challenge.encode("utf-8"),
                    hashlib.sha256).hexdigest()


class Isolation:
    """What runs get here, as /health tells it: "namespaces" of their own; "unsandboxed", none,
    as chosen (problem says why none); or "refused": none, and so no run at all."""

    def __init__(self, state, problem=""):
        self.state = state
        self.problem = problem

    def health(self):
        out = {"isolation": self.state}
        if self.problem:
            out["isolation_problem"] = self.problem
        return out

    def refusal(self):
        return _error_result(
            "SandboxError", "the script server runs no script: %s, and running scripts "
            "unsandboxed was not chosen (%s=1 allows that)" % (self.problem, ALLOW_UNSANDBOXED))


def make_handler(port, token, workers, isolation=None, memory=None):
    import hmac
    from http.server import BaseHTTPRequestHandler
    from urllib.parse import urlsplit

    hosts = {"localhost", "127.0.0.1", "localhost:%d" % port, "127.0.0.1:%d" % port}

    class Handler(BaseHTTPRequestHandler):
        server_version = "TavlenScriptServer/" + VERSION
        protocol_version = "HTTP/1.1"

        def log_message(self, fmt, *args):
            pass

        def _answer(self, code, value):
            body = value if isinstance(value, (bytes, bytearray)) else json.dumps(value).encode()
            self.send_response(code)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(body)))
            challenge = self.headers.get("X-Tavlen-Challenge", "")
            if token and challenge and len(challenge) <= 256:
                self.send_header("X-Tavlen-Proof", proof(token, challenge))
            if self.close_connection:
                self.send_header("Connection", "close")
            self.end_headers()
            self.wfile.write(body)

        def _refuse(self, code, message):
            # The body was not read: the connection cannot carry another request.
            self.close_connection = True
            self._answer(code, {"message": message})

        def _host_ok(self):
            return self.headers.get("Host", "").strip().lower() in hosts

        def do_GET(self):
            if not self._host_ok():
                return self._refuse(403, "forbidden host")
            if urlsplit(self.path).path == "/health":
                answer = {"version": VERSION, "api": API_VERSIONS,
                          "memory_bound": "cgroup" if workers and workers.cgroup else "limits"}
                answer.update(isolation.health() if isolation else {})
                answer.update(memory or {})
                return self._answer(200, answer)
            return self._refuse(404, "not found")

        def do_POST(self):
            try:
                self._post()
            except Exception as exc:  # noqa: BLE001 - the server's own failure
                self.close_connection = True
                self._answer(500, {"message": "%s: %s" % (type(exc).__name__, exc)})

        def _post(self):
            if not self._host_ok():
                return self._refuse(403, "forbidden host")
            if urlsplit(self.path).path != "/v2/execute":
                return self._refuse(404, "not found")
            if token:
                given = self.headers.get("X-Tavlen-Token", "")
                if not hmac.compare_digest(given.encode("utf-8"), token.encode("utf-8")):
                    return self._refuse(401, "missing or wrong token")
            kind = self.headers.get("Content-Type", "").split(";")[0].strip().lower()
            if kind != "application/json":
                return self._refuse(415, "the body must be application/json")
            try:
                length = int(self.headers.get("Content-Length", ""))
            except ValueError:
                return self._refuse(411, "a Content-Length is required")
            if length < 0:
                return self._refuse(400, "invalid Content-Length")
            if length > MAX_BODY:
                return self._refuse(413, "the body is larger than %d bytes" % MAX_BODY)
            raw = self.rfile.read(length)
            try:
                run_data = json.loads(raw.decode("utf-8", "replace"))
            except ValueError as exc:
                return self._answer(400, {"message": "invalid JSON: %s" % exc})
            if not isinstance(run_data, dict):
                return self._answer(400, {"message": "the body must be a JSON object"})
            if workers is None:
                return self._answer(200, isolation.refusal())
            execute(workers, run_data, lambda value: self._answer(200, value))

    return Handler


def _watch_parent():
    """Ends the server at the end of file of the descriptor TAVLEN_EXECUTOR_PARENT_FD names,
    whose other end only the program holds: the program is gone, however it ended, or stops the
    server. Without the variable (a server started by hand) nothing is watched."""
    import signal
    import threading
    import time

    try:
        fd = int(os.environ.get("TAVLEN_EXECUTOR_PARENT_FD", ""))
        os.set_inheritable(fd, False)
    except (ValueError, OSError):
        return

    def watch():
        try:
            while os.read(fd, 64):
                pass
        except OSError:
            pass
        os.kill(os.getpid(), signal.SIGTERM)
        # A server too busy to stop by itself: its zygote and runs end with it.
        time.sleep(10)
        os._exit(1)

    threading.Thread(target=watch, name="parent-watch", daemon=True).start()


def server_main(max_processes=0, namespaces=True):
    import signal
    from http.server import ThreadingHTTPServer

    _watch_parent()

    try:
        port = int(os.environ.get("PORT", "8000"))
    except ValueError:
        sys.stderr.write("server.py: PORT must be a number\n")
        return 2
    token = os.environ.get("TAVLEN_EXECUTOR_TOKEN", "")
    if not token:
        sys.stderr.write("server.py: warning: TAVLEN_EXECUTOR_TOKEN is not set; any program on "
                         "this machine can run scripts through this server\n")
    if max_processes:
        # Only inside a user namespace of its own (the program's sandbox): elsewhere the limit
        # would count every process of the user. It holds the runs' tasks too (their user
        # namespaces are below it): every run at once with all it may start must fit beside a
        # thread for each connection the server holds.
        import resource

        limit = max(max_processes, MAX_RUNS_AT_ONCE * (RUN_TASK_LIMIT + RUN_HELPER_TASKS)
                    + LISTEN_BACKLOG + SERVER_THREADS)
        try:
            resource.setrlimit(resource.RLIMIT_NPROC, (limit, limit))
        except (ValueError, OSError):
            resource.setrlimit(resource.RLIMIT_NPROC, (max_processes, max_processes))
    try:
        import random

        # One CPU for the server and every run, as the container has. Chosen at random: servers
        # started side by side (several programs, or tests) would otherwise all share the first.
        os.sched_setaffinity(0, {random.SystemRandom().choice(sorted(os.sched_getaffinity(0)))})
    except OSError:
        pass
    import threading

    # One thread per connection: at the default stack of 8 MiB and a malloc arena of 64 MiB
    # per thread, a burst of sends would use up the address space the program gives the server
    # and its connections would be dropped unanswered.
    threading.stack_size(THREAD_STACK_SIZE)
    M_ARENA_MAX = -8
    _libc().mallopt(M_ARENA_MAX, 1)

    class Server(ThreadingHTTPServer):
        request_queue_size = LISTEN_BACKLOG
        daemon_threads = True

    # Listening at once: a start that waits for the port sees it while the rest is set up, and
    # connections wait in the backlog until the server serves.
    server = Server(("127.0.0.1", port), None)
    problem = "" if namespaces else "runs get none, as asked"
    counted = False
    if not problem:
        # A run's sandbox as each run gets it: every setting its bounds rely on, set and read
        # back on this kernel, and whether its processes are counted, so that /health says what
        # runs get. Where it fails, the probe of namespaces alone says why, where that is why.
        unset, counted = sandbox_trial(user_notification_works())
        if unset:
            problem = namespaces_problem() or (
                "a run's sandbox cannot be set up here: " + "; ".join(unset))
    isolated = not problem
    if isolated:
        isolation = Isolation("namespaces")
    elif not namespaces or os.environ.get(ALLOW_UNSANDBOXED) == "1":
        isolation = Isolation("unsandboxed", problem)
        sys.stderr.write("server.py: warning: runs get no namespaces of their own: %s; a "
                         "script runs as this user, and a run's processes are ended one by "
                         "one\n" % problem)
    else:
        # A run without namespaces would reach the host's loopback and this server's token:
        # none runs unless running them so was chosen.
        isolation = Isolation("refused", problem)
        sys.stderr.write("server.py: no script will run: %s; set %s=1 to run scripts "
                         "unsandboxed\n" % (problem, ALLOW_UNSANDBOXED))
    network = None
    if isolated:
        network, why = network_helper()
        if not network:
            sys.stderr.write("server.py: scripts run without network access: %s\n" % why)
    cgroup = None
    memory_why = "runs get no namespaces, without which a cgroup of theirs could be undone"
    if isolated:
        # Only with namespaces: a run in a cgroup namespace of its own cannot undo its limit.
        home = None
        try:
            home = own_cgroup_dir(_read_text("/proc/self/cgroup"),
                                  _read_text("/proc/self/mountinfo"))
        except OSError:
            pass
        # Where the program started the server in a scope of its own, the scope is the base:
        # the server's own cgroup below it also holds the sandbox's processes.
        base = os.environ.get("TAVLEN_EXECUTOR_CGROUP_BASE") or home
        why = []
        cgroup = delegated_cgroup(base, home, why) if base else None
        if not base:
            why.append("its cgroup is not known")
        if not cgroup:
            memory_why = "%s: %s" % ("the scope the program made for the server cannot hold "
                                     "runs' cgroups" if os.environ.get(
                                         "TAVLEN_EXECUTOR_CGROUP_BASE") else
                                     "no cgroup is delegated to the server", "; ".join(why))
        if cgroup:
            # Left by a server that ended without cleaning up; one of a server beside this one
            # still holds processes and stays.
            for name in os.listdir(cgroup):
                if name.startswith(RUN_CGROUP_PREFIX):
                    try:
                        os.rmdir(os.path.join(cgroup, name))
                    except OSError:
                        pass
    workers = None
    if isolation.state != "refused":
        zygote = Zygote(isolated, cgroup, counted)
        workers = Workers(isolated=isolated, network=network, zygote=zygote, cgroup=cgroup)
    counted = isolated and counted
    # What a run's memory gets here, for whoever checks: the run's whole, each process's
    # address space, and what of a run's limits the ones this server was started under lower;
    # and the bounds of its processes, descriptors and listeners.
    memory = {"memory_limit": MEMORY_LIMIT,
              "process_memory_limit": process_memory_limit(isolated, bool(cgroup), counted),
              "limits_lowered": lowered_limits(isolated, bool(cgroup), counted),
              "bounds": run_bounds_said(isolated, bool(cgroup), counted)}
    if not cgroup:
        memory["memory_bound_why"] = memory_why
    server.RequestHandlerClass = make_handler(port, token, workers, isolation, memory)

    def stop(signum, frame):
        raise KeyboardInterrupt

    signal.signal(signal.SIGTERM, stop)
    try:
        server.serve_forever(poll_interval=0.2)
    except KeyboardInterrupt:
        pass
    finally:
        if workers is not None:
            workers.close()
        server.server_close()
    return 0
