#!/usr/bin/env python3
"""Tavlen's script server: runs the pre-request and post-request Python scripts of Tavlen.

Start it by hand (Tavlen starts it itself when scripting runs in Docker mode):

    PORT=8000 TAVLEN_EXECUTOR_TOKEN=<secret> python3 -I server.py

It listens on 127.0.0.1 only and speaks scripting API v2:
    GET  /health      -> {"version": ..., "api": [2]}
    POST /v2/execute  -> the result of one script run

With TAVLEN_EXECUTOR_TOKEN set, every run must carry that token in the X-Tavlen-Token header,
and a request with an X-Tavlen-Challenge header gets X-Tavlen-Proof back (the HMAC-SHA256 of the
challenge under the token), so that Tavlen knows it talks to the server it gave the token to.

Each run gets a process of its own, forked from a worker factory that has loaded what a run
needs, with CPU, memory and process limits. Where the system lets an unprivileged process make
user namespaces, the run gets process, mount, network and IPC namespaces of its own below an
init of the server's: a private /tmp and /dev/shm, a
read-only /dev, a /proc that shows only its own processes, its own loopback (and the outside
network through slirp4netns where that can run, never the host's loopback), limits of its own
on what the kernel counts per user, and a system call filter. When the run ends or its
time-out passes, the init ends and the kernel ends everything the script started with it.
Elsewhere the server ends the run's descendants one by one.
Standard library only.
"""

import json
import os
import sys

VERSION = "2.0.0"
API_VERSIONS = [2]
MAX_BODY = 64 << 20
DEFAULT_TIMEOUT_MS = 10000
MAX_TIMEOUT_MS = 600000
# Memory of a whole run: its own /tmp and /dev/shm, and what is left shared out over the
# processes (and threads) its script may have. What it can hold without mapping it is bounded
# apart: the filter refuses memfds, SysV IPC, vmsplice and growing pipes or socket buffers; the
# descriptors that hold pipes and sockets are few, TCP buffers in the run's own network namespace
# small, and the files of its /tmp and /dev/shm counted.
MEMORY_LIMIT = 1 << 30
RUN_PROCESS_LIMIT = 8
TMP_SIZE = 64 << 20
SHM_SIZE = 16 << 20
TMP_FILES = 8192
SHM_FILES = 1024
PROCESS_MEMORY_LIMIT = (MEMORY_LIMIT - TMP_SIZE - SHM_SIZE) // RUN_PROCESS_LIMIT
# Descriptors per process: a script's own files, sockets and child pipes. Every one may hold a
# socket's or a pipe's buffers, so this bounds them with the process limit.
OPEN_FILES_LIMIT = 64
# The most a TCP socket of the run may buffer each way (the kernel's own maximum is several MiB):
# (minimum, default, maximum) as the network namespace's tcp_rmem and tcp_wmem take them. The
# run's TCP ends at the user-mode network a link away, so small buffers cost no speed.
TCP_RECEIVE_BUFFER = (4096, 65536, 128 << 10)
TCP_SEND_BUFFER = (4096, 16384, 128 << 10)
# Connections a listener of the run may hold before it accepts them: each may hold a socket's
# buffers that no descriptor of the run counts, its client gone.
LISTEN_QUEUE_LIMIT = 4
# What the server keeps of a run's standard error (the end of it) and of its answer.
STDERR_TAIL = 64 << 10
MAX_ANSWER = 16 << 20
FILE_SIZE_LIMIT = 64 << 20
# Pending signals and POSIX message queue bytes of a run, counted against the user's as well.
SIGNALS_PENDING_LIMIT = 64
MESSAGE_QUEUE_LIMIT = 128 << 10
# Kernel objects a run's user namespace may hold, each charged to the user's count too: a few
# inotify instances and watches, no fanotify, and no namespaces (the filter refuses those anyway).
RUN_USER_LIMITS = (("max_inotify_instances", 4), ("max_inotify_watches", 256),
                   ("max_fanotify_groups", 0), ("max_fanotify_marks", 0),
                   ("max_user_namespaces", 0), ("max_pid_namespaces", 0),
                   ("max_mnt_namespaces", 0), ("max_net_namespaces", 0),
                   ("max_ipc_namespaces", 0), ("max_uts_namespaces", 0),
                   ("max_cgroup_namespaces", 0), ("max_time_namespaces", 0))
# Runs at once; more wait their turn. Each holds a worker, its init and up to RUN_PROCESS_LIMIT
# processes of the script, and all of them must fit the sandbox's process limit.
MAX_RUNS_AT_ONCE = 16
# Connections that may wait to be accepted; the default of 5 resets a burst of sends.
LISTEN_BACKLOG = 128
THREAD_STACK_SIZE = 1 << 20
# The user-mode network's name server, as the run sees it.
NETWORK_NAME_SERVER = "10.0.2.3"
NETWORK_START_LIMIT_S = 20
SPARE_WORKERS = 3
SCRIPT_NAME = "<script>"


# ---------------------------------------------------------------------------------------------
# The scripting API: the module "tavlen" as scripts see it.


def _text(value):
    return value if isinstance(value, str) else str(value)


class Pairs:
    """Ordered key and value pairs that read like a dictionary. A key may repeat: get returns
    the first value, get_all every one. Header and metadata keys match without regard to case."""

    def __init__(self, pairs=None, case_sensitive=True):
        self._case_sensitive = bool(case_sensitive)
        self._pairs = []
        self._frozen = False
        if pairs is None:
            return
        if isinstance(pairs, Pairs):
            items = pairs.pairs()
        elif isinstance(pairs, dict):
            items = list(pairs.items())
        else:
            items = []
            for item in pairs:
                item = list(item)
                key = item[0] if len(item) > 0 else ""
                value = item[1] if len(item) > 1 else ""
                items.append((key, value))
        for key, value in items:
            self._pairs.append((_text(key), _text(value)))

    def _fold(self, key):
        key = _text(key)
        return key if self._case_sensitive else key.lower()

    def _check_writable(self):
        if self._frozen:
            raise AttributeError("these pairs are read-only")

    def get(self, key, default=None):
        """The first value of the key, or default."""
        k = self._fold(key)
        for pk, pv in self._pairs:
            if self._fold(pk) == k:
                return pv
        return default

    def get_all(self, key):
        """Every value of the key, in order."""
        k = self._fold(key)
        return [pv for pk, pv in self._pairs if self._fold(pk) == k]

    def add(self, key, value):
        """Appends another value of the key."""
        self._check_writable()
        self._pairs.append((_text(key), _text(value)))

    def set(self, key, value):
        """Replaces every value of the key with this one (in the place of the first)."""
        self._check_writable()
        k = self._fold(key)
        out = []
        placed = False
        for pk, pv in self._pairs:
            if self._fold(pk) == k:
                if not placed:
                    out.append((pk, _text(value)))
                    placed = True
                continue
            out.append((pk, pv))
        if not placed:
            out.append((_text(key), _text(value)))
        self._pairs = out

    def remove(self, key):
        """Removes every value of the key; a missing key is fine."""
        self._check_writable()
        k = self._fold(key)
        self._pairs = [(pk, pv) for pk, pv in self._pairs if self._fold(pk) != k]

    def keys(self):
        """Each key once, in the order of first appearance."""
        seen = set()
        out = []
        for pk, _ in self._pairs:
            f = self._fold(pk)
            if f not in seen:
                seen.add(f)
                out.append(pk)
        return out

    def values(self):
        """The first value of each key."""
        return [self.get(k) for k in self.keys()]

    def items(self):
        """(key, first value) of each key."""
        return [(k, self.get(k)) for k in self.keys()]

    def pairs(self):
        """Every pair, duplicates included, in order."""
        return list(self._pairs)

    def to_dict(self):
        """A dictionary of each key's first value."""
        return dict(self.items())

    def __getitem__(self, key):
        k = self._fold(key)
        for pk, pv in self._pairs:
            if self._fold(pk) == k:
                return pv
        raise KeyError(key)

    def __setitem__(self, key, value):
        self.set(key, value)

    def __delitem__(self, key):
        if key not in self:
            raise KeyError(key)
        self.remove(key)

    def __contains__(self, key):
        k = self._fold(key)
        return any(self._fold(pk) == k for pk, _ in self._pairs)

    def __iter__(self):
        return iter(self.keys())

    def __len__(self):
        return len(self.keys())

    def __eq__(self, other):
        if isinstance(other, Pairs):
            return self._pairs == other._pairs
        return NotImplemented

    def __repr__(self):
        return "Pairs(%r)" % (self._pairs,)


def _as_pairs(value, case_sensitive):
    if isinstance(value, Pairs):
        return value
    return Pairs(value or [], case_sensitive=case_sensitive)


def _read_variables(text):
    try:
        parsed = json.loads(text)
    except (TypeError, ValueError):
        return text
    return parsed if isinstance(parsed, dict) else text


class GraphQLRequest:
    """The GraphQL part of a request."""

    def __init__(self, query="", variables=""):
        self.query = query
        self.variables = _read_variables(variables) if isinstance(variables, str) else variables

    def __repr__(self):
        return "GraphQLRequest(query=%r, variables=%r)" % (self.query, self.variables)


class Resolved:
    """The request with its variables filled in, as Tavlen sends it. Read-only."""

    __slots__ = ("url", "headers", "body", "query", "graphql")

    def __init__(self, data):
        data = data or {}
        headers = Pairs(data.get("headers") or [], case_sensitive=False)
        query = Pairs(data.get("query") or [], case_sensitive=True)
        headers._frozen = True
        query._frozen = True
        graphql = data.get("graphql")
        for name, value in (
            ("url", data.get("url", "")),
            ("headers", headers),
            ("body", data.get("body", "")),
            ("query", query),
            ("graphql", GraphQLRequest(graphql.get("query", ""), graphql.get("variables", ""))
             if graphql is not None else None),
        ):
            object.__setattr__(self, name, value)

    def __setattr__(self, name, value):
        raise AttributeError("the resolved request is read-only")

    def __delattr__(self, name):
        raise AttributeError("the resolved request is read-only")

    def json(self):
        """The body parsed as JSON."""
        return json.loads(self.body)


class Request:
    """The request. A pre-request script may change it for this send only."""

    def __init__(self, data, protocol="http"):
        data = data or {}
        self.protocol = protocol
        self.url = data.get("url", "")
        self.method = data.get("method", "")
        self.headers = data.get("headers") or []
        self.body = data.get("body", "")
        self.query = data.get("query") or []
        self.path_params = dict(data.get("path_params") or {})
        graphql = data.get("graphql")
        self.graphql = (GraphQLRequest(graphql.get("query", ""), graphql.get("variables", ""))
                        if graphql is not None else None)
        resolved = data.get("resolved")
        self.resolved = Resolved(resolved) if resolved is not None else None

    @property
    def headers(self):
        return self._headers

    @headers.setter
    def headers(self, value):
        self._headers = _as_pairs(value, case_sensitive=False)

    # gRPC metadata and headers are one list.
    metadata = headers

    @property
    def query(self):
        return self._query

    @query.setter
    def query(self, value):
        self._query = _as_pairs(value, case_sensitive=True)

    def json(self):
        """The body parsed as JSON."""
        return json.loads(self.body)

    def set_json(self, value):
        """Replaces the body with the value written as JSON."""
        self.body = json.dumps(value)

    def __repr__(self):
        return "Request(%s %s)" % (self.method, self.url)


class Cookie:
    """A cookie of the response."""

    def __init__(self, data):
        data = data or {}
        self.name = data.get("name", "")
        self.value = data.get("value", "")
        self.domain = data.get("domain", "")
        self.path = data.get("path", "")
        self.expires = data.get("expires", "")
        self.secure = bool(data.get("secure", False))
        self.http_only = bool(data.get("http_only", False))

    def __repr__(self):
        return "Cookie(%s=%s)" % (self.name, self.value)


class Response:
    """The response a post-request script sees; for gRPC status_code is the gRPC code."""

    def __init__(self, data, protocol="http"):
        data = data or {}
        self.protocol = protocol
        self.status_code = int(data.get("status_code", 0))
        self.status = data.get("status", "")
        self.headers = Pairs(data.get("headers") or [], case_sensitive=False)
        self.text = data.get("body", "")
        self.body = self.text
        self.elapsed_ms = float(data.get("elapsed_ms", 0))
        self.size = int(data.get("size", 0))
        self.error = data.get("error") or None
        self.cookies = [Cookie(c) for c in data.get("cookies") or []]
        self.metadata = Pairs(data.get("metadata") or [], case_sensitive=False)
        self.trailers = Pairs(data.get("trailers") or [], case_sensitive=False)

    @property
    def ok(self):
        """A 2xx status, or gRPC code 0."""
        if self.protocol == "grpc":
            return self.status_code == 0
        return 200 <= self.status_code < 300

    def json(self):
        """The body parsed as JSON."""
        return json.loads(self.text)

    def _graphql_field(self, name):
        try:
            body = json.loads(self.text)
        except ValueError:
            return None
        return body.get(name) if isinstance(body, dict) else None

    @property
    def data(self):
        """The "data" field of a GraphQL answer."""
        return self._graphql_field("data")

    @property
    def errors(self):
        """The "errors" field of a GraphQL answer."""
        return self._graphql_field("errors")

    def cookie(self, name, default=None):
        """The value of the named cookie, or default."""
        for c in self.cookies:
            if c.name == name:
                return c.value
        return default

    def __repr__(self):
        return "Response(%d %s)" % (self.status_code, self.status)


def _json_value(value):
    """The value as it travels in env_set: itself when JSON can hold it, else its text."""
    try:
        json.dumps(value, allow_nan=False)
        return value
    except (TypeError, ValueError):
        return str(value)


def _env_text(value):
    if value is None:
        return ""
    if isinstance(value, str):
        return value
    return json.dumps(value, separators=(",", ":"), sort_keys=True)


class Env:
    """The active environment. Values that are not text are stored as JSON."""

    def __init__(self, name, values, run):
        self._name = name
        self._values = dict(values or {})
        self._run = run

    @property
    def name(self):
        return self._name

    def get(self, key, default=None):
        """The value of the key, or default."""
        return self._values.get(key, default)

    def set(self, key, value):
        """Sets the key; saved to the environment after the script."""
        key = _text(key)
        value = _json_value(value)
        self._values[key] = _env_text(value)
        self._run.env_set[key] = value
        if key in self._run.env_unset:
            self._run.env_unset.remove(key)

    def unset(self, key):
        """Removes the key."""
        key = _text(key)
        self._values.pop(key, None)
        self._run.env_set.pop(key, None)
        if key not in self._run.env_unset:
            self._run.env_unset.append(key)

    def all(self):
        """Every value, as a dictionary."""
        return dict(self._values)

    def __getitem__(self, key):
        return self._values[key]

    def __setitem__(self, key, value):
        self.set(key, value)

    def __delitem__(self, key):
        if key not in self._values:
            raise KeyError(key)
        self.unset(key)

    def __contains__(self, key):
        return key in self._values

    def __repr__(self):
        return "Env(%r)" % (self._name,)


class _Skip(BaseException):
    """Ends a pre-request script without sending; not an Exception, so scripts don't catch it."""

    def __init__(self, reason):
        super().__init__(reason)
        self.reason = reason


def _describe(exc):
    text = str(exc)
    return "%s: %s" % (type(exc).__name__, text) if text else type(exc).__name__


class _Run:
    """What one run collects while its script runs."""

    def __init__(self, run):
        self.phase = run.get("phase") or "pre"
        self.protocol = run.get("protocol") or "http"
        self.prints = []
        self.tests = []
        self.env_set = {}
        self.env_unset = []
        self.pending = []  # text written to sys.stdout since the last print entry

    def add_print(self, text):
        self.flush_stdout()
        if text.endswith("\n"):
            text = text[:-1]
        self.prints.append(text)

    def flush_stdout(self):
        if self.pending:
            text = "".join(self.pending)
            self.pending = []
            if text.endswith("\n"):
                text = text[:-1]
            self.prints.append(text)


class _Stdout:
    """sys.stdout of a script: what it writes becomes print entries."""

    def __init__(self, run):
        self._run = run

    def write(self, text):
        self._run.pending.append(_text(text))
        return len(text)

    def flush(self):
        pass

    def isatty(self):
        return False

    @property
    def buffer(self):
        return _StdoutBytes(self)


class _StdoutBytes:
    """sys.stdout.buffer of a script: bytes are read as UTF-8, invalid ones as U+FFFD."""

    def __init__(self, text):
        self._text = text

    def write(self, data):
        self._text.write(bytes(data).decode("utf-8", "replace"))
        return len(data)

    def flush(self):
        pass


def new_module(run_data, run):
    """The module "tavlen" of one run."""
    import types

    module = types.ModuleType("tavlen", "The Tavlen scripting API, available as the global tavlen.")
    phase = run.phase
    protocol = run.protocol
    request = Request(run_data.get("request"), protocol)
    response_data = run_data.get("response")
    response = Response(response_data, protocol) if response_data is not None else None
    environment = run_data.get("environment") or {}
    env = Env(environment.get("name", ""), environment.get("vars") or {}, run)

    def get_env(key, default=None):
        """The value of a variable of the active environment, or default."""
        return env.get(key, default)

    def set_env(key, value):
        """Sets a variable of the active environment."""
        env.set(key, value)

    def unset_env(key):
        """Removes a variable of the active environment."""
        env.unset(key)

    def log(*args, sep=" "):
        """Prints the arguments, joined by sep, to the request timeline."""
        run.add_print((" " if sep is None else sep).join(_text(a) for a in args))

    def skip(reason=""):
        """Stops the script and does not send the request (pre-request scripts only)."""
        if phase != "pre":
            raise RuntimeError("skip() works only in a pre-request script")
        raise _Skip(_text(reason))

    def run_test(name, fn):
        try:
            fn()
        except Exception as exc:  # noqa: BLE001 - every failure of a test is its result
            run.tests.append({"name": name, "passed": False, "error": _describe(exc)})
            return False
        run.tests.append({"name": name, "passed": True})
        return True

    def test(name, fn=None):
        """Runs a named test function and records whether it passed; with a name alone it is a
        decorator."""
        if fn is None and callable(name):
            run_test(name.__name__, name)
            return name
        if fn is None:
            def decorate(f):
                run_test(_text(name), f)
                return f
            return decorate
        return run_test(_text(name), fn)

    for cls in (Pairs, GraphQLRequest, Resolved, Request, Cookie, Response, Env):
        setattr(module, cls.__name__, cls)
    module.phase = phase
    module.protocol = protocol
    module.request = request
    module.response = response
    module.env = env
    module.on_response = None
    for fn in (get_env, set_env, unset_env, log, skip, test):
        setattr(module, fn.__name__, fn)
    return module


def _changes(request, snapshot):
    """The members of the request that differ from the snapshot."""
    snapshot = snapshot or {}
    out = {}
    for key in ("url", "method", "body"):
        value = _text(getattr(request, key))
        if value != snapshot.get(key, ""):
            out[key] = value
    for key in ("headers", "query"):
        now = [list(p) for p in getattr(request, key).pairs()]
        if now != [[p[0] if len(p) > 0 else "", p[1] if len(p) > 1 else ""]
                   for p in snapshot.get(key) or []]:
            out[key] = now
    params = {_text(k): _text(v) for k, v in (request.path_params or {}).items()}
    if params != (snapshot.get("path_params") or {}):
        out["path_params"] = params
    graphql = snapshot.get("graphql")
    if graphql is not None and request.graphql is not None:
        changes = {}
        if _text(request.graphql.query) != graphql.get("query", ""):
            changes["query"] = _text(request.graphql.query)
        variables = request.graphql.variables
        before = graphql.get("variables", "")
        if isinstance(variables, str):
            if variables != before:
                changes["variables"] = variables
        elif variables != _read_variables(before):
            changes["variables"] = json.dumps(variables)
        if changes:
            out["graphql"] = changes
    return out


def _script_error(exc, source):
    import linecache
    import traceback

    linecache.cache[SCRIPT_NAME] = (len(source), None, source.splitlines(True), SCRIPT_NAME)
    frames = [f for f in traceback.extract_tb(exc.__traceback__) if f.filename == SCRIPT_NAME]
    line = frames[-1].lineno if frames else 0
    message = str(exc)
    if isinstance(exc, SyntaxError) and exc.filename == SCRIPT_NAME:
        line = exc.lineno or 0
        message = exc.msg or ""
    text = ""
    if frames:
        text = "Traceback (most recent call last):\n" + "".join(traceback.format_list(frames))
    text += "".join(traceback.format_exception_only(type(exc), exc))
    error = {"type": type(exc).__name__, "message": message}
    if line:
        error["line"] = line
    if text:
        error["traceback"] = text
    return error


def run_script(run_data):
    """Runs one script in this process and returns its result record."""
    import builtins

    run = _Run(run_data)
    module = new_module(run_data, run)
    source = run_data.get("script") or ""
    result = {"request": None, "env_set": {}, "env_unset": [], "prints": [], "tests": [],
              "skip": False, "skip_reason": "", "error": None}

    real_print = builtins.print

    def script_print(*args, sep=" ", end="\n", file=None, flush=False):
        if file is not None and file is not sys.stdout:
            return real_print(*args, sep=sep, end=end, file=file, flush=flush)
        sep = " " if sep is None else sep
        end = "\n" if end is None else end
        run.add_print(sep.join(_text(a) for a in args) + end)

    saved_stdout = sys.stdout
    sys.modules["tavlen"] = module
    builtins.print = script_print
    builtins.request = module.request
    builtins.response = module.response
    builtins.tavlen = module
    sys.stdout = _Stdout(run)
    namespace = {"__name__": "__main__", "__builtins__": builtins}
    try:
        code = compile(source, SCRIPT_NAME, "exec")
        exec(code, namespace)  # noqa: S102 - running the user's script is the job
        if run.phase == "post":
            hook = namespace.get("on_response") or module.on_response
            if callable(hook):
                hook(module.response)
    except _Skip as stop:
        result["skip"] = True
        result["skip_reason"] = stop.reason
    except SystemExit as stop:
        if stop.code not in (None, 0):
            result["error"] = _script_error(stop, source)
    except BaseException as exc:  # noqa: BLE001 - the script's failure is its result
        result["error"] = _script_error(exc, source)
    finally:
        sys.stdout = saved_stdout
        builtins.print = real_print
    run.flush_stdout()

    if run.phase == "pre":
        result["request"] = _changes(module.request, run_data.get("request"))
    result["env_set"] = run.env_set
    result["env_unset"] = run.env_unset
    result["prints"] = run.prints
    result["tests"] = run.tests
    return result


def _limit_resources(timeout_ms, isolated):
    import resource

    cpu = max(1, -(-int(timeout_ms) // 1000)) + 1
    limits = [(resource.RLIMIT_AS, PROCESS_MEMORY_LIMIT), (resource.RLIMIT_CPU, cpu),
              (resource.RLIMIT_CORE, 0), (resource.RLIMIT_NOFILE, OPEN_FILES_LIMIT),
              (resource.RLIMIT_FSIZE, FILE_SIZE_LIMIT)]
    if isolated:
        # Counted in the run's own user namespace, where the worker and the run's init are
        # already two; outside one it would count every process of the user.
        limits += [(resource.RLIMIT_NPROC, RUN_PROCESS_LIMIT + 2),
                   (resource.RLIMIT_SIGPENDING, SIGNALS_PENDING_LIMIT),
                   (resource.RLIMIT_MSGQUEUE, MESSAGE_QUEUE_LIMIT)]
    for limit, value in limits:
        try:
            resource.setrlimit(limit, (value, value))
        except (ValueError, OSError):
            soft, hard = resource.getrlimit(limit)
            if hard == resource.RLIM_INFINITY or value <= hard:
                resource.setrlimit(limit, (value, hard))


# ---------------------------------------------------------------------------------------------
# A memory cgroup per run, where the system delegates the server's cgroup (v2) to its user with
# the memory controller: the kernel then counts all a run holds, its buffers included, against
# MEMORY_LIMIT. Elsewhere the bounds above stand alone.

SERVER_CGROUP = "tavlen-server"
RUN_CGROUP_PREFIX = "tavlen-run-"


def _unescape_mount_path(text):
    import re

    return re.sub(r"\\([0-7]{3})", lambda m: chr(int(m.group(1), 8)), text)


def cgroup_mounts(mountinfo):
    """Where cgroup v2 file systems are mounted, from the text of /proc/self/mountinfo."""
    out = []
    for line in mountinfo.splitlines():
        fields = line.split(" ")
        if "-" in fields and fields.index("-") >= 5 and fields[fields.index("-") + 1:][:1] == [
                "cgroup2"]:
            out.append(_unescape_mount_path(fields[4]))
    return out


def own_cgroup_dir(proc_cgroup, mountinfo):
    """The directory of this process's cgroup v2, from the texts of /proc/self/cgroup and
    /proc/self/mountinfo, or None where no cgroup v2 file system shows it."""
    path = None
    for line in proc_cgroup.splitlines():
        if line.startswith("0::"):
            path = line[3:]
    if not path or not path.startswith("/"):
        return None
    for line in mountinfo.splitlines():
        fields = line.split(" ")
        if "-" not in fields:
            continue
        dash = fields.index("-")
        if dash < 5 or len(fields) < dash + 2 or fields[dash + 1] != "cgroup2":
            continue
        root, where = _unescape_mount_path(fields[3]), _unescape_mount_path(fields[4])
        if root == "/":
            rest = path
        elif path == root or path.startswith(root + "/"):
            rest = path[len(root):]
        else:
            continue
        return where.rstrip("/") + rest if rest != "/" else where
    return None


def _read_text(path):
    with open(path) as f:
        return f.read()


def delegated_cgroup(base):
    """Makes base, the server's own cgroup, the parent of the runs' cgroups: moves this
    process into a leaf of its own (the kernel lets a cgroup hand controllers to its children
    only while it holds no process itself) and hands them the memory controller. Returns base,
    or None, as it was, where the system does not allow that."""
    try:
        if "memory" not in _read_text(os.path.join(base, "cgroup.controllers")).split():
            return None
        if not os.access(base, os.W_OK) or not os.access(
                os.path.join(base, "cgroup.subtree_control"), os.W_OK):
            return None
    except OSError:
        return None
    leaf = os.path.join(base, SERVER_CGROUP)
    try:
        os.makedirs(leaf, exist_ok=True)
        _write_setting(os.path.join(leaf, "cgroup.procs"), "%d" % os.getpid())
    except OSError:
        return None
    try:
        if "memory" not in _read_text(os.path.join(base, "cgroup.subtree_control")).split():
            _write_setting(os.path.join(base, "cgroup.subtree_control"), "+memory")
        return base
    except OSError:
        # Another process of the user's shares the cgroup: leave it as it was.
        try:
            _write_setting(os.path.join(base, "cgroup.procs"), "%d" % os.getpid())
            os.rmdir(leaf)
        except OSError:
            pass
        return None


def _join_run_cgroup(base):
    """Moves this worker, before it starts the run, into a new cgroup of its own below base
    that holds the run to MEMORY_LIMIT, swap included. Whatever fails leaves the other bounds."""
    path = os.path.join(base, RUN_CGROUP_PREFIX + "%d" % os.getpid())
    try:
        os.mkdir(path)
        _write_setting(os.path.join(path, "memory.max"), "%d" % MEMORY_LIMIT)
        try:
            _write_setting(os.path.join(path, "memory.swap.max"), "0")
        except FileNotFoundError:
            pass  # no swap accounting here
        _write_setting(os.path.join(path, "cgroup.procs"), "%d" % os.getpid())
        return True
    except OSError:
        try:
            os.rmdir(path)
        except OSError:
            pass
        return False


def _remove_run_cgroup(base, pid):
    """Removes a run's cgroup once the kernel has let go of its last process."""
    import errno
    import time

    path = os.path.join(base, RUN_CGROUP_PREFIX + "%d" % pid)
    for _ in range(200):
        try:
            os.rmdir(path)
            return
        except FileNotFoundError:
            return
        except OSError as exc:
            if exc.errno != errno.EBUSY:
                return
        time.sleep(0.05)


# ---------------------------------------------------------------------------------------------
# Isolation of one run (Linux): a user namespace gives an unprivileged process its own process,
# mount and network namespaces.

CLONE_NEWNS = 0x00020000
CLONE_NEWTIME = 0x00000080
CLONE_NEWCGROUP = 0x02000000
CLONE_NEWUTS = 0x04000000
CLONE_NEWIPC = 0x08000000
CLONE_NEWUSER = 0x10000000
CLONE_NEWPID = 0x20000000
CLONE_NEWNET = 0x40000000
RUN_NAMESPACES = CLONE_NEWUSER | CLONE_NEWPID | CLONE_NEWNS | CLONE_NEWNET | CLONE_NEWIPC
MS_RDONLY = 0x1
MS_NOSUID = 0x2
MS_NODEV = 0x4
MS_NOEXEC = 0x8
MS_REMOUNT = 0x20
MS_NOATIME = 0x400
MS_NODIRATIME = 0x800
MS_BIND = 0x1000
MS_REC = 0x4000
MS_RELATIME = 0x200000
MS_PRIVATE = 0x40000
PR_SET_PDEATHSIG = 1
PR_SET_DUMPABLE = 4
PR_SET_SECCOMP = 22
PR_SET_CHILD_SUBREAPER = 36
PR_SET_NO_NEW_PRIVS = 38
PR_CAPBSET_DROP = 24
PR_CAP_AMBIENT = 47
PR_CAP_AMBIENT_CLEAR_ALL = 4
_LINUX_CAPABILITY_VERSION_3 = 0x20080522
SYS_LANDLOCK_CREATE_RULESET = 444
SYS_LANDLOCK_RESTRICT_SELF = 446
LANDLOCK_CREATE_RULESET_VERSION = 1
LANDLOCK_SCOPE_ABSTRACT_UNIX_SOCKET = 1
LANDLOCK_SCOPE_SIGNAL = 2


_LIBC = None


def _libc():
    global _LIBC
    if _LIBC is None:
        import ctypes

        _LIBC = ctypes.CDLL(None, use_errno=True)
    return _LIBC


def _enter_namespaces(libc):
    """Moves this (single-threaded) process into new user, process, mount, network and IPC
    namespaces; its next child is the first process of the new process namespace. Returns
    (entered, ids mapped)."""
    uid, gid = os.getuid(), os.getgid()
    # In a cgroup namespace of its own the run cannot change its cgroup's limit nor leave it.
    if libc.unshare(RUN_NAMESPACES | (CLONE_NEWCGROUP if _CGROUP else 0)) != 0:
        return False, False
    mapped = True
    for path, text in (("/proc/self/setgroups", "deny"), ("/proc/self/uid_map", "%d %d 1" % (uid, uid)),
                       ("/proc/self/gid_map", "%d %d 1" % (gid, gid))):
        try:
            _write_setting(path, text)
        except OSError:
            mapped = False
    return True, mapped


def _write_setting(path, text):
    """Writes a kernel setting under /proc through a plain descriptor: every run writes several,
    and a file object costs a run more than the write."""
    fd = os.open(path, os.O_WRONLY)
    try:
        os.write(fd, text.encode())
    finally:
        os.close(fd)


def _loopback_up():
    """The run's network namespace starts with its loopback down; a script may still talk to
    itself. Nothing outside the run is reachable through it."""
    import fcntl
    import socket
    import struct

    SIOCSIFFLAGS = 0x8914
    IFF_UP, IFF_LOOPBACK, IFF_RUNNING = 0x1, 0x8, 0x40
    try:
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
            flags = IFF_UP | IFF_LOOPBACK | IFF_RUNNING
            fcntl.ioctl(s, SIOCSIFFLAGS, struct.pack("16sH", b"lo", flags))
    except OSError:
        pass


_MOUNT_FLAGS = {}


def _mount_flags(path):
    """The flags a remount of the mount at path must keep: the kernel refuses to clear the ones
    a less privileged namespace inherited locked. Read once: every run inherits the same."""
    if path in _MOUNT_FLAGS:
        return _MOUNT_FLAGS[path]
    st = os.statvfs(path)
    flags = 0
    for bit, flag in ((os.ST_NOSUID, MS_NOSUID), (os.ST_NODEV, MS_NODEV), (os.ST_NOEXEC, MS_NOEXEC),
                      (os.ST_NOATIME, MS_NOATIME), (os.ST_NODIRATIME, MS_NODIRATIME),
                      (os.ST_RELATIME, MS_RELATIME)):
        if st.f_flag & bit:
            flags |= flag
    _MOUNT_FLAGS[path] = flags
    return flags


def _private_mounts(libc, mapped, network=False):
    """In the run's mount namespace: a fresh /tmp and /dev/shm of the run's own, /dev read-only,
    and a /proc of the run's own processes (or an empty one where a new proc cannot be mounted);
    with a network, the name server of the user-mode network in /etc/resolv.conf (the host's
    may be on its loopback, out of the run's reach). Returns whether all of it holds."""
    if libc.mount(None, b"/", None, MS_REC | MS_PRIVATE, None) != 0:
        return False
    cwd = os.getcwd()
    ok = mapped  # files on a file system of the new namespace need the ids mapped into it
    if mapped:
        for where, size, files in ((b"/tmp", TMP_SIZE, TMP_FILES),
                                   (b"/dev/shm", SHM_SIZE, SHM_FILES)):
            # The size counts blocks only: empty files would cost the kernel memory unbounded.
            options = ("size=%d,nr_inodes=%d,mode=1777" % (size, files)).encode()
            if libc.mount(b"tmpfs", where, b"tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC,
                          options) != 0:
                ok = False
    if libc.mount(None, b"/dev", None, MS_REMOUNT | MS_BIND | MS_RDONLY | _mount_flags("/dev"),
                  None) != 0:
        ok = False
    # The runs' cgroups and their parent belong to the user: a run must not write them.
    for where in _CGROUP_MOUNTS:
        if libc.mount(None, where.encode(), None,
                      MS_REMOUNT | MS_BIND | MS_RDONLY | _mount_flags(where), None) != 0:
            ok = False
    if network and mapped and os.path.exists("/etc/resolv.conf"):
        staged = "/tmp/.resolv.conf"
        with open(staged, "w") as f:
            f.write("nameserver %s\n" % NETWORK_NAME_SERVER)
        if libc.mount(staged.encode(), b"/etc/resolv.conf", None, MS_BIND, None) == 0:
            libc.mount(None, b"/etc/resolv.conf", None,
                       MS_REMOUNT | MS_BIND | MS_RDONLY | _mount_flags("/etc/resolv.conf"), None)
        os.unlink(staged)
    if libc.mount(b"proc", b"/proc", b"proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, None) != 0:
        if libc.mount(b"tmpfs", b"/proc", b"tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC | MS_RDONLY,
                      b"size=4k,mode=555") != 0:
            ok = False
    try:
        os.chdir(cwd)  # a working folder under /tmp now means the new /tmp
    except OSError:
        os.chdir("/")
    return ok


def _limit_user_counters():
    """Gives the run's user namespace limits of its own on the kernel objects counted per user.
    A run's count is charged to the user's as well, so without them one run could take all of
    the user's inotify instances and the desktop's file watchers would fail. Needs the run's own
    /proc and the namespace's capabilities; a counter this kernel lacks is no failure."""
    ok = True
    for name, value in RUN_USER_LIMITS:
        try:
            _write_setting("/proc/sys/user/" + name, "%d" % value)
        except FileNotFoundError:
            pass
        except OSError:
            ok = False
    return ok


def _limit_socket_buffers():
    """Bounds what the run's sockets may buffer, in its own network namespace: a TCP socket
    each way, and the connections a listener queues. The kernel's values there are the host's,
    several MiB a socket and thousands of connections, held outside the run's address space.
    Needs the run's own /proc and the namespace's capabilities; as with the user counters, a
    setting this kernel (or a /proc that could not be mounted) lacks is no failure."""
    ok = True
    for path, text in (("ipv4/tcp_rmem", "%d %d %d" % TCP_RECEIVE_BUFFER),
                       ("ipv4/tcp_wmem", "%d %d %d" % TCP_SEND_BUFFER),
                       ("core/somaxconn", "%d" % LISTEN_QUEUE_LIMIT)):
        try:
            _write_setting("/proc/sys/net/" + path, text)
        except FileNotFoundError:
            pass
        except OSError:
            ok = False
    return ok


def _scope_out(libc):
    """Keeps the script from signalling processes outside the run, and from abstract unix
    sockets, where the kernel supports that (the run's own network namespace already hides the
    host's)."""
    import ctypes

    libc.syscall.restype = ctypes.c_long
    version = libc.syscall(SYS_LANDLOCK_CREATE_RULESET, None, ctypes.c_size_t(0),
                           ctypes.c_uint32(LANDLOCK_CREATE_RULESET_VERSION))
    if version < 6:
        return False
    attr = (ctypes.c_uint64 * 3)(0, 0, LANDLOCK_SCOPE_ABSTRACT_UNIX_SOCKET | LANDLOCK_SCOPE_SIGNAL)
    fd = libc.syscall(SYS_LANDLOCK_CREATE_RULESET, ctypes.byref(attr),
                      ctypes.c_size_t(ctypes.sizeof(attr)), ctypes.c_uint32(0))
    if fd < 0:
        return False
    try:
        return libc.syscall(SYS_LANDLOCK_RESTRICT_SELF, ctypes.c_int(fd), ctypes.c_uint32(0)) == 0
    finally:
        os.close(fd)


# System calls a script has no use for and that reach past its run: the kernel keyrings, tracing
# other processes, mounts and further namespaces, kernel modules, the clock, and CPU affinity
# (the server keeps every run on its one CPU); and memory a script could hold without mapping
# it, out of reach of its address space limit: memfds and SysV IPC objects (without a get, the
# run's own IPC namespace never holds one), and pages handed to pipes by vmsplice (a pipe keeps
# each one's whole huge page after the script unmaps it). socket and socketpair are refused for
# the families that _REFUSED_FAMILIES names, fcntl for growing a pipe and setsockopt for the
# buffer sizes of _REFUSED_SOCKET_OPTIONS: the kernel's ceilings for both are the host's, not
# the run's. Numbers by architecture.
_REFUSED = {
    "x86_64": (0xC000003E, {
        "ptrace": 101, "syslog": 103, "personality": 135, "vhangup": 153, "pivot_root": 155,
        "adjtimex": 159, "acct": 163, "settimeofday": 164, "mount": 165, "umount2": 166,
        "swapon": 167, "swapoff": 168, "reboot": 169, "sethostname": 170, "setdomainname": 171,
        "iopl": 172, "ioperm": 173, "create_module": 174, "init_module": 175,
        "delete_module": 176, "get_kernel_syms": 177, "query_module": 178, "quotactl": 179,
        "nfsservctl": 180, "sched_setaffinity": 203, "lookup_dcookie": 212, "clock_settime": 227,
        "kexec_load": 246, "add_key": 248, "request_key": 249, "keyctl": 250, "unshare": 272,
        "move_pages": 279, "perf_event_open": 298, "name_to_handle_at": 303,
        "open_by_handle_at": 304, "clock_adjtime": 305, "setns": 308, "process_vm_readv": 310,
        "process_vm_writev": 311, "kcmp": 312, "finit_module": 313, "kexec_file_load": 320,
        "bpf": 321, "userfaultfd": 323, "io_uring_setup": 425, "io_uring_enter": 426,
        "io_uring_register": 427, "open_tree": 428, "move_mount": 429, "fsopen": 430,
        "fsconfig": 431, "fsmount": 432, "fspick": 433, "pidfd_getfd": 438,
        "mount_setattr": 442, "clone": 56, "clone3": 435, "memfd_create": 319,
        "memfd_secret": 447, "shmget": 29, "msgget": 68, "semget": 64, "socket": 41,
        "socketpair": 53, "vmsplice": 278, "fcntl": 72, "setsockopt": 54}),
    "aarch64": (0xC00000B7, {
        "ptrace": 117, "syslog": 116, "personality": 92, "vhangup": 58, "pivot_root": 41,
        "adjtimex": 171, "acct": 89, "settimeofday": 170, "mount": 40, "umount2": 39,
        "swapon": 224, "swapoff": 225, "reboot": 142, "sethostname": 161, "setdomainname": 162,
        "init_module": 105, "delete_module": 106, "quotactl": 60, "nfsservctl": 42,
        "sched_setaffinity": 122, "lookup_dcookie": 18, "clock_settime": 112, "kexec_load": 104,
        "add_key": 217, "request_key": 218, "keyctl": 219, "unshare": 97, "move_pages": 239,
        "perf_event_open": 241, "name_to_handle_at": 264, "open_by_handle_at": 265,
        "clock_adjtime": 266, "setns": 268, "process_vm_readv": 270, "process_vm_writev": 271,
        "kcmp": 272, "finit_module": 273, "kexec_file_load": 294, "bpf": 280,
        "userfaultfd": 282, "io_uring_setup": 425, "io_uring_enter": 426,
        "io_uring_register": 427, "open_tree": 428, "move_mount": 429, "fsopen": 430,
        "fsconfig": 431, "fsmount": 432, "fspick": 433, "pidfd_getfd": 438,
        "mount_setattr": 442, "clone": 220, "clone3": 435, "memfd_create": 279,
        "memfd_secret": 447, "shmget": 194, "msgget": 186, "semget": 190, "socket": 198,
        "socketpair": 199, "vmsplice": 75, "fcntl": 25, "setsockopt": 208}),
}
# Address families that reach past the run's network namespace: AF_VSOCK talks to the host and
# its virtual machines whatever namespace the socket is made in.
_REFUSED_FAMILIES = (40,)
F_SETPIPE_SZ = 1031
SOL_SOCKET = 1
# SO_SNDBUF, SO_RCVBUF, SO_SNDBUFFORCE, SO_RCVBUFFORCE: a socket keeps the default of its kind.
_REFUSED_SOCKET_OPTIONS = (7, 8, 32, 33)
_NAMESPACE_FLAGS = (CLONE_NEWNS | CLONE_NEWTIME | CLONE_NEWCGROUP | CLONE_NEWUTS | CLONE_NEWIPC
                    | CLONE_NEWUSER | CLONE_NEWPID | CLONE_NEWNET)


def seccomp_program(machine=None):
    """The run's seccomp filter as packed sock_filter entries, or None for an architecture
    without a table. clone is allowed without namespace flags; clone3, whose flags a filter
    cannot read, answers ENOSYS so that the C library falls back to clone; personality only
    reads; socket and socketpair refuse the families of _REFUSED_FAMILIES; fcntl refuses
    F_SETPIPE_SZ and setsockopt the options of _REFUSED_SOCKET_OPTIONS."""
    import errno
    import struct

    table = _REFUSED.get(machine or os.uname().machine)
    if table is None:
        return None
    arch, numbers = table
    LD_ABS, JEQ, JGE, JSET, RET = 0x20, 0x15, 0x35, 0x45, 0x06
    ALLOW, ERRNO, KILL = 0x7FFF0000, 0x00050000, 0x80000000
    EPERM = ERRNO | errno.EPERM
    code = []

    def op(c, k, jt=0, jf=0):
        code.append((c, jt, jf, k))

    op(LD_ABS, 4)  # arch
    op(JEQ, arch, 1, 0)
    op(RET, KILL)
    op(LD_ABS, 0)  # nr
    if arch == 0xC000003E:
        op(JGE, 0x40000000, 0, 1)  # the x32 numbers
        op(RET, EPERM)
    special = {numbers["clone"], numbers["clone3"], numbers["personality"], numbers["socket"],
               numbers["socketpair"], numbers["fcntl"], numbers["setsockopt"]}
    for name, nr in sorted(numbers.items()):
        if nr in special:
            continue
        op(JEQ, nr, 0, 1)
        op(RET, EPERM)
    op(JEQ, numbers["clone3"], 0, 1)
    op(RET, ERRNO | errno.ENOSYS)
    op(JEQ, numbers["clone"], 0, 4)
    op(LD_ABS, 16)  # the low half of the first argument: the flags
    op(JSET, _NAMESPACE_FLAGS, 0, 1)
    op(RET, EPERM)
    op(RET, ALLOW)
    op(JEQ, numbers["personality"], 0, 4)
    op(LD_ABS, 16)
    op(JEQ, 0xFFFFFFFF, 1, 0)
    op(RET, EPERM)
    op(RET, ALLOW)
    for name in ("socket", "socketpair"):
        op(JEQ, numbers[name], 0, 2 + 2 * len(_REFUSED_FAMILIES))
        op(LD_ABS, 16)  # the family
        for family in _REFUSED_FAMILIES:
            op(JEQ, family, 0, 1)
            op(RET, ERRNO | errno.EAFNOSUPPORT)
        op(RET, ALLOW)
    op(JEQ, numbers["fcntl"], 0, 4)
    op(LD_ABS, 24)  # the command
    op(JEQ, F_SETPIPE_SZ, 0, 1)
    op(RET, EPERM)
    op(RET, ALLOW)
    n = len(_REFUSED_SOCKET_OPTIONS)
    op(JEQ, numbers["setsockopt"], 0, n + 5)
    op(LD_ABS, 24)  # the level
    op(JEQ, SOL_SOCKET, 0, n + 1)
    op(LD_ABS, 32)  # the option
    for i, option in enumerate(_REFUSED_SOCKET_OPTIONS):
        op(JEQ, option, n - i, 0)
    op(RET, ALLOW)
    op(RET, EPERM)
    op(RET, ALLOW)
    return b"".join(struct.pack("=HBBI", *c) for c in code)


# The filter as the kernel takes it, built once per server (False: not yet).
_SECCOMP = False


def _seccomp_fprog():
    global _SECCOMP
    if _SECCOMP is False:
        import ctypes

        program = seccomp_program()

        class SockFprog(ctypes.Structure):
            _fields_ = [("len", ctypes.c_ushort), ("filter", ctypes.c_char_p)]

        _SECCOMP = SockFprog(len(program) // 8, program) if program is not None else None
    return _SECCOMP


def _install_seccomp(libc):
    """Loads the filter into this process and every process it starts; needs no_new_privs."""
    import ctypes

    prog = _seccomp_fprog()
    if prog is None:
        return False
    return libc.prctl(PR_SET_SECCOMP, 2, ctypes.byref(prog), 0, 0) == 0


def kill_descendants(root):
    """Kills every process below root, over and over until none is left (a process may fork
    while the others are killed). Needs /proc; root must be a subreaper, so that orphans stay
    below it."""
    import signal

    for _ in range(200):
        children = {}
        try:
            names = os.listdir("/proc")
        except OSError:
            return
        for name in names:
            if not name.isdigit():
                continue
            try:
                with open("/proc/%s/stat" % name, "rb") as f:
                    stat = f.read()
            except OSError:
                continue
            fields = stat[stat.rfind(b")") + 2:].split()
            if len(fields) > 1 and fields[0] != b"Z":
                children.setdefault(int(fields[1]), []).append(int(name))
        found, todo = [], [root]
        while todo:
            for pid in children.get(todo.pop(), ()):
                found.append(pid)
                todo.append(pid)
        if not found:
            return
        for pid in found:
            try:
                os.kill(pid, signal.SIGKILL)
            except OSError:
                pass


def _drop_capabilities(libc):
    """Gives up what the run holds in its own user namespace, so that a script cannot undo the
    mounts that hide /proc, nor regain it by running a program."""
    import ctypes

    for cap in range(64):
        libc.prctl(PR_CAPBSET_DROP, cap, 0, 0, 0)
    libc.prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0)
    header = (ctypes.c_uint32 * 2)(_LINUX_CAPABILITY_VERSION_3, 0)
    data = (ctypes.c_uint32 * 6)()
    return libc.capset(header, data) == 0



# False where the server was asked to run without namespaces.
_NAMESPACES = True
# The delegated cgroup below which each run gets its own, or None; and where cgroup file
# systems are mounted, made read-only in each run.
_CGROUP = None
_CGROUP_MOUNTS = ()
# Where a worker's supervisor writes the run's wait status before it ends: the server is not
# the worker's parent (the zygote is), so it cannot wait for it.
_STATUS_FD = None


def _exit_like(status):
    """Ends this process the way a child with this wait status ended, so that the server reads
    the run's own signal."""
    import signal

    if os.WIFSIGNALED(status):
        import resource

        resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
        signal.signal(os.WTERMSIG(status), signal.SIG_DFL)
        os.kill(os.getpid(), os.WTERMSIG(status))
    os._exit(os.WEXITSTATUS(status) if os.WIFEXITED(status) else 1)


def _run_init(libc, mapped, report, network):
    """pid 1 of the run's namespaces: makes the run's mounts and loopback, starts the run below
    itself and reaps every orphan. It ends when the run does or when the supervisor does, and
    with it the kernel ends everything left in the namespace, whatever the script did (cleared
    its parent-death signal, left its session, forked twice). The script cannot stop that: the
    kernel keeps signals from inside a namespace away from its init, and the init is not
    dumpable, so not traceable. Returns, in the run, whether the mounts are private."""
    import signal

    libc.prctl(PR_SET_PDEATHSIG, signal.SIGKILL, 0, 0, 0)
    private = _private_mounts(libc, mapped, network)
    private = _limit_user_counters() and private
    private = _limit_socket_buffers() and private
    _loopback_up()
    pid = os.fork()
    if pid == 0:
        os.close(report)
        return private
    libc.prctl(PR_SET_DUMPABLE, 0, 0, 0, 0)
    devnull = os.open(os.devnull, os.O_RDWR)
    for fd in (0, 1, 2):
        os.dup2(devnull, fd)
    while True:
        try:
            done, status = os.wait()
        except InterruptedError:
            continue
        except ChildProcessError:
            os._exit(1)
        if done == pid:
            break
    os.write(report, status.to_bytes(4, "little"))
    os._exit(0)


def _isolate(network_fd=None):
    """Starts the run below this worker, which becomes its supervisor. Where user namespaces
    work, the run gets namespaces of its own below an init of ours; elsewhere this worker is a
    subreaper and ends the run's descendants itself. With network_fd, the server waits on it to
    attach the user-mode network to the run's namespaces: one byte once they exist. Returns (in
    the run process) whether namespaces were made and whether the run's mounts and filter hold.
    The supervisor never returns: it waits for the run and exits the way it did."""
    import signal

    libc = _libc()
    libc.prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0)
    entered, mapped = _enter_namespaces(libc) if _NAMESPACES else (False, False)
    if network_fd is not None:
        if entered:
            os.write(network_fd, b"1")
        os.close(network_fd)
    if not entered:
        libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0)
    report_r, report_w = os.pipe()
    pid = os.fork()
    if pid == 0:
        os.close(report_r)
        if _STATUS_FD is not None:
            os.close(_STATUS_FD)  # the server learns the end from the supervisor alone
        if not entered:
            os.close(report_w)
            libc.prctl(PR_SET_PDEATHSIG, signal.SIGKILL, 0, 0, 0)
            _install_seccomp(libc)
            return False, False
        private = _run_init(libc, mapped, report_w, network_fd is not None)
        _scope_out(libc)
        private = _drop_capabilities(libc) and private
        private = _install_seccomp(libc) and private
        return True, private
    os.close(report_w)

    def end_run(signum, frame):
        # The server's way to end a run: the init goes, and the kernel ends its namespace before
        # the init can be reaped, so the server answers only after everything is gone.
        try:
            os.kill(pid, signal.SIGKILL)
        except OSError:
            pass

    signal.signal(signal.SIGTERM, end_run)
    devnull = os.open(os.devnull, os.O_RDWR)
    os.dup2(devnull, 0)
    os.dup2(devnull, 1)
    while True:
        try:
            _, status = os.waitpid(pid, 0)
            break
        except InterruptedError:
            continue
    if not entered:
        kill_descendants(os.getpid())
    else:
        reported = os.read(report_r, 4)
        if len(reported) == 4:
            status = int.from_bytes(reported, "little")
    if _STATUS_FD is not None:
        os.write(_STATUS_FD, status.to_bytes(4, "little"))
    _exit_like(status)


def namespaces_work():
    """Whether a process here can make the namespaces of a run. Call before starting threads."""
    pid = os.fork()
    if pid == 0:
        os._exit(0 if _libc().unshare(RUN_NAMESPACES) == 0 else 1)
    _, status = os.waitpid(pid, 0)
    return os.WIFEXITED(status) and os.WEXITSTATUS(status) == 0


def _reachable(family, address):
    import socket

    try:
        with socket.socket(family, socket.SOCK_STREAM) as s:
            s.settimeout(5)
            s.connect(address)
        return True
    except OSError:
        return False


def network_helper():
    """The program that gives runs the outside network through a user-mode stack, with the
    host's loopback refused, or None and why there is none."""
    import shutil

    path = shutil.which("slirp4netns", path="/usr/bin:/bin")
    if not path:
        return None, "slirp4netns is not installed"
    try:
        os.close(os.open("/dev/net/tun", os.O_RDWR))
    except OSError as exc:
        return None, "/dev/net/tun cannot be opened: %s" % exc.strerror
    return path, ""


def check_isolation():
    """Exit status 0 when a run here gets its own namespaces, private mounts, its filter and
    the process limit, and reaches neither a listener on the host's loopback nor an abstract
    socket like a display's (what the program's sandbox needs); 1 otherwise, with the reason on
    standard error."""
    import socket

    helper, why = network_helper()
    sys.stdout.write("network: %s\n" % (helper or "none: " + why))
    sys.stdout.flush()
    loopback = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    loopback.bind(("127.0.0.1", 0))
    loopback.listen(1)
    abstract = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    # Not named by the process id: checks in sandboxes side by side all have the same one, and
    # share the host's abstract names.
    abstract_name = "\0tavlen-check-" + os.urandom(16).hex()
    abstract.bind(abstract_name)
    abstract.listen(1)
    isolated, private = _isolate()
    port = loopback.getsockname()[1]
    loopback.close()
    abstract.close()

    def fail(why):
        sys.stderr.write(why + "\n")
        sys.stderr.flush()
        os._exit(1)

    if not isolated:
        fail("the sandbox cannot isolate scripts here (no user namespaces)")
    if not private or os.getpid() != 2:
        fail("a script run does not get its own mounts, process namespace and system call filter")
    if _reachable(socket.AF_INET, ("127.0.0.1", port)):
        fail("a script reaches services on the host's 127.0.0.1")
    if _reachable(socket.AF_UNIX, abstract_name):
        fail("a script reaches the host's abstract sockets (the display, the session bus)")
    try:
        os.sched_setaffinity(0, os.sched_getaffinity(0))
        fail("a script can change its CPU affinity")
    except PermissionError:
        pass
    import resource

    resource.setrlimit(resource.RLIMIT_NPROC, (1, 1))
    try:
        pid = os.fork()
    except OSError:
        os._exit(0)  # the limit holds
    if pid == 0:
        os._exit(0)
    fail("the process limit of a run does not hold")


_SURROGATES = None


def _utf8_text(text):
    """The text with every lone surrogate (bytes that were not UTF-8) as U+FFFD."""
    global _SURROGATES
    import re

    if _SURROGATES is None:
        _SURROGATES = re.compile("[\ud800-\udfff]")
    return _SURROGATES.sub("\ufffd", text)


def worker_main(network_fd=None):
    """One run, in a process the zygote forked: reads it from stdin, writes the result to
    stdout, exits."""
    isolated, _ = _isolate(network_fd)
    me = os.getpid()
    result_fd = os.dup(1)
    devnull = os.open(os.devnull, os.O_RDWR)
    os.dup2(devnull, 1)
    chunks = []
    while True:
        chunk = os.read(0, 1 << 16)
        if not chunk:
            break
        chunks.append(chunk)
    raw = b"".join(chunks)
    os.dup2(devnull, 0)
    if not raw:
        os._exit(0)  # the server went away before handing over a run
    run_data = json.loads(raw)
    _limit_resources(_timeout_ms(run_data), isolated)
    try:
        result = run_script(run_data)
        data = _utf8_text(json.dumps(result, allow_nan=False, ensure_ascii=False))
    except Exception as exc:  # noqa: BLE001 - reported as the run's error
        data = json.dumps(_error_result("WorkerError", _describe(exc)))
    if os.getpid() != me:
        os._exit(0)  # a process the script forked: only the run itself answers
    with os.fdopen(result_fd, "w", encoding="utf-8", errors="replace") as out:
        out.write(data)
    # Skip interpreter teardown: the script's atexit hooks and threads do not get to run on.
    os._exit(0)


def _zygote_main(sock):
    """The server's worker factory: a fresh single-threaded interpreter that has loaded and
    read ahead what a run needs, and forks a worker for each request of the server. A fresh
    interpreter per run cost more CPU than the run itself; page faults after a fork are most of
    a run's cost now, so nothing here loads threading, whose after-fork handler alone touches
    more pages than the rest of a fork."""
    import signal
    import socket

    libc = _libc()
    # It ends with the server: by this signal, or when the server's end of the socket closes.
    libc.prctl(PR_SET_PDEATHSIG, signal.SIGKILL, 0, 0, 0)
    signal.signal(signal.SIGINT, signal.SIG_IGN)
    signal.signal(signal.SIGTERM, signal.SIG_DFL)
    # Workers are reaped as they end; the server learns how from their supervisors.
    def reap(signum, frame):
        while True:
            try:
                pid, _ = os.waitpid(-1, os.WNOHANG)
            except ChildProcessError:
                return
            if pid == 0:
                return

    signal.signal(signal.SIGCHLD, reap)
    import builtins  # noqa: F401
    import ctypes  # noqa: F401
    import errno  # noqa: F401
    import fcntl  # noqa: F401
    import gc
    import linecache  # noqa: F401
    import resource  # noqa: F401
    import struct  # noqa: F401
    import traceback  # noqa: F401
    import types  # noqa: F401

    # The ctypes functions and the filter are made at first use: here, once, not in every run.
    for name in ("prctl", "unshare", "mount", "syscall", "capset"):
        getattr(libc, name)
    _seccomp_fprog()
    _utf8_text("")
    for path in ("/dev", "/etc/resolv.conf") + _CGROUP_MOUNTS:
        try:
            _mount_flags(path)
        except OSError:
            pass
    # Forked children then share these pages instead of copying them as the collector
    # touches them.
    gc.freeze()
    while True:
        try:
            msg, fds, _, _ = socket.recv_fds(sock, 16, 8)
        except InterruptedError:
            continue
        except OSError:
            os._exit(0)
        if not msg:
            os._exit(0)  # the server ended
        try:
            pid = os.fork()
        except OSError:
            pid = -1
        if pid == 0:
            try:
                _worker_child(sock, fds, msg == b"n")
            except BaseException:  # noqa: BLE001 - a worker never returns into the loop
                try:
                    traceback.print_exc()
                finally:
                    os._exit(1)
            os._exit(0)
        for fd in fds:
            os.close(fd)
        try:
            sock.send(pid.to_bytes(4, "little", signed=True))
        except OSError:
            os._exit(0)


def _worker_child(sock, fds, network):
    """A new worker: its pipes to the server as 0, 1 and 2, its own session, the run."""
    import signal

    global _STATUS_FD
    signal.signal(signal.SIGCHLD, signal.SIG_DFL)
    signal.signal(signal.SIGINT, signal.SIG_DFL)
    sock.close()
    os.setsid()
    stdin, stdout, stderr, status = fds[:4]
    made = fds[4] if network and len(fds) > 4 else None
    for fd, to in ((stdin, 0), (stdout, 1), (stderr, 2)):
        os.dup2(fd, to)
    keep = sorted(fd for fd in (status, made) if fd is not None)
    low = 3
    for fd in keep:
        os.closerange(low, fd)
        low = fd + 1
    os.closerange(low, 1 << 20)
    # sys.stdin, sys.stdout and sys.stderr of the zygote, never used there, now read and write
    # the worker's pipes: the same descriptors.
    os.set_inheritable(status, False)
    _STATUS_FD = status
    if _CGROUP:
        _join_run_cgroup(_CGROUP)
    worker_main(made)


class Zygote:
    """The server's end of the worker factory."""

    def __init__(self, namespaces=True, cgroup=None):
        import socket
        import subprocess
        import threading

        ours, theirs = socket.socketpair(socket.AF_UNIX, socket.SOCK_SEQPACKET)
        # What a script's process gets to see: never the server's token.
        env = {k: os.environ[k] for k in ("PATH", "LANG", "HOME") if k in os.environ}
        home = env.get("HOME", "")
        try:
            self._proc = subprocess.Popen(
                [sys.executable, "-I", os.path.abspath(__file__), "--zygote",
                 str(theirs.fileno())] + ([] if namespaces else ["--no-namespaces"])
                + (["--cgroup", cgroup] if cgroup else []),
                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, env=env,
                cwd=home if home and os.path.isdir(home) else "/", close_fds=True,
                pass_fds=(theirs.fileno(),))
        finally:
            theirs.close()
        self.pid = self._proc.pid
        self._sock = ours
        self._lock = threading.Lock()

    def fork(self, fds, network):
        """A new worker with the given stdin, stdout, stderr and status ends (and the one that
        tells the namespaces exist); its process id."""
        import socket

        with self._lock:
            socket.send_fds(self._sock, [b"n" if network else b"w"], fds)
            reply = self._sock.recv(8)
        if len(reply) != 4:
            raise OSError("the worker factory has ended")
        pid = int.from_bytes(reply, "little", signed=True)
        if pid <= 0:
            raise OSError("the worker factory cannot fork")
        return pid

    def close(self):
        import signal

        self._sock.close()
        try:
            self._proc.send_signal(signal.SIGKILL)
        except OSError:
            pass
        self._proc.wait()


class _Kept:
    """What the server keeps of one of a run's output streams: its first or its last `limit`
    bytes, and how many more were read and dropped."""

    def __init__(self, limit, tail):
        self.limit = limit
        self.tail = tail
        self.dropped = 0
        self._data = bytearray()

    def add(self, data):
        if not self.tail:
            room = max(0, self.limit - len(self._data))
            self._data += data[:room]
            self.dropped += len(data) - min(room, len(data))
            return
        self._data += data
        over = len(self._data) - self.limit
        if over > 0:
            del self._data[:over]
            self.dropped += over

    def data(self):
        return bytes(self._data)


class Worker:
    """A worker process forked by the zygote: its pipes, and the run's wait status that its
    supervisor writes just before it ends."""

    def __init__(self, pid, stdin, stdout, stderr, status):
        self.pid = pid
        self.stdin, self.stdout, self.stderr, self._status = stdin, stdout, stderr, status
        self.returncode = None
        self.network_helper = None
        self.cgroup = None
        self._reported = b""

    def _read_status(self, timeout):
        import select

        if self._status is None:
            return self.returncode
        poll = select.poll()
        poll.register(self._status, select.POLLIN)
        while True:
            if not poll.poll(None if timeout is None else int(timeout * 1000)):
                return None
            data = os.read(self._status, 4)
            if data:
                self._reported += data
                continue
            break
        os.close(self._status)
        self._status = None
        if len(self._reported) == 4:
            status = int.from_bytes(self._reported, "little")
            self.returncode = (-os.WTERMSIG(status) if os.WIFSIGNALED(status)
                               else os.WEXITSTATUS(status) if os.WIFEXITED(status) else 1)
        else:
            self.returncode = -9  # ended without telling: killed
        return self.returncode

    def poll(self):
        return self._read_status(0)

    def wait(self, timeout=None):
        import subprocess

        if self._read_status(timeout) is None:
            raise subprocess.TimeoutExpired("worker", timeout)
        return self.returncode

    def send_signal(self, signum):
        if self.returncode is None:
            os.kill(self.pid, signum)

    def communicate(self, payload, timeout):
        """Hands over the run and collects stdout and stderr until both end, then the status.
        Of stdout it keeps up to MAX_ANSWER bytes and of stderr the last STDERR_TAIL; what is
        read past either is counted and dropped, so that a script writing without pause costs
        the server no more memory than a quiet one."""
        import selectors
        import subprocess
        import time

        deadline = time.monotonic() + timeout
        out, err = _Kept(MAX_ANSWER, tail=False), _Kept(STDERR_TAIL, tail=True)
        view = memoryview(payload)
        sel = selectors.PollSelector()
        try:
            if view:
                os.set_blocking(self.stdin, False)
                sel.register(self.stdin, selectors.EVENT_WRITE)
            else:
                self._close_stdin()
            sel.register(self.stdout, selectors.EVENT_READ, out)
            sel.register(self.stderr, selectors.EVENT_READ, err)
            while sel.get_map():
                left = deadline - time.monotonic()
                if left <= 0:
                    raise subprocess.TimeoutExpired("worker", timeout)
                for key, _ in sel.select(left):
                    if key.fd == self.stdin:
                        try:
                            view = view[os.write(self.stdin, view[:1 << 16]):]
                        except BlockingIOError:
                            continue
                        except BrokenPipeError:
                            view = view[:0]
                        if not view:
                            sel.unregister(self.stdin)
                            self._close_stdin()
                        continue
                    data = os.read(key.fd, 1 << 16)
                    if data:
                        key.data.add(data)
                    else:
                        sel.unregister(key.fd)
        finally:
            sel.close()
        self.wait(max(0.0, deadline - time.monotonic()))
        return out, err

    def _close_stdin(self):
        if self.stdin is not None:
            os.close(self.stdin)
            self.stdin = None

    def close(self):
        self._close_stdin()
        for name in ("stdout", "stderr", "_status"):
            fd = getattr(self, name)
            if fd is not None:
                os.close(fd)
                setattr(self, name, None)


# ---------------------------------------------------------------------------------------------
# The HTTP server.


def _timeout_ms(run_data):
    value = run_data.get("timeout_ms")
    if not isinstance(value, int) or isinstance(value, bool) or value <= 0:
        return DEFAULT_TIMEOUT_MS
    return min(value, MAX_TIMEOUT_MS)


def _error_result(kind, message):
    return {"request": None, "env_set": {}, "env_unset": [], "prints": [], "tests": [],
            "skip": False, "skip_reason": "", "error": {"type": kind, "message": message}}


class Workers:
    """Worker processes, a few made ahead (namespaces, mounts, network and filter in place) so
    that a run does not wait for them. Every worker runs one script and ends."""

    def __init__(self, spares=SPARE_WORKERS, isolated=True, network=None, zygote=None,
                 cgroup=None):
        import threading

        self._lock = threading.Lock()
        self._wake = threading.Condition(self._lock)
        self._spares = []
        self._wanted = spares
        self._closed = False
        self.turns = threading.BoundedSemaphore(MAX_RUNS_AT_ONCE)
        # Without namespaces, what a run leaves behind is found below its worker.
        self.isolated = isolated
        self.network = network if isolated else None
        self.cgroup = cgroup
        self._zygote = zygote or Zygote()
        # Spares are started off the path of a run: starting a process takes milliseconds.
        self._refill = threading.Thread(target=self._keep_spares, name="spares", daemon=True)
        self._refill.start()

    def _spawn(self):
        ends = [os.pipe() for _ in range(5 if self.network else 4)]
        theirs = [ends[0][0]] + [w for _, w in ends[1:]]
        try:
            pid = self._zygote.fork(theirs, bool(self.network))
        except OSError:
            for r, w in ends:
                os.close(r)
                os.close(w)
            raise
        for fd in theirs:
            os.close(fd)
        proc = Worker(pid, ends[0][1], ends[1][0], ends[2][0], ends[3][0])
        proc.cgroup = self.cgroup
        if not self.network:
            return proc
        made_r = ends[4][0]
        try:
            made = os.read(made_r, 1)  # the worker's namespaces exist (or it ended)
        finally:
            os.close(made_r)
        if made:
            self._attach_network(proc)
        return proc

    def _attach_network(self, proc):
        """Gives the worker's network namespace the outside network; the helper ends when the
        run's end closes its exit descriptor. Without it the run has its loopback only."""
        import select
        import subprocess

        ready_r, ready_w = os.pipe()
        exit_r, exit_w = os.pipe()
        try:
            helper = subprocess.Popen(
                [self.network, "--configure", "--mtu=65520", "--disable-host-loopback",
                 "--ready-fd=%d" % ready_w, "--exit-fd=%d" % exit_r,
                 "--userns-path=/proc/%d/ns/user" % proc.pid, "--netns-type=path",
                 "/proc/%d/ns/net" % proc.pid, "tap0"],
                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                close_fds=True, pass_fds=(ready_w, exit_r), start_new_session=True)
        except OSError:
            os.close(exit_w)
            return
        finally:
            os.close(ready_w)
            os.close(exit_r)
        try:
            # Configured, or the helper ended and the run has no network. A helper that hangs
            # must not hold up every run after it.
            ready, _, _ = select.select([ready_r], [], [], NETWORK_START_LIMIT_S)
            if ready:
                os.read(ready_r, 1)
            else:
                helper.kill()
        finally:
            os.close(ready_r)
        proc.network_helper = (helper, exit_w)

    def _keep_spares(self):
        while True:
            with self._lock:
                while not self._closed and len(self._spares) >= self._wanted:
                    self._wake.wait()
                if self._closed:
                    return
            try:
                proc = self._spawn()
            except OSError:
                return  # the zygote is gone; runs report it
            with self._lock:
                if self._closed:
                    kill_group(proc, self.isolated)
                    return
                self._spares.append(proc)

    def take(self):
        with self._lock:
            proc = None
            while self._spares and proc is None:
                candidate = self._spares.pop(0)
                if candidate.poll() is None:
                    proc = candidate
            self._wake.notify()
        return proc if proc is not None else self._spawn()

    def close(self):
        with self._lock:
            self._closed = True
            spares, self._spares = self._spares, []
            self._wake.notify()
        for proc in spares:
            kill_group(proc, self.isolated)
        self._zygote.close()


def kill_group(proc, isolated=True):
    import signal
    import subprocess

    if proc.returncode is not None:
        pass  # the supervisor saw the run end and left nothing behind
    elif isolated:
        # The supervisor ends the run's init and exits only when the namespace is empty.
        try:
            proc.send_signal(signal.SIGTERM)
            proc.wait(timeout=30)
        except (OSError, subprocess.TimeoutExpired):
            pass
    else:
        kill_descendants(proc.pid)
    try:
        os.killpg(proc.pid, signal.SIGKILL)
    except (ProcessLookupError, PermissionError):
        pass
    try:
        proc.wait(timeout=5)
    except Exception:  # noqa: BLE001 - nothing more to do for a process that will not end
        pass
    helper = getattr(proc, "network_helper", None)
    if helper:
        # Closing its exit descriptor ends the helper; reaped off the path of the answer.
        import threading

        proc.network_helper = None
        os.close(helper[1])
        threading.Thread(target=helper[0].wait, name="network-helper", daemon=True).start()
    if getattr(proc, "cgroup", None):
        import threading

        base, proc.cgroup = proc.cgroup, None
        threading.Thread(target=_remove_run_cgroup, args=(base, proc.pid), name="cgroup",
                         daemon=True).start()
    proc.close()


def execute(workers, run_data):
    import signal
    import subprocess

    timeout_ms = _timeout_ms(run_data)
    payload = json.dumps(run_data).encode("utf-8")
    # The time-out counts from the run's start, not from its wait for a turn.
    with workers.turns:
        proc = workers.take()
        try:
            out, err = proc.communicate(payload, timeout=timeout_ms / 1000.0)
        except subprocess.TimeoutExpired:
            kill_group(proc, workers.isolated)
            return _error_result("TimeoutError",
                                 "the script ran longer than %d ms and was stopped" % timeout_ms)
        finally:
            # Whatever the script started in the background ends with it.
            kill_group(proc, workers.isolated)
    if proc.returncode == -signal.SIGXCPU:
        return _error_result("TimeoutError", "the script used more than its CPU time and was stopped")
    if out.dropped:
        return _error_result("WorkerError", "the script's answer is larger than %d bytes; %d bytes "
                             "past that were dropped" % (out.limit, out.dropped))
    if proc.returncode != 0 or not out.data():
        if proc.returncode is not None and proc.returncode < 0:
            how = "was killed by signal %d" % -proc.returncode
        else:
            how = "exited with status %s" % proc.returncode
        detail = err.data().decode("utf-8", "replace").strip().splitlines()
        message = "the script's process %s" % how
        if detail:
            message += ": " + detail[-1]
        if err.dropped:
            message += " (%d earlier bytes of its standard error were dropped)" % err.dropped
        return _error_result("WorkerError", message)
    return json.loads(out.data())


def proof(token, challenge):
    """What the server answers to a challenge: only a holder of the token can give it."""
    import hashlib
    import hmac

    return hmac.new(token.encode("utf-8"), b"tavlen-executor-proof:" + challenge.encode("utf-8"),
                    hashlib.sha256).hexdigest()


def make_handler(port, token, workers):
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
            body = json.dumps(value).encode("utf-8")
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
                return self._answer(200, {"version": VERSION, "api": API_VERSIONS})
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
            self._answer(200, execute(workers, run_data))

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
        # would count every process of the user.
        import resource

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
    isolated = namespaces and namespaces_work()
    if not namespaces:
        sys.stderr.write("server.py: warning: runs get no namespaces of their own, as asked; a "
                         "run's processes are ended one by one\n")
    elif not isolated:
        sys.stderr.write("server.py: warning: user namespaces are not available; a run's "
                         "processes are ended one by one\n")
    network = None
    if isolated:
        network, why = network_helper()
        if not network:
            sys.stderr.write("server.py: scripts run without network access: %s\n" % why)
    cgroup = None
    if isolated:
        # Only with namespaces: a run in a cgroup namespace of its own cannot undo its limit.
        try:
            cgroup = own_cgroup_dir(_read_text("/proc/self/cgroup"),
                                    _read_text("/proc/self/mountinfo"))
        except OSError:
            pass
        cgroup = delegated_cgroup(cgroup) if cgroup else None
        if cgroup:
            # Left by a server that ended without cleaning up; one of a server beside this one
            # still holds processes and stays.
            for name in os.listdir(cgroup):
                if name.startswith(RUN_CGROUP_PREFIX):
                    try:
                        os.rmdir(os.path.join(cgroup, name))
                    except OSError:
                        pass
    zygote = Zygote(namespaces, cgroup)
    workers = Workers(isolated=isolated, network=network, zygote=zygote, cgroup=cgroup)
    server.RequestHandlerClass = make_handler(port, token, workers)

    def stop(signum, frame):
        raise KeyboardInterrupt

    signal.signal(signal.SIGTERM, stop)
    try:
        server.serve_forever(poll_interval=0.2)
    except KeyboardInterrupt:
        pass
    finally:
        workers.close()
        server.server_close()
    return 0


if __name__ == "__main__":
    if len(sys.argv) > 2 and sys.argv[1] == "--zygote":
        import socket

        _NAMESPACES = "--no-namespaces" not in sys.argv[3:]
        if "--cgroup" in sys.argv[3:-1]:
            _CGROUP = sys.argv[sys.argv.index("--cgroup") + 1]
            _CGROUP_MOUNTS = tuple(cgroup_mounts(_read_text("/proc/self/mountinfo")))
        sys.exit(_zygote_main(socket.socket(fileno=int(sys.argv[2]))))
    if len(sys.argv) > 1 and sys.argv[1] == "--check-isolation":
        sys.exit(check_isolation())
    if len(sys.argv) > 2 and sys.argv[1] == "--max-processes":
        sys.exit(server_main(int(sys.argv[2])))
    if len(sys.argv) > 1 and sys.argv[1] == "--no-namespaces":
        # Runs as on a system without user namespaces: for comparing what isolation costs.
        sys.exit(server_main(namespaces=False))
    sys.exit(server_main())
